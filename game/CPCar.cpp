// Building the car and the driver's side of it: controls, brake, impulses.
#include "game/CPCar.h"

#include "Sound/PSoundManager.h"
#include "core/CPCommandDispatcher.h"
#include "core/CPLog.h"
#include "core/Singletons.h"
#include "physics/RbRigidBody.h"
#include "physics/RbSensor.h"
#include "scene/CPGameObject.h"
#include "scene/CPPhysicData.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Light meshes are optional children, so a null one is skipped and a car without that mesh still
// builds and drives.
void SetVisibleIfPresent(CPGameObject* node, bool visible) {
    if (node != nullptr) {
        node->Visible = visible;
    }
}

}  // namespace

CPCar::CPCar(CPGameObject* body) : Body(body) {
    Rotation = RbMatrix3::Identity();
    Translation = RbVec(0.0f, 0.0f, 0.0f, 1.0f);
}

CPCar::~CPCar() {
    // A body that stays in the simulation without its car must not call back into it, nor
    // keep the car's last force.
    if (RbRigidBody* rigid = GetRigidBody()) {
        // Only controllers whose callback is this car are cleared; other controllers on the body
        // are left alone. Their force and torque are zeroed so the body is not pushed on by the
        // last slice's sums.
        for (RbController* controller = rigid->Controllers; controller != nullptr; controller = controller->Next) {
            if (controller->Callback == this) {
                controller->Callback = nullptr;
                controller->SetForce(RbVector{});
                controller->SetTorque(RbVector{});
            }
        }
    }
    for (int32_t slot = 1; slot < SoundSlots; ++slot) {
        if (Sounds[slot] != nullptr) {
            Sounds[slot]->Stop();
        }
    }
    // Every slot that points to an owned sound is nulled before the sound is deleted, so no
    // counted pointer is left on freed memory. Sounds shared by the cache never enter ownSounds
    // and are left to the cache.
    for (CNSound* sound : ownSounds) {
        for (CPtr<CNSound>& slot : Sounds) {
            if (slot.Get() == sound) {
                slot = nullptr;
            }
        }
        delete sound;
    }
}

CPtr<CPCar> CPCar::Create(CPtr<CPGameObject> body, bool withSound) {
    CPtr<CPCar> car(new CPCar(body.Get()));
    if (body != nullptr) {
        // The body's Car link is set before Build, and HasSound after it.
        body->Car = CPtr<CPObject>(car.Get());
    }
    car->Build(withSound);
    car->HasSound = withSound;
    if (withSound) {
        if (CPSoundManager* sounds = GetSoundManager()) {
            sounds->LoadSound(car->Sounds[EngineSound], "main.wav", 0, true);
            sounds->LoadSound(car->Sounds[SqueakSound], "vizg.wav", 0, true);
            sounds->LoadSound(car->Sounds[NitroSound], "nitro.wav", 0, false);
            for (int32_t slot : {EngineSound, SqueakSound, NitroSound}) {
                CNSound* sound = car->Sounds[slot].Get();
                // A sound is owned only when the cache does not share it and it is not listed yet.
                // The find keeps two slots that hold one object from being deleted twice.
                if (sound != nullptr && (sounds->Cache == nullptr || !sounds->Cache->IsShared(sound)) &&
                    std::find(car->ownSounds.begin(), car->ownSounds.end(), sound) == car->ownSounds.end()) {
                    car->ownSounds.push_back(sound);
                }
            }
        }
    }
    return car;
}

// Null without a body or without physics data. Build then leaves the car inert, and ApplyImpulse
// does nothing.
RbRigidBody* CPCar::GetRigidBody() const {
    if (Body == nullptr || Body->Physics == nullptr) {
        return nullptr;
    }
    return Body->Physics->RigidBody;
}

