// WOE tables of new data on the bins an Odds_Keeper stores: each variable is
// re-binned with run_binning on the edges of its stored labels (missing values
// as the sentinel, which is always an edge), then aggregated per bin, or per
// group and bin with slope summaries and a WOE pivot. Only the columns a
// variable needs are copied; the caller's frame and the stored tables stay as
// they are.
#include "keeper.hpp"

#include "../Odds_Kit/checks.hpp"

#include <limits>

namespace orvane::keeper {

namespace {

// A Python list rather than a tuple, because pandas reads a list as several column labels but may
// take a tuple as one single label.
py::list names(std::initializer_list<const char*> cols) {
  py::list out;
  for (const char* c : cols) out.append(c);
  return out;
}

// What the tables read from the keeper, each read (and checked) once.
struct Held {
  // checked_vars fills these by position in a braced initialiser, so reordering the fields means
  // reordering the reads there too. One Held serves the whole loop over variables.
  py::list vars;
  py::object dep, missing_ref;
};

// The variable re-binned on its stored edges, in a frame of the columns given.
py::object rebinned(py::object keeper, const Held& held, py::object data, py::handle var,
                    py::list columns) {
  const Peers& p = peers();
  py::object stored = keeper.attr("woe_dict")[var];
  // The stored table is copied before the helper gets it, so nothing done to that frame's columns
  // reaches the keeper.
  py::list edges = p.get_bin_range_list(stored.attr("copy")(), py::arg("col") = "BIN_RANGE");
  // New data can fall below the lowest or above the highest stored edge. The two infinities give
  // such values an outer bin instead of leaving them without one.
  edges.append(-std::numeric_limits<double>::infinity());
  edges.append(std::numeric_limits<double>::infinity());
  py::handle b = br::builtins();
  // The set drops repeated edges, for instance an infinity the stored labels already had, and
  // sorted restores the ascending order a set does not keep. Stored edges 1.0, 2.5 and 4.0 become
  // -inf, 1.0, 2.5, 4.0, inf.
  py::list cuts = b.attr("sorted")(b.attr("set")(edges));
  // The brackets of the first non-null label decide which side is closed for all the cuts; later
  // labels are not consulted. "[1.0, 2.5)" gives include_lowest true and right false, while "(1.5,
  // 3.0]" gives false and true. iloc picks by position, so the index of the stored table does not
  // matter.
  py::object first = stored["BIN_RANGE"].attr("dropna")().attr("iloc")[py::int_(0)];
  const bool include_lowest = py::object(first[py::int_(0)]).equal(py::str("["));
  const bool right = py::object(first[py::int_(-1)]).equal(py::str("]"));
  const py::object& missing_ref = held.missing_ref;
  // Only the columns the tables read are copied; the copy is private.
  py::object copy = data[columns].attr("copy")(py::arg("deep") = true);
  // Missing under the package's rule: a NaN value of a nullable float
  // column takes missing_ref too.
  br::set_column(copy, var, br::nan_as_missing(copy[var]).attr("fillna")(missing_ref));
  // The same sentinel that fillna has just written is declared a special value. From here on, a
  // row that was missing and a row that really held this number cannot be told apart.
  py::list spec;
  spec.append(missing_ref);
  // The cuts go in as nbins, so the bins follow the stored edges and not the distribution of the
  // new data. The callers group on the two underscore names given here, so a change must be made
  // in both tables as well.
  py::tuple r = p.run_binning(
      py::arg("data") = copy, py::arg("column") = var, py::arg("nbins") = cuts,
      py::arg("include_missing") = true, py::arg("equal_freq") = false,
      py::arg("bin_colnames") = py::make_tuple("_BIN_NUM", "_BIN_RANGE"),
      py::arg("ascending") = true, py::arg("include_lowest") = include_lowest,
      py::arg("right") = right, py::arg("spec_values") = spec);
  py::object out = r[0];
  // The working target column counts 0s for N_GOOD.
  br::set_column(out, py::str("__is_good__"),
                 out[held.dep].attr("__eq__")(0).attr("astype")("int64"));
  return out;
}

// Per-bin statistics with the shares, WOE, IV and LIFT over all rows of `table`.
py::object with_statistics(py::object grouped, py::handle var, py::handle dep) {
  // Each entry is a pandas named aggregation, output column to (source column, function), unpacked
  // as keyword arguments below. "count" skips NaN, but rebinned has already replaced missing
  // values with the sentinel, so those rows are counted in N.
  py::dict spec;
  spec["MIN"] = py::make_tuple(var, "min");
  spec["MAX"] = py::make_tuple(var, "max");
  spec["N"] = py::make_tuple(var, "count");
  spec["AVG_BAD"] = py::make_tuple(dep, "mean");
  spec["N_BAD"] = py::make_tuple(dep, "sum");
  spec["N_GOOD"] = py::make_tuple("__is_good__", "sum");
  py::object t = grouped.attr("agg")(**spec).attr("reset_index")();
  py::object n_bad = t["N_BAD"], n_good = t["N_GOOD"];
  // The divisor is the sum over the whole table passed in, whatever keys it was grouped by. Bins
  // with 10 and 30 bad rows get shares 0.25 and 0.75.
  br::set_column(t, py::str("BAD_PCT_PER_BIN"), n_bad.attr("__truediv__")(n_bad.attr("sum")()));
  br::set_column(t, py::str("GOOD_PCT_PER_BIN"), n_good.attr("__truediv__")(n_good.attr("sum")()));
  // calc_woe and calc_iv are given the two share columns by name, so both must be set on t before
  // these calls.
  const Peers& p = peers();
  br::set_column(t, py::str("WOE"),
                 p.calc_woe(t, py::arg("bad_pct") = "BAD_PCT_PER_BIN",
                            py::arg("good_pct") = "GOOD_PCT_PER_BIN"));
  br::set_column(t, py::str("IV"),
                 p.calc_iv(t, py::arg("bad_pct") = "BAD_PCT_PER_BIN",
                           py::arg("good_pct") = "GOOD_PCT_PER_BIN"));
  py::object avg = t["AVG_BAD"];
  // The mean is taken over table rows without weighting by N. Two bins with bad rates 0.1 and 0.3
  // have mean 0.2 and lifts 0.5 and 1.5, however many records each holds.
  br::set_column(t, py::str("LIFT"), avg.attr("__truediv__")(avg.attr("mean")()));
  br::set_column(t, py::str("VAR"), br::every_row(t, var));
  return t;
}

// The columns of the new data read for the keeper's variables and target
// (its dep), which the keeper names rather than an argument, under their roles.
const odds::checks::HeldRoles* g_new_data_roles = nullptr;

// The variables to tabulate and the keeper's dep and missing_ref_value, read
// once, after checking that the new data is a DataFrame and, when there is a
// variable, the columns read: the variables as numbers and the target as 0/1,
// each label once, before any variable is re-binned.
Held checked_vars(py::object keeper, py::object data, py::object varlist) {
  // The frame check comes first, so a wrong type of data is reported before anything is read from
  // the keeper.
  br::arg_frame("data", data);
  Held held{read_varlist(keeper, varlist), held_dep(keeper), held_missing_ref(keeper)};
  // The values must stand in the order data, varlist, dep that def_new_data declares, and that
  // function must have run to set the pointer. An empty variable list skips this check and fails
  // later, when pandas refuses to concatenate nothing.
  if (!held.vars.empty()) g_new_data_roles->apply({data, held.vars, held.dep});
  return held;
}

// NaN fails both comparisons and so gives 0, the same as a flat slope.
int sign_of(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

}  // namespace

// Runs each variable through rebinned and with_statistics on its own, then stacks the results. The
// shares, WOE and LIFT of one variable therefore never depend on which others are listed.
py::object get_overall_woe_table(py::object odds_keeper, py::object data, py::object varlist) {
  py::handle pd = br::pandas();
  const Held held = checked_vars(odds_keeper, data, varlist);
  const py::list& vars = held.vars;
  const py::object& dep = held.dep;
  py::list parts;
  for (py::handle var : vars) {
    py::list cols;
    cols.append(var);
    cols.append(dep);
    py::object binned = rebinned(odds_keeper, held, data, var, cols);
    // dropna=false keeps rows whose bin key is NaN as a group of their own, so they still count in
    // the totals. Sorting goes by bin number first, which puts the bins in numeric order and not
    // in the text order of their labels.
    py::object grouped = binned.attr("groupby")(names({"_BIN_NUM", "_BIN_RANGE"}),
                                                py::arg("dropna") = false, py::arg("sort") = true);
    py::object t = with_statistics(grouped, var, dep);
    py::dict ren;
    ren["_BIN_NUM"] = "BIN_NUM";
    ren["_BIN_RANGE"] = "BIN_RANGE";
    t = t.attr("rename")(py::arg("columns") = ren);
    // Besides fixing the column order, this selection leaves out anything with_statistics might
    // add later; a new statistic has to be named here to show up.
    parts.append(t[names({"VAR", "BIN_NUM", "BIN_RANGE", "MIN", "MAX", "N", "AVG_BAD", "WOE", "IV",
                          "N_BAD", "N_GOOD", "BAD_PCT_PER_BIN", "GOOD_PCT_PER_BIN", "LIFT"})]);
  }
  // Each part is numbered from 0 by reset_index, so without ignore_index the stacked table would
  // repeat index values.
  return pd.attr("concat")(parts, py::arg("ignore_index") = true);
}

// Builds the detail table per variable first, then derives the pivot and the summary from it, so
// the three results agree on the same per-bin figures.
py::object get_group_woe_table(py::object odds_keeper, py::object data, py::object group,
                               py::object varlist) {
  py::handle pd = br::pandas();
  const Held held = checked_vars(odds_keeper, data, varlist);
  const py::list& vars = held.vars;
  const py::object& dep = held.dep;
  py::list summaries, pivots, details;
  for (py::handle var : vars) {
    py::list cols;
    cols.append(var);
    cols.append(dep);
    cols.append(group);
    py::object binned = rebinned(odds_keeper, held, data, var, cols);
    // With the group first and the bin number second, the sorted detail holds the bins of each
    // group in ascending order. The later groupby keeps that row order when it hands a group to
    // the slope function.
    py::list keys;
    keys.append(group);
    keys.append("_BIN_NUM");
    keys.append("_BIN_RANGE");
    // Totals run over every group together. With 10 bad rows in group A and 30 in group B, the bad
    // shares of A's bins add up to 0.25, not 1.
    py::object detail = with_statistics(
        binned.attr("groupby")(keys, py::arg("dropna") = false, py::arg("sort") = true), var, dep);
    py::list detail_cols;
    detail_cols.append(group);
    for (const char* c : {"_BIN_NUM", "_BIN_RANGE", "MIN", "MAX", "N", "AVG_BAD", "N_BAD", "N_GOOD",
                          "BAD_PCT_PER_BIN", "GOOD_PCT_PER_BIN", "WOE", "IV", "LIFT", "VAR"}) {
      detail_cols.append(c);
    }
    detail = detail[detail_cols];

    // Detail has one row per group and bin, so the mean only carries that single WOE across. A bin
    // that a group has no rows for shows as NaN in that group's column.
    pivots.append(pd.attr("pivot_table")(
        detail, py::arg("index") = names({"_BIN_NUM", "_BIN_RANGE"}), py::arg("columns") = group,
        py::arg("values") = "WOE", py::arg("aggfunc") = "mean"));
    py::dict spec;
    spec["N"] = py::make_tuple("N", "sum");
    // Adds up the group's per-bin IV terms, which rest on shares over all groups, so this is the
    // group's part of the variable's total and not an IV computed on the group alone.
    spec["IV"] = py::make_tuple("IV", "sum");
    spec["KS_PER_BIN"] = py::make_tuple("LIFT", "max");
    spec["TOP_LIFT"] = py::make_tuple("LIFT", "max");
    spec["BTM_LIFT"] = py::make_tuple("LIFT", "min");
    // The group is passed as a plain label, not a one-element list, because newer pandas yields
    // one-element tuples as keys for a list, and those would not match the values looked up in
    // slopes.
    py::object by_group = detail.attr("groupby")(group, py::arg("sort") = true);
    py::object summary = by_group.attr("agg")(**spec).attr("reset_index")();
    py::object slope_of =
        orvane::bridge::import_module("Orvane.Core.Trend_Gauge").attr("calculate_slope_manual");
    py::dict slopes;
    for (py::handle item : by_group) {
      py::tuple kv = py::reinterpret_borrow<py::tuple>(item);
      slopes[kv[0]] = slope_of(kv[1], "AVG_BAD");
    }
    // map looks each slope up by group value, so the result does not rely on both loops visiting
    // groups in the same order. The cast gives as_double_column a plain float column.
    py::object slope = summary[group].attr("map")(slopes).attr("astype")("float64");
    br::set_column(summary, py::str("SLOPE"), slope);
    br::DoubleColumn s = br::as_double_column(slope);
    // Integers suffice because sign_of turns a NaN slope into 0. The vector is moved into the
    // numpy array below and must not be used afterwards.
    std::vector<std::int64_t> dirs(s.size);
    for (std::size_t i = 0; i < s.size; ++i) dirs[i] = sign_of(s.data[i]);
    br::set_column(summary, py::str("direction"), br::to_numpy(std::move(dirs)));
    br::set_column(summary, py::str("VAR"), br::every_row(summary, var));
    summaries.append(summary);
    details.append(detail);
  }
  py::dict out;
  out["summary"] = pd.attr("concat")(summaries, py::arg("ignore_index") = true);
  // pivots was filled in the order of vars, so keys and frames pair up one to one. The names
  // replace the underscore names of the two bin levels and label the new outer level VAR.
  out["pivot"] = pd.attr("concat")(pivots, py::arg("keys") = vars,
                                   py::arg("names") = names({"VAR", "BIN_NUM", "BIN_RANGE"}));
  out["detail"] = pd.attr("concat")(details, py::arg("ignore_index") = true);
  return out;
}

namespace {

// Becomes the Python docstring; its column list has to stay in step with the final selection in
// get_overall_woe_table.
constexpr const char* kOverallDoc =
    R"doc(Per-bin WOE table of new data on the bins an Odds_Keeper stores, variables stacked.

Each variable is binned again on the cut points of its stored interval
labels (missing values as the keeper's ``missing_ref_value``, which is
always an edge) and aggregated per bin of ``data``.

Parameters
----------
odds_keeper : Odds_Keeper
    A fitted keeper (its ``woe_dict``, ``dep`` and ``missing_ref_value``
    are read).
data : pandas.DataFrame
    New data holding the variables and the keeper's target column ``dep``.
varlist : list of str, default None
    Variables to tabulate; None means the keeper's ``varlist``, read
    under the same rule as a list given here (text, a value holding no
    names or a name twice refused).

Returns
-------
pandas.DataFrame
    One row per bin of every variable that occurs in ``data``, index
    0..n-1, columns ``VAR``, ``BIN_NUM``, ``BIN_RANGE``, ``MIN``, ``MAX``,
    ``N``, ``AVG_BAD`` (bad rate), ``WOE``, ``IV``, ``N_BAD``, ``N_GOOD``,
    ``BAD_PCT_PER_BIN``, ``GOOD_PCT_PER_BIN`` and ``LIFT`` (bad rate over
    the mean bad rate of the bins). WOE and IV are those of ``data``, not
    the stored ones.

Raises
------
TypeError
    When ``data`` is not a DataFrame, or the keeper's ``dep`` is neither
    text nor a number or its ``missing_ref_value`` is not a number
    ("Argument 'missing_ref_value' has incorrect type (expected number,
    got str)"); checked before any variable is binned.
KeyError
    When a variable has no table in the keeper or ``data`` lacks a column.
ValueError
    When ``varlist`` is empty (nothing to stack), or the keeper's target
    column ``dep`` holds values that are not 0/1 numbers (checked before
    any variable is binned).

Notes
-----
Only the columns each variable needs are copied; ``data`` and the stored
tables are not changed.
)doc";

// The keys and columns described here mirror the dict built at the end of get_group_woe_table,
// including the bin names that keep their underscore in the detail table.
constexpr const char* kGroupDoc =
    R"doc(WOE tables of new data per group on the bins an Odds_Keeper stores.

Parameters
----------
odds_keeper : Odds_Keeper
    A fitted keeper (its ``woe_dict``, ``dep`` and ``missing_ref_value``
    are read).
data : pandas.DataFrame
    New data holding the variables, the target ``dep`` and ``group``.
group : str
    Group column of ``data`` (for instance a month or a segment).
varlist : list of str, default None
    Variables to tabulate; None means the keeper's ``varlist``, read
    under the same rule as a list given here (text, a value holding no
    names or a name twice refused).

Returns
-------
dict of str to pandas.DataFrame
    ``'summary'``: one row per variable and group with ``<group>``, ``N``,
    ``IV``, ``KS_PER_BIN`` and ``TOP_LIFT`` (both the largest bin LIFT),
    ``BTM_LIFT`` (the smallest), ``SLOPE`` (slope of the bad rate over the
    bins), ``direction`` (1, -1 or 0, the sign of ``SLOPE``) and ``VAR``.
    ``'pivot'``: the WOE of every bin (rows indexed by ``VAR``,
    ``BIN_NUM``, ``BIN_RANGE``) per group (one column per group value).
    ``'detail'``: one row per group and bin with ``<group>``, ``_BIN_NUM``,
    ``_BIN_RANGE``, ``MIN``, ``MAX``, ``N``, ``AVG_BAD``, ``N_BAD``,
    ``N_GOOD``, ``BAD_PCT_PER_BIN``, ``GOOD_PCT_PER_BIN``, ``WOE``, ``IV``,
    ``LIFT`` and ``VAR``. The shares, WOE, IV and LIFT of a variable are
    taken over all its rows of this table (every group together), so the
    WOE of one group's bin depends on the other groups' counts.

Raises
------
TypeError
    When ``data`` is not a DataFrame, or the keeper's ``dep`` is neither
    text nor a number or its ``missing_ref_value`` is not a number
    ("Argument 'missing_ref_value' has incorrect type (expected number,
    got str)"); checked before any variable is binned.
KeyError
    When a variable has no table in the keeper or ``data`` lacks a column.
ValueError
    When ``varlist`` is empty (nothing to stack), or the keeper's target
    column ``dep`` holds values that are not 0/1 numbers (checked before
    any variable is binned).

Notes
-----
``data`` and the stored tables are not changed.
)doc";
}  // namespace

