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
//
// A file of allowed types can still hold a model whose trees would make the
// libraries read outside their arrays or loop for ever when they predict (or,
// for LightGBM and XGBoost, when they build the booster). So the boosters'
// model text is checked in the file before anything is built, and the trees
// of scikit-learn estimators (plain trees, forests, gradient boosting and the
// histogram-boosting predictors) are checked on the rebuilt estimator before
// it is returned: building those runs no tree code, and checking the arrays
// the estimator actually holds leaves no gap between what was checked and
// what will run.
#include "bridge/bridge.hpp"
#include "core/model_check.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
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

// ---- structure of the models in a file ---------------------------------------------

namespace mc = orvane::core::model_check;

[[noreturn]] void refuse_file(py::handle path, const std::string& what) {
  br::raise_value_error("Refusing to load " + br::py_repr(path) + ": " + what);
}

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
    if (py::isinstance<py::dict>(node) && node.contains("__id__") && by_id_.contains(node["__id__"])) {
      for (py::handle other : by_id_[node["__id__"]]) out.push_back(py::reinterpret_borrow<py::object>(other));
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
    if (!py::isinstance<py::dict>(content) || loader_of(py::reinterpret_borrow<py::dict>(content)) != "DictNode" ||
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
  } catch (...) {
    zip.attr("close")();
    throw;
  }
  zip.attr("close")();
}

// ---- trees of the rebuilt scikit-learn estimators ---------------------------------------

constexpr std::int64_t kNoLimit = std::numeric_limits<std::int64_t>::max();

std::vector<std::int64_t> int_column(py::handle values) {
  py::array_t<std::int64_t, py::array::c_style | py::array::forcecast> a(
      br::numpy().attr("asarray")(values));
  return {a.data(), a.data() + a.size()};
}

std::vector<double> real_column(py::handle values) {
  py::array_t<double, py::array::c_style | py::array::forcecast> a(
      br::numpy().attr("asarray")(values));
  return {a.data(), a.data() + a.size()};
}

struct Context {
  std::int64_t n_features = kNoLimit;  // columns of the rows the trees will see
  py::object categorical = py::none();  // histogram boosting: is_categorical_ per feature
};

py::object attr_or_none(py::handle obj, const char* name) { return py::getattr(obj, name, py::none()); }

// A fitted scikit-learn tree: every node reachable from the root (the trees
// scikit-learn grows have no other), leaves marked -1 on both sides, split
// features below the columns the estimator passes in, thresholds not NaN
// (+inf is a real threshold: all non-missing values go left), and a max_depth
// no smaller than the real depth (decision_path sizes its buffer by it).
void check_sklearn_tree(py::handle tree, const Context& ctx, const std::string& where) {
  const auto left = int_column(tree.attr("children_left"));
  const auto right = int_column(tree.attr("children_right"));
  const auto feature = int_column(tree.attr("feature"));
  const auto threshold = real_column(tree.attr("threshold"));
  const auto n = static_cast<std::int64_t>(left.size());
  if (right.size() != left.size() || feature.size() != left.size() || threshold.size() != left.size()) {
    mc::refuse(where + ": node arrays differ in length");
  }
  const std::int64_t limit = std::min(ctx.n_features, tree.attr("n_features").cast<std::int64_t>());
  const mc::TreeWalk walk = mc::walk_tree(
      n, [&](std::int64_t i, std::int64_t& l, std::int64_t& r) { l = left[i]; r = right[i]; }, where);
  for (std::int64_t i = 0; i < n; ++i) {
    if (!walk.reached[i]) mc::refuse(where + ": node " + mc::num(i) + " is not reached from the root");
    if (left[i] == -1) continue;
    if (feature[i] < 0 || feature[i] >= limit) {
      mc::refuse(where + ": node " + mc::num(i) + " splits on feature " + mc::num(feature[i]) +
                 " of " + mc::num(limit));
    }
    if (std::isnan(threshold[i])) mc::refuse(where + ": node " + mc::num(i) + " has a NaN threshold");
  }
  if (walk.depth > tree.attr("max_depth").cast<std::int64_t>()) {
    mc::refuse(where + ": max_depth is below the tree's depth " + mc::num(walk.depth));
  }
}

