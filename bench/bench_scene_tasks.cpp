// Cost of the scene's per-frame tasks: 500 particle systems emitting by accumulated game time
// into counting templates (each period damaging the owner's script owner and routing the
// request to its template by name, the baseline as well), and 100 looping part animations each moving a part with ten
// children. Each frame runs against a plain baseline doing the same work in the same program
// (x_baseline = engine / baseline); items are tasks stepped, so items_per_second is tasks per
// second.
#include "bench/BaselineRatio.h"
#include "core/CPBoundingBox.h"
#include "core/CPBox.h"
#include "core/FrameTime.h"
#include "platform/win32/CrtRand.h"
#include "scene/CPGameObject.h"
#include "scene/CPPartAnimation.h"
#include "scene/CPParticleManager.h"
#include "scene/CPParticleSystem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr float kDegree = 0.017453292f;

float Unit() { return static_cast<float>(CrtRand()) / static_cast<float>(CRT_RAND_MAX); }

// Counts requests and sums their velocities so no request can be optimised away.
class CountingTemplate : public CPParticleTemplate {
public:
    size_t GetObjectSize() const override { return sizeof(CountingTemplate); }
    std::string GetTypeName() const override { return "CountingTemplate"; }
    void Update() override {}
    int GetKind() const override { return 2; }
    void Emit(const CPParticleParams& params) override {
        Active = 1;  // listed once, as a real template keeps itself
        ++requests;
        sum += params.Velocity.x + params.Velocity.y + params.Velocity.z + params.Angle;
        for (const CPParticleDesc* d = params.Chain.get(); d != nullptr; d = d->Next.get()) {
            sum += d->Velocity.x + d->Position.x;
        }
    }
    void Reset() override {}

    int64_t requests = 0;
    float sum = 0.0f;
};

CPEmitterDesc Emitter(const std::string& name, D3DXVECTOR3 axis, float speed, int spread, D3DXVECTOR3 jitter) {
    CPEmitterDesc e;
    e.Name = name;
    e.Axis = axis;
    e.Speed = speed;
    e.Spread = spread;
    e.Jitter = jitter;
    return e;
}

// The plain emission: the same random draws and turns, into a fixed record per emitter.
struct PlainRequest {
    D3DXVECTOR3 position, velocity;
    float angle;
};

// The turn of +z onto an emitter's unit axis, made once per emitter as the engine keeps it.
D3DXMATRIX PlainTurn(const CPEmitterDesc& e) {
    const D3DXVECTOR3 turnAxis(-e.Axis.y, e.Axis.x, 0.0f);
    D3DXMATRIX turn;
    D3DXMatrixRotationAxis(&turn, &turnAxis, std::acos(std::clamp(e.Axis.z, -1.0f, 1.0f)));
    return turn;
}

void PlainMake(PlainRequest& out, const CPEmitterDesc& e, const D3DXMATRIX& turn, const D3DXMATRIX& world,
               bool atOwner) {
    out.position.x = 2.0f * Unit() * e.Jitter.x - e.Jitter.x;
    out.position.y = 2.0f * Unit() * e.Jitter.y - e.Jitter.y;
    out.position.z = 2.0f * Unit() * e.Jitter.z - e.Jitter.z;
    if (atOwner) out.position += D3DXVECTOR3(world._41, world._42, world._43);
    const float azimuth = static_cast<float>(CrtRand() % 360) * kDegree;
    const int half = e.Spread / 2;
    const float tilt = half != 0 ? static_cast<float>(CrtRand() % half) * kDegree : 0.0f;
    const D3DXVECTOR3 local(std::sin(tilt) * e.Speed * std::cos(azimuth), std::sin(tilt) * e.Speed * std::sin(azimuth),
                            std::cos(tilt) * e.Speed);
    D3DXVECTOR3 turned;
    D3DXVec3TransformNormal(&turned, &local, &turn);
    D3DXVec3TransformNormal(&out.velocity, &turned, &world);
}

// A scene node as the damage step needs it: its parent, its script and its controller. The
// system damages the nearest node up from its owner (the owner first) with a script, or the
// root; damage reaches a node's script or controller only, so a node with neither takes none.
struct PlainNode {
    const PlainNode* parent = nullptr;
    const void* script = nullptr;
    const void* controller = nullptr;
};

[[gnu::noinline]] void PlainDamage(const PlainNode& node, float amount) {
    benchmark::DoNotOptimize(&node);
    benchmark::DoNotOptimize(amount);
}

