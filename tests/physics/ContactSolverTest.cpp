/*
 * Runs the contact solver's scheduling and solving passes on random scenes from a seeded
 * generator. MakeScene builds bodies, manifolds prepared with RbPrepareContact and a shuffled list
 * of manifold indices, and records each manifold's place in that list; Schedule turns the scene
 * into RbScheduleContacts' order of slot pairs. The tests check that paired manifolds share no
 * moving body and keep each moving body's list order, that solving in scheduled order gives the
 * same bits as list order, and that no pass alters the bodies' fourth velocity lanes.
 */
#include "physics/RbContactSolver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// A small deterministic generator, so a failing case can be run again.
struct Random {
    uint32_t State;
    uint32_t Next() {
        // A linear congruential step; Next drops the low 8 bits, whose period is the shortest, and
        // returns the upper 24.
        State = State * 1664525u + 1013904223u;
        return State >> 8;
    }
    // n must be positive: n of 0 divides by zero. The result lies in 0 to n - 1.
    int32_t Below(int32_t n) { return static_cast<int32_t>(Next() % static_cast<uint32_t>(n)); }
    // Uses the low 16 bits of Next, so both ends are reachable: 0 gives lo and 0xFFFF gives hi
    // exactly.
    float Between(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(Next() & 0xFFFF) / 65535.0f; }
    RbVector Vector(float r) { return RbVec(Between(-r, r), Between(-r, r), Between(-r, r)); }
};

// Bodies 0 (the world) and every fourth one have no mass; the others move. The list names
// the manifolds in a shuffled order, as the stepper's list names pool slots.
struct Scene {
    std::vector<RbSolverBody> Bodies;
    std::vector<RbVector> Positions;
    std::vector<RbManifold> Manifolds;
    std::vector<int32_t> List;
    std::vector<int32_t> Position;  // per manifold, its place in the list
};

Scene MakeScene(uint32_t seed, int32_t bodyCount, int32_t manifoldCount) {
    Random random{seed};
    Scene scene;
    scene.Bodies.resize(static_cast<size_t>(bodyCount));
    scene.Positions.resize(static_cast<size_t>(bodyCount));
    // Starts at 1, so body 0 keeps its default state as the world.
    for (int32_t i = 1; i < bodyCount; ++i) {
        RbSolverBody& body = scene.Bodies[static_cast<size_t>(i)];
        body.V = random.Vector(2.0f);
        body.W = random.Vector(1.0f);
        body.DP = random.Vector(0.01f);
        body.DR = random.Vector(0.01f);
        // Every fourth body gets velocities but keeps its default InvMass and inertia, so the
        // checks below treat it as massless.
        if (i % 4 != 0) {
            body.InvMass = random.Between(0.1f, 2.0f);
            body.InvI = RbMatrix3::Diagonal(random.Between(0.5f, 3.0f), random.Between(0.5f, 3.0f), random.Between(0.5f, 3.0f));
        }
        scene.Positions[static_cast<size_t>(i)] = random.Vector(5.0f);
    }
    for (int32_t m = 0; m < manifoldCount; ++m) {
        RbManifold manifold;
        // SolverA is never the world and needs bodyCount of at least 2, or Below gets 0.
        manifold.SolverA = 1 + random.Below(bodyCount - 1);
        // About one manifold in three is against the world; if B draws the same body as A, the
        // next step sends it to the world instead.
        manifold.SolverB = random.Below(3) == 0 ? 0 : 1 + random.Below(bodyCount - 1);
        if (manifold.SolverB == manifold.SolverA) {
            manifold.SolverB = 0;
        }
        // About one manifold in eight is left unsolved and must never appear in a schedule.
        manifold.Solve = random.Below(8) != 0 ? 1 : 0;
        manifold.PointCount = 1 + random.Below(4);
        manifold.Normal = RbVec(0.0f, 0.0f, 1.0f);
        manifold.Tangent1 = RbVec(1.0f, 0.0f, 0.0f);
        manifold.Tangent2 = RbVec(0.0f, 1.0f, 0.0f);
        manifold.Friction = random.Below(5) == 0 ? 0.0f : 0.6f;
        // PointCount is 1 to 4, so Anchors and Points must hold at least four entries.
        for (int32_t i = 0; i < manifold.PointCount; ++i) {
            manifold.Anchors[i].Point = random.Vector(5.0f);
            manifold.Points[i].Separation() = random.Between(-0.02f, 0.02f);
            manifold.Points[i].NormalImpulse() = random.Between(0.0f, 1.0f);
        }
        manifold.Patch.Impulse(0) = random.Between(-0.2f, 0.2f);
        manifold.Patch.TwistImpulse() = random.Between(-0.1f, 0.1f);
        // Only manifolds that will be solved are prepared, using the bodies' current state.
        if (manifold.Solve) {
            RbPrepareContact(manifold, scene.Bodies.data(), scene.Positions.data());
        }
        scene.Manifolds.push_back(manifold);
        scene.List.push_back(m);
    }
    // A Fisher-Yates shuffle, so the list order differs from manifold index order.
    for (int32_t m = manifoldCount - 1; m > 0; --m) {
        std::swap(scene.List[static_cast<size_t>(m)], scene.List[static_cast<size_t>(random.Below(m + 1))]);
    }
    scene.Position.resize(static_cast<size_t>(manifoldCount));
    // Inverts the list: if List[k] is m, then Position[m] is k.
    for (int32_t k = 0; k < manifoldCount; ++k) {
        scene.Position[static_cast<size_t>(scene.List[static_cast<size_t>(k)])] = k;
    }
    return scene;
}

