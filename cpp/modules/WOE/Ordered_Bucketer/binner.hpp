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
// Replaces the logger the members write through (the self-check demonstration
// logs as "__main__" while it runs).
void set_logger(py::handle new_logger);

// The registration of a side, or of one source of a side: adds the class
// member `name` when it owns it, in the order module.cpp asks for members;
// returns false for a name it does not own.
using MemberAdder = bool(bridge::ClassBuilder& cb, std::string_view name);

MemberAdder add_fitting_member;
MemberAdder add_refine_member;
MemberAdder add_report_member;

// Module-level functions of each side (_sv_label, _chunk_fit_worker;
// _chunk_chi2_worker).
void add_fitting_module_functions(py::module_& m);
void add_refine_module_functions(py::module_& m);
void add_report_module_functions(py::module_& m);

// Called once the class exists (the fitting side notes its own members).
void on_class_built(py::handle cls);

// A feature label must select one column of the frame: a label repeated among
// the columns (or a partial key of multi-level columns) selects several, and
// the feature fails with ValueError naming the label and the count instead of
// an error from deep inside (frame_checks.cpp).
void require_one_column(py::handle frame, py::handle feat);

}  // namespace orvane::woe
