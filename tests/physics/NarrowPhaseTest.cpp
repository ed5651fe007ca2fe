// The narrow phase's lane-wise box edge axes against their scalar reference: every value the
// box test reads must agree bit for bit, or contacts would change.
#include "physics/RbGeometry.h"
#include "physics/RbMath.h"
#include "physics/RbNarrowPhase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

struct Random {
    uint32_t Seed = 12345;
    float Next(float lo, float hi) {
        Seed = Seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(Seed >> 8) / 16777216.0f;
    }
};

// Equal bits; any two NaNs count as one (which payload an operation passes on is no result).
bool SameBits(float x, float y) { return (std::isnan(x) && std::isnan(y)) || std::memcmp(&x, &y, sizeof(float)) == 0; }

// The scalar form of RbMeasureBoxEdges: each axis on its own, with the RbMath helpers.
void MeasureBoxEdgesScalar(const RbHull& a, const RbHull& b, const float* ha, const float* hb, const RbVector& d,
                           RbBoxEdges* edges) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const int slot = 3 * i + j;
            RbVector axis = RbCross(a.Directions[i], b.Directions[j]);
            const float sq = RbLengthSquared(axis);
            edges->Sq[slot] = sq;
            if (sq < 1e-6f) {
                continue;
            }
            axis = RbScale(axis, 1.0f / std::sqrt(sq));
            float ra = 0.0f;
            float rb = 0.0f;
            for (int k = 0; k < 3; ++k) {
                ra += ha[k] * std::fabs(RbDot(a.Directions[k], axis));
                rb += hb[k] * std::fabs(RbDot(b.Directions[k], axis));
            }
            const float dist = RbDot(axis, d);
            edges->X[slot] = axis.x;
            edges->Y[slot] = axis.y;
            edges->Z[slot] = axis.z;
            edges->Dist[slot] = dist;
            edges->Separation[slot] = std::fabs(dist) - ra - rb;
        }
    }
}

void ExpectSameEdges(const RbHull& a, const RbHull& b, const float* ha, const float* hb, const RbVector& d) {
    RbBoxEdges lanes;
    RbBoxEdges scalar;
    RbMeasureBoxEdges(a, b, ha, hb, d, &lanes);
    MeasureBoxEdgesScalar(a, b, ha, hb, d, &scalar);
    for (int k = 0; k < 9; ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(SameBits(lanes.Sq[k], scalar.Sq[k]));
        if (scalar.Sq[k] < 1e-6f) {
            continue;  // skipped by the test; the reference leaves the rest unset
        }
        EXPECT_TRUE(SameBits(lanes.X[k], scalar.X[k]));
        EXPECT_TRUE(SameBits(lanes.Y[k], scalar.Y[k]));
        EXPECT_TRUE(SameBits(lanes.Z[k], scalar.Z[k]));
        EXPECT_TRUE(SameBits(lanes.Dist[k], scalar.Dist[k]));
        EXPECT_TRUE(SameBits(lanes.Separation[k], scalar.Separation[k]));
    }
}

// Rotation rows of the unit quaternion along (x, y, z, w).
RbMatrix3 Rotation(float x, float y, float z, float w) {
    const float n = std::sqrt(x * x + y * y + z * z + w * w);
    return RbRotationFromQuaternion(RbQuaternion{x / n, y / n, z / n, w / n});
}

TEST(RbNarrowPhase, BoxEdgesInLanesMatchTheScalarFormBitForBit) {
    Random random;
    RbGeometry boxA;
    RbGeometry boxB;
    for (int i = 0; i < 500; ++i) {
        boxA.SetBoxSize(random.Next(0.1f, 5.0f), random.Next(0.1f, 5.0f), random.Next(0.1f, 5.0f));
        boxB.SetBoxSize(random.Next(0.1f, 5.0f), random.Next(0.1f, 5.0f), random.Next(0.1f, 5.0f));
        // Every fifth pair shares its rotation (parallel edges, axes of zero length), every
        // seventh turns B about z only (some parallel, some not).
        const RbMatrix3 ra =
            Rotation(random.Next(-1, 1), random.Next(-1, 1), random.Next(-1, 1), random.Next(-1, 1));
        const RbMatrix3 rb = i % 5 == 0 ? ra
                             : i % 7 == 0
                                 ? Rotation(0.0f, 0.0f, random.Next(-1, 1), random.Next(-1, 1))
                                 : Rotation(random.Next(-1, 1), random.Next(-1, 1), random.Next(-1, 1), random.Next(-1, 1));
        const RbVector pa = RbVec(random.Next(-50, 50), random.Next(-50, 50), random.Next(-5, 5));
        const RbVector pb = RbAdd(pa, RbVec(random.Next(-4, 4), random.Next(-4, 4), random.Next(-4, 4)));
        RbHull a;
        RbHull b;
        ASSERT_TRUE(RbBuildGeometryHull(boxA, i % 7 == 0 ? RbMatrix3::Identity() : ra, pa, &a));
        ASSERT_TRUE(RbBuildGeometryHull(boxB, rb, pb, &b));
        float ha[3];
        float hb[3];
        for (int k = 0; k < 3; ++k) {
            ha[k] = a.Offsets[2 * k] - RbDot(a.Normals[2 * k], a.Centre);
            hb[k] = b.Offsets[2 * k] - RbDot(b.Normals[2 * k], b.Centre);
        }
        ExpectSameEdges(a, b, ha, hb, RbSub(b.Centre, a.Centre));
    }
}

