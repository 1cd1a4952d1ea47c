// Score points, score scaling and the frequency table of one column.
// The scores are taken of numbers only: a column of numbers in any form
// (numpy, pandas' nullable kinds, Arrow, Python objects that are all numbers,
// a categorical of numbers) goes through the native kernels of core/score.hpp
// without the GIL, on its own values or its float64 copy; any other column
// (dates, time spans, periods, intervals, text, complex numbers) is refused
// naming the column, as the numeric role refuses it.
#include "bridge/runtime/gil.hpp"
#include "bridge/door/roles.hpp"
#include "frameplus.hpp"

#include "core/score.hpp"

#include <cmath>

namespace orvane::frameplus {

namespace {

enum class ScoreOp { kOdds, kScale };

// The column as a numeric ndarray, or a null object when it is held in
// another form (object, category, dates, text, complex).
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
// `values` is a numeric ndarray (score_values).
py::array_t<double> apply_score(py::handle values, ScoreOp op) {
  py::array_t<double> out;
  core::LogDomainFaults faults;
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
  if (op == ScoreOp::kOdds) warn_log_faults(faults);
  return out;
}

// The name a refusal gives the column: its label, or the argument `self`
// for a series without a name.
py::object column_name(py::handle series) {
  py::object name = series.attr("name");
  return name.is_none() ? py::object(py::str("self")) : name;
}

// The column's numbers as a numeric ndarray: its own values where they are
// numpy or pandas numbers, else the float64 copy the numeric role reads
// (TypeError "variable '<name>' is not numeric (dtype ...)" for a column
// that does not hold numbers).
py::object score_values(py::handle series) {
  py::object values = numeric_values(series);
  if (values) return values;
  py::object read = bridge::canonical_numeric(series, column_name(series));
  return bridge::numpy().attr("asarray")(read, py::arg("dtype") = "float64");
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
  return result_like(series, apply_score(score_values(series), ScoreOp::kOdds));
}

py::object scale_score_column(py::handle series) {
  // pandas' apply maps a categorical column of numbers through its
  // categories and keeps the categorical dtype where the scaled categories
  // stay distinct; categories of anything else are refused.
  if (is_categorical(series)) {
    if (!bridge::is_number_dtype(series)) bridge::canonical_numeric(series, column_name(series));
    if (py::len(series) == 0) return series.attr("copy")();
    return series.attr("copy")().attr("apply")(py::cpp_function(scale_one));
  }
  py::object values = score_values(series);
  // An element-wise apply on no elements keeps the column's dtype.
  if (py::len(series) == 0) return series.attr("copy")();
  return result_like(series, apply_score(values, ScoreOp::kScale));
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
