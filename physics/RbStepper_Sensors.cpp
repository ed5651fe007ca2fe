// The step's terrain queries (with their reuse) and the sensors' line casts.
#include "physics/RbStepper.h"

#include "physics/RbSimulator.h"
#include "physics/RbStepShared.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cmath>
#include <initializer_list>
#include <limits>

using namespace RbStep;

namespace {

constexpr float Infinity = std::numeric_limits<float>::infinity();

// A terrain triangle's bounds, worked out once per terrain generation; a record without
// corners gets an empty box, which meets no box.
template <class Info>
void KeepBounds(Info& info, uint32_t generation, const RbTerrainTriangle& triangle, const RbVector* vertices) {
    if (info.Generation == generation) {
        return;
    }
    info.Generation = generation;
    RbVector p0, p1, p2;
    RbVector lo = RbVec(Infinity, Infinity, Infinity);
    RbVector hi = RbVec(-Infinity, -Infinity, -Infinity);
    if (TriangleCorners(triangle, vertices, &p0, &p1, &p2)) {
        lo = MinV(MinV(p0, p1), p2);
        hi = MaxV(MaxV(p0, p1), p2);
    }
    info.Lower[0] = lo.x;
    info.Lower[1] = lo.y;
    info.Lower[2] = lo.z;
    info.Upper[0] = hi.x;
    info.Upper[1] = hi.y;
    info.Upper[2] = hi.z;
}
constexpr float HullCastSlack = 0.05f;

}  // namespace

void RbStepper::QueryTerrain() {
    const RbTerrainQueryCallback query = Simulator->GetTerrainQueryCallback();
    if (query == nullptr) {
        TerrainIndices.Clear();
        TerrainLive = 0;
        return;
    }
    // A reused answer stays where it lies and fresh ones go at the end; when the stale ones
    // outgrow the live ones (and a floor), the slice moves the reused answers into a fresh
    // list (last slice's becomes the cache they are copied from).
    const bool moving = TerrainIndices.GetCount() - TerrainLive > std::max(TerrainLive, MinStaleCandidates);
    if (moving) {
        TerrainCache.Swap(TerrainIndices);
        TerrainIndices.Clear();
    }
    int32_t live = 0;
    // A terrain said to have changed is asked again by every body.
    const uint64_t revision = Simulator->GetTerrainRevision().Value();
    const bool terrainChanged = revision != AnsweredRevision;
    AnsweredRevision = revision;
    for (int32_t i = 1; i < Work.GetCount(); ++i) {
        RbStepBody& work = Work[i];
        RbBody& body = *work.Body;
        RbVector lower;
        RbVector upper;
        if (!TerrainBox(work, &lower, &upper)) {
            continue;
        }
        work.TerrainQueried = 1;
        if (!(query == CachedQuery && !terrainChanged && ReuseTerrainAnswer(work, lower, upper, moving))) {
            const TerrainAnswer answer = AskTerrain(query, body, lower, upper);
            if (answer.Candidates == nullptr || answer.Triangles == nullptr || answer.Vertices == nullptr ||
                answer.CandidateCount <= 0 || answer.TriangleCount <= 0) {
                continue;
            }
            KeepCandidates(work, answer);
            CachedQuery = query;
        }
        live += work.TerrainCount;
    }
    TerrainLive = live;
}

bool RbStepper::TerrainBox(const RbStepBody& work, RbVector* lower, RbVector* upper) const {
    const RbBody& body = *work.Body;
    const RbCollisionTable& table = *Simulator->GetCollisionTable();
    if (table.Get(body.CollisionGroup, RbCollisionTable::TerrainGroup) == RbCollisionTable::PassThrough) {
        return false;
    }
    const bool contacts = work.Rigid != nullptr && work.Processed && body.GeometryCount > 0;
    const bool sensors = body.Sensors != nullptr && (work.Processed || work.Kinematic != nullptr);
    if (!contacts && !sensors) {
        return false;
    }
    BoxBounds(body, work.Rotation, work.Position, lower, upper);
    const RbVector m = RbVec(work.Margin, work.Margin, work.Margin);
    *lower = RbSub(*lower, m);
    *upper = RbAdd(*upper, m);
    return RbIsFinite(*lower) && RbIsFinite(*upper);
}

