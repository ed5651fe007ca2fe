// The terrain as the physics world keeps it: a triangle soup (positions in world space, z up)
// sorted into a grid of 4 m x 4 m cells over x and y. A cell lists every triangle that
// overlaps it, so the candidates for a box are the triangles of the cells it covers.
//
// The grid owns every array of the terrain (vertices, triangle records, the cells' lists and
// the marks beside them) and lets others read them only: the one writer is Build, which
// bumps the grid's Revision and tells the simulator, whose bodies then ask again. A reader
// that keeps something made from the arrays keys it with GetKey().
//
// Files: CPTerrainGrid.cpp (cell lookups), CPTerrainGrid_Build.cpp (the build's steps),
// CPTerrainGrid_Cells.cpp (the cells of one triangle), CPTerrainGrid_Query.cpp (the body
// query and the height query). docs/TerrainGrid.md describes the design.
#pragma once

#include "core/Revision.h"
#include "physics/RbMath.h"
#include "physics/RbTerrain.h"
#include "platform/d3dx/D3DXMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

class CPTerrainList;
class RbSimulator;

// One grid cell: the numbers of the terrain triangles that overlap it, in triangle order.
// Count always equals Triangles.size(). The numbers live in the grid, so a cell is valid
// until the next build.
struct CPGridCell {
    int32_t Count = 0;
    std::span<const int32_t> Triangles;
};

class CPTerrainGrid {
public:
    static constexpr float CellSize = 4.0f;  // m
    static constexpr int32_t GridMargin = 10;  // extra cells along each axis

    // Makes the vertices, the triangles and the grid from world positions and a 16-bit
    // triangle list (a trailing partial triangle is dropped). A triangle with an index at or
    // beyond the vertex count keeps the record (-1, -1, -1) and enters no cell. The
    // simulator (when not null) forgets its bodies' terrain answers.
    void Build(const std::vector<D3DXVECTOR3>& positions, const uint16_t* indices, size_t indexCount,
               RbSimulator* simulator);

    // Terrain vertices in world space (fourth float 0) and triangles of vertex numbers.
    std::span<const RbVector> GetVertices() const { return Vertices; }
    std::span<const RbTerrainTriangle> GetTriangles() const { return Triangles; }
    int32_t GetVertexCount() const { return static_cast<int32_t>(Vertices.size()); }
    int32_t GetTriangleCount() const { return static_cast<int32_t>(Triangles.size()); }
    // What a cache made from the arrays remembers: a key that differs means another build.
    RevisionKey GetKey() const { return RevisionKey{this, GridStarts.size(), GridRevision.Value()}; }

    // Grid: GetGridWidth() columns of GetGridHeight() cells, cell (x, y) at index
    // x * GetGridHeight() + y, covering [o.x + 4x, o.x + 4(x + 1)] x [o.y + 4y, o.y + 4(y + 1)]
    // for o = GetGridOrigin(), the lower corner of the terrain's bounds (which hold the origin).
    const RbVector& GetGridOrigin() const { return GridOrigin; }
    int32_t GetGridWidth() const { return GridWidth; }
    int32_t GetGridHeight() const { return GridHeight; }
    // Every cell's list, one after another in cell order.
    std::span<const int32_t> GetEntries() const { return GridTriangles; }
    // Column and row of the cell under p, clamped to the grid, as floats.
    D3DXVECTOR2 GetCell(const D3DXVECTOR3& p) const;
    // The cell at column trunc(x), row trunc(y); an empty cell outside the grid.
    CPGridCell GetCellTriangles(const D3DXVECTOR2& cell) const;
    // Cell `index` of the grid; an empty cell past the grid.
    CPGridCell GetGridCell(size_t index) const;
    size_t GetGridCellCount() const { return GridStarts.empty() ? 0 : GridStarts.size() - 1; }
    bool CellHasTriangle(int32_t triangle, const D3DXVECTOR2& cell) const;

