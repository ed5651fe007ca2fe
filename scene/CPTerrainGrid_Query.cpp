// The two questions asked of the terrain grid every frame: the candidate triangles of a body's
// box, and the height under a point.
//
// A body's query lists each triangle once even when several of its cells hold it (each copy
// would only use up the list's room), so a box over big triangles still gets every cell it
// needs. Most repeats are found from the marks beside each entry (which neighbours list the
// same triangle) against the cells already walked; only triangles spread wider are marked per
// query.
#include "scene/CPTerrainGrid.h"

#include "core/Prefetch.h"
#include "scene/CPTerrainList.h"
#include "scene/Predicates2D.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace {

constexpr float NoVertexDistance = 1000.0f;

D3DXVECTOR3 Point(const RbVector& v) { return D3DXVECTOR3(v.x, v.y, v.z); }

// The block's lists lie in one run a column: asked for together up front, line by line, they
// arrive while the first cells are walked instead of one run after another. A block far bigger
// than the list can hold asks for its first columns only. Always inlined (see core/Prefetch.h).
[[gnu::always_inline]] inline void Prefetch(const uint32_t* starts, const uint16_t* shared, const int32_t* entries,
                                            size_t height, int32_t firstX, int32_t lastX, int32_t firstY,
                                            int32_t lastY) {
    constexpr uint32_t PrefetchedEntries = 4 * CPTerrainList::Capacity;
    uint32_t asked = 0;
    for (int32_t x = firstX; x <= lastX && asked < PrefetchedEntries; ++x) {
        const size_t column = static_cast<size_t>(x) * height;
        const uint32_t begin = starts[column + static_cast<size_t>(firstY)];
        const uint32_t end = starts[column + static_cast<size_t>(lastY) + 1];
        asked += end - begin;
        PrefetchLines(shared + begin, shared + end);
        PrefetchLines(entries + begin, entries + end);
    }
}

}  // namespace

float CPTerrainGrid::GetHeight(const D3DXVECTOR3& p) const {
    using Predicates2D::Cross;
    const CPGridCell cell = GetCellTriangles(GetCell(p));
    const int32_t vertexCount = GetVertexCount();
    // The triangle under p in x and y: the height of its plane there.
    bool covered = false;
    float height = 0.0f;
    float nearest = std::numeric_limits<float>::infinity();
    for (int32_t t : cell.Triangles) {
        const int32_t* corner = Triangles[static_cast<size_t>(t)].Vertices;
        const D3DXVECTOR3 a = Point(Vertices[static_cast<size_t>(corner[0])]);
        const D3DXVECTOR3 b = Point(Vertices[static_cast<size_t>(corner[1])]);
        const D3DXVECTOR3 c = Point(Vertices[static_cast<size_t>(corner[2])]);
        // Barycentric weights of p in the triangle's x-y projection.
        const float area = Cross(b - a, c - a);
        if (std::fabs(area) < 1e-12f) {
            continue;  // seen edge-on from above: no height of its own
        }
        const float wb = Cross(p - a, c - a) / area;
        const float wc = Cross(b - a, p - a) / area;
        const float wa = 1.0f - wb - wc;
        constexpr float Edge = -1e-5f;  // a point on a shared edge belongs to both
        if (wa < Edge || wb < Edge || wc < Edge) {
            continue;
        }
        const float z = wa * a.z + wb * b.z + wc * c.z;
        const float gap = std::fabs(z - p.z);
        if (!covered || gap < nearest) {
            covered = true;
            nearest = gap;
            height = z;
        }
    }
    if (covered) {
        return height;
    }
    // Off the edge of the mesh: the nearest vertex of the cell's triangles.
    float best = NoVertexDistance;
    for (int32_t t : cell.Triangles) {
        for (int32_t v : Triangles[static_cast<size_t>(t)].Vertices) {
            if (v < 0 || v >= vertexCount) {
                continue;
            }
            const D3DXVECTOR3 q = Point(Vertices[static_cast<size_t>(v)]);
            const D3DXVECTOR3 d = q - p;
            const float squared = D3DXVec3LengthSq(&d);
            const float distance = squared < RbZeroLengthSquared ? 0.0f : std::sqrt(squared);
            if (distance < best) {
                best = distance;
                height = q.z;
            }
        }
    }
    return height;
}