bool RbStepper::ReuseTerrainAnswer(RbStepBody& work, const RbVector& lower, const RbVector& upper, bool moving) {
    RbBody& body = *work.Body;
    // The terrain is static: while the box stays inside the widened box of the last query
    // (made in the previous slice), its triangles are still the candidates.
    if (!(body.TerrainSlice == SliceNumber - 1 && body.TerrainSlice != 0 && lower.x >= body.TerrainLower.x &&
          lower.y >= body.TerrainLower.y && lower.z >= body.TerrainLower.z && upper.x <= body.TerrainUpper.x &&
          upper.y <= body.TerrainUpper.y && upper.z <= body.TerrainUpper.z)) {
        return false;
    }
    if (moving) {
        const int32_t first = TerrainIndices.GetCount();
        body.TerrainCount = TerrainIndices.AppendRange(TerrainCache.GetData() + body.TerrainFirst, body.TerrainCount);
        body.TerrainFirst = first;
    }
    work.TerrainFirst = body.TerrainFirst;
    work.TerrainCount = body.TerrainCount;
    work.TerrainTop = body.TerrainTop;
    work.Triangles = body.TerrainTriangles;
    work.Vertices = body.TerrainVertices;
    body.TerrainSlice = SliceNumber;
    return true;
}

RbStepper::TerrainAnswer RbStepper::AskTerrain(RbTerrainQueryCallback query, RbBody& body, const RbVector& lower,
                                               const RbVector& upper) {
    TerrainAnswer answer;
    auto ask = [&](float reach) {
        answer.Lower = RbSub(lower, RbVec(reach, reach, reach));
        answer.Upper = RbAdd(upper, RbVec(reach, reach, reach));
        query(answer.Lower, answer.Upper, answer.Candidates, answer.Triangles, answer.Vertices, answer.CandidateCount,
              answer.TriangleCount, &body);
    };
    // The wide box's list is cut at MaxTerrainCandidates, so on a dense terrain it could
    // lose the triangles under the body: a long one is asked for again, narrow, and the
    // body keeps asking narrow until an answer is short enough for the wide box to fit.
    if (body.TerrainNarrow) {
        ask(NarrowTerrainReach);
        body.TerrainNarrow = answer.CandidateCount >= MaxTerrainCandidates / 8;
    } else {
        ask(TerrainReach);
        if (answer.CandidateCount > MaxTerrainCandidates / 2) {
            ask(NarrowTerrainReach);
            body.TerrainNarrow = true;
        }
    }
    body.TerrainSlice = SliceNumber;
    body.TerrainLower = answer.Lower;
    body.TerrainUpper = answer.Upper;
    body.TerrainFirst = TerrainIndices.GetCount();
    body.TerrainCount = 0;
    body.TerrainTriangles = nullptr;
    body.TerrainVertices = nullptr;
    return answer;
}

void RbStepper::KeepTriangleBounds(const TerrainAnswer& answer) {
    while (TriangleInfos.GetCount() < answer.TriangleCount) {
        if (TriangleInfos.Append() == nullptr) {
            break;
        }
    }
    if (++QueryNumber == 0) {
        for (int32_t t = 0; t < TriangleInfos.GetCount(); ++t) {
            TriangleInfos[t].Query = 0;
        }
        QueryNumber = 1;
    }
    // Bounds computed for other arrays, or before the terrain changed, are stale.
    const RbRevisionKey key{answer.Triangles, static_cast<size_t>(answer.TriangleCount),
                            Simulator->GetTerrainRevision().Value()};
    if (key != BoundsKey || answer.Vertices != BoundsVertices || TerrainGeneration == 0) {
        BoundsKey = key;
        BoundsVertices = answer.Vertices;
        if (++TerrainGeneration == 0) {
            for (int32_t t = 0; t < TriangleInfos.GetCount(); ++t) {
                TriangleInfos[t].Generation = 0;
            }
            TerrainGeneration = 1;
        }
    }
}

