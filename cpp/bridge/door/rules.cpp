// The input rules: names, numeric variables and missing values.
#include "bridge/door/rules.hpp"

#include "bridge/door/args.hpp"
#include "bridge/runtime/errors.hpp"
#include "bridge/runtime/libs.hpp"

namespace orvane::bridge {

// Checks on caller input that return quietly or raise a Python error, plus one conversion of a
// target to numbers. The dtype test is the shared base: the check on a series asks it and builds
// the message, and the check on a frame picks out one column and hands it on. Nothing is kept here
// between calls.
py::object arg_name_list(const char* name, py::handle obj) {
  if (py::isinstance<py::str>(obj) || py::isinstance<py::bytes>(obj))
    raise_arg_type(name, "list", obj);
  return py::reinterpret_borrow<py::object>(obj);
}

bool is_number_dtype(py::handle series_or_dtype) {
  py::handle pd = pandas();
  py::object types = pd.attr("api").attr("types");
  py::object dtype = has_attr(series_or_dtype, "dtype")
                         ? series_or_dtype.attr("dtype")
                         : py::reinterpret_borrow<py::object>(series_or_dtype);
  // A categorical dtype does not count as numeric itself, so its categories decide: 1, 2, 3 give
  // an integer dtype and pass, "a", "b" give text and fail.
  if (py::isinstance(dtype, pd.attr("CategoricalDtype")))
    dtype = dtype.attr("categories").attr("dtype");
  return types.attr("is_numeric_dtype")(dtype).cast<bool>() ||
         types.attr("is_bool_dtype")(dtype).cast<bool>();
}

std::string dtype_text(py::handle series_or_dtype) {
  py::object dtype = has_attr(series_or_dtype, "dtype")
                         ? series_or_dtype.attr("dtype")
                         : py::reinterpret_borrow<py::object>(series_or_dtype);
  // named as pandas shows it: pandas 3's inferred text dtype is "str", an
  // explicit StringDtype "string", a column of Python objects "object"
  return py::str(dtype).cast<std::string>();
}

void require_numeric_variable(py::handle series, py::handle var, const std::string& need) {
  if (is_number_dtype(series)) return;
  std::string text = "variable " + py::repr(var).cast<std::string>() + " is not numeric (dtype " +
                     dtype_text(series) + ")";
  if (!need.empty()) text += ": " + need;
  raise_type_error(text);
}

void require_numeric_column(py::handle frame, py::handle var, const std::string& need) {
  py::handle pd = pandas();
  if (!py::isinstance(frame, pd.attr("DataFrame"))) return;
  // Tested first because frame[var] would raise its own KeyError for an absent name.
  if (!frame.attr("columns").attr("__contains__")(var).cast<bool>()) return;
  py::object col = frame[var];
  // A name shared by two columns makes frame[var] a DataFrame, which has no single dtype to test.
  if (!py::isinstance(col, pd.attr("Series"))) return;
  require_numeric_variable(col, var, need);
}

py::object target_as_numbers(py::handle values) {
  py::handle pd = pandas();
  // A Series keeps its index; anything else gets a new one counting from 0.
  py::object series = py::isinstance(values, pd.attr("Series"))
                          ? py::reinterpret_borrow<py::object>(values)
                          : pd.attr("Series")(numpy().attr("asarray")(values));
  py::object dtype = series.attr("dtype");
  const auto kind = dtype.attr("kind").cast<std::string>();
  // Categoricals also report kind "O", so kind alone would send them to to_numeric.
  const bool text = (kind == "O" || kind == "U" || kind == "S") &&
                    !py::isinstance(dtype, pd.attr("CategoricalDtype"));
  if (text) return pd.attr("to_numeric")(series, py::arg("errors") = "coerce");
  return nan_as_missing(series);
}

void require_bin_count(const char* name, py::handle value) {
  // True passes as 1 and False is refused as 0; a NumPy integer is not a Python int and leaves
  // here unchecked.
  if (!PyLong_Check(value.ptr())) return;
  // Compared in Python, since an int of any size must work and a cast to a C integer could
  // overflow.
  if (py::reinterpret_borrow<py::object>(value).attr("__ge__")(py::int_(1)).cast<bool>()) return;
  raise_value_error(std::string(name) + " must be a bin count of at least 1, got " +
                    py::repr(value).cast<std::string>());
}

}  // namespace orvane::bridge
