// The step's contacts: world hulls, manifolds and their carry-over from slice to slice,
// body pairs and terrain triangles.
#include "physics/RbStepper.h"

#include "physics/RbSimulator.h"
#include "physics/RbStepShared.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

using namespace RbStep;

int32_t RbStepper::HullIndex(const RbGeometry* geometry, const RbStepBody& owner) {
    const int32_t index = Simulator->Geometries.IndexOf(geometry);
    if (index < 0 || index >= HullSlots.GetCount()) {
        return -1;
    }
    if (HullStamps[index] != SliceNumber) {
        HullStamps[index] = SliceNumber;
        HullSlots[index] = -1;
        RbHull* hull = Hulls.AppendUninitialised();
        if (hull != nullptr) {
            if (RbBuildGeometryHull(*geometry, owner.Rotation, owner.Position, hull)) {
                HullSlots[index] = Hulls.GetCount() - 1;
            } else {
                Hulls.RemoveLast();
            }
        }
    }
    return HullSlots[index];
}

RbManifold* RbStepper::FindPrevious(uint64_t key) {
    // Pairs are visited in the same order every slice, so the manifold after the last one
    // found is most often the one asked for; keys are unique in a list, so a hit there is
    // what the search would find.
    const RbGrowArray<int32_t>& list = ManifoldLists[Current];
    RbManifold* const pool = ManifoldPool.GetData();
    RbManifold* found = nullptr;
    if (PreviousHint < list.GetCount() && pool[list[PreviousHint]].Key == key) {
        // The one after next is then most likely asked for in turn (and written over).
        if (PreviousHint + 2 < list.GetCount()) {
            PrefetchManifold(&pool[list[PreviousHint + 2]]);
        }
        found = &pool[list[PreviousHint++]];
    } else {
        const KeyIndex* begin = PreviousKeys.GetData();
        const KeyIndex* end = begin + PreviousKeys.GetCount();
        const KeyIndex* entry =
            std::lower_bound(begin, end, key, [](const KeyIndex& e, uint64_t k) { return e.Key < k; });
        if (entry == end || entry->Key != key) {
            return nullptr;
        }
        PreviousHint = entry->Index + 1;
        found = &pool[list[entry->Index]];
    }
    // Taken already, a slot is never listed twice (keys are unique in a slice, so this does
    // not happen).
    return found->Slice != SliceNumber ? found : nullptr;
}

bool RbStepper::ListManifold(RbManifold* m) {
    int32_t* slot = ManifoldLists[Current ^ 1].AppendUninitialised();
    if (slot == nullptr) {
        return false;
    }
    *slot = static_cast<int32_t>(m - ManifoldPool.GetData());
    m->Slice = SliceNumber;
    return true;
}

void RbStepper::StartSlice(RbManifold* m, int32_t wasTouching, float pendingImpulse, int32_t materialA,
                           int32_t materialB) const {
    m->Solve = 0;
    m->Touching = 0;
    m->Impulse = 0.0f;
    m->ApproachSpeed = 0.0f;
    m->EndGap = 0.0f;
    m->BounceImpulse = 0.0f;
    m->WasTouching = wasTouching;
    m->PendingImpulse = pendingImpulse;
    const RbMaterial fallback;
    const RbMaterial* ma = Simulator->GetMaterial(materialA);
    const RbMaterial* mb = Simulator->GetMaterial(materialB);
    Combine(ma != nullptr ? *ma : fallback, mb != nullptr ? *mb : fallback, &m->Friction, &m->Restitution);
}

namespace {

// What the previous slice's manifold of a key hands on to the new one, taken out before the
// new one is written over it.
struct Handover {
    bool Found = false;
    int32_t Touching = 0;
    float PendingImpulse = 0.0f;
    bool Prior = false;  // apart and pushing: its points' speeds are the ones the bounce answers
    RbVector Friction;   // the friction impulse, in world axes
    float TwistImpulse = 0.0f;
    RbVector Normal;
    int32_t PointCount = 0;
    RbVector LocalA[4];
    float NormalImpulse[4];
    float MeasuredVelocity[4];

