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

py::object* g_lightgbm_class = nullptr;
py::object* g_xgboost_class = nullptr;

enum class Flavour { kLgb, kXgb };

py::object class1(py::handle proba) {
  return proba[py::make_tuple(py::slice(py::none(), py::none(), py::none()), 1)];
}

void init(Flavour f, py::object self, py::object params, py::object model) {
  if (f == Flavour::kLgb) {
    get_lgb();
  } else {
    get_xgb();
  }
  py::setattr(self, "params", params);
  py::setattr(self, "model", model);
  py::setattr(self, "feature_names_", py::none());
}

// Stores the trained classifier and, for a frame, its column names.
py::object finish_fit(py::object self, py::handle x, py::object model) {
  py::setattr(self, "model", model);
  if (py::hasattr(x, "columns")) {
    py::setattr(self, "feature_names_", br::builtins().attr("list")(x.attr("columns")));
  }
  return self;
}

py::object lgb_fit(py::object self, py::object x, py::object y, py::object valx, py::object valy,
                   py::object wgt, py::object init_score) {
  py::object model = lgb_model(x, y, valx, valy, self.attr("params"), wgt, init_score);
  return finish_fit(self, x, model);
}

py::object xgb_fit(py::object self, py::object x, py::object y, py::object valx, py::object valy,
                   py::object sample_weight, py::object sample_weight_eval_set,
                   py::object base_margin) {
  py::object model = xgb_model(x, y, valx, valy, self.attr("params"), sample_weight,
                               sample_weight_eval_set, base_margin);
  return finish_fit(self, x, model);
}

py::object predict(py::object self, py::object x) {
  return class1(self.attr("model").attr("predict_proba")(x));
}

// importance_type "gain" gives the tables of lgb_varimp / xgb_varimp; another kind is read
// from the booster by that name (LightGBM "split"; XGBoost "weight", "cover", "total_gain"
// ...), in the same table form.
py::object importance(Flavour f, py::object self, py::object importance_type) {
  py::object model = self.attr("model");
  const bool gain = py::isinstance<py::str>(importance_type) &&
                    importance_type.cast<std::string>() == "gain";
  py::handle pd = br::pandas();
  if (f == Flavour::kLgb) {
    if (gain) return lgb_varimp(model);
    py::object booster = model.attr("booster_");
    py::dict cols;
    cols["feature"] = booster.attr("feature_name")();
    cols["importance"] = booster.attr("feature_importance")(py::arg("importance_type") =
                                                                importance_type);
    return pd.attr("DataFrame")(cols)
        .attr("sort_values")("importance", py::arg("ascending") = false)
        .attr("reset_index")(py::arg("drop") = true);
  }
  if (gain) return xgb_varimp(model);
  py::object scores =
      model.attr("get_booster")().attr("get_score")(py::arg("importance_type") = importance_type);
  py::list columns;
  columns.append("feature");
  columns.append("importance");
  return pd.attr("DataFrame")(br::builtins().attr("list")(scores.attr("items")()),
                              py::arg("columns") = columns)
      .attr("sort_values")("importance", py::arg("ascending") = false)
      .attr("reset_index")(py::arg("drop") = true);
}

py::object save(py::object self, py::object path) {
  module().attr("save_model")(self.attr("model"), path);
  return py::none();
}

py::object load(py::object self, py::object path) {
  py::object model = module().attr("load_model")(path);
  py::setattr(self, "model", model);
  return self;
}

// The calibrator is stored only once it has been fitted: a failed fit leaves
// the previous estimator in place.
py::object calibrate(py::object self, py::object x, py::object y, py::object method,
                     py::object cv) {
  py::object cls = module().attr("CalibratedClassifierCV");
  auto [est, folds] = model_shared::calibration_inputs(self.attr("model"), cv, py::len(x));
  py::object calibrator = cls(est, py::arg("method") = method, py::arg("cv") = folds);
  calibrator.attr("fit")(x, y);
  model_shared::restore_prefit(calibrator, cv);
  py::setattr(self, "model", calibrator);
  return self;
}

py::object calibration_curve(py::object self, py::object x, py::object y, py::object n_bins) {
  py::object prob = self.attr("predict")(x);
  return module().attr("calibration_curve")(y, prob, py::arg("n_bins") = n_bins);
}