void RbStepper::KeepCandidates(RbStepBody& work, const TerrainAnswer& answer) {
    RbBody& body = *work.Body;
    // A list longer than the work array is cut; indices outside the triangle array, and
    // records with an index below 0, are dropped; a triangle listed by several grid cells
    // is kept once; triangles whose bounds miss the box are dropped.
    KeepTriangleBounds(answer);
    // Indices at or beyond this are outside the triangle array (or had no room for a record).
    const uint32_t limit = static_cast<uint32_t>(std::min(answer.TriangleCount, TriangleInfos.GetCount()));
    TriangleInfo* const infos = TriangleInfos.GetData();
    const uint32_t number = QueryNumber;
    const uint32_t generation = TerrainGeneration;
    const RbTerrainTriangle* const triangles = answer.Triangles;
    const RbVector* const vertices = answer.Vertices;
    work.TerrainFirst = TerrainIndices.GetCount();
    float top = -Infinity;
    const int32_t taken = std::min(answer.CandidateCount, MaxTerrainCandidates);
    // BoxesTouch on the record's bounds, two loads of four: lower x, y, z against the box's
    // upper ones, and the box's lower ones against upper x, y, z.
    const __m128 boxUpper = _mm_setr_ps(answer.Upper.x, answer.Upper.y, answer.Upper.z, 0.0f);
    const __m128 boxLower = _mm_setr_ps(0.0f, answer.Lower.x, answer.Lower.y, answer.Lower.z);
    for (int32_t c = 0; c < taken; ++c) {
        const int32_t t = answer.Candidates[c];
        if (static_cast<uint32_t>(t) >= limit) {
            continue;  // below 0 or past the array
        }
        TriangleInfo& info = infos[t];
        KeepBounds(info, generation, triangles[t], vertices);
        // Lower[0..2] and Upper[0], then Lower[2] and Upper[0..2], within the record.
        static_assert(offsetof(TriangleInfo, Lower) == 8 && offsetof(TriangleInfo, Upper) == 20 &&
                      sizeof(TriangleInfo) == 32);
        const float* bounds = reinterpret_cast<const float*>(&info) + 2;
        const int below = _mm_movemask_ps(_mm_cmple_ps(_mm_loadu_ps(bounds), boxUpper));
        const int above = _mm_movemask_ps(_mm_cmple_ps(boxLower, _mm_loadu_ps(bounds + 2)));
        if ((below & (above >> 1) & 7) != 7) {
            continue;
        }
        // A triangle listed twice is kept once. Only kept ones need the stamp: a repeat
        // has the same bounds, so it misses the box whenever its first listing did.
        if (info.Query == number) {
            continue;
        }
        info.Query = number;
        RbTerrainCandidate* slot = TerrainIndices.AppendUninitialised();
        if (slot == nullptr) {
            break;
        }
        slot->Index = t;
        slot->Lower = RbVec(info.Lower[0], info.Lower[1], info.Lower[2]);
        slot->Upper = RbVec(info.Upper[0], info.Upper[1], info.Upper[2]);
        top = Max(info.Upper[2], top);  // a NaN top is passed over (it meets no box)
    }
    work.TerrainCount = TerrainIndices.GetCount() - work.TerrainFirst;
    work.TerrainTop = top;
    work.Triangles = triangles;
    work.Vertices = vertices;
    body.TerrainCount = work.TerrainCount;
    body.TerrainTop = top;
    body.TerrainTriangles = triangles;
    body.TerrainVertices = vertices;
}

void RbStepper::CastSensors() {
    const RbCollisionTable& table = *Simulator->GetCollisionTable();
    bool casting = false;  // a body casts this slice
    for (int32_t i = 1; i < Work.GetCount(); ++i) {
        RbStepBody& work = Work[i];
        if (work.Body->Sensors == nullptr || !(work.Processed || work.Kinematic != nullptr)) {
            continue;  // a resting body's sensors keep their last results
        }
        casting = true;
        const bool seesTerrain =
            table.Get(work.Body->CollisionGroup, RbCollisionTable::TerrainGroup) != RbCollisionTable::PassThrough;
        // The lines that meet the terrain go against its candidates four at a time: each
        // line still meets the candidates in their order, so its nearest hit is the same.
        RbSensor* group[4];
        LineLanes lines;
        ClearLines(&lines);
        int32_t grouped = 0;
        for (RbSensor* sensor = work.Body->Sensors; sensor != nullptr; sensor = sensor->Next) {
            sensor->Depth = 0.0f;
            sensor->Normal = RbVector{};
            sensor->ContactPoint = RbVector{};
            if (!(sensor->Length > 0.0f) || !std::isfinite(sensor->Length)) {
                continue;
            }
            // Kept for the casts against other bodies below.
            sensor->WorldOrigin = RbAdd(RbTransform(sensor->Start, work.Rotation), work.Position);
            sensor->WorldDirection = RbTransform(sensor->Direction, work.Rotation);
            const RbVector end = Madd(sensor->WorldOrigin, sensor->WorldDirection, sensor->Length);
            sensor->WorldLower = MinV(sensor->WorldOrigin, end);
            sensor->WorldUpper = MaxV(sensor->WorldOrigin, end);
            if (!RbIsFinite(sensor->Start) || !RbIsFinite(sensor->WorldOrigin) || !RbIsFinite(sensor->WorldDirection) ||
                !seesTerrain) {
                continue;
            }
            SetLine(&lines, grouped, sensor->WorldLower, sensor->WorldUpper);
            group[grouped++] = sensor;
            if (grouped == 4) {
                CastLinesAtTerrain(work, group, lines);
                ClearLines(&lines);
                grouped = 0;
            }
        }
        if (grouped > 0) {
            CastLinesAtTerrain(work, group, lines);
        }
    }
    // Other bodies: those whose bounds the broad phase pairs with the sensor's body (none to
    // walk the pairs for in a world whose moving bodies carry no sensors, such as a pile).
    if (!casting) {
        return;
    }
    RbBroadPhase& broadPhase = Simulator->GetBroadPhase();
    for (RbPairRecord* pair = broadPhase.Pairs.FirstUsed(); pair != nullptr; pair = broadPhase.Pairs.NextUsed(pair)) {
        if (!IsGathered(pair->First) || !IsGathered(pair->Second)) {
            continue;
        }
        if (table.Get(pair->First->CollisionGroup, pair->Second->CollisionGroup) == RbCollisionTable::PassThrough) {
            continue;
        }
        RbStepBody& first = Work[pair->First->StepIndex];
        RbStepBody& second = Work[pair->Second->StepIndex];
        if (first.Body->Sensors != nullptr && (first.Processed || first.Kinematic != nullptr)) {
            CastSensorsAgainst(first, *second.Body);
        }
        if (second.Body->Sensors != nullptr && (second.Processed || second.Kinematic != nullptr)) {
            CastSensorsAgainst(second, *first.Body);
        }
    }
}

