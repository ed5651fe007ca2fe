// The plain level load's paths: the level's curves cut into pieces and put on the road.
#pragma once

#include "bench/level/PlainFiles.h"
#include "bench/level/PlainGrid.h"
#include "bench/level/PlainNodes.h"

#include <array>
#include <cstdint>
#include <vector>

namespace plain_level {

// A path as the race uses it: each segment's length from 256 chords of its curve, then pieces
// of 10.5 m along the whole (a closed path wraps), each with its ground line (normal, offset,
// heading, bounds, centre), three display vertices and indices, ends and centre on the road.
struct PlainLine {
    float Start[3], End[3], Centre[3];
    float Normal[2], Offset, Heading, Min[2], Max[2];
};

struct PlainPath {
    std::vector<std::array<float, 13>> Segments;  // P0..P3, length
    float Total = 0.0f;
    std::vector<PlainLine> Lines;
    std::vector<PlainVertex> Vertices;
    std::vector<uint16_t> Indices;
};

// The path of a level's record; false when it has no pieces or too many.
bool BuildPath(const PlainPathRecord& record, PlainPath& path);
// The pieces' centres and ends put on the road (a piece's start is the end before it).
void SnapPath(PlainPath& path, const PlainGrid& grid, const PlainNode& road);

}  // namespace plain_level
