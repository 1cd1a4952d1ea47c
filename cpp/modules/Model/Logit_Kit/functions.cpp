// Logit_Kit module functions: parameter repair, fitting, the coefficient
// importance table, the Wald coefficient table and the information criteria.
//
// The Wald table needs Xᵀ·diag(w)·X over every row; it is formed natively
// (core/gram.hpp) in O(n·p²) with no n × n matrix, with the GIL released, on
// columns scaled by powers of two to a near-unit diagonal. The small
// (p+1) × (p+1) matrix is inverted by numpy, whose LinAlgError decides when
// the pseudo-inverse is used, and every other step of the table is numpy's
// own arithmetic, so warnings and special values are numpy's.
#include "bridge/frames/frame_set.hpp"
#include "bridge/runtime/gil.hpp"
#include "core/gram.hpp"
#include "modules/Model/Logit_Kit/logit.hpp"

#include <pybind11/numpy.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace orvane::logit_kit {

namespace br = orvane::bridge;

bool truth(py::handle obj) {
  const int r = PyObject_IsTrue(obj.ptr());
  if (r < 0) throw py::error_already_set();
  return r == 1;
}

bool equals_text(py::handle obj, const char* text) {
  const int r = PyObject_RichCompareBool(obj.ptr(), py::str(text).ptr(), Py_EQ);
  if (r < 0) throw py::error_already_set();
  return r == 1;
}

py::object logger() { return br::get_logger(kModuleName); }

py::handle logistic_regression_class() {
  return br::lazy_import("sklearn.linear_model").attr("LogisticRegression");
}

namespace {

// frame[name] when `frame` is a DataFrame holding exactly one column `name`, else None.
py::object single_column(py::handle frame, py::handle name) {
  py::handle pd = br::pandas();
  if (!py::isinstance(frame, pd.attr("DataFrame"))) return py::none();
  try {
    if (!frame.attr("columns").attr("__contains__")(name).cast<bool>()) return py::none();
    py::object col = frame[name];
    if (py::isinstance(col, pd.attr("Series"))) return col;
  } catch (py::error_already_set& e) {
    // An unhashable name: the step that reads it reports it.
    if (!e.matches(PyExc_TypeError)) throw;
  }
  return py::none();
}

}  // namespace

void require_target(py::handle frame, py::handle column) {
  if (!single_column(frame, column).is_none()) br::require_numeric_target(frame, column);
}

py::object read_frame(py::handle frame, py::handle names, py::handle target, bool variables) {
  py::object out = py::reinterpret_borrow<py::object>(frame);
  bool copied = false;
  auto put = [&](py::handle name, py::handle values) {
    if (!copied) {
      out = out.attr("copy")(py::arg("deep") = false);
      copied = true;
    }
    br::set_column(out, name, values);
  };
  if (!names.is_none() && !py::isinstance<py::str>(names) && br::has_attr(names, "__iter__")) {
    for (py::handle name : names) {
      py::object col = single_column(frame, name);
      if (col.is_none()) continue;
      py::object read = variables ? br::canonical_variable(col) : br::canonical_numeric(col, name);
      if (!read.is(col)) put(name, read);
    }
  }
  if (!target.is_none()) {
    py::object col = single_column(frame, target);
    if (!col.is_none()) {
      py::object read = br::canonical_target(col, target);
      if (!read.is(col)) put(target, read);
    }
  }
  return out;
}

void refuse_date_variables(py::handle frame, py::handle names) {
  if (names.is_none() || py::isinstance<py::str>(names)) return;
  py::handle pd = br::pandas();
  py::object types = pd.attr("api").attr("types");
  for (py::handle name : names) {
    py::object col = single_column(frame, name);
    if (col.is_none()) continue;
    py::object dtype = col.attr("dtype");
    if (truth(types.attr("is_datetime64_any_dtype")(dtype)) ||
        truth(types.attr("is_timedelta64_dtype")(dtype)) ||
        py::isinstance(dtype, pd.attr("PeriodDtype"))) {
      br::require_numeric_variable(col, name);
    }
  }
}

