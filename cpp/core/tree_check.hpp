// The node arrays of one tree: walked from the root, every child in range and
// reached at most once, so the reachable part is a tree and every walk of it
// ends. The LightGBM, XGBoost and scikit-learn tree checks all use it.
#pragma once

#include "core/model_refused.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvane::core::model_check {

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

}  // namespace orvane::core::model_check
