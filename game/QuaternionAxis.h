// A body axis in world axes from the body's orientation, for the race code that reads one or
// two axes of a car every frame. The result is the float D3DXVec3TransformCoord(v,
// D3DXMatrixRotationQuaternion(q)) gives, bit for bit (NaN and infinity included): the same
// entries by the same expressions, the same row-vector products in the same order; only the
// matrix's constant row and column and the call are left to the compiler to fold, which it
// may do only where the result cannot change (x / 1 -> x; 0 · m is kept).
#pragma once

#include "platform/d3dx/D3DXMath.h"

// (v, 1)·R(q), divided by its w, as D3DXVec3TransformCoord does.
inline D3DXVECTOR3 RotateCoordByQuaternion(const D3DXQUATERNION& q, const D3DXVECTOR3& v) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    m._11 = 1.0f - 2.0f * (y * y + z * z);
    m._12 = 2.0f * (x * y + z * w);
    m._13 = 2.0f * (x * z - y * w);
    m._21 = 2.0f * (x * y - z * w);
    m._22 = 1.0f - 2.0f * (x * x + z * z);
    m._23 = 2.0f * (y * z + x * w);
    m._31 = 2.0f * (x * z + y * w);
    m._32 = 2.0f * (y * z - x * w);
    m._33 = 1.0f - 2.0f * (x * x + y * y);
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &v, &m);
    return out;
}
