#include "core/CPBox.h"

#include "core/Geometry.h"
#include "core/Lanes.h"

#include <algorithm>
#include <cmath>


namespace {

// Signs of the half extents for each corner.
constexpr float kCornerSigns[8][3] = {
    {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1},
};

// Face k: the plane through corners (a, b, c) with n = (c − a) × (b − a), and the two triangles
// that cover the face for the ray test.
struct Face {
    int a, b, c;
    int triangles[2][3];
};
constexpr Face kFaces[6] = {
    {0, 1, 2, {{0, 1, 2}, {0, 2, 3}}},  // −z
    {1, 5, 6, {{1, 5, 6}, {1, 2, 6}}},  // +x
    {2, 6, 7, {{2, 6, 7}, {2, 7, 3}}},  // +y
    {3, 7, 4, {{3, 4, 7}, {3, 4, 0}}},  // −x
    {0, 4, 5, {{0, 4, 5}, {0, 5, 1}}},  // −y
    {5, 4, 7, {{4, 5, 6}, {4, 6, 7}}},  // +z
};

constexpr float kMinHalfExtent = 0.001f;

}  // namespace

CPBox::CPBox(const D3DXVECTOR3& centre, const D3DXVECTOR3& halfExtents)
    : Centre(centre), HalfExtents(halfExtents), Min(centre - halfExtents), Max(centre + halfExtents) {
    D3DXMatrixIdentity(&World);
    D3DXMatrixIdentity(&Local);
    D3DXMatrixIdentity(&Transform);
}

namespace {

bool Affine(const D3DXMATRIX& m) { return m._14 == 0.0f && m._24 == 0.0f && m._34 == 0.0f && m._44 == 1.0f; }

// D3DXMatrixIsIdentity without a branch per element: a row is one compare (== as the
// element-wise test: −0 counts as 0, NaN as different).
bool IsIdentity(const D3DXMATRIX& m) {
    const __m128 e0 = _mm_cmpeq_ps(_mm_loadu_ps(m.m[0]), _mm_setr_ps(1.0f, 0.0f, 0.0f, 0.0f));
    const __m128 e1 = _mm_cmpeq_ps(_mm_loadu_ps(m.m[1]), _mm_setr_ps(0.0f, 1.0f, 0.0f, 0.0f));
    const __m128 e2 = _mm_cmpeq_ps(_mm_loadu_ps(m.m[2]), _mm_setr_ps(0.0f, 0.0f, 1.0f, 0.0f));
    const __m128 e3 = _mm_cmpeq_ps(_mm_loadu_ps(m.m[3]), _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f));
    return _mm_movemask_ps(_mm_and_ps(_mm_and_ps(e0, e1), _mm_and_ps(e2, e3))) == 0xF;
}

// The box's world centre and its three scaled axes under an affine World.
void CentreAndAxes(const CPBox& box, D3DXVECTOR3& centre, D3DXVECTOR3 (&axes)[3]) {
    const D3DXMATRIX& m = box.World;
    const D3DXVECTOR4 r = D3DXDetail::RowTimesMatrix(box.Centre.x, box.Centre.y, box.Centre.z, 1.0f, m);
    // Dividing by a w of 1 gives the same floats.
    centre = r.w == 1.0f ? D3DXVECTOR3(r.x, r.y, r.z) : D3DXVECTOR3(r.x / r.w, r.y / r.w, r.z / r.w);
    axes[0] = D3DXVECTOR3(m._11, m._12, m._13) * box.HalfExtents.x;
    axes[1] = D3DXVECTOR3(m._21, m._22, m._23) * box.HalfExtents.y;
    axes[2] = D3DXVECTOR3(m._31, m._32, m._33) * box.HalfExtents.z;
}

// One world axis of the corners' bounds, corner by corner in corner order as the full
// computation takes them (an equal later corner replaces an earlier one).
[[gnu::noinline]] void AxisByCorners(float centre, float a0, float a1, float a2, float& low, float& high) {
    for (int k = 0; k < 8; ++k) {
        const float v = centre + a0 * kCornerSigns[k][0] + a1 * kCornerSigns[k][1] + a2 * kCornerSigns[k][2];
        if (k == 0) {
            low = v;
            high = v;
        } else {
            low = low < v ? low : v;
            high = high > v ? high : v;
        }
    }
}