// The roles object is created before the functions are registered, because both reach it through
// checked_vars. It is not released here and stays available for later calls.
void def_new_data(py::module_& m) {
  g_new_data_roles = new odds::checks::HeldRoles(
      "Odds_Keeper.get_overall_woe_table", {"data", "varlist", "dep"},
      br::Roles{"data: frame keep", "varlist: names numeric in data", "dep: target in data"});
  br::def_function(m, "get_overall_woe_table", &get_overall_woe_table, py::arg("odds_keeper"),
                   py::arg("data"), py::arg("varlist") = py::none(), py::doc(kOverallDoc),
                   br::Roles{"odds_keeper: object woe_dict", "data: frame target=self.dep",
                             "varlist: names numeric in data or self.varlist"});
  // The argument names follow the order of the C++ parameters. group has no default, so it stands
  // before the optional varlist, whose None is passed on to read_varlist.
  br::def_function(
      m, "get_group_woe_table", &get_group_woe_table, py::arg("odds_keeper"), py::arg("data"),
      py::arg("group"), py::arg("varlist") = py::none(), py::doc(kGroupDoc),
      br::Roles{"odds_keeper: object woe_dict", "data: frame target=self.dep",
                "group: group in data", "varlist: names numeric in data or self.varlist"});
}

}  // namespace orvane::keeper
