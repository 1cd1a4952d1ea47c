// Registration of the gains-table functions with their parameters, in the
// order and with the defaults analysts call them with.
#include "gains_desk.hpp"

namespace orvane::gains_desk {

namespace {

// Declares the Python signatures of three gains-table functions and turns their bound arguments
// into a GainsArgs. source_head, segment_params and binning_tail return pieces of a parameter
// list, which def_tables joins in a fixed order. The read functions then copy the values by name
// into the struct, and each registered lambda passes it to gains_table_scr, gains_table_single or
// gains_table. A name that is read must therefore be in the parameter list of the function reading
// it. The short helpers at the top fix the Python type of each default, so f(0.05) is a float and
// i(10) an int.
py::object i(long v) { return py::int_(v); }
py::object f(double v) { return py::float_(v); }
py::object b(bool v) { return py::bool_(v); }
py::object none() { return py::none(); }

// Binning settings shared by the three functions, after `nbins`.
std::vector<Param> binning_tail(long init_equi_bins) {
  // The starting bin count is an argument because the functions disagree on it:
  // _get_gains_table_scr uses 2000, the other two 100. retSummary is listed here for its place in
  // the signature, although read_common fills it apart from the kTableFields settings.
  return {opt("chi2_p", f(0.95)),      opt("init_equi_bins", i(init_equi_bins)),
          opt("fillna", i(-999999)),   opt("spec_values", py::list()),
          opt("retSummary", b(false)), opt("tree_binning", b(false)),
          opt("random_state", i(42)),  opt("ascending", b(false)),
          opt("withSummary", b(false))};
}

// The settings every gains-table function takes, whatever it adds.
constexpr Field<GainsArgs> kTableFields[] = {{&GainsArgs::data, "data"},
                                             {&GainsArgs::dep, "dep"},
                                             {&GainsArgs::score, "score"},
                                             {&GainsArgs::nbins, "nbins"},
                                             {&GainsArgs::precision, "precision"},
                                             {&GainsArgs::min_bin_prop, "min_bin_prop"},
                                             {&GainsArgs::include_missing, "include_missing"},
                                             {&GainsArgs::equal_freq, "equal_freq"},
                                             {&GainsArgs::chi2_method, "chi2_method"},
                                             {&GainsArgs::chi2_p, "chi2_p"},
                                             {&GainsArgs::init_equi_bins, "init_equi_bins"},
                                             {&GainsArgs::fillna, "fillna"},
                                             {&GainsArgs::spec_values, "spec_values"},
                                             {&GainsArgs::tree_binning, "tree_binning"},
                                             {&GainsArgs::random_state, "random_state"},
                                             {&GainsArgs::ascending, "ascending"},
                                             {&GainsArgs::withSummary, "withSummary"}};

// The gains-table settings plus the summary switch and add_func.
void read_common(const Args& x, GainsArgs& a) {
  // Serves all three functions, so it may read only names that each of their lists holds. model
  // and varlist are not parameters of _get_gains_table_scr and are left to the lambdas that have
  // them.
  read_table_args(x, a);
  a.retSummary = x["retSummary"];
  a.add_func = x["add_func"];
}

}  // namespace

// The first eleven parameters of the two functions that can also take their score from a model.
// `score` is optional here and comes seventh, after the binning settings, so a call by position
// such as (df, "bad", 10) sets nbins, not the score.
std::vector<Param> source_head() {
  return {req("data"),
          req("dep"),
          opt("nbins", i(10)),
          opt("precision", i(5)),
          opt("min_bin_prop", f(0.05)),
          opt("include_missing", b(true)),
          opt("score", none()),
          opt("model", none()),
          opt("varlist", none()),
          opt("equal_freq", b(true)),
          opt("chi2_method", b(false))};
}

// Goes between source_head and binning_tail in get_gains_table, which makes these its parameters
// twelve to fifteen. wholeGroup also concerns segments but is not included, because its place in
// that signature is after the binning settings.
std::vector<Param> segment_params() {
  return {opt("grp_name", none()), opt("min_data_size", i(100)), opt("grp_colname", none()),
          opt("sync_range", b(true))};
}

// Goes by kTableFields, so a new shared setting needs an entry there and the same name in every
// parameter list read this way. retSummary, add_func, model and varlist are not in that table and
// keep the defaults of GainsArgs until the caller sets them.
void read_table_args(const Args& x, GainsArgs& a) { read_fields(x, a, kTableFields); }

// Needs a parameter list that includes segment_params, whose four names it reads. The values are
// stored as given: a grp_colname of None is not replaced by grp_name at this point.
void read_segment_args(const Args& x, GainsArgs& a) {
  a.grp_name = x["grp_name"];
  a.min_data_size = x["min_data_size"];
  a.grp_colname = x["grp_colname"];
  a.sync_range = x["sync_range"];
}

// Each block builds its own list `p` and moves it into the registration. The order of a list is
// the order of positional arguments and its names are the keywords, so both are part of what
// Python callers rely on.
void def_tables(py::module_& m) {
  {
    // `score` is second and `dep` third here, and both are required, whereas source_head has `dep`
    // second and an optional `score`. Positional arguments therefore cannot be carried over
    // unchanged from one function to the other.
    std::vector<Param> p = {req("data"),
                            req("score"),
                            req("dep"),
                            opt("nbins", i(10)),
                            opt("precision", i(5)),
                            opt("min_bin_prop", f(0.05)),
                            opt("include_missing", b(true)),
                            opt("equal_freq", b(true)),
                            opt("chi2_method", b(false))};
    // The loop keeps the returned temporary vector alive until it ends, so its elements can be
    // taken by reference and moved out without a copy.
    for (Param& q : binning_tail(2000)) p.push_back(std::move(q));
    // add_func closes all three signatures. A parameter appended after it leaves existing
    // positional calls as they are, while one inserted earlier shifts whatever follows.
    p.push_back(opt("add_func", none()));
    def_bound(
        m, "_get_gains_table_scr", std::move(p),
        [](const Args& x) {
          // A new struct for each call, so no setting carries over from an earlier one. model and
          // varlist stay at their defaults, as this function accepts only a named score column.
          GainsArgs a;
          read_common(x, a);
          return gains_table_scr(a);
        },
        "Gains table of one score column (or its one-row summary).");
  }
  {
    // Agrees with get_gains_table by position only up to chi2_method, the eleventh parameter. The
    // twelfth is chi2_p here but grp_name there, so later arguments are best given by keyword.
    std::vector<Param> p = source_head();
    for (Param& q : binning_tail(100)) p.push_back(std::move(q));
    p.push_back(opt("add_func", none()));
    def_bound(
        m, "_get_gains_table_single", std::move(p),
        [](const Args& x) {
          GainsArgs a;
          read_common(x, a);
          // Either value may be None at this point; the lambda does not test for it and leaves an
          // incomplete score source to gains_table_single.
          a.model = x["model"];
          a.varlist = x["varlist"];
          return gains_table_single(a);
        },
        "Gains table of a score column or of a model's score; -1, -2 or -3 without a score "
        "source.");
  }
  {
    std::vector<Param> p = source_head();
    // The pieces are joined in signature order: source_head fills positions 1 to 11, the segment
    // parameters 12 to 15 and the binning settings 16 to 24, followed by wholeGroup at 25 and
    // add_func at 26.
    for (Param& q : segment_params()) p.push_back(std::move(q));
    for (Param& q : binning_tail(100)) p.push_back(std::move(q));
    p.push_back(opt("wholeGroup", b(false)));
    p.push_back(opt("add_func", none()));
    // Besides Python callers, gains_summary in perf.cpp calls this function by its registered name
    // with keywords such as dep, varlist and retSummary. Renaming the function or one of those
    // parameters would break the performance summaries as well.
    def_bound(
        m, "get_gains_table", std::move(p),
        [](const Args& x) {
          GainsArgs a;
          read_common(x, a);
          a.model = x["model"];
          a.varlist = x["varlist"];
          // Only this signature includes the segment parameters, so this call cannot move into
          // read_common, which the other two functions share.
          read_segment_args(x, a);
          // Read on its own because it comes from neither segment_params nor binning_tail, and so
          // none of the shared readers covers it.
          a.wholeGroup = x["wholeGroup"];
          return gains_table(a);
        },
        R"doc(Gains table of a score: per score bin, counts, bad rates, cumulative shares, KS, lift, WOE and IV.

The score (a column of `data`, or the class-1 probability of a fitted
model) is cut into bins against the 0/1 target `dep` (1 = bad, 0 = good)
by the binning engine's `super_binning`, and each bin becomes one row.
With `grp_name` the table is built per segment of that column and the
segment tables are stacked; with `sync_range` every segment after the
first is cut at the same bin edges, so a bin number means the same score
interval in every segment.

Parameters
----------
data : pandas.DataFrame
    Frame holding the target, the score column (or the model's feature
    columns) and, with `grp_name`, the segment column.
dep : str
    Name of the target column: 1 = bad, 0 = good; missing values are
    allowed and count in ``N`` only.
nbins : int or list of float, default 10
    Largest number of bins, or a list of score edges used as they are.
precision : int, default 5
    Decimal places of the cut points and of the interval labels.
min_bin_prop : float, default 0.05
    Smallest share of rows (0 to 1) a bin may hold.
include_missing : bool, default True
    True: rows with a missing score form a bin of their own and bins are
    numbered from 0. False: those rows are left out and bins are numbered
    from 1.
score : str or None, default None
    Name of the score column. Takes precedence over `model`.
model : object or None, default None
    Fitted classifier with ``predict_proba``, used when `score` is None.
varlist : list of str or None, default None
    The model's feature columns, in the order the model expects.
equal_freq : bool, default True
    Equal-frequency cut points when True, equal-width when False.
chi2_method : bool, default False
    Merge adjacent bins by chi-square tests after the first cut.
grp_name : str or None, default None
    Segment column; None builds one table of the whole frame.
min_data_size : int, default 100
    Fewest rows a segment needs to be tabulated (missing scores and
    targets count).
grp_colname : str or None, default None
    Name of the added segment column; None means `grp_name`.
sync_range : bool, default True
    Cut every segment after the first at shared bin edges.
chi2_p : float, default 0.95
    Significance level of the chi-square merging.
init_equi_bins : int, default 100
    Number of starting equal-frequency bins of the chi-square merging.
fillna : float, default -999999
    Value the chi-square step gives missing scores.
spec_values : list, default []
    Special score values that get bins of their own.
retSummary : bool, default False
    Return the one-row summary instead of the table.
tree_binning : bool, default False
    Take the cut points from a decision tree fitted on the target.
random_state : int, default 42
    Seed of the decision tree.
ascending : bool, default False
    False: the first row holds the highest scores (label "(inf, x]").
    True: bin numbers rise with the score. Also sets the direction of
    ``TRUE_BAD_SHIFT``.
withSummary : bool, default False
    Append a "Grand Summary" totals row (index ("Grand Summary", "")).
    Honoured only without `grp_name` and when `retSummary` is False.
wholeGroup : bool, default False
    With `grp_name`, `sync_range` and `retSummary` all set, take the
    shared edges from the whole frame instead of the first segment.
add_func : callable or None, default None
    Called once per bin with that bin's rows (every column of `data`
    plus ``_bin_num`` and ``_bin_range``); must return a pandas.Series
    whose index names the added columns.

Returns
-------
pandas.DataFrame or int
    - The gains table: one row per bin, indexed by the two levels
      ``_bin_num`` and ``_bin_range`` (bin number and interval label),
      with the columns MIN, MAX, N, PROP, PERF_CNT, AVG_SCORE,
      UNIQUE_SCORE, AVG_BAD, AVG_GOOD, N_BAD, N_GOOD, LIFT,
      BAD_PCT_IN_EACH_BIN, GOOD_PCT_IN_EACH_BIN, N_CUM_BAD, N_CUM_GOOD,
      CUM_BAD_PCT, CUM_GOOD_PCT, KS_PER_BIN, TRUE_BAD_SHIFT,
      RANK_ORDER_BUMP, WOE and IV, then the `add_func` columns. Rates
      and shares are fractions (0 to 1), not percent, and not rounded.
    - With `retSummary`: a one-row frame (index 0) with N_BUMP,
      MIN_RISK_DEP, MAX_RISK_DEP, KS_IN_GAINS, LIFT_IN_GAINS (the four
      rounded to 4 decimals), IV and N_BINS.
    - With `grp_name`: the segment tables (or summary rows) stacked in
      ascending segment order, each with the column `grp_colname`
      holding the segment value; no totals row. An empty frame with
      those columns when no segment has `min_data_size` rows.
    - Without `grp_name`, when the score source is incomplete, a code:
      -1 when `score`, `model` and `varlist` are all None; -2 when only
      `varlist` is given; -3 when `model` is given without `varlist`.

Raises
------
ValueError
    When the target column holds text ("Target column 'y' must hold 0/1
    numbers; found 'no', 'yes'") or a value other than 0, 1 or missing;
    when the score column holds -inf (or +inf with `chi2_method`);
    when `grp_name` is given without a score source (no `score`, and
    not both `model` and `varlist`); and the binning engine's errors
    (for instance shared edges that cannot be read from a segment whose
    score is entirely missing).
KeyError
    When `dep`, `score`, `grp_name` or a `varlist` column is not a
    column of `data`.
TypeError
    When `data` is not a DataFrame; when the score column is not numeric
    ("variable 'x' is not numeric (dtype datetime64[ns])"); when
    `varlist` is a str where the model reads it; on an unknown keyword or
    a missing required argument.

Notes
-----
Side effects: with `include_missing` True (the default) and no `grp_name`, the
binning step writes the columns ``_bin_num`` and ``_bin_range`` into
the caller's `data`, overwriting columns of those names (each call
replaces them). They are also written when `grp_name`, `sync_range`,
`retSummary` and `wholeGroup` are all True (the whole frame is binned
for the shared edges). With `include_missing` False, with any other
`grp_name` call, and for a score that is entirely missing, `data` is
left unchanged. When the score comes from `model` (`score` None), `data`
also gains (or has overwritten) the column ``_mdl_scr`` holding the
model's class-1 probability, in the same cases but whatever
`include_missing` is.

Examples
--------
>>> import pandas as pd
>>> from Orvane.Eval.Gains_Desk import get_gains_table
>>> df = pd.DataFrame({
...     "score": [0.05, 0.10, 0.15, 0.20, 0.30, 0.40, 0.55, 0.70, 0.80, 0.90],
...     "bad": [0, 0, 0, 1, 0, 0, 1, 0, 1, 1]})
>>> table = get_gains_table(df, "bad", nbins=2, score="score")
>>> table[["N", "N_BAD", "AVG_BAD", "CUM_BAD_PCT", "KS_PER_BIN"]]
                         N  N_BAD  AVG_BAD  CUM_BAD_PCT  KS_PER_BIN
_bin_num _bin_range
0        (inf, 0.35]   5.0    3.0      0.6         0.75    0.416667
1        (0.35, -inf]  5.0    1.0      0.2         1.00    0.000000
>>> list(df.columns)  # the binning wrote its columns into df
['score', 'bad', '_bin_num', '_bin_range']
>>> get_gains_table(df, "bad", nbins=2, score="score", retSummary=True)[["KS_IN_GAINS", "N_BINS"]]
   KS_IN_GAINS  N_BINS
0       0.4167       2
>>> get_gains_table(df, "bad")  # no score source
-1
)doc",
        gains_table_roles(
            {"dep: target in data", "retSummary: flag", "wholeGroup: flag", "add_func: callable"}));
  }
}

}  // namespace orvane::gains_desk