py::object brier_score(py::object self, py::object x, py::object y) {
  return module().attr("brier_score_loss")(y, self.attr("predict")(x));
}

py::object roc_auc(py::object self, py::object x, py::object y) {
  return module().attr("roc_auc_score")(y, self.attr("predict")(x));
}

// The members both wrappers share, after __init__ and fit.
void add_common(br::ClassBuilder& cb, Flavour f) {
  cb.method("predict", &predict, py::arg("self"), py::arg("x"),
            "Class-1 probabilities, one per row of x.");
  if (f == Flavour::kLgb) {
    cb.method(
        "get_feature_importance",
        [](py::object self, py::object t) { return importance(Flavour::kLgb, self, t); },
        py::arg("self"), py::arg("importance_type") = "gain",
        "Importance table (feature, importance), highest first; 'gain' is lgb_varimp's.");
  } else {
    cb.method(
        "get_feature_importance",
        [](py::object self, py::object t) { return importance(Flavour::kXgb, self, t); },
        py::arg("self"), py::arg("importance_type") = "gain",
        "Importance table (feature, importance), highest first; 'gain' is xgb_varimp's.");
  }
  cb.method("save", &save, py::arg("self"), py::arg("path"),
            "Writes the model through Orvane.Core.utils.save_model.");
  cb.method("load", &load, py::arg("self"), py::arg("path"),
            "Reads the model through Orvane.Core.utils.load_model; returns self.");
  cb.method("calibrate", &calibrate, py::arg("self"), py::arg("x"), py::arg("y"),
            py::arg("method") = "sigmoid", py::arg("cv") = "prefit",
            "Replaces the model by a CalibratedClassifierCV fitted on (x, y); returns self.");
  cb.method("calibration_curve", &calibration_curve, py::arg("self"), py::arg("x"), py::arg("y"),
            py::arg("n_bins") = 10,
            "(fraction of positives, mean predicted probability) per bin.");
  cb.method("brier_score", &brier_score, py::arg("self"), py::arg("x"), py::arg("y"),
            "Brier score of the class-1 probabilities.");
  cb.method("roc_auc", &roc_auc, py::arg("self"), py::arg("x"), py::arg("y"),
            "ROC AUC of the class-1 probabilities.");
}

}  // namespace

py::object lightgbm_model_class() { return *g_lightgbm_class; }
py::object xgboost_model_class() { return *g_xgboost_class; }

void add_wrappers(py::module_& m) {
  br::ClassBuilder lgb("LightGBMModel", kModuleName, py::tuple(),
                       "An LGBMClassifier of a 0/1 target behind the common model interface.");
  lgb.method(
      "__init__",
      [](py::object self, py::object params, py::object model) {
        init(Flavour::kLgb, self, params, model);
      },
      py::arg("self"), py::arg("params"), py::arg("model") = py::none());
  lgb.method("fit", &lgb_fit, py::arg("self"), py::arg("x"), py::arg("y"), py::arg("valx"),
             py::arg("valy"), py::arg("wgt") = py::none(), py::arg("init_score") = py::none(),
             "Trains through lgb_model with the stored params; returns self.");
  add_common(lgb, Flavour::kLgb);
  g_lightgbm_class = new py::object(lgb.build_into(m));

  br::ClassBuilder xgb("XGBoostModel", kModuleName, py::tuple(),
                       "An XGBClassifier of a 0/1 target behind the common model interface.");
  xgb.method(
      "__init__",
      [](py::object self, py::object params, py::object model) {
        init(Flavour::kXgb, self, params, model);
      },
      py::arg("self"), py::arg("params"), py::arg("model") = py::none());
  xgb.method("fit", &xgb_fit, py::arg("self"), py::arg("x"), py::arg("y"), py::arg("valx"),
             py::arg("valy"), py::arg("sample_weight") = py::none(),
             py::arg("sample_weight_eval_set") = py::none(), py::arg("base_margin") = py::none(),
             "Trains through xgb_model with the stored params; returns self.");
  add_common(xgb, Flavour::kXgb);
  g_xgboost_class = new py::object(xgb.build_into(m));
}

}  // namespace orvane::boost_kit
