/*
 * Update and UpdateFromTwin first pass each dirty flag through TakeViewChange or
 * TakeProjectionChange, which clear the flag, compare the current inputs bit for bit with those of
 * the last build and record them when they differ. Only a part that really changed is rebuilt, and
 * FinishUpdate then recomputes the combined matrix, its inverse and the planes. The
 * orientation-only and far-plane getters read the recorded inputs, not the public fields, so
 * writes made after the last Update do not show in them until the next one.
 */
#include "scene/CPPerspectiveCamera.h"

#include "core/ConfigVars.h"

#include <cstring>

namespace {

template <class T>
bool SameBits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

D3DXMATRIX Identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// Width over height: a 1920 by 1080 screen gives about 1.778.
float AspectOf(int32_t width, int32_t height) { return static_cast<float>(width) / static_cast<float>(height); }

}  // namespace

CPPerspectiveCamera::CPPerspectiveCamera() {
    D3DXMatrixIdentity(&ViewProjection);
    D3DXMatrixIdentity(&InverseView);
    D3DXMatrixIdentity(&InverseViewProjection);
}

bool CPPerspectiveCamera::TakeViewChange() {
    if (!ViewDirty) {
        return false;
    }
    // The flag is cleared before the comparison, so a raise with unchanged inputs is used up too
    // and the next Update skips this part.
    ViewDirty = false;
    const ViewInputs inputs{Position, Target, Up};
    if (viewBuilt && SameBits(inputs.Position, builtView.Position) && SameBits(inputs.Target, builtView.Target) &&
        SameBits(inputs.Up, builtView.Up)) {
        return false;
    }
    builtView = inputs;
    viewBuilt = true;
    return true;
}

bool CPPerspectiveCamera::TakeProjectionChange() {
    if (!ProjectionDirty) {
        return false;
    }
    ProjectionDirty = false;
    // The screen size is read only while the projection flag is set, so a resize alone rebuilds
    // nothing until ProjectionDirty is raised.
    const ProjectionInputs inputs{Fov, Near, Far, Cfg::screenWidth, Cfg::screenHeight};
    if (projectionBuilt && SameBits(inputs.Fov, builtProjection.Fov) && SameBits(inputs.Near, builtProjection.Near) &&
        SameBits(inputs.Far, builtProjection.Far) && inputs.ScreenWidth == builtProjection.ScreenWidth &&
        inputs.ScreenHeight == builtProjection.ScreenHeight) {
        return false;
    }
    builtProjection = inputs;
    projectionBuilt = true;
    return true;
}

void CPPerspectiveCamera::Update() {
    const bool viewChanged = TakeViewChange();
    const bool projectionChanged = TakeProjectionChange();
    if (viewChanged) {
        D3DXMatrixLookAtLH(&View, &Position, &Target, &Up);
        D3DXMatrixInverse(&InverseView, nullptr, &View);
    }
    if (projectionChanged) {
        D3DXMatrixPerspectiveFovLH(&Projection, Fov, AspectOf(Cfg::screenWidth, Cfg::screenHeight), Near, Far);
    }
    if (viewChanged || projectionChanged) {
        FinishUpdate();
    }
}

void CPPerspectiveCamera::UpdateFromTwin(const CPPerspectiveCamera& twin, bool viewShared) {
    // Copying the twin's view here would drop this camera's own dirty inputs, so the full Update
    // runs instead.
    if (ViewDirty && !viewShared) {
        Update();  // something to build that twin does not have
        return;
    }
    // With viewShared, this still records this camera's own inputs, so a later Update compares
    // against what the copied view was built from.
    const bool viewChanged = TakeViewChange();
    const bool projectionChanged = TakeProjectionChange();
    if (viewChanged) {
        View = twin.View;
        InverseView = twin.InverseView;
    }
    if (projectionChanged) {
        D3DXMatrixPerspectiveFovLH(&Projection, Fov, AspectOf(Cfg::screenWidth, Cfg::screenHeight), Near, Far);
    }
    if (viewChanged || projectionChanged) {
        FinishUpdate();
    }
}

