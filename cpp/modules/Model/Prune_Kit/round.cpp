// Prune_Kit: one round of backward elimination. A booster is trained with
// early stopping on every candidate feature, the features are ranked by its
// importance, the leading ones whose cumulative share stays within the
// threshold are kept (never fewer than min_vars), and on request every round
// dataset is scored and summarised by Gains_Desk.get_perf_summary.
//
// LightGBM and XGBoost are imported inside the call through their native
// training interfaces; Gains_Desk is imported at every call.
#include "modules/Model/Prune_Kit/prune.hpp"

#include <algorithm>
#include <string>
#include <string_view>

namespace orvane::prune_kit {

namespace br = orvane::bridge;

namespace {

constexpr const char* kNeedLightgbm = "请安装lightgbm: pip install lightgbm";
constexpr const char* kNeedXgboost = "请安装xgboost: pip install xgboost";
constexpr const char* kNeedFrames = "请提供pandas.DataFrame格式数据";

enum class Booster { kLgb, kXgb };

// The arguments of a round after their declared-type checks, in parameter order.
struct RoundArgs {
  py::object train_data;
  py::list varlist;
  py::str dep;
  py::object varreduct_params;  // dict or None
  py::str stopping_metric;
  py::int_ seed, num_boost_round, early_stopping_rounds;
  py::str importance_type;
  double cum_importance_threshold = 0.99;
  long long min_vars = 10;
  py::object validation_data;
  py::object test_data_dict;  // dict or None
  bool ret_perf = true;
  py::int_ precision;
  double min_bin_prop = 0.05;
  bool include_missing = true, equal_freq = true;
  py::object spec_values;           // list or None
  py::object monotone_constraints;  // dict or None (XGBoost)
  // The column names the library is given (see library_names); stand_ins
  // when they are f0, f1, ... rather than the caller's own.
  py::list lib_names;
  bool stand_ins = false;
};

py::object dict_or_none(const char* name, py::handle obj) {
  auto d = br::arg_dict_or_none(name, obj);
  return d ? py::object(*d) : py::object(py::none());
}

py::object import_booster(Booster b) {
  const char* name = b == Booster::kLgb ? "lightgbm" : "xgboost";
  try {
    return orvane::bridge::import_module(name);
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_ImportError)) throw;
    br::raise_with_context(e, PyExc_ImportError, b == Booster::kLgb ? kNeedLightgbm : kNeedXgboost);
  }
}

bool is_key(py::handle key, const char* text) {
  const int r = PyObject_RichCompareBool(key.ptr(), py::str(text).ptr(), Py_EQ);
  if (r < 0) throw py::error_already_set();
  return r == 1;
}

bool assertions_enabled() {
  return orvane::bridge::import_module("sys").attr("flags").attr("optimize").cast<long>() == 0;
}

// A booster needs rows to learn from (and at least one feature, which the
// door's rule of a list of names asks of varlist): without them the libraries
// fail with messages about something else (XGBoost: "Constrained features are
// not a subset ...").
void require_training_data(const RoundArgs& a) {
  if (py::len(a.train_data) == 0) {
    br::raise_value_error("Argument 'train_data' has no rows: a round needs rows to train on");
  }
  if (!a.validation_data.is_none() && py::len(a.validation_data) == 0) {
    br::raise_value_error(
        "Argument 'validation_data' has no rows: early stopping needs rows to watch");
  }
}

// The round datasets: "mdl", then "hd" when given, then the test sets (update semantics).
// The argument a round dataset came from: a test set of the same name replaces
// the training ("mdl") or validation ("hd") frame.
std::string dataset_argument(const RoundArgs& a, py::handle key) {
  if (a.test_data_dict.contains(key)) return "test_data_dict[" + br::py_repr(key) + "]";
  if (py::str(key).cast<std::string>() == "mdl") return "train_data";
  return "validation_data";
}

