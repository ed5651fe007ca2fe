// What the player sees and hears of the vehicle model: wheels that turn and follow the
// suspension, dust and squeal from sliding tyres, and once per rendered frame the nitro
// reserve, its glow and the engine's pitch.
#include "game/CPCar.h"

#include "Render/CPSprite.h"
#include "core/ConfigVars.h"
#include "core/FrameTime.h"
#include "core/Singletons.h"
#include "game/CPPhysicWorld.h"
#include "platform/win32/CrtRand.h"
#include "scene/CPGameObject.h"
#include "scene/CPParticleDesc.h"
#include "scene/CPParticleManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int32_t FrontWheels = 2;
// Dust rises above this squared speed, (m/s)².
constexpr float MinDustSpeedSquared = 80.0f;

// D3DXQuaternionRotationMatrix on a rotation's nine entries (row by row): the same
// operations, so the same floats, with no matrix built and no call.
struct Rotation3 {
    float m[3][3];
};

inline D3DXQUATERNION QuaternionOfRotation(const Rotation3& r) {
    const auto& m = r.m;
    const float trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0.0f) {
        const float s = 2.0f * std::sqrt(trace + 1.0f);  // 4w
        return D3DXQUATERNION((m[1][2] - m[2][1]) / s, (m[2][0] - m[0][2]) / s, (m[0][1] - m[1][0]) / s, 0.25f * s);
    }
    if (m[0][0] >= m[1][1] && m[0][0] >= m[2][2]) {
        const float s = 2.0f * std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]);  // 4x
        return D3DXQUATERNION(0.25f * s, (m[0][1] + m[1][0]) / s, (m[0][2] + m[2][0]) / s, (m[1][2] - m[2][1]) / s);
    }
    if (m[1][1] >= m[2][2]) {
        const float s = 2.0f * std::sqrt(1.0f + m[1][1] - m[0][0] - m[2][2]);  // 4y
        return D3DXQUATERNION((m[0][1] + m[1][0]) / s, 0.25f * s, (m[1][2] + m[2][1]) / s, (m[2][0] - m[0][2]) / s);
    }
    const float s = 2.0f * std::sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]);  // 4z
    return D3DXQUATERNION((m[0][2] + m[2][0]) / s, (m[1][2] + m[2][1]) / s, 0.25f * s, (m[0][1] - m[1][0]) / s);
}

}  // namespace

void CPCar::SpawnDust(int32_t i) {
    CPParticleDesc puff;
    puff.Name = "pil_";
    puff.Position = ContactPoints[i] + D3DXVECTOR3(0.0f, 0.0f, 0.25f);
    puff.Velocity = D3DXVECTOR3(0.0f, 0.0f, 0.5f);
    puff.Param1 = CrtRandUnit() * 0.2f + 0.4f;
    puff.Param2 = 0.5f;
    puff.Param3 = 1.0f;
    puff.Flag1 = 1;
    puff.Flag2 = 0;
    if (SparkCount >= CPPhysicWorld::MaxSparks) {
        return;
    }
    // Puffs keep apart by about their size; cars without sounds (not the player's) by √5
    // times more, so a crowd of them raises less dust.
    const float spacing = HasSound ? 1.0f : 5.0f;
    const D3DXVECTOR3 moved = DustPositions[i] - puff.Position;
    if (D3DXVec3LengthSq(&moved) >= (CrtRandUnit() + 1.0f) * 0.5f * spacing * puff.Param1 * puff.Param1) {
        if (CPParticleManager* particles = GetParticleManager()) {
            particles->Spawn(puff);
        }
        DustPositions[i] = puff.Position;
        ++SparkCount;
    }
}

D3DXQUATERNION CPCar::WheelOrientation(float spin, float steer) {
    return steer != 0.0f ? WheelOrientation(spin, steer, std::sin(steer), std::cos(steer))
                         : WheelOrientation(spin, steer, 0.0f, 1.0f);
}

D3DXQUATERNION CPCar::WheelOrientation(float spin, float steer, float steerSin, float steerCos) {
    // RotationX(spin), times RotationZ(steer) when steering, with the product's zero terms
    // left out: each entry is its one product, or sin or cos, plus 0, which turns a -0 into
    // the +0 the full product's trailing 0·0 gives. The float entries, and so the
    // quaternion, are those of the two matrices multiplied out.
    const float c = std::cos(spin), s = std::sin(spin);
    if (steer == 0.0f) {
        // RotationX(spin) alone: D3DXQuaternionRotationMatrix's first two cases worked on its
        // entries (1, c, s, -s and zeros) in the same order, so the same floats without the
        // matrix. Their divisor lies between 2 and 4 (first case) or above 3 (second), so a zero
        // entry's quotient is +0. A NaN cosine takes the general path, as do its NaNs.
        const float trace = 1.0f + c + c;
        if (trace > 0.0f) {
            const float s4 = 2.0f * std::sqrt(trace + 1.0f);
            return D3DXQUATERNION((s - (-s)) / s4, 0.0f, 0.0f, 0.25f * s4);
        }
        if (1.0f >= c) {
            const float s4 = 2.0f * std::sqrt(1.0f + 1.0f - c - c);
            return D3DXQUATERNION(0.25f * s4, 0.0f, 0.0f, (s - (-s)) / s4);
        }
        return QuaternionOfRotation(Rotation3{{{1.0f, 0.0f, 0.0f}, {0.0f, c, s}, {0.0f, -s, c}}});
    }
    const float cz = steerCos, sz = steerSin;
    return QuaternionOfRotation(Rotation3{{{cz + 0.0f, sz + 0.0f, 0.0f},
                                           {-(c * sz) + 0.0f, c * cz + 0.0f, s + 0.0f},
                                           {s * sz + 0.0f, -(s * cz) + 0.0f, c + 0.0f}}});
}