    explicit Handover(const RbManifold* previous) {
        if (previous == nullptr) {
            return;
        }
        Found = true;
        Touching = previous->Touching;
        PendingImpulse = previous->Touching == 0 ? previous->Impulse + previous->PendingImpulse : 0.0f;
        Prior = previous->Touching == 0 && previous->Impulse > 0.0f;
        const RbFrictionPatch& old = previous->Patch;
        Friction = Madd(RbScale(previous->Tangent1, old.Impulse(0)), previous->Tangent2, old.Impulse(1));
        TwistImpulse = old.TwistImpulse();
        Normal = previous->Normal;
        PointCount = previous->PointCount;
        for (int32_t j = 0; j < PointCount; ++j) {
            LocalA[j] = previous->Anchors[j].LocalA;
            NormalImpulse[j] = previous->Points[j].NormalImpulse();
            MeasuredVelocity[j] = previous->Anchors[j].MeasuredVelocity;
        }
    }
};

}  // namespace

RbManifold* RbStepper::NewManifold(uint64_t key, const RbContactResult& result, RbStepBody& a, RbStepBody* b,
                                   int32_t code, int32_t materialA, int32_t materialB, RbManifold* previous) {
    const Handover handed(previous);
    // The previous manifold's slot, else a free one, else a new one. Filled field by field: a
    // manifold is large and most of its points go unused.
    RbManifold* m = previous;
    int32_t freeSlot = -1;
    if (m == nullptr) {
        if (FreeManifolds.GetCount() > 0) {
            freeSlot = FreeManifolds[FreeManifolds.GetCount() - 1];
            m = &ManifoldPool[freeSlot];
        } else {
            m = ManifoldPool.AppendUninitialised();
            if (m == nullptr) {
                return nullptr;
            }
        }
    }
    if (!ListManifold(m)) {
        if (previous == nullptr && freeSlot < 0) {
            ManifoldPool.RemoveLast();
        }
        return nullptr;
    }
    if (freeSlot >= 0) {
        FreeManifolds.RemoveLast();
    }
    StartSlice(m, handed.Touching, handed.PendingImpulse, materialA, materialB);
    m->Key = key;
    m->BodyA = a.Body;
    m->BodyB = b != nullptr ? b->Body : nullptr;
    m->SolverA = a.Body->StepIndex;
    m->SolverB = b != nullptr ? b->Body->StepIndex : 0;
    m->Triangle = (key & TerrainKeyBit) != 0 ? static_cast<int32_t>(key & 0x7FFFFFFFu) : -1;
    m->Code = code;
    m->Normal = result.Normal;
    Tangents(result.Normal, &m->Tangent1, &m->Tangent2);
    const RbMatrix3 toA = RbTranspose(a.Rotation);
    m->LocalNormal = RbTransform(result.Normal, toA);
    if (b != nullptr && b->Rigid != nullptr) {
        m->SnapshotPosition = RbTransform(RbSub(b->Position, a.Position), toA);
        const RbQuaternion& qa = a.Orientation;
        m->SnapshotOrientation = RbQuaternionMultiply(RbQuaternion{-qa.x, -qa.y, -qa.z, qa.w}, b->Orientation);
    } else if (b == nullptr) {
        m->SnapshotPosition = a.Position;  // against the terrain: A's own pose
        m->SnapshotOrientation = a.Orientation;
    } else {
        m->SnapshotOrientation = RbQuaternion{0.0f, 0.0f, 0.0f, 2.0f};
    }
    m->PointCount = result.Count;
    // The friction of the last slice, turned into the new tangent frame.
    RbFrictionPatch& patch = m->Patch;
    patch.Impulse(0) = 0.0f;
    patch.Impulse(1) = 0.0f;
    patch.TwistImpulse() = 0.0f;
    if (handed.Found) {
        patch.Impulse(0) = RbDot(handed.Friction, m->Tangent1);
        patch.Impulse(1) = RbDot(handed.Friction, m->Tangent2);
        patch.TwistImpulse() = handed.TwistImpulse * RbDot(handed.Normal, m->Normal);
    }
    for (int32_t i = 0; i < result.Count; ++i) {
        RbContactPoint& cp = m->Points[i];
        RbContactAnchor& anchor = m->Anchors[i];
        cp.NormalImpulse() = 0.0f;
        anchor.PriorRelativeVelocity = 0.0f;
        anchor.Point = result.Points[i].Point;
        cp.Separation() = result.Points[i].Separation;
        // Matched by the point on A's surface, which stays put while the gap closes.
        const RbVector onA = Madd(anchor.Point, result.Normal, -0.5f * cp.Separation());
        anchor.LocalA = RbTransform(RbSub(onA, a.Position), toA);
        if (!handed.Found) {
            continue;
        }
        // Warm start from the nearest point of the last slice, its friction impulse turned
        // into the new tangent frame.
        int32_t nearest = -1;
        float best = MatchDistanceSquared;
        for (int32_t j = 0; j < handed.PointCount; ++j) {
            const float d = RbLengthSquared(RbSub(handed.LocalA[j], anchor.LocalA));
            if (d < best) {
                best = d;
                nearest = j;
            }
        }
        if (nearest >= 0) {
            cp.NormalImpulse() = handed.NormalImpulse[nearest];
            if (handed.Prior) {
                anchor.PriorRelativeVelocity = handed.MeasuredVelocity[nearest];
            }
        }
    }
    return m;
}