namespace {

// The plain array of a frame, series or sequence: its `values` when it has
// one, numpy's array() otherwise.
py::object value_array(py::handle obj) {
  if (br::has_attr(obj, "values")) return obj.attr("values");
  return br::numpy().attr("array")(obj);
}

// The design as the model was fitted: a model fitted on a frame has feature
// names and is asked with a frame of those names over the same values
// (scikit-learn warns when a model fitted with names is asked with an array);
// a model fitted on an array, or a design of another width, gets the array.
py::object as_fitted(py::handle model, py::handle values) {
  if (!br::has_attr(model, "feature_names_in_")) return py::reinterpret_borrow<py::object>(values);
  py::object names = model.attr("feature_names_in_");
  py::object shape = values.attr("shape");
  if (py::len(shape) != 2 || py::cast<std::size_t>(shape[py::int_(1)]) != py::len(names)) {
    return py::reinterpret_borrow<py::object>(values);
  }
  return br::pandas().attr("DataFrame")(values, py::arg("columns") = names,
                                        py::arg("copy") = false);
}

// Column 1 of model.predict_proba(values), asked as the model was fitted:
// the probability of class 1.
py::object class1_probability(py::handle model, py::handle values) {
  py::object proba = model.attr("predict_proba")(as_fitted(model, values));
  return proba[py::make_tuple(py::slice(py::none(), py::none(), py::none()), 1)];
}

// "x0", "x1", ... for n columns.
py::list generated_names(std::size_t n) {
  py::list names;
  for (std::size_t i = 0; i < n; ++i) names.append(py::str("x{}").format(i));
  return names;
}

bool lr_takes_multi_class() {
  py::object names = logistic_regression_class().attr("_get_param_names")();
  return br::builtins().attr("list")(names).attr("__contains__")("multi_class").cast<bool>();
}

using Matrix = py::array_t<double, py::array::forcecast>;

// 2^k with `v` / 2^k in [0.5, 1): multiplying or dividing by it is exact in
// binary. 1 for 0, NaN or infinity (nothing to scale).
double power_of_two_near(double v) {
  if (!(v > 0.0) || !std::isfinite(v)) return 1.0;
  int e = 0;
  std::frexp(v, &e);
  return std::ldexp(1.0, e);
}

// 2^k with `d` / 4^k in [1, 4), for a positive finite `d`.
double root_power_of_two(double d) {
  const int e = std::ilogb(d);
  return std::ldexp(1.0, e >= 0 ? e / 2 : -((1 - e) / 2));
}

// The information matrix Xᵀ·diag(w)·X of the design [1 | values], read with
// every column scaled by a power of two so that its diagonal lies in [1, 4),
// and the scale of each column (the intercept's included) that undoes it:
// I = diag(scale) · `info` · diag(scale). A column far from unit scale
// (1e-200, 1e200) would otherwise underflow or overflow in the products and
// spoil the inverse of every other variable's block; powers of two keep the
// scaling itself free of rounding.
struct ScaledInformation {
  py::array_t<double> info;
  py::array_t<double> scale;
};

ScaledInformation information_matrix(py::handle values, py::handle prob) {
  py::handle np = br::numpy();
  Matrix x = Matrix::ensure(values);
  if (!x) throw py::error_already_set();
  if (x.ndim() != 2) {
    // numpy's own message for a design it cannot join with the ones column.
    np.attr("hstack")(py::make_tuple(np.attr("ones")(py::make_tuple(py::len(values), 1)), values));
  }
  py::object w_obj = np.attr("multiply")(prob, np.attr("subtract")(1, prob));
  auto w = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(w_obj);
  if (!w) throw py::error_already_set();
  const std::size_t n = static_cast<std::size_t>(x.shape(0));
  const std::size_t p = static_cast<std::size_t>(x.shape(1));
  if (static_cast<std::size_t>(w.size()) != n) {
    br::raise_value_error("predict_proba returned " + std::to_string(w.size()) +
                          " probabilities for " + std::to_string(n) + " rows");
  }
  const std::ptrdiff_t rs = x.strides(0) / static_cast<std::ptrdiff_t>(sizeof(double));
  const std::ptrdiff_t cs = x.strides(1) / static_cast<std::ptrdiff_t>(sizeof(double));
  const double* xp = x.data();
  const double* wp = w.data();
  const std::size_t q = p + 1;
  std::vector<double> g;
  std::vector<double> scale(q, 1.0);
  {
    // Both buffers are owned by arrays held above; no Python object is touched.
    orvane::bridge::ReleaseGil release;
    // First each feature column near unit size (by its largest magnitude), so
    // that its squares neither underflow nor overflow ...
    std::vector<double> factor(p, 1.0);
    const std::vector<double> tops = core::column_abs_max(xp, n, p, rs, cs);
    for (std::size_t j = 0; j < p; ++j) {
      const double top = tops[j];
      const double s = power_of_two_near(top);
      // A column of subnormal numbers cannot be brought up in one factor: its
      // products would underflow anyway, so it is read as the zero column it
      // nearly is (the pseudo-inverse then leaves the other variables alone).
      if (!std::isfinite(1.0 / s)) {
        factor[j] = 0.0;
        continue;
      }
      scale[j + 1] = s;
      factor[j] = 1.0 / s;
    }
    g = core::weighted_gram_with_ones(xp, n, p, rs, cs, wp, factor.data());
    // ... then every diagonal entry into [1, 4). A zero entry (a column of
    // zeros, or no weight where the column is not zero) stays as it is, and
    // the inverse below fails on it as it would unscaled.
    std::vector<double> unit(q, 1.0);
    for (std::size_t k = 0; k < q; ++k) {
      const double d = g[k * q + k];
      if (!(d > 0.0) || !std::isfinite(d)) continue;
      unit[k] = root_power_of_two(d);
      scale[k] *= unit[k];
    }
    for (std::size_t j = 0; j < q; ++j) {
      for (std::size_t k = 0; k < q; ++k) g[j * q + k] = g[j * q + k] / unit[j] / unit[k];
    }
  }
  ScaledInformation out{
      py::array_t<double>({static_cast<py::ssize_t>(q), static_cast<py::ssize_t>(q)}),
      py::array_t<double>(static_cast<py::ssize_t>(q))};
  std::copy(g.begin(), g.end(), out.info.mutable_data());
  std::copy(scale.begin(), scale.end(), out.scale.mutable_data());
  return out;
}

}  // namespace