// A test set as the round reads it: its varlist columns as model features and,
// when `dep` is not None, its target as 0/1, by the rules the door applies to
// the training and validation frames (a shallow copy only when a column needs
// a new form; dates refused naming the column). The caller's frame and dict
// are left as they are.
py::object readable_test_set(py::object frame, const py::list& varlist, py::object dep) {
  static const br::Door door(
      "round test set", {"data", "varlist", "dep"}, {py::object(), py::object(), py::object()},
      br::Roles{"data: frame", "varlist: names exact feature in data", "dep: target in data"});
  std::vector<py::object> values{std::move(frame), varlist, std::move(dep)};
  door.apply(values);
  return values[0];
}

// The training and validation frames as the round reads them, once the
// library is loaded and the frames are known to be DataFrames: every name of
// varlist and dep a column of each (the door's KeyError otherwise), the
// features read as model features and the target as 0/1. A frame is replaced
// by a shallow copy only when a column needs a new form.
void read_round_frames(RoundArgs& a) {
  static const br::Door door(
      "round frames", {"train_data", "varlist", "dep", "validation_data"},
      {py::object(), py::object(), py::object(), py::object()},
      br::Roles{"train_data: frame", "varlist: names exact feature in train_data,validation_data",
                "dep: target exact in train_data,validation_data", "validation_data: frame"});
  std::vector<py::object> values{a.train_data, a.varlist, a.dep, a.validation_data};
  door.apply(values);
  a.train_data = values[0];
  a.validation_data = values[3];
}

py::dict round_datasets(const RoundArgs& a) {
  py::dict all;
  all["mdl"] = a.train_data;
  if (!a.validation_data.is_none()) all["hd"] = a.validation_data;
  all.attr("update")(a.test_data_dict);
  return all;
}

// The preset keys the caller's parameters lack are written into that dict itself.
void complete_params(py::dict params, const py::dict& preset) {
  for (auto item : preset) {
    if (!params.contains(item.first)) params[item.first] = item.second;
  }
}

// Characters each library refuses or cannot keep in a feature name: LightGBM
// those of JSON syntax, line ends and "=" (its model text, which training
// reads back, holds the names on one "key=value" line); XGBoost "[", "]", "<"; both NUL, which
// ends a name in C. Names are compared as UTF-8 bytes, so these ASCII
// characters never match inside another character.
constexpr std::string_view kLgbRefused{"\",:[]{}\n\r\0=", 11};
constexpr std::string_view kXgbRefused{"[]<\0", 4};

// The names the library is given for the columns of varlist. The caller's own
// names, when the library takes them and keeps them apart (it may still
// rewrite them: LightGBM turns spaces into "_" and reads every name as
// text); otherwise the stand-ins f0, f1, ... for every column. Either way a
// name read back from the booster is taken back to the caller's name by its
// position, so every name of varlist goes through a round and the next.
void library_names(RoundArgs& a, Booster b) {
  const std::string_view refused = b == Booster::kLgb ? kLgbRefused : kXgbRefused;
  py::dict seen;  // the library's reading of a name -> the caller's name
  a.stand_ins = false;
  for (py::handle name : a.varlist) {
    py::str as_text(name);
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(as_text.ptr(), &size);
    if (!utf8) {  // a lone surrogate: no library can be given it
      PyErr_Clear();
      a.stand_ins = true;
      break;
    }
    std::string text(utf8, static_cast<std::size_t>(size));
    if (text.find_first_of(refused) != std::string::npos) {
      a.stand_ins = true;
      break;
    }
    if (b == Booster::kLgb) std::replace(text.begin(), text.end(), ' ', '_');
    py::str key(text);
    // Two caller names the library would read as one (a repeated name itself
    // is left to the library, which refuses it).
    if (seen.contains(key) &&
        !py::object(seen[key]).equal(py::reinterpret_borrow<py::object>(name))) {
      a.stand_ins = true;
      break;
    }
    seen[key] = name;
  }
  a.lib_names = py::list();
  for (std::size_t i = 0; i < a.varlist.size(); ++i) {
    if (a.stand_ins) {
      a.lib_names.append(py::str("f" + std::to_string(i)));
    } else {
      a.lib_names.append(a.varlist[i]);
    }
  }
}

