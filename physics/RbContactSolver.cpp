// Soft-step contact constraints: preparation, warm starting, solving and restitution.
#include "physics/RbContactSolver.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>

namespace {

// Plain comparisons: the library calls behind std::fmin and std::fmax cost more than the
// NaN handling they add, and no NaN reaches these.
inline float Min(float a, float b) { return a < b ? a : b; }
inline float Max(float a, float b) { return a > b ? a : b; }

constexpr float TwoPi = 6.28318530718f;

inline void Axpy(RbVector& y, const RbVector& x, float s) {
    y.x += x.x * s;
    y.y += x.y * s;
    y.z += x.z * s;
}

// Effective mass of a constraint row with angular parts ra (of A) and rb (of B).
float RowMass(const RbSolverBody& a, const RbSolverBody& b, const RbVector& ra, const RbVector& ira, const RbVector& rb,
              const RbVector& irb) {
    const float k = a.InvMass + b.InvMass + RbDot(ra, ira) + RbDot(rb, irb);
    return k > 0.0f && std::isfinite(k) ? 1.0f / k : 0.0f;
}

inline float RowVelocity(const RbSolverBody& a, const RbSolverBody& b, const RbVector& dir, const RbVector& ra,
                         const RbVector& rb) {
    return RbDot(dir, RbSub(b.V, a.V)) + RbDot(b.W, rb) - RbDot(a.W, ra);
}

inline void ApplyRow(RbSolverBody& a, RbSolverBody& b, const RbVector& dir, const RbVector& ira, const RbVector& irb,
                     float impulse) {
    Axpy(a.V, dir, -impulse * a.InvMass);
    Axpy(a.W, ira, -impulse);
    Axpy(b.V, dir, impulse * b.InvMass);
    Axpy(b.W, irb, impulse);
}

}  // namespace

RbSoftness RbMakeSoft(float hertz, float dampingRatio, float h) {
    if (hertz == 0.0f) {
        return {0.0f, 1.0f, 0.0f};
    }
    const float omega = TwoPi * hertz;
    const float a1 = 2.0f * dampingRatio + h * omega;
    const float a2 = h * omega * a1;
    const float a3 = 1.0f / (1.0f + a2);
    return {omega / a1, a2 * a3, a3};
}

void RbPrepareContact(RbManifold& manifold, RbSolverBody* bodies, const RbVector* positions) {
    RbSolverBody& a = bodies[manifold.SolverA];
    RbSolverBody& b = bodies[manifold.SolverB];
    a.Touching = 1;
    b.Touching = 1;
    const RbVector& pa = positions[manifold.SolverA];
    const RbVector& pb = positions[manifold.SolverB];
    const RbVector n = manifold.Normal;
    RbVector centre;
    for (int32_t i = 0; i < manifold.PointCount; ++i) {
        RbContactPoint& cp = manifold.Points[i];
        RbContactAnchor& anchor = manifold.Anchors[i];
        const RbVector ra = RbSub(anchor.Point, pa);
        const RbVector rb = RbSub(anchor.Point, pb);
        SetXyz(cp.RnA, RbCross(ra, n));
        SetXyz(cp.RnB, RbCross(rb, n));
        SetXyz(cp.IRnA, RbTransform(cp.RnA, a.InvI));
        SetXyz(cp.IRnB, RbTransform(cp.RnB, b.InvI));
        cp.NormalMass() = RowMass(a, b, cp.RnA, cp.IRnA, cp.RnB, cp.IRnB);
        anchor.MeasuredVelocity = RowVelocity(a, b, n, cp.RnA, cp.RnB);
        anchor.RelativeVelocity = Min(anchor.MeasuredVelocity, anchor.PriorRelativeVelocity);
        cp.MaxNormalImpulse() = 0.0f;
        anchor.RestImpulse = 0.0f;
        centre = RbAdd(centre, anchor.Point);
    }
    RbFrictionPatch& patch = manifold.Patch;
    centre = RbScale(centre, manifold.PointCount > 0 ? 1.0f / static_cast<float>(manifold.PointCount) : 0.0f);
    const RbVector ra = RbSub(centre, pa);
    const RbVector rb = RbSub(centre, pb);
    const RbVector tangents[2] = {manifold.Tangent1, manifold.Tangent2};
    for (int k = 0; k < 2; ++k) {
        SetXyz(patch.RtA[k], RbCross(ra, tangents[k]));
        SetXyz(patch.RtB[k], RbCross(rb, tangents[k]));
        SetXyz(patch.IRtA[k], RbTransform(patch.RtA[k], a.InvI));
        patch.IRtB[k] = RbTransform(patch.RtB[k], b.InvI);
        patch.TangentMass(k) = RowMass(a, b, patch.RtA[k], patch.IRtA[k], patch.RtB[k], patch.IRtB[k]);
    }
    SetXyz(patch.ITwistA, RbTransform(n, a.InvI));
    patch.ITwistB = RbTransform(n, b.InvI);
    const float k = RbDot(n, patch.ITwistA) + RbDot(n, patch.ITwistB);
    patch.TwistMass() = k > 0.0f && std::isfinite(k) ? 1.0f / k : 0.0f;
    float radius = 0.0f;
    for (int32_t i = 0; i < manifold.PointCount; ++i) {
        radius += RbLength(RbSub(manifold.Anchors[i].Point, centre));
    }
    patch.Radius() = manifold.PointCount > 0 ? radius / static_cast<float>(manifold.PointCount) : 0.0f;
}

