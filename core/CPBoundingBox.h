// Axis-aligned bounds in world space, for object bounds, culling and the spatial trees.
// A plain record copied bitwise. After every operation that ends with a recomputation,
// Centre is the middle of Min and Max and HalfExtents half their difference.
//
// The empty box has Min (1e6, 1e6, 1e6) and Max (−1e6, −1e6, −1e6): nothing is inside it and
// merging it into another box changes nothing. A new box starts empty.
#pragma once

#include "core/CPBox.h"
#include "core/Lanes.h"
#include "platform/d3dx/D3DXMath.h"

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

// Projects geometry onto the ground along the sun (D3DXMatrixShadow); written by the level when it
// loads; before that it holds what a load with the sun straight down gives (the plane z = 0.5),
// so bounds widened before a load are sound. ExtendByShadow reads it.
extern D3DXMATRIX ShadowMatrix;

// ShadowMatrix made ready once for a walk that widens many bounds by it (a node tree's
// update): whether it projects at all and, for a sun at infinity (every level's), the common w
// and how to divide by it, so each box skips those checks. Holds the matrix as it was made.
class CPShadowProjection {
public:
    CPShadowProjection();  // from ShadowMatrix as it is now
    // The projection of ShadowMatrix as it is now, made again only when the matrix has changed
    // since the last call on this thread (the level sets it once per load).
    static const CPShadowProjection& Current();
    // False for the zero matrix (no level loaded), which widens nothing.
    bool Projects() const { return projects; }
    // CPBoundingBox::ExtendByShadow of the bounds min .. max held in lanes x, y, z, into them,
    // for a caller that has them in registers; false, with nothing changed, when the bounds'
    // ExtendByShadow must decide.
    bool ExtendInLanes(__m128& min, __m128& max) const;

private:
    friend class CPBoundingBox;
    alignas(16) D3DXMATRIX matrix;
    bool projects = false;
    // _14, _24 and _34 zero, _44 finite and not zero, the first three rows' x, y, z finite: every
    // finite box's corners share w = _44, and its edges' images are not NaN.
    bool flat = false;
    // _44 a power of two: multiplying by its reciprocal gives the quotients' floats.
    bool exactReciprocal = false;
    float reciprocal = 0.0f;
};

class CPBoundingBox {
public:
    CPBoundingBox();
    // The box of that centre and those half extents.
    static CPBoundingBox Around(const D3DXVECTOR3& centre, const D3DXVECTOR3& halfExtents);

    // Centre := (Min + Max) / 2, HalfExtents := (Max − Min) / 2.
    void UpdateCentre();
    // The union of the boxes' world bounds; no boxes give the empty box.
    void FromBoxes(std::span<const CPBox> boxes);
    // The box's world bounds (as of its last Update).
    void FromBox(const CPBox& box);
    // Both widen to the union with other; they differ only in how Centre is rounded
    // (Merge: (Min + Max) / 2; Include: Min + HalfExtents).
    void Merge(const CPBoundingBox& other);
    void Include(const CPBoundingBox& other);
    // Widens Min and Max to take in the eight corners projected by ShadowMatrix (with the
    // division by w). Corners whose projection is not finite are skipped, so a zero matrix
    // changes nothing. Centre and HalfExtents are left for the caller's UpdateCentre.
    void ExtendByShadow();
    // ExtendByShadow by the projection's matrix: the same floats.
    void ExtendByShadow(const CPShadowProjection& shadow);
    // Separating-axis test of the segment origin .. origin + direction·length; touching overlaps.
    bool IntersectSegment(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, float length) const;
    // Strictly inside on all three axes: a point on a face is outside.
    bool Contains(const D3DXVECTOR3& point) const;
    // Squared distance from centre to the box <= radius²: a touching sphere intersects.
    bool IntersectSphere(const D3DXVECTOR3& centre, float radius) const;

    D3DXVECTOR3 Min;
    D3DXVECTOR3 Max;
    D3DXVECTOR3 HalfExtents;
    D3DXVECTOR3 Centre;

private:
    static constexpr float kEmptyBound = 1000000.0f;
    // ExtendByShadow when every corner has the same w (edges without w): false, with nothing
    // changed, when a corner would not be finite.
    bool ExtendByFlatShadow(const D3DXVECTOR4& low, const D3DXVECTOR4 (&edges)[3]);
    // ExtendByShadow's common case in SSE lanes; false, with nothing changed, leaves it to
    // the scalar code.
    bool ExtendByShadowLanes(const D3DXMATRIX& m);
    void ExtendByShadowScalar(const D3DXMATRIX& m);
    // ExtendByShadow(shadow) past its common case.
    void ExtendByOtherShadow(const CPShadowProjection& shadow);
};

// A w that is a power of two (the sun straight down, the levels' default, gives 1) has an exact
// reciprocal: multiplying by it rounds the same quotient once, so the same floats, without the
// divisions' wait.
inline bool HasExactReciprocal(float w) {
    uint32_t bits;
    std::memcpy(&bits, &w, sizeof bits);
    return (bits & 0x007FFFFFu) == 0 && (bits & 0x7F800000u) != 0;
}

