// Orvane.WOE.Ordered_Bucketer, refinement and application side: declarations
// shared by its sources (labels, final tables, apply_woe, load_woe_bins and the
// three refinements) and the small helpers they all use.
#pragma once

#include "binner.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane::woe::refine {

// ---- small Python helpers ---------------------------------------------------

// A Python str of a fixed name (column and key names).
inline py::str s(const char* text) { return py::str(text); }

// self._check_fitted(): RuntimeError on a binner neither fitted nor loaded.
void check_fitted(py::handle self);
// Python's round(x, ndigits) for a float: correctly rounded from the exact
// double, ties to even.
double py_round(double x, int ndigits);
// float(obj) with Python's rules for numbers (str refused with TypeError).
double to_double(py::handle obj);
// True for None and for a float (subclasses included) that is NaN.
bool is_none_or_nan(py::handle obj);
// pandas.isna(obj) taken by its truth value.
bool pd_isna(py::handle obj);
// Python truth value.
bool truthy(py::handle obj);
// dict.get(key, default) on any mapping-like object.
py::object dict_get(py::handle d, py::handle key, py::handle dflt);
// frame[key] = value and frame.loc[key] = value. pandas guesses a chained
// assignment from a low reference count, which a frame held only by C++ has;
// two extra references keep that guess from firing on our own frames.
void set_col(py::handle frame, py::handle key, py::handle value);
void set_col(py::handle frame, const char* key, py::handle value);
void set_loc(py::handle frame, py::handle key, py::handle value);
// name in frame.columns
bool has_column(py::handle frame, const char* name);
// len(obj)
std::size_t py_len(py::handle obj);
// The columns a per-feature step reads, `feat` and the binner's target, as a
// frame of their own, so that the step's row filters copy two columns and not
// every column of a wide frame; `df` itself when either label is not exactly
// one column (the step then reports it as before).
py::object feature_frame(py::handle binner, py::handle df, py::handle feat);
// The special IV of a record: sum of its sv_table's iv column as a float when
// the table has rows, else 0.0 (no sv_table counts as empty).
double special_iv(py::handle record);
// format(obj, "40s"): the feature-name field of the per-feature log lines.
std::string name_field(py::handle feat);
// print(text) through Python, so it goes to the current sys.stdout.
void py_print(const std::string& text);
// Python's os.cpu_count(), or 1 when it is unknown.
long long cpu_count_or_one();
// Raises ZeroDivisionError as Python's float division does.
[[noreturn]] void raise_float_division();
// A compiled Python regular expression, cached per pattern.
py::handle regex(const char* pattern);
// The WOE column of a table ordered by `bin`, as a numpy array.
py::object woe_by_bin(py::handle table);
// Calls MonotoneWOEBinner._is_monotone through the binner's class.
py::object is_monotone(py::handle self, py::handle woes);

// ---- bin labels (labels.cpp) -------------------------------------------------

// The cut-point text: format(x, ".8g") when `decimals` is None, else ".Nf".
std::string edge_text(double x, py::handle decimals);
// _bin_label / _make_bin_labels / _reconstruct_edges / _looks_like_interval /
// _infer_cat_value, with their argument checks.
py::str bin_label(py::handle edges, py::handle bin_idx, py::handle n_bins, py::handle decimals);
py::list make_bin_labels(py::handle edges, py::handle n_bins, py::handle decimals);
py::list reconstruct_edges(py::handle bin_labels);
bool looks_like_interval(py::handle label);
py::object infer_cat_value(py::handle label);

// ---- members of each source ----------------------------------------------------
MemberAdder add_label_member;
MemberAdder add_final_member;
MemberAdder add_apply_member;
MemberAdder add_load_member;
MemberAdder add_chi2_member;
MemberAdder add_dtree_member;
MemberAdder add_cate_member;

// _chunk_chi2_worker(args) -> (ok, err).
py::tuple chunk_chi2_worker(py::handle args);

// ---- per-feature outcomes and native worker threads ---------------------------

// The failure of one feature: the exception object and its formatted traceback.
struct FeatureError {
  py::object exc;
  std::string traceback;
};
// Runs `body` and turns an exception of the Exception family into a
// FeatureError (returned); anything else (KeyboardInterrupt, SystemExit) is
// raised on. Must be called with the GIL held.
std::optional<FeatureError> guard(const std::function<void()>& body);

// Runs task(i) for i in [0, n) as jobs of the core pool, at most `workers`
// at a time. Each task runs with the GIL held; the Python members it calls
// release it for their native work, so features proceed side by side. The
// caller's thread waits with the GIL released. An exception that escapes a
// task is raised here once every task has ended (the first by task index).
void run_on_threads(std::size_t workers, std::size_t n,
                    const std::function<void(std::size_t)>& task);

// Logging of the per-feature outcome lines.
void log_line(const std::string& msg);
void log_failure(py::handle feat, const char* what, const FeatureError& err);
void log_success(py::handle feat, py::handle old_nb, py::handle update);

// ---- steps shared by the numeric refinements (refine_steps.cpp) --------------

// The numeric features refine_chi2 / refine_dtree work on: those of `features`
// (every fitted one when None) whose record is not categorical, in order.
// Logs "[<method>] 跳过 N 个类别特征（<why_not_categorical>）" when some are
// left out; raises ValueError "以下特征尚未拟合，无法做 <what>: [...]" for
// features without a record, then for a frame without the target column,
// then for a target column of text (bridge::require_numeric_target).
py::list numeric_refine_targets(py::handle self, py::handle df,
                                const std::optional<py::list>& features, const char* method,
                                const char* why_not_categorical, const char* what);
// The five-key update (edges, woe_table, iv, is_monotonic, n_bins) of a feature
// re-cut at `edges`, from _compute_woe_table's (table, normal IV) and the IV of
// its special bins.
py::dict woe_update(py::handle self, py::handle edges, const py::tuple& table_and_iv, double sv_iv);
// Writes one feature's outcome in input order: on failure the "✗" line and the
// traceback; else the update goes into `pending` (feature -> update, applied to
// the records in one step when the refinement ends: apply_updates) and the
// "✓" line.
void record_outcome(py::handle pending, py::handle feat, const char* failure_what,
                    py::handle old_nb, const std::optional<FeatureError>& err, py::handle update);

}  // namespace orvane::woe::refine