// A histogram-boosting predictor: the same tree rules on its node records; a
// categorical split must name a row of its category bitsets and a feature the
// estimator's binner marks categorical (the known-category table has a row
// for those only).
void check_hist_predictor(py::handle predictor, const Context& ctx, const std::string& where) {
  py::object nodes = attr_or_none(predictor, "nodes");
  py::object bitsets = attr_or_none(predictor, "raw_left_cat_bitsets");
  py::object names = nodes.is_none() ? py::none() : attr_or_none(nodes.attr("dtype"), "names");
  if (names.is_none() || bitsets.is_none()) mc::refuse(where + ": the predictor has no node records");
  for (const char* field : {"left", "right", "is_leaf", "feature_idx", "is_categorical", "bitset_idx",
                            "num_threshold"}) {
    if (!names.contains(field)) mc::refuse(where + ": the predictor's nodes have no " + field);
  }
  const auto left = int_column(nodes["left"]);
  const auto right = int_column(nodes["right"]);
  const auto leaf = int_column(nodes["is_leaf"]);
  const auto feature = int_column(nodes["feature_idx"]);
  const auto categorical = int_column(nodes["is_categorical"]);
  const auto bitset = int_column(nodes["bitset_idx"]);
  const auto threshold = real_column(nodes["num_threshold"]);
  const auto n = static_cast<std::int64_t>(left.size());
  const std::int64_t n_bitsets = py::len(bitsets);
  std::vector<std::int64_t> is_cat;
  if (!ctx.categorical.is_none()) is_cat = int_column(ctx.categorical);
  const mc::TreeWalk walk = mc::walk_tree(
      n,
      [&](std::int64_t i, std::int64_t& l, std::int64_t& r) {
        if (!leaf[i]) { l = left[i]; r = right[i]; }
      },
      where);
  for (std::int64_t i = 0; i < n; ++i) {
    if (!walk.reached[i]) mc::refuse(where + ": node " + mc::num(i) + " is not reached from the root");
    if (leaf[i]) continue;
    if (feature[i] < 0 || feature[i] >= ctx.n_features) {
      mc::refuse(where + ": node " + mc::num(i) + " splits on feature " + mc::num(feature[i]) +
                 " of " + mc::num(ctx.n_features));
    }
    if (!categorical[i]) {
      if (std::isnan(threshold[i])) mc::refuse(where + ": node " + mc::num(i) + " has a NaN threshold");
      continue;
    }
    if (bitset[i] < 0 || bitset[i] >= n_bitsets) {
      mc::refuse(where + ": categorical node " + mc::num(i) + " names bitset " + mc::num(bitset[i]) +
                 " of " + mc::num(n_bitsets));
    }
    if (feature[i] >= static_cast<std::int64_t>(is_cat.size()) || !is_cat[feature[i]]) {
      mc::refuse(where + ": categorical node " + mc::num(i) + " splits on feature " +
                 mc::num(feature[i]) + ", which the binner does not mark categorical");
    }
  }
}

bool instance_of(py::handle obj, const char* module, const char* cls) {
  py::object type = br::lazy_import(module).attr(cls);
  const int r = PyObject_IsInstance(obj.ptr(), type.ptr());
  if (r < 0) throw py::error_already_set();
  return r == 1;
}


// Gradient boosting adds tree k of every stage into column k of a buffer with
// n_trees_per_iteration_ columns (fewer for a multi-class init_ estimator of
// fewer classes), unchecked.
void check_gradient_boosting(py::handle est, const std::string& where) {
  py::object stages = attr_or_none(est, "estimators_");
  if (stages.is_none()) return;
  py::tuple shape = br::numpy().attr("shape")(stages);
  const py::object per_iteration = attr_or_none(est, "n_trees_per_iteration_");
  if (shape.size() != 2 || per_iteration.is_none() ||
      shape[1].cast<std::int64_t>() != per_iteration.cast<std::int64_t>()) {
    mc::refuse(where + ": estimators_ does not hold n_trees_per_iteration_ trees per stage");
  }
  py::object n_classes = attr_or_none(est, "n_classes_");
  if (!n_classes.is_none() && n_classes.cast<std::int64_t>() > 2) {
    if (per_iteration.cast<std::int64_t>() != n_classes.cast<std::int64_t>()) {
      mc::refuse(where + ": a multi-class model needs one tree per class and stage");
    }
    py::object init = attr_or_none(est, "init_");
    for (const char* name : {"classes_", "class_prior_"}) {
      py::object v = init.is_none() || py::isinstance<py::str>(init) ? py::none() : attr_or_none(init, name);
      if (!v.is_none() && py::len(v) != n_classes.cast<std::size_t>()) {
        mc::refuse(where + ": init_." + name + " does not match n_classes_");
      }
    }
  }
}

