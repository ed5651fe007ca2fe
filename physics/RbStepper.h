// The simulation step of a simulator: everything that advances bodies in time.
//
// A step of dt seconds runs in slices of at most 1/60 s (dt is cut to 0.1 s, so a stalled
// frame slows the world instead of exploding it). Each slice:
//   1. gathers the active bodies into work arrays (index 0 is the static world), refits the
//      world bounds of the moving ones (widened by how far they may move) and updates the
//      broad phase;
//   2. asks the terrain query for the triangles around each moving body, and casts the
//      sensors against those triangles and the bodies the broad phase pairs them with;
//   3. calls the due controllers, whose forces act for the slice;
//   4. builds contact manifolds (narrow phase), carrying each point's impulses over from the
//      previous slice when it is found again (warm starting);
//   5. solves them in soft substeps (RbContactSolver.h), integrates and writes the motion
//      back into the bodies;
//   6. puts to rest the groups of touching bodies that stayed slow for half a second, and
//      reports new and hard contacts to the collision callback.
//
// Work arrays come from the simulator's allocator; they grow only while the world grows, so
// a running scene allocates nothing per step. Bodies are visited in list and pool order and
// nothing depends on addresses, so equal inputs give bit-identical results.
#pragma once

#include "physics/RbContactSolver.h"
#include "physics/RbGrowArray.h"
#include "physics/RbMath.h"
#include "physics/RbNarrowPhase.h"
#include "physics/RbRevision.h"
#include "physics/RbTerrain.h"

#include <cstdint>

class RbAllocator;
class RbBody;
class RbGeometry;
class RbKinematicBody;
class RbRigidBody;
class RbSensor;
class RbSimulator;
struct RbPairRecord;
struct RbTerrainTriangle;
namespace RbStep {
struct LineLanes;
}

// A terrain triangle near a body, with its world bounds.
struct RbTerrainCandidate {
    int32_t Index = 0;
    RbVector Lower;
    RbVector Upper;
};

// One active body during a slice.
struct RbStepBody {
    RbBody* Body = nullptr;
    RbRigidBody* Rigid = nullptr;          // null for a kinematic body
    RbKinematicBody* Kinematic = nullptr;  // null for a rigid body
    int32_t Awake = 0;      // moves in this slice (contacts and controllers may wake it)
    int32_t Processed = 0;  // moving when the slice began: its contacts are detected afresh
    int32_t TerrainQueried = 0;
    int32_t TerrainFirst = 0;
    int32_t TerrainCount = 0;
    float TerrainTop = 0.0f;  // highest Upper.z of its candidates
    const RbTerrainTriangle* Triangles = nullptr;
    const RbVector* Vertices = nullptr;
    float Margin = 0.0f;  // speculative distance for its contacts
    RbMatrix3 Rotation;   // pose at the slice's start
    RbVector Position;
    RbQuaternion Orientation;
    RbVector Force;   // external, for the slice
    RbVector Torque;
    RbVector StartVelocity;
    RbVector StartAngularVelocity;
    float IslandRest = 0.0f;  // least rest time of its island (on the island's root)
};

class RbStepper {
public:
    RbStepper() = default;
    ~RbStepper() { Destroy(); }
    RbStepper(const RbStepper&) = delete;
    RbStepper& operator=(const RbStepper&) = delete;

    bool Create(RbSimulator* simulator, RbAllocator* allocator);
    void Destroy();

    void Step(float timeStep);

    // Terrain candidates a query may hand over per body; more are cut.
    static constexpr int32_t MaxTerrainCandidates = 1024;
    static constexpr float MaxTimeStep = 0.1f;
    static constexpr float MaxSlice = 1.0f / 60.0f;
    static constexpr int32_t Substeps = 4;
    static constexpr float SpeculativeDistance = 0.02f;
    static constexpr float SleepTime = 0.5f;

