// The data roles' rules: the canonical form of numbers, 0/1 targets, groups,
// variables and model features, lists of names and bin counts (roles.hpp).
#include "bridge/door/roles.hpp"
#include "bridge/frames/frame_columns.hpp"

#include "bridge/door/args.hpp"
#include "bridge/runtime/errors.hpp"
#include "bridge/runtime/gil.hpp"
#include "bridge/runtime/libs.hpp"
#include "bridge/frames/masked.hpp"
#include "bridge/door/role_spec.hpp"
#include "bridge/door/rules.hpp"

#include <pybind11/numpy.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace orvane::bridge {

py::handle pd_attr(const char* name) { return pandas().attr(name); }

bool is_series(py::handle v) { return py::isinstance(v, pd_attr("Series")); }

bool is_extension_array(py::handle v) {
  return py::isinstance(v, pd_attr("api").attr("extensions").attr("ExtensionArray"));
}

bool is_values(py::handle v) {
  return is_series(v) || py::isinstance(v, pd_attr("Index")) || is_extension_array(v) ||
         py::isinstance<py::array>(v) || py::isinstance<py::list>(v) ||
         py::isinstance<py::tuple>(v);
}

// One-dimensional values the door reads; anything else (a matrix, a nested
// list) is left to the entry, which names its own shape error.
bool is_flat_values(py::handle v) {
  if (!is_values(v)) return false;
  if (py::isinstance<py::array>(v)) return v.attr("ndim").cast<int>() == 1;
  if (py::isinstance<py::list>(v) || py::isinstance<py::tuple>(v)) {
    for (py::handle item : v)
      if (py::isinstance<py::list>(item) || py::isinstance<py::tuple>(item) ||
          py::isinstance<py::array>(item))
        return false;
  }
  return true;
}