void CPCar::UpdateWheelEffects(float dt, const RbVector& velocity) {
    // A sliding tyre on the ground at speed raises dust and squeals.
    const bool sliding = RbLengthSquared(velocity) > MinDustSpeedSquared && Cfg::dust != 0 && SlideAmount > 0.0f;
    const float halfRadius = Radius * 0.5f;
    for (int32_t i = 0; i < WheelCount; ++i) {
        const bool front = i < FrontWheels;
        // A braking car's rear wheels are locked; the others roll with the ground, or spin with
        // the throttle in the air.
        if (front || !Braking) {
            if (WheelContact[i]) {
                WheelSpin[i] += dt * WheelSpeeds[i] / halfRadius;
            } else {
                WheelSpin[i] -= dt * DriveForce;
            }
        }
        if (WheelContact[i] && sliding) {
            SpawnDust(i);
            if (HasSound && Sounds[SqueakSound] != nullptr && !Sounds[SqueakSound]->IsPlaying()) {
                Sounds[SqueakSound]->Play(0, 0);
            }
        }
        CPGameObject* wheel = Wheels[i].Get();
        if (wheel == nullptr) {
            continue;
        }
        D3DXQUATERNION orientation;
        if (!front) {
            orientation = WheelOrientation(WheelSpin[i], 0.0f, 0.0f, 1.0f);
        } else {
            const float steer = -SteerInput;
            // Compared by bits, so -0 and +0 are told apart (their sines differ in sign).
            if (std::memcmp(&steer, &PosedSteer, sizeof(float)) != 0) {
                PosedSteer = steer;
                PosedSteerSin = std::sin(steer);
                PosedSteerCos = std::cos(steer);
            }
            orientation = WheelOrientation(WheelSpin[i], steer, PosedSteerSin, PosedSteerCos);
        }
        wheel->SetPlacement(D3DXVECTOR3(WheelRestPositions[i].x, WheelRestPositions[i].y, WheelOffsets[i] + WheelY),
                            orientation);
    }
}

void CPCar::UpdateFrame() {
    // The frame's time with that of frames in which no step ran (CarFrameTime), so the burn
    // and the pitch follow the clock whatever the frame rate.
    const float frameTime = std::isfinite(CarFrameTime) && CarFrameTime > 0.0f ? CarFrameTime : 0.0f;
    // A full reserve lasts 4 s.
    if (Nitro > 0.0f) {
        NitroFuel = std::max(NitroFuel - 25.0f * frameTime, 0.0f);
        if (NitroFuel == 0.0f) {
            Nitro = 0.0f;
        }
    }

    // Looked up every frame (a script may add the glass later): the name is hashed once.
    static const HashedName GlassName("glass");
    CPtr<CPGameObject> glass = Body != nullptr ? Body->GetChild(GlassName) : CPtr<CPGameObject>();
    if (glass != nullptr) {
        float glow = 0.0f;
        if (NitroFuel > 0.0f && Nitro > 0.0f) {
            glow = (1.0f + CrtRandUnit() * NitroFuel * 0.01f) * 0.455f;
        } else if (NitroFuel > 0.0f && Nitro == 0.0f) {
            glow = NitroFuel * 0.01f * 0.728f;
        } else {
            glow = CrtRandUnit() * 0.364f + 0.364f;
        }
        for (const CPtr<CPGameObject>& child : glass->GetChildren()) {
            if (child == nullptr || child->RenderKind != CPGameObject::RenderSprite) {
                continue;
            }
            if (auto* sprite = dynamic_cast<CPSprite*>(child->RenderObject.Get())) {
                sprite->SetFacing(D3DXVECTOR3(0.0f, 0.0f, 0.0f), -(glow * Nitro) - 0.09f);
            }
        }
    }

    if (HasSound && Sounds[EngineSound] != nullptr) {
        if (!Sounds[EngineSound]->IsPlaying()) {
            Sounds[EngineSound]->Play(0, 1);
        }
        const float target = std::min(0.05f * Speed + 0.5f, 3.0f);
        // Never past the target, however long the frame.
        EnginePitch += (target - EnginePitch) * std::min(frameTime * 5.0f, 1.0f);
        Sounds[EngineSound]->SetFrequencyRatio(EnginePitch);
    }
    LastFrame = FrameNumber;
}
