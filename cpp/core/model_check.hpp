// Structural checks of boosted-tree models before a library builds them: the
// node arrays of a tree (children in range, no cycle, no shared child), a
// LightGBM model text (tree sizes, per-tree array lengths, child indices,
// split features, categorical tables) and a serialised XGBoost booster in
// UBJSON (trees, groups, categorical tables). The libraries index these arrays
// without bounds checks when they predict, and LightGBM seeks to each tree by
// its recorded size when it loads, so an inconsistent file would otherwise
// read or write outside its buffers, or loop for ever.
//
// Every check throws ModelRefused with a sentence saying what is wrong.
#pragma once

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::core::model_check {

class ModelRefused : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

[[noreturn]] inline void refuse(const std::string& what) { throw ModelRefused(what); }

inline std::string num(std::int64_t v) { return std::to_string(v); }

// ---- tree structure ------------------------------------------------------------

struct TreeWalk {
  std::vector<std::uint8_t> reached;  // 1 for every node reached from the root
  std::int64_t depth = 0;             // edges on the longest root-to-leaf path
};

// Walks the tree from node 0. children(node, left, right) gives a node's two
// children, both -1 for a leaf. Each node must be reached at most once, so the
// reachable part is a tree and every walk of it ends.
template <class Children>
TreeWalk walk_tree(std::int64_t n_nodes, Children children, const std::string& where) {
  if (n_nodes <= 0) refuse(where + " has no nodes");
  TreeWalk walk;
  walk.reached.assign(static_cast<std::size_t>(n_nodes), 0);
  walk.reached[0] = 1;
  std::vector<std::pair<std::int64_t, std::int64_t>> stack{{0, 0}};
  while (!stack.empty()) {
    const auto [node, depth] = stack.back();
    stack.pop_back();
    if (depth > walk.depth) walk.depth = depth;
    std::int64_t left = -1;
    std::int64_t right = -1;
    children(node, left, right);
    if (left == -1 && right == -1) continue;
    if (left == -1 || right == -1) {
      refuse(where + ": node " + num(node) + " has one child only");
    }
    for (std::int64_t child : {left, right}) {
      if (child < 0 || child >= n_nodes) {
        refuse(where + ": node " + num(node) + " has child " + num(child) + ", outside 0.." +
               num(n_nodes - 1));
      }
      auto& seen = walk.reached[static_cast<std::size_t>(child)];
      if (seen) {
        refuse(where + ": node " + num(child) +
               " is reached twice (the children form a cycle or share a node)");
      }
      seen = 1;
      stack.emplace_back(child, depth + 1);
    }
  }
  return walk;
}

// ---- number text -----------------------------------------------------------------

inline bool parse_int(std::string_view s, std::int64_t& out) {
  if (s.empty() || s.size() > 19) return false;
  std::size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  if (i == s.size()) return false;
  std::int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = s[0] == '-' ? -v : v;
  return true;
}

inline bool parse_real(std::string_view s, double& out) {
  if (s.empty() || s.size() > 64) return false;
  const std::string text(s);
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size();
}

inline std::vector<std::string_view> split_spaces(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    std::size_t j = i;
    while (j < s.size() && s[j] != ' ') ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// ---- LightGBM model text -----------------------------------------------------------

using KeyValues = std::map<std::string, std::string_view, std::less<>>;

class LightgbmTree {
 public:
  LightgbmTree(const KeyValues& kv, std::string where, std::int64_t max_feature)
      : kv_(kv), where_(std::move(where)), max_feature_(max_feature) {}

  void check() {
    const std::int64_t leaves = int_field("num_leaves");
    const std::int64_t num_cat = int_field("num_cat");
    if (leaves < 1 || leaves > (std::int64_t{1} << 30)) {
      refuse(where_ + ": num_leaves is " + num(leaves));
    }
    if (num_cat < 0) refuse(where_ + ": num_cat is " + num(num_cat));
    reals("leaf_value", leaves, true);
    std::int64_t is_linear = 0;
    if (kv_.count("is_linear")) is_linear = int_field("is_linear");
    if (leaves == 1 && is_linear == 0) return;  // LightGBM reads nothing more
    const std::int64_t inner = leaves - 1;
    const auto left = ints("left_child", inner, true);
    const auto right = ints("right_child", inner, true);
    const auto feature = ints("split_feature", inner, true);
    const auto threshold = reals("threshold", inner, true);
    const auto decision = ints("decision_type", inner, false);
    reals("split_gain", inner, false);
    ints("internal_count", inner, false);
    reals("internal_value", inner, false);
    reals("internal_weight", inner, false);
    reals("leaf_weight", leaves, false);
    ints("leaf_count", leaves, false);
    if (is_linear != 0) check_linear(leaves);
    if (num_cat > 0) check_categories(num_cat);
    if (inner == 0) return;
    // Internal nodes are 0..inner-1; leaf j (written ~j) becomes node inner + j.
    auto as_node = [&](std::int64_t child, const char* side, std::int64_t node) {
      if (child >= 0) {
        if (child >= inner) {
          refuse(where_ + ": " + side + " of node " + num(node) + " is " + num(child) +
                 ", past the last inner node " + num(inner - 1));
        }
        return child;
      }
      const std::int64_t leaf = ~child;
      if (leaf >= leaves) {
        refuse(where_ + ": " + side + " of node " + num(node) + " names leaf " + num(leaf) +
               " of " + num(leaves));
      }
      return inner + leaf;
    };
    walk_tree(
        inner + leaves,
        [&](std::int64_t node, std::int64_t& l, std::int64_t& r) {
          if (node >= inner) return;  // a leaf
          l = as_node(left[node], "left_child", node);
          r = as_node(right[node], "right_child", node);
        },
        where_);
    for (std::int64_t i = 0; i < inner; ++i) {
      if (feature[i] < 0 || feature[i] > max_feature_) {
        refuse(where_ + ": split_feature of node " + num(i) + " is " + num(feature[i]) +
               ", outside 0..max_feature_idx=" + num(max_feature_));
      }
      const std::int64_t d = decision.empty() ? 0 : decision[i];
      if (d < 0 || d > 127 || ((d >> 2) & 3) == 3) {
        refuse(where_ + ": decision_type of node " + num(i) + " is " + num(d));
      }
      if (d & 1) {
        const double t = threshold[i];
        if (!(t >= 0 && t < static_cast<double>(num_cat) && t == std::floor(t))) {
          refuse(where_ + ": categorical node " + num(i) + " names category table " +
                 text(t) + " of " + num(num_cat));
        }
      } else if (std::isnan(threshold[i])) {
        refuse(where_ + ": threshold of node " + num(i) + " is NaN");
      }
    }
  }

 private:
  static std::string text(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
  }

  std::string_view field(const char* key) const {
    auto it = kv_.find(key);
    if (it == kv_.end()) refuse(where_ + " has no " + key);
    return it->second;
  }

  std::int64_t int_field(const char* key) const {
    std::int64_t v = 0;
    if (!parse_int(field(key), v)) refuse(where_ + ": " + key + " is not a whole number");
    return v;
  }

  std::vector<std::string_view> items(const char* key, std::int64_t count, bool required) const {
    if (!kv_.count(key)) {
      if (required) refuse(where_ + " has no " + key);
      return {};
    }
    auto parts = split_spaces(field(key));
    if (static_cast<std::int64_t>(parts.size()) != count) {
      refuse(where_ + ": " + key + " has " + num(static_cast<std::int64_t>(parts.size())) +
             " values, expected " + num(count));
    }
    return parts;
  }

  std::vector<std::int64_t> ints(const char* key, std::int64_t count, bool required) const {
    std::vector<std::int64_t> out;
    for (std::string_view p : items(key, count, required)) {
      std::int64_t v = 0;
      if (!parse_int(p, v) || v < INT32_MIN || v > INT32_MAX) {
        refuse(where_ + ": " + key + " holds " + std::string(p.substr(0, 40)) +
               ", not a 32-bit whole number");
      }
      out.push_back(v);
    }
    return out;
  }

  std::vector<double> reals(const char* key, std::int64_t count, bool required) const {
    std::vector<double> out;
    for (std::string_view p : items(key, count, required)) {
      double v = 0;
      if (!parse_real(p, v)) {
        refuse(where_ + ": " + key + " holds " + std::string(p.substr(0, 40)) + ", not a number");
      }
      out.push_back(v);
    }
    return out;
  }

  void check_linear(std::int64_t leaves) const {
    reals("leaf_const", leaves, false);
    if (!kv_.count("num_features")) return;
    std::int64_t total = 0;
    for (std::int64_t n : ints("num_features", leaves, true)) {
      if (n < 0) refuse(where_ + ": num_features holds " + num(n));
      total += n;
    }
    for (std::int64_t f : ints("leaf_features", total, false)) {
      if (f < 0 || f > max_feature_) {
        refuse(where_ + ": leaf_features holds " + num(f) + ", outside 0..max_feature_idx=" +
               num(max_feature_));
      }
    }
    reals("leaf_coeff", total, false);
  }

  // cat_boundaries: num_cat + 1 offsets into cat_threshold, from 0, never
  // decreasing, ending at its length.
  void check_categories(std::int64_t num_cat) const {
    const auto bounds = ints("cat_boundaries", num_cat + 1, true);
    if (bounds.front() != 0) refuse(where_ + ": cat_boundaries does not start at 0");
    for (std::size_t i = 1; i < bounds.size(); ++i) {
      if (bounds[i] < bounds[i - 1]) refuse(where_ + ": cat_boundaries decreases");
    }
    const auto words = items("cat_threshold", bounds.back(), true);
    for (std::string_view w : words) {
      std::int64_t v = 0;
      if (!parse_int(w, v) || v < 0 || v > UINT32_MAX) {
        refuse(where_ + ": cat_threshold holds " + std::string(w.substr(0, 40)));
      }
    }
  }

  const KeyValues& kv_;
  std::string where_;
  std::int64_t max_feature_;
};

struct TextLine {
  std::string_view text;
  std::size_t offset;
};

inline std::vector<TextLine> text_lines(std::string_view text) {
  std::vector<TextLine> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back({text.substr(start, end - start), start});
    start = end + 1;
  }
  return lines;
}

inline bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// "key=value" lines into `kv`; a repeated key is refused (LightGBM keeps the
// last one, a reader of the file the first).
inline void add_key_value(KeyValues& kv, std::string_view line, const std::string& where) {
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) {
    refuse(where + ": line '" + std::string(line.substr(0, 60)) + "' is not key=value");
  }
  if (!kv.emplace(std::string(line.substr(0, eq)), line.substr(eq + 1)).second) {
    refuse(where + ": " + std::string(line.substr(0, eq)) + " is given twice");
  }
}

