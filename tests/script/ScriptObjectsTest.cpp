// Object and player-car functions through scripts: scene objects moved, turned, pushed,
// inspected and cloned; the followed car read and steered; the player's game data values; any
// car's controls; and the debug tuner.
#include "ScriptCarFixture.h"

#include "Render/CPRender.h"
#include "game/CPCar.h"
#include "interface/CPGameData.h"
#include "physics/RbKinematicBody.h"
#include "physics/RbRigidBody.h"
#include "scene/CPPerspectiveCamera.h"
#include "scene/CPPhysicData.h"
#include "scene/CPSceneLoader.h"
#include "script/ScriptAreas.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using ScriptCarFixture::ScriptCarTest;

// Fixture for the object tests. Each test gets one car at (0, 0, 1) on the Solmar and player
// sides, serving as both the level's followed car and its player. It also gets a plain box object.
// Scripts reach them as the globals "car" and "box".
class ScriptObjectsTest : public ScriptCarTest {
protected:
    // The base SetUp runs before anything here touches level, host or the handle table.
    void SetUp() override {
        ScriptCarTest::SetUp();
        // The prefix "hauler_" and the two side flags are passed straight to the fixture's
        // MakeCar.
        car = MakeCar(D3DXVECTOR3(0.0f, 0.0f, 1.0f), CPPlayer::SideSolmar | CPPlayer::SidePlayer, "hauler_");
        // Followed car and player are the same object, so the GetPlayer* functions and the
        // player-side setters all act on this one car.
        level->FollowedCar = car;
        level->Player = CPtr<CPPlayer>(car);
        // SetHandle publishes each pointer under a global name that the scripts below pass as
        // their first argument.
        SetHandle("car", car);
        SetHandle("box", &box);
    }
    // The car's rigid body, through which tests read velocity and angular momentum after a script
    // pushes the car.
    RbRigidBody& Body() { return *car->Physics->RigidBody; }

    CPPlayer* car = nullptr;
    // A member rather than a local, so it outlives every script call in a test. It starts without
    // physics, which makes it the non-rigid case in several asserts.
    CPGameObject box{"box"};
};