void RbStepper::PrefetchBodies(const RbPairRecord& pair) {
    // The fields the pair loop reads of a body are together (RbBody.h), from Geometries to
    // GeometryCount.
    for (const RbBody* body : {pair.First, pair.Second}) {
        Prefetch(&body->Geometries);
        Prefetch(&body->GeometryCount);
    }
}

void RbStepper::PrefetchManifold(const RbManifold* m) {
    const char* bytes = reinterpret_cast<const char*>(m);
    for (size_t offset = 0; offset < sizeof(RbManifold); offset += 64) {
        Prefetch(bytes + offset);
    }
    Prefetch(bytes + sizeof(RbManifold) - 1);
}

void RbStepper::PrefetchWork(const RbBody& body) {
    const int32_t i = body.StepIndex;
    if (i > 0 && i < Work.GetCount()) {
        const char* entry = reinterpret_cast<const char*>(&Work[i]);
        for (size_t offset = 0; offset < sizeof(RbStepBody); offset += 64) {
            Prefetch(entry + offset);
        }
        Prefetch(entry + sizeof(RbStepBody) - 1);
    }
    if (body.Geometries != nullptr) {
        Prefetch(body.Geometries);
    }
}

void RbStepper::NarrowPhase() {
    ManifoldLists[Current ^ 1].Clear();
    PreviousHint = 0;
    const RbCollisionTable& table = *Simulator->GetCollisionTable();
    RbBroadPhase& broadPhase = Simulator->GetBroadPhase();
    // The pairs come in the order they were found, not in body order, so each one's bodies,
    // work entries and geometries are reads at random places: they are fetched ahead, the
    // bodies PrefetchFar pairs ahead and, once those are near, the work entries and first
    // geometries their step indices name PrefetchNear pairs ahead.
    RbPairRecord* far = broadPhase.Pairs.FirstUsed();
    RbPairRecord* near = far;
    for (int32_t k = 0; k < PrefetchFar && far != nullptr; ++k) {
        if (k < PrefetchNear) {
            near = broadPhase.Pairs.NextUsed(near);
        }
        PrefetchBodies(*far);
        far = broadPhase.Pairs.NextUsed(far);
    }
    for (RbPairRecord* pair = broadPhase.Pairs.FirstUsed(); pair != nullptr; pair = broadPhase.Pairs.NextUsed(pair)) {
        if (far != nullptr) {
            PrefetchBodies(*far);
            far = broadPhase.Pairs.NextUsed(far);
        }
        if (near != nullptr) {
            PrefetchWork(*near->First);
            PrefetchWork(*near->Second);
            near = broadPhase.Pairs.NextUsed(near);
        }
        if (!IsGathered(pair->First) || !IsGathered(pair->Second)) {
            continue;
        }
        RbStepBody* a = &Work[pair->First->StepIndex];
        RbStepBody* b = &Work[pair->Second->StepIndex];
        if (a->Kinematic != nullptr && b->Kinematic != nullptr) {
            continue;
        }
        if (a->Kinematic != nullptr) {
            std::swap(a, b);  // the rigid body is A against a kinematic body
        }
        if (!a->Processed && !b->Processed) {
            continue;  // neither moved: the previous slice's contacts stand
        }
        const int32_t code = table.Get(a->Body->CollisionGroup, b->Body->CollisionGroup);
        if (RbCollisionTable::Meets(code)) {
            CollidePair(*a, *b, code);
        }
    }
    for (int32_t i = 1; i < Work.GetCount(); ++i) {
        RbStepBody& work = Work[i];
        if (work.Rigid != nullptr && work.Processed && work.TerrainCount > 0) {
            const int32_t code = table.Get(work.Body->CollisionGroup, RbCollisionTable::TerrainGroup);
            if (RbCollisionTable::Meets(code)) {
                CollideTerrain(work, code);
            }
        }
    }
}

