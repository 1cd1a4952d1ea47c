// Orvane.Model.Logit_Kit: declarations shared by the module's sources.
#pragma once

#include "bridge/bridge.hpp"

#include <string>

namespace orvane::logit_kit {

namespace py = pybind11;

inline constexpr const char* kModuleName = "Orvane.Model.Logit_Kit";

// Truth value of any object (raises what __bool__ raises).
bool truth(py::handle obj);
// obj == text through Python's ==, for any object.
bool equals_text(py::handle obj, const char* text);
// The module logger, logging.getLogger("Orvane.Model.Logit_Kit").
py::object logger();
// sklearn.linear_model.LogisticRegression, imported when the module loads.
py::handle logistic_regression_class();

// The bridge's 0/1-target rule on frame[column] when the frame holds that
// column; a missing column keeps the key error of the step that reads it.
void require_target(py::handle frame, py::handle column);
// `frame` read as the door reads the frame of an entry that does not keep it:
// the columns `names` (a list, or None) as numbers (float64; with `variables`,
// only those whose dtype holds numbers, the others as they are) and `target`
// (or None) as a 0/1 target, in a shallow copy when any needs a new form, else
// the frame itself. For the frames LRMaster stores as the caller's object and
// reads when it computes. Columns the frame lacks or repeats are left to the
// step that reads them.
py::object read_frame(py::handle frame, py::handle names, py::handle target,
                      bool variables = false);
// Date, time-span and period columns among `names` (those `frame` holds) are
// refused with the bridge's numeric-variable error: numpy and pandas would
// read them as their integer stamps without a word. Other dtypes keep the
// handling of the step that reads them.
void refuse_date_variables(py::handle frame, py::handle names);

// Module functions.
py::dict sanitize_lr_params(py::handle params);
void patch_calibrated_model(py::handle cal_model);
py::object lr_model(py::handle mdlx, py::handle mdly, py::handle valx, py::handle valy,
                    py::handle params_dict);
py::object lr_varimp(py::handle model);
py::object get_lr_statsmodel_summary(py::handle model, py::handle x, py::handle y,
                                     py::handle feature_names);
py::object compute_log_likelihood(py::handle model, py::handle x, py::handle y);
py::object compute_aic(py::handle model, py::handle x, py::handle y);
py::object compute_bic(py::handle model, py::handle x, py::handle y);

// The class FeatureSelectionAnalyzer, built into `m`.
void add_feature_selection_analyzer(py::module_& m);

// LRMaster members, registered in class-body order by module.cpp.
void lr_init(py::object self, py::object params, py::object model, py::object varlist,
             py::object tgt_name, py::object standardize, py::object scaler);
py::object lr_make_scaler(py::object self);
py::object lr_fit_standardizer(py::object self, py::object x);
py::object lr_apply_standardizer(py::object self, py::object x);
// `x` scaled by `scaler` (None: `x` itself), a frame keeping its columns and index.
py::object scaled_by(py::handle scaler, py::object x);
// A scaler from _make_scaler() fitted on `x`, or None when the instance does
// not standardise.
py::object scaler_fitted_on(py::object self, py::handle x);
// Sets the columns, target, frame, scaler and model of a fit in one step
// (bridge::set_state).
void install_fit(py::object self, py::object varlist, py::object tgt_name, py::object data,
                 py::object scaler, py::object model);
py::object lr_set_data(py::object self, py::object data);
py::object lr_fit(py::object self, py::object data, py::object varlist, py::object tgt_name,
                  py::object val_data, py::object val_varlist, py::object val_tgt_name);
py::object lr_calibrate_model(py::object self, py::object model, py::object train_df,
                              py::object method, py::object cv);
py::object lr_eval_calibrated_outcome(py::object self, py::object evalset, py::object plot);
py::object lr_predict(py::object self, py::object data, py::object varlist,
                      py::object calibrated_model);
py::object lr_predict_proba(py::object self, py::object data, py::object varlist,
                            py::object calibrated_model);
py::object lr_get_variable_importance(py::object self);
py::object lr_get_statsmodel_summary(py::object self, py::object data, py::object varlist,
                                     py::object tgt_name);
py::object lr_get_aic(py::object self, py::object data, py::object varlist, py::object tgt_name);
py::object lr_get_bic(py::object self, py::object data, py::object varlist, py::object tgt_name);
py::object lr_stepwise_selection(py::object self, py::object data, py::object varlist,
                                 py::object tgt_name, py::object criterion, py::object direction,
                                 py::object max_iter, py::object verbose);
py::object lr_clone(py::object self);

// The LRMaster class object once built (clone names it directly).
void set_lrmaster_class(py::object cls);

}  // namespace orvane::logit_kit