inline std::int64_t header_int(const KeyValues& kv, const char* key) {
  auto it = kv.find(key);
  std::int64_t v = 0;
  if (it == kv.end()) refuse(std::string("the model text has no ") + key);
  if (!parse_int(it->second, v)) refuse(std::string("the model text's ") + key + " is not a whole number");
  return v;
}

// A LightGBM model text as Booster.model_to_string writes it: a header of
// key=value lines, one block per tree ("Tree=i", at most 22 key=value lines
// that LightGBM reads, blank lines), "end of trees", then sections LightGBM
// reads line by line. LightGBM seeks to each tree at the offsets its
// tree_sizes add up to, so every size must be the exact length of its block.
inline void check_lightgbm_model(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) refuse("the model text holds a NUL character");
  if (text.find('\r') != std::string_view::npos) refuse("the model text holds a carriage return");
  const auto lines = text_lines(text);
  KeyValues header;
  std::size_t i = 0;
  for (; i < lines.size() && !starts_with(lines[i].text, "Tree=") &&
         lines[i].text != "end of trees";
       ++i) {
    if (i == 0 || lines[i].text.empty()) continue;  // the model kind ("tree") and blank lines
    add_key_value(header, lines[i].text, "the model text's header");
  }
  const std::int64_t num_class = header_int(header, "num_class");
  const std::int64_t per_iteration = header_int(header, "num_tree_per_iteration");
  const std::int64_t max_feature = header_int(header, "max_feature_idx");
  if (num_class < 1 || per_iteration != num_class) {
    refuse("the model text has num_class=" + num(num_class) + " and num_tree_per_iteration=" +
           num(per_iteration) + " (they must be equal and at least 1)");
  }
  if (max_feature < 0 || max_feature > INT32_MAX - 1) {
    refuse("the model text's max_feature_idx is " + num(max_feature));
  }
  for (const char* key : {"feature_names", "feature_infos"}) {
    auto it = header.find(key);
    if (it != header.end() &&
        static_cast<std::int64_t>(split_spaces(it->second).size()) != max_feature + 1) {
      refuse(std::string("the model text's ") + key + " does not list max_feature_idx + 1 = " +
             num(max_feature + 1) + " features");
    }
  }
  auto sizes_it = header.find("tree_sizes");
  if (sizes_it == header.end()) refuse("the model text has no tree_sizes");
  // Tree blocks run from one "Tree=" line to the next, the last to "end of trees".
  std::vector<std::size_t> starts;
  for (; i < lines.size() && lines[i].text != "end of trees"; ++i) {
    if (starts_with(lines[i].text, "Tree=")) starts.push_back(i);
  }
  if (i == lines.size()) refuse("the model text has no 'end of trees' line");
  const std::size_t end_line = i;
  const auto sizes = split_spaces(sizes_it->second);
  if (sizes.size() != starts.size()) {
    refuse("tree_sizes lists " + num(static_cast<std::int64_t>(sizes.size())) +
           " trees but the model text holds " + num(static_cast<std::int64_t>(starts.size())));
  }
  if (starts.size() % static_cast<std::size_t>(per_iteration) != 0) {
    refuse(num(static_cast<std::int64_t>(starts.size())) +
           " trees are not a whole number of iterations of " + num(per_iteration));
  }
  for (std::size_t t = 0; t < starts.size(); ++t) {
    const std::string where = "tree " + num(static_cast<std::int64_t>(t));
    const std::size_t first = starts[t];
    const std::size_t last = t + 1 < starts.size() ? starts[t + 1] : end_line;
    const auto length = static_cast<std::int64_t>(lines[last].offset - lines[first].offset);
    std::int64_t recorded = -1;
    if (!parse_int(sizes[t], recorded) || recorded != length) {
      refuse("tree_sizes gives " + std::string(sizes[t].substr(0, 20)) + " for " + where +
             ", whose text is " + num(length) + " characters long");
    }
    if (lines[first].text != "Tree=" + num(static_cast<std::int64_t>(t))) {
      refuse(where + " is headed '" + std::string(lines[first].text.substr(0, 40)) + "'");
    }
    KeyValues kv;
    std::size_t k = first + 1;
    for (; k < last && !lines[k].text.empty(); ++k) add_key_value(kv, lines[k].text, where);
    if (kv.size() > 22) refuse(where + " has " + num(static_cast<std::int64_t>(kv.size())) +
                               " fields; LightGBM reads 22 at most");
    for (; k < last; ++k) {
      if (!lines[k].text.empty()) refuse(where + " has text after its blank line");
    }
    LightgbmTree(kv, where, max_feature).check();
  }
}

