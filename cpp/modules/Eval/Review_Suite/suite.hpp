// Orvane.Eval.Review_Suite: shared declarations of the evaluation facade
// (Model_Review_Suite, Utility_Functions, EvaluationPipeline).
//
// The facade orchestrates the modules that do the numeric work (Gains_Desk,
// score_curves, Spread_Kit, Var_Lens): its own steps are row selections,
// tagging and stacking of pandas tables. Row filters the facade makes from
// column names are boolean masks (never query text); only conditions that the
// analyst writes are handed to pandas' query.
#pragma once

#include "bridge/bridge.hpp"
#include "bridge/frames/frame_set.hpp"
#include "bridge/door/roles.hpp"

#include <string>
#include <vector>

namespace orvane::review_suite {

namespace py = pybind11;
namespace br = orvane::bridge;

inline constexpr const char* kModuleName = "Orvane.Eval.Review_Suite";

// The module object (set once when the module loads).
extern py::module_* g_module;

py::object mod_attr(const char* name);
py::object pd();
py::object np();
void log_info(py::handle msg);

// ---- settings and argument types --------------------------------------------

// TypeError "Expected <type>, got <type of value>", for a setting behind a
// None argument that is not of the declared type.
[[noreturn]] void raise_expected(const char* type, py::handle got);
// The attribute `attr` of `self`, exactly of `type` (or None when `none_ok`).
py::object setting_exact(py::handle self, const char* attr, PyTypeObject* type, const char* tname,
                         bool none_ok);
// A bool-or-None parameter: exactly True, False or None.
py::object arg_bool_or_none(const char* name, py::handle v);
// A plain int parameter: int() of any number, as a Python int.
py::object arg_int_obj(const char* name, py::handle v);

// ---- rows --------------------------------------------------------------------

// The mask of the rows where every named column is greater than 0 (a missing
// value compares false). The rows are those of a condition text joined from
// the names: a name that is not text (a tuple label of two-level columns)
// cannot be joined into it, and is refused naming `arg`, the setting or
// argument that gave it (TypeError "<arg> ('a', 'x') is not text: the rows are
// chosen by a condition built from it"); an empty list raises pandas'
// ValueError for an empty condition.
py::object positive_mask(py::handle df, py::handle names, const char* arg);
// The facade's target, base score and challengers under the door's rule of a
// column name, against `df`: a name that is no str and that `df` lacks is the
// TypeError "Argument '<setting>' has incorrect type (expected str, got
// ...)", one `df` lacks the KeyError "<setting> <repr name> is not a column
// of data". The constructor checks none of them (they may be written or
// assigned later), so each method that reads them applies the rule here,
// before any work. None (no base score yet) and a challenger list that is no
// list are left to the steps that use them.
void require_scored_columns(py::handle self, py::handle df);
// The mask of the rows where every named column equals itself (present); a
// name that is not text refused as positive_mask refuses it.
py::object present_mask(py::handle df, py::handle names, const char* arg);
// ValueError naming `method` and the column when one of `names` labels more
// than one column of `df`: selecting it would give a frame where the steps
// expect one column. Names that are not columns are left to the lookups.
void require_single_columns(const char* method, py::handle df, py::handle names);
// TypeError naming the column and its dtype for each of `names` that labels
// one column of `df` that is not numeric (dates, text): the facade compares
// scores with 0 and bins them as numbers. Other names are left to the lookups.
void require_numeric_scores(py::handle df, py::handle names);
// ValueError naming the target column of `df` and the values found when it
// holds text ("yes"/"no") instead of 0/1 numbers, before any work. A name
// that is not a column is left to the lookups.
void require_target(py::handle df, py::handle dep);
// The frame a method works on: its `data` argument, or the facade's own when
// that is None; TypeError naming `data` when it is not a DataFrame.
py::object frame_arg(py::handle self, py::handle data);
// The role of a method's `data` argument whose columns are the facade's target
// and scores.
inline constexpr const char* kScoredFrameRole =
    "data: frame target=self.dep numeric=self.comp_scrlist numeric=self.base_score";
// The facade's own frame (or any frame a method reads without taking it as an
// argument) checked and read by `door`, the roles the method's `data` argument
// would get: a column they name that the frame lacks is refused naming the
// argument, and the columns are read canonically (in a shallow copy when one
// needs it). `values` are the door's parameters in order, the frame at `at`.
py::object frame_by_roles(const br::Door& door, std::vector<py::object> values, std::size_t at);
// `df` as a computing method reads it: the target column `dep` (None: none)
// read as float64 0/1 and the score columns `scores` as float64, in a
// shallow copy when one of them needs it (the facade stores the caller's
// frame as given, so a nullable, boolean or categorical column is read here
// and results equal those of its float64 copy); `df` itself otherwise.
py::object canonical_columns(py::handle df, py::handle dep, py::handle scores);
// df.loc[mask]: a new frame of the selected rows (index labels kept).
py::object select_rows(py::handle df, py::handle mask);
// The distinct names of `names` in order (columns handed on together).
py::list unique_names(py::handle names);
// [base_score] + comp_scrlist, with Python's list concatenation (a comp_scrlist
// that is not a list raises its TypeError).
py::object score_list(py::handle self);

// ---- tables ------------------------------------------------------------------

py::object empty_frame();
// pandas.concat(frames) with pandas' default row-wise concatenation.
py::object concat(py::handle frames);
// A copy of `table` with the column `key` set to `value` in every row.
py::object tagged_copy(py::handle table, py::handle key, py::handle value);
// The tables of an insertion-ordered score -> table map, each tagged with
// "score_name", stacked in map order. `skip_empty` leaves out the tables
// without rows (an empty table tagged first would put "score_name" before
// the columns of the others), unless every table is empty.
py::object stack_by_score(py::dict tables, bool skip_empty = false);
// IPython's display, imported when a table is to be shown.
void show(py::handle table);

// ---- registration ------------------------------------------------------------

void add_construction(br::ClassBuilder& suite);
void add_comparisons(br::ClassBuilder& suite);
void add_summaries(br::ClassBuilder& suite);
void add_cross_risk(br::ClassBuilder& suite);  // called by add_summaries
void add_fanout(br::ClassBuilder& suite);
void add_pipe(br::ClassBuilder& suite);
py::object build_utility_functions();
py::object build_pipeline();

}  // namespace orvane::review_suite
