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

void add_functions(py::module_& m) {
  br::def_function(m, "_sanitize_lr_params", &lk::sanitize_lr_params,
                   "A new dict of params (None: empty) with multi_class 'deprecated' as 'auto'.",
                   py::arg("params"));
  br::def_function(m, "_patch_calibrated_model", &lk::patch_calibrated_model,
                   "Gives a calibrator stored by older scikit-learn (and its per-fold "
                   "classifiers) the `estimator` attribute later releases read.",
                   py::arg("cal_model"));
  br::def_function(m, "lr_model", &lk::lr_model,
                   "Fits a LogisticRegression built from params_dict on (mdlx, mdly); the "
                   "validation pair takes no part in the fit.",
                   py::arg("mdlx"), py::arg("mdly"), py::arg("valx"), py::arg("valy"),
                   py::arg("params_dict"));
  br::def_function(m, "lr_varimp", &lk::lr_varimp,
                   "Coefficient importance table (varlist, coef, importance = |coef|), largest "
                   "first.",
                   py::arg("model"));
  br::def_function(m, "get_lr_statsmodel_summary", &lk::get_lr_statsmodel_summary,
                   "Wald coefficient table (coef, std_err, z, p_value, ci_lower, ci_upper) from "
                   "the inverse of X'WX with an intercept column.",
                   py::arg("model"), py::arg("x"), py::arg("y"),
                   py::arg("feature_names") = py::none());
  br::def_function(m, "_compute_log_likelihood", &lk::compute_log_likelihood,
                   "Bernoulli log-likelihood of the model on (x, y), probabilities clipped to "
                   "[1e-15, 1 - 1e-15].",
                   py::arg("model"), py::arg("x"), py::arg("y"));
  br::def_function(m, "compute_aic", &lk::compute_aic, "AIC = 2k - 2LL, k = coefficients + 1.",
                   py::arg("model"), py::arg("x"), py::arg("y"));
  br::def_function(m, "compute_bic", &lk::compute_bic,
                   "BIC = k ln(n) - 2LL, k = coefficients + 1.", py::arg("model"), py::arg("x"),
                   py::arg("y"));
}

void add_lrmaster(py::module_& m) {
  br::ClassBuilder cb("LRMaster", lk::kModuleName, py::tuple(),
                      "Logistic-regression model object: fit, predict, scaling, stepwise "
                      "selection, calibration and the Wald table.");
  cb.method("__init__", &lk::lr_init, py::arg("self"), py::arg("params") = py::none(),
            py::arg("model") = py::none(), py::arg("varlist") = py::none(),
            py::arg("tgt_name") = py::none(), py::arg("standardize") = false,
            py::arg("scaler") = py::none());
  cb.method("_make_scaler", &lk::lr_make_scaler, py::arg("self"),
            "A new unfitted scaler: a clone of the prototype, else StandardScaler().");
  cb.method("_fit_standardizer", &lk::lr_fit_standardizer, py::arg("self"), py::arg("x"),
            "Fits a new scaler on x when standardize is on and returns the scaled x.");
  cb.method("_apply_standardizer", &lk::lr_apply_standardizer, py::arg("self"), py::arg("x"),
            "x through the fitted scaler (a frame keeps its columns and index), or x itself.");
  cb.method("set_data", &lk::lr_set_data, py::arg("self"), py::arg("data"),
            "Stores the reference frame; returns self.");
  cb.method("fit", &lk::lr_fit, py::arg("self"), py::arg("data"), py::arg("varlist"),
            py::arg("tgt_name"), py::arg("val_data") = py::none(),
            py::arg("val_varlist") = py::none(), py::arg("val_tgt_name") = py::none(),
            "Fits the logistic regression on the varlist columns of data; returns self.");
  cb.method("calibrate_model", &lk::lr_calibrate_model, py::arg("self"),
            py::arg("model") = py::none(), py::arg("train_df") = py::none(),
            py::arg("method") = "sigmoid", py::arg("cv") = 5,
            "Fits a CalibratedClassifierCV around the model and stores it; returns self. The "
            "fold fits run with the BLAS and OpenMP thread pools at one thread; the caller's "
            "settings are restored on return or error.");
  cb.method("eval_calibrated_outcome", &lk::lr_eval_calibrated_outcome, py::arg("self"),
            py::arg("evalset"), py::arg("plot") = false,
            "Logs the raw and calibrated Brier scores; plot=True shows the reliability chart.");
  cb.method("predict", &lk::lr_predict, py::arg("self"), py::arg("data"),
            py::arg("varlist") = py::none(), py::arg("calibrated_model") = false,
            "Predicted class labels.");
  cb.method("predict_proba", &lk::lr_predict_proba, py::arg("self"), py::arg("data"),
            py::arg("varlist") = py::none(), py::arg("calibrated_model") = false,
            "Probabilities of class 0 and class 1.");
  cb.method("get_variable_importance", &lk::lr_get_variable_importance, py::arg("self"),
            "The coefficient importance table of the model.");
  cb.method("get_statsmodel_summary", &lk::lr_get_statsmodel_summary, py::arg("self"),
            py::arg("data") = py::none(), py::arg("varlist") = py::none(),
            py::arg("tgt_name") = py::none(), "The Wald coefficient table of the model.");
  cb.method("get_aic", &lk::lr_get_aic, py::arg("self"), py::arg("data") = py::none(),
            py::arg("varlist") = py::none(), py::arg("tgt_name") = py::none(),
            "AIC of the model on the given or stored frame.");
  cb.method("get_bic", &lk::lr_get_bic, py::arg("self"), py::arg("data") = py::none(),
            py::arg("varlist") = py::none(), py::arg("tgt_name") = py::none(),
            "BIC of the model on the given or stored frame.");
  cb.method("stepwise_selection", &lk::lr_stepwise_selection, py::arg("self"), py::arg("data"),
            py::arg("varlist"), py::arg("tgt_name"), py::arg("criterion") = "aic",
            py::arg("direction") = "both", py::arg("max_iter") = 100,
            py::arg("verbose") = true,
            "Selects features by AIC ('aic') or BIC ('bic'), direction 'forward', 'backward' "
            "or 'both'; refits on the selection and returns it. Any other criterion or "
            "direction raises ValueError. The fits run with the BLAS and OpenMP thread pools "
            "at one thread; the caller's settings are restored on return or error.");
  cb.method("clone", &lk::lr_clone, py::arg("self"),
            "A new unfitted LRMaster with the same params, standardize and scaler prototype.");
  lk::set_lrmaster_class(cb.build_into(m));
}

}  // namespace

PYBIND11_MODULE(Logit_Kit, m) {
  m.doc() = "Logistic regression: fitting, Wald table, AIC/BIC, feature screens, LRMaster.";
  m.attr("np") = br::numpy();
  m.attr("pd") = br::pandas();
  m.attr("LogisticRegression") = lk::logistic_regression_class();
  m.attr("logging") = br::logging();
  m.attr("logger") = lk::logger();
  add_functions(m);
  lk::add_feature_selection_analyzer(m);
  add_lrmaster(m);
}
