/*
 * Reserves the memory a simulator's pools take, and records bodies, geometries and wheel sensors
 * for each object. PlainSimulatorRoom owns every malloc block it makes, listed in Blocks; each
 * pool is laid out as elements followed by a linked list of PlainLinks. AddBody turns the mesh
 * root's body record and shapes into one PlainBody with its PlainGeometry range. AddCar parses the
 * car values and adds one sensor per wheel node named w0..w3, plus a controller.
 */
#include "bench/level/PlainSimulator.h"

#include "physics/RbBroadPhase.h"
#include "physics/RbController.h"
#include "physics/RbGeometry.h"
#include "physics/RbKinematicBody.h"
#include "physics/RbRigidBody.h"
#include "physics/RbSensor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace plain_level {

namespace {

// Each link holds the next and previous element indices, with -1 at the ends, and an in-use flag.
struct PlainLink {
    int32_t Next, Prev;
    uint8_t InUse;
};

}  // namespace


bool PlainSimulatorRoom::Pool(size_t elementSize, int32_t count) {
    // The elements are rounded up to PlainLink's alignment so the links after them are aligned;
    // the extra 16 bytes allow the start to move to a 16-byte boundary.
    const size_t elements = (static_cast<size_t>(count) * elementSize + alignof(PlainLink) - 1) / alignof(PlainLink) *
                            alignof(PlainLink);
    void* block = std::malloc(elements + static_cast<size_t>(count) * sizeof(PlainLink) + 16);
    if (block == nullptr) return false;
    Blocks.push_back(block);
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(block) + 15) / 16 * 16;
    auto* links = reinterpret_cast<PlainLink*>(aligned + elements);
    // The links are chained 0→1→…→count-1, with Next -1 at the end and Prev -1 at the start, and
    // none in use.
    for (int32_t i = 0; i < count; ++i) links[i] = PlainLink{i + 1 < count ? i + 1 : -1, i - 1, 0};
    return true;
}

void* PlainSimulatorRoom::Block(size_t size) {
    void* block = std::malloc(size);
    if (block != nullptr) Blocks.push_back(block);
    return block;
}

size_t AllocateSimulator(PlainSimulatorRoom& room) {
    constexpr int32_t Rigid = 500, Kinematic = 1000, Particles = 500, Pairs = 1500;
    constexpr int32_t Bodies = Rigid + Kinematic + Particles;
    bool ok = room.Pool(sizeof(RbRigidBody), Rigid) && room.Pool(sizeof(RbKinematicBody), Kinematic) &&
              room.Pool(sizeof(RbRigidBody), Particles) && room.Pool(sizeof(RbBroadPhaseRecord), Bodies) &&
              room.Pool(sizeof(RbPairRecord), Pairs) && room.Block(sizeof(RbNewBody) * Bodies) != nullptr;
    // Each axis gets two endpoints per body.
    for (int axis = 0; axis < 3 && ok; ++axis) ok = room.Pool(sizeof(RbEndpoint), 2 * Bodies);
    ok = ok && room.Block(sizeof(void*) * (2 * Bodies + 1)) != nullptr;
    size_t slots = 2;
    while (slots < 2 * static_cast<size_t>(Pairs)) slots *= 2;
    void* pairSlots = ok ? room.Block(sizeof(void*) * slots) : nullptr;
    if (pairSlots == nullptr) return 0;
    // The slots start zeroed, so every slot is empty.
    std::memset(pairSlots, 0, sizeof(void*) * slots);
    ok = room.Pool(sizeof(RbConstraintGroup), 150) && room.Pool(sizeof(RbController), 50) &&
         room.Pool(sizeof(RbSensor), 1000) && room.Pool(sizeof(RbGeometry), 5000);
    benchmark::DoNotOptimize(room.Blocks.data());
    // The result is the number of blocks made, or 0 if any allocation failed.
    return ok ? room.Blocks.size() : 0;
}

