// The plain ray tests the pick benchmarks' baselines are made of, on plain records with no
// engine classes: a segment against axis-aligned bounds and a ray against an oriented box,
// both slab tests.
#pragma once

#include "core/CPBox.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace PlainRay {

// An oriented box: its world centre, unit world axes and half sizes along them.
struct Box {
    float centre[3];
    float axes[3][3];
    float half[3];
};

// The engine's placed box as a plain record (made once, outside any timing).
inline Box FromEngineBox(const CPBox& box) {
    Box plain{};
    for (int k = 0; k < 3; ++k) {
        float length = 0.0f;
        for (int j = 0; j < 3; ++j) {
            length += box.World.m[k][j] * box.World.m[k][j];
        }
        length = std::sqrt(length);
        for (int j = 0; j < 3; ++j) {
            plain.axes[k][j] = box.World.m[k][j] / length;
        }
        plain.half[k] = (&box.HalfExtents.x)[k] * length;
    }
    D3DXVECTOR3 centre;
    D3DXVec3TransformCoord(&centre, &box.Centre, &box.World);
    plain.centre[0] = centre.x;
    plain.centre[1] = centre.y;
    plain.centre[2] = centre.z;
    return plain;
}

// A ray with its direction's reciprocals, made once per ray.
struct Ray {
    float origin[3];
    float direction[3];
    float inverse[3];

    Ray(const D3DXVECTOR3& o, const D3DXVECTOR3& d)
        : origin{o.x, o.y, o.z}, direction{d.x, d.y, d.z}, inverse{1.0f / d.x, 1.0f / d.y, 1.0f / d.z} {}
};

// The segment of the ray for t in [0, length] meets the bounds lo .. hi.
inline bool SegmentMeets(const float* lo, const float* hi, const Ray& ray, float length) {
    float near = 0.0f, far = length;
    for (int k = 0; k < 3; ++k) {
        float t0 = (lo[k] - ray.origin[k]) * ray.inverse[k];
        float t1 = (hi[k] - ray.origin[k]) * ray.inverse[k];
        if (t0 > t1) std::swap(t0, t1);
        near = std::max(near, t0);
        far = std::min(far, t1);
    }
    return near <= far;
}

// The nearest hit of the ray with the box within distance, into distance: 0 from inside.
inline void HitBox(const Box& b, const Ray& ray, float& distance) {
    const float* o = ray.origin;
    const float* d = ray.direction;
    const float r[3] = {o[0] - b.centre[0], o[1] - b.centre[1], o[2] - b.centre[2]};
    float near = -1e30f, far = 1e30f;
    bool inside = true;
    for (int k = 0; k < 3; ++k) {
        const float* a = b.axes[k];
        const float p = r[0] * a[0] + r[1] * a[1] + r[2] * a[2];
        const float v = d[0] * a[0] + d[1] * a[1] + d[2] * a[2];
        inside = inside && std::fabs(p) < b.half[k];
        if (std::fabs(v) < 1e-12f) {
            if (std::fabs(p) > b.half[k]) return;
            continue;
        }
        float t0 = (-b.half[k] - p) / v;
        float t1 = (b.half[k] - p) / v;
        if (t0 > t1) std::swap(t0, t1);
        near = std::max(near, t0);
        far = std::min(far, t1);
    }
    if (inside) {
        distance = 0.0f;
    } else if (near <= far && near >= 0.0f && near < distance) {
        distance = near;
    }
}

}  // namespace PlainRay
