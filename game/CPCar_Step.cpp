// The car's physics slice: per-wheel spring, damper, grip, drive and locked-wheel braking
// from the sensors' contacts, then drag and nitro, handed to the body's controller.
#include "game/CPCar.h"
#include "game/CPCar_Lanes.h"

#include "Render/CPRender.h"
#include "core/FrameTime.h"
#include "core/Geometry.h"
#include "core/Singletons.h"
#include "interface/CPGameData.h"
#include "physics/RbRigidBody.h"
#include "physics/RbSensor.h"

#include <algorithm>
#include <cmath>

namespace {

using CarLanes::Cross;
using CarLanes::Dot;
using CarLanes::Lanes;
using CarLanes::Load;
using CarLanes::Store;
using CarLanes::Transform;

constexpr int32_t FrontWheels = 2;
// Steering fades with speed (1 - 0.025·speed) down to this share of the input.
constexpr float SteerFadePerSpeed = 0.025f;
constexpr float MaxSteerFade = 0.9f;
// Longitudinal drag, N per m/s.
constexpr float Drag = 0.5f;
// Nitro push per unit of AccelFront and of request, N·s (the push is scaled by the slice).
constexpr float NitroGain = 80.0f;
// Locked-wheel braking, N per m/s of each wheel.
constexpr float LockedBrakeGain = 2.0f;
// Uphill drive grows by this per radian of slope.
constexpr float SlopeDriveGain = 5.0f;

}  // namespace

void CPCar::OnStep(RbController* controller, float dt) {
    RbRigidBody* body = controller != nullptr ? controller->Body : nullptr;
    if (body == nullptr) {
        return;
    }

    if (Braking) {
        SlideAmount = Slide;
    } else {
        SlideAmount = std::max(SlideAmount - 3.0f * dt, 0.0f);
    }

    const RbMatrix4 transform = body->GetTransform();
    for (int r = 0; r < 3; ++r) {
        Rotation.Rows[r] = RbVec(transform.M[r][0], transform.M[r][1], transform.M[r][2]);
    }
    Translation = transform.Translation();

    std::fill(std::begin(WheelContact), std::end(WheelContact), false);
    Velocity = body->GetVelocity();
    Speed = RbLength(Velocity);

    // Steering weakens with speed, to a tenth from 36 m/s on, unless the rear slides.
    const float fade = SlideAmount == 0.0f ? 1.0f - std::min(SteerFadePerSpeed * Speed, MaxSteerFade) : 1.0f;
    const float angle = fade * SteerInput;
    RbVector steer = RbTransform(RbVec(std::sin(angle), std::cos(angle), 0.0f), Rotation);
    steer.z = 0.0f;
    SteerDirection = RbNormalize(steer);

    // The share of the mass each wheel on the ground stops from slipping (see UpdateWheels).
    int32_t contacts = 0;
    for (int32_t i = 0; i < WheelCount; ++i) {
        contacts += Sensors[i] != nullptr && Sensors[i]->GetDetectDepth() > 0.0f ? 1 : 0;
    }
    const float mass = body->InverseMass > 0.0f ? 1.0f / body->InverseMass : 0.0f;
    WheelMass = contacts > 0 ? mass / static_cast<float>(contacts) : 0.0f;
    SliceTime = dt;

    RbVector force;
    RbVector torque;
    const RbRigidBody* rigid = GetRigidBody();
    UpdateWheels(rigid, force, torque);
    UpdateWheelEffects(dt, Velocity);

    const RbVector& r1 = Rotation.Rows[1];
    force = RbAdd(force, RbScale(r1, -Drag * RbDot(Velocity, r1)));
    const RbVector nitro = RbScale(RbNormalize(RbScale(r1, -1.0f)), NitroGain * AccelFront * Nitro * dt);
    if (Nitro > 0.0f && HasSound && Sounds[NitroSound] != nullptr && !Sounds[NitroSound]->IsPlaying()) {
        Sounds[NitroSound]->Rewind();
        Sounds[NitroSound]->Play(0, 0);
    }
    controller->SetForce(RbAdd(force, nitro));
    controller->SetTorque(torque);

    // Nitro fuel, glow and engine sound once per rendered frame, from the race's start.
    if (FrameNumber != LastFrame) {
        const CPGameData* game = GetGameData();
        if (game != nullptr && game->LevelStarted) {
            UpdateFrame();
        }
    }
}

