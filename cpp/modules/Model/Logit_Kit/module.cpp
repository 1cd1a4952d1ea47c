// Orvane.Model.Logit_Kit: logistic regression for scorecards. Module
// functions for fitting, the coefficient importance table, the Wald table and
// AIC/BIC; FeatureSelectionAnalyzer; LRMaster (fit, prediction, scaling,
// stepwise selection, calibration).
//
// Loading imports numpy, pandas, LogisticRegression and logging and creates the
// module logger; everything else (scipy, the calibration and preprocessing
// pieces of scikit-learn, statsmodels, pyplot) is imported by the function
// that needs it, at every call.
#include "modules/Model/Logit_Kit/logit.hpp"

namespace py = pybind11;
namespace br = orvane::bridge;
namespace lk = orvane::logit_kit;

namespace {

// The parameter dictionary is read with dict(): a mapping, a list of
// (name, value) pairs or anything else dict() takes; what it refuses fails
// with the conversion's own TypeError or ValueError.
constexpr const char* kParamsRole =
    "params_dict: any (anything dict() accepts, None for no settings; the conversion's own "
    "error refuses the rest)";
// Role strings here open with the name of the argument they describe, so the constructor, whose
// argument is `params` rather than `params_dict`, needs its own text. The rule itself is the same
// in both: a change to what one accepts belongs in the other too.
constexpr const char* kParamsRoleCtor =
    "params: any (anything dict() accepts, None for no settings; the conversion's own error "
    "refuses the rest)";

// The module functions an analyst calls with a target check the bridge's 0/1
// rule first; the selection's own many fits call the plain functions.
py::object lr_model_entry(py::handle mdlx, py::handle mdly, py::handle valx, py::handle valy,
                          py::handle params_dict) {
  // Runs before the fit, so a target of text is refused by name and not by a scikit-learn
  // conversion error. The literal "mdly" is what the error message shows, whatever the Series is
  // called. LRMaster.fit does not pass here: it calls lk::lr_model directly, after read_frame has
  // applied the target rule to its own column.
  br::require_numeric_target_values(mdly, py::str("mdly"));
  return lk::lr_model(mdlx, mdly, valx, valy, params_dict);
}

// Unlike scored_entry, this leaves `y` unchecked: the weights of the table come from the model's
// probabilities, so the target's values cannot change a row. LRMaster.get_statsmodel_summary calls
// the lk function directly, because summary_inputs has already checked its list of names.
py::object summary_entry(py::handle model, py::handle x, py::handle y, py::handle feature_names) {
  // A str is itself a sequence, so 'age' could otherwise be taken as the three names 'a', 'g' and
  // 'e'. None passes, as it is the default and means that the names are derived from `x` or the
  // model.
  br::arg_name_list("feature_names", feature_names);
  return lk::get_lr_statsmodel_summary(model, x, y, feature_names);
}

// F is a template argument, not a run-time one, so each instantiation is an ordinary function with
// its own address that def_function can bind with no captured state. The log-likelihood, AIC and
// BIC share it because the target enters the result of all three. A new score with the same three
// arguments can be registered the same way.
template <py::object (*F)(py::handle, py::handle, py::handle)>
py::object scored_entry(py::handle model, py::handle x, py::handle y) {
  // Must come before F: the likelihood does arithmetic on the target, so labels that are not 0/1
  // numbers have no meaning in it. The error names the argument "y".
  br::require_numeric_target_values(y, py::str("y"));
  return F(model, x, y);
}

// Binds the entry wrappers where an argument needs a check first, and the lk functions themselves
// elsewhere. The py::arg names are the keywords Python callers use and must stand in the order of
// the C++ parameters; each role begins with the same name, so renaming an argument means changing
// both, and its docstring.
void add_functions(py::module_& m) {
  // Bound without a wrapper, so it is the very function lr_init runs on its `params`: calling it
  // shows what an LRMaster would store. The result is a new dict, so the caller's own settings
  // stay unchanged.
  br::def_function(m, "_sanitize_lr_params", &lk::sanitize_lr_params,
                   "A new dict of params (None: empty) with multi_class 'deprecated' as 'auto'.",
                   py::arg("params"));
  // predict_with applies the same function to the stored calibrator before each calibrated
  // prediction, so a caller needs it by hand only when using such a calibrator outside LRMaster.
  // It works on the object it is given and returns None.
  br::def_function(m, "_patch_calibrated_model", &lk::patch_calibrated_model,
                   "Gives a calibrator stored by older scikit-learn (and its per-fold "
                   "classifiers) the `estimator` attribute later releases read.",
                   py::arg("cal_model"));
  // The validation arguments have no defaults, so a caller without a validation set passes None
  // for both. The bound function is the checking wrapper, not lk::lr_model.
  br::def_function(m, "lr_model", &lr_model_entry,
                   R"doc(Fit a scikit-learn LogisticRegression on a design matrix.

The model is built from ``params_dict`` (a ``multi_class`` of
``'deprecated'`` is read as ``'auto'``, and the key is dropped for
scikit-learn releases that no longer take it) and fitted on
``(mdlx, mdly)``. The validation pair is accepted for a uniform call
shape and takes no part in the fit.

Parameters
----------
mdlx : pandas.DataFrame or array-like, shape (n_samples, n_features)
    Training features.
mdly : pandas.Series or array-like, shape (n_samples,)
    Training target, 0/1.
valx : pandas.DataFrame, array-like or None
    Validation features; not used.
valy : pandas.Series, array-like or None
    Validation target; not used.
params_dict : dict, anything ``dict()`` accepts, or None
    Keyword arguments of ``LogisticRegression`` (None: its defaults); a
    list of (name, value) pairs is read as the dict it makes.

Returns
-------
sklearn.linear_model.LogisticRegression
    The fitted model.

Raises
------
ValueError
    "Target column 'mdly' must hold 0/1 numbers; found ..." for a target
    of text.
TypeError, ValueError
    From scikit-learn, for unknown parameters or a design it cannot fit
    (missing values, a single class).
)doc",
                   py::arg("mdlx"), py::arg("mdly"), py::arg("valx"), py::arg("valy"),
                   py::arg("params_dict"),
                   br::Roles{"mdlx: matrix numeric", "mdly: target", "valx: matrix numeric",
                             "valy: target", kParamsRole});
  // The ranking uses the size of a coefficient, not its sign: coefficients 0.4 and -1.2 give
  // importances 0.4 and 1.2, so the second feature comes first. Since a coefficient is per unit of
  // its feature, the order depends on the units, and is a fair comparison only between features on
  // a similar scale.
  br::def_function(m, "lr_varimp", &lk::lr_varimp,
                   R"doc(Coefficient importance table of a fitted logistic regression.

Parameters
----------
model : sklearn.linear_model.LogisticRegression
    A fitted binary model. Feature names come from its
    ``feature_names_in_`` (fitted on a DataFrame), else ``x0``, ``x1``, ...

Returns
-------
pandas.DataFrame
    One row per feature with the columns ``varlist`` (feature name),
    ``coef`` (coefficient, log-odds per unit of the feature) and
    ``importance`` (``abs(coef)``), sorted by importance, largest first,
    with a fresh 0..n-1 index.

Raises
------
AttributeError
    If the model is not fitted (has no ``coef_``).
)doc",
                   py::arg("model"), br::Roles{"model: model"});
  // Worked row: a coefficient of 0.8 with a standard error of 0.2 gives z = 4 and an interval from
  // 0.8 - 0.392 = 0.408 to 1.192. A row of `x` weighs most when the model is undecided: p = 0.5
  // gives 0.25, while p = 0.9 gives 0.09. A design on which all probabilities are near 0 or 1
  // therefore carries little information and yields large standard errors.
  br::def_function(
      m, "get_lr_statsmodel_summary", &summary_entry,
      R"doc(Wald coefficient table of a fitted logistic regression.

Standard errors are the square roots of the diagonal of the inverse of
``X'WX``, where ``X`` is the design with a leading column of ones and
``W = diag(p * (1 - p))`` with ``p`` the model's probability of class 1
on ``x``. ``X'WX`` is inverted with every column of the design scaled by
a power of two to a near-unit diagonal and scaled back, so a column of
any scale (1e-200, 1e200) changes only its own row; a singular matrix is
inverted with the pseudo-inverse.

Parameters
----------
model : sklearn.linear_model.LogisticRegression
    A fitted binary model.
x : pandas.DataFrame or array-like, shape (n_samples, n_features)
    The design the table is computed on (the columns the model was fitted on).
y : pandas.Series or array-like
    Target; accepted for a uniform call shape, not used (the weights come
    from the model's probabilities).
feature_names : list of str, optional, default None
    Row names of the features. None: the columns of ``x``, else the
    model's ``feature_names_in_``, else ``x0``, ``x1``, ...

Returns
-------
pandas.DataFrame
    Index ``['Intercept', *feature_names]``; columns ``coef`` (estimate),
    ``std_err``, ``z`` (``coef / std_err``), ``p_value`` (two-sided,
    normal), ``ci_lower`` and ``ci_upper`` (``coef -/+ 1.96 * std_err``,
    the 95% interval).

Raises
------
TypeError
    If ``feature_names`` is a str rather than a list of names.
ValueError
    If ``predict_proba`` gives a number of probabilities other than the
    number of rows of ``x``, or ``x`` cannot be joined with the column
    of ones.
)doc",
      py::arg("model"), py::arg("x"), py::arg("y"), py::arg("feature_names") = py::none(),
      br::Roles{"model: model", "x: matrix numeric", "y: target", "feature_names: names"});
  // The clipping keeps the sum finite: a row the model gets wrong with full certainty costs about
  // 34.5, the size of ln(1e-15), instead of infinity. The AIC and BIC inherit this bound.
  br::def_function(m, "_compute_log_likelihood", &scored_entry<lk::compute_log_likelihood>,
                   "Bernoulli log-likelihood of the model on (x, y), probabilities clipped to "
                   "[1e-15, 1 - 1e-15].",
                   py::arg("model"), py::arg("x"), py::arg("y"));
  // Worked value: three coefficients give k = 4, so a log-likelihood of -100 makes the AIC 8 + 200
  // = 208. An added feature has to raise the log-likelihood by more than 1 to lower it. Two values
  // can be compared only when both were computed on the same rows.
  br::def_function(m, "compute_aic", &scored_entry<lk::compute_aic>,
                   R"doc(Akaike information criterion of a fitted logistic regression.

``AIC = 2k - 2 LL`` with ``k`` the number of coefficients plus one (the
intercept) and ``LL`` the Bernoulli log-likelihood of the model on
``(x, y)``, probabilities clipped to ``[1e-15, 1 - 1e-15]``.

Parameters
----------
model : sklearn.linear_model.LogisticRegression
    A fitted binary model.
x : pandas.DataFrame or array-like, shape (n_samples, n_features)
    Features, as the model was fitted on.
y : pandas.Series or array-like, shape (n_samples,)
    Target, 0/1.

Returns
-------
numpy.float64
    The AIC; smaller is better.

See Also
--------
compute_bic : the same likelihood with a ``k ln(n)`` penalty.
)doc",
                   py::arg("model"), py::arg("x"), py::arg("y"),
                   br::Roles{"model: model", "x: matrix numeric", "y: target"});
  // With the same k = 4 and log-likelihood of -100, 1000 rows give 4 * 6.908 + 200, about 227.6,
  // against an AIC of 208. The penalty per coefficient exceeds that of the AIC from 8 rows on,
  // where ln(n) passes 2, so this criterion favours smaller models.
  br::def_function(m, "compute_bic", &scored_entry<lk::compute_bic>,
                   R"doc(Bayesian information criterion of a fitted logistic regression.

``BIC = k ln(n) - 2 LL`` with ``k`` the number of coefficients plus one,
``n`` the number of rows of ``x`` and ``LL`` the Bernoulli log-likelihood
of the model on ``(x, y)``, probabilities clipped to
``[1e-15, 1 - 1e-15]``.

Parameters
----------
model : sklearn.linear_model.LogisticRegression
    A fitted binary model.
x : pandas.DataFrame or array-like, shape (n_samples, n_features)
    Features, as the model was fitted on.
y : pandas.Series or array-like, shape (n_samples,)
    Target, 0/1.

Returns
-------
numpy.float64
    The BIC; smaller is better.

See Also
--------
compute_aic : the same likelihood with a ``2k`` penalty.
)doc",
                   py::arg("model"), py::arg("x"), py::arg("y"),
                   br::Roles{"model: model", "x: matrix numeric", "y: target"});
}

