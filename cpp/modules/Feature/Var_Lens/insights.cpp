// VarExtractionInsights: one set of binning settings; the variable analysis
// report (each variable's gains summary from Gains_Desk, the variables whose
// IV reaches the cut, joined with their descriptive statistics), the WOE
// charts through the Odds_Keeper workflow, and a folder removal helper.
#include "bridge/frames/fill.hpp"
#include "bridge/frames/frame_set.hpp"
#include "var_lens.hpp"

#include "bridge/files/paths.hpp"

namespace orvane::varlens {

namespace {
using bridge::pandas;

// Names the report's columns in output order, in the lower-case spelling they have after the join.
// The attribute, N_ALL, N, MISSING_RATE, MIN, MEAN and MAX columns come from the descriptive
// statistics, and the gains summary has to supply the rest. get_var_analysis_report selects by
// these names at the end, so a name that neither side provides raises KeyError there.
const char* const kReportColumns[] = {"var",           "n_all", "n",      "ks_in_gains",
                                      "lift_in_gains", "iv",    "n_bump", "missing_rate",
                                      "min",           "mean",  "max",    "n_bins"};

// Stores the settings as attributes and computes nothing. Both operations read the attributes
// again when they run, so a setting changed on the instance takes effect at the next call. The
// target name is checked later, by check_target, against the frame of that call.
py::object init_insights(py::object self, py::object data, py::object dep, py::object plot_path,
                         py::object nbins, py::object equal_freq, py::object min_bin_prop,
                         py::object precision, py::object chi2_method, py::object chi2_p,
                         py::object init_equi_bins, py::object tree_binning,
                         py::object include_missing, py::object seed, py::object missing_rate_ref,
                         py::object spec_values) {
  // Kept only (both operations take their own frame), so None passes.
  bridge::arg_frame_or_none("data", data);
  self.attr("data") = data;
  self.attr("dep") = dep;
  self.attr("plot_path") = plot_path;
  self.attr("nbins") = nbins;
  self.attr("equal_freq") = equal_freq;
  self.attr("min_bin_prop") = min_bin_prop;
  self.attr("precision") = precision;
  self.attr("chi2_method") = chi2_method;
  self.attr("chi2_p") = chi2_p;
  self.attr("init_equi_bins") = init_equi_bins;
  self.attr("tree_binning") = tree_binning;
  self.attr("include_missing") = include_missing;
  self.attr("seed") = seed;
  self.attr("missing_rate_ref") = missing_rate_ref;
  // None becomes a new list for each instance, so two instances built with the default do not
  // share one mutable list. A list given by the caller is stored itself, so later changes to it
  // show up here.
  self.attr("spec_values") = spec_values.is_none() ? py::object(py::list()) : spec_values;
  return py::none();
}

// A path that would delete more than the folder it names (a symbolic link,
// the working directory or a folder above it, the home folder, the root) is
// refused with ValueError before anything is deleted; any failure of the
// removal itself (missing folder, permissions, a file in use) is ignored.
py::object remove_folder(py::object file_path) {
  bridge::paths::remove_folder_tree(file_path, "file_path", bridge::paths::RemovalErrors::kIgnore);
  return py::none();
}

// The target a report or chart reads (the call's, or the one the constructor
// stored unchecked): a column of the call's frame holding a 0/1 target,
// refused in the door's words before any variable is binned.
void check_target(py::handle data, py::handle dep) {
  // This test has to come before the target's values are read, so that an absent column gives this
  // message and not a bare lookup error. The name goes in through repr, which quotes text: a
  // missing y reads "dep 'y' is not a column of data".
  if (!bridge::arg_bool(data.attr("columns").attr("__contains__")(dep))) {
    const std::string msg = "dep " + py::repr(dep).cast<std::string>() + " is not a column of data";
    PyErr_SetString(PyExc_KeyError, msg.c_str());
    throw py::error_already_set();
  }
  bridge::require_numeric_target(data, dep);
}

// The frame the statistics read: boolean columns and categoricals of numbers,
// which the gains table bins as numbers, as their float64 copies (the grouped
// statistics would describe them as categories, without MIN, MEAN or MAX).
// The caller's frame is not changed.
py::object numbers_for_stats(py::object data, const py::list& vars) {
  py::object types = pandas().attr("api").attr("types");
  // Starts as another reference to the caller's frame. When no listed column needs converting,
  // that same frame is returned and nothing is copied.
  py::object out = data;
  for (py::handle var : vars) {
    py::object col = data[var];
    // Selecting a name that occurs twice in the frame gives a DataFrame, which has no single dtype
    // to test; such a selection is left as it is.
    if (!py::isinstance(col, pandas().attr("Series"))) continue;
    py::object dtype = col.attr("dtype");
    const bool as_category = py::isinstance(dtype, pandas().attr("CategoricalDtype"));
    // Only categorical and boolean columns go further. Plain numeric columns are already described
    // with MIN, MEAN and MAX, so they need no conversion.
    if (!as_category && !bridge::arg_bool(types.attr("is_bool_dtype")(dtype))) continue;
    // Drops out categoricals whose categories are not numbers, such as text labels, which have no
    // float64 form.
    if (!bridge::is_number_dtype(col)) continue;
    // The copy is made once, at the first column that needs it; after that `out` is no longer
    // `data` and the test fails. A shallow copy is enough because the assignment below replaces a
    // whole column of the copy and does not write into values shared with the caller.
    if (out.is(data)) out = data.attr("copy")(py::arg("deep") = false);
    out.attr("__setitem__")(var, bridge::as_double_column(col).array);
  }
  return out;
}

// Works in three stages: one gains summary per usable variable, then a filter and sort on IV, then
// a join with statistics computed for the surviving variables only. The argument checks run first,
// so a wrong frame, list, target or cut is refused before get_gains_table touches the caller's
// frame.
py::object get_var_analysis_report(py::object self, py::object data, py::object varlist,
                                   py::object dep, py::object iv_cut) {
  bridge::arg_frame("data", data);
  bridge::arg_name_list("varlist", varlist);
  // A target named in the call wins over the instance's one. Whichever is chosen goes through the
  // same check against this frame.
  if (dep.is_none()) dep = self.attr("dep");
  check_target(data, dep);
  // The cut as a number; it selects rows by a boolean mask (never a query text).
  PyObject* cut_raw = PyNumber_Float(iv_cut.ptr());
  // A null result means the conversion has already set a Python exception; error_already_set picks
  // that one up, so the caller sees Python's own error for the bad cut.
  if (!cut_raw) throw py::error_already_set();
  // PyNumber_Float returns a new reference, so it is stolen; borrowing it would leak one float per
  // call.
  py::object cut = py::reinterpret_steal<py::object>(cut_raw);
  // Resolved on each call and before the loop, so a missing Gains_Desk or function ends the report
  // at once instead of after some variables have been binned.
  py::object get_gains_table = import_name("Orvane.Eval.Gains_Desk", "get_gains_table");
  py::handle pd = pandas();

  py::list summaries;
  // tqdm is read from the module object at call time, so a replacement assigned to the module's
  // `tqdm` attribute is used by the next report.
  for (py::handle var : module().attr("tqdm")(varlist)) {
    // A NaN value of a nullable float column is missing, not a distinct value.
    py::object distinct = bridge::nan_as_missing(data[var]).attr("nunique")();
    // nunique leaves missing values out of the count. A column of 0, 0, NaN counts 1 and is
    // skipped, an entirely missing one counts 0 and is skipped, and 0, 1, NaN counts 2 and is
    // binned. The column lookup stands outside the try block, so a variable absent from the frame
    // ends the report with its KeyError.
    if (py::int_(distinct).cast<long long>() <= 1) continue;
    try {
      // Binned as numbers: a date or text column is skipped like any
      // variable whose gains table raises TypeError.
      bridge::require_numeric_column(data, var);
      py::object s = get_gains_table(
          py::arg("data") = data, py::arg("dep") = dep, py::arg("nbins") = self.attr("nbins"),
          py::arg("precision") = self.attr("precision"),
          py::arg("min_bin_prop") = self.attr("min_bin_prop"),
          py::arg("include_missing") = self.attr("include_missing"), py::arg("score") = var,
          py::arg("equal_freq") = self.attr("equal_freq"),
          py::arg("chi2_method") = self.attr("chi2_method"),
          py::arg("chi2_p") = self.attr("chi2_p"),
          py::arg("init_equi_bins") = self.attr("init_equi_bins"),
          py::arg("fillna") = self.attr("missing_rate_ref"),
          py::arg("spec_values") = self.attr("spec_values"), py::arg("retSummary") = true,
          py::arg("tree_binning") = self.attr("tree_binning"),
          py::arg("random_state") = self.attr("seed"), py::arg("ascending") = true);
      // Writes the variable's name on the rows of its summary. After the concatenation this column
      // is what tells the summaries apart, and it is the left key of the join with the statistics.
      s.attr("__setitem__")("var", bridge::every_row(s, var));
      summaries.append(s);
    } catch (py::error_already_set& e) {
      // Only TypeError means "skip this variable". Any other exception, such as a ValueError
      // raised while binning, is thrown on and ends the whole report.
      if (!e.matches(PyExc_TypeError)) throw;
    }
  }
  // concat raises ValueError on an empty list, which is what happens when every variable was
  // skipped. The stable sort keeps variables of equal IV in varlist order: a at 0.2, b at 0.5 and
  // c at 0.2 come out as b, a, c.
  py::object report = pd.attr("concat")(summaries).attr("sort_values")(
      "IV", py::arg("ascending") = false, py::arg("kind") = "stable");
  // The cut is compared with the unrounded IV and rounding follows. With a cut of 0.01, an IV of
  // 0.00996 is dropped although it would round to 0.01, while 0.01004 is kept and shown as 0.01.
  // An IV equal to the cut is kept; a NaN IV compares false and is dropped.
  py::object kept = report[report["IV"].attr("__ge__")(cut)].attr("round")(4);
  py::list passing(kept["var"].attr("tolist")());
  // Statistics are computed for the passing variables only, on a frame whose booleans and numeric
  // categories have been turned into floats, so that they get MIN, MEAN and MAX as well.
  py::object stats = module().attr("proc_means_by_grp")(
      numbers_for_stats(data, passing), passing,
      py::arg("spec_missing_value") = self.attr("missing_rate_ref"));
  // With no survivor the report still has to come out as an empty frame with its usual columns.
  // Renaming `index` to `attribute` gives the selection and the join below the key column they ask
  // for.
  if (py::len(passing) == 0) {
    // Prints the cut as the caller wrote it, not the converted float: a cut given as 1 appears as
    // "1", not "1.0".
    bridge::log_info(module().attr("logger"),
                     "WARNING: No variable with IV >= " + bridge::py_str(iv_cut));
    py::dict rename;
    rename["index"] = "attribute";
    stats = stats.attr("rename")(py::arg("columns") = rename);
  }
  py::list stat_cols;
  // Takes just the statistics the report shows, plus the join key. A further column whose name
  // also occurs in the gains summary would be renamed by merge with the suffixes _x and _y, and
  // the final selection would no longer find it.
  for (const char* c : {"attribute", "N_ALL", "N", "MISSING_RATE", "MIN", "MEAN", "MAX"}) {
    stat_cols.append(c);
  }
  // The left join keeps the rows and the IV order of `kept`. A variable without a matching
  // statistics row would stay in the report with NaN in those columns.
  py::object joined = kept.attr("merge")(stats[stat_cols], py::arg("how") = "left",
                                         py::arg("left_on") = "var",
                                         py::arg("right_on") = "attribute");
  py::list lower;
  // Both sources use upper-case letters in column names, for example IV and N_ALL, while
  // kReportColumns is lower case; this step makes the two agree.
  for (py::handle c : joined.attr("columns")) lower.append(c.attr("lower")());
  joined.attr("columns") = lower;
  py::list out_cols;
  for (const char* c : kReportColumns) out_cols.append(c);
  // Selecting by list fixes the column order and drops helpers such as the join key `attribute`.
  return joined[out_cols];
}

// Before any chart is drawn: every variable is numbers (a date or text would
// be binned by the workflow as numbers, or fail deep inside it).
void check_chart_variables(py::handle filled, py::handle varlist) {
  for (py::handle var : varlist) bridge::require_numeric_column(filled, var);
}

// Order matters here: chart folder, target, filled copy, variable types, and only then fit,
// transform and charts. Bad arguments are thus refused before the costly fit and before any file
// is written.
py::object plot_woe(py::object self, py::object data, py::object varlist, py::object plot_group,
                    py::object plot_dirname, py::object plot_path) {
  bridge::arg_frame("data", data);
  bridge::arg_name_list("varlist", varlist);
  // The call's folder takes precedence over the one stored on the instance.
  py::object root = plot_path.is_none() ? py::object(self.attr("plot_path")) : plot_path;
  // Without a root there is no chart folder to write to: refused before any
  // variable is binned (the path would fail only after the fit).
  if (root.is_none()) {
    PyErr_SetString(PyExc_TypeError,
                    "plot_woe needs a chart folder: plot_path is None in the call and in the "
                    "instance");
    throw py::error_already_set();
  }
  py::object odds_keeper = import_name("Orvane.WOE.Odds_Keeper", "Odds_Keeper");
  // There is no target argument in this method, unlike the report; the column is the instance's
  // `dep`, looked up in the frame of this call.
  check_target(data, self.attr("dep"));
  py::object missing = self.attr("missing_rate_ref");
  // The copy read under the missing-value rule, so a NaN value of a nullable
  // float column is filled like any missing value.
  py::object filled = bridge::frame_nan_as_missing(data).attr("copy")();
  // Only the listed variables are filled, so the target and the group column keep their missing
  // cells. The writes go to the copy made just above, which is why the caller's frame stays as it
  // was. A variable that the frame lacks raises KeyError at this lookup.
  for (py::handle v : varlist)
    bridge::set_column(filled, v, bridge::fill_missing(filled[v], missing));
  // Checks the filled copy, since that is the frame the workflow bins, and goes through the whole
  // list before the workflow object is created.
  check_chart_variables(filled, varlist);
  // The workflow takes the same missing-value reference as the filled cells,
  // so those cells are binned as missing.
  py::object keeper = odds_keeper(py::arg("train_data") = filled, py::arg("varlist") = varlist,
                                  py::arg("dep") = self.attr("dep"),
                                  py::arg("graph_save_dir") = root,
                                  py::arg("missing_ref_value") = missing);
  // None tells the fit to do no chi-square merging. When it is on, the pair must be in the order
  // starting bins, confidence level; the constructor defaults give (5000, 0.9).
  py::object chi2_config = py::none();
  if (bridge::arg_bool(self.attr("chi2_method"))) {
    chi2_config = py::make_tuple(self.attr("init_equi_bins"), self.attr("chi2_p"));
  }
  // The fit gets no separate tree flag, so the seed doubles as the switch: None when tree_binning
  // is off, otherwise the stored seed, 3407 by default.
  py::object tree_seed = bridge::arg_bool(self.attr("tree_binning")) ? py::object(self.attr("seed"))
                                                                     : py::object(py::none());
  keeper.attr("fit")(py::arg("nbins") = self.attr("nbins"),
                     py::arg("equal_freq") = self.attr("equal_freq"),
                     py::arg("min_bin_prop") = self.attr("min_bin_prop"),
                     py::arg("precision") = self.attr("precision"),
                     py::arg("chi2_config") = chi2_config, py::arg("tree_binning_seed") = tree_seed,
                     py::arg("include_missing") = self.attr("include_missing"),
                     py::arg("spec_values") = self.attr("spec_values"));
  // Transforms the same filled frame the fit was given, so its missing cells carry the reference
  // value the bins were built with. The charts need this transformed frame, hence the order fit,
  // transform, plot.
  py::object woe = keeper.attr("transform")(py::arg("data") = filled);
  // The root folder was handed over when the keeper was created; here only the sub-folder name and
  // the optional group column are added.
  keeper.attr("plot_bivar_graph")(woe, py::arg("group") = plot_group,
                                  py::arg("dirname") = plot_dirname);
  return py::none();
}

}  // namespace

namespace {

// The defaults quoted in this text repeat the py::arg values in def_insights, and the attribute
// list repeats what init_insights sets. A change to either has to be made here too.
constexpr const char* kInsightsDoc =
    R"doc(Variable analysis with one set of binning settings: the variable analysis report and WOE charts.

Parameters
----------
data : pandas.DataFrame or None
    Frame the analysis is meant for (kept as given, not copied; the
    methods take their own ``data``). Anything but a DataFrame or None
    raises TypeError naming it.
dep : str
    Name of the 0/1 target column (1 = bad); stored as given. Each method
    reads it from the frame it is given, where a missing column (KeyError)
    or values other than 0/1 (ValueError) are refused naming it.
plot_path : str or None
    Folder below which ``plot_woe`` writes its chart folders; None when
    every ``plot_woe`` call names its own.
nbins : int, default 10
    Number of bins.
equal_freq : bool, default True
    Equal-frequency cut points when true, equal-width otherwise.
min_bin_prop : float, default 0.05
    Smallest share of rows a bin may hold (0 to 1).
precision : int, default 5
    Decimals of the cut points in the interval labels.
chi2_method : bool, default False
    Whether adjacent bins are merged by chi-square test.
chi2_p : float, default 0.9
    Confidence level of the chi-square merging.
init_equi_bins : int, default 5000
    Number of equal-frequency bins the chi-square merging starts from.
tree_binning : bool, default True
    Whether cut points come from a decision tree.
include_missing : bool, default True
    Whether missing values form a bin of their own.
seed : int, default 3407
    Random seed of the decision-tree binning.
missing_rate_ref : float, default -999999
    Value that stands for a missing value (the binning's fill value and
    the value the statistics count as missing).
spec_values : list of float, default None
    Special values that each get a bin of their own; None: [].

Attributes
----------
data, dep, plot_path, nbins, equal_freq, min_bin_prop, precision, chi2_method, chi2_p, init_equi_bins, tree_binning, include_missing, seed, missing_rate_ref, spec_values
    The arguments, as given (``spec_values`` None becomes []).
)doc";

constexpr const char* kRemoveFolderDoc =
    R"doc(Remove a folder tree, ignoring the errors of the removal.

Parameters
----------
file_path : str, bytes or os.PathLike
    Folder to delete with everything in it.

Returns
-------
None

Raises
------
ValueError
    When ``file_path`` is a symbolic link (also written with a trailing
    separator), the working directory or a folder holding it, the home
    folder or the root; raised before anything is deleted. Every other
    failure (a missing folder, a file, a permission error) is ignored.

Side effects
------------
Deletes the folder ``file_path`` and its content.
)doc";

