// Four-float lanes (x, y, z and a fourth that nothing reads) for the car model's per-wheel
// forces (CPCar_Step.cpp). Each lane's sums and products are those of the RbMath helpers in
// the same order, and with no fused multiply-add (-ffp-contract=off) the results are theirs
// bit for bit, in about a third of the instructions of the scalar code.
#pragma once

#include "core/Lanes.h"
#include "physics/RbMath.h"

#include <cstring>

namespace CarLanes {

using ::Lanes;

inline Lanes Load(const RbVector& v) {
    Lanes r;
    std::memcpy(&r, &v, sizeof(r));
    return r;
}

// The fourth component is 0, as the RbMath helpers leave it.
inline void Store(RbVector& v, Lanes r) {
    std::memcpy(static_cast<void*>(&v), &r, sizeof(r));
    v.w = 0.0f;
}

// RbDot: (x + y) + z.
inline float Dot(Lanes a, Lanes b) {
    const Lanes m = a * b;
    return m[0] + m[1] + m[2];
}

// RbCross: (a.y·b.z - a.z·b.y, a.z·b.x - a.x·b.z, a.x·b.y - a.y·b.x).
inline Lanes Cross(Lanes a, Lanes b) {
    return __builtin_shufflevector(a, a, 1, 2, 0, 3) * __builtin_shufflevector(b, b, 2, 0, 1, 3) -
           __builtin_shufflevector(a, a, 2, 0, 1, 3) * __builtin_shufflevector(b, b, 1, 2, 0, 3);
}

// RbTransform: (x·r0 + y·r1) + z·r2.
inline Lanes Transform(Lanes v, Lanes r0, Lanes r1, Lanes r2) {
    return Splat<0>(v) * r0 + Splat<1>(v) * r1 + Splat<2>(v) * r2;
}

}  // namespace CarLanes