void CPCar::Build(bool send) {
    // Cleared first, so a rebuilt car drives again instead of braking.
    Locked = false;
    ReadParams(send);
    if (Body == nullptr) {
        return;
    }
    const std::string& name = Body->GetName();
    // Meshes "w0" to "w(WheelCount-1)" are looked up. A missing one stays null and every later
    // wheel loop skips it.
    for (int32_t i = 0; i < WheelCount; ++i) {
        std::string wheel = "w";  // appended: GCC 12 warns falsely (-Wrestrict) on "w" + std::string
        wheel += std::to_string(i);
        Wheels[i] = Body->GetChild(wheel);
        if (Wheels[i] == nullptr) {
            CPLog::GetInstance().Write(0, "car %s: no wheel mesh \"w%d\", the wheel is left out\n", name.c_str(),
                                       static_cast<int>(i));
        }
    }

    RbRigidBody* rigid = GetRigidBody();
    if (rigid == nullptr) {
        CPLog::GetInstance().Write(0, "car %s: the body has no rigid body, the car stays inert\n", name.c_str());
    } else {
        for (int32_t i = 0; i < WheelCount; ++i) {
            if (Wheels[i] == nullptr) {
                continue;
            }
            const D3DXVECTOR3& m = Wheels[i]->Position;
            // Even wheels take side +1 and odd ones -1. For example, with WheelX 0.1, a mesh at x
            // 0.8 (wheel 0) starts its sensor at 0.7, and one at x -0.8 (wheel 1) starts at -0.7.
            const float side = i % 2 == 0 ? 1.0f : -1.0f;
            RbSensor* sensor = rigid->AddSensor();
            if (sensor == nullptr) {
                CPLog::GetInstance().Write(0, "car %s: no sensor left for wheel %d, the wheel is left out\n",
                                           name.c_str(), static_cast<int>(i));
                continue;
            }
            // The sensor line starts at height WheelY and runs Length straight down along -z. With
            // Radius 0.4 and Length 0.6, the wheel offset starts at -0.2 until the first contact.
            // Dust positions sit at z 0 under the start.
            const RbVector start = RbVec(m.x - side * WheelX, m.y, WheelY);
            sensor->SetLine(start, RbVec(0.0f, 0.0f, -Length));
            WheelRestPositions[i] = D3DXVECTOR4(m.x, m.y, WheelY, 0.0f);
            DustPositions[i] = D3DXVECTOR3(start.x, start.y, 0.0f);
            Sensors[i] = sensor;
            WheelOffsets[i] = Radius - Length;
        }
        // A failed registration is only logged, so the car gets no forces. Refresh still runs, so
        // the sensors are in place.
        if (rigid->AddController(this, 0) == nullptr) {
            CPLog::GetInstance().Write(0, "car %s: no controller left, the car stays inert\n", name.c_str());
        }
        Body->Physics->Refresh();
    }

    StopLights = Body->GetChild("stoplights").Get();
    StopLights2 = Body->GetChild("stoplights2").Get();
    BackLights = Body->GetChild("backlights").Get();
    BackLights2 = Body->GetChild("backlights2").Get();
    // The default, unbraked and forward state: the first light meshes shown and the "2" variants
    // hidden, which SetControls and SetLights toggle.
    SetVisibleIfPresent(StopLights, true);
    SetVisibleIfPresent(StopLights2, false);
    SetVisibleIfPresent(BackLights, true);
    SetVisibleIfPresent(BackLights2, false);
}

void CPCar::ReadParams(bool send) {
    if (Body == nullptr) {
        return;
    }
    const std::optional<CarCommandTexts> commands = ReadCarDescription(Body->XmlDocument, *this);
    // Commands go out only when send is set and the description yielded their texts.
    if (send && commands) {
        if (CPCommandDispatcher* dispatcher = GetCommandDispatcher()) {
            dispatcher->SendCommandByName("jeep", "set_car_params", commands->CarParams);
            dispatcher->SendCommandByName("jeep", "set_car_params2", commands->CarParams2);
        }
    }
}

void CPCar::SetControls(float throttle, float steering) {
    // A NaN or infinite throttle becomes 0, so DriveForce stays finite.
    if (!std::isfinite(throttle)) {
        throttle = 0.0f;
    }
    // This is the velocity along r1, which is positive when rolling backwards.
    const float rearward = RbDot(Velocity, Rotation.Rows[1]);
    if (throttle < 0.0f) {
        DriveForce = throttle * AccelBack;
        // Reversing lights only once the car rolls backwards.
        if (rearward > 0.0f) {
            SetVisibleIfPresent(BackLights, false);
            SetVisibleIfPresent(BackLights2, true);
        }
    } else {
        DriveForce = throttle * AccelFront;
        SetVisibleIfPresent(BackLights, true);
        SetVisibleIfPresent(BackLights2, false);
    }
    // A NaN steering becomes 0, and anything else is clamped. For example, 1.2 or +infinity gives
    // 0.7.
    SteerInput = std::isnan(steering) ? 0.0f : std::clamp(steering, -MaxSteer, MaxSteer);
}

void CPCar::SetLights(bool on) {
    // Meshes switch only when the state changes, so repeated calls with the same value leave them
    // alone. Braking is always stored.
    if (on && !Braking) {
        SetVisibleIfPresent(StopLights, false);
        SetVisibleIfPresent(StopLights2, true);
    } else if (!on && Braking) {
        SetVisibleIfPresent(StopLights, true);
        SetVisibleIfPresent(StopLights2, false);
    }
    Braking = on;
}

void CPCar::ApplyImpulse(const D3DXVECTOR3& point, const D3DXVECTOR3& impulse) {
    if (RbRigidBody* rigid = GetRigidBody()) {
        // The point is passed with w 1, as a position.
        rigid->ApplyImpulse(RbVec(impulse.x, impulse.y, impulse.z), RbVec(point.x, point.y, point.z, 1.0f));
    }
}
