// Model_Review_Suite construction and settings, Utility_Functions, the
// aggregation functions of the default cross-risk dictionary, the base score
// and the score correlation.
#include "suite.hpp"

#include "bridge/door/roles.hpp"
#include "bridge/runtime/str_list.hpp"

#include <initializer_list>

namespace orvane::review_suite {

namespace {

using bridge::str_list;

// ---- Utility_Functions --------------------------------------------------------

// Mean of the values greater than 0, rounded to 2 decimals; the integer 0 when
// no value is greater than 0 (missing values compare false).
py::object valid_average(py::object x) {
  py::object mask = x.attr("__gt__")(0);
  py::object n = mask.attr("sum")();
  if (!br::arg_bool(n.attr("__gt__")(0))) return py::int_(0);
  py::object total = py::object(x[mask]).attr("sum")();
  return br::builtins().attr("round")(total / n, 2);
}

// ---- aggregation functions of cross_agg_dict ----------------------------------
// Named "<lambda>" so the cross-risk tables label their blocks as an anonymous
// function's (the facade turns that name into the empty text).

// Sum over the count of non-missing values, rounded to 4 decimals by the
// scalar's own rounding (NaN when every value is missing).
py::object rate_of(py::object x) {
  py::object v = x.attr("sum")() / x.attr("count")();
  return br::builtins().attr("round")(v, 4);
}

// The facade's udf.valid_average, looked up on the facade at every call.
py::object positive_average(py::object suite, py::object x) {
  return suite.attr("udf").attr("valid_average")(x);
}

py::list count_and(py::object fn) {
  py::list l;
  l.append(py::str("count"));
  l.append(fn);
  return l;
}

py::dict default_cross_agg_dict(py::handle self) {
  py::object rate = py::cpp_function(&rate_of, py::name("<lambda>"), py::arg("x"),
                                     py::call_guard<orvane::bridge::NativeCall>());
  py::object avg_fn = py::cpp_function(&positive_average, py::name("<lambda>"), py::arg("suite"),
                                       py::arg("x"), py::call_guard<orvane::bridge::NativeCall>());
  // functools.partial keeps the facade in a container the garbage collector
  // traverses, so the facade and its dictionary can be collected together.
  py::object partial = orvane::bridge::import_module("functools").attr("partial");
  py::dict d;
  d["is_dpd7"] = count_and(rate);
  for (const char* key : {"credit_limit", "monthlyincome", "education"}) {
    py::object fn = partial(avg_fn, self);
    fn.attr("__name__") = "<lambda>";  // the name pandas labels an aggregation by
    d[key] = count_and(fn);
  }
  return d;
}

py::dict default_subsets() {
  py::dict d;
  d["Overall"] = "";
  d["AE"] = "aprvvrsn_2 in ('AE')";
  d["NON_AE"] = "aprvvrsn_2 not in ('AE')";
  d["FT"] = "aprvvrsn_2 in ('FT2.0')";
  d["NON_FT"] = "aprvvrsn_2 not in ('FT2.0')";
  d["NON_FT_AE"] = "aprvvrsn_2 not in ('FT2.0') and aprvvrsn_2 not in ('AE')";
  return d;
}

// ---- constructor ----------------------------------------------------------------

void suite_init(py::object self, py::object data, py::object dep, py::object comp_scrlist,
                py::object model, py::object base_score, py::object min_data_size,
                py::object equal_freq, py::object precision, py::object chi2_method,
                py::object chi2_p, py::object init_equi_bins, py::object tree_binning,
                py::object random_seed, py::object nbins, py::object min_bin_prop,
                py::object include_missing, py::object missing_rate_ref, py::object excel_path,
                py::object fillna, py::object spec_values) {
  py::object mds = arg_int_obj("min_data_size", min_data_size);
  py::bool_ ef(br::arg_bool(equal_freq));
  py::object prec = arg_int_obj("precision", precision);
  py::bool_ c2m(br::arg_bool(chi2_method));
  py::float_ c2p(br::arg_float("chi2_p", chi2_p));
  py::object ieb = arg_int_obj("init_equi_bins", init_equi_bins);
  py::bool_ tb(br::arg_bool(tree_binning));
  py::object seed = arg_int_obj("random_seed", random_seed);
  py::object nb = arg_int_obj("nbins", nbins);
  py::float_ mbp(br::arg_float("min_bin_prop", min_bin_prop));
  py::bool_ im(br::arg_bool(include_missing));
  br::arg_str("dep", dep);
  br::arg_list("comp_scrlist", comp_scrlist);
  br::arg_str_or_none("base_score", base_score);
  br::arg_str_or_none("excel_path", excel_path);
  // Nothing else is checked here: the frame, the target and the scores are
  // read (and refused) by the methods that use them, so a base score that
  // get_base_score writes later, or a frame assigned after construction, is
  // taken as the methods find it.

  self.attr("data") = data;
  self.attr("dep") = dep;
  self.attr("model") = model;
  self.attr("comp_scrlist") = comp_scrlist;
  self.attr("base_score") = base_score;
  self.attr("min_data_size") = mds;
  self.attr("equal_freq") = ef;
  self.attr("precision") = prec;
  self.attr("nbins") = nb;
  self.attr("min_bin_prop") = mbp;
  self.attr("include_missing") = im;
  self.attr("tree_binning") = tb;
  self.attr("seed") = seed;
  self.attr("excel_path") = excel_path;
  self.attr("missing_rate_ref") = missing_rate_ref;
  self.attr("fillna") = fillna;
  self.attr("spec_values") = spec_values;
  self.attr("chi2_method") = c2m;
  self.attr("chi2_p") = c2p;
  self.attr("init_equi_bins") = ieb;
  self.attr("eval_metrics") = str_list({"age", "monthlyincome", "education", "credit_limit"});
  self.attr("udf") = mod_attr("Utility_Functions")();
  self.attr("cross_agg_dict") = default_cross_agg_dict(self);
  self.attr("subset_condition_dict") = default_subsets();
  self.attr("eval_ylabels") = str_list({"is_dpd7"});
  self.attr("grp_namelist") = str_list({"sample_ind_fnl", "aprvvrsn_2", "week_start_date"});
  self.attr("gains_display_metric_list") = str_list({"MIN", "MAX", "N", "PROP", "AVG_SCORE",
                                                     "AVG_BAD", "CUM_BAD_PCT", "KS_PER_BIN", "LIFT",
                                                     "RANK_ORDER_BUMP"});
}

py::object init_sheet_forge(py::object self) {
  py::object cls = orvane::bridge::import_module("SheetForge.SheetForge").attr("SheetForge");
  return cls(py::arg("filepath") = self.attr("excel_path"), py::arg("verbose") = false);
}

// ---- base score and correlation ---------------------------------------------

py::object get_base_score(py::object self, py::object scorename, py::object disp) {
  br::arg_str("scorename", scorename);
  const bool show_tables = br::arg_bool(disp);
  py::object model = self.attr("model");
  if (model.is_none()) br::raise_attribute_error("Model must be provided to calculate base score.");
  py::object scored = self.attr("data").attr("copy")();
  py::object features = br::builtins().attr("list")(model.attr("feature_names_in_"));
  py::object proba = model.attr("predict_proba")(scored[features]);
  py::object positive = proba[py::make_tuple(py::slice(py::none(), py::none(), py::none()), 1)];
  br::set_column(scored, scorename, positive);
  self.attr("data") = scored;
  self.attr("base_score") = scorename;
  py::list first;
  first.append(scorename);
  py::object scores = first + py::object(self.attr("comp_scrlist"));
  if (show_tables) {
    py::object means =
        orvane::bridge::import_module("Orvane.Feature.Spread_Kit").attr("proc_means_by_grp");
    show(means(scored, scores));
  }
  // Scores not greater than 0 (or missing) are masked, so each coefficient of
  // the matrix uses the rows where both scores of its pair are positive.
  py::object values = scored[scores];
  py::object masked = values.attr("where")(values.attr("__gt__")(0));
  if (show_tables) show(masked.attr("corr")());
  return self;
}

// The object's frame with the listed scores read by the door's numeric rule:
// a score that is not a column is refused naming it and the frame, one that
// is not numbers (dates, text) naming it and its dtype, and nullable, Arrow
// or categorical numbers are read as their float64 copy (in a shallow copy).
py::object frame_of_scores(py::handle self, py::handle scores) {
  static const br::Door door("Model_Review_Suite.get_score_correlation", {"data", "score_list"},
                             {py::object(), py::object()},
                             br::Roles{"data: frame", "score_list: names exact numeric in data"});
  std::vector<py::object> values{self.attr("data"), py::reinterpret_borrow<py::object>(scores)};
  door.apply(values);
  return values[0];
}

py::object get_score_correlation(py::object self, py::object score_list_arg, py::object method) {
  std::optional<py::list> given = br::arg_list_or_none("score_list", score_list_arg);
  br::arg_str("method", method);
  py::object scores = given ? py::object(*given) : score_list(self);
  if (self.attr("base_score").is_none()) {
    br::raise_value_error("Base score must be set before calculating correlation.");
  }
  py::object data = frame_of_scores(self, scores);
  py::object kept = select_rows(data, positive_mask(data, scores, "score_list"));
  py::object matrix = py::object(kept[scores]).attr("corr")(py::arg("method") = method);
  py::object long_form = matrix.attr("reset_index")(py::arg("drop") = false)
                             .attr("melt")(py::arg("id_vars") = "index",
                                           py::arg("var_name") = "compare",
                                           py::arg("value_name") = "corr");
  py::dict rename;
  rename["index"] = "base";
  return long_form.attr("rename")(py::arg("columns") = rename);
}

}  // namespace

py::object build_utility_functions() {
  br::ClassBuilder udf("Utility_Functions", kModuleName, py::tuple(),
                       R"doc(Small helpers of the facade's aggregation functions.

A plain class without state; ``Model_Review_Suite`` keeps one instance
as its ``udf`` attribute, and its default cross-risk aggregations call
``udf.valid_average``.
)doc");
  udf.static_method("valid_average", &valid_average, py::arg("x"), br::Roles{"x: numeric"},
                    R"doc(Mean of the values greater than 0, rounded to 2 decimals.

Parameters
----------
x : pandas.Series
    The values of one cell; missing values and values not greater than
    0 are left out.

Returns
-------
float or int
    The mean of the positive values rounded to 2 decimals, or the
    integer 0 when no value is greater than 0.
)doc");
  return udf.build();
}

void add_construction(br::ClassBuilder& suite) {
  // One list shared by every object created without `spec_values` (set once at
  // load, as Python's default list; no call of ours writes to it).
  static py::list* shared_spec_values = new py::list();
  suite.method(
      "__init__", &suite_init, py::arg("self"), py::arg("data"), py::arg("dep"),
      py::arg("comp_scrlist"), py::arg("model") = py::none(), py::arg("base_score") = py::none(),
      py::arg("min_data_size") = 500, py::arg("equal_freq") = true, py::arg("precision") = 5,
      py::arg("chi2_method") = false, py::arg("chi2_p") = 0.999, py::arg("init_equi_bins") = 500,
      py::arg("tree_binning") = false, py::arg("random_seed") = 3407, py::arg("nbins") = 10,
      py::arg("min_bin_prop") = 0.05, py::arg("include_missing") = true,
      py::arg("missing_rate_ref") = -99999999, py::arg("excel_path") = py::none(),
      py::arg("fillna") = -999999, py::arg("spec_values") = *shared_spec_values,
      br::Roles{"data: frame keep",
                "dep: typed str",
                "comp_scrlist: typed list",
                "model: any (stored; only get_base_score scores with it)",
                "base_score: typed str",
                "min_data_size: int",
                "equal_freq: flag",
                "precision: int",
                "chi2_method: flag",
                "chi2_p: float",
                "init_equi_bins: count",
                "tree_binning: flag",
                "random_seed: int",
                "nbins: count",
                "min_bin_prop: float",
                "include_missing: flag",
                "missing_rate_ref: any (the missing-value marker, handed on as it is)",
                "excel_path: typed str",
                "fillna: any (the fill value, checked by the gains summary that uses it)",
                "spec_values: any (stored only; no method reads it)"});
  suite.method("_Model_Review_Suite__init_sheet_forge", &init_sheet_forge, py::arg("self"),
               "A new Excel writer (SheetForge) for the object's excel_path.");
  suite.method("get_base_score", &get_base_score, py::arg("self"),
               py::arg("scorename") = "_base_model_score_", py::arg("disp") = false,
               br::Roles{"scorename: typed str", "disp: flag"},
               R"doc(Score the data with the model and make that score the base score.

Parameters
----------
scorename : str, default '_base_model_score_'
    Name of the new score column.
disp : bool, default False
    Display (in a notebook) the means of the scores and their
    correlation matrix on the rows where each pair of scores is positive.

Returns
-------
Model_Review_Suite
    ``self``, for chaining.

Raises
------
AttributeError
    "Model must be provided to calculate base score." when ``model`` is None.
TypeError
    For a ``scorename`` that is not a str.
KeyError
    If a feature of ``model.feature_names_in_`` is missing from ``data``.

Notes
-----
Side effects: the attribute ``data`` is replaced by a copy of it with
the column ``scorename`` added (or overwritten) holding the model's
probability of class 1, and ``base_score`` is set to ``scorename``.
The caller's original frame is not changed.
)doc");
  suite.method("get_score_correlation", &get_score_correlation, py::arg("self"),
               py::arg("score_list") = py::none(), py::arg("method") = "pearson",
               br::Roles{"score_list: typed list", "method: typed str"},
               R"doc(Pairwise correlations of the scores, in long form.

Computed on the rows of ``data`` where every score of the list is
greater than 0.

Parameters
----------
score_list : list of str, optional, default None
    Score columns; None: ``[base_score] + comp_scrlist``.
method : {'pearson', 'kendall', 'spearman'}, default 'pearson'
    Correlation method of ``DataFrame.corr``.

Returns
-------
pandas.DataFrame
    One row per ordered pair of scores (the diagonal included), with the
    columns ``base``, ``compare`` and ``corr``.

Raises
------
ValueError
    "Base score must be set before calculating correlation." when
    ``base_score`` is None.
TypeError
    For a ``score_list`` that is not a list or a ``method`` that is not a
    str, or a score that is not numbers (dates, text; the message names
    it and its dtype).
KeyError
    For a score that ``data`` lacks ("score_list 'x' is not a column of
    data").

Notes
-----
Scores held as nullable, Arrow or categorical numbers give the result
of their float64 copy.
)doc");
}

}  // namespace orvane::review_suite
