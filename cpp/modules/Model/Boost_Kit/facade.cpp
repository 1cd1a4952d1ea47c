// GradientBoostingModel: one object over LightGBMModel ("lgb") or
// XGBoostModel ("xgb"). It adopts fitted classifiers, answers unknown names
// from the underlying estimator, gives raw log-odds margins for either library
// and scores a model trained on top of another one's margins.
#include "modules/Model/Boost_Kit/boost.hpp"

#include <string>

namespace orvane::boost_kit {

namespace br = orvane::bridge;

namespace {

// The docstrings in add_facade quote both messages word for word, so new wording has to be changed
// there as well.
constexpr const char* kNotFitted = "model is not fitted yet; call fit() first";
constexpr const char* kEmptyModel = "from_fitted received an unfitted / empty model";

// Compares with Python's ==, so the object's own __eq__ may run. The callers decide whether that
// is acceptable: is_code lets only strings get this far.
bool is_text(py::handle obj, const char* text) {
  const int r = PyObject_RichCompareBool(obj.ptr(), py::str(text).ptr(), Py_EQ);
  // The comparison has three results: 1, 0, or -1 with a Python exception set. The last must be
  // thrown on; read as a plain truth value, it would count as equal.
  if (r < 0) throw py::error_already_set();
  return r == 1;
}

// Reads model_type from the object at each call. The constructor admits just two codes, so the
// callers treat false as XGBoost.
bool is_lgb(py::handle self) { return is_text(self.attr("model_type"), "lgb"); }

// The exact, case-sensitive code test of the constructor: only a str (or a
// str subclass) can equal "lgb" or "xgb"; any other object is not compared,
// so its own __eq__ (an array's, say) never decides.
bool is_code(py::handle obj, const char* code) {
  // The type check must stand first: && then stops before is_text for anything that is not a
  // string. Without it, a NumPy array would be compared element by element and its truth test
  // could raise an unrelated error.
  return PyUnicode_Check(obj.ptr()) && is_text(obj, code);
}

// The exception must be an AttributeError, because hasattr and getattr with a default rely on that
// type to report "absent". Being noreturn, it can end getattr_hook without a return value.
[[noreturn]] void raise_attribute(py::handle name) {
  PyErr_SetObject(PyExc_AttributeError, name.ptr());
  throw py::error_already_set();
}

// The type code is checked before anything is stored, so a refused code leaves no attribute
// behind. `_model` is set last; if building the wrapper fails, the object has no `_model`, a state
// getattr_hook allows for.
void facade_init(py::object self, py::object model_type, py::object params) {
  const bool lgb = is_code(model_type, "lgb");
  if (!lgb && !is_code(model_type, "xgb")) {
    br::raise_value_error("model_type must be 'lgb' or 'xgb', got: " + br::py_repr(model_type));
  }
  py::setattr(self, "model_type", model_type);
  py::setattr(self, "params", params);
  // The first call returns the class and the second creates the wrapper from params. Only the
  // chosen branch is evaluated, so an "lgb" facade does not ask for the XGBoost class at all.
  py::object wrapper = lgb ? lightgbm_model_class()(params) : xgboost_model_class()(params);
  py::setattr(self, "_model", wrapper);
}

py::str detect_model_type(py::object estimator) {
  py::handle cls = reinterpret_cast<PyObject*>(Py_TYPE(estimator.ptr()));
  py::object name = cls.attr("__name__");
  // Module and name are each passed through str before joining, so a __module__ that is not text
  // still gives a usable tag.
  const std::string tag = py::str(py::str(cls.attr("__module__")) + py::str(".") + py::str(name))
                              .attr("lower")()
                              .cast<std::string>();
  auto has = [&](const char* s) { return tag.find(s) != std::string::npos; };
  // XGBoost is tested first, so a path that mentions both libraries is taken as "xgb".
  if (has("xgboost") || has("xgb")) return py::str("xgb");
  if (has("lightgbm") || has("lgb")) return py::str("lgb");
  br::raise_value_error("cannot infer model_type from " + br::py_repr(name) +
                        "; pass model_type='lgb' or 'xgb' explicitly");
}

// Reduces the argument to a bare estimator, settles its type and settings, builds an ordinary
// facade through the constructor and then puts the estimator into that facade's empty wrapper.
// Nothing is trained.
py::object from_fitted(py::object cls, py::object model, py::object model_type, py::object params) {
  // PyObject_IsInstance can fail with -1 and an exception set, so the error is handled before the
  // answer is used.
  const int inst = PyObject_IsInstance(model.ptr(), cls.ptr());
  if (inst < 0) throw py::error_already_set();
  // A facade comes back as the same object, and model_type and params given along with it are not
  // used.
  if (inst == 1) return model;
  // Anything with a `model` attribute is treated as a wrapper and opened. An unfitted wrapper
  // gives None here, and so does None itself, which has no such attribute; both then meet the
  // empty-model error below.
  py::object est = br::has_attr(model, "model") ? model.attr("model") : model;
  if (est.is_none()) br::raise_value_error(kEmptyModel);
  // Detection runs only for a falsy model_type. It is called through cls, so a subclass can
  // replace `_detect_model_type`.
  py::object mt = truth(model_type) ? model_type : cls.attr("_detect_model_type")(est);
  // Only None asks for the estimator's own settings; an empty dict passed by the caller is kept as
  // given.
  if (params.is_none()) {
    params = br::has_attr(est, "get_params") ? est.attr("get_params")() : py::dict();
  }
  // Goes through the constructor of cls, so an unknown type code is refused in the constructor's
  // words and a subclass gets an instance of its own class.
  py::object out = cls(mt, params);
  py::object wrapper = out.attr("_model");
  // The estimator itself is adopted, not a copy. The facade and the caller share it from here on,
  // so the feature names set below also show on the caller's object.
  py::setattr(wrapper, "model", est);
  py::object names = extract_estimator_feature_names(est);
  // Without names, as with an estimator trained on a plain array, the wrapper is left as its
  // constructor made it.
  if (!names.is_none()) {
    py::setattr(wrapper, "feature_names_", names);
    ensure_feature_names_in(est, names);
  }
  return out;
}

// Python calls this hook only after normal lookup has failed, so model_type, params, `_model` and
// the methods defined on the class do not pass through it. The order is: the estimator's own
// attribute, then a feature_names_in_ built from known names, then AttributeError.
py::object getattr_hook(py::object self, py::str name) {
  const std::string n = name.cast<std::string>();
  // Names such as __deepcopy__ or __getstate__ are probed by copy and pickle; answering them from
  // the estimator would make the facade behave as if it were that estimator. The length test comes
  // first because size() - 2 would wrap around for a one-letter name. feature_names_in_ has single
  // underscores at its end and passes on.
  if (n.size() >= 2 && n.compare(0, 2, "__") == 0 && n.compare(n.size() - 2, 2, "__") == 0) {
    raise_attribute(name);
  }
  // The wrapper from the instance dict itself, never through this hook.
  py::dict d = self.attr("__dict__");
  // dict.get gives None while `_model` is not set yet, as during construction or unpickling.
  // Reading self._model at that point would call this hook again, without end.
  py::object wrapper = d.attr("get")("_model");
  py::object est = wrapper.is_none() ? py::none() : attr_or_none(wrapper, "model");
  // The estimator's own answer has priority, including its own feature_names_in_ when it has one.
  if (!est.is_none() && br::has_attr(est, n.c_str())) return est.attr(name);
  // Reached when the estimator lacks the attribute or there is none yet. Names kept on the wrapper
  // come first; the estimator is searched only if the wrapper has none.
  if (n == "feature_names_in_" && !wrapper.is_none()) {
    py::object names = attr_or_none(wrapper, "feature_names_");
    if (names.is_none() && !est.is_none()) names = extract_estimator_feature_names(est);
    if (!names.is_none()) {
      // An object array of names is the form scikit-learn uses for feature_names_in_, so code
      // written for its estimators can read this one in the same way.
      return br::numpy().attr("asarray")(names, py::arg("dtype") = br::builtins().attr("object"));
    }
  }
  raise_attribute(name);
}

// Turns log-odds into probabilities element by element; 0 gives 0.5. Converting to float first
// lets lists and integer arrays through.
py::object sigmoid(py::object z) {
  py::handle np = br::numpy();
  py::object arr = np.attr("asarray")(z, py::arg("dtype") = br::builtins().attr("float"));
  // The bound keeps exp inside float64: exp(709) is about 8.2e307, while exp(710) overflows to
  // infinity. A margin of -1000 is therefore treated as -709 and gives about 1.2e-308 instead of
  // an overflow warning and 0. NaN passes through the clip and stays NaN.
  arr = np.attr("clip")(arr, -709, 709);
  py::object e = np.attr("exp")(np.attr("negative")(arr));
  return np.attr("divide")(1.0, np.attr("add")(1.0, e));
}

// Gives both libraries one name for the starting log-odds: init_score is passed on under the
// keyword the chosen wrapper expects, and the remaining keywords go through as they are.
py::object fit(py::object self, py::object x, py::object y, py::object valx, py::object valy,
               py::object init_score, py::kwargs kwargs) {
  py::object wrapper = self.attr("_model");
  const char* offset = is_lgb(self) ? "init_score" : "base_margin";
  // Without this test the assignment below would silently replace the caller's value, even with
  // None. For an "xgb" facade, passing base_margin is therefore refused whether or not init_score
  // is given. The wording follows Python's own error for a repeated keyword.
  if (kwargs.contains(offset)) {
    br::raise_type_error(br::type_name(wrapper) +
                         ".fit() got multiple values for keyword argument '" + offset + "'");
  }
  kwargs[offset] = init_score;
  // Whatever the wrapper's fit returns is dropped and the facade is returned instead, so calls
  // chain on the facade.
  wrapper.attr("fit")(x, y, valx, valy, **kwargs);
  return self;
}

// Asks the estimator directly, not the wrapper, because the raw score needs the library's own
// switch: raw_score for LightGBM, output_margin for XGBoost. No starting margin is passed in, so
// the result is this model's own part, ready to be added to another margin.
py::object get_base_margin(py::object self, py::object x) {
  py::object est = self.attr("_model").attr("model");
  // Checked here so that an unfitted model gives a clear message and not an attribute error on
  // None.
  if (est.is_none()) br::raise_runtime_error(kNotFitted);
  py::object raw = is_lgb(self) ? est.attr("predict")(x, py::arg("raw_score") = true)
                                : est.attr("predict")(x, py::arg("output_margin") = true);
  return br::numpy().attr("asarray")(raw).attr("ravel")();
}

// Margins are log-odds, so two stacked models combine by adding them; the sigmoid is applied once,
// to the sum. For a row with base 0.5 and own margin -0.5 the sum is 0 and the probability 0.5.
py::object predict_with_base_margin(py::object self, py::object x, py::object base_margin,
                                    py::object return_prob) {
  py::handle np = br::numpy();
  // Flattening matters when the base margin is a column: shapes (3, 1) and (3,) would broadcast to
  // a 3 by 3 table instead of three sums. Rows are matched by position, so base_margin must be in
  // the row order of x. A single value is added to every row; any other difference in length makes
  // NumPy's add raise.
  py::object base = np.attr("asarray")(base_margin).attr("ravel")();
  // Called through the object, as is `_sigmoid` below, so a subclass that overrides either one is
  // respected. It also brings in the not-fitted check.
  py::object own = self.attr("get_base_margin")(x);
  py::object combined = np.attr("add")(base, own);
  if (truth(return_prob)) return self.attr("_sigmoid")(combined);
  return combined;
}

// Shared by the forwarding methods below. It reads `_model` at each call, so they work on
// whichever wrapper the facade holds at that moment.
py::object wrapper_of(py::handle self) { return self.attr("_model"); }

}  // namespace

// Registers the facade class. Functions with logic of their own are bound by name, while the plain
// forwards to the wrapper are written as lambdas beside their docstrings.
void add_facade(py::module_& m) {
  br::ClassBuilder cb("GradientBoostingModel", kModuleName, py::tuple(),
                      R"doc(One object over LightGBMModel ("lgb") or XGBoostModel ("xgb").

It trains and predicts through the wrapper it holds, adopts classifiers
fitted elsewhere (``from_fitted``), warm-starts from a base margin, and
answers any other attribute from the wrapped estimator (e.g.
``n_features_in_``, ``feature_names_in_``).

Parameters
----------
model_type : {"lgb", "xgb"}
    The library.
params : dict
    Settings of the wrapper (see LightGBMModel / XGBoostModel).

Raises
------
ValueError
    "model_type must be 'lgb' or 'xgb', got: ..." for any other value.
ImportError
    When the chosen library is missing.

Attributes
----------
model_type : str
    "lgb" or "xgb".
params : dict
    The settings given.

Examples
--------
These examples need the ``boost`` extra (``pip install .[boost]``): they train XGBoost.

>>> import numpy as np, pandas as pd
>>> from Orvane.Model.Boost_Kit import GradientBoostingModel
>>> rng = np.random.default_rng(1)
>>> x = pd.DataFrame({"a": rng.normal(size=400), "b": rng.normal(size=400)})
>>> y = (x["a"] + rng.normal(size=400) > 0).astype(int)
>>> gbm = GradientBoostingModel("xgb", {"n_estimators": 20, "max_depth": 2})
>>> gbm = gbm.fit(x[:300], y[:300], x[300:], y[300:])
>>> p = gbm.predict(x[300:])
>>> bool(((p > 0) & (p < 1)).all())
True
>>> margin = gbm.get_base_margin(x[300:])
>>> bool(np.allclose(gbm.predict_with_base_margin(x[300:], np.zeros(100)), p, atol=1e-6))
True
)doc");
  cb.method("__init__", &facade_init, py::arg("self"), py::arg("model_type"), py::arg("params"),
            br::Roles{"model_type: any (compared with 'lgb' and 'xgb'; any other value, None "
                      "included, is the ValueError naming its repr)",
                      "params: mapping"});
  // Although private by name, it has to stay an attribute of the class, because from_fitted calls
  // it through cls.
  cb.static_method(
      "_detect_model_type", &detect_model_type, py::arg("estimator"),
      br::Roles{"estimator: any (an object of any class: only its class path is read)"},
      "'xgb' or 'lgb' from the estimator's module and class name.");
  cb.class_method("from_fitted", &from_fitted, py::arg("cls"), py::arg("model"),
                  py::arg("model_type") = py::none(), py::arg("params") = py::none(),
                  br::Roles{"model: any (a facade, a wrapper or an estimator of either library; "
                            "None or an empty wrapper is the ValueError of an empty model, "
                            "another class the ValueError of type detection)",
                            "model_type: any (a falsy value detects the type; any other is "
                            "checked by the constructor, in its words)",
                            "params: mapping"},
                  R"doc(A facade around a classifier fitted elsewhere, without training.

Parameters
----------
model : object
    A fitted LightGBM/XGBoost classifier, a LightGBMModel/XGBoostModel
    wrapper (its ``model`` is adopted) or a GradientBoostingModel
    (returned as it is).
model_type : {"lgb", "xgb"}, optional, default None
    None (or any falsy value, such as ""): read from the estimator's
    module and class name.
params : dict, optional, default None
    None: the estimator's ``get_params()`` (an empty dict without it).

Returns
-------
GradientBoostingModel
    A new facade holding the estimator; its input-feature names, when
    the estimator has them, are kept as the wrapper's ``feature_names_``.

Raises
------
ValueError
    "from_fitted received an unfitted / empty model" for None or a wrapper
    whose model is None; "cannot infer model_type from 'Foo'; pass
    model_type='lgb' or 'xgb' explicitly" when the type is not given and
    the class names neither library; "model_type must be 'lgb' or 'xgb',
    got: ..." for a given type other than those two.

Notes
-----
Side effects: sets ``feature_names_in_`` on the estimator when it has
feature names but not that attribute.
)doc");
  // Bound under the special name that Python falls back to. Methods registered here are found on
  // the class first, so they hide attributes of the same name on the estimator.
  cb.method("__getattr__", &getattr_hook, py::arg("self"), py::arg("name"),
            br::Roles{"name: text"});
  // predict_with_base_margin finds this through the instance, so the registered name and the name
  // used there must match.
  cb.static_method("_sigmoid", &sigmoid, py::arg("z"), br::Roles{"z: number or values"},
                   "1 / (1 + exp(-z)) with z clipped to [-709, 709].");
  // `**kwargs` needs no py::arg: pybind11 collects unmatched keywords into the trailing py::kwargs
  // parameter.
  cb.method("fit", &fit, py::arg("self"), py::arg("x"), py::arg("y"), py::arg("valx"),
            py::arg("valy"), py::arg("init_score") = py::none(),
            br::Roles{"x: matrix", "y: target", "valx: matrix", "valy: target",
                      "init_score: numeric narrow"},
            R"doc(Train the wrapped model.

Parameters
----------
x : pandas.DataFrame or array-like
    Training features.
y : array-like of int
    Training target, 0/1.
valx : pandas.DataFrame or array-like
    Validation features.
valy : array-like of int
    Validation target, 0/1.
init_score : array-like of float, optional, default None
    Starting log-odds of the training rows (LightGBM ``init_score``,
    XGBoost ``base_margin``).
**kwargs
    Further keywords of the wrapper's fit (``wgt``; ``sample_weight``,
    ``sample_weight_eval_set``).

Returns
-------
self
    The facade, now fitted.

Raises
------
TypeError
    When ``kwargs`` holds the offset's own name too ("init_score" for lgb,
    "base_margin" for xgb) or a keyword the wrapper's fit does not take.
)doc");
  cb.method("get_base_margin", &get_base_margin, py::arg("self"), py::arg("x"),
            br::Roles{"x: matrix"},
            R"doc(Raw log-odds (margin) of the model for the rows of x.

Parameters
----------
x : pandas.DataFrame or array-like
    Features.

Returns
-------
numpy.ndarray of float, shape (n_rows,)
    The model's raw score (LightGBM ``raw_score``, XGBoost
    ``output_margin``).