namespace {

// Four-float lanes (x, y, z and the carried fourth) for the solver's inner loop: a row's
// velocity is one lane-wise expression and one sum of three lanes, an impulse four lane-wise
// updates, instead of a dozen scalar products each. Lane 3 is never summed.
typedef float Lanes __attribute__((vector_size(16)));

inline Lanes Load(const RbVector& v) {
    Lanes r;
    std::memcpy(&r, &v, sizeof(r));
    return r;
}

// The 3-vector alone, the fourth lane cleared (a contact point's vectors carry its scalars
// there): what an impulse adds to a body's velocities then leaves its fourth lanes as they were.
inline Lanes LoadXyz(const RbVector& v) { return _mm_and_ps(Load(v), _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1))); }

inline void Store(RbVector& v, Lanes r) { std::memcpy(static_cast<void*>(&v), &r, sizeof(r)); }

inline float Sum3(Lanes v) { return v[0] + v[1] + v[2]; }

struct PairLanes {
    Lanes VA, WA, VB, WB;
    float MA, MB;

    PairLanes(const RbSolverBody& a, const RbSolverBody& b)
        : VA(Load(a.V)), WA(Load(a.W)), VB(Load(b.V)), WB(Load(b.W)), MA(a.InvMass), MB(b.InvMass) {}
    void StoreTo(RbSolverBody& a, RbSolverBody& b) const {
        Store(a.V, VA);
        Store(a.W, WA);
        Store(b.V, VB);
        Store(b.W, WB);
    }

    float Velocity(Lanes dir, Lanes ra, Lanes rb) const { return Sum3(dir * (VB - VA) + WB * rb - WA * ra); }
    void Apply(Lanes dir, Lanes ira, Lanes irb, float impulse) {
        VA -= dir * (impulse * MA);
        WA -= ira * impulse;
        VB += dir * (impulse * MB);
        WB += irb * impulse;
    }
};

}  // namespace

