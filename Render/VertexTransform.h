// The per-vertex loops every drawn mesh runs each frame: vertices into world space and indices
// moved by the batch's base vertex. Row vectors (v·M): positions take the translation row,
// normals only the upper 3x3 and are not renormalised (a scaled node keeps scaled normals).
#pragma once

#include "Render/CPVertex.h"
#include "core/Lanes.h"
#include "platform/d3dx/D3DXMath.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace VertexTransform {

// out[i] position and normal := in[i]'s through m, diffuse := in[i]'s; the other fields of
// out keep what they hold. out and in may be the same array.
void ToWorld(CPVertex* out, const CPVertex* in, size_t count, const D3DXMATRIX& m);
// As ToWorld into world, with each finished vertex of world copied whole to copy as well, in
// the same pass (one walk over the vertices instead of two).
void ToWorldTwice(CPVertex* world, CPVertex* copy, const CPVertex* in, size_t count, const D3DXMATRIX& m);
// As ToWorld, with every other field copied from in as well.
void ToWorldCopy(CPVertex* out, const CPVertex* in, size_t count, const D3DXMATRIX& m);
// Positions and normals of v through m, in place.
void Bake(CPVertex* v, size_t count, const D3DXMATRIX& m);

// out[i] := in[i] + base (16-bit, wrapping as the device's indices do); out and in do not
// overlap. Here, so the frame's copy of every mesh's indices makes no call. Eight at a time;
// a list of eight or more ends with its last eight again, overlapping what is written (the
// same sums), so no index is left to a one-at-a-time tail.
inline void AddBase(uint16_t* out, const uint16_t* in, size_t count, uint16_t base) {
    if (count < 8) {
        for (size_t i = 0; i < count; ++i) {
            out[i] = static_cast<uint16_t>(in[i] + base);
        }
        return;
    }
    const __m128i add = _mm_set1_epi16(static_cast<short>(base));
    const auto eight = [add, out, in](size_t at) {
        const __m128i sum = _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at)), add);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), sum);
    };
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        eight(i);
    }
    if (i < count) {
        eight(count - 8);
    }
}
// As AddBase with every triangle's second and third index swapped, so a mirrored mesh keeps
// its front faces; indices past the last whole triangle are written unswapped.
void AddBaseSwapped(uint16_t* out, const uint16_t* in, size_t count, uint16_t base);

// The upper 3x3 of m has a negative determinant: m turns the mesh inside out.
bool IsMirrored(const D3DXMATRIX& m);

// m is the identity bit for bit (+0 off the diagonal; D3DXMatrixIsIdentity also takes -0).
inline bool IsExactIdentity(const D3DXMATRIX& m) {
    static constexpr float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    return std::memcmp(&m, identity, sizeof(identity)) == 0;
}

// a x b, bit for bit as D3DXMatrixMultiply gives it: a itself, or the product written into
// scratch. bIsIdentity says IsExactIdentity(b), which a caller placing many meshes in one world
// asks once. Each entry of a x identity is a's own entry plus the row's other entries times +0:
// the entry itself, unless it is -0 (plus a +0 it gives +0) or an entry of the row is not
// finite (times 0 it gives NaN). a without either is the product as it stands; any other is
// multiplied out.
inline const D3DXMATRIX& Product(const D3DXMATRIX& a, const D3DXMATRIX& b, bool bIsIdentity, D3DXMATRIX& scratch) {
    if (bIsIdentity) {
        // A row at a time in four lanes (written as lanes: the compiler leaves the loop scalar).
        using Words = uint32_t __attribute__((vector_size(16)));
        Words rows[4];
        std::memcpy(rows, &a, sizeof(rows));
        Words changed = {};
        for (const Words& row : rows) {
            changed |= (row == 0x80000000u) | ((row & 0x7F800000u) == 0x7F800000u);
        }
        uint64_t halves[2];
        std::memcpy(halves, &changed, sizeof(halves));
        if ((halves[0] | halves[1]) == 0) {
            return a;
        }
    }
    D3DXMatrixMultiply(&scratch, &a, &b);
    return scratch;
}

}  // namespace VertexTransform
