// Registration of the custom-metric gains-table functions.
#include "gains_desk.hpp"

namespace orvane::gains_desk {

namespace {

// Builds a new Python list on every call. Lists are mutable, so each parameter list made below
// starts with its own default object instead of sharing one.
py::list default_metrics() {
  py::list l;
  for (const char* m : {"age", "monthly_income", "education"}) l.append(m);
  return l;
}

// The gains-table settings plus the metrics and their aggregation, and the
// model and its features `with_source`.
void read(const Args& x, GainsArgs& a, bool with_source) {
  // Values are looked up by parameter name, so a key used here must be spelled exactly as in the
  // parameter list the function was registered with. Renaming a parameter means changing both
  // places.
  read_table_args(x, a);
  a.eval_metrics = x["eval_metrics"];
  a.metric_agg_func = x["metric_agg_func"];
  // The flag must match the parameter list: pass true only for functions that declare `model` and
  // `varlist`. The one-column function declares neither, so it passes false and these two fields
  // keep what GainsArgs starts with.
  if (with_source) {
    a.model = x["model"];
    a.varlist = x["varlist"];
  }
}

// The ten optional parameters that close the signature of the two functions taking a score source.
// Their order here is their order in the signature, so a new entry in the middle shifts the ones
// after it. Only the two defaults passed in are left to the caller; tail(100, true) gives
// init_equi_bins=100 and ascending=True.
std::vector<Param> tail(long init_equi_bins, bool ascending) {
  return {opt("chi2_p", py::float_(0.95)),         opt("init_equi_bins", py::int_(init_equi_bins)),
          opt("fillna", py::int_(-999999)),        opt("spec_values", py::list()),
          opt("tree_binning", py::bool_(false)),   opt("random_state", py::int_(42)),
          opt("ascending", py::bool_(ascending)),  opt("eval_metrics", default_metrics()),
          opt("metric_agg_func", py::str("mean")), opt("withSummary", py::bool_(false))};
}

}  // namespace

// Registers three functions on `m`, each in its own block: build the parameter list, move it into
// def_bound, and give a capture-free lambda that copies the bound arguments into a GainsArgs and
// hands it to the matching table function. It creates Python objects for the defaults, so it needs
// a running interpreter and the GIL, as during module import.
void def_custom(py::module_& m) {
  {
    // Written out instead of reusing tail() because both order and defaults differ. `ascending`
    // comes after the metric settings here but before them in tail(), and the defaults are
    // init_equi_bins=2000 and ascending=False, against 100 and True below. A call that leaves
    // these out therefore runs with other settings than the same call to the other two functions.
    std::vector<Param> p = {req("data"),
                            req("score"),
                            req("dep"),
                            opt("nbins", py::int_(10)),
                            opt("precision", py::int_(5)),
                            opt("min_bin_prop", py::float_(0.05)),
                            opt("include_missing", py::bool_(true)),
                            opt("equal_freq", py::bool_(true)),
                            opt("chi2_method", py::bool_(false)),
                            opt("chi2_p", py::float_(0.95)),
                            opt("init_equi_bins", py::int_(2000)),
                            opt("fillna", py::int_(-999999)),
                            opt("spec_values", py::list()),
                            opt("tree_binning", py::bool_(false)),
                            opt("random_state", py::int_(42)),
                            opt("eval_metrics", default_metrics()),
                            opt("metric_agg_func", py::str("mean")),
                            opt("ascending", py::bool_(false)),
                            opt("withSummary", py::bool_(false))};
    def_bound(
        m, "_get_gains_by_custom_metrics_scr", std::move(p),
        [](const Args& x) {
          // A new GainsArgs per call, so no setting carries over from one call to the next.
          GainsArgs a;
          read(x, a, false);
          return cust_table_scr(a);
        },
        "Custom-metric gains table of one score column.");
  }
  // Shared start of the next two signatures. It has to contain `model` and `varlist`: both
  // functions read them, and neither tail() nor the list built in the next block adds them.
  const std::vector<Param> head = source_head();
  {
    // A copy, since the list is extended and then moved away while `head` is needed again in the
    // next block.
    std::vector<Param> p = head;
    // The temporary vector lives until the loop ends, so its entries can be moved out one by one.
    for (Param& q : tail(100, true)) p.push_back(std::move(q));
    def_bound(
        m, "_get_cust_gains_table_single", std::move(p),
        [](const Args& x) {
          GainsArgs a;
          read(x, a, true);
          return cust_table_single(a);
        },
        "Custom-metric gains table of a score column or a model's score; -1, -2 or -3 without "
        "a score source.");
  }
  {
    std::vector<Param> p = head;
    // The segment parameters go between the head and the tail. Appending them after the tail
    // instead would change the position of every parameter from `chi2_p` on.
    for (Param& q : segment_params()) p.push_back(std::move(q));
    // Same arguments as for the single-table function, which keeps the defaults of the two in
    // step. A change to one call should be weighed for the other.
    for (Param& q : tail(100, true)) p.push_back(std::move(q));
    // The doc text repeats defaults that are set in code, such as 100 for init_equi_bins, True for
    // ascending and the three metric names, so changing a default means editing the text too. The
    // role strings at the end also start with parameter names and have to follow a rename.
    def_bound(
        m, "get_gains_table_by_cust_metrics", std::move(p),
        [](const Args& x) {
          GainsArgs a;
          read(x, a, true);
          // Needed only here, as this is the one list that includes segment_params(). It completes
          // the same GainsArgs that read() began, so both must run before cust_table uses it.
          read_segment_args(x, a);
          return cust_table(a);
        },
        R"doc(Gains table of custom metrics: per score bin, target statistics and one aggregate per metric.

The score (a column of `data`, or the class-1 probability of a fitted
model) is cut into bins against the target `dep` by the binning engine's
`super_binning`; each bin becomes one row. With `grp_name` the table is
built per segment and the tables are stacked; with `sync_range` every
segment after the first is cut at the first segment's bin boundaries.

Parameters
----------
data : pandas.DataFrame
    Frame holding the target, the score (or the model's feature columns),
    the metric columns and, with `grp_name`, the segment column.
dep : str
    Name of the target column (1 = bad, 0 = good; missing values are
    skipped).
nbins : int or list of float, default 10
    Largest number of bins, or a list of score edges used as they are.
precision : int, default 5
    Decimal places of the cut points and of the interval labels.
min_bin_prop : float, default 0.05
    Smallest share of rows (0 to 1) a bin may hold.
include_missing : bool, default True
    True: rows with a missing score form a bin of their own (numbered
    0). False: those rows are left out (bins numbered from 1).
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
    Fewest rows a segment needs to be tabulated.
grp_colname : str or None, default None
    Name of the added segment column; None means `grp_name`.
sync_range : bool, default True
    Cut every segment after the first at the first segment's boundaries.
chi2_p : float, default 0.95
    Significance level of the chi-square merging.
init_equi_bins : int, default 100
    Number of starting equal-frequency bins of the chi-square merging.
fillna : float, default -999999
    Value the chi-square step gives missing scores.
spec_values : list, default []
    Special score values that get bins of their own.
tree_binning : bool, default False
    Take the cut points from a decision tree fitted on the target.
random_state : int, default 42
    Seed of the decision tree.
ascending : bool, default True
    True: bin numbers rise with the score. False: the first row holds
    the highest scores.
eval_metrics : list of str, default ['age', 'monthly_income', 'education']
    Columns aggregated per bin, one result column each (a name listed
    twice gives one column), named by the metric's text: on two-level
    columns the metric ('k', 'x') gives the column "('k', 'x')".
metric_agg_func : str or callable, default 'mean'
    Aggregation applied to each metric per bin (a pandas aggregation
    name such as "mean", "sum", "median", or a callable).
withSummary : bool, default False
    Append a "Grand Summary" row (index ("Grand Summary", "")) whose
    metric columns hold the plain mean over all rows.

Returns
-------
pandas.DataFrame or int
    - One row per bin, indexed by the two levels ``_bin_num`` and
      ``_bin_range``, with the columns MIN, MAX, N, AVG_SCORE, AVG_BAD,
      N_BAD, N_GOOD, then one column per metric named after it.
    - With `grp_name`: the segment tables stacked in ascending segment
      order (bin labels repeat per segment), with the last column
      `grp_colname` holding the segment value.
    - Without `grp_name`, when the score source is incomplete, a code:
      -1 when `score`, `model` and `varlist` are all None; -2 when only
      `varlist` is given; -3 when `model` is given without `varlist`.

Raises
------
ValueError
    When the target column holds text ("Target column 'y' must hold 0/1
    numbers; found 'no', 'yes'"); when the score column holds -inf (or
    +inf with `chi2_method`), and the binning engine's errors.
KeyError
    When `dep`, `score`, `grp_name`, a metric or a `varlist` column is
    not a column of `data`.
TypeError
    When `data` is not a DataFrame; on an unknown keyword or a missing
    required argument.

Notes
-----
Side effects: without `grp_name`, the caller's `data` receives what the binning step
writes: with `include_missing` True the columns ``_bin_num`` and
``_bin_range`` (overwriting columns of those names), and, when the score
comes from `model`, the column ``_mdl_scr`` (the model's class-1
probability). With `grp_name` each segment is a new frame and `data` is
left unchanged.
)doc",
        gains_table_roles({"dep: variable in data",
                           "eval_metrics: names repeats empty variable in data",
                           "metric_agg_func: callable or text"}));
  }
}

}  // namespace orvane::gains_desk
