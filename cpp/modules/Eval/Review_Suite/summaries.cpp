// Gains summary, custom-metric summary and variable analysis summary: one
// table per score (or the variable report), tagged and stacked.
#include "bridge/frames/fill.hpp"
#include "suite.hpp"

#include "bridge/runtime/str_list.hpp"

namespace orvane::review_suite {

namespace {

using bridge::str_list;

// ---- gains summary ------------------------------------------------------------

py::object empty_gains_result() {
  // Both levels are empty but named, so the empty result still carries the names of the bin index.
  // It has no columns, whereas a filled result holds the bins as ordinary columns because of the
  // reset_index further down.
  py::object mi = pd().attr("MultiIndex")
                      .attr("from_arrays")(py::make_tuple(py::list(), py::list()),
                                           py::arg("names") = str_list({"_bin_num", "_bin_range"}));
  return pd().attr("DataFrame")(py::arg("index") = mi);
}

// Pivot of one metric of a score's grouped gains table: bins as rows, group
// values as columns, plain-mean "Grand_Total" margins.
py::object metric_pivot(py::handle table, py::handle grp_name, py::handle metric) {
  // No aggfunc is given, so pandas averages: with one row per bin and group a cell is the metric
  // itself, and a margin is the unweighted mean of the rows behind it. Margins of 0.10 and 0.30
  // give 0.20 however many rows each bin has.
  return pd().attr("pivot_table")(table, py::arg("index") = str_list({"_bin_num", "_bin_range"}),
                                  py::arg("columns") = grp_name, py::arg("values") = metric,
                                  py::arg("margins") = true,
                                  py::arg("margins_name") = "Grand_Total");
}

// Share of each group's rows per bin: the summed "N" pivot divided by its
// margin row. Column labels ("N", value) become the value's text (any type).
py::object share_pivot(py::handle table, py::handle grp_name) {
  // Counts have to add up, so this pivot sums where metric_pivot averages. Passing "N" inside a
  // list makes pandas label the columns with pairs such as ("N", value), which the label loop
  // below takes apart.
  py::object pv = pd().attr("pivot_table")(
      table, py::arg("index") = str_list({"_bin_num", "_bin_range"}), py::arg("columns") = grp_name,
      py::arg("values") = str_list({"N"}), py::arg("aggfunc") = "sum", py::arg("margins") = true,
      py::arg("margins_name") = "Grand_Total");
  // An empty pivot has no margin row and the lookup below would raise KeyError; None tells
  // show_pivots that there is no share to display.
  if (py::len(pv) == 0) return py::none();
  // On a two-level row index pandas labels the margin row with the margin name followed by an
  // empty string, hence the pair.
  py::object margin = pv.attr("loc")[py::make_tuple("Grand_Total", "")];
  // The margin is a Series indexed by column label, so axis 1 divides each column by its own
  // total: a cell of 30 under a margin of 120 becomes 0.25, and the margin row itself becomes 1.
  pv = pv.attr("div")(margin, py::arg("axis") = 1);
  py::list labels;
  // Each label is a pair, and the metric part is dropped: ("N", 3) becomes "3" and ("N",
  // "Grand_Total") becomes "Grand_Total". py_str is applied to the parts because group values may
  // be numbers or other types.
  for (py::handle label : pv.attr("columns")) {
    std::string text;
    for (py::handle part : label) {
      if (PyUnicode_Check(part.ptr()) && part.cast<std::string>() == "N") continue;
      text += br::py_str(part);
    }
    labels.append(py::str(text));
  }
  // With one flat level of text labels, tagged_copy can add "variable" as an ordinary column name.
  pv.attr("columns") = labels;
  return pv;
}

// Builds one pivot per metric and shows it tagged with the metric's name. "PROP" is only noted in
// the loop and handled last, wherever it stands in the list: ["PROP", "N"] shows N first. The
// pivots are computed even when disp is false, so a metric that the table lacks raises either way.
void show_pivots(py::handle table, py::handle grp_name, py::handle metrics, bool disp) {
  bool with_share = false;
  for (py::handle metric : metrics) {
    // The type test comes first because the cast to a C++ string raises for a metric that is not
    // text; such a metric goes on to metric_pivot as it is.
    if (PyUnicode_Check(metric.ptr()) && metric.cast<std::string>() == "PROP") {
      with_share = true;
      continue;
    }
    py::object pv = metric_pivot(table, grp_name, metric);
    if (disp) show(tagged_copy(pv, py::str("variable"), metric));
  }
  if (!with_share) return;
  py::object share = share_pivot(table, grp_name);
  // The None test covers the empty pivot, for which share_pivot has no table to tag.
  if (!share.is_none() && disp) show(tagged_copy(share, py::str("variable"), py::str("PROP")));
}

// Checks the arguments, settles which frame to read, then calls get_gains_table once per score and
// stacks the results. Without grp_name each score gives one plain table; with it, scores with few
// positive values are skipped and the others are binned per group, pivoted for display and kept.
// Only the grouped form uses disp, grp_disp_metric, grp_nbins and sync_range.
py::object get_gains_summary(py::object self, py::object data, py::object grp_name, py::object disp,
                             py::object grp_disp_metric, py::object grp_nbins,
                             py::object withSummary, py::object add_func, py::object sync_range,
                             py::object spec_values, py::object /*include_missing*/,
                             py::object fillna) {
  // Called for its check alone. The argument checks stand before the early return below, so a
  // wrong type raises even when the object has no data.
  br::arg_str_or_none("grp_name", grp_name);
  std::optional<py::list> metrics_arg = br::arg_list_or_none("grp_disp_metric", grp_disp_metric);
  py::object gnbins = arg_int_obj("grp_nbins", grp_nbins);
  py::list metrics = metrics_arg ? *metrics_arg : str_list({"N", "PROP", "AVG_BAD", "LIFT"});
  // Only None is replaced, so a fill value of 0 given by the caller stands.
  if (fillna.is_none()) fillna = self.attr("fillna");
  // without a frame of its own the object has nothing to summarise, whatever
  // `data` holds
  py::object own = self.attr("data");
  if (own.is_none() || py::len(own) == 0) return empty_gains_result();
  py::object work = frame_arg(self, data);
  // A frame passed as an argument falls under the roles declared when the method is registered;
  // the object's own frame comes in through an attribute, so the same roles are applied to it
  // here.
  if (data.is_none()) {
    // Inside this block the name own means the door and hides the frame declared above. Being
    // static, the door is built once, on the first call that gets here.
    static const br::Door own("Model_Review_Suite.get_gains_summary", {"self", "data", "grp_name"},
                              {py::object(), py::object(), py::object()},
                              br::Roles{kScoredFrameRole, "grp_name: group in data"});
    // The 1 is the position of the frame among the values, which follow the door's parameter
    // order; it has to change if that order does.
    work = frame_by_roles(own, {self, work, grp_name}, 1);
  }
  require_scored_columns(self, work);
  // The gains calls work on this copy, so nothing they write reaches the frame of the object or
  // the caller.
  work = work.attr("copy")();

  // The settings are read once, ahead of the loop, so one call bins every score with the same
  // values.
  py::object dep = self.attr("dep");
  py::object tree_binning = self.attr("tree_binning");
  py::object precision = self.attr("precision");
  py::object equal_freq = self.attr("equal_freq");
  py::object min_data_size = self.attr("min_data_size");
  // The attribute nbins counts only in the ungrouped form. With an attribute of 10 and the default
  // argument of 5, a plain call asks for 10 bins and a grouped one for 5.
  py::object nbins = grp_name.is_none() ? py::object(self.attr("nbins")) : gnbins;
  py::object min_bin_prop = self.attr("min_bin_prop");
  py::object scores = score_list(self);
  // None here means that every column is kept: the columns made by add_func are not known to
  // gains_display_metric_list, and selecting by that list would drop them.
  py::object display_cols = add_func.is_none() ? py::object(self.attr("gains_display_metric_list"))
                                               : py::object(py::none());

  // Comes first because the steps after it select a column by name and expect one column back.
  // grp_name may be None in this tuple; a name that labels no column is passed over.
  require_single_columns("get_gains_summary", work,
                         py::make_tuple(dep, grp_name) + py::tuple(scores));
  // The order of these three matters. A text target is refused by name before the target is read
  // as float64, and the scores are tested for being numeric after that reading, when nullable,
  // boolean or categorical scores have already become float64.
  require_target(work, dep);
  work = canonical_columns(work, dep, scores);
  require_numeric_scores(work, scores);

  py::object gains = mod_attr("get_gains_table");
  // Keyed by score and kept in insertion order, which becomes the order of the stacked result. A
  // score named twice keeps its first place and holds the later table: base "a" with challengers
  // ["b", "a"] gives a, then b.
  py::dict tables;
  for (py::handle s : scores) {
    // A new dict for each score, filled with the arguments both forms share; the branches below
    // add their own.
    py::dict kw;
    kw["data"] = work;
    kw["dep"] = dep;
    kw["ascending"] = true;
    kw["tree_binning"] = tree_binning;
    kw["nbins"] = nbins;
    kw["precision"] = precision;
    kw["min_bin_prop"] = min_bin_prop;
    // Fixed to false whatever the caller passed for include_missing; missing scores take part
    // through the fillna value instead.
    kw["include_missing"] = false;
    kw["score"] = s;
    kw["fillna"] = fillna;
    kw["equal_freq"] = equal_freq;
    if (grp_name.is_none()) {
      kw["withSummary"] = withSummary;
      kw["add_func"] = add_func;
      kw["spec_values"] = spec_values;
      py::object table = gains(**kw);
      // The selection leaves the index alone, so the bins survive it; reset_index then turns them
      // into columns, which keeps them as data when the tables are stacked.
      if (!display_cols.is_none()) table = table[display_cols];
      tables[s] = table.attr("reset_index")();
      continue;
    }
    py::list one;
    one.append(s);
    // Counts rows with a score strictly above 0; zeros, negatives and missing values do not count.
    // A score with 10 such rows is skipped and one with 11 is binned. A skipped score gets no
    // entry in the map, so it does not appear in the result at all.
    const long long positives =
        positive_mask(work, one, "comp_scrlist").attr("sum")().cast<long long>();
    if (positives <= 10) continue;
    kw["sync_range"] = sync_range;
    kw["retSummary"] = false;
    kw["grp_name"] = grp_name;
    kw["min_data_size"] = min_data_size;
    kw["withSummary"] = withSummary;
    kw["spec_values"] = spec_values;
    kw["add_func"] = add_func;
    py::object table = gains(**kw);
    if (!display_cols.is_none()) {
      // The names are copied into a new list because display_cols is the object's own
      // gains_display_metric_list: appending to it directly would add the group column to the
      // setting, once more for each score and call.
      py::list keep;
      for (py::handle c : display_cols) keep.append(c);
      // The group column has to survive the selection, since the pivots spread their columns over
      // it and the stacked rows are told apart by it.
      keep.append(grp_name);
      table = table[keep];
    }
    // Done before the pivots so that they work on the same flat table that goes into the result.
    table = table.attr("reset_index")();
    tables[s] = table;
    show_pivots(table, grp_name, metrics, br::arg_bool(disp));
  }
  return stack_by_score(tables);
}

// ---- custom-metric summary ------------------------------------------------------

py::object get_cust_metric_summary(py::object self, py::object eval_metrics,
                                   py::object metric_agg_func, py::object withSummary,
                                   py::object spec_values) {
  // Called for its check only. An argument of None passes and is then replaced by the attribute,
  // which must be exactly a list or None: a tuple there raises "Expected list, got tuple".
  br::arg_list_or_none("eval_metrics", eval_metrics);
  if (eval_metrics.is_none()) {
    eval_metrics = setting_exact(self, "eval_metrics", &PyList_Type, "list", true);
  }
  // This method takes no frame argument, so the object's frame goes through the door on each call.
  // The metric names are checked against the same frame, which is why the attribute has to replace
  // a None eval_metrics first.
  static const br::Door own(
      "Model_Review_Suite.get_cust_metric_summary", {"self", "data", "eval_metrics"},
      {py::object(), py::object(), py::object()},
      br::Roles{kScoredFrameRole, "eval_metrics: names exact repeats empty variable in data"});
  py::object work = frame_by_roles(own, {self, self.attr("data"), eval_metrics}, 1);
  require_scored_columns(self, work);
  // From here the preparation follows the order of get_gains_summary: copy, single columns,
  // target, float64 reading, numeric scores. The later steps rely on the earlier ones.
  work = work.attr("copy")();
  py::object dep = self.attr("dep");
  py::object nbins = self.attr("nbins");
  py::object precision = self.attr("precision");
  py::object min_bin_prop = self.attr("min_bin_prop");
  py::object include_missing = self.attr("include_missing");
  py::object equal_freq = self.attr("equal_freq");
  py::object scores = score_list(self);
  require_single_columns("get_cust_metric_summary", work, py::make_tuple(dep) + py::tuple(scores));
  require_target(work, dep);
  work = canonical_columns(work, dep, scores);
  require_numeric_scores(work, scores);
  py::object by_metrics = mod_attr("get_gains_table_by_cust_metrics");
  py::dict tables;
  for (py::handle s : scores) {
    // Unlike the gains summary, missing scores are filled with a constant and not with the
    // object's fillna, and include_missing follows the object's setting.
    tables[s] = by_metrics(
        py::arg("data") = work, py::arg("dep") = dep, py::arg("nbins") = nbins,
        py::arg("precision") = precision, py::arg("min_bin_prop") = min_bin_prop,
        py::arg("include_missing") = include_missing, py::arg("score") = s,
        py::arg("tree_binning") = self.attr("tree_binning"), py::arg("equal_freq") = equal_freq,
        py::arg("fillna") = -999999, py::arg("spec_values") = spec_values,
        py::arg("ascending") = true, py::arg("eval_metrics") = eval_metrics,
        py::arg("metric_agg_func") = metric_agg_func, py::arg("withSummary") = withSummary);
  }
  return stack_by_score(tables);
}

// ---- variable analysis summary ----------------------------------------------------

enum class Kind { Str, Int, Float, Bool, Any };

// The object's setting behind a None argument, held to the declared type: a
// number converts for int (truncated) and float settings.
py::object fallback(py::handle self, const char* attr, Kind kind) {
  // Used only where the caller passed None. An attribute that is itself None is handed back as
  // None without a type check, and the kind Any accepts any value.
  py::object v = self.attr(attr);
  if (v.is_none() || kind == Kind::Any) return v;
  // int() and float() would parse text, so it is ruled out for both number kinds: an attribute
  // "12" raises "Expected int" and does not become 12.
  const bool text = PyUnicode_Check(v.ptr()) || PyBytes_Check(v.ptr());
  switch (kind) {
    case Kind::Str:
      // The exact check also refuses subclasses of str.
      if (!PyUnicode_CheckExact(v.ptr())) raise_expected("str", v);
      return v;
    case Kind::Bool:
      // Only True and False pass; an attribute of 1 or 0 is refused and not read as a flag.
      if (!PyBool_Check(v.ptr())) raise_expected("bool", v);
      return v;
    case Kind::Int:
      // A Python bool counts as a number, so True becomes 1. The conversion drops the fraction,
      // 10.7 giving 10, and int() itself raises for NaN or infinity.
      if (text || !PyNumber_Check(v.ptr())) raise_expected("int", v);
      return br::builtins().attr("int")(v);
    case Kind::Float:
      if (text || !PyNumber_Check(v.ptr())) raise_expected("float", v);
      return br::builtins().attr("float")(v);
    default:
      return v;
  }
}

// None is kept as it is, because run_variable_analysis_summary reads it as "take the object's
// setting"; anything else is converted at once.
py::object int_arg(const char* name, py::handle v) {
  return v.is_none() ? py::object(py::none()) : arg_int_obj(name, v);
}
py::object float_arg(const char* name, py::handle v) {
  // The optional is tested for holding a value, not for being nonzero, so 0.0 stays 0.0 and is not
  // mistaken for a setting left out.
  std::optional<double> d = br::arg_float_or_none(name, v);
  return d ? py::object(py::float_(*d)) : py::object(py::none());
}

// Checks the arguments, replaces each None by the object's attribute, puts the frame through the
// door, and builds the insight object on the frame as read. The report is then asked for on a
// second copy in which the missing values of the listed variables are filled.
py::object run_variable_analysis_summary(py::object self, py::object varlist, py::object data,
                                         py::object dep, py::object nbins, py::object equal_freq,
                                         py::object min_bin_prop, py::object precision,
                                         py::object chi2_method, py::object chi2_p,
                                         py::object init_equi_bins, py::object tree_binning,
                                         py::object include_missing, py::object missing_rate_ref,
                                         py::object seed, py::object spec_values) {
  br::arg_list("varlist", varlist);
  br::arg_str_or_none("dep", dep);
  // From here each argument is converted or refused but may stay None; the loop over settings
  // below fills those in.
  nbins = int_arg("nbins", nbins);
  equal_freq = arg_bool_or_none("equal_freq", equal_freq);
  min_bin_prop = float_arg("min_bin_prop", min_bin_prop);
  precision = int_arg("precision", precision);
  chi2_method = arg_bool_or_none("chi2_method", chi2_method);
  chi2_p = float_arg("chi2_p", chi2_p);
  init_equi_bins = int_arg("init_equi_bins", init_equi_bins);
  tree_binning = arg_bool_or_none("tree_binning", tree_binning);
  include_missing = arg_bool_or_none("include_missing", include_missing);
  seed = int_arg("seed", seed);

  // Noted before data is overwritten, since afterwards the object's frame and a passed one look
  // the same. Only the object's own frame is copied here.
  const bool own_data = data.is_none();
  data = frame_arg(self, data);
  if (own_data) data = data.attr("copy")();
  // Holds a pointer to the local argument, so that the loop can write the setting back into the
  // variable that the later calls use.
  struct Setting {
    py::object* value;
    const char* attr;
    Kind kind;
  };
  // Pairs each argument with its attribute and declared type. spec_values is not among them: it
  // has a default list and does not fall back to an attribute.
  const Setting settings[] = {
      {&dep, "dep", Kind::Str},
      {&nbins, "nbins", Kind::Int},
      {&equal_freq, "equal_freq", Kind::Bool},
      {&min_bin_prop, "min_bin_prop", Kind::Float},
      {&precision, "precision", Kind::Int},
      {&chi2_method, "chi2_method", Kind::Bool},
      {&chi2_p, "chi2_p", Kind::Float},
      {&init_equi_bins, "init_equi_bins", Kind::Int},
      {&tree_binning, "tree_binning", Kind::Bool},
      {&include_missing, "include_missing", Kind::Bool},
      {&missing_rate_ref, "missing_rate_ref", Kind::Any},
      {&seed, "seed", Kind::Int},
  };
  for (const Setting& s : settings) {
    // Only None is replaced, so an explicit 0 or False stands. With nbins left out and an
    // attribute of 10.0, nbins becomes the int 10.
    if (s.value->is_none()) *s.value = fallback(self, s.attr, s.kind);
  }

  // Applied to a passed frame as well, because dep may have come from the attribute just now and
  // has not yet been checked against this frame. The frame is again at position 1, after varlist.
  static const br::Door own(
      "Model_Review_Suite.run_variable_analysis_summary", {"varlist", "data", "dep"},
      {py::object(), py::object(), py::object()},
      br::Roles{"varlist: names exact variable in data", "data: frame", "dep: target in data"});
  data = frame_by_roles(own, {varlist, data, dep}, 1);
  // A variable that is not numbers (a date, text) is left out of the report
  // by the insight object, as any variable whose gains table raises TypeError.
  py::object insights_cls =
      orvane::bridge::import_module("Orvane.Feature.Var_Lens").attr("VarExtractionInsights");
  // Receives the unfilled frame, while the report call below receives the filled one.
  // missing_rate_ref goes in here too, so that the marker written into the gaps is the one the
  // report treats as missing.
  py::object insights = insights_cls(
      py::arg("data") = data, py::arg("dep") = dep, py::arg("plot_path") = py::none(),
      py::arg("nbins") = nbins, py::arg("equal_freq") = equal_freq,
      py::arg("min_bin_prop") = min_bin_prop, py::arg("precision") = precision,
      py::arg("chi2_method") = chi2_method, py::arg("chi2_p") = chi2_p,
      py::arg("init_equi_bins") = init_equi_bins, py::arg("tree_binning") = tree_binning,
      py::arg("include_missing") = include_missing, py::arg("seed") = seed,
      py::arg("missing_rate_ref") = missing_rate_ref, py::arg("spec_values") = spec_values);
  // Filling happens on a separate copy so that the frame held by the insight object, and the
  // caller's, keep their missing values.
  py::object filled = data.attr("copy")();
  for (py::handle v : varlist) {
    // a NaN value of a nullable float column is missing too, and filled
    br::set_column(filled, v, br::fill_missing(br::nan_as_missing(filled[v]), missing_rate_ref));
  }
  return insights.attr("get_var_analysis_report")(py::arg("data") = filled,
                                                  py::arg("varlist") = varlist,
                                                  py::arg("dep") = dep, py::arg("iv_cut") = 0);
}

}  // namespace

// Registers the methods of this group on the class. The py::arg entries are matched by position
// with the parameters of the C++ functions, so a parameter added or moved there has to be added or
// moved here too, along with its role.
void add_summaries(br::ClassBuilder& suite) {
  // the default lists, set once at load (no call of ours writes to them)
  static py::list* gains_spec = new py::list();
  // Each method has its own list, as a Python default is one object shared by all calls. The lists
  // are allocated and never deleted: a plain static object would be destroyed at process exit,
  // when the interpreter may already be gone.
  static py::list* cust_spec = new py::list();
  static py::list* report_spec = new py::list();
  suite.method(
      "run_variable_analysis_summary", &run_variable_analysis_summary, py::arg("self"),
      py::arg("varlist"), py::arg("data") = py::none(), py::arg("dep") = py::none(),
      py::arg("nbins") = py::none(), py::arg("equal_freq") = py::none(),
      py::arg("min_bin_prop") = py::none(), py::arg("precision") = py::none(),
      py::arg("chi2_method") = py::none(), py::arg("chi2_p") = py::none(),
      py::arg("init_equi_bins") = py::none(), py::arg("tree_binning") = py::none(),
      py::arg("include_missing") = py::none(), py::arg("missing_rate_ref") = py::none(),
      py::arg("seed") = py::none(), py::arg("spec_values") = *report_spec,
      br::Roles{"varlist: names exact variable in data", "data: frame", "dep: target in data",
                "nbins: count", "equal_freq: flag", "min_bin_prop: float", "precision: int",
                "chi2_method: flag", "chi2_p: float", "init_equi_bins: count", "tree_binning: flag",
                "include_missing: flag",
                "missing_rate_ref: any (the value missing values are filled with and that the "
                "report treats as missing)",
                "seed: int", "spec_values: values number"},
      R"doc(Variable analysis report of the listed variables.

Builds a ``Var_Lens.VarExtractionInsights`` with the object's binning
settings (each None argument stands for the attribute of that name) and
returns its ``get_var_analysis_report`` of ``varlist`` on a copy of the
data whose missing values of the listed variables are filled with
``missing_rate_ref``, with no IV cut-off.

Parameters
----------
varlist : list of str
    Variables to report.
data : pandas.DataFrame, optional, default None
    Frame to analyse; None: a copy of the attribute ``data``. Anything
    but a DataFrame raises TypeError naming `data`.
dep : str, optional, default None
    Target column; None: the attribute ``dep``.
nbins : int, optional, default None
    Number of bins; None: the attribute ``nbins``.
equal_freq : bool, optional, default None
    Equal-frequency bins; None: the attribute.
min_bin_prop : float, optional, default None
    Smallest share of rows in one bin; None: the attribute.
precision : int, optional, default None
    Decimal places of the bin edges; None: the attribute.
chi2_method : bool, optional, default None
    Chi-square merging of bins; None: the attribute.
chi2_p : float, optional, default None
    P-value threshold of the merging; None: the attribute.
init_equi_bins : int, optional, default None
    Initial equal-frequency bins before merging; None: the attribute.
tree_binning : bool, optional, default None
    Decision-tree cut points; None: the attribute.
include_missing : bool, optional, default None
    Missing values in a bin of their own; None: the attribute.
missing_rate_ref : object, optional, default None
    Fill value of missing values (the missing marker), any value; None:
    the attribute.
seed : int, optional, default None
    Random seed; None: the attribute ``seed``.
spec_values : list, default []
    Special values given bins of their own.

Returns
-------
pandas.DataFrame
    The variable analysis report of ``Var_Lens`` (one block of bins per
    variable with counts, bad rates, WOE and IV).

Raises
------
TypeError
    For an argument of the wrong type, or "Expected <type>, got <type>"
    for an attribute of the wrong type behind a None argument.
KeyError
    If a variable is missing from the frame.

Notes
-----
The caller's frame is not changed: the report works on copies.
)doc");
  suite.method("get_gains_summary", &get_gains_summary, py::arg("self"),
               py::arg("data") = py::none(), py::arg("grp_name") = py::none(),
               py::arg("disp") = true, py::arg("grp_disp_metric") = py::none(),
               py::arg("grp_nbins") = 5, py::arg("withSummary") = true,
               py::arg("add_func") = py::none(), py::arg("sync_range") = true,
               py::arg("spec_values") = *gains_spec, py::arg("include_missing") = false,
               py::arg("fillna") = py::none(),
               br::Roles{kScoredFrameRole, "grp_name: group in data", "disp: flag",
                         "grp_disp_metric: typed list", "grp_nbins: count", "withSummary: flag",
                         "add_func: callable", "sync_range: flag", "spec_values: values number",
                         "include_missing: any (accepted and never read)",
                         "fillna: any (handed to get_gains_table, which checks it)"},
               R"doc(Gains tables of the base score and every challenger, stacked.

Each score is binned (``Gains_Desk.get_gains_table``, ascending score
order, missing scores filled with ``fillna`` and not given a bin of their
own) with the object's ``nbins``, ``precision``, ``min_bin_prop``,
``equal_freq`` and ``tree_binning``. With ``grp_name`` each score gets
one table per value of that column with at least ``min_data_size``
rows, binned with ``grp_nbins`` bins; a score with no more than 10
positive values is left out.

Parameters
----------
data : pandas.DataFrame, optional, default None
    Frame to evaluate; None: the attribute ``data``. Binned on a copy.
    Anything but a DataFrame raises TypeError naming `data`.
grp_name : str, optional, default None
    Group column for per-group tables.
disp : bool, default True
    With ``grp_name``, display (in a notebook) one pivot per metric of
    ``grp_disp_metric``: bins as rows, group values as columns, with
    ``Grand_Total`` margins (``PROP`` is each group's share of rows per bin).
grp_disp_metric : list of str, optional, default None
    Metrics pivoted for display; None: ``['N', 'PROP', 'AVG_BAD', 'LIFT']``.
grp_nbins : int, default 5
    Bins per score in the grouped form.
withSummary : bool, default True
    End each table with the "Grand Summary" row.
add_func : callable, optional, default None
    Adds columns to each gains table; when given, every column is kept
    instead of only ``gains_display_metric_list``.
sync_range : bool, default True
    In the grouped form, bin every group on the edges of the first group.
spec_values : list, default []
    Special values of the scores, given bins of their own.
include_missing : bool, default False
    Accepted and not used: missing scores never get a bin of their own here.
fillna : float, optional, default None
    Fill value of missing scores; None: the attribute ``fillna``. Handed
    to ``get_gains_table``, which refuses a value that is no number.

Returns
-------
pandas.DataFrame
    The tables of ``[base_score] + comp_scrlist`` stacked in that order:
    columns ``_bin_num``, ``_bin_range``, the columns of
    ``gains_display_metric_list`` (``MIN``, ``MAX``, ``N``, ``PROP``,
    ``AVG_SCORE``, ``AVG_BAD``, ``CUM_BAD_PCT``, ``KS_PER_BIN``, ``LIFT``,
    ``RANK_ORDER_BUMP``), the group column in the grouped form, and
    ``score_name``. When the attribute ``data`` is None or empty: an empty
    frame indexed by (``_bin_num``, ``_bin_range``).

Raises
------
ValueError
    When the frame has several columns named like the target, a score or
    ``grp_name``.
TypeError
    For an argument of the wrong type.
KeyError
    If a score or the target is missing from the frame.
)doc");
  // The cross-risk methods are registered from here, so whoever calls add_summaries must not call
  // add_cross_risk as well.
  add_cross_risk(suite);
  suite.method("get_cust_metric_summary", &get_cust_metric_summary, py::arg("self"),
               py::arg("eval_metrics") = py::none(), py::arg("metric_agg_func") = "mean",
               py::arg("withSummary") = true, py::arg("spec_values") = *cust_spec,
               br::Roles{"eval_metrics: typed list", "metric_agg_func: text or callable",
                         "withSummary: flag", "spec_values: values number"},
               R"doc(Custom-metric gains tables of the base score and every challenger, stacked.

Each score is binned on a copy of ``data`` with the object's ``nbins``,
``precision``, ``min_bin_prop``, ``include_missing``, ``equal_freq`` and
``tree_binning`` (ascending score order, missing scores filled with
-999999) and ``metric_agg_func`` of every metric column is computed per
bin (``Gains_Desk.get_gains_table_by_cust_metrics``).

Parameters
----------
eval_metrics : list of str, optional, default None
    Metric columns; None: the attribute ``eval_metrics``. Each result
    column is named by the metric's text (a tuple's text on two-level
    columns).
metric_agg_func : str or callable, default 'mean'
    Aggregation of each metric within a bin.
withSummary : bool, default True
    End each table with the "Grand Summary" row.
spec_values : list, default []
    Special values of the scores, given bins of their own.

Returns
-------
pandas.DataFrame
    The tables of ``[base_score] + comp_scrlist`` stacked in that order,
    indexed by (``_bin_num``, ``_bin_range``), with the columns ``MIN``,
    ``MAX``, ``N``, ``AVG_SCORE``, ``AVG_BAD``, ``N_BAD``, ``N_GOOD``, one
    column per metric, and ``score_name``.

Raises
------
TypeError
    For an ``eval_metrics`` that is not a list, or "Expected list, got
    ..." when the attribute behind None is not a list.
ValueError
    When the frame has several columns named like the target or a score.
KeyError
    If a metric column is missing.
)doc");
}

}  // namespace orvane::review_suite
