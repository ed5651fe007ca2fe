/*
 * Builds a uniform grid of 4-unit cells over the road mesh's x-y footprint and answers height
 * queries from it. For each triangle, BuildGrid finds every cell its outline meets, one row band
 * at a time through SpanInBand. It marks each entry with where the triangle's other cells lie,
 * then counting-sorts the pairs into a flat, cell-ordered list with prefix starts. PlainHeight
 * reads the single cell holding a point and interpolates z from the triangles listed there,
 * falling back to the nearest vertex. Cells are numbered x * Height + y, and both functions must
 * be given the same road node.
 */
#include "bench/level/PlainGrid.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace plain_level {

namespace {

// The x extent of the triangle within the band y0 <= y <= y1 (edges included): its vertices
// inside the band and the points where its edges cross the band's two lines. False when it
// misses the band.
bool SpanInBand(const float (&tx)[3], const float (&ty)[3], float y0, float y1, float& low, float& high) {
    // low = max and high = -max start the span empty, so a triangle touching nothing fails the
    // final check.
    low = std::numeric_limits<float>::max();
    high = -low;
    for (int i = 0; i < 3; ++i) {
        if (ty[i] >= y0 && ty[i] <= y1) {
            low = std::min(low, tx[i]);
            high = std::max(high, tx[i]);
        }
        const int j = (i + 1) % 3;
        for (const float line : {y0, y1}) {
            // The product is negative only when the edge's ends lie strictly on opposite sides of
            // the line. That keeps ty[j] - ty[i] nonzero, and a vertex lying on the line is
            // handled by the inside test above.
            if ((ty[i] - line) * (ty[j] - line) < 0.0f) {
                const float x = tx[i] + (tx[j] - tx[i]) * (line - ty[i]) / (ty[j] - ty[i]);
                low = std::min(low, x);
                high = std::max(high, x);
            }
        }
    }
    return low <= high;
}

}  // namespace

size_t BuildGrid(const PlainNode& road, PlainGrid& grid) {
    // The bounds start at zero, so the box always contains the origin. A road spanning x from 10
    // to 50 still gets originX 0.
    float lower[3] = {0.0f, 0.0f, 0.0f}, upper[3] = {0.0f, 0.0f, 0.0f};
    for (const PlainVertex& v : road.Vertices) {
        const float p[3] = {v.x, v.y, v.z};
        for (int k = 0; k < 3; ++k) {
            lower[k] = std::min(lower[k], p[k]);
            upper[k] = std::max(upper[k], p[k]);
        }
    }
    // 0.25 is one over the cell size, and 10 cells of slack are added. Example: an x extent of 40
    // gives ceil(10) + 10 = 20 columns.
    const int width = static_cast<int>(std::ceil((upper[0] - lower[0]) * 0.25f)) + 10;
    const int height = static_cast<int>(std::ceil((upper[1] - lower[1]) * 0.25f)) + 10;
    const float originX = lower[0], originY = lower[1];
    auto cornerX = [originX](int x) { return originX + 4.0f * static_cast<float>(x); };
    auto cornerY = [originY](int y) { return originY + 4.0f * static_cast<float>(y); };
    // The first and last cell (of count) meeting [low, high] along an axis from origin.
    auto range = [](float low, float high, float origin, int count, auto corner, int& first, int& last) {
        // Clamped to count - 2 so cell first + 1 still has a corner. When low sits exactly on a
        // cell's corner, first steps back one so the cell sharing that edge also gets the
        // triangle. Example: low 8 with origin 0 gives 2, and corner(2) = 8 >= 8 moves it to 1.
        first = std::clamp(static_cast<int>((low - origin) * 0.25f), 0, count - 2);
        if (first > 0 && corner(first) >= low) --first;
        last = std::clamp(static_cast<int>((high - origin) * 0.25f), 0, count - 2);
    };
    // (cell, triangle) pairs, then one flat list ordered by cell with each cell's start.
    std::vector<std::pair<uint32_t, int32_t>> pairs;
    pairs.reserve(road.Indices.size() * 2);
    std::vector<uint16_t> shared;
    shared.reserve(road.Indices.size() * 2);
    // Triangles are index triples; a trailing partial triple is ignored.
    for (size_t t = 0; t + 2 < road.Indices.size(); t += 3) {
        const size_t first = pairs.size();
        float tx[3], ty[3];
        for (int i = 0; i < 3; ++i) {
            tx[i] = road.Vertices[road.Indices[t + static_cast<size_t>(i)]].x;
            ty[i] = road.Vertices[road.Indices[t + static_cast<size_t>(i)]].y;
        }
        int firstY = 0, lastY = 0;
        range(std::min({ty[0], ty[1], ty[2]}), std::max({ty[0], ty[1], ty[2]}), originY, height, cornerY, firstY, lastY);
        for (int y = firstY; y <= lastY; ++y) {
            float low = 0.0f, high = 0.0f;
            if (!SpanInBand(tx, ty, cornerY(y), cornerY(y + 1), low, high)) {
                continue;
            }
            int firstX = 0, lastX = 0;
            range(low, high, originX, width, cornerX, firstX, lastX);
            for (int x = firstX; x <= lastX; ++x) {
                pairs.emplace_back(static_cast<uint32_t>(x * height + y), static_cast<int32_t>(t / 3));
            }
        }
        // The triangle's neighbour marks.
        const size_t end = pairs.size();
        // A triangle spanning more than 4 cells, or cells more than one apart, gets Far on all its
        // entries. Otherwise each entry gets a mask of the triangle's other cells, with bit (dx +
        // 1) * 3 + (dy + 1). Example: cells (2,3) and (3,3) give the first entry dx 1, dy 0, which
        // is bit 7.
        bool far = end - first > 4;
        shared.resize(end, 0);
        for (size_t a = first; a < end && !far; ++a) {
            const int ax = static_cast<int>(pairs[a].first) / height, ay = static_cast<int>(pairs[a].first) % height;
            for (size_t b = first; b < end; ++b) {
                const int dx = static_cast<int>(pairs[b].first) / height - ax;
                const int dy = static_cast<int>(pairs[b].first) % height - ay;
                if (dx < -1 || dx > 1 || dy < -1 || dy > 1) {
                    far = true;
                    break;
                }
                if (b != a) shared[a] = static_cast<uint16_t>(shared[a] | (1u << ((dx + 1) * 3 + dy + 1)));
            }
        }
        if (far) std::fill(shared.begin() + static_cast<std::ptrdiff_t>(first), shared.end(), PlainGrid::Far);
    }
    // A counting sort: counts are placed at index + 1 and the prefix sums become starts. filled
    // then hands out slots in pair order, so each cell lists its triangles in ascending number.
    std::vector<uint32_t> starts(static_cast<size_t>(width) * static_cast<size_t>(height) + 1, 0);
    for (const auto& pair : pairs) {
        ++starts[pair.first + 1];
    }
    for (size_t i = 1; i < starts.size(); ++i) {
        starts[i] += starts[i - 1];
    }
    std::vector<int32_t> triangles(pairs.size());
    std::vector<uint16_t> marks(pairs.size());
    std::vector<uint32_t> filled(starts.begin(), starts.end() - 1);
    for (size_t i = 0; i < pairs.size(); ++i) {
        const uint32_t slot = filled[pairs[i].first]++;
        triangles[slot] = pairs[i].second;
        marks[slot] = shared[i];
    }
    benchmark::DoNotOptimize(triangles.data());
    const size_t entries = triangles.size();
    // The grid is replaced wholesale; the return value is its entry count.
    grid = PlainGrid{std::move(starts), std::move(triangles), std::move(marks), originX, originY, width, height};
    return entries;
}

