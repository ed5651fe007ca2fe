// The terrain grid's build against its rule written plainly: each triangle tested with
// CellOverlapsTriangle against every cell of the block around the cells of its vertices (the
// last row and column never), the cells' lists in triangle order. Triangles of every size, on
// and off the grid's lines, degenerate ones, and a terrain far from the origin where the cell
// corners round; the sample track's road as a level load builds it.
#include "LevelFixture.h"
#include "PhysicWorldFixture.h"
#include "scene/Predicates2D.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using namespace PhysicWorldFixture;

namespace {

using TerrainGridBuildTest = WorldTest;

D3DXVECTOR3 P(float x, float y, float z = 0.0f) { return D3DXVECTOR3(x, y, z); }

// Pseudo-random numbers of the test's own, in [0, 1).
struct Lcg {
    uint32_t state = 2024;
    float Next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f;
    }
};

// The lists the rule gives, per cell (column-major, as the grid's cells).
std::vector<std::vector<int32_t>> PlainLists(const CPPhysicScene& world, const TerrainMesh& mesh) {
    std::vector<std::vector<int32_t>> lists(static_cast<size_t>(world.GetTerrain().GetGridWidth()) * static_cast<size_t>(world.GetTerrain().GetGridHeight()));
    const float ox = world.GetTerrain().GetGridOrigin().x, oy = world.GetTerrain().GetGridOrigin().y, oz = world.GetTerrain().GetGridOrigin().z;
    auto finite = [](const D3DXVECTOR3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); };
    for (size_t t = 0; t + 2 < mesh.Indices.size(); t += 3) {
        const uint16_t* corner = &mesh.Indices[t];
        if (corner[0] >= mesh.Positions.size() || corner[1] >= mesh.Positions.size() ||
            corner[2] >= mesh.Positions.size()) {
            continue;
        }
        const D3DXVECTOR3 &t0 = mesh.Positions[corner[0]], &t1 = mesh.Positions[corner[1]], &t2 = mesh.Positions[corner[2]];
        if (!finite(t0) || !finite(t1) || !finite(t2)) {
            continue;
        }
        const D3DXVECTOR2 c0 = world.GetTerrain().GetCell(t0), c1 = world.GetTerrain().GetCell(t1), c2 = world.GetTerrain().GetCell(t2);
        const int32_t firstX = std::max(static_cast<int32_t>(std::min({c0.x, c1.x, c2.x})) - 1, 0);
        const int32_t endX = std::min(world.GetTerrain().GetGridWidth() - 1, static_cast<int32_t>(std::max({c0.x, c1.x, c2.x})) + 1);
        const int32_t firstY = std::max(static_cast<int32_t>(std::min({c0.y, c1.y, c2.y})) - 1, 0);
        const int32_t endY = std::min(world.GetTerrain().GetGridHeight() - 1, static_cast<int32_t>(std::max({c0.y, c1.y, c2.y})) + 1);
        for (int32_t x = firstX; x < endX; ++x) {
            for (int32_t y = firstY; y < endY; ++y) {
                const float x0 = ox + 4.0f * static_cast<float>(x), x1 = ox + 4.0f * static_cast<float>(x + 1);
                const float y0 = oy + 4.0f * static_cast<float>(y), y1 = oy + 4.0f * static_cast<float>(y + 1);
                if (CellOverlapsTriangle(P(x0, y0, oz), P(x1, y0, oz), P(x0, y1, oz), P(x1, y1, oz), t0, t1, t2)) {
                    lists[static_cast<size_t>(x) * static_cast<size_t>(world.GetTerrain().GetGridHeight()) + static_cast<size_t>(y)]
                        .push_back(static_cast<int32_t>(t / 3));
                }
            }
        }
    }
    return lists;
}

