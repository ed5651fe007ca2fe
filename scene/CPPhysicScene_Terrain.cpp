// The terrain grid: building it from the level's terrain mesh, and the two questions asked of
// it every frame, the candidate triangles of a body's box and the height under a point.
//
// A triangle enters every cell it overlaps (touching counts), tested against the cells
// around the cells of its three vertices (per row only those near its span in the row); the
// last row and column of the grid are never tested, and the grid's margin of ten cells keeps
// the terrain away from them. The cells a corner inside the triangle touches enter without a
// test of their own: for most triangles those of a row are one run, and the test is left for
// the cells at the runs' ends. The lists are made by a counting sort of the runs.
//
// A query lists each triangle once even when several of its cells hold it (each copy would
// only use up the list's room), so a box over big triangles still gets every cell it needs.
#include "scene/CPPhysicScene.h"

#include "physics/RbBody.h"
#include "physics/RbSimulator.h"
#include "scene/CPGameObject.h"
#include "scene/CPPhysicData.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

namespace {

constexpr float InverseCellSize = 0.25f;
// A bigger grid than this per axis (a terrain some 32 km across, or damaged positions) is cut
// to it; points beyond fall into the edge cells.
constexpr int32_t MaxGridCells = 8192;
constexpr float NoVertexDistance = 1000.0f;

D3DXVECTOR3 Point(const RbVector& v) { return D3DXVECTOR3(v.x, v.y, v.z); }

bool Finite(const D3DXVECTOR3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

float Cross2D(const D3DXVECTOR3& d, const D3DXVECTOR3& e) { return d.x * e.y - d.y * e.x; }

// Cell count along an axis spanning `extent` metres.
int32_t CellsFor(float extent) {
    const float cells = std::ceil(extent * InverseCellSize);
    if (!(cells < static_cast<float>(MaxGridCells - CPPhysicScene::GridMargin))) {
        return MaxGridCells;
    }
    return static_cast<int32_t>(cells) + CPPhysicScene::GridMargin;
}

// trunc(offset / 4) clamped to 0..count-1 (NaN to 0), as a float.
float CellCoordinate(float offset, int32_t count) {
    const float cell = std::trunc(offset * InverseCellSize);
    if (!(cell >= 0.0f)) {
        return 0.0f;
    }
    return std::min(cell, static_cast<float>(std::max(count - 1, 0)));
}

// Cells [FirstX, EndX) x [FirstY, EndY) of the grid.
struct Block {
    int32_t FirstX = 0, EndX = 0, FirstY = 0, EndY = 0;
};

// Per row of cells of the block, the columns (from the block's first) worth testing against the
// triangle: [first[r], end[r]). Cells left out lie far from the triangle, so far that no rounding
// of the overlap test could make it meet them: at least `reach` (a margin of a thousandth of the
// coordinates' size and 5 cm) away, for a triangle neither thin nor small against the rounding.
// Any other triangle (a sliver, a dot, a line, one with huge coordinates) keeps its whole block.
// Returns 1 for such a triangle turning counter-clockwise, -1 clockwise, 0 for any other.
//
// Why that distance is enough: a point at distance d from a triangle whose smallest angle is a
// lies at least d sin(a / 2) >= d |A| / L^2 outside one of its edges' lines (A its area, L its
// longest edge), and the inside test's cross products err by less than 1e-6 |edge| r (r the
// coordinates' size); with 2|A| >= L^2 / 20 and 2|A| >= L r / 1000 the corner tests, and with the
// bounds checks the side crossings, cannot turn for any cell that far. The same bound keeps a
// point from being on the inner side of all three edges taken the wrong way round: the three
// cross products sum to twice the signed area. The tests check it against the plain rule.
int RowSpans(const D3DXVECTOR3& t0, const D3DXVECTOR3& t1, const D3DXVECTOR3& t2, const float* gridX,
             const float* gridY, const Block& block, size_t* first, size_t* end) {
    const size_t columns = static_cast<size_t>(block.EndX - block.FirstX);
    const size_t rows = static_cast<size_t>(block.EndY - block.FirstY);
    // The corners as the overlap test rounds them.
    auto cornerX = [gridX](int32_t x) { return gridX[x]; };
    auto cornerY = [gridY](int32_t y) { return gridY[y]; };
    const double tx[3] = {t0.x, t1.x, t2.x}, ty[3] = {t0.y, t1.y, t2.y};
    double size = 0.0;
    for (int k = 0; k < 3; ++k) {
        size = std::max({size, std::fabs(tx[k]), std::fabs(ty[k])});
    }
    size = std::max({size, std::fabs(static_cast<double>(cornerX(block.FirstX))),
                     std::fabs(static_cast<double>(cornerX(block.EndX))),
                     std::fabs(static_cast<double>(cornerY(block.FirstY))),
                     std::fabs(static_cast<double>(cornerY(block.EndY)))});
    const double signedArea = (tx[1] - tx[0]) * (ty[2] - ty[0]) - (ty[1] - ty[0]) * (tx[2] - tx[0]);
    const double twiceArea = std::fabs(signedArea);
    double longest = 0.0;
    for (int k = 0; k < 3; ++k) {
        const int n = (k + 1) % 3;
        longest = std::max(longest, (tx[n] - tx[k]) * (tx[n] - tx[k]) + (ty[n] - ty[k]) * (ty[n] - ty[k]));
    }
    longest = std::sqrt(longest);
    if (!(size < 1e6) || !(twiceArea > 0.0) || !(twiceArea >= 0.05 * longest * longest) ||
        !(twiceArea >= 1e-3 * longest * size)) {
        std::fill(first, first + rows, size_t{0});
        std::fill(end, end + rows, columns);
        return 0;
    }
    const double reach = 0.05 + 1e-3 * size;
    // Each edge from its lower end, with x's change per unit of y (none for a level edge).
    double lowY[3], highY[3], lowX[3], highX[3], slope[3];
    for (int k = 0; k < 3; ++k) {
        const int n = (k + 1) % 3;
        const int a = ty[k] <= ty[n] ? k : n, b = a == k ? n : k;
        lowY[k] = ty[a];
        highY[k] = ty[b];
        lowX[k] = tx[a];
        highX[k] = tx[b];
        slope[k] = ty[b] > ty[a] ? (tx[b] - tx[a]) / (ty[b] - ty[a]) : 0.0;
    }
    const double lowest = static_cast<double>(block.FirstX), highest = static_cast<double>(block.EndX - 1);
    const double toCells = 1.0 / static_cast<double>(CPPhysicScene::CellSize);
    for (size_t r = 0; r < rows; ++r) {
        // The triangle's x extent within the row's band grown by reach: that of its edges' parts
        // in the band (exact enough in double).
        const double low = static_cast<double>(cornerY(block.FirstY + static_cast<int32_t>(r))) - reach;
        const double high = static_cast<double>(cornerY(block.FirstY + static_cast<int32_t>(r) + 1)) + reach;
        double left = std::numeric_limits<double>::max(), right = -left;
        for (int k = 0; k < 3; ++k) {
            const double from = std::max(lowY[k], low), to = std::min(highY[k], high);
            if (from > to) {
                continue;
            }
            const double x0 = slope[k] != 0.0 ? lowX[k] + (from - lowY[k]) * slope[k] : lowX[k];
            const double x1 = slope[k] != 0.0 ? lowX[k] + (to - lowY[k]) * slope[k] : highX[k];
            left = std::min(left, std::min(x0, x1));
            right = std::max(right, std::max(x0, x1));
        }
        // Cells wholly left of left - reach or right of right + reach (with a reach more for
        // the rounding of the corners) are left out; truncating instead of flooring can only
        // keep a cell more.
        const double origin = gridX[0];
        const double a = std::clamp((left - 2.0 * reach - origin) * toCells, lowest, highest + 1.0);
        const double b = std::clamp((right + 2.0 * reach - origin) * toCells, lowest - 1.0, highest);
        const int32_t firstCell = static_cast<int32_t>(a), lastCell = static_cast<int32_t>(b);
        if (!(left <= right) || firstCell > lastCell) {
            first[r] = 0;
            end[r] = 0;
            continue;
        }
        first[r] = static_cast<size_t>(firstCell - block.FirstX);
        end[r] = static_cast<size_t>(lastCell - block.FirstX) + 1;
    }
    return signedArea > 0.0 ? 1 : -1;
}

// For a triangle with a turn (see RowSpans), per row of corners j of a block, at
// y = rowY[j]: the cells of the rows below and above that its corners inside
// the turn's three tests touch, columns [first[j], end[j]). Test k at corner (i, j) is
// InsideOrOn's LeftOf: edgeX[k] (y - fromY[k]) - term[k][i] > 0, the column term
// edgeY[k] (x_i - fromX[k]).
//
// Along a row a column term is monotonic in the column (every rounding on its way is, and all
// is finite for such a triangle), so the corners on a test's inner side are a prefix or a
// suffix of the row, and those inside all three one run.
void TouchedRuns(const float (&edgeX)[3], const float (&edgeY)[3], const float (&fromY)[3],
                 const float* const (&term)[3], const float* rowY, size_t rows, size_t columns,
                 size_t* first, size_t* end) {
    // The run inside all three tests, [first[j], end[j]), narrowed test by test, each over all
    // the rows in a loop of its own. A row term only grows from row to row (edgeX >= 0) or only
    // shrinks, so the column where the test turns moves one way only and is followed from the
    // row's first or last column.
    std::fill(first, first + rows, size_t{0});
    std::fill(end, end + rows, columns);
    for (int k = 0; k < 3; ++k) {
        const float ex = edgeX[k], fy = fromY[k];
        const float* const t = term[k];
        auto rowTerm = [&](size_t j) {
            return ex * (rowY[j] - fy);
        };
        if (edgeY[k] == 0.0f) {
            // A level edge: its column terms are all zero, one answer a row.
            for (size_t j = 0; j < rows; ++j) {
                end[j] = rowTerm(j) - t[0] > 0.0f ? 0 : end[j];
            }
        } else if (edgeY[k] > 0.0f) {
            // The terms rise: left of the edge's line up to column i, on its inner side from there.
            if (ex >= 0.0f) {
                for (size_t j = 0, i = 0; j < rows; ++j) {
                    const float r = rowTerm(j);
                    while (i < columns && r - t[i] > 0.0f) {
                        ++i;
                    }
                    first[j] = std::max(first[j], i);
                }
            } else {
                for (size_t j = 0, i = columns; j < rows; ++j) {
                    const float r = rowTerm(j);
                    while (i > 0 && !(r - t[i - 1] > 0.0f)) {
                        --i;
                    }
                    first[j] = std::max(first[j], i);
                }
            }
        } else {
            // The terms fall: on the inner side up to column i, left of the line from there.
            if (ex >= 0.0f) {
                for (size_t j = 0, i = columns; j < rows; ++j) {
                    const float r = rowTerm(j);
                    while (i > 0 && r - t[i - 1] > 0.0f) {
                        --i;
                    }
                    end[j] = std::min(end[j], i);
                }
            } else {
                for (size_t j = 0, i = 0; j < rows; ++j) {
                    const float r = rowTerm(j);
                    while (i < columns && !(r - t[i] > 0.0f)) {
                        ++i;
                    }
                    end[j] = std::min(end[j], i);
                }
            }
        }
    }
    // The cells of the rows below and above that touch those corners.
    for (size_t j = 0; j < rows; ++j) {
        const size_t low = first[j], high = end[j];
        first[j] = low < high ? std::max(low, size_t{1}) - 1 : 0;
        end[j] = low < high ? std::min(high, columns - 1) : 0;
    }
}

// ClassifyPoint(p, a, b) == 0 without the cases on the line, which the inside test only
// needs to tell apart from 0.
inline bool LeftOf(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return Cross2D(b - a, p - a) > 0.0f;
}

// The bodies of PointInTriangle2D and SegmentsIntersect, inlined into the grid's build.
inline bool InsideOrOn(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
    if (!LeftOf(p, a, b) && !LeftOf(p, b, c) && !LeftOf(p, c, a)) {
        return true;
    }
    return !LeftOf(p, c, b) && !LeftOf(p, a, c) && !LeftOf(p, b, a);
}

inline bool Crosses(const D3DXVECTOR3& a1, const D3DXVECTOR3& a2, const D3DXVECTOR3& b1, const D3DXVECTOR3& b2) {
    if (std::max(a1.x, a2.x) < std::min(b1.x, b2.x) || std::max(b1.x, b2.x) < std::min(a1.x, a2.x) ||
        std::max(a1.y, a2.y) < std::min(b1.y, b2.y) || std::max(b1.y, b2.y) < std::min(a1.y, a2.y)) {
        return false;
    }
    const D3DXVECTOR3 dA = a2 - a1;
    const D3DXVECTOR3 dB = b2 - b1;
    const D3DXVECTOR3 o = a1 - b1;
    const float denominator = dA.x * dB.y - dA.y * dB.x;
    if (denominator == 0.0f) {
        return false;
    }
    // nA / denominator is the parameter along a1->a2, nB / denominator along b1->b2.
    const float nA = o.y * dB.x - o.x * dB.y;
    const float nB = o.y * dA.x - o.x * dA.y;
    if (denominator > 0.0f) {
        return nA >= 0.0f && nA <= denominator && nB >= 0.0f && nB <= denominator;
    }
    return nA <= 0.0f && nA >= denominator && nB <= 0.0f && nB >= denominator;
}

}  // namespace

int ClassifyPoint(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const D3DXVECTOR3 d = b - a;
    const D3DXVECTOR3 e = p - a;
    const float cross = Cross2D(d, e);
    if (cross > 0.0f) {
        return 0;
    }
    if (cross < 0.0f) {
        return 1;
    }
    if (e.x * d.x < 0.0f || e.y * d.y < 0.0f) {
        return 3;
    }
    if (e.x * e.x + e.y * e.y > d.x * d.x + d.y * d.y) {
        return 2;
    }
    if (p == a) {
        return 5;
    }
    if (p == b) {
        return 6;
    }
    return 4;
}

bool PointInTriangle2D(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
    return InsideOrOn(p, a, b, c);
}

bool SegmentsIntersect(const D3DXVECTOR3& a1, const D3DXVECTOR3& a2, const D3DXVECTOR3& b1, const D3DXVECTOR3& b2) {
    return Crosses(a1, a2, b1, b2);
}

bool CellOverlapsTriangle(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
                          const D3DXVECTOR3& p3, const D3DXVECTOR3& t0, const D3DXVECTOR3& t1,
                          const D3DXVECTOR3& t2) {
    for (const D3DXVECTOR3* t : {&t0, &t1, &t2}) {
        if (t->x >= p0.x && t->x <= p1.x && t->y >= p0.y && t->y <= p2.y) {
            return true;
        }
    }
    for (const D3DXVECTOR3* p : {&p0, &p1, &p2, &p3}) {
        if (PointInTriangle2D(*p, t0, t1, t2)) {
            return true;
        }
    }
    const D3DXVECTOR3* cellEdges[4][2] = {{&p0, &p1}, {&p1, &p3}, {&p2, &p3}, {&p2, &p0}};
    const D3DXVECTOR3* triangleEdges[3][2] = {{&t0, &t1}, {&t1, &t2}, {&t2, &t0}};
    for (const auto& c : cellEdges) {
        for (const auto& t : triangleEdges) {
            if (SegmentsIntersect(*c[0], *c[1], *t[0], *t[1])) {
                return true;
            }
        }
    }
    return false;
}

void CPPhysicScene::BuildTriangleGrid(const std::vector<D3DXVECTOR3>& positions, const uint16_t* indices,
                                      size_t indexCount) {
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
    // The cells' counts gather in GridStarts one place up (cell i's at i + 1), where the
    // counting sort at the end turns them into the lists' starts.
    const size_t gridCells = static_cast<size_t>(GridWidth) * static_cast<size_t>(GridHeight);
    GridStarts.assign(gridCells + 1, 0);
    QueryMark = 0;
    ++GridVersion;

    const size_t triangleCount = indices != nullptr ? indexCount / 3 : 0;
    Triangles.assign(triangleCount, RbTerrainTriangle{});
    TriangleMarks.assign(triangleCount, 0);
    // The candidate block of each triangle: the cells around the cells of its vertices, the
    // last row and column left out; empty for a triangle that enters no cell.
    std::vector<Block> blocks(triangleCount);
    size_t blockCells = 0;
    size_t blockRows = 0;  // the most rows of corners of a block
    const float originX = GridOrigin.x, originY = GridOrigin.y;
    // The grid's corner lines as the overlap test rounds them: x = gridX[column], y = gridY[row].
    std::vector<float> gridX(static_cast<size_t>(GridWidth) + 1), gridY(static_cast<size_t>(GridHeight) + 1);
    for (size_t x = 0; x < gridX.size(); ++x) {
        gridX[x] = originX + CellSize * static_cast<float>(x);
    }
    for (size_t y = 0; y < gridY.size(); ++y) {
        gridY[y] = originY + CellSize * static_cast<float>(y);
    }
    for (size_t t = 0; t < triangleCount; ++t) {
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
        // The vertices' cells, as GetCell finds them.
        const float x0 = CellCoordinate(t0.x - originX, GridWidth), y0 = CellCoordinate(t0.y - originY, GridHeight);
        const float x1 = CellCoordinate(t1.x - originX, GridWidth), y1 = CellCoordinate(t1.y - originY, GridHeight);
        const float x2 = CellCoordinate(t2.x - originX, GridWidth), y2 = CellCoordinate(t2.y - originY, GridHeight);
        const int32_t minX = static_cast<int32_t>(std::min({x0, x1, x2}));
        const int32_t maxX = static_cast<int32_t>(std::max({x0, x1, x2}));
        const int32_t minY = static_cast<int32_t>(std::min({y0, y1, y2}));
        const int32_t maxY = static_cast<int32_t>(std::max({y0, y1, y2}));
        const int32_t firstX = std::max(minX - 1, 0), endX = std::min(GridWidth - 1, maxX + 1);
        const int32_t firstY = std::max(minY - 1, 0), endY = std::min(GridHeight - 1, maxY + 1);
        if (firstX >= endX || firstY >= endY) {
            continue;
        }
        blocks[t] = Block{firstX, endX, firstY, endY};
        blockCells += static_cast<size_t>(endX - firstX) * static_cast<size_t>(endY - firstY);
        blockRows = std::max(blockRows, static_cast<size_t>(endY - firstY) + 1);
    }
    // The cells each triangle overlaps, triangle after triangle, as runs along a row of cells:
    // word pairs (first cell, cell count) in the first runWords of runs, triangle t's ending at
    // runEnds[t]. A run adds one to the count of its first cell and takes one off the cell
    // past its end, in GridStarts, so that adding up each row of counts along x gives every
    // cell's count. A cell tested is written as a run of one and kept or not by its answer,
    // without a branch (the answers alternate too often to be guessed): the list has room for
    // all the cells tested for the triangle at hand.
    std::vector<uint32_t> runs(std::min(blockCells, size_t{1} << 22));
    size_t runWords = 0;
    size_t entryCount = 0;
    std::vector<size_t> runEnds(triangleCount, 0);
    // Which neighbours share each entry's triangle; one in more than four cells, or in cells
    // further than one step apart, is marked by the query instead. A triangle's marks fit one
    // word: its n-th entry's in lane n (16 bits), SharedFar in every lane for a triangle marked
    // by the query.
    constexpr uint64_t AllFar = SharedFar * 0x0001000100010001ull;
    std::vector<uint64_t> triangleShared(triangleCount, AllFar);
    // Per triangle, over its candidate block: which grid corners lie in it (the four cells
    // around a corner share the answer). For a triangle with a turn those of a row of corners
    // are one run, kept as the run of cells they touch; for any other, one answer a corner.
    // The corners' answers are words, not bytes: a byte store may alias the float terms read in
    // the same loop, which would keep it from being vectorised.
    std::vector<uint32_t> cornerInside;
    std::vector<uint32_t> cornerFar;  // per corner: clearly left of edge k (bit k), right (bit 3 + k)
    // Per row of corners, the cells that its inside corners touch.
    std::vector<size_t> touchedFirst(blockRows), touchedEnd(blockRows);
    std::vector<float> columnTerms;
    std::vector<float> rowTerms;  // per row, the row products of tests 0-2
    std::vector<size_t> spanFirst(blockRows), spanEnd(blockRows);  // per row of cells, the columns tested
    std::vector<size_t> cornerFirst, cornerEnd;  // per row of corners, the corners computed
    for (size_t t = 0; t < triangleCount; ++t) {
        runEnds[t] = runWords;
        const Block& block = blocks[t];
        if (block.FirstX >= block.EndX) {
            continue;
        }
        const int32_t firstX = block.FirstX, endX = block.EndX, firstY = block.FirstY, endY = block.EndY;
        const int32_t* corner = Triangles[t].Vertices;
        // Copies: the tables written below are floats and bytes, which could alias the mesh.
        const D3DXVECTOR3 t0 = positions[static_cast<size_t>(corner[0])];
        const D3DXVECTOR3 t1 = positions[static_cast<size_t>(corner[1])];
        const D3DXVECTOR3 t2 = positions[static_cast<size_t>(corner[2])];
        auto cornerX = [&gridX](int32_t x) { return gridX[static_cast<size_t>(x)]; };
        auto cornerY = [&gridY](int32_t y) { return gridY[static_cast<size_t>(y)]; };
        const size_t columns = static_cast<size_t>(endX - firstX + 1);
        const size_t rows = static_cast<size_t>(endY - firstY + 1);
        const int turn = RowSpans(t0, t1, t2, gridX.data(), gridY.data(), block, spanFirst.data(), spanEnd.data());
        const size_t room = runWords + 2 * (columns - 1) * (rows - 1);
        if (runs.size() < room) {
            runs.resize(std::max(room, 2 * runs.size()));
        }
        // InsideOrOn's six tests LeftOf(p, a, b): Cross2D(b - a, p - a) > 0, whose two products
        // are (b.x - a.x)(p.y - a.y), the same along a row of corners, and (b.y - a.y)(p.x - a.x),
        // the same down a column; each is computed once and the tests are the same roundings.
        // Tests 0-2 are the edges a->b, b->c, c->a, tests 3-5 the same edges reversed. Only those
        // of the triangle's own turn can hold a corner (see RowSpans); a triangle without one
        // takes all six.
        const D3DXVECTOR3* const from[6] = {&t0, &t1, &t2, &t2, &t0, &t1};
        const D3DXVECTOR3* const to[6] = {&t1, &t2, &t0, &t1, &t2, &t0};
        float edgeX[6], edgeY[6];
        for (int k = 0; k < 6; ++k) {
            edgeX[k] = to[k]->x - from[k]->x;
            edgeY[k] = to[k]->y - from[k]->y;
        }
        const size_t firstTest = turn > 0 ? 3 : 0, endTest = turn < 0 ? 3 : 6;
        columnTerms.resize(6 * columns);
        auto fillColumnTerms = [&](size_t firstK, size_t endK) {
            for (size_t k = firstK; k < endK; ++k) {
                float* const term = &columnTerms[k * columns];
                const float* const px = gridX.data() + firstX;
                const float ey = edgeY[k], ax = from[k]->x;
                for (size_t i = 0; i < columns; ++i) {
                    term[i] = ey * (px[i] - ax);
                }
            }
        };
        fillColumnTerms(firstTest, endTest);
        // Far sides: a corner lies clearly on one side of an edge's line when its term for the
        // edge passes a margin far above the terms' rounding (a few units in the last place of
        // the products' bound). No side of a cell whose four corners lie clearly on the same
        // side of an edge's line crosses that edge: a side's numerator is its first corner's
        // term, and the term at its other corner is that less the denominator, so the
        // numerator lies outside 0..denominator. Only that edge is left out: the cell may
        // still meet the others.
        float margin[3];
        {
            const float spanX = std::max(std::fabs(cornerX(firstX)), std::fabs(cornerX(endX)));
            const float spanY = std::max(std::fabs(cornerY(firstY)), std::fabs(cornerY(endY)));
            for (int k = 0; k < 3; ++k) {
                const float reachX = spanX + std::fabs(from[k]->x), reachY = spanY + std::fabs(from[k]->y);
                margin[k] = 1e-5f * (std::fabs(edgeX[k]) * reachY + std::fabs(edgeY[k]) * reachX);
                // Near the subnormal range rounding is no longer relative: no corner is far.
                if (!(margin[k] >= 1e-30f)) {
                    margin[k] = std::numeric_limits<float>::infinity();
                }
            }
        }
        if (turn == 0) {
            // The corners each row of corners needs: those of the cells of the rows below and above.
            cornerFirst.resize(rows);
            cornerEnd.resize(rows);
            for (size_t j = 0; j < rows; ++j) {
                size_t low = columns, high = 0;
                for (size_t r = j > 0 ? j - 1 : 0; r <= j && r + 1 < rows; ++r) {
                    if (spanFirst[r] < spanEnd[r]) {
                        low = std::min(low, spanFirst[r]);
                        high = std::max(high, spanEnd[r] + 1);
                    }
                }
                cornerFirst[j] = low;
                cornerEnd[j] = std::max(low, high);
            }
            cornerInside.resize(columns * rows);
            cornerFar.resize(columns * rows);
        }
        rowTerms.resize(3 * rows);
        // The row terms of tests 0-2, for the far sides and the crossings: made with the corners
        // for a triangle without a turn, else when a cell first needs them.
        bool forwardTerms = turn == 0;
        auto needForwardTerms = [&] {
            if (forwardTerms) {
                return;
            }
            forwardTerms = true;
            fillColumnTerms(0, 3);
            for (size_t j = 0; j < rows; ++j) {
                const float py = cornerY(firstY + static_cast<int32_t>(j));
                for (size_t k = 0; k < 3; ++k) {
                    rowTerms[3 * j + k] = edgeX[k] * (py - from[k]->y);
                }
            }
        };
        if (turn != 0) {
            const size_t k = firstTest;
            const float turnX[3] = {edgeX[k], edgeX[k + 1], edgeX[k + 2]};
            const float turnY[3] = {edgeY[k], edgeY[k + 1], edgeY[k + 2]};
            const float turnFromY[3] = {from[k]->y, from[k + 1]->y, from[k + 2]->y};
            const float* const turnTerms[3] = {&columnTerms[k * columns], &columnTerms[(k + 1) * columns],
                                               &columnTerms[(k + 2) * columns]};
            TouchedRuns(turnX, turnY, turnFromY, turnTerms, gridY.data() + firstY, rows, columns, touchedFirst.data(),
                        touchedEnd.data());
        }
        for (size_t j = 0; j < rows && turn == 0; ++j) {
            const float py = cornerY(firstY + static_cast<int32_t>(j));
            float rowTerm[6];
            for (size_t k = 0; k < 6; ++k) {
                rowTerm[k] = edgeX[k] * (py - from[k]->y);
            }
            for (size_t k = 0; k < 3; ++k) {
                rowTerms[3 * j + k] = rowTerm[k];
            }
            const float* const c = columnTerms.data();
            uint32_t* const inside = &cornerInside[j * columns];
            uint32_t* const far = &cornerFar[j * columns];
            for (size_t i = cornerFirst[j]; i < cornerEnd[j]; ++i) {
                const float q0 = rowTerm[0] - c[i];
                const float q1 = rowTerm[1] - c[columns + i];
                const float q2 = rowTerm[2] - c[2 * columns + i];
                far[i] = static_cast<uint32_t>(q0 > margin[0]) | static_cast<uint32_t>(q1 > margin[1]) << 1 |
                         static_cast<uint32_t>(q2 > margin[2]) << 2 | static_cast<uint32_t>(q0 < -margin[0]) << 3 |
                         static_cast<uint32_t>(q1 < -margin[1]) << 4 | static_cast<uint32_t>(q2 < -margin[2]) << 5;
                const bool left0 = q0 > 0.0f;
                const bool left1 = q1 > 0.0f;
                const bool left2 = q2 > 0.0f;
                const bool left3 = rowTerm[3] - c[3 * columns + i] > 0.0f;
                const bool left4 = rowTerm[4] - c[4 * columns + i] > 0.0f;
                const bool left5 = rowTerm[5] - c[5 * columns + i] > 0.0f;
                inside[i] = static_cast<uint32_t>(!(left0 | left1 | left2) | !(left3 | left4 | left5));
            }
        }
        // Edge crossings need the cell to reach the triangle's bounds (touching counts), as
        // SegmentsIntersect's own bounds test would find.
        const float lowX = std::min({t0.x, t1.x, t2.x}), highX = std::max({t0.x, t1.x, t2.x});
        const float lowY = std::min({t0.y, t1.y, t2.y}), highY = std::max({t0.y, t1.y, t2.y});
        // Far from overflow every product below is finite, so a cell side's zero component
        // adds only a signed zero to Crosses' sums and can be left out (the same answers).
        constexpr float Moderate = 1e18f;
        const bool moderate = std::max({std::fabs(lowX), std::fabs(highX), std::fabs(lowY), std::fabs(highY),
                                        std::fabs(cornerX(firstX)), std::fabs(cornerX(endX)),
                                        std::fabs(cornerY(firstY)), std::fabs(cornerY(endY))}) < Moderate;
        // Crosses for each side of cell (x, y) (corner (i, j) of the block) and each edge of the
        // triangle, with the same roundings: a side's numerator along the edge is its first
        // corner's row term less its column term, the inside test's own difference.
        auto sidesCross = [&](int32_t x, int32_t y, size_t i, size_t j, uint32_t apart) {
            const float x0 = cornerX(x), y0 = cornerY(y), x1 = cornerX(x + 1), y1 = cornerY(y + 1);
            const float width = x1 - x0, height = y1 - y0, down = y0 - y1;
            auto crosses = [](float denominator, float nA, float nB) {
                if (denominator == 0.0f) {
                    return false;
                }
                if (denominator > 0.0f) {
                    return nA >= 0.0f && nA <= denominator && nB >= 0.0f && nB <= denominator;
                }
                return nA <= 0.0f && nA >= denominator && nB <= 0.0f && nB >= denominator;
            };
            for (size_t k = 0; k < 3; ++k) {
                if ((apart >> k & 1) != 0) {
                    continue;  // the cell lies clearly on one side of the edge's line
                }
                const D3DXVECTOR3& a = *from[k];
                const D3DXVECTOR3& b = *to[k];
                const float edgeLowX = std::min(a.x, b.x), edgeHighX = std::max(a.x, b.x);
                const float edgeLowY = std::min(a.y, b.y), edgeHighY = std::max(a.y, b.y);
                // An edge whose bounds miss the cell crosses none of its sides; past this, each
                // side's own bounds test is left with its fixed coordinate.
                if (edgeHighX < x0 || edgeLowX > x1 || edgeHighY < y0 || edgeLowY > y1) {
                    continue;
                }
                const float ex = edgeX[k], ey = edgeY[k];
                const float* const column = &columnTerms[k * columns];
                const float lowRow = rowTerms[3 * j + k], highRow = rowTerms[3 * (j + 1) + k];
                // p0 -> p1 along y0, p1 -> p3 along x1, p2 -> p3 along y1, p2 -> p0 along x0.
                if (!(y0 < edgeLowY || edgeHighY < y0) &&
                    crosses(width * ey, lowRow - column[i], (y0 - a.y) * width)) {
                    return true;
                }
                if (!(x1 < edgeLowX || edgeHighX < x1) &&
                    crosses(-(height * ex), lowRow - column[i + 1], -((x1 - a.x) * height))) {
                    return true;
                }
                if (!(y1 < edgeLowY || edgeHighY < y1) &&
                    crosses(width * ey, highRow - column[i], (y1 - a.y) * width)) {
                    return true;
                }
                if (!(x0 < edgeLowX || edgeHighX < x0) &&
                    crosses(-(down * ex), highRow - column[i], -((x0 - a.x) * down))) {
                    return true;
                }
            }
            return false;
        };
        // The far sides of corner (i, j) of the block, as the corner table holds them.
        auto farSides = [&](size_t i, size_t j) {
            const float* const c = columnTerms.data();
            const float q0 = rowTerms[3 * j] - c[i];
            const float q1 = rowTerms[3 * j + 1] - c[columns + i];
            const float q2 = rowTerms[3 * j + 2] - c[2 * columns + i];
            return static_cast<uint32_t>(q0 > margin[0]) | static_cast<uint32_t>(q1 > margin[1]) << 1 |
                   static_cast<uint32_t>(q2 > margin[2]) << 2 | static_cast<uint32_t>(q0 < -margin[0]) << 3 |
                   static_cast<uint32_t>(q1 < -margin[1]) << 4 | static_cast<uint32_t>(q2 < -margin[2]) << 5;
        };
        // Cell (x, y), corner (i, j) of the block, that no inside corner of the triangle touches.
        auto overlapsCell = [&](int32_t x, int32_t y, size_t i, size_t j) {
            if (turn == 0) {
                const uint32_t* const below = &cornerInside[j * columns];
                const uint32_t* const above = below + columns;
                if ((below[i] | below[i + 1] | above[i] | above[i + 1]) != 0) {
                    return true;
                }
            }
            // A vertex of the triangle in the cell.
            const float x0 = cornerX(x), y0 = cornerY(y), x1 = cornerX(x + 1), y1 = cornerY(y + 1);
            if ((t0.x >= x0 && t0.x <= x1 && t0.y >= y0 && t0.y <= y1) ||
                (t1.x >= x0 && t1.x <= x1 && t1.y >= y0 && t1.y <= y1) ||
                (t2.x >= x0 && t2.x <= x1 && t2.y >= y0 && t2.y <= y1)) {
                return true;
            }
            if (!(x1 >= lowX && x0 <= highX && y1 >= lowY && y0 <= highY)) {
                return false;
            }
            if (moderate) {
                uint32_t apart = 0;
                if (turn != 0) {
                    needForwardTerms();
                    apart = farSides(i, j) & farSides(i + 1, j) & farSides(i, j + 1) & farSides(i + 1, j + 1);
                } else {
                    const uint32_t* const farBelow = &cornerFar[j * columns];
                    const uint32_t* const farAbove = farBelow + columns;
                    apart = farBelow[i] & farBelow[i + 1] & farAbove[i] & farAbove[i + 1];
                }
                return sidesCross(x, y, i, j, (apart | apart >> 3) & 7);
            }
            const D3DXVECTOR3 p0(x0, y0, GridOrigin.z), p1(x1, y0, GridOrigin.z);
            const D3DXVECTOR3 p2(x0, y1, GridOrigin.z), p3(x1, y1, GridOrigin.z);
            const D3DXVECTOR3* cellEdges[4][2] = {{&p0, &p1}, {&p1, &p3}, {&p2, &p3}, {&p2, &p0}};
            const D3DXVECTOR3* triangleEdges[3][2] = {{&t0, &t1}, {&t1, &t2}, {&t2, &t0}};
            bool overlaps = false;
            for (const auto& e : triangleEdges) {
                // An edge whose bounds miss the cell crosses none of its sides.
                if (std::max(e[0]->x, e[1]->x) < x0 || std::min(e[0]->x, e[1]->x) > x1 ||
                    std::max(e[0]->y, e[1]->y) < y0 || std::min(e[0]->y, e[1]->y) > y1) {
                    continue;
                }
                for (const auto& c : cellEdges) {
                    overlaps = overlaps || Crosses(*c[0], *c[1], *e[0], *e[1]);
                }
            }
            return overlaps;
        };
        uint32_t* const found = runs.data();
        uint32_t* const counts = GridStarts.data() + 1;
        const size_t gridHeight = static_cast<size_t>(GridHeight);
        const size_t firstRun = runWords, firstEntry = entryCount;
        // Cells [first, end) of row j tested: each is written as a run of one and kept or not
        // by its answer, without a branch.
        auto test = [&](size_t j, size_t first, size_t end) {
            const int32_t y = firstY + static_cast<int32_t>(j);
            for (size_t i = first; i < end; ++i) {
                const int32_t x = firstX + static_cast<int32_t>(i);
                const uint32_t overlaps = overlapsCell(x, y, i, j) ? 1 : 0;
                const size_t cell = static_cast<size_t>(x) * gridHeight + static_cast<size_t>(y);
                found[runWords] = static_cast<uint32_t>(cell);
                found[runWords + 1] = 1;
                runWords += 2 * overlaps;
                entryCount += overlaps;
                counts[cell] += overlaps;
                counts[cell + gridHeight] -= overlaps;
            }
        };
        // Cells [first, end) of row j kept untested.
        auto keep = [&](size_t j, size_t first, size_t end) {
            if (first >= end) {
                return;
            }
            const size_t cell = (static_cast<size_t>(firstX) + first) * gridHeight + static_cast<size_t>(firstY) + j;
            found[runWords] = static_cast<uint32_t>(cell);
            found[runWords + 1] = static_cast<uint32_t>(end - first);
            runWords += 2;
            entryCount += end - first;
            counts[cell] += 1;
            counts[cell + (end - first) * gridHeight] -= 1;
        };
        for (size_t j = 0; j + 1 < rows; ++j) {
            size_t i = spanFirst[j];
            const size_t stop = std::max(i, spanEnd[j]);
            if (turn != 0) {
                // The runs of cells that inside corners below and above touch are kept untested;
                // mostly they cover the row's span between them.
                size_t runFirst[2] = {touchedFirst[j], touchedFirst[j + 1]};
                size_t runEnd[2] = {touchedEnd[j], touchedEnd[j + 1]};
                if (std::min(runFirst[0], runFirst[1]) <= i && std::max(runEnd[0], runEnd[1]) >= stop &&
                    std::max(runFirst[0], runFirst[1]) <= std::min(runEnd[0], runEnd[1])) {
                    keep(j, i, stop);
                    continue;
                }
                // Else in order, joined when they meet, the cells between them tested.
                if (runFirst[1] < runFirst[0]) {
                    std::swap(runFirst[0], runFirst[1]);
                    std::swap(runEnd[0], runEnd[1]);
                }
                if (runFirst[1] <= runEnd[0]) {
                    runEnd[0] = std::max(runEnd[0], runEnd[1]);
                    runEnd[1] = runFirst[1];
                }
                for (int r = 0; r < 2; ++r) {
                    const size_t keepFirst = std::clamp(runFirst[r], i, stop);
                    const size_t keepEnd = std::clamp(runEnd[r], keepFirst, stop);
                    if (i < keepFirst) {
                        test(j, i, keepFirst);
                    }
                    keep(j, keepFirst, keepEnd);
                    i = keepEnd;
                }
            }
            if (i < stop) {
                test(j, i, stop);
            }
        }
        // The marks of a triangle in at most four cells, from its cells in the order listed.
        if (entryCount - firstEntry <= 4) {
            size_t listed[4] = {0, 0, 0, 0};
            size_t n = 0;
            for (size_t w = firstRun; w < runWords; w += 2) {
                for (uint32_t k = 0; k < found[w + 1]; ++k) {
                    listed[n++] = found[w] + k * gridHeight;
                }
            }
            bool far = false;
            uint64_t lanes = 0;
            for (size_t a = 0; a < n && !far; ++a) {
                const int32_t ax = static_cast<int32_t>(listed[a] / gridHeight);
                const int32_t ay = static_cast<int32_t>(listed[a] % gridHeight);
                for (size_t b = 0; b < n; ++b) {
                    const int32_t dx = static_cast<int32_t>(listed[b] / gridHeight) - ax;
                    const int32_t dy = static_cast<int32_t>(listed[b] % gridHeight) - ay;
                    if (dx < -1 || dx > 1 || dy < -1 || dy > 1) {
                        far = true;
                        break;
                    }
                    if (b != a) {
                        lanes |= uint64_t{1} << ((dx + 1) * 3 + dy + 1) << (16 * a);
                    }
                }
            }
            triangleShared[t] = far ? AllFar : lanes;
        }
    }
    runEnds.push_back(runWords);
    // Each row of counts added up along x: every cell's count.
    for (size_t x = 1; x < static_cast<size_t>(GridWidth); ++x) {
        uint32_t* const column = GridStarts.data() + 1 + x * static_cast<size_t>(GridHeight);
        const uint32_t* const previous = column - GridHeight;
        for (size_t y = 0; y < static_cast<size_t>(GridHeight); ++y) {
            column[y] += previous[y];
        }
    }
    // A counting sort by cell: the lists laid out one after another in cell order, then filled
    // in triangle order, so each keeps it.
    GridTriangles.resize(entryCount);
    GridShared.resize(entryCount);
    // Cell i's start goes to GridStarts[i + 1] and moves on as its list is filled, so it ends
    // where cell i + 1's list starts.
    uint32_t offset = 0;
    for (size_t i = 1; i <= gridCells; ++i) {
        const uint32_t count = GridStarts[i];
        GridStarts[i] = offset;
        offset += count;
    }
    uint32_t* const slots = GridStarts.data() + 1;  // the next free entry per cell
    const size_t gridHeight = static_cast<size_t>(GridHeight);
    for (size_t t = 0; t < triangleCount; ++t) {
        const uint64_t marks = triangleShared[t];
        uint64_t lanes = marks;
        for (size_t w = runEnds[t]; w < runEnds[t + 1]; w += 2) {
            size_t cell = runs[w];
            for (uint32_t k = 0; k < runs[w + 1]; ++k, cell += gridHeight) {
                const uint32_t slot = slots[cell]++;
                GridTriangles[slot] = static_cast<int32_t>(t);
                GridShared[slot] = marks == AllFar ? SharedFar : static_cast<uint16_t>(lanes);
                lanes >>= 16;
            }
        }
    }
    ForgetTerrainAnswers();
}

void CPPhysicScene::ForgetTerrainAnswers() {
    if (Simulator == nullptr) {
        return;
    }
    Simulator->TerrainChanged();  // the arrays may have been refilled in place
    for (int32_t kind = 0; kind < RbBodyListCount; ++kind) {
        for (RbBody* body = Simulator->GetBodyList(static_cast<RbBodyListKind>(kind)).Head; body != nullptr;
             body = body->ListNext) {
            body->TerrainSlice = 0;
            body->TerrainTriangles = nullptr;
            body->TerrainVertices = nullptr;
        }
    }
}

D3DXVECTOR2 CPPhysicScene::GetCell(const D3DXVECTOR3& p) const {
    return D3DXVECTOR2(CellCoordinate(p.x - GridOrigin.x, GridWidth), CellCoordinate(p.y - GridOrigin.y, GridHeight));
}

CPGridCell CPPhysicScene::GetGridCell(size_t index) const {
    if (index >= GetGridCellCount() || GridStarts[index] == GridStarts[index + 1]) {
        return CPGridCell{};
    }
    const uint32_t first = GridStarts[index], count = GridStarts[index + 1] - first;
    return CPGridCell{static_cast<int32_t>(count), std::span<const int32_t>(GridTriangles.data() + first, count)};
}

CPGridCell CPPhysicScene::GetCellTriangles(const D3DXVECTOR2& cell) const {
    if (!(cell.x >= 0.0f && cell.y >= 0.0f && cell.x < static_cast<float>(GridWidth) &&
          cell.y < static_cast<float>(GridHeight))) {
        return CPGridCell{};
    }
    return GetGridCell(static_cast<size_t>(cell.x) * static_cast<size_t>(GridHeight) + static_cast<size_t>(cell.y));
}

bool CPPhysicScene::CellHasTriangle(int32_t triangle, const D3DXVECTOR2& cell) const {
    const std::span<const int32_t> list = GetCellTriangles(cell).Triangles;
    return std::find(list.begin(), list.end(), triangle) != list.end();
}

float CPPhysicScene::GetHeight(const D3DXVECTOR3& p) const {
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
        const float area = Cross2D(b - a, c - a);
        if (std::fabs(area) < 1e-12f) {
            continue;  // seen edge-on from above: no height of its own
        }
        const float wb = Cross2D(p - a, c - a) / area;
        const float wc = Cross2D(b - a, p - a) / area;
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

void CPPhysicScene::QueryTerrain(const D3DXVECTOR3& lower, const D3DXVECTOR3& upper, CPPhysicData& physics) const {
    if (GridStarts.empty()) {
        physics.TerrainTriangleCount = 0;
        physics.TerrainQueryCount = -1;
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
    if (physics.TerrainQueryWorld == this && physics.TerrainQueryGrid == GridVersion &&
        physics.TerrainQueryCount == physics.TerrainTriangleCount &&
        std::equal(std::begin(sampleCells), std::end(sampleCells), std::begin(physics.TerrainQueryCells))) {
        return;
    }
    physics.TerrainTriangleCount = 0;
    physics.TerrainQueryCount = -1;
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
    uint64_t* const walkedMap = WalkedCells.data();
    std::fill(walkedMap, walkedMap + mapSize, uint64_t{0});
    // Bits row - 1 .. row + 1 of map column `column` (rows and columns counted from the map's
    // empty border).
    auto threeRows = [&](size_t column, size_t row) -> uint32_t {
        const uint64_t* c = walkedMap + column * words;
        const size_t bit = row - 1;
        uint64_t v = c[bit / 64] >> (bit % 64);
        if (bit % 64 > 61) {
            v |= c[bit / 64 + 1] << (64 - bit % 64);
        }
        return static_cast<uint32_t>(v & 7u);
    };

    int32_t count = 0;
    uint32_t* const marks = TriangleMarks.data();
    int32_t* const out = physics.TerrainTriangles;
    const int32_t* const entries = GridTriangles.data();
    const uint16_t* const shared = GridShared.data();
    const uint32_t* const starts = GridStarts.data();
    const size_t height = static_cast<size_t>(GridHeight);
    // Takes cell (x, y) unless walked; false when the list is full (the cell taken back).
    //
    // An entry repeats a triangle listed before exactly when a neighbour that lists it too has
    // been walked (GridShared against the walked neighbours), so most entries need no mark,
    // only triangles spread wider.
    auto walk = [&](int32_t x, int32_t y) -> bool {
        const size_t column = static_cast<size_t>(x - firstX) + 1, row = static_cast<size_t>(y - firstY) + 1;
        uint64_t& word = walkedMap[column * words + row / 64];
        const uint64_t bit = uint64_t{1} << (row % 64);
        if ((word & bit) != 0) {
            return true;
        }
        const uint32_t walked = threeRows(column - 1, row) | threeRows(column, row) << 3 | threeRows(column + 1, row) << 6;
        word |= bit;
        const size_t cell = static_cast<size_t>(x) * height + static_cast<size_t>(y);
        const uint32_t begin = starts[cell], end = starts[cell + 1];
        const int32_t start = count;
        for (uint32_t e = begin; e < end; ++e) {
            const uint32_t sharing = shared[e];
            if ((sharing & walked) != 0) {
                continue;
            }
            const int32_t t = entries[e];
            if (sharing == SharedFar) {
                if (marks[static_cast<size_t>(t)] == mark) {
                    continue;
                }
                marks[static_cast<size_t>(t)] = mark;
            }
            out[count] = t;
            if (++count == CPPhysicData::MaxTerrainTriangles) {
                count = start;
                return false;
            }
        }
        return true;
    };
    // The block's lists lie in one run a column: asked for together up front, line by line,
    // they arrive while the first cells are walked instead of one run after another. A block
    // far bigger than the list can hold asks for its first columns only.
    constexpr uintptr_t Line = 64;
    constexpr uint32_t PrefetchedEntries = 4 * CPPhysicData::MaxTerrainTriangles;
    uint32_t asked = 0;
    for (int32_t x = firstX; x <= lastX && asked < PrefetchedEntries; ++x) {
        const size_t column = static_cast<size_t>(x) * height;
        const uint32_t begin = starts[column + static_cast<size_t>(firstY)];
        const uint32_t end = starts[column + static_cast<size_t>(lastY) + 1];
        asked += end - begin;
        const auto prefetch = [](const void* first, const void* last) {
            for (uintptr_t p = reinterpret_cast<uintptr_t>(first) & ~(Line - 1); p < reinterpret_cast<uintptr_t>(last);
                 p += Line) {
                __builtin_prefetch(reinterpret_cast<const void*>(p));
            }
        };
        prefetch(shared + begin, shared + end);
        prefetch(entries + begin, entries + end);
    }
    // The cells of the samples first, then the rest of the block column by column. A cell whose
    // new triangles would bring the list to its limit is taken back and ends the list (its
    // marks no longer matter, the query is over).
    bool open = true;
    for (int i = 0; i < 5 && open; ++i) {
        open = walk(sampleCells[2 * i], sampleCells[2 * i + 1]);
    }
    for (int32_t x = firstX; x <= lastX && open; ++x) {
        for (int32_t y = firstY; y <= lastY && open; ++y) {
            open = walk(x, y);
        }
    }
    physics.TerrainTriangleCount = count;
    physics.TerrainQueryWorld = this;
    physics.TerrainQueryGrid = GridVersion;
    physics.TerrainQueryCount = count;
    std::copy(std::begin(sampleCells), std::end(sampleCells), std::begin(physics.TerrainQueryCells));
}

void CPPhysicScene::TerrainQueryCallback(const RbVector& lower, const RbVector& upper, const int32_t*& candidates,
                                         const RbTerrainTriangle*& triangles, const RbVector*& vertices,
                                         int32_t& candidateCount, int32_t& triangleCount, RbBody* body) {
    candidates = nullptr;
    triangles = nullptr;
    vertices = nullptr;
    candidateCount = 0;
    triangleCount = 0;
    CPPhysicScene* world = body != nullptr ? OfSimulator(body->Simulator) : nullptr;
    if (world == nullptr) {
        return;
    }
    auto* owner = static_cast<CPGameObject*>(body->GetUserData());
    CPPhysicData* data = owner != nullptr ? owner->Physics.Get() : nullptr;
    if (data == nullptr) {
        if (world->ScratchData == nullptr) {
            world->ScratchData = std::make_unique<CPPhysicData>(nullptr);
        }
        data = world->ScratchData.get();
    }
    world->QueryTerrain(D3DXVECTOR3(lower.x, lower.y, lower.z), D3DXVECTOR3(upper.x, upper.y, upper.z), *data);
    candidates = data->TerrainTriangles;
    candidateCount = data->TerrainTriangleCount;
    triangles = world->Triangles.data();
    vertices = world->Vertices.data();
    triangleCount = world->GetTriangleCount();
}
