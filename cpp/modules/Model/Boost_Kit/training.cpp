// Boost_Kit quick training: LGBMClassifier / XGBClassifier fitted against one
// validation set with the settings of a parameter dict, their importance
// tables, the column-name front ends and set_num_leaves.
#include "modules/Model/Boost_Kit/boost.hpp"

namespace orvane::boost_kit {

namespace br = orvane::bridge;

namespace {

// Every item of params_dict except the one under "eval_metric", in order.
py::dict constructor_settings(py::handle params_dict) {
  py::dict settings;
  for (py::handle item : params_dict.attr("items")()) {
    py::object key = item[py::int_(0)];
    const int r = PyObject_RichCompareBool(key.ptr(), py::str("eval_metric").ptr(), Py_EQ);
    if (r < 0) throw py::error_already_set();
    if (r == 1) continue;
    settings[key] = item[py::int_(1)];
  }
  return settings;
}

bool contains(py::handle mapping, const char* key) {
  const int r = PySequence_Contains(mapping.ptr(), py::str(key).ptr());
  if (r < 0) throw py::error_already_set();
  return r == 1;
}

py::list single_eval_set(py::object valx, py::object valy) {
  py::list evals;
  evals.append(py::make_tuple(valx, valy));
  return evals;
}

py::object importance_table(py::object names, py::object values) {
  py::dict cols;
  cols["feature"] = names;
  cols["importance"] = values;
  return br::pandas()
      .attr("DataFrame")(cols)
      .attr("sort_values")("importance", py::arg("ascending") = false)
      .attr("reset_index")(py::arg("drop") = true);
}

py::object sorted_pairs_table(py::object mapping) {
  py::list pairs = br::builtins().attr("list")(mapping.attr("items")());
  py::list columns;
  columns.append("feature");
  columns.append("importance");
  return br::pandas()
      .attr("DataFrame")(pairs, py::arg("columns") = columns)
      .attr("sort_values")("importance", py::arg("ascending") = false)
      .attr("reset_index")(py::arg("drop") = true);
}

py::object set_num_leaves(py::object max_depth, py::object wgt) {
  py::handle b = br::builtins();
  py::object first = b.attr("pow")(2, max_depth);
  py::object second = b.attr("pow")(2, max_depth);
  return b.attr("int")(first - second * wgt);
}

py::object column_or_none(py::handle frame, py::handle column) {
  if (column.is_none()) return py::none();
  return frame[column];
}

py::object lgbm_quick_train(py::object train_data, py::object validation_data, py::object x,
                            py::object y, py::object params, py::object wgt_col,
                            py::object /*cat_x_train*/) {
  get_lgb();
  py::object wgt = column_or_none(train_data, wgt_col);
  py::object tx = train_data[x];
  py::object ty = train_data[y];
  py::object vx = validation_data[x];
  py::object vy = validation_data[y];
  return lgb_model(tx, ty, vx, vy, params, wgt, py::none());
}

py::object xgbm_quick_train(py::object train_data, py::object validation_data, py::object x,
                            py::object y, py::object wgt_col, py::object params,
                            py::object sample_weight_eval_set) {
  get_xgb();
  py::object wgt = column_or_none(train_data, wgt_col);
  py::object tx = train_data[x];
  py::object ty = train_data[y];
  py::object vx = validation_data[x];
  py::object vy = validation_data[y];
  return xgb_model(tx, ty, vx, vy, params, wgt, sample_weight_eval_set, py::none());
}

}  // namespace

py::object lgb_model(py::object x, py::object y, py::object valx, py::object valy,
                     py::object params_dict, py::object wgt, py::object init_score) {
  py::object lgb = get_lgb();
  py::dict settings = constructor_settings(params_dict);
  py::object model = lgb.attr("LGBMClassifier")(**settings);
  py::object metric = contains(params_dict, "eval_metric")
                          ? py::object(params_dict["eval_metric"])
                          : params_dict.attr("get")("metric", "auc");
  py::object rounds = params_dict["early_stopping_rounds"];
  py::list callbacks;
  callbacks.append(lgb.attr("early_stopping")(py::arg("stopping_rounds") = rounds,
                                              py::arg("verbose") = false));
  callbacks.append(lgb.attr("log_evaluation")(py::arg("period") = 0));
  model.attr("fit")(x, y, py::arg("eval_set") = single_eval_set(valx, valy),
                    py::arg("eval_metric") = metric, py::arg("callbacks") = callbacks,
                    py::arg("sample_weight") = wgt, py::arg("init_score") = init_score);
  return model;
}

py::object xgb_model(py::object x, py::object y, py::object valx, py::object valy,
                     py::object params_dict, py::object sample_weight,
                     py::object sample_weight_eval_set, py::object base_margin) {
  py::object xgb = get_xgb();
  py::dict settings = constructor_settings(params_dict);
  // Current XGBoost takes the evaluation metric only in the constructor; there it is what
  // early stopping watches.
  if (contains(params_dict, "eval_metric")) settings["eval_metric"] = params_dict["eval_metric"];
  py::object model = xgb.attr("XGBClassifier")(**settings);
  model.attr("fit")(x, y, py::arg("eval_set") = single_eval_set(valx, valy),
                    py::arg("verbose") = false, py::arg("sample_weight") = sample_weight,
                    py::arg("sample_weight_eval_set") = sample_weight_eval_set,
                    py::arg("base_margin") = base_margin);
  return model;
}

py::object lgb_varimp(py::handle model) {
  py::object booster = model.attr("booster_");
  py::object names = booster.attr("feature_name")();
  py::object gain = booster.attr("feature_importance")(py::arg("importance_type") = "gain");
  return importance_table(names, gain);
}

py::object xgb_varimp(py::handle model) {
  return sorted_pairs_table(model.attr("get_booster")().attr("get_fscore")());
}

void add_training_functions(py::module_& m) {
  br::def_function(m, "set_num_leaves", &set_num_leaves,
                   "int(2**max_depth - 2**max_depth * wgt): 0 at the defaults.",
                   py::arg("max_depth") = 5, py::arg("wgt") = 1);
  br::def_function(m, "lgb_model", &lgb_model,
                   "Fits an LGBMClassifier on (x, y) with early stopping on (valx, valy); "
                   "params_dict must hold early_stopping_rounds.",
                   py::arg("x"), py::arg("y"), py::arg("valx"), py::arg("valy"),
                   py::arg("params_dict"), py::arg("wgt") = py::none(),
                   py::arg("init_score") = py::none());
  br::def_function(m, "lgb_varimp", &lgb_varimp,
                   "Total-gain importance of every feature, largest first.", py::arg("model"));
  br::def_function(m, "lgbm_quick_train", &lgbm_quick_train,
                   "lgb_model on the x columns and the y column of the training and validation "
                   "frames; cat_x_train is accepted and ignored.",
                   py::arg("train_data"), py::arg("validation_data"), py::arg("x"), py::arg("y"),
                   py::arg("params"), py::arg("wgt_col") = py::none(),
                   py::arg("cat_x_train") = py::none());
  br::def_function(m, "xgb_model", &xgb_model,
                   "Fits an XGBClassifier on (x, y) evaluated on (valx, valy).", py::arg("x"),
                   py::arg("y"), py::arg("valx"), py::arg("valy"), py::arg("params_dict"),
                   py::arg("sample_weight") = py::none(),
                   py::arg("sample_weight_eval_set") = py::none(),
                   py::arg("base_margin") = py::none());
  br::def_function(m, "xgb_varimp", &xgb_varimp,
                   "Split-count importance (get_fscore) of the features used in splits, largest "
                   "first.",
                   py::arg("model"));
  br::def_function(m, "xgbm_quick_train", &xgbm_quick_train,
                   "xgb_model on the x columns and the y column of the training and validation "
                   "frames.",
                   py::arg("train_data"), py::arg("validation_data"), py::arg("x"), py::arg("y"),
                   py::arg("wgt_col"), py::arg("params"),
                   py::arg("sample_weight_eval_set") = py::none());
}

}  // namespace orvane::boost_kit
