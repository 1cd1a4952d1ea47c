// Structural checks of a serialised XGBoost booster before XGBoost rebuilds
// it: learner parameters, trees and their groups, split features and
// categorical tables. XGBoost indexes these arrays without bounds checks when
// it predicts.
#pragma once

#include "core/model_refused.hpp"
#include "core/number_text.hpp"
#include "core/tree_check.hpp"
#include "core/ubjson.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::core::model_check {

// ---- XGBoost model ----------------------------------------------------------------------

class XgboostModel {
 public:
  // Works from the outside in: learner parameters first, then the booster they describe. Both
  // n_feature_ and n_groups_ must be set before check_gbtree runs, because the tree, group and
  // encoding checks take their limits from them. Returning normally means that no test refused the
  // model.
  void check(const Doc& root) {
    // A root with a "Model" key is a wrapper that may also carry a "Config"; without that key the
    // root itself is taken as the model, and there is no configuration to compare.
    const Doc* model = root.get("Model");
    const Doc& m = model ? *model : root;
    const Doc& learner = member(m, "learner", "the model");
    const Doc& param = member(learner, "learner_model_param", "the learner");
    n_feature_ = int_of(member(param, "num_feature", "learner_model_param"), "num_feature");
    const std::int64_t n_class = int_of(member(param, "num_class", "learner_model_param"),
                                        "num_class");
    // num_target may be absent and then counts as 1, while num_feature and num_class are required.
    std::int64_t n_target = 1;
    if (const Doc* t = param.get("num_target")) n_target = int_of(*t, "num_target");
    if (n_feature_ < 0 || n_class < 0 || n_target < 1) {
      refuse("learner_model_param gives num_feature=" + num(n_feature_) +
             ", num_class=" + num(n_class) + ", num_target=" + num(n_target));
    }
    // The largest of the three, so it is at least 1: num_class=0 with num_target=1 gives one
    // group, num_class=3 gives three.
    n_groups_ = std::max<std::int64_t>({1, n_class, n_target});
    if (model) check_config(root, param);
    const Doc& booster = member(learner, "gradient_booster", "the learner");
    const std::string name = member(booster, "name", "gradient_booster").str;
    if (name == "gbtree") {
      check_gbtree(member(booster, "model", "gradient_booster"));
    } else if (name == "dart") {
      // A dart booster keeps its trees one level deeper, under "gbtree". The tree count that
      // check_gbtree returns is what weight_drop must match.
      const std::int64_t n_trees = check_gbtree(
          member(member(booster, "gbtree", "gradient_booster"), "model", "gbtree"));
      if (count(member(booster, "weight_drop", "gradient_booster"), "weight_drop") != n_trees) {
        refuse("weight_drop does not hold one weight per tree");
      }
    } else if (name == "gblinear") {
      const Doc& weights = member(member(booster, "model", "gradient_booster"), "weights", "model");
      // One weight per feature plus a bias, for each output group: 4 features and 3 groups need (4
      // + 1) * 3 = 15 weights.
      if (count(weights, "weights") != (n_feature_ + 1) * n_groups_) {
        refuse("the linear booster's weights do not number (num_feature + 1) * groups");
      }
    } else {
      // The name comes from the data and may be very long, so at most 40 characters of it go into
      // the message.
      refuse("unknown gradient booster '" + name.substr(0, 40) + "'");
    }
  }

