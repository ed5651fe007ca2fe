/*
 * Sets up and tears down the rigid-body simulator and the bodies of game objects, and keeps the
 * one world the game reaches through CPPhysicWorld::Instance. CreateSimulator builds the simulator
 * with fixed capacities, gravity along z, materials, a collision table and its callbacks.
 * AddObject drops any body the object already has, then CreateLevelBodies makes a kinematic,
 * particle or rigid body with one geometry per shape, and the body's user data is set to the node.
 * DestroySimulator first clears every pointer the nodes' physics data hold into the simulator,
 * then destroys it, so it must run before the simulator goes away.
 */
#include "game/CPPhysicWorld.h"

#include "Render/CPRenderObject.h"
#include "game/CPCar.h"
#include "core/ConfigVars.h"
#include "core/ExactCast.h"
#include "core/Singletons.h"
#include "physics/RbSimulator.h"
#include "scene/CPGameObject.h"
#include "scene/CPPhysicData.h"

#include <cmath>

CPPhysicWorld* GetPhysicWorld() { return CPPhysicWorld::Instance; }

namespace {

// The game's capacities: 500 rigid bodies, 1000 kinematic bodies, 500 rigid particles, 50
// controllers, 1500 pairs, 5000 geometries, 1000 sensors.
RbSizeLimits GameLimits() {
    RbSizeLimits limits;
    limits.rigidBodiesCount = 500;
    limits.kinematicBodiesCount = 1000;
    limits.rigidParticleCount = 500;
    limits.constraintSetsCount = 50;
    limits.pairsCount = 1500;
    limits.geometriesCount = 5000;
    limits.constraintsCount = 150;
    limits.constraintGroupsCount = 150;
    limits.constraintBufferSize = 10;
    limits.sensorsCount = 1000;
    limits.nodesStartCount = 200;
    limits.nodesGrowByCount = -1;
    return limits;
}

// Group 0 against itself and against the terrain: resolve and report.
constexpr int32_t ResolveAndReport = 3;

// The quaternion over its length; the identity for a zero or non-finite one.
RbQuaternion Normalised(float x, float y, float z, float w) {
    const float length = std::sqrt(x * x + y * y + z * z + w * w);
    if (!(length > 0.0f) || !std::isfinite(length)) {
        return RbQuaternion{};
    }
    return RbQuaternion{x / length, y / length, z / length, w / length};
}

// Rows of the shape record's rotation, conjugated as the collision records store it, and its
// offset.
RbMatrix4 ShapeTransform(const CPPhysicShape& shape) {
    const D3DXQUATERNION& q = shape.Rotation;
    // Negating x, y and z gives the conjugate, which is the inverse rotation of a unit quaternion;
    // normalising afterwards keeps a slightly unnormalised record from scaling the rows.
    const RbMatrix3 rotation = RbRotationFromQuaternion(Normalised(-q.x, -q.y, -q.z, q.w));
    RbMatrix4 m;
    for (int row = 0; row < 3; ++row) {
        m.M[row][0] = rotation.Rows[row].x;
        m.M[row][1] = rotation.Rows[row].y;
        m.M[row][2] = rotation.Rows[row].z;
        m.M[row][3] = 0.0f;
    }
    // The offset goes in the fourth row, with the rotation rows above it and 0 in their last
    // column.
    m.M[3][0] = shape.Position.x;
    m.M[3][1] = shape.Position.y;
    m.M[3][2] = shape.Position.z;
    m.M[3][3] = 1.0f;
    return m;
}

}  // namespace

CPPhysicWorld::CPPhysicWorld() = default;

CPPhysicWorld::~CPPhysicWorld() {
    DestroySimulator();
    // Instance is cleared only when it points here, so destroying some other world leaves the live
    // world's pointer in place.
    if (Instance == this) {
        Instance = nullptr;
    }
}

void CPPhysicWorld::BuildTriangleGrid(CPtr<CPRenderObject> terrain) {
    std::vector<D3DXVECTOR3> positions;
    if (terrain == nullptr) {
        CPPhysicScene::BuildTriangleGrid(positions, nullptr, 0);
        return;
    }
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    // The vertices are in the owner's local space; a quad with no owner is taken as already in
    // world space.
    if (terrain->Owner != nullptr) {
        world = terrain->Owner->WorldMatrix;
    }
    positions.resize(terrain->Vertices.size());
    for (size_t i = 0; i < positions.size(); ++i) {
        // TransformCoord divides by w, so a projective world matrix still gives points, not
        // direction vectors.
        D3DXVec3TransformCoord(&positions[i], &terrain->Vertices[i].Position, &world);
    }
    CPPhysicScene::BuildTriangleGrid(positions, terrain->Indices.data(), terrain->Indices.size());
}

bool CPPhysicWorld::CreateSimulator() {
    // Creating again first releases the old simulator and every node's hold on it.
    DestroySimulator();
    const RbSizeLimits limits = GameLimits();
    // Gravity acts along z only, since the ground is the x, y plane.
    const RbVector gravity = RbVec(0.0f, 0.0f, Gravity);
    Simulator = RbSimulator::Create(&limits, nullptr, &gravity);
    if (Simulator == nullptr) {
        return false;
    }
    // Material indices 0 and 1 get the same configured friction and restitution.
    Simulator->SetMaterial(1, Cfg::friction, Cfg::restitution);
    Simulator->SetMaterial(0, Cfg::friction, Cfg::restitution);
    Simulator->SetCollisionCallback(&CPPhysicWorld::OnCollision);
    RbCollisionTable* table = Simulator->GetCollisionTable();
    table->Set(0, RbCollisionTable::TerrainGroup, ResolveAndReport);
    table->Set(0, 0, ResolveAndReport);
    Simulator->SetTerrainQueryCallback(&CPPhysicScene::TerrainQueryCallback);
    // Time left over from an earlier simulator must not produce steps in this one.
    Accumulator = 0.0f;
    return true;
}

