// Cameras: the base camera's matrices, the perspective camera's update by dirty flags, its
// frustum planes and the box test the culling code relies on.
#include "core/ConfigVars.h"
#include "scene/CPBaseCamera.h"
#include "scene/CPPerspectiveCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

// Returns a fresh identity matrix, the value every camera matrix is compared against before
// anything has been built.
D3DXMATRIX Identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// Signed plane equation at v, without normalising. For plane (1,0,0,0) and v = (2,5,5) it gives 2.
// The tests read a positive value as inside the frustum and zero or less as outside.
float PlaneValue(const D3DXPLANE& p, const D3DXVECTOR3& v) { return p.a * v.x + p.b * v.y + p.c * v.z + p.d; }

// The camera the default-camera script function builds for layer 19.
void SetDefaultCameraValues(CPPerspectiveCamera& camera) {
    camera.Fov = 1.2217305f;
    camera.Near = 1.0f;
    camera.Far = 1000.0f;
    camera.Position = D3DXVECTOR3(0, 0, 0);
    camera.Target = D3DXVECTOR3(1, 0, 0);
    camera.Up = D3DXVECTOR3(0, 0, 1);
    // Both flags are raised because Update rebuilds nothing while they are down, as the next test
    // shows; setting the fields alone would leave every matrix at identity.
    camera.ViewDirty = true;
    camera.ProjectionDirty = true;
    camera.Update();
}

class CameraTest : public ::testing::Test {
protected:
    // Several tests change the global screen size, which the projection reads. Resetting before
    // and after keeps the default aspect for the next test.
    void SetUp() override { Cfg::ResetDefaults(); }
    void TearDown() override { Cfg::ResetDefaults(); }
};

TEST_F(CameraTest, BaseCameraStartsWithIdentityAndTakesAViewMatrix) {
    CPBaseCamera camera;
    EXPECT_EQ(camera.View, Identity());
    EXPECT_EQ(camera.Projection, Identity());
    EXPECT_EQ(camera.GetTypeName(), "CPBaseCamera");

    float values[16];
    // The values 1 to 16 in order. The checks below show they fill the matrix row by row: _14
    // takes the fourth value and _21 the fifth.
    for (int i = 0; i < 16; ++i) values[i] = static_cast<float>(i + 1);
    camera.SetViewMatrix(values);
    EXPECT_EQ(camera.View._11, 1.0f);
    EXPECT_EQ(camera.View._14, 4.0f);
    EXPECT_EQ(camera.View._21, 5.0f);
    EXPECT_EQ(camera.View._44, 16.0f);
}

TEST_F(CameraTest, NewPerspectiveCameraComputesNothingAndShowsEverything) {
    CPPerspectiveCamera camera;
    EXPECT_EQ(camera.GetTypeName(), "CPPerspectiveCamera");
    // A new camera starts with both flags down, so its first Update only builds something once the
    // caller raises them.
    EXPECT_FALSE(camera.ViewDirty);
    EXPECT_FALSE(camera.ProjectionDirty);
    EXPECT_FALSE(camera.HasFrustum());

    camera.Position = D3DXVECTOR3(5, 5, 5);
    camera.Update();  // no flag raised: nothing is recomputed
    for (const D3DXMATRIX& m : {camera.View, camera.Projection, camera.GetFarProjection(), camera.ViewProjection,
                                camera.InverseView, camera.InverseViewProjection, camera.GetFarViewProjection(),
                                camera.GetRotationView(), camera.GetInverseRotationView()}) {
        EXPECT_EQ(m, Identity());
    }
    // With nothing built, every plane stays all-zero.
    for (const D3DXPLANE& plane : camera.Planes) {
        EXPECT_EQ(plane, D3DXPLANE(0, 0, 0, 0));
    }
    // With no frustum the box test accepts every box, even a tiny one a million units off or a
    // single point.
    EXPECT_TRUE(camera.IsBoxVisible(D3DXVECTOR3(-1e6f, -1e6f, -1e6f), D3DXVECTOR3(-1e6f + 1, -1e6f + 1, -1e6f + 1)));
    EXPECT_TRUE(camera.IsBoxVisible(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0)));
}