void CPCar::UpdateWheels(const RbRigidBody* body, RbVector& forceSum, RbVector& torqueSum) {
    if (body == nullptr) {
        return;
    }
    // What every wheel reads, loaded once; the sums stay in registers over the wheels.
    const Lanes position = Load(body->GetPosition());
    const Lanes bodyVelocity = Load(body->GetVelocity());
    const Lanes spin = Load(body->GetAngularVelocity());
    const Lanes r0 = Load(Rotation.Rows[0]);
    const Lanes r1 = Load(Rotation.Rows[1]);
    const Lanes r2 = Load(Rotation.Rows[2]);
    const Lanes translation = Load(Translation);
    const Lanes steerDirection = Load(SteerDirection);
    Lanes force = Load(forceSum);
    Lanes torque = Load(torqueSum);
    // The front wheels' drive force, the same for both: worked out by the first on the ground.
    Lanes frontDrive{};
    bool frontDriveSet = false;
    for (int32_t i = 0; i < WheelCount; ++i) {
        const RbSensor* sensor = Sensors[i];
        if (sensor == nullptr) {
            continue;
        }
        const float depth = sensor->GetDetectDepth();
        if (!(depth > 0.0f)) {
            continue;  // in the air: no force, the mesh keeps its last offset
        }
        const bool front = i < FrontWheels;
        const float stiffness = front ? Spring1 : Spring2;
        const float grip = front ? FrictionFront : FrictionBack * (1.0f - SlideAmount);
        const RbVector& contact = sensor->GetDetectContactPoint();
        const Lanes point = Load(contact);

        const Lanes start = Transform(Load(sensor->GetLinePosition()), r0, r1, r2) + translation;
        if (Debug) {
            if (CPRender* render = GetRender()) {
                render->AddLine(0xffff00ff, D3DXVECTOR3(start[0], start[1], start[2]),
                                D3DXVECTOR3(point[0], point[1], point[2]));
            }
        }
        float offset = Radius - Length;
        if (!FixedMax) {
            const float limit = front ? FrontMinRadius : BackMinRadius;
            offset = FixedMin ? limit : std::min(Radius - (Length - depth), limit);
        }

        Lanes normal = Load(sensor->GetDetectNormal());
        if (sensor->GetDetectNormal().z < 0.0f) {
            normal = normal * -1.0f;
        }
        const Lanes line = Transform(Load(sensor->GetLineDirection()), r0, r1, r2);
        const Lanes startArm = start - position;

        const Lanes spring = normal * (stiffness * depth);
        force = force + spring;
        torque = torque + Cross(startArm, spring);

        // v + ω × arm: the body's velocity at a point, arm from its position (world axes).
        const Lanes startVelocity = bodyVelocity + Cross(spin, startArm);
        const Lanes damper = line * (-Dot(startVelocity, line) * Damping);
        force = force + damper;
        torque = torque + Cross(startArm, damper);

        const Lanes contactArm = point - position;
        const Lanes contactVelocity = bodyVelocity + Cross(spin, contactArm);
        const float wheelSpeed = -Dot(contactVelocity, r1);

        // Lateral grip: a constant force against the slip across the wheel on the ground plane,
        // but never more than stops the wheel's share of the mass within the slice. A constant
        // force alone reverses a small slip every slice, and the car shakes sideways by
        // grip·dt/mass (0.3 m/s for a typical car at 60 Hz) instead of rolling straight.
        const Lanes ground = contactVelocity - normal * Dot(contactVelocity, normal);
        const Lanes along = front ? steerDirection : r1;
        const Lanes slip = ground - along * Dot(ground, along);
        // RbLength and RbNormalize of the slip, its length taken once.
        const float slipSquared = Dot(slip, slip);
        const float slipLength = slipSquared < RbZeroLengthSquared ? 0.0f : std::sqrt(slipSquared);
        const Lanes slipDirection = slipLength == 0.0f ? Lanes{} : slip / slipLength;
        const float stopping = SliceTime > 0.0f ? WheelMass * slipLength / SliceTime : grip;
        const Lanes gripForce = slipDirection * -std::min(grip, stopping);
        const Lanes flatGrip = __builtin_shufflevector(gripForce, Lanes{}, 0, 1, 4, 4);  // (x, y, +0)
        force = force + flatGrip;
        torque = torque + Cross(contactArm, flatGrip);

        if (!Locked) {
            if (DriveForce != 0.0f) {
                // Front wheels drive along their steering, both with the same force, worked out
                // once a slice; rear ones along the ground's normal turned by +π/2 about r0
                // (Rodrigues at a quarter turn: r0 × n + r0·(r0·n)), which for a level car is its
                // nose.
                Lanes drive = frontDrive;
                if (!front || !frontDriveSet) {
                    const RbVector& row0 = Rotation.Rows[0];
                    const RbVector n = RbVec(normal[0], normal[1], normal[2]);
                    const RbVector direction = front ? RbNormalize(RbScale(SteerDirection, -1.0f))
                                                     : RbAdd(RbCross(row0, n), RbScale(row0, RbDot(row0, n)));
                    const float slope = static_cast<float>(
                        ClampedAcos(RbDot(RbNormalize(direction), RbNormalize(RbVec(direction.x, direction.y, 0.0f)))));
                    const float gain = DriveForce > 0.0f ? AccelFront : -AccelBack;
                    drive = Load(RbScale(direction, (1.0f + SlopeDriveGain * std::fabs(slope)) * gain));
                    if (front) {
                        frontDrive = drive;
                        frontDriveSet = true;
                    }
                }
                force = force + drive;
                torque = torque + Cross(contactArm, drive);
            }
        } else {
            const Lanes direction = front ? steerDirection * -1.0f : r1 * -1.0f;
            const Lanes brake = direction * (LockedBrakeGain * Dot(contactVelocity, r1));
            force = force + brake;
            torque = torque + Cross(contactArm, brake * InertionPitch);
        }

        WheelContact[i] = true;
        ContactPoints[i] = D3DXVECTOR3(contact.x, contact.y, contact.z);
        WheelOffsets[i] = offset;
        WheelSpeeds[i] = wheelSpeed;
    }
    Store(forceSum, force);
    Store(torqueSum, torque);
}