// frame[varlist] under the names the library is given.
py::object library_columns(py::handle frame, const RoundArgs& a) {
  py::object x = frame[a.varlist];
  if (!a.stand_ins) return x;
  return x.attr("set_axis")(a.lib_names, py::arg("axis") = 1);
}

// The parameters handed to the library: the completed dict itself, or, with
// stand-in names, a shallow copy whose monotone constraints (a dict by
// feature name) are keyed by the stand-ins. The caller's dict keeps its names.
py::dict library_params(const py::dict& params, const RoundArgs& a) {
  if (!a.stand_ins || !params.contains("monotone_constraints")) return params;
  py::object mc = params["monotone_constraints"];
  if (!py::isinstance<py::dict>(mc)) return params;
  py::dict by_position;
  for (std::size_t i = 0; i < a.varlist.size(); ++i) by_position[a.varlist[i]] = a.lib_names[i];
  py::dict renamed;
  for (auto item : py::reinterpret_borrow<py::dict>(mc)) {
    py::object key = py::reinterpret_borrow<py::object>(item.first);
    if (by_position.contains(key)) key = by_position[key];
    renamed[key] = item.second;
  }
  py::dict out = params.attr("copy")();
  out["monotone_constraints"] = renamed;
  return out;
}

// The caller's names for the names the booster reports, by position in the
// booster's own list of feature names.
py::dict caller_names(py::handle booster_names, const RoundArgs& a) {
  py::list reported = br::builtins().attr("list")(booster_names);
  if (reported.size() != a.varlist.size()) {
    br::raise_runtime_error("the booster reports " + std::to_string(reported.size()) +
                            " features for the " + std::to_string(a.varlist.size()) +
                            " columns of varlist");
  }
  py::dict out;
  for (std::size_t i = 0; i < reported.size(); ++i) out[reported[i]] = a.varlist[i];
  return out;
}

// importance_df with cum_importance; a zero total gives NaN shares (LightGBM) or
// shares of 0 (XGBoost divides by 1 instead).
py::object with_cumulative_share(py::object table, Booster b) {
  py::object imp = table["importance"];
  py::object total = imp.attr("sum")();
  if (b == Booster::kXgb && !br::arg_bool(total)) total = py::int_(1);
  table.attr("__setitem__")("cum_importance", imp.attr("cumsum")().attr("__truediv__")(total));
  return table;
}

py::object sorted_table(py::object table) {
  return table.attr("sort_values")("importance", py::arg("ascending") = false)
      .attr("reset_index")(py::arg("drop") = true);
}

// The leading rows whose share is within the threshold, at least min(min_vars, rows).
py::list selection(py::object table, const RoundArgs& a) {
  py::object shares = table["cum_importance"];
  py::object within = shares.attr("__le__")(a.cum_importance_threshold);
  py::list idx = table.attr("index")[within].attr("tolist")();
  const long long rows = static_cast<long long>(py::len(table));
  if (static_cast<long long>(idx.size()) < a.min_vars) {
    idx = py::list();
    for (long long i = 0; i < std::min(a.min_vars, rows); ++i) idx.append(py::int_(i));
  }
  return table.attr("loc")[py::make_tuple(idx, "feature")].attr("tolist")();
}

py::object train_lgb(py::object lgb, RoundArgs& a, py::dict params) {
  py::object dataset = lgb.attr("Dataset");
  py::object train = dataset(library_columns(a.train_data, a),
                             py::arg("label") = a.train_data[a.dep]);
  py::list sets, names;
  if (!a.validation_data.is_none()) {
    sets.append(dataset(library_columns(a.validation_data, a),
                        py::arg("label") = a.validation_data[a.dep]));
    names.append("hd");
  } else {
    sets.append(train);
    names.append("mdl");
  }
  py::list callbacks;
  callbacks.append(lgb.attr("early_stopping")(py::arg("stopping_rounds") = a.early_stopping_rounds,
                                              py::arg("verbose") = false));
  callbacks.append(lgb.attr("log_evaluation")(py::arg("period") = -1));
  return lgb.attr("train")(
      py::arg("params") = library_params(params, a), py::arg("train_set") = train,
      py::arg("num_boost_round") = a.num_boost_round, py::arg("valid_sets") = sets,
      py::arg("valid_names") = names, py::arg("callbacks") = callbacks);
}