TEST_F(CameraTest, DefaultCameraMatrices) {
    CPPerspectiveCamera camera;
    SetDefaultCameraValues(camera);
    // Update lowers each flag it has acted on.
    EXPECT_FALSE(camera.ViewDirty);
    EXPECT_FALSE(camera.ProjectionDirty);
    ASSERT_TRUE(camera.HasFrustum());

    D3DXMATRIX view, projection, far, product;
    const D3DXVECTOR3 eye(0, 0, 0), at(1, 0, 0), up(0, 0, 1);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    // The aspect comes from the configured screen size, which after ResetDefaults gives 640/480.
    D3DXMatrixPerspectiveFovLH(&projection, 1.2217305f, 640.0f / 480.0f, 1.0f, 1000.0f);
    // With Far already 1000 the far projection equals the ordinary one; the next test shows the
    // two differ once Far changes.
    D3DXMatrixPerspectiveFovLH(&far, 1.2217305f, 640.0f / 480.0f, 1.0f, 1000.0f);
    EXPECT_EQ(camera.View, view);
    EXPECT_EQ(camera.Projection, projection);
    EXPECT_EQ(camera.GetFarProjection(), far);
    D3DXMatrixMultiply(&product, &view, &projection);
    EXPECT_EQ(camera.ViewProjection, product);

    // The eye at the origin: the rotation-only view is the view itself.
    EXPECT_EQ(camera.GetRotationView(), view);
    D3DXMATRIX inverseRotation;
    // D3DXMatrixInverse returns null for a matrix that cannot be inverted. Asserting here keeps
    // the comparison below meaningful.
    ASSERT_NE(D3DXMatrixInverse(&inverseRotation, nullptr, &view), nullptr);
    EXPECT_EQ(camera.GetInverseRotationView(), inverseRotation);
    D3DXMATRIX back;
    // View times InverseView is only checked against identity within 1e-5, since the inversion
    // rounds.
    D3DXMatrixMultiply(&back, &camera.View, &camera.InverseView);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(back.m[r][c], r == c ? 1.0f : 0.0f, 1e-5f);
    }
}

TEST_F(CameraTest, MovedCameraKeepsOnlyItsOrientationInTheRotationView) {
    CPPerspectiveCamera camera;
    camera.Fov = 1.0f;
    camera.Near = 2.0f;
    camera.Far = 3000.0f;
    camera.Position = D3DXVECTOR3(100, 50, 10);
    camera.Target = D3DXVECTOR3(100, 150, 10);
    camera.Up = D3DXVECTOR3(0, 0, 1);
    camera.ViewDirty = camera.ProjectionDirty = true;
    camera.Update();

    const D3DXMATRIX rotation = camera.GetRotationView();
    // The translation row is zero: the rotation view drops the eye's position and keeps only the
    // orientation.
    EXPECT_EQ(rotation._41, 0.0f);
    EXPECT_EQ(rotation._42, 0.0f);
    EXPECT_EQ(rotation._43, 0.0f);
    // The far projection always ends at 1000, whatever Far says.
    D3DXMATRIX far, farProduct;
    // The far projection keeps the camera's Near of 2, but its far distance is 1000 although Far
    // is 3000.
    D3DXMatrixPerspectiveFovLH(&far, 1.0f, 640.0f / 480.0f, 2.0f, 1000.0f);
    EXPECT_EQ(camera.GetFarProjection(), far);
    // The far view-projection multiplies the rotation-only view, not View, so it ignores where the
    // eye is.
    D3DXMatrixMultiply(&farProduct, &rotation, &far);
    EXPECT_EQ(camera.GetFarViewProjection(), farProduct);
    // The inverse view is the camera's world placement: its origin is the eye.
    EXPECT_NEAR(camera.InverseView._41, 100.0f, 1e-3f);
    EXPECT_NEAR(camera.InverseView._42, 50.0f, 1e-3f);
    EXPECT_NEAR(camera.InverseView._43, 10.0f, 1e-3f);

    // The eye at (100,50,10) looks along +y, so a box around (100,100,10) lies 50 units ahead.
    EXPECT_TRUE(camera.IsBoxVisible(D3DXVECTOR3(99, 99, 9), D3DXVECTOR3(101, 101, 11)));
    // This box spans y 0 to 40, all behind the eye at y = 50.
    EXPECT_FALSE(camera.IsBoxVisible(D3DXVECTOR3(99, 0, 9), D3DXVECTOR3(101, 40, 11)));
}

