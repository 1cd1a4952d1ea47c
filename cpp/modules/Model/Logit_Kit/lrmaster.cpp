// LRMaster: the logistic-regression model object. Construction, the scaler
// steps, fitting, prediction, the importance and Wald tables, AIC, BIC and
// clone. Methods of the instance are called through attribute lookup, so a
// subclass that overrides one (a scaler step, predict_proba) is honoured.
#include "modules/Model/Logit_Kit/logit.hpp"

namespace orvane::logit_kit {

namespace br = orvane::bridge;

namespace {
py::object* g_lrmaster_class = nullptr;

py::object or_stored(py::handle value, py::handle self, const char* attr) {
  if (!value.is_none()) return py::reinterpret_borrow<py::object>(value);
  return self.attr(attr);
}
}  // namespace

void set_lrmaster_class(py::object cls) { g_lrmaster_class = new py::object(std::move(cls)); }

void lr_init(py::object self, py::object params, py::object model, py::object varlist,
             py::object tgt_name, py::object standardize, py::object scaler) {
  br::arg_name_list("varlist", varlist);
  py::setattr(self, "params", sanitize_lr_params(params));
  py::setattr(self, "model", model);
  py::setattr(self, "calibrated_model", py::none());
  py::setattr(self, "varlist", varlist);
  py::setattr(self, "tgt_name", tgt_name);
  py::setattr(self, "_data", py::none());
  py::setattr(self, "standardize", standardize);
  py::setattr(self, "_scaler_proto", scaler);
  py::setattr(self, "standardizer", py::none());
}

py::object lr_make_scaler(py::object self) {
  py::object standard =
      orvane::bridge::import_module("sklearn.preprocessing").attr("StandardScaler");
  py::object proto = self.attr("_scaler_proto");
  if (!proto.is_none()) {
    py::object clone = orvane::bridge::import_module("sklearn.base").attr("clone");
    return clone(proto);
  }
  return standard();
}

py::object lr_fit_standardizer(py::object self, py::object x) {
  if (!truth(self.attr("standardize"))) {
    py::setattr(self, "standardizer", py::none());
    return x;
  }
  py::object scaler = self.attr("_make_scaler")();
  scaler.attr("fit")(x);
  py::setattr(self, "standardizer", scaler);
  return self.attr("_apply_standardizer")(x);
}

py::object scaled_by(py::handle scaler, py::object x) {
  if (scaler.is_none()) return x;
  py::object out = scaler.attr("transform")(x);
  if (br::has_attr(x, "columns")) {
    return br::pandas().attr("DataFrame")(out, py::arg("columns") = x.attr("columns"),
                                          py::arg("index") = x.attr("index"));
  }
  return out;
}

py::object lr_apply_standardizer(py::object self, py::object x) {
  return scaled_by(self.attr("standardizer"), std::move(x));
}

py::object scaler_fitted_on(py::object self, py::handle x) {
  if (!truth(self.attr("standardize"))) return py::none();
  py::object scaler = self.attr("_make_scaler")();
  scaler.attr("fit")(x);
  return scaler;
}

void install_fit(py::object self, py::object varlist, py::object tgt_name, py::object data,
                 py::object scaler, py::object model) {
  py::dict state;
  state["varlist"] = varlist;
  state["tgt_name"] = tgt_name;
  state["_data"] = data;
  state["standardizer"] = scaler;
  state["model"] = model;
  br::set_state(self, state);
}

py::object lr_set_data(py::object self, py::object data) {
  // None puts the instance back to "no reference frame", as constructed.
  br::arg_frame_or_none("data", data);
  py::setattr(self, "_data", data);
  return self;
}

py::object lr_fit(py::object self, py::object data, py::object varlist, py::object tgt_name,
                  py::object val_data, py::object val_varlist, py::object val_tgt_name) {
  br::arg_frame("data", data);
  br::arg_name_list("varlist", varlist);
  br::arg_name_list("val_varlist", val_varlist);
  // The validation frame is read only when its columns are named.
  if (!val_varlist.is_none() || !val_tgt_name.is_none()) br::arg_frame("val_data", val_data);
  // The caller's frame is stored; the fit reads its columns as numbers. The
  // scaler and the model are fitted aside and the instance takes them with the
  // columns in one step at the end: predict in another thread meanwhile uses
  // the whole old model (never the new columns or scaler with the old one).
  py::object read = read_frame(data, varlist, tgt_name);
  py::object x = read[varlist];
  py::object scaler = scaler_fitted_on(self, x);
  x = scaled_by(scaler, x);
  py::object x_val = py::none();
  py::object y_val = py::none();
  if (!val_data.is_none() && !val_varlist.is_none()) x_val = val_data[val_varlist];
  if (!val_data.is_none() && !val_tgt_name.is_none()) y_val = val_data[val_tgt_name];
  if (!x_val.is_none()) x_val = scaled_by(scaler, x_val);
  py::object model = lr_model(x, read[tgt_name], x_val, y_val, self.attr("params"));
  install_fit(self, varlist, tgt_name, data, scaler, model);
  return self;
}

namespace {
py::object predict_with(py::object self, py::object data, py::object varlist,
                        py::object calibrated_model, const char* method) {
  br::arg_frame("data", data);
  br::arg_name_list("varlist", varlist);
  // The columns, scaler and model of one fit, read together before any work:
  // a fit in another thread replaces them together (install_fit).
  py::object cols = or_stored(varlist, self, "varlist");
  py::object scaler = self.attr("standardizer");
  py::object model = truth(calibrated_model) ? self.attr("calibrated_model") : self.attr("model");
  refuse_date_variables(data, cols);
  py::object x = scaled_by(scaler, data[cols]);
  if (truth(calibrated_model)) patch_calibrated_model(model);
  return model.attr(method)(x);
}

// The features (through the stored scaler) and the target of the given or stored frame.
// `scores_target`: the target enters the result (AIC, BIC), so it must hold 0/1 numbers.
std::pair<py::object, py::object> summary_inputs(py::object self, py::object& data,
                                                 py::object& varlist, py::object tgt_name,
                                                 bool scores_target) {
  br::arg_frame_or_none("data", data);
  br::arg_name_list("varlist", varlist);
  data = or_stored(data, self, "_data");
  varlist = or_stored(varlist, self, "varlist");
  py::object tgt = or_stored(tgt_name, self, "tgt_name");
  // The stored frame is the caller's: its columns are read as numbers here.
  py::object read = data.is_none() ? data
                                   : read_frame(data, varlist, scores_target ? tgt : py::none());
  py::object x = self.attr("_apply_standardizer")(read[varlist]);
  py::object y = read[tgt];
  return {x, y};
}
}  // namespace

py::object lr_predict(py::object self, py::object data, py::object varlist,
                      py::object calibrated_model) {
  return predict_with(self, data, varlist, calibrated_model, "predict");
}

py::object lr_predict_proba(py::object self, py::object data, py::object varlist,
                            py::object calibrated_model) {
  return predict_with(self, data, varlist, calibrated_model, "predict_proba");
}

py::object lr_get_variable_importance(py::object self) { return lr_varimp(self.attr("model")); }

py::object lr_get_statsmodel_summary(py::object self, py::object data, py::object varlist,
                                     py::object tgt_name) {
  auto [x, y] = summary_inputs(self, data, varlist, tgt_name, false);
  return get_lr_statsmodel_summary(self.attr("model"), x, y, varlist);
}

py::object lr_get_aic(py::object self, py::object data, py::object varlist, py::object tgt_name) {
  auto [x, y] = summary_inputs(self, data, varlist, tgt_name, true);
  return compute_aic(self.attr("model"), x, y);
}

py::object lr_get_bic(py::object self, py::object data, py::object varlist, py::object tgt_name) {
  auto [x, y] = summary_inputs(self, data, varlist, tgt_name, true);
  return compute_bic(self.attr("model"), x, y);
}

py::object lr_clone(py::object self) {
  py::object params = br::builtins().attr("dict")(self.attr("params"));
  return (*g_lrmaster_class)(py::arg("params") = params,
                             py::arg("standardize") = self.attr("standardize"),
                             py::arg("scaler") = self.attr("_scaler_proto"));
}

}  // namespace orvane::logit_kit
