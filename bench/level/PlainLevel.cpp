/*
 * Runs one whole plain load and returns a sum of counts from every stage, so each stage's work
 * feeds the result. It reads the load and refreshes the shared material table's texture names.
 * Then, for every copy of every description, it collects nodes and sets up materials, and either
 * places the copy from a level record or, for a description naming a car, adds a simulator body, a
 * car and a damage model. The road's grid, the box tree over all nodes and the three paths follow;
 * the paths are snapped onto the grid, so the grid must be built first. It returns 0 when the read
 * fails, no road node was seen, or a path fails.
 */
#include "bench/level/PlainLevel.h"

#include "bench/level/PlainDamage.h"
#include "bench/level/PlainMaterials.h"
#include "bench/level/PlainSimulator.h"

#include <algorithm>
#include <limits>

namespace plain_level {

namespace {

// The type base of each of ObjectFiles' objects' materials.
constexpr int TypeBases[] = {20, 20, 20, 20, 0, 17, 19, 20, 20, 20, 20};

}  // namespace

size_t PlainLevel(PlainKept& kept) {
    PlainLoad load;
    if (!ReadLoad(load)) return 0;
    PlainMaterials& materials = Materials();
    LookAtTextures(materials);
    std::vector<PlainNode> nodes;
    // Max means no road copy has been seen yet; the check after the loop relies on it.
    size_t roadNode = std::numeric_limits<size_t>::max();
    size_t found = 0;
    size_t placed = 0;
    PlainSimulatorRoom room;  // the simulator is made with the road, its room kept to the end
    PlainSimulator simulator;
    // A zero position followed by the quaternion (0, 0, 0, 1), w last as PlaceNodes reads it;
    // Identity points at those last four floats.
    static const float Origin[7] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    const float* const Identity = Origin + 3;
    size_t carValues = 0;
    size_t cars = 0;
    for (size_t i = 0; i < load.Descriptions.size(); ++i) {
        const PlainDescription& description = load.Descriptions[i].second;
        const PlainMesh* mesh = FindMesh(load, description.Head);
        const bool physics = description.Head.ends_with(".p3d");
        // Each description is built ObjectFiles()[i].second times, and each copy appends its own
        // nodes starting at first.
        for (int k = 0; k < ObjectFiles()[i].second; ++k) {
            // When several copies match "road", the last one wins, because roadNode is
            // overwritten.
            if (load.Descriptions[i].first.starts_with("road")) roadNode = nodes.size();
            const size_t first = nodes.size();
            CollectNodes(mesh->nodes, nodes);
            found += SetUpMaterials(materials, description, TypeBases[i]);
            // The placed objects and beacons come first, in the level file's order, then the
            // level's own objects, then the cars.
            const PlainLevelRecords& records = load.Records;
            const float* values = nullptr;
            // The placed counter runs through Placed and then Beacons; once both are used up,
            // values stays null.
            if (placed < records.Placed.size()) {
                values = records.Objects[records.Placed[placed].first].Values;
            } else if (placed < records.Placed.size() + records.Beacons.size()) {
                values = records.Objects[records.Beacons[placed - records.Placed.size()].first].Values;
            }
            // Only the first four descriptions use records. A ".p3d" head becomes a body at the
            // record's position with the identity turn; any other head moves its new nodes [first,
            // end).
            if (i < 4 && values != nullptr) {
                ++placed;
                if (physics) {
                    AddBody(simulator, *mesh, values, Identity);
                } else {
                    PlaceNodes(nodes, first, nodes.size(), values);
                }
            } else if (!description.Description.empty()) {
                const size_t car = cars++;
                // The k-th car takes Cars[k], and cars past that list take the player's record; a
                // start outside Objects falls back to Origin.
                const size_t start = car < records.Cars.size() ? records.Cars[car] : records.Player;
                const float* at = start < records.Objects.size() ? records.Objects[start].Values : Origin;
                AddBody(simulator, *mesh, at, at + 3);
                // This is the position of the description's name in load.Cars, and it picks the
                // parsed car document.
                const size_t document = static_cast<size_t>(
                    std::find(load.Cars.begin(), load.Cars.end(), description.Description) - load.Cars.begin());
                carValues += AddCar(simulator, *mesh, *load.CarDocuments[document]);
                kept.DamageRegions += PlainDamageModel(nodes, first, nodes.size(), *mesh);
            }
        }
    }
    if (roadNode >= nodes.size()) return 0;
    const size_t entries = BuildGrid(nodes[roadNode], kept.Grid);
    // The tree sorts pointers, so nth_element reorders items while nodes, which the grid and paths
    // index, stay put.
    std::vector<const PlainNode*> items;
    items.reserve(nodes.size());
    for (const PlainNode& node : nodes) items.push_back(&node);
    std::vector<PlainTreeNode> tree;
    BuildTree(tree, items, 0, items.size());
    // Three slots keep centre, left and right at fixed positions even when a negative index skips
    // one.
    kept.Paths.resize(3);
    const int paths[3] = {load.Records.Centre, load.Records.Left, load.Records.Right};
    size_t lines = 0;
    for (int k = 0; k < 3; ++k) {
        if (paths[k] < 0) continue;
        // Any path that fails to build ends the whole load with 0.
        if (!BuildPath(load.Records.Paths[static_cast<size_t>(paths[k])], kept.Paths[static_cast<size_t>(k)])) return 0;
        SnapPath(kept.Paths[static_cast<size_t>(k)], kept.Grid, nodes[roadNode]);
        lines += kept.Paths[static_cast<size_t>(k)].Lines.size();
    }
    kept.Bodies = simulator.Bodies.size();
    kept.Geometries = simulator.Geometries.size();
    kept.Sensors = simulator.Sensors.size();
    return load.Reads + load.CarValues + entries + tree.size() + AllocateSimulator(room) + found + lines + carValues +
           kept.Bodies + kept.Geometries + kept.Sensors + simulator.Controllers + kept.DamageRegions;
}

// Because kept is local, its grid and paths are freed when this returns.
size_t PlainLevelLoad() {
    PlainKept kept;  // new each load, as the level's are
    return PlainLevel(kept);
}

}  // namespace plain_level
