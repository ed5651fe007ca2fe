// Cost of ray picks through a level: 2 000 objects under one root, each with 4 collision
// boxes, hit by 64 seeded rays per iteration. The baseline does the same work on plain
// records in two arrays (objects' collision bounds, their boxes' centres, unit axes and half
// sizes): a slab test of the segment against each object's bounds, then a slab test of the
// ray in each of its boxes' own axes, keeping the nearest hit and its object. Both find the
// same object for every ray, at the same distance but for rounding (x_baseline = engine /
// baseline; items are rays).
#include "bench/BaselineRatio.h"
#include "bench/PlainRayTests.h"
#include "core/CPBoundingBox.h"
#include "core/CPBox.h"
#include "platform/win32/CrtRand.h"
#include "scene/CPGameObject.h"
#include "scene/CPPickInfo.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kObjects = 2000;
constexpr int kBoxesPerObject = 4;
constexpr int kRays = 64;
constexpr float kSpacing = 4.0f;  // grid of 50 x 40 objects

float Unit() { return static_cast<float>(CrtRand()) / static_cast<float>(CRT_RAND_MAX); }

struct Ray {
    D3DXVECTOR3 origin, direction;
};

struct Level {
    std::vector<std::unique_ptr<CPGameObject>> nodes;
    CPGameObject* root = nullptr;
    std::vector<Ray> rays;

    Level() {
        CrtSrand(5);
        nodes.push_back(std::make_unique<CPGameObject>("level"));
        root = nodes.back().get();
        for (int i = 0; i < kObjects; ++i) {
            nodes.push_back(std::make_unique<CPGameObject>("object" + std::to_string(i)));
            CPGameObject* object = nodes.back().get();
            object->SetPosition(D3DXVECTOR3((i % 50) * kSpacing, (i / 50) * kSpacing, 0));
            D3DXQUATERNION turn;
            const D3DXVECTOR3 z(0, 0, 1);
            D3DXQuaternionRotationAxis(&turn, &z, Unit() * 6.28f);
            object->SetOrientation(turn);
            for (int b = 0; b < kBoxesPerObject; ++b) {
                CPBox box(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0.3f + Unit() * 0.4f, 0.3f + Unit() * 0.4f, 0.5f));
                D3DXMATRIX local;
                D3DXMatrixTranslation(&local, Unit() * 1.5f - 0.75f, Unit() * 1.5f - 0.75f, 0.5f);
                box.SetLocal(local);
                object->CollisionBoxes.push_back(box);
            }
            root->AddChild(object);
        }
        root->UpdateTransform();
        for (int r = 0; r < kRays; ++r) {
            const float angle = Unit() * 6.2831853f;
            rays.push_back({D3DXVECTOR3(Unit() * 200, Unit() * 160, 0.5f),
                            D3DXVECTOR3(std::cos(angle), std::sin(angle), 0.0f)});
        }
    }
    ~Level() {
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) it->reset();
    }
};

// One object as a plain record: its collision bounds and its boxes' place in the box array.
struct PlainObject {
    float min[3], max[3];
    int first, count;
};

struct PlainLevel {
    std::vector<PlainObject> objects;
    std::vector<PlainRay::Box> boxes;

    explicit PlainLevel(const CPGameObject& root) {
        for (const auto& child : root.GetChildren()) {
            PlainObject object{};
            for (int k = 0; k < 3; ++k) {
                object.min[k] = (&child->CollisionBounds.Min.x)[k];
                object.max[k] = (&child->CollisionBounds.Max.x)[k];
            }
            object.first = static_cast<int>(boxes.size());
            object.count = static_cast<int>(child->CollisionBoxes.size());
            for (const CPBox& box : child->CollisionBoxes) boxes.push_back(PlainRay::FromEngineBox(box));
            objects.push_back(object);
        }
    }

    // The nearest hit within length and its object's index (-1: none).
    float Pick(const Ray& ray, float length, int& hitObject) const {
        const PlainRay::Ray plain(ray.origin, ray.direction);
        float distance = length;
        hitObject = -1;
        for (size_t i = 0; i < objects.size(); ++i) {
            const PlainObject& object = objects[i];
            if (!PlainRay::SegmentMeets(object.min, object.max, plain, distance)) continue;
            for (int b = object.first; b < object.first + object.count; ++b) {
                const float before = distance;
                PlainRay::HitBox(boxes[static_cast<size_t>(b)], plain, distance);
                if (distance != before) hitObject = static_cast<int>(i);
            }
        }
        return distance;
    }
};

float EnginePick(const Level& level, const Ray& ray, float length, const CPGameObject*& hitObject) {
    CPPickInfo pick;
    pick.Origin = ray.origin;
    pick.Direction = ray.direction;
    pick.Distance = length;
    level.root->RayPick(pick);
    hitObject = pick.Object.Get();
    return pick.Distance;
}

// Every ray hits the same object on both sides, at the same distance but for rounding.
bool SameHits(const Level& level, const PlainLevel& plain, float length) {
    for (const Ray& ray : level.rays) {
        const CPGameObject* engineObject = nullptr;
        int plainObject = -1;
        const float engine = EnginePick(level, ray, length, engineObject);
        const float other = plain.Pick(ray, length, plainObject);
        const CPGameObject* expected =
            plainObject >= 0 ? level.root->GetChildren()[static_cast<size_t>(plainObject)].Get() : nullptr;
        if (engineObject != expected || std::fabs(engine - other) > 1e-3f) return false;
    }
    return true;
}

void BM_RayPick(benchmark::State& state) {
    Level level;
    const PlainLevel plain(*level.root);
    const float length = 60.0f;
    float engineSum = 0.0f, plainSum = 0.0f;
    RunAgainstBaseline(
        state,
        [&] {
            const CPGameObject* hit = nullptr;
            for (const Ray& ray : level.rays) engineSum += EnginePick(level, ray, length, hit);
            benchmark::DoNotOptimize(engineSum);
            benchmark::DoNotOptimize(hit);
        },
        [&] {
            int hit = -1;
            for (const Ray& ray : level.rays) plainSum += plain.Pick(ray, length, hit);
            benchmark::DoNotOptimize(plainSum);
            benchmark::DoNotOptimize(hit);
        });
    if (!SameHits(level, plain, length)) state.SkipWithError("engine and baseline found different hits");
    state.SetItemsProcessed(state.iterations() * kRays);
    state.counters["boxes"] = kObjects * kBoxesPerObject;
}
BENCHMARK(BM_RayPick)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
