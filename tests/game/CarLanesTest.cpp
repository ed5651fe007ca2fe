// The car model's lane arithmetic must give the RbMath helpers' floats bit for bit, signed
// zeros, overflow, underflow and infinities included, for any vectors: the wheel forces it
// computes feed the simulation.
#include "game/CPCar_Lanes.h"

#include "tests/FloatBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using CarLanes::Lanes;
using FloatBits::Bits;
using FloatBits::kInf;
using FloatBits::kNaN;

// Any NaN matches any NaN: which of two NaN operands an operation passes on is the compiler's choice.
bool SameFloat(float actual, float expected) {
    return std::isnan(expected) ? std::isnan(actual) : Bits(actual) == Bits(expected);
}

bool SameVector(Lanes actual, const RbVector& expected) {
    return SameFloat(actual[0], expected.x) && SameFloat(actual[1], expected.y) && SameFloat(actual[2], expected.z);
}

// Every combination of these per component: ordinary values of a rotation and of forces,
// signed zeros, values whose products overflow or underflow, infinities and NaN.
const float kComponents[] = {0.0f,  -0.0f,  1.0f,    -0.5f, 0.3826834f, 0.9238795f, 1e-30f,
                             3e19f, -2e38f, 1234.5f, kInf,  -kInf,      kNaN};

std::vector<RbVector> AllVectors() {
    std::vector<RbVector> vectors;
    for (float x : kComponents) {
        for (float y : kComponents) {
            for (float z : kComponents) {
                // The fourth component is carried garbage: it must change nothing.
                vectors.push_back(RbVec(x, y, z, kNaN));
            }
        }
    }
    return vectors;
}

}  // namespace

TEST(CarLanes, DotCrossAndScaleAreTheHelpersFloats) {
    const std::vector<RbVector> vectors = AllVectors();
    int mismatches = 0;
    for (const RbVector& a : vectors) {
        const Lanes la = CarLanes::Load(a);
        for (const RbVector& b : vectors) {
            const Lanes lb = CarLanes::Load(b);
            const float dot = CarLanes::Dot(la, lb);
            const Lanes cross = CarLanes::Cross(la, lb);
            // RbScale and the slip's normalisation, by each of b's components.
            bool scaled = true;
            for (float s : {b.x, b.y, b.z}) {
                scaled = scaled && SameVector(la * s, RbScale(a, s)) &&
                         SameVector(la / s, RbVec(a.x / s, a.y / s, a.z / s));
            }
            if (!SameFloat(dot, RbDot(a, b)) || !SameVector(cross, RbCross(a, b)) || !scaled ||
                !SameVector(la + lb, RbAdd(a, b)) || !SameVector(la - lb, RbSub(a, b))) {
                if (++mismatches <= 5) {
                    ADD_FAILURE() << "a=(" << a.x << ", " << a.y << ", " << a.z << ") b=(" << b.x << ", " << b.y << ", "
                                  << b.z << ")";
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(CarLanes, TransformIsTheHelpersFloats) {
    const std::vector<RbVector> vectors = AllVectors();
    const size_t n = vectors.size();
    int mismatches = 0;
    // Each vector against rows drawn across the whole table (three strides coprime to its size).
    for (size_t k = 0; k < n; ++k) {
        RbMatrix3 rows;
        rows.Rows[0] = vectors[k];
        rows.Rows[1] = vectors[(k * 7 + 1) % n];
        rows.Rows[2] = vectors[(k * 11 + 5) % n];
        const Lanes r0 = CarLanes::Load(rows.Rows[0]);
        const Lanes r1 = CarLanes::Load(rows.Rows[1]);
        const Lanes r2 = CarLanes::Load(rows.Rows[2]);
        for (const RbVector& v : vectors) {
            if (!SameVector(CarLanes::Transform(CarLanes::Load(v), r0, r1, r2), RbTransform(v, rows))) {
                if (++mismatches <= 5) {
                    ADD_FAILURE() << "v=(" << v.x << ", " << v.y << ", " << v.z << ") row " << k;
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(CarLanes, StoreLeavesTheFourthComponentZero) {
    RbVector v = RbVec(1.0f, 2.0f, 3.0f, 7.0f);
    CarLanes::Store(v, Lanes{-0.0f, kInf, 5.0f, kNaN});
    EXPECT_EQ(Bits(v.x), Bits(-0.0f));
    EXPECT_EQ(v.y, kInf);
    EXPECT_EQ(v.z, 5.0f);
    EXPECT_EQ(Bits(v.w), Bits(0.0f));
}