void RbWarmStartContacts(RbManifold* manifolds, const int32_t* list, int32_t count, RbSolverBody* bodies) {
    for (int32_t m = 0; m < count; ++m) {
        RbManifold& manifold = manifolds[list[m]];
        if (!manifold.Solve) {
            continue;
        }
        RbSolverBody& a = bodies[manifold.SolverA];
        RbSolverBody& b = bodies[manifold.SolverB];
        PairLanes p(a, b);
        const Lanes n = Load(manifold.Normal);
        for (int32_t i = 0; i < manifold.PointCount; ++i) {
            const RbContactPoint& cp = manifold.Points[i];
            p.Apply(n, LoadXyz(cp.IRnA), LoadXyz(cp.IRnB), cp.NormalImpulse());
        }
        const RbFrictionPatch& patch = manifold.Patch;
        p.Apply(Load(manifold.Tangent1), LoadXyz(patch.IRtA[0]), Load(patch.IRtB[0]), patch.Impulse(0));
        p.Apply(Load(manifold.Tangent2), LoadXyz(patch.IRtA[1]), Load(patch.IRtB[1]), patch.Impulse(1));
        p.WA -= LoadXyz(patch.ITwistA) * patch.TwistImpulse();
        p.WB += Load(patch.ITwistB) * patch.TwistImpulse();
        p.StoreTo(a, b);
    }
}

namespace {

// What a pass keeps of one manifold while it works on it: the bodies' velocities in lanes and
// the normal row's inputs that stay fixed over the points.
struct ManifoldRows {
    RbManifold* M;
    RbSolverBody* A;
    RbSolverBody* B;
    PairLanes P;
    const RbSoftness* Soft;
    Lanes N;
    Lanes DRA, DRB;
    float DN;
    float TotalNormal = 0.0f;