// A template as routing sees it: requests go to it by name, and it is listed as active
// unless its byte is set.
struct PlainTemplate {
    uint8_t active = 0;
};

// Templates by name with a generation renewed by every change of the table's entries: a
// system keeps the entry it found for its first name and looks again only when the
// generation has moved on (entries of a hash map stay put as it grows).
struct PlainTemplates {
    std::unordered_map<std::string, PlainTemplate*> byName;
    uint64_t generation = 1;
};

struct PlainSystem {
    float accumulator = 0.0f;
    float period = 0.0f;
    const D3DXMATRIX* world = nullptr;
    const PlainNode* owner = nullptr;
    PlainTemplate* const* entry = nullptr;
    uint64_t generation = 0;
};

void BM_ParticleSystemUpdate(benchmark::State& state) {
    constexpr int kSystems = 500;
    CPParticleManager manager;
    CPParticleManager::Instance = &manager;
    CountingTemplate spark, smoke;
    manager.Templates["spark"] = &spark;
    manager.Templates["smoke"] = &smoke;
    manager.Emitters["sparks"] = Emitter("spark", D3DXVECTOR3(0, 0, 1), 6.0f, 40, D3DXVECTOR3(0.2f, 0.2f, 0.1f));
    manager.Emitters["smoke"] = Emitter("smoke", D3DXVECTOR3(0.3f, 0, 1), 1.5f, 90, D3DXVECTOR3(0.5f, 0.5f, 0));

    CrtSrand(7);
    std::vector<std::unique_ptr<CPGameObject>> owners;
    std::vector<std::unique_ptr<CPParticleSystem>> systems;
    std::vector<PlainSystem> plain;
    std::vector<PlainNode> plainNodes(kSystems);
    PlainTemplate plainSpark, plainSmoke;
    PlainTemplates plainTemplates{{{"spark", &plainSpark}, {"smoke", &plainSmoke}}};
    std::vector<PlainTemplate*> plainActive;
    for (int i = 0; i < kSystems; ++i) {
        owners.push_back(std::make_unique<CPGameObject>("fire" + std::to_string(i)));
        owners.back()->SetPosition(D3DXVECTOR3(Unit() * 400 - 200, Unit() * 400 - 200, Unit() * 5));
        owners.back()->UpdateTransform();
        systems.push_back(std::make_unique<CPParticleSystem>(owners.back().get(),
                                                             std::vector<std::string>{"sparks", "smoke"}));
        systems.back()->SetPeriod(0.05f + Unit() * 0.45f);  // every 3 to 30 frames
        plain.push_back({0.0f, systems.back()->Period, &owners.back()->WorldMatrix, &plainNodes[i]});
    }
    // The normalised copies, as each system holds them.
    const std::vector<CPEmitterDesc> emitters = systems.front()->Emitters;
    std::vector<D3DXMATRIX> turns;
    for (const CPEmitterDesc& e : emitters) turns.push_back(PlainTurn(e));

    int64_t plainRequests = 0;
    float plainSum = 0.0f;
    RunAgainstBaseline(
        state,
        [&] {
            FrameTime = kFrame;
            for (const auto& system : systems) system->Update();
        },
        [&] {
            for (PlainSystem& s : plain) {
                s.accumulator += kFrame;
                while (s.accumulator > s.period) {
                    s.accumulator -= s.period;
                    const PlainNode* node = s.owner;
                    while (node->script == nullptr && node->parent != nullptr) node = node->parent;
                    if (node->script != nullptr || node->controller != nullptr) PlainDamage(*node, 0.0f);
                    PlainRequest requests[2];
                    for (size_t e = 0; e < emitters.size(); ++e) {
                        PlainMake(requests[e], emitters[e], turns[e], *s.world, e == 0);
                    }
                    if (s.generation != plainTemplates.generation) {
                        const auto found = plainTemplates.byName.find(emitters[0].Name);
                        s.entry = found != plainTemplates.byName.end() ? &found->second : nullptr;
                        s.generation = plainTemplates.generation;
                    }
                    if (s.entry == nullptr || *s.entry == nullptr) continue;
                    PlainTemplate* target = *s.entry;
                    if (target->active == 0) {
                        plainActive.push_back(target);
                        target->active = 1;
                    }
                    ++plainRequests;
                    plainSum += requests[0].velocity.x + requests[0].velocity.y + requests[0].velocity.z +
                                static_cast<float>(CrtRand() % 360) * kDegree;
                    plainSum += requests[1].velocity.x + requests[1].position.x;
                }
            }
        });
    benchmark::DoNotOptimize(spark.sum);
    benchmark::DoNotOptimize(plainSum);
    state.SetItemsProcessed(state.iterations() * kSystems);
    state.counters["requests"] = static_cast<double>(spark.requests);
    state.counters["plain_requests"] = static_cast<double>(plainRequests);
    manager.Active.clear();
    manager.Templates.clear();
    CPParticleManager::Instance = nullptr;
}
BENCHMARK(BM_ParticleSystemUpdate)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Five keys swinging a part about z and lifting it, 0.4 to 1 s each.
void MakeKeys(std::vector<D3DXMATRIX>& keys, std::vector<float>& durations) {
    for (int k = 0; k < 5; ++k) {
        D3DXMATRIX turn, lift;
        D3DXMatrixRotationZ(&turn, Unit() * 1.5f);
        D3DXMatrixTranslation(&lift, Unit(), Unit(), Unit() * 2);
        D3DXMATRIX key;
        D3DXMatrixMultiply(&key, &turn, &lift);
        keys.push_back(key);
        durations.push_back(0.4f + Unit() * 0.6f);
    }
}

