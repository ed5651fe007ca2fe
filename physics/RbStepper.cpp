// The step: slices, gathering the bodies, controllers, writing back, rest and reports.
// Terrain queries and sensors are RbStepper_Sensors.cpp, contacts RbStepper_Contacts.cpp, the
// solve RbStepper_Solve.cpp.
#include "physics/RbStepper.h"

#include "physics/RbSimulator.h"
#include "physics/RbStepShared.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

using namespace RbStep;

// Destroy runs first, so calling Create again releases the arrays of an earlier Create. If any
// array fails, Created stays false and Step returns at once.
bool RbStepper::Create(RbSimulator* simulator, RbAllocator* allocator) {
    Destroy();
    Simulator = simulator;
    Allocator = allocator;
    // A negative geometry limit counts as 0, so no hull slots are appended.
    const int32_t geometries = std::max(simulator->GetLimits().geometriesCount, 0);
    bool ok = Work.Create(allocator, 64, -1) && Bodies.Create(allocator, 64, -1) && Positions.Create(allocator, 64, -1) &&
              ManifoldPool.Create(allocator, 256, -1) && ManifoldLists[0].Create(allocator, 256, -1) &&
              ManifoldLists[1].Create(allocator, 256, -1) && FreeManifolds.Create(allocator, 256, -1) &&
              PreviousKeys.Create(allocator, 256, -1) && TerrainIndices.Create(allocator, 1024, -1) &&
              TriangleInfos.Create(allocator, 0, -1) && TerrainCache.Create(allocator, 1024, -1) && Hulls.Create(allocator, 64, -1) &&
              HullSlots.Create(allocator, geometries, 0) && HullStamps.Create(allocator, geometries, 0) &&
              Parents.Create(allocator, 64, -1) && SolveOrder.Create(allocator, 512, -1) &&
              BodyWaves.Create(allocator, 64, -1) && ManifoldWaves.Create(allocator, 256, -1) &&
              WaveStarts.Create(allocator, 256, -1);
    // HullSlots and HullStamps each get one entry per geometry. The loop stops at the first failed
    // append, because ok turns false.
    for (int32_t i = 0; ok && i < geometries; ++i) {
        ok = HullSlots.Append() != nullptr && HullStamps.Append() != nullptr;
    }
    // On any failure every array is released again, so a half-built stepper is never left marked
    // as created.
    if (!ok) {
        Destroy();
        return false;
    }
    Created = true;
    return true;
}

// Releases every array and clears Created, so Step returns without work until Create succeeds
// again.
void RbStepper::Destroy() {
    Work.Destroy();
    Bodies.Destroy();
    Positions.Destroy();
    ManifoldPool.Destroy();
    ManifoldLists[0].Destroy();
    ManifoldLists[1].Destroy();
    FreeManifolds.Destroy();
    PreviousKeys.Destroy();
    TerrainIndices.Destroy();
    TriangleInfos.Destroy();
    TerrainCache.Destroy();
    Hulls.Destroy();
    HullSlots.Destroy();
    HullStamps.Destroy();
    Parents.Destroy();
    SolveOrder.Destroy();
    BodyWaves.Destroy();
    ManifoldWaves.Destroy();
    WaveStarts.Destroy();
    Created = false;
}

// A time step that is not finite, or is zero or negative, is ignored. Longer steps are first
// clamped to MaxTimeStep.
void RbStepper::Step(float timeStep) {
    if (!Created || !std::isfinite(timeStep) || timeStep <= 0.0f) {
        return;
    }
    const float dt = Min(timeStep, MaxTimeStep);
    // Equal slices of at most MaxSlice; the small tolerance keeps 1/60 one slice.
    int32_t slices = static_cast<int32_t>(std::ceil(dt / MaxSlice - 1e-3f));
    // A quotient of at most 0.001 rounds up to 0 slices, and this raises it to 1.
    slices = std::max(slices, 1);
    // Example: dt / MaxSlice = 2.0004 becomes ceil(1.9994) = 2 slices of dt / 2 each. A quotient
    // of 2.5 gives 3 slices.
    const float h = dt / static_cast<float>(slices);
    // BeginStep gets the whole step and not one slice, because kinematic velocities are the pose
    // change across the full step.
    BeginStep(dt);
    for (int32_t i = 0; i < slices; ++i) {
        Slice(h);
    }
    // EndStep runs once, after all slices, so the next step measures kinematic motion from the
    // poses held now.
    EndStep();
}

