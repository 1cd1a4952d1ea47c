// FeatureSelectionAnalyzer: three screens of candidate features before a
// logistic-regression fit (chi-square test against the target, variance
// inflation factors, pairwise-correlation filter). The statistics come from
// scikit-learn, statsmodels and pandas, imported inside each method.
#include "bridge/runtime/lib_threads.hpp"
#include "modules/Model/Logit_Kit/logit.hpp"

namespace orvane::logit_kit {

namespace br = orvane::bridge;

namespace {

// a < b, a > b through Python's operators (element-wise on arrays and series).
py::object compare(const char* op, py::handle a, py::handle b) {
  // The name in op is looked up on Python's operator module at call time, so it must be a function
  // name such as "lt" or "gt", not a symbol. With an array or series on the left, the result is a
  // boolean mask rather than one truth value.
  return br::lazy_import("operator").attr(op)(a, b);
}

// All state lives in Python attributes on the instance. The level is only stored here and is read
// when chi2_selection runs, so changing it later affects the next run and leaves an existing table
// as it was.
void init(py::object self, py::object significance_level) {
  py::setattr(self, "significance_level", significance_level);
  py::setattr(self, "selected_features_", py::none());
  py::setattr(self, "chi2_results_", py::none());
}

// Scores the features on a scaled copy, builds one table row per feature, then stores both the
// table and the names that passed. The input checks come first, so refused input leaves the
// results of the previous run in place.
py::object chi2_selection(py::object self, py::object data, py::object feature_cols,
                          py::object target_col) {
  br::arg_frame("data", data);
  br::arg_name_list("feature_cols", feature_cols);
  refuse_date_variables(data, feature_cols);
  require_target(data, target_col);
  py::object chi2 = orvane::bridge::import_module("sklearn.feature_selection").attr("chi2");
  py::object scaler_cls =
      orvane::bridge::import_module("sklearn.preprocessing").attr("MinMaxScaler");
  // Filling comes before scaling, so the 0 takes part in each column's range: 10, 20 and a missing
  // value become 10, 20, 0 and scale to 0.5, 1, 0.
  py::object x = data[feature_cols].attr("fillna")(0);
  py::object y = data[target_col];
  // The chi-square statistic needs non-negative input, and min-max scaling provides it even for
  // columns with negative values.
  py::object scaled = scaler_cls().attr("fit_transform")(x);
  py::tuple res = chi2(scaled, y);
  py::object p_values = res[1];
  py::dict cols;
  // Names and statistics are paired by position: chi2 returns its arrays in the column order of x,
  // which is the order of feature_cols. Sorting has to wait until they sit in one table.
  cols["feature"] = feature_cols;
  cols["chi2"] = res[0];
  cols["p_value"] = p_values;
  // The comparison is strict, so a p-value equal to the level is not selected. A constant feature
  // scales to all zeros and gets a NaN p-value, which compares false and also leaves it out.
  cols["selected"] = compare("lt", p_values, self.attr("significance_level"));
  py::object table = br::pandas()
                         .attr("DataFrame")(cols)
                         .attr("sort_values")("chi2", py::arg("ascending") = false)
                         .attr("reset_index")(py::arg("drop") = true);
  // The instance and the caller share this one table object, so an in-place edit of the returned
  // frame also shows in chi2_results_.
  py::setattr(self, "chi2_results_", table);
  py::object picked = table.attr("__getitem__")(table["selected"]);
  // The names follow the sorted table, largest statistic first, not the order of feature_cols.
  py::setattr(self, "selected_features_", picked["feature"].attr("tolist")());
  return table;
}

// Regresses each column on the others and reports 1 / (1 - R²), so an R² of 0.9 gives a factor of
// 10. Nothing is kept on the instance.
py::object compute_vif(py::object /*self*/, py::object data) {
  br::arg_frame("data", data);
  refuse_date_variables(data, data.attr("columns"));
  py::object vif = orvane::bridge::import_module("statsmodels.stats.outliers_influence")
                       .attr("variance_inflation_factor");
  py::object values = data.attr("fillna")(0).attr("values");
  const std::size_t k = py::len(data.attr("columns"));
  // One least-squares fit per column: small fits, one library thread each.
  py::list factors;
  br::with_library_threads_limited([&] {
    // The index i names the column being explained within the full matrix, so factors fills in
    // column order and lines up with data.columns below.
    for (std::size_t i = 0; i < k; ++i) factors.append(vif(values, i));
  });
  py::dict cols;
  cols["feature"] = data.attr("columns");
  cols["VIF"] = factors;
  return br::pandas()
      .attr("DataFrame")(cols)
      .attr("sort_values")("VIF", py::arg("ascending") = false)
      .attr("reset_index")(py::arg("drop") = true);
}

// Looks at each pair of columns once, through the upper triangle of the absolute correlation
// matrix, and returns names without storing anything on the instance.
py::object correlation_filter(py::object /*self*/, py::object data, py::object threshold) {
  br::arg_frame("data", data);
  // pandas would correlate dates as their integer stamps.
  refuse_date_variables(data, data.attr("columns"));
  py::handle np = br::numpy();
  // Missing values are not filled here: pandas leaves them out pair by pair. The absolute value
  // makes a correlation of -0.9 count like 0.9.
  py::object corr = data.attr("corr")().attr("abs")();
  // Starting at k = 1 leaves out the diagonal, where each column's correlation of 1 with itself
  // would exceed a threshold such as 0.8. The cast is needed because where expects a boolean
  // condition.
  py::object mask = np.attr("triu")(np.attr("ones")(corr.attr("shape")), py::arg("k") = 1)
                        .attr("astype")(br::builtins().attr("bool"));
  // Cells outside the mask become NaN, which never compares greater than the threshold, so a
  // column is judged only against those before it.
  py::object upper = corr.attr("where")(mask);
  py::list keep;
  py::object columns = upper.attr("columns");
  // The upper triangle's columns are those of `data`, in order.
  py::list dropped;
  for (py::handle col : columns) {
    py::object above = compare("gt", upper[col], threshold);
    // A dropped column still counts against later ones. With threshold 0.8 and absolute
    // correlations a-b 0.9, b-c 0.85 and a-c 0.5, both b and c are dropped and only a is kept.
    if (truth(above.attr("any")())) dropped.append(col);
  }
  for (py::handle col : data.attr("columns")) {
    if (!dropped.contains(col)) keep.append(col);
  }
  return keep;
}

}  // namespace

// Binds the free functions above as methods of a Python class without base classes; each takes the
// instance as its explicit first argument, so the py::arg names must follow the C++ parameter
// order.
void add_feature_selection_analyzer(py::module_& m) {
  br::ClassBuilder cb("FeatureSelectionAnalyzer", kModuleName, py::tuple(),
                      R"doc(Screens of candidate features before a logistic-regression fit.

Three independent screens: a chi-square test of each feature against the
target (``chi2_selection``), variance inflation factors
(``compute_vif``) and a pairwise-correlation filter
(``correlation_filter``).

Parameters
----------
significance_level : float, default 0.05
    P-value below which ``chi2_selection`` selects a feature.

Attributes
----------
selected_features_ : list of str or None
    Features selected by the last ``chi2_selection``.
chi2_results_ : pandas.DataFrame or None
    Table of the last ``chi2_selection``.
)doc");
  cb.method("__init__", &init, py::arg("self"), py::arg("significance_level") = 0.05,
            br::Roles{"significance_level: float [0,1]"});
  cb.method("chi2_selection", &chi2_selection, py::arg("self"), py::arg("data"),
            py::arg("feature_cols"), py::arg("target_col"),
            br::Roles{"data: frame", "feature_cols: names variable in data",
                      "target_col: target in data"},
            R"doc(Chi-square test of each feature against the target.

Missing values are taken as 0 and every feature is min-max scaled to
[0, 1] before scikit-learn's ``chi2``.

Parameters
----------
data : pandas.DataFrame
    Frame holding the features and the target.
feature_cols : list of str
    Feature columns to test (numeric).
target_col : str
    Target column (class labels, e.g. 0/1).

Returns
-------
pandas.DataFrame
    One row per feature with the columns ``feature``, ``chi2``,
    ``p_value`` and ``selected`` (``p_value < significance_level``),
    sorted by ``chi2``, largest first, with a fresh index.

Raises
------
TypeError
    If ``data`` is not a DataFrame, ``feature_cols`` a str, or a feature a
    date ("variable 'd' is not numeric (dtype datetime64[ns])").
KeyError
    If a column is missing from ``data``.
ValueError
    "Target column 'y' must hold 0/1 numbers; found ..." for a target of
    text; from scikit-learn, e.g. for a non-numeric feature.

Notes
-----
Side effects: sets ``chi2_results_`` (the returned table) and
``selected_features_`` (the selected feature names) on the instance.
)doc");
  cb.method("compute_vif", &compute_vif, py::arg("self"), py::arg("data"),
            br::Roles{"data: matrix numeric"},
            R"doc(Variance inflation factor of every column of a frame.

Missing values are taken as 0; each factor is statsmodels'
``variance_inflation_factor`` of the column against all the others (no
constant is added). The per-column fits run with the BLAS and OpenMP
thread pools at one thread; the caller's settings are restored on return
or error.

Parameters
----------
data : pandas.DataFrame
    Numeric feature columns only.

Returns
-------
pandas.DataFrame
    Columns ``feature`` and ``VIF``, largest VIF first, with a fresh
    index. A column that is (nearly) a linear combination of others gets a
    huge value or ``inf``.

Raises
------
TypeError
    If ``data`` is not a DataFrame, or a column is a date.
)doc");
  // The threshold's role sets no range, unlike that of significance_level. A value above 1 drops
  // nothing, and a negative one drops every column that has a defined correlation with an earlier
  // column.
  cb.method("correlation_filter", &correlation_filter, py::arg("self"), py::arg("data"),
            py::arg("threshold") = 0.8, br::Roles{"data: matrix numeric", "threshold: number"},
            R"doc(Drop features highly correlated with an earlier feature.

A column is dropped when its absolute Pearson correlation with any
column before it (in the frame's column order) exceeds ``threshold``;
the first of each correlated pair is kept.

Parameters
----------
data : pandas.DataFrame
    Numeric feature columns only.
threshold : float, default 0.8
    Absolute correlation above which the later column is dropped.

Returns
-------
list of str
    The kept columns, in the frame's order.

Raises
------
TypeError
    If ``data`` is not a DataFrame, or a column is a date (pandas would
    correlate its integer stamps).
)doc");
  cb.build_into(m);
}

}  // namespace orvane::logit_kit
