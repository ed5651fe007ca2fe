/*
 * Keeps two perspective views that differ only in their far distance: the first goes out to the
 * configured distance and drives culling, and the second draws a far layer. Setters store a value
 * and raise Changed. Each Update does one of two things. In free view it copies the stored eye,
 * target and up into both views. Otherwise it eases field of view, distance, tilt and yaw toward
 * their targets using the clamped frame time, orbits the eye around LookTarget and rolls it with
 * the car's pitch. The level's SetCameraMode picks the value set, free view, blur centre, camera
 * heading and the player's sound share.
 */
#include "game/CPRaceCamera.h"

#include "Render/CPRender.h"
#include "core/ConfigVars.h"
#include "core/FrameTime.h"
#include "core/Geometry.h"
#include "game/CPCar.h"
#include "game/CPLevel.h"
#include "game/CPPlayer.h"
#include "game/QuaternionAxis.h"
#include "scene/CPPerspectiveCamera.h"
#include "scene/MainView.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// When zero and a level is current, Update adds the level's OrbitTime to the yaw, so the view
// circles the look target.
float RenderTemp = 1.0f;

namespace {

constexpr float DegreesToRadians = 0.017453292f;
constexpr float TwoPi = 2.0f * D3DX_PI;
// Below this length the roll axis has no direction.
constexpr float MinRollAxis = 1e-6f;

// Both views share field of view, near plane and a +z up. ProjectionDirty makes their first update
// build the projection.
CPPerspectiveCamera* MakeView(float farDistance) {
    auto* view = new CPPerspectiveCamera();
    view->Fov = CPCamera::DefaultFov * DegreesToRadians;
    view->Near = CPCamera::NearDistance;
    view->Far = farDistance;
    view->Up = D3DXVECTOR3(0.0f, 0.0f, 1.0f);
    view->ProjectionDirty = true;
    return view;
}

// The share of the configured sound volume the player's car plays at in each camera mode.
constexpr float SoundFactors[CPLevel::CameraSetCount] = {0.3f, 0.35f, 0.4f};

}  // namespace

// The first view reaches the configured distance, the second the far-layer distance. MainView
// points at the first.
CPCamera::CPCamera() {
    View1 = MakeView(static_cast<float>(Cfg::distance));
    View2 = MakeView(FarLayerDistance);
    // The far layer is drawn whole: culling, sprites and the screen projection go by the first.
    View2->KeepsFrustum = false;
    MainView = View1.Get();
}

// Any render layer still holding either view is detached, and MainView is cleared if it points at
// the first view, before both are deleted. This leaves no layer and no global pointing at freed
// views.
CPCamera::~CPCamera() {
    CPPerspectiveCamera* views[2] = {View1.Get(), View2.Get()};
    if (CPRender::Instance != nullptr) {
        for (auto& [number, layer] : CPRender::Instance->Layers) {
            if (layer.Camera.Get() == views[0] || layer.Camera.Get() == views[1]) {
                layer.Camera = nullptr;
            }
        }
    }
    if (MainView == views[0]) {
        MainView = nullptr;
    }
    // The smart pointers let go before the objects they point at are deleted.
    View1 = nullptr;
    View2 = nullptr;
    delete views[0];
    delete views[1];
}

// A zero Distance counts as unset and jumps straight to the target instead of easing up from 0.
// For example, a first call with 8 sets Distance to 8, and later calls only move the target for
// Update to ease toward.
void CPCamera::SetTargetDistance(float d) {
    TargetDistance = d;
    if (Distance == 0.0f) {
        Distance = d;
    }
    Changed = true;
}

void CPCamera::SetYaw(float a) {
    Yaw = a;
    Changed = true;
}

void CPCamera::SetElevation(float a) {
    Elevation = a;
    Changed = true;
}

void CPCamera::SetFreeView(const D3DXVECTOR3& eye, const D3DXVECTOR3& lookAt, const D3DXVECTOR3& up) {
    FreeEye = eye;
    FreeLookAt = lookAt;
    FreeUp = up;
    Changed = true;
}

void CPCamera::ApplyView1(int layer) {
    if (CPRender::Instance != nullptr) {
        CPRender::Instance->SetLayerCamera(layer, CPtr<CPBaseCamera>(View1.Get()));
    }
}

void CPCamera::ApplyView2(int layer) {
    if (CPRender::Instance != nullptr) {
        CPRender::Instance->SetLayerCamera(layer, CPtr<CPBaseCamera>(View2.Get()));
    }
}