 private:
  // Looks up a required key; a parent that is not an object is reported the same way as a missing
  // key. The result is a reference into the document, so the document must outlive it. The
  // dereference after the test relies on refuse() not returning.
  static const Doc& member(const Doc& obj, const char* key, const char* where) {
    const Doc* v = obj.kind == Doc::kObject ? obj.get(key) : nullptr;
    if (!v) refuse(std::string(where) + " has no " + key);
    return *v;
  }
  // XGBoost writes its parameters as number text ("3"), its arrays as numbers.
  static std::int64_t int_of(const Doc& d, const char* what) {
    double v = d.number;
    if (d.kind == Doc::kString) {
      std::int64_t i = 0;
      if (!parse_int(d.str, i)) refuse(std::string(what) + " is not a whole number");
      return i;
    }
    // NaN fails v != floor(v), since it is unequal to itself. Infinity equals its own floor and is
    // stopped by the magnitude limit. The limit lies below 2^53, where each whole double is exact,
    // so the cast that follows neither overflows nor rounds.
    if (d.kind != Doc::kNumber || v != std::floor(v) || std::fabs(v) > 9.0e15) {
      refuse(std::string(what) + " is not a whole number");
    }
    return static_cast<std::int64_t>(v);
  }
  // The length of a numeric array. An empty list can arrive as a generic array without items as
  // well as an empty kNums, so both count as 0; a generic array with items is refused.
  static std::int64_t count(const Doc& d, const char* what) {
    if (d.kind == Doc::kNums) return static_cast<std::int64_t>(d.nums.size());
    if (d.kind == Doc::kArray && d.items.empty()) return 0;
    refuse(std::string(what) + " is not an array of numbers");
  }
  static const std::vector<double>& nums(const Doc& d, const char* what) {
    // An empty generic array has no numbers to refer to. The static vector gives the returned
    // reference something that outlives the call.
    static const std::vector<double> kEmpty;
    count(d, what);
    return d.kind == Doc::kNums ? d.nums : kEmpty;
  }
  // The numbers as integers, under the same limits as int_of: fractions, NaN, infinities and
  // magnitudes above 9.0e15 are refused. Sums of two results therefore cannot overflow int64.
  static std::vector<std::int64_t> whole(const Doc& d, const char* what) {
    std::vector<std::int64_t> out;
    for (double v : nums(d, what)) {
      if (v != std::floor(v) || std::fabs(v) > 9.0e15)
        refuse(std::string(what) + " holds " + std::to_string(v));
      out.push_back(static_cast<std::int64_t>(v));
    }
    return out;
  }

  // The learner settings stored beside the model must describe the same model.
  void check_config(const Doc& root, const Doc& param) const {
    const Doc* config = root.get("Config");
    const Doc* learner = config ? config->get("learner") : nullptr;
    const Doc* cparam = learner ? learner->get("learner_model_param") : nullptr;
    // The configuration is optional at each level, so a missing one passes.
    if (!cparam) return;
    for (const char* key : {"num_feature", "num_class", "num_target"}) {
      const Doc* a = cparam->get(key);
      const Doc* b = param.get(key);
      // Only keys present on both sides are compared. Going through int_of makes the text "3" and
      // the number 3 equal.
      if (a && b && int_of(*a, key) != int_of(*b, key)) {
        refuse(std::string("the stored configuration's ") + key + " differs from the model's");
      }
    }
  }

  // Checks the tree list, the arrays that run parallel to it and then each tree. Returns the
  // number of trees, which the dart branch of check() needs.
  std::int64_t check_gbtree(const Doc& model) {
    const Doc& param = member(model, "gbtree_model_param", "the tree model");
    const std::int64_t n_trees = int_of(member(param, "num_trees", "gbtree_model_param"),
                                        "num_trees");
    const Doc& trees = member(model, "trees", "the tree model");
    // An empty tree list may have been read as an empty number array, which counts as 0. Anything
    // else that is not a list gives -1.
    const std::int64_t n_listed = trees.kind == Doc::kArray
                                      ? static_cast<std::int64_t>(trees.items.size())
                                  : (trees.kind == Doc::kNums && trees.nums.empty()) ? 0
                                                                                     : -1;
    // This equality is what lets the loop at the end index trees.items by tree number up to
    // num_trees.
    if (n_listed != n_trees) {
      refuse("num_trees is " + num(n_trees) + " but the model lists " + num(n_listed) + " trees");
    }
    const auto info = whole(member(model, "tree_info", "the tree model"), "tree_info");
    if (static_cast<std::int64_t>(info.size()) != n_trees)
      refuse("tree_info does not give one group per tree");
    for (std::int64_t g : info) {
      if (g < 0 || g >= n_groups_) {
        refuse("tree_info names output group " + num(g) + " of " + num(n_groups_));
      }
    }
    // Optional boundaries between boosting rounds: 0, 3, 6 for six trees means two rounds of
    // three. With both ends fixed and no decrease, each entry lies within 0..num_trees; equal
    // neighbours are allowed.
    if (const Doc* indptr = model.get("iteration_indptr")) {
      const auto ptr = whole(*indptr, "iteration_indptr");
      if (ptr.empty() || ptr.front() != 0 || ptr.back() != n_trees) {
        refuse("iteration_indptr does not run from 0 to num_trees");
      }
      for (std::size_t i = 1; i < ptr.size(); ++i) {
        if (ptr[i] < ptr[i - 1]) refuse("iteration_indptr decreases");
      }
    }
    if (const Doc* cats = model.get("cats")) check_encodings(*cats);
    for (std::int64_t t = 0; t < n_trees; ++t) check_tree(trees.items[t], "tree " + num(t));
    return n_trees;
  }

