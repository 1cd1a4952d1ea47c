// Boost_Kit quick training: LGBMClassifier / XGBClassifier fitted against one
// validation set with the settings of a parameter dict, their importance
// tables, the column-name front ends and set_num_leaves.
#include "modules/Model/Boost_Kit/boost.hpp"

namespace orvane::boost_kit {

namespace br = orvane::bridge;

namespace {

// Every item of params_dict except the one under "eval_metric", in order.
py::dict constructor_settings(py::handle params_dict) {
  // The settings go into a fresh dict, so the caller's object is never written to; xgb_model
  // relies on this when it adds "eval_metric" to the result.
  py::dict settings;
  // Reading through items() lets any object with that method serve as settings. One without it
  // raises AttributeError here, before a classifier is constructed.
  for (py::handle item : params_dict.attr("items")()) {
    py::object key = item[py::int_(0)];
    // Keys are compared by Python equality, so a key need not be text to be tested. A negative
    // result means the comparison itself raised, and that Python error is passed on instead of
    // being read as a match.
    const int r = PyObject_RichCompareBool(key.ptr(), py::str("eval_metric").ptr(), Py_EQ);
    if (r < 0) throw py::error_already_set();
    if (r == 1) continue;
    settings[br::plain_name(key)] = item[py::int_(1)];  // a keyword's name is its text
  }
  return settings;
}

// Python's `key in mapping`. The C API returns -1 when the test raises, which has to become a C++
// exception here, or it would pass for "not found".
bool contains(py::handle mapping, const char* key) {
  const int r = PySequence_Contains(mapping.ptr(), py::str(key).ptr());
  if (r < 0) throw py::error_already_set();
  return r == 1;
}

// Wraps the validation data as [(valx, valy)], the list of pairs that an eval_set argument takes.
// There is exactly one pair, so per-set arguments such as sample_weight_eval_set need exactly one
// entry too.
py::list single_eval_set(py::object valx, py::object valy) {
  py::list evals;
  evals.append(py::make_tuple(valx, valy));
  return evals;
}

// The validation set as this LightGBM's fit takes it: eval_X and eval_y where
// it has them (it warns that eval_set is deprecated), eval_set before.
py::dict lgb_validation(py::handle model, py::object valx, py::object valy) {
  // Holds only the validation keywords; lgb_model unpacks the dict into its fit call, so the keys
  // must be real parameter names of that fit.
  py::dict kw;
  // The choice rests on the signature of this model's own fit method, not on a version number, so
  // it follows whichever LightGBM is installed.
  py::object params =
      br::lazy_import("inspect").attr("signature")(model.attr("fit")).attr("parameters");
  if (params.attr("__contains__")("eval_X").cast<bool>()) {
    // Each value is a one-item tuple, (valx,) and (valy,), because these parameters take one entry
    // per validation set, matched by position.
    kw["eval_X"] = py::make_tuple(valx);
    kw["eval_y"] = py::make_tuple(valy);
  } else {
    kw["eval_set"] = single_eval_set(valx, valy);
  }
  return kw;
}

}  // namespace

// Attribute of the fitted model that holds the caller's column labels. record_input_names writes
// it and caller_names reads it, so both must go through this constant.
constexpr const char* kInputNames = "_orvane_input_names";

// Keeps the column labels of a training frame on the model. Input without a `columns` attribute,
// such as a NumPy array, leaves the model unmarked, and caller_names then turns to its fallback or
// to the booster's names. The labels are copied into a list as they are, so integer labels stay
// integers and later changes to the frame's columns do not reach the model.
void record_input_names(py::handle model, py::handle x) {
  if (!br::has_attr(x, "columns")) return;
  py::setattr(model, kInputNames, br::builtins().attr("list")(x.attr("columns")));
}

// Translates the booster's names to the caller's by position. The recorded list is tried first,
// then the fallback, and the first list of the right length wins; otherwise the booster's names
// come back. For example, reported ["a_b", "c"] with recorded ["a b", "c"] gives ["a b", "c"],
// while a recorded list of three names is passed over. The result has as many names as the booster
// reports, which score_table depends on.
py::list caller_names(py::handle model, py::handle booster_names, py::handle fallback) {
  py::list reported = br::builtins().attr("list")(booster_names);
  for (py::handle source : {py::handle(attr_or_none(model, kInputNames)), fallback}) {
    // Only a real Python list counts as a source: a tuple or a pandas Index given as fallback is
    // skipped, just as None is.
    if (source.is_none() || !py::isinstance<py::list>(source)) continue;
    // Length is the only check made; the names themselves are not compared, since the library may
    // have rewritten them. The copy lets callers change the result without altering the model's
    // record.
    if (py::len(source) == reported.size()) return br::builtins().attr("list")(source);
  }
  return reported;
}

// Turns a name-to-score dict into a table sorted from the highest score down, with the caller's
// names. If the booster's names are ["10", "20"], the recorded labels are the integers [10, 20]
// and the scores are {"10": 2, "20": 7}, the rows are 20 with 7, then 10 with 2. A feature absent
// from the scores gets no row.
py::object score_table(py::handle model, py::handle scores, py::handle fallback) {
  // get_fscore / get_score key the scores by the booster's names, in no set order.
  py::object booster_names = model.attr("get_booster")().attr("feature_names");
  // Maps booster name to caller name. It stays empty when the booster carries no names, and every
  // score then keeps the key it came with.
  py::dict to_caller;
  if (!booster_names.is_none()) {
    py::list names = caller_names(model, booster_names, fallback);
    py::list reported = br::builtins().attr("list")(booster_names);
    // Indexing names with i stays in range because caller_names returns a list as long as the
    // booster's own.
    for (std::size_t i = 0; i < reported.size(); ++i) to_caller[reported[i]] = names[i];
  }
  py::list pairs;
  // The cast to dict is unchecked, so scores must already be a real Python dict, not just some
  // mapping.
  for (auto item : py::reinterpret_borrow<py::dict>(scores)) {
    py::object key = py::reinterpret_borrow<py::object>(item.first);
    pairs.append(
        py::make_tuple(to_caller.contains(key) ? py::object(to_caller[key]) : key, item.second));
  }
  // The columns are named explicitly so that an empty list of pairs still yields both columns.
  // Without them the sort below would fail with a KeyError on "importance" for a model that made
  // no split.
  py::list columns;
  columns.append("feature");
  columns.append("importance");
  // Sorting shuffles the index along with the rows; dropping it renumbers them from 0, so row 0 is
  // the top feature. Features with equal scores have no guaranteed order among themselves.
  return br::pandas()
      .attr("DataFrame")(pairs, py::arg("columns") = columns)
      .attr("sort_values")("importance", py::arg("ascending") = false)
      .attr("reset_index")(py::arg("drop") = true);
}

// Takes names and values as parallel sequences: item i of one belongs to item i of the other, and
// pandas raises ValueError if their lengths differ. Unlike score_table it drops nothing, so
// features with zero importance keep their row.
py::object importance_table(py::object names, py::object values) {
  py::dict cols;
  cols["feature"] = names;
  cols["importance"] = values;
  return br::pandas()
      .attr("DataFrame")(cols)
      .attr("sort_values")("importance", py::arg("ascending") = false)
      .attr("reset_index")(py::arg("drop") = true);
}

namespace {

py::object set_num_leaves(py::object max_depth, py::object wgt) {
  py::handle b = br::builtins();
  py::object first = b.attr("pow")(2, max_depth);
  py::object second = b.attr("pow")(2, max_depth);
  return b.attr("int")(first - second * wgt);
}

// None stands for "no weights" and travels on unchanged to the sample_weight argument of fit;
// anything else is looked up as a column label.
py::object column_or_none(py::handle frame, py::handle column) {
  if (column.is_none()) return py::none();
  return frame[column];
}

// The columns a quick train reads, looked up once its library is loaded (the
// library check comes before any column): every name of x and y a column of
// both frames and the weight column one of the training frame (the door's
// KeyError otherwise), the features read as model features, the target as 0/1
// and the weights as numbers. A frame is replaced by a shallow copy only when
// a column needs a new form; a frame that is not a DataFrame is left to the
// caller's type check.
void read_quick_train_columns(py::object& train_data, py::object& validation_data, py::object& x,
                              py::object y, py::object wgt_col) {
  // Built once, on the first call, and reused by both quick-train functions. The names, the empty
  // defaults and the roles line up by position, and the values vector below must keep the same
  // order: train_data, validation_data, wgt_col, x, y.
  static const br::Door door(
      "quick train columns", {"train_data", "validation_data", "wgt_col", "x", "y"},
      {py::object(), py::object(), py::object(), py::object(), py::object()},
      br::Roles{"train_data: frame", "validation_data: frame", "wgt_col: numeric in train_data",
                "x: names feature in train_data,validation_data",
                "y: target in train_data,validation_data"});
  // The weight column is looked up first, as the selection reads it first.
  std::vector<py::object> values{train_data, validation_data, std::move(wgt_col), x, std::move(y)};
  // apply works on the vector in place, so the results have to be copied back out. Only slots 0, 1
  // and 3 (both frames and x) are returned to the caller; wgt_col and y came in by value, and the
  // caller goes on using its own copies.
  door.apply(values);
  train_data = values[0];
  validation_data = values[1];
  x = values[3];
}

py::object lgbm_quick_train(py::object train_data, py::object validation_data, py::object x,
                            py::object y, py::object params, py::object wgt_col,
                            py::object /*cat_x_train*/) {
  // Called only for its ImportError, so that a missing library is reported before any complaint
  // about columns. The module it returns is dropped, and lgb_model fetches it again.
  get_lgb();
  read_quick_train_columns(train_data, validation_data, x, y, wgt_col);
  // These type checks come after the column reading because that step passes a non-DataFrame
  // through; the indexing below needs both to be real frames and x to be a list of names.
  br::arg_frame("train_data", train_data);
  br::arg_frame("validation_data", validation_data);
  br::arg_name_list("x", x);
  py::object wgt = column_or_none(train_data, wgt_col);
  // Both frames are indexed with the same list x, so the validation features reach the model in
  // the training order even if the two frames lay out their columns differently. A list selects a
  // frame, while the single label y selects one column.
  py::object tx = train_data[x];
  py::object ty = train_data[y];
  py::object vx = validation_data[x];
  py::object vy = validation_data[y];
  // The targets are checked here with the frame and the real column label at hand; lgb_model
  // repeats the check on bare values, knowing them only as "y" and "valy".
  br::require_numeric_target(train_data, y);
  br::require_numeric_target(validation_data, y);
  // The last argument is init_score, which this front end does not offer, so training starts
  // without per-row initial scores.
  return lgb_model(tx, ty, vx, vy, params, wgt, py::none());
}

// Follows the same steps as lgbm_quick_train, but takes wgt_col before params, so positional calls
// are not interchangeable between the two. The weight column covers the training rows only;
// weights for the validation rows must come separately in sample_weight_eval_set, which is handed
// on unchanged.
py::object xgbm_quick_train(py::object train_data, py::object validation_data, py::object x,
                            py::object y, py::object wgt_col, py::object params,
                            py::object sample_weight_eval_set) {
  get_xgb();
  read_quick_train_columns(train_data, validation_data, x, y, wgt_col);
  br::arg_frame("train_data", train_data);
  br::arg_frame("validation_data", validation_data);
  br::arg_name_list("x", x);
  py::object wgt = column_or_none(train_data, wgt_col);
  py::object tx = train_data[x];
  py::object ty = train_data[y];
  py::object vx = validation_data[x];
  py::object vy = validation_data[y];
  br::require_numeric_target(train_data, y);
  br::require_numeric_target(validation_data, y);
  return xgb_model(tx, ty, vx, vy, params, wgt, sample_weight_eval_set, py::none());
}

}  // namespace

py::object lgb_model(py::object x, py::object y, py::object valx, py::object valy,
                     py::object params_dict, py::object wgt, py::object init_score) {
  // The library is loaded before the targets or the settings are looked at, so a missing lightgbm
  // is the first error a caller sees.
  py::object lgb = get_lgb();
  br::require_numeric_target_values(y, py::str("y"));
  br::require_numeric_target_values(valy, py::str("valy"));
  // "eval_metric" is left out because it is given to fit below. The "metric" and
  // "early_stopping_rounds" entries stay in and reach the constructor as well as being read again
  // here.
  py::dict settings = constructor_settings(params_dict);
  py::object model = lgb.attr("LGBMClassifier")(**settings);
  // The metric for fit is "eval_metric" if the key is present, else "metric", else "auc". With
  // {"eval_metric": "binary_logloss", "metric": "auc"} fit gets "binary_logloss", while the
  // constructor still receives metric="auc". Besides items(), this reading needs params_dict to
  // support `in`, subscripting and, when "eval_metric" is absent, get().
  py::object metric = contains(params_dict, "eval_metric")
                          ? py::object(params_dict["eval_metric"])
                          : params_dict.attr("get")("metric", "auc");
  // Subscripting makes the key compulsory: without it a KeyError is raised here, before any
  // fitting has begun.
  py::object rounds = params_dict["early_stopping_rounds"];
  py::list callbacks;
  callbacks.append(
      lgb.attr("early_stopping")(py::arg("stopping_rounds") = rounds, py::arg("verbose") = false));
  // A period of 0 switches off the evaluation log that would otherwise be printed during training.
  callbacks.append(lgb.attr("log_evaluation")(py::arg("period") = 0));
  // wgt and init_score describe the training rows only, one value per row, and None leaves them
  // out. The validation data arrives through the unpacked dict, under the keywords this LightGBM
  // accepts.
  model.attr("fit")(x, y, py::arg("eval_metric") = metric, py::arg("callbacks") = callbacks,
                    py::arg("sample_weight") = wgt, py::arg("init_score") = init_score,
                    **lgb_validation(model, valx, valy));
  // The original labels are stored on the model because the booster may hold altered ones;
  // lgb_varimp and extract_estimator_feature_names later recover them through caller_names.
  record_input_names(model, x);
  return model;
}

py::object xgb_model(py::object x, py::object y, py::object valx, py::object valy,
                     py::object params_dict, py::object sample_weight,
                     py::object sample_weight_eval_set, py::object base_margin) {
  // Loaded first for the same reason as in lgb_model: the ImportError must come ahead of errors
  // about targets or settings.
  py::object xgb = get_xgb();
  br::require_numeric_target_values(y, py::str("y"));
  br::require_numeric_target_values(valy, py::str("valy"));
  // The helper leaves "eval_metric" out, and the step below puts it back, so the constructor ends
  // up with every setting. "early_stopping_rounds" is just one of them here: it is optional and
  // needs no callback, unlike in lgb_model.
  py::dict settings = constructor_settings(params_dict);
  // Current XGBoost takes the evaluation metric only in the constructor; there it is what
  // early stopping watches.
  if (contains(params_dict, "eval_metric")) settings["eval_metric"] = params_dict["eval_metric"];
  py::object model = xgb.attr("XGBClassifier")(**settings);
  // If the settings ask for no early stopping, the validation pair is evaluated but does not
  // shorten training. sample_weight_eval_set must match the one-item eval_set, so it is a list
  // holding one weight array; base_margin has one value per training row.
  model.attr("fit")(x, y, py::arg("eval_set") = single_eval_set(valx, valy),
                    py::arg("verbose") = false, py::arg("sample_weight") = sample_weight,
                    py::arg("sample_weight_eval_set") = sample_weight_eval_set,
                    py::arg("base_margin") = base_margin);
  record_input_names(model, x);
  return model;
}

// The booster reports names and gains in the same feature order, which is what allows them to be
// joined by position after caller_names has swapped in the caller's labels.
py::object lgb_varimp(py::handle model) {
  py::object booster = model.attr("booster_");
  py::object names = caller_names(model, booster.attr("feature_name")(), py::none());
  // The type is stated because LightGBM's booster returns split counts by default, not gain.
  py::object gain = booster.attr("feature_importance")(py::arg("importance_type") = "gain");
  return importance_table(names, gain);
}

// get_fscore counts splits and leaves out features that no tree uses, so the table can have fewer
// rows than the model has inputs. With no fallback given, names come from the model's record or,
// failing that, from the booster.
py::object xgb_varimp(py::handle model) {
  return score_table(model, model.attr("get_booster")().attr("get_fscore")(), py::none());
}

// The settings are read through items() after the library check, which the
// training functions make before anything else: a value without items() is
// the AttributeError of that reading.
constexpr const char* kParamsDictRole =
    "params_dict: any (read through items() after the library check; a value without items() "
    "is the AttributeError of that reading)";
// Same contract as kParamsDictRole, but worded for the quick-train functions, where the argument
// is called params; the name before the colon has to agree with the py::arg it describes.
constexpr const char* kQuickTrainParams =
    "params: any (handed on as params_dict after the library check; a value without items() "
    "is the AttributeError of reading it)";

// Shared by the two quick-train front ends.
constexpr const char* kQuickTrainFrames = R"doc(train_data : pandas.DataFrame
    The training frame.
validation_data : pandas.DataFrame
    The validation frame (used for early stopping / evaluation).
x : list of str
    Names of the feature columns, in order.
y : str
    Name of the 0/1 target column (1 = bad).
)doc";