TEST_F(CameraTest, PlanesOfTheDefaultCamera) {
    CPPerspectiveCamera camera;
    SetDefaultCameraValues(camera);

    // Points on the view axis at distances 10 and 500 are inside all six planes. This pins down
    // that a positive value means inside for every plane, not just some.
    for (int k = 0; k < 6; ++k) {
        EXPECT_GT(PlaneValue(camera.Planes[k], D3DXVECTOR3(10, 0, 0)), 0.0f) << "plane " << k;
        EXPECT_GT(PlaneValue(camera.Planes[k], D3DXVECTOR3(500, 0, 0)), 0.0f) << "plane " << k;
    }
    // Plane 0 is the near plane. A point behind the eye falls outside it.
    EXPECT_LE(PlaneValue(camera.Planes[0], D3DXVECTOR3(-10, 0, 0)), 0.0f);
    // Near at x = 1, far at x = 1000.
    EXPECT_LT(PlaneValue(camera.Planes[0], D3DXVECTOR3(0.99f, 0, 0)), 0.0f);
    EXPECT_GT(PlaneValue(camera.Planes[0], D3DXVECTOR3(1.01f, 0, 0)), 0.0f);
    // Plane 1 is the far plane.
    EXPECT_GT(PlaneValue(camera.Planes[1], D3DXVECTOR3(999, 0, 0)), 0.0f);
    EXPECT_LT(PlaneValue(camera.Planes[1], D3DXVECTOR3(1001, 0, 0)), 0.0f);
    // Looking along +x with z up, the view's right (up × forward) is world +y: left is −y.
    const float halfHeight = 10.0f * std::tan(1.2217305f / 2);  // at distance 10
    const float halfWidth = halfHeight * 640.0f / 480.0f;
    // Planes 2 to 5 bound −y, +y, +z and −z. A point 0.1 inside an edge and one 0.1 outside it
    // must land on opposite sides of that plane.
    EXPECT_GT(PlaneValue(camera.Planes[2], D3DXVECTOR3(10, -halfWidth + 0.1f, 0)), 0.0f);
    EXPECT_LT(PlaneValue(camera.Planes[2], D3DXVECTOR3(10, -halfWidth - 0.1f, 0)), 0.0f);
    EXPECT_GT(PlaneValue(camera.Planes[3], D3DXVECTOR3(10, halfWidth - 0.1f, 0)), 0.0f);
    EXPECT_LT(PlaneValue(camera.Planes[3], D3DXVECTOR3(10, halfWidth + 0.1f, 0)), 0.0f);
    EXPECT_LT(PlaneValue(camera.Planes[4], D3DXVECTOR3(10, 0, halfHeight + 0.1f)), 0.0f);
    EXPECT_GT(PlaneValue(camera.Planes[4], D3DXVECTOR3(10, 0, halfHeight - 0.1f)), 0.0f);
    EXPECT_LT(PlaneValue(camera.Planes[5], D3DXVECTOR3(10, 0, -halfHeight - 0.1f)), 0.0f);
}

// An axis-aligned box given by its min and max corners, with a label and the expected answer.
struct BoxCase {
    const char* what;
    D3DXVECTOR3 min, max;
    bool visible;
};

TEST_F(CameraTest, BoxesAroundTheDefaultCamera) {
    CPPerspectiveCamera camera;
    SetDefaultCameraValues(camera);
    // The camera sits at the origin looking along +x, with its near plane at x = 1. At x = 10 the
    // half width is about 9.3, so y from −60 to −5 straddles the left plane while −60 to −50 lies
    // wholly outside. The box around the eye reaches past x = 1, so it counts as visible.
    const BoxCase cases[] = {
        {"in front", {9, -1, -1}, {11, 1, 1}, true},
        {"behind", {-11, -1, -1}, {-9, 1, 1}, false},
        {"around the eye", {-2, -2, -2}, {2, 2, 2}, true},
        {"straddling the near plane", {0.5f, -0.1f, -0.1f}, {1.5f, 0.1f, 0.1f}, true},
        {"between eye and near plane", {0.1f, -0.1f, -0.1f}, {0.9f, 0.1f, 0.1f}, false},
        {"beyond the far plane", {1001, -1, -1}, {1100, 1, 1}, false},
        {"straddling the far plane", {990, -1, -1}, {1010, 1, 1}, true},
        {"far to the left", {10, -60, -1}, {12, -50, 1}, false},
        {"far to the right", {10, 50, -1}, {12, 60, 1}, false},
        {"straddling the left plane", {10, -60, -1}, {12, -5, 1}, true},
        {"above", {10, -1, 50}, {12, 1, 60}, false},
        {"below", {10, -1, -60}, {12, 1, -50}, false},
        {"a point inside", {10, 0, 0}, {10, 0, 0}, true},
    };
    for (const BoxCase& c : cases) {
        // The label is printed with any failure, so the failing box can be identified.
        EXPECT_EQ(camera.IsBoxVisible(c.min, c.max), c.visible) << c.what;
    }
}

