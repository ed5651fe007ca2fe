#include "core/CPBoundingBox.h"

#include "core/Lanes.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

static_assert(std::is_trivially_copyable_v<CPBoundingBox>, "bounds are copied bitwise");

namespace {

// What the level's load gives: the sun straight down, onto the plane z = 0.5.
D3DXMATRIX LoadedShadowMatrix() {
    const D3DXVECTOR4 sun(0.0f, 0.0f, -1.0f, 0.0f);
    const D3DXPLANE ground(0.0f, 0.0f, -1.0f, 0.5f);
    D3DXMATRIX m;
    D3DXMatrixShadow(&m, &sun, &ground);
    return m;
}

}  // namespace

D3DXMATRIX ShadowMatrix = LoadedShadowMatrix();

CPBoundingBox CPBoundingBox::Around(const D3DXVECTOR3& centre, const D3DXVECTOR3& halfExtents) {
    CPBoundingBox box;
    box.Centre = centre;
    box.HalfExtents = halfExtents;
    box.Min = centre - halfExtents;
    box.Max = centre + halfExtents;
    return box;
}

void CPBoundingBox::FromBoxes(std::span<const CPBox> boxes) {
    if (boxes.empty()) {
        *this = CPBoundingBox();
        return;
    }
    Min = boxes.front().Min;
    Max = boxes.front().Max;
    for (const CPBox& box : boxes) {
        D3DXVec3Minimize(&Min, &Min, &box.Min);
        D3DXVec3Maximize(&Max, &Max, &box.Max);
    }
    UpdateCentre();
}

namespace {

// Of x and x + e, the lower and the higher.
float Lower(float x, float e) { return e < 0.0f ? x + e : x; }
float Higher(float x, float e) { return e > 0.0f ? x + e : x; }

bool FiniteNonZero(float v) { return v != 0.0f && std::isfinite(v); }

float Component(const D3DXVECTOR4& v, int j) { return j == 0 ? v.x : (j == 1 ? v.y : v.z); }
float& Component(D3DXVECTOR3& v, int j) { return j == 0 ? v.x : (j == 1 ? v.y : v.z); }

}  // namespace

bool CPBoundingBox::ExtendByFlatShadow(const D3DXVECTOR4& low, const D3DXVECTOR4 (&edges)[3]) {
    // All eight corners share w = low.w. A corner's coordinate is low's plus some of the edges',
    // added in order; rounding and the division by one w are monotonic, so the lowest and
    // highest projections come from adding just the edges that lower (raise) the sum: six
    // divisions give the bounds of twenty-four. When these are finite, so is every corner (none
    // is skipped); a bound of zero, whose sign the corners' order decides, is found corner by
    // corner as before.
    const float w = low.w;
    float lows[3];
    float highs[3];
    for (int j = 0; j < 3; ++j) {
        float down = Component(low, j);
        float up = down;
        for (const D3DXVECTOR4& edge : edges) {
            const float e = Component(edge, j);
            if (!std::isfinite(e)) {
                return false;  // a NaN edge would be left out of both sums
            }
            down = Lower(down, e);
            up = Higher(up, e);
        }
        // A negative w turns the order round.
        lows[j] = (w > 0.0f ? down : up) / w;
        highs[j] = (w > 0.0f ? up : down) / w;
        if (!std::isfinite(lows[j]) || !std::isfinite(highs[j])) {
            return false;
        }
    }
    for (int j = 0; j < 3; ++j) {
        float& min = Component(Min, j);
        float& max = Component(Max, j);
        if (lows[j] != 0.0f && highs[j] != 0.0f) {
            min = min < lows[j] ? min : lows[j];
            max = max > highs[j] ? max : highs[j];
            continue;
        }
        for (int k = 0; k < 8; ++k) {
            float r = Component(low, j);
            if (k & 1) r += Component(edges[0], j);
            if (k & 2) r += Component(edges[1], j);
            if (k & 4) r += Component(edges[2], j);
            const float projected = r / w;
            min = min < projected ? min : projected;
            max = max > projected ? max : projected;
        }
    }
    return true;
}