float PlainHeight(const PlainGrid& grid, const PlainNode& road, float x, float y) {
    auto cell = [](float offset, int count) {
        const float c = std::trunc(offset * 0.25f);
        // Truncates toward zero. NaN or negative offsets map to cell 0 and large ones to the last
        // cell, so a point off the grid still reads a border cell.
        return !(c >= 0.0f) ? 0 : static_cast<int>(std::min(c, static_cast<float>(std::max(count - 1, 0))));
    };
    const size_t index = static_cast<size_t>(cell(x - grid.OriginX, grid.Width)) * static_cast<size_t>(grid.Height) +
                         static_cast<size_t>(cell(y - grid.OriginY, grid.Height));
    bool covered = false;
    float height = 0.0f, nearest = std::numeric_limits<float>::infinity();
    for (uint32_t e = grid.Starts[index]; e < grid.Starts[index + 1]; ++e) {
        const size_t t = static_cast<size_t>(grid.Triangles[e]) * 3;
        const PlainVertex& a = road.Vertices[road.Indices[t]];
        const PlainVertex& b = road.Vertices[road.Indices[t + 1]];
        const PlainVertex& c = road.Vertices[road.Indices[t + 2]];
        // Twice the triangle's signed x-y area; near-degenerate triangles are skipped.
        const float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        if (std::fabs(area) < 1e-12f) continue;
        const float wb = ((x - a.x) * (c.y - a.y) - (y - a.y) * (c.x - a.x)) / area;
        const float wc = ((b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x)) / area;
        const float wa = 1.0f - wb - wc;
        // Barycentric weights with a small tolerance, so points on shared edges count as covered.
        if (wa < -1e-5f || wb < -1e-5f || wc < -1e-5f) continue;
        const float z = wa * a.z + wb * b.z + wc * c.z;
        // Where triangles overlap at the point, the height nearest zero is kept.
        if (!covered || std::fabs(z) < nearest) {
            covered = true;
            nearest = std::fabs(z);
            height = z;
        }
    }
    if (covered) return height;
    // Fallback: the vertex of the cell's triangles nearest to (x, y, 0), which counts v.z in the
    // distance, supplies the height. An empty cell returns 0.
    float best = std::numeric_limits<float>::max();
    for (uint32_t e = grid.Starts[index]; e < grid.Starts[index + 1]; ++e) {
        for (size_t k = 0; k < 3; ++k) {
            const PlainVertex& v = road.Vertices[road.Indices[static_cast<size_t>(grid.Triangles[e]) * 3 + k]];
            const float d = std::sqrt((v.x - x) * (v.x - x) + (v.y - y) * (v.y - y) + v.z * v.z);
            if (d < best) {
                best = d;
                height = v.z;
            }
        }
    }
    return height;
}

}  // namespace plain_level