    // The manifolds of the last slice, in the order they were solved.
    int32_t GetManifoldCount() const { return ManifoldLists[Current].GetCount(); }
    const RbManifold& GetManifold(int32_t i) const { return ManifoldPool[ManifoldLists[Current][i]]; }

private:
    void BeginStep(float timeStep);
    void EndStep();
    void Slice(float h);
    void Gather(float h);
    // The terrain's candidates of every body that meets it (RbStepper_Sensors.cpp), in steps:
    // the body's box, the last answer kept while the box stays inside the box it asked for,
    // else a fresh answer from the callback, whose candidates are filtered into TerrainIndices.
    struct TerrainAnswer {
        RbVector Lower;  // the box asked for
        RbVector Upper;
        const int32_t* Candidates = nullptr;
        const RbTerrainTriangle* Triangles = nullptr;
        const RbVector* Vertices = nullptr;
        int32_t CandidateCount = 0;
        int32_t TriangleCount = 0;
    };
    void QueryTerrain();
    bool TerrainBox(const RbStepBody& work, RbVector* lower, RbVector* upper) const;
    bool ReuseTerrainAnswer(RbStepBody& work, const RbVector& lower, const RbVector& upper, bool moving);
    TerrainAnswer AskTerrain(RbTerrainQueryCallback query, RbBody& body, const RbVector& lower, const RbVector& upper);
    void KeepTriangleBounds(const TerrainAnswer& answer);
    void KeepCandidates(RbStepBody& work, const TerrainAnswer& answer);
    void CastSensors();
    // Casts up to four of a body's lines (sensors[k] with its box in lane k of lines) against
    // its terrain candidates.
    void CastLinesAtTerrain(const RbStepBody& work, RbSensor* const* sensors, const RbStep::LineLanes& lines);
    void CastSensorsAgainst(RbStepBody& owner, const RbBody& other);
    void CallControllers(float h);
    void NarrowPhase();
    // Cache prefetches for the pair loop (no effect on results): the bodies of a pair, a
    // body's work entry and first geometry, a whole manifold.
    void PrefetchBodies(const RbPairRecord& pair);
    void PrefetchWork(const RbBody& body);
    static void PrefetchManifold(const RbManifold* m);
    static void Prefetch(const void* p) { __builtin_prefetch(p, 0, 3); }  // null is harmless
    static constexpr int32_t PrefetchFar = 8;
    static constexpr int32_t PrefetchNear = 4;
    static constexpr int32_t GatherAhead = 4;
    void CollidePair(RbStepBody& a, RbStepBody& b, int32_t code);
    // Carries the previous slice's manifold of the key over when B kept its pose relative to A
    // (both rigid); false when it must be found again.
    // found: the previous slice's manifold of the key (or null), for NewManifold.
    bool ReuseManifold(uint64_t key, RbStepBody& a, RbStepBody& b, int32_t code, RbManifold** found);
    // The same for all terrain manifolds of a geometry when its body kept its pose.
    bool ReuseTerrain(uint64_t geometryKey, RbStepBody& body, int32_t code);
    static bool SamePose(const RbVector& position, const RbQuaternion& orientation, const RbManifold& m);
    // Takes the previous slice's manifold into this slice's list where it is.
    bool CarryOver(RbManifold& m, RbStepBody& a, RbStepBody* b, int32_t code);
    void CollideTerrain(RbStepBody& body, int32_t code);
    void KeepUndetected();
    // The solve of a slice (RbStepper_Solve.cpp), job by job.
    void Solve(float h);
    void LoadSolverBodies();
    static RbSolverSettings SolverSettings(float hs);
    void PrepareManifolds();
    // Fills SolveOrder; returns its count, or -1 when the arrays cannot grow.
    int32_t ScheduleManifolds();
    void IntegrateVelocities(float hs);
    void IntegratePositions(float hs);
    // One body's part of the passes above.
    static void IntegrateVelocity(RbStepBody& work, RbSolverBody& body, const RbVector& gravity, float hs);
    static void IntegratePosition(RbStepBody& work, RbSolverBody& body, float hs);
    void Bounce(const RbSolverSettings& settings);
    void UpdateTouching(const RbSolverSettings& settings);
    void WriteBack();
    void Sleep(float h);
    void Report();