// One query's walk: the grid's arrays, the map of the walked cells and the list it fills.
// OneWord: the block and its border fit one word a column (blocks up to 62 cells tall, every
// car's and most bodies'), so a column's three rows never straddle two words.
struct CPTerrainGrid::BlockWalk {
    const uint32_t* starts;
    const uint16_t* shared;
    const int32_t* entries;
    size_t height;  // the grid's
    int32_t firstX, firstY;
    size_t words;  // a column's in the map
    uint64_t* map;
    uint32_t* marks;
    uint32_t mark;
    int32_t* out;
    int32_t count;

    // Bits row - 1 .. row + 1 of a column of the map.
    template <bool OneWord>
    static uint32_t ThreeRows(const uint64_t* column, size_t row) {
        const size_t bit = row - 1;
        if constexpr (OneWord) {
            return static_cast<uint32_t>(column[0] >> bit & 7u);
        }
        uint64_t v = column[bit / 64] >> (bit % 64);
        if (bit % 64 > 61) {
            v |= column[bit / 64 + 1] << (64 - bit % 64);
        }
        return static_cast<uint32_t>(v & 7u);
    }

    // Takes cell (x, y) unless walked; false when the list is full (the cell taken back).
    //
    // An entry repeats a triangle listed before exactly when a neighbour that lists it too has
    // been walked (GridShared against the walked neighbours), so most entries need no mark,
    // only triangles spread wider. A cell with room for all its entries skips the check for a
    // full list.
    template <bool OneWord>
    bool Walk(int32_t x, int32_t y) {
        const size_t column = static_cast<size_t>(x - firstX) + 1, row = static_cast<size_t>(y - firstY) + 1;
        uint64_t* const here = map + column * words;
        uint64_t& word = here[OneWord ? 0 : row / 64];
        const uint64_t bit = uint64_t{1} << (row % 64);
        if ((word & bit) != 0) {
            return true;
        }
        const uint32_t walked = ThreeRows<OneWord>(here - words, row) | ThreeRows<OneWord>(here, row) << 3 |
                                ThreeRows<OneWord>(here + words, row) << 6;
        word |= bit;
        const size_t cell = static_cast<size_t>(x) * height + static_cast<size_t>(y);
        const uint32_t begin = starts[cell], end = starts[cell + 1];
        if (end - begin < static_cast<uint32_t>(CPTerrainList::Capacity - count)) {
            count = Take<false>(begin, end, walked, count);
            return true;
        }
        const int32_t taken = Take<true>(begin, end, walked, count);
        if (taken < 0) {
            return false;
        }
        count = taken;
        return true;
    }

    // The entries of [begin, end) not repeating a listed triangle, appended after n; the new
    // count, or -1 when Bounded and the list became full.
    template <bool Bounded>
    int32_t Take(uint32_t begin, uint32_t end, uint32_t walked, int32_t n) const {
        // Locals: the list's stores could otherwise stand for writes to the members.
        const uint16_t* const sharing = shared;
        const int32_t* const triangles = entries;
        uint32_t* const marked = marks;
        const uint32_t current = mark;
        int32_t* const list = out;
        for (uint32_t e = begin; e < end; ++e) {
            const uint32_t neighbours = sharing[e];
            if ((neighbours & walked) != 0) {
                continue;
            }
            const int32_t t = triangles[e];
            if (neighbours == SharedFar) {
                if (marked[static_cast<size_t>(t)] == current) {
                    continue;
                }
                marked[static_cast<size_t>(t)] = current;
            }
            list[n] = t;
            if (++n == CPTerrainList::Capacity && Bounded) {
                return -1;
            }
        }
        return n;
    }

