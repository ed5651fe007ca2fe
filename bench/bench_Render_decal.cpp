// Shadow decal cost per car and frame: ProjectDecal over a list of 1000 terrain triangles, as
// the physics world's terrain query leaves it (whole grid cells, so triangles repeat), against
// a plain program doing the same work: each triangle once (duplicates found by a sort of their
// corner numbers), its vertices with their texture coordinates, indices and the world copy.
#include "Render/CPRender.h"
#include "Render/CPRenderObject.h"
#include "bench/BaselineRatio.h"
#include "scene/CPGameObject.h"
#include "scene/CPPhysicData.h"
#include "scene/CPPhysicScene.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int GridSide = 25;       // vertices per side of the terrain patch
constexpr int ListLength = 1000;   // the query's limit
constexpr int DistinctShare = 60;  // percent of the list that is new triangles

struct Scene {
    CPPhysicScene world;
    CPGameObject shadow{"shadow"};
    CPRenderObject* decal = nullptr;
    CPPhysicData* physics = nullptr;
    D3DXMATRIX carWorld;

    Scene() {
        CPPhysicScene::Current = &world;
        decal = new CPRenderObject(&shadow);
        shadow.RenderObject = decal;
        shadow.RenderKind = CPGameObject::RenderMesh;
        shadow.CollisionBounds.Min = D3DXVECTOR3(-1.0f, -2.0f, -0.5f);
        shadow.CollisionBounds.Max = D3DXVECTOR3(1.0f, 2.0f, 0.5f);
        shadow.CollisionBounds.UpdateCentre();
        physics = new CPPhysicData(&shadow);
        std::vector<D3DXVECTOR3> positions;
        for (int y = 0; y < GridSide; ++y) {
            for (int x = 0; x < GridSide; ++x) {
                positions.emplace_back(x * 0.5f - 6.0f, y * 0.5f - 6.0f, 0.1f * static_cast<float>(x % 3));
            }
        }
        std::vector<uint16_t> indices;
        for (int y = 0; y + 1 < GridSide; ++y) {
            for (int x = 0; x + 1 < GridSide; ++x) {
                const auto a = static_cast<uint16_t>(y * GridSide + x), b = static_cast<uint16_t>(a + 1),
                           c = static_cast<uint16_t>(a + GridSide), d = static_cast<uint16_t>(c + 1);
                indices.insert(indices.end(), {a, b, c, b, d, c});
            }
        }
        world.BuildTriangleGrid(positions, indices.data(), indices.size());
        // 600 distinct triangles, then 400 repeats spread through the list.
        const int distinct = ListLength * DistinctShare / 100;
        std::vector<int32_t> list(ListLength);
        for (int i = 0; i < ListLength; ++i) {
            list[static_cast<size_t>(i)] = i < distinct ? i : (i * 7) % distinct;
        }
        std::rotate(list.begin(), list.begin() + 300, list.end());
        physics->TerrainList.Assign(list);
        D3DXMatrixRotationZ(&carWorld, 0.3f);
    }
    ~Scene() {
        shadow.RenderObject = nullptr;
        delete decal;
        delete physics;
        CPPhysicScene::Current = nullptr;
    }
};

// The plain program's decal: the rectangle under the car with its margin as the texture's
// frame, each listed triangle once (duplicates found by sorting their sorted corner numbers,
// the first in list order kept), three vertices and indices a triangle and the world copy.
struct PlainDecal {
    std::vector<CPVertex> vertices;
    std::vector<CPVertex> worldVertices;
    std::vector<uint16_t> indices;
    // Per listed triangle: its sorted corners and its place in the list; and whether it is kept.
    std::vector<std::pair<std::array<int32_t, 3>, int32_t>> keys;
    std::vector<uint8_t> keep;

