// The cells one triangle of the terrain overlaps (touching counts), as CellOverlapsTriangle
// answers for each, found without asking it cell by cell.
//
// A triangle is tested against the cells around the cells of its three vertices (its block;
// per row only those near its span in the row, RowSpans); the last row and column of the grid
// are never tested, and the grid's margin of ten cells keeps the terrain away from them. The
// tests share their products: a corner's inside test and a cell side's crossing are a row term
// less a column term, each computed once (the corner and edge terms). The cells a corner inside
// the triangle touches enter without a test of their own: for most triangles those of a row are
// one run (TouchedRuns), and the test is left for the cells at the runs' ends. The found cells
// are written as runs, each adding to the cells' counts in GridStarts, and a triangle in at
// most four cells gets the marks of the neighbours that share it.
#include "scene/CPTerrainGrid.h"

#include "scene/Predicates2D.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

using namespace Predicates2D;

namespace {

using Block = CPTerrainGrid::Block;

// Per row of cells of the block, the columns (from the block's first) worth testing against the
// triangle: [first[r], end[r]). Cells left out lie far from the triangle, so far that no rounding
// of the overlap test could make it meet them: at least `reach` (a margin of a thousandth of the
// coordinates' size and 5 cm) away, for a triangle neither thin nor small against the rounding.
// Any other triangle (a sliver, a dot, a line, one with huge coordinates) keeps its whole block.
// Returns 1 for such a triangle turning counter-clockwise, -1 clockwise, 0 for any other.
// docs/TerrainGrid.md gives the reason that distance is enough.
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
    const double toCells = 1.0 / static_cast<double>(CPTerrainGrid::CellSize);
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

// The per-triangle tables, sized once per build for the largest block.
struct CellScratch {
    explicit CellScratch(size_t blockRows)
        : TouchedFirst(blockRows), TouchedEnd(blockRows), SpanFirst(blockRows), SpanEnd(blockRows) {}

    // Per corner of the block: whether it lies in the triangle (the four cells around a corner
    // share the answer), and which edges' lines it lies clearly left of (bit k) or right of
    // (bit 3 + k). Words, not bytes: a byte store may alias the float terms read in the same
    // loop, which would keep it from being vectorised.
    std::vector<uint32_t> CornerInside;
    std::vector<uint32_t> CornerFar;
    // Per row of corners, the cells that its inside corners touch.
    std::vector<size_t> TouchedFirst, TouchedEnd;
    std::vector<float> ColumnTerms;  // per test k and column i
    std::vector<float> RowTerms;  // per row, the row terms of tests 0-2
    std::vector<size_t> SpanFirst, SpanEnd;  // per row of cells, the columns tested
    std::vector<size_t> CornerFirst, CornerEnd;  // per row of corners, the corners computed
};

// Where the found cells go: runs in the build's list, counted in GridStarts one place up.
struct RunWriter {
    uint32_t* Found = nullptr;  // the run words
    size_t Words = 0;
    size_t Entries = 0;
    uint32_t* Counts = nullptr;
    size_t GridHeight = 0;
};

// One triangle's cells. Its block's corners are (i, j), i from 0 to columns - 1 along x, j
// along y; cell (x, y) of the grid is cell (i, j) = (x - FirstX, y - FirstY) of the block.
class TriangleCells {
public:
    TriangleCells(const D3DXVECTOR3& c0, const D3DXVECTOR3& c1, const D3DXVECTOR3& c2, const Block& block,
                  const float* gridX, const float* gridY, float originZ, CellScratch& scratch);
    // The runs of every cell of the block the triangle overlaps, row by row.
    void WriteRuns(RunWriter& out);

private:
    void FillColumnTerms(size_t firstK, size_t endK);
    void SetMargins();
    void FillCornerTables();
    void NeedForwardTerms();
    uint32_t FarSides(size_t i, size_t j) const;
    bool SidesCross(int32_t x, int32_t y, size_t i, size_t j, uint32_t apart) const;
    bool SidesCrossPlain(int32_t x, int32_t y) const;
    bool OverlapsCell(int32_t x, int32_t y, size_t i, size_t j);
    void Test(RunWriter& out, size_t j, size_t first, size_t end);
    void Keep(RunWriter& out, size_t j, size_t first, size_t end) const;
    void WriteRow(RunWriter& out, size_t j);

    float CornerX(int32_t x) const { return gridX[static_cast<size_t>(x)]; }
    float CornerY(int32_t y) const { return gridY[static_cast<size_t>(y)]; }