void RbStepper::BeginStep(float timeStep) {
    StepTime = timeStep;
    // A kinematic body pushes with the velocity of its pose change since the last step;
    // a body the step has not seen yet was only placed, not moved.
    const RbBodyList& list = Simulator->GetBodyList(RbActiveKinematicBodies);
    // Only active kinematic bodies get a velocity. Both velocities are zeroed first, so a body
    // seen for the first time pushes with none.
    for (RbBody* body = list.Head; body != nullptr; body = body->ListNext) {
        RbKinematicBody& k = static_cast<RbKinematicBody&>(*body);
        k.Velocity = RbVector{};
        k.AngularVelocity = RbVector{};
        // Poses are compared byte by byte. A body not yet stepped always counts as moved.
        k.Moved = k.Stepped == 0 || std::memcmp(&k.Position, &k.PreviousPosition, 3 * sizeof(float)) != 0 ||
                  std::memcmp(&k.Rotation, &k.PreviousRotation, sizeof(RbMatrix3)) != 0;
        if (k.Stepped != 0) {
            // Example: 0.5 m covered in a 0.1 s step gives 5 m/s.
            k.Velocity = RbScale(RbSub(k.Position, k.PreviousPosition), 1.0f / timeStep);
            // For a small rotation each axis turns as a' = a + θ × a, and Σ a × a' = 2θ.
            RbVector twice;
            // Sums the cross product of each previous row with the same current row.
            for (int i = 0; i < 3; ++i) {
                twice = RbAdd(twice, RbCross(k.PreviousRotation.Rows[i], k.Rotation.Rows[i]));
            }
            // Example: a turn of 0.01 rad in a 0.1 s step sums to about 0.02, and halving and
            // dividing by the step gives 0.1 rad/s.
            k.AngularVelocity = RbScale(twice, 0.5f / timeStep);
            // A jump faster than anything drives is a teleport (a respawn, a parked body):
            // it moves the body, it does not hit with that speed.
            if (!RbIsFinite(k.Velocity) || !RbIsFinite(k.AngularVelocity) ||
                RbLengthSquared(k.Velocity) > MaxKinematicSpeed * MaxKinematicSpeed ||
                RbLengthSquared(k.AngularVelocity) > MaxKinematicTurn * MaxKinematicTurn) {
                // Both are cleared together, so a teleport never keeps half its motion.
                k.Velocity = RbVector{};
                k.AngularVelocity = RbVector{};
            }
        }
    }
}

// Covers the inactive kinematic list as well, so a body that becomes active later measures from
// its last recorded pose.
void RbStepper::EndStep() {
    for (RbBodyListKind kind : {RbActiveKinematicBodies, RbInactiveKinematicBodies}) {
        for (RbBody* body = Simulator->GetBodyList(kind).Head; body != nullptr; body = body->ListNext) {
            RbKinematicBody& k = static_cast<RbKinematicBody&>(*body);
            k.PreviousPosition = k.Position;
            k.PreviousRotation = k.Rotation;
            k.TransformChanged = 0;
            // Marks the body as stepped, so the next BeginStep derives its velocity from the pose
            // difference.
            k.Stepped = 1;
        }
    }
}

// The order matters. Gather writes new broad-phase endpoint values before the broad phase updates.
// Controllers run after this slice's sensor casts. Solve runs before WriteBack stores the results.
// Sleep and Report read the manifolds of this slice.
void RbStepper::Slice(float h) {
    ++SliceNumber;
    Gather(h);
    Simulator->GetBroadPhase().Update();
    QueryTerrain();
    CastSensors();
    CallControllers(h);
    NarrowPhase();
    KeepUndetected();
    Solve(h);
    WriteBack();
    Sleep(h);
    Report();
}

// StepIndex can remain from an earlier slice or another body. The range check and the back-pointer
// check reject such stale indices, and index 0, the static world, never counts.
bool RbStepper::IsGathered(const RbBody* body) const {
    const int32_t i = body->StepIndex;
    return i > 0 && i < Work.GetCount() && Work[i].Body == body;
}

