// Orvane.Core.utils: model files.
//
// Model files are skops files. Loading never unpickles anything: the types a
// file names are checked against the estimator types we write (the
// scikit-learn estimators skops trusts by default and a short list of their
// inner types, LightGBM and XGBoost estimators and boosters, and the few
// container types they need) before skops rebuilds the object, and any other
// file is refused.
//
// A file of allowed types can still hold a model whose trees would make the
// libraries read outside their arrays or loop for ever when they predict (or,
// for LightGBM and XGBoost, when they build the booster). So the boosters'
// model text is checked in the file before anything is built, and the trees
// of scikit-learn estimators are checked on the rebuilt estimator before it
// is returned (built_model_check.cpp).
#include "bridge/bridge.hpp"
#include "bridge/files/files.hpp"
#include "core/forced_unwind.hpp"
#include "core/lgbm_text_check.hpp"
#include "core/model_refused.hpp"
#include "core/xgb_model_check.hpp"
#include "modules/Core/utils/model_files.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace py = pybind11;
namespace br = orvane::bridge;

namespace orvane::utils {

namespace {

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
      obj = orvane::bridge::import_module(module_name.c_str());
    } catch (py::error_already_set& e) {
      if (!e.matches(PyExc_ImportError)) throw;
      continue;
    }
    bool ok = true;
    for (std::size_t i = split; i < parts.size() && ok; ++i) {
      obj = br::getattr_or(obj, parts[i].c_str(), py::none());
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
    py::object base = br::getattr_or(sparse, b, py::none());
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

}  // namespace

// Serialises first and writes only what load_model will accept, so an object
// that could never be read back is reported now rather than at load time.
void save_model(py::object obj, py::object path) {
  py::object data = skops_io().attr("dumps")(obj);
  std::vector<std::string> refused = refused_types(
      skops_io().attr("get_untrusted_types")(py::arg("data") = data));
  if (!refused.empty()) {
    br::raise_value_error("Refusing to save a " + br::type_name(obj) +
                          ": it holds types outside the allowed estimator types: " + join(refused));
  }
  br::files::write_bytes_atomic(path, data);
}

[[noreturn]] void refuse_file(py::handle path, const std::string& what) {
  br::raise_value_error("Refusing to load " + br::py_repr(path) + ": " + what);
}

namespace {

// ---- structure of the models in a file ---------------------------------------------

namespace mc = orvane::core::model_check;

bool node_is(py::handle node, const char* module, const char* cls) {
  py::dict d = py::reinterpret_borrow<py::dict>(node);
  return d.contains("__module__") && d.contains("__class__") &&
         py::str(d["__module__"]).cast<std::string>() == module &&
         py::str(d["__class__"]).cast<std::string>() == cls;
}

std::string loader_of(py::dict node) {
  return node.contains("__loader__") ? py::str(node["__loader__"]).cast<std::string>() : "";
}

// skops rebuilds each object id once, from the first node carrying it, and
// reuses that object wherever the id comes back. Which node comes first
// depends on skops's walk, so every node that may stand for a given node is
// checked: the node itself and every node sharing its id.
class SchemaIndex {
 public:
  explicit SchemaIndex(py::object schema) {
    std::vector<py::object> stack{std::move(schema)};
    while (!stack.empty()) {
      py::object item = std::move(stack.back());
      stack.pop_back();
      if (py::isinstance<py::list>(item)) {
        for (py::handle v : item) stack.push_back(py::reinterpret_borrow<py::object>(v));
        continue;
      }
      if (!py::isinstance<py::dict>(item)) continue;
      py::dict node = py::reinterpret_borrow<py::dict>(item);
      if (node.contains("__id__")) {
        py::object id = node["__id__"];
        if (!by_id_.contains(id)) by_id_[id] = py::list();
        py::list(by_id_[id]).append(node);
      }
      nodes_.push_back(node);
      for (auto kv : node) stack.push_back(py::reinterpret_borrow<py::object>(kv.second));
    }
  }

  const std::vector<py::dict>& nodes() const { return nodes_; }

  // `node` and every node carrying its id.
  std::vector<py::object> stand_ins(py::handle node) const {
    std::vector<py::object> out{py::reinterpret_borrow<py::object>(node)};
    if (py::isinstance<py::dict>(node) && node.contains("__id__") &&
        by_id_.contains(node["__id__"])) {
      for (py::handle other : by_id_[node["__id__"]])
        out.push_back(py::reinterpret_borrow<py::object>(other));
    }
    return out;
  }

