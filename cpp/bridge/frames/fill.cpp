// fillna with a marker of any type, without pandas' upcasting warning.
#include "bridge/frames/fill.hpp"

#include "bridge/runtime/libs.hpp"

namespace orvane::bridge {

py::object fill_missing(py::handle series, py::handle value) {
  py::handle np = numpy();
  // numpy.bool_ does not derive from numpy.number, so it needs its own test, while a Python bool
  // already passes PyLong_Check.
  const bool number = PyLong_Check(value.ptr()) || PyFloat_Check(value.ptr()) ||
                      py::isinstance(value, np.attr("number")) ||
                      py::isinstance(value, np.attr("bool_"));
  py::object dtype = series.attr("dtype");
  // The scan for missing values runs last: [1.0, NaN] filled with "none" becomes objects, [1.0,
  // 2.0] stays float64.
  if (!number && !value.is_none() && py::isinstance(dtype, np.attr("dtype")) &&
      dtype.attr("kind").cast<std::string>() == "f" &&
      series.attr("isna")().attr("any")().cast<bool>()) {
    return series.attr("astype")("object").attr("fillna")(value);
  }
  return series.attr("fillna")(value);
}

}  // namespace orvane::bridge
