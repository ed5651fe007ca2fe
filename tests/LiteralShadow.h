// A bounds' widening by a shadow, corner by corner as the bounds' contract states it: each of
// the eight corners' images divided by its w, corners that do not come out finite left out.
// The tests compare the engine's faster forms with this, bit for bit.
#pragma once

#include "platform/d3dx/D3DXMath.h"

#include <cmath>

inline void LiteralShadow(D3DXVECTOR3& min, D3DXVECTOR3& max, const D3DXMATRIX& m) {
    const D3DXVECTOR4 low = D3DXDetail::RowTimesMatrix(min.x, min.y, min.z, 1.0f, m);
    const D3DXVECTOR3 size = max - min;
    const D3DXVECTOR4 edges[3] = {D3DXVECTOR4(m._11, m._12, m._13, m._14) * size.x,
                                  D3DXVECTOR4(m._21, m._22, m._23, m._24) * size.y,
                                  D3DXVECTOR4(m._31, m._32, m._33, m._34) * size.z};
    for (int k = 0; k < 8; ++k) {
        D3DXVECTOR4 r = low;
        if (k & 1) r += edges[0];
        if (k & 2) r += edges[1];
        if (k & 4) r += edges[2];
        const D3DXVECTOR3 p(r.x / r.w, r.y / r.w, r.z / r.w);
        if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) {
            D3DXVec3Minimize(&min, &min, &p);
            D3DXVec3Maximize(&max, &max, &p);
        }
    }
}