// The column list under Returns mirrors kReportColumns, and the defaults mirror the registration
// of the method below; keep them in step.
constexpr const char* kReportDoc =
    R"doc(Variable analysis report: gains summary, IV and descriptive statistics of every variable whose IV reaches a cut.

Each variable of ``varlist`` with more than one distinct value is binned by
``get_gains_table`` of ``Gains_Desk`` with the instance's settings (a
variable whose gains table raises TypeError is skipped); the variables whose
IV reaches ``iv_cut`` are joined with their ``proc_means_by_grp``
statistics. A tqdm progress bar runs over ``varlist``.

Parameters
----------
data : pandas.DataFrame
    Frame holding the variables and the target.
varlist : list of str
    Variables to analyse.
dep : str, default None
    Target column; None means the instance's ``dep``.
iv_cut : float, default 0.01
    Smallest IV a variable needs to be reported.

Returns
-------
pandas.DataFrame
    One row per kept variable, by IV descending, numbers rounded to 4
    decimals; columns ``var``, ``n_all``, ``n``, ``ks_in_gains``,
    ``lift_in_gains``, ``iv``, ``n_bump`` (rank-order bumps), ``missing_rate``,
    ``min``, ``mean``, ``max``, ``n_bins``. Empty (same columns) when no
    variable reaches the cut.