// The bounds of a box under an affine World without its corners, one world axis per lane:
// corner k is centre + s0·p0 + s1·p1 + s2·p2, summed in that order, the p's being the signed
// scaled axes. Rounding is monotonic, so the lowest corner takes minus the absolute value of
// every term and the highest plus: centre − |p0| − |p1| − |p2| and centre + |p0| + |p1| + |p2|
// are the floats the eight corners give, into min and max. A zero bound (whose sign the
// corners' order decides: boxes standing on z = 0 have one) is found corner by corner.
// Nothing is written, false, when a bound is not finite. Only lanes x, y, z count.
bool SpanInLanes(__m128 centre, __m128 p0, __m128 p1, __m128 p2, D3DXVECTOR3& min, D3DXVECTOR3& max) {
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 a0 = _mm_and_ps(p0, absMask);
    const __m128 a1 = _mm_and_ps(p1, absMask);
    const __m128 a2 = _mm_and_ps(p2, absMask);
    const __m128 low = _mm_sub_ps(_mm_sub_ps(_mm_sub_ps(centre, a0), a1), a2);
    const __m128 high = _mm_add_ps(_mm_add_ps(_mm_add_ps(centre, a0), a1), a2);
    if ((_mm_movemask_ps(_mm_and_ps(FiniteLanes(low), FiniteLanes(high))) & 7) != 7) {
        return false;
    }
    const __m128 zero = _mm_or_ps(_mm_cmpeq_ps(low, _mm_setzero_ps()), _mm_cmpeq_ps(high, _mm_setzero_ps()));
    if ((_mm_movemask_ps(zero) & 7) == 0) {
        StoreXyz(min, low);
        StoreXyz(max, high);
        return true;
    }
    alignas(16) float c[4], q0[4], q1[4], q2[4], lo[4], hi[4];
    _mm_store_ps(c, centre);
    _mm_store_ps(q0, p0);
    _mm_store_ps(q1, p1);
    _mm_store_ps(q2, p2);
    _mm_store_ps(lo, low);
    _mm_store_ps(hi, high);
    for (int k = 0; k < 3; ++k) {
        if (lo[k] == 0.0f || hi[k] == 0.0f) {
            AxisByCorners(c[k], q0[k], q1[k], q2[k], lo[k], hi[k]);
        }
    }
    min = D3DXVECTOR3(lo[0], lo[1], lo[2]);
    max = D3DXVECTOR3(hi[0], hi[1], hi[2]);
    return true;
}

// SpanInLanes of the box of that centre and half extents (lanes x, y, z) under the affine
// World of rows r0..r3: each lane makes the scalar sums in the same order, so the floats are
// those of the corners.
bool BoundsInLanes(__m128 centre, __m128 half, __m128 r0, __m128 r1, __m128 r2, __m128 r3, D3DXVECTOR3& min,
                   D3DXVECTOR3& max) {
    return SpanInLanes(PointTimesRows(centre, r0, r1, r2, r3), _mm_mul_ps(r0, SplatLane<0>(half)),
                       _mm_mul_ps(r1, SplatLane<1>(half)), _mm_mul_ps(r2, SplatLane<2>(half)), min, max);
}

}  // namespace

// m is World. False, with nothing written, when a bound is not finite (a centre that is not
// finite gives such bounds): the corners decide then. A finite centre's w is 1 under an
// affine World, so it is not divided by.
bool CPBox::AffineBounds(const D3DXMATRIX& m) {
    return BoundsInLanes(LoadXyz(Centre), LoadXyz(HalfExtents), _mm_loadu_ps(m.m[0]), _mm_loadu_ps(m.m[1]),
                         _mm_loadu_ps(m.m[2]), _mm_loadu_ps(m.m[3]), Min, Max);
}

void CPBox::SetLocal(const D3DXMATRIX& local) {
    Local = local;
    localIdentity = IsIdentity(local);
}

void CPBox::Update() { UpdateWith(World); }

