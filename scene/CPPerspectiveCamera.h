// The perspective camera of the 3-D layers: its owner writes Position, Target, Up, Fov, Near
// and Far, raises ViewDirty or ProjectionDirty, and calls Update, which rebuilds only what the
// flags ask for, then the combined matrices and the six frustum planes. IsBoxVisible culls
// world-aligned boxes against those planes.
//
// A flag raised while its inputs hold the same bits as at the last build rebuilds nothing:
// the matrices would come out the same (the race camera raises both flags every frame, and
// its field of view and screen rarely change). The matrices and planes are outputs; what
// writes them directly is kept until the inputs change.
//
// The orientation-only view, its inverse and the far projection (ending at FarPlaneDistance)
// are read by nothing every frame, so they are built when asked, from the inputs of the
// latest build.
//
// Planes are in world space, not normalised, with normals pointing into the volume: a point
// is inside a plane when a·x + b·y + c·z + d > 0. The test is conservative: a box rejected by
// no single plane counts as visible even when it misses the frustum near an edge.
//
// Before the first Update that builds the planes (or when the view is degenerate, as with
// the eye on the target, or for a view that keeps no frustum) the frustum is unknown and every
// box counts as visible.
#pragma once

#include "scene/CPBaseCamera.h"

#include <cstdint>

class CPPerspectiveCamera : public CPBaseCamera {
public:
    // The far distance of GetFarProjection(), whatever Far is.
    static constexpr float FarPlaneDistance = 1000.0f;

    CPPerspectiveCamera();

    size_t GetObjectSize() const override { return sizeof(CPPerspectiveCamera); }
    std::string GetTypeName() const override { return "CPPerspectiveCamera"; }

    // Rebuilds the view (ViewDirty) and the projection (ProjectionDirty, aspect from the
    // configured screen size at this moment) when their inputs changed since they were last
    // built, then, when either was rebuilt, the combined and inverse matrices and the planes.
    // Nothing at all when neither flag is set.
    void Update();
    // Update for a camera that shares its view with twin, whose Update has just run: with
    // viewShared, twin built its view from this camera's Position, Target and Up, so the view
    // and its inverse are copied from twin instead of built again (the race camera's two
    // views differ only in the far distance); the result is Update's.
    void UpdateFromTwin(const CPPerspectiveCamera& twin, bool viewShared);
    // False when all eight corners of the box min..max lie on or behind one plane.
    bool IsBoxVisible(const D3DXVECTOR3& min, const D3DXVECTOR3& max) const;
    // The plane through a, b, c with n = (b − a) × (c − a), not normalised.
    static void PlaneFromPoints(D3DXPLANE& out, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c);

    // True once Planes hold the frustum of the latest Update.
    bool HasFrustum() const { return FrustumValid; }

    // The view of the camera moved to the origin (its orientation only), and its inverse
    // (identity when the view is singular); identity before the view is first built.
    D3DXMATRIX GetRotationView() const;
    D3DXMATRIX GetInverseRotationView() const;
    // The projection with the far plane at FarPlaneDistance (the sky's); identity before the
    // projection is first built.
    D3DXMATRIX GetFarProjection() const;
    // GetRotationView() · GetFarProjection().
    D3DXMATRIX GetFarViewProjection() const;

    // Near, far, left, right, top, bottom; zero until the first Update with a flag set.
    D3DXPLANE Planes[6];
    D3DXVECTOR3 Target;
    D3DXVECTOR3 Position;
    D3DXVECTOR3 Up;
    float Fov = 0.0f;  // vertical, radians
    float Near = 0.0f;
    float Far = 0.0f;
    bool ProjectionDirty = false;
    bool ViewDirty = false;
    // False for a view whose owner only hands View and Projection to a render layer and
    // culls by another view (the race camera's far view): Update then builds no frustum, so
    // InverseViewProjection and Planes stay as they are and every box counts as visible.
    bool KeepsFrustum = true;
    D3DXMATRIX ViewProjection;         // View · Projection
    D3DXMATRIX InverseView;            // the camera's world placement
    D3DXMATRIX InverseViewProjection;

private:
    // The inputs of the latest build of each part, compared bit for bit.
    struct ViewInputs {
        D3DXVECTOR3 Position;
        D3DXVECTOR3 Target;
        D3DXVECTOR3 Up;
    };
    struct ProjectionInputs {
        float Fov = 0.0f;
        float Near = 0.0f;
        float Far = 0.0f;
        int32_t ScreenWidth = 0;
        int32_t ScreenHeight = 0;
    };
    // Take the flag; true (and the inputs noted) when the part's inputs changed since it
    // was last built, or it never was.
    bool TakeViewChange();
    bool TakeProjectionChange();
    // ViewProjection, then unless the view keeps no frustum its inverse and the planes.
    void FinishUpdate();
    ViewInputs builtView;
    ProjectionInputs builtProjection;
    bool viewBuilt = false;
    bool projectionBuilt = false;
    bool FrustumValid = false;
};

// Inline: the quadtree walk and the batching ask it for every node and object.
inline bool CPPerspectiveCamera::IsBoxVisible(const D3DXVECTOR3& min, const D3DXVECTOR3& max) const {
    if (!FrustumValid) {
        return true;
    }
    // Of the eight corners, the one picked per axis by the sign of the normal gives the
    // largest value (float products and sums are monotonic), so testing it alone decides
    // "some corner is strictly inside" exactly as testing all eight would.
    for (const D3DXPLANE& plane : Planes) {
        const float x = plane.a > 0.0f ? max.x : min.x;
        const float y = plane.b > 0.0f ? max.y : min.y;
        const float z = plane.c > 0.0f ? max.z : min.z;
        if (!(plane.a * x + plane.b * y + plane.c * z + plane.d > 0.0f)) {
            return false;
        }
    }
    return true;
}