// Rebuilds the per-slice arrays. Work, Bodies and Positions always grow together, so one index
// names the same body in each.
void RbStepper::Gather(float h) {
    Work.Clear();
    Bodies.Clear();
    Positions.Clear();
    Hulls.Clear();
    // Index 0: the static world (terrain), never moving.
    if (Work.Append() == nullptr || Bodies.Append() == nullptr || Positions.Append() == nullptr) {
        return;
    }
    Work[0].Rotation = RbMatrix3::Identity();
    // Active rigid bodies, then particles, then kinematic bodies each get consecutive indices from
    // 1 upwards.
    for (RbBodyListKind kind : {RbActiveRigidBodies, RbActiveRigidParticles, RbActiveKinematicBodies}) {
        // A moving body's broad-phase endpoints lie in sort order, not in body order: they
        // are fetched GatherAhead bodies before their new values are written.
        const RbBody* ahead = Simulator->GetBodyList(kind).Head;
        // Starts the look-ahead pointer GatherAhead bodies down the list. Each gathered body moves
        // it one further.
        for (int32_t k = 0; k < GatherAhead && ahead != nullptr; ++k) {
            ahead = ahead->ListNext;
        }
        for (RbBody* body = Simulator->GetBodyList(kind).Head; body != nullptr; body = body->ListNext) {
            if (ahead != nullptr) {
                for (int k = 0; k < 3; ++k) {
                    Prefetch(ahead->LowerEndpoints[k]);
                    Prefetch(ahead->UpperEndpoints[k]);
                }
                ahead = ahead->ListNext;
            }
            RbStepBody* work = Work.Append();
            RbSolverBody* solver = Bodies.Append();
            RbVector* position = Positions.Append();
            if (work == nullptr || solver == nullptr || position == nullptr) {
                return;  // out of memory: the remaining bodies sit this slice out
            }
            // Recorded so IsGathered and other lookups can find this body's entries.
            body->StepIndex = Work.GetCount() - 1;
            work->Body = body;
            if (kind == RbActiveKinematicBodies) {
                RbKinematicBody& k = static_cast<RbKinematicBody&>(*body);
                work->Kinematic = &k;
                work->Rotation = k.Rotation;
                work->Position = k.Position;
                // Only a kinematic body that moved since the last step is processed.
                work->Processed = k.Moved;
                solver->V = k.Velocity;
                solver->W = k.AngularVelocity;
                // Example: 10 m/s and 2 rad/s at radius 0.5 with h = 1/60 widen the margin by (10
                // + 1) / 60, about 0.18, beyond SpeculativeDistance.
                work->Margin = SpeculativeDistance + h * (RbLength(k.Velocity) + RbLength(k.AngularVelocity) * body->LargestRadius);
            } else {
                RbRigidBody& r = static_cast<RbRigidBody&>(*body);
                work->Rigid = &r;
                work->Rotation = r.Motion.Rotation;
                work->Position = r.Motion.Position;
                work->Orientation = r.Motion.Orientation;
                // A resting rigid body is neither awake nor processed this slice.
                work->Awake = work->Processed = r.Resting == 0;
                if (work->Awake) {
                    // The state is kept as angular momentum; the angular velocity follows
                    // from it through the current world inverse inertia.
                    if (r.InertiaStale != 0) {
                        // A stale world inverse inertia is refreshed first, so the angular
                        // velocity uses the current rotation.
                        r.UpdateWorldInverseInertia();
                    }
                    r.AngularVelocity = RbTransform(r.Motion.AngularMomentum, r.WorldInverseInertia);
                    solver->V = r.Velocity;
                    solver->W = r.AngularVelocity;
                    const float reach = RbLength(r.Velocity) + RbLength(r.AngularVelocity) * body->LargestRadius;
                    // The reach is capped at 1e4, so a huge speed cannot inflate the box beyond h
                    // * 1e4.
                    work->Margin = SpeculativeDistance + h * Min(reach, 1e4f);
                    if (body->GeometryCount > 0) {
                        RbVector lower;
                        RbVector upper;
                        BoxBounds(*body, work->Rotation, work->Position, &lower, &upper);
                        const RbVector m = RbVec(work->Margin, work->Margin, work->Margin);
                        body->WorldLower = RbSub(lower, m);
                        body->WorldUpper = RbAdd(upper, m);
                        for (int k = 0; k < 3; ++k) {
                            // A body without broad-phase endpoints keeps only its world box.
                            if (body->LowerEndpoints[k] != nullptr) {
                                body->LowerEndpoints[k]->Value = RbComponent(body->WorldLower, k);
                                body->UpperEndpoints[k]->Value = RbComponent(body->WorldUpper, k);
                            }
                        }
                    }
                } else {
                    // A resting body keeps its old box and gets only the speculative margin.
                    work->Margin = SpeculativeDistance;
                }
                // WriteBack measures what the slice changed from these starting velocities.
                work->StartVelocity = r.Velocity;
                work->StartAngularVelocity = r.AngularVelocity;
            }
            *position = work->Position;
        }
    }
}