std::vector<int32_t> Schedule(const Scene& scene) {
    const int32_t count = static_cast<int32_t>(scene.Manifolds.size());
    const int32_t bodies = static_cast<int32_t>(scene.Bodies.size());
    std::vector<int32_t> bodyWaves(static_cast<size_t>(bodies));
    std::vector<int32_t> manifoldWaves(static_cast<size_t>(count));
    // waveStarts gets one more entry than the manifold count, and order gets two slots per
    // manifold, since a manifold may take a pair on its own with the second slot empty.
    std::vector<int32_t> waveStarts(static_cast<size_t>(count + 1));
    std::vector<int32_t> order(static_cast<size_t>(2 * count));
    const int32_t slots =
        RbScheduleContacts(scene.Manifolds.data(), scene.List.data(), count, scene.Bodies.data(), bodies,
                           bodyWaves.data(), manifoldWaves.data(), waveStarts.data(), order.data());
    // Trims to the slot count that RbScheduleContacts returns.
    order.resize(static_cast<size_t>(slots));
    return order;
}

TEST(RbScheduleContacts, SlotPairsShareNoMovingBodyAndEachBodyKeepsItsOrder) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        // Gives 2 to 31 bodies and 7 to 280 manifolds, so small seeds crowd many manifolds onto
        // few bodies.
        const Scene scene = MakeScene(seed, 2 + static_cast<int32_t>(seed % 30), static_cast<int32_t>(seed * 7));
        const std::vector<int32_t> order = Schedule(scene);
        // Slots come in pairs, so the count is even.
        ASSERT_EQ(order.size() % 2, 0u);
        std::vector<int32_t> seen(scene.Manifolds.size(), 0);
        std::vector<int32_t> lastOfBody(scene.Bodies.size(), -1);
        for (size_t k = 0; k < order.size(); ++k) {
            const int32_t m = order[k];
            // A negative entry marks an empty slot.
            if (m < 0) {
                EXPECT_EQ(k % 2, 1u) << "only the second slot of a pair is left empty";
                continue;
            }
            const RbManifold& manifold = scene.Manifolds[static_cast<size_t>(m)];
            ASSERT_TRUE(manifold.Solve) << "seed " << seed;
            ++seen[static_cast<size_t>(m)];
            for (int32_t body : {manifold.SolverA, manifold.SolverB}) {
                // Massless bodies may appear in any number of manifolds in any order, so only
                // moving bodies are tracked.
                if (scene.Bodies[static_cast<size_t>(body)].InvMass == 0.0f) {
                    continue;
                }
                // Each moving body's list places must strictly increase along the schedule. For
                // example, a body in manifolds at places 3 and 9 must meet 3 first.
                const int32_t place = scene.Position[static_cast<size_t>(m)];
                EXPECT_LT(lastOfBody[static_cast<size_t>(body)], place) << "seed " << seed << ": body " << body;
                lastOfBody[static_cast<size_t>(body)] = place;
            }
            // The second manifold of a pair must not touch a moving body of the first, so the two
            // can be solved side by side.
            if (k % 2 == 1) {
                const RbManifold& other = scene.Manifolds[static_cast<size_t>(order[k - 1])];
                for (int32_t body : {manifold.SolverA, manifold.SolverB}) {
                    if (scene.Bodies[static_cast<size_t>(body)].InvMass != 0.0f) {
                        EXPECT_TRUE(body != other.SolverA && body != other.SolverB) << "seed " << seed;
                    }
                }
            }
        }
        // Each solved manifold is scheduled exactly once, and no unsolved one is scheduled.
        for (size_t m = 0; m < scene.Manifolds.size(); ++m) {
            EXPECT_EQ(seen[m], scene.Manifolds[m].Solve ? 1 : 0) << "seed " << seed << ": manifold " << m;
        }
    }
}