CPShadowProjection::CPShadowProjection() : matrix(ShadowMatrix) {
    const D3DXMATRIX& m = matrix;
    // Made once per tree update: the checks in lanes, a row at a time.
    const __m128 r0 = _mm_load_ps(m.m[0]);
    const __m128 r1 = _mm_load_ps(m.m[1]);
    const __m128 r2 = _mm_load_ps(m.m[2]);
    const __m128 r3 = _mm_load_ps(m.m[3]);
    const __m128 zero = _mm_setzero_ps();
    const __m128 allZero = _mm_and_ps(_mm_and_ps(_mm_cmpeq_ps(r0, zero), _mm_cmpeq_ps(r1, zero)),
                                      _mm_and_ps(_mm_cmpeq_ps(r2, zero), _mm_cmpeq_ps(r3, zero)));
    projects = _mm_movemask_ps(allZero) != 0xF;
    const __m128 finite = _mm_and_ps(_mm_and_ps(FiniteLanes(r0), FiniteLanes(r1)), FiniteLanes(r2));
    const bool rowsFinite = (_mm_movemask_ps(finite) & 7) == 7;
    flat = m._14 == 0.0f && m._24 == 0.0f && m._34 == 0.0f && FiniteNonZero(m._44) && rowsFinite;
    exactReciprocal = flat && HasExactReciprocal(m._44);
    reciprocal = exactReciprocal ? 1.0f / m._44 : 0.0f;
}

const CPShadowProjection& CPShadowProjection::Current() {
    thread_local CPShadowProjection cached;
    // Bit for bit: a −0 for a 0 or another NaN is another matrix.
    const __m128i* a = reinterpret_cast<const __m128i*>(cached.matrix.m[0]);
    const __m128 b0 = _mm_loadu_ps(ShadowMatrix.m[0]);
    const __m128 b1 = _mm_loadu_ps(ShadowMatrix.m[1]);
    const __m128 b2 = _mm_loadu_ps(ShadowMatrix.m[2]);
    const __m128 b3 = _mm_loadu_ps(ShadowMatrix.m[3]);
    const __m128i same = _mm_and_si128(
        _mm_and_si128(_mm_cmpeq_epi32(_mm_load_si128(a), _mm_castps_si128(b0)),
                      _mm_cmpeq_epi32(_mm_load_si128(a + 1), _mm_castps_si128(b1))),
        _mm_and_si128(_mm_cmpeq_epi32(_mm_load_si128(a + 2), _mm_castps_si128(b2)),
                      _mm_cmpeq_epi32(_mm_load_si128(a + 3), _mm_castps_si128(b3))));
    const bool unchanged = _mm_movemask_epi8(same) == 0xFFFF;
    if (!unchanged) {
        cached = CPShadowProjection();
    }
    return cached;
}

// ExtendByShadow for a sun at infinity with the three axes in three lanes: the low corner's
// image, the edges' images and the sums and divisions are those of the scalar code, lane by
// lane in the same order, so the floats are the same. False, with nothing changed, when the
// scalar code is needed: a w that is not the same for every corner or is zero or not finite,
// an edge or bound that is not finite, a bound of zero.
bool CPBoundingBox::ExtendByShadowLanes(const D3DXMATRIX& m) {
    const __m128 r0 = _mm_loadu_ps(m.m[0]);
    const __m128 r1 = _mm_loadu_ps(m.m[1]);
    const __m128 r2 = _mm_loadu_ps(m.m[2]);
    const __m128 r3 = _mm_loadu_ps(m.m[3]);
    __m128 min = LoadXyz(Min);
    __m128 max = LoadXyz(Max);
    const __m128 low = PointTimesRows(min, r0, r1, r2, r3);
    __m128 e0, e1, e2;
    ShadowLanes::Edges(_mm_sub_ps(max, min), r0, r1, r2, e0, e1, e2);
    const float w = _mm_cvtss_f32(SplatLane<3>(low));
    const __m128 zero = _mm_setzero_ps();
    // The edges' w lanes all zero, and w finite and not zero.
    const __m128 edgeW = _mm_unpackhi_ps(_mm_unpackhi_ps(e0, e2), _mm_unpackhi_ps(e1, zero));  // e0.w e1.w e2.w 0
    if (_mm_movemask_ps(_mm_cmpeq_ps(edgeW, zero)) != 0xF || !(w != 0.0f && std::isfinite(w))) {
        return false;
    }
    if ((_mm_movemask_ps(_mm_and_ps(_mm_and_ps(FiniteLanes(e0), FiniteLanes(e1)), FiniteLanes(e2))) & 7) != 7) {
        return false;
    }
    __m128 down, up;
    ShadowLanes::Sums(low, e0, e1, e2, down, up);
    const bool exact = HasExactReciprocal(w);
    __m128 lows, highs;
    ShadowLanes::OverW(down, up, w, exact, exact ? 1.0f / w : 0.0f, lows, highs);
    if (!ShadowLanes::Widen(min, max, lows, highs)) {
        return false;
    }
    StoreXyz(Min, min);
    StoreXyz(Max, max);
    return true;
}