py::dict sanitize_lr_params(py::handle params) {
  py::dict out = params.is_none() ? py::dict() : py::dict(br::builtins().attr("dict")(params));
  py::object mc = out.attr("get")("multi_class");
  if (equals_text(mc, "deprecated")) out["multi_class"] = py::str("auto");
  return out;
}

void patch_calibrated_model(py::handle cal_model) {
  if (cal_model.is_none()) return;
  auto patch_one = [](py::handle obj) {
    if (!br::has_attr(obj, "estimator") && br::has_attr(obj, "base_estimator")) {
      py::setattr(obj, "estimator", obj.attr("base_estimator"));
    }
  };
  patch_one(cal_model);
  py::object folds = br::getattr_or(cal_model, "calibrated_classifiers_", py::none());
  if (folds.is_none()) return;
  for (py::handle fold : folds) patch_one(fold);
}

py::object lr_model(py::handle mdlx, py::handle mdly, py::handle /*valx*/, py::handle /*valy*/,
                    py::handle params_dict) {
  py::dict params = sanitize_lr_params(params_dict);
  // Releases without the parameter reject it; a binary model is the same either way.
  if (params.contains("multi_class") && !lr_takes_multi_class()) {
    params.attr("pop")("multi_class");
  }
  py::object model = logistic_regression_class()(**params);
  model.attr("fit")(mdlx, mdly);
  return model;
}

py::object lr_varimp(py::handle model) {
  py::handle np = br::numpy();
  py::object coef = model.attr("coef_")[py::int_(0)];
  py::object names;
  if (br::has_attr(model, "feature_names_in_")) {
    names = model.attr("feature_names_in_").attr("tolist")();
  } else {
    names = generated_names(py::len(coef));
  }
  py::dict cols;
  cols["varlist"] = names;
  cols["coef"] = coef;
  cols["importance"] = np.attr("abs")(coef);
  return br::pandas()
      .attr("DataFrame")(cols)
      .attr("sort_values")("importance", py::arg("ascending") = false)
      .attr("reset_index")(py::arg("drop") = true);
}

