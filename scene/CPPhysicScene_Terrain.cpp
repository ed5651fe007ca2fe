// The world's terrain: its grid built and asked on behalf of the simulator's bodies.
#include "scene/CPPhysicScene.h"

#include "physics/RbBody.h"
#include "scene/CPGameObject.h"
#include "scene/CPPhysicData.h"
#include "scene/CPTerrainList.h"

// Passes the scene's Simulator to Build, so that simulator's bodies drop their kept terrain
// answers after the rebuild.
void CPPhysicScene::BuildTriangleGrid(const std::vector<D3DXVECTOR3>& positions, const uint16_t* indices,
                                      size_t indexCount) {
    Terrain.Build(positions, indices, indexCount, Simulator);
}

void CPPhysicScene::QueryTerrain(const D3DXVECTOR3& lower, const D3DXVECTOR3& upper, CPPhysicData& physics) const {
    Terrain.Query(lower, upper, physics.TerrainList);
}

void CPPhysicScene::TerrainQueryCallback(const RbVector& lower, const RbVector& upper, const int32_t*& candidates,
                                         const RbTerrainTriangle*& triangles, const RbVector*& vertices,
                                         int32_t& candidateCount, int32_t& triangleCount, RbBody* body) {
    // Every output is cleared first, so each early return hands the simulator an empty answer.
    candidates = nullptr;
    triangles = nullptr;
    vertices = nullptr;
    candidateCount = 0;
    triangleCount = 0;
    // The scene is found from the body's simulator; a null body, or a simulator that gives no
    // scene, ends with the empty answer.
    CPPhysicScene* world = body != nullptr ? OfSimulator(body->Simulator) : nullptr;
    if (world == nullptr) {
        return;
    }
    // Candidates go into the owning game object's own terrain list when it has physics data; a
    // body without one uses the world's single scratch list, created on first need and shared by
    // all such bodies.
    auto* owner = static_cast<CPGameObject*>(body->GetUserData());
    CPTerrainList* list = owner != nullptr && owner->Physics.Get() != nullptr ? &owner->Physics->TerrainList : nullptr;
    if (list == nullptr) {
        if (world->ScratchList == nullptr) {
            world->ScratchList = std::make_unique<CPTerrainList>();
        }
        list = world->ScratchList.get();
    }
    const CPTerrainGrid& terrain = world->Terrain;
    terrain.Query(D3DXVECTOR3(lower.x, lower.y, lower.z), D3DXVECTOR3(upper.x, upper.y, upper.z), *list);
    // candidates points into the chosen list's storage, while triangles and vertices point into
    // the grid's arrays, which only the next Build rewrites.
    candidates = list->Triangles().data();
    candidateCount = list->Count();
    triangles = terrain.GetTriangles().data();
    vertices = terrain.GetVertices().data();
    triangleCount = terrain.GetTriangleCount();
}
