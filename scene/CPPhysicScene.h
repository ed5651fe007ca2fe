// The physics world as the layers below the race world see it: the lower half of
// CPPhysicWorld (game/CPPhysicWorld.h), the one class of the game's rigid-body world.
//
// Layering: the world needs the renderer (the terrain mesh is a render object, collisions
// dent meshes), sounds, particles and the cars, so it lives in game/. Yet scene nodes switch
// their physics on and off, a dying node must leave the active set, a killed car's physics
// data parks its body, and the renderer's shadow decals read the terrain triangles and
// heights. That part needs nothing above the scene graph, so it is this base class, and
// CPPhysicWorld derives from it; nodes and the renderer reach it through Current, or the
// world that owns a given simulator. Nothing here creates or steps a simulator.
//
// The terrain is a CPTerrainGrid (scene/CPTerrainGrid.h), which the world owns and others read.
#pragma once

#include "core/CPtr.h"
#include "physics/RbMath.h"
#include "physics/RbTerrain.h"
#include "platform/d3dx/D3DXMath.h"
#include "scene/CPTerrainGrid.h"
#include "scene/CPTerrainList.h"

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_set>
#include <vector>

class CPGameObject;
class CPPhysicData;
class RbBody;
class RbKinematicBody;
class RbRigidBody;
class RbSimulator;

// A parked body waiting to be let go; Count frames are left before the world forgets it.
struct CPPendingRemoval {
    RbRigidBody* RigidBody = nullptr;          // null for a kinematic body
    RbKinematicBody* KinematicBody = nullptr;  // null for a rigid body
    int32_t Count = 2;
};

class CPPhysicScene {
public:
    static constexpr size_t ActiveObjectBuckets = 100;
    // Where the first removed body is parked (z, m); each removal parks the next 500 m lower,
    // and below -100000 the heights start again at -1000.
    static constexpr float FirstParkingHeight = -1000.0f;

    CPPhysicScene();
    virtual ~CPPhysicScene();
    CPPhysicScene(const CPPhysicScene&) = delete;
    CPPhysicScene& operator=(const CPPhysicScene&) = delete;

    // The world of the running game: the last one constructed while it lives (null when
    // none). Tests may set it.
    static inline CPPhysicScene* Current = nullptr;
    // The live world whose simulator is that one, else null.
    static CPPhysicScene* OfSimulator(const RbSimulator* simulator);
    // A node is being destroyed: every live world drops it from its active set, and a body
    // that still names it as its owner forgets it.
    static void ForgetNode(CPGameObject* node);

    // Switch a node's physics on and off (CPPhysicScene_Activation.cpp): the node enters or
    // leaves ActiveObjects and its physics data's Active flag follows; switching off also
    // takes its body (the rigid one, else the kinematic one) out of the simulation. Nothing
    // for a node without physics data.
    void ActivateObject(CPtr<CPGameObject> node);
    void DeactivateObject(CPtr<CPGameObject> node);

    // Parks the body of the physics data at (0, 0, ParkingHeight), switches it off, detaches
    // it from the data and queues it in PendingRemovals (CPPhysicScene_Bodies.cpp). Nothing
    // for data without a body.
    void RemoveBody(CPtr<CPPhysicData> physics);

    // Terrain (CPPhysicScene_Terrain.cpp): the grid's Build, which tells this world's simulator.
    void BuildTriangleGrid(const std::vector<D3DXVECTOR3>& positions, const uint16_t* indices, size_t indexCount);
    const CPTerrainGrid& GetTerrain() const { return Terrain; }
    float GetHeight(const D3DXVECTOR3& p) const { return Terrain.GetHeight(p); }
    // The grid's query into the physics data's terrain list.
    void QueryTerrain(const D3DXVECTOR3& lower, const D3DXVECTOR3& upper, CPPhysicData& physics) const;

    // The simulator's terrain query callback: the candidates of the body's box, kept in the
    // physics data of the body's node (a body without one gets them in a scratch list), with
    // the world's triangle and vertex arrays. No world owning the body's simulator: nothing.
    static void TerrainQueryCallback(const RbVector& lower, const RbVector& upper, const int32_t*& candidates,
                                     const RbTerrainTriangle*& triangles, const RbVector*& vertices,
                                     int32_t& candidateCount, int32_t& triangleCount, RbBody* body);

    // Nodes whose physics takes part in the simulation (not counted).
    std::unordered_set<CPGameObject*> ActiveObjects;
    // The simulator of the level (owned by CPPhysicWorld), null without one.
    RbSimulator* Simulator = nullptr;

    float ParkingHeight = FirstParkingHeight;
    std::list<CPPendingRemoval> PendingRemovals;

private:
    CPTerrainGrid Terrain;
    // Candidates of bodies without physics data.
    std::unique_ptr<CPTerrainList> ScratchList;
};
