// Particle requests and their chains, the manager's routing to templates, and particle
// systems: emission by accumulated game time, requests made from emitters with the seeded
// game generator, damage per period, the fire material at half time and the emission cap.
#include "core/CPCommandDispatcher.h"
#include "core/CPScheduler.h"
#include "core/CPScriptTask.h"
#include "core/FrameTime.h"
#include "platform/win32/CrtRand.h"
#include "scene/CPEnemyController.h"
#include "scene/CPGameObject.h"
#include "scene/CPParticleManager.h"
#include "scene/CPParticleSystem.h"
#include "scene/CPRenderObjectFactory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Radians per degree, for turning degree counts into the radians that Angle and std::acos use.
constexpr float Degree = 0.017453292f;

// One request as a template saw it, with the names of the chain behind it.
struct Seen {
    D3DXVECTOR3 Position, Velocity, Acceleration;
    float Param1, Param2, Param3, Angle;
    uint8_t Flag1, Flag2;
    // These three vectors run in parallel, with one entry per link after the first request, in
    // chain order.
    std::vector<std::string> ChainNames;
    std::vector<D3DXVECTOR3> ChainPositions;
    std::vector<D3DXVECTOR3> ChainVelocities;
    CPParticleCallback Tag;
    CPObject* Object;
    // The fields the manager leaves alone.
    bool ReservedZero;
};

// Records a copy of each request it is asked to emit and counts Reset calls, so tests can check
// what the manager passed. The other overrides only fill in the base interface, and GetKind
// reports 2.
class RecordingTemplate : public CPParticleTemplate {
public:
    size_t GetObjectSize() const override { return sizeof(RecordingTemplate); }
    std::string GetTypeName() const override { return "RecordingTemplate"; }
    void Update() override {}
    int GetKind() const override { return 2; }
    // Everything is copied out of p during the call, so later checks don't depend on the params
    // object. The four reserved fields are folded into the single ReservedZero flag.
    void Emit(const CPParticleParams& p) override {
        Seen seen{p.Position, p.Velocity, p.Acceleration, p.Param1, p.Param2, p.Param3, p.Angle, p.Flag1, p.Flag2,
                  {}, {}, {}, p.Tag, p.Object.Get(),
                  p.Reserved1 == D3DXVECTOR3() && p.Reserved2 == D3DXVECTOR3() && p.Reserved3 == 0.0f &&
                      p.Reserved4 == 0.0f};
        // Walks the chain from p.Chain through Next until a null link, so index i of each Chain
        // vector refers to the same link.
        for (const CPParticleDesc* d = p.Chain.get(); d != nullptr; d = d->Next.get()) {
            seen.ChainNames.push_back(d->Name);
            seen.ChainPositions.push_back(d->Position);
            seen.ChainVelocities.push_back(d->Velocity);
        }
        requests.push_back(seen);
    }
    void Reset() override { ++resets; }

    std::vector<Seen> requests;
    // Bumped once per Reset call; ParticleTest reads it after CPParticleManager::Clear.
    int resets = 0;
};

// A minimal concrete CPObject. Tests use its address as an object, mesh or material and only
// compare pointers.
struct Thing : CPObject {
    size_t GetObjectSize() const override { return sizeof(Thing); }
    std::string GetTypeName() const override { return "Thing"; }
};

// CopyRenderObject yields nothing. SetMaterial appends the render object it is given, so a test
// can check which mesh got a material and how many times.
struct RecordingFactory : CPRenderObjectFactory {
    CPtr<CPObject> CopyRenderObject(int32_t, CPObject*, CPGameObject*) override { return nullptr; }
    void SetMaterial(CPObject* renderObject, const CPtr<CPObject>&) override { given.push_back(renderObject); }
    std::vector<CPObject*> given;
};

// Does nothing. Only its address is compared, to see whether a Tag was passed on or dropped.
void HitCallback(CPObject*, void*) {}