Raises
------
RuntimeError
    "model is not fitted yet; call fit() first".
)doc");
  // return_prob defaults to true, so callers who want to add yet another margin on top must pass
  // False to receive log-odds.
  cb.method("predict_with_base_margin", &predict_with_base_margin, py::arg("self"), py::arg("x"),
            py::arg("base_margin"), py::arg("return_prob") = true,
            br::Roles{"x: matrix", "base_margin: numeric narrow flattened", "return_prob: flag"},
            R"doc(Score x on top of a base margin: base_margin + this model's margin.

Parameters
----------
x : pandas.DataFrame or array-like
    Features.
base_margin : array-like of float
    Starting log-odds per row (e.g. the margin of the model this one was
    warm-started from).
return_prob : bool, default True
    True: the probability (sigmoid of the sum); False: the log-odds sum.

Returns
-------
numpy.ndarray of float, shape (n_rows,)
    Probabilities or log-odds.

Raises
------
RuntimeError
    "model is not fitted yet; call fit() first".
)doc");
  // This explicit forward matters: left to __getattr__, `predict` would reach the estimator, and a
  // classifier's predict returns class labels, not probabilities.
  cb.method(
      "predict", [](py::object self, py::object x) { return wrapper_of(self).attr("predict")(x); },
      py::arg("self"), py::arg("x"), br::Roles{"x: matrix"},
      R"doc(Class-1 probabilities of the wrapped model.

Parameters
----------
x : pandas.DataFrame or array-like
    Features.

Returns
-------
numpy.ndarray of float, shape (n_rows,)
    The wrapper's ``predict(x)``.

Raises
------
AttributeError
    When the model is not fitted.
)doc");
  cb.method(
      "get_feature_importance",
      [](py::object self, py::object t) {
        // The type goes by keyword, so the wrapper's parameter has to keep the name
        // importance_type.
        return wrapper_of(self).attr("get_feature_importance")(py::arg("importance_type") = t);
      },
      py::arg("self"), py::arg("importance_type") = "gain", br::Roles{"importance_type: text"},
      R"doc(The wrapped model's feature importance table.

Parameters
----------
importance_type : str, default "gain"
    Passed to the wrapper's ``get_feature_importance``.

Returns
-------
pandas.DataFrame
    Columns ``feature`` and ``importance``, highest first.
)doc");
  cb.method(
      "save",
      [](py::object self, py::object path) {
        // The wrapper's return value is dropped; callers get None whatever it returns.
        wrapper_of(self).attr("save")(path);
        return py::none();
      },
      py::arg("self"), py::arg("path"), br::Roles{"path: path"},
      R"doc(Write the wrapped model to a skops file (the wrapper's ``save``).

Parameters
----------
path : str or path-like
    The file to write.

Returns
-------
None

Notes
-----
Side effects: writes the file ``path``.
)doc");
  cb.method(
      "load",
      [](py::object self, py::object path) {
        // Loading acts on the wrapper already held. The facade's own model_type and params are not
        // touched by this call, and self is returned for chaining.
        wrapper_of(self).attr("load")(path);
        return self;
      },
      py::arg("self"), py::arg("path"), br::Roles{"path: path"},
      R"doc(Load a model file into the wrapper (the wrapper's ``load``).

Parameters
----------
path : str or path-like
    A skops file written by ``save``.

Returns
-------
self

Raises
------
FileNotFoundError
    No file at ``path``.
ValueError
    When load_model refuses the file.
)doc");
  cb.method(
      "calibrate",
      [](py::object self, py::object x, py::object y, py::object method, py::object cv) {
        // x and y go by position, method and cv by name. The calibration takes place inside the
        // wrapper, so the facade has no state to update and returns itself.
        wrapper_of(self).attr("calibrate")(x, y, py::arg("method") = method, py::arg("cv") = cv);
        return self;
      },
      py::arg("self"), py::arg("x"), py::arg("y"), py::arg("method") = "sigmoid",
      py::arg("cv") = "prefit",
      br::Roles{"x: matrix", "y: target", "method: text",
                "cv: count or option 'prefit'|None or object get_n_splits or values"},
      R"doc(Calibrate the wrapped model on (x, y) (the wrapper's ``calibrate``).

Parameters
----------
x : pandas.DataFrame or array-like
    Features.
y : array-like of int
    0/1 target.
method : {"sigmoid", "isotonic"}, default "sigmoid"
    The calibration method.
cv : "prefit", int, splitter, iterable of splits or None, default "prefit"
    "prefit": only the calibration is fitted; anything else goes to
    scikit-learn's calibrator as it is (None: its default folds).

Returns
-------
self
)doc");
  cb.method(
      "calibration_curve",
      [](py::object self, py::object x, py::object y, py::object n_bins) {
        // Returns the wrapper's result unchanged, like the two scoring forwards that follow.
        return wrapper_of(self).attr("calibration_curve")(x, y, py::arg("n_bins") = n_bins);
      },
      py::arg("self"), py::arg("x"), py::arg("y"), py::arg("n_bins") = 10,
      br::Roles{"x: matrix", "y: target", "n_bins: count"},
      R"doc(The wrapped model's reliability curve.

Parameters
----------
x : pandas.DataFrame or array-like
    Features.
y : array-like of int
    0/1 target.
n_bins : int, default 10
    Number of probability bins.

Returns
-------
tuple of numpy.ndarray
    (fraction of positives, mean predicted probability) per bin.
)doc");
  cb.method(
      "brier_score",
      [](py::object self, py::object x, py::object y) {
        return wrapper_of(self).attr("brier_score")(x, y);
      },
      py::arg("self"), py::arg("x"), py::arg("y"), br::Roles{"x: matrix", "y: target"},
      R"doc(The wrapped model's Brier score.

Parameters
----------
x : pandas.DataFrame or array-like
    Features.
y : array-like of int
    0/1 target.

Returns
-------
float
)doc");
  cb.method(
      "roc_auc",
      [](py::object self, py::object x, py::object y) {
        return wrapper_of(self).attr("roc_auc")(x, y);
      },
      py::arg("self"), py::arg("x"), py::arg("y"), br::Roles{"x: matrix", "y: target"},
      R"doc(The wrapped model's ROC AUC.

Parameters
----------
x : pandas.DataFrame or array-like
    Features.
y : array-like of int
    0/1 target.

Returns
-------
float
)doc");
  // Must follow the registrations above, since it puts the finished class into the module.
  cb.build_into(m);
}

}  // namespace orvane::boost_kit