class BuiltModelCheck {
 public:
  void walk(py::handle obj, const Context& ctx, const std::string& where, int depth) {
    if (depth > 64) mc::refuse(where + " is nested too deeply");
    if (obj.is_none() || !seen_.insert(obj.ptr()).second) return;
    // Held until the walk ends, so no later object can reuse a seen address.
    keep_.push_back(py::reinterpret_borrow<py::object>(obj));
    if (instance_of(obj, "sklearn.tree._tree", "Tree")) return check_sklearn_tree(obj, ctx, where);
    if (instance_of(obj, "sklearn.ensemble._hist_gradient_boosting.predictor", "TreePredictor")) {
      return check_hist_predictor(obj, ctx, where);
    }
    if (py::isinstance<py::list>(obj) || py::isinstance<py::tuple>(obj)) {
      std::size_t i = 0;
      for (py::handle v : obj) walk(v, ctx, where + "[" + std::to_string(i++) + "]", depth + 1);
      return;
    }
    if (py::isinstance<py::dict>(obj)) {
      for (auto kv : py::reinterpret_borrow<py::dict>(obj)) {
        walk(kv.second, ctx, where + "[" + br::py_repr(kv.first) + "]", depth + 1);
      }
      return;
    }
    if (py::isinstance<py::array>(obj)) {
      if (py::str(obj.attr("dtype").attr("kind")).cast<std::string>() != "O") return;
      walk(obj.attr("ravel")().attr("tolist")(), ctx, where, depth + 1);
      return;
    }
    if (!instance_of(obj, "sklearn.base", "BaseEstimator")) return;
    Context inner = child_context(obj, ctx, where);
    for (auto kv : py::reinterpret_borrow<py::dict>(obj.attr("__dict__"))) {
      walk(kv.second, inner, where + "." + py::str(kv.first).cast<std::string>(), depth + 1);
    }
  }

 private:
  // The trees of a tree estimator or tree ensemble see the rows that the
  // estimator checked against n_features_in_ (an ensemble passes them to its
  // trees unchecked); other estimators check the rows they hand on themselves.
  static Context child_context(py::handle est, const Context& ctx, const std::string& where) {
    Context inner;
    const bool tree_family = instance_of(est, "sklearn.tree._classes", "BaseDecisionTree") ||
                             instance_of(est, "sklearn.ensemble._forest", "BaseForest") ||
                             instance_of(est, "sklearn.ensemble._gb", "BaseGradientBoosting");
    const bool hist = instance_of(
        est, "sklearn.ensemble._hist_gradient_boosting.gradient_boosting", "BaseHistGradientBoosting");
    if (!tree_family && !hist) return inner;
    py::object own = attr_or_none(est, "n_features_in_");
    inner.n_features = ctx.n_features;
    if (!own.is_none()) inner.n_features = std::min(inner.n_features, own.cast<std::int64_t>());
    if (instance_of(est, "sklearn.ensemble._gb", "BaseGradientBoosting")) check_gradient_boosting(est, where);
    if (hist) {
      py::object mapper = attr_or_none(est, "_bin_mapper");
      if (!mapper.is_none()) inner.categorical = attr_or_none(mapper, "is_categorical_");
    }
    return inner;
  }

  std::set<PyObject*> seen_;
  std::vector<py::object> keep_;
};

void check_built_model(py::handle model, py::handle path) {
  try {
    BuiltModelCheck().walk(model, Context{}, "the model", 0);
  } catch (const mc::ModelRefused& e) {
    refuse_file(path, e.what());
  }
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
  // Boosters parse their model while skops builds them: check it first.
  check_file_structure(path);
  // Every type skops reports was checked above; pass exactly that list.
  py::list trusted;
  for (py::handle t : untrusted) trusted.append(py::str(t));
  py::object model = skops_io().attr("load")(path, py::arg("trusted") = trusted);
  check_built_model(model, path);
  return model;
}

}  // namespace

}  // namespace orvane::utils