  // The categories seen in training, by which XGBoost recodes a frame's
  // categorical columns: per feature none, numbers ("values"), or text
  // ("offsets" into the bytes of "values"); feature_segments cuts sorted_idx
  // into one ordering of each feature's categories.
  void check_encodings(const Doc& cats) const {
    const Doc& enc = member(cats, "enc", "the category encodings");
    const auto segments = whole(member(cats, "feature_segments", "the category encodings"),
                                "feature_segments");
    const auto order = whole(member(cats, "sorted_idx", "the category encodings"), "sorted_idx");
    // Without encodings there must be no leftover segments or ordering either.
    if (count_items(enc) == 0) {
      if (!segments.empty() || !order.empty()) refuse("the category encodings are inconsistent");
      return;
    }
    // The length test comes before front() and back(), which must not be called on an empty
    // vector.
    if (count_items(enc) != n_feature_ ||
        static_cast<std::int64_t>(segments.size()) != n_feature_ + 1 || segments.front() != 0 ||
        segments.back() != static_cast<std::int64_t>(order.size())) {
      refuse("the category encodings do not cover num_feature features");
    }
    for (std::int64_t f = 0; f < n_feature_; ++f) {
      const Doc& e = enc.items[f];
      const std::int64_t n_values = count(member(e, "values", "a category encoding"), "values");
      // Numeric categories have one value each, so the count stands as it is. The text branch
      // below replaces it, because there "values" holds bytes.
      std::int64_t n_categories = n_values;
      if (const Doc* type = e.get("type")) {
        const std::int64_t t = int_of(*type, "the category type");
        if (t < 0 || t > 31) refuse("a category encoding has type " + num(t));
      } else {
        const auto offsets = whole(member(e, "offsets", "a category encoding"), "offsets");
        // Text categories have one more offset than names: offsets 0, 3, 5 over 5 bytes describe
        // two names, of 3 and 2 bytes.
        n_categories = offsets.empty() ? 0 : static_cast<std::int64_t>(offsets.size()) - 1;
        // Missing boundaries are accepted only when there are no bytes to divide; otherwise the
        // offsets must span the bytes exactly.
        if (offsets.empty() ? n_values != 0
                            : (offsets.front() != 0 || offsets.back() != n_values)) {
          refuse("the category names of feature " + num(f) + " do not fit their offsets");
        }
        for (std::size_t i = 1; i < offsets.size(); ++i) {
          if (offsets[i] < offsets[i - 1])
            refuse("the category offsets of feature " + num(f) + " decrease");
        }
        for (std::int64_t b : whole(member(e, "values", "a category encoding"), "values")) {
          if (b < 0 || b > 255)
            refuse("the category names of feature " + num(f) + " are not bytes");
        }
      }
      const std::int64_t begin = segments[f];
      const std::int64_t end = segments[f + 1];
      if (end < begin || end - begin != n_categories) {
        refuse("feature_segments does not match the categories of feature " + num(f));
      }
      // Marks the categories already seen. As many entries as categories, each in range and none
      // repeated, make a full ordering: for three categories 2, 0, 1 passes and 2, 0, 2 is
      // refused.
      std::vector<std::uint8_t> used(static_cast<std::size_t>(n_categories), 0);
      for (std::int64_t i = begin; i < end; ++i) {
        if (order[i] < 0 || order[i] >= n_categories || used[order[i]]) {
          refuse("sorted_idx is not an ordering of the categories of feature " + num(f));
        }
        used[order[i]] = 1;
      }
    }
  }