    // Copies: the tables written are floats and words, which could alias the mesh.
    const D3DXVECTOR3 t0, t1, t2;
    const int32_t firstX, endX, firstY, endY;
    const float* const gridX;
    const float* const gridY;
    const float originZ;
    CellScratch& scratch;
    const size_t columns, rows;
    int turn = 0;
    // InsideOrOn's six tests LeftOf(p, a, b): tests 0-2 are the edges a->b, b->c, c->a, tests
    // 3-5 the same edges reversed.
    const D3DXVECTOR3* from[6];
    const D3DXVECTOR3* to[6];
    float edgeX[6], edgeY[6];
    float margin[3];
    bool forwardTerms = false;
    // The triangle's bounds, and whether every product below stays far from overflow.
    float lowX = 0.0f, highX = 0.0f, lowY = 0.0f, highY = 0.0f;
    bool moderate = false;
};

TriangleCells::TriangleCells(const D3DXVECTOR3& c0, const D3DXVECTOR3& c1, const D3DXVECTOR3& c2,
                             const Block& block, const float* gridX, const float* gridY, float originZ,
                             CellScratch& scratch)
    : t0(c0), t1(c1), t2(c2), firstX(block.FirstX), endX(block.EndX), firstY(block.FirstY), endY(block.EndY),
      gridX(gridX), gridY(gridY), originZ(originZ), scratch(scratch),
      columns(static_cast<size_t>(block.EndX - block.FirstX + 1)),
      rows(static_cast<size_t>(block.EndY - block.FirstY + 1)),
      from{&t0, &t1, &t2, &t2, &t0, &t1}, to{&t1, &t2, &t0, &t1, &t2, &t0} {
    turn = RowSpans(t0, t1, t2, gridX, gridY, block, scratch.SpanFirst.data(), scratch.SpanEnd.data());
    for (int k = 0; k < 6; ++k) {
        edgeX[k] = to[k]->x - from[k]->x;
        edgeY[k] = to[k]->y - from[k]->y;
    }
    // Only the tests of the triangle's own turn can hold a corner (see RowSpans); a triangle
    // without one takes all six.
    const size_t firstTest = turn > 0 ? 3 : 0, endTest = turn < 0 ? 3 : 6;
    scratch.ColumnTerms.resize(6 * columns);
    FillColumnTerms(firstTest, endTest);
    SetMargins();
    scratch.RowTerms.resize(3 * rows);
    forwardTerms = turn == 0;
    if (turn != 0) {
        const size_t k = firstTest;
        const float turnX[3] = {edgeX[k], edgeX[k + 1], edgeX[k + 2]};
        const float turnY[3] = {edgeY[k], edgeY[k + 1], edgeY[k + 2]};
        const float turnFromY[3] = {from[k]->y, from[k + 1]->y, from[k + 2]->y};
        const float* const turnTerms[3] = {&scratch.ColumnTerms[k * columns], &scratch.ColumnTerms[(k + 1) * columns],
                                           &scratch.ColumnTerms[(k + 2) * columns]};
        TouchedRuns(turnX, turnY, turnFromY, turnTerms, gridY + firstY, rows, columns, scratch.TouchedFirst.data(),
                    scratch.TouchedEnd.data());
    } else {
        FillCornerTables();
    }
    // Edge crossings need the cell to reach the triangle's bounds (touching counts), as
    // SegmentsIntersect's own bounds test would find.
    lowX = std::min({t0.x, t1.x, t2.x});
    highX = std::max({t0.x, t1.x, t2.x});
    lowY = std::min({t0.y, t1.y, t2.y});
    highY = std::max({t0.y, t1.y, t2.y});
    // Far from overflow every product is finite, so a cell side's zero component adds only a
    // signed zero to Crosses' sums and can be left out (the same answers).
    constexpr float Moderate = 1e18f;
    moderate = std::max({std::fabs(lowX), std::fabs(highX), std::fabs(lowY), std::fabs(highY),
                         std::fabs(CornerX(firstX)), std::fabs(CornerX(endX)), std::fabs(CornerY(firstY)),
                         std::fabs(CornerY(endY))}) < Moderate;
}

// LeftOf(p, a, b) is Cross(b - a, p - a) > 0, whose two products are (b.x - a.x)(p.y - a.y),
// the same along a row of corners (the row term), and (b.y - a.y)(p.x - a.x), the same down a
// column (the column term); each is computed once and the tests are the same roundings.
void TriangleCells::FillColumnTerms(size_t firstK, size_t endK) {
    for (size_t k = firstK; k < endK; ++k) {
        float* const term = &scratch.ColumnTerms[k * columns];
        const float* const px = gridX + firstX;
        const float ey = edgeY[k], ax = from[k]->x;
        for (size_t i = 0; i < columns; ++i) {
            term[i] = ey * (px[i] - ax);
        }
    }
}

// Far sides: a corner lies clearly on one side of an edge's line when its term for the edge
// passes a margin far above the terms' rounding (a few units in the last place of the
// products' bound). No side of a cell whose four corners lie clearly on the same side of an
// edge's line crosses that edge: a side's numerator is its first corner's term, and the term at
// its other corner is that less the denominator, so the numerator lies outside 0..denominator.
// Only that edge is left out: the cell may still meet the others.
void TriangleCells::SetMargins() {
    const float spanX = std::max(std::fabs(CornerX(firstX)), std::fabs(CornerX(endX)));
    const float spanY = std::max(std::fabs(CornerY(firstY)), std::fabs(CornerY(endY)));
    for (int k = 0; k < 3; ++k) {
        const float reachX = spanX + std::fabs(from[k]->x), reachY = spanY + std::fabs(from[k]->y);
        margin[k] = 1e-5f * (std::fabs(edgeX[k]) * reachY + std::fabs(edgeY[k]) * reachX);
        // Near the subnormal range rounding is no longer relative: no corner is far.
        if (!(margin[k] >= 1e-30f)) {
            margin[k] = std::numeric_limits<float>::infinity();
        }
    }
}

// For a triangle without a turn, one answer a corner: inside, and the far sides, for the
// corners of the cells each row of cells tests; and the row terms of tests 0-2.
void TriangleCells::FillCornerTables() {
    const size_t* const spanFirst = scratch.SpanFirst.data();
    const size_t* const spanEnd = scratch.SpanEnd.data();
    scratch.CornerFirst.resize(rows);
    scratch.CornerEnd.resize(rows);
    for (size_t j = 0; j < rows; ++j) {
        size_t low = columns, high = 0;
        for (size_t r = j > 0 ? j - 1 : 0; r <= j && r + 1 < rows; ++r) {
            if (spanFirst[r] < spanEnd[r]) {
                low = std::min(low, spanFirst[r]);
                high = std::max(high, spanEnd[r] + 1);
            }
        }
        scratch.CornerFirst[j] = low;
        scratch.CornerEnd[j] = std::max(low, high);
    }
    scratch.CornerInside.resize(columns * rows);
    scratch.CornerFar.resize(columns * rows);
    for (size_t j = 0; j < rows; ++j) {
        const float py = CornerY(firstY + static_cast<int32_t>(j));
        float rowTerm[6];
        for (size_t k = 0; k < 6; ++k) {
            rowTerm[k] = edgeX[k] * (py - from[k]->y);
        }
        for (size_t k = 0; k < 3; ++k) {
            scratch.RowTerms[3 * j + k] = rowTerm[k];
        }
        const float* const c = scratch.ColumnTerms.data();
        uint32_t* const inside = &scratch.CornerInside[j * columns];
        uint32_t* const far = &scratch.CornerFar[j * columns];
        const float m0 = margin[0], m1 = margin[1], m2 = margin[2];
        for (size_t i = scratch.CornerFirst[j]; i < scratch.CornerEnd[j]; ++i) {
            const float q0 = rowTerm[0] - c[i];
            const float q1 = rowTerm[1] - c[columns + i];
            const float q2 = rowTerm[2] - c[2 * columns + i];
            far[i] = static_cast<uint32_t>(q0 > m0) | static_cast<uint32_t>(q1 > m1) << 1 |
                     static_cast<uint32_t>(q2 > m2) << 2 | static_cast<uint32_t>(q0 < -m0) << 3 |
                     static_cast<uint32_t>(q1 < -m1) << 4 | static_cast<uint32_t>(q2 < -m2) << 5;
            const bool left0 = q0 > 0.0f;
            const bool left1 = q1 > 0.0f;
            const bool left2 = q2 > 0.0f;
            const bool left3 = rowTerm[3] - c[3 * columns + i] > 0.0f;
            const bool left4 = rowTerm[4] - c[4 * columns + i] > 0.0f;
            const bool left5 = rowTerm[5] - c[5 * columns + i] > 0.0f;
            inside[i] = static_cast<uint32_t>(!(left0 | left1 | left2) | !(left3 | left4 | left5));
        }
    }
}

// The row and column terms of tests 0-2, for the far sides and the crossings: made with the
// corner tables for a triangle without a turn, else when a cell first needs them.
void TriangleCells::NeedForwardTerms() {
    if (forwardTerms) {
        return;
    }
    forwardTerms = true;
    FillColumnTerms(0, 3);
    for (size_t j = 0; j < rows; ++j) {
        const float py = CornerY(firstY + static_cast<int32_t>(j));
        for (size_t k = 0; k < 3; ++k) {
            scratch.RowTerms[3 * j + k] = edgeX[k] * (py - from[k]->y);
        }
    }
}

// The far sides of corner (i, j), as the corner table holds them.
uint32_t TriangleCells::FarSides(size_t i, size_t j) const {
    const float* const c = scratch.ColumnTerms.data();
    const float* const r = scratch.RowTerms.data();
    const float q0 = r[3 * j] - c[i];
    const float q1 = r[3 * j + 1] - c[columns + i];
    const float q2 = r[3 * j + 2] - c[2 * columns + i];
    return static_cast<uint32_t>(q0 > margin[0]) | static_cast<uint32_t>(q1 > margin[1]) << 1 |
           static_cast<uint32_t>(q2 > margin[2]) << 2 | static_cast<uint32_t>(q0 < -margin[0]) << 3 |
           static_cast<uint32_t>(q1 < -margin[1]) << 4 | static_cast<uint32_t>(q2 < -margin[2]) << 5;
}

// Crosses for each side of cell (x, y) and each edge of the triangle but those in `apart`,
// with the same roundings: a side's numerator along the edge is its first corner's row term
// less its column term, the inside test's own difference.
bool TriangleCells::SidesCross(int32_t x, int32_t y, size_t i, size_t j, uint32_t apart) const {
    const float x0 = CornerX(x), y0 = CornerY(y), x1 = CornerX(x + 1), y1 = CornerY(y + 1);
    const float width = x1 - x0, height = y1 - y0, down = y0 - y1;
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
        const float* const column = &scratch.ColumnTerms[k * columns];
        const float lowRow = scratch.RowTerms[3 * j + k], highRow = scratch.RowTerms[3 * (j + 1) + k];
        // p0 -> p1 along y0, p1 -> p3 along x1, p2 -> p3 along y1, p2 -> p0 along x0.
        if (!(y0 < edgeLowY || edgeHighY < y0) && WithinBoth(width * ey, lowRow - column[i], (y0 - a.y) * width)) {
            return true;
        }
        if (!(x1 < edgeLowX || edgeHighX < x1) &&
            WithinBoth(-(height * ex), lowRow - column[i + 1], -((x1 - a.x) * height))) {
            return true;
        }
        if (!(y1 < edgeLowY || edgeHighY < y1) && WithinBoth(width * ey, highRow - column[i], (y1 - a.y) * width)) {
            return true;
        }
        if (!(x0 < edgeLowX || edgeHighX < x0) &&
            WithinBoth(-(down * ex), highRow - column[i], -((x0 - a.x) * down))) {
            return true;
        }
    }
    return false;
}