    void Build(const Scene& scene) {
        const D3DXMATRIX& m = scene.carWorld;
        // The footprint's corners (half extents 1, 2, 0.5, margin 0.1) on the ground.
        const D3DXVECTOR3 corners[3] = {D3DXVECTOR3(-1.1f, -2.1f, -0.5f), D3DXVECTOR3(1.1f, -2.1f, -0.5f),
                                        D3DXVECTOR3(-1.1f, 2.1f, -0.5f)};
        D3DXVECTOR3 placed[3];
        D3DXVec3TransformCoordArray(placed, sizeof(D3DXVECTOR3), corners, sizeof(D3DXVECTOR3), &m, 3);
        const D3DXMATRIX frame(placed[1].x - placed[0].x, placed[1].y - placed[0].y, 0, 0, placed[2].x - placed[0].x,
                               placed[2].y - placed[0].y, 0, 0, 0, 0, 1, 0, placed[0].x, placed[0].y, 0, 1);
        D3DXMATRIX toFrame;
        D3DXMatrixInverse(&toFrame, nullptr, &frame);
        const auto triangles = scene.world.GetTerrain().GetTriangles();
        const auto points = scene.world.GetTerrain().GetVertices();
        const auto list = scene.physics->TerrainList.Triangles();
        const auto count = static_cast<int32_t>(list.size());
        const int32_t* listed = list.data();
        keys.clear();
        keep.assign(static_cast<size_t>(count), 0);
        for (int32_t i = 0; i < count; ++i) {
            std::array<int32_t, 3> key;
            std::copy_n(triangles[static_cast<size_t>(listed[i])].Vertices, 3, key.begin());
            std::sort(key.begin(), key.end());
            keys.emplace_back(key, i);
        }
        std::sort(keys.begin(), keys.end());
        for (size_t k = 0; k < keys.size(); ++k) {
            if (k == 0 || keys[k].first != keys[k - 1].first) keep[static_cast<size_t>(keys[k].second)] = 1;
        }
        vertices.clear();
        indices.clear();
        for (int32_t i = 0; i < count; ++i) {
            if (keep[static_cast<size_t>(i)] == 0) continue;
            for (int32_t corner : triangles[static_cast<size_t>(listed[i])].Vertices) {
                const auto& p = points[static_cast<size_t>(corner)];
                const D3DXVECTOR2 ground(p.x, p.y);
                D3DXVECTOR2 st;
                D3DXVec2TransformCoord(&st, &ground, &toFrame);
                CPVertex v;
                v.Position = D3DXVECTOR3(p.x, p.y, p.z + 0.03f);
                v.Normal = D3DXVECTOR3(0, 0, 1);
                v.Diffuse = 0xFFFFFFFF;
                v.U = st.x;
                v.V = st.y;
                indices.push_back(static_cast<uint16_t>(vertices.size()));
                vertices.push_back(v);
            }
        }
        worldVertices = vertices;
    }
};

// The same triangles, indices and world copy; the texture coordinates within rounding (the
// engine fits its frame another way).
bool SameDecal(const CPRenderObject& decal, const PlainDecal& plain) {
    if (decal.Vertices.size() != plain.vertices.size() || decal.Indices != plain.indices ||
        decal.WorldVertices.size() != plain.worldVertices.size()) {
        return false;
    }
    for (size_t i = 0; i < plain.vertices.size(); ++i) {
        const CPVertex& a = decal.Vertices[i];
        const CPVertex& b = plain.vertices[i];
        if (a.Position != b.Position || std::fabs(a.U - b.U) > 1e-4f || std::fabs(a.V - b.V) > 1e-4f ||
            std::memcmp(&decal.WorldVertices[i], &a, sizeof(CPVertex)) != 0 ||
            std::memcmp(&plain.worldVertices[i], &b, sizeof(CPVertex)) != 0) {
            return false;
        }
    }
    return true;
}

void BM_ProjectDecal1000(benchmark::State& state) {
    Scene scene;
    CPRender render;
    PlainDecal plain;
    RunAgainstBaseline(
        state,
        [&] {
            render.ProjectDecal(CPtr<CPGameObject>(&scene.shadow), &scene.carWorld, CPtr<CPPhysicData>(scene.physics));
            benchmark::DoNotOptimize(scene.decal->Vertices.data());
        },
        [&] {
            plain.Build(scene);
            benchmark::DoNotOptimize(plain.worldVertices.data());
        });
    if (!SameDecal(*scene.decal, plain)) {
        state.SkipWithError("the decal and the baseline differ");
    }
    state.counters["triangles"] = static_cast<double>(scene.decal->Vertices.size() / 3);
}
BENCHMARK(BM_ProjectDecal1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
