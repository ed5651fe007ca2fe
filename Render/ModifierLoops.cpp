#include "Render/ModifierLoops.h"

#include <atomic>
#include <cstring>

namespace ModifierLoops {

namespace {

std::atomic<bool> wideAllowed{true};

// Two vertices are 24 floats, three blocks of eight:
//   block 0: Position0 Normal0 Diffuse0 Specular0
//   block 1: U0 V0 U2_0 V2_0 Position1 Normal1.x
//   block 2: Normal1.y Normal1.z Diffuse1 Specular1 U1 V1 U2_1 V2_1
using Floats = float __attribute__((vector_size(32)));
using Ints = int32_t __attribute__((vector_size(32)));
using Words = uint32_t __attribute__((vector_size(32)));

struct Pair {
    Floats Block[3];
};

// The wide steps are inlined into the AVX2 loop that calls them, never called on their own.
#define MODIFIER_WIDE __attribute__((target("avx2"), always_inline)) inline

// Lanes of a pair's blocks that hold one field of each vertex.
constexpr Ints DiffuseOfFirst = {0, 0, 0, 0, 0, 0, -1, 0};  // Diffuse0 in block 0
constexpr Ints DiffuseOfSecond = {0, 0, -1, 0, 0, 0, 0, 0};  // Diffuse1 in block 2
constexpr Ints UVOfFirst = {-1, -1, 0, 0, 0, 0, 0, 0};       // U0 V0 in block 1
constexpr Ints UVOfSecond = {0, 0, 0, 0, -1, -1, 0, 0};      // U1 V1 in block 2

// Each modifier's change, once per vertex (the plain way, and the reference the wide one
// matches) and once per pair of vertices, or per two pairs where Pairs is 2 (the wide way).

struct SetDiffuseChange {
    static constexpr int Pairs = 1;
    uint32_t diffuse;

    void operator()(CPVertex& vertex) const { vertex.Diffuse = diffuse; }

    MODIFIER_WIDE void operator()(Pair& pair) const {
        const Words value = {diffuse, diffuse, diffuse, diffuse, diffuse, diffuse, diffuse, diffuse};
        pair.Block[0] = DiffuseOfFirst ? (Floats)value : pair.Block[0];
        pair.Block[2] = DiffuseOfSecond ? (Floats)value : pair.Block[2];
    }
};

struct ScaleAlphaChange {
    static constexpr int Pairs = 1;
    float scale;

    void operator()(CPVertex& vertex) const {
        const uint32_t alpha = static_cast<uint32_t>(static_cast<float>(vertex.Diffuse >> 24) * scale);
        vertex.Diffuse = ((alpha & 0xFFu) << 24) | 0x00FFFFFFu;
    }

    // Both diffuse words in one block (lanes 6 and 2), worked out once. The alpha of any word
    // is 0..255, so every lane converts within range.
    MODIFIER_WIDE void operator()(Pair& pair) const {
        const Floats scales = {scale, scale, scale, scale, scale, scale, scale, scale};
        const Floats both = DiffuseOfSecond ? pair.Block[2] : pair.Block[0];
        const Ints alpha = (Ints)((Words)both >> 24);
        const Words product = (Words)__builtin_convertvector(__builtin_convertvector(alpha, Floats) * scales, Ints);
        const Floats colours = (Floats)(((product & 0xFFu) << 24) | 0x00FFFFFFu);
        pair.Block[0] = DiffuseOfFirst ? colours : pair.Block[0];
        pair.Block[2] = DiffuseOfSecond ? colours : pair.Block[2];
    }
};

struct MapUVChange {
    static constexpr int Pairs = 1;
    float scaleU;
    float scaleV;
    float offsetU;
    float offsetV;

    void operator()(CPVertex& vertex) const {
        vertex.U = vertex.U * scaleU + offsetU;
        vertex.V = vertex.V * scaleV + offsetV;
    }

