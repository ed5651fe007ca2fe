#include "Render/VertexTransform.h"

#include "core/Lanes.h"

#include <cstring>

namespace VertexTransform {

namespace {

// The matrix's elements held in locals, so the loops keep them in registers instead of
// reloading them through a pointer the vertex stores might alias.
struct Rows {
    explicit Rows(const D3DXMATRIX& m)
        : a11(m._11), a12(m._12), a13(m._13), a21(m._21), a22(m._22), a23(m._23), a31(m._31), a32(m._32), a33(m._33),
          t1(m._41), t2(m._42), t3(m._43) {}
    const float a11, a12, a13, a21, a22, a23, a31, a32, a33, t1, t2, t3;

    void Transform(CPVertex& out, const CPVertex& in) const {
        const float x = in.Position.x, y = in.Position.y, z = in.Position.z;
        const float nx = in.Normal.x, ny = in.Normal.y, nz = in.Normal.z;
        out.Position.x = x * a11 + y * a21 + z * a31 + t1;
        out.Position.y = x * a12 + y * a22 + z * a32 + t2;
        out.Position.z = x * a13 + y * a23 + z * a33 + t3;
        out.Normal.x = nx * a11 + ny * a21 + nz * a31;
        out.Normal.y = nx * a12 + ny * a22 + nz * a32;
        out.Normal.z = nx * a13 + ny * a23 + nz * a33;
    }
};

// Each lane's arithmetic below is Rows::Transform's expression in the same order, so the results
// are the scalar loop's bit for bit; shuffles only move bits, so the colours pass untouched.

// The matrix as lanes laid out like a vertex's first two groups. The first group is the
// position's three lanes, x·row1 + y·row2 + z·row3 + translation, beside the normal's x; its
// translation lane is -0, which leaves every sum as it is (x + -0 is x, +0 and -0 included).
// The second group's first two lanes are the normal's y and z.
struct LaneRows {
    explicit LaneRows(const D3DXMATRIX& m)
        : First1{m._11, m._12, m._13, m._11}, First2{m._21, m._22, m._23, m._21},
          First3{m._31, m._32, m._33, m._31}, FirstT{m._41, m._42, m._43, -0.0f}, Second1{m._12, m._13, 0.0f, 0.0f},
          Second2{m._22, m._23, 0.0f, 0.0f}, Second3{m._32, m._33, 0.0f, 0.0f} {}
    const Lanes First1, First2, First3, FirstT;
    const Lanes Second1, Second2, Second3;
};

}  // namespace

void ToWorld(CPVertex* out, const CPVertex* in, size_t count, const D3DXMATRIX& m) {
    const Rows rows(m);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t diffuse = in[i].Diffuse;
        rows.Transform(out[i], in[i]);
        out[i].Diffuse = diffuse;
    }
}

void ToWorldTwice(CPVertex* world, CPVertex* copy, const CPVertex* in, size_t count, const D3DXMATRIX& m) {
    // A vertex is three groups of four lanes: position and normal x; normal y and z, diffuse
    // and specular; the texture coordinates. The moving cars' meshes go through here every
    // frame; the first two groups are computed in place, lane by lane as the scalar loop does.
    const LaneRows rows(m);
    for (size_t i = 0; i < count; ++i) {
        const auto* source = reinterpret_cast<const unsigned char*>(&in[i]);
        auto* target = reinterpret_cast<unsigned char*>(&world[i]);
        const Lanes a = LoadLanes(source);       // x y z nx
        const Lanes b = LoadLanes(source + 16);  // ny nz diffuse specular
        const Lanes kept = LoadLanes(target + 16);  // the world copy's specular stays
        const Lanes uv = LoadLanes(target + 32);
        const Lanes x = __builtin_shufflevector(a, a, 0, 0, 0, 3);
        const Lanes y = __builtin_shufflevector(a, b, 1, 1, 1, 4);
        const Lanes z = __builtin_shufflevector(a, b, 2, 2, 2, 5);
        const Lanes first = ((x * rows.First1 + y * rows.First2) + z * rows.First3) + rows.FirstT;
        const Lanes normal = (Splat<3>(a) * rows.Second1 + Splat<0>(b) * rows.Second2) + Splat<1>(b) * rows.Second3;
        const Lanes colours = __builtin_shufflevector(b, kept, 2, 2, 2, 7);  // in's diffuse, world's specular
        const Lanes second = __builtin_shufflevector(normal, colours, 0, 1, 6, 7);
        StoreLanes(target, first);
        StoreLanes(target + 16, second);
        auto* out = reinterpret_cast<unsigned char*>(&copy[i]);
        StoreLanes(out, first);
        StoreLanes(out + 16, second);
        StoreLanes(out + 32, uv);
    }
}

void ToWorldCopy(CPVertex* out, const CPVertex* in, size_t count, const D3DXMATRIX& m) {
    const Rows rows(m);
    for (size_t i = 0; i < count; ++i) {
        const CPVertex source = in[i];
        out[i] = source;
        rows.Transform(out[i], source);
    }
}

void Bake(CPVertex* v, size_t count, const D3DXMATRIX& m) { ToWorld(v, v, count, m); }

void AddBaseSwapped(uint16_t* out, const uint16_t* in, size_t count, uint16_t base) {
    const size_t whole = count - count % 3;
    for (size_t i = 0; i < whole; i += 3) {
        const uint16_t a = in[i], b = in[i + 1], c = in[i + 2];
        out[i] = static_cast<uint16_t>(a + base);
        out[i + 1] = static_cast<uint16_t>(c + base);
        out[i + 2] = static_cast<uint16_t>(b + base);
    }
    AddBase(out + whole, in + whole, count - whole, base);
}

bool IsMirrored(const D3DXMATRIX& m) {
    const float determinant = m._11 * (m._22 * m._33 - m._23 * m._32) - m._12 * (m._21 * m._33 - m._23 * m._31) +
                              m._13 * (m._21 * m._32 - m._22 * m._31);
    return determinant < 0.0f;
}

}  // namespace VertexTransform
