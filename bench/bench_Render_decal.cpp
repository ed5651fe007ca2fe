// Shadow decal cost per car and frame: ProjectDecal over a list of 1000 terrain triangles, as
// the physics world's terrain query leaves it (whole grid cells, so triangles repeat), against
// a plain baseline doing the same work the straightforward way: the same copy with duplicates
// found by a linear search over the triangles already written.
#include "Render/CPRender.h"
#include "Render/CPRenderObject.h"
#include "bench/BaselineRatio.h"
#include "scene/CPGameObject.h"
#include "scene/CPPhysicData.h"
#include "scene/CPPhysicScene.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

// 25 vertices a side make 24 x 24 cells of two triangles each, 1152 triangles, so every index the
// list below uses (0 to 599) is a real triangle.
constexpr int GridSide = 25;       // vertices per side of the terrain patch
constexpr int ListLength = 1000;   // the query's limit
// 60 percent of 1000 gives 600 distinct triangles; the remaining 400 entries repeat some of them.
constexpr int DistinctShare = 60;  // percent of the list that is new triangles

// Owns the terrain world, the shadow object, its decal mesh and its physics data. The world is
// installed as CPPhysicScene::Current until the destructor clears it.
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
                // Heights step 0, 0.1, 0.2 with x % 3, so the terrain is not flat and the lifted
                // decal heights differ from vertex to vertex.
                positions.emplace_back(x * 0.5f - 6.0f, y * 0.5f - 6.0f, 0.1f * static_cast<float>(x % 3));
            }
        }
        std::vector<uint16_t> indices;
        for (int y = 0; y + 1 < GridSide; ++y) {
            for (int x = 0; x + 1 < GridSide; ++x) {
                // a, b, c and d are the cell's corners. The triangles a-b-c and b-d-c split it,
                // and the largest index, 624, fits in uint16_t.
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
            // Entries past 600 wrap onto earlier triangles: i = 600 gives 4200 % 600 = 0, and i =
            // 601 gives 4207 % 600 = 7.
            list[static_cast<size_t>(i)] = i < distinct ? i : (i * 7) % distinct;
        }
        // After the rotation the list runs 300..599, then the 400 repeats, then 0..299, so some
        // repeats come before the triangle's own first entry.
        std::rotate(list.begin(), list.begin() + 300, list.end());
        physics->TerrainList.Assign(list);
        D3DXMatrixRotationZ(&carWorld, 0.3f);
    }
    // RenderObject is cleared before the decal is deleted, so the shadow never points at a freed
    // mesh.
    ~Scene() {
        shadow.RenderObject = nullptr;
        delete decal;
        delete physics;
        CPPhysicScene::Current = nullptr;
    }
};

// The same decal with the fitted frame of the car's footprint and a linear duplicate search.
void PlainDecal(Scene& scene, std::vector<CPVertex>& out) {
    const D3DXMATRIX& m = scene.carWorld;
    const D3DXVECTOR3 corners[3] = {D3DXVECTOR3(-1.1f, -2.1f, -0.5f), D3DXVECTOR3(1.1f, -2.1f, -0.5f),
                                    D3DXVECTOR3(-1.1f, 2.1f, -0.5f)};
    D3DXVECTOR3 placed[3];
    D3DXVec3TransformCoordArray(placed, sizeof(D3DXVECTOR3), corners, sizeof(D3DXVECTOR3), &m, 3);
    // The rows hold the footprint's two edges from corner 0 and corner 0 as translation. Its
    // inverse maps corner 0 to (0,0), corner 1 to (1,0) and corner 2 to (0,1). The corners are the
    // bounds widened by 0.1: ±1.1 and ±2.1.
    const D3DXMATRIX frame(placed[1].x - placed[0].x, placed[1].y - placed[0].y, 0, 0, placed[2].x - placed[0].x,
                           placed[2].y - placed[0].y, 0, 0, 0, 0, 1, 0, placed[0].x, placed[0].y, 0, 1);
    D3DXMATRIX toFrame;
    D3DXMatrixInverse(&toFrame, nullptr, &frame);
    out.clear();
    std::vector<std::array<int32_t, 3>> written;
    const auto triangles = scene.world.GetTerrain().GetTriangles();
    const auto points = scene.world.GetTerrain().GetVertices();
    const auto list = scene.physics->TerrainList.Triangles();
    for (size_t i = 0; i < list.size(); ++i) {
        std::array<int32_t, 3> key;
        std::copy_n(triangles[static_cast<size_t>(list[i])].Vertices, 3, key.begin());
        // Sorting makes the same triangle match whatever its vertex order. The search over written
        // makes the baseline quadratic in the number of distinct triangles.
        std::sort(key.begin(), key.end());
        if (std::find(written.begin(), written.end(), key) != written.end()) {
            continue;
        }
        written.push_back(key);
        for (int32_t corner : triangles[static_cast<size_t>(list[i])].Vertices) {
            const auto& p = points[static_cast<size_t>(corner)];
            const D3DXVECTOR2 ground(p.x, p.y);
            D3DXVECTOR2 st;
            D3DXVec2TransformCoord(&st, &ground, &toFrame);
            CPVertex v;
            // Each vertex is raised 0.03 above the ground, and the lifted vertices use an up
            // normal and white colour.
            v.Position = D3DXVECTOR3(p.x, p.y, p.z + 0.03f);
            v.Normal = D3DXVECTOR3(0, 0, 1);
            v.Diffuse = 0xFFFFFFFF;
            v.U = st.x;
            v.V = st.y;
            out.push_back(v);
        }
    }
}

void BM_ProjectDecal1000(benchmark::State& state) {
    Scene scene;
    CPRender render;
    std::vector<CPVertex> plain;
    RunAgainstBaseline(
        state,
        [&] {
            // The first lambda is the engine's projection, the second the plain baseline.
            // DoNotOptimize keeps each result from being optimised away.
            render.ProjectDecal(CPtr<CPGameObject>(&scene.shadow), &scene.carWorld, CPtr<CPPhysicData>(scene.physics));
            benchmark::DoNotOptimize(scene.decal->Vertices.data());
        },
        [&] {
            PlainDecal(scene, plain);
            benchmark::DoNotOptimize(plain.data());
        });
    // Only the vertex counts are compared. The baseline writes 600 triangles, 1800 vertices.
    if (scene.decal->Vertices.size() != plain.size()) {
        state.SkipWithError("the decal and the baseline differ");
    }
    state.counters["triangles"] = static_cast<double>(scene.decal->Vertices.size() / 3);
}
// With UseManualTime the reported time is the time set manually during the run, not wall time.
BENCHMARK(BM_ProjectDecal1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
