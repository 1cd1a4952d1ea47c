// Orvane.Model.Boost_Kit: declarations shared by the module's sources.
#pragma once

#include "bridge/bridge.hpp"

namespace orvane::boost_kit {

namespace py = pybind11;

inline constexpr const char* kModuleName = "Orvane.Model.Boost_Kit";

// The module object (its save_model / load_model are looked up at call time,
// as a module global is).
py::module_& module();
void set_module(py::module_ m);

// Truth value of any object.
bool truth(py::handle obj);
// getattr(obj, name), None when reading it raises AttributeError; other errors propagate.
py::object attr_or_none(py::handle obj, const char* name);

// Library loaders and feature-name helpers.
py::object get_lgb();
py::object get_xgb();
py::object coerce_feature_names(py::handle feature_names);
py::object extract_estimator_feature_names(py::handle estimator);
void ensure_feature_names_in(py::handle estimator, py::handle feature_names);

// Training functions and importance tables.
py::object lgb_model(py::object x, py::object y, py::object valx, py::object valy,
                     py::object params_dict, py::object wgt, py::object init_score);
py::object xgb_model(py::object x, py::object y, py::object valx, py::object valy,
                     py::object params_dict, py::object sample_weight,
                     py::object sample_weight_eval_set, py::object base_margin);
py::object lgb_varimp(py::handle model);
py::object xgb_varimp(py::handle model);
// The libraries rewrite some column names (LightGBM turns spaces into "_" and
// every name into text): a classifier trained here keeps the caller's column
// names beside it, and names read back from its booster are taken to them by
// position. `fallback` (or None) serves a model trained elsewhere.
void record_input_names(py::handle model, py::handle x);
py::list caller_names(py::handle model, py::handle booster_names, py::handle fallback);
// An importance table {feature: caller's names, importance} sorted largest first.
py::object importance_table(py::object names, py::object values);
// The same from XGBoost's {name: score} dict.
py::object score_table(py::handle model, py::handle scores, py::handle fallback);
void add_training_functions(py::module_& m);

// The classes, built into `m` in this order.
void add_wrappers(py::module_& m);
void add_facade(py::module_& m);
py::object lightgbm_model_class();
py::object xgboost_model_class();

}  // namespace orvane::boost_kit