TEST_F(CameraTest, BoxTouchingAPlaneFromOutsideIsHidden) {
    CPPerspectiveCamera camera;
    SetDefaultCameraValues(camera);
    // Axis-aligned planes give exact values: inside means x > 0, y > -4, ...
    camera.Planes[0] = D3DXPLANE(1, 0, 0, 0);
    camera.Planes[1] = D3DXPLANE(-1, 0, 0, 10);
    camera.Planes[2] = D3DXPLANE(0, 1, 0, 4);
    camera.Planes[3] = D3DXPLANE(0, -1, 0, 4);
    camera.Planes[4] = D3DXPLANE(0, 0, 1, 4);
    camera.Planes[5] = D3DXPLANE(0, 0, -1, 4);
    // Max x is exactly 0, so every corner gives 0 or less for plane 0. A box that only touches a
    // plane from outside counts as hidden.
    EXPECT_FALSE(camera.IsBoxVisible(D3DXVECTOR3(-2, -1, -1), D3DXVECTOR3(0, 1, 1)));  // all corners 0 or less
    // Moving max x to 0.001 puts four corners strictly inside plane 0, which is enough.
    EXPECT_TRUE(camera.IsBoxVisible(D3DXVECTOR3(-2, -1, -1), D3DXVECTOR3(0.001f, 1, 1)));
    // Max y = −4 gives 0 for plane 2 at the best corner, so the box is hidden; −3.999 lifts it
    // just inside.
    EXPECT_FALSE(camera.IsBoxVisible(D3DXVECTOR3(1, -8, 0), D3DXVECTOR3(2, -4, 1)));
    EXPECT_TRUE(camera.IsBoxVisible(D3DXVECTOR3(1, -8, 0), D3DXVECTOR3(2, -3.999f, 1)));
}

