// LRMaster.calibrate_model and eval_calibrated_outcome: Platt (or another
// method's) calibration of the logistic regression, and the raw-versus-
// calibrated comparison by Brier score and reliability chart.
#include "bridge/charts/chart.hpp"
#include "bridge/runtime/lib_threads.hpp"
#include "modules/Model/Logit_Kit/logit.hpp"
#include "modules/Model/prefit_calibration.hpp"

namespace orvane::logit_kit {

namespace br = orvane::bridge;
namespace chart = orvane::bridge::chart;

namespace {

constexpr const char* kNoFeatureList =
    "Cannot infer feature list from model. Please provide `varlist` when initializing LRMaster.";
constexpr const char* kPrefitNeedsFit =
    "cv='prefit' requires a fitted model with `classes_`. Please pass a fitted LR model object "
    "or use cv=5 to refit during calibration.";

bool reports_deprecated_multi_class(py::handle est) {
  if (!br::has_attr(est, "get_params")) return false;
  return equals_text(est.attr("get_params")().attr("get")("multi_class"), "deprecated");
}

py::object column1(py::handle proba) {
  return proba[py::make_tuple(py::slice(py::none(), py::none(), py::none()), 1)];
}

}  // namespace

py::object lr_calibrate_model(py::object self, py::object model, py::object train_df,
                              py::object method, py::object cv) {
  br::arg_frame_or_none("train_df", train_df);
  py::object calibrated_cls =
      orvane::bridge::import_module("sklearn.calibration").attr("CalibratedClassifierCV");
  py::object clone = orvane::bridge::import_module("sklearn.base").attr("clone");
  if (train_df.is_none()) train_df = self.attr("_data");
  py::object est = model.is_none() ? self.attr("model") : model;

  py::object features;
  if (br::has_attr(est, "feature_names_in_")) {
    features = est.attr("feature_names_in_").attr("tolist")();
  } else {
    features = self.attr("varlist");
    if (features.is_none()) br::raise_value_error(kNoFeatureList);
  }
  const bool prefit = model_shared::is_prefit(cv);
  if (reports_deprecated_multi_class(est)) {
    if (!prefit) est = clone(est);
    est.attr("set_params")(py::arg("multi_class") = "auto");
  }
  if (prefit && !br::has_attr(est, "classes_")) br::raise_value_error(kPrefitNeedsFit);

  // The stored frame is the caller's: its columns are read as numbers here.
  py::object read = train_df.is_none() ? train_df
                                       : read_frame(train_df, features, self.attr("tgt_name"));
  py::object x = self.attr("_apply_standardizer")(read[features]);
  auto [inner, folds] = model_shared::calibration_inputs(est, cv, py::len(x));
  // Releases of scikit-learn before 1.2 call the wrapped model `base_estimator`:
  // the keyword is read off the constructor's signature before anything is built.
  const bool takes_estimator = orvane::bridge::import_module("inspect")
                                   .attr("signature")(calibrated_cls)
                                   .attr("parameters")
                                   .contains("estimator");
  py::object calibrator = calibrated_cls(
      py::arg(takes_estimator ? "estimator" : "base_estimator") = inner, py::arg("method") = method,
      py::arg("cv") = folds);
  // One fit per fold of the estimator and of its calibrator: small fits, one thread each.
  py::object y = read[self.attr("tgt_name")];
  br::with_library_threads_limited([&] { calibrator.attr("fit")(x, y); });
  model_shared::restore_prefit(calibrator, cv);
  py::setattr(self, "calibrated_model", calibrator);
  return self;
}

py::object lr_eval_calibrated_outcome(py::object self, py::object evalset, py::object plot) {
  br::arg_frame("evalset", evalset);
  require_target(evalset, self.attr("tgt_name"));
  py::object curve = orvane::bridge::import_module("sklearn.calibration").attr("calibration_curve");
  py::object brier = orvane::bridge::import_module("sklearn.metrics").attr("brier_score_loss");
  py::object y_val = evalset[self.attr("tgt_name")];
  py::object prob_raw = column1(self.attr("predict_proba")(evalset));
  py::object prob_cal = column1(
      self.attr("predict_proba")(evalset, py::arg("calibrated_model") = true));
  py::object log = logger();
  br::log_info(log, "Raw Brier: " + br::py_format(brier(y_val, prob_raw), ".6f"));
  br::log_info(log, "Cal Brier: " + br::py_format(brier(y_val, prob_cal), ".6f"));
  py::tuple raw = curve(y_val, prob_raw, py::arg("n_bins") = 10);
  py::tuple cal = curve(y_val, prob_cal, py::arg("n_bins") = 10);
  if (!truth(plot)) return py::none();

  // Drawn on pyplot's current axes, shown and left open. With no figure open
  // the chart draws on a new figure of its own and hands it to pyplot once
  // drawn, as pyplot would have made one; the caller's open figure is drawn
  // on through the axes taken here, whatever the caller's pyplot calls
  // select meanwhile.
  bridge::Turn turn;
  py::object fig, ax;
  if (chart::has_open_figure()) {
    ax = chart::gca();
  } else {
    fig = chart::figure(py::dict());
    ax = fig.attr("gca")();
  }
  ax.attr("plot")(raw[1], raw[0], "s-", py::arg("label") = "Raw");
  ax.attr("plot")(cal[1], cal[0], "o-", py::arg("label") = "Platt");
  ax.attr("plot")(py::make_tuple(0, 1), py::make_tuple(0, 1), "k--", py::arg("label") = "Perfect");
  ax.attr("set_xlabel")("Mean Predicted Probability");
  ax.attr("set_ylabel")("Fraction of Positives");
  ax.attr("legend")();
  chart::show(fig ? fig : ax.attr("figure"));
  return py::none();
}

}  // namespace orvane::logit_kit
