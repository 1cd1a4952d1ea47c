// LightGBMModel and XGBoostModel: twin wrappers over a boosted classifier of a
// 0/1 target (fit with a validation set, class-1 probabilities, importance,
// model files through Orvane.Core.utils, calibration and its measures). They
// differ only in the library, the training function and fit's weight and
// offset parameters, so one set of member functions serves both, told apart
// by a Flavour.
#include "modules/Model/Boost_Kit/boost.hpp"
#include "modules/Model/prefit_calibration.hpp"

namespace orvane::boost_kit {

namespace br = orvane::bridge;

namespace {

// Null until add_wrappers stores the built class, and lightgbm_model_class dereferences it without
// a check, so add_wrappers must run first; g_xgboost_class follows the same rule. The object is
// held through a raw pointer, so no static destructor drops a Python reference after the
// interpreter has gone.
py::object* g_lightgbm_class = nullptr;
py::object* g_xgboost_class = nullptr;

// Picks the library loader in wrapper_init, the booster calls in importance and the documentation
// in add_common. Prediction, saving, loading, calibration and the measures take no Flavour, since
// they only use Python attributes that do not depend on the library.
enum class Flavour { kLgb, kXgb };

// The index is the Python tuple (slice(None), 1), that is proba[:, 1]: rows [[0.9, 0.1], [0.3,
// 0.7]] give [0.1, 0.7]. The input must be a two-dimensional array with at least two columns, as
// predict_proba returns for a 0/1 target.
py::object class1(py::handle proba) {
  return proba[py::make_tuple(py::slice(py::none(), py::none(), py::none()), 1)];
}

void wrapper_init(Flavour f, py::object self, py::object params, py::object model) {
  // The loader's result is dropped; the call is there for the error it raises when the library is
  // missing. It comes before the first setattr, so a failing constructor leaves no attribute set.
  if (f == Flavour::kLgb) {
    get_lgb();
  } else {
    get_xgb();
  }
  // The caller's own object is stored, not a copy. Both fit functions read self.params anew at
  // each call, so an entry changed between two fits takes effect at the second.
  py::setattr(self, "params", params);
  py::setattr(self, "model", model);
  // Stays None even when a fitted model is passed in: the names are filled by a fit on a frame,
  // not read from the model.
  py::setattr(self, "feature_names_", py::none());
}

// Stores the trained classifier and, for a frame, its column names, in one
// step (bridge::set_state): a predict in another thread sees the old model with
// its names or the new one with its.
py::object finish_fit(py::object self, py::handle x, py::object model) {
  py::dict state;
  state["model"] = model;
  // An array has no columns attribute, so the entry is then left out of the state instead of being
  // set to None. A fit on a frame with columns a and b followed by a fit on an array therefore
  // hands over only the new model.
  if (br::has_attr(x, "columns"))
    state["feature_names_"] = br::builtins().attr("list")(x.attr("columns"));
  br::set_state(self, state);
  return self;
}

// Training finishes before the wrapper is touched, so an error raised by lgb_model leaves the old
// model and names as they were. The model already held is not passed on: training does not
// continue from it.
py::object lgb_fit(py::object self, py::object x, py::object y, py::object valx, py::object valy,
                   py::object wgt, py::object init_score) {
  py::object model = lgb_model(x, y, valx, valy, self.attr("params"), wgt, init_score);
  return finish_fit(self, x, model);
}

// Keeps the order of lgb_fit: train first, store afterwards. The three optional arguments go to
// xgb_model as received, None included, and none of them is kept on the wrapper.
py::object xgb_fit(py::object self, py::object x, py::object y, py::object valx, py::object valy,
                   py::object sample_weight, py::object sample_weight_eval_set,
                   py::object base_margin) {
  py::object model = xgb_model(x, y, valx, valy, self.attr("params"), sample_weight,
                               sample_weight_eval_set, base_margin);
  return finish_fit(self, x, model);
}

// The model is read at call time, so the same method answers for a trained classifier, a loaded
// one or the calibrator stored by calibrate. The three measures below get their probabilities
// through it.
py::object predict(py::object self, py::object x) {
  return class1(self.attr("model").attr("predict_proba")(x));
}

// importance_type "gain" gives the tables of lgb_varimp / xgb_varimp; another kind is read
// from the booster by that name (LightGBM "split"; XGBoost "weight", "cover", "total_gain"
// ...), in the same table form. Names come from the classifier alone: the booster's, taken
// back to the caller's columns only where that fit was given them. The wrapper's
// feature_names_ may belong to an earlier fit on other columns, so it never labels a table.
py::object importance(Flavour f, py::object self, py::object importance_type) {
  // Read once into a local, so the names and the values of the table come from the same model even
  // if a fit in another thread replaces it meanwhile.
  py::object model = self.attr("model");
  // The type test must come first: the cast to std::string throws for an object that is not text.
  // Such an object, and a different spelling like "Gain", counts as another kind and is passed to
  // the booster, which decides whether it is valid.
  const bool gain = py::isinstance<py::str>(importance_type) &&
                    importance_type.cast<std::string>() == "gain";
  if (gain) return f == Flavour::kLgb ? lgb_varimp(model) : xgb_varimp(model);
  if (f == Flavour::kLgb) {
    py::object booster = model.attr("booster_");
    // LightGBM returns one value per feature, in the order of feature_name() and with 0 for a
    // feature no tree splits on. Names and values are matched by position, so neither may be
    // sorted or filtered before importance_table.
    py::object values = booster.attr("feature_importance")(
        py::arg("importance_type") = importance_type);
    return importance_table(caller_names(model, booster.attr("feature_name")(), py::none()),
                            values);
  }
  // XGBoost returns a dict from feature name to score that holds only the features used in a
  // split. It cannot be paired by position with the full list of columns, hence the separate
  // score_table.
  py::object scores = model.attr("get_booster")().attr("get_score")(
      py::arg("importance_type") = importance_type);
  return score_table(model, scores, py::none());
}

py::object save(py::object self, py::object path) {
  // Only the model is handed over; params and feature_names_ are not, so a wrapper that later
  // loads the file keeps its own.
  module().attr("save_model")(self.attr("model"), path);
  return py::none();
}

py::object load(py::object self, py::object path) {
  // Loading into a local first means that an error from load_model leaves self.model untouched. A
  // single attribute changes, so a plain setattr is enough where finish_fit needs set_state.
  py::object model = module().attr("load_model")(path);
  py::setattr(self, "model", model);
  return self;
}

// The calibrator is stored only once it has been fitted: a failed fit leaves
// the previous estimator in place.
py::object calibrate(py::object self, py::object x, py::object y, py::object method,
                     py::object cv) {
  py::object cls = module().attr("CalibratedClassifierCV");
  // The estimator and the folds are worked out together from the caller's cv and the number of
  // rows, and must be used as a pair: the calibrator below gets folds, not cv. Calling this twice
  // wraps the first calibrator in a second one, since self.model is then the calibrator.
  auto [est, folds] = model_shared::calibration_inputs(self.attr("model"), cv, py::len(x));
  // The estimator is passed by position, which works whether the scikit-learn release names that
  // parameter estimator or base_estimator.
  py::object calibrator = cls(est, py::arg("method") = method, py::arg("cv") = folds);
  calibrator.attr("fit")(x, y);
  // Takes the caller's cv, not folds, and runs after the fit but before the calibrator is stored,
  // so other threads do not see it half prepared.
  model_shared::restore_prefit(calibrator, cv);
  // From here on the model is a CalibratedClassifierCV, which has neither booster_ nor
  // get_booster: an importance table of another kind than "gain" has to be taken before
  // calibrating.
  py::setattr(self, "model", calibrator);
  return self;
}

py::object calibration_curve(py::object self, py::object x, py::object y, py::object n_bins) {
  // Calls predict through the Python attribute rather than the C++ function, so a subclass that
  // overrides predict changes this curve and the two scores below as well.
  py::object prob = self.attr("predict")(x);
  return module().attr("calibration_curve")(y, prob, py::arg("n_bins") = n_bins);
}

// The target goes first and the probabilities second. With y = [1, 0] and predictions [0.8, 0.4]
// the score is (0.04 + 0.16) / 2 = 0.1.
py::object brier_score(py::object self, py::object x, py::object y) {
  return module().attr("brier_score_loss")(y, self.attr("predict")(x));
}

// Depends only on the order of the probabilities, so a strictly increasing calibration leaves it
// unchanged while the Brier score moves. With y = [0, 1, 1] and predictions [0.2, 0.1, 0.7], one
// of the two positive-negative pairs is in the right order, which gives 0.5.
py::object roc_auc(py::object self, py::object x, py::object y) {
  return module().attr("roc_auc_score")(y, self.attr("predict")(x));
}

constexpr const char* kXY = R"doc(x : pandas.DataFrame or array-like
    Features, the columns the model was trained on.
y : array-like of int
    The 0/1 target (1 = bad), one per row of ``x``.
)doc";

// The shared text ends with a newline, so a tail may open directly with its next parameter; a tail
// without further parameters starts with a blank line before "Returns". The result is a temporary:
// the c_str() taken from it at the call sites is valid only until that cb.method call ends.
std::string with_xy(const char* head, const char* tail) { return std::string(head) + kXY + tail; }

// The members both wrappers share, after __init__ and fit.
void add_common(br::ClassBuilder& cb, Flavour f) {
  cb.method("predict", &predict, py::arg("self"), py::arg("x"), br::Roles{"x: matrix"},
            R"doc(Class-1 (bad) probabilities of the rows of x.

Parameters
----------
x : pandas.DataFrame or array-like
    Features, the columns the model was trained on.

Returns
-------
numpy.ndarray of float, shape (n_rows,)
    The second column of ``model.predict_proba(x)`` (calibrated after
    ``calibrate``).

Raises
------
AttributeError
    When the wrapper holds no model (``model`` is None: call fit, load or
    pass a fitted classifier first).
)doc");
  const char* importance_doc = f == Flavour::kLgb ? R"doc(Feature importance table of the model.

Parameters
----------
importance_type : str, default "gain"
    "gain": total gain, the table of ``lgb_varimp``; any other kind
    LightGBM knows ("split") is read from the booster the same way.

Returns
-------
pandas.DataFrame
    Columns ``feature`` and ``importance``, one row per feature, highest
    first, index 0 to n-1.

Raises
------
AttributeError
    When the wrapper holds no fitted LightGBM classifier.
)doc"
                                                  : R"doc(Feature importance table of the model.

Parameters
----------
importance_type : str, default "gain"
    "gain": the table of ``xgb_varimp`` (split counts from
    ``get_fscore``); any other kind XGBoost knows ("weight", "cover",
    "total_gain", "total_cover") is read with ``get_score``.

Returns
-------
pandas.DataFrame
    Columns ``feature`` and ``importance``, one row per feature used in a
    split, highest first, index 0 to n-1.

Raises
------
AttributeError
    When the wrapper holds no fitted XGBoost classifier.
)doc";
  // Each lambda names its Flavour as a constant instead of capturing f, so it carries no state.
  // The kinds listed in the Roles text differ too and must be kept in step with the documentation
  // chosen above.
  if (f == Flavour::kLgb) {
    cb.method(
        "get_feature_importance",
        [](py::object self, py::object t) { return importance(Flavour::kLgb, self, t); },
        py::arg("self"), py::arg("importance_type") = "gain",
        br::Roles{"importance_type: option 'gain'|'split'"}, importance_doc);
  } else {
    cb.method(
        "get_feature_importance",
        [](py::object self, py::object t) { return importance(Flavour::kXgb, self, t); },
        py::arg("self"), py::arg("importance_type") = "gain",
        br::Roles{"importance_type: option 'gain'|'weight'|'cover'|'total_gain'|'total_cover'"},
        importance_doc);
  }
  cb.method("save", &save, py::arg("self"), py::arg("path"), br::Roles{"path: path"},
            R"doc(Write the model to a skops file with Orvane.Core.utils.save_model.

Whatever ``model`` holds is saved: the trained classifier, or the
calibrated one after ``calibrate``.

Parameters
----------
path : str or path-like
    The file to write.

Returns
-------
None

Raises
------
ValueError
    When the model holds types load_model would refuse (no file written).

Notes
-----
Side effects: writes the file ``path``.
)doc");
  cb.method("load", &load, py::arg("self"), py::arg("path"), br::Roles{"path: path"},
            R"doc(Replace the model by the one stored at path (Orvane.Core.utils.load_model).

Parameters
----------
path : str or path-like
    A skops file written by ``save`` or save_model.

Returns
-------
self
    The wrapper; ``params`` and ``feature_names_`` are unchanged.

Raises
------
FileNotFoundError
    No file at ``path``.
ValueError
    The file is refused by load_model (not a skops file, types outside
    the allowed estimator types, structurally inconsistent trees); the
    previous model stays.
)doc");
  // With the default cv the rows given here should not be the training rows: a classifier is
  // overconfident on data it has seen, and the calibration would learn that distortion.
  cb.method("calibrate", &calibrate, py::arg("self"), py::arg("x"), py::arg("y"),
            py::arg("method") = "sigmoid", py::arg("cv") = "prefit",
            br::Roles{"x: matrix", "y: target", "method: text",
                      "cv: count or option 'prefit'|None or object get_n_splits or values"},
            with_xy(R"doc(Wrap the model in a CalibratedClassifierCV fitted on (x, y).

Parameters
----------
)doc",
                    R"doc(method : {"sigmoid", "isotonic"}, default "sigmoid"
    The calibration method.
cv : "prefit", int, splitter, iterable of splits or None, default "prefit"
    "prefit": the current model is kept as fitted and only the calibration
    is fitted on (x, y); otherwise the cross-validation scikit-learn's
    calibrator takes (None: its default folds).

Returns
-------
self
    The wrapper, whose ``model`` is now the fitted calibrator (the
    previous model is kept when fitting fails).

Raises
------
ValueError
    For a method or cv the calibrator does not accept, or a y with one
    class.
)doc")
                .c_str());
  cb.method("calibration_curve", &calibration_curve, py::arg("self"), py::arg("x"), py::arg("y"),
            py::arg("n_bins") = 10, br::Roles{"x: matrix", "y: target", "n_bins: count"},
            with_xy(R"doc(Reliability curve of the model's class-1 probabilities.

Parameters
----------
)doc",
                    R"doc(n_bins : int, default 10
    Number of equal-width probability bins (empty bins are left out).

Returns
-------
tuple of numpy.ndarray
    (fraction of positives per bin, mean predicted probability per bin),
    scikit-learn's ``calibration_curve(y, predict(x), n_bins=n_bins)``.
)doc")
                .c_str());
  cb.method("brier_score", &brier_score, py::arg("self"), py::arg("x"), py::arg("y"),
            br::Roles{"x: matrix", "y: target"},
            with_xy(R"doc(Brier score (mean squared error) of the class-1 probabilities.

Parameters
----------
)doc",
                    R"doc(
Returns
-------
float
    ``brier_score_loss(y, predict(x))``; lower is better.
)doc")
                .c_str());
  cb.method("roc_auc", &roc_auc, py::arg("self"), py::arg("x"), py::arg("y"),
            br::Roles{"x: matrix", "y: target"},
            with_xy(R"doc(ROC AUC of the class-1 probabilities.

Parameters
----------
)doc",
                    R"doc(
Returns
-------
float
    ``roc_auc_score(y, predict(x))``, 0.5 for a random model.

Raises
------
ValueError
    When ``y`` holds one class only.
)doc")
                .c_str());
}