// Plain vectors are four floats (the fourth unused), stored and read whole.
using Plain4 = float[4];

void ToPlain4(const D3DXVECTOR3& v, Plain4& out) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    out[3] = 0.0f;
}

// A box as plain numbers: centre and half extents in box space, its placement under the
// owner (flagged when it is the identity, as every box here is) and its world bounds.
struct PlainBox {
    Plain4 centre, half;
    bool localIdentity = true;
    D3DXMATRIX local;
    Plain4 min, max;
};

PlainBox ToPlainBox(const CPBox& box) {
    PlainBox plain;
    ToPlain4(box.Centre, plain.centre);
    ToPlain4(box.HalfExtents, plain.half);
    plain.localIdentity = D3DXMatrixIsIdentity(&box.GetLocal());
    plain.local = box.GetLocal();
    ToPlain4(box.Min, plain.min);
    ToPlain4(box.Max, plain.max);
    return plain;
}

constexpr float kPlainSigns[8][3] = {
    {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1},
};

// One world axis of the box's bounds from the eight corners, in corner order.
void PlainAxisByCorners(float centre, float a0, float a1, float a2, float& low, float& high) {
    for (int k = 0; k < 8; ++k) {
        const float v = centre + a0 * kPlainSigns[k][0] + a1 * kPlainSigns[k][1] + a2 * kPlainSigns[k][2];
        low = k == 0 ? v : (low < v ? low : v);
        high = k == 0 ? v : (high > v ? high : v);
    }
}

// An axis whose bound came out zero or not finite: from the corners (the sign of a zero
// depends on their order).
[[gnu::noinline]] void PlainAxisRare(float centre, float a0, float a1, float a2, float& low, float& high) {
    if (low == 0.0f || high == 0.0f || !std::isfinite(low) || !std::isfinite(high)) {
        PlainAxisByCorners(centre, a0, a1, a2, low, high);
    }
}

bool Ordinary(float v) { return std::fabs(v) < INFINITY && v != 0.0f; }