namespace {

// `values` as a Series (a view where pandas allows one), so every form is
// read by one path; `back` turns a canonical Series into the caller's form.
py::object as_series(py::handle values) {
  if (is_series(values)) return py::reinterpret_borrow<py::object>(values);
  if (py::isinstance(values, pd_attr("Index")) || py::isinstance<py::array>(values) ||
      is_extension_array(values))
    return pd_attr("Series")(values, py::arg("copy") = false);
  py::object arr = numpy().attr("asarray")(values, py::arg("dtype") = "object");
  return pd_attr("Series")(arr.attr("ravel")());
}

// A float64 ndarray in the form the caller gave: a Series keeps its index and
// name, anything else becomes the array.
py::object give_back(py::handle original, py::handle series, py::object float_values) {
  if (is_series(original))
    return pd_attr("Series")(float_values, py::arg("index") = series.attr("index"),
                             py::arg("name") = series.attr("name"), py::arg("copy") = false);
  return float_values;
}

bool dtype_is(py::handle dtype, const char* type_name) {
  return py::isinstance(dtype, pd_attr(type_name));
}

py::object nan() { return numpy().attr("nan"); }

// A Series of pandas' nullable numbers (Int*, UInt*, Float32/64, boolean) as
// float64, missing as NaN, read from the array's own buffers in one pass
// without the GIL. None for any other object, or buffers that are not plain.
py::object masked_to_float(py::handle obj) {
  if (!is_series(obj)) return py::none();
  const MaskedBuffers mb = masked_buffers(obj, /*float32_ok=*/true);
  if (!mb) return py::none();
  py::array_t<double> out(static_cast<py::ssize_t>(mb.n));
  double* dst = out.mutable_data();
  {
    ReleaseGil nogil;  // the arrays stay referenced by `mb` and `out`
    masked_to_double(mb, dst);
  }
  return out;
}

py::object to_float(py::handle obj) {
  py::object fast = masked_to_float(obj);
  if (!fast.is_none()) return fast;
  return obj.attr("to_numpy")(py::arg("dtype") = "float64", py::arg("na_value") = nan());
}

// The float64 values of `series` when its dtype holds numbers, else None.
// Plain float64 comes back as the series itself (no copy); numpy integers
// too, when `keep_int`.
py::object numbers_of(py::handle series, bool keep_int, bool narrow = false) {
  py::object dtype = series.attr("dtype");
  py::handle np = numpy();
  if (narrow && dtype.attr("kind").cast<std::string>() == "f" &&
      !dtype_is(dtype, "CategoricalDtype")) {
    // kept in its own precision: numpy float32/float16 as they are, a
    // nullable, sparse or Arrow one as the numpy array of its width
    if (py::isinstance(dtype, np.attr("dtype"))) {
      if (dtype.attr("itemsize").cast<int>() < 8) return py::reinterpret_borrow<py::object>(series);
    } else {
      py::object base = getattr_or(dtype, "numpy_dtype", getattr_or(dtype, "subtype", py::none()));
      if (py::isinstance(base, np.attr("dtype")) && base.attr("itemsize").cast<int>() < 8)
        return series.attr("to_numpy")(py::arg("dtype") = base, py::arg("na_value") = nan());
    }
  }
  if (py::isinstance(dtype, np.attr("dtype"))) {
    const auto kind = dtype.attr("kind").cast<std::string>();
    if (kind == "f") {
      if (dtype.attr("itemsize").cast<int>() == 8)
        return py::reinterpret_borrow<py::object>(series);
      return series.attr("to_numpy")(py::arg("dtype") = "float64");
    }
    if (kind == "i" || kind == "u") {
      if (keep_int) return py::reinterpret_borrow<py::object>(series);
      return series.attr("to_numpy")(py::arg("dtype") = "float64");
    }
    if (kind == "b") return series.attr("to_numpy")(py::arg("dtype") = "float64");
    if (kind == "O") {
      const auto inferred = pd_attr("api")
                                .attr("types")
                                .attr("infer_dtype")(series, py::arg("skipna") = true)
                                .cast<std::string>();
      if (inferred == "integer" || inferred == "floating" || inferred == "mixed-integer-float" ||
          inferred == "boolean" || inferred == "decimal" || inferred == "empty") {
        // Every present value is a number: missing ones (None, NaN, pd.NA) become NaN.
        py::object mask = pd_attr("isna")(series).attr("to_numpy")();
        py::object out = series.attr("to_numpy")(py::arg("dtype") = "object").attr("copy")();
        out.attr("__setitem__")(mask, nan());
        return out.attr("astype")("float64");
      }
    }
    return py::none();
  }
  // Extension dtypes: masked numbers, categoricals, Arrow.
  if (dtype_is(dtype, "CategoricalDtype")) {
    py::object cats = dtype.attr("categories");
    py::object cat_values = numbers_of(pd_attr("Series")(cats), false);
    if (cat_values.is_none()) return py::none();
    py::object floats = is_series(cat_values) ? to_float(cat_values) : cat_values;
    py::object codes = series.attr("cat").attr("codes").attr("to_numpy")();
    py::object padded = np.attr("append")(floats, nan());
    return padded.attr("take")(codes);  // code -1 takes the NaN at the end
  }
  py::object types = pd_attr("api").attr("types");
  const bool number = types.attr("is_numeric_dtype")(dtype).cast<bool>() ||
                      types.attr("is_bool_dtype")(dtype).cast<bool>();
  if (!number) return py::none();
  const auto kind = dtype.attr("kind").cast<std::string>();
  if (kind != "f" && kind != "i" && kind != "u" && kind != "b") return py::none();
  return to_float(series);
}

}  // namespace

py::object canonical_numeric(py::handle values, py::handle name, bool narrow) {
  py::object series = as_series(values);
  py::object nums = numbers_of(series, true, narrow);
  if (nums.is_none())
    raise_type_error("variable " + py::repr(name).cast<std::string>() + " is not numeric (dtype " +
                     dtype_text(series) + ")");
  if (nums.is(series)) return py::reinterpret_borrow<py::object>(values);
  return give_back(values, series, nums);
}

py::object canonical_feature(py::handle values, py::handle name) {
  py::object series = as_series(values);
  py::object nums = numbers_of(series, true);
  if (nums.is(series)) return py::reinterpret_borrow<py::object>(values);
  if (nums.is_none()) {
    // text and categories stay (a model may take them as categorical);
    // dates, time spans, periods and intervals are no feature values
    py::object dtype = series.attr("dtype");
    const auto kind = dtype.attr("kind").cast<std::string>();
    if (kind == "M" || kind == "m" || dtype_is(dtype, "PeriodDtype") ||
        dtype_is(dtype, "IntervalDtype") || dtype_is(dtype, "DatetimeTZDtype"))
      raise_type_error("variable " + py::repr(name).cast<std::string>() +
                       " is not numeric (dtype " + dtype_text(series) + ")");
    return py::reinterpret_borrow<py::object>(values);
  }
  return give_back(values, series, nums);
}

