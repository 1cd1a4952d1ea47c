// Orvane.Feature.Spread_Kit: declarations shared by the module's sources:
// grouped descriptive statistics (means.cpp), distribution shift against a
// benchmark group (shift.cpp) and distribution plots (plot.cpp).
#pragma once

#include "bridge/bridge.hpp"

namespace orvane::spread {

namespace py = pybind11;

inline constexpr const char* kModuleName = "Orvane.Feature.Spread_Kit";

// The module, for the names its functions look up at call time.
void set_module(py::module_& m);
py::handle module();

// [0.05, 0.15, 0.25, 0.5, 0.75, 0.95, 0.99], a new list at every call.
py::list default_quantiles();

// The digits of int(p * 100), computed by Python's operators (so any real p
// and its errors): the whole percentage of a quantile in column names.
std::string percent_digits(py::handle p);

void def_means(py::module_& m);
void def_shift(py::module_& m);
void def_plot(py::module_& m);

}  // namespace orvane::spread