py::object train_xgb(py::object xgb, RoundArgs& a, py::dict params) {
  py::object dmatrix = xgb.attr("DMatrix");
  py::object train = dmatrix(library_columns(a.train_data, a),
                             py::arg("label") = a.train_data[a.dep]);
  py::list evals;
  evals.append(py::make_tuple(train, "mdl"));
  if (!a.validation_data.is_none()) {
    py::object valid = dmatrix(library_columns(a.validation_data, a),
                               py::arg("label") = a.validation_data[a.dep]);
    evals.append(py::make_tuple(valid, "hd"));
  }
  py::dict evals_result;
  return xgb.attr("train")(py::arg("params") = library_params(params, a), py::arg("dtrain") = train,
                           py::arg("num_boost_round") = a.num_boost_round, py::arg("evals") = evals,
                           py::arg("early_stopping_rounds") = a.early_stopping_rounds,
                           py::arg("evals_result") = evals_result, py::arg("verbose_eval") = false);
}

py::object importance_lgb(py::object model, const RoundArgs& a) {
  py::dict to_caller = caller_names(model.attr("feature_name")(), a);
  py::list names;
  for (py::handle name : model.attr("feature_name")()) names.append(to_caller[name]);
  py::dict cols;
  cols["feature"] = names;
  cols["importance"] = model.attr("feature_importance")(
      py::arg("importance_type") = a.importance_type);
  return sorted_table(br::pandas().attr("DataFrame")(cols));
}

// Features absent from XGBoost's scores (used in no split) follow with importance 0.0.
py::object importance_xgb(py::object model, const RoundArgs& a) {
  py::handle pd = br::pandas();
  py::object raw = model.attr("get_score")(py::arg("importance_type") = a.importance_type);
  py::dict to_caller = caller_names(model.attr("feature_names"), a);
  py::list pairs;
  for (auto item : py::reinterpret_borrow<py::dict>(raw)) {
    pairs.append(py::make_tuple(to_caller[item.first], item.second));
  }
  py::list columns;
  columns.append("feature");
  columns.append("importance");
  py::object table = sorted_table(pd.attr("DataFrame")(pairs, py::arg("columns") = columns));
  py::list present = table["feature"].attr("tolist")();
  py::list missing;
  for (py::handle name : a.varlist) {
    if (!present.contains(name)) missing.append(name);
  }
  if (missing.size() == 0) return table;
  py::dict zero;
  zero["feature"] = missing;
  zero["importance"] = 0.0;
  py::list parts;
  parts.append(table);
  parts.append(pd.attr("DataFrame")(zero));
  return pd.attr("concat")(parts, py::arg("ignore_index") = true);
}

py::object score(py::object model, py::object frame, const RoundArgs& a, Booster b,
                 py::handle xgb) {
  py::object x = library_columns(frame, a);
  if (b == Booster::kLgb) return model.attr("predict")(x);
  return model.attr("predict")(xgb.attr("DMatrix")(x));
}

