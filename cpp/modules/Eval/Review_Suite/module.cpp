// Orvane.Eval.Review_Suite: the evaluation facade. Model_Review_Suite holds a
// scored frame, a target, a base score and challenger scores and compares
// them through Gains_Desk (performance summaries, gains tables, custom-metric
// gains, cross-risk tables) and the feature-analysis modules, fanned out over
// subsets, target labels and groups, or through the chainable pipeline.
#include "suite.hpp"

namespace py = pybind11;
namespace rs = orvane::review_suite;

namespace {

// This text becomes the Python docstring of the class, so its parameter list, defaults and example
// have to follow the constructor and methods when those change. The raw string keeps quotes,
// backslashes and line breaks as written.
constexpr const char* kSuiteDoc =
    R"doc(Compare a base score with challenger scores on one scored DataFrame.

A settings holder and the analyst's single entry point for score
comparisons: performance summaries (``model_perf_compare``), score-by-flag
tables (``cross_perf_eval``), gains tables (``get_gains_summary``,
``get_cust_metric_summary``), cross-risk tables
(``get_cross_risk_summary``), the variable report
(``run_variable_analysis_summary``), their fan-out over row subsets,
target labels and groups (``multi_subset_wrapper``,
``multi_ylabel_wrapper``, ``multi_group_wrapper``, ``multi_dim_eval``)
and the chainable ``pipe``. Nothing is computed at construction.

Every method reads the attributes when it runs, so an attribute changed
after construction takes effect at the next call. A method parameter
that defaults to None and names a setting (``data``, ``dep``, a binning
setting, ``missing_rate_ref``, ``fillna``, ``seed``, ``eval_metrics``,
``cross_agg_dict``) stands for the attribute of that name; a setting of
the wrong type then raises TypeError "Expected <type>, got <type>".
The scores compared are ``[base_score] + comp_scrlist``, in that order.
Scores are taken as valid where they are greater than 0.

Parameters
----------
data : pandas.DataFrame or None
    The scored frame, one row per account; stored as is (not copied).
    None leaves the frame to the methods' own `data` arguments.
dep : str
    Target column, 0/1 (1 = bad).
comp_scrlist : list of str
    Challenger score columns (the same list object is stored).
model : object, optional, default None
    Fitted classifier with ``feature_names_in_`` and ``predict_proba``,
    used only by ``get_base_score`` (stored unchecked).
base_score : str, optional, default None
    Base score column; may be set later by ``get_base_score``.
min_data_size : int, default 500
    Fewest rows of a group value in the grouped gains summary.
equal_freq : bool, default True
    Equal-frequency (True) or equal-width score bins.
precision : int, default 5
    Decimal places of the bin edges.
chi2_method : bool, default False
    Chi-square merging of bins in the variable report.
chi2_p : float, default 0.999
    P-value threshold of the chi-square merging.
init_equi_bins : int, default 500
    Initial equal-frequency bins before merging.
tree_binning : bool, default False
    Decision-tree cut points instead of quantiles.
random_seed : int, default 3407
    Random seed of the variable report (stored as the attribute ``seed``).
nbins : int, default 10
    Number of bins.
min_bin_prop : float, default 0.05
    Smallest share of rows in one bin (0 to 1).
include_missing : bool, default True
    Missing values in a bin of their own.
missing_rate_ref : object, default -99999999
    Missing-value marker handed to the variable report and the cross-risk
    summary; any object is stored as given.
excel_path : str, optional, default None
    Path of an Excel workbook for the facade's writer.
fillna : object, default -999999
    Fill value of missing scores in the gains summary (stored as given;
    the gains table checks it when the summary is made).
spec_values : object, default []
    Special values; stored only, whatever they are (the methods take
    their own).

Attributes
----------
eval_metrics : list of str
    Metric columns of the custom-metric gains; default ``['age',
    'monthlyincome', 'education', 'credit_limit']``.
cross_agg_dict : dict
    Column -> ``['count', function]`` aggregations of the cross-risk
    summary; default for ``is_dpd7`` (rate), ``credit_limit``,
    ``monthlyincome`` and ``education`` (mean of the positive values).
subset_condition_dict : dict of str to str
    Named row subsets as pandas query conditions (``''`` = every row);
    default ``Overall``, ``AE``, ``NON_AE``, ``FT``, ``NON_FT``,
    ``NON_FT_AE`` on the column ``aprvvrsn_2``.
eval_ylabels : list of str
    Alternative target columns; default ``['is_dpd7']``.
grp_namelist : list of str
    Group columns; default ``['sample_ind_fnl', 'aprvvrsn_2',
    'week_start_date']``.
gains_display_metric_list : list of str
    Gains-table columns kept by ``get_gains_summary``.
udf : Utility_Functions
    Helpers of the aggregation functions.

Raises
------
TypeError
    "Argument 'dep' has incorrect type (expected str, got NoneType)" and
    the like, for a parameter of the wrong declared type.

Nothing else is checked here: a frame, target or score column that is
missing or unusable is refused by the method that reads it (so
`base_score` may name the column ``get_base_score`` writes later, and
`data` may be assigned after construction).

Notes
-----
The default settings name columns of one particular portfolio
(``aprvvrsn_2``, ``is_dpd7`` ...); on other data, pass the method's
own arguments or assign the attributes. The fan-out methods and the
pipeline work by putting slices into ``data`` (and ``dep``) while they
run, so one object serves one caller at a time.

Examples
--------
>>> import numpy as np, pandas as pd
>>> from Orvane.Eval.Review_Suite import Model_Review_Suite
>>> rng = np.random.default_rng(1)
>>> bad = rng.integers(0, 2, 2000)
>>> df = pd.DataFrame({"bad": bad,
...                    "score_a": 0.5 * bad + rng.uniform(0.01, 1, 2000),
...                    "score_b": 0.1 * bad + rng.uniform(0.01, 1, 2000)})
>>> suite = Model_Review_Suite(df, dep="bad", comp_scrlist=["score_b"],
...                            base_score="score_a")
>>> perf = suite.model_perf_compare()
>>> perf["score_name"].tolist()
['score_a', 'score_b']
>>> bool(perf["AUC"].iloc[0] > perf["AUC"].iloc[1])
True
>>> gains = suite.get_gains_summary(disp=False)
>>> gains["score_name"].unique().tolist()
['score_a', 'score_b']
)doc";

}  // namespace

