// Orvane.WOE.Ordered_Bucketer: shared declarations of the MonotoneWOEBinner
// sources. The class is assembled in module.cpp from three sides, each in its
// own files: settings and fitting, refinement and application, report and charts.
#pragma once

#include "bridge/bridge.hpp"

#include <string_view>

namespace orvane::woe {

namespace py = pybind11;

inline constexpr const char* kModuleName = "Orvane.WOE.Ordered_Bucketer";
inline constexpr const char* kCateGroupSep = " | ";

// The module's logger (logging.getLogger of the module's name), set at load.
py::handle logger();

// Each side adds the class members it owns, by name, in the order module.cpp
// asks for them; returns false for a name it does not own.
bool add_fitting_member(bridge::ClassBuilder& cb, std::string_view name);
bool add_refine_member(bridge::ClassBuilder& cb, std::string_view name);
bool add_report_member(bridge::ClassBuilder& cb, std::string_view name);

// Module-level functions of each side (_sv_label, _chunk_fit_worker;
// _chunk_chi2_worker).
void add_fitting_module_functions(py::module_& m);
void add_refine_module_functions(py::module_& m);

// Called once the class exists (the fitting side notes its own members).
void on_class_built(py::handle cls);

}  // namespace orvane::woe
