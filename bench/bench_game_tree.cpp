// Ray picks and sphere queries through the level's spatial tree, at 1 000 and 10 000 objects
// spread over the 3 000 x 3 000 level (one collision box each, boxes of 1 to 6 units). Each
// iteration casts 64 seeded rays of 100 units (a weapon's reach) or asks 64 spheres of radius
// 10 (a flame's).
//
// The baseline (x_baseline) is a plain bounding-volume tree over the same objects (median
// splits along the longest axis down to four objects a leaf, built once as the level's tree
// is; flat arrays of plain records, no engine classes): a ray walks the nodes its segment
// meets, shortened by the nearest hit so far, and tests the objects' bounds and then their
// boxes (a slab test in the box's own axes); a sphere walks the nodes it meets and tests the
// objects' bounds. The same records scanned one by one, every object tested, are the scan
// (x_scan): no goal, it shows what a tree buys, a factor that grows with the objects. Each
// run is a fixed number of iterations, so the slow side sets its length.
#include "bench/BaselineRatio.h"
#include "bench/PlainRayTests.h"
#include "core/CPBoundingBox.h"
#include "core/CPBox.h"
#include "game/CPLevelBranch.h"
#include "platform/win32/CrtRand.h"
#include "scene/CPGameObject.h"
#include "scene/CPPickInfo.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kQueries = 64;
constexpr float kLevelSize = 3000.0f;

float Unit() { return static_cast<float>(CrtRand()) / static_cast<float>(CRT_RAND_MAX); }

struct Query {
    D3DXVECTOR3 origin, direction;
};

// The plain bounding-volume tree, and its objects scanned one by one.
struct PlainBvh {
    struct Object {
        float min[3], max[3];  // collision bounds
        PlainRay::Box box;
    };
    struct Node {
        float min[3], max[3];
        int32_t first, count;  // a leaf's objects; count 0: an inner node, children first and first + 1
    };
    std::vector<Object> objects;
    std::vector<Node> nodes;
    std::vector<int32_t> stack;

    void Build() {
        nodes.clear();
        nodes.reserve(objects.size());
        nodes.push_back({});
        Split(0, 0, static_cast<int32_t>(objects.size()));
        stack.reserve(128);
    }
    void Split(size_t at, int32_t first, int32_t count) {
        Node node{};
        for (int k = 0; k < 3; ++k) {
            node.min[k] = 1e30f;
            node.max[k] = -1e30f;
        }
        for (int32_t i = first; i < first + count; ++i) {
            for (int k = 0; k < 3; ++k) {
                node.min[k] = std::min(node.min[k], objects[static_cast<size_t>(i)].min[k]);
                node.max[k] = std::max(node.max[k], objects[static_cast<size_t>(i)].max[k]);
            }
        }
        if (count <= 4) {
            node.first = first;
            node.count = count;
            nodes[at] = node;
            return;
        }
        const int axis = node.max[0] - node.min[0] >= node.max[1] - node.min[1] ? 0 : 1;  // the level is flat
        const int32_t half = count / 2;
        std::nth_element(objects.begin() + first, objects.begin() + first + half, objects.begin() + first + count,
                         [axis](const Object& a, const Object& b) {
                             return a.min[axis] + a.max[axis] < b.min[axis] + b.max[axis];
                         });
        node.first = static_cast<int32_t>(nodes.size());
        node.count = 0;
        nodes[at] = node;
        nodes.push_back({});
        nodes.push_back({});
        Split(static_cast<size_t>(node.first), first, half);
        Split(static_cast<size_t>(node.first) + 1, first + half, count - half);
    }

    // The objects first .. first + count tried by the ray within distance.
    void PickObjects(int32_t first, int32_t count, const PlainRay::Ray& ray, float& distance) const {
        for (int32_t i = first; i < first + count; ++i) {
            const Object& object = objects[static_cast<size_t>(i)];
            if (PlainRay::SegmentMeets(object.min, object.max, ray, distance)) PlainRay::HitBox(object.box, ray, distance);
        }
    }