// The crossings by Crosses itself, for coordinates near overflow.
bool TriangleCells::SidesCrossPlain(int32_t x, int32_t y) const {
    const float x0 = CornerX(x), y0 = CornerY(y), x1 = CornerX(x + 1), y1 = CornerY(y + 1);
    const D3DXVECTOR3 p0(x0, y0, originZ), p1(x1, y0, originZ);
    const D3DXVECTOR3 p2(x0, y1, originZ), p3(x1, y1, originZ);
    const D3DXVECTOR3* cellEdges[4][2] = {{&p0, &p1}, {&p1, &p3}, {&p2, &p3}, {&p2, &p0}};
    const D3DXVECTOR3* triangleEdges[3][2] = {{&t0, &t1}, {&t1, &t2}, {&t2, &t0}};
    bool overlaps = false;
    for (const auto& e : triangleEdges) {
        // An edge whose bounds miss the cell crosses none of its sides.
        if (std::max(e[0]->x, e[1]->x) < x0 || std::min(e[0]->x, e[1]->x) > x1 || std::max(e[0]->y, e[1]->y) < y0 ||
            std::min(e[0]->y, e[1]->y) > y1) {
            continue;
        }
        for (const auto& c : cellEdges) {
            overlaps = overlaps || Crosses(*c[0], *c[1], *e[0], *e[1]);
        }
    }
    return overlaps;
}