float Length(const D3DXVECTOR3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// The cosine is clamped to [-1, 1]. Rounding can push it just past 1 for parallel vectors, and
// acos would then return NaN.
float AngleBetween(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const float c = (a.x * b.x + a.y * b.y + a.z * b.z) / (Length(a) * Length(b));
    return std::acos(std::fmax(-1.0f, std::fmin(1.0f, c)));
}

// Fixes Param1..3 at 1.5, 2.5 and 3.5, Flag1 at 1 and gravity along -z, so tests can tell values
// copied from the emitter. Flag2 keeps its default, which the chain test expects to be 0.
CPEmitterDesc Emitter(const std::string& name, D3DXVECTOR3 axis, float speed, int spread,
                      D3DXVECTOR3 jitter = D3DXVECTOR3()) {
    CPEmitterDesc e;
    e.Name = name;
    e.Axis = axis;
    e.Speed = speed;
    e.Spread = spread;
    e.Jitter = jitter;
    e.Param1 = 1.5f;
    e.Param2 = 2.5f;
    e.Param3 = 3.5f;
    e.Flag1 = 1;
    e.Acceleration = D3DXVECTOR3(0, 0, -9.8f);
    return e;
}

class ParticleTest : public ::testing::Test {
protected:
    // Points every singleton at this fixture's members and registers the two recording templates
    // under "fire" and "smoke". Seeding with 1 makes the generator's first draw known to the
    // tests, and FrameTime starts at zero.
    void SetUp() override {
        CPParticleManager::Instance = &manager;
        CPCommandDispatcher::Instance = &dispatcher;
        CPScheduler::Instance = &scheduler;
        CPRenderObjectFactory::Instance = &factory;
        manager.Templates["fire"] = &fire;
        manager.Templates["smoke"] = &smoke;
        CrtSrand(1);
        FrameTime = 0.0f;
    }
    // Empties the manager's and scheduler's lists, then nulls the singletons, so no later test
    // reaches this fixture's members.
    void TearDown() override {
        manager.Templates.clear();
        manager.Active.clear();
        scheduler.Tasks.clear();
        CPRenderObjectFactory::Instance = nullptr;
        CPScheduler::Instance = nullptr;
        CPCommandDispatcher::Instance = nullptr;
        CPParticleManager::Instance = nullptr;
        FrameTime = 0.0f;
    }
    // Update runs only while the system is running. Stepping a stopped system therefore changes
    // nothing, which the fire test relies on for its last step.
    void Step(CPParticleSystem& system, float seconds) {
        FrameTime = seconds;
        if (system.Running) system.Update();
    }

    CPParticleManager manager;
    CPCommandDispatcher dispatcher;
    CPScheduler scheduler;
    RecordingFactory factory;
    RecordingTemplate fire, smoke;
};

TEST_F(ParticleTest, CopyChainCopiesEveryRequestAndFreesTheOldChain) {
    CPParticleDesc source;
    source.Name = "fire";
    source.Position = D3DXVECTOR3(1, 2, 3);
    source.Param3 = 4.0f;
    source.Flag2 = 9;
    source.Tag = &HitCallback;
    Thing object;
    source.Object = &object;
    source.Next = std::make_unique<CPParticleDesc>();
    source.Next->Name = "smoke";
    source.Next->Velocity = D3DXVECTOR3(0, 0, 5);

    CPParticleDesc destination;
    destination.Next = std::make_unique<CPParticleDesc>();
    destination.Next->Next = std::make_unique<CPParticleDesc>();  // freed by the copy
    destination.Next->Next->Name = "old";
    // CopyChain copies the description fields and rebuilds the chain link by link. Tag and Object
    // are not carried over, and the destination's extra third link is dropped.
    CPParticleDesc::CopyChain(destination, source);
    EXPECT_EQ(destination.Name, "fire");
    EXPECT_EQ(destination.Position, D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(destination.Param3, 4.0f);
    EXPECT_EQ(destination.Flag2, 9);
    EXPECT_EQ(destination.Tag, nullptr);
    EXPECT_EQ(destination.Object, nullptr);
    ASSERT_NE(destination.Next, nullptr);
    // A deep copy: the destination gets its own links, not the source's.
    EXPECT_NE(destination.Next.get(), source.Next.get());
    EXPECT_EQ(destination.Next->Name, "smoke");
    EXPECT_EQ(destination.Next->Velocity, D3DXVECTOR3(0, 0, 5));
    EXPECT_EQ(destination.Next->Next, nullptr);

    // Copying the rest of a chain over its own head reads it before freeing it.
    CPParticleDesc::CopyChain(destination, *destination.Next);
    EXPECT_EQ(destination.Name, "smoke");
    EXPECT_EQ(destination.Next, nullptr);
    // Drops the pointer to the stack-allocated Thing before source is destroyed.
    source.Object = nullptr;
}

TEST_F(ParticleTest, SpawnHandsTheFirstRequestAndTheRestOfTheChain) {
    Thing object;
    CPParticleDesc request;
    request.Name = "fire";
    request.Position = D3DXVECTOR3(1, 2, 3);
    request.Velocity = D3DXVECTOR3(4, 5, 6);
    request.Acceleration = D3DXVECTOR3(0, 0, -9.8f);
    request.Param1 = 0.1f;
    request.Param2 = 0.2f;
    request.Param3 = 0.3f;
    request.Flag1 = 1;
    request.Flag2 = 2;
    request.Tag = &HitCallback;
    request.Object = &object;
    request.Next = std::make_unique<CPParticleDesc>();
    request.Next->Name = "smoke";

    // Spawn looks up the template by Name, hands it the first request's fields with the rest of
    // the chain behind it, draws Angle from the generator and lists the template as active.
    manager.Spawn(request);
    ASSERT_EQ(fire.requests.size(), 1u);
    const Seen& seen = fire.requests[0];
    EXPECT_EQ(seen.Position, D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(seen.Velocity, D3DXVECTOR3(4, 5, 6));
    EXPECT_EQ(seen.Acceleration.z, -9.8f);
    EXPECT_EQ(seen.Param1, 0.1f);
    EXPECT_EQ(seen.Param2, 0.2f);
    EXPECT_EQ(seen.Param3, 0.3f);
    EXPECT_EQ(seen.Flag1, 1);
    EXPECT_EQ(seen.Flag2, 2);
    EXPECT_EQ(seen.Tag, &HitCallback);
    EXPECT_EQ(seen.Object, &object);
    EXPECT_TRUE(seen.ReservedZero);
    EXPECT_EQ(seen.ChainNames, std::vector<std::string>{"smoke"});
    // The first draw of the seeded generator is 41: 41 degrees.
    EXPECT_FLOAT_EQ(seen.Angle, 41.0f * Degree);
    // A chained name is passed to the first template as chain data; its own template is not
    // called.
    EXPECT_TRUE(smoke.requests.empty());
    EXPECT_EQ(manager.Active.size(), 1u);

    // A busy template gets the request but is not listed again; an unknown name does nothing.
    fire.Active = 1;
    manager.Spawn(request);
    EXPECT_EQ(fire.requests.size(), 2u);
    EXPECT_EQ(manager.Active.size(), 1u);
    request.Name = "nothing";
    manager.Spawn(request);
    EXPECT_EQ(fire.requests.size(), 2u);

    // A request given up hands over the same chain, taken instead of copied.
    CPParticleDesc given;
    given.Name = "fire";
    given.Next = std::make_unique<CPParticleDesc>();
    given.Next->Name = "smoke";
    given.Next->Next = std::make_unique<CPParticleDesc>();
    given.Next->Next->Name = "ash";
    // Handing over an rvalue moves the whole tail into the params, so both remaining links arrive
    // in order.
    manager.Spawn(std::move(given));
    ASSERT_EQ(fire.requests.size(), 3u);
    EXPECT_EQ(fire.requests[2].ChainNames, (std::vector<std::string>{"smoke", "ash"}));

    // Clear resets every registered template, not only the active one (smoke was never spawned),
    // and empties the active list.
    manager.Clear();
    EXPECT_EQ(fire.resets, 1);
    EXPECT_EQ(smoke.resets, 1);
    EXPECT_TRUE(manager.Active.empty());
    // Releases the stack object before request is destroyed.
    request.Object = nullptr;
}

// A template whose Emit starts another template, as a burst that leaves smoke behind.
class ChainingTemplate : public RecordingTemplate {
public:
    // Spawns a smoke request one unit above its own position, then records. This checks that a
    // nested spawn does not overwrite the params the manager is still handing to this template.
    void Emit(const CPParticleParams& p) override {
        CPParticleDesc follow;
        follow.Name = "smoke";
        follow.Position = p.Position + D3DXVECTOR3(0, 0, 1);
        CPParticleManager::Instance->Spawn(follow);
        RecordingTemplate::Emit(p);  // after the inner spawn: what it saw must be its own
    }
};

TEST_F(ParticleTest, ASpawnFromATemplatesEmitLeavesTheOuterRequestAlone) {
    ChainingTemplate burst;
    manager.Templates["burst"] = &burst;
    Thing object;
    CPParticleDesc request;
    request.Name = "burst";
    request.Position = D3DXVECTOR3(1, 2, 3);
    request.Param2 = 0.5f;
    request.Tag = &HitCallback;
    request.Object = &object;
    request.Next = std::make_unique<CPParticleDesc>();
    request.Next->Name = "fire";
    // SpawnLent borrows the request's chain for the call instead of copying or taking it; the
    // chain is checked below to be back on request.Next.
    manager.SpawnLent(request);

    ASSERT_EQ(burst.requests.size(), 1u);
    EXPECT_EQ(burst.requests[0].Position, D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(burst.requests[0].Param2, 0.5f);
    EXPECT_EQ(burst.requests[0].Tag, &HitCallback);
    EXPECT_EQ(burst.requests[0].Object, &object);
    EXPECT_EQ(burst.requests[0].ChainNames, std::vector<std::string>{"fire"});
    ASSERT_EQ(smoke.requests.size(), 1u);
    // The nested request carries only what ChainingTemplate set: its position plus one on z, and
    // no tag, object or chain.
    EXPECT_EQ(smoke.requests[0].Position, D3DXVECTOR3(1, 2, 4));
    EXPECT_EQ(smoke.requests[0].Tag, nullptr);
    EXPECT_EQ(smoke.requests[0].Object, nullptr);
    EXPECT_TRUE(smoke.requests[0].ChainNames.empty());
    // The lent chain came back.
    ASSERT_NE(request.Next, nullptr);
    EXPECT_EQ(request.Next->Name, "fire");

    // The next spawn sees none of the last one's callback, object or chain.
    CPParticleDesc plain;
    plain.Name = "fire";
    manager.Spawn(plain);
    // Only the plain spawn reached the fire template. The "fire" link in burst's chain went to
    // burst as chain data.
    ASSERT_EQ(fire.requests.size(), 1u);
    EXPECT_EQ(fire.requests[0].Tag, nullptr);
    EXPECT_EQ(fire.requests[0].Object, nullptr);
    EXPECT_TRUE(fire.requests[0].ChainNames.empty());
    EXPECT_TRUE(fire.requests[0].ReservedZero);
    // Nothing kept a hold on the stack object after the spawns ended.
    EXPECT_EQ(object.GetRefCount(), 0);
    request.Object = nullptr;
    // The spawn listed the test's own template as active: let go of it before it goes.
    manager.Active.remove_if([&](const CPtr<CPParticleTemplate>& t) { return t.Get() == &burst; });
    manager.Templates.erase("burst");
}

TEST_F(ParticleTest, EmitsOncePerPeriodOfAccumulatedTime) {
    // The default period is 0.5 s. Emission runs while the accumulator is strictly above the
    // period: 1.2 gives 1.2 → 0.7 → 0.2, which is two requests with 0.2 left over.
    manager.Emitters["sparks"] = Emitter("fire", D3DXVECTOR3(0, 0, 1), 1.0f, 0);
    CPParticleSystem system(nullptr, {"sparks"});
    system.Start();
    Step(system, 1.2f);
    EXPECT_EQ(fire.requests.size(), 2u);
    EXPECT_NEAR(system.Accumulator, 0.2f, 1e-6f);
    EXPECT_NEAR(system.Elapsed, 1.2f, 1e-6f);
    // Exactly one period waiting is not yet enough (steps exact in binary).
    CPParticleSystem exact(nullptr, {"sparks"});
    exact.Start();
    Step(exact, 0.25f);
    Step(exact, 0.25f);
    // 0.5 is not above the period of 0.5, so nothing is emitted. Adding 0.125 makes 0.625, which
    // gives one request and leaves 0.125.
    EXPECT_EQ(exact.Accumulator, 0.5f);
    EXPECT_EQ(fire.requests.size(), 2u);
    Step(exact, 0.125f);
    EXPECT_EQ(fire.requests.size(), 3u);
    EXPECT_EQ(exact.Accumulator, 0.125f);
    // Start begins the count again.
    system.Stop();
    system.Start();
    EXPECT_EQ(system.Accumulator, 0.0f);
    EXPECT_EQ(system.Elapsed, 0.0f);
}

TEST_F(ParticleTest, BadPeriodsAreRefusedAndLongStepsAreCapped) {
    manager.Emitters["sparks"] = Emitter("fire", D3DXVECTOR3(0, 0, 1), 1.0f, 0);
    CPParticleSystem system(nullptr, {"sparks"});
    // Zero, negative and NaN periods are refused. SetPeriod returns false and keeps the default
    // 0.5.
    for (const float period : {0.0f, -1.0f, NAN}) {
        EXPECT_FALSE(system.SetPeriod(period));
        EXPECT_EQ(system.Period, 0.5f);
    }
    EXPECT_TRUE(system.SetPeriod(0.25f));
    EXPECT_EQ(system.Period, 0.25f);
    system.SetPeriod(0.5f);

    system.Start();
    // One huge step emits no more than MaxEmitsPerStep requests. The time beyond that is dropped
    // rather than carried, leaving the accumulator in (0, 0.5], while Elapsed still counts the
    // whole step.
    Step(system, 1000.2f);
    EXPECT_EQ(fire.requests.size(), static_cast<size_t>(CPParticleSystem::MaxEmitsPerStep));
    EXPECT_GT(system.Accumulator, 0.0f);
    EXPECT_LE(system.Accumulator, 0.5f);
    EXPECT_NEAR(system.Elapsed, 1000.2f, 1e-3f);
    // An accumulator in (0, 0.5] plus 0.5 lies in (0.5, 1.0], so this step makes exactly one more
    // request.
    Step(system, 0.5f);
    EXPECT_EQ(fire.requests.size(), static_cast<size_t>(CPParticleSystem::MaxEmitsPerStep) + 1);
    // A period written directly past SetPeriod falls back to the default.
    system.Period = 0.0f;
    Step(system, 0.75f);
    EXPECT_EQ(system.Period, 0.5f);
    EXPECT_EQ(fire.requests.size(), static_cast<size_t>(CPParticleSystem::MaxEmitsPerStep) + 2);
    // A broken frame time passes no time.
    const float elapsed = system.Elapsed;
    Step(system, INFINITY);
    Step(system, NAN);
    EXPECT_EQ(system.Elapsed, elapsed);
}

TEST_F(ParticleTest, ChainsFollowTheEmittersAndTheOwner) {
    manager.Emitters["flames"] = Emitter("fire", D3DXVECTOR3(0, 0, 2), 3.0f, 0, D3DXVECTOR3(0.5f, 1.0f, 0.0f));
    manager.Emitters["fumes"] = Emitter("smoke", D3DXVECTOR3(1, 0, 0), 2.0f, 0);
    CPGameObject owner("burner");
    owner.SetPosition(D3DXVECTOR3(10, 20, 30));
    owner.UpdateTransform();
    // Emitter names are resolved against the manager at construction. "missing" has no
    // description, so it is dropped from Emitters but kept in EmitterNames.
    CPParticleSystem system(&owner, {"flames", "missing", "fumes"});
    ASSERT_EQ(system.Emitters.size(), 2u);
    EXPECT_EQ(system.EmitterNames.size(), 3u);
    // The shared description keeps its axis; the system's copy is a unit vector.
    EXPECT_EQ(manager.Emitters["flames"].Axis, D3DXVECTOR3(0, 0, 2));
    // The constructor copies each description and normalizes the copy's axis: (0,0,2) becomes
    // (0,0,1).
    EXPECT_EQ(system.Emitters[0].Axis, D3DXVECTOR3(0, 0, 1));

    // One Emit makes a request for the first emitter and chains one request for each further
    // emitter behind it.
    system.Emit();
    ASSERT_EQ(fire.requests.size(), 1u);
    const Seen& seen = fire.requests[0];
    // At the owner, within the jitter box.
    EXPECT_LE(std::fabs(seen.Position.x - 10), 0.5f);
    EXPECT_LE(std::fabs(seen.Position.y - 20), 1.0f);
    EXPECT_EQ(seen.Position.z, 30.0f);
    // Spread 0: exactly along the axis, at the emitter's speed.
    EXPECT_NEAR(seen.Velocity.x, 0.0f, 1e-6f);
    EXPECT_NEAR(seen.Velocity.y, 0.0f, 1e-6f);
    EXPECT_NEAR(seen.Velocity.z, 3.0f, 1e-6f);
    EXPECT_EQ(seen.Param1, 1.5f);
    EXPECT_EQ(seen.Param2, 2.5f);
    EXPECT_EQ(seen.Param3, 3.5f);
    EXPECT_EQ(seen.Flag1, 1);
    EXPECT_EQ(seen.Flag2, 0);
    // The second emitter's request rides in the chain, not at the owner.
    EXPECT_EQ(seen.ChainNames, std::vector<std::string>{"smoke"});
    EXPECT_EQ(seen.ChainPositions[0], D3DXVECTOR3(0, 0, 0));
    EXPECT_NEAR(seen.ChainVelocities[0].x, 2.0f, 1e-6f);
    EXPECT_NEAR(seen.ChainVelocities[0].z, 0.0f, 1e-6f);

    // The same seed gives the same requests.
    CrtSrand(7);
    system.Emit();
    CrtSrand(7);
    system.Emit();
    EXPECT_EQ(fire.requests[1].Position, fire.requests[2].Position);
    EXPECT_EQ(fire.requests[1].Angle, fire.requests[2].Angle);

    // Turning the owner turns the velocity with it.
    D3DXQUATERNION turn;
    const D3DXVECTOR3 xAxis(1, 0, 0);
    D3DXQuaternionRotationAxis(&turn, &xAxis, 3.14159265f / 2);
    owner.SetOrientation(turn);
    owner.UpdateTransform();
    system.Emit();
    EXPECT_NEAR(fire.requests.back().Velocity.y, -3.0f, 1e-5f);
}

// An emitter whose axis is changed after it has emitted emits along the new axis, and a
// description made from outside the system's own list is turned by its own axis.
TEST_F(ParticleTest, AChangedAxisTurnsTheNextRequests) {
    CPParticleSystem system(nullptr, {});
    // Emitters pushed directly skip the constructor's normalization, so these axes are given as
    // unit vectors already.
    system.Emitters.push_back(Emitter("fire", D3DXVECTOR3(0, 0, 1), 2.0f, 0));
    system.Emitters.push_back(Emitter("smoke", D3DXVECTOR3(0, 0, 1), 1.0f, 0));
    CPParticleDesc request;
    system.MakeDesc(request, system.Emitters[0], false);
    EXPECT_NEAR(request.Velocity.z, 2.0f, 1e-6f);
    const D3DXVECTOR3 axes[] = {D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, -1, 0), D3DXVECTOR3(0, 0, -1)};
    for (const D3DXVECTOR3& axis : axes) {
        // Each MakeDesc reads the emitter's current axis, so changing it after an emission turns
        // the very next request.
        system.Emitters[0].Axis = axis;
        system.MakeDesc(request, system.Emitters[0], false);
        EXPECT_NEAR(request.Velocity.x, 2.0f * axis.x, 1e-5f);
        EXPECT_NEAR(request.Velocity.y, 2.0f * axis.y, 1e-5f);
        EXPECT_NEAR(request.Velocity.z, 2.0f * axis.z, 1e-5f);
        system.MakeDesc(request, system.Emitters[1], false);  // the other emitter kept its own
        EXPECT_NEAR(request.Velocity.z, 1.0f, 1e-6f);
    }
    const CPEmitterDesc outside = Emitter("spark", D3DXVECTOR3(0, 1, 0), 3.0f, 0);
    // A description that is not in the system's list is used as given, along its own axis.
    system.MakeDesc(request, outside, false);
    EXPECT_NEAR(request.Velocity.y, 3.0f, 1e-5f);
}

TEST_F(ParticleTest, SpreadTiltsWithinHalfItsAngle) {
    struct Case {
        int Spread;
        float MaxDegrees;  // the largest tilt allowed
        float MinMax;      // the largest tilt seen must reach this
    };
    // The table's bounds: spread 90 or −90 tilts at most 44 degrees, 10 at most 4, and 1, 0 and −1
    // give no tilt at all.
    const Case cases[] = {{90, 44.0f, 40.0f}, {10, 4.0f, 3.5f}, {1, 0.0f, 0.0f},
                          {0, 0.0f, 0.0f},   {-1, 0.0f, 0.0f}, {-90, 44.0f, 40.0f}};  // the sign does not matter
    const D3DXVECTOR3 axis(0, 1, 1);
    for (const Case& c : cases) {
        CPParticleSystem system(nullptr, {});
        system.Emitters.push_back(Emitter("fire", axis, 2.0f, c.Spread));
        // Pushed directly, so the axis is normalized by hand, matching what the constructor would
        // do.
        D3DXVec3Normalize(&system.Emitters[0].Axis, &system.Emitters[0].Axis);
        float largest = 0.0f;
        for (int i = 0; i < 400; ++i) {
            CPParticleDesc request;
            system.MakeDesc(request, system.Emitters[0], false);
            // Spread only tilts the direction: the speed stays at 2 in every draw.
            EXPECT_NEAR(Length(request.Velocity), 2.0f, 1e-5f) << c.Spread;
            // AngleBetween divides by both lengths, so comparing against the unnormalized axis is
            // fine.
            largest = std::fmax(largest, AngleBetween(request.Velocity, axis) / Degree);
        }
        EXPECT_LE(largest, c.MaxDegrees + 0.01f) << c.Spread;
        EXPECT_GE(largest, c.MinMax) << c.Spread;
    }
}

TEST_F(ParticleTest, DamagesTargetAndScriptOwnerEveryPeriod) {
    CPScriptTask targetScript, ownerScript;
    targetScript.Start();
    ownerScript.Start();
    CPGameObject target("victim");
    target.SetScriptObject(&targetScript);
    CPGameObject root("tank");
    CPGameObject* part = new CPGameObject("barrel");
    root.AddChild(part);
    root.SetScriptObject(&ownerScript);
    CPParticleSystem system(part, {});
    system.Damage = 2.5f;
    system.Target = &target;
    system.Start();
    // At the default period of 0.5, 1.1 s gives two periods. Each period sends one "damage"
    // command to the target's script and one to the owner's.
    Step(system, 1.1f);
    ASSERT_EQ(targetScript.Commands.size(), 2u);
    EXPECT_EQ(targetScript.Commands.back().Name, "damage");
    // The amount is formatted with two decimals: 2.5 becomes "2.50".
    EXPECT_EQ(targetScript.Commands.back().Params[0], "2.50");
    // part has no script, so its root's script receives the owner's damage.
    EXPECT_EQ(ownerScript.Commands.size(), 2u);
    system.Target = nullptr;
    delete part;
}

TEST_F(ParticleTest, ASystemSeesEveryChangeOfTheTemplatesBetweenPeriods) {
    manager.Emitters["sparks"] = Emitter("fire", D3DXVECTOR3(0, 0, 1), 1.0f, 0);
    CPParticleSystem system(nullptr, {"sparks"});
    // With period 1.0, the first 1.5 s step emits once and leaves 0.5. Each later 1.0 s step
    // brings the accumulator to 1.5, emits once and goes back to 0.5.
    system.SetPeriod(1.0f);
    system.Start();
    Step(system, 1.5f);
    ASSERT_EQ(fire.requests.size(), 1u);

    // Another template put into the same entry.
    RecordingTemplate other;
    // A reference into the map entry: assigning through it changes what "fire" resolves to on the
    // next emission.
    CPtr<CPParticleTemplate>& entry = manager.Templates["fire"];
    Step(system, 1.0f);
    EXPECT_EQ(fire.requests.size(), 2u);
    entry = &other;
    Step(system, 1.0f);
    EXPECT_EQ(fire.requests.size(), 2u);
    EXPECT_EQ(other.requests.size(), 1u);
    // A null entry under the name means the emission reaches no template.
    entry = nullptr;
    Step(system, 1.0f);
    EXPECT_EQ(other.requests.size(), 1u);

    // The entry gone, then back.
    manager.Templates.erase("fire");
    Step(system, 1.0f);
    manager.Templates["fire"] = &fire;
    Step(system, 1.0f);
    EXPECT_EQ(fire.requests.size(), 3u);

    // Other entries come and go around it.
    for (int i = 0; i < 200; ++i) manager.Templates["filler" + std::to_string(i)] = nullptr;
    Step(system, 1.0f);
    EXPECT_EQ(fire.requests.size(), 4u);
    manager.Templates.clear();
    Step(system, 1.0f);
    EXPECT_EQ(fire.requests.size(), 4u);

    // Another manager with a template of that name.
    manager.Templates["fire"] = &fire;
    manager.Templates["smoke"] = &smoke;
    {
        CPParticleManager second;
        second.Templates["fire"] = &other;
        // The template is found through CPParticleManager::Instance at emission time, so swapping
        // the instance redirects the request.
        CPParticleManager::Instance = &second;
        Step(system, 1.0f);
        EXPECT_EQ(other.requests.size(), 2u);
        // The spawn listed other as active in second; the list is emptied before second is
        // destroyed.
        second.Active.clear();
        CPParticleManager::Instance = &manager;
    }
    Step(system, 1.0f);
    EXPECT_EQ(fire.requests.size(), 5u);

    // The emitter now names another template.
    system.Emitters[0].Name = "smoke";
    Step(system, 1.0f);
    EXPECT_EQ(fire.requests.size(), 5u);
    EXPECT_EQ(smoke.requests.size(), 1u);
    // Removes other from the active list before it goes out of scope.
    manager.Active.remove_if([&](const CPtr<CPParticleTemplate>& t) { return t.Get() == &other; });
}

// Counts the damage a figure's controller receives.
class CountingController final : public CPEnemyController {
public:
    void OnAnimationStopped() override {}
    void OnAnimationReport() override {}
    // Counts each call and sums the amounts; the other arguments are ignored.
    void OnDamage(const D3DXVECTOR3&, const D3DXVECTOR3&, float amount, bool, bool) override {
        ++hits;
        total += amount;
    }
    int hits = 0;
    float total = 0.0f;
};

TEST_F(ParticleTest, DamagesTheRootsControllerWhenNoNodeHasAScript) {
    CountingController rootController, partController;
    CPGameObject root("figure");
    CPGameObject* part = new CPGameObject("arm");
    root.AddChild(part);
    root.Controller = &rootController;
    CPParticleSystem system(part, {});
    system.Damage = 1.5f;
    system.Start();
    // Two periods at 1.5 each give two hits totalling 3.0, all on the root's controller.
    Step(system, 1.1f);
    // Without a script anywhere the root is the script owner; a controller does not make a
    // node the script owner.
    EXPECT_EQ(rootController.hits, 2);
    EXPECT_EQ(rootController.total, 3.0f);
    part->Controller = &partController;
    CPScriptTask script;
    root.SetScriptObject(&script);
    // The accumulator of 0.1 plus 0.5 makes 0.6, so one more emission. The root still gets the
    // damage, and the part's new controller gets none.
    Step(system, 0.5f);
    EXPECT_EQ(rootController.hits, 3);
    EXPECT_EQ(partController.hits, 0);
    delete part;
}

TEST_F(ParticleTest, CatchesFireAtHalfTimeAndStopsAfterItsDuration) {
    Thing fireMaterial, mesh;
    CPScriptTask script;
    CPGameObject root("house");
    root.RenderKind = CPGameObject::RenderMesh;
    root.RenderObject = &mesh;
    // The root draws a mesh and carries a fire material. Catching fire hands that material to the
    // factory together with the root's mesh.
    root.SetFireMaterial(&fireMaterial);
    root.SetScriptObject(&script);
    CPGameObject* chimney = new CPGameObject("chimney");
    root.AddChild(chimney);
    CPParticleSystem system(chimney, {});
    system.Duration = 4.0f;
    system.Start();
    // 0.6 s steps. Emissions come at Elapsed 0.5, 1.0, ...: the one at 2.3 (fourth step) sets
    // the house on fire, the one at 4.1 (seventh step) is the last.
    const struct {
        float ElapsedAfter;
        bool Burning;
        bool Running;
    } steps[] = {{0.6f, false, true}, {1.2f, false, true}, {1.8f, false, true}, {2.4f, true, true},
                 {3.0f, true, true}, {3.6f, true, true}, {4.2f, true, false}, {4.2f, true, false}};
    for (const auto& s : steps) {
        Step(system, 0.6f);
        EXPECT_NEAR(system.Elapsed, s.ElapsedAfter, 1e-5f);
        EXPECT_EQ(!factory.given.empty(), s.Burning) << s.ElapsedAfter;
        EXPECT_EQ(system.Running, s.Running) << s.ElapsedAfter;
    }
    // Once only, on the script owner's mesh.
    EXPECT_EQ(factory.given, std::vector<CPObject*>{&mesh});
    // Drops root's pointers to the stack-allocated mesh and material before root is destroyed.
    root.RenderObject = nullptr;
    root.FireMaterial = nullptr;
    delete chimney;
}

TEST_F(ParticleTest, CloneCopiesSettingsIntoANewStoppedSystem) {
    manager.Emitters["sparks"] = Emitter("fire", D3DXVECTOR3(0, 0, 1), 1.0f, 0);
    CPGameObject owner("owner");
    CPGameObject target("target");
    CPParticleSystem system(&owner, {"sparks"});
    system.SetPeriod(0.2f);
    system.Duration = 3.0f;
    system.Damage = 1.0f;
    system.Target = &target;
    system.Start();
    // Clone makes a separate, stopped system with the same owner, period, duration, damage, target
    // and emitters. It reports kind 1 and the default task priority.
    CPtr<CPTask> copy = system.Clone();
    auto* clone = dynamic_cast<CPParticleSystem*>(copy.Get());
    copy = nullptr;
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, &system);
    EXPECT_FALSE(clone->Running);
    EXPECT_EQ(clone->Owner, &owner);
    EXPECT_EQ(clone->Period, 0.2f);
    EXPECT_EQ(clone->Duration, 3.0f);
    EXPECT_EQ(clone->Damage, 1.0f);
    EXPECT_EQ(clone->Target, &target);
    EXPECT_EQ(clone->Emitters.size(), 1u);
    EXPECT_EQ(clone->EmitterNames, system.EmitterNames);
    EXPECT_EQ(clone->GetKind(), 1);
    EXPECT_EQ(clone->Priority, CPTask::DefaultPriority);
    system.Target = nullptr;
    clone->Target = nullptr;
    delete clone;
}

TEST_F(ParticleTest, CloneFlameRefusesTypesWithoutAPrototype) {
    CPParticleSystem prototype(nullptr, {});
    manager.FlamePrototypes.push_back(CPtr<CPTask>(&prototype));
    manager.FlamePrototypes.push_back(nullptr);
    // CloneFlame refuses negative types, types at or past the end of the list, and slots holding
    // null. Slot 1 is null here, so only type 0 has a prototype.
    for (const int type : {-1, 1, 2, 1000}) EXPECT_EQ(manager.CloneFlame(type), nullptr) << type;
    CPtr<CPTask> flame = manager.CloneFlame(0);
    ASSERT_NE(flame, nullptr);
    // The result is a new task, not the prototype itself.
    EXPECT_NE(flame.Get(), &prototype);
    CPTask* made = flame.Get();
    flame = nullptr;
    delete made;
    manager.FlamePrototypes.clear();
}

}  // namespace