    ManifoldRows(RbManifold& manifold, RbSolverBody* bodies, const RbSolverSettings& settings)
        : M(&manifold),
          A(&bodies[manifold.SolverA]),
          B(&bodies[manifold.SolverB]),
          P(*A, *B),
          Soft((A->InvMass == 0.0f || B->InvMass == 0.0f) ? &settings.Static : &settings.Contact),
          N(Load(manifold.Normal)),
          DRA(Load(A->DR)),
          DRB(Load(B->DR)),
          // The bodies' motion since the slice began, along the normal.
          DN(Sum3(N * (Load(B->DP) - Load(A->DP)))) {}
};

// The normal row of point i; adds its accumulated impulse to the manifold's load, which
// bounds friction.
template <bool UseBias>
inline void SolveNormalPoint(ManifoldRows& r, int32_t i, const RbSolverSettings& settings) {
    RbContactPoint& cp = r.M->Points[i];
    // The vectors are loaded before the point's scalars are stored into their fourth lanes: a
    // load over a store still on its way to the cache waits for it (a tenth of the pass).
    const Lanes rna = Load(cp.RnA);
    const Lanes rnb = Load(cp.RnB);
    const Lanes irna = LoadXyz(cp.IRnA);
    const Lanes irnb = LoadXyz(cp.IRnB);
    const float s = cp.Separation() + r.DN + Sum3(r.DRB * rnb - r.DRA * rna);
    float bias = 0.0f;
    float massScale = 1.0f;
    float impulseScale = 0.0f;
    if (s > 0.0f) {
        bias = s * settings.InverseH;  // speculative: close the gap, no more
    } else if (UseBias) {
        bias = Max(r.Soft->BiasRate * s, -settings.MaxPushVelocity);
        massScale = r.Soft->MassScale;
        impulseScale = r.Soft->ImpulseScale;
    }
    const float vn = r.P.Velocity(r.N, rna, rnb);
    const float impulse = -cp.NormalMass() * massScale * (vn + bias) - impulseScale * cp.NormalImpulse();
    const float total = Max(cp.NormalImpulse() + impulse, 0.0f);
    const float applied = total - cp.NormalImpulse();
    cp.NormalImpulse() = total;
    cp.MaxNormalImpulse() = Max(cp.MaxNormalImpulse(), applied);
    r.TotalNormal += total;
    r.P.Apply(r.N, irna, irnb, applied);
}

// The friction patch: two tangent rows inside Coulomb's cone and the twist row, all bounded by
// the manifold's normal load.
void SolveFriction(RbManifold& manifold, PairLanes& p, float totalNormal) {
    RbFrictionPatch& patch = manifold.Patch;
    const Lanes n = Load(manifold.Normal);
    const Lanes t1 = Load(manifold.Tangent1);
    const Lanes t2 = Load(manifold.Tangent2);
    const float v1 = p.Velocity(t1, Load(patch.RtA[0]), Load(patch.RtB[0]));
    const float v2 = p.Velocity(t2, Load(patch.RtA[1]), Load(patch.RtB[1]));
    float j1 = patch.Impulse(0) - patch.TangentMass(0) * v1;
    float j2 = patch.Impulse(1) - patch.TangentMass(1) * v2;
    // Coulomb's cone, as a circle of radius μ·λn in the tangent plane.
    const float limit = manifold.Friction * totalNormal;
    const float sq = j1 * j1 + j2 * j2;
    if (sq > limit * limit) {
        const float scale = sq > 0.0f ? limit / std::sqrt(sq) : 0.0f;
        j1 *= scale;
        j2 *= scale;
    }
    p.Apply(t1, LoadXyz(patch.IRtA[0]), Load(patch.IRtB[0]), j1 - patch.Impulse(0));
    p.Apply(t2, LoadXyz(patch.IRtA[1]), Load(patch.IRtB[1]), j2 - patch.Impulse(1));
    patch.Impulse(0) = j1;
    patch.Impulse(1) = j2;
    const float twistLimit = limit * patch.Radius();
    const float spin = Sum3(n * (p.WB - p.WA));
    const float twist = Max(-twistLimit, Min(patch.TwistImpulse() - patch.TwistMass() * spin, twistLimit));
    const float dt = twist - patch.TwistImpulse();
    p.WA -= LoadXyz(patch.ITwistA) * dt;
    p.WB += Load(patch.ITwistB) * dt;
    patch.TwistImpulse() = twist;
}

inline void FinishManifold(ManifoldRows& r, bool useBias) {
    if (!useBias) {
        r.M->Impulse += r.TotalNormal;  // what the substep applied, once settled
    }
    if (r.M->Friction != 0.0f) {
        SolveFriction(*r.M, r.P, r.TotalNormal);
    }
    r.P.StoreTo(*r.A, *r.B);
}

// Two manifolds that share no moving body, point by point side by side: each point's rows
// wait on the one before through the bodies' velocities, so one manifold alone leaves the
// processor idle; the other's chain fills the gaps. Neither reads what the other writes (a
// body without mass is written back as it was), so this is the work of one after the other.
template <bool UseBias>
void SolveTwo(RbManifold& first, RbManifold& second, RbSolverBody* bodies, const RbSolverSettings& settings) {
    ManifoldRows r0(first, bodies, settings);
    ManifoldRows r1(second, bodies, settings);
    const int32_t c0 = first.PointCount;
    const int32_t c1 = second.PointCount;
    const int32_t most = c0 > c1 ? c0 : c1;
    for (int32_t i = 0; i < most; ++i) {
        if (i < c0) {
            SolveNormalPoint<UseBias>(r0, i, settings);
        }
        if (i < c1) {
            SolveNormalPoint<UseBias>(r1, i, settings);
        }
    }
    FinishManifold(r0, UseBias);
    FinishManifold(r1, UseBias);
}

template <bool UseBias>
void SolveOne(RbManifold& manifold, RbSolverBody* bodies, const RbSolverSettings& settings) {
    ManifoldRows r(manifold, bodies, settings);
    for (int32_t i = 0; i < manifold.PointCount; ++i) {
        SolveNormalPoint<UseBias>(r, i, settings);
    }
    FinishManifold(r, UseBias);
}

template <bool UseBias>
void SolveScheduled(RbManifold* manifolds, const int32_t* order, int32_t orderCount, RbSolverBody* bodies,
                    const RbSolverSettings& settings) {
    for (int32_t k = 0; k + 1 < orderCount; k += 2) {
        const int32_t first = order[k];
        const int32_t second = order[k + 1];
        if (second < 0) {
            SolveOne<UseBias>(manifolds[first], bodies, settings);
        } else {
            SolveTwo<UseBias>(manifolds[first], manifolds[second], bodies, settings);
        }
    }
}

}  // namespace