    MODIFIER_WIDE void operator()(Pair& pair) const {
        const Floats scaleFirst = {scaleU, scaleV, 1, 1, 1, 1, 1, 1};
        const Floats offsetFirst = {offsetU, offsetV, 0, 0, 0, 0, 0, 0};
        const Floats scaleSecond = {1, 1, 1, 1, scaleU, scaleV, 1, 1};
        const Floats offsetSecond = {0, 0, 0, 0, offsetU, offsetV, 0, 0};
        pair.Block[1] = UVOfFirst ? pair.Block[1] * scaleFirst + offsetFirst : pair.Block[1];
        pair.Block[2] = UVOfSecond ? pair.Block[2] * scaleSecond + offsetSecond : pair.Block[2];
    }
};

struct OffsetUVChange {
    static constexpr int Pairs = 1;
    float offsetU;
    float offsetV;

    void operator()(CPVertex& vertex) const {
        vertex.U += offsetU;
        vertex.V += offsetV;
    }

    MODIFIER_WIDE void operator()(Pair& pair) const {
        const Floats offsetFirst = {offsetU, offsetV, 0, 0, 0, 0, 0, 0};
        const Floats offsetSecond = {0, 0, 0, 0, offsetU, offsetV, 0, 0};
        pair.Block[1] = UVOfFirst ? pair.Block[1] + offsetFirst : pair.Block[1];
        pair.Block[2] = UVOfSecond ? pair.Block[2] + offsetSecond : pair.Block[2];
    }
};

// Four vertices at a time, so that one eight-lane division serves them all.
struct EnvironmentUVChange {
    static constexpr int Pairs = 2;
    float scale;

    void operator()(CPVertex& vertex) const {
        vertex.U2 = vertex.Position.x / scale + vertex.Normal.x * 0.5f;
        vertex.V2 = vertex.Position.y / scale + vertex.Normal.y * 0.5f;
    }

