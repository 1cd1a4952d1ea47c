// Orvane.Model.Boost_Kit: LightGBM and XGBoost classifiers of a 0/1 target:
// quick training functions, importance tables, the LightGBMModel and
// XGBoostModel wrappers and the GradientBoostingModel facade.
//
// Loading imports pandas, numpy, save_model/load_model of Orvane.Core.utils and
// the calibration and metric functions of scikit-learn; lightgbm and xgboost
// are imported by the functions that need them, at every call, so the module
// loads on a machine that has neither.
#include "modules/Model/Boost_Kit/boost.hpp"

namespace py = pybind11;
namespace br = orvane::bridge;
namespace bk = orvane::boost_kit;

PYBIND11_MODULE(Boost_Kit, m) {
  m.doc() = "LightGBM and XGBoost classifiers: training, importance, wrappers and a facade.";
  m.attr("pd") = br::pandas();
  m.attr("np") = br::numpy();
  py::module_ utils = orvane::bridge::import_module("Orvane.Core.utils");
  m.attr("load_model") = utils.attr("load_model");
  m.attr("save_model") = utils.attr("save_model");
  py::module_ calibration = orvane::bridge::import_module("sklearn.calibration");
  m.attr("CalibratedClassifierCV") = calibration.attr("CalibratedClassifierCV");
  m.attr("calibration_curve") = calibration.attr("calibration_curve");
  py::module_ metrics = orvane::bridge::import_module("sklearn.metrics");
  m.attr("brier_score_loss") = metrics.attr("brier_score_loss");
  m.attr("roc_auc_score") = metrics.attr("roc_auc_score");
  bk::set_module(m);

  br::def_function(m, "_get_lgb", &bk::get_lgb,
                   "import lightgbm; ImportError with an install hint when it is missing.");
  br::def_function(m, "_get_xgb", &bk::get_xgb,
                   "import xgboost; ImportError with an install hint when it is missing.");
  br::def_function(m, "_coerce_feature_names", &bk::coerce_feature_names,
                   "list(feature_names), or None for None, a non-iterable or an empty list.",
                   py::arg("feature_names"));
  br::def_function(m, "_extract_estimator_feature_names", &bk::extract_estimator_feature_names,
                   "Input-feature names of a fitted LightGBM/XGBoost/scikit-learn estimator, "
                   "or None.",
                   py::arg("estimator"));
  br::def_function(m, "_ensure_feature_names_in", &bk::ensure_feature_names_in,
                   "Sets estimator.feature_names_in_ (an object array) when it has none.",
                   py::arg("estimator"), py::arg("feature_names"));
  bk::add_training_functions(m);
  bk::add_wrappers(m);
  bk::add_facade(m);
}
