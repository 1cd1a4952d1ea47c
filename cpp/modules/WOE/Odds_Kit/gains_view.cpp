// The WOE view of one variable drawn from the gains table of Gains_Desk
// (resolved at every call): the per-bin WOE table with the bad-rate trend,
// or per-group summaries and a WOE pivot.
#include "checks.hpp"
#include "odds.hpp"

namespace orvane::odds {

namespace {

// Hands the fit to calculate_slope_manual, reached through peers(), with AVG_BAD as the column to
// fit. py::float_ converts whatever number comes back, a numpy scalar included, before it is read
// as a C++ double. It serves both the whole table and each group's slice of it.
double slope_of(py::handle frame) {
  return py::float_(peers().calculate_slope_manual(frame, "AVG_BAD")).cast<double>();
}

// A slope of -0.02 gives -1 and an exact zero gives 0. NaN also gives 0, since both comparisons
// are false for it, so a direction of 0 does not prove a flat trend.
int sign_of(double slope) { return slope > 0 ? 1 : (slope < 0 ? -1 : 0); }

// Builds a Python list because pandas reads a list as a selection of several columns, where a
// tuple could be taken as one key.
py::list names(std::initializer_list<const char*> cols) {
  py::list out;
  for (const char* c : cols) out.append(c);
  return out;
}

// Builds the grouped result from the renamed gains rows: totals and extremes per group, then a
// slope per group joined on the group key, then a pivot of bins against groups. woe_table is
// passed through untouched as the first element.
py::object group_parts(py::object gains, py::object woe_table, py::object grp_name) {
  py::handle pd = br::pandas();
  py::object grouped = gains.attr("groupby")(grp_name);
  py::dict spec;
  // Named aggregation: each key becomes an output column and its tuple gives the source column and
  // the function. LIFT is read twice, so one group with lifts 0.4, 1.1 and 2.3 gets BTM_LIFT 0.4
  // and TOP_LIFT 2.3.
  spec["N"] = py::make_tuple("N", "sum");
  spec["IV"] = py::make_tuple("IV", "sum");
  spec["KS"] = py::make_tuple("KS_PER_BIN", "max");
  spec["BTM_LIFT"] = py::make_tuple("LIFT", "min");
  spec["TOP_LIFT"] = py::make_tuple("LIFT", "max");
  py::object summary = grouped.attr("agg")(**spec);
  py::list keys, slopes;
  // Iterating a groupby yields pairs of group key and sub-frame. Key and slope are appended in the
  // same pass, so the two lists stay aligned by position.
  for (py::handle item : grouped) {
    py::tuple kv = py::reinterpret_borrow<py::tuple>(item);
    keys.append(kv[0]);
    slopes.append(slope_of(kv[1]));
  }
  // Indexing the slopes by group key lets the join match on keys instead of relying on row order.
  // The explicit dtype keeps the column float64 even when there are no groups.
  py::object slope = pd.attr("Series")(slopes, py::arg("index") = pd.attr("Index")(keys),
                                       py::arg("name") = "SLOPE", py::arg("dtype") = "float64");
  summary = summary.attr("join")(slope, py::arg("how") = "inner");
  std::vector<std::int64_t> dirs;
  // The signs are read from the joined column rather than from the slopes list, so they follow the
  // row order of summary whatever order the join produced.
  br::DoubleColumn sc = br::as_double_column(summary["SLOPE"]);
  for (std::size_t i = 0; i < sc.size; ++i) dirs.push_back(sign_of(sc.data[i]));
  br::set_column(summary, py::str("direction"), br::to_numpy(std::move(dirs)));
  // The slope index was built without a name, so the join may leave the result's index unnamed;
  // the group column's name is put back.
  summary.attr("index").attr("name") = grp_name;
  // Two value columns give the pivot two column levels, the measure first and the group value
  // below it. A bin that a group lacks shows as NaN.
  py::object pivot = pd.attr("pivot_table")(
      gains, py::arg("index") = names({"BIN_NUM", "BIN_RANGE"}), py::arg("columns") = grp_name,
      py::arg("values") = names({"AVG_BAD", "WOE"}), py::arg("aggfunc") = "mean");
  return py::make_tuple(woe_table, summary, pivot);
}

// The group column, under the group role once a group is named (grp_name is
// declared a value: an empty one asks for no group).
const checks::HeldRoles* g_group_roles = nullptr;

// Checks the inputs, has the gains table do the binning, then reshapes its rows. The result has
// three elements with a group and four without, so callers must unpack according to grp_name.
py::object get_woe_table(py::object data, py::object var, py::object dep, py::object grp_name,
                         py::object nbins, py::object precision, py::object min_bin_prop,
                         py::object include_missing, py::object equal_freq, py::object fillna,
                         py::object chi2_config, py::object tree_binning_seed,
                         py::object spec_values) {
  br::arg_frame("data", data);
  checks::check_numeric_mapped(data, var);
  if (checks::nonempty(grp_name)) {
    // refusals raise; the gains table reads the group column canonically
    g_group_roles->apply({data, grp_name});
  } else {
    grp_name = py::none();  // no group, as the gains table reads a falsy one
  }
  // A new list is made per call, so nothing the gains table does to it can carry over to a later
  // call.
  if (spec_values.is_none()) spec_values = py::list();
  checks::check_chi2_config(chi2_config);
  const bool chi2 = checks::chi2_on(chi2_config);
  // Both elements are subscripted in the call below whether or not merging is on, so a stand-by
  // pair is needed when no setting is given; chi2_method is false in that case.
  py::object pair = chi2 ? chi2_config : py::object(py::make_tuple(100, 0.99));
  py::object gains_desk = orvane::bridge::import_module("Orvane.Eval.Gains_Desk");
  // data is passed itself, not a copy, so columns the gains table adds appear in the caller's
  // frame.
  py::object gains = gains_desk.attr("get_gains_table")(
      py::arg("data") = data, py::arg("score") = var, py::arg("dep") = dep,
      py::arg("nbins") = nbins, py::arg("precision") = precision,
      py::arg("min_bin_prop") = min_bin_prop, py::arg("include_missing") = include_missing,
      py::arg("equal_freq") = equal_freq, py::arg("chi2_method") = chi2,
      py::arg("chi2_p") = pair[py::int_(1)],
      py::arg("tree_binning") = br::arg_bool(tree_binning_seed),
      py::arg("init_equi_bins") = pair[py::int_(0)], py::arg("fillna") = fillna,
      py::arg("spec_values") = spec_values, py::arg("sync_range") = true,
      py::arg("grp_name") = grp_name, py::arg("retSummary") = false,
      py::arg("random_state") = tree_binning_seed, py::arg("ascending") = true,
      py::arg("withSummary") = false);
  py::dict renames;
  renames["_bin_num"] = "BIN_NUM";
  renames["_bin_range"] = "BIN_RANGE";
  // reset_index turns index levels into ordinary columns, so the selection by name below can reach
  // them. The rename skips labels that are absent.
  gains = gains.attr("reset_index")().attr("rename")(py::arg("columns") = renames);
  py::list cols = names(
      {"BIN_NUM", "BIN_RANGE", "MIN", "MAX", "N", "RANK_ORDER_BUMP", "WOE", "IV", "AVG_BAD"});
  const bool grouped = br::arg_bool(grp_name);
  if (grouped) cols.append(grp_name);
  py::object woe_table = gains[cols];
  if (grouped) return group_parts(gains, woe_table, grp_name);

  // The total row is not a bin; left in, its overall bad rate would count as one more point in
  // both the monotonic test and the slope.
  py::object rows = woe_table[woe_table["BIN_NUM"].attr("__ne__")("Grand Summary")];
  // The missing-value bin (first with include_missing) is left out of the
  // verdict only when the variable has missing values to put there.
  py::object tested = rows;
  if (br::arg_bool(include_missing) && br::arg_bool(br::isna(data[var]).attr("any")())) {
    // Equivalent to iloc[1:]: with a missing bin and ten others, rows 1 to 10 are tested. Missing
    // values already coded as a number are not seen by isna, so their bin stays in.
    tested = rows.attr("iloc")[py::slice(1, PY_SSIZE_T_MAX, 1)];
  }
  py::tuple verdict = is_monotonic(tested, py::str("AVG_BAD"), py::str("auto"), py::bool_(false),
                                   py::str("drop"));
  // The slope is fitted over rows, not tested, so it includes the missing bin even when the
  // verdict leaves it out. The flag and the direction can therefore rest on different bins.
  const double slope = slope_of(rows);
  return py::make_tuple(woe_table, verdict[0], py::int_(sign_of(slope)), py::float_(slope));
}

}  // namespace

namespace {

constexpr const char* kWoeTableDoc = R"doc(WOE table of one variable taken from its gains table.

The variable is binned by ``get_gains_table`` of ``Gains_Desk`` with the
settings given; its per-bin rows give the WOE table and the bad-rate trend.

Parameters
----------
data : pandas.DataFrame
    Frame holding ``var`` and ``dep``.
var : str
    Variable to bin (numbers).
dep : str
    Name of the 0/1 target column (1 = bad).
grp_name : str, default None
    Group column; when given, the result is per group (see Returns).
nbins : int, default 10
    Number of bins.
precision : int, default 5
    Decimals of the cut points in the interval labels.
min_bin_prop : float, default 0.05
    Smallest share of rows a bin may hold (0 to 1).
include_missing : bool, default True
    Whether missing values form a bin of their own (as ``fillna``).
equal_freq : bool, default True
    Equal-frequency cut points when true, equal-width otherwise.
fillna : float, default -999999
    Value that stands for a missing value.
chi2_config : tuple of (int, float), default None
    ``(init_equi_bins, chi2_p)`` for chi-square merging; None: none.
tree_binning_seed : int, default None
    When given, cut points come from a decision tree seeded with it.
spec_values : list of float, default None
    Special values that each get a bin of their own; None: none.

Returns
-------
tuple
    Without ``grp_name``: ``(woe_table, flag, direction, slope)``:
    ``woe_table`` (pandas.DataFrame) with ``BIN_NUM``, ``BIN_RANGE``,
    ``MIN``, ``MAX``, ``N``, ``RANK_ORDER_BUMP``, ``WOE``, ``IV`` and
    ``AVG_BAD``, one row per bin and a "Grand Summary" row; ``flag``
    (bool) whether the bad rate is monotonic over the bins (the missing
    bin left out when the variable has missing values); ``direction``
    (int, 1, -1 or 0) the sign of ``slope``; ``slope`` (float) of the bad
    rate over the bins.
    With ``grp_name``: ``(woe_table, summary, pivot)``: ``woe_table`` as
    above plus the group column; ``summary`` one row per group (index
    ``grp_name``) with ``N``, ``IV``, ``KS``, ``BTM_LIFT``, ``TOP_LIFT``,
    ``SLOPE`` and ``direction``; ``pivot`` the mean ``AVG_BAD`` and
    ``WOE`` per bin (``BIN_NUM``, ``BIN_RANGE``) and group.

Raises
------
TypeError
    When ``data`` is not a DataFrame.
KeyError
    When ``data`` lacks ``var``, ``dep`` or ``grp_name``.
ValueError
    When
    ``chi2_config[0]`` (the initial bin count of chi-square merging) is an
    int below 1 (before any binning).
Exception
    Errors of ``get_gains_table`` pass through unchanged.

Side effects
------------
``get_gains_table`` adds the columns ``_bin_num`` and ``_bin_range`` to
``data`` (the caller's frame), overwriting columns of those names.
)doc";
}  // namespace

void def_gains_view(py::module_& m) {
  // Must run before get_woe_table can be called with a group, as that function uses the pointer
  // without a null check. It discards what apply returns, so these roles serve only to refuse bad
  // input.
  g_group_roles = new checks::HeldRoles(
      "Odds_Kit.get_woe_table", {"data", "grp_name"},
      br::Roles{"data: frame keep", "grp_name: names or name group in data"});
  // data is declared inout because the binning writes columns into it. The spec_values default is
  // None rather than a list, since a default object is created once and shared by all calls.
  br::def_function(m, "get_woe_table", &get_woe_table, py::arg("data"), py::arg("var"),
                   py::arg("dep"), py::arg("grp_name") = py::none(), py::arg("nbins") = 10,
                   py::arg("precision") = 5, py::arg("min_bin_prop") = 0.05,
                   py::arg("include_missing") = true, py::arg("equal_freq") = true,
                   py::arg("fillna") = -999999, py::arg("chi2_config") = py::none(),
                   py::arg("tree_binning_seed") = py::none(), py::arg("spec_values") = py::none(),
                   py::doc(kWoeTableDoc),
                   br::Roles{"data: frame inout", "var: numeric in data", "dep: target in data",
                             "grp_name: text", "nbins: count", "precision: number [0,inf)",
                             "min_bin_prop: number [0,1]", "include_missing: flag",
                             "equal_freq: flag", "fillna: number", "chi2_config: values number",
                             "tree_binning_seed: seed", "spec_values: values number"});
}

}  // namespace orvane::odds