int32_t RbScheduleContacts(const RbManifold* manifolds, const int32_t* list, int32_t count, const RbSolverBody* bodies,
                           int32_t bodyCount, int32_t* bodyWaves, int32_t* manifoldWaves, int32_t* waveStarts,
                           int32_t* order) {
    // A manifold's wave is the first after the waves of the earlier manifolds of its moving
    // bodies, so every body meets its manifolds in list order; within a wave no two share a
    // moving body.
    for (int32_t b = 0; b < bodyCount; ++b) {
        bodyWaves[b] = 0;
    }
    int32_t waves = 0;
    for (int32_t m = 0; m < count; ++m) {
        const RbManifold& manifold = manifolds[list[m]];
        manifoldWaves[m] = -1;
        if (!manifold.Solve) {
            continue;
        }
        const int32_t a = manifold.SolverA;
        const int32_t b = manifold.SolverB;
        const bool movesA = bodies[a].InvMass != 0.0f;
        const bool movesB = bodies[b].InvMass != 0.0f;
        int32_t wave = movesA ? bodyWaves[a] : 0;
        if (movesB && bodyWaves[b] > wave) {
            wave = bodyWaves[b];
        }
        manifoldWaves[m] = wave;
        if (movesA) {
            bodyWaves[a] = wave + 1;
        }
        if (movesB) {
            bodyWaves[b] = wave + 1;
        }
        if (wave >= waves) {
            waves = wave + 1;
        }
    }
    // Counting sort by wave, each wave's size rounded up to an even count.
    for (int32_t w = 0; w <= waves; ++w) {
        waveStarts[w] = 0;
    }
    for (int32_t m = 0; m < count; ++m) {
        if (manifoldWaves[m] >= 0) {
            ++waveStarts[manifoldWaves[m] + 1];
        }
    }
    int32_t total = 0;
    for (int32_t w = 1; w <= waves; ++w) {
        const int32_t size = waveStarts[w];
        waveStarts[w] = total;
        total += (size + 1) & ~1;
        if ((size & 1) != 0) {
            order[total - 1] = -1;
        }
    }
    for (int32_t m = 0; m < count; ++m) {
        if (manifoldWaves[m] >= 0) {
            order[waveStarts[manifoldWaves[m] + 1]++] = list[m];
        }
    }
    return total;
}

void RbSolveContacts(RbManifold* manifolds, const int32_t* order, int32_t orderCount, bool paired,
                     RbSolverBody* bodies, const RbSolverSettings& settings, bool useBias) {
    if (!paired) {
        for (int32_t m = 0; m < orderCount; ++m) {
            RbManifold& manifold = manifolds[order[m]];
            if (!manifold.Solve) {
                continue;
            }
            if (useBias) {
                SolveOne<true>(manifold, bodies, settings);
            } else {
                SolveOne<false>(manifold, bodies, settings);
            }
        }
    } else if (useBias) {
        SolveScheduled<true>(manifolds, order, orderCount, bodies, settings);
    } else {
        SolveScheduled<false>(manifolds, order, orderCount, bodies, settings);
    }
}

