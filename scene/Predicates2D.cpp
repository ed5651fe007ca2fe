/*
 * Gives the named 2-D tests declared in the header; three of them only forward to, or are built
 * from, the inline Predicates2D forms, so callers outside the grid get the same float roundings as
 * the grid's build.
 */
#include "scene/Predicates2D.h"

using namespace Predicates2D;

int ClassifyPoint(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const D3DXVECTOR3 d = b - a;
    const D3DXVECTOR3 e = p - a;
    // A positive cross product puts p left of a->b, a negative one right; only exactly zero
    // (collinear in x and y) falls through to the cases on the line.
    const float cross = Cross(d, e);
    if (cross > 0.0f) {
        return 0;
    }
    if (cross < 0.0f) {
        return 1;
    }
    // On the line, a coordinate of e opposite in sign to d's puts p behind a: a=(0,0), b=(2,0),
    // p=(-1,0) gives e.x*d.x = -2, so 3.
    if (e.x * d.x < 0.0f || e.y * d.y < 0.0f) {
        return 3;
    }
    // Farther from a than b in x and y means beyond b: p=(3,0) gives 9 > 4, so 2. Only after this
    // are the end points compared, with z included.
    if (e.x * e.x + e.y * e.y > d.x * d.x + d.y * d.y) {
        return 2;
    }
    if (p == a) {
        return 5;
    }
    if (p == b) {
        return 6;
    }
    return 4;
}

bool PointInTriangle2D(const D3DXVECTOR3& p, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
    return InsideOrOn(p, a, b, c);
}

bool SegmentsIntersect(const D3DXVECTOR3& a1, const D3DXVECTOR3& a2, const D3DXVECTOR3& b1, const D3DXVECTOR3& b2) {
    return Crosses(a1, a2, b1, b2);
}

bool CellOverlapsTriangle(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
                          const D3DXVECTOR3& p3, const D3DXVECTOR3& t0, const D3DXVECTOR3& t1,
                          const D3DXVECTOR3& t2) {
    // First a triangle corner inside the cell's bounds (p0 low x and y, p1 high x, p2 high y),
    // then a cell corner inside the triangle, then any cell edge crossing any triangle edge.
    for (const D3DXVECTOR3* t : {&t0, &t1, &t2}) {
        if (t->x >= p0.x && t->x <= p1.x && t->y >= p0.y && t->y <= p2.y) {
            return true;
        }
    }
    for (const D3DXVECTOR3* p : {&p0, &p1, &p2, &p3}) {
        if (InsideOrOn(*p, t0, t1, t2)) {
            return true;
        }
    }
    const D3DXVECTOR3* cellEdges[4][2] = {{&p0, &p1}, {&p1, &p3}, {&p2, &p3}, {&p2, &p0}};
    const D3DXVECTOR3* triangleEdges[3][2] = {{&t0, &t1}, {&t1, &t2}, {&t2, &t0}};
    for (const auto& c : cellEdges) {
        for (const auto& t : triangleEdges) {
            if (Crosses(*c[0], *c[1], *t[0], *t[1])) {
                return true;
            }
        }
    }
    return false;
}
