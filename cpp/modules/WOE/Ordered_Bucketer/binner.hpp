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

// The fitted state changes in one step. A fit, a refinement or a load builds
// what it changes aside (new records, updates of records, training facts)
// and writes it at its end: install_records puts new records into _results
// (the dict stays the same object; the records of other features stay) and
// apply_updates applies updates to records in place (a record stays the same
// object), each together with the other attributes `more` the call sets, one
// after the other with the GIL held and with every value they replace kept
// alive until all are written, so no deallocation (and no Python code) runs
// in between. A reader takes snapshot_results once when it starts: a shallow
// copy of every record, which a later change does not reach; it sees the
// whole old model or the whole new one.
void install_records(py::handle self, py::handle results, const py::dict& fresh,
                     const py::dict& more = py::dict());
void apply_updates(py::handle self, py::handle results, const py::dict& pending,
                   const py::dict& more = py::dict());
py::dict snapshot_results(py::handle self);
// While a refinement runs: a feature's record as the refinement has changed it
// so far (a feature refined twice in one call is refined from its first
// outcome), and an update added to what is pending for it.
py::object current_record(py::handle results, py::handle pending, py::handle feat);
void add_update(py::handle pending, py::handle feat, py::handle update);
// Whether `_results` still holds what `snapshot` was taken from: the same
// features with the same value objects in every field.
bool unchanged_since(py::handle self, const py::dict& snapshot);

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