// Describes the Python class method by method, then builds it. The lk functions are free functions
// that take `self` as a Python object, and the state lives in instance attributes rather than in a
// C++ struct; this is what lets a subclass override a method and lets lookups such as
// self._make_scaler find the override.
void add_lrmaster(py::module_& m) {
  // The attributes varlist, tgt_name, standardizer, model and the private _data describe one fit
  // and belong together: install_fit replaces all five in one step. Code that sets one of them
  // alone can pair a model with columns or a scaler it was not fitted on.
  br::ClassBuilder cb(
      "LRMaster", lk::kModuleName, py::tuple(),
      R"doc(Logistic-regression scorecard model: fit, predict, scale, select, calibrate.

Wraps a scikit-learn ``LogisticRegression`` together with the feature
list, the target name, the training frame and an optional scaler, and
adds the Wald coefficient table, AIC/BIC, stepwise selection by AIC or
BIC and probability calibration.

Parameters
----------
params : dict or anything ``dict()`` accepts, optional, default None
    Keyword arguments of ``LogisticRegression`` (None: its defaults; a
    list of (name, value) pairs gives the dict it makes). A new dict is
    stored as ``params``, with ``multi_class='deprecated'`` read
    as ``'auto'``.
model : sklearn.linear_model.LogisticRegression, optional, default None
    An already fitted model to wrap (``fit`` replaces it).
varlist : list of str, optional, default None
    Feature columns used by ``predict``, the summaries and calibration
    when they are not given to the call.
tgt_name : str, optional, default None
    Target column (0/1) used when a call gives none.
standardize : bool, default False
    Scale the features before fitting and predicting.
scaler : scikit-learn transformer, optional, default None
    Prototype of the scaler used when ``standardize`` is true; each fit
    uses a fresh clone of it. None: ``StandardScaler()``.

Attributes
----------
model : LogisticRegression or None
    The fitted model.
calibrated_model : CalibratedClassifierCV or None
    Set by ``calibrate_model``.
standardizer : fitted scaler or None
    The scaler fitted by the last fit (None when ``standardize`` is off).
varlist, tgt_name, params, standardize
    As given, updated by ``fit`` and ``stepwise_selection``.

Examples
--------
>>> import numpy as np, pandas as pd
>>> from Orvane.Model.Logit_Kit import LRMaster
>>> rng = np.random.default_rng(0)
>>> df = pd.DataFrame({"x1": rng.normal(size=400), "x2": rng.normal(size=400)})
>>> df["bad"] = (df["x1"] + rng.normal(size=400) > 0.5).astype(int)
>>> lr = LRMaster(params={"C": 1.0}).fit(df, ["x1", "x2"], "bad")
>>> lr.predict_proba(df).shape
(400, 2)
>>> list(lr.get_statsmodel_summary().index)
['Intercept', 'x1', 'x2']
>>> list(lr.get_statsmodel_summary().columns)
['coef', 'std_err', 'z', 'p_value', 'ci_lower', 'ci_upper']
)doc");
  // Every setting is optional, which lr_clone relies on: it passes only `params`, `standardize`
  // and `scaler`. The standardizer starts as None whatever `standardize` says, so an already
  // fitted model given here receives its features unscaled until a fit installs a scaler. The
  // scaler role asks for the methods `fit` and `transform`, not for a particular class.
  cb.method("__init__", &lk::lr_init, py::arg("self"), py::arg("params") = py::none(),
            py::arg("model") = py::none(), py::arg("varlist") = py::none(),
            py::arg("tgt_name") = py::none(), py::arg("standardize") = false,
            py::arg("scaler") = py::none(),
            br::Roles{kParamsRoleCtor, "model: model", "varlist: names", "tgt_name: text or number",
                      "standardize: flag", "scaler: object fit|transform"});
  // The hook for a custom scaler: both _fit_standardizer and the scaler step of fit call it
  // through the instance. An override has to return a fresh, unfitted object with `fit` and
  // `transform`. Handing out the prototype itself would let one fit overwrite the scaler of
  // another, as clones of an LRMaster share the same prototype.
  cb.method("_make_scaler", &lk::lr_make_scaler, py::arg("self"),
            "A new unfitted scaler: a clone of the prototype, else StandardScaler().");
  // Changes the instance at once: the new scaler replaces `standardizer` as soon as its own fit
  // succeeds, and with `standardize` off the attribute is cleared. LRMaster.fit does not go
  // through here; it keeps its scaler aside with scaler_fitted_on until the model is ready too.
  cb.method("_fit_standardizer", &lk::lr_fit_standardizer, py::arg("self"), py::arg("x"),
            "Fits a new scaler on x when standardize is on and returns the scaled x.");
  // The stored standardizer decides, not the `standardize` flag, so changing the flag after a fit
  // has no effect on scaling until the next fit. The summary and AIC/BIC methods come through
  // here, whereas prediction reads the standardizer itself, together with the columns and the
  // model. Keeping the index of a frame lets the scaled rows still line up with the target.
  cb.method("_apply_standardizer", &lk::lr_apply_standardizer, py::arg("self"), py::arg("x"),
            "x through the fitted scaler (a frame keeps its columns and index), or x itself.");
  // Because the caller's own object is kept, a later change made to it in place shows up in the
  // next summary or score. For the same reason its columns are turned into numbers when a method
  // computes, by read_frame, and not in the stored frame. The fitted model is left alone.
  cb.method("set_data", &lk::lr_set_data, py::arg("self"), py::arg("data"),
            br::Roles{"data: frame keep numeric=self.varlist target=self.tgt_name"},
            R"doc(Store the reference frame used by the summaries and calibration.

Parameters
----------
data : pandas.DataFrame or None
    The frame ``get_statsmodel_summary``, ``get_aic``, ``get_bic`` and
    ``calibrate_model`` use when they are given none. Stored as is (not
    copied); None clears it.

Returns
-------
LRMaster
    ``self``, for chaining.

Raises
------
TypeError
    If ``data`` is neither a DataFrame nor None.
)doc");
  // The order inside is read, scale, fit, install. The instance is changed only by the last step,
  // so an error in an earlier one, such as a missing column or a single target class, leaves the
  // previous fit whole. Validation features go through the scaler fitted on the training rows; it
  // is not fitted again on them.
  cb.method("fit", &lk::lr_fit, py::arg("self"), py::arg("data"), py::arg("varlist"),
            py::arg("tgt_name"), py::arg("val_data") = py::none(),
            py::arg("val_varlist") = py::none(), py::arg("val_tgt_name") = py::none(),
            br::Roles{"data: frame keep", "varlist: names numeric in data",
                      "tgt_name: target in data", "val_data: frame",
                      "val_varlist: names numeric in val_data", "val_tgt_name: target in val_data"},
            R"doc(Fit the logistic regression on the ``varlist`` columns of ``data``.

With ``standardize`` on, a fresh scaler is fitted on ``data[varlist]``
first and the model is fitted on the scaled features.

Parameters
----------
data : pandas.DataFrame
    Training frame.
varlist : list of str
    Feature columns.
tgt_name : str
    Target column, 0/1.
val_data : pandas.DataFrame, optional, default None
    Validation frame; read only when ``val_varlist`` or ``val_tgt_name``
    is given, passed through the scaler, and takes no part in the fit.
val_varlist : list of str, optional, default None
    Feature columns of ``val_data``.
val_tgt_name : str, optional, default None
    Target column of ``val_data``.

Returns
-------
LRMaster
    ``self``, fitted, for chaining.

Raises
------
TypeError
    If ``data`` is not a DataFrame, ``val_data`` not one while its columns
    are named, ``varlist`` or ``val_varlist`` a str ("Argument 'varlist'
    has incorrect type (expected list, got str)"), or a feature a date
    ("variable 'd' is not numeric (dtype datetime64[ns])").
KeyError
    If a column of ``varlist`` or ``tgt_name`` is missing from ``data``.
ValueError
    "Target column 'y' must hold 0/1 numbers; found ..." for a target of
    text; from scikit-learn, e.g. for missing values or a single target
    class.

Notes
-----
Side effects: sets ``varlist``, ``tgt_name``, ``model`` and
``standardizer`` on the instance and stores ``data`` as the reference
frame. ``data`` itself is not changed.
)doc");
  // Needs a model and the feature and target names first, normally from fit. The result is stored
  // beside the raw model, not in its place, so prediction can use either through its
  // `calibrated_model` flag. With cv=5 each fold's classifier is fitted on about four fifths of
  // the rows and calibrated on the rest; 'prefit' fits no classifier and is best given rows the
  // model has not seen.
  cb.method("calibrate_model", &lk::lr_calibrate_model, py::arg("self"),
            py::arg("model") = py::none(), py::arg("train_df") = py::none(),
            py::arg("method") = "sigmoid", py::arg("cv") = 5,
            br::Roles{"model: model", "train_df: frame numeric=self.varlist target=self.tgt_name",
                      "method: text",
                      "cv: count or option 'prefit'|None or object get_n_splits or values"},
            R"doc(Calibrate the model's probabilities with ``CalibratedClassifierCV``.

The features are the model's ``feature_names_in_`` (else ``varlist``),
passed through the fitted scaler; the target is ``tgt_name``. The fold
fits run with the BLAS and OpenMP thread pools at one thread; the
caller's settings are restored on return or error.

Parameters
----------
model : estimator, optional, default None
    The classifier to calibrate; None: the instance's ``model``.
train_df : pandas.DataFrame, optional, default None
    Calibration frame; None: the stored reference frame (from ``fit``
    or ``set_data``).
method : {'sigmoid', 'isotonic'}, default 'sigmoid'
    Calibration method (``'sigmoid'`` is Platt scaling).
cv : int, cross-validation splitter, iterable of splits, 'prefit' or None, default 5
    Number of folds (the model is refitted on each), or ``'prefit'`` to
    calibrate the already fitted model as it is; anything else goes to
    scikit-learn's calibrator as it is (None: its default folds).

Returns
-------
LRMaster
    ``self``, with ``calibrated_model`` set.

Raises
------
TypeError
    If ``train_df`` is neither a DataFrame nor None.
ValueError
    "Cannot infer feature list from model. Please provide `varlist` when
    initializing LRMaster." when neither the model nor the instance
    names the features; with ``cv='prefit'``, when the model is not
    fitted.

Notes
-----
Side effects: sets ``calibrated_model``.
)doc");
  // Call it after calibrate_model. The Brier score is the mean squared gap between probability and
  // outcome, so smaller is better: a probability of 0.8 adds 0.04 for a row of class 1 and 0.64
  // for a row of class 0. The scores go to the logger and the return value is None, so a caller
  // cannot collect them from the result.
  cb.method("eval_calibrated_outcome", &lk::lr_eval_calibrated_outcome, py::arg("self"),
            py::arg("evalset"), py::arg("plot") = false,
            br::Roles{"evalset: frame numeric=self.varlist target=self.tgt_name", "plot: flag"},
            R"doc(Compare raw and calibrated probabilities on an evaluation frame.

Logs the Brier score of the raw and of the calibrated probabilities of
class 1 ("Raw Brier: ...", "Cal Brier: ..." at INFO level) and computes
their reliability curves (10 bins).

Parameters
----------
evalset : pandas.DataFrame
    Evaluation frame with the ``varlist`` columns and ``tgt_name``.
plot : bool, default False
    Draw the two reliability curves and the diagonal on pyplot's
    current figure and show it.

Returns
-------
None

Raises
------
TypeError
    If ``evalset`` is not a DataFrame.
AttributeError
    If ``calibrate_model`` has not been run (``calibrated_model`` is None).
)doc");
  // A `varlist` given here replaces the column list but not the scaler or the model, so it has to
  // name the features of the fit in the same order. No target column is needed. For the raw binary
  // model the label is the likelier class: a class 1 probability of 0.3 gives 0 and 0.7 gives 1.
  cb.method("predict", &lk::lr_predict, py::arg("self"), py::arg("data"),
            py::arg("varlist") = py::none(), py::arg("calibrated_model") = false,
            br::Roles{"data: frame numeric=self.varlist", "varlist: names numeric in data",
                      "calibrated_model: flag"},
            R"doc(Predicted class labels.

Parameters
----------
data : pandas.DataFrame
    Frame holding the feature columns.
varlist : list of str, optional, default None
    Feature columns; None: the instance's ``varlist``.
calibrated_model : bool, default False
    Predict with the calibrated model instead of the raw one.

Returns
-------
numpy.ndarray, shape (n_samples,)
    The predicted class (0 or 1) of each row.

Raises
------
TypeError
    If ``data`` is not a DataFrame.
AttributeError
    When the model is not fitted (or, with ``calibrated_model``, not
    calibrated).
KeyError
    If a feature column is missing from ``data``.
)doc");
  // Shares its whole path with predict through predict_with; only the name of the model method
  // differs, so a change there affects both. Each row sums to 1, for example 0.9 and 0.1, and
  // scoring code usually wants the second column.
  cb.method("predict_proba", &lk::lr_predict_proba, py::arg("self"), py::arg("data"),
            py::arg("varlist") = py::none(), py::arg("calibrated_model") = false,
            br::Roles{"data: frame numeric=self.varlist", "varlist: names numeric in data",
                      "calibrated_model: flag"},
            R"doc(Predicted class probabilities.

Parameters
----------
data : pandas.DataFrame
    Frame holding the feature columns.
varlist : list of str, optional, default None
    Feature columns; None: the instance's ``varlist``.
calibrated_model : bool, default False
    Use the calibrated model instead of the raw one.

Returns
-------
numpy.ndarray, shape (n_samples, 2)
    Column 0 the probability of class 0 (good), column 1 of class 1 (bad).

Raises
------
TypeError
    If ``data`` is not a DataFrame.
AttributeError
    When the model is not fitted (or, with ``calibrated_model``, not
    calibrated).
KeyError
    If a feature column is missing from ``data``.
)doc");
  // Reads the coefficients alone, so it needs a fitted model but no frame. With `standardize` on
  // they belong to the scaled features: under StandardScaler each is the log-odds per standard
  // deviation, which makes the ranking comparable across features.
  cb.method("get_variable_importance", &lk::lr_get_variable_importance, py::arg("self"),
            R"doc(Coefficient importance table of the fitted model.

Returns
-------
pandas.DataFrame
    Columns ``varlist``, ``coef`` and ``importance`` (``abs(coef)``),
    largest importance first; see ``lr_varimp``.
)doc");
  // The target column has to exist in the frame although the table does not use its values,
  // because summary_inputs reads it for every caller; it passes no target to read_frame here, so
  // that step does not apply the 0/1 rule. It also writes the list it settled on back to
  // `varlist`, which is how the row names match the columns when none were given.
  cb.method("get_statsmodel_summary", &lk::lr_get_statsmodel_summary, py::arg("self"),
            py::arg("data") = py::none(), py::arg("varlist") = py::none(),
            py::arg("tgt_name") = py::none(),
            br::Roles{"data: frame numeric=self.varlist target=self.tgt_name",
                      "varlist: names numeric in data", "tgt_name: target in data"},
            R"doc(Wald coefficient table of the fitted model.

Parameters
----------
data : pandas.DataFrame, optional, default None
    Frame to compute the table on; None: the stored reference frame.
varlist : list of str, optional, default None
    Feature columns (and row names); None: the instance's ``varlist``.
tgt_name : str, optional, default None
    Target column; None: the instance's ``tgt_name``.

Returns
-------
pandas.DataFrame
    Index ``['Intercept', *varlist]``; columns ``coef``, ``std_err``,
    ``z``, ``p_value``, ``ci_lower``, ``ci_upper`` (95% interval); see
    ``get_lr_statsmodel_summary``.

Raises
------
TypeError
    If ``data`` is neither a DataFrame nor None.
KeyError
    If a column is missing from the frame.
)doc");
  // Each argument left as None is filled from the instance on its own, so a new frame can be
  // scored with the stored columns and target. The target does enter this result, so
  // summary_inputs has read_frame hold it to the 0/1 rule; that is why compute_aic can be called
  // without the module-level wrapper.
  cb.method("get_aic", &lk::lr_get_aic, py::arg("self"), py::arg("data") = py::none(),
            py::arg("varlist") = py::none(), py::arg("tgt_name") = py::none(),
            br::Roles{"data: frame numeric=self.varlist target=self.tgt_name",
                      "varlist: names numeric in data", "tgt_name: target in data"},
            R"doc(AIC of the fitted model on the given or stored frame.

Parameters
----------
data : pandas.DataFrame, optional, default None
    Frame to score; None: the stored reference frame.
varlist : list of str, optional, default None
    Feature columns; None: the instance's ``varlist``.
tgt_name : str, optional, default None
    Target column; None: the instance's ``tgt_name``.

Returns
-------
numpy.float64
    ``2k - 2 LL``; see ``compute_aic``.

Raises
------
TypeError
    If ``data`` is neither a DataFrame nor None.
)doc");
  // Takes the same inputs as get_aic, but the penalty also depends on the rows of the frame used:
  // ln(n) is about 4.6 for 100 rows and 9.2 for 10000. Scoring the same model on another frame
  // therefore changes both terms, and models should be compared on one frame.
  cb.method("get_bic", &lk::lr_get_bic, py::arg("self"), py::arg("data") = py::none(),
            py::arg("varlist") = py::none(), py::arg("tgt_name") = py::none(),
            br::Roles{"data: frame numeric=self.varlist target=self.tgt_name",
                      "varlist: names numeric in data", "tgt_name: target in data"},
            R"doc(BIC of the fitted model on the given or stored frame.

Parameters
----------
data : pandas.DataFrame, optional, default None
    Frame to score; None: the stored reference frame.
varlist : list of str, optional, default None
    Feature columns; None: the instance's ``varlist``.
tgt_name : str, optional, default None
    Target column; None: the instance's ``tgt_name``.

Returns
-------
numpy.float64
    ``k ln(n) - 2 LL``; see ``compute_bic``.

Raises
------
TypeError
    If ``data`` is neither a DataFrame nor None.
)doc");
  // The candidates are not looked up at the door: a forward selection skips a
  // candidate it cannot fit, an absent column included; the other directions
  // (and scaling) name an absent one before any fit.
  cb.method(
      "stepwise_selection", &lk::lr_stepwise_selection, py::arg("self"), py::arg("data"),
      py::arg("varlist"), py::arg("tgt_name"), py::arg("criterion") = "aic",
      py::arg("direction") = "both", py::arg("max_iter") = 100, py::arg("verbose") = true,
      br::Roles{"data: frame keep", "varlist: names", "tgt_name: target in data",
                "criterion: option 'aic'|'bic'", "direction: option 'forward'|'backward'|'both'",
                "max_iter: int", "verbose: flag"},
      R"doc(Select features by AIC or BIC, then refit on the selection.

Each step tries adding every remaining candidate (forward) and removing
every selected feature (backward) and takes the single change that
lowers the criterion most; only strict improvements are taken, and the
search stops when no step improves. ``'forward'`` starts from no
feature, ``'backward'`` and ``'both'`` from all of ``varlist``. With
``standardize`` on, trials use features scaled once on ``data[varlist]``.
The fits run with the BLAS and OpenMP thread pools at one thread; the
caller's settings are restored on return or error.

Parameters
----------
data : pandas.DataFrame
    Training frame.
varlist : list of str
    Candidate feature columns.
tgt_name : str
    Target column, 0/1.
criterion : {'aic', 'bic'}, default 'aic'
    Criterion to minimise.
direction : {'both', 'forward', 'backward'}, default 'both'
    Search direction.
max_iter : int, default 100
    Maximum number of steps.
verbose : bool, default True
    Log each step ("[Step i] ADD 'x' -> aic=...") and the final count
    at INFO level.

Returns
-------
list of str
    The selected features, in the order they were kept or added.

Raises
------
TypeError
    If ``data`` is not a DataFrame, ``varlist`` a str, or a candidate a
    date ("variable 'd' is not numeric (dtype datetime64[ns])").
ValueError
    "criterion must be one of 'aic', 'bic', got ..." or "direction must
    be one of 'forward', 'backward', 'both', got ...", or "Target column
    'y' must hold 0/1 numbers; found ..." for a target of text, before any
    fit.
TypeError
    "Argument 'max_iter' has incorrect type (expected int, got float)"
    when ``max_iter`` is not an integer (None included), before any fit.
KeyError
    "varlist 'x' is not a column of data" for a candidate missing from
    ``data`` when the search starts from all candidates ('backward',
    'both') or scales them (``standardize``); a forward search without
    scaling skips such a candidate.

Notes
-----
Side effects: the instance is refitted on the selection (``varlist``,
``tgt_name``, ``model``, ``standardizer`` and the reference frame are
set), as after ``fit``.
)doc");
  // Builds the registered LRMaster class by name, so a clone of a subclass instance is a plain
  // LRMaster. The copy of `params` is shallow: adding or replacing a key in one leaves the other
  // alone, but a mutable value inside is shared. The scaler prototype is shared as well, which is
  // harmless while _make_scaler clones it before fitting.
  cb.method("clone", &lk::lr_clone, py::arg("self"),
            R"doc(A new unfitted LRMaster with the same settings.

Returns
-------
LRMaster
    A new instance with a copy of ``params`` and the same ``standardize``
    and scaler prototype; no model, feature list, target or data.
)doc");
  // The class object exists only once build_into returns, and lr_clone dereferences the stored
  // pointer without a null check, so this line has to run before any clone. The reference is held
  // on the heap and not released, so no static destructor touches a Python object after the
  // interpreter has shut down.
  lk::set_lrmaster_class(cb.build_into(m));
}

}  // namespace

// The name in the macro has to equal the last part of the import path, since Python looks up the
// init function by it; kModuleName carries the full dotted name separately. The body runs at
// import, and an exception thrown in it makes the import fail.
PYBIND11_MODULE(Logit_Kit, m) {
  m.doc() = "Logistic regression: fitting, Wald table, AIC/BIC, feature screens, LRMaster.";
  // These assignments make the imported modules reachable as attributes, such as Logit_Kit.np, the
  // way a Python module exposes its own imports.
  m.attr("np") = br::numpy();
  m.attr("pd") = br::pandas();
  // The function returns a non-owning handle; setting the attribute gives the module a reference
  // of its own.
  m.attr("LogisticRegression") = lk::logistic_regression_class();
  m.attr("logging") = br::logging();
  // The same object as logging.getLogger with the module's dotted name, so an application can set
  // its level by that name. The Brier scores and selection steps are logged at INFO and appear
  // only where that level is enabled.
  m.attr("logger") = lk::logger();
  add_functions(m);
  lk::add_feature_selection_analyzer(m);
  // Besides adding the class to the module, this registers it for lr_clone, so both are in place
  // by the time the import returns.
  add_lrmaster(m);
}