// Cell (x, y), cell (i, j) of the block, that no inside corner of a triangle with a turn touches.
bool TriangleCells::OverlapsCell(int32_t x, int32_t y, size_t i, size_t j) {
    if (turn == 0) {
        const uint32_t* const below = &scratch.CornerInside[j * columns];
        const uint32_t* const above = below + columns;
        if ((below[i] | below[i + 1] | above[i] | above[i + 1]) != 0) {
            return true;
        }
    }
    // A vertex of the triangle in the cell.
    const float x0 = CornerX(x), y0 = CornerY(y), x1 = CornerX(x + 1), y1 = CornerY(y + 1);
    if ((t0.x >= x0 && t0.x <= x1 && t0.y >= y0 && t0.y <= y1) ||
        (t1.x >= x0 && t1.x <= x1 && t1.y >= y0 && t1.y <= y1) ||
        (t2.x >= x0 && t2.x <= x1 && t2.y >= y0 && t2.y <= y1)) {
        return true;
    }
    if (!(x1 >= lowX && x0 <= highX && y1 >= lowY && y0 <= highY)) {
        return false;
    }
    if (!moderate) {
        return SidesCrossPlain(x, y);
    }
    uint32_t apart = 0;
    if (turn != 0) {
        NeedForwardTerms();
        apart = FarSides(i, j) & FarSides(i + 1, j) & FarSides(i, j + 1) & FarSides(i + 1, j + 1);
    } else {
        const uint32_t* const farBelow = &scratch.CornerFar[j * columns];
        const uint32_t* const farAbove = farBelow + columns;
        apart = farBelow[i] & farBelow[i + 1] & farAbove[i] & farAbove[i + 1];
    }
    return SidesCross(x, y, i, j, (apart | apart >> 3) & 7);
}

