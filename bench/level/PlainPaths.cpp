/*
 * Turns a level's path record into the pieces a race uses and lays them on the road. BuildPath
 * measures each cubic segment and drops near-zero ones. It then samples PathPoint every 10.5 m to
 * make a line per piece with its 2D normal, offset, heading, bounds and a three-vertex display
 * triangle. SnapPath fills in the heights from the road grid afterwards, so it needs a built grid
 * and a built path.
 */
#include "bench/level/PlainPaths.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plain_level {

namespace {

double Bezier(double p0, double p1, double p2, double p3, double t) {
    const double u = 1.0 - t;
    return u * u * u * p0 + 3.0 * t * u * u * p1 + 3.0 * t * t * u * p2 + t * t * t * p3;
}

// The point at arc length s (false off an open path's end).
bool PathPoint(const PlainPath& path, bool closed, float s, float (&point)[3]) {
    // An open path fails past Total, while a closed path wraps.
    if (path.Segments.empty() || !(s <= path.Total || closed)) return false;
    s = std::max(s, 0.0f);
    if (s > path.Total) {
        // An exact multiple maps to Total rather than 0: with Total 100, s 200 gives the end
        // point.
        s = std::fmod(s, path.Total);
        if (s == 0.0f) s = path.Total;
    }
    for (size_t i = 0; i < path.Segments.size(); ++i) {
        const std::array<float, 13>& g = path.Segments[i];
        // The last segment takes any leftover s that float rounding leaves past the sum of the
        // lengths.
        if (s <= g[12] || i + 1 == path.Segments.size()) {
            // The fraction of the segment's length is used directly as the curve parameter.
            const float t = std::min(s, g[12]) / g[12];
            const float t2 = t * t, t3 = t2 * t;
            const float a = 1.0f - 3.0f * t + 3.0f * t2 - t3;
            const float b = 3.0f * t - 6.0f * t2 + 3.0f * t3;
            const float c = 3.0f * t2 - 3.0f * t3;
            for (int k = 0; k < 3; ++k) point[k] = a * g[k] + b * g[3 + k] + c * g[6 + k] + t3 * g[9 + k];
            return true;
        }
        s -= g[12];
    }
    return false;
}

}  // namespace

