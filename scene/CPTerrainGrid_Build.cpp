// The terrain grid's build, in named steps: the bounds and the grid's size, the candidate block
// of each triangle, the cells each triangle overlaps (CPTerrainGrid_Cells.cpp), then the lists
// laid out by a counting sort of the cells found. A build is the only writer of the grid's
// arrays: it bumps the revision and tells the simulator.
#include "scene/CPTerrainGrid.h"

#include "physics/RbBody.h"
#include "physics/RbSimulator.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float InverseCellSize = 0.25f;
// A bigger grid than this per axis (a terrain some 32 km across, or damaged positions) is cut
// to it; points beyond fall into the edge cells.
constexpr int32_t MaxGridCells = 8192;

bool Finite(const D3DXVECTOR3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Cell count along an axis spanning `extent` metres.
int32_t CellsFor(float extent) {
    const float cells = std::ceil(extent * InverseCellSize);
    if (!(cells < static_cast<float>(MaxGridCells - CPTerrainGrid::GridMargin))) {
        return MaxGridCells;
    }
    return static_cast<int32_t>(cells) + CPTerrainGrid::GridMargin;
}

}  // namespace

void CPTerrainGrid::Build(const std::vector<D3DXVECTOR3>& positions, const uint16_t* indices, size_t indexCount,
                          RbSimulator* simulator) {
    SetBounds(positions);
    const size_t triangleCount = indices != nullptr ? indexCount / 3 : 0;
    Triangles.assign(triangleCount, RbTerrainTriangle{});
    TriangleMarks.assign(triangleCount, 0);
    QueryMark = 0;
    std::vector<Block> blocks(triangleCount);
    size_t blockCells = 0;
    size_t blockRows = 0;
    FindBlocks(positions, indices, blocks, blockCells, blockRows);
    CellRuns runs;
    std::vector<uint64_t> shared;
    FindCells(positions, blocks, blockCells, blockRows, runs, shared);
    FillLists(runs, shared);
    GridRevision.Bump();
    TellSimulator(simulator);
}