    float RayPick(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, float distance) {
        const PlainRay::Ray ray(origin, direction);
        stack.clear();
        stack.push_back(0);
        while (!stack.empty()) {
            const Node& node = nodes[static_cast<size_t>(stack.back())];
            stack.pop_back();
            if (!PlainRay::SegmentMeets(node.min, node.max, ray, distance)) continue;
            if (node.count == 0) {
                stack.push_back(node.first);
                stack.push_back(node.first + 1);
                continue;
            }
            PickObjects(node.first, node.count, ray, distance);
        }
        return distance;
    }

    float ScanRayPick(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, float distance) const {
        const PlainRay::Ray ray(origin, direction);
        PickObjects(0, static_cast<int32_t>(objects.size()), ray, distance);
        return distance;
    }

    static bool SphereMeets(const float (&lo)[3], const float (&hi)[3], const float* c, float radius) {
        float sum = 0.0f;
        for (int k = 0; k < 3; ++k) {
            const float e = c[k] < lo[k] ? lo[k] - c[k] : (c[k] > hi[k] ? c[k] - hi[k] : 0.0f);
            sum += e * e;
        }
        return sum <= radius * radius;
    }

    void InSphere(const D3DXVECTOR3& centre, float radius, std::vector<const Object*>& hits) {
        const float c[3] = {centre.x, centre.y, centre.z};
        stack.clear();
        stack.push_back(0);
        while (!stack.empty()) {
            const Node& node = nodes[static_cast<size_t>(stack.back())];
            stack.pop_back();
            if (!SphereMeets(node.min, node.max, c, radius)) continue;
            if (node.count == 0) {
                stack.push_back(node.first);
                stack.push_back(node.first + 1);
                continue;
            }
            FindInSphere(node.first, node.count, c, radius, hits);
        }
    }

    void ScanInSphere(const D3DXVECTOR3& centre, float radius, std::vector<const Object*>& hits) const {
        const float c[3] = {centre.x, centre.y, centre.z};
        FindInSphere(0, static_cast<int32_t>(objects.size()), c, radius, hits);
    }

    // The objects first .. first + count whose bounds meet the sphere, into hits.
    void FindInSphere(int32_t first, int32_t count, const float* c, float radius,
                      std::vector<const Object*>& hits) const {
        for (int32_t i = first; i < first + count; ++i) {
            const Object& object = objects[static_cast<size_t>(i)];
            if (SphereMeets(object.min, object.max, c, radius)) hits.push_back(&object);
        }
    }
};

struct Scene {
    std::vector<std::unique_ptr<CPGameObject>> nodes;
    CPLevelBranch tree;
    PlainBvh bvh;
    std::vector<Query> queries;

    // The engine's side of the ray benchmarks: every query through the level tree, each hit
    // distance added to sum in query order (the baselines add theirs in the same order).
    void TreeRayPicks(float length, float& sum) {
        for (const Query& ray : queries) {
            CPPickInfo pick;
            pick.Origin = ray.origin;
            pick.Direction = ray.direction;
            pick.Distance = length;
            tree.RayPick(pick);
            sum += pick.Distance;
        }
    }

    // The engine's side of the sphere benchmarks: the objects found by every query counted.
    void TreeSphereQueries(float radius, std::list<CPtr<CPGameObject>>& found, size_t& count) {
        for (const Query& sphere : queries) {
            found.clear();
            tree.CollectInSphere(sphere.origin, radius, found);
            count += found.size();
        }
    }

    explicit Scene(int count) {
        CrtSrand(29);
        std::vector<CPtr<CPGameObject>> objects;
        for (int i = 0; i < count; ++i) {
            nodes.push_back(std::make_unique<CPGameObject>("object" + std::to_string(i)));
            CPGameObject* object = nodes.back().get();
            const float size = 0.5f + Unit() * 2.5f;
            object->SetBounds(CPBox(D3DXVECTOR3(0, 0, size), D3DXVECTOR3(size, size, size)));
            object->CollisionBoxes.emplace_back(D3DXVECTOR3(0, 0, size), D3DXVECTOR3(size, size, size));
            object->SetPosition(D3DXVECTOR3((Unit() - 0.5f) * kLevelSize, (Unit() - 0.5f) * kLevelSize, 0));
            object->UpdateTransform();
            objects.emplace_back(object);
            PlainBvh::Object record{};
            for (int k = 0; k < 3; ++k) {
                record.min[k] = (&object->CollisionBounds.Min.x)[k];
                record.max[k] = (&object->CollisionBounds.Max.x)[k];
            }
            record.box = PlainRay::FromEngineBox(object->CollisionBoxes[0]);
            bvh.objects.push_back(record);
        }
        tree.Build(objects);
        tree.Split();
        bvh.Build();
        for (int q = 0; q < kQueries; ++q) {
            const float angle = Unit() * 6.2831853f;
            queries.push_back({D3DXVECTOR3((Unit() - 0.5f) * kLevelSize, (Unit() - 0.5f) * kLevelSize, 1.0f),
                               D3DXVECTOR3(std::cos(angle), std::sin(angle), 0.0f)});
        }
    }
};