TEST(RbNarrowPhase, BoxEdgesInLanesMatchForAnyDirections) {
    // Directions of any length, tiny and huge values, zero and NaN: the forms must still agree.
    Random random;
    const float specials[] = {0.0f, -0.0f, 1e-20f, -3e-39f, 1e19f, std::nanf("")};
    for (int i = 0; i < 300; ++i) {
        RbHull a;
        RbHull b;
        for (int k = 0; k < 3; ++k) {
            a.Directions[k] = RbVec(random.Next(-2, 2), random.Next(-2, 2), random.Next(-2, 2));
            b.Directions[k] = RbVec(random.Next(-2, 2), random.Next(-2, 2), random.Next(-2, 2));
        }
        if (i % 3 == 0) {
            b.Directions[i % 9 / 3].y = specials[i % 6];
        }
        const float ha[3] = {random.Next(0, 3), random.Next(0, 3), random.Next(0, 3)};
        const float hb[3] = {random.Next(0, 3), random.Next(0, 3), i % 4 == 0 ? specials[(i / 4) % 6] : random.Next(0, 3)};
        ExpectSameEdges(a, b, ha, hb, RbVec(random.Next(-9, 9), random.Next(-9, 9), random.Next(-9, 9)));
    }
}

}  // namespace

TEST(RbNarrowPhase, BoxLowestZIsTheBuiltHullsLowerZBitForBit) {
    // The step decides from it alone that a box stays clear of the ground, so it must be the
    // hull's own bound, for any pose of body and geometry.
    Random random;
    RbGeometry box;
    for (int i = 0; i < 1000; ++i) {
        box.SetBoxSize(random.Next(0.01f, 6.0f), random.Next(0.01f, 6.0f), random.Next(0.01f, 6.0f));
        RbMatrix4 local;  // identity
        if (i % 3 != 0) {
            // An offset geometry, turned and (every fifth) scaled within the usable range.
            const RbMatrix3 turn =
                Rotation(random.Next(-1, 1), random.Next(-1, 1), random.Next(-1, 1), random.Next(-1, 1));
            const float scale = i % 5 == 0 ? random.Next(0.6f, 1.8f) : 1.0f;
            for (int r = 0; r < 3; ++r) {
                local.M[r][0] = turn.Rows[r].x * scale;
                local.M[r][1] = turn.Rows[r].y * scale;
                local.M[r][2] = turn.Rows[r].z * scale;
            }
            local.M[3][0] = random.Next(-2, 2);
            local.M[3][1] = random.Next(-2, 2);
            local.M[3][2] = random.Next(-2, 2);
        }
        box.SetTransform(local);
        const RbMatrix3 rotation = i % 4 == 0 ? RbMatrix3::Identity()
                                              : Rotation(random.Next(-1, 1), random.Next(-1, 1),
                                                         random.Next(-1, 1), random.Next(-1, 1));
        const RbVector position = RbVec(random.Next(-500, 500), random.Next(-500, 500), random.Next(-50, 50));
        RbHull hull;
        float lowest = 0.0f;
        ASSERT_TRUE(RbBuildGeometryHull(box, rotation, position, &hull));
        ASSERT_TRUE(RbBoxHullLowestZ(box, rotation, position, &lowest));
        EXPECT_TRUE(SameBits(lowest, hull.Lower.z)) << i;
    }
    // No hull, no bound: a zero-size box, a degenerate transform, a cylinder.
    float lowest = 0.0f;
    box.SetBoxSize(0.0f, 1.0f, 1.0f);
    box.SetTransform(RbMatrix4{});
    EXPECT_FALSE(RbBoxHullLowestZ(box, RbMatrix3::Identity(), RbVec(0, 0, 0), &lowest));
    box.SetBoxSize(1.0f, 1.0f, 1.0f);
    RbMatrix4 flat;
    flat.M[2][2] = 0.0f;
    box.SetTransform(flat);
    EXPECT_FALSE(RbBoxHullLowestZ(box, RbMatrix3::Identity(), RbVec(0, 0, 0), &lowest));
    RbGeometry cylinder;
    cylinder.SetCylinder(1.0f, 2.0f);
    EXPECT_FALSE(RbBoxHullLowestZ(cylinder, RbMatrix3::Identity(), RbVec(0, 0, 0), &lowest));
}
