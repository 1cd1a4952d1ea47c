// The input rules: names, numeric variables and missing values.
#include "bridge/door/rules.hpp"

#include "bridge/door/args.hpp"
#include "bridge/runtime/errors.hpp"
#include "bridge/runtime/libs.hpp"

namespace orvane::bridge {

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
  if (!frame.attr("columns").attr("__contains__")(var).cast<bool>()) return;
  py::object col = frame[var];
  if (!py::isinstance(col, pd.attr("Series"))) return;
  require_numeric_variable(col, var, need);
}

namespace {

// The pandas masked float array behind `values`, or None.
py::object floating_array(py::handle values) {
  py::handle pd = pandas();
  py::object arr;
  if (py::isinstance(values, pd.attr("Series")) || py::isinstance(values, pd.attr("Index")))
    arr = values.attr("array");
  else arr = py::reinterpret_borrow<py::object>(values);
  if (!py::isinstance(arr, pd.attr("arrays").attr("FloatingArray"))) return py::none();
  return arr;
}

}  // namespace

py::object nan_as_missing(py::handle values) {
  py::object arr = floating_array(values);
  if (arr.is_none()) return py::reinterpret_borrow<py::object>(values);
  py::handle np = numpy();
  // NaN in the float64 copy marks both pd.NA and NaN values: where their
  // counts differ, NaN values sit outside the mask.
  py::object as_float = arr.attr("to_numpy")(py::arg("dtype") = "float64",
                                             py::arg("na_value") = np.attr("nan"));
  const auto nan_count = np.attr("isnan")(as_float).attr("sum")().cast<long long>();
  const auto na_count = arr.attr("isna")().attr("sum")().cast<long long>();
  if (nan_count == na_count) return py::reinterpret_borrow<py::object>(values);
  // pandas reads NaN in a float ndarray as missing when it builds a masked array
  py::object fixed = pandas().attr("array")(as_float, py::arg("dtype") = arr.attr("dtype"));
  py::handle pd = pandas();
  if (py::isinstance(values, pd.attr("Series")))
    return pd.attr("Series")(fixed, py::arg("index") = values.attr("index"),
                             py::arg("name") = values.attr("name"), py::arg("copy") = false);
  if (py::isinstance(values, pd.attr("Index")))
    return pd.attr("Index")(fixed, py::arg("name") = values.attr("name"));
  return fixed;
}

py::object frame_nan_as_missing(py::handle frame) {
  py::object out = py::reinterpret_borrow<py::object>(frame);
  py::handle pd = pandas();
  py::object float_dtypes = py::make_tuple(pd.attr("Float32Dtype"), pd.attr("Float64Dtype"));
  py::list dtypes = frame.attr("dtypes").attr("tolist")();
  const auto n = py::len(dtypes);
  bool copied = false;
  for (std::size_t j = 0; j < n; ++j) {
    // only a nullable float column can hold a NaN value outside its mask: the
    // dtypes are read once, and no other column is touched
    if (!py::isinstance(dtypes[j], float_dtypes)) continue;
    py::object col = frame.attr("iloc").attr("__getitem__")(
        py::make_tuple(py::slice(py::none(), py::none(), py::none()), j));
    if (floating_array(col).is_none()) continue;
    py::object fixed = nan_as_missing(col);
    if (fixed.is(col)) continue;
    if (!copied) {
      out = frame.attr("copy")(py::arg("deep") = false);
      copied = true;
    }
    out.attr("isetitem")(j, fixed);
  }
  return out;
}

py::object isna(py::handle values) { return pandas().attr("isna")(nan_as_missing(values)); }

py::object notna(py::handle values) { return pandas().attr("notna")(nan_as_missing(values)); }

py::object target_as_numbers(py::handle values) {
  py::handle pd = pandas();
  py::object series = py::isinstance(values, pd.attr("Series"))
                          ? py::reinterpret_borrow<py::object>(values)
                          : pd.attr("Series")(numpy().attr("asarray")(values));
  py::object dtype = series.attr("dtype");
  const auto kind = dtype.attr("kind").cast<std::string>();
  const bool text = (kind == "O" || kind == "U" || kind == "S") &&
                    !py::isinstance(dtype, pd.attr("CategoricalDtype"));
  if (text) return pd.attr("to_numeric")(series, py::arg("errors") = "coerce");
  return nan_as_missing(series);
}

void require_bin_count(const char* name, py::handle value) {
  if (!PyLong_Check(value.ptr())) return;
  if (py::reinterpret_borrow<py::object>(value).attr("__ge__")(py::int_(1)).cast<bool>()) return;
  raise_value_error(std::string(name) + " must be a bin count of at least 1, got " +
                    py::repr(value).cast<std::string>());
}

}  // namespace orvane::bridge