Raises
------
ValueError
    When no variable of ``varlist`` has two distinct values (nothing to
    report), or the target column
    holds values that are not numbers (the message names it and the
    values found).
TypeError
    When ``data`` is not a DataFrame, ``varlist`` is a str (a list of
    names is expected) or ``iv_cut`` is not a number (text included).
KeyError
    When ``data`` lacks a variable or the target.

Notes
-----
A variable that is not numeric (text, dates) is skipped like any
variable whose gains table raises TypeError. A NaN value held by a
nullable float column counts as missing.

Side effects
------------
``get_gains_table`` adds the columns ``_bin_num`` and ``_bin_range`` to
``data`` (the caller's frame) and overwrites columns of those names. When
no variable reaches the cut, logs "WARNING: No variable with IV >= <cut>"
at info level through the module logger.
)doc";

// The default sub-folder named here is set by the py::arg value in def_insights, not in plot_woe
// itself.
constexpr const char* kPlotWoeDoc =
    R"doc(Write the bivariate WOE charts of variables through the Odds_Keeper workflow.

An ``Odds_Keeper`` is fitted with the instance's binning settings on a copy
of ``data`` whose missing values are filled with ``missing_rate_ref``; the
copy is transformed and charted.

Parameters
----------
data : pandas.DataFrame
    Frame holding the variables, the target and ``plot_group``; not
    changed.