D3DXMATRIX CPPerspectiveCamera::GetRotationView() const {
    if (!viewBuilt) {
        return Identity();
    }
    // Only the direction from eye to target is kept; looking from the origin along it removes the
    // translation.
    D3DXVECTOR3 direction = builtView.Target - builtView.Position;
    D3DXVec3Normalize(&direction, &direction);
    const D3DXVECTOR3 origin(0.0f, 0.0f, 0.0f);
    D3DXMATRIX rotation;
    D3DXMatrixLookAtLH(&rotation, &origin, &direction, &builtView.Up);
    return rotation;
}

D3DXMATRIX CPPerspectiveCamera::GetInverseRotationView() const {
    const D3DXMATRIX rotation = GetRotationView();
    D3DXMATRIX inverse;
    if (D3DXMatrixInverse(&inverse, nullptr, &rotation) == nullptr) {
        return Identity();
    }
    return inverse;
}

D3DXMATRIX CPPerspectiveCamera::GetFarProjection() const {
    if (!projectionBuilt) {
        return Identity();
    }
    D3DXMATRIX far;
    // Fov, Near and the screen size come from the last build, so only the far distance differs
    // from Projection.
    D3DXMatrixPerspectiveFovLH(&far, builtProjection.Fov,
                               AspectOf(builtProjection.ScreenWidth, builtProjection.ScreenHeight),
                               builtProjection.Near, FarPlaneDistance);
    return far;
}

D3DXMATRIX CPPerspectiveCamera::GetFarViewProjection() const {
    const D3DXMATRIX rotation = GetRotationView();
    const D3DXMATRIX far = GetFarProjection();
    D3DXMATRIX product;
    D3DXMatrixMultiply(&product, &rotation, &far);
    return product;
}

void CPPerspectiveCamera::FinishUpdate() {
    D3DXMatrixMultiply(&ViewProjection, &View, &Projection);
    // Without a frustum, InverseViewProjection and Planes keep the values of the last build that
    // made them.
    if (!KeepsFrustum) {
        FrustumValid = false;
        return;
    }
    // A singular product (eye on the target, zero field of view) leaves no frustum to cull by.
    if (D3DXMatrixInverse(&InverseViewProjection, nullptr, &ViewProjection) == nullptr) {
        FrustumValid = false;
        return;
    }

    // Corners of the clip volume (z 0 near, 1 far) back in world space.
    static constexpr float kClipCorners[8][3] = {
        {-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}, {1, 1, 1},
    };
    // In corner k, bit 0 picks x, bit 1 picks y and bit 2 picks the far plane, so p[6] is the far
    // top-left corner.
    D3DXVECTOR3 p[8];
    for (int k = 0; k < 8; ++k) {
        const D3DXVECTOR4 clip(kClipCorners[k][0], kClipCorners[k][1], kClipCorners[k][2], 1.0f);
        D3DXVECTOR4 world;
        D3DXVec4Transform(&world, &clip, &InverseViewProjection);
        // Dividing by w undoes the perspective divide; without it the far corners would not land
        // on the far plane.
        p[k] = D3DXVECTOR3(world.x / world.w, world.y / world.w, world.z / world.w);
    }
    // Point orders chosen so every normal points into the volume.
    PlaneFromPoints(Planes[0], p[0], p[1], p[2]);  // near
    PlaneFromPoints(Planes[1], p[6], p[7], p[5]);  // far
    PlaneFromPoints(Planes[2], p[2], p[6], p[4]);  // left
    PlaneFromPoints(Planes[3], p[7], p[3], p[5]);  // right
    PlaneFromPoints(Planes[4], p[2], p[3], p[6]);  // top
    PlaneFromPoints(Planes[5], p[1], p[0], p[4]);  // bottom
    FrustumValid = true;
}

void CPPerspectiveCamera::PlaneFromPoints(D3DXPLANE& out, const D3DXVECTOR3& a, const D3DXVECTOR3& b,
                                          const D3DXVECTOR3& c) {
    const D3DXVECTOR3 ab = b - a;
    const D3DXVECTOR3 ac = c - a;
    D3DXVECTOR3 n;
    D3DXVec3Cross(&n, &ab, &ac);
    // With d = −n·a the plane passes through a, and n·x + d is positive on the side n points to.
    out = D3DXPLANE(n.x, n.y, n.z, -D3DXVec3Dot(&n, &a));
}