  // Counts the entries of a list of objects, where count() would refuse any that is not empty. An
  // empty list may again have been read as an empty number array.
  static std::int64_t count_items(const Doc& d) {
    if (d.kind == Doc::kArray) return static_cast<std::int64_t>(d.items.size());
    if (d.kind == Doc::kNums && d.nums.empty()) return 0;
    refuse("the category encodings are not a list");
  }

  // Proves the array lengths first, then walks the tree from its child links, and only then looks
  // at single nodes. Each stage relies on the one before it.
  void check_tree(const Doc& tree, const std::string& where) const {
    const Doc& param = member(tree, "tree_param", where.c_str());
    const std::int64_t n = int_of(member(param, "num_nodes", "tree_param"), "num_nodes");
    if (const Doc* leaf = param.get("size_leaf_vector")) {
      const std::int64_t s = int_of(*leaf, "size_leaf_vector");
      if (s > 1) refuse(where + " has vector leaves, which are not accepted");
    }
    // Each per-node array must hold exactly num_nodes values, so later code can index it by any
    // node number below n. A negative num_nodes fails here too, as no length equals it.
    auto sized = [&](const char* key) {
      const Doc& d = member(tree, key, where.c_str());
      if (count(d, key) != n)
        refuse(where + ": " + key + " does not hold num_nodes=" + num(n) + " values");
      return whole(d, key);
    };
    auto sized_reals = [&](const char* key) {
      const Doc& d = member(tree, key, where.c_str());
      if (count(d, key) != n)
        refuse(where + ": " + key + " does not hold num_nodes=" + num(n) + " values");
      return nums(d, key);
    };
    const auto left = sized("left_children");
    const auto right = sized("right_children");
    const auto parents = sized("parents");
    const auto feature = sized("split_indices");
    const auto cond = sized_reals("split_conditions");
    const auto default_left = sized("default_left");
    // Called for the length test alone; the values are not used.
    sized_reals("base_weights");
    // Without a split_type array each split counts as numerical (0). The size cast is sound
    // because the calls above have already refused a negative n.
    std::vector<std::int64_t> split_type(static_cast<std::size_t>(n), 0);
    if (tree.get("split_type")) split_type = sized("split_type");
    // The walk must precede the loop below, which uses child numbers as indices into parents
    // without a range test of its own. Its reached flags tell the nodes of the tree from unused
    // slots.
    const TreeWalk walk = walk_tree(
        n,
        [&](std::int64_t node, std::int64_t& l, std::int64_t& r) {
          // A left child of -1 marks a leaf, for which the right entry is not tested here.
          l = left[node];
          r = right[node];
          // XGBoost steps to left + 1 for the right branch.
          if (l != -1 && r != l + 1) {
            refuse(where + ": right child of node " + num(node) + " is " + num(r) +
                   ", not left child + 1 = " + num(l + 1));
          }
        },
        where);
    if (parents[0] != 2147483647 && parents[0] != -1) refuse(where + ": the root has a parent");
    for (std::int64_t i = 0; i < n; ++i) {
      // Slots the walk did not reach may remain in the arrays as long as they have no children;
      // their other fields are not examined.
      if (!walk.reached[i]) {
        if (left[i] != -1 || right[i] != -1) {
          refuse(where + ": unreachable node " + num(i) + " has children");
        }
        continue;
      }
      if (default_left[i] != 0 && default_left[i] != 1)
        refuse(where + ": default_left holds " + num(default_left[i]));
      if (split_type[i] != 0 && split_type[i] != 1)
        refuse(where + ": split_type holds " + num(split_type[i]));
      // The tests above hold for leaves too; the ones below concern splits only.
      if (left[i] == -1) continue;
      // The links must agree in both directions: if node 2 has children 5 and 6, parents[5] and
      // parents[6] must both be 2.
      if (parents[left[i]] != i || parents[right[i]] != i) {
        refuse(where + ": the parents of node " + num(i) + "'s children do not name it");
      }
      if (feature[i] < 0 || feature[i] >= n_feature_) {
        refuse(where + ": split_indices of node " + num(i) + " is " + num(feature[i]) +
               ", outside 0.." + num(n_feature_ - 1));
      }
      // Comparisons with a NaN threshold are false for any value. Only numerical splits are
      // tested, as a categorical one chooses by its category list.
      if (split_type[i] == 0 && std::isnan(cond[i]))
        refuse(where + ": split_conditions of node " + num(i) + " is NaN");
    }
    check_categories(tree, where, n, split_type, left, walk);
  }

