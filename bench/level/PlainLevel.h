// A load of the test level in plain code, no engine code: its files read and parsed
// (PlainFiles), every object's nodes (PlainNodes) and materials (PlainMaterials), the road's
// grid (PlainGrid), the paths on the road (PlainPaths), the simulator's room, bodies and cars
// (PlainSimulator) and the cars' damage models (PlainDamage), as the engine's load splits
// the same work.
#pragma once

#include "bench/level/PlainGrid.h"
#include "bench/level/PlainPaths.h"

#include <cstddef>
#include <vector>

namespace plain_level {

// What the plain level keeps for the check.
struct PlainKept {
    PlainGrid Grid;
    std::vector<PlainPath> Paths;  // centre, left, right
    size_t Bodies = 0, Geometries = 0, Sensors = 0;
    size_t DamageRegions = 0;
};

// The plain level: the load's files and records, the nodes of every object (one copy per
// object of its description's mesh, placed objects moved to their places), their materials,
// the road's grid, the paths on the road, the box tree, the simulator's blocks, the bodies
// and the cars.
size_t PlainLevel(PlainKept& kept);
// A load with its records dropped at the end, as a level's are when it is deleted.
size_t PlainLevelLoad();

}  // namespace plain_level
