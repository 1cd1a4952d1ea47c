// Structural checks of a LightGBM model text before LightGBM loads it: tree
// sizes (LightGBM seeks to each tree by its recorded size), per-tree array
// lengths, child indices, split features and categorical tables. LightGBM
// indexes these arrays without bounds checks when it predicts.
#pragma once

#include "core/model_refused.hpp"
#include "core/number_text.hpp"
#include "core/tree_check.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::core::model_check {

// ---- LightGBM model text -----------------------------------------------------------

using KeyValues = std::map<std::string, std::string_view, std::less<>>;

// Holds one tree's fields by reference, and each value is a view into the model text, so both the
// map and the text must outlive the object. The code after each refuse call relies on that call
// not returning: field, for one, would otherwise dereference the map's end.
class LightgbmTree {
 public:
  LightgbmTree(const KeyValues& kv, std::string where, std::int64_t max_feature)
      : kv_(kv), where_(std::move(where)), max_feature_(max_feature) {}

  // Counts come first, then the array lengths that follow from them, then the links between nodes,
  // then each node's own values. The later steps index left, right, feature and threshold without
  // a test of their own, because ints and reals have already fixed their lengths.
  void check() {
    const std::int64_t leaves = int_field("num_leaves");
    const std::int64_t num_cat = int_field("num_cat");
    // With at most 2^30 leaves, the inner + leaves nodes numbered below come to at most 2^31 - 1,
    // which still fits a signed 32-bit index.
    if (leaves < 1 || leaves > (std::int64_t{1} << 30)) {
      refuse(where_ + ": num_leaves is " + num(leaves));
    }
    if (num_cat < 0) refuse(where_ + ": num_cat is " + num(num_cat));
    reals("leaf_value", leaves, true);
    std::int64_t is_linear = 0;
    if (kv_.count("is_linear")) is_linear = int_field("is_linear");
    // A single leaf with linear data goes on with inner = 0: the required arrays must then be
    // present but hold no values.
    if (leaves == 1 && is_linear == 0) return;  // LightGBM reads nothing more
    const std::int64_t inner = leaves - 1;
    const auto left = ints("left_child", inner, true);
    const auto right = ints("right_child", inner, true);
    const auto feature = ints("split_feature", inner, true);
    const auto threshold = reals("threshold", inner, true);
    // An optional array that is absent comes back empty, which the node loop below has to allow
    // for before it indexes decision.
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
      // Example with 4 leaves, so inner = 3: child 2 is inner node 2, child 3 is refused, and
      // child -2 is leaf ~(-2) = 1, which becomes node 3 + 1 = 4. The complement of a negative
      // number is never negative, so the leaf needs only an upper bound.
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
          // For a leaf, l and r stay as the walk passed them in; left and right have no entry at
          // that index.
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
      // Without decision_type, every node counts as a numerical split. Bit 0 marks a categorical
      // split and bits 2 and 3 hold the missing-value type, for which 3 has no meaning: 10 (binary
      // 1010) gives type 2 and passes, 12 (binary 1100) gives 3 and is refused.
      const std::int64_t d = decision.empty() ? 0 : decision[i];
      if (d < 0 || d > 127 || ((d >> 2) & 3) == 3) {
        refuse(where_ + ": decision_type of node " + num(i) + " is " + num(d));
      }
      if (d & 1) {
        const double t = threshold[i];
        // For a categorical node the threshold is an index into the category tables. With num_cat
        // = 2, only 0 and 1 pass; 1.5 and 2 are refused. The test is written as a negated
        // conjunction so that NaN, which fails every comparison, is refused too. With num_cat = 0
        // no value passes, so a tree without tables cannot have such a node.
        if (!(t >= 0 && t < static_cast<double>(num_cat) && t == std::floor(t))) {
          refuse(where_ + ": categorical node " + num(i) + " names category table " + text(t) +
                 " of " + num(num_cat));
        }
      } else if (std::isnan(threshold[i])) {
        refuse(where_ + ": threshold of node " + num(i) + " is NaN");
      }
    }
  }

 private:
  // 17 significant digits identify a double exactly, and the longest result, about 24 characters,
  // fits the buffer.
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

  // The length is compared whenever the key is present, even for an optional array; only an absent
  // optional key skips it and gives an empty list.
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

  // Values are limited to the 32-bit range but kept in 64 bits, so later sums and complements of
  // them cannot overflow.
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

  // NaN is not tested for here; check does that itself for the thresholds of numerical nodes.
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
    // The per-leaf counts add up to the length of the two flat arrays: counts 2 0 3 call for 5
    // leaf_features and 5 leaf_coeff. At most 2^30 counts below 2^31 stay within 64 bits.
    std::int64_t total = 0;
    for (std::int64_t n : ints("num_features", leaves, true)) {
      if (n < 0) refuse(where_ + ": num_features holds " + num(n));
      total += n;
    }
    for (std::int64_t f : ints("leaf_features", total, false)) {
      if (f < 0 || f > max_feature_) {
        refuse(where_ + ": leaf_features holds " + num(f) +
               ", outside 0..max_feature_idx=" + num(max_feature_));
      }
    }
    reals("leaf_coeff", total, false);
  }

  // cat_boundaries: num_cat + 1 offsets into cat_threshold, from 0, never
  // decreasing, ending at its length.
  void check_categories(std::int64_t num_cat) const {
    // Offsets 0 2 3 mean that table 0 is words 0 and 1, table 1 is word 2, and cat_threshold holds
    // 3 words. The caller passes num_cat > 0, so front and back exist.
    const auto bounds = ints("cat_boundaries", num_cat + 1, true);
    if (bounds.front() != 0) refuse(where_ + ": cat_boundaries does not start at 0");
    for (std::size_t i = 1; i < bounds.size(); ++i) {
      if (bounds[i] < bounds[i - 1]) refuse(where_ + ": cat_boundaries decreases");
    }
    const auto words = items("cat_threshold", bounds.back(), true);
    for (std::string_view w : words) {
      std::int64_t v = 0;
      // These are unsigned 32-bit sets of category bits, so values above INT32_MAX are valid and
      // ints would wrongly refuse them.
      if (!parse_int(w, v) || v < 0 || v > UINT32_MAX) {
        refuse(where_ + ": cat_threshold holds " + std::string(w.substr(0, 40)));
      }
    }
  }

  const KeyValues& kv_;
  std::string where_;
  std::int64_t max_feature_;
};