// The single-corner test must agree with trying all eight corners in turn.
TEST_F(CameraTest, BoxTestAgreesWithEveryCorner) {
    CPPerspectiveCamera camera;
    camera.Fov = 0.9f;
    camera.Near = 0.5f;
    camera.Far = 300.0f;
    camera.Position = D3DXVECTOR3(3, -7, 2);
    camera.Target = D3DXVECTOR3(40, 20, -5);
    camera.Up = D3DXVECTOR3(0, 0, 1);
    camera.ViewDirty = camera.ProjectionDirty = true;
    camera.Update();

    // Reference test: a box is hidden when some plane has all eight corners at zero or less, and
    // visible otherwise. A box that misses the frustum only by straddling different planes still
    // counts as visible, and IsBoxVisible must reproduce exactly that answer.
    auto allCorners = [&](const D3DXVECTOR3& lo, const D3DXVECTOR3& hi) {
        for (const D3DXPLANE& p : camera.Planes) {
            bool anyInside = false;
            for (int k = 0; k < 8 && !anyInside; ++k) {
                // The three low bits of k choose lo or hi per axis. For example, k = 5 (binary
                // 101) gives (hi.x, lo.y, hi.z).
                const D3DXVECTOR3 c((k & 1) ? hi.x : lo.x, (k & 2) ? hi.y : lo.y, (k & 4) ? hi.z : lo.z);
                anyInside = PlaneValue(p, c) > 0.0f;
            }
            if (!anyInside) return false;
        }
        return true;
    };
    int visible = 0, hidden = 0;
    for (int x = -60; x <= 360; x += 7) {
        for (int y = -200; y <= 260; y += 9) {
            for (int z = -120; z <= 120; z += 15) {
                // The size cycles from 0.5 to 7.5 with the low three bits of x+y+z. At the first
                // point the sum is −380, whose low bits in two's complement give 4, so the size is
                // 4.5.
                const float size = 0.5f + static_cast<float>((x + y + z) & 7);
                const D3DXVECTOR3 lo(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
                // Each axis is stretched by a different factor, so picking the wrong corner on any
                // one axis would change some answer.
                const D3DXVECTOR3 hi = lo + D3DXVECTOR3(size, size * 0.5f, size * 2.0f);
                const bool expected = allCorners(lo, hi);
                // ASSERT stops at the first disagreement instead of reporting thousands.
                ASSERT_EQ(camera.IsBoxVisible(lo, hi), expected) << x << " " << y << " " << z;
                (expected ? visible : hidden)++;
            }
        }
    }
    // Requiring over 100 of each confirms the grid really crosses the frustum's boundary on both
    // sides.
    EXPECT_GT(visible, 100);
    EXPECT_GT(hidden, 100);
}

TEST_F(CameraTest, OnlyTheFlaggedPartIsRebuilt) {
    CPPerspectiveCamera camera;
    SetDefaultCameraValues(camera);
    const D3DXMATRIX projection = camera.Projection;
    const D3DXPLANE nearPlane = camera.Planes[0];

    // A new screen size alone changes nothing until the projection is flagged.
    Cfg::screenWidth = 1024;
    Cfg::screenHeight = 384;
    // Only the view is flagged; the camera now looks along +y.
    camera.Target = D3DXVECTOR3(0, 1, 0);
    camera.ViewDirty = true;
    camera.Update();
    // The projection keeps the old 640/480 aspect although the screen size changed.
    EXPECT_EQ(camera.Projection, projection);
    D3DXMATRIX product;
    D3DXMatrixMultiply(&product, &camera.View, &camera.Projection);
    // ViewProjection is still rebuilt, from the new view and the kept projection.
    EXPECT_EQ(camera.ViewProjection, product);
    // The planes follow the new view.
    EXPECT_NE(camera.Planes[0], nearPlane);
    // A box 10 ahead along +y is now visible, and one along the old direction, +x, is hidden.
    EXPECT_TRUE(camera.IsBoxVisible(D3DXVECTOR3(-1, 9, -1), D3DXVECTOR3(1, 11, 1)));
    EXPECT_FALSE(camera.IsBoxVisible(D3DXVECTOR3(9, -1, -1), D3DXVECTOR3(11, 1, 1)));

    camera.ProjectionDirty = true;
    camera.Update();
    D3DXMATRIX wide;
    // Once the projection is flagged, the new 1024/384 aspect is picked up.
    D3DXMatrixPerspectiveFovLH(&wide, 1.2217305f, 1024.0f / 384.0f, 1.0f, 1000.0f);
    EXPECT_EQ(camera.Projection, wide);
}

TEST_F(CameraTest, DegenerateViewShowsEverything) {
    CPPerspectiveCamera camera;
    SetDefaultCameraValues(camera);
    // With the eye equal to the target there is no direction to look along.
    camera.Target = camera.Position;  // no direction to look along
    camera.ViewDirty = true;
    camera.Update();
    // The view cannot be built, so the camera drops its frustum and the box test accepts
    // everything, even a box behind the eye.
    EXPECT_FALSE(camera.HasFrustum());
    EXPECT_TRUE(camera.IsBoxVisible(D3DXVECTOR3(-11, -1, -1), D3DXVECTOR3(-9, 1, 1)));

    // A zero screen height gives no usable projection either.
    SetDefaultCameraValues(camera);
    ASSERT_TRUE(camera.HasFrustum());
    // A zero height leaves the width-over-height aspect undefined.
    Cfg::screenHeight = 0;
    camera.ProjectionDirty = true;
    camera.Update();
    EXPECT_FALSE(camera.HasFrustum());
    EXPECT_TRUE(camera.IsBoxVisible(D3DXVECTOR3(-11, -1, -1), D3DXVECTOR3(-9, 1, 1)));
}

TEST_F(CameraTest, PlaneFromPoints) {
    D3DXPLANE plane;
    CPPerspectiveCamera::PlaneFromPoints(plane, D3DXVECTOR3(0, 0, 2), D3DXVECTOR3(1, 0, 2), D3DXVECTOR3(0, 1, 2));
    // The three points lie in the plane z = 2. The normal is (b−a)×(c−a) = (1,0,0)×(0,1,0) =
    // (0,0,1), and d = −n·a = −2.
    EXPECT_EQ(plane, D3DXPLANE(0, 0, 1, -2));
    // The edges are (0,3,0) and (2,0,0); their cross product is (0,0,−6). Its length of 6 is kept
    // as is, so plane values scale with it.
    CPPerspectiveCamera::PlaneFromPoints(plane, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 3, 0), D3DXVECTOR3(2, 0, 0));
    EXPECT_EQ(plane, D3DXPLANE(0, 0, -6, 0));  // not normalised
}

}  // namespace