void CPBoundingBox::ExtendByShadow() {
    if (ExtendByShadowLanes(ShadowMatrix)) {
        return;
    }
    ExtendByShadowScalar(ShadowMatrix);
}

void CPBoundingBox::ExtendByOtherShadow(const CPShadowProjection& shadow) {
    // A flat projection's lanes have refused already.
    if (!shadow.flat && ExtendByShadowLanes(shadow.matrix)) {
        return;
    }
    ExtendByShadowScalar(shadow.matrix);
}

void CPBoundingBox::ExtendByShadowScalar(const D3DXMATRIX& m) {
    // The projection is linear before the division by w: the low corner's image plus the
    // image of each edge gives all eight. A sun at infinity (every level's) gives all one w.
    const D3DXVECTOR4 low = D3DXDetail::RowTimesMatrix(Min.x, Min.y, Min.z, 1.0f, m);
    const D3DXVECTOR3 size = Max - Min;
    const D3DXVECTOR4 edges[3] = {D3DXVECTOR4(m._11, m._12, m._13, m._14) * size.x,
                                  D3DXVECTOR4(m._21, m._22, m._23, m._24) * size.y,
                                  D3DXVECTOR4(m._31, m._32, m._33, m._34) * size.z};
    if (edges[0].w == 0.0f && edges[1].w == 0.0f && edges[2].w == 0.0f && FiniteNonZero(low.w) &&
        ExtendByFlatShadow(low, edges)) {
        return;
    }
    for (int k = 0; k < 8; ++k) {
        D3DXVECTOR4 r = low;
        if (k & 1) r += edges[0];
        if (k & 2) r += edges[1];
        if (k & 4) r += edges[2];
        const D3DXVECTOR3 projected(r.x / r.w, r.y / r.w, r.z / r.w);
        if (!std::isfinite(projected.x) || !std::isfinite(projected.y) || !std::isfinite(projected.z)) {
            continue;
        }
        D3DXVec3Minimize(&Min, &Min, &projected);
        D3DXVec3Maximize(&Max, &Max, &projected);
    }
}

bool CPBoundingBox::IntersectSegment(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, float length) const {
    const float halfLength = length * 0.5f;
    const D3DXVECTOR3 d = Centre - (origin + direction * halfLength);
    const D3DXVECTOR3& e = HalfExtents;
    const D3DXVECTOR3& r = direction;
    if (std::fabs(d.x) > std::fabs(r.x) * halfLength + e.x) return false;
    if (std::fabs(d.y) > std::fabs(r.y) * halfLength + e.y) return false;
    if (std::fabs(d.z) > std::fabs(r.z) * halfLength + e.z) return false;
    // The axes of direction × each box axis.
    if (std::fabs(d.y * r.z - d.z * r.y) > std::fabs(r.z) * e.y + std::fabs(r.y) * e.z) return false;
    if (std::fabs(d.z * r.x - d.x * r.z) > std::fabs(r.z) * e.x + std::fabs(r.x) * e.z) return false;
    if (std::fabs(d.x * r.y - d.y * r.x) > std::fabs(r.y) * e.x + std::fabs(r.x) * e.y) return false;
    return true;
}

bool CPBoundingBox::Contains(const D3DXVECTOR3& point) const {
    return std::fabs(Centre.x - point.x) < HalfExtents.x && std::fabs(Centre.y - point.y) < HalfExtents.y &&
           std::fabs(Centre.z - point.z) < HalfExtents.z;
}

bool CPBoundingBox::IntersectSphere(const D3DXVECTOR3& centre, float radius) const {
    auto axisDistance = [](float p, float lo, float hi) {
        if (p < lo) return lo - p;
        if (p > hi) return p - hi;
        return 0.0f;
    };
    const float dx = axisDistance(centre.x, Min.x, Max.x);
    const float dy = axisDistance(centre.y, Min.y, Max.y);
    const float dz = axisDistance(centre.z, Min.z, Max.z);
    return dx * dx + dy * dy + dz * dz <= radius * radius;
}