void ExpectPlainLists(const CPPhysicScene& world, const TerrainMesh& mesh) {
    const std::vector<std::vector<int32_t>> expected = PlainLists(world, mesh);
    ASSERT_EQ(world.GetTerrain().GetGridCellCount(), expected.size());
    size_t total = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        const CPGridCell cell = world.GetTerrain().GetGridCell(i);
        const std::vector<int32_t> listed(cell.Triangles.begin(), cell.Triangles.end());
        EXPECT_EQ(cell.Count, static_cast<int32_t>(listed.size()));
        EXPECT_EQ(listed, expected[i]) << "cell " << i / static_cast<size_t>(world.GetTerrain().GetGridHeight()) << ","
                                       << i % static_cast<size_t>(world.GetTerrain().GetGridHeight());
        total += expected[i].size();
    }
    EXPECT_EQ(world.GetTerrain().GetEntries().size(), total);
    // The lists lie one after another in cell order; an empty cell's points nowhere.
    size_t offset = 0;
    for (size_t i = 0; i < world.GetTerrain().GetGridCellCount(); ++i) {
        const CPGridCell cell = world.GetTerrain().GetGridCell(i);
        EXPECT_EQ(cell.Triangles.data(), cell.Triangles.empty() ? nullptr : world.GetTerrain().GetEntries().data() + offset);
        offset += cell.Triangles.size();
    }
}

void AddTriangle(TerrainMesh& mesh, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
    const auto base = static_cast<uint16_t>(mesh.Positions.size());
    mesh.Positions.insert(mesh.Positions.end(), {a, b, c});
    mesh.Indices.insert(mesh.Indices.end(),
                        {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2)});
}

// Triangles around (cx, cy) of every size, some with their vertices on the grid's lines
// (`lattice` apart from `origin`), some degenerate.
TerrainMesh RandomTriangles(Lcg& random, float cx, float cy, float origin, int count) {
    TerrainMesh mesh;
    // Fixes the grid's origin at (origin, origin).
    AddTriangle(mesh, P(origin, origin), P(origin + 1.0f, origin), P(origin, origin + 1.0f));
    const float scales[] = {0.01f, 0.7f, 4.0f, 9.0f, 23.0f, 70.0f};
    const float lattices[] = {4.0f, 2.0f, 1.0f};
    for (int i = 0; i < count; ++i) {
        const float scale = scales[i % 6];
        const D3DXVECTOR3 centre(cx + (random.Next() - 0.5f) * 200.0f, cy + (random.Next() - 0.5f) * 200.0f, 0.0f);
        D3DXVECTOR3 v[3];
        for (D3DXVECTOR3& p : v) {
            p = P(centre.x + (random.Next() - 0.5f) * scale, centre.y + (random.Next() - 0.5f) * scale, random.Next());
        }
        switch (i % 7) {
            case 1:
            case 2: {  // on the grid's lines, or on finer lines through the cells
                const float step = lattices[(i / 7) % 3];
                for (D3DXVECTOR3& p : v) {
                    p.x = origin + step * std::round((p.x - origin) / step);
                    p.y = origin + step * std::round((p.y - origin) / step);
                }
                break;
            }
            case 3:  // a line, along an axis or not
                v[2] = (i / 7) % 2 == 0 ? P(v[0].x, v[1].y) : v[0] + (v[1] - v[0]) * 0.5f;
                break;
            case 4:  // two or three vertices in one place
                v[1] = v[0];
                if ((i / 7) % 2 == 0) v[2] = v[0];
                break;
            case 5:  // an edge along a grid line
                v[1].y = v[0].y = origin + 4.0f * std::round((v[0].y - origin) / 4.0f);
                break;
            default:
                break;
        }
        AddTriangle(mesh, v[0], v[1], v[2]);
    }
    return mesh;
}

}  // namespace

TEST_F(TerrainGridBuildTest, RandomTrianglesEnterTheCellsTheRuleGives) {
    Lcg random;
    const TerrainMesh mesh = RandomTriangles(random, 0.0f, 0.0f, -120.0f, 4000);
    Build(mesh);
    ExpectPlainLists(*world, mesh);
}

TEST_F(TerrainGridBuildTest, FarFromTheOriginTheRoundedCornersDecide) {
    // Around 3 km out the cell corners are rounded to a quarter of a millimetre.
    Lcg random;
    const TerrainMesh mesh = RandomTriangles(random, 3000.3f, -2700.7f, -2900.1f, 3000);
    Build(mesh);
    ExpectPlainLists(*world, mesh);
}

