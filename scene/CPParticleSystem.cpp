#include "scene/CPParticleSystem.h"

#include "core/FrameTime.h"
#include "platform/win32/CrtRand.h"
#include "scene/CPGameObject.h"
#include "scene/CPParticleManager.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

namespace {

constexpr float DegreesToRadians = 0.017453292f;

const D3DXMATRIX& IdentityMatrix() {
    static const D3DXMATRIX identity = [] {
        D3DXMATRIX m;
        D3DXMatrixIdentity(&m);
        return m;
    }();
    return identity;
}

// Bit for bit, so a kept turn is only used for the very axis it was made from.
bool SameAxis(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    uint32_t x[3];
    uint32_t y[3];
    std::memcpy(x, &a, sizeof(x));
    std::memcpy(y, &b, sizeof(y));
    return ((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2])) == 0;
}

bool SameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

// The turn of +z onto a unit axis.
void MakeTurn(D3DXMATRIX& turn, const D3DXVECTOR3& axis) {
    const D3DXVECTOR3 turnAxis(-axis.y, axis.x, 0.0f);
    const float turnAngle = std::acos(std::clamp(axis.z, -1.0f, 1.0f));
    D3DXMatrixRotationAxis(&turn, &turnAxis, turnAngle);
}

// See CPParticleSystem::MakeDesc; turn takes +z onto the emitter's axis. Written into each
// caller: a call per request of a chain cost more than the copies. True when out's Name was
// rewritten.
[[gnu::always_inline]] inline bool FillDesc(CPParticleDesc& out, const CPEmitterDesc& emitter, const D3DXMATRIX& turn,
                                            const D3DXMATRIX& world, bool atOwner) {
    // A kept request already names its template: emitter names are a few letters, compared
    // in place rather than copied through a call every period.
    const bool renamed = !SameText(out.Name, emitter.Name);
    if (renamed) {
        out.Name = emitter.Name;
    }
    out.Acceleration = emitter.Acceleration;
    out.Param1 = emitter.Param1;
    out.Param2 = emitter.Param2;
    out.Param3 = emitter.Param3;
    out.Flag1 = emitter.Flag1;
    out.Flag2 = 0;
    out.Tag = nullptr;
    out.Object = nullptr;

    // Uniform in [-j, j] per axis, x first.
    out.Position.x = 2.0f * CrtRandUnit() * emitter.Jitter.x - emitter.Jitter.x;
    out.Position.y = 2.0f * CrtRandUnit() * emitter.Jitter.y - emitter.Jitter.y;
    out.Position.z = 2.0f * CrtRandUnit() * emitter.Jitter.z - emitter.Jitter.z;
    if (atOwner) {
        out.Position.x += world._41;
        out.Position.y += world._42;
        out.Position.z += world._43;
    }

    const float azimuth = static_cast<float>(CrtRand() % 360) * DegreesToRadians;
    // Tilt within half the spread (a negative spread as wide as its size); a spread of
    // less than 2 degrees either way has a half of 0 and goes straight along the axis.
    const int halfSpread = emitter.Spread / 2;
    const float tilt = halfSpread != 0 ? static_cast<float>(CrtRand() % halfSpread) * DegreesToRadians : 0.0f;

    // Speed within half the spread of +z, then +z turned onto Axis.
    const D3DXVECTOR3 local(std::sin(tilt) * emitter.Speed * std::cos(azimuth),
                            std::sin(tilt) * emitter.Speed * std::sin(azimuth), std::cos(tilt) * emitter.Speed);
    D3DXVECTOR3 turned;
    D3DXVec3TransformNormal(&turned, &local, &turn);
    D3DXVec3TransformNormal(&out.Velocity, &turned, &world);
    return renamed;
}

}  // namespace

CPParticleSystem::CPParticleSystem(CPGameObject* owner, std::vector<std::string> emitterNames)
    : Owner(owner), EmitterNames(std::move(emitterNames)) {
    CPParticleManager* manager = CPParticleManager::Instance;
    if (manager == nullptr) {
        return;
    }
    for (const std::string& name : EmitterNames) {
        const auto entry = manager->Emitters.find(name);
        if (entry == manager->Emitters.end()) {
            continue;
        }
        // The copy is normalised, not the shared description other systems read.
        CPEmitterDesc emitter = entry->second;
        D3DXVec3Normalize(&emitter.Axis, &emitter.Axis);
        Emitters.push_back(std::move(emitter));
    }
}

bool CPParticleSystem::Start() {
    Accumulator = 0.0f;
    Elapsed = 0.0f;
    return CPTask::Start();
}

bool CPParticleSystem::SetPeriod(float period) {
    if (!(period > 0.0f)) {
        return false;
    }
    Period = period;
    return true;
}