varlist : list of str
    Variables to chart.
plot_group : str, default None
    Group column for the charts by group; None: reference charts only.
plot_dirname : str, default 'var_analysis_plot'
    Sub-folder of the chart folder that receives the files.
plot_path : str, default None
    Chart folder; None means the instance's ``plot_path``.

Returns
-------
None

Raises
------
KeyError
    When ``data`` lacks a variable or the instance's target column
    (``dep``).
TypeError
    When ``data`` is not a DataFrame, ``varlist`` is a str (a list of
    names is expected), a variable is not numeric (text, dates; the
    message names it and its dtype), or ``plot_path`` is None in the call
    and in the instance (no chart folder; before anything is fitted).
ValueError
    When a variable has no value that is neither missing nor
    ``missing_rate_ref`` (nothing to chart; the message names it), or
    the target column holds values that are not numbers.
FileNotFoundError
    When the folder ``plot_path/plot_dirname`` does not exist.

Side effects
------------
Writes ``<var>.png`` and, with ``plot_group``, ``<var>_<plot_group>.png``
into ``plot_path/plot_dirname``, overwriting files of those names.
)doc";
}  // namespace

// The target column is only stored: each report and chart reads it from the
// frame that call is given (the instance's frame may lack it, or be None).
constexpr const char* kStoredDepRole =
    "dep: any (the target column's name, stored; each report or chart checks it against the "
    "frame it is given)";