TEST_F(TerrainGridBuildTest, ARoadOfBigSquaresOnTheGridLines) {
    const TerrainMesh mesh = MakeTerrain(16, 20.0f, -160.0f, -160.0f, [](float, float) { return 0.0f; });
    Build(mesh);
    ExpectPlainLists(*world, mesh);
}

TEST_F(TerrainGridBuildTest, SliversThatOnlyCrossCellsEnterThem) {
    // Long thin triangles at every angle: many cells hold no corner of them and none of their
    // vertices, so only an edge crossing a cell's side decides.
    Lcg random;
    TerrainMesh mesh;
    AddTriangle(mesh, P(-120.0f, -120.0f), P(-119.0f, -120.0f), P(-120.0f, -119.0f));
    for (int i = 0; i < 3000; ++i) {
        const D3DXVECTOR3 a(-100.0f + 200.0f * random.Next(), -100.0f + 200.0f * random.Next(), 0.0f);
        const float angle = 6.2831853f * random.Next();
        const float length = 5.0f + 40.0f * random.Next();
        const float width = (i % 3 == 0 ? 0.001f : 0.3f) * random.Next();
        const D3DXVECTOR3 b = a + P(length * std::cos(angle), length * std::sin(angle));
        const D3DXVECTOR3 c = a + P(length * std::cos(angle) - width * std::sin(angle),
                                    length * std::sin(angle) + width * std::cos(angle));
        AddTriangle(mesh, a, b, c);
    }
    Build(mesh);
    ExpectPlainLists(*world, mesh);
}

TEST_F(TerrainGridBuildTest, DamagedTrianglesEnterNoCell) {
    Lcg random;
    TerrainMesh mesh = RandomTriangles(random, 0.0f, 0.0f, -120.0f, 200);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    AddTriangle(mesh, P(nan, 0.0f), P(1.0f, 1.0f), P(2.0f, 0.0f));
    AddTriangle(mesh, P(0.0f, 0.0f), P(infinity, 1.0f), P(2.0f, 0.0f));
    AddTriangle(mesh, P(0.0f, 0.0f), P(1.0f, 1.0f), P(2.0f, 0.0f, -infinity));
    mesh.Indices.insert(mesh.Indices.end(), {0, 1, 60000, 2, 3, 4});
    Build(mesh);
    ExpectPlainLists(*world, mesh);
}

TEST_F(TerrainGridBuildTest, AwkwardTrianglesEnterTheCellsTheRuleGives) {
    // Near and far from the origin: on a cell's side, through a corner, along a line, a dot,
    // tiny and huge ones, and slivers about as thin as the build still narrows its rows for,
    // each at every quarter turn and mirrored.
    for (const float origin : {-120.0f, -2900.1f}) {
        TerrainMesh mesh;
        AddTriangle(mesh, P(origin, origin), P(origin + 1.0f, origin), P(origin, origin + 1.0f));
        const float o = origin + 40.0f;  // on the grid's lines
        const D3DXVECTOR3 shapes[][3] = {
            {P(0, 0), P(8, 0), P(0, 8)},               // legs on the lines
            {P(0, 0), P(8, 8), P(0, 8)},               // the diagonal through the corners
            {P(4, 4), P(12, 4.5f), P(6, 10)},          // a vertex on a corner
            {P(3, 4), P(9, 4), P(5, 7)},               // an edge on a side
            {P(1, 1), P(9, 1), P(17, 1)},              // a line along a side
            {P(1, 1), P(5, 5), P(9, 9)},               // a line through corners
            {P(4, 4), P(4, 4), P(4, 4)},               // a dot on a corner
            {P(2, 3), P(2, 3), P(2, 3)},               // a dot in a cell
            {P(4, 4), P(4.0001f, 4), P(4, 4.0001f)},   // tiny, on a corner
            {P(1.5f, 1.5f), P(1.5001f, 1.5f), P(1.5f, 1.5001f)},
            {P(-30, -30), P(90, -25), P(10, 95)},      // huge
            {P(0.01f, 0.02f), P(39.9f, 4.1f), P(3.9f, 38.7f)},
            {P(0, 0), P(40, 1), P(40, 3)},             // slivers near the narrowing's limits
            {P(0, 0), P(40, 1), P(40, 2.1f)},
            {P(0, 0), P(40, 1), P(40, 1.9f)},
            {P(0.3f, 0.7f), P(37.1f, 29.3f), P(36.0f, 31.0f)},
            {P(0.5f, 0.5f), P(30.5f, 30.5f), P(30.4f, 30.6f)},
            {P(3.999f, 0), P(4.001f, 20), P(4.0f, 40)},  // almost along a line
        };
        for (const auto& shape : shapes) {
            for (int turn = 0; turn < 8; ++turn) {
                D3DXVECTOR3 v[3];
                for (int k = 0; k < 3; ++k) {
                    float x = shape[k].x, y = shape[k].y;
                    for (int q = 0; q < turn % 4; ++q) {
                        const float r = x;
                        x = -y;
                        y = r;
                    }
                    v[k] = P(o + 60.0f + x, o + 60.0f + y);
                }
                if (turn >= 4) {
                    std::swap(v[1], v[2]);  // the other way round
                }
                AddTriangle(mesh, v[0], v[1], v[2]);
            }
        }
        Build(mesh);
        ExpectPlainLists(*world, mesh);
    }
}

