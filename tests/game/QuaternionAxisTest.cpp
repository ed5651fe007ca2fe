// A car's axis read from its orientation must be the float the rotation matrix and the
// coordinate transform give, signed zeros and infinities included, for every axis the race
// reads (each call site's constant vector lets the compiler fold differently) and for any
// vector.
#include "game/QuaternionAxis.h"

#include "tests/FloatBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using FloatBits::Bits;
using FloatBits::kInf;
using FloatBits::kNaN;

// Any NaN matches any NaN: which of two NaN operands a sum passes on is the compiler's choice.
bool SameFloat(float actual, float expected) {
    return std::isnan(expected) ? std::isnan(actual) : Bits(actual) == Bits(expected);
}

D3DXVECTOR3 ByMatrix(const D3DXQUATERNION& q, const D3DXVECTOR3& v) {
    D3DXMATRIX rotation;
    D3DXMatrixRotationQuaternion(&rotation, &q);
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &v, &rotation);
    return out;
}

struct AxisCase {
    const char* name;
    D3DXVECTOR3 v;
    D3DXVECTOR3 (*axis)(const D3DXQUATERNION&);
};

// The vectors as the race passes them, as constants; the last one as a run-time value.
D3DXVECTOR3 runtimeVector(0.75f, -2.5f, 1e-3f);
const AxisCase kAxes[] = {
    {"nose", D3DXVECTOR3(0.0f, -1.0f, 0.0f),
     [](const D3DXQUATERNION& q) { return RotateCoordByQuaternion(q, D3DXVECTOR3(0.0f, -1.0f, 0.0f)); }},
    {"roof", D3DXVECTOR3(0.0f, 0.0f, 1.0f),
     [](const D3DXQUATERNION& q) { return RotateCoordByQuaternion(q, D3DXVECTOR3(0.0f, 0.0f, 1.0f)); }},
    {"down", D3DXVECTOR3(0.0f, 0.0f, -1.0f),
     [](const D3DXQUATERNION& q) { return RotateCoordByQuaternion(q, D3DXVECTOR3(0.0f, 0.0f, -1.0f)); }},
    {"any", runtimeVector, [](const D3DXQUATERNION& q) { return RotateCoordByQuaternion(q, runtimeVector); }},
};

// Every combination of these per component: ordinary, signed zeros, values whose products
// overflow or underflow, infinities and NaN.
const float kComponents[] = {0.0f, -0.0f, 1.0f, -0.5f, 0.3826834f, 0.9238795f, 1e-30f, 3e19f, -2e38f, kInf, -kInf, kNaN};

}  // namespace

TEST(QuaternionAxis, GivesTheMatrixTransformsFloats) {
    std::vector<D3DXQUATERNION> orientations;
    for (float x : kComponents) {
        for (float y : kComponents) {
            for (float z : kComponents) {
                for (float w : kComponents) {
                    orientations.emplace_back(x, y, z, w);
                }
            }
        }
    }
    for (const AxisCase& axis : kAxes) {
        int mismatches = 0;
        for (const D3DXQUATERNION& q : orientations) {
            const D3DXVECTOR3 expected = ByMatrix(q, axis.v);
            const D3DXVECTOR3 actual = axis.axis(q);
            if (!SameFloat(actual.x, expected.x) || !SameFloat(actual.y, expected.y) || !SameFloat(actual.z, expected.z)) {
                if (++mismatches <= 5) {
                    ADD_FAILURE() << axis.name << " q=(" << q.x << ", " << q.y << ", " << q.z << ", " << q.w << "): ("
                                  << actual.x << ", " << actual.y << ", " << actual.z << ") vs (" << expected.x << ", "
                                  << expected.y << ", " << expected.z << ")";
                }
            }
        }
        EXPECT_EQ(mismatches, 0) << axis.name;
    }
}