// Fixed iterations: the scan of 10 000 objects takes milliseconds where the tree takes
// microseconds, and a run long enough for the tree's own time would take minutes.
constexpr int kIterations = 400;

// The tree's ray picks against the other side's, which returns one ray's nearest hit.
template <class Other>
void RayPicksAgainst(benchmark::State& state, RatioKind kind, Other&& other) {
    Scene scene(static_cast<int>(state.range(0)));
    const float length = 100.0f;
    float treeSum = 0.0f, otherSum = 0.0f;
    RunAgainst(
        state, kind,
        [&] {
            scene.TreeRayPicks(length, treeSum);
            benchmark::DoNotOptimize(treeSum);
        },
        [&] {
            for (const Query& ray : scene.queries) otherSum += other(scene.bvh, ray, length);
            benchmark::DoNotOptimize(otherSum);
        });
    if (std::fabs(treeSum - otherSum) > 1e-4f * std::fabs(treeSum)) {
        state.SkipWithError("the tree and the plain side found different hits");
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
}

// The tree's sphere queries against the other side's, which adds one sphere's objects to hits.
template <class Other>
void SphereQueriesAgainst(benchmark::State& state, RatioKind kind, Other&& other) {
    Scene scene(static_cast<int>(state.range(0)));
    const float radius = 10.0f;
    size_t treeFound = 0, otherFound = 0;
    std::list<CPtr<CPGameObject>> found;
    std::vector<const PlainBvh::Object*> hits;
    RunAgainst(
        state, kind,
        [&] {
            scene.TreeSphereQueries(radius, found, treeFound);
            benchmark::DoNotOptimize(treeFound);
        },
        [&] {
            for (const Query& sphere : scene.queries) {
                hits.clear();
                other(scene.bvh, sphere, radius, hits);
                otherFound += hits.size();
            }
            benchmark::DoNotOptimize(otherFound);
        });
    if (treeFound != otherFound) state.SkipWithError("the tree and the plain side found different objects");
    state.SetItemsProcessed(state.iterations() * kQueries);
}

void BM_TreeRayPick(benchmark::State& state) {
    RayPicksAgainst(state, RatioKind::Scan, [](const PlainBvh& bvh, const Query& ray, float length) {
        return bvh.ScanRayPick(ray.origin, ray.direction, length);
    });
}
BENCHMARK(BM_TreeRayPick)->Arg(1000)->Arg(10000)->Iterations(kIterations)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_TreeSphereQuery(benchmark::State& state) {
    SphereQueriesAgainst(state, RatioKind::Scan,
                         [](const PlainBvh& bvh, const Query& sphere, float radius,
                            std::vector<const PlainBvh::Object*>& hits) { bvh.ScanInSphere(sphere.origin, radius, hits); });
}
BENCHMARK(BM_TreeSphereQuery)->Arg(1000)->Arg(10000)->Iterations(kIterations)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_TreeRayPickAgainstPlainBvh(benchmark::State& state) {
    RayPicksAgainst(state, RatioKind::Baseline, [](PlainBvh& bvh, const Query& ray, float length) {
        return bvh.RayPick(ray.origin, ray.direction, length);
    });
}
BENCHMARK(BM_TreeRayPickAgainstPlainBvh)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_TreeSphereQueryAgainstPlainBvh(benchmark::State& state) {
    SphereQueriesAgainst(state, RatioKind::Baseline,
                         [](PlainBvh& bvh, const Query& sphere, float radius,
                            std::vector<const PlainBvh::Object*>& hits) { bvh.InSphere(sphere.origin, radius, hits); });
}
BENCHMARK(BM_TreeSphereQueryAgainstPlainBvh)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