// Runs when Python first imports the module. The name given to the macro must match the last part
// of the import name, because Python looks for an initialisation function derived from it. An
// exception from a step in the body makes the import fail.
PYBIND11_MODULE(Review_Suite, m) {
  // Set before anything else in the body, so that code called from the builders below can already
  // reach the module through it. Allocating it on the heap avoids a static destructor that would
  // touch a Python object after the interpreter has shut down.
  rs::g_module = new py::module_(m);  // lives as long as the process, like the module
  m.doc() = "Evaluation facade: comparisons of a base score with challenger scores.";

  // Libraries are published as module attributes, so other files can fetch them by name at run
  // time; a failed import of one of them stops the load here and not at the first method call.
  m.attr("pd") = orvane::bridge::import_module("pandas");
  m.attr("np") = orvane::bridge::import_module("numpy");
  // `multi_dim_eval` depends on this name: it asks for "inspect" when it tests whether an
  // evaluation declares `grp_name`.
  m.attr("inspect") = orvane::bridge::import_module("inspect");
  py::module_ typing = orvane::bridge::import_module("typing");
  // Copies each listed name from `typing` onto the module under the same name, so that it can be
  // imported from here as well.
  for (const char* name : {"List", "Dict", "Optional", "Callable", "Any", "Union"}) {
    m.attr(name) = typing.attr(name);
  }
  // Gains_Desk is imported while this module loads, so it must not itself need this module at its
  // own import, or the two would wait on each other half built.
  py::module_ gains = orvane::bridge::import_module("Orvane.Eval.Gains_Desk");
  // The four table functions are copied under their own names. `get_cross_risk_summary` fetches
  // "cross_risk" by that text, so renaming an entry here breaks the method when it is called, not
  // when the code is built.
  for (const char* name :
       {"get_perf_summary", "get_gains_table", "get_gains_table_by_cust_metrics", "cross_risk"}) {
    m.attr(name) = gains.attr(name);
  }
  m.attr("logging") = orvane::bridge::import_module("logging");
  // The logger takes the same module name that the suite class is given below, so log settings
  // made for that name apply to the facade's messages.
  m.attr("logger") = orvane::bridge::get_logger(rs::kModuleName);

  // The pipeline class and the helper class are put on the module before the suite is assembled,
  // so both names exist by the time a suite can be created.
  m.attr("EvaluationPipeline") = rs::build_pipeline();
  m.attr("Utility_Functions") = rs::build_utility_functions();

  // One builder gathers the whole class. It is passed by reference to the functions below, each of
  // which adds its own group of methods, so the class can be spread over several source files.
  orvane::bridge::ClassBuilder suite("Model_Review_Suite", rs::kModuleName, py::tuple(), kSuiteDoc);
  rs::add_construction(suite);
  // The fan-out methods use `model_perf_compare` from the finished class whenever no evaluation is
  // given, so that name has to be registered on the same builder.
  rs::add_comparisons(suite);
  rs::add_summaries(suite);
  // `multi_dim_eval` reaches the subset and label wrappers through the instance, which works
  // because all of them are added to this one class.
  rs::add_fanout(suite);
  rs::add_pipe(suite);
  // Comes last, after every group of methods has been added, and puts the finished class on the
  // module.
  suite.build_into(m);
}
