// Orvane.Feature.Drift_Kit: declarations shared by the module's sources.
//
// Every PSI is one comparison: an expected set of one variable, binned once
// by Cutpoint_Kit's quick_binning (edges from the expected values alone), and
// an actual set counted in those bins. engine.cpp holds the batch that bins
// the expected sets and counts the actual rows in jobs on the core pool while
// the calling thread prepares the next variable, then finishes every
// comparison at once;
// single.cpp, within.cpp and multi.cpp build the public functions on it and
// calculator.cpp the PSICalculator class.
#pragma once

#include "bridge/bridge.hpp"
#include "core/psi.hpp"
#include "core/thread_pool.hpp"

#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::drift {

namespace py = pybind11;

inline constexpr const char* kModuleName = "Orvane.Feature.Drift_Kit";
inline constexpr long kMarker = 999999;  // PSI of a group without rows on one side

// The converted binning settings every PSI function takes.
struct Settings {
  long long buckets = 10;
  bool equal_freq = true;
  double min_bin_prop = 0.05;
  double content = 1e-6;
  long long precision = 5;
};

// float(x) as a typed float parameter converts it: any real number; other
// objects raise the interpreter's TypeError of the failed conversion.
double to_float(py::handle obj);
// Reads min_bin_prop, content and precision into `s` in that order, the order
// every PSI function takes them (so the first bad one is the one reported).
void read_bin_settings(Settings& s, py::handle min_bin_prop, py::handle content,
                       py::handle precision);

// The module (for its quick_binning and tqdm attributes, read at call time).
void set_module(py::module_& m);
py::handle module();
// Warnings of PSI values that are 0 only because a side had no value.
void warn_zero_psi(const std::string& what);

// One variable's column of a frame, read once. float64 columns are counted in
// place and rounded value by value; other dtypes are rounded by pandas first
// (as quick_binning does for them), once the column is made ready.
struct VarColumn {
  py::object series;
  py::object name;
  bool f64 = false;
  bool ready = false;
  bridge::DoubleArray values;  // f64: the column; otherwise rounded, NaN where missing
  const double* data = nullptr;
  std::size_t size = 0;
  bool round = false;  // values still to be rounded (f64 columns)
};
VarColumn var_column(py::object series);
// Rounds a non-float64 column through pandas: after its expected set was
// binned, so a value pandas cannot round fails where the binning would.
void make_ready(VarColumn& col, const Settings& s);
// The non-missing values of `col` at `rows` (all rows when null), as the
// pandas Series quick_binning is given (named like the column).
py::object clean_series(const VarColumn& col, const std::vector<std::int64_t>* rows);

struct Comparison;

// One expected set, binned by quick_binning. The call runs as a job on the
// core pool until the batch resolves it, in the order the sets were given;
// comparisons and counting jobs made before that wait for it.
struct ExpectedBins {
  std::vector<double> edges;
  std::vector<std::int64_t> counts;  // per bin
  py::object dtype;                  // CategoricalDtype of the bins (None: no value)
  py::object name;                   // name of the expected series
  std::string context;               // for warnings: variable and group
  // While pending: the binning job, its input frame, then its result or error
  // (Python objects, touched only with the GIL held).
  bool pending = false;
  std::size_t job = 0;
  py::object frame, result;
  std::exception_ptr error;
  mutable std::vector<Comparison*> waiting;             // sized when resolved
  mutable std::vector<std::function<void()>> on_ready;  // run when resolved
  bool resolved() const { return !pending; }
  bool empty() const { return counts.empty(); }
};

// One PSI: an expected set and the actual values counted in its bins.
struct Comparison {
  const ExpectedBins* expected = nullptr;
  py::object actual_name;  // name of the actual series (for the detail index)
  std::string context;     // for warnings: variable and group
  std::vector<std::int64_t> actual_counts;
  std::vector<double> expected_share, actual_share, terms;
  double psi = 0.0;
};

// The comparisons of one call: expected sets binned and actual rows counted by
// jobs on the core pool, then all finished together.
class Batch {
 public:
  explicit Batch(const Settings& s);
  ~Batch();
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  const Settings& settings() const { return s_; }

  // Data the counting jobs read, kept until the batch is gone.
  VarColumn& keep(VarColumn col);
  const std::vector<std::int64_t>& keep_rows(std::vector<std::int64_t> rows);
  const std::vector<std::int32_t>& keep_codes(std::vector<std::int32_t> codes);