// Each py::arg list binds by position to the parameters of the C++ function, so the order here
// must change together with the signature. A swap would still compile, since the parameters are
// all py::object, and would silently hand arguments to the wrong place.
void add_training_functions(py::module_& m) {
  br::def_function(m, "set_num_leaves", &set_num_leaves,
                   R"doc(Leaf count rule: int(2**max_depth - 2**max_depth * wgt).

Parameters
----------
max_depth : int or float, default 5
    Tree depth.
wgt : int or float, default 1
    Share of the 2**max_depth leaves to take away; not validated (above 1
    gives a negative number).

Returns
-------
int
    The result truncated toward zero: 0 at the defaults, 16 for
    ``max_depth=5, wgt=0.5``, 32 for ``wgt=0``.
)doc",
                   py::arg("max_depth") = 5, py::arg("wgt") = 1,
                   br::Roles{"max_depth: number", "wgt: number"});
  br::def_function(
      m, "lgb_model", &lgb_model,
      R"doc(Train a LightGBM classifier of a 0/1 target with early stopping on one validation set.

Every item of ``params_dict`` except "eval_metric" goes to
``lightgbm.LGBMClassifier``; the model is fitted with ``eval_set=[(valx,
valy)]`` (given as ``eval_X=(valx,)``, ``eval_y=(valy,)`` to a LightGBM
that takes those and deprecates ``eval_set``), the metric ``params_dict["eval_metric"]`` (else
``params_dict.get("metric", "auc")``), early stopping after
``params_dict["early_stopping_rounds"]`` rounds and no training log.

Parameters
----------
x : pandas.DataFrame or array-like
    Training features.
y : array-like of int
    Training target, 0/1.
valx : pandas.DataFrame or array-like
    Validation features (same columns as ``x``).
valy : array-like of int
    Validation target, 0/1.
params_dict : dict or other object with items()
    Classifier settings; must hold "early_stopping_rounds".
wgt : array-like of float, optional, default None
    Training sample weights.
init_score : array-like of float, optional, default None
    Starting log-odds of the training rows.

Returns
-------
lightgbm.LGBMClassifier
    The fitted classifier.

Raises
------
ImportError
    "lightgbm is required. Install with: ..." when lightgbm is missing.
ValueError
    "Target column 'y' must hold 0/1 numbers; found ..." (or 'valy') for a
    target of text.
KeyError
    When ``params_dict`` has no "early_stopping_rounds" (before fitting).
AttributeError
    When ``params_dict`` has no ``items()`` (read after the library check).

Notes
-----
The classifier keeps the column names of a frame ``x`` beside it, so the
importance tables name the columns as given (LightGBM itself reads
"a b" as "a_b" and every name as text).
)doc",
      py::arg("x"), py::arg("y"), py::arg("valx"), py::arg("valy"), py::arg("params_dict"),
      py::arg("wgt") = py::none(), py::arg("init_score") = py::none(),
      br::Roles{"x: matrix", "y: target", "valx: matrix", "valy: target", kParamsDictRole,
                "wgt: numeric", "init_score: numeric narrow"});
  br::def_function(m, "lgb_varimp", &lgb_varimp,
                   R"doc(Total-gain importance of every feature of a fitted LightGBM classifier.

Parameters
----------
model : lightgbm.LGBMClassifier
    A fitted classifier (its ``booster_`` is read).

Returns
-------
pandas.DataFrame
    Columns ``feature`` (name) and ``importance`` (total gain), one row per
    feature (zeros included), highest first, index 0 to n-1. Features are
    named as in the frame the model was trained on by ``lgb_model``
    (matched by position), else as the booster names them.

Raises
------
AttributeError
    When ``model`` is not a fitted LightGBM classifier.
)doc",
                   py::arg("model"), br::Roles{"model: model"});
  // The doc text is joined in a temporary std::string, and its c_str() pointer is valid only until
  // this call ends.
  br::def_function(m, "lgbm_quick_train", &lgbm_quick_train,
                   (std::string(R"doc(lgb_model on columns of a training and a validation frame.

Parameters
----------
)doc") + kQuickTrainFrames +
                    R"doc(params : dict
    Classifier settings, passed as lgb_model's ``params_dict`` (must hold
    "early_stopping_rounds").
wgt_col : str, optional, default None
    Name of the weight column of ``train_data``; None: no weights.
cat_x_train : object, optional, default None
    Accepted and ignored, whatever it holds.

Returns
-------
lightgbm.LGBMClassifier
    The fitted classifier.

Raises
------
TypeError
    When ``train_data`` or ``validation_data`` is not a DataFrame (named),
    or ``x`` is a str rather than a list of names.
ValueError
    "Target column 'y' must hold 0/1 numbers; found ..." for a target of
    text in either frame.
ImportError
    When lightgbm is missing (before any column is read).
KeyError
    For a missing column ("x 'a' is not a column of train_data"; the weight
    column first), or no "early_stopping_rounds" in ``params``.
AttributeError
    When ``params`` has no ``items()``.
)doc")
                       .c_str(),
                   py::arg("train_data"), py::arg("validation_data"), py::arg("x"), py::arg("y"),
                   py::arg("params"), py::arg("wgt_col") = py::none(),
                   py::arg("cat_x_train") = py::none(),
                   br::Roles{"train_data: frame", "validation_data: frame", "x: names",
                             "y: text or number", kQuickTrainParams, "wgt_col: text or number",
                             "cat_x_train: any (accepted and ignored)"});
  br::def_function(
      m, "xgb_model", &xgb_model,
      R"doc(Train an XGBoost classifier of a 0/1 target evaluated on one validation set.

Every item of ``params_dict`` goes to ``xgboost.XGBClassifier`` (an
"eval_metric" entry included: it is the metric early stopping watches);
early stopping happens only when the settings ask for it (e.g.
"early_stopping_rounds"). The model is fitted with ``eval_set=[(valx,
valy)]`` and no training log.

Parameters
----------
x : pandas.DataFrame or array-like
    Training features.
y : array-like of int
    Training target, 0/1.
valx : pandas.DataFrame or array-like
    Validation features (same columns as ``x``).
valy : array-like of int
    Validation target, 0/1.
params_dict : dict or other object with items()
    Classifier settings.
sample_weight : array-like of float, optional, default None
    Training sample weights.
sample_weight_eval_set : list of array-like, optional, default None
    Weights of the validation set (a one-item list).
base_margin : array-like of float, optional, default None
    Starting log-odds of the training rows.

Returns
-------
xgboost.XGBClassifier
    The fitted classifier.

Raises
------
ImportError
    "xgboost is required. Install with: ..." when xgboost is missing.
ValueError
    "Target column 'y' must hold 0/1 numbers; found ..." (or 'valy') for a
    target of text.
AttributeError
    When ``params_dict`` has no ``items()`` (read after the library check).
)doc",
      py::arg("x"), py::arg("y"), py::arg("valx"), py::arg("valy"), py::arg("params_dict"),
      py::arg("sample_weight") = py::none(), py::arg("sample_weight_eval_set") = py::none(),
      py::arg("base_margin") = py::none(),
      br::Roles{"x: matrix", "y: target", "valx: matrix", "valy: target", kParamsDictRole,
                "sample_weight: numeric", "sample_weight_eval_set: values",
                "base_margin: numeric narrow"});
  br::def_function(
      m, "xgb_varimp", &xgb_varimp,
      R"doc(Split-count importance of the features a fitted XGBoost classifier splits on.

Parameters
----------
model : xgboost.XGBClassifier
    A fitted classifier (``get_booster().get_fscore()`` is read).

Returns
-------
pandas.DataFrame
    Columns ``feature`` and ``importance`` (number of splits), one row per
    feature used in a split (empty with both columns when there is none),
    highest first, index 0 to n-1. Features are named as in the frame the
    model was trained on by ``xgb_model`` (matched by position), else as
    the booster names them.

Raises
------
AttributeError
    When ``model`` is not an XGBoost classifier.
)doc",
      py::arg("model"), br::Roles{"model: model"});
  // wgt_col has no default because the required params follows it, so a caller without weights
  // must pass None explicitly; in lgbm_quick_train it comes after params and may be omitted.
  br::def_function(m, "xgbm_quick_train", &xgbm_quick_train,
                   (std::string(R"doc(xgb_model on columns of a training and a validation frame.

Parameters
----------
)doc") + kQuickTrainFrames +
                    R"doc(wgt_col : str or None
    Name of the weight column of ``train_data``; None: no weights.
params : dict
    Classifier settings, passed as xgb_model's ``params_dict``.
sample_weight_eval_set : list of array-like, optional, default None
    Weights of the validation set.

Returns
-------
xgboost.XGBClassifier
    The fitted classifier.

Raises
------
TypeError
    When ``train_data`` or ``validation_data`` is not a DataFrame (named),
    or ``x`` is a str rather than a list of names.
ValueError
    "Target column 'y' must hold 0/1 numbers; found ..." for a target of
    text in either frame.
ImportError
    When xgboost is missing (before any column is read).
KeyError
    For a missing column ("x 'a' is not a column of train_data"; the weight
    column first).
AttributeError
    When ``params`` has no ``items()``.
)doc")
                       .c_str(),
                   py::arg("train_data"), py::arg("validation_data"), py::arg("x"), py::arg("y"),
                   py::arg("wgt_col"), py::arg("params"),
                   py::arg("sample_weight_eval_set") = py::none(),
                   br::Roles{"train_data: frame", "validation_data: frame", "x: names",
                             "y: text or number", "wgt_col: text or number or option None",
                             kQuickTrainParams, "sample_weight_eval_set: values"});
}

}  // namespace orvane::boost_kit