    // The cells of the samples first, then the rest of the block column by column. A cell whose
    // new triangles would bring the list to its limit is taken back and ends the list (its
    // marks no longer matter, the query is over).
    template <bool OneWord>
    void All(const int32_t (&sampleCells)[10], int32_t lastX, int32_t lastY) {
        for (int i = 0; i < 5; ++i) {
            if (!Walk<OneWord>(sampleCells[2 * i], sampleCells[2 * i + 1])) {
                return;
            }
        }
        for (int32_t x = firstX; x <= lastX; ++x) {
            for (int32_t y = firstY; y <= lastY; ++y) {
                if (!Walk<OneWord>(x, y)) {
                    return;
                }
            }
        }
    }
};

void CPTerrainGrid::Query(const D3DXVECTOR3& lower, const D3DXVECTOR3& upper, CPTerrainList& list) const {
    if (GridStarts.empty()) {
        list.Clear();
        return;
    }
    // The cells of the box's corners and centre, then the block around them grown by one.
    const D3DXVECTOR3 samples[5] = {lower, upper, D3DXVECTOR3(lower.x, upper.y, lower.z),
                                    D3DXVECTOR3(upper.x, lower.y, upper.z), lower + (upper - lower) * 0.5f};
    int32_t sampleCells[10];
    for (int i = 0; i < 5; ++i) {  // GetCell, inline
        sampleCells[2 * i] = static_cast<int32_t>(CellCoordinate(samples[i].x - GridOrigin.x, GridWidth));
        sampleCells[2 * i + 1] = static_cast<int32_t>(CellCoordinate(samples[i].y - GridOrigin.y, GridHeight));
    }
    // The list depends on nothing else: a body that stayed over the same cells keeps it.
    const RevisionKey key = GetKey();
    if (list.key == key && std::equal(std::begin(sampleCells), std::end(sampleCells), std::begin(list.cells))) {
        return;
    }
    list.Clear();
    if (++QueryMark == 0) {
        std::fill(TriangleMarks.begin(), TriangleMarks.end(), 0u);
        QueryMark = 1;
    }
    const uint32_t mark = QueryMark;
    int32_t minX = GridWidth, maxX = -1, minY = GridHeight, maxY = -1;
    for (int i = 0; i < 5; ++i) {
        minX = std::min(minX, sampleCells[2 * i]);
        maxX = std::max(maxX, sampleCells[2 * i]);
        minY = std::min(minY, sampleCells[2 * i + 1]);
        maxY = std::max(maxY, sampleCells[2 * i + 1]);
    }
    // Every cell taken lies in the block grown by one and clamped; the walked ones are bits of
    // a small map of that block (`words` 64-bit words a column of cells, with an empty column
    // and row all round), so a cell's walked neighbours are three 3-bit reads.
    const int32_t firstX = std::max(minX - 1, 0), lastX = std::min(maxX + 1, GridWidth - 1);
    const int32_t firstY = std::max(minY - 1, 0), lastY = std::min(maxY + 1, GridHeight - 1);
    const size_t words = static_cast<size_t>(lastY - firstY + 3 + 63) / 64;
    const size_t mapSize = static_cast<size_t>(lastX - firstX + 3) * words;
    if (WalkedCells.size() < mapSize) {
        WalkedCells.resize(mapSize);
    }
    std::fill(WalkedCells.begin(), WalkedCells.begin() + static_cast<ptrdiff_t>(mapSize), uint64_t{0});

    BlockWalk walk{GridStarts.data(),    GridShared.data(), GridTriangles.data(), static_cast<size_t>(GridHeight),
                   firstX,               firstY,            words,                WalkedCells.data(),
                   TriangleMarks.data(), mark,              list.list,            0};
    Prefetch(walk.starts, walk.shared, walk.entries, walk.height, firstX, lastX, firstY, lastY);
    if (words == 1) {
        walk.All<true>(sampleCells, lastX, lastY);
    } else {
        walk.All<false>(sampleCells, lastX, lastY);
    }
    list.count = walk.count;
    list.key = key;
    std::copy(std::begin(sampleCells), std::end(sampleCells), std::begin(list.cells));
}