// ---- UBJSON documents ---------------------------------------------------------

// A parsed document. Arrays whose items are all numbers are kept as `nums`.
struct Doc {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kNums, kObject };
  Kind kind = kNull;
  double number = 0;
  std::string str;
  std::vector<Doc> items;
  std::vector<double> nums;
  std::vector<std::pair<std::string, Doc>> fields;

  const Doc* get(std::string_view key) const {
    for (const auto& [k, v] : fields) {
      if (k == key) return &v;
    }
    return nullptr;
  }
};

constexpr int kMaxDepth = 64;

class UbjsonReader {
 public:
  explicit UbjsonReader(std::string_view data) : data_(data) {}

  Doc read_document() {
    Doc d = value(next(), 0);
    if (pos_ != data_.size()) refuse("the XGBoost model has bytes after its end");
    return d;
  }

 private:
  char next() {
    if (pos_ >= data_.size()) refuse("the XGBoost model ends early");
    return data_[pos_++];
  }
  std::uint64_t bytes(std::size_t n) {
    if (data_.size() - pos_ < n) refuse("the XGBoost model ends early");
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(data_[pos_++]);
    return v;
  }
  static bool is_number_marker(char m) { return std::strchr("iUIlLdD", m) != nullptr && m != 0; }
  double number(char marker) {
    switch (marker) {
      case 'i': return static_cast<std::int8_t>(bytes(1));
      case 'U': return static_cast<double>(bytes(1));
      case 'I': return static_cast<std::int16_t>(bytes(2));
      case 'l': return static_cast<std::int32_t>(bytes(4));
      case 'L': return static_cast<double>(static_cast<std::int64_t>(bytes(8)));
      case 'd': {
        const auto bits = static_cast<std::uint32_t>(bytes(4));
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
      }
      case 'D': {
        const std::uint64_t bits = bytes(8);
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
      }
      default: refuse("the XGBoost model holds an unknown number marker");
    }
  }
  std::size_t length() {
    const char m = next();
    if (!is_number_marker(m) || m == 'd' || m == 'D') refuse("the XGBoost model holds a bad length");
    const double v = number(m);
    if (v < 0 || v > static_cast<double>(data_.size() - pos_)) {
      refuse("the XGBoost model holds a length past its end");
    }
    return static_cast<std::size_t>(v);
  }
  std::string string_body() {
    const std::size_t n = length();
    std::string s(data_.substr(pos_, n));
    pos_ += n;
    return s;
  }
  // After '[' or '{': the optional "$type" and "#count".
  void container_header(char& type, std::size_t& count, bool& counted) {
    type = 0;
    counted = false;
    if (pos_ < data_.size() && data_[pos_] == '$') {
      ++pos_;
      type = next();
      if (pos_ >= data_.size() || data_[pos_] != '#') refuse("the XGBoost model has a typed container without a count");
    }
    if (pos_ < data_.size() && data_[pos_] == '#') {
      ++pos_;
      count = length();
      counted = true;
    }
  }
  Doc value(char marker, int depth) {
    if (depth > kMaxDepth) refuse("the XGBoost model is nested too deeply");
    Doc d;
    switch (marker) {
      case 'Z': return d;
      case 'T': case 'F': d.kind = Doc::kBool; d.number = marker == 'T'; return d;
      case 'S': d.kind = Doc::kString; d.str = string_body(); return d;
      case 'C': d.kind = Doc::kString; d.str = std::string(1, next()); return d;
      case '[': return array(depth);
      case '{': return object(depth);
      default:
        if (!is_number_marker(marker)) refuse("the XGBoost model holds an unknown marker");
        d.kind = Doc::kNumber;
        d.number = number(marker);
        return d;
    }
  }
  Doc array(int depth) {
    char type;
    std::size_t count = 0;
    bool counted;
    container_header(type, count, counted);
    Doc d;
    if (type != 0 && is_number_marker(type)) {
      d.kind = Doc::kNums;
      d.nums.reserve(count);
      for (std::size_t i = 0; i < count; ++i) d.nums.push_back(number(type));
      return d;
    }
    d.kind = Doc::kArray;
    bool all_numbers = true;
    for (std::size_t i = 0; !counted || i < count; ++i) {
      char m = type != 0 ? type : next();
      while (!counted && m == 'N') m = next();
      if (!counted && m == ']') break;
      d.items.push_back(value(m, depth + 1));
      all_numbers &= d.items.back().kind == Doc::kNumber;
    }
    if (all_numbers) {
      d.kind = Doc::kNums;
      for (const Doc& item : d.items) d.nums.push_back(item.number);
      d.items.clear();
    }
    return d;
  }
  Doc object(int depth) {
    char type;
    std::size_t count = 0;
    bool counted;
    container_header(type, count, counted);
    Doc d;
    d.kind = Doc::kObject;
    for (std::size_t i = 0; !counted || i < count; ++i) {
      if (!counted) {
        while (pos_ < data_.size() && data_[pos_] == 'N') ++pos_;
        if (pos_ < data_.size() && data_[pos_] == '}') {
          ++pos_;
          break;
        }
      }
      std::string key = string_body();
      d.fields.emplace_back(std::move(key), value(type != 0 ? type : next(), depth + 1));
    }
    return d;
  }