  // quick_binning of `clean` (a Series without missing values), started as a
  // job; a few calls run at once, and the oldest is resolved when too many
  // are under way.
  const ExpectedBins& bin_expected(py::object clean, std::string context);
  // Resolves every binning still under way, oldest first: the first failure
  // raises. Called before an error of the calling thread is passed on, so that
  // the error of the earliest variable is the one raised.
  void settle();
  Comparison& add(const ExpectedBins& e, py::object actual_name, std::string context);

  // Counting jobs over the actual values of a kept column: all rows or the
  // kept listed rows into one comparison; or, in one pass, the rows of each
  // group of kept `groups` codes (0..n-1, -1 none) into the comparison of
  // that group (null: not compared), all against the expected set `e`.
  void count_rows(const VarColumn& col, const std::vector<std::int64_t>* rows, Comparison& c);
  void count_groups(const VarColumn& col, const std::vector<std::int32_t>& groups,
                    const ExpectedBins& e, std::vector<Comparison*> per_group);

  // Waits for the counts (GIL released), then shares, terms and PSI of every
  // comparison; logs the PSI values that are 0 for want of values.
  void finish();

 private:
  void run_binning(ExpectedBins& e);
  void resolve_oldest();
  void post_count_rows(const VarColumn& col, const std::vector<std::int64_t>* rows, Comparison& c);
  void post_count_groups(const VarColumn& col, const std::vector<std::int32_t>& groups,
                         const ExpectedBins& e, std::vector<Comparison*> per_group);

  Settings s_;
  std::deque<VarColumn> columns_;
  std::deque<std::vector<std::int64_t>> rows_;
  std::deque<std::vector<std::int32_t>> codes_;
  std::deque<ExpectedBins> expected_;
  std::deque<Comparison> comparisons_;
  std::deque<ExpectedBins*> under_way_;  // binnings not resolved yet, oldest first
  std::atomic<bool> leaving_{false};     // binnings not started yet are skipped
  // Last: their jobs end before the data they read goes.
  core::JobGroup binning_;
  core::JobGroup counting_;
};

// Runs one variable's part of a batch. When it raises, the binnings under way
// are resolved first, so that an earlier variable's binning error is the one
// raised, as it would be if the variables were handled one after the other.
template <class F>
void in_order(Batch& b, F&& body) {
  try {
    body();
  } catch (core::ForcedUnwind&) {
    throw;  // the thread is being ended without the GIL: nothing to settle
  } catch (...) {
    b.settle();
    throw;
  }
}

// Python results of a finished comparison.
py::object psi_value(const Comparison& c);
py::object detail_table(const Comparison& c);

// Group keys and row lists of a frame split by columns, as pandas groups it
// (sorted keys, rows with a missing key left out, observed values only).
struct Grouping {
  py::list keys;                     // group keys in group order
  std::vector<std::int32_t> codes;   // per row: group number, -1 none
  std::size_t n_groups() const { return py::len(keys); }
};
// frame.groupby(by, sort=True, observed=True): keys as pandas yields them
// when iterating (tuples when `by` is a list).
Grouping group_rows(py::handle frame, py::handle by);
// Row numbers of each group.
std::vector<std::vector<std::int64_t>> rows_of_groups(const Grouping& g, std::size_t from,
                                                      std::size_t to);

// The comparisons of calculate_psi's grouped form for each variable: the
// two frames stacked and split by the group columns, each group's expected
// rows binned on their own. `group_by` is the list of group columns.
struct GroupedVars {
  py::list keys;
  std::vector<std::vector<Comparison*>> cmp;  // [variable][key]; null: a side has no rows
};
GroupedVars add_grouped(Batch& b, py::object expected, py::object actual, py::list vars,
                        py::object group_by, class Progress* bar);
// group_by as calculate_psi takes it: a str becomes a one-element list.
py::object group_list(py::object group_by);

// A progress bar over `items` (the module's tqdm, with `desc` when given),
// advanced as a for loop over it advances: step() before each item, close()
// after the last.
class Progress {
 public:
  Progress(py::handle items, const char* desc);
  Progress(py::handle items, const std::string& desc);
  void step();
  void close();

 private:
  py::object it_;
};

// The module functions, shared between sources.
py::object single_psi(py::object expected, py::object actual, const Settings& s, bool details);
py::object calculate_psi(py::object expected, py::object actual, py::object target_col,
                         const Settings& s, py::object group_by, bool details);
py::object multigroup_psi(py::object expected_df, py::object actual_df, py::list varlist,
                          py::object group_by, const Settings& s, py::object group_name,
                          bool details);

void def_single(py::module_& m);
void def_within(py::module_& m);
void def_multi(py::module_& m);
void def_calculator(py::module_& m);

}  // namespace orvane::drift
