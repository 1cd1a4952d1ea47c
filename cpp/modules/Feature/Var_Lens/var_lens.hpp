// Orvane.Feature.Var_Lens: declarations shared by the module's sources: the
// variable analysis report and WOE charts (insights.cpp), correlated pairs and
// the correlation filter with variance inflation factors (corr.cpp).
#pragma once

#include "bridge/bridge.hpp"

namespace orvane::varlens {

namespace py = pybind11;

inline constexpr const char* kModuleName = "Orvane.Feature.Var_Lens";

void set_module(py::module_& m);
// The module, for the names its methods read at call time (tqdm, logger,
// proc_means_by_grp, the classes).
py::handle module();

// `from <module> import <name>` at call time, with Python's ImportError when
// the module lacks the name.
py::object import_name(const char* module, const char* name);

void def_insights(py::module_& m);
void def_corr(py::module_& m);

}  // namespace orvane::varlens