    // Height (z) of the terrain under p: the plane of the cell's triangle that covers p in x
    // and y (the one nearest p.z where several do); where none covers it, the z of the cell's
    // vertex nearest p; 0 over a cell without triangles.
    float GetHeight(const D3DXVECTOR3& p) const;
    // Refills the list with the triangles of the cells covering the box lower..upper grown by
    // one cell on each side, each triangle once, cells in the order of the query; the list
    // stops before the cell that would reach its capacity. A list this grid made for the same
    // cells is kept as it is.
    void Query(const D3DXVECTOR3& lower, const D3DXVECTOR3& upper, CPTerrainList& list) const;

    // Records the build's steps hand on (CPTerrainGrid_Build.cpp, CPTerrainGrid_Cells.cpp).
    // Cells [FirstX, EndX) x [FirstY, EndY) of the grid: the candidate block of a triangle.
    struct Block {
        int32_t FirstX = 0, EndX = 0, FirstY = 0, EndY = 0;
    };
    // The cells each triangle overlaps, triangle after triangle, as runs along a row of cells:
    // word pairs (first cell, cell count) in the first WordCount of Words, triangle t's in
    // [Ends[t], Ends[t + 1]); EntryCount entries in all.
    struct CellRuns {
        std::vector<uint32_t> Words;
        size_t WordCount = 0;
        size_t EntryCount = 0;
        std::vector<size_t> Ends;
    };

private:
    // trunc(offset / 4) clamped to 0..count-1 (NaN to 0), as a float: the column or row of the
    // cell `offset` metres past the origin.
    static float CellCoordinate(float offset, int32_t count) {
        const float cell = std::trunc(offset * (1.0f / CellSize));
        if (!(cell >= 0.0f)) {
            return 0.0f;
        }
        return std::min(cell, static_cast<float>(std::max(count - 1, 0)));
    }
    // The build's steps (CPTerrainGrid_Build.cpp; FindCells in CPTerrainGrid_Cells.cpp), in
    // order: the bounds and the grid's size, the candidate block of each triangle, the runs of
    // cells each triangle overlaps with its shared-neighbour marks (and the cells' counts in
    // GridStarts), the lists by a counting sort.
    void SetBounds(const std::vector<D3DXVECTOR3>& positions);
    void FindBlocks(const std::vector<D3DXVECTOR3>& positions, const uint16_t* indices, std::vector<Block>& blocks,
                    size_t& blockCells, size_t& blockRows);
    void FindCells(const std::vector<D3DXVECTOR3>& positions, const std::vector<Block>& blocks, size_t blockCells,
                   size_t blockRows, CellRuns& runs, std::vector<uint64_t>& shared);
    void FillLists(const CellRuns& runs, const std::vector<uint64_t>& shared);
    static void TellSimulator(RbSimulator* simulator);

    std::vector<RbVector> Vertices;
    std::vector<RbTerrainTriangle> Triangles;
    RbVector GridOrigin;
    int32_t GridWidth = 0;
    int32_t GridHeight = 0;
    // Every cell's list, one after another in cell order: one block instead of one per cell.
    std::vector<int32_t> GridTriangles;
    // Where each cell's list starts in GridTriangles; one more at the end.
    std::vector<uint32_t> GridStarts;
    // Per entry of GridTriangles: which of its cell's eight neighbours list the same triangle
    // (bit (dx + 1) * 3 + dy + 1), or SharedFar when the triangle's cells do not all lie within
    // one 2 x 2 block, so the query must mark it to list it once.
    static constexpr uint16_t SharedFar = 0x200;
    std::vector<uint16_t> GridShared;
    // A triangle's marks while the grid is built fit one word: its n-th entry's in lane n
    // (16 bits), SharedFar in every lane for a triangle marked by the query.
    static constexpr uint64_t AllFar = SharedFar * 0x0001000100010001ull;
    Revision GridRevision;  // counts the builds
    // Query scratch: the per-triangle marks of the current query (triangles flagged SharedFar
    // only), and the bit map of the cells it has walked.
    mutable std::vector<uint32_t> TriangleMarks;
    mutable std::vector<uint64_t> WalkedCells;
    mutable uint32_t QueryMark = 0;
    struct BlockWalk;  // the query's walk over its cells (CPTerrainGrid_Query.cpp)
};