// Cells [first, end) of row j tested: each is written as a run of one and kept or not by its
// answer, without a branch (the answers alternate too often to be guessed); the list has room
// for all the cells tested for the triangle at hand.
void TriangleCells::Test(RunWriter& out, size_t j, size_t first, size_t end) {
    const int32_t y = firstY + static_cast<int32_t>(j);
    uint32_t* const found = out.Found;
    uint32_t* const counts = out.Counts;
    const size_t gridHeight = out.GridHeight;
    size_t words = out.Words, entries = out.Entries;
    for (size_t i = first; i < end; ++i) {
        const int32_t x = firstX + static_cast<int32_t>(i);
        const uint32_t overlaps = OverlapsCell(x, y, i, j) ? 1 : 0;
        const size_t cell = static_cast<size_t>(x) * gridHeight + static_cast<size_t>(y);
        found[words] = static_cast<uint32_t>(cell);
        found[words + 1] = 1;
        words += 2 * overlaps;
        entries += overlaps;
        counts[cell] += overlaps;
        counts[cell + gridHeight] -= overlaps;
    }
    out.Words = words;
    out.Entries = entries;
}

// Cells [first, end) of row j kept untested: a run adds one to the count of its first cell and
// takes one off the cell past its end.
void TriangleCells::Keep(RunWriter& out, size_t j, size_t first, size_t end) const {
    if (first >= end) {
        return;
    }
    const size_t gridHeight = out.GridHeight;
    const size_t cell = (static_cast<size_t>(firstX) + first) * gridHeight + static_cast<size_t>(firstY) + j;
    out.Found[out.Words] = static_cast<uint32_t>(cell);
    out.Found[out.Words + 1] = static_cast<uint32_t>(end - first);
    out.Words += 2;
    out.Entries += end - first;
    out.Counts[cell] += 1;
    out.Counts[cell + (end - first) * gridHeight] -= 1;
}

void TriangleCells::WriteRow(RunWriter& out, size_t j) {
    size_t i = scratch.SpanFirst[j];
    const size_t stop = std::max(i, scratch.SpanEnd[j]);
    if (turn != 0) {
        // The runs of cells that inside corners below and above touch are kept untested;
        // mostly they cover the row's span between them.
        size_t runFirst[2] = {scratch.TouchedFirst[j], scratch.TouchedFirst[j + 1]};
        size_t runEnd[2] = {scratch.TouchedEnd[j], scratch.TouchedEnd[j + 1]};
        if (std::min(runFirst[0], runFirst[1]) <= i && std::max(runEnd[0], runEnd[1]) >= stop &&
            std::max(runFirst[0], runFirst[1]) <= std::min(runEnd[0], runEnd[1])) {
            Keep(out, j, i, stop);
            return;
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
                Test(out, j, i, keepFirst);
            }
            Keep(out, j, keepFirst, keepEnd);
            i = keepEnd;
        }
    }
    if (i < stop) {
        Test(out, j, i, stop);
    }
}