  std::string_view data_;
  std::size_t pos_ = 0;
};

// ---- XGBoost model ----------------------------------------------------------------------

class XgboostModel {
 public:
  void check(const Doc& root) {
    const Doc* model = root.get("Model");
    const Doc& m = model ? *model : root;
    const Doc& learner = member(m, "learner", "the model");
    const Doc& param = member(learner, "learner_model_param", "the learner");
    n_feature_ = int_of(member(param, "num_feature", "learner_model_param"), "num_feature");
    const std::int64_t n_class = int_of(member(param, "num_class", "learner_model_param"), "num_class");
    std::int64_t n_target = 1;
    if (const Doc* t = param.get("num_target")) n_target = int_of(*t, "num_target");
    if (n_feature_ < 0 || n_class < 0 || n_target < 1) {
      refuse("learner_model_param gives num_feature=" + num(n_feature_) + ", num_class=" +
             num(n_class) + ", num_target=" + num(n_target));
    }
    n_groups_ = std::max<std::int64_t>({1, n_class, n_target});
    if (model) check_config(root, param);
    const Doc& booster = member(learner, "gradient_booster", "the learner");
    const std::string name = member(booster, "name", "gradient_booster").str;
    if (name == "gbtree") {
      check_gbtree(member(booster, "model", "gradient_booster"));
    } else if (name == "dart") {
      const std::int64_t n_trees =
          check_gbtree(member(member(booster, "gbtree", "gradient_booster"), "model", "gbtree"));
      if (count(member(booster, "weight_drop", "gradient_booster"), "weight_drop") != n_trees) {
        refuse("weight_drop does not hold one weight per tree");
      }
    } else if (name == "gblinear") {
      const Doc& weights = member(member(booster, "model", "gradient_booster"), "weights", "model");
      if (count(weights, "weights") != (n_feature_ + 1) * n_groups_) {
        refuse("the linear booster's weights do not number (num_feature + 1) * groups");
      }
    } else {
      refuse("unknown gradient booster '" + name.substr(0, 40) + "'");
    }
  }

