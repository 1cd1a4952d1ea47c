// Argument checks shared by every typed module.
#include "bridge/door/args.hpp"

#include "bridge/runtime/errors.hpp"
#include "bridge/runtime/libs.hpp"

#include <cstdio>

namespace orvane::bridge {

// Turns Python handles into typed values, or raises the TypeError that names the argument.
// Containers and str go through one exact-type check, while numbers go through Python's number
// protocol with text kept out first. The target-column checks ask pandas which present values fail
// to read as numbers and list a few in a ValueError. Failures leave as C++ exceptions, and a
// Python error already pending is carried out as it stands.
std::string type_name(py::handle obj) {
  return py::cast<std::string>(
      py::handle(reinterpret_cast<PyObject*>(Py_TYPE(obj.ptr()))).attr("__name__"));
}

void raise_arg_type(const char* name, const char* expected, py::handle got) {
  // %.200s: each piece is cut at 200 characters, as the C formatting does.
  std::string n(name), e(expected), g = type_name(got);
  if (n.size() > 200) n.resize(200);
  if (e.size() > 200) e.resize(200);
  if (g.size() > 200) g.resize(200);
  std::string msg = "Argument '" + n + "' has incorrect type (expected " + e + ", got " + g + ")";
  // The error must be set before the throw, because error_already_set takes the pending Python
  // error when it is constructed.
  PyErr_SetString(PyExc_TypeError, msg.c_str());
  throw py::error_already_set();
}

namespace {

template <class T>
T exact(const char* name, const char* expected, PyTypeObject* type, py::handle obj) {
  // Comparing type pointers refuses subclasses, so an OrderedDict is not taken as a dict; None
  // fails here too.
  if (Py_TYPE(obj.ptr()) != type) raise_arg_type(name, expected, obj);
  // Nothing is copied: the result is one more reference to the caller's own object, so changes
  // made through it are seen by the caller.
  return py::reinterpret_borrow<T>(obj);
}

template <class T>
std::optional<T> exact_or_none(const char* name, const char* expected, PyTypeObject* type,
                               py::handle obj) {
  // An empty result means None and nothing else; a wrong type still raises below.
  if (obj.is_none()) return std::nullopt;
  return exact<T>(name, expected, type, obj);
}

// These checks take subclasses as well, so a str subclass that defines number methods is still
// refused as text.
bool is_text_like(py::handle obj) {
  return PyUnicode_Check(obj.ptr()) || PyBytes_Check(obj.ptr()) || PyByteArray_Check(obj.ptr());
}

}  // namespace

py::list arg_list(const char* name, py::handle obj) {
  return exact<py::list>(name, "list", &PyList_Type, obj);
}
py::dict arg_dict(const char* name, py::handle obj) {
  return exact<py::dict>(name, "dict", &PyDict_Type, obj);
}
py::tuple arg_tuple(const char* name, py::handle obj) {
  return exact<py::tuple>(name, "tuple", &PyTuple_Type, obj);
}
py::str arg_str(const char* name, py::handle obj) {
  return exact<py::str>(name, "str", &PyUnicode_Type, obj);
}
std::string arg_str_value(const char* name, py::handle obj) {
  // The text is copied out as UTF-8, so the result does not depend on the Python object staying
  // alive.
  return arg_str(name, obj).cast<std::string>();
}
std::optional<py::list> arg_list_or_none(const char* name, py::handle obj) {
  return exact_or_none<py::list>(name, "list", &PyList_Type, obj);
}
std::optional<py::dict> arg_dict_or_none(const char* name, py::handle obj) {
  return exact_or_none<py::dict>(name, "dict", &PyDict_Type, obj);
}
std::optional<py::tuple> arg_tuple_or_none(const char* name, py::handle obj) {
  return exact_or_none<py::tuple>(name, "tuple", &PyTuple_Type, obj);
}
std::optional<py::str> arg_str_or_none(const char* name, py::handle obj) {
  return exact_or_none<py::str>(name, "str", &PyUnicode_Type, obj);
}

py::int_ arg_pyint(const char* name, py::handle obj) {
  if (is_text_like(obj) || !PyNumber_Check(obj.ptr())) raise_arg_type(name, "int", obj);
  // Truncates toward zero, so -2.9 gives -2. NaN and infinity pass the check above, and int()'s
  // own error for them is raised unchanged.
  PyObject* r = PyNumber_Long(obj.ptr());
  if (!r) throw py::error_already_set();
  // PyNumber_Long returns a new reference, so it is taken over rather than borrowed; borrowing
  // would leak it.
  return py::reinterpret_steal<py::int_>(r);
}

long long arg_int(const char* name, py::handle obj) {
  py::int_ v = arg_pyint(name, obj);
  long long out = PyLong_AsLongLong(v.ptr());
  // -1 is both a valid value and the failure mark, so the pending error decides. An int of 2**63
  // ends here as OverflowError.
  if (out == -1 && PyErr_Occurred()) throw py::error_already_set();
  return out;
}

std::optional<long long> arg_int_or_none(const char* name, py::handle obj) {
  if (obj.is_none()) return std::nullopt;
  return arg_int(name, obj);
}

double arg_float(const char* name, py::handle obj) {
  // An exact float needs no conversion or checks, so the common case returns at once.
  if (PyFloat_CheckExact(obj.ptr())) return PyFloat_AS_DOUBLE(obj.ptr());
  if (is_text_like(obj) || !PyNumber_Check(obj.ptr())) raise_arg_type(name, "float", obj);
  double v = PyFloat_AsDouble(obj.ptr());
  if (v == -1.0 && PyErr_Occurred()) {
    // A complex number passes PyNumber_Check but has no real value; its TypeError is replaced by
    // one that names the argument. Other errors, such as OverflowError for 10**400, go out
    // unchanged.
    if (PyErr_ExceptionMatches(PyExc_TypeError)) {
      // Cleared first, because raise_arg_type calls into Python to get the type name, which must
      // not happen with an error pending.
      PyErr_Clear();
      raise_arg_type(name, "float", obj);
    }
    throw py::error_already_set();
  }
  return v;
}

std::optional<double> arg_float_or_none(const char* name, py::handle obj) {
  if (obj.is_none()) return std::nullopt;
  return arg_float(name, obj);
}

bool arg_bool(py::handle obj) {
  int r = PyObject_IsTrue(obj.ptr());
  // Truth testing can itself fail: a pandas Series, for one, raises ValueError here.
  if (r < 0) throw py::error_already_set();
  return r == 1;
}

py::object arg_frame(const char* name, py::handle obj) {
  if (!py::isinstance(obj, pandas().attr("DataFrame")))
    raise_arg_type(name, "pandas.DataFrame", obj);
  return py::reinterpret_borrow<py::object>(obj);
}

std::optional<py::object> arg_frame_or_none(const char* name, py::handle obj) {
  if (obj.is_none()) return std::nullopt;
  return arg_frame(name, obj);
}

void require_numeric_target(py::handle frame, py::handle column) {
  py::object col = frame.attr("__getitem__")(column);
  // A repeated label gives a frame; callers that care report that themselves.
  if (!has_attr(col, "dtype")) return;
  require_numeric_target_values(col, column);
}

std::string first_values_text(py::handle series) {
  py::object found = series.attr("drop_duplicates")();
  py::list shown;
  for (py::handle v : found.attr("astype")("str").attr("tolist")()) shown.append(py::repr(v));
  // All values are sorted before the cut to five, so the text does not depend on row order. The
  // order is that of the quoted text: '10' comes before '2'.
  py::list sorted_ = orvane::bridge::import_module("builtins").attr("sorted")(shown);
  std::string text;
  const std::size_t n = py::len(sorted_);
  for (std::size_t i = 0; i < n && i < 5; ++i) {
    if (i) text += ", ";
    text += py::str(sorted_[i]).cast<std::string>();
  }
  if (n > 5) text += ", ...";
  return text;
}

void require_numeric_target_values(py::handle values, py::handle name) {
  // Arrays and lists are flattened, so a target of shape (n, 1) is checked like a plain column.
  py::object col = py::isinstance(values, pandas().attr("Series"))
                       ? py::reinterpret_borrow<py::object>(values)
                       : pandas().attr("Series")(numpy().attr("asarray")(values).attr("ravel")());
  py::object types = pandas().attr("api").attr("types");
  if (arg_bool(types.attr("is_numeric_dtype")(col)) || arg_bool(types.attr("is_bool_dtype")(col)))
    return;
  // Values that are present but do not read as numbers.
  py::object as_num = pandas().attr("to_numeric")(col, py::arg("errors") = "coerce");
  // Bad means present before the conversion and missing after it. For "1", None, "yes" the
  // conversion gives 1, NaN, NaN, so only "yes" is marked; numbers held as text pass.
  py::object bad = col.attr("notna")().attr("__and__")(as_num.attr("isna")());
  if (!arg_bool(bad.attr("any")())) return;
  const std::string text = first_values_text(col.attr("__getitem__")(bad));
  std::string msg = "Target column " + py::repr(name).cast<std::string>() +
                    " must hold 0/1 numbers; found " + text;
  throw py::value_error(msg);
}

}  // namespace orvane::bridge
