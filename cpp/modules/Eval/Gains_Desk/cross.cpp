// cross_risk: both scores binned (or taken as they are), then cross-tabulated
// with margins (cross_counting.cpp) into the result's form (cross_forms.cpp).
// Which path builds the tables is decided here, before any table is built,
// from what the tables will read (the aggregated columns, their dtypes and
// values, the aggregations): never by trying one path and catching its
// failure.
//
// Where missing scores are dropped, both scores are binned by the engine and
// every table can be counted natively, the binned frames are never seen by
// the caller: the bins then come from the engine as codes (the second score
// cut on the rows the first one keeps, as its binning of the first binned
// frame would), the value columns are read from the caller's frame, and no
// frame is made.
#include "cross.hpp"

#include "bridge/frames/bin_codes.hpp"

namespace orvane::gains_desk {

namespace {

py::object element(py::handle v, int i) {
  if (py::isinstance<py::list>(v)) return v[py::int_(i)];
  return py::reinterpret_borrow<py::object>(v);
}

// The super_binning keywords of score `which` (0 or 1) of `work`.
py::dict binning_kwargs(const CrossArgs& a, py::handle work, int which) {
  return score_cut_kwargs(
      a, work, a.score_list[py::int_(which)], element(a.nbins, which), element(a.precision, which),
      element(a.min_bin_prop, which),
      which == 0 ? py::make_tuple(kNum1, kRange1) : py::make_tuple(kNum2, kRange2),
      py::bool_(true));
}

// Whether score `which` of `work` is binned (numeric and binning asked for).
bool binned_score(const CrossArgs& a, py::handle work, int which) {
  py::object col = work[a.score_list[py::int_(which)]];
  return bridge::is_numeric_series(col) && bridge::arg_bool(a.binning_numeric[py::int_(which)]);
}

// Bins score `which` (0 or 1) of the working frame, or copies its values into
// the pair of bin columns; returns the working frame. `binned` tells whether
// the engine binned it.
py::object bin_one(const CrossArgs& a, py::object work, int which, bool& binned) {
  py::object score = a.score_list[py::int_(which)];
  const char* num = which == 0 ? kNum1 : kNum2;
  const char* lab = which == 0 ? kRange1 : kRange2;
  py::object col = work[score];
  binned = binned_score(a, work, which);
  if (binned) {
    check_binnable_score(work, score, a.chi2_method);
    return module_attr("super_binning")(**binning_kwargs(a, work, which))[py::int_(0)];
  }
  bridge::set_column(work, py::str(num), col);
  bridge::set_column(work, py::str(lab), work[score]);
  return work;
}

// Score `which` cut by the engine without a frame, on the rows `rows` keeps
// (None: all); false where the coded cut does not apply.
bool coded_score(const CrossArgs& a, int which, py::handle rows, py::object& owner,
                 const std::int32_t*& codes, std::size_t& n, BinKeys& keys) {
  py::object r = coded_binning(binning_kwargs(a, a.data, which), false, rows);
  // A degenerate column comes without codes (its bins are in a frame).
  if (r.is_none()) return false;
  const bridge::BinCodes c = bridge::bin_codes_from_python(r);
  if (c.codes.is_none()) return false;
  CodedBins cb = coded_bins(c);
  if (n && cb.n != n) return false;
  codes = cb.codes;
  n = cb.n;
  owner = std::move(cb.owner);
  keys.nums = std::move(cb.nums);
  keys.labels = std::move(cb.labels);
  keys.missing.assign(keys.nums.size(), false);
  return true;
}

// Both scores binned as codes where the binned frames would stay unseen:
// missing scores dropped and both scores numeric and binned. Null otherwise.
std::shared_ptr<CodedPair> coded_pair(const CrossArgs& a) {
  if (bridge::arg_bool(a.include_missing)) return nullptr;
  if (!binned_score(a, a.data, 0) || !binned_score(a, a.data, 1)) return nullptr;
  check_binnable_score(a.data, a.score_list[py::int_(0)], a.chi2_method);
  auto p = std::make_shared<CodedPair>();
  p->source = a.data;
  if (!coded_score(a, 0, py::none(), p->rc_owner, p->rc, p->n, p->rows)) return nullptr;
  // The second score is binned on the first binned frame: the rows the
  // first cut keeps, with the same columns and dtypes.
  py::array_t<bool> kept(static_cast<py::ssize_t>(p->n));
  bool* kp = kept.mutable_data();
  for (std::size_t i = 0; i < p->n; ++i) kp[i] = p->rc[i] >= 0;
  check_binnable_score(a.data, a.score_list[py::int_(1)], a.chi2_method, kept);
  if (!coded_score(a, 1, kept, p->cc_owner, p->cc, p->n, p->cols)) return nullptr;
  return p;
}

// The coded work when every table is counted natively from the caller's
// frame and at least one row enters it; empty otherwise (the frames serve).
std::optional<Work> coded_work(const CrossArgs& a, py::handle ratio_cfg,
                               const std::vector<Need>& needs) {
  if (bridge::arg_bool(a.include_missing) || !native_needs(a.data, needs, true)) return {};
  std::shared_ptr<CodedPair> p = coded_pair(a);
  if (!p) return {};
  Work w;
  w.native = true;
  const std::int32_t* rc = p->rc;
  if (!ratio_cfg.is_none() && bridge::arg_bool(ratio_cfg["valid_only"])) {
    auto mask = py::array_t<bool, py::array::c_style | py::array::forcecast>::ensure(
        valid_rows(a.data, ratio_cfg["numerator"], ratio_cfg["denominator"]).attr("to_numpy")());
    if (!mask) throw py::error_already_set();
    auto kept = std::make_shared<std::vector<std::int32_t>>(p->n);
    for (std::size_t i = 0; i < p->n; ++i) (*kept)[i] = mask.data()[i] ? p->rc[i] : -1;
    rc = kept->data();
    w.kept_rc = std::move(kept);
  }
  bool any = false;
  for (std::size_t i = 0; i < p->n && !any; ++i) any = rc[i] >= 0 && p->cc[i] >= 0;
  if (!any) return {};  // pandas' empty table, from the frames
  w.coded = std::move(p);
  return w;
}

py::object cross_tables(const CrossArgs& a, const Work& work, py::handle ratio_cfg,
                        py::handle regular_cfg) {
  py::object s1 = a.score_list[py::int_(0)], s2 = a.score_list[py::int_(1)];
  if (!ratio_cfg.is_none()) {
    return ratio_form(work, s1, s2, py::reinterpret_borrow<py::dict>(ratio_cfg));
  }
  return regular_form(work, s1, s2, a.agg_col, a.agg_func,
                      py::reinterpret_borrow<py::object>(regular_cfg));
}

constexpr Field<CrossArgs> kCrossFields[] = {{&CrossArgs::data, "data"},
                                             {&CrossArgs::score_list, "score_list"},
                                             {&CrossArgs::dep, "dep"},
                                             {&CrossArgs::nbins, "nbins"},
                                             {&CrossArgs::agg_col, "agg_col"},
                                             {&CrossArgs::precision, "precision"},
                                             {&CrossArgs::min_bin_prop, "min_bin_prop"},
                                             {&CrossArgs::include_missing, "include_missing"},
                                             {&CrossArgs::equal_freq, "equal_freq"},
                                             {&CrossArgs::binning_numeric, "binning_numeric"},
                                             {&CrossArgs::agg_func, "agg_func"},
                                             {&CrossArgs::chi2_method, "chi2_method"},
                                             {&CrossArgs::chi2_p, "chi2_p"},
                                             {&CrossArgs::init_equi_bins, "init_equi_bins"},
                                             {&CrossArgs::fillna, "fillna"},
                                             {&CrossArgs::spec_values, "spec_values"},
                                             {&CrossArgs::tree_binning, "tree_binning"},
                                             {&CrossArgs::random_state, "random_state"}};

bool is_column(py::handle data, py::handle name) {
  if (PyObject_Hash(name.ptr()) == -1) {
    bridge::clear_failure();
    return false;
  }
  if (data.attr("columns").attr("__contains__")(name).cast<bool>()) return true;
  for (const char* c : {kNum1, kRange1, kNum2, kRange2})
    if (py::str(c).equal(name)) return true;
  return false;
}

// A column the cells aggregate, refused before any binning as the door
// refuses a column name: one `data` lacks (the bin columns the call writes
// count as its columns) or holds twice, and a value that names no single
// column (a list, a dict, a label of another type than str that `data`
// lacks) as the wrong type for a name.
void require_aggregated(py::handle data, const char* what, py::handle name) {
  if (!py::isinstance(data, bridge::pandas().attr("DataFrame"))) return;
  if (py::isinstance<py::str>(name) && is_column(data, name) &&
      !data.attr("columns").attr("__contains__")(name).cast<bool>())
    return;  // a bin column the call writes
  require_column(data, "data", what, name);
}

// The aggregated columns of the regular form, and the counted column of the
// ratio form once its numerator and denominator are there (a missing one of
// those gets the ratio form's own message, after the binning).
void require_aggregated_columns(const CrossArgs& a, py::handle ratio_cfg) {
  if (ratio_cfg.is_none()) {
    require_aggregated(a.data, "agg_col", a.agg_col);
    return;
  }
  py::dict cfg = py::reinterpret_borrow<py::dict>(ratio_cfg);
  if (!is_column(a.data, cfg["numerator"]) || !is_column(a.data, cfg["denominator"])) return;
  require_aggregated(a.data, "numerator", cfg["numerator"]);  // held twice
  require_aggregated(a.data, "denominator", cfg["denominator"]);
  if (!cfg.contains("count_col")) return;
  if (!bridge::arg_bool(cfg["return_count"]) && !bridge::arg_bool(cfg["return_count_pct"])) return;
  require_aggregated(a.data, "count_col", cfg["count_col"]);
}

py::object cross_risk(const CrossArgs& in) {
  CrossArgs a = in;
  if (a.agg_col.is_none()) a.agg_col = a.dep;
  py::object ratio_cfg = parse_ratio_agg(a.agg_col, a.agg_func);
  py::object regular_cfg = ratio_cfg.is_none() ? parse_regular_agg(a.agg_func) : py::none();
  require_aggregated_columns(a, ratio_cfg);
  const std::vector<Need> needs = needs_of(a, ratio_cfg, regular_cfg);
  const bool two_scores = py::isinstance<py::list>(a.score_list) ||
                                  py::isinstance<py::tuple>(a.score_list)
                              ? py::len(a.score_list) >= 2
                              : false;
  if (two_scores) {
    if (std::optional<Work> coded = coded_work(a, ratio_cfg, needs)) {
      return cross_tables(a, *coded, ratio_cfg, regular_cfg);
    }
  }
  Work work;
  bool binned1 = false, binned2 = false;
  work.frame = bin_one(a, a.data, 0, binned1);
  work.frame = bin_one(a, work.frame, 1, binned2);
  // The engine's bin columns hold whole numbers and text; a directly used
  // score's are its own values.
  work.native = native_needs(work.frame, needs, false) &&
                (binned1 || sortable_keys(work.frame, kNum1)) &&
                (binned2 || sortable_keys(work.frame, kNum2));
  return cross_tables(a, work, ratio_cfg, regular_cfg);
}

}  // namespace

void def_cross(py::module_& m) {
  py::list numeric_default;
  numeric_default.append(true);
  numeric_default.append(true);
  std::vector<Param> p = {req("data"),
                          req("score_list"),
                          req("dep"),
                          req("nbins"),
                          opt("agg_col", py::none()),
                          opt("precision", py::int_(5)),
                          opt("min_bin_prop", py::float_(0.05)),
                          opt("include_missing", py::bool_(false)),
                          opt("equal_freq", py::bool_(true)),
                          opt("binning_numeric", numeric_default),
                          opt("agg_func", py::str("mean")),
                          opt("chi2_method", py::bool_(false)),
                          opt("chi2_p", py::float_(0.95)),
                          opt("init_equi_bins", py::int_(100)),
                          opt("fillna", py::int_(-999999)),
                          opt("spec_values", py::list()),
                          opt("tree_binning", py::bool_(false)),
                          opt("random_state", py::int_(42))};
  def_bound(
      m, "cross_risk", std::move(p),
      [](const Args& x) {
        bridge::arg_frame("data", x["data"]);
        bridge::arg_name_list("score_list", x["score_list"]);
        CrossArgs a;
        read_fields(x, a, kCrossFields);
        return cross_risk(a);
      },
      R"doc(Cross-risk table of two scores: an aggregate of one column per pair of score bins, with totals.

Each score is cut into bins by the binning engine's `super_binning`, or
used as it is when it is not numeric or its `binning_numeric` flag is
False. Rows are the bins of the first score, columns those of the second;
each cell aggregates `agg_col` (by default the target `dep`, averaged:
the bad rate of the pair of bins). A total row and a total column
labelled "Total_Avg_Risk" hold the aggregate over each row's or
column's rows, and the bottom-right cell the aggregate over all rows.

Parameters
----------
data : pandas.DataFrame
    Frame holding both scores, the target and the aggregated columns.
score_list : list of str
    The two score columns: element 0 down the side, element 1 across
    (further elements are ignored).
dep : str
    The 0/1 target column; also the aggregated column when `agg_col`
    is None.
nbins : int or list
    Number of bins for both scores, or a list whose elements 0 and 1
    are the counts (or edge lists) of the first and second score.
agg_col : str, list, tuple or None, default None
    Column aggregated per cell (None means `dep`); with
    ``agg_func="ratio"`` a pair (numerator column, denominator column).
precision : int or list of int, default 5
    Decimal places of the interval labels; a list gives one per score.
min_bin_prop : float or list of float, default 0.05
    Smallest share of rows (0 to 1) in one bin; a list gives one per
    score.
include_missing : bool, default False
    Passed to the binning; when False, rows whose binned score is
    missing are left out of the table.
equal_freq : bool, default True
    Equal-frequency (True) or equal-width (False) cut points.
binning_numeric : list of bool, default [True, True]
    Per score: bin it when it is numeric (True) or use its values as
    the row or column labels (False). The branch is pandas' numeric test
    of the column's own dtype: a date or text score is never binned but
    used as it is, and its rows with a missing value (NaT, None) stay out
    of every cell and total.
agg_func : str, callable, list or dict, default 'mean'
    The cell aggregation: a function name ("mean", "sum", "count", ...),
    a callable or a list of these (one column block per function); the
    word "ratio" (or "rate", "divide") with a pair `agg_col`; or a dict,
    either a ratio configuration (keys "func": "ratio", "numerator",
    "denominator", and optionally "numerator_agg", "denominator_agg",
    "return_count", "return_count_pct", "count_name", "count_pct_name",
    "ratio_name", "valid_only", "zero_division", "count_col",
    "margins_name") or a regular one (keys "func", "return_count_pct",
    "count_func_name", "count_pct_name", "margins_name"). The caller's
    dict is not changed.
chi2_method : bool, default False
    Merge adjacent bins by chi-square tests after the first cut.
chi2_p : float, default 0.95
    Significance level of the chi-square merging.
init_equi_bins : int, default 100
    Number of starting equal-frequency bins of the chi-square merging.
fillna : float, default -999999
    Value the binning gives missing scores.
spec_values : list, default []
    Special score values that get bins of their own.
tree_binning : bool, default False
    Take the cut points from a decision tree fitted on the target.
random_state : int, default 42
    Seed of the decision tree.

Returns
-------
pandas.DataFrame
    The cross-risk table. Row labels: pairs (bin number, interval label)
    of the first score in ascending order (both levels named after it),
    then the total row ("Total_Avg_Risk", ""). Column labels: the same
    pairs of the second score, then ("Total_Avg_Risk", ""); with a list
    of functions, or a ratio with counts, a top level names each block
    (the function's name; or the ratio, "N" and "N_Pct" blocks). A pair
    of bins without rows holds NaN. A score used as it is labels its
    rows or columns by pairs (value, value).

Raises
------
ValueError
    When a score column holds -inf (or +inf with `chi2_method`); when
    the ratio form lacks its two columns ("When agg_func='ratio',
    `agg_col` must be a two-element list/tuple: ..." or "Ratio
    aggregation requires both numerator and denominator columns. ...")
    or names columns `data` does not hold ("Columns not found in data
    for ratio aggregation: [...]"); and the binning engine's errors.
KeyError
    When a score, target or aggregated column is not a column of `data`,
    naming the argument ("agg_col 'amt' is not a column of data"; the
    counted column of a ratio is named as `count_col`), before any
    binning.
TypeError
    When `data` is not a DataFrame; on an unknown keyword or a missing
    required argument.

Notes
-----
Side effects: the bin columns of each score (``_bin_num1``/``_bin_range1`` for the
first, ``_bin_num2``/``_bin_range2`` for the second) are written into
the frame being worked on, overwriting columns of those names. That
frame is the caller's `data` while no binning step has returned a new
frame, so `data` gains them:

- with `include_missing` True, both pairs (the binning works on `data`
  itself);
- with `include_missing` False (the default), only the pair of a score
  used as it is (not numeric, or `binning_numeric` False): the first
  score's always, the second's when the first was not binned either.

A call with both scores binned and `include_missing` False leaves `data`
unchanged.
)doc",
      bridge::Roles{
          "data: frame inout", "score_list: names in data", "dep: target in data",
          // a list splits per score: each element a count or an edge list
          "nbins: count or values",
          "agg_col: any (a column name, or the numerator and denominator pair of a ratio)",
          "precision: number [0,inf) or values number [0,inf)",
          "min_bin_prop: number [0,1] or values number [0,1]", "include_missing: flag",
          "equal_freq: flag", "binning_numeric: values",
          "agg_func: text or callable or values or mapping", "chi2_method: flag",
          "chi2_p: number [0,1]", "init_equi_bins: count", "fillna: number",
          "spec_values: values number", "tree_binning: flag", "random_state: seed"});
  def_bound(
      m, "_parse_ratio_agg", {req("agg_col"), req("agg_func")},
      [](const Args& x) { return parse_ratio_agg(x["agg_col"], x["agg_func"]); },
      "The ratio configuration of a cross-risk aggregation, or None.");
  def_bound(
      m, "_parse_regular_agg", {req("agg_func")},
      [](const Args& x) { return parse_regular_agg(x["agg_func"]); },
      "The configuration of a dict-form regular aggregation, or None.");
}

}  // namespace orvane::gains_desk
