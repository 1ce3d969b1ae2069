// Checks shared by the loaders of the box trees (navigation, floor, wall and
// model trees): every child index lies in the node array, every leaf names a
// primitive that exists, no node is reached twice from the root (no cycles,
// no shared subtrees) and the depth stays within kMaxTreeDepth, so the
// recursive walks over a loaded tree are bounded by its node count.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

inline constexpr int kMaxBoxTreeDepth = 256;

// `isLeaf(node)` tells leaves, `children(node)` gives (first, second) of an
// inner node, `leafOk(node)` checks a leaf's primitive.
template <class Node, class IsLeaf, class LeafOk>
bool ValidateBoxTree(const std::vector<Node>& nodes, IsLeaf isLeaf, LeafOk leafOk) {
  if (nodes.empty()) return true;
  std::vector<bool> seen(nodes.size(), false);
  std::vector<std::pair<std::size_t, int>> stack;
  stack.emplace_back(0, 1);
  seen[0] = true;
  while (!stack.empty()) {
    const auto [index, depth] = stack.back();
    stack.pop_back();
    const Node& node = nodes[index];
    if (isLeaf(node)) {
      if (!leafOk(node)) return false;
      continue;
    }
    if (depth >= kMaxBoxTreeDepth) return false;
    for (const std::size_t child : {static_cast<std::size_t>(node.first), static_cast<std::size_t>(node.second)}) {
      if (child >= nodes.size() || seen[child]) return false;
      seen[child] = true;
      stack.emplace_back(child, depth + 1);
    }
  }
  return true;
}
