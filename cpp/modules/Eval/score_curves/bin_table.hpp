// What the bin-table files of score_curves share: the bin labels and groups
// of a table's rows, the table's rows computed without Python and made a
// frame, and the checks of a table's inputs. bins.cpp: the bin summary table,
// `__agg` and the equal-width bins; percentiles.cpp: the percentile tables;
// lift_cutoffs.cpp: the lift cut-offs.
#pragma once

#include "sc.hpp"

#include <memory>

namespace orvane::score_curves {

// The bin labels of a table: codes per row and how the label column is built.
struct Labels {
  std::vector<std::int32_t> codes;  // per input row, -1: no bin
  std::size_t count = 0;            // number of labels (categories or observed values)
  bool categorical = false;         // categorical: every label gets a row
  py::object dtype;                 // CategoricalDtype (categorical)
  py::object uniques;               // label values by code (plain labels)
};

struct Groups {
  std::vector<std::int32_t> codes;
  std::size_t count = 0;
  py::object uniques;
};

// The groups of a table's rows (a pandas.factorize of y_group, sorted).
// Null without groups; a ValueError when there are not `n` of them.
std::unique_ptr<Groups> row_groups(py::handle y_group, std::size_t n);

// The sum of n values as Python's sum() adds them, where that needs no
// Python: NaN when one is missing; their exact sum when all are whole
// numbers of at most 9e15. Otherwise false (Python's sum decides).
bool whole_sum(const double* v, std::size_t n, double& sum);
// T of the shares: the target's sum as Python's sum() adds the values.
double python_sum(const Numeric& t);

// The rows of a bin summary table, computed without Python (bin_rows) and
// then made a frame (bin_frame).
struct BinRows {
  std::vector<std::int64_t> out_group, out_label;
  std::vector<double> min_s, max_s, prop, sum_t, sum_s, avg_t, avg_s, cap, cum_prop, cum_t, cum_s,
      cavg_t, cavg_s, lift, gain;
  std::vector<std::int64_t> n, cum_n, isum_t, isum_s, icum_t, icum_s, imin, imax;
  bool score_int_ok = false, with_lift = false;
  // every per-row column k long (lift and gain are sized where they are taken)
  void resize(std::size_t k) {
    for (auto* v : {&min_s, &max_s, &prop, &sum_t, &sum_s, &avg_t, &avg_s, &cap, &cum_prop, &cum_t,
                    &cum_s, &cavg_t, &cavg_s})
      v->resize(k);
    for (auto* v : {&n, &cum_n, &isum_t, &isum_s, &icum_t, &icum_s, &imin, &imax}) v->resize(k);
  }
};

// The rows of the bin summary table of rows labelled by `labels` (and
// `groups`), without Python: with `lift_base`, also lift (cumavg_true over
// it) and gain.
BinRows bin_rows(const Numeric& t, const Numeric& s, const Labels& labels, const Groups* groups,
                 double total_true, const double* lift_base);
// The bin summary table of bin_rows' rows.
py::object bin_frame(BinRows&& rows, bool t_is_int, bool s_is_int, const Labels& labels,
                     const Groups* groups);
// The bin summary table of rows labelled by `labels` (and `groups`).
py::object bin_table(const Numeric& t, const Numeric& s, const Labels& labels, const Groups* groups,
                     double total_true, const double* lift_base);

// A numeric input as float64 (numpy's error for one it cannot make so).
Numeric numeric_or_float(py::handle obj);
void check_lengths(const Numeric& t, const Numeric& s);
// Whether every value is 0, 1 or missing (NaN); `bad` gets the first other one.
bool zero_one_or_missing(const double* v, std::size_t n, double& bad);
// A target other than 0/1 or missing is refused, the message naming `fn`.
void check_zero_one_target(const Numeric& t, const char* fn);
// What binning a score needs of its inputs, checked before any work: a target
// of text ("yes"/"no") is refused naming `y_true` and the values found, and a
// score whose dtype is not numeric (dates, time spans, text) naming `y_score`
// and its dtype. Object arrays keep numpy's own conversion (and its error).
void check_score_input(py::handle y_true, py::handle y_score, const char* score_name = "y_score");
// The entries of one dataset of a grid (a dict of y_true, y_score, y_group,
// y_score_dict) in the forms the bridge's door gives an entry's own
// arguments: the target as 0/1 numbers, each score as float64 (refused
// naming it when its dtype holds no numbers), a group with one missing value.
// The grids read their datasets only through this, before any drawing.
py::dict canonical_dataset(py::handle dataset);

}  // namespace orvane::score_curves