// Called while the module loads, after the module object, tqdm, proc_means_by_grp and the logger
// have been put in place. The methods look those names up when they run, through module().
void def_insights(py::module_& m) {
  bridge::ClassBuilder cb("VarExtractionInsights", kModuleName, py::tuple(), kInsightsDoc);
  // data, dep and plot_path have no default and must be given, though data and plot_path may be
  // None. Each Roles entry begins with the name of the argument it describes, so renaming an
  // argument means changing its py::arg and its entry together.
  cb.method(
      "__init__", &init_insights, py::arg("self"), py::arg("data"), py::arg("dep"),
      py::arg("plot_path"), py::arg("nbins") = 10, py::arg("equal_freq") = true,
      py::arg("min_bin_prop") = 0.05, py::arg("precision") = 5, py::arg("chi2_method") = false,
      py::arg("chi2_p") = 0.9, py::arg("init_equi_bins") = 5000, py::arg("tree_binning") = true,
      py::arg("include_missing") = true, py::arg("seed") = 3407,
      py::arg("missing_rate_ref") = -999999, py::arg("spec_values") = py::none(),
      orvane::bridge::Roles{"chi2_method: flag", "chi2_p: number", "data: frame keep",
                            kStoredDepRole, "equal_freq: flag", "include_missing: flag",
                            "init_equi_bins: count", "min_bin_prop: number",
                            "missing_rate_ref: number", "nbins: count",
                            "plot_path: path or option None", "precision: number", "seed: seed",
                            "spec_values: values number", "tree_binning: flag"});
  // Registered as static: the function takes only the path and uses no setting of an instance.
  cb.static_method(
      "remove_folder", &remove_folder, py::arg("file_path"),
      orvane::bridge::Roles{"file_path: any (a folder path: str, bytes or os.PathLike)"},
      py::doc(kRemoveFolderDoc));
  // The `inout` in the role of `data` records that the report writes into the caller's frame;
  // plot_woe works on a copy and has a plain `frame` role.
  cb.method("get_var_analysis_report", &get_var_analysis_report, py::arg("self"), py::arg("data"),
            py::arg("varlist"), py::arg("dep") = py::none(), py::arg("iv_cut") = 0.01,
            orvane::bridge::Roles{"data: frame inout target=self.dep", "dep: target in data",
                                  "iv_cut: number", "varlist: names variable in data"},
            py::doc(kReportDoc));
  cb.method("plot_woe", &plot_woe, py::arg("self"), py::arg("data"), py::arg("varlist"),
            py::arg("plot_group") = py::none(), py::arg("plot_dirname") = "var_analysis_plot",
            py::arg("plot_path") = py::none(),
            orvane::bridge::Roles{"data: frame target=self.dep", "plot_dirname: path",
                                  "plot_group: group in data", "plot_path: path",
                                  "varlist: names variable in data"},
            py::doc(kPlotWoeDoc));
  // Comes last, once the methods have been handed to the builder, because this call puts the class
  // into the module.
  cb.build_into(m);
}

}  // namespace orvane::varlens