TEST(RbSolveContacts, ScheduledPassesGiveTheBitsOfListOrder) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        Scene list = MakeScene(seed, 12, 60);
        // The copy starts with identical bits, so any difference comes from the order of solving.
        Scene scheduled = list;
        const std::vector<int32_t> order = Schedule(scheduled);
        RbSolverSettings settings;
        settings.Contact = RbMakeSoft(30.0f, 10.0f, 1.0f / 240.0f);
        settings.Static = RbMakeSoft(60.0f, 10.0f, 1.0f / 240.0f);
        settings.InverseH = 240.0f;
        // Alternates biased and unbiased passes, so that impulses carried from one pass feed the
        // next.
        for (bool useBias : {true, false, true}) {
            // Called with false on the list and true on the pair order from Schedule, whose empty
            // slots are negative.
            RbSolveContacts(list.Manifolds.data(), list.List.data(), static_cast<int32_t>(list.List.size()), false,
                            list.Bodies.data(), settings, useBias);
            RbSolveContacts(scheduled.Manifolds.data(), order.data(), static_cast<int32_t>(order.size()), true,
                            scheduled.Bodies.data(), settings, useBias);
        }
        for (size_t i = 0; i < list.Bodies.size(); ++i) {
            // Compares bytes rather than floats, so a difference in sign of zero or in NaN bits
            // also fails.
            EXPECT_EQ(std::memcmp(&list.Bodies[i].V, &scheduled.Bodies[i].V, sizeof(RbVector)), 0) << "seed " << seed;
            EXPECT_EQ(std::memcmp(&list.Bodies[i].W, &scheduled.Bodies[i].W, sizeof(RbVector)), 0) << "seed " << seed;
        }
        for (size_t m = 0; m < list.Manifolds.size(); ++m) {
            const RbManifold& a = list.Manifolds[m];
            const RbManifold& b = scheduled.Manifolds[m];
            EXPECT_EQ(std::memcmp(&a.Impulse, &b.Impulse, sizeof(float)), 0) << "seed " << seed;
            EXPECT_EQ(std::memcmp(&a.Patch, &b.Patch, sizeof(RbFrictionPatch)), 0) << "seed " << seed;
            EXPECT_EQ(std::memcmp(a.Points, b.Points, sizeof(a.Points)), 0) << "seed " << seed;
        }
    }
}

// A point's and a friction patch's scalars ride in the fourth lanes of their vectors: no pass
// may carry them into a body's velocities, whose fourth lanes it writes back as it read them.
TEST(RbSolveContacts, PassesLeaveTheBodiesFourthLanesAsTheyWere) {
    RbSolverSettings settings;
    settings.Contact = RbMakeSoft(30.0f, 10.0f, 1.0f / 240.0f);
    settings.Static = RbMakeSoft(60.0f, 10.0f, 1.0f / 240.0f);
    settings.InverseH = 240.0f;
    struct Pass {
        const char* Name;
        void (*Run)(Scene& scene, const std::vector<int32_t>& order, const RbSolverSettings& settings);
    };
    const Pass passes[] = {
        {"warm start",
         [](Scene& scene, const std::vector<int32_t>&, const RbSolverSettings&) {
             RbWarmStartContacts(scene.Manifolds.data(), scene.List.data(), static_cast<int32_t>(scene.List.size()),
                                 scene.Bodies.data());
         }},
        {"solve, list order",
         [](Scene& scene, const std::vector<int32_t>&, const RbSolverSettings& settings) {
             RbSolveContacts(scene.Manifolds.data(), scene.List.data(), static_cast<int32_t>(scene.List.size()), false,
                             scene.Bodies.data(), settings, true);
         }},
        {"relax, scheduled",
         [](Scene& scene, const std::vector<int32_t>& order, const RbSolverSettings& settings) {
             RbSolveContacts(scene.Manifolds.data(), order.data(), static_cast<int32_t>(order.size()), true,
                             scene.Bodies.data(), settings, false);
         }},
        {"restitution",
         [](Scene& scene, const std::vector<int32_t>&, const RbSolverSettings& settings) {
             RbApplyRestitution(scene.Manifolds.data(), scene.List.data(), static_cast<int32_t>(scene.List.size()),
                                scene.Bodies.data(), scene.Positions.data(), settings);
         }},
    };
    for (const Pass& pass : passes) {
        for (uint32_t seed = 1; seed <= 10; ++seed) {
            Scene scene = MakeScene(seed, 12, 60);
            for (size_t i = 0; i < scene.Bodies.size(); ++i) {
                // Gives each body distinct fourth-lane values, so a changed value or one swapped
                // between bodies both show.
                scene.Bodies[i].V.w = 0.25f * static_cast<float>(i);
                scene.Bodies[i].W.w = -0.5f * static_cast<float>(i);
            }
            // Only the relax pass uses the schedule, but it is built for every pass to keep the
            // scenes alike.
            const std::vector<int32_t> order = Schedule(scene);
            pass.Run(scene, order, settings);
            for (size_t i = 0; i < scene.Bodies.size(); ++i) {
                // Exact equality: the lane must come back bit for bit as it was written.
                EXPECT_EQ(scene.Bodies[i].V.w, 0.25f * static_cast<float>(i)) << pass.Name << ", seed " << seed;
                EXPECT_EQ(scene.Bodies[i].W.w, -0.5f * static_cast<float>(i)) << pass.Name << ", seed " << seed;
            }
        }
    }
}

}  // namespace