void RbStepper::CastLinesAtTerrain(const RbStepBody& work, RbSensor* const* sensors, const LineLanes& lines) {
    // In locals: the cast is a call, after which members would be read again.
    const RbTerrainCandidate* candidates = TerrainIndices.GetData() + work.TerrainFirst;
    const int32_t candidateCount = work.TerrainCount;
    // The lines' common box across the ground: a candidate that some line touches meets it
    // (an unused lane's NaN is passed over, as it touches nothing), and two comparisons of
    // two lanes pass over the candidates away from the wheels.
    float common[4] = {Infinity, Infinity, -Infinity, -Infinity};
    for (int k = 0; k < 4; ++k) {
        common[0] = lines.Lower[0][k] < common[0] ? lines.Lower[0][k] : common[0];
        common[1] = lines.Lower[1][k] < common[1] ? lines.Lower[1][k] : common[1];
        common[2] = lines.Upper[0][k] > common[2] ? lines.Upper[0][k] : common[2];
        common[3] = lines.Upper[1][k] > common[3] ? lines.Upper[1][k] : common[3];
    }
    const __m128 commonLower = _mm_setr_ps(common[0], common[1], 0.0f, 0.0f);
    const __m128 commonUpper = _mm_setr_ps(common[2], common[3], 0.0f, 0.0f);
    for (int32_t c = 0; c < candidateCount; ++c) {
        const RbTerrainCandidate& candidate = candidates[c];
        const __m128 near = _mm_and_ps(_mm_cmple_ps(_mm_loadu_ps(&candidate.Lower.x), commonUpper),
                                       _mm_cmple_ps(commonLower, _mm_loadu_ps(&candidate.Upper.x)));
        if ((_mm_movemask_ps(near) & 3) != 3) {
            continue;
        }
        int touched = LinesTouched(lines, candidate.Lower, candidate.Upper);
        if (touched == 0) {
            continue;
        }
        RbVector a, b, cc;
        if (!TriangleCorners(work.Triangles[candidate.Index], work.Vertices, &a, &b, &cc)) {
            continue;
        }
        do {
            RbSensor& sensor = *sensors[__builtin_ctz(static_cast<unsigned>(touched))];
            touched &= touched - 1;
            RbRayHit hit;
            if (RbCastTriangle(a, b, cc, sensor.WorldOrigin, sensor.WorldDirection, sensor.Length, &hit)) {
                RecordHit(sensor, sensor.WorldOrigin, sensor.WorldDirection, hit);
            }
        } while (touched != 0);
    }
}

void RbStepper::CastSensorsAgainst(RbStepBody& owner, const RbBody& other) {
    // Geometry by geometry, each hull looked up once for all the lines; every line still meets
    // the geometries in list order, so its nearest hit is the same.
    const RbStepBody& target = Work[other.StepIndex];
    for (const RbGeometry* g = other.Geometries; g != nullptr; g = g->Next) {
        int32_t hull = -2;  // looked up for the first line cast
        for (RbSensor* sensor = owner.Body->Sensors; sensor != nullptr; sensor = sensor->Next) {
            if (!(sensor->Length > 0.0f) || !std::isfinite(sensor->Length)) {
                continue;
            }
            const RbVector& origin = sensor->WorldOrigin;
            const RbVector& direction = sensor->WorldDirection;
            if (hull == -2) {
                hull = HullIndex(g, target);
            }
            if (hull < 0) {
                break;
            }
            // A line that stays clear of the hull's box cannot hit it; the slack covers the
            // rounding of the hull's planes against its corners.
            if (!BoxesOverlap(Hulls[hull].Lower, Hulls[hull].Upper, sensor->WorldLower, sensor->WorldUpper, HullCastSlack)) {
                continue;
            }
            RbRayHit hit;
            if (RbCastHull(Hulls[hull], origin, direction, sensor->Length, &hit)) {
                RecordHit(*sensor, origin, direction, hit);
            }
        }
    }
}
