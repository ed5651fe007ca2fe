// The plain level load's simulator: its room for the game's capacities and the records of
// the level's bodies and cars.
#pragma once

#include "bench/level/PlainFiles.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace plain_level {

// The simulator's room for the game's capacities, as it takes it: each pool one block of its
// elements and links, the links made into a free list (the elements are built when taken);
// the broad phase's records, pairs, three axes of endpoints, new-body list and sorting room,
// and its pair slots (a power of two over twice the pairs) cleared. The blocks are freed when
// the level goes.
struct PlainSimulatorRoom {
    std::vector<void*> Blocks;
    PlainSimulatorRoom() = default;
    PlainSimulatorRoom(const PlainSimulatorRoom&) = delete;
    PlainSimulatorRoom& operator=(const PlainSimulatorRoom&) = delete;
    ~PlainSimulatorRoom() {
        for (void* block : Blocks) std::free(block);
    }

    // A pool of count elements of elementSize bytes and its links, made into a free list.
    bool Pool(size_t elementSize, int32_t count);
    void* Block(size_t size);
};

// The room for the game's capacities; the count of blocks taken (0 when one failed).
size_t AllocateSimulator(PlainSimulatorRoom& room);

// The simulator's records of the level's bodies: one body per object built from a physics
// mesh (kinematic for a negative mass), a geometry per box or cylinder record of its root
// (rotation of the conjugated, normalised quaternion, offset, sizes, material) with the body's
// bounds over them; a car's body also gets a sensor line per wheel and a controller.
struct PlainGeometry {
    float Rotation[9], Offset[3], Size[3];
    int32_t Kind, Material;
};

struct PlainBody {
    float Position[3], Orientation[4], Lower[3], Upper[3];
    bool Kinematic;
    size_t FirstGeometry, Geometries;
};

struct PlainSensor {
    float Start[3], Direction[3];
};

struct PlainSimulator {
    std::vector<PlainBody> Bodies;
    std::vector<PlainGeometry> Geometries;
    std::vector<PlainSensor> Sensors;
    size_t Controllers = 0;
};

void AddBody(PlainSimulator& simulator, const PlainMesh& mesh, const float* position, const float* orientation);
// The car on its body: its own record of the description's values, a sensor line down from
// each wheel "w0".."w3" (found by name among the root's children) and a controller.
size_t AddCar(PlainSimulator& simulator, const PlainMesh& mesh, const TiXmlDocument& description);

}  // namespace plain_level