py::object run_round(Booster b, RoundArgs& a) {
  py::object lib = import_booster(b);
  py::object perf_summary =
      orvane::bridge::import_module("Orvane.Eval.Gains_Desk").attr("get_perf_summary");
  py::dict params = a.varreduct_params.is_none()
                        ? py::dict()
                        : py::reinterpret_borrow<py::dict>(a.varreduct_params);
  if (a.test_data_dict.is_none()) a.test_data_dict = py::dict();
  if (a.spec_values.is_none()) a.spec_values = py::list();
  py::dict mc;
  if (b == Booster::kXgb) {
    if (a.monotone_constraints.is_none()) a.monotone_constraints = py::dict();
    for (py::handle name : a.varlist) mc[name] = a.monotone_constraints.attr("get")(name, 0);
  }
  py::dict datasets = round_datasets(a);
  if (assertions_enabled()) {
    py::handle frame_type = br::pandas().attr("DataFrame");
    for (auto item : datasets) {
      if (py::isinstance(item.second, frame_type)) continue;
      const std::string msg = std::string(kNeedFrames) + ": Argument '" +
                              dataset_argument(a, item.first) +
                              "' has incorrect type (expected pandas.DataFrame, got " +
                              br::type_name(item.second) + ")";
      br::root_warning(msg);
      br::raise_type_error(msg);
    }
  }
  // The columns are looked up only now, after the library check and the
  // frame test, in that order.
  if (py::isinstance(a.train_data, br::pandas().attr("DataFrame"))) {
    read_round_frames(a);
    datasets = round_datasets(a);
  }
  require_training_data(a);
  // The test sets are read under the rules of the training frame (their
  // targets only when they are summarised).
  for (auto item : a.test_data_dict.cast<py::dict>()) {
    py::object frame = py::reinterpret_borrow<py::object>(item.second);
    if (!py::isinstance(frame, br::pandas().attr("DataFrame"))) continue;
    py::object dep = a.ret_perf ? py::object(a.dep) : py::object(py::none());
    py::object read = readable_test_set(frame, a.varlist, dep);
    if (!read.is(frame)) datasets[item.first] = read;
  }
  // The target of every dataset the round reads (the test sets only when they
  // are summarised); a frame without the column keeps the key error of the
  // step that reads it.
  for (auto item : datasets) {
    const bool read = a.ret_perf || is_key(item.first, "mdl") || is_key(item.first, "hd");
    if (!read || !py::isinstance(item.second, br::pandas().attr("DataFrame"))) continue;
    if (item.second.attr("columns").attr("__contains__")(a.dep).cast<bool>()) {
      br::require_numeric_target(item.second, a.dep);
    }
  }
  py::dict preset;
  if (b == Booster::kLgb) {
    preset["metric"] = a.stopping_metric;
    preset["seed"] = a.seed;
    preset["objective"] = "binary";
    preset["boosting_type"] = "gbdt";
    preset["num_threads"] = 8;
  } else {
    preset["eval_metric"] = a.stopping_metric;
    preset["tree_method"] = "exact";
    preset["booster"] = "gbtree";
    preset["seed"] = a.seed;
    preset["monotone_constraints"] = mc;
    // A 0/1 target: the library's default (squared error) would give scores outside [0, 1].
    preset["objective"] = "binary:logistic";
  }
  complete_params(params, preset);
  library_names(a, b);

  py::object model = b == Booster::kLgb ? train_lgb(lib, a, params) : train_xgb(lib, a, params);
  py::object table = b == Booster::kLgb ? importance_lgb(model, a) : importance_xgb(model, a);
  table = with_cumulative_share(table, b);
  py::list selected = selection(table, a);
  if (!a.ret_perf) return py::make_tuple(selected, model);

  const char* score_col = b == Booster::kLgb ? "_lgbm_score" : "_xgbm_score";
  py::dict perf;
  for (auto item : datasets) {
    py::object frame = item.second.attr("copy")();
    frame.attr("__setitem__")(score_col, score(model, frame, a, b, lib));
    const bool mdl = is_key(item.first, "mdl");
    const bool hd = is_key(item.first, "hd");
    py::object none = py::none();
    perf[item.first] = perf_summary(
        py::arg("train") = mdl ? frame : none, py::arg("validation") = hd ? frame : none,
        py::arg("oot") = (!mdl && !hd) ? frame : none, py::arg("tgt_name") = a.dep,
        py::arg("scr_name") = score_col, py::arg("precision") = a.precision,
        py::arg("min_bin_prop") = a.min_bin_prop, py::arg("include_missing") = a.include_missing,
        py::arg("equal_freq") = a.equal_freq);
  }
  return py::make_tuple(selected, model, perf);
}