void CPParticleSystem::Step() {
    if (!(Period > 0.0f)) {
        Period = DefaultPeriod;  // written past SetPeriod; a period of 0 would never end
    }
    const float start = Accumulator;
    const float next = start + FrameTime;
    if (next <= Period && std::isfinite(next)) {
        Accumulator = next;
        Elapsed += next - start;
        return;
    }
    const bool beforeHalf = Duration * 0.5f > Elapsed;
    Accumulator = next;
    if (!std::isfinite(Accumulator)) {
        Accumulator = start;  // a broken frame time passes no time
    }

    int emitted = 0;
    while (Accumulator > Period && emitted < MaxEmitsPerStep) {
        ++emitted;
        if (Target != nullptr) {
            const float dx = CrtRandUnit() - 0.5f;
            const float dy = CrtRandUnit() - 0.5f;
            const float dz = CrtRandUnit() - 0.5f;
            Target->Damage(Target->Position, D3DXVECTOR3(dx, dy, dz), Damage, false, false);
        }
        Accumulator -= Period;
        Elapsed += Period;
        if (Owner != nullptr) {
            DamageScriptOwner();
        }
        EmitNow();
        if (Duration > 0.0f && Elapsed > Duration) {
            Stop();
        }
    }
    if (Accumulator > Period) {
        // Past the cap: the remaining periods pass in one go, without requests or damage,
        // leaving what is left of the last one (a whole period stays, as the loop would).
        float rest = std::fmod(Accumulator, Period);
        if (rest <= 0.0f) {
            rest = Period;
        }
        Elapsed += Accumulator - rest;
        Accumulator = rest;
        if (Duration > 0.0f && Elapsed > Duration) {
            Stop();
        }
    }

    if (beforeHalf && !(Duration * 0.5f > Elapsed) && Owner != nullptr) {
        Owner->FindScriptOwner()->ApplyFireMaterial();
    }
    Elapsed += Accumulator - start;
}

// The walk of FindScriptOwner, written in: damage reaches only a node's script or its
// controller, so the call is made only for a node that has one (most owners have neither).
inline void CPParticleSystem::DamageScriptOwner() {
    CPGameObject* node = Owner;
    while (node->ScriptObject == nullptr && node->GetParent() != nullptr) {
        node = node->GetParent();
    }
    if (node->ScriptObject != nullptr || node->Controller != nullptr) {
        node->Damage(D3DXVECTOR3(), D3DXVECTOR3(), Damage, false, false);
    }
}

void CPParticleSystem::Emit() { EmitNow(); }

// Written into Step, which emits for nearly every system that emits at all (forced: the
// compiler kept it a call).
[[gnu::always_inline]] inline void CPParticleSystem::EmitNow() {
    if (Emitters.empty()) {
        return;
    }
    // The request and its chain are filled in place: a link a template dropped is made
    // again, one left over from more emitters is let go.
    const D3DXMATRIX& world = Owner != nullptr ? Owner->WorldMatrix : IdentityMatrix();
    if (FillDesc(request, Emitters[0], KnownTurn(0), world, true)) {
        route.Forget();  // the manager routes the request by this name
    }
    std::unique_ptr<CPParticleDesc>* link = &request.Next;
    for (size_t i = 1; i < Emitters.size(); ++i) {
        if (*link == nullptr) {
            *link = std::make_unique<CPParticleDesc>();
        }
        FillDesc(**link, Emitters[i], KnownTurn(i), world, false);
        link = &(*link)->Next;
    }
    link->reset();
    if (CPParticleManager* manager = CPParticleManager::Instance) {
        manager->SpawnLent(request, route);
    }
}

void CPParticleSystem::MakeDesc(CPParticleDesc& out, const CPEmitterDesc& emitter, bool atOwner) const {
    D3DXMATRIX scratch;
    const D3DXMATRIX& world = Owner != nullptr ? Owner->WorldMatrix : IdentityMatrix();
    FillDesc(out, emitter, TurnOf(emitter, scratch), world, atOwner);
}

const D3DXMATRIX& CPParticleSystem::TurnOf(const CPEmitterDesc& emitter, D3DXMATRIX& scratch) const {
    const auto at = reinterpret_cast<uintptr_t>(&emitter);
    const auto first = reinterpret_cast<uintptr_t>(Emitters.data());
    const size_t index = (at - first) / sizeof(CPEmitterDesc);
    if (at < first || index >= Emitters.size() || (at - first) % sizeof(CPEmitterDesc) != 0) {
        MakeTurn(scratch, emitter.Axis);  // not one of ours
        return scratch;
    }
    return KnownTurn(index);
}

inline const D3DXMATRIX& CPParticleSystem::KnownTurn(size_t index) const {
    if (index < NearTurns) {
        const Turn& turn = nearTurns[index];
        if (turn.Known && SameAxis(turn.Axis, Emitters[index].Axis)) {
            return turn.Matrix;
        }
    }
    return RenewTurn(index);
}

const D3DXMATRIX& CPParticleSystem::RenewTurn(size_t index) const {
    if (index >= NearTurns && farTurns.size() <= index - NearTurns) {
        farTurns.resize(index - NearTurns + 1);
    }
    Turn& turn = index < NearTurns ? nearTurns[index] : farTurns[index - NearTurns];
    const D3DXVECTOR3& axis = Emitters[index].Axis;
    if (!turn.Known || !SameAxis(turn.Axis, axis)) {
        MakeTurn(turn.Matrix, axis);
        turn.Axis = axis;
        turn.Known = true;
    }
    return turn.Matrix;
}

CPtr<CPTask> CPParticleSystem::Clone() {
    auto* copy = new CPParticleSystem(Owner, EmitterNames);
    copy->Period = Period;
    copy->Duration = Duration;
    copy->Damage = Damage;
    copy->Target = Target;
    copy->Emitters = Emitters;
    return CPtr<CPTask>(copy);
}
