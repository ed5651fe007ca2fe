// The terrain grid's cell lookups.
#include "scene/CPTerrainGrid.h"

#include <algorithm>

D3DXVECTOR2 CPTerrainGrid::GetCell(const D3DXVECTOR3& p) const {
    // Each axis goes through CellCoordinate: with origin x = -10 and p.x = 5, trunc(15 / 4) gives
    // column 3, clamped to 0..width-1, and NaN gives 0.
    return D3DXVECTOR2(CellCoordinate(p.x - GridOrigin.x, GridWidth), CellCoordinate(p.y - GridOrigin.y, GridHeight));
}

CPGridCell CPTerrainGrid::GetGridCell(size_t index) const {
    // An index past the grid, or equal consecutive starts (an empty list), gives an empty cell.
    if (index >= GetGridCellCount() || GridStarts[index] == GridStarts[index + 1]) {
        return CPGridCell{};
    }
    // The count is the gap between this start and the next, and the span views GridTriangles in
    // place.
    const uint32_t first = GridStarts[index], count = GridStarts[index + 1] - first;
    return CPGridCell{static_cast<int32_t>(count), std::span<const int32_t>(GridTriangles.data() + first, count)};
}

CPGridCell CPTerrainGrid::GetCellTriangles(const D3DXVECTOR2& cell) const {
    // The negated test also turns away NaN coordinates, which fail every comparison.
    if (!(cell.x >= 0.0f && cell.y >= 0.0f && cell.x < static_cast<float>(GridWidth) &&
          cell.y < static_cast<float>(GridHeight))) {
        return CPGridCell{};
    }
    // Cells are stored column by column: (x, y) sits at x * height + y after truncation.
    return GetGridCell(static_cast<size_t>(cell.x) * static_cast<size_t>(GridHeight) + static_cast<size_t>(cell.y));
}

bool CPTerrainGrid::CellHasTriangle(int32_t triangle, const D3DXVECTOR2& cell) const {
    const std::span<const int32_t> list = GetCellTriangles(cell).Triangles;
    return std::find(list.begin(), list.end(), triangle) != list.end();
}