TEST_F(ScriptObjectsTest, ObjectsMoveAndTurnWithTheirSubstitutesAndReadBack) {
    CPGameObject substitute("box_far");
    // Level 0 is the box itself and level 100 is the substitute. SetPosition and SetRotation must
    // reach both entries.
    box.LodLevels = {{CPtr<CPGameObject>(&box), 0}, {CPtr<CPGameObject>(&substitute), 100}};
    box.SetBounds(CPBox(D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(1.0f, 2.0f, 3.0f)));
    // The expected corners (0,0,0) and (2,4,6) around the centre (1,2,3) match bounds of half
    // sizes 1, 2 and 3 carried to the new position. With nil, the getters return no values and the
    // setters do nothing without raising.
    Run("SetPosition(box, 1, 2, 3)\n"
        "local x, y, z = GetPosition(box)\n"
        "assert(x == 1 and y == 2 and z == 3)\n"
        "local cx, cy, cz, x0, y0, z0, x1, y1, z1 = GetBBoxInfo(box)\n"
        "assert(cx == 1 and cy == 2 and cz == 3, cx)\n"
        "assert(x0 == 0 and y0 == 0 and z0 == 0 and x1 == 2 and y1 == 4 and z1 == 6)\n"
        "SetRotation(box, 0, 0, 0)\n"
        "assert(select('#', GetPosition(nil)) == 0 and select('#', GetBBoxInfo(nil)) == 0)\n"
        "SetPosition(nil, 1, 2, 3) SetRotation(nil, 1, 2, 3)\n");
    EXPECT_EQ(substitute.Position, D3DXVECTOR3(1.0f, 2.0f, 3.0f));
    // Setting the position rebuilt the world matrix at once. _42 is its y translation, 2.
    EXPECT_FALSE(box.TransformDirty);
    EXPECT_FLOAT_EQ(box.WorldMatrix._42, 2.0f);
    // Zero angles give the identity quaternion (0, 0, 0, 1).
    EXPECT_EQ(box.Orientation, D3DXQUATERNION(0.0f, 0.0f, 0.0f, 1.0f));
    // A quarter turn about z: the x rotation applies first, then y, then z.
    Run("SetRotation(box, 0, 0, math.pi / 2)");
    // A turn of pi/2 about z gives z = sin(pi/4) and w = cos(pi/4), both sqrt(0.5). The substitute
    // gets the same orientation.
    EXPECT_NEAR(box.Orientation.z, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(box.Orientation.w, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(substitute.Orientation.z, std::sqrt(0.5f), 1e-6f);
    // Drops the box's references to the local substitute before it leaves scope.
    box.LodLevels.clear();
}

TEST_F(ScriptObjectsTest, AKinematicBodyMovesInsteadOfTheRigidOne) {
    RbKinematicBody kinematic;
    // A raw pointer to a local body. It is detached again before the test ends.
    car->Physics->KinematicBody = &kinematic;
    // Kept so the test can show that the rigid body did not move while the kinematic one was
    // attached.
    const RbVector rigidBefore = Body().GetPosition();
    Run("SetPosition(car, 5, 6, 7) SetRotation(car, 0, 0, math.pi)\n"
        "assert(GetObjectSpeed(car) == 0)\n");
    EXPECT_FLOAT_EQ(kinematic.GetPosition().x, 5.0f);
    EXPECT_FLOAT_EQ(kinematic.GetPosition().z, 7.0f);
    EXPECT_FLOAT_EQ(Body().GetPosition().x, rigidBefore.x);
    // A turn of pi about z would drive w to 0. Since w stays 1, SetRotation did not reach the
    // rigid body.
    EXPECT_FLOAT_EQ(Body().GetOrientation().w, 1.0f);
    car->Physics->KinematicBody = nullptr;
    // Once the kinematic body is detached, SetPosition falls back to the rigid body.
    Run("SetPosition(car, 5, 6, 7)");
    EXPECT_FLOAT_EQ(Body().GetPosition().x, 5.0f);

    // An object whose physics is only a kinematic body has no speed and is not rigid.
    CPPhysicData physics(&box);
    physics.KinematicBody = &kinematic;
    box.Physics = CPtr<CPPhysicData>(&physics);
    Run("assert(GetObjectSpeed(box) == 0 and IsRigid(box) == false)\n"
        "SetPosition(box, 1, 1, 1) Jump(box, 0, 0, 5)\n");
    EXPECT_FLOAT_EQ(kinematic.GetPosition().x, 1.0f);
    // Detached before the local physics data is destroyed.
    box.Physics = nullptr;
}

TEST_F(ScriptObjectsTest, SpeedsRigidityJumpsAndImpulses) {
    // A velocity of (3, 4, 0) has length 5, which is what GetObjectSpeed reports.
    Body().SetVelocity(RbVec(3.0f, 4.0f, 0.0f));
    Run("assert(GetObjectSpeed(car) == 5)\n"
        "assert(GetObjectSpeed(box) == 0 and GetObjectSpeed(nil) == 0)\n"
        "assert(IsRigid(car) == true and IsRigid(box) == false and IsRigid(nil) == false)\n");
    Body().SetVelocity(RbVec(0.0f, 0.0f, 0.0f));
    Run("assert(GetObjectSpeed(car) == 0)\n"
        "Jump(car, 0, 0, 40)\n"
        "Jump(box, 0, 0, 40) Jump(nil, 0, 0, 40)\n");
    // Jump adds impulse / mass to the velocity, so 40 / Mass. The box and nil are skipped
    // silently.
    EXPECT_NEAR(Body().GetVelocity().z, 40.0f / ScriptCarFixture::CarWorld::Mass, 1e-4f);
    Run("ApplyImpulse(car, 0, 0, 40) ApplyImpulse(nil, 0, 0, 40)");
    // ApplyImpulse adds another 40 / Mass on top of the jump, for 80 / Mass in all.
    EXPECT_NEAR(Body().GetVelocity().z, 80.0f / ScriptCarFixture::CarWorld::Mass, 1e-4f);
    // Only a car takes ApplyImpulse.
    const ScriptError error = RunFailing("ApplyImpulse(box, 0, 0, 1)");
    EXPECT_NE(error.Message.find("ApplyImpulse: stale or invalid handle"), std::string::npos) << error.Message;
}

TEST_F(ScriptObjectsTest, FindCloneShowAndAnimate) {
    box.AddChild(CPtr<CPGameObject>(new CPGameObject("lid")));
    // A missing child name still yields a non-nil handle, and a nil parent with a number yields a
    // userdata. Visibility, Clone and StartAnimation all accept nil without error.
    Run("local lid = FindObject(box, 'lid')\n"
        "assert(lid ~= nil and FindObject(box, 'none') ~= nil)\n"
        "local none = FindObject(nil, 5)\n"
        "assert(type(none) == 'userdata')\n"
        "SetObjectVisible(box, false)\n"
        "SetObjectVisible(nil, false)\n"
        "assert(select('#', Clone(nil)) == 0)\n"
        "copy = Clone(box)\n"
        "StartAnimation(box, 'idle', 2, nil) StartAnimation(nil, 'idle', 2, nil)\n");
    EXPECT_FALSE(box.Visible);
    // The clone comes back as a userdata whose address the test takes as the copied object.
    lua_getglobal(L(), "copy");
    auto* copy = static_cast<CPGameObject*>(lua_touserdata(L(), -1));
    lua_pop(L(), 1);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, &box);
    EXPECT_EQ(copy->GetName(), "box");
    // The clone carries a copy of the child "lid", so Clone copies the hierarchy along with the
    // name.
    EXPECT_NE(copy->FindChild("lid"), nullptr);
    // A table as the name is rejected as a bad second argument.
    const ScriptError error = RunFailing("FindObject(box, {})");
    EXPECT_NE(error.Message.find("bad argument #2"), std::string::npos) << error.Message;
    // Looking up a name under nil does not return the box's child.
    Run("assert(FindObject(box, 'lid') ~= FindObject(nil, 'lid'))");
    // Removes the lid that was added to the box at the start of this test.
    CPGameObject* lid = box.FindChild("lid").Get();
    CPSceneLoader::DeleteObject(lid);
}

TEST_F(ScriptObjectsTest, ACloneGoesWithTheLevelWholeAsLoadedObjectsDo) {
    box.AddChild(CPtr<CPGameObject>(new CPGameObject("lid")));
    // Physics is attached so the test can check that a clone's physics copy also goes with the
    // level.
    box.Physics = CPtr<CPPhysicData>(new CPPhysicData(&box));
    Run("copy = Clone(box)\n"
        "again = Clone(copy)\n");
    // Collects six objects: each clone, its lid and its physics.
    std::vector<const CPObject*> made;
    for (const char* name : {"copy", "again"}) {
        lua_getglobal(L(), name);
        auto* copy = static_cast<CPGameObject*>(lua_touserdata(L(), -1));
        lua_pop(L(), 1);
        ASSERT_NE(copy, nullptr) << name;
        made.insert(made.end(), {copy, copy->FindChild("lid").Get(), copy->Physics.Get()});
    }
    // Only the two top-level clones are listed in the level. Their children and physics hang off
    // them.
    ASSERT_EQ(level->ScriptObjects.size(), 2u);
    DeleteLevel();
    for (const CPObject* object : made) {
        // After DeleteLevel, none of the six objects is live any more. The clone of a clone is
        // freed like the first.
        EXPECT_EQ(CPObject::FindLive(object), nullptr);
    }
    // The box is not a level object, so its own physics and lid are freed here by hand.
    CPPhysicData* physics = box.Physics.Get();
    CPGameObject* lid = box.FindChild("lid").Get();
    box.Physics = nullptr;
    delete physics;
    delete lid;  // leaves box
}

TEST_F(ScriptObjectsTest, WithoutALevelTheFollowedCarFunctionsGiveTheirDefaults) {
    DeleteLevel();
    // Each getter gives a fixed default or no values at all. GetPlayerSlide gives 1 and IsDead
    // gives true. Each setter returns quietly.
    Run("local x, y, z = GetPlayerPosition()\n"
        "assert(x == 0 and y == 0 and z == 0)\n"
        "assert(GetPlayerSpeed() == 0 and GetPlayerSlide() == 1)\n"
        "assert(select('#', GetPlayerDirection()) == 0)\n"
        "assert(select('#', GetPlayerMass()) == 0 and select('#', GetPlayerMass(car)) == 0)\n"
        "assert(select('#', ActivateAbilities()) == 0 and select('#', GetPlayerDamage()) == 0)\n"
        "assert(select('#', IsPlayerMoveForward()) == 0)\n"
        "assert(IsDead() == true and IsNitro() == false and select('#', GetNitro()) == 0)\n"
        "assert(IsPlayerMovingBackwards() == false)\n"
        "PlayerApplyImpulse(0, 0, 10) StopPlayerCar() PlayerNitro(5) SetAbilitiesCount(2)\n"
        "LockPlayers(true) LockPlayer(true) SetWeaponPos(1, 2, 3, car) Pleft() Pright()\n");
    // The setters above left the car untouched, since it is no longer the followed car of any
    // level.
    EXPECT_FALSE(car->Locked);
    EXPECT_EQ(car->AbilityCount, 0);
}

TEST_F(ScriptObjectsTest, TheFollowedCarIsReadAndPushed) {
    // GetPlayerSpeed reports the level's FollowedSpeed, not the rigid body's velocity.
    level->FollowedSpeed = 12.0f;
    car->DamageLevel = 30.0f;
    car->AbilityCount = 2;
    host->GameData().MaxAbilityCount = 5;
    // The position is the car's spawn point (0,0,1). The unturned car faces (0,-1,0). The mass is
    // the same with or without the car argument, and 0 for nil or the box. SetAbilitiesCount(4.9)
    // truncates to 4.
    Run("local x, y, z = GetPlayerPosition()\n"
        "assert(x == 0 and y == 0 and z == 1)\n"
        "assert(GetPlayerSpeed() == 12)\n"
        "local dx, dy, dz = GetPlayerDirection()\n"
        "assert(math.abs(dx) < 1e-6 and math.abs(dy + 1) < 1e-6 and math.abs(dz) < 1e-6)\n"
        "assert(GetPlayerMass() == 40 and GetPlayerMass(car) == 40)\n"
        "assert(GetPlayerMass(nil) == 0 and GetPlayerMass(box) == 0)\n"
        "local a, m = ActivateAbilities()\n"
        "assert(a == 2 and m == 5)\n"
        "SetAbilitiesCount(4.9)\n"
        "assert(GetPlayerDamage() == 30 and IsDead() == false)\n");
    EXPECT_EQ(car->AbilityCount, 4);
    // The wrong-way test of the level: heading against the path.
    level->PathHeading = 0.0f;
    // A heading of 3 against a path heading of 0 counts as backwards, while 0.5 does not.
    level->FollowedHeading = 3.0f;
    Run("assert(IsPlayerMovingBackwards() == true)");
    level->FollowedHeading = 0.5f;
    Run("assert(IsPlayerMovingBackwards() == false)");
    // An impulse at the car's own position pushes without turning; off its centre it turns.
    Run("PlayerApplyImpulse(0, 0, 10)");
    EXPECT_NEAR(Body().GetVelocity().z, 10.0f / ScriptCarFixture::CarWorld::Mass, 1e-5f);
    EXPECT_NEAR(Body().Motion.AngularMomentum.x, 0.0f, 1e-6f);
    EXPECT_NEAR(Body().Motion.AngularMomentum.y, 0.0f, 1e-6f);
    // The first three numbers are the point and the last three the impulse. The offset from the
    // car at (0,0,1) is r = (1,0,0), and r × (0,0,10) = (0,-10,0), matching the expected angular
    // momentum. The velocity along z grows by another 10 / Mass.
    Run("PlayerApplyImpulse(1, 0, 1, 0, 0, 10)");
    EXPECT_NEAR(Body().GetVelocity().z, 20.0f / ScriptCarFixture::CarWorld::Mass, 1e-5f);
    EXPECT_NEAR(Body().Motion.AngularMomentum.y, -10.0f, 1e-4f);
    // Stopping pushes against the car's velocity of its last slice, four times over.
    Body().SetVelocity(RbVec(0.0f, 0.0f, 0.0f));
    car->GetCar()->Velocity = RbVec(2.0f, 0.0f, 0.0f);
    Run("StopPlayerCar()");
    EXPECT_NEAR(Body().GetVelocity().x, -8.0f / ScriptCarFixture::CarWorld::Mass, 1e-5f);
}

TEST_F(ScriptObjectsTest, NitroLockAndGameDataValues) {
    CPCar& model = *car->GetCar();
    model.NitroFuel = 50.0f;
    // GetNitro reads NitroFuel. IsNitro only turns true once PlayerNitro has set Nitro to 3.
    Run("assert(GetNitro() == 50 and IsNitro() == false)\n"
        "PlayerNitro(3)\n"
        "assert(IsNitro() == true)\n");
    EXPECT_FLOAT_EQ(model.Nitro, 3.0f);
    // After "game_over" the nitro stays as it is.
    level->GameOverSent = true;
    Run("PlayerNitro(0)");
    EXPECT_FLOAT_EQ(model.Nitro, 3.0f);
    // Without a vehicle model there is no nitro.
    CPPlayer* bareCar = MakeBareCar(D3DXVECTOR3(0.0f, 0.0f, 0.0f), CPPlayer::SidePlayer);
    level->FollowedCar = bareCar;
    Run("assert(IsNitro() == false and GetNitro() == 0 and GetPlayerMass() == 0)");
    // The followed car is restored for the rest of the test.
    level->FollowedCar = car;

    // This car is only in level->Cars, so it is reached by LockPlayers but not by LockPlayer.
    CPPlayer* other = MakeCar(D3DXVECTOR3(10.0f, 0.0f, 1.0f), CPPlayer::SideDrevik);
    level->Cars = {CPtr<CPPlayer>(other)};
    Run("LockPlayer(true)");
    EXPECT_TRUE(car->Locked);
    EXPECT_FALSE(other->Locked);
    Run("LockPlayers(false)");
    EXPECT_FALSE(car->Locked);
    // In Lua only nil and false are false. The number 0 therefore locks both the player car and
    // every car in level->Cars.
    Run("LockPlayers(0)");  // the number 0 is true
    EXPECT_TRUE(car->Locked);
    EXPECT_TRUE(other->Locked);

    // Both values are truncated toward zero: 7.5 becomes 7 and -3.5 becomes -3.
    Run("SetMaxAbilityCount(7.5) SetPlayerMana(-3.5)\n"
        "assert(GetPlayerMana() == -3)\n");
    EXPECT_EQ(host->GameData().MaxAbilityCount, 7);
}

TEST_F(ScriptObjectsTest, AnyCarTakesControlsTimeBonusAndGloom) {
    // Throttle and steering are stored as given. SetTimeBonus sets the timer to 4. All three
    // functions ignore nil.
    Run("SetCarParams(car, 0.5, -0.25) SetCarParams(nil, 1, 1)\n"
        "SetTimeBonus(car) SetTimeBonus(nil)\n"
        "assert(IsInGloom(car) == false and IsInGloom(nil) == false)\n");
    EXPECT_FLOAT_EQ(car->Throttle, 0.5f);
    EXPECT_FLOAT_EQ(car->Steering, -0.25f);
    EXPECT_FLOAT_EQ(car->TimeBonusTimer, 4.0f);
    car->InGloom = true;
    Run("assert(IsInGloom(car) == true)");
    // The weapon update aims the player's weapon at the point.
    car->WeaponSlot = -1;
    Run("SetWeaponPos(4, 5, 6, car)");
    EXPECT_EQ(car->AimPoint, D3DXVECTOR3(4.0f, 5.0f, 6.0f));
}

TEST_F(ScriptObjectsTest, TheTunerStepsTheSelectedValueWithinItsRange) {
    CPRender& render = host->Render();
    render.TuneIndex = 0;
    // At index 0, Pup stays at 0. Thirty calls to Pdown stop at 18, so the index is clamped to
    // 0..18.
    Run("Pup()");
    EXPECT_EQ(render.TuneIndex, 0);
    Run("for i = 1, 30 do Pdown() end");
    EXPECT_EQ(render.TuneIndex, 18);
    CPCar& model = *car->GetCar();
    // Index 8 tunes Damping in steps of 10.
    render.TuneIndex = 8;
    const float damping = model.Damping;
    Run("Pleft()");
    EXPECT_FLOAT_EQ(model.Damping, damping - 10.0f);
    // Index 13 tunes Slide in steps of 0.05, so two presses of Pright add 0.1.
    render.TuneIndex = 13;
    const float slide = model.Slide;
    Run("Pright() Pright()");
    EXPECT_FLOAT_EQ(model.Slide, slide + 0.1f);
    render.TuneIndex = 19;
    Run("Pleft()");  // outside the table: nothing
    EXPECT_FLOAT_EQ(model.Slide, slide + 0.1f);
}

TEST_F(ScriptObjectsTest, VisibilityAndDirectionFollowTheRaceCamera) {
    CPPerspectiveCamera& view = *camera->GetView1();
    // The camera sits at y = 20 and looks at the origin along -y. The box near the origin is in
    // view, while "behind" at y 40..42 lies behind the camera.
    view.Position = D3DXVECTOR3(0.0f, 20.0f, 1.0f);
    view.Target = D3DXVECTOR3(0.0f, 0.0f, 1.0f);
    view.Up = D3DXVECTOR3(0.0f, 0.0f, 1.0f);
    view.Fov = 0.8f;
    view.Near = 1.0f;
    view.Far = 500.0f;
    view.ViewDirty = true;
    view.ProjectionDirty = true;
    view.Update();
    CPGameObject behind("behind");
    behind.CollisionBounds.Min = D3DXVECTOR3(-1.0f, 40.0f, 0.0f);
    behind.CollisionBounds.Max = D3DXVECTOR3(1.0f, 42.0f, 2.0f);
    box.CollisionBounds.Min = D3DXVECTOR3(-1.0f, -1.0f, 0.0f);
    box.CollisionBounds.Max = D3DXVECTOR3(1.0f, 1.0f, 2.0f);
    SetHandle("behind", &behind);
    Run("assert(CheckVisible(box) == true and CheckVisible(behind) == false and CheckVisible(nil) == false)");
    // The camera looks along -y: a car driving along -y moves forward, along +y backwards.
    camera->LookTarget = D3DXVECTOR3(0.0f, 0.0f, 1.0f);
    // Forward is judged against the camera's look direction. The component along -y decides, so
    // (0,-5,0) counts as forward and (1,5,0) as backwards.
    car->GetCar()->Velocity = RbVec(0.0f, -5.0f, 0.0f);
    Run("assert(IsPlayerMoveForward() == true)");
    car->GetCar()->Velocity = RbVec(1.0f, 5.0f, 0.0f);
    Run("assert(IsPlayerMoveForward() == false)");
    // In free view the free look-at point counts.
    camera->FreeView = true;
    // A free look-at point at y = 40 lies along +y from the camera, so the same velocity (1,5,0)
    // now counts as forward.
    camera->FreeLookAt = D3DXVECTOR3(0.0f, 40.0f, 1.0f);
    Run("assert(IsPlayerMoveForward() == true)");
    level->Camera = nullptr;
    // With no camera, nothing is visible and IsPlayerMoveForward returns no values. The camera is
    // restored after.
    Run("assert(CheckVisible(box) == false and select('#', IsPlayerMoveForward()) == 0)");
    level->Camera = CPtr<CPCamera>(camera);
}

}  // namespace

// What the scripts load or clone during a level stays with the level, so a level keeps a bounded
// number of them: past it, Clone and LoadRenderObject are script errors with file and line.
TEST_F(ScriptObjectsTest, ALevelKeepsABoundedNumberOfClonesAndLoadedObjects) {
    // Fills the level's list to one short of the limit, so exactly one more object fits.
    while (level->ScriptObjects.size() + 1 < Script::MaxLevelObjects) {
        level->ScriptObjects.emplace_back(new CPGameObject("kept"));
    }
    // This clone takes the last free place.
    Run("assert(Clone(box) ~= nil)");
    for (const char* call : {"Clone(box)", "LoadRenderObject('absent.rdf', 20)"}) {
        const ScriptError error = RunFailing(std::string("\n") + call);
        EXPECT_NE(error.Message.find("too many objects"), std::string::npos) << error.Message;
        EXPECT_EQ(error.Line, 2) << call;
    }
    // The failed calls added nothing, so the list stays exactly at the limit.
    EXPECT_EQ(level->ScriptObjects.size(), Script::MaxLevelObjects);
}