// Only rigid entries run controllers, because kinematic entries have no Rigid.
void RbStepper::CallControllers(float h) {
    for (int32_t i = 1; i < Work.GetCount(); ++i) {
        RbStepBody& work = Work[i];
        RbRigidBody* body = work.Rigid;
        if (body == nullptr) {
            continue;
        }
        for (RbController* c = body->Controllers; c != nullptr; c = c->Next) {
            // A period of 1 or less calls the controller every slice. Example: with Period 3 and
            // Countdown 3, the countdown goes 2, 1, then 0, so the controller is called on the
            // third slice and the countdown resets to 3.
            bool due = c->Period <= 1;
            if (!due && --c->Countdown <= 0) {
                due = true;
                c->Countdown = c->Period;
            }
            if (due && c->Callback != nullptr) {
                c->Callback->OnStep(c, h);
                // A controller that pushes wakes its body, as SetForce does.
                if ((!IsNegligible(c->Force) || !IsNegligible(c->Torque)) && body->Resting != 0) {
                    body->Wake();
                    work.Awake = 1;
                }
            }
            // The controller's force and torque are added even on slices when it is not called, so
            // its last values keep acting between calls.
            work.Force = RbAdd(work.Force, c->Force);
            work.Torque = RbAdd(work.Torque, c->Torque);
        }
        // The persistent force and torque are added once per slice, after all controllers.
        work.Force = RbAdd(work.Force, body->PersistentForce);
        work.Torque = RbAdd(work.Torque, body->PersistentTorque);
    }
}

void RbStepper::WriteBack() {
    for (int32_t i = 1; i < Work.GetCount(); ++i) {
        RbStepBody& work = Work[i];
        // Kinematic and resting bodies keep their state.
        if (work.Rigid == nullptr || !work.Awake) {
            continue;
        }
        RbRigidBody& r = *work.Rigid;
        const RbSolverBody& body = Bodies[i];
        // Angular momentum changes by what torques and contacts changed the angular velocity,
        // through the inertia the slice used; free spin keeps it exactly.
        const RbMatrix3& rotation = work.Rotation;
        // The angular-velocity change is in world space. Multiplying it by the world inertia gives
        // the momentum change.
        const RbVector change = RbSub(body.W, work.StartAngularVelocity);
        const RbVector* d = r.Inertia.Rows;
        RbVector momentumChange;
        if (d[0].y == 0.0f && d[0].z == 0.0f && d[1].x == 0.0f && d[1].z == 0.0f && d[2].x == 0.0f && d[2].y == 0.0f) {
            // Diagonal inertia: into body axes, scale, back.
            const float k[3] = {d[0].x, d[1].y, d[2].z};
            for (int i = 0; i < 3; ++i) {
                // Each row of the rotation is a body axis. The change is projected onto the axis,
                // scaled by that axis's inertia, and added back along the axis.
                momentumChange = Madd(momentumChange, rotation.Rows[i], RbDot(change, rotation.Rows[i]) * k[i]);
            }
        } else {
            // A full inertia matrix takes the general form, transpose(R) * I * R.
            momentumChange =
                RbTransform(change, RbMultiply(RbMultiply(RbTranspose(rotation), r.Inertia), rotation));
        }
        const RbVector momentum = RbAdd(r.Motion.AngularMomentum, momentumChange);
        const RbQuaternion& q = work.Orientation;
        // Position, orientation, velocity and momentum are all checked before anything is written,
        // so a failing body is not half updated.
        if (!RbIsFinite(work.Position) || !RbIsFinite(q) || !RbIsFinite(body.V) || !RbIsFinite(momentum)) {
            continue;  // a degenerate input never reaches the state: the body stays as it was
        }
        // The w component is set to 1 when the position is stored.
        r.Motion.Position = RbVec(work.Position.x, work.Position.y, work.Position.z, 1.0f);
        r.Motion.Orientation = q;
        r.Motion.Rotation = RbRotationFromQuaternion(q);
        r.Velocity = body.V;
        r.Motion.AngularMomentum = momentum;
        // Refreshed with the new rotation before the angular velocity is taken from the new
        // momentum.
        r.UpdateWorldInverseInertia();
        r.AngularVelocity = RbTransform(momentum, r.WorldInverseInertia);
        const RbQuaternion omega{r.AngularVelocity.x, r.AngularVelocity.y, r.AngularVelocity.z, 0.0f};
        // The quaternion derivative is ½ ω q, with ω as a pure quaternion.
        const RbQuaternion dq = RbQuaternionMultiply(omega, q);
        r.OrientationDerivative = {0.5f * dq.x, 0.5f * dq.y, 0.5f * dq.z, 0.5f * dq.w};
        ++r.StepCounter;
    }
}