PYBIND11_MODULE(utils, m) {
  using namespace orvane::utils;
  orvane::bridge::def_function(m, "calc_woe", &calc_woe, R"doc(Weight of evidence of each row: ln(bad share / good share).

Parameters
----------
data : pandas.DataFrame
    The per-bin table (one row per bin).
bad_pct : str
    Name of the column of ``data`` holding each row's share of all bads
    (0 to 1).
good_pct : str
    Name of the column of ``data`` holding each row's share of all goods
    (0 to 1).

Returns
-------
pandas.Series of float
    ln(bad_pct / good_pct) on ``data``'s index. A zero share on one side
    gives +inf or -inf; zero on both sides gives NaN.

Raises
------
KeyError
    When ``data`` has no column ``bad_pct`` or ``good_pct``.
ValueError
    When a share column holds values that are not numbers.

Notes
-----
``data`` is not changed; assign the result to a column yourself.
)doc",
      py::arg("data"), py::arg("bad_pct"), py::arg("good_pct"));
  orvane::bridge::def_function(m, "calc_iv", &calc_iv, R"doc(Information value of each row: (bad share - good share) * WOE.

Parameters
----------
data : pandas.DataFrame
    The per-bin table (one row per bin).
bad_pct : str
    Name of the column of ``data`` holding each row's share of all bads
    (0 to 1).
good_pct : str
    Name of the column of ``data`` holding each row's share of all goods
    (0 to 1).

Returns
-------
pandas.Series of float
    (bad_pct - good_pct) * ln(bad_pct / good_pct) on ``data``'s index; the
    column's sum is the variable's IV. A zero share on one side gives +inf,
    zero on both sides NaN.

Raises
------
KeyError
    When ``data`` has no column ``bad_pct`` or ``good_pct``.
ValueError
    When a share column holds values that are not numbers.

Notes
-----
``data`` is not changed; assign the result to a column yourself.
)doc",
      py::arg("data"), py::arg("bad_pct"), py::arg("good_pct"));
  orvane::bridge::def_function(m, "get_feature_names", &get_feature_names, R"doc(The input column names of a fitted model, in the order it expects them.

Looked up in this order: ``feature_names_in_`` (scikit-learn estimators
and pipelines fitted on a DataFrame, and the LightGBM/XGBoost wrappers),
``feature_name_`` or ``booster_.feature_name()`` (LightGBM),
``get_booster().feature_names`` (XGBoost), then a ``feature_names``
attribute or a ``feature_name()`` method of the object itself.

Parameters
----------
model : object
    A fitted scikit-learn estimator or pipeline, LightGBM or XGBoost model
    (scikit-learn wrapper or Booster).

Returns
-------
list of str
    The feature names.

Raises
------
ValueError
    "Cannot read the feature names of a ..." when none of the places above
    holds a non-empty list of names (an unfitted model, or one fitted on a
    bare array).
)doc",
      py::arg("model"));
  orvane::bridge::def_function(m, "save_model", &save_model, R"doc(Write a fitted model to a skops file that load_model can read back.

The model is serialised first and written only when every type it holds
is one load_model accepts, so an object that could never be read back is
refused now instead of at load time.

Parameters
----------
obj : object
    The model: a scikit-learn estimator (including CalibratedClassifierCV
    and the boosting/forest/tree estimators), a LightGBM or XGBoost
    classifier or Booster.
path : str or path-like
    The file to write (created or overwritten).

Returns
-------
None

Raises
------
ValueError
    "Refusing to save a ...: it holds types outside the allowed estimator
    types: ..." when the object holds other types; no file is written then.
OSError
    When the file cannot be written.

Notes
-----
Side effects: writes the file ``path``.
)doc",
      py::arg("obj"), py::arg("path"));
  orvane::bridge::def_function(m, "load_model", &load_model, R"doc(Read a model written by save_model, without unpickling anything.

The types the file names are checked against the allowed estimator types
before anything is built; the boosters' model text (LightGBM text model,
XGBoost JSON/UBJSON) is checked in the file before the booster is built,
and the trees of rebuilt scikit-learn estimators are checked before the
model is returned.

Parameters
----------
path : str or path-like
    A skops file written by save_model.

Returns
-------
object
    The stored model.

Raises
------
FileNotFoundError
    No file at ``path`` (other OSErrors of reading pass through too).
ValueError
    "Refusing to load ...": the file is not a skops file (a pickle, a zip
    without a skops schema, any other file); it names a type outside the
    allowed estimator types (an unknown class, a function, anything skops
    would otherwise need trusting); or it holds a model that is
    structurally inconsistent (tree children out of range or in a cycle,
    split features beyond the inputs, NaN thresholds, LightGBM tree sizes
    or XGBoost tree groups that do not match, malformed category
    encodings, histogram predictors without node records). Nothing is
    returned then.
)doc",
      py::arg("path"));
  orvane::bridge::def_function(m, "mkdir_if_not_exist", &mkdir_if_not_exist, R"doc(Create a folder and its missing parents; an existing folder is fine.

Parameters
----------
path : str or path-like
    The folder to create (``os.makedirs(path, exist_ok=True)``).

Returns
-------
None

Raises
------
FileExistsError
    When ``path`` exists and is not a folder.
OSError
    When the folder cannot be created (permissions, invalid name).

Notes
-----
Side effects: creates the folder ``path`` when it does not exist.
)doc",
      py::arg("path"));
}
