// The plain level load's nodes: one per node of an object's mesh, its vertices and indices
// copied into buffers of its own with the world copy the renderer reads; a placed object's
// moved to its place; the nodes' boxes put in a binary tree of median splits.
#pragma once

#include "bench/level/PlainFiles.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plain_level {

// A node as the plain level keeps it.
struct PlainNode {
    std::vector<PlainVertex> Vertices;
    std::vector<PlainVertex> WorldVertices;
    std::vector<uint16_t> Indices;
    float Lower[3], Upper[3];
};

struct PlainTreeNode {
    float Lower[3], Upper[3];
    int32_t Left = -1, Right = -1;
    size_t First = 0, Count = 0;
};

// Every node of the tree, in pre-order, with its bounds.
void CollectNodes(const std::vector<PlainMeshNode>& nodes, std::vector<PlainNode>& out);
// The tree over items[first, first + count): median splits along the longest axis, four
// items a leaf; the new node's index.
int32_t BuildTree(std::vector<PlainTreeNode>& tree, std::vector<const PlainNode*>& items, size_t first, size_t count);
// Each placed object's nodes moved to its place: the world copy's positions and normals by
// its scale, its turn (the stored quaternion conjugated) and its position.
void PlaceNodes(std::vector<PlainNode>& nodes, size_t first, size_t end, const float* values);

}  // namespace plain_level