 private:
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
    if (d.kind != Doc::kNumber || v != std::floor(v) || std::fabs(v) > 9.0e15) {
      refuse(std::string(what) + " is not a whole number");
    }
    return static_cast<std::int64_t>(v);
  }
  static std::int64_t count(const Doc& d, const char* what) {
    if (d.kind == Doc::kNums) return static_cast<std::int64_t>(d.nums.size());
    if (d.kind == Doc::kArray && d.items.empty()) return 0;
    refuse(std::string(what) + " is not an array of numbers");
  }
  static const std::vector<double>& nums(const Doc& d, const char* what) {
    static const std::vector<double> kEmpty;
    count(d, what);
    return d.kind == Doc::kNums ? d.nums : kEmpty;
  }
  static std::vector<std::int64_t> whole(const Doc& d, const char* what) {
    std::vector<std::int64_t> out;
    for (double v : nums(d, what)) {
      if (v != std::floor(v) || std::fabs(v) > 9.0e15) refuse(std::string(what) + " holds " + std::to_string(v));
      out.push_back(static_cast<std::int64_t>(v));
    }
    return out;
  }

  // The learner settings stored beside the model must describe the same model.
  void check_config(const Doc& root, const Doc& param) const {
    const Doc* config = root.get("Config");
    const Doc* learner = config ? config->get("learner") : nullptr;
    const Doc* cparam = learner ? learner->get("learner_model_param") : nullptr;
    if (!cparam) return;
    for (const char* key : {"num_feature", "num_class", "num_target"}) {
      const Doc* a = cparam->get(key);
      const Doc* b = param.get(key);
      if (a && b && int_of(*a, key) != int_of(*b, key)) {
        refuse(std::string("the stored configuration's ") + key + " differs from the model's");
      }
    }
  }

  std::int64_t check_gbtree(const Doc& model) {
    const Doc& param = member(model, "gbtree_model_param", "the tree model");
    const std::int64_t n_trees = int_of(member(param, "num_trees", "gbtree_model_param"), "num_trees");
    const Doc& trees = member(model, "trees", "the tree model");
    const std::int64_t n_listed =
        trees.kind == Doc::kArray ? static_cast<std::int64_t>(trees.items.size())
        : (trees.kind == Doc::kNums && trees.nums.empty()) ? 0 : -1;
    if (n_listed != n_trees) {
      refuse("num_trees is " + num(n_trees) + " but the model lists " + num(n_listed) + " trees");
    }
    const auto info = whole(member(model, "tree_info", "the tree model"), "tree_info");
    if (static_cast<std::int64_t>(info.size()) != n_trees) refuse("tree_info does not give one group per tree");
    for (std::int64_t g : info) {
      if (g < 0 || g >= n_groups_) {
        refuse("tree_info names output group " + num(g) + " of " + num(n_groups_));
      }
    }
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
    if (count_items(enc) == 0) {
      if (!segments.empty() || !order.empty()) refuse("the category encodings are inconsistent");
      return;
    }
    if (count_items(enc) != n_feature_ ||
        static_cast<std::int64_t>(segments.size()) != n_feature_ + 1 || segments.front() != 0 ||
        segments.back() != static_cast<std::int64_t>(order.size())) {
      refuse("the category encodings do not cover num_feature features");
    }
    for (std::int64_t f = 0; f < n_feature_; ++f) {
      const Doc& e = enc.items[f];
      const std::int64_t n_values = count(member(e, "values", "a category encoding"), "values");
      std::int64_t n_categories = n_values;
      if (const Doc* type = e.get("type")) {
        const std::int64_t t = int_of(*type, "the category type");
        if (t < 0 || t > 31) refuse("a category encoding has type " + num(t));
      } else {
        const auto offsets = whole(member(e, "offsets", "a category encoding"), "offsets");
        n_categories = offsets.empty() ? 0 : static_cast<std::int64_t>(offsets.size()) - 1;
        if (offsets.empty() ? n_values != 0 : (offsets.front() != 0 || offsets.back() != n_values)) {
          refuse("the category names of feature " + num(f) + " do not fit their offsets");
        }
        for (std::size_t i = 1; i < offsets.size(); ++i) {
          if (offsets[i] < offsets[i - 1]) refuse("the category offsets of feature " + num(f) + " decrease");
        }
        for (std::int64_t b : whole(member(e, "values", "a category encoding"), "values")) {
          if (b < 0 || b > 255) refuse("the category names of feature " + num(f) + " are not bytes");
        }
      }
      const std::int64_t begin = segments[f];
      const std::int64_t end = segments[f + 1];
      if (end < begin || end - begin != n_categories) {
        refuse("feature_segments does not match the categories of feature " + num(f));
      }
      std::vector<std::uint8_t> used(static_cast<std::size_t>(n_categories), 0);
      for (std::int64_t i = begin; i < end; ++i) {
        if (order[i] < 0 || order[i] >= n_categories || used[order[i]]) {
          refuse("sorted_idx is not an ordering of the categories of feature " + num(f));
        }
        used[order[i]] = 1;
      }
    }
  }

  static std::int64_t count_items(const Doc& d) {
    if (d.kind == Doc::kArray) return static_cast<std::int64_t>(d.items.size());
    if (d.kind == Doc::kNums && d.nums.empty()) return 0;
    refuse("the category encodings are not a list");
  }

  void check_tree(const Doc& tree, const std::string& where) const {
    const Doc& param = member(tree, "tree_param", where.c_str());
    const std::int64_t n = int_of(member(param, "num_nodes", "tree_param"), "num_nodes");
    if (const Doc* leaf = param.get("size_leaf_vector")) {
      const std::int64_t s = int_of(*leaf, "size_leaf_vector");
      if (s > 1) refuse(where + " has vector leaves, which are not accepted");
    }
    auto sized = [&](const char* key) {
      const Doc& d = member(tree, key, where.c_str());
      if (count(d, key) != n) refuse(where + ": " + key + " does not hold num_nodes=" + num(n) + " values");
      return whole(d, key);
    };
    auto sized_reals = [&](const char* key) {
      const Doc& d = member(tree, key, where.c_str());
      if (count(d, key) != n) refuse(where + ": " + key + " does not hold num_nodes=" + num(n) + " values");
      return nums(d, key);
    };
    const auto left = sized("left_children");
    const auto right = sized("right_children");
    const auto parents = sized("parents");
    const auto feature = sized("split_indices");
    const auto cond = sized_reals("split_conditions");
    const auto default_left = sized("default_left");
    sized_reals("base_weights");
    std::vector<std::int64_t> split_type(static_cast<std::size_t>(n), 0);
    if (tree.get("split_type")) split_type = sized("split_type");
    const TreeWalk walk = walk_tree(
        n,
        [&](std::int64_t node, std::int64_t& l, std::int64_t& r) {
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
      if (!walk.reached[i]) {
        if (left[i] != -1 || right[i] != -1) {
          refuse(where + ": unreachable node " + num(i) + " has children");
        }
        continue;
      }
      if (default_left[i] != 0 && default_left[i] != 1) refuse(where + ": default_left holds " + num(default_left[i]));
      if (split_type[i] != 0 && split_type[i] != 1) refuse(where + ": split_type holds " + num(split_type[i]));
      if (left[i] == -1) continue;
      if (parents[left[i]] != i || parents[right[i]] != i) {
        refuse(where + ": the parents of node " + num(i) + "'s children do not name it");
      }
      if (feature[i] < 0 || feature[i] >= n_feature_) {
        refuse(where + ": split_indices of node " + num(i) + " is " + num(feature[i]) +
               ", outside 0.." + num(n_feature_ - 1));
      }
      if (split_type[i] == 0 && std::isnan(cond[i])) refuse(where + ": split_conditions of node " + num(i) + " is NaN");
    }
    check_categories(tree, where, n, split_type, left, walk);
  }

  void check_categories(const Doc& tree, const std::string& where, std::int64_t n,
                        const std::vector<std::int64_t>& split_type,
                        const std::vector<std::int64_t>& left, const TreeWalk& walk) const {
    std::vector<std::int64_t> nodes, segments, sizes, cats;
    if (const Doc* d = tree.get("categories_nodes")) nodes = whole(*d, "categories_nodes");
    if (const Doc* d = tree.get("categories_segments")) segments = whole(*d, "categories_segments");
    if (const Doc* d = tree.get("categories_sizes")) sizes = whole(*d, "categories_sizes");
    if (const Doc* d = tree.get("categories")) cats = whole(*d, "categories");
    if (segments.size() != nodes.size() || sizes.size() != nodes.size()) {
      refuse(where + ": categories_nodes, categories_segments and categories_sizes differ in length");
    }
    std::vector<std::uint8_t> listed(static_cast<std::size_t>(n), 0);
    for (std::size_t k = 0; k < nodes.size(); ++k) {
      const std::int64_t node = nodes[k];
      if (node < 0 || node >= n || !walk.reached[node] || left[node] == -1 || split_type[node] != 1 || listed[node]) {
        refuse(where + ": categories_nodes names node " + num(node) + ", not a categorical split");
      }
      listed[node] = 1;
      if (segments[k] < 0 || sizes[k] < 0 ||
          segments[k] + sizes[k] > static_cast<std::int64_t>(cats.size())) {
        refuse(where + ": the categories of node " + num(node) + " run past the categories array");
      }
    }
    for (std::int64_t c : cats) {
      if (c < 0 || c >= (std::int64_t{1} << 24)) refuse(where + ": category " + num(c) + " is outside 0..2^24-1");
    }
    for (std::int64_t i = 0; i < n; ++i) {
      if (walk.reached[i] && left[i] != -1 && split_type[i] == 1 && !listed[i]) {
        refuse(where + ": categorical node " + num(i) + " has no categories");
      }
    }
  }

  std::int64_t n_feature_ = 0;
  std::int64_t n_groups_ = 1;
};

// A serialised XGBoost booster: its configuration and model in UBJSON, the
// only form XGBoost rebuilds a pickled or skops-stored booster from.
inline void check_xgboost_model(std::string_view data) {
  if (data.size() < 2 || data[0] != '{' || !std::isalpha(static_cast<unsigned char>(data[1]))) {
    refuse("the serialised booster is not UBJSON");
  }
  const Doc doc = UbjsonReader(data).read_document();
  if (doc.kind != Doc::kObject) refuse("the XGBoost model is not an object");
  XgboostModel().check(doc);
}

}  // namespace orvane::core::model_check
