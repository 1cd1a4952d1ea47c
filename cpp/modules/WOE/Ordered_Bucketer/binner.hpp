// Orvane.WOE.Ordered_Bucketer: shared declarations of the MonotoneWOEBinner
// sources. The class is assembled in module.cpp from three sides, each in its
// own files: settings and fitting, refinement and application, report and charts.
#pragma once

#include "bridge/bridge.hpp"

#include <initializer_list>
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

// `df` with the package's missing rule (bridge::nan_as_missing) applied to the
// named columns: a NaN value that a nullable float column holds outside its
// mask becomes missing, so the members that take a frame directly see what
// fit sees. A shallow copy when a column needs it, else `df` itself; labels
// that are not one column of a DataFrame are left as they are.
py::object columns_nan_as_missing(py::handle df, std::initializer_list<py::handle> cols);

// A numeric feature's column must hold numbers: dates, time spans, periods,
// text and categories of text raise TypeError "variable 'x' is not numeric
// (dtype ...)". Object columns pass (they may hold numbers, which the pandas
// path bins), as do numeric, boolean and categorical-of-number columns.
void require_binnable_column(py::handle frame, py::handle feat);

}  // namespace orvane::woe
