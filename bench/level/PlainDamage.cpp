/*
 * Builds a car's damage regions from its body nodes. Each kept vertex is recorded as a (node,
 * vertex) reference beside its position. PlainCluster then runs twice: once to gather vertices
 * into groups, and once to gather the groups' seed points into regions. Each region gets a box
 * from its groups' seed points. The flat region, group-start and member lists are only kept alive
 * through benchmark::DoNotOptimize, and the region count is returned.
 */
#include "bench/level/PlainDamage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>

namespace plain_level {

namespace {

using PlainPoint = std::array<float, 3>;

// Cluster k's members are Members[Starts[k]] up to Members[Starts[k+1]], so there are
// Starts.size() - 1 clusters, and Starts is never empty after PlainCluster.
struct PlainClusters {
    std::vector<uint32_t> Members;
    std::vector<uint32_t> Starts;  // one more at the end
};

// Each later point is compared only with the cluster's seed i, not with its other members, so one
// cluster can span up to twice the limit. Example with limit 0.1 and points at x = 0, 0.08 and
// 0.16: the point at 0 seeds and takes 0.08, while 0.16 is 0.16 from the seed and starts its own
// cluster. Members are indices into points, ascending within each cluster, and the cost is
// quadratic in the point count.
void PlainCluster(const std::vector<PlainPoint>& points, float limit, PlainClusters& out) {
    std::vector<uint8_t> taken(points.size(), 0);
    out.Members.clear();
    out.Starts.clear();
    for (uint32_t i = 0; i < points.size(); ++i) {
        if (taken[i] != 0) continue;
        out.Starts.push_back(static_cast<uint32_t>(out.Members.size()));
        out.Members.push_back(i);
        for (uint32_t j = i + 1; j < points.size(); ++j) {
            const float x = points[j][0] - points[i][0], y = points[j][1] - points[i][1], z = points[j][2] - points[i][2];
            if (taken[j] == 0 && std::sqrt(x * x + y * y + z * z) < limit) {
                taken[j] = 1;
                out.Members.push_back(j);
            }
        }
    }
    // The closing entry; with no points Starts is just {0}, giving zero clusters.
    out.Starts.push_back(static_cast<uint32_t>(out.Members.size()));
}

// FirstGroup indexes the model's groupStarts list and Groups counts its consecutive groups; Centre
// and Half give an axis-aligned box.
struct PlainRegion {
    uint32_t FirstGroup, Groups;  // into the model's regrouped group list
    PlainPoint Centre, Half;
};

}  // namespace

size_t PlainDamageModel(std::vector<PlainNode>& nodes, size_t root, size_t end, const PlainMesh& mesh) {
    std::vector<std::pair<uint32_t, uint32_t>> refs;  // node, vertex
    std::vector<PlainPoint> positions;
    // Sets each vertex's diffuse to all ones and pushes its reference and position together, so
    // refs[i] and positions[i] always describe the same vertex.
    auto add = [&](size_t node) {
        for (uint32_t i = 0; i < nodes[node].Vertices.size(); ++i) {
            PlainVertex& v = nodes[node].Vertices[i];
            v.diffuse = 0xFFFFFFFFu;
            refs.emplace_back(static_cast<uint32_t>(node), i);
            positions.push_back({v.x, v.y, v.z});
        }
    };
    add(root);
    // The tree's nodes lie in CollectNodes' order: the root, then its children depth first.
    static const std::array<std::string_view, 8> Wheels = {"w0", "w0d", "w1", "w1d", "w2", "w2d", "w3", "w3d"};
    // next starts at root, so the mesh's first node pairs with nodes[root] again.
    size_t next = root;
    auto walk = [&](const PlainMeshNode& node, auto& self) -> void {
        // Wheel-named nodes and nodes at or past end are skipped, but next still advances, keeping
        // it in step with the tree order.
        if (next < end && std::find(Wheels.begin(), Wheels.end(), node.name) == Wheels.end()) add(next);
        ++next;
        for (const PlainMeshNode& child : node.children) self(child, self);
    };
    walk(mesh.nodes.front(), walk);
    PlainClusters groups, regions;
    PlainCluster(positions, 0.1f, groups);
    std::vector<PlainPoint> groupPositions(groups.Starts.size() - 1);
    // A group's position is its seed, the first member, not an average.
    for (size_t g = 0; g + 1 < groups.Starts.size(); ++g) groupPositions[g] = positions[groups.Members[groups.Starts[g]]];
    PlainCluster(groupPositions, 0.3f, regions);
    // The groups' references in region order, each region's run of groups.
    std::vector<std::pair<uint32_t, uint32_t>> members;
    std::vector<uint32_t> groupStarts;
    members.reserve(refs.size());
    groupStarts.reserve(groupPositions.size() + 1);
    std::vector<PlainRegion> out;
    out.reserve(regions.Starts.size() - 1);
    for (size_t r = 0; r + 1 < regions.Starts.size(); ++r) {
        // FirstGroup is where this region's entries will begin in groupStarts.
        PlainRegion region{static_cast<uint32_t>(groupStarts.size()), regions.Starts[r + 1] - regions.Starts[r], {}, {}};
        // The box starts at the first group's point, so min and max need no infinity sentinels.
        PlainPoint low = groupPositions[regions.Members[regions.Starts[r]]], high = low;
        for (uint32_t k = regions.Starts[r]; k < regions.Starts[r + 1]; ++k) {
            const uint32_t g = regions.Members[k];
            for (size_t c = 0; c < 3; ++c) {
                low[c] = std::min(low[c], groupPositions[g][c]);
                high[c] = std::max(high[c], groupPositions[g][c]);
            }
            groupStarts.push_back(static_cast<uint32_t>(members.size()));
            // members is refs regrouped: region by region, and within a region group by group.
            for (uint32_t m = groups.Starts[g]; m < groups.Starts[g + 1]; ++m) members.push_back(refs[groups.Members[m]]);
        }
        const float dx = high[0] - low[0], dy = high[1] - low[1], dz = high[2] - low[2];
        // A point region, or one whose diagonal is under 0.4, gets a fixed cube centred on its low
        // corner. Example: low (0,0,0) and high (0.2,0.2,0.2) give a diagonal of about 0.35, so
        // the centre is (0,0,0) and the half extents 0.3. By contrast, low (0,0,0) and high
        // (1,0.4,0) give half extents (0.5,0.2,0) and centre (0.5,0.2,0).
        if (low == high || std::sqrt(dx * dx + dy * dy + dz * dz) < 0.4f) {
            region.Centre = low;
            region.Half = {0.3f, 0.3f, 0.3f};
        } else {
            region.Half = {dx / 2, dy / 2, dz / 2};
            region.Centre = {low[0] + region.Half[0], low[1] + region.Half[1], low[2] + region.Half[2]};
        }
        out.push_back(region);
    }
    // The closing entry, so the last group's members end at members.size().
    groupStarts.push_back(static_cast<uint32_t>(members.size()));
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(members.data());
    return out.size();
}

}  // namespace plain_level