// The box's world bounds under owner into box.min and box.max: half extents raised to 0.001
// (kept), then under an affine placement the placed centre minus and plus the absolute
// scaled axes, an axis whose bound comes out zero or not finite taken corner by corner; any
// other placement from the eight placed corners.
void PlainPlace(PlainBox& box, const D3DXMATRIX& owner) {
    D3DXMATRIX placed;
    const D3DXMATRIX* mp = &owner;
    if (!box.localIdentity) {
        D3DXMatrixMultiply(&placed, &box.local, &owner);
        mp = &placed;
    }
    const D3DXMATRIX& m = *mp;
    for (float& h : box.half) h = h < 0.001f ? 0.001f : h;
    const float hx = box.half[0], hy = box.half[1], hz = box.half[2];
    const float cx = box.centre[0], cy = box.centre[1], cz = box.centre[2];
    if (m._14 == 0.0f && m._24 == 0.0f && m._34 == 0.0f && m._44 == 1.0f) {
        float centre[4], a0[4], a1[4], a2[4];
        for (int k = 0; k < 4; ++k) {
            centre[k] = cx * m.m[0][k] + cy * m.m[1][k] + cz * m.m[2][k] + m.m[3][k];
            a0[k] = m.m[0][k] * hx;
            a1[k] = m.m[1][k] * hy;
            a2[k] = m.m[2][k] * hz;
        }
        for (int k = 0; k < 4; ++k) {
            const float r0 = std::fabs(a0[k]), r1 = std::fabs(a1[k]), r2 = std::fabs(a2[k]);
            box.min[k] = centre[k] - r0 - r1 - r2;
            box.max[k] = centre[k] + r0 + r1 + r2;
        }
        if (!(Ordinary(box.min[0]) & Ordinary(box.max[0]) & Ordinary(box.min[1]) & Ordinary(box.max[1]) &
              Ordinary(box.min[2]) & Ordinary(box.max[2]))) {
            for (int k = 0; k < 3; ++k) PlainAxisRare(centre[k], a0[k], a1[k], a2[k], box.min[k], box.max[k]);
        }
        return;
    }
    for (int k = 0; k < 8; ++k) {
        const D3DXVECTOR3 local(cx + kPlainSigns[k][0] * hx, cy + kPlainSigns[k][1] * hy, cz + kPlainSigns[k][2] * hz);
        D3DXVECTOR3 corner;
        D3DXVec3TransformCoord(&corner, &local, &m);
        const float c[3] = {corner.x, corner.y, corner.z};
        for (int j = 0; j < 3; ++j) {
            box.min[j] = k == 0 ? c[j] : (box.min[j] < c[j] ? box.min[j] : c[j]);
            box.max[j] = k == 0 ? c[j] : (box.max[j] > c[j] ? box.max[j] : c[j]);
        }
    }
}

// World bounds with their centre and half extents.
struct PlainBounds {
    Plain4 min, max, centre, half;
};

void PlainSetBounds(PlainBounds& b, const Plain4& min, const Plain4& max) {
    for (int k = 0; k < 4; ++k) {
        b.min[k] = min[k];
        b.max[k] = max[k];
        b.centre[k] = (min[k] + max[k]) * 0.5f;
        b.half[k] = (max[k] - min[k]) * 0.5f;
    }
}

// One part and its children as plain records: what any engine must compute per frame.
struct PlainPart {
    std::vector<D3DXMATRIX> keys;
    std::vector<float> durations;
    float elapsed = 0.0f;
    int key = 0;
    D3DXMATRIX parentWorld;
    PlainBox box;
    struct Child {
        D3DXMATRIX local;
        PlainBox box;
        PlainBox collision;
        PlainBounds bounds, collisionBounds;
    };
    std::vector<Child> children;
    PlainBounds bounds, collisionBounds;
};

void PlainStep(PlainPart& p, float seconds) {
    const int endKey = static_cast<int>(p.keys.size()) - 2;
    p.elapsed += seconds;
    while (p.elapsed > p.durations[p.key]) {
        p.elapsed -= p.durations[p.key];
        if (++p.key == endKey) p.key = 0;
    }
    const float t = p.elapsed / p.durations[p.key];
    const D3DXMATRIX local = p.keys[p.key] + (p.keys[p.key + 1] - p.keys[p.key]) * t;
    D3DXMATRIX world;
    D3DXMatrixMultiply(&world, &local, &p.parentWorld);
    PlainPlace(p.box, world);
    float min[4], max[4], collisionMin[4], collisionMax[4];
    for (int k = 0; k < 4; ++k) {
        min[k] = p.box.min[k];
        max[k] = p.box.max[k];
        collisionMin[k] = 1e6f;
        collisionMax[k] = -1e6f;
    }
    for (PlainPart::Child& c : p.children) {
        D3DXMATRIX childWorld;
        D3DXMatrixMultiply(&childWorld, &c.local, &world);
        PlainPlace(c.box, childWorld);
        PlainPlace(c.collision, childWorld);
        PlainSetBounds(c.bounds, c.box.min, c.box.max);
        PlainSetBounds(c.collisionBounds, c.collision.min, c.collision.max);
        for (int k = 0; k < 4; ++k) {
            min[k] = min[k] < c.box.min[k] ? min[k] : c.box.min[k];
            max[k] = max[k] > c.box.max[k] ? max[k] : c.box.max[k];
            collisionMin[k] = collisionMin[k] < c.collision.min[k] ? collisionMin[k] : c.collision.min[k];
            collisionMax[k] = collisionMax[k] > c.collision.max[k] ? collisionMax[k] : c.collision.max[k];
        }
    }
    PlainSetBounds(p.collisionBounds, collisionMin, collisionMax);
    PlainSetBounds(p.bounds, min, max);
}