py::object canonical_variable(py::handle values) {
  py::object series = as_series(values);
  py::object nums = numbers_of(series, true);
  if (nums.is_none() || nums.is(series)) return py::reinterpret_borrow<py::object>(values);
  return give_back(values, series, nums);
}

namespace {

// Whether every value of a float64 array is 0, 1 or NaN; the classes seen.
bool zero_one(const py::array_t<double, py::array::c_style | py::array::forcecast>& a, bool* has0,
              bool* has1) {
  const double* p = a.data();
  const auto n = a.size();
  for (py::ssize_t i = 0; i < n; ++i) {
    const double v = p[i];
    if (v == 0.0) *has0 = true;
    else if (v == 1.0) *has1 = true;
    else if (!std::isnan(v)) return false;
  }
  return true;
}

// `a` is read as one contiguous block: a view with strides (a reversed column) is copied.
using IntBlock = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;

bool zero_one_int(const IntBlock& a, bool* has0, bool* has1) {
  const std::int64_t* p = a.data();
  const auto n = a.size();
  for (py::ssize_t i = 0; i < n; ++i) {
    if (p[i] == 0) *has0 = true;
    else if (p[i] == 1) *has1 = true;
    else return false;
  }
  return true;
}

// Up to five of the distinct present values of `series`, as the message shows them.
std::string shown_values(py::handle series) {
  std::string text = first_values_text(series.attr("dropna")());
  return text.empty() ? "no values" : text;
}

[[noreturn]] void refuse_target(py::handle series, py::handle name) {
  raise_value_error("Target column " + py::repr(name).cast<std::string>() +
                    " must hold 0/1 numbers; found " + shown_values(series));
}

}  // namespace

py::object canonical_target(py::handle values, py::handle name, bool both) {
  py::object series = as_series(values);
  py::object dtype = series.attr("dtype");
  bool has0 = false, has1 = false;
  py::object out;
  const bool numpy_int = py::isinstance(dtype, numpy().attr("dtype")) &&
                         (dtype.attr("kind").cast<std::string>() == "i" ||
                          dtype.attr("kind").cast<std::string>() == "u");
  if (numpy_int) {
    IntBlock ints = series.attr("to_numpy")(py::arg("dtype") = "int64").cast<IntBlock>();
    if (!zero_one_int(ints, &has0, &has1)) refuse_target(series, name);
    out = py::reinterpret_borrow<py::object>(values);  // an int 0/1 target is canonical
  } else {
    py::object nums = numbers_of(series, false);
    if (nums.is_none()) {
      // Text that reads as numbers ("0", "1"), also inside a categorical.
      py::object kind = dtype.attr("kind");
      const bool text_like = dtype_is(dtype, "CategoricalDtype") ||
                             dtype_is(dtype, "StringDtype") || kind.cast<std::string>() == "O" ||
                             kind.cast<std::string>() == "U" || kind.cast<std::string>() == "S" ||
                             dtype_is(dtype, "ArrowDtype");
      if (!text_like) refuse_target(series, name);
      py::object obj = series.attr("astype")("object");
      py::object present = pd_attr("notna")(obj);
      py::object as_num = pd_attr("to_numeric")(obj, py::arg("errors") = "coerce");
      py::object bad = present.attr("__and__")(as_num.attr("isna")());
      if (bad.attr("any")().cast<bool>()) refuse_target(series, name);
      nums = to_float(as_num.attr("astype")("Float64"));
    }
    py::array_t<double, py::array::c_style | py::array::forcecast> arr = is_series(nums)
                                                                             ? to_float(nums)
                                                                             : nums;
    if (!zero_one(arr, &has0, &has1)) refuse_target(series, name);
    out = is_series(nums) ? py::reinterpret_borrow<py::object>(values)
                          : give_back(values, series, nums);
  }
  if (both && !(has0 && has1))
    raise_value_error("Target " + py::repr(name).cast<std::string>() +
                      " must hold both classes 0 and 1; found " + shown_values(series));
  return out;
}