  // Entry k of nodes, segments and sizes describes one categorical split: its categories are the
  // sizes[k] entries of cats from segments[k] on. The two passes over nodes make the listed nodes
  // and the reached categorical splits match one to one.
  void check_categories(const Doc& tree, const std::string& where, std::int64_t n,
                        const std::vector<std::int64_t>& split_type,
                        const std::vector<std::int64_t>& left, const TreeWalk& walk) const {
    // Absent arrays stay empty, so a tree without categorical splits may omit all four.
    std::vector<std::int64_t> nodes, segments, sizes, cats;
    if (const Doc* d = tree.get("categories_nodes")) nodes = whole(*d, "categories_nodes");
    if (const Doc* d = tree.get("categories_segments")) segments = whole(*d, "categories_segments");
    if (const Doc* d = tree.get("categories_sizes")) sizes = whole(*d, "categories_sizes");
    if (const Doc* d = tree.get("categories")) cats = whole(*d, "categories");
    if (segments.size() != nodes.size() || sizes.size() != nodes.size()) {
      refuse(where +
             ": categories_nodes, categories_segments and categories_sizes differ in length");
    }
    std::vector<std::uint8_t> listed(static_cast<std::size_t>(n), 0);
    for (std::size_t k = 0; k < nodes.size(); ++k) {
      const std::int64_t node = nodes[k];
      // The range test must stay first, since the later conditions index by node. The last one
      // refuses a node listed twice.
      if (node < 0 || node >= n || !walk.reached[node] || left[node] == -1 ||
          split_type[node] != 1 || listed[node]) {
        refuse(where + ": categories_nodes names node " + num(node) + ", not a categorical split");
      }
      listed[node] = 1;
      // Segments 0 and 2 with sizes 2 and 3 need at least 5 entries in cats. The sum cannot
      // overflow, because whole() bounds both terms.
      if (segments[k] < 0 || sizes[k] < 0 ||
          segments[k] + sizes[k] > static_cast<std::int64_t>(cats.size())) {
        refuse(where + ": the categories of node " + num(node) + " run past the categories array");
      }
    }
    // Covers the whole array, including entries that no segment refers to.
    for (std::int64_t c : cats) {
      if (c < 0 || c >= (std::int64_t{1} << 24))
        refuse(where + ": category " + num(c) + " is outside 0..2^24-1");
    }
    // The reverse of the loop over nodes: a reached split of type 1 must have been listed there,
    // even if its list is empty.
    for (std::int64_t i = 0; i < n; ++i) {
      if (walk.reached[i] && left[i] != -1 && split_type[i] == 1 && !listed[i]) {
        refuse(where + ": categorical node " + num(i) + " has no categories");
      }
    }
  }

  // Upper bound, exclusive, for the feature numbers in split_indices; set by check().
  std::int64_t n_feature_ = 0;
  // Upper bound, exclusive, for the group numbers in tree_info; set by check().
  std::int64_t n_groups_ = 1;
};

// A serialised XGBoost booster: its configuration and model in UBJSON, the
// only form XGBoost rebuilds a pickled or skops-stored booster from.
inline void check_xgboost_model(std::string_view data) {
  // In UBJSON a letter, the type marker of the first key's length, follows the brace, whereas JSON
  // text has a quote, a space or a closing brace there. The cast is needed because isalpha is
  // undefined for negative char values.
  if (data.size() < 2 || data[0] != '{' || !std::isalpha(static_cast<unsigned char>(data[1]))) {
    refuse("the serialised booster is not UBJSON");
  }
  const Doc doc = UbjsonReader(data).read_document();
  if (doc.kind != Doc::kObject) refuse("the XGBoost model is not an object");
  XgboostModel().check(doc);
}

}  // namespace orvane::core::model_check