bool RbStepper::ReuseManifold(uint64_t key, RbStepBody& a, RbStepBody& b, int32_t code, RbManifold** found) {
    RbManifold* previous = FindPrevious(key);
    *found = previous;
    if (previous == nullptr || b.Rigid == nullptr || previous->SnapshotOrientation.w > 1.0f ||
        previous->PointCount == 0) {
        return false;
    }
    const RbQuaternion& qa = a.Orientation;
    if (!SamePose(RbTransform(RbSub(b.Position, a.Position), RbTranspose(a.Rotation)),
                  RbQuaternionMultiply(RbQuaternion{-qa.x, -qa.y, -qa.z, qa.w}, b.Orientation), *previous)) {
        return false;
    }
    return CarryOver(*previous, a, &b, code);
}

bool RbStepper::ReuseTerrain(uint64_t geometryKey, RbStepBody& body, int32_t code) {
    // The geometry's terrain manifolds of the last slice: consecutive in key order.
    const uint64_t first = geometryKey | TerrainKeyBit;
    const KeyIndex* begin = PreviousKeys.GetData();
    const KeyIndex* end = begin + PreviousKeys.GetCount();
    const KeyIndex* from =
        std::lower_bound(begin, end, first, [](const KeyIndex& entry, uint64_t k) { return entry.Key < k; });
    const KeyIndex* to = from;
    const int32_t* list = ManifoldLists[Current].GetData();
    RbManifold* const pool = ManifoldPool.GetData();
    while (to != end && to->Key <= (first | MergedTriangles)) {
        const RbManifold& m = pool[list[to->Index]];
        if (m.BodyA != body.Body || m.PointCount == 0 || m.Slice == SliceNumber ||
            !SamePose(body.Position, body.Orientation, m)) {
            return false;
        }
        ++to;
    }
    if (to == from) {
        return false;
    }
    for (const KeyIndex* k = from; k != to; ++k) {
        if (!CarryOver(pool[list[k->Index]], body, nullptr, code)) {
            return false;
        }
    }
    return true;
}

bool RbStepper::SamePose(const RbVector& position, const RbQuaternion& orientation, const RbManifold& m) {
    if (RbLengthSquared(RbSub(position, m.SnapshotPosition)) > ReuseDistance * ReuseDistance) {
        return false;
    }
    const RbQuaternion& s = m.SnapshotOrientation;
    return std::fabs(orientation.x * s.x + orientation.y * s.y + orientation.z * s.z + orientation.w * s.w) >=
           ReuseCosine;
}

bool RbStepper::CarryOver(RbManifold& m, RbStepBody& a, RbStepBody* b, int32_t code) {
    // The same points in A's axes, where A is now; the gaps are what they were. Updated in
    // place: the points, anchors, key and pose snapshot stay, and what the slice works out
    // again (the friction patch's rows, set by the preparation before any pass reads them)
    // is left to it. What the previous slice hands on is read before it is written over.
    if (!ListManifold(&m)) {
        return false;
    }
    const int32_t wasTouching = m.Touching;
    const float pendingImpulse = m.Touching == 0 ? m.Impulse + m.PendingImpulse : 0.0f;
    const bool prior = m.Touching == 0 && m.Impulse > 0.0f;
    const RbFrictionPatch& old = m.Patch;
    const RbVector friction = Madd(RbScale(m.Tangent1, old.Impulse(0)), m.Tangent2, old.Impulse(1));
    m.SolverA = a.Body->StepIndex;
    m.SolverB = b != nullptr ? b->Body->StepIndex : 0;
    m.Code = code;
    m.Normal = RbNormalize(RbTransform(m.LocalNormal, a.Rotation));
    Tangents(m.Normal, &m.Tangent1, &m.Tangent2);
    // The materials as they are now (they may have been set since).
    const RbGeometry* ga = Simulator->Geometries.At(static_cast<int32_t>(m.Key >> 32));
    const RbGeometry* gb =
        (m.Key & TerrainKeyBit) != 0 ? nullptr : Simulator->Geometries.At(static_cast<int32_t>(m.Key & 0x7FFFFFFFu));
    StartSlice(&m, wasTouching, pendingImpulse, ga != nullptr ? ga->MaterialIndex : -1,
               gb != nullptr ? gb->MaterialIndex : 0);
    m.Patch.Impulse(0) = RbDot(friction, m.Tangent1);
    m.Patch.Impulse(1) = RbDot(friction, m.Tangent2);
    for (int32_t i = 0; i < m.PointCount; ++i) {
        RbContactAnchor& anchor = m.Anchors[i];
        const RbVector onA = RbAdd(RbTransform(anchor.LocalA, a.Rotation), a.Position);
        anchor.Point = Madd(onA, m.Normal, 0.5f * m.Points[i].Separation());
        anchor.PriorRelativeVelocity = prior ? anchor.MeasuredVelocity : 0.0f;
    }
    return true;
}