py::object canonical_group(py::handle values) {
  py::object series = as_series(values);
  py::object dtype = series.attr("dtype");
  if (py::isinstance(dtype, numpy().attr("dtype"))) {
    const auto kind = dtype.attr("kind").cast<std::string>();
    if (kind != "O") return py::reinterpret_borrow<py::object>(values);  // NaN/NaT: one missing
    // Object: None, pd.NA, NaT and NaN become NaN, but only when more than
    // one of them (or a non-NaN one) is present.
    py::object mask = pd_attr("isna")(series);
    if (!mask.attr("any")().cast<bool>()) return py::reinterpret_borrow<py::object>(values);
    py::object out = series.attr("copy")();
    out.attr("__setitem__")(mask, nan());
    return is_series(values) ? out : out.attr("to_numpy")();
  }
  // Nullable, categorical, string and Arrow groups: their object copy, the
  // missing ones as NaN.
  py::object obj = series.attr("astype")("object");
  py::object mask = pd_attr("isna")(obj);
  // A NaN value inside a nullable float column is missing too.
  if (dtype_is(dtype, "Float64Dtype") || dtype_is(dtype, "Float32Dtype"))
    mask = pd_attr("isna")(to_float(series));
  if (mask.attr("any")().cast<bool>()) obj.attr("__setitem__")(mask, nan());
  return is_series(values) ? obj : obj.attr("to_numpy")();
}

namespace {

// A collection whose order is no order the caller chose: a set or frozenset,
// or another collections.abc.Set but a dict's keys or items (their dict's
// order).
bool unordered(py::handle v) {
  if (PyAnySet_Check(v.ptr())) return true;
  if (PyList_Check(v.ptr()) || PyTuple_Check(v.ptr()) || PyUnicode_Check(v.ptr())) return false;
  py::handle abc = lazy_import("collections.abc");
  return py::isinstance(v, abc.attr("Set")) && !py::isinstance(v, abc.attr("KeysView")) &&
         !py::isinstance(v, abc.attr("ItemsView"));
}

}  // namespace

bool is_keyed(py::handle v) {
  if (PyDict_Check(v.ptr())) return true;
  return py::isinstance(v, lazy_import("collections.abc").attr("Mapping")) ||
         py::isinstance(v, pd_attr("DataFrame"));
}

namespace {

py::object names_as_given(const char* arg, py::handle value, bool one_name_ok, bool keys_ok) {
  // bytes hold no names (iterated, they are small ints), nor are they one name
  if (PyBytes_Check(value.ptr()) || PyByteArray_Check(value.ptr()))
    raise_arg_type(arg, one_name_ok ? "str" : "list", value);
  if (py::isinstance<py::str>(value)) {
    if (one_name_ok) return py::reinterpret_borrow<py::object>(value);
    raise_arg_type(arg, "list", value);
  }
  if (py::isinstance<py::list>(value)) return py::reinterpret_borrow<py::object>(value);
  if (py::isinstance<py::tuple>(value)) return py::list(py::reinterpret_borrow<py::tuple>(value));
  // (a 0-d array holds one value, no names)
  if (py::isinstance<py::array>(value) && py::reinterpret_borrow<py::array>(value).ndim() == 0)
    raise_arg_type(arg, "list", value);
  if (is_series(value) || py::isinstance(value, pd_attr("Index")) ||
      py::isinstance<py::array>(value))
    return value.attr("tolist")();
  // A set passes as it is: refused by the role unless it takes any iterable,
  // which reads it in its own order.
  if (unordered(value)) return py::reinterpret_borrow<py::object>(value);
  if (!keys_ok && is_keyed(value)) raise_arg_type(arg, "list", value);
  // Any other iterable (dict views, a deque, a range, a pandas array, an
  // iterator or generator) is read once here into the list of its items, so
  // that the door checks, and the entry gets, exactly that list.
  if (PyObject* it = PyObject_GetIter(value.ptr())) {
    py::object iterator = py::reinterpret_steal<py::object>(it);
    PyObject* items = PySequence_List(iterator.ptr());
    if (!items) throw py::error_already_set();  // the iteration's own error
    return py::reinterpret_steal<py::object>(items);
  }
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
  PyErr_Clear();
  // A value that holds no names (an int, a NaN, an object) is no list either;
  // where one name may stand alone, it is that name (the label rule checks it).
  if (!one_name_ok) raise_arg_type(arg, "list", value);
  return py::reinterpret_borrow<py::object>(value);
}

}  // namespace