namespace {

// Every matrix and plane of the camera, as bytes.
std::vector<unsigned char> CameraBytes(const CPPerspectiveCamera& camera) {
    std::vector<unsigned char> bytes;
    // Copies each value's raw bytes, so the comparison has no tolerance and tells −0.0 from 0.0.
    const auto add = [&bytes](const auto& value) {
        const auto* first = reinterpret_cast<const unsigned char*>(&value);
        bytes.insert(bytes.end(), first, first + sizeof(value));
    };
    // Both cameras are serialised in this same order, so equal byte vectors mean equal fields one
    // by one.
    for (const D3DXMATRIX& m : {camera.View, camera.Projection, camera.GetFarProjection(), camera.GetRotationView(),
                                camera.GetInverseRotationView(), camera.ViewProjection, camera.InverseView,
                                camera.InverseViewProjection, camera.GetFarViewProjection()}) {
        add(m);
    }
    for (const D3DXPLANE& plane : camera.Planes) {
        add(plane);
    }
    // The frustum flag and both dirty flags are appended, so two cameras with equal matrices but
    // different state still compare unequal.
    bytes.push_back(camera.HasFrustum() ? 1 : 0);
    bytes.push_back(camera.ViewDirty ? 1 : 0);
    bytes.push_back(camera.ProjectionDirty ? 1 : 0);
    return bytes;
}

}  // namespace

TEST_F(CameraTest, UpdateFromTwinGivesWhatUpdateGives) {
    // Each case: which flags are raised on both, and whether the sharing flag says so.
    struct Case {
        bool viewDirty;
        bool projectionDirty;
        bool viewShared;
    };
    // Each case sets the dirty flags, then whether the view may be taken from the twin. The cases
    // mix raised and lowered flags with sharing on and off.
    for (const Case c : {Case{true, true, true}, Case{true, false, true}, Case{false, true, false},
                         Case{true, true, false}, Case{false, true, true}, Case{false, false, true}}) {
        SCOPED_TRACE(std::to_string(c.viewDirty) + std::to_string(c.projectionDirty) + std::to_string(c.viewShared));
        CPPerspectiveCamera twin;
        CPPerspectiveCamera alone;
        CPPerspectiveCamera shared;
        for (CPPerspectiveCamera* camera : {&twin, &alone, &shared}) {
            SetDefaultCameraValues(*camera);
            // Only the twin's Far differs. Any projection-dependent value taken from the twin
            // instead of built from shared's own inputs would show in the byte compare, while the
            // view inputs are equal.
            camera->Far = camera == &twin ? 800.0f : 3000.0f;
            camera->Position = D3DXVECTOR3(3.5f, -2.0f, 7.25f);
            camera->Target = D3DXVECTOR3(40.0f, 12.0f, 1.5f);
            camera->Up = D3DXVECTOR3(0.1f, 0.0f, 0.9f);
            camera->Fov = 0.9f;
            camera->ViewDirty = c.viewDirty;
            camera->ProjectionDirty = c.projectionDirty;
        }
        // The twin is updated before shared reads from it in UpdateFromTwin.
        twin.Update();
        alone.Update();
        shared.UpdateFromTwin(twin, c.viewShared);
        // In every case, including both flags down, shared must match the camera built on its own
        // byte for byte.
        EXPECT_EQ(CameraBytes(shared), CameraBytes(alone));
    }
}

