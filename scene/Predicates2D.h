// 2-D predicates of the terrain grid: x and y only (z is ignored except where said), in the
// float roundings the grid's build reproduces term by term, so its lists agree with the plain
// rule CellOverlapsTriangle states. The inline forms are the bodies the build and the height
// query use; the named functions are the same tests for everyone else.
#pragma once

#include "platform/d3dx/D3DXMath.h"

#include <algorithm>

// Where p lies against the directed segment a->b: 0 left, 1 right, 2 beyond b, 3 behind a,
// 4 between a and b, 5 at a, 6 at b (5 and 6 compare x, y and z).
int ClassifyPoint(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b);
// p inside or on the triangle, whatever its winding.
bool PointInTriangle2D(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c);
// The two closed segments meet; parallel segments (collinear ones too) never do.
bool SegmentsIntersect(const D3DXVECTOR3& a1, const D3DXVECTOR3& a2, const D3DXVECTOR3& b1, const D3DXVECTOR3& b2);
// The cell rectangle with corners p0 (low x, low y), p1 (high x, low y), p2 (low x, high y),
// p3 (high x, high y) and the triangle t0 t1 t2 overlap (touching counts).
bool CellOverlapsTriangle(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
                          const D3DXVECTOR3& p3, const D3DXVECTOR3& t0, const D3DXVECTOR3& t1,
                          const D3DXVECTOR3& t2);

namespace Predicates2D {

inline float Cross(const D3DXVECTOR3& d, const D3DXVECTOR3& e) { return d.x * e.y - d.y * e.x; }

// ClassifyPoint(p, a, b) == 0 without the cases on the line, which the inside test only
// needs to tell apart from 0.
inline bool LeftOf(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return Cross(b - a, p - a) > 0.0f;
}

// PointInTriangle2D.
inline bool InsideOrOn(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
    if (!LeftOf(p, a, b) && !LeftOf(p, b, c) && !LeftOf(p, c, a)) {
        return true;
    }
    return !LeftOf(p, c, b) && !LeftOf(p, a, c) && !LeftOf(p, b, a);
}

// Whether the parameters nA / denominator and nB / denominator both lie in 0..1, without the
// division: the end of SegmentsIntersect, which the build calls with terms of its own.
inline bool WithinBoth(float denominator, float nA, float nB) {
    if (denominator == 0.0f) {
        return false;
    }
    if (denominator > 0.0f) {
        return nA >= 0.0f && nA <= denominator && nB >= 0.0f && nB <= denominator;
    }
    return nA <= 0.0f && nA >= denominator && nB <= 0.0f && nB >= denominator;
}

// SegmentsIntersect.
inline bool Crosses(const D3DXVECTOR3& a1, const D3DXVECTOR3& a2, const D3DXVECTOR3& b1, const D3DXVECTOR3& b2) {
    if (std::max(a1.x, a2.x) < std::min(b1.x, b2.x) || std::max(b1.x, b2.x) < std::min(a1.x, a2.x) ||
        std::max(a1.y, a2.y) < std::min(b1.y, b2.y) || std::max(b1.y, b2.y) < std::min(a1.y, a2.y)) {
        return false;
    }
    const D3DXVECTOR3 dA = a2 - a1;
    const D3DXVECTOR3 dB = b2 - b1;
    const D3DXVECTOR3 o = a1 - b1;
    const float denominator = dA.x * dB.y - dA.y * dB.x;
    // nA / denominator is the parameter along a1->a2, nB / denominator along b1->b2.
    const float nA = o.y * dB.x - o.x * dB.y;
    const float nB = o.y * dA.x - o.x * dA.y;
    return WithinBoth(denominator, nA, nB);
}

}  // namespace Predicates2D
