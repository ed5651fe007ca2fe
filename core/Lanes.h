// Small SSE helpers shared by the box code's lane paths.
#pragma once

#if defined(__SSE2__)
#include "platform/d3dx/D3DXMath.h"

#include <emmintrin.h>

// Lanes x, y, z of v into out: x and y together, then z, the widths a vector copy reads them
// back with, so a copy right after takes them from the store buffer.
inline void StoreXyz(D3DXVECTOR3& out, __m128 v) {
    _mm_storel_pi(reinterpret_cast<__m64*>(&out.x), v);
    _mm_store_ss(&out.z, _mm_movehl_ps(v, v));
}
#endif