RoundArgs parse(py::object train_data, py::object varlist, py::object dep,
                py::object varreduct_params, py::object stopping_metric, py::object seed,
                py::object num_boost_round, py::object early_stopping_rounds,
                py::object importance_type, py::object cum_importance_threshold,
                py::object min_vars, py::object validation_data, py::object test_data_dict,
                py::object ret_perf, py::object nbins, py::object precision,
                py::object min_bin_prop, py::object include_missing, py::object equal_freq,
                py::object ascending, py::object fillna, py::object spec_values) {
  RoundArgs a;
  a.train_data = train_data;
  a.varlist = br::arg_list("varlist", varlist);
  a.dep = br::arg_str("dep", dep);
  a.varreduct_params = dict_or_none("varreduct_params", varreduct_params);
  a.stopping_metric = br::arg_str("stopping_metric", stopping_metric);
  a.seed = br::arg_pyint("seed", seed);
  a.num_boost_round = br::arg_pyint("num_boost_round", num_boost_round);
  a.early_stopping_rounds = br::arg_pyint("early_stopping_rounds", early_stopping_rounds);
  a.importance_type = br::arg_str("importance_type", importance_type);
  a.cum_importance_threshold = br::arg_float("cum_importance_threshold", cum_importance_threshold);
  a.min_vars = br::arg_int("min_vars", min_vars);
  a.validation_data = validation_data;
  a.test_data_dict = dict_or_none("test_data_dict", test_data_dict);
  a.ret_perf = br::arg_bool(ret_perf);
  br::arg_pyint("nbins", nbins);  // type-tested; takes part in nothing
  a.precision = br::arg_pyint("precision", precision);
  a.min_bin_prop = br::arg_float("min_bin_prop", min_bin_prop);
  a.include_missing = br::arg_bool(include_missing);
  a.equal_freq = br::arg_bool(equal_freq);
  br::arg_bool(ascending);
  br::arg_float_or_none("fillna", fillna);
  auto sv = br::arg_list_or_none("spec_values", spec_values);
  a.spec_values = sv ? py::object(*sv) : py::object(py::none());
  return a;
}

py::object backward_lgbm(py::object train_data, py::object varlist, py::object dep,
                         py::object varreduct_params, py::object stopping_metric, py::object seed,
                         py::object num_boost_round, py::object early_stopping_rounds,
                         py::object importance_type, py::object cum_importance_threshold,
                         py::object min_vars, py::object validation_data, py::object test_data_dict,
                         py::object ret_perf, py::object nbins, py::object precision,
                         py::object min_bin_prop, py::object include_missing, py::object equal_freq,
                         py::object ascending, py::object fillna, py::object spec_values) {
  RoundArgs a = parse(train_data, varlist, dep, varreduct_params, stopping_metric, seed,
                      num_boost_round, early_stopping_rounds, importance_type,
                      cum_importance_threshold, min_vars, validation_data, test_data_dict, ret_perf,
                      nbins, precision, min_bin_prop, include_missing, equal_freq, ascending,
                      fillna, spec_values);
  return run_round(Booster::kLgb, a);
}

py::object backward_xgbm(py::object train_data, py::object varlist, py::object dep,
                         py::object varreduct_params, py::object stopping_metric, py::object seed,
                         py::object num_boost_round, py::object early_stopping_rounds,
                         py::object importance_type, py::object cum_importance_threshold,
                         py::object min_vars, py::object validation_data, py::object test_data_dict,
                         py::object ret_perf, py::object nbins, py::object precision,
                         py::object min_bin_prop, py::object include_missing, py::object equal_freq,
                         py::object ascending, py::object fillna, py::object spec_values,
                         py::object monotone_constraints) {
  RoundArgs a = parse(train_data, varlist, dep, varreduct_params, stopping_metric, seed,
                      num_boost_round, early_stopping_rounds, importance_type,
                      cum_importance_threshold, min_vars, validation_data, test_data_dict, ret_perf,
                      nbins, precision, min_bin_prop, include_missing, equal_freq, ascending,
                      fillna, spec_values);
  a.monotone_constraints = dict_or_none("monotone_constraints", monotone_constraints);
  return run_round(Booster::kXgb, a);
}