// Turns the car's nose (local -y) into the world and takes the arc cosine of its x, signed by its
// y. A nose along world +x gives 0, and a nose along -y gives acos(0) negated, that is -π/2.
float CPCamera::HeadingOf(const D3DXQUATERNION& orientation) {
    const D3DXVECTOR3 d = RotateCoordByQuaternion(orientation, D3DXVECTOR3(0.0f, -1.0f, 0.0f));
    const auto heading = static_cast<float>(ClampedAcos(d.x));
    return d.y < 0.0f ? -heading : heading;
}

void CPCamera::SetViews(const D3DXVECTOR3& eye, const D3DXVECTOR3& lookAt, const D3DXVECTOR3& up) {
    for (CPPerspectiveCamera* view : {View1.Get(), View2.Get()}) {
        view->Position = eye;
        view->Target = lookAt;
        view->Up = up;
        view->ViewDirty = true;
    }
}

void CPCamera::UpdateViews() {
    // The views differ only in the far distance: the second takes its view from the first
    // when the first has just built it from the same values.
    CPPerspectiveCamera& first = *View1;
    CPPerspectiveCamera& second = *View2;
    const bool viewBuilt = first.ViewDirty;
    first.Update();
    const auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; };
    // memcmp compares bit patterns, so 0 and -0 count as different. Any difference only makes the
    // second view build its own view.
    const bool viewShared =
        viewBuilt && same(first.Position, second.Position) && same(first.Target, second.Target) && same(first.Up, second.Up);
    second.UpdateFromTwin(first, viewShared);
}