void AddBody(PlainSimulator& simulator, const PlainMesh& mesh, const float* position, const float* orientation) {
    if (mesh.nodes.empty()) return;
    const PlainMeshNode& root = mesh.nodes.front();
    float mass = 0.0f;
    // The float at body[12] is read as the mass, and a negative mass marks the body kinematic.
    std::memcpy(&mass, &root.body[12], 4);
    PlainBody body{};
    std::memcpy(body.Position, position, 12);
    std::memcpy(body.Orientation, orientation, 16);
    body.Kinematic = mass < 0.0f;
    body.FirstGeometry = simulator.Geometries.size();
    for (int k = 0; k < 3; ++k) {
        // The bounds start inverted; a body without kind 0 or 1 shapes keeps them that way.
        body.Lower[k] = std::numeric_limits<float>::max();
        body.Upper[k] = -body.Lower[k];
    }
    for (const std::array<float, 13>& shape : root.shapes) {
        int32_t kind = 0;
        // The kind is stored as the integer bits of the shape's first float.
        std::memcpy(&kind, &shape[0], 4);
        PlainGeometry geometry{};
        geometry.Kind = kind;
        geometry.Material = 1;
        if (kind == 0 || kind == 1) {
            // The stored quaternion is conjugated and normalised; a zero or non-finite length
            // gives the identity.
            float x = -shape[7], y = -shape[8], z = -shape[9], w = shape[10];
            const float length = std::sqrt(x * x + y * y + z * z + w * w);
            if (length > 0.0f && std::isfinite(length)) {
                x /= length, y /= length, z /= length, w /= length;
            } else {
                x = y = z = 0.0f, w = 1.0f;
            }
            const float r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
                                2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
                                2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y)};
            std::memcpy(geometry.Rotation, r, sizeof(r));
            std::memcpy(geometry.Offset, &shape[4], 12);
            if (kind == 0) {
                geometry.Size[0] = shape[1], geometry.Size[1] = shape[2], geometry.Size[2] = shape[3];
            } else {
                // Kind 1 takes its x and z sizes from shape[11] and its y size from shape[2].
                geometry.Size[0] = geometry.Size[2] = shape[11], geometry.Size[1] = shape[2];
            }
            // Bounds of the box in body space: |R| times the half sizes about the offset.
            for (int k = 0; k < 3; ++k) {
                // For the identity rotation with sizes 2, 4 and 6, the reaches are 1, 2 and 3.
                const float reach = 0.5f * (std::fabs(r[k]) * geometry.Size[0] + std::fabs(r[3 + k]) * geometry.Size[1] +
                                            std::fabs(r[6 + k]) * geometry.Size[2]);
                body.Lower[k] = std::min(body.Lower[k], geometry.Offset[k] - reach);
                body.Upper[k] = std::max(body.Upper[k], geometry.Offset[k] + reach);
            }
        }
        // Shapes of any other kind are still pushed, with zero rotation and size, and add nothing
        // to the bounds.
        simulator.Geometries.push_back(geometry);
    }
    body.Geometries = simulator.Geometries.size() - body.FirstGeometry;
    simulator.Bodies.push_back(body);
}

size_t AddCar(PlainSimulator& simulator, const PlainMesh& mesh, const TiXmlDocument& description) {
    std::vector<float> values;
    PlainCarValues(description, &values);
    benchmark::DoNotOptimize(values.data());
    // Without nodes the values still count, but no sensors or controller are added.
    if (mesh.nodes.empty()) return values.size();
    for (int i = 0; i < 4; ++i) {
        // Appended, not "w" + std::string: GCC 12 warns falsely (-Wrestrict) on the sum.
        const std::string wheel = std::string("w").append(std::to_string(i));
        for (const PlainMeshNode& child : mesh.nodes.front().children) {
            if (child.name != wheel) continue;
            // Even wheels are shifted 0.5 toward -x and odd wheels toward +x; each sensor points
            // down along -z.
            const float side = i % 2 == 0 ? 1.0f : -1.0f;
            simulator.Sensors.push_back(PlainSensor{{child.placement[0] - side * 0.5f, child.placement[1], 0.0f}, {0.0f, 0.0f, -1.0f}});
            break;
        }
    }
    // Each car adds one controller.
    ++simulator.Controllers;
    return values.size();
}

}  // namespace plain_level