// A box's shadow in lanes, one world axis per lane. The projection is linear before the
// division by w: the low corner's image (Min, 1)·m plus the image of each edge (row i of m
// times the size along axis i) gives all eight corners.
namespace ShadowLanes {

inline void Edges(__m128 size, __m128 r0, __m128 r1, __m128 r2, __m128& e0, __m128& e1, __m128& e2) {
    e0 = _mm_mul_ps(r0, SplatLane<0>(size));
    e1 = _mm_mul_ps(r1, SplatLane<1>(size));
    e2 = _mm_mul_ps(r2, SplatLane<2>(size));
}

// A flat shadow's lowest and highest sums: low plus, edge by edge in order, the edges that
// lower (raise) it. Adding min(e, 0) (max(e, 0)) instead of skipping e adds a +0, which changes
// nothing but a −0 sum to +0; a sum that ends at zero gives a zero bound, which Widen refuses,
// so the floats used are those of the scalar code. Edges are not NaN.
inline void Sums(__m128 low, __m128 e0, __m128 e1, __m128 e2, __m128& down, __m128& up) {
    const __m128 zero = _mm_setzero_ps();
    down = _mm_add_ps(_mm_add_ps(_mm_add_ps(low, _mm_min_ps(e0, zero)), _mm_min_ps(e1, zero)), _mm_min_ps(e2, zero));
    up = _mm_add_ps(_mm_add_ps(_mm_add_ps(low, _mm_max_ps(e0, zero)), _mm_max_ps(e1, zero)), _mm_max_ps(e2, zero));
}

// The lowest and highest images over the corners' common w (a negative w swaps them), through
// the exact reciprocal when there is one.
inline void OverW(__m128 down, __m128 up, float w, bool exact, float reciprocal, __m128& lows, __m128& highs) {
    if (exact) {
        const __m128 r = _mm_set1_ps(reciprocal);
        lows = _mm_mul_ps(w > 0.0f ? down : up, r);
        highs = _mm_mul_ps(w > 0.0f ? up : down, r);
    } else {
        const __m128 ws = _mm_set1_ps(w);
        lows = _mm_div_ps(w > 0.0f ? down : up, ws);
        highs = _mm_div_ps(w > 0.0f ? up : down, ws);
    }
}

// min := min < low ? min : low, and max := max > high ? max : high, as the scalar code takes
// them; false, with nothing changed, when a bound is not finite or is zero (the scalar code
// decides).
inline bool Widen(__m128& min, __m128& max, __m128 lows, __m128 highs) {
    const __m128 zero = _mm_setzero_ps();
    if ((_mm_movemask_ps(_mm_and_ps(FiniteLanes(lows), FiniteLanes(highs))) & 7) != 7 ||
        (_mm_movemask_ps(_mm_or_ps(_mm_cmpeq_ps(lows, zero), _mm_cmpeq_ps(highs, zero))) & 7) != 0) {
        return false;
    }
    min = _mm_min_ps(min, lows);
    max = _mm_max_ps(max, highs);
    return true;
}

}  // namespace ShadowLanes

// ExtendByShadowLanes for a flat projection, its checks of w made once: a finite size means
// finite Min and Max, whose products with the zero w column leave w = _44 and the edges' w zero,
// the cases ExtendByShadowLanes accepts; with finite rows the edges are then not NaN (an
// overflow to infinity gives a bound that is not finite, which is refused). The low corner's
// image, the edges' and the sums and divisions are the scalar code's lane by lane.
inline bool CPShadowProjection::ExtendInLanes(__m128& min, __m128& max) const {
    if (!flat) {
        return false;
    }
    const __m128 size = _mm_sub_ps(max, min);
    if ((_mm_movemask_ps(FiniteLanes(size)) & 7) != 7) {
        return false;
    }
    const __m128 r0 = _mm_load_ps(matrix.m[0]);
    const __m128 r1 = _mm_load_ps(matrix.m[1]);
    const __m128 r2 = _mm_load_ps(matrix.m[2]);
    const __m128 r3 = _mm_load_ps(matrix.m[3]);
    __m128 e0, e1, e2;
    ShadowLanes::Edges(size, r0, r1, r2, e0, e1, e2);
    __m128 down, up;
    ShadowLanes::Sums(PointTimesRows(min, r0, r1, r2, r3), e0, e1, e2, down, up);
    __m128 lows, highs;
    ShadowLanes::OverW(down, up, matrix._44, exactReciprocal, reciprocal, lows, highs);
    return ShadowLanes::Widen(min, max, lows, highs);
}

// Inline: a node update calls it for nearly every node, and the common case is one call.
inline void CPBoundingBox::ExtendByShadow(const CPShadowProjection& shadow) {
    __m128 min = LoadXyz(Min);
    __m128 max = LoadXyz(Max);
    if (shadow.ExtendInLanes(min, max)) {
        StoreXyz(Min, min);
        StoreXyz(Max, max);
        return;
    }
    ExtendByOtherShadow(shadow);
}

// The small ones inline: a node update calls them for every node.
inline void CPBoundingBox::UpdateCentre() {
    Centre = (Min + Max) * 0.5f;
    HalfExtents = (Max - Min) * 0.5f;
}

// Inline too: a node without collision boxes takes it every update, and its fields fold to
// constants.
inline CPBoundingBox::CPBoundingBox()
    : Min(kEmptyBound, kEmptyBound, kEmptyBound), Max(-kEmptyBound, -kEmptyBound, -kEmptyBound) {
    UpdateCentre();
}

inline void CPBoundingBox::FromBox(const CPBox& box) {
    Min = box.Min;
    Max = box.Max;
    HalfExtents = (Max - Min) * 0.5f;
    Centre = Min + HalfExtents;
}

inline void CPBoundingBox::Merge(const CPBoundingBox& other) {
    D3DXVec3Minimize(&Min, &Min, &other.Min);
    D3DXVec3Maximize(&Max, &Max, &other.Max);
    UpdateCentre();
}

inline void CPBoundingBox::Include(const CPBoundingBox& other) {
    D3DXVec3Minimize(&Min, &Min, &other.Min);
    D3DXVec3Maximize(&Max, &Max, &other.Max);
    HalfExtents = (Max - Min) * 0.5f;
    Centre = Min + HalfExtents;
}