void CPCamera::Update() {
    if (FreeView) {
        SetViews(FreeEye, FreeLookAt, FreeUp);
        UpdateViews();
        return;
    }
    // The step is clamped to MaxStep so a long frame cannot push the easing too far. At t = 1/60,
    // Fov closes 1/30 of its gap to TargetFov each frame.
    const float t = std::clamp(FrameTime, 0.0f, MaxStep);
    Fov += (TargetFov - Fov) * 2.0f * t;
    for (CPPerspectiveCamera* view : {View1.Get(), View2.Get()}) {
        view->Fov = Fov * DegreesToRadians;
        view->ProjectionDirty = true;
    }
    Distance += (TargetDistance - Distance) * 2.0f * t;
    // Tilt follows the car's pitch at 5 per second, faster than the 2 per second of field of view
    // and distance.
    Tilt += (CarPitch - Tilt) * 5.0f * t;

    // Heading of the followed car, the slide swing and the look along the path at the end.
    const CPLevel* level = CPLevel::Current;
    if (level != nullptr) {
        D3DXVECTOR3 forward(level->FollowedForward.x, level->FollowedForward.y, 0.0f);
        D3DXVec3Normalize(&forward, &forward);
        // The arc cosine lies in 0..π, and negating it when y is negative gives a signed heading.
        // After the swing is added, negative values are wrapped up by 2π.
        Yaw = static_cast<float>(ClampedAcos(forward.x));
        if (forward.y < 0.0f) {
            Yaw = -Yaw;
        }
        float swing = 0.0f;
        if (const CPCar* car = level->FollowedCar != nullptr ? level->FollowedCar->GetCar() : nullptr) {
            // While the car slides, the target swing is -2 times the steering input. A steer of
            // 0.5 aims at -1 radian, and YawOffset eases there at 6 per second.
            swing = (car->SlideAmount > 0.0f ? -2.0f : 0.0f) * car->SteerInput;
        }
        YawOffset += (swing - YawOffset) * 6.0f * t;
        Yaw += YawOffset;
        if (Yaw < 0.0f) {
            Yaw += TwoPi;
        }
        // After game over the yaw is pinned a quarter turn past the path heading, ignoring the car
        // and the swing.
        if (level->GameOverSent) {
            Yaw = level->PathHeading + 1.5707964f;
        }
    }

    // Ease the yaw the short way round.
    const float d = Yaw - SmoothedYaw;
    // SmoothedYaw is moved by a whole turn when the gap exceeds π, so the easing takes the short
    // way. For example, with Yaw 0.1 and SmoothedYaw 6.2 the gap is -6.1, so SmoothedYaw becomes
    // about -0.083 and then eases up to 0.1.
    if (d > D3DX_PI) {
        SmoothedYaw += TwoPi;
    } else if (d < -D3DX_PI) {
        SmoothedYaw -= TwoPi;
    }
    // Capping the factor at 1 stops a long step from overshooting Yaw.
    SmoothedYaw += (Yaw - SmoothedYaw) * std::min(4.0f * t, 1.0f);

    float yaw = SmoothedYaw;
    if (RenderTemp == 0.0f && level != nullptr) {
        yaw += level->OrbitTime;
    }
    // The orbit pitches about y and then yaws about z. Rotating +z by it gives the direction of
    // the eye from the target. An Elevation of π/2 with zero tilt leaves that direction straight
    // up.
    const float pitch = Elevation - D3DX_PI / 2.0f + Tilt;
    D3DXMATRIX aroundY;
    D3DXMATRIX aroundZ;
    D3DXMATRIX orbit;
    D3DXMatrixRotationY(&aroundY, pitch);
    D3DXMatrixRotationZ(&aroundZ, yaw);
    D3DXMatrixMultiply(&orbit, &aroundY, &aroundZ);

    // Behind and above the car; at speed in to half the distance, and lower beyond that.
    const D3DXVECTOR3 zAxis(0.0f, 0.0f, 1.0f);
    const D3DXVECTOR3 xAxis(1.0f, 0.0f, 0.0f);
    D3DXVECTOR3 offset;
    D3DXVec3TransformCoord(&offset, &zAxis, &orbit);
    float pulled = Distance;
    // Speed pulls the eye in by CarVelocity / DistanceDivisor. The pull is skipped when the
    // divisor is zero or not finite, or when the quotient is not finite.
    if (DistanceDivisor != 0.0f && std::isfinite(DistanceDivisor)) {
        const float in = CarVelocity / DistanceDivisor;
        if (std::isfinite(in)) {
            pulled = Distance - in;
        }
    }
    // The eye comes in at most to half the distance, and the rest of the pull lowers it. For
    // example, Distance 10, velocity 80 and divisor 10 give pulled 2: the eye sits at 5 and its
    // height drops by 3.
    const float distance = std::max(0.5f * Distance, pulled);
    offset *= distance;
    if (distance != pulled) {
        offset.z += pulled - distance;
    }
    const D3DXVECTOR3 eye = LookTarget + offset;
    // Raising the target by the eye's height offset makes the view line horizontal before the
    // roll.
    D3DXVECTOR3 lookAt = LookTarget + D3DXVECTOR3(0.0f, 0.0f, offset.z);
    D3DXVECTOR3 up;
    D3DXVec3TransformCoord(&up, &xAxis, &orbit);

    // Roll with the car's pitch about the axis across the view.
    D3DXVECTOR3 f = lookAt - eye;
    D3DXVec3Normalize(&f, &f);
    D3DXVec3Normalize(&up, &up);
    D3DXVECTOR3 axis;
    D3DXVec3Cross(&axis, &f, &up);
    // The cross product vanishes when the view line and up are parallel, and then the roll is
    // skipped.
    if (D3DXVec3Length(&axis) > MinRollAxis) {
        D3DXMATRIX roll;
        D3DXMatrixRotationAxis(&roll, &axis, -Tilt);
        D3DXVECTOR3 rolled;
        D3DXVec3TransformCoord(&rolled, &f, &roll);
        f = rolled;
        D3DXVec3TransformCoord(&rolled, &up, &roll);
        up = rolled;
    }
    // The target is rebuilt one unit ahead of the eye along the rolled view line.
    lookAt = eye + f;
    SetViews(eye, lookAt, up);
    UpdateViews();
}

// CameraMode is stored even when out of range, but then nothing else changes.
void CPLevel::SetCameraMode(int mode) {
    CameraMode = mode;
    if (mode < 0 || mode >= CameraSetCount) {
        return;
    }
    FollowedCar = Player.Get();
    // The free view (mode 2) keeps the values of the first set.
    const CameraSet& values = CameraSets[mode == 1 ? 1 : 0];
    CameraDistance = values.Distance;
    CameraHeight = values.Height;
    CameraAngleDiv = values.AngleDiv;
    CameraDistanceDiv = values.DistanceDiv;
    CameraAngle = values.Angle;
    if (Camera != nullptr) {
        Camera->FreeView = mode == 2;
    }
    if (CPRender::Instance != nullptr) {
        CPRender::Instance->SetRadialBlurCenter(CameraSets[static_cast<size_t>(mode)].Blur);
    }
    // Free view keeps its own eye, so only the chase modes turn the camera to the followed car's
    // heading.
    if (mode != 2 && Camera != nullptr && FollowedCar != nullptr) {
        Camera->Yaw = CPCamera::HeadingOf(FollowedCar->GetOrientation());
        Camera->Changed = true;
    }
    if (Player != nullptr) {
        Player->SetCarSoundVolume(Cfg::soundVolume * SoundFactors[mode]);
    }
}
