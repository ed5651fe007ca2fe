/*
 * Flattens a mesh's node hierarchy into PlainNodes, moves placed copies into the world and builds
 * a box tree over them. CollectNodes appends nodes in pre-order with bounds taken from each node's
 * own vertices. PlaceNodes rewrites only WorldVertices, so Vertices keeps the mesh's local copy.
 * BuildTree reorders a pointer array and records [First, First + Count) ranges into it.
 */
#include "bench/level/PlainNodes.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace plain_level {

void CollectNodes(const std::vector<PlainMeshNode>& nodes, std::vector<PlainNode>& out) {
    for (const PlainMeshNode& node : nodes) {
        PlainNode plain;
        plain.Vertices = node.vertices;
        plain.WorldVertices = plain.Vertices;
        plain.Indices = node.indices;
        // The bounds start inverted so the first vertex sets both; a node with no vertices keeps
        // Lower above Upper.
        const float big = std::numeric_limits<float>::max();
        for (int k = 0; k < 3; ++k) {
            plain.Lower[k] = big;
            plain.Upper[k] = -big;
        }
        for (const PlainVertex& v : node.vertices) {
            const float p[3] = {v.x, v.y, v.z};
            for (int k = 0; k < 3; ++k) {
                plain.Lower[k] = std::min(plain.Lower[k], p[k]);
                plain.Upper[k] = std::max(plain.Upper[k], p[k]);
            }
        }
        out.push_back(std::move(plain));
        // Children come right after their parent, which gives pre-order.
        CollectNodes(node.children, out);
    }
}

int32_t BuildTree(std::vector<PlainTreeNode>& tree, std::vector<const PlainNode*>& items, size_t first, size_t count) {
    PlainTreeNode node;
    // The seed reads items[first], so count must be at least one.
    for (int k = 0; k < 3; ++k) {
        node.Lower[k] = items[first]->Lower[k];
        node.Upper[k] = items[first]->Upper[k];
    }
    for (size_t i = first; i < first + count; ++i) {
        for (int k = 0; k < 3; ++k) {
            node.Lower[k] = std::min(node.Lower[k], items[i]->Lower[k]);
            node.Upper[k] = std::max(node.Upper[k], items[i]->Upper[k]);
        }
    }
    node.First = first;
    node.Count = count;
    const int32_t index = static_cast<int32_t>(tree.size());
    tree.push_back(node);
    // Four or fewer items make a leaf, whose Left and Right stay -1.
    if (count > 4) {
        const float size[3] = {node.Upper[0] - node.Lower[0], node.Upper[1] - node.Lower[1], node.Upper[2] - node.Lower[2]};
        // On ties, x is preferred over y, and y over z.
        const int axis = size[0] >= size[1] && size[0] >= size[2] ? 0 : (size[1] >= size[2] ? 1 : 2);
        // This gives twice the midpoint; the factor leaves the order unchanged.
        auto centre = [axis](const PlainNode* n) { return n->Lower[axis] + n->Upper[axis]; };
        // For a count of 9, half is 4: the four smallest centres go left and five go right.
        const size_t half = count / 2;
        std::nth_element(items.begin() + static_cast<std::ptrdiff_t>(first),
                         items.begin() + static_cast<std::ptrdiff_t>(first + half),
                         items.begin() + static_cast<std::ptrdiff_t>(first + count),
                         [&](const PlainNode* a, const PlainNode* b) { return centre(a) < centre(b); });
        const int32_t left = BuildTree(tree, items, first, half);
        const int32_t right = BuildTree(tree, items, first + half, count - half);
        // The stored index is used because the recursive push_backs may reallocate tree.
        tree[static_cast<size_t>(index)].Left = left;
        tree[static_cast<size_t>(index)].Right = right;
    }
    return index;
}

void PlaceNodes(std::vector<PlainNode>& nodes, size_t first, size_t end, const float* values) {
    // The values hold position in 0..2, the quaternion in 3..6 with w last, and scale in 7..9;
    // negating x, y and z conjugates the quaternion.
    const float x = -values[3], y = -values[4], z = -values[5], w = values[6];
    const float r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
                        2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
                        2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y)};
    for (size_t i = first; i < end; ++i) {
        for (PlainVertex& v : nodes[i].WorldVertices) {
            // Positions are scaled, then rotated, then moved; normals are only rotated.
            const float p[3] = {v.x * values[7], v.y * values[8], v.z * values[9]};
            const float n[3] = {v.nx, v.ny, v.nz};
            v.x = p[0] * r[0] + p[1] * r[3] + p[2] * r[6] + values[0];
            v.y = p[0] * r[1] + p[1] * r[4] + p[2] * r[7] + values[1];
            v.z = p[0] * r[2] + p[1] * r[5] + p[2] * r[8] + values[2];
            v.nx = n[0] * r[0] + n[1] * r[3] + n[2] * r[6];
            v.ny = n[0] * r[1] + n[1] * r[4] + n[2] * r[7];
            v.nz = n[0] * r[2] + n[1] * r[5] + n[2] * r[8];
        }
    }
}

}  // namespace plain_level