bool BuildPath(const PlainPathRecord& record, PlainPath& path) {
    constexpr float LineLength = 10.5f;
    for (const std::array<float, 12>& stored : record.Segments) {
        // Stored start, end, controls; the curve runs start, controls, end.
        std::array<float, 13> g = {stored[0], stored[1], stored[2], stored[6], stored[7], stored[8],
                                   stored[9], stored[10], stored[11], stored[3], stored[4], stored[5], 0.0f};
        double length = 0.0, px = g[0], py = g[1], pz = g[2];
        // The length is a sum of 256 chords between curve points at t = i/256.
        for (int i = 1; i <= 256; ++i) {
            const double t = static_cast<double>(i) / 256;
            const double x = Bezier(g[0], g[3], g[6], g[9], t);
            const double y = Bezier(g[1], g[4], g[7], g[10], t);
            const double z = Bezier(g[2], g[5], g[8], g[11], t);
            length += std::sqrt((x - px) * (x - px) + (y - py) * (y - py) + (z - pz) * (z - pz));
            px = x;
            py = y;
            pz = z;
        }
        g[12] = static_cast<float>(length);
        if (!std::isfinite(g[12])) return false;
        // Skipping these keeps PathPoint from dividing by a near-zero length.
        if (g[12] < 1e-4f) continue;
        path.Segments.push_back(g);
        path.Total += g[12];
    }
    const double pieces = std::ceil(static_cast<double>(path.Total) / LineLength);
    // The cap keeps three vertices per piece addressable by 16-bit indices.
    if (path.Segments.empty() || !std::isfinite(path.Total) || pieces > 65535 / 3) return false;
    path.Lines.reserve(static_cast<size_t>(pieces) + 1);
    path.Vertices.reserve(3 * (static_cast<size_t>(pieces) + 1));
    path.Indices.reserve(3 * (static_cast<size_t>(pieces) + 1));
    float previous[3] = {path.Segments.front()[0], path.Segments.front()[1], path.Segments.front()[2]};
    // Piece i spans [10.5i, 10.5(i+1)]. On an open path with Total 25, pieces 0 and 1 are made;
    // piece 2's end at 31.5 fails, repeats its start and is skipped below. On a closed path, 31.5
    // wraps to 6.5.
    for (size_t i = 0;; ++i) {
        const float s = static_cast<float>(i) * LineLength;
        float start[3], end[3];
        if (PathPoint(path, record.Closed, s, start)) std::memcpy(previous, start, 12);
        std::memcpy(start, previous, 12);
        if (PathPoint(path, record.Closed, s + LineLength, end)) std::memcpy(previous, end, 12);
        std::memcpy(end, previous, 12);
        // Pieces whose ends share x and y produce no line.
        if (start[0] != end[0] || start[1] != end[1]) {
            PlainLine line{};
            std::memcpy(line.Start, start, 12);
            std::memcpy(line.End, end, 12);
            float dx = end[0] - start[0], dy = end[1] - start[1];
            const float length = std::sqrt(dx * dx + dy * dy);
            if (length > 0.0f) {
                dx /= length;
                dy /= length;
            }
            // The normal is the direction turned clockwise, and the offset makes Normal·p + Offset
            // zero for points on the line through start.
            line.Normal[0] = dy;
            line.Normal[1] = -dx;
            line.Offset = dx * start[1] - dy * start[0];
            const float angle = std::acos(std::clamp(dx, -1.0f, 1.0f));
            // The angle lies in [-π, π] and π is added: heading +x gives π, and heading +y gives
            // 3π/2.
            line.Heading = (dy > 0.0f ? angle : -angle) + 3.141592654f;
            for (int k = 0; k < 2; ++k) {
                line.Min[k] = std::min(start[k], end[k]);
                line.Max[k] = std::max(start[k], end[k]);
                line.Centre[k] = (line.Min[k] + line.Max[k]) * 0.5f;
            }
            line.Centre[2] = 0.0f;
            const auto first = static_cast<uint16_t>(path.Vertices.size());
            // Start, end, end form a degenerate triangle per piece.
            for (const float* q : {start, end, end}) {
                PlainVertex vertex{};
                vertex.x = q[0];
                vertex.y = q[1];
                vertex.z = q[2];
                vertex.diffuse = 0xFFFFFFFFu;
                path.Vertices.push_back(vertex);
            }
            for (uint16_t k = 0; k < 3; ++k) path.Indices.push_back(static_cast<uint16_t>(first + k));
            path.Lines.push_back(line);
        }
        // The loop stops once a piece's end reaches Total.
        if (static_cast<float>(i + 1) * LineLength >= path.Total) break;
    }
    return !path.Lines.empty();
}

void SnapPath(PlainPath& path, const PlainGrid& grid, const PlainNode& road) {
    float lastEnd[2] = {0.0f, 0.0f}, lastHeight = 0.0f;
    bool known = false;
    for (PlainLine& line : path.Lines) {
        line.Centre[2] = PlainHeight(grid, road, line.Centre[0], line.Centre[1]);
        // An exact match with the previous end reuses its height, so joined ends agree and one
        // lookup is saved.
        line.Start[2] = known && line.Start[0] == lastEnd[0] && line.Start[1] == lastEnd[1]
                            ? lastHeight
                            : PlainHeight(grid, road, line.Start[0], line.Start[1]);
        lastEnd[0] = line.End[0];
        lastEnd[1] = line.End[1];
        lastHeight = PlainHeight(grid, road, line.End[0], line.End[1]);
        line.End[2] = lastHeight;
        known = true;
    }
}

}  // namespace plain_level