// A union-find lookup with path halving: each visited entry is relinked to its grandparent, which
// shortens later lookups.
int32_t RbStepper::Find(int32_t i) {
    while (Parents[i] != i) {
        Parents[i] = Parents[Parents[i]];
        i = Parents[i];
    }
    return i;
}

void RbStepper::Sleep(float h) {
    // Each entry starts as its own root. If an append fails, no rest time is updated this slice.
    Parents.Clear();
    for (int32_t i = 0; i < Work.GetCount(); ++i) {
        int32_t* p = Parents.Append();
        if (p == nullptr) {
            return;
        }
        *p = i;
    }
    for (int32_t m = 0; m < GetManifoldCount(); ++m) {
        const RbManifold& manifold = GetManifold(m);
        // Terrain contacts (SolverB 0) and manifolds not solved join nothing.
        if (!manifold.Solve || manifold.SolverB == 0) {
            continue;
        }
        const RbStepBody& a = Work[manifold.SolverA];
        const RbStepBody& b = Work[manifold.SolverB];
        // Only awake rigid pairs join, so kinematic bodies never link two islands.
        if (a.Rigid != nullptr && b.Rigid != nullptr && a.Awake && b.Awake) {
            const int32_t ra = Find(manifold.SolverA);
            const int32_t rb = Find(manifold.SolverB);
            if (ra != rb) {
                // The smaller index becomes the root, so the result does not depend on the order
                // of the manifolds.
                Parents[ra < rb ? rb : ra] = ra < rb ? ra : rb;
            }
        }
    }
    for (int32_t i = 1; i < Work.GetCount(); ++i) {
        // 1e30 stands for "no member yet", and the Min below replaces it.
        Work[i].IslandRest = 1e30f;
    }
    for (int32_t i = 1; i < Work.GetCount(); ++i) {
        RbStepBody& work = Work[i];
        if (work.Rigid == nullptr || !work.Awake) {
            continue;
        }
        RbRigidBody& r = *work.Rigid;
        // A body is slow below a quarter of its RestThreshold. Example: a threshold of 0.2 gives
        // 0.05. A spin of 0.4 rad/s at reach 0.1 gives 0.04, which is slow.
        const float slow = 0.25f * r.RestThreshold;
        // Reach is at least 0.1, so even a tiny body's spin counts.
        const float reach = Max(r.LargestRadius, 0.1f);
        const bool isSlow = RbLengthSquared(r.Velocity) < slow * slow &&
                            RbLengthSquared(r.AngularVelocity) * reach * reach < slow * slow;
        if (isSlow) {
            r.RestTime += h;
            ++r.RestCounter;
        } else {
            r.RestTime = 0.0f;
            r.RestCounter = 0;
        }
        RbStepBody& root = Work[Find(i)];
        // The island takes its least-rested member's time, so one moving body keeps the whole
        // island awake.
        root.IslandRest = Min(root.IslandRest, r.RestTime);
    }
    for (int32_t i = 1; i < Work.GetCount(); ++i) {
        RbStepBody& work = Work[i];
        // Every awake rigid body of an island goes to rest in the same slice.
        if (work.Rigid == nullptr || !work.Awake || Work[Find(i)].IslandRest < SleepTime) {
            continue;
        }
        RbRigidBody& r = *work.Rigid;
        r.Resting = 1;
        r.Velocity = RbVector{};
        r.AngularVelocity = RbVector{};
        r.Motion.AngularMomentum = RbVector{};
        // All motion is cleared, so a body that wakes again starts from rest.
        r.OrientationDerivative = RbQuaternion{0.0f, 0.0f, 0.0f, 0.0f};
    }
}