bool SameBits(const D3DXVECTOR3& a, const Plain4& b) { return std::memcmp(&a, b, sizeof(a)) == 0; }

bool SameBounds(const CPBoundingBox& engine, const PlainBounds& plain) {
    return SameBits(engine.Min, plain.min) && SameBits(engine.Max, plain.max) && SameBits(engine.Centre, plain.centre) &&
           SameBits(engine.HalfExtents, plain.half);
}

void BM_PartAnimationUpdate(benchmark::State& state) {
    constexpr int kParts = 100;
    constexpr int kChildren = 10;
    ShadowMatrix = D3DXMATRIX();
    CrtSrand(13);
    auto root = std::make_unique<CPGameObject>("root");
    std::vector<std::unique_ptr<CPGameObject>> nodes;  // parts, each followed by its children
    std::vector<std::unique_ptr<CPPartAnimation>> animations;
    std::vector<PlainPart> plain(kParts);
    for (int i = 0; i < kParts; ++i) {
        nodes.push_back(std::make_unique<CPGameObject>("door" + std::to_string(i)));
        CPGameObject* part = nodes.back().get();
        part->SetPosition(D3DXVECTOR3(Unit() * 100, Unit() * 100, 0));
        const CPBox partBox(D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(1, 0.1f, 1));
        part->SetBounds(partBox);
        root->AddChild(part);
        PlainPart& p = plain[static_cast<size_t>(i)];
        p.box = ToPlainBox(partBox);
        for (int c = 0; c < kChildren; ++c) {
            nodes.push_back(std::make_unique<CPGameObject>("panel" + std::to_string(c)));
            CPGameObject* child = nodes.back().get();
            child->SetPosition(D3DXVECTOR3(Unit() - 0.5f, 0, Unit() * 2));
            const CPBox box(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0.2f, 0.05f, 0.2f));
            child->SetBounds(box);
            child->CollisionBoxes.push_back(box);
            part->AddChild(child);
            PlainPart::Child plainChild;
            D3DXMatrixTranslation(&plainChild.local, child->Position.x, child->Position.y, child->Position.z);
            plainChild.box = ToPlainBox(box);
            plainChild.collision = ToPlainBox(box);
            p.children.push_back(plainChild);
        }
        animations.push_back(std::make_unique<CPPartAnimation>());
        CPPartAnimation& animation = *animations.back();
        std::vector<D3DXMATRIX> keys;
        std::vector<float> durations;
        MakeKeys(keys, durations);
        p.keys = keys;
        p.durations = durations;
        animation.SetKeys(std::move(keys), std::move(durations));
        animation.Loop = true;
        animation.Target = part;
    }
    root->UpdateTransform();
    for (PlainPart& p : plain) p.parentWorld = root->WorldMatrix;

    RunAgainstBaseline(
        state,
        [&] {
            FrameTime = kFrame;
            for (const auto& animation : animations) animation->Update();
        },
        [&] {
            for (PlainPart& p : plain) PlainStep(p, kFrame);
        });
    benchmark::DoNotOptimize(nodes.back()->WorldMatrix);
    benchmark::DoNotOptimize(plain.back().bounds);
    // Both sides ran the same frames and end with the same bounds, bit for bit.
    for (int i = 0; i < kParts; ++i) {
        const PlainPart& p = plain[static_cast<size_t>(i)];
        const CPGameObject& part = *nodes[static_cast<size_t>(i) * (kChildren + 1)];
        bool same = SameBounds(part.Bounds, p.bounds) && SameBounds(part.CollisionBounds, p.collisionBounds);
        for (int c = 0; c < kChildren; ++c) {
            const CPGameObject& child = *nodes[static_cast<size_t>(i) * (kChildren + 1) + 1 + static_cast<size_t>(c)];
            const PlainPart::Child& pc = p.children[static_cast<size_t>(c)];
            same = same && SameBounds(child.Bounds, pc.bounds) && SameBounds(child.CollisionBounds, pc.collisionBounds) &&
                   SameBits(child.CollisionBoxes.front().Min, pc.collision.min) &&
                   SameBits(child.CollisionBoxes.front().Max, pc.collision.max);
        }
        if (!same) {
            state.SkipWithError("the plain parts' bounds differ from the engine's");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kParts);
    state.counters["nodes"] = static_cast<double>(nodes.size());
    // Children go before their parts, the parts before the root.
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) it->reset();
    root.reset();
}
BENCHMARK(BM_PartAnimationUpdate)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