// The vertices, the bounds of the finite ones (which hold the origin), and a grid over them
// with every cell's count 0.
void CPTerrainGrid::SetBounds(const std::vector<D3DXVECTOR3>& positions) {
    const size_t vertexCount = positions.size();
    Vertices.assign(vertexCount, RbVector{});
    D3DXVECTOR3 lower(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 upper(0.0f, 0.0f, 0.0f);
    for (size_t i = 0; i < vertexCount; ++i) {
        const D3DXVECTOR3& p = positions[i];
        Vertices[i] = RbVec(p.x, p.y, p.z);
        if (Finite(p)) {
            lower = D3DXVECTOR3(std::min(lower.x, p.x), std::min(lower.y, p.y), std::min(lower.z, p.z));
            upper = D3DXVECTOR3(std::max(upper.x, p.x), std::max(upper.y, p.y), std::max(upper.z, p.z));
        }
    }
    GridOrigin = RbVec(lower.x, lower.y, lower.z);
    GridWidth = CellsFor(upper.x - lower.x);
    GridHeight = CellsFor(upper.y - lower.y);
    // The cells' counts gather in GridStarts one place up (cell i's at i + 1), where FillLists
    // turns them into the lists' starts.
    const size_t gridCells = static_cast<size_t>(GridWidth) * static_cast<size_t>(GridHeight);
    GridStarts.assign(gridCells + 1, 0);
}

// The triangle records, and the candidate block of each triangle: the cells around the cells
// of its vertices, the last row and column left out; empty for a triangle that enters no cell.
// blockCells adds up the blocks' cells, blockRows is the most rows of corners of a block.
void CPTerrainGrid::FindBlocks(const std::vector<D3DXVECTOR3>& positions, const uint16_t* indices,
                               std::vector<Block>& blocks, size_t& blockCells, size_t& blockRows) {
    const size_t vertexCount = positions.size();
    const float originX = GridOrigin.x, originY = GridOrigin.y;
    // trunc(offset / 4) clamped to 0..count-1, as GetCell finds it.
    auto cell = [](float offset, int32_t count) { return static_cast<int32_t>(CellCoordinate(offset, count)); };
    for (size_t t = 0; t < blocks.size(); ++t) {
        const uint16_t* corner = indices + t * 3;
        if (corner[0] >= vertexCount || corner[1] >= vertexCount || corner[2] >= vertexCount) {
            continue;  // a damaged mesh: the simulator cannot check these indices itself
        }
        const D3DXVECTOR3& t0 = positions[corner[0]];
        const D3DXVECTOR3& t1 = positions[corner[1]];
        const D3DXVECTOR3& t2 = positions[corner[2]];
        if (!Finite(t0) || !Finite(t1) || !Finite(t2)) {
            continue;
        }
        RbTerrainTriangle& record = Triangles[t];
        record.Vertices[0] = corner[0];
        record.Vertices[1] = corner[1];
        record.Vertices[2] = corner[2];
        const int32_t x0 = cell(t0.x - originX, GridWidth), y0 = cell(t0.y - originY, GridHeight);
        const int32_t x1 = cell(t1.x - originX, GridWidth), y1 = cell(t1.y - originY, GridHeight);
        const int32_t x2 = cell(t2.x - originX, GridWidth), y2 = cell(t2.y - originY, GridHeight);
        const int32_t firstX = std::max(std::min({x0, x1, x2}) - 1, 0);
        const int32_t endX = std::min(GridWidth - 1, std::max({x0, x1, x2}) + 1);
        const int32_t firstY = std::max(std::min({y0, y1, y2}) - 1, 0);
        const int32_t endY = std::min(GridHeight - 1, std::max({y0, y1, y2}) + 1);
        if (firstX >= endX || firstY >= endY) {
            continue;
        }
        blocks[t] = Block{firstX, endX, firstY, endY};
        blockCells += static_cast<size_t>(endX - firstX) * static_cast<size_t>(endY - firstY);
        blockRows = std::max(blockRows, static_cast<size_t>(endY - firstY) + 1);
    }
}

// A counting sort by cell: the lists laid out one after another in cell order, then filled in
// triangle order, so each keeps it.
void CPTerrainGrid::FillLists(const CellRuns& runs, const std::vector<uint64_t>& shared) {
    // Each row of counts added up along x: every cell's count.
    for (size_t x = 1; x < static_cast<size_t>(GridWidth); ++x) {
        uint32_t* const column = GridStarts.data() + 1 + x * static_cast<size_t>(GridHeight);
        const uint32_t* const previous = column - GridHeight;
        for (size_t y = 0; y < static_cast<size_t>(GridHeight); ++y) {
            column[y] += previous[y];
        }
    }
    GridTriangles.resize(runs.EntryCount);
    GridShared.resize(runs.EntryCount);
    // Cell i's start goes to GridStarts[i + 1] and moves on as its list is filled, so it ends
    // where cell i + 1's list starts.
    uint32_t offset = 0;
    for (size_t i = 1; i < GridStarts.size(); ++i) {
        const uint32_t count = GridStarts[i];
        GridStarts[i] = offset;
        offset += count;
    }
    uint32_t* const slots = GridStarts.data() + 1;  // the next free entry per cell
    const size_t gridHeight = static_cast<size_t>(GridHeight);
    const uint32_t* const words = runs.Words.data();
    for (size_t t = 0; t + 1 < runs.Ends.size(); ++t) {
        const uint64_t marks = shared[t];
        uint64_t lanes = marks;
        for (size_t w = runs.Ends[t]; w < runs.Ends[t + 1]; w += 2) {
            size_t cell = words[w];
            for (uint32_t k = 0; k < words[w + 1]; ++k, cell += gridHeight) {
                const uint32_t slot = slots[cell]++;
                GridTriangles[slot] = static_cast<int32_t>(t);
                GridShared[slot] = marks == AllFar ? SharedFar : static_cast<uint16_t>(lanes);
                lanes >>= 16;
            }
        }
    }
}

// The simulator keeps a body's last answer while its box stays inside the box it asked for;
// after a build every body must ask again.
void CPTerrainGrid::TellSimulator(RbSimulator* simulator) {
    if (simulator == nullptr) {
        return;
    }
    simulator->TerrainChanged();
    for (int32_t kind = 0; kind < RbBodyListCount; ++kind) {
        for (RbBody* body = simulator->GetBodyList(static_cast<RbBodyListKind>(kind)).Head; body != nullptr;
             body = body->ListNext) {
            body->TerrainSlice = 0;
            body->TerrainTriangles = nullptr;
            body->TerrainVertices = nullptr;
        }
    }
}