void CPBox::UpdateWith(const D3DXMATRIX& world) {
    HalfExtents.x = HalfExtents.x < kMinHalfExtent ? kMinHalfExtent : HalfExtents.x;
    HalfExtents.y = HalfExtents.y < kMinHalfExtent ? kMinHalfExtent : HalfExtents.y;
    HalfExtents.z = HalfExtents.z < kMinHalfExtent ? kMinHalfExtent : HalfExtents.z;
    shapeStale = true;
    if (Affine(world) && AffineBounds(world)) {
        return;
    }
    ComputeCorners();
    Min = corners[0];
    Max = corners[0];
    for (int k = 1; k < 8; ++k) {
        D3DXVec3Minimize(&Min, &Min, &corners[k]);
        D3DXVec3Maximize(&Max, &Max, &corners[k]);
    }
}

void CPBox::ComputeCorners() const {
    const D3DXMATRIX& m = World;
    if (Affine(m)) {
        // Affine (every placement of the scene): the centre's image plus or minus the three
        // scaled axes, one transform instead of eight.
        D3DXVECTOR3 centre;
        D3DXVECTOR3 axes[3];
        CentreAndAxes(*this, centre, axes);
        for (int k = 0; k < 8; ++k) {
            corners[k] = centre + axes[0] * kCornerSigns[k][0] + axes[1] * kCornerSigns[k][1] +
                         axes[2] * kCornerSigns[k][2];
        }
    } else {
        for (int k = 0; k < 8; ++k) {
            const D3DXVECTOR3 local(Centre.x + kCornerSigns[k][0] * HalfExtents.x,
                                    Centre.y + kCornerSigns[k][1] * HalfExtents.y,
                                    Centre.z + kCornerSigns[k][2] * HalfExtents.z);
            D3DXVec3TransformCoord(&corners[k], &local, &m);
        }
    }
}

void CPBox::ComputeShape() const {
    ComputeCorners();
    for (int k = 0; k < 6; ++k) {
        const D3DXVECTOR3& a = corners[kFaces[k].a];
        const D3DXVECTOR3 ca = corners[kFaces[k].c] - a;
        const D3DXVECTOR3 ba = corners[kFaces[k].b] - a;
        D3DXVECTOR3 n;
        D3DXVec3Cross(&n, &ca, &ba);
        planes[k] = D3DXPLANE(n.x, n.y, n.z, -D3DXVec3Dot(&n, &a));
    }
    shapeStale = false;
}

// Place in registers: World's rows are made (or copied) once and the bounds taken from them as
// AffineBounds takes them from memory, so the floats are the same. False, after World and
// the clamped half extents are stored, when the bounds need more than the lanes (a World that
// is not affine, a bound that is not finite): UpdateWith then finishes.
bool CPBox::PlaceInLanes(const D3DXMATRIX& owner) {
    const __m128 o0 = _mm_loadu_ps(owner.m[0]);
    const __m128 o1 = _mm_loadu_ps(owner.m[1]);
    const __m128 o2 = _mm_loadu_ps(owner.m[2]);
    const __m128 o3 = _mm_loadu_ps(owner.m[3]);
    __m128 r0 = o0, r1 = o1, r2 = o2, r3 = o3;
    if (!localIdentity) {
        // Row i of Local · owner: Local's row i times the owner's rows, summed in column order
        // as D3DXMatrixMultiply sums.
        const auto row = [&](int i) {
            const float* l = Local.m[i];
            const __m128 first = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(l[0]), o0), _mm_mul_ps(_mm_set1_ps(l[1]), o1));
            return _mm_add_ps(_mm_add_ps(first, _mm_mul_ps(_mm_set1_ps(l[2]), o2)), _mm_mul_ps(_mm_set1_ps(l[3]), o3));
        };
        r0 = row(0);
        r1 = row(1);
        r2 = row(2);
        r3 = row(3);
    }
    _mm_storeu_ps(World.m[0], r0);
    _mm_storeu_ps(World.m[1], r1);
    _mm_storeu_ps(World.m[2], r2);
    _mm_storeu_ps(World.m[3], r3);
    // max(limit, h) is limit when h < limit, else h (a NaN stays), as UpdateWith clamps.
    const __m128 h =
        _mm_max_ps(_mm_set1_ps(kMinHalfExtent), _mm_setr_ps(HalfExtents.x, HalfExtents.y, HalfExtents.z, 0.0f));
    StoreXyz(HalfExtents, h);
    shapeStale = true;
    // Affine: the last column is (0, 0, 0, 1).
    const __m128 lastColumn = _mm_unpackhi_ps(_mm_unpackhi_ps(r0, r2), _mm_unpackhi_ps(r1, r3));  // _14 _24 _34 _44
    if (_mm_movemask_ps(_mm_cmpeq_ps(lastColumn, _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f))) != 0xF) {
        return false;
    }
    return BoundsInLanes(LoadXyz(Centre), h, r0, r1, r2, r3, Min, Max);
}