TEST_F(CameraTest, AFlagRaisedOnUnchangedInputsLeavesWhatAFreshBuildGives) {
    // After a first build, one input is changed (or none) and both flags raised: the camera
    // must hold exactly what a new camera given the same inputs builds, whether it rebuilt
    // the part or found its inputs unchanged.
    struct Case {
        const char* what;
        // The lambdas below capture nothing, so they convert to this plain function pointer.
        void (*change)(CPPerspectiveCamera&);
    };
    const Case cases[] = {
        {"nothing", [](CPPerspectiveCamera&) {}},
        {"eye x", [](CPPerspectiveCamera& c) { c.Position.x += 0.25f; }},
        {"eye z", [](CPPerspectiveCamera& c) { c.Position.z = std::nextafter(c.Position.z, 100.0f); }},
        {"target y", [](CPPerspectiveCamera& c) { c.Target.y -= 3.0f; }},
        {"up", [](CPPerspectiveCamera& c) { c.Up = D3DXVECTOR3(0.1f, 0.0f, 1.0f); }},
        {"up zero to negative zero", [](CPPerspectiveCamera& c) { c.Up.y = -0.0f; }},
        {"field of view", [](CPPerspectiveCamera& c) { c.Fov = std::nextafter(c.Fov, 0.0f); }},
        {"near", [](CPPerspectiveCamera& c) { c.Near = 0.5f; }},
        {"far", [](CPPerspectiveCamera& c) { c.Far = 2000.0f; }},
        {"screen width", [](CPPerspectiveCamera&) { Cfg::screenWidth = 800; }},
        {"screen height", [](CPPerspectiveCamera&) { Cfg::screenHeight = 600; }},
    };
    const auto place = [](CPPerspectiveCamera& camera) {
        SetDefaultCameraValues(camera);
        camera.Position = D3DXVECTOR3(3.5f, -2.0f, 7.25f);
        camera.Target = D3DXVECTOR3(40.0f, 12.0f, 1.5f);
        camera.Up = D3DXVECTOR3(0.1f, 0.0f, 0.9f);
    };
    for (const bool keepsFrustum : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (keepsFrustum ? "" : ", no frustum"));
            // Reset inside the loop, since the screen cases change config that would otherwise
            // leak into the next case.
            Cfg::ResetDefaults();
            CPPerspectiveCamera camera;
            camera.KeepsFrustum = keepsFrustum;
            place(camera);
            camera.ViewDirty = camera.ProjectionDirty = true;
            // First build, then one input is changed and both flags are raised again for the
            // rebuild being tested.
            camera.Update();
            c.change(camera);
            camera.ViewDirty = camera.ProjectionDirty = true;
            camera.Update();

            // The fresh camera copies the final inputs and reads the same config, so a changed
            // screen size applies to both cameras.
            CPPerspectiveCamera fresh;
            fresh.KeepsFrustum = keepsFrustum;
            fresh.Position = camera.Position;
            fresh.Target = camera.Target;
            fresh.Up = camera.Up;
            fresh.Fov = camera.Fov;
            fresh.Near = camera.Near;
            fresh.Far = camera.Far;
            fresh.ViewDirty = fresh.ProjectionDirty = true;
            fresh.Update();
            EXPECT_EQ(CameraBytes(camera), CameraBytes(fresh));
        }
    }
}

TEST_F(CameraTest, AViewWithoutFrustumBuildsTheSameMatricesAndShowsEverything) {
    CPPerspectiveCamera full;
    CPPerspectiveCamera layerOnly;
    // With KeepsFrustum off, the camera builds its matrices but keeps no frustum.
    layerOnly.KeepsFrustum = false;
    for (CPPerspectiveCamera* camera : {&full, &layerOnly}) {
        SetDefaultCameraValues(*camera);
        camera->Position = D3DXVECTOR3(3.5f, -2.0f, 7.25f);
        camera->Target = D3DXVECTOR3(40.0f, 12.0f, 1.5f);
        camera->ViewDirty = camera->ProjectionDirty = true;
        camera->Update();
    }
    ASSERT_TRUE(full.HasFrustum());
    EXPECT_FALSE(layerOnly.HasFrustum());
    // The matrices must be identical whether or not a frustum is kept.
    for (const auto& [mine, theirs] : {std::pair{&layerOnly.View, &full.View}, std::pair{&layerOnly.Projection, &full.Projection},
                                       std::pair{&layerOnly.ViewProjection, &full.ViewProjection},
                                       std::pair{&layerOnly.InverseView, &full.InverseView}}) {
        EXPECT_EQ(*mine, *theirs);
    }
    EXPECT_EQ(layerOnly.GetFarViewProjection(), full.GetFarViewProjection());
    // Behind the eye: hidden by the full view, shown by the one without a frustum.
    const D3DXVECTOR3 lo(-40.0f, -20.0f, 5.0f), hi(-39.0f, -19.0f, 6.0f);
    EXPECT_FALSE(full.IsBoxVisible(lo, hi));
    EXPECT_TRUE(layerOnly.IsBoxVisible(lo, hi));
}
