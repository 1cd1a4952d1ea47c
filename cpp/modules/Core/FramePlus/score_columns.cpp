// Score points, score scaling and the frequency table of one column.
// Numeric columns go through the native kernels of core/score.hpp without the
// GIL; object (and other non-numeric) columns go element by element with the
// same arithmetic, so both give the same numbers.
#include "bridge/gil.hpp"
#include "frameplus.hpp"

#include "core/score.hpp"

#include <cmath>
#include <limits>

namespace orvane::frameplus {

namespace {

enum class ScoreOp { kOdds, kScale };

// The column as a numeric ndarray, or a null object when it needs the
// per-element path (object, text, category, dates, complex).
py::object numeric_values(py::handle series) {
  py::handle np = bridge::numpy();
  py::object dtype = series.attr("dtype");
  if (py::isinstance(dtype, np.attr("dtype"))) {
    const char kind = py::cast<py::dtype>(dtype).kind();
    if (kind == 'f' || kind == 'i' || kind == 'u' || kind == 'b') return series.attr("to_numpy")();
    return py::object();
  }
  // pandas' nullable integer, float and boolean dtypes: <NA> becomes NaN.
  const bool numeric =
      bridge::pandas().attr("api").attr("types").attr("is_numeric_dtype")(dtype).cast<bool>();
  if (numeric && py::str(dtype.attr("kind")).cast<std::string>() != "c") {
    return series.attr("to_numpy")(py::arg("dtype") = "float64",
                                   py::arg("na_value") = np.attr("nan"));
  }
  return py::object();
}

template <class T, class F>
void visit_as(py::handle arr, F& f) {
  auto typed = py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(arr);
  if (!typed) throw py::error_already_set();
  f(typed.data(), static_cast<std::size_t>(typed.size()));
}

// Calls f(const T* data, size_t n) with the array's own element type, so
// integer columns are read without a float64 copy.
template <class F>
void visit_numeric(py::handle values, F&& f) {
  py::array arr = py::reinterpret_borrow<py::array>(values);
  const char kind = arr.dtype().kind();
  const auto size = arr.dtype().itemsize();
  if (kind == 'f' && size == 8) return visit_as<double>(arr, f);
  if (kind == 'f' && size == 4) return visit_as<float>(arr, f);
  if (kind == 'b') return visit_as<bool>(arr, f);
  if (kind == 'i') {
    if (size == 1) return visit_as<std::int8_t>(arr, f);
    if (size == 2) return visit_as<std::int16_t>(arr, f);
    if (size == 4) return visit_as<std::int32_t>(arr, f);
    if (size == 8) return visit_as<std::int64_t>(arr, f);
  }
  if (kind == 'u') {
    if (size == 1) return visit_as<std::uint8_t>(arr, f);
    if (size == 2) return visit_as<std::uint16_t>(arr, f);
    if (size == 4) return visit_as<std::uint32_t>(arr, f);
    if (size == 8) return visit_as<std::uint64_t>(arr, f);
  }
  // float16 and long double: through float64.
  visit_as<double>(arr.attr("astype")("float64"), f);
}

bool is_missing_marker(PyObject* o) {
  const ModuleState& st = state();
  return o == Py_None || o == st.na.ptr() || o == st.nat.ptr();
}

// One element of an object column as a double. Missing markers give NaN; a
// value that is not a real number gets the formula's own first operations
// (1 - x, or x * 1.112 and its comparison with the cap) so that it raises the
// arithmetic's TypeError.
double element_value(PyObject* o, ScoreOp op) {
  if (PyFloat_Check(o)) return PyFloat_AS_DOUBLE(o);
  if (PyLong_Check(o)) {
    const double v = PyLong_AsDouble(o);
    if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return v;
  }
  if (is_missing_marker(o)) return std::numeric_limits<double>::quiet_NaN();
  const int real = PyObject_IsInstance(o, state().real_number.ptr());
  if (real < 0) throw py::error_already_set();
  if (!real) {
    if (op == ScoreOp::kOdds) {
      py::object probe = py::reinterpret_steal<py::object>(PyNumber_Subtract(py::int_(1).ptr(), o));
      if (!probe) throw py::error_already_set();
    } else {
      // The scaling's own steps: the product, then its comparison with the
      // cap (a product that cannot be compared, such as a complex number or
      // a time span, raises the comparison's TypeError).
      py::object s = py::reinterpret_steal<py::object>(
          PyNumber_Multiply(o, py::float_(core::kScaleFactor).ptr()));
      if (!s) throw py::error_already_set();
      const int above = PyObject_RichCompareBool(s.ptr(), py::float_(core::kScaleCap).ptr(), Py_GT);
      if (above < 0) throw py::error_already_set();
    }
  }
  const double v = PyFloat_AsDouble(o);
  if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
  return v;
}

// The elements of an object column as doubles, written into a new array.
py::array_t<double> object_values(py::handle series, ScoreOp op) {
  py::list items = series.attr("to_numpy")(py::arg("dtype") = "object").attr("tolist")();
  const Py_ssize_t n = PyList_GET_SIZE(items.ptr());
  py::array_t<double> out(n);
  double* dst = out.mutable_data();
  for (Py_ssize_t i = 0; i < n; ++i) dst[i] = element_value(PyList_GET_ITEM(items.ptr(), i), op);
  return out;
}

// numpy's warnings for the logarithm's domain faults, in numpy's order.
void warn_log_faults(const core::LogDomainFaults& faults) {
  if (faults.log_of_zero &&
      PyErr_WarnEx(PyExc_RuntimeWarning, "divide by zero encountered in log", 1) < 0) {
    throw py::error_already_set();
  }
  if (faults.log_of_negative &&
      PyErr_WarnEx(PyExc_RuntimeWarning, "invalid value encountered in log", 1) < 0) {
    throw py::error_already_set();
  }
}

// A SeriesPlus with the column's index, name and pandas attrs.
py::object result_like(py::handle series, py::array_t<double> values) {
  py::object out = module_class("SeriesPlus")(values, py::arg("index") = series.attr("index"),
                                              py::arg("name") = series.attr("name"));
  return out.attr("__finalize__")(series);
}

// The kernel's result in a new float64 array allocated here (not zero-filled:
// the threads touch its pages first, each on its own chunk).
// `values` is numeric_values(series).
py::array_t<double> apply_score(py::handle series, py::handle values, ScoreOp op) {
  py::array_t<double> out;
  core::LogDomainFaults faults;
  if (values) {
    visit_numeric(values, [&](const auto* data, std::size_t n) {
      out = py::array_t<double>(static_cast<py::ssize_t>(n));
      double* dst = out.mutable_data();
      // The input buffer is held by `values` and the output by `out` for the
      // whole call, and the kernel touches no Python object: it runs without
      // the GIL.
      orvane::bridge::ReleaseGil release;
      if (op == ScoreOp::kOdds) {
        faults = core::odds_score_parallel(data, n, dst);
      } else {
        core::scale_score_parallel(data, n, dst);
      }
    });
  } else {
    out = object_values(series, op);
    double* dst = out.mutable_data();
    const auto n = static_cast<std::size_t>(out.size());
    if (op == ScoreOp::kOdds) {
      faults = core::odds_score(dst, n, dst);
    } else {
      core::scale_score(dst, n, dst);
    }
  }
  if (op == ScoreOp::kOdds) warn_log_faults(faults);
  return out;
}

// The scaling of one element with Python's own operators (x * 1.112, then
// the cap when strictly above it), for pandas' apply on categorical columns.
py::object scale_one(py::handle x) {
  py::object s = py::reinterpret_steal<py::object>(
      PyNumber_Multiply(x.ptr(), py::float_(core::kScaleFactor).ptr()));
  if (!s) throw py::error_already_set();
  const py::float_ cap(core::kScaleCap);
  const int above = PyObject_RichCompareBool(s.ptr(), cap.ptr(), Py_GT);
  if (above < 0) throw py::error_already_set();
  return above ? py::object(cap) : s;
}

}  // namespace

py::object odds_score_column(py::handle series) {
  py::object values = numeric_values(series);
  const py::object dtype = series.attr("dtype");
  const bool objects = py::isinstance<py::dtype>(dtype) && py::cast<py::dtype>(dtype).kind() == 'O';
  if (!values && !objects) {
    // A column that is neither numeric nor of objects (categorical, dates,
    // time spans, periods, pandas strings): the formula's first operation
    // (1 - p) is pandas' own, which raises its TypeError for such columns.
    py::object probe = py::reinterpret_steal<py::object>(
        PyNumber_Subtract(py::int_(1).ptr(), series.ptr()));
    if (!probe) throw py::error_already_set();
  }
  return result_like(series, apply_score(series, values, ScoreOp::kOdds));
}

py::object scale_score_column(py::handle series) {
  // An element-wise apply on no elements keeps the column's dtype.
  if (py::len(series) == 0) return series.attr("copy")();
  // pandas' apply maps a categorical column through its categories and keeps
  // the categorical dtype where the scaled categories stay distinct.
  if (is_categorical(series))
    return series.attr("copy")().attr("apply")(py::cpp_function(scale_one));
  return result_like(series, apply_score(series, numeric_values(series), ScoreOp::kScale));
}

py::object proc_freq_column(py::handle series) {
  // Every missing value is one value of its own: a NaN value of a nullable
  // float column counts with pd.NA, not as a second missing row.
  py::object values = series.attr("copy")();
  // None, NaN, NaT and pd.NA in an object column are one missing value.
  const py::object dtype = series.attr("dtype");
  if (py::isinstance<py::dtype>(dtype) && py::cast<py::dtype>(dtype).kind() == 'O')
    values = bridge::canonical_group(values);
  py::object missing_read = bridge::nan_as_missing(values);
  if (!missing_read.is(values)) values = missing_read;
  py::object freq = values.attr("value_counts")(py::arg("dropna") = false);
  py::object share = values.attr("value_counts")(py::arg("dropna") = false,
                                                 py::arg("normalize") = true);
  py::list keys;
  keys.append("frequency");
  keys.append("percent");
  py::list parts;
  parts.append(freq);
  parts.append(share);
  py::object table = bridge::pandas().attr("concat")(parts, py::arg("axis") = 1,
                                                     py::arg("keys") = keys);
  bridge::set_column(table, py::str("cumFrequency"), table["frequency"].attr("cumsum")());
  bridge::set_column(table, py::str("cumPercent"), table["percent"].attr("cumsum")());
  return table;
}

}  // namespace orvane::frameplus