void TriangleCells::WriteRuns(RunWriter& out) {
    for (size_t j = 0; j + 1 < rows; ++j) {
        WriteRow(out, j);
    }
}

// The shared-neighbour marks of a triangle in at most four cells, from its runs
// found[first..end) in the order listed; AllFar for one whose cells lie further apart.
uint64_t SharedMarks(const uint32_t* found, size_t first, size_t end, size_t gridHeight, uint64_t allFar) {
    size_t listed[4] = {0, 0, 0, 0};
    size_t n = 0;
    for (size_t w = first; w < end; w += 2) {
        for (uint32_t k = 0; k < found[w + 1]; ++k) {
            listed[n++] = found[w] + k * gridHeight;
        }
    }
    uint64_t lanes = 0;
    for (size_t a = 0; a < n; ++a) {
        const int32_t ax = static_cast<int32_t>(listed[a] / gridHeight);
        const int32_t ay = static_cast<int32_t>(listed[a] % gridHeight);
        for (size_t b = 0; b < n; ++b) {
            const int32_t dx = static_cast<int32_t>(listed[b] / gridHeight) - ax;
            const int32_t dy = static_cast<int32_t>(listed[b] % gridHeight) - ay;
            if (dx < -1 || dx > 1 || dy < -1 || dy > 1) {
                return allFar;
            }
            if (b != a) {
                lanes |= uint64_t{1} << ((dx + 1) * 3 + dy + 1) << (16 * a);
            }
        }
    }
    return lanes;
}

}  // namespace

void CPTerrainGrid::FindCells(const std::vector<D3DXVECTOR3>& positions, const std::vector<Block>& blocks,
                              size_t blockCells, size_t blockRows, CellRuns& runs, std::vector<uint64_t>& shared) {
    const size_t triangleCount = blocks.size();
    // The grid's corner lines as the overlap test rounds them: x = gridX[column], y = gridY[row].
    std::vector<float> gridX(static_cast<size_t>(GridWidth) + 1), gridY(static_cast<size_t>(GridHeight) + 1);
    for (size_t x = 0; x < gridX.size(); ++x) {
        gridX[x] = GridOrigin.x + CellSize * static_cast<float>(x);
    }
    for (size_t y = 0; y < gridY.size(); ++y) {
        gridY[y] = GridOrigin.y + CellSize * static_cast<float>(y);
    }
    runs.Words.resize(std::min(blockCells, size_t{1} << 22));
    runs.Ends.assign(triangleCount + 1, 0);
    // One in more than four cells, or in cells further than one step apart, is marked by the
    // query instead.
    shared.assign(triangleCount, AllFar);
    CellScratch scratch(blockRows);
    RunWriter out;
    // The cells' counts gather in GridStarts one place up (cell i's at i + 1).
    out.Counts = GridStarts.data() + 1;
    out.GridHeight = static_cast<size_t>(GridHeight);
    for (size_t t = 0; t < triangleCount; ++t) {
        runs.Ends[t] = out.Words;
        const Block& block = blocks[t];
        if (block.FirstX >= block.EndX) {
            continue;
        }
        const int32_t* corner = Triangles[t].Vertices;
        const size_t room = out.Words + 2 * static_cast<size_t>(block.EndX - block.FirstX) *
                                            static_cast<size_t>(block.EndY - block.FirstY);
        if (runs.Words.size() < room) {
            runs.Words.resize(std::max(room, 2 * runs.Words.size()));
        }
        out.Found = runs.Words.data();
        const size_t firstRun = out.Words, firstEntry = out.Entries;
        TriangleCells cells(positions[static_cast<size_t>(corner[0])], positions[static_cast<size_t>(corner[1])],
                            positions[static_cast<size_t>(corner[2])], block, gridX.data(), gridY.data(),
                            GridOrigin.z, scratch);
        cells.WriteRuns(out);
        if (out.Entries - firstEntry <= 4) {
            shared[t] = SharedMarks(out.Found, firstRun, out.Words, out.GridHeight, AllFar);
        }
    }
    runs.Ends[triangleCount] = out.Words;
    runs.WordCount = out.Words;
    runs.EntryCount = out.Entries;
}
