// The terrain triangles kept for one body: the answer of its last query of the terrain grid,
// and what that answer was for (the grid and its revision, and the cells of the query box's
// five sample points). A query over the same cells of the same grid keeps the list; any other
// writer goes through Assign or Clear, which forget what the list answered, so a kept list
// always belongs to its key.
#pragma once

#include "core/Revision.h"

#include <algorithm>
#include <cstdint>
#include <span>

class CPTerrainList {
public:
    static constexpr int32_t Capacity = 1000;

    // Numbers into the grid's triangle table, each once for a list the grid made.
    std::span<const int32_t> Triangles() const { return {list, static_cast<size_t>(count)}; }
    int32_t Count() const { return count; }
    // The first Capacity numbers of triangles become the list (for a caller that knows the
    // candidates itself); the next query asks the grid again.
    void Assign(std::span<const int32_t> triangles) {
        count = static_cast<int32_t>(std::min(triangles.size(), static_cast<size_t>(Capacity)));
        std::copy_n(triangles.begin(), count, list);
        key = RevisionKey{};
    }
    void Clear() {
        count = 0;
        key = RevisionKey{};
    }

private:
    friend class CPTerrainGrid;  // the query fills the list in place

    int32_t list[Capacity] = {};
    int32_t count = 0;
    RevisionKey key;  // the grid's key when it made the list; Data null: none
    int32_t cells[10] = {};  // column and row of each sample point's cell
};
