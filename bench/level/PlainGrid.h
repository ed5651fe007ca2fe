// The plain level load's grid of the road's triangles, and the road's height from it.
#pragma once

#include "bench/level/PlainNodes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plain_level {

// The road's 4 m grid with its margin of ten cells: a triangle enters every cell it touches or
// overlaps, edges included. A cell [x0, x1] x [y0, y1] meets the triangle exactly when its x
// range meets the triangle's x extent within the band y0..y1 (the part of a triangle inside a
// band is convex), so per row of cells the triangle reaches, the cells from the one whose right
// side reaches that extent's low end to the one holding its high end. As in the engine, the
// last row and column are never used (the margin keeps the terrain off them). Returns the
// entry count; the lists lie in one flat array ordered by cell, each in triangle order.
struct PlainGrid {
    std::vector<uint32_t> Starts;  // per cell (column x at x * height), one more at the end
    std::vector<int32_t> Triangles;
    // Per entry: which of the cell's eight neighbours list the same triangle (bit
    // (dx + 1) * 3 + dy + 1), or Far when the triangle lies in more than four cells or in
    // cells more than one step apart.
    std::vector<uint16_t> Shared;
    static constexpr uint16_t Far = 0x200;
    float OriginX = 0.0f, OriginY = 0.0f;
    int Width = 0, Height = 0;
};

size_t BuildGrid(const PlainNode& road, PlainGrid& grid);
// The road's height under (x, y): the plane of the triangle of the point's cell covering it
// (edges shared, the nearest plane to z = 0 when several do), else the nearest vertex of the
// cell's triangles.
float PlainHeight(const PlainGrid& grid, const PlainNode& road, float x, float y);

}  // namespace plain_level