void RbStepper::CollidePair(RbStepBody& a, RbStepBody& b, int32_t code) {
    const float margin = a.Margin + b.Margin - SpeculativeDistance;
    bool touched = false;
    for (const RbGeometry* ga = a.Body->Geometries; ga != nullptr; ga = ga->Next) {
        const uint64_t keyA = static_cast<uint64_t>(Simulator->Geometries.IndexOf(ga)) << 32;
        int32_t ia = -2;  // built on first need
        for (const RbGeometry* gb = b.Body->Geometries; gb != nullptr; gb = gb->Next) {
            const uint64_t key = keyA | static_cast<uint64_t>(Simulator->Geometries.IndexOf(gb));
            RbManifold* previous = nullptr;
            if (ReuseManifold(key, a, b, code, &previous)) {
                touched = true;
                continue;
            }
            if (ia == -2) {
                ia = HullIndex(ga, a);
            }
            if (ia < 0) {
                break;
            }
            const int32_t ib = HullIndex(gb, b);
            if (ib < 0) {
                continue;
            }
            const RbHull& ha = Hulls[ia];
            const RbHull& hb = Hulls[ib];
            if (!BoxesOverlap(ha.Lower, ha.Upper, hb.Lower, hb.Upper, margin)) {
                continue;
            }
            RbContactResult result;
            if (!RbCollideHulls(ha, hb, margin, false, &result)) {
                continue;
            }
            if (NewManifold(key, result, a, &b, code, ga->MaterialIndex, gb->MaterialIndex, previous) != nullptr) {
                touched = true;
            }
        }
    }
    // A moving body that reaches a resting one wakes it.
    if (touched && RbCollisionTable::Resolves(code)) {
        for (RbStepBody* w : {&a, &b}) {
            if (w->Rigid != nullptr && !w->Awake) {
                w->Rigid->Wake();
                w->Awake = 1;
            }
        }
    }
}

