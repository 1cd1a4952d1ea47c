// The package's missing rule on pandas values: a NaN value inside a nullable
// float column is missing, as pd.NA is.
#include "bridge/frames/missing.hpp"

#include "bridge/runtime/libs.hpp"

namespace orvane::bridge {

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

}  // namespace orvane::bridge
