// The engine's one way of writing SIMD. SSE2 is the target's baseline: vector code is written
// with its intrinsics or with Lanes, GCC's four-float vector type whose operators compile to
// the same instructions, and has no scalar fallback. Each lane's sums and products are those
// of the scalar expression they stand for in the same order; with no fused multiply-add
// (-ffp-contract=off) the results are the scalar code's bit for bit, and shuffles only move
// bits. The rigid-body library keeps its own, to stay a library of its own.
#pragma once

#if !defined(__SSE2__)
#error "the engine is built for SSE2, its target's baseline"
#endif

#include "platform/d3dx/D3DXMath.h"

#include <cstring>
#include <emmintrin.h>

// Four float lanes, an SSE register.
using Lanes = float __attribute__((vector_size(16)));

// Lanes read and written in place through memcpy: vertex fields are only 4-byte aligned, and
// clang keeps a vector type's own alignment whatever a typedef asks for.
inline Lanes LoadLanes(const unsigned char* from) {
    Lanes lanes;
    std::memcpy(&lanes, from, sizeof(lanes));
    return lanes;
}

inline void StoreLanes(unsigned char* to, Lanes lanes) { std::memcpy(to, &lanes, sizeof(lanes)); }

// Lane Lane of v in all four.
template <int Lane>
Lanes Splat(Lanes v) {
    return __builtin_shufflevector(v, v, Lane, Lane, Lane, Lane);
}

// Lanes x, y, z of v into out: x and y together, then z, the widths a vector copy reads them
// back with, so a copy right after takes them from the store buffer.
inline void StoreXyz(D3DXVECTOR3& out, __m128 v) {
    _mm_storel_pi(reinterpret_cast<__m64*>(&out.x), v);
    _mm_store_ss(&out.z, _mm_movehl_ps(v, v));
}

// v's x, y, z in lanes 0..2 (lane 3 zero), read as StoreXyz writes them: values read right
// after they were stored come from the store buffer, where a wider read would wait for the
// stores to reach the cache.
inline __m128 LoadXyz(const D3DXVECTOR3& v) {
    return _mm_movelh_ps(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&v.x)), _mm_load_ss(&v.z));
}

// Lanes whose |v| < ∞ (NaN fails).
inline __m128 FiniteLanes(__m128 v) {
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    return _mm_cmplt_ps(_mm_and_ps(v, absMask), _mm_set1_ps(INFINITY));
}

// Lane k of v in all four (an SSE shuffle).
template <int Lane>
__m128 SplatLane(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(Lane, Lane, Lane, Lane));
}

// The row vector (v's lanes 0..2, 1) times the matrix of rows r0..r3, summed as
// D3DXVec3Transform sums: x·r0 + y·r1 + z·r2 + r3, left to right (1·r3 is r3).
inline __m128 PointTimesRows(__m128 v, __m128 r0, __m128 r1, __m128 r2, __m128 r3) {
    return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(SplatLane<0>(v), r0), _mm_mul_ps(SplatLane<1>(v), r1)),
                                 _mm_mul_ps(SplatLane<2>(v), r2)),
                      r3);
}