// Appended to both class descriptions, so a change here shows in both. The leading newline gives
// the blank line that ends the section before it.
constexpr const char* kAttributes = R"doc(
Attributes
----------
params : dict
    The settings given to the constructor, passed to the training
    function at every fit (stored unchanged).
model : object or None
    The current estimator: the fitted classifier, a calibrator after
    calibrate, the loaded object after load, or None.
feature_names_ : list of str or None
    The columns of the last fit's ``x`` when it was a DataFrame.
)doc";

}  // namespace

// Returns a new reference to the class, so the caller may keep or drop it without affecting the
// stored one.
py::object lightgbm_model_class() { return *g_lightgbm_class; }
py::object xgboost_model_class() { return *g_xgboost_class; }

void add_wrappers(py::module_& m) {
  // Kept in a named local because the builder receives only its c_str(): the text stays alive
  // until build_into has run. The first literal is made a std::string since two character pointers
  // cannot be added.
  const std::string lgb_doc =
      std::string(R"doc(An LGBMClassifier of a 0/1 target behind the common model interface.

Parameters
----------
params : dict
    LGBMClassifier settings plus "early_stopping_rounds" (and optionally
    "eval_metric" / "metric"), used by fit through lgb_model.
model : object, optional, default None
    An already fitted classifier, to predict, calibrate, measure and save
    without fit.

Raises
------
ImportError
    "lightgbm is required. Install with: ..." when lightgbm is missing;
    no object is made.
)doc") +
      kAttributes + R"doc(
Examples
--------
These examples need the ``boost`` extra (``pip install .[boost]``): they train LightGBM.

>>> import numpy as np, pandas as pd
>>> from Orvane.Model.Boost_Kit import LightGBMModel
>>> rng = np.random.default_rng(0)
>>> x = pd.DataFrame({"a": rng.normal(size=400), "b": rng.normal(size=400)})
>>> y = (x["a"] + rng.normal(size=400) > 0).astype(int)
>>> m = LightGBMModel({"n_estimators": 20, "verbose": -1, "early_stopping_rounds": 5})
>>> m = m.fit(x[:300], y[:300], x[300:], y[300:])
>>> m.feature_names_
['a', 'b']
>>> m.predict(x[300:]).shape
(100,)
)doc";
  br::ClassBuilder lgb("LightGBMModel", kModuleName, py::tuple(), lgb_doc.c_str());
  lgb.method(
      "__init__",
      [](py::object self, py::object params, py::object model) {
        wrapper_init(Flavour::kLgb, self, params, model);
      },
      py::arg("self"), py::arg("params"), py::arg("model") = py::none(),
      br::Roles{"params: mapping", "model: model"});
  // Registered per library because the keyword names are part of the Python interface: wgt and
  // init_score here, sample_weight and base_margin for XGBoost. The py::arg entries bind by
  // position, so their order must match the parameters of lgb_fit.
  lgb.method("fit", &lgb_fit, py::arg("self"), py::arg("x"), py::arg("y"), py::arg("valx"),
             py::arg("valy"), py::arg("wgt") = py::none(), py::arg("init_score") = py::none(),
             br::Roles{"x: matrix", "y: target", "valx: matrix", "valy: target", "wgt: numeric",
                       "init_score: numeric narrow"},
             with_xy(R"doc(Train a new classifier through lgb_model with the stored params.

Parameters
----------
)doc",
                     R"doc(valx : pandas.DataFrame or array-like
    Validation features (early stopping).
valy : array-like of int
    Validation target, 0/1.
wgt : array-like of float, optional, default None
    Training sample weights.
init_score : array-like of float, optional, default None
    Starting log-odds of the training rows.

Returns
-------
self
    The wrapper: ``model`` is the fitted LGBMClassifier (whatever it held
    before) and ``feature_names_`` the columns of ``x`` when it is a
    DataFrame.

Raises
------
KeyError
    When ``params`` has no "early_stopping_rounds"; ``model`` stays.
)doc")
                 .c_str());
  // The shared members must be added before build_into, which makes the class from what the
  // builder holds.
  add_common(lgb, Flavour::kLgb);
  g_lightgbm_class = new py::object(lgb.build_into(m));

  const std::string xgb_doc =
      std::string(R"doc(An XGBClassifier of a 0/1 target behind the common model interface.

Parameters
----------
params : dict
    XGBClassifier settings (an "eval_metric" or "early_stopping_rounds"
    entry included), used by fit through xgb_model.
model : object, optional, default None
    An already fitted classifier, to predict, calibrate, measure and save
    without fit.

Raises
------
ImportError
    "xgboost is required. Install with: ..." when xgboost is missing;
    no object is made.
)doc") +
      kAttributes;
  br::ClassBuilder xgb("XGBoostModel", kModuleName, py::tuple(), xgb_doc.c_str());
  xgb.method(
      "__init__",
      [](py::object self, py::object params, py::object model) {
        wrapper_init(Flavour::kXgb, self, params, model);
      },
      py::arg("self"), py::arg("params"), py::arg("model") = py::none(),
      br::Roles{"params: mapping", "model: model"});
  // The first four arguments match the LightGBM fit, so code that passes only those, by position
  // or by name, works with either wrapper. The optional ones differ in name and number, so
  // positional use beyond the fourth is not interchangeable.
  xgb.method(
      "fit", &xgb_fit, py::arg("self"), py::arg("x"), py::arg("y"), py::arg("valx"),
      py::arg("valy"), py::arg("sample_weight") = py::none(),
      py::arg("sample_weight_eval_set") = py::none(), py::arg("base_margin") = py::none(),
      br::Roles{"x: matrix", "y: target", "valx: matrix", "valy: target", "sample_weight: numeric",
                "sample_weight_eval_set: values", "base_margin: numeric narrow"},
      with_xy(R"doc(Train a new classifier through xgb_model with the stored params.

Parameters
----------
)doc",
              R"doc(valx : pandas.DataFrame or array-like
    Validation features (evaluation set).
valy : array-like of int
    Validation target, 0/1.
sample_weight : array-like of float, optional, default None
    Training sample weights.
sample_weight_eval_set : list of array-like, optional, default None
    Weights of the validation set.
base_margin : array-like of float, optional, default None
    Starting log-odds of the training rows.

Returns
-------
self
    The wrapper: ``model`` is the fitted XGBClassifier (whatever it held
    before) and ``feature_names_`` the columns of ``x`` when it is a
    DataFrame.
)doc")
          .c_str());
  add_common(xgb, Flavour::kXgb);
  g_xgboost_class = new py::object(xgb.build_into(m));
}

}  // namespace orvane::boost_kit