py::object get_lr_statsmodel_summary(py::handle model, py::handle x, py::handle /*y*/,
                                     py::handle feature_names) {
  // from scipy import stats
  py::object stats = orvane::bridge::import_module("scipy.stats");
  py::handle np = br::numpy();
  py::handle pd = br::pandas();
  py::object names;
  if (!feature_names.is_none()) {
    names = py::reinterpret_borrow<py::object>(feature_names);
  } else if (br::has_attr(x, "columns")) {
    names = br::builtins().attr("list")(x.attr("columns"));
  } else if (br::has_attr(model, "feature_names_in_")) {
    names = br::builtins().attr("list")(model.attr("feature_names_in_"));
  } else {
    names = generated_names(x.attr("shape")[py::int_(1)].cast<std::size_t>());
  }
  py::object values = value_array(x);
  py::object prob = class1_probability(model, values);
  ScaledInformation info = information_matrix(values, prob);

  // Inverse of the scaled matrix; only a singular one (numpy's LinAlgError)
  // takes the pseudo-inverse.
  py::object linalg = np.attr("linalg");
  py::object cov;
  try {
    cov = linalg.attr("inv")(info.info);
  } catch (py::error_already_set& e) {
    if (!e.matches(linalg.attr("LinAlgError"))) throw;
    cov = linalg.attr("pinv")(info.info);
  }
  py::object intercept = np.attr("ravel")(model.attr("intercept_"))[py::slice(0, 1, 1)];
  py::object coef = model.attr("coef_")[py::int_(0)];
  py::object est = np.attr("concatenate")(py::make_tuple(intercept, coef));
  // Scaled back on the standard errors rather than on the covariance, whose
  // diagonal could overflow where a standard error does not.
  py::object se = np.attr("divide")(np.attr("sqrt")(np.attr("diag")(cov)), info.scale);
  py::object z = np.attr("divide")(est, se);
  py::object one_minus_cdf = np.attr("subtract")(1,
                                                 stats.attr("norm").attr("cdf")(np.attr("abs")(z)));
  py::object p_value = np.attr("multiply")(2, one_minus_cdf);
  py::object half_width = np.attr("multiply")(1.96, se);

  py::dict cols;
  cols["coef"] = est;
  cols["std_err"] = se;
  cols["z"] = z;
  cols["p_value"] = p_value;
  cols["ci_lower"] = np.attr("subtract")(est, half_width);
  cols["ci_upper"] = np.attr("add")(est, half_width);
  py::list index;
  index.append(py::str("Intercept"));
  py::object row_names = index + names;  // list concatenation, as the caller's list joins
  return pd.attr("DataFrame")(cols, py::arg("index") = row_names);
}

py::object compute_log_likelihood(py::handle model, py::handle x, py::handle y) {
  py::handle np = br::numpy();
  py::object xv = value_array(x);
  py::object yv = value_array(y);
  py::object p = class1_probability(model, xv);
  p = np.attr("clip")(p, 1e-15, 1.0 - 1e-15);
  py::object log_p = np.attr("log")(p);
  py::object log_q = np.attr("log")(np.attr("subtract")(1, p));
  py::object terms = np.attr("add")(np.attr("multiply")(yv, log_p),
                                    np.attr("multiply")(np.attr("subtract")(1, yv), log_q));
  return np.attr("sum")(terms);
}

namespace {
// Coefficients + 1: the intercept is counted whether the model has one or not.
long long parameter_count(py::handle model) {
  return model.attr("coef_").attr("shape")[py::int_(1)].cast<long long>() + 1;
}
}  // namespace

py::object compute_aic(py::handle model, py::handle x, py::handle y) {
  py::object ll = compute_log_likelihood(model, x, y);
  const long long k = parameter_count(model);
  return py::int_(2 * k) - py::int_(2) * ll;
}

py::object compute_bic(py::handle model, py::handle x, py::handle y) {
  py::object n = value_array(x).attr("shape")[py::int_(0)];
  py::object ll = compute_log_likelihood(model, x, y);
  const long long k = parameter_count(model);
  return py::int_(k) * br::numpy().attr("log")(n) - py::int_(2) * ll;
}

}  // namespace orvane::logit_kit