    // Slot in Hulls of the geometry's world hull for this slice, built on first use; -1 for
    // a geometry without a hull. Indices, not pointers: building may move the array.
    int32_t HullIndex(const RbGeometry* geometry, const RbStepBody& owner);
    // previous: the previous slice's manifold of the key (FindPrevious), or null; the new one
    // is written over it, in its slot.
    RbManifold* NewManifold(uint64_t key, const RbContactResult& result, RbStepBody& a, RbStepBody* b, int32_t code,
                            int32_t materialA, int32_t materialB, RbManifold* previous);
    // The previous slice's manifold of the key, or null (also when this slice took it already).
    RbManifold* FindPrevious(uint64_t key);
    // Adds the pool slot of m to this slice's list; false when the list cannot grow.
    bool ListManifold(RbManifold* m);
    // Clears what a slice accumulates in a manifold, takes over what the previous slice's
    // manifold of the key hands on (its Touching, and its impulse while apart), and combines
    // the two materials (an index without a material counts as the default one).
    void StartSlice(RbManifold* m, int32_t wasTouching, float pendingImpulse, int32_t materialA,
                    int32_t materialB) const;
    bool IsGathered(const RbBody* body) const;
    int32_t Find(int32_t i);

    RbSimulator* Simulator = nullptr;
    RbAllocator* Allocator = nullptr;
    RbGrowArray<RbStepBody> Work;
    RbGrowArray<RbSolverBody> Bodies;
    RbGrowArray<RbVector> Positions;
    // A manifold keeps its pool slot from slice to slice: found again or carried over, it is
    // updated where it is, so a settled pile's slice reads and writes each manifold once
    // instead of copying it into a second list. A slice's list holds the slots in the order
    // the narrow phase produced them (the solve's order); the previous slice's slots no new
    // list took are free for new keys.
    RbGrowArray<RbManifold> ManifoldPool;
    RbGrowArray<int32_t> ManifoldLists[2];
    RbGrowArray<int32_t> FreeManifolds;
    // The solve passes' order of the slice's manifolds (RbScheduleContacts) and its scratch.
    RbGrowArray<int32_t> SolveOrder;
    RbGrowArray<int32_t> BodyWaves;
    RbGrowArray<int32_t> ManifoldWaves;
    RbGrowArray<int32_t> WaveStarts;
    int32_t Current = 0;
    struct KeyIndex {
        uint64_t Key;
        int32_t Index;
    };
    RbGrowArray<KeyIndex> PreviousKeys;  // the previous slice's manifolds by key (Index: in its list)
    int32_t PreviousHint = 0;  // where in the previous slice's list the next lookup looks first
    // The bodies' terrain answers, each a run; a reused one stays where it lies.
    RbGrowArray<RbTerrainCandidate> TerrainIndices;
    RbGrowArray<RbTerrainCandidate> TerrainCache;  // the old list while the live runs move out of it
    int32_t TerrainLive = 0;  // entries of the runs the last slice's bodies hold
    static constexpr int32_t MinStaleCandidates = 1024;
    RbTerrainQueryCallback CachedQuery = nullptr;
    // Per terrain triangle: the last query that listed it, and its bounds, computed once
    // per terrain (Generation says for which; empty bounds for a record that has none).
    struct TriangleInfo {
        uint32_t Query;
        uint32_t Generation;
        float Lower[3];
        float Upper[3];
    };
    RbGrowArray<TriangleInfo> TriangleInfos;
    uint32_t QueryNumber = 0;
    // The terrain the bounds belong to: the triangle array, its length and the simulator's
    // terrain revision, and the vertex array.
    uint32_t TerrainGeneration = 0;
    RbRevisionKey BoundsKey;
    const RbVector* BoundsVertices = nullptr;
    uint64_t AnsweredRevision = 0;  // the terrain revision the bodies' last answers belong to
    RbGrowArray<RbHull> Hulls;
    RbGrowArray<int32_t> HullSlots;   // per geometry pool index: slot in Hulls or -1
    RbGrowArray<uint32_t> HullStamps;  // per geometry pool index: slice the slot belongs to
    RbGrowArray<int32_t> Parents;     // islands (union-find over work indices)
    RbHull TriangleHull;  // scratch for the terrain's triangles
    // Scratch of a geometry's terrain contacts (CollideTerrain): kept here, not built on the
    // stack at every call, as a geometry's contacts fill only what they use.
    static constexpr int32_t MaxMerged = 32;
    RbContactResult MergeResults[MaxMerged];
    int32_t MergeTriangles[MaxMerged] = {};
    RbContactPointOut MergePoints[MaxMerged * 4];
    uint32_t SliceNumber = 0;
    float StepTime = 0.0f;
    bool Created = false;
};