#define ORVANE_ROUND_ARGS                                                                        \
  py::arg("train_data"), py::arg("varlist"), py::arg("dep"),                                     \
      py::arg("varreduct_params") = py::none(), py::arg("stopping_metric") = "auc",              \
      py::arg("seed") = 42, py::arg("num_boost_round") = 200,                                    \
      py::arg("early_stopping_rounds") = 20, py::arg("importance_type") = "gain",                \
      py::arg("cum_importance_threshold") = 0.99, py::arg("min_vars") = 10,                      \
      py::arg("validation_data") = py::none(), py::arg("test_data_dict") = py::none(),           \
      py::arg("ret_perf") = true, py::arg("nbins") = 10, py::arg("precision") = 5,               \
      py::arg("min_bin_prop") = 0.05, py::arg("include_missing") = true,                         \
      py::arg("equal_freq") = true, py::arg("ascending") = true, py::arg("fillna") = py::none(), \
      py::arg("spec_values") = py::none()

}  // namespace

void add_round_functions(py::module_& m) {
  const std::string lgbm_doc = round_doc(
      R"doc(One round of backward elimination with LightGBM.

Trains a binary LightGBM booster with early stopping on all of
``varlist`` (on the validation set when given, else on the training
set), ranks the features by importance, keeps the leading ones within
``cum_importance_threshold`` of the cumulative importance (never fewer
than ``min_vars``), and on request scores every dataset (score column
``_lgbm_score`` on a copy) and summarises it.

Presets filled into ``varreduct_params``: ``metric=stopping_metric``,
``seed``, ``objective='binary'``, ``boosting_type='gbdt'``,
``num_threads=8``.
)doc",
      "");
  const std::string xgbm_doc = round_doc(
      R"doc(One round of backward elimination with XGBoost.

Trains a binary XGBoost booster with early stopping on all of
``varlist`` (evaluated on the training set, then the validation set when
given), ranks the features by importance (features used in no split
follow with importance 0), keeps the leading ones within
``cum_importance_threshold`` of the cumulative importance (never fewer
than ``min_vars``), and on request scores every dataset (score column
``_xgbm_score`` on a copy) and summarises it.

Presets filled into ``varreduct_params``: ``eval_metric=stopping_metric``,
``tree_method='exact'``, ``booster='gbtree'``, ``seed``,
``monotone_constraints`` (one entry per feature of ``varlist``) and
``objective='binary:logistic'``.
)doc",
      R"doc(monotone_constraints : dict of str to int, optional, default None
    Monotone constraint per feature: 1 increasing, -1 decreasing, 0 none
    (features not named get 0).
)doc");
  // The parameters both round functions share.
  // The types first, at the door; the columns of varlist and dep after the
  // library check (read_round_frames).
  const br::Roles round_roles{"train_data: frame",
                              "varlist: names exact",
                              "dep: typed str",
                              "varreduct_params: typed dict",
                              "stopping_metric: typed str",
                              "seed: int [0,2147483647]",
                              "num_boost_round: count",
                              "early_stopping_rounds: count",
                              "importance_type: typed str",
                              "cum_importance_threshold: float",
                              "min_vars: int",
                              "validation_data: frame",
                              "test_data_dict: typed dict",
                              "ret_perf: flag",
                              "nbins: int",
                              "precision: int",
                              "min_bin_prop: float [0,1]",
                              "include_missing: flag",
                              "equal_freq: flag",
                              "ascending: flag",
                              "fillna: float",
                              "spec_values: typed list"};
  br::def_function(m, "backward_lgbm", &backward_lgbm, py::doc(lgbm_doc.c_str()), ORVANE_ROUND_ARGS,
                   round_roles);
  br::def_function(m, "backward_xgbm", &backward_xgbm, py::doc(xgbm_doc.c_str()), ORVANE_ROUND_ARGS,
                   py::arg("monotone_constraints") = py::none(),
                   br::Roles(round_roles, {"monotone_constraints: typed dict"}));
}

#undef ORVANE_ROUND_ARGS

}  // namespace orvane::prune_kit