TEST_F(TerrainGridBuildTest, ManyRandomSliversAndSmallTrianglesAtTheNarrowingsLimits) {
    // Triangles whose thinness and size straddle the bounds past which the build narrows its
    // rows, over a field of cells, near and far from the origin.
    for (const float origin : {-200.0f, 4000.3f}) {
        Lcg random;
        TerrainMesh mesh;
        AddTriangle(mesh, P(origin, origin), P(origin + 1.0f, origin), P(origin, origin + 1.0f));
        for (int i = 0; i < 6000; ++i) {
            const D3DXVECTOR3 a(origin + 20.0f + 160.0f * random.Next(), origin + 20.0f + 160.0f * random.Next(), 0.0f);
            const float angle = 6.2831853f * random.Next();
            const float length = (i % 2 == 0 ? 0.5f : 6.0f) + 30.0f * random.Next();
            // 2A / L^2 from about 1/200 to 1/4
            const float width = length * (0.005f + 0.25f * random.Next() * random.Next());
            const float along = length * random.Next();
            const D3DXVECTOR3 b = a + P(length * std::cos(angle), length * std::sin(angle));
            const D3DXVECTOR3 c = a + P(along * std::cos(angle) - width * std::sin(angle),
                                        along * std::sin(angle) + width * std::cos(angle));
            if (i % 3 == 0) {
                AddTriangle(mesh, a, c, b);
            } else {
                AddTriangle(mesh, a, b, c);
            }
        }
        Build(mesh);
        ExpectPlainLists(*world, mesh);
    }
}

using TerrainGridLevelTest = LevelFixture::LevelTest;

TEST_F(TerrainGridLevelTest, TheSampleTracksRoadEntersTheCellsTheRuleGives) {
    // The shipped track is the test level: its road's grid as the load builds it.
    LoadLevel();  // the host deletes it
    ASSERT_TRUE(loaded);
    ASSERT_NE(CPPhysicScene::Current, nullptr);
    const CPPhysicScene& scene = *CPPhysicScene::Current;
    TerrainMesh mesh;
    for (const RbVector& v : scene.GetTerrain().GetVertices()) {
        mesh.Positions.push_back(P(v.x, v.y, v.z));
    }
    for (const RbTerrainTriangle& t : scene.GetTerrain().GetTriangles()) {
        for (const int32_t v : t.Vertices) {
            mesh.Indices.push_back(static_cast<uint16_t>(v));
        }
    }
    ASSERT_GT(mesh.Indices.size(), 1000u);
    ExpectPlainLists(scene, mesh);
}
