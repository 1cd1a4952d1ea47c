// Orvane.Core.utils: the helpers the scorecard modules import from `utils`:
// per-bin WOE and IV columns, a fitted model's input column names, and model
// files.
//
// Model files are skops files. Loading never unpickles anything: the types a
// file names are checked against the estimator types we write (the
// scikit-learn estimators skops trusts by default and a short list of their
// inner types, LightGBM and XGBoost estimators and boosters, and the few
// container types they need) before skops rebuilds the object, and any other
// file is refused.
#include "bridge/bridge.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace py = pybind11;
namespace br = orvane::bridge;

namespace orvane::utils {

namespace {

// ---- WOE and IV --------------------------------------------------------------

struct Shares {
  br::DoubleColumn bad;
  br::DoubleColumn good;
};

Shares read_shares(py::handle data, py::handle bad_pct, py::handle good_pct) {
  return {br::column_as_double(data, bad_pct), br::column_as_double(data, good_pct)};
}

// ln(bad / good) per row (see bridge::woe_of).
std::vector<double> woe_values(const Shares& s) {
  return br::woe_of(s.bad.data, s.good.data, s.bad.size);
}

py::object as_series(std::vector<double>&& values, py::handle index) {
  return br::pandas().attr("Series")(br::to_numpy(std::move(values)), py::arg("index") = index,
                                     py::arg("dtype") = "float64");
}

py::object calc_woe(py::object data, py::object bad_pct, py::object good_pct) {
  Shares s = read_shares(data, bad_pct, good_pct);
  return as_series(woe_values(s), data.attr("index"));
}

py::object calc_iv(py::object data, py::object bad_pct, py::object good_pct) {
  Shares s = read_shares(data, bad_pct, good_pct);
  std::vector<double> iv = woe_values(s);
  for (std::size_t i = 0; i < iv.size(); ++i) iv[i] *= s.bad.data[i] - s.good.data[i];
  return as_series(std::move(iv), data.attr("index"));
}

// ---- feature names -------------------------------------------------------------

// getattr(obj, name) or None when it is missing or not available yet (an
// unfitted estimator raises AttributeError / NotFittedError for it).
py::object probe(py::handle obj, const char* name) {
  try {
    return py::getattr(obj, name, py::none());
  } catch (py::error_already_set& e) {
    if (e.matches(PyExc_AttributeError) || e.matches(PyExc_ValueError)) return py::none();
    throw;
  }
}

py::object probe_call(py::handle obj, const char* name) {
  py::object f = probe(obj, name);
  if (f.is_none() || !PyCallable_Check(f.ptr())) return py::none();
  try {
    return f();
  } catch (py::error_already_set& e) {
    if (e.matches(PyExc_AttributeError) || e.matches(PyExc_ValueError)) return py::none();
    throw;
  }
}

py::object as_name_list(py::handle names) {
  py::list out;
  for (py::handle n : names) out.append(py::str(n));
  return out;
}

bool has_names(py::handle names) { return !names.is_none() && py::len(names) > 0; }

py::object get_feature_names(py::object model) {
  // scikit-learn estimators and pipelines fitted on a DataFrame (the LightGBM
  // and XGBoost wrappers set it too).
  py::object names = probe(model, "feature_names_in_");
  if (has_names(names)) return as_name_list(names);
  // LightGBM: the sklearn wrapper's feature_name_, a Booster's feature_name().
  names = probe(model, "feature_name_");
  if (has_names(names)) return as_name_list(names);
  py::object booster = probe(model, "booster_");
  if (!booster.is_none()) {
    names = probe_call(booster, "feature_name");
    if (has_names(names)) return as_name_list(names);
  }
  // XGBoost: the sklearn wrapper's get_booster().feature_names, a Booster's feature_names.
  booster = probe_call(model, "get_booster");
  if (!booster.is_none()) {
    names = probe(booster, "feature_names");
    if (has_names(names)) return as_name_list(names);
  }
  names = probe(model, "feature_names");
  if (has_names(names) && !PyCallable_Check(names.ptr())) return as_name_list(names);
  names = probe_call(model, "feature_name");
  if (has_names(names)) return as_name_list(names);
  br::raise_value_error(
      "Cannot read the feature names of a " + br::type_name(model) +
      ": expected a fitted scikit-learn estimator (feature_names_in_, fitted on a DataFrame), "
      "a LightGBM model (feature_name_ or Booster.feature_name()) or an XGBoost model "
      "(get_booster().feature_names)");
}

// ---- files -----------------------------------------------------------------------

void mkdir_if_not_exist(py::object path) {
  br::lazy_import("os").attr("makedirs")(path, py::arg("exist_ok") = true);
}

py::handle skops_io() { return br::lazy_import("skops.io"); }


// scikit-learn: skops trusts its estimators by default (they never show up
// among the untrusted types checked here); of its other classes only the
// inner parts of the estimators we write are allowed: fitted trees (trees,
// forests, gradient boosting), histogram-boosting predictors and the
// calibrators of CalibratedClassifierCV. Any other scikit-learn class (a
// parallel runner, a test helper, a file reader) is refused.
constexpr std::string_view kSklearnInnerTypes[] = {
    "sklearn.tree._tree.Tree",
    "sklearn.ensemble._hist_gradient_boosting.predictor.TreePredictor",
    "sklearn.calibration._CalibratedClassifier",
    "sklearn.calibration._SigmoidCalibration",
};
// Container types the LightGBM and XGBoost estimators hold.
constexpr std::string_view kHelperTypes[] = {"collections.OrderedDict"};
// The LightGBM and XGBoost model classes that are not scikit-learn estimators.
constexpr std::string_view kBoosterTypes[] = {"lightgbm.basic.Booster", "xgboost.core.Booster"};
// Packages whose classes we write into model files.
constexpr std::string_view kEstimatorPackages[] = {"sklearn", "lightgbm", "xgboost"};
// Packages whose classes (array, scalar and sparse-matrix types) may come with them.
constexpr std::string_view kArrayPackages[] = {"numpy", "scipy"};

bool in_package(std::string_view name, std::string_view package) {
  return name.size() > package.size() && name.substr(0, package.size()) == package &&
         name[package.size()] == '.';
}

// Resolves "package.module.Class" to the object it names, importing the
// longest module prefix (only inside the allowed packages); None when it does
// not resolve.
py::object resolve(const std::string& name) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = name.find('.', start);
    parts.push_back(name.substr(start, dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  for (std::size_t split = parts.size() - 1; split >= 1; --split) {
    std::string module_name = parts[0];
    for (std::size_t i = 1; i < split; ++i) module_name += "." + parts[i];
    py::object obj;
    try {
      obj = py::module_::import(module_name.c_str());
    } catch (py::error_already_set& e) {
      if (!e.matches(PyExc_ImportError)) throw;
      continue;
    }
    bool ok = true;
    for (std::size_t i = split; i < parts.size() && ok; ++i) {
      obj = py::getattr(obj, parts[i].c_str(), py::none());
      ok = !obj.is_none();
    }
    if (ok) return obj;
  }
  return py::none();
}

bool is_class(py::handle obj) { return PyType_Check(obj.ptr()); }

bool is_subclass_of(py::handle cls, py::handle base) {
  int r = PyObject_IsSubclass(cls.ptr(), base.ptr());
  if (r < 0) throw py::error_already_set();
  return r == 1;
}

// numpy and SciPy classes skops may meet inside an estimator: scalar and dtype
// classes, random generators and their states, sparse matrices.
bool array_helper_class(py::handle cls) {
  py::handle np = br::numpy();
  py::handle random = br::lazy_import("numpy.random");
  const py::handle bases[] = {np.attr("generic"),          np.attr("dtype"),
                              random.attr("RandomState"),  random.attr("Generator"),
                              random.attr("BitGenerator"), random.attr("SeedSequence")};
  for (py::handle b : bases) {
    if (is_subclass_of(cls, b)) return true;
  }
  py::handle sparse = br::lazy_import("scipy.sparse");
  for (const char* b : {"sparray", "spmatrix"}) {
    py::object base = py::getattr(sparse, b, py::none());
    if (!base.is_none() && is_subclass_of(cls, base)) return true;
  }
  return false;
}

// LightGBM and XGBoost classes we write: their scikit-learn wrappers and their
// Booster classes. Their other classes (trackers, callbacks, data loaders) are
// refused, since skops may call a class named in the file with arguments taken
// from it.
bool booster_or_estimator(const std::string& name, py::handle cls) {
  for (std::string_view b : kBoosterTypes) {
    if (name == b) return true;
  }
  return is_subclass_of(cls, br::lazy_import("sklearn.base").attr("BaseEstimator"));
}

// Whether a type named in a model file is one we allow skops to rebuild:
// the inner scikit-learn types above, the LightGBM and XGBoost estimators and boosters,
// the helper classes of numpy and SciPy above, and the listed containers. Functions and every other
// module's objects are refused.
bool allowed_type(const std::string& name) {
  for (std::string_view h : kHelperTypes) {
    if (name == h) return true;
  }
  // Checked by name before anything is imported: a file cannot make us import
  // an arbitrary scikit-learn module.
  if (in_package(name, "sklearn")) {
    for (std::string_view t : kSklearnInnerTypes) {
      if (name == t) return is_class(resolve(name));
    }
    return false;
  }
  bool estimator_package = false;
  bool array_package = false;
  for (std::string_view p : kEstimatorPackages) estimator_package |= in_package(name, p);
  for (std::string_view p : kArrayPackages) array_package |= in_package(name, p);
  if (!estimator_package && !array_package) return false;
  py::object obj = resolve(name);
  if (!is_class(obj)) return false;
  // The class must be defined under the very name the file gives, so a name
  // reaching an outside class through a package's imports is refused.
  std::string defined = py::str(obj.attr("__module__")).cast<std::string>() + "." +
                        py::str(obj.attr("__qualname__")).cast<std::string>();
  if (defined != name) return false;
  if (estimator_package) return booster_or_estimator(name, obj);
  return array_helper_class(obj);
}

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
  return out;
}

// The types of `untrusted` that allowed_type refuses.
std::vector<std::string> refused_types(py::handle untrusted) {
  std::vector<std::string> refused;
  for (py::handle t : untrusted) {
    std::string name = py::str(t).cast<std::string>();
    if (!allowed_type(name)) refused.push_back(name);
  }
  return refused;
}

// Serialises first and writes only what load_model will accept, so an object
// that could never be read back is reported now rather than at load time.
void save_model(py::object obj, py::object path) {
  py::object data = skops_io().attr("dumps")(obj);
  std::vector<std::string> refused =
      refused_types(skops_io().attr("get_untrusted_types")(py::arg("data") = data));
  if (!refused.empty()) {
    br::raise_value_error("Refusing to save a " + br::type_name(obj) +
                          ": it holds types outside the allowed estimator types: " +
                          join(refused));
  }
  py::object file = br::builtins().attr("open")(path, "wb");
  try {
    file.attr("write")(data);
  } catch (...) {
    file.attr("close")();
    throw;
  }
  file.attr("close")();
}

py::object load_model(py::object path) {
  py::object untrusted;
  try {
    untrusted = skops_io().attr("get_untrusted_types")(py::arg("file") = path);
  } catch (py::error_already_set& e) {
    // Missing files keep their own error; anything else is not a model file of ours.
    if (e.matches(PyExc_OSError)) throw;
    br::raise_with_context(e, PyExc_ValueError,
                           "Refusing to load " + br::py_repr(path) +
                               ": not a skops model file written by save_model (" +
                               br::type_name(e.value()) + ": " + br::py_str(e.value()) + ")");
  }
  std::vector<std::string> refused = refused_types(untrusted);
  if (!refused.empty()) {
    br::raise_value_error("Refusing to load " + br::py_repr(path) +
                          ": it holds types outside the allowed estimator types: " +
                          join(refused));
  }
  // Every type skops reports was checked above; pass exactly that list.
  py::list trusted;
  for (py::handle t : untrusted) trusted.append(py::str(t));
  return skops_io().attr("load")(path, py::arg("trusted") = trusted);
}

}  // namespace

}  // namespace orvane::utils