void CPBox::Place(const D3DXMATRIX& owner) {
    if (!PlaceInLanes(owner)) {
        UpdateWith(World);
    }
}

namespace {

// Whether the segment origin .. origin + direction·length passes the box's world bounds by
// more than the margin, so that the face test cannot take any of its points as a hit: the
// cheap answer for most boxes a pick tries. Under an affine World with finite bounds every
// corner is finite and lies in Min .. Max; a point the face test takes (on a face's plane,
// inside one of its triangles, before length, or an origin behind all six planes) lies on
// the boxes' faces but for the rounding of a few operations on the coordinates involved, far
// below the margin of 1e-4 of their sum. False (try the faces) for input that is not finite.
bool MissesBounds(const CPBox& box, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, float length) {
    const D3DXMATRIX& m = box.World;
    if (!(m._14 == 0.0f && m._24 == 0.0f && m._34 == 0.0f && m._44 == 1.0f)) {
        return false;
    }
    const float* o = &origin.x;
    const float* d = &direction.x;
    const float* lo = &box.Min.x;
    const float* hi = &box.Max.x;
    float scale = 1e-20f;
    for (int k = 0; k < 3; ++k) {
        scale += std::fabs(o[k]) + std::fabs(d[k]) * length + std::fabs(lo[k]) + std::fabs(hi[k]);
    }
    const float margin = 1e-4f * scale;
    if (!(margin < INFINITY) || !(length >= 0.0f)) {
        return false;  // NaN or infinity somewhere
    }
    // The segment's span of t in the widened slab of each axis.
    float near = 0.0f;
    float far = length;
    for (int k = 0; k < 3; ++k) {
        const float low = lo[k] - margin - o[k];
        const float high = hi[k] + margin - o[k];
        if (d[k] == 0.0f) {
            if (low > 0.0f || high < 0.0f) {
                return true;
            }
            continue;
        }
        const float t0 = low / d[k];
        const float t1 = high / d[k];
        near = std::max(near, std::min(t0, t1));
        far = std::min(far, std::max(t0, t1));
    }
    return near > far;
}

}  // namespace

bool CPBox::IntersectRay(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, float& distance,
                         D3DXPLANE& hitPlane) const {
    if (MissesBounds(*this, origin, direction, distance)) {
        return false;
    }
    Refresh();
    bool inside = true;
    for (const D3DXPLANE& plane : planes) {
        if (!(D3DXPlaneDotCoord(&plane, &origin) < 0.0f)) {
            inside = false;
            break;
        }
    }
    if (inside) {
        distance = 0.0f;
        return true;
    }

    bool hit = false;
    for (int k = 0; k < 6; ++k) {
        const float t = RayPlaneDistance(origin, direction, planes[k]);
        if (!(t < distance && t >= 0.0f)) {
            continue;
        }
        const D3DXVECTOR3 q = origin + direction * t;
        bool onFace = false;
        for (const auto& tri : kFaces[k].triangles) {
            if (PointInTriangle(q, corners[tri[0]], corners[tri[1]], corners[tri[2]])) {
                onFace = true;
                break;
            }
        }
        if (onFace) {
            hitPlane = planes[k];
            distance = t;
            hit = true;
            if (k == 5) {
                break;
            }
        }
    }
    return hit;
}
