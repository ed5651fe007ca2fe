// The terrain grid's build against its rule written plainly: each triangle tested with
// CellOverlapsTriangle against every cell of the block around the cells of its vertices (the
// last row and column never), the cells' lists in triangle order. Triangles of every size, on
// and off the grid's lines, degenerate ones, and a terrain far from the origin where the cell
// corners round.
#include "PhysicWorldFixture.h"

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

// The lists the rule gives, per cell (column-major, as GridCells).
std::vector<std::vector<int32_t>> PlainLists(const CPPhysicWorld& world, const TerrainMesh& mesh) {
    std::vector<std::vector<int32_t>> lists(static_cast<size_t>(world.GridWidth) * static_cast<size_t>(world.GridHeight));
    const float ox = world.GridOrigin.x, oy = world.GridOrigin.y, oz = world.GridOrigin.z;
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
        const D3DXVECTOR2 c0 = world.GetCell(t0), c1 = world.GetCell(t1), c2 = world.GetCell(t2);
        const int32_t firstX = std::max(static_cast<int32_t>(std::min({c0.x, c1.x, c2.x})) - 1, 0);
        const int32_t endX = std::min(world.GridWidth - 1, static_cast<int32_t>(std::max({c0.x, c1.x, c2.x})) + 1);
        const int32_t firstY = std::max(static_cast<int32_t>(std::min({c0.y, c1.y, c2.y})) - 1, 0);
        const int32_t endY = std::min(world.GridHeight - 1, static_cast<int32_t>(std::max({c0.y, c1.y, c2.y})) + 1);
        for (int32_t x = firstX; x < endX; ++x) {
            for (int32_t y = firstY; y < endY; ++y) {
                const float x0 = ox + 4.0f * static_cast<float>(x), x1 = ox + 4.0f * static_cast<float>(x + 1);
                const float y0 = oy + 4.0f * static_cast<float>(y), y1 = oy + 4.0f * static_cast<float>(y + 1);
                if (CellOverlapsTriangle(P(x0, y0, oz), P(x1, y0, oz), P(x0, y1, oz), P(x1, y1, oz), t0, t1, t2)) {
                    lists[static_cast<size_t>(x) * static_cast<size_t>(world.GridHeight) + static_cast<size_t>(y)]
                        .push_back(static_cast<int32_t>(t / 3));
                }
            }
        }
    }
    return lists;
}

void ExpectPlainLists(const CPPhysicWorld& world, const TerrainMesh& mesh) {
    const std::vector<std::vector<int32_t>> expected = PlainLists(world, mesh);
    ASSERT_EQ(world.GridCells.size(), expected.size());
    size_t total = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        const CPGridCell& cell = world.GridCells[i];
        const std::vector<int32_t> listed(cell.Triangles.begin(), cell.Triangles.end());
        EXPECT_EQ(cell.Count, static_cast<int32_t>(listed.size()));
        EXPECT_EQ(listed, expected[i]) << "cell " << i / static_cast<size_t>(world.GridHeight) << ","
                                       << i % static_cast<size_t>(world.GridHeight);
        total += expected[i].size();
    }
    EXPECT_EQ(world.GridTriangles.size(), total);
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
