// Orvane.Core.utils: the trees of rebuilt scikit-learn estimators.
//
// load_model checks the trees of scikit-learn estimators (plain trees,
// forests, gradient boosting and the histogram-boosting predictors) on the
// rebuilt estimator before it is returned: building those runs no tree code,
// and checking the arrays the estimator actually holds leaves no gap between
// what was checked and what will run.
#include "bridge/bridge.hpp"
#include "core/model_refused.hpp"
#include "core/tree_check.hpp"
#include "modules/Core/utils/model_files.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace py = pybind11;
namespace br = orvane::bridge;

namespace orvane::utils {

namespace mc = orvane::core::model_check;

namespace {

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

py::object attr_or_none(py::handle obj, const char* name) {
  return br::getattr_or(obj, name, py::none());
}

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
  if (right.size() != left.size() || feature.size() != left.size() ||
      threshold.size() != left.size()) {
    mc::refuse(where + ": node arrays differ in length");
  }
  const std::int64_t limit = std::min(ctx.n_features, tree.attr("n_features").cast<std::int64_t>());
  const mc::TreeWalk walk = mc::walk_tree(
      n,
      [&](std::int64_t i, std::int64_t& l, std::int64_t& r) {
        l = left[i];
        r = right[i];
      },
      where);
  for (std::int64_t i = 0; i < n; ++i) {
    if (!walk.reached[i])
      mc::refuse(where + ": node " + mc::num(i) + " is not reached from the root");
    if (left[i] == -1) continue;
    if (feature[i] < 0 || feature[i] >= limit) {
      mc::refuse(where + ": node " + mc::num(i) + " splits on feature " + mc::num(feature[i]) +
                 " of " + mc::num(limit));
    }
    if (std::isnan(threshold[i]))
      mc::refuse(where + ": node " + mc::num(i) + " has a NaN threshold");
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
  if (names.is_none() || bitsets.is_none())
    mc::refuse(where + ": the predictor has no node records");
  for (const char* field : {"left", "right", "is_leaf", "feature_idx", "is_categorical",
                            "bitset_idx", "num_threshold"}) {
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
        if (!leaf[i]) {
          l = left[i];
          r = right[i];
        }
      },
      where);
  for (std::int64_t i = 0; i < n; ++i) {
    if (!walk.reached[i])
      mc::refuse(where + ": node " + mc::num(i) + " is not reached from the root");
    if (leaf[i]) continue;
    if (feature[i] < 0 || feature[i] >= ctx.n_features) {
      mc::refuse(where + ": node " + mc::num(i) + " splits on feature " + mc::num(feature[i]) +
                 " of " + mc::num(ctx.n_features));
    }
    if (!categorical[i]) {
      if (std::isnan(threshold[i]))
        mc::refuse(where + ": node " + mc::num(i) + " has a NaN threshold");
      continue;
    }
    if (bitset[i] < 0 || bitset[i] >= n_bitsets) {
      mc::refuse(where + ": categorical node " + mc::num(i) + " names bitset " +
                 mc::num(bitset[i]) + " of " + mc::num(n_bitsets));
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
      py::object v = init.is_none() || py::isinstance<py::str>(init) ? py::none()
                                                                     : attr_or_none(init, name);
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
    const bool hist = instance_of(est, "sklearn.ensemble._hist_gradient_boosting.gradient_boosting",
                                  "BaseHistGradientBoosting");
    if (!tree_family && !hist) return inner;
    py::object own = attr_or_none(est, "n_features_in_");
    inner.n_features = ctx.n_features;
    if (!own.is_none()) inner.n_features = std::min(inner.n_features, own.cast<std::int64_t>());
    if (instance_of(est, "sklearn.ensemble._gb", "BaseGradientBoosting"))
      check_gradient_boosting(est, where);
    if (hist) {
      py::object mapper = attr_or_none(est, "_bin_mapper");
      if (!mapper.is_none()) inner.categorical = attr_or_none(mapper, "is_categorical_");
    }
    return inner;
  }

  std::set<PyObject*> seen_;
  std::vector<py::object> keep_;
};

}  // namespace

void check_built_model(py::handle model) {
  BuiltModelCheck().walk(model, Context{}, "the model", 0);
}

}  // namespace orvane::utils