 private:
  std::vector<py::dict> nodes_;
  py::dict by_id_;
};

// The state dicts ({name: node}) a Booster node may be rebuilt from. skops
// rebuilds a Booster from its state only through an ObjectNode (another
// loader would call the class with arguments from the file, which parses a
// model as well).
std::vector<py::dict> booster_states(py::dict node, const SchemaIndex& index, py::handle path) {
  if (loader_of(node) != "ObjectNode" || !node.contains("content")) {
    refuse_file(path, "a booster is stored in an unexpected form");
  }
  std::vector<py::dict> states;
  for (py::handle content : index.stand_ins(node["content"])) {
    if (!py::isinstance<py::dict>(content) ||
        loader_of(py::reinterpret_borrow<py::dict>(content)) != "DictNode" ||
        !py::isinstance<py::dict>(content["content"])) {
      refuse_file(path, "a booster's state is not a dict");
    }
    states.push_back(content["content"]);
  }
  return states;
}

std::string loader_of(py::handle node) {
  return py::isinstance<py::dict>(node) ? loader_of(py::reinterpret_borrow<py::dict>(node)) : "";
}

// The value skops will give for a JsonNode (a str or None); anything else is refused.
py::object json_value(py::handle node, py::handle path, const char* what) {
  if (loader_of(node) != "JsonNode" || !node.contains("content")) {
    refuse_file(path, std::string(what) + " is stored in an unexpected form");
  }
  return br::lazy_import("json").attr("loads")(node["content"]);
}

void check_lightgbm_text(py::handle node, py::handle path) {
  py::object text = json_value(node, path, "a LightGBM model text");
  if (text.is_none()) return;
  if (!py::isinstance<py::str>(text)) refuse_file(path, "a LightGBM model text is not text");
  try {
    mc::check_lightgbm_model(text.cast<std::string>());
  } catch (const mc::ModelRefused& e) {
    refuse_file(path, std::string("LightGBM model: ") + e.what());
  }
}

void check_xgboost_payload(py::handle node, py::handle zip, py::handle path) {
  const std::string loader = loader_of(node);
  if (loader != "BytearrayNode" && loader != "BytesNode") {
    if (!json_value(node, path, "an XGBoost model").is_none()) {
      refuse_file(path, "an XGBoost model is stored in an unexpected form");
    }
    return;
  }
  if (!node.contains("file")) refuse_file(path, "an XGBoost model names no file");
  const std::string payload = py::bytes(zip.attr("read")(node["file"])).cast<std::string>();
  try {
    mc::check_xgboost_model(payload);
  } catch (const mc::ModelRefused& e) {
    refuse_file(path, std::string("XGBoost model: ") + e.what());
  }
}

void check_booster(py::dict node, bool lightgbm, const SchemaIndex& index, py::handle zip,
                   py::handle path) {
  for (py::dict state : booster_states(node, index, path)) {
    // LightGBM's __setstate__ reads "_handle", else "handle"; XGBoost's "handle".
    const char* key = lightgbm && state.contains("_handle") ? "_handle" : "handle";
    if (!state.contains(key)) continue;
    for (py::handle payload : index.stand_ins(state[key])) {
      if (lightgbm) {
        check_lightgbm_text(payload, path);
      } else {
        check_xgboost_payload(payload, zip, path);
      }
    }
  }
}

void check_schema(py::handle zip, py::handle path) {
  SchemaIndex index(br::lazy_import("json").attr("loads")(zip.attr("read")("schema.json")));
  for (const py::dict& node : index.nodes()) {
    // A loss node calls the class it names with arguments from the file.
    if (loader_of(node) == "LossNode" && node.contains("__module__") &&
        py::str(node["__module__"]).cast<std::string>().rfind("sklearn._loss.", 0) != 0) {
      refuse_file(path, "a loss node names " + br::py_str(node["__module__"]));
    }
    if (node_is(node, "lightgbm.basic", "Booster")) check_booster(node, true, index, zip, path);
    if (node_is(node, "xgboost.core", "Booster")) check_booster(node, false, index, zip, path);
  }
}

void check_file_structure(py::handle path) {
  py::object zip = br::lazy_import("zipfile").attr("ZipFile")(path);
  try {
    check_schema(zip, path);
  } catch (orvane::core::ForcedUnwind&) {
    throw;  // the thread is being ended without the GIL: no Python call here
  } catch (...) {
    zip.attr("close")();
    throw;
  }
  zip.attr("close")();
}

}  // namespace

py::object load_model(py::object path) {
  py::object untrusted;
  try {
    untrusted = skops_io().attr("get_untrusted_types")(py::arg("file") = path);
  } catch (py::error_already_set& e) {
    // Missing files keep their own error, as do KeyboardInterrupt and SystemExit;
    // any other failure is not a model file of ours.
    if (e.matches(PyExc_OSError) || !e.matches(PyExc_Exception)) throw;
    br::raise_with_context(e, PyExc_ValueError,
                           "Refusing to load " + br::py_repr(path) +
                               ": not a skops model file written by save_model (" +
                               br::type_name(e.value()) + ": " + br::py_str(e.value()) + ")");
  }
  std::vector<std::string> refused = refused_types(untrusted);
  if (!refused.empty()) {
    br::raise_value_error("Refusing to load " + br::py_repr(path) +
                          ": it holds types outside the allowed estimator types: " + join(refused));
  }
  // Boosters parse their model while skops builds them: check it first.
  check_file_structure(path);
  // Every type skops reports was checked above; pass exactly that list.
  py::list trusted;
  for (py::handle t : untrusted) trusted.append(py::str(t));
  py::object model = skops_io().attr("load")(path, py::arg("trusted") = trusted);
  try {
    check_built_model(model);
  } catch (const mc::ModelRefused& e) {
    refuse_file(path, e.what());
  }
  return model;
}

}  // namespace orvane::utils