    MODIFIER_WIDE void operator()(Pair& p, Pair& q) const {
        const Floats scales = {scale, scale, scale, scale, scale, scale, scale, scale};
        const Floats halves = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
        // Per pair, in 16-byte halves: a = Position0 Normal0.x | Position1 Normal1.x,
        // b = Normal0.y Normal0.z Diffuse0 Specular0 | the same of vertex 1.
        const Floats a1 = __builtin_shufflevector(p.Block[0], p.Block[1], 0, 1, 2, 3, 12, 13, 14, 15);
        const Floats b1 = __builtin_shufflevector(p.Block[0], p.Block[2], 4, 5, 6, 7, 8, 9, 10, 11);
        const Floats a2 = __builtin_shufflevector(q.Block[0], q.Block[1], 0, 1, 2, 3, 12, 13, 14, 15);
        const Floats b2 = __builtin_shufflevector(q.Block[0], q.Block[2], 4, 5, 6, 7, 8, 9, 10, 11);
        // x y of vertices 0 2 | 1 3, and their normals' x y alike.
        const Floats position = __builtin_shufflevector(a1, a2, 0, 1, 8, 9, 4, 5, 12, 13);
        const Floats n1 = __builtin_shufflevector(a1, b1, 3, 3, 8, 8, 7, 7, 12, 12);
        const Floats n2 = __builtin_shufflevector(a2, b2, 3, 3, 8, 8, 7, 7, 12, 12);
        const Floats normal = __builtin_shufflevector(n1, n2, 0, 2, 8, 10, 4, 6, 12, 14);
        // U2 V2 of vertices 0 2 | 1 3.
        const Floats uv = position / scales + normal * halves;
        p.Block[1] = __builtin_shufflevector(p.Block[1], uv, 0, 1, 8, 9, 4, 5, 6, 7);
        p.Block[2] = __builtin_shufflevector(p.Block[2], uv, 0, 1, 2, 3, 4, 5, 12, 13);
        q.Block[1] = __builtin_shufflevector(q.Block[1], uv, 0, 1, 10, 11, 4, 5, 6, 7);
        q.Block[2] = __builtin_shufflevector(q.Block[2], uv, 0, 1, 2, 3, 4, 5, 14, 15);
    }
};

// The vertex-by-vertex way.
template <typename Change>
void PlainLoop(CPVertex* destination, const CPVertex* source, int count, const Change change) {
    for (int i = 0; i < count; ++i) {
        CPVertex vertex = source[i];
        change(vertex);
        destination[i] = vertex;
    }
}

// Passed by reference: a 32-byte vector by value would change the calling convention.
MODIFIER_WIDE void Load(Pair& pair, const CPVertex* from) {
    const char* bytes = reinterpret_cast<const char*>(from);
    std::memcpy(&pair.Block[0], bytes, 32);
    std::memcpy(&pair.Block[1], bytes + 32, 32);
    std::memcpy(&pair.Block[2], bytes + 64, 32);
}

MODIFIER_WIDE void Store(CPVertex* to, const Pair& pair) {
    char* bytes = reinterpret_cast<char*>(to);
    std::memcpy(bytes, &pair.Block[0], 32);
    std::memcpy(bytes + 32, &pair.Block[1], 32);
    std::memcpy(bytes + 64, &pair.Block[2], 32);
}

// The wide way: a pair of vertices at a time (two pairs where Change::Pairs is 2), the rest
// vertex by vertex. The vertices before the first wide store are done one by one so that it
// starts on a 32-byte boundary (a vertex array is 16-byte aligned; pairs then keep the
// boundary). The change comes by value: its fields then stay in registers, where a reference
// could alias the destination.
template <typename Change>
__attribute__((target("avx2"))) void WideLoop(CPVertex* destination, const CPVertex* source, int count,
                                              const Change change) {
    const int head = count > 0 && reinterpret_cast<uintptr_t>(destination) % 32 == 16 ? 1 : 0;
    PlainLoop(destination, source, head, change);
    int i = head;
    if constexpr (Change::Pairs == 1) {
        for (; i + 1 < count; i += 2) {
            Pair pair;
            Load(pair, source + i);
            change(pair);
            Store(destination + i, pair);
        }
    } else {
        for (; i + 3 < count; i += 4) {
            Pair p;
            Pair q;
            Load(p, source + i);
            Load(q, source + i + 2);
            change(p, q);
            Store(destination + i, p);
            Store(destination + i + 2, q);
        }
    }
    PlainLoop(destination + i, source + i, count - i, change);
}

template <typename Change>
void Run(CPVertex* destination, const CPVertex* source, int count, const Change change) {
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    if (hasAvx2 && wideAllowed.load(std::memory_order_relaxed)) {
        WideLoop(destination, source, count, change);
    } else {
        PlainLoop(destination, source, count, change);
    }
}

}  // namespace

void SetDiffuse(CPVertex* destination, const CPVertex* source, int count, uint32_t diffuse) {
    Run(destination, source, count, SetDiffuseChange{diffuse});
}

void ScaleAlpha(CPVertex* destination, const CPVertex* source, int count, float scale) {
    Run(destination, source, count, ScaleAlphaChange{scale});
}

void MapUV(CPVertex* destination, const CPVertex* source, int count, float scaleU, float scaleV, float offsetU,
           float offsetV) {
    Run(destination, source, count, MapUVChange{scaleU, scaleV, offsetU, offsetV});
}

void OffsetUV(CPVertex* destination, const CPVertex* source, int count, float offsetU, float offsetV) {
    Run(destination, source, count, OffsetUVChange{offsetU, offsetV});
}

void EnvironmentUV(CPVertex* destination, const CPVertex* source, int count, float scale) {
    Run(destination, source, count, EnvironmentUVChange{scale});
}

void AllowWide(bool allow) { wideAllowed.store(allow, std::memory_order_relaxed); }

}  // namespace ModifierLoops