// The text leaves out the line feed, while offset is the line's position in the whole text, so the
// difference of two offsets counts line feeds as well.
struct TextLine {
  std::string_view text;
  std::size_t offset;
};

// A line feed at the very end adds no empty last line, but blank lines in between are kept: "a",
// two line feeds and "b" give lines at offsets 0, 2 and 3.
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
  // The split is at the first equals sign, so a value may itself contain one.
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
  if (!parse_int(it->second, v))
    refuse(std::string("the model text's ") + key + " is not a whole number");
  return v;
}

// A LightGBM model text as Booster.model_to_string writes it: a header of
// key=value lines, one block per tree ("Tree=i", at most 22 key=value lines
// that LightGBM reads, blank lines), "end of trees", then sections LightGBM
// reads line by line. LightGBM seeks to each tree at the offsets its
// tree_sizes add up to, so every size must be the exact length of its block.
inline void check_lightgbm_model(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) refuse("the model text holds a NUL character");
  // text_lines splits at line feeds only, so a reader that also ends lines at carriage returns
  // would see other lines than those checked here.
  if (text.find('\r') != std::string_view::npos) refuse("the model text holds a carriage return");
  const auto lines = text_lines(text);
  KeyValues header;
  std::size_t i = 0;
  for (;
       i < lines.size() && !starts_with(lines[i].text, "Tree=") && lines[i].text != "end of trees";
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
  // The upper limit leaves room for max_feature_idx + 1, the number of features, in a signed
  // 32-bit integer.
  if (max_feature < 0 || max_feature > INT32_MAX - 1) {
    refuse("the model text's max_feature_idx is " + num(max_feature));
  }
  for (const char* key : {"feature_names", "feature_infos"}) {
    auto it = header.find(key);
    if (it != header.end() &&
        static_cast<std::int64_t>(split_spaces(it->second).size()) != max_feature + 1) {
      refuse(std::string("the model text's ") + key +
             " does not list max_feature_idx + 1 = " + num(max_feature + 1) + " features");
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
  // The end line closes the last block, so lines[last] below exists for every tree.
  const std::size_t end_line = i;
  const auto sizes = split_spaces(sizes_it->second);
  // Equal counts are what make sizes[t] valid in the loop over the trees.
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
    // Heading, blank lines and line feeds all count: "Tree=0", "num_leaves=1" and one blank line
    // make 7 + 13 + 1 = 21 characters.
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
    if (kv.size() > 22)
      refuse(where + " has " + num(static_cast<std::int64_t>(kv.size())) +
             " fields; LightGBM reads 22 at most");
    // Only blank lines may follow the first one, up to the next heading, so no field can sit in a
    // block unchecked.
    for (; k < last; ++k) {
      if (!lines[k].text.empty()) refuse(where + " has text after its blank line");
    }
    LightgbmTree(kv, where, max_feature).check();
  }
}

}  // namespace orvane::core::model_check