py::object canonical_names(const char* arg, py::handle value, bool one_name_ok, bool keys_ok) {
  py::object names = names_as_given(arg, value, one_name_ok, keys_ok);
  return plain_names(names);
}

void require_distinct_names(const std::string& arg, py::handle names) {
  py::set seen;
  for (py::handle name : names) {
    if (PyObject_Hash(name.ptr()) == -1) {
      clear_failure();  // no label: the label rule words it
      continue;
    }
    // NaN never equals itself: two NaN floats are the same name all the same
    const bool nan = PyFloat_Check(name.ptr()) && std::isnan(PyFloat_AS_DOUBLE(name.ptr()));
    py::object key = nan ? py::object(py::str("\0nan")) : py::reinterpret_borrow<py::object>(name);
    if (seen.contains(key))
      raise_value_error(arg + " names " + py::repr(name).cast<std::string>() + " more than once");
    seen.add(key);
  }
}

py::object checked_names(const RoleSpec& spec, const char* arg, py::handle value) {
  const bool one_name = spec.one_name_ok && !spec.exact;
  if (PyBytes_Check(value.ptr()) || PyByteArray_Check(value.ptr()))
    raise_arg_type(arg, one_name ? "str" : "list", value);
  if (!spec.iterable && unordered(value)) raise_arg_type(arg, "list", value);
  py::object names;
  if (!spec.exact) {
    names = canonical_names(arg, value, spec.one_name_ok, spec.iterable);
  } else if (PyList_CheckExact(value.ptr()) || (spec.one_name_ok && PyUnicode_Check(value.ptr()))) {
    names = plain_names(value);
  } else {
    raise_arg_type(arg, "list", value);
  }
  if (!PyList_Check(names.ptr())) return names;
  if (PyList_GET_SIZE(names.ptr()) == 0 && !spec.empty)
    raise_value_error(std::string(arg) + " must name at least one column, got " +
                      message_repr(value));
  for (py::handle name : names)
    if (PyBytes_Check(name.ptr()) || PyByteArray_Check(name.ptr()))
      raise_arg_type(arg, "str", name);
  return names;
}

py::list name_list(const char* arg, py::handle value) {
  RoleSpec spec;  // "names empty": an object's list may name nothing
  spec.kind = RoleKind::kNames;
  spec.empty = true;
  py::list names(checked_names(spec, arg, value));
  require_distinct_names(arg, names);
  return names;
}

namespace {

[[noreturn]] void refuse_shape(const char* arg, const std::string& what) {
  raise_value_error(std::string(arg) + " must be one column of values, got " + what);
}

std::string shape_text(py::handle shape) { return "shape " + py::repr(shape).cast<std::string>(); }

bool is_number_scalar(py::handle v) {
  PyObject* p = v.ptr();
  return PyLong_Check(p) || PyFloat_Check(p) || PyComplex_Check(p) ||
         py::isinstance(v, numpy().attr("generic"));
}

bool nested(py::handle v) {
  for (py::handle item : v)
    if (py::isinstance<py::list>(item) || py::isinstance<py::tuple>(item) ||
        py::isinstance<py::array>(item))
      return true;
  return false;
}

}  // namespace

py::object one_column(const char* arg, py::handle values) {
  return values_as_column(arg, values, false);
}

py::object values_as_column(const char* arg, py::handle v, bool labels) {
  if (py::isinstance(v, pd_attr("DataFrame"))) {
    py::tuple shape = v.attr("shape");
    if (shape[1].cast<py::ssize_t>() != 1) refuse_shape(arg, shape_text(shape));
    return v.attr("iloc").attr("__getitem__")(
        py::make_tuple(py::slice(py::none(), py::none(), py::none()), 0));
  }
  if (py::isinstance<py::array>(v)) {
    auto a = py::reinterpret_borrow<py::array>(v);
    if (a.ndim() == 1) return py::reinterpret_borrow<py::object>(v);
    if (a.ndim() != 2 || a.shape(1) != 1) refuse_shape(arg, shape_text(v.attr("shape")));
    // the first column as a view; a subclass that stays two-dimensional
    // (np.matrix) as the plain array's column
    py::object col = numpy().attr("asarray")(
        v)[py::make_tuple(py::slice(py::none(), py::none(), py::none()), 0)];
    return col;
  }
  if (labels) return py::reinterpret_borrow<py::object>(v);
  if (is_number_scalar(v)) refuse_shape(arg, shape_text(py::tuple()));
  if ((py::isinstance<py::list>(v) || py::isinstance<py::tuple>(v)) && nested(v)) {
    py::object shape;
    try {
      shape = numpy().attr("shape")(v);
    } catch (const py::error_already_set&) {
      refuse_shape(arg, "a ragged nested list");
    }
    refuse_shape(arg, "a nested list of " + shape_text(shape));
  }
  return py::reinterpret_borrow<py::object>(v);
}