PYBIND11_MODULE(utils, m) {
  using namespace orvane::utils;
  orvane::bridge::def_function(
      m, "calc_woe", &calc_woe,
      "Per-row WOE = ln(bad share / good share) as a Series on data's index; a zero share "
      "gives +-inf, 0/0 gives NaN.",
      py::arg("data"), py::arg("bad_pct"), py::arg("good_pct"));
  orvane::bridge::def_function(
      m, "calc_iv", &calc_iv,
      "Per-row IV = (bad share - good share) * ln(bad share / good share) as a Series on "
      "data's index.",
      py::arg("data"), py::arg("bad_pct"), py::arg("good_pct"));
  orvane::bridge::def_function(
      m, "get_feature_names", &get_feature_names,
      "The input column names of a fitted scikit-learn, LightGBM or XGBoost model, in order.",
      py::arg("model"));
  orvane::bridge::def_function(
      m, "save_model", &save_model,
      "Writes an estimator to `path` as a skops file; refuses objects load_model would refuse.",
      py::arg("obj"), py::arg("path"));
  orvane::bridge::def_function(
      m, "load_model", &load_model,
      "Reads an estimator written by save_model; refuses files holding other types.",
      py::arg("path"));
  orvane::bridge::def_function(m, "mkdir_if_not_exist", &mkdir_if_not_exist,
                               "os.makedirs(path, exist_ok=True).", py::arg("path"));
}