void RbStepper::CollideTerrain(RbStepBody& body, int32_t code) {
    // The triangles a geometry touches give one manifold when their normals agree (a flat
    // or gently curved piece of ground), so a box over several triangles rests on four
    // points, not four per triangle; across a crease each triangle keeps its own.
    constexpr float SameNormal = 0.9997f;  // within about 1.4 degrees
    const float margin = body.Margin;
    RbContactResult* const results = MergeResults;
    int32_t* const triangles = MergeTriangles;
    for (const RbGeometry* g = body.Body->Geometries; g != nullptr; g = g->Next) {
        const uint64_t geometryKey = static_cast<uint64_t>(Simulator->Geometries.IndexOf(g)) << 32;
        if (ReuseTerrain(geometryKey, body, code)) {
            continue;
        }
        // A hull above every candidate's box meets none of them: each candidate's test asks
        // for Lower.z <= Upper.z + margin, and rounding the sum is monotonic, so none passes
        // when Lower.z > top + margin. (A car riding on its springs keeps its hull clear.) A
        // box's lowest z comes without its hull, which is then built only if a pair or a
        // sensor asks for it.
        const int32_t slot = static_cast<int32_t>(geometryKey >> 32);
        float lowest = 0.0f;
        if (slot >= 0 && slot < HullStamps.GetCount() && HullStamps[slot] != SliceNumber &&
            RbBoxHullLowestZ(*g, body.Rotation, body.Position, &lowest) && lowest > body.TerrainTop + margin) {
            continue;
        }
        const int32_t ih = HullIndex(g, body);
        if (ih < 0) {
            continue;
        }
        const RbHull& hull = Hulls[ih];
        if (hull.Lower.z > body.TerrainTop + margin) {
            continue;
        }
        int32_t found = 0;
        bool agree = true;
        // Nothing in the loop adds hulls or candidates, so both stay where they are.
        const RbTerrainCandidate* candidates = TerrainIndices.GetData() + body.TerrainFirst;
        const int32_t candidateCount = body.TerrainCount;
        for (int32_t c = 0; c < candidateCount; ++c) {
            const RbTerrainCandidate& candidate = candidates[c];
            if (!BoxesOverlap(hull.Lower, hull.Upper, candidate.Lower, candidate.Upper, margin)) {
                continue;
            }
            const int32_t t = candidate.Index;
            RbVector p0, p1, p2;
            if (!TriangleCorners(body.Triangles[t], body.Vertices, &p0, &p1, &p2)) {
                continue;
            }
            RbHull& triangle = TriangleHull;
            if (!RbBuildTriangleHull(p0, p1, p2, &triangle)) {
                continue;  // degenerate triangle: no contact
            }
            RbContactResult result;
            if (!RbCollideHulls(hull, triangle, margin, true, &result)) {
                continue;
            }
            if (found == MaxMerged) {
                const uint64_t key = geometryKey | TerrainKeyBit | static_cast<uint64_t>(t);
                NewManifold(key, result, body, nullptr, code, g->MaterialIndex, 0, FindPrevious(key));
                continue;
            }
            agree = agree && (found == 0 || RbDot(result.Normal, results[0].Normal) > SameNormal);
            results[found] = result;
            triangles[found] = t;
            ++found;
        }
        if (found == 1 || (found > 1 && !agree)) {
            for (int32_t i = 0; i < found; ++i) {
                const uint64_t key = geometryKey | TerrainKeyBit | static_cast<uint64_t>(triangles[i]);
                NewManifold(key, results[i], body, nullptr, code, g->MaterialIndex, 0, FindPrevious(key));
            }
        } else if (found > 1) {
            RbContactPointOut* const points = MergePoints;
            int32_t count = 0;
            int32_t deepest = 0;
            float least = 1e30f;
            for (int32_t i = 0; i < found; ++i) {
                for (int32_t k = 0; k < results[i].Count; ++k) {
                    if (results[i].Points[k].Separation < least) {
                        least = results[i].Points[k].Separation;
                        deepest = i;
                    }
                    points[count++] = results[i].Points[k];
                }
            }
            RbContactResult merged;
            merged.Normal = results[deepest].Normal;
            RbReduceContactPoints(points, count, merged.Normal, &merged);
            const uint64_t key = geometryKey | TerrainKeyBit | MergedTriangles;
            if (RbManifold* m = NewManifold(key, merged, body, nullptr, code, g->MaterialIndex, 0, FindPrevious(key))) {
                m->Triangle = triangles[deepest];
            }
        }
    }
}

void RbStepper::KeepUndetected() {
    // The manifolds of pairs neither of whose bodies moved stand as they were, in place; the
    // slots of the others the new list did not take are freed.
    RbManifold* const pool = ManifoldPool.GetData();
    const RbGrowArray<int32_t>& old = ManifoldLists[Current];
    for (int32_t i = 0; i < old.GetCount(); ++i) {
        RbManifold& m = pool[old[i]];
        if (m.Slice == SliceNumber) {
            continue;  // detected afresh
        }
        bool keep = IsGathered(m.BodyA) && (m.BodyB == nullptr || IsGathered(m.BodyB));
        if (keep) {
            const RbStepBody& a = Work[m.BodyA->StepIndex];
            const bool bProcessed = m.BodyB != nullptr && Work[m.BodyB->StepIndex].Processed;
            keep = !a.Processed && !bProcessed;  // else gone
        }
        if (!keep || !ListManifold(&m)) {
            int32_t* slot = FreeManifolds.AppendUninitialised();
            if (slot != nullptr) {
                *slot = old[i];
            }
            continue;
        }
        m.SolverA = m.BodyA->StepIndex;
        m.SolverB = m.BodyB != nullptr ? m.BodyB->StepIndex : 0;
        m.WasTouching = m.Touching;
        m.PendingImpulse = 0.0f;
        for (RbContactAnchor& anchor : m.Anchors) {
            anchor.PriorRelativeVelocity = 0.0f;
        }
    }
    Current ^= 1;
    PreviousKeys.Clear();
    const RbGrowArray<int32_t>& list = ManifoldLists[Current];
    for (int32_t i = 0; i < list.GetCount(); ++i) {
        KeyIndex* entry = PreviousKeys.Append();
        if (entry == nullptr) {
            break;
        }
        entry->Key = pool[list[i]].Key;
        entry->Index = i;
    }
    std::sort(PreviousKeys.GetData(), PreviousKeys.GetData() + PreviousKeys.GetCount(),
              [](const KeyIndex& x, const KeyIndex& y) { return x.Key < y.Key; });
}