void require_count(const char* arg, py::handle value, bool bounded) {
  if (py::isinstance<py::bool_>(value) || !py::isinstance(value, numpy().attr("integer"))) {
    if (!PyLong_Check(value.ptr())) return;  // floats, lists of cut points: their own checks
  }
  // A bool is refused as the caller wrote it ("got False"), not as its int.
  if (py::isinstance<py::bool_>(value)) require_bin_count(arg, value);
  py::int_ n = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
  require_bin_count(arg, n);
  if (bounded && n.attr("__gt__")(py::int_(kMaxCount)).cast<bool>())
    raise_value_error(std::string(arg) + " must be a bin count of at most " +
                      std::to_string(kMaxCount) + ", got " + py::repr(n).cast<std::string>());
}

py::object canonical_of(RoleKind kind, py::handle values, py::handle name, bool both, bool narrow) {
  switch (kind) {
    case RoleKind::kNumeric:
      return canonical_numeric(values, name, narrow);
    case RoleKind::kTarget:
      return canonical_target(values, name, both);
    case RoleKind::kGroup:
      return canonical_group(values);
    case RoleKind::kVariable:
      return canonical_variable(values);
    case RoleKind::kMatrix:
      return canonical_feature(values, name);
    default:
      return py::reinterpret_borrow<py::object>(values);
  }
}

// Whether `value` is the label of a column of `frame` (a DataFrame).
bool labels_column(py::handle frame, py::handle value) {
  if (!frame || !py::isinstance<py::tuple>(value) || !py::isinstance(frame, pd_attr("DataFrame")))
    return false;
  if (PyObject_Hash(value.ptr()) == -1) {
    clear_failure();
    return false;
  }
  return frame.attr("columns").attr("__contains__")(value).cast<bool>();
}

// The key under which a column's stored values are known: the identity of an
// extension array, the data address of a numpy column.
py::object column_key(py::handle frame, std::size_t j) {
  py::object arr = column_values(frame, j);
  if (py::isinstance<py::array>(arr))
    return py::make_tuple(arr.attr("__array_interface__")["data"].attr("__getitem__")(0),
                          arr.attr("strides"));
  return py::int_(reinterpret_cast<std::uintptr_t>(arr.ptr()));
}

// Whether column j of `frame` is stored in the rule's canonical form already
// (float64 or numpy integer numbers; an integer 0/1 target), read from the
// stored array without making a Series: the common case costs a dtype check.
bool stored_canonical(py::handle frame, std::size_t j, RoleKind role, bool both, bool narrow) {
  if (role != RoleKind::kNumeric && role != RoleKind::kVariable && role != RoleKind::kMatrix &&
      role != RoleKind::kTarget)
    return false;
  py::object arr = column_values(frame, j);
  if (!py::isinstance<py::array>(arr)) return false;
  auto a = py::reinterpret_borrow<py::array>(arr);
  const char kind = a.dtype().kind();
  if (role == RoleKind::kTarget) {
    if ((kind != 'i' && kind != 'u') || both) return false;
    IntBlock ints = a.attr("astype")("int64", py::arg("copy") = false);
    bool has0 = false, has1 = false;
    return zero_one_int(ints, &has0, &has1);
  }
  if (kind == 'f') return a.dtype().itemsize() == 8 || narrow;
  return kind == 'i' || kind == 'u';
}

// Whether column j of `frame` is held as pandas' nullable numbers (Int*,
// UInt*, Float32/64, boolean: values and missing flags), read from the stored
// array.
bool masked_numbers(py::handle frame, std::size_t j) {
  return is_masked_numbers(column_values(frame, j));
}

}  // namespace orvane::bridge