void RbApplyRestitution(RbManifold* manifolds, const int32_t* list, int32_t count, RbSolverBody* bodies,
                        const RbVector* positions, const RbSolverSettings& settings) {
    // The bounce of a manifold acts at the centre of its hitting points with their mean
    // approach speed: solved point by point, the first point of a flat face would take the
    // whole bounce and set the body spinning. Only a contact that was not touching before
    // bounces; touching contacts take part with a target of no approach, so a bounce passes
    // through a resting contact instead of pushing a body into the ground (a box hit from
    // above does not sink, nor jump off the ground).
    for (int32_t m = 0; m < count; ++m) {
        RbManifold& manifold = manifolds[list[m]];
        if (!manifold.Solve) {
            continue;
        }
        bool pushed = false;
        bool touching = false;
        for (int32_t i = 0; i < manifold.PointCount; ++i) {
            pushed = pushed || manifold.Points[i].MaxNormalImpulse() > 0.0f;
            touching = touching || manifold.Points[i].Separation() <= settings.LinearSlop;
        }
        const bool bounces = pushed && manifold.Restitution > 0.0f && !manifold.WasTouching;
        if (!bounces && !touching) {
            continue;
        }
        RbSolverBody& a = bodies[manifold.SolverA];
        RbSolverBody& b = bodies[manifold.SolverB];
        if (!bounces) {
            // Point by point, so the contact also takes up the turn a bounce next to it gives.
            for (int32_t i = 0; i < manifold.PointCount; ++i) {
                const RbContactPoint& cp = manifold.Points[i];
                RbContactAnchor& anchor = manifold.Anchors[i];
                const float vn = RowVelocity(a, b, manifold.Normal, cp.RnA, cp.RnB);
                const float total = Max(anchor.RestImpulse - cp.NormalMass() * vn, 0.0f);
                const float applied = total - anchor.RestImpulse;
                anchor.RestImpulse = total;
                manifold.BounceImpulse += applied;
                ApplyRow(a, b, manifold.Normal, cp.IRnA, cp.IRnB, applied);
            }
            continue;
        }
        RbVector centre;
        float approach = 0.0f;
        int32_t hitting = 0;
        for (int32_t i = 0; i < manifold.PointCount; ++i) {
            const RbContactAnchor& anchor = manifold.Anchors[i];
            if (anchor.RelativeVelocity > -settings.RestitutionThreshold) {
                continue;
            }
            centre = RbAdd(centre, anchor.Point);
            approach += anchor.RelativeVelocity;
            ++hitting;
        }
        if (hitting == 0) {
            continue;
        }
        const float share = 1.0f / static_cast<float>(hitting);
        centre = RbScale(centre, share);
        const float target = -manifold.Restitution * approach * share;
        const RbVector& n = manifold.Normal;
        const RbVector rnA = RbCross(RbSub(centre, positions[manifold.SolverA]), n);
        const RbVector rnB = RbCross(RbSub(centre, positions[manifold.SolverB]), n);
        const RbVector irnA = RbTransform(rnA, bodies[manifold.SolverA].InvI);
        const RbVector irnB = RbTransform(rnB, bodies[manifold.SolverB].InvI);
        const float mass = RowMass(a, b, rnA, irnA, rnB, irnB);
        const float vn = RowVelocity(a, b, n, rnA, rnB);
        const float impulse = mass * (target - vn);
        const float total = Max(manifold.BounceImpulse + impulse, 0.0f);
        const float applied = total - manifold.BounceImpulse;
        manifold.BounceImpulse = total;
        ApplyRow(a, b, n, irnA, irnB, applied);
    }
}

void RbMeasureContacts(RbManifold* manifolds, int32_t count, const RbSolverBody* bodies, float* separations,
                       float* velocities) {
    for (int32_t m = 0; m < count; ++m) {
        const RbManifold& manifold = manifolds[m];
        const RbSolverBody& a = bodies[manifold.SolverA];
        const RbSolverBody& b = bodies[manifold.SolverB];
        const float dn = RbDot(manifold.Normal, RbSub(b.DP, a.DP));
        float gap = 1e30f;
        float closing = 1e30f;
        for (int32_t i = 0; i < manifold.PointCount; ++i) {
            const RbContactPoint& cp = manifold.Points[i];
            gap = Min(gap, cp.Separation() + dn + RbDot(b.DR, cp.RnB) - RbDot(a.DR, cp.RnA));
            closing = Min(closing, RowVelocity(a, b, manifold.Normal, cp.RnA, cp.RnB));
        }
        separations[m] = gap;
        velocities[m] = closing;
    }
}