void RbStepper::Report() {
    const RbCollisionCallback callback = Simulator->GetCollisionCallback();
    if (callback == nullptr) {
        return;
    }
    const int32_t count = GetManifoldCount();
    // One report per pair of bodies (or body and terrain) and slice: the manifolds of a pair
    // are consecutive. A pair reports when it starts touching or hits hard.
    int32_t first = 0;
    // The manifolds of one pair are consecutive, so each run with equal BodyA and BodyB gives at
    // most one report.
    while (first < count) {
        int32_t end = first + 1;
        while (end < count && GetManifold(end).BodyA == GetManifold(first).BodyA &&
               GetManifold(end).BodyB == GetManifold(first).BodyB) {
            ++end;
        }
        bool report = false;
        float impulse = 0.0f;
        int32_t best = -1;
        for (int32_t m = first; m < end; ++m) {
            const RbManifold& manifold = GetManifold(m);
            // Skipped are codes that do not report and manifolds that are not touching.
            if (!RbCollisionTable::Reports(manifold.Code) || !manifold.Touching) {
                continue;
            }
            // A pair reports when it starts touching, or when any manifold approaches faster than
            // 1.
            report = report || !manifold.WasTouching || manifold.ApproachSpeed > 1.0f;
            impulse += manifold.Impulse + manifold.PendingImpulse;
            // The manifold with the largest impulse gives the contact point. The impulse summed
            // over all manifolds gives the contact force.
            if (best < 0 || manifold.Impulse + manifold.PendingImpulse >
                                GetManifold(best).Impulse + GetManifold(best).PendingImpulse) {
                best = m;
            }
        }
        if (report && best >= 0) {
            const RbManifold& manifold = GetManifold(best);
            int32_t deepest = 0;
            for (int32_t i = 1; i < manifold.PointCount; ++i) {
                // The deepest point is the one with the smallest separation.
                if (manifold.Points[i].Separation() < manifold.Points[deepest].Separation()) {
                    deepest = i;
                }
            }
            const RbContactAnchor& cp = manifold.Anchors[deepest];
            RbCollisionInfo info;
            info.BodyA = manifold.BodyA;
            info.BodyB = manifold.BodyB;
            info.KindA = RbCollisionInfo::KindRigid;
            // A missing BodyB or a BodyB that is not rigid is reported as terrain or kinematic.
            info.KindB = manifold.BodyB != nullptr && manifold.BodyB->Kind == RbBody::KindRigid
                             ? RbCollisionInfo::KindRigid
                             : RbCollisionInfo::KindTerrainOrKinematic;
            // Where the point of A is now, and the point of B across the remaining gap.
            const RbRigidBody& a = static_cast<const RbRigidBody&>(*manifold.BodyA);
            info.PointA = RbAdd(RbTransform(cp.LocalA, a.Motion.Rotation), a.Motion.Position);
            // PointB lies EndGap along the normal from PointA.
            info.PointB = Madd(info.PointA, manifold.Normal, manifold.EndGap);
            info.Normal = RbScale(manifold.Normal, -1.0f);
            // The contact is the reversed normal scaled by the pair's total impulse.
            info.Contact = RbScale(info.Normal, impulse);
            callback(info);
        }
        first = end;
    }
}