void CPPhysicWorld::DestroySimulator() {
    if (Simulator == nullptr) {
        return;
    }
    // Whatever still points into the simulator's pools lets go first: the physics data of
    // the bodies' nodes, and of the active nodes.
    auto release = [this](CPPhysicData* physics) {
        const RbBody* body = physics->RigidBody != nullptr ? static_cast<const RbBody*>(physics->RigidBody)
                                                           : static_cast<const RbBody*>(physics->KinematicBody);
        // Only data whose body lives in this simulator is touched; data already released or tied
        // to another simulator is left alone.
        if (body == nullptr || body->Simulator != Simulator) {
            return;
        }
        physics->RigidBody = nullptr;
        physics->KinematicBody = nullptr;
        physics->Controller = nullptr;
        physics->TerrainList.Clear();
        for (CPPhysicShape& shape : physics->Shapes) {
            shape.Geometry = nullptr;
        }
    };
    // Bodies find their node through the user data that AddObject set. Active nodes are walked as
    // well, for any whose body is not in these lists.
    for (int32_t kind = 0; kind < RbBodyListCount; ++kind) {
        for (RbBody* body = Simulator->GetBodyList(static_cast<RbBodyListKind>(kind)).Head; body != nullptr;
             body = body->ListNext) {
            auto* owner = static_cast<CPGameObject*>(body->GetUserData());
            if (owner != nullptr && owner->Physics != nullptr) {
                release(owner->Physics.Get());
            }
        }
    }
    for (CPGameObject* node : ActiveObjects) {
        if (node->Physics != nullptr) {
            release(node->Physics.Get());
        }
    }
    // Pending removals hold body pointers into the simulator's pools, so they are dropped before
    // the pools go.
    PendingRemovals.clear();
    RbSimulator::Destroy(Simulator);
    Simulator = nullptr;
}

void CPPhysicWorld::AddObject(CPtr<CPGameObject> node, bool active, int32_t material) {
    if (node == nullptr || node->Physics == nullptr || Simulator == nullptr) {
        return;
    }
    CPtr<CPPhysicData> physics = node->Physics;
    if (physics->RigidBody != nullptr || physics->KinematicBody != nullptr) {
        RemoveBody(physics);  // one body per object
    }
    CreateLevelBodies(physics, node->Position, node->Orientation, active, material);
    // The user data is what DestroySimulator and the pending-removal pass use to get back from a
    // body to its node.
    if (physics->KinematicBody != nullptr) {
        physics->KinematicBody->SetUserData(node.Get());
    } else if (physics->RigidBody != nullptr) {
        physics->RigidBody->SetUserData(node.Get());
    }
}

void CPPhysicWorld::CreateLevelBodies(CPtr<CPPhysicData> physics, const D3DXVECTOR3& position,
                                      const D3DXQUATERNION& orientation, bool active, int32_t material) {
    if (physics == nullptr || Simulator == nullptr) {
        return;
    }
    RbBody* body = nullptr;
    // A negative mass marks a body that the node moves, with no mass of its own.
    if (physics->MainShape.Mass < 0.0f) {
        physics->KinematicBody = Simulator->CreateKinematicBody();
        body = physics->KinematicBody;
    } else {
        physics->RigidBody = physics->IsParticle ? Simulator->CreateRigidParticle() : Simulator->CreateRigidBody();
        body = physics->RigidBody;
    }
    if (body == nullptr) {
        return;
    }
    for (CPPhysicShape& shape : physics->Shapes) {
        // Every shape gets a geometry, but only boxes and cylinders get a transform, a size and a
        // material.
        shape.Geometry = body->AddGeometry();
        if (shape.Geometry == nullptr) {
            continue;
        }
        if (shape.Kind != CPPhysicShape::KindBox && shape.Kind != CPPhysicShape::KindCylinder) {
            continue;
        }
        shape.Geometry->SetTransform(ShapeTransform(shape));
        if (shape.Kind == CPPhysicShape::KindBox) {
            // The simulator takes the box sizes in x, z, y order.
            shape.Geometry->SetBoxSize(shape.Size.x, shape.Size.z, shape.Size.y);
        } else {
            shape.Geometry->SetCylinder(shape.Diameter, shape.Size.y);
        }
        shape.Geometry->SetMaterialIndex(material);
    }
    // This runs after all geometries are added, so the bounds cover every shape.
    body->UpdateBoundingInfo();
    if (physics->KinematicBody != nullptr) {
        physics->KinematicBody->SetPosition(RbVec(position.x, position.y, position.z, 1.0f));
        physics->KinematicBody->SetRotation(Normalised(orientation.x, orientation.y, orientation.z, orientation.w));
    } else {
        physics->Active = active;
    }
}

void CPPhysicWorld::SetCarControls(CPtr<CPGameObject> car, float throttle, float steering) {
    // ExactCast gives null unless the car object's type is exactly CPCar, so any other car model
    // is ignored.
    CPCar* model = car != nullptr ? ExactCast<CPCar>(car->Car.Get()) : nullptr;
    if (model != nullptr) {
        model->SetControls(throttle, steering);
    }
}
