// The bonus pickup: every step of a running race each car tests its box against the objects of
// the campaign data's bonus list. Bonuses (repair, stop, slow-down, ability down and up, the
// gloom portal) act once and leave the list; ability objects (sphere, whirl, light, halo) stay
// and act on every step of contact with a car of the side they work against.
//
// The list is walked with the next entry kept before an entry is erased, so a pickup never
// breaks the walk. An "empty" object without its contact child "v_bii" and a car without the
// rear flare "lflarerear" (which the slow-down needs) are passed over; so is a halo standing
// exactly on the car, which gives no direction to push.
#include "game/CPPlayer.h"

#include "game/CPCar.h"
#include "game/CPLevel.h"
#include "game/CPShotManager.h"

#include "Render/CPRender.h"
#include "Sound/NSound.h"
#include "Sound/PSoundManager.h"
#include "core/CPCommandDispatcher.h"
#include "core/FrameTime.h"
#include "core/Geometry.h"
#include "core/Singletons.h"
#include "interface/CPGameData.h"
#include "physics/RbRigidBody.h"
#include "platform/win32/CrtRand.h"
#include "scene/CPParticleDesc.h"
#include "scene/CPParticleManager.h"
#include "scene/CPPhysicData.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <list>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr float SoundFar = 200.0f;  // distance at which a pickup sound stops fading, m
constexpr float PushTime = 4.0f;    // TimeBonusTimer after a push, s
constexpr double SpherePause = 1.0;  // s after the last push before a sphere pushes anew
constexpr int32_t MaxSphereHits = 10;
constexpr double HaloPause = 0.2;  // s between two halo pushes
constexpr float MaxHaloImpulse = 400.0f;

// The effect shot and the positioned sound of a picked-up bonus at p.
void PickupEffects(const char* shot, const char* sound, const D3DXVECTOR3& p) {
    if (CPShotManager* shots = GetShotManager()) {
        shots->LaunchShot(shot, p, D3DXVECTOR3(0.0f, 0.0f, 1.0f), -1.0f, CPtr<CPGameObject>(), 0);
    }
    CPSoundManager* sounds = GetSoundManager();
    if (sounds == nullptr) {
        return;
    }
    CPtr<CNSound> special;
    sounds->GetSpecialSound(special, sound);
    if (special == nullptr) {
        return;
    }
    CPSoundManager::SetSoundPosition(special, p, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    CPSoundManager::SetSoundDistances(special, 0.0f, SoundFar);
    if (special->IsPlaying()) {
        special->Stop();
        special->Rewind();
    }
    special->Play(0, 0);
}

// The names that change a bonus's contact box.
enum class BonusName : uint8_t { Other, Empty, Fake, Light, Halo };

BonusName NameKind(const std::string& name) {
    if (name == "empty") {
        return BonusName::Empty;
    }
    if (name == "fake") {
        return BonusName::Fake;
    }
    if (name == "light") {
        return BonusName::Light;
    }
    return name == "halo" ? BonusName::Halo : BonusName::Other;
}

// A bonus's name and children that decide its contact box, found once per BonusLookupScope.
struct BonusShape {
    const CPGameObject* Bonus = nullptr;  // compared only; the list is dropped at any contact
    CPGameObject* Contact = nullptr;  // "v_bii" of an "empty" object
    bool Sphere = false;              // has a "sphera"
    BonusName Name = BonusName::Other;
};

struct BonusShapes {
    int Depth = 0;
    std::vector<BonusShape> Known;
};

// The children asked for every frame, hashed once.
const HashedName ContactName("v_bii");
const HashedName SphereName("sphera");

// A race lays a handful of bonuses; past this many the lookups are made directly.
constexpr size_t MaxKnownBonuses = 32;

// The game's cars are stepped on one thread.
BonusShapes shapes;

// The kind of the object's name; its contact := the "v_bii" child when it is an "empty" one;
// sphere := whether it has a "sphera". Out of line: within a scope only the first car asks.
[[gnu::noinline]] BonusShape FindShape(const CPGameObject& object) {
    BonusShape shape;
    shape.Bonus = &object;
    shape.Name = NameKind(object.GetName());
    const bool empty = shape.Name == BonusName::Empty;
    shape.Contact = empty ? object.FindChild(ContactName).Get() : nullptr;
    // An "empty" object without its contact is passed over before the sphere is asked for.
    shape.Sphere = (!empty || shape.Contact != nullptr) && object.FindChild(SphereName) != nullptr;
    if (shapes.Depth > 0 && shapes.Known.size() < MaxKnownBonuses) {
        shapes.Known.push_back(shape);
    }
    return shape;
}

// FindShape's answer; within a scope the answers of the first car are kept for the others
// (nothing in the step renames a bonus either).
inline BonusShape LookUpShape(const CPGameObject& object) {
    if (shapes.Depth > 0) {
        for (const BonusShape& known : shapes.Known) {
            if (known.Bonus == &object) {
                return known;
            }
        }
    }
    return FindShape(object);
}

// Contact: the centres closer than the summed half extents over k on every axis. The bonus's
// contact box centre := the centre of the box tested.
bool InContact(const CPGameObject& object, const BonusShape& shape, const D3DXVECTOR3& carCentre,
               const D3DXVECTOR3& carHalf, D3DXVECTOR3& centre) {
    const CPBoundingBox* bounds = &object.Bounds;
    float k = 3.3f;
    if (shape.Name == BonusName::Empty) {
        if (shape.Contact == nullptr) {
            return false;
        }
        bounds = &shape.Contact->Bounds;
        k = 0.8f;
    }
    centre = bounds->Centre;
    D3DXVECTOR3 half = bounds->HalfExtents;
    if (shape.Sphere) {
        half = D3DXVECTOR3(3.5f, 3.5f, half.z);
    }
    if (shape.Name == BonusName::Fake) {
        k = 1.0f;
    } else if (shape.Name == BonusName::Light) {
        k = 2.0f;
    } else if (shape.Name == BonusName::Halo) {
        half = D3DXVECTOR3(half.x / 3.0f, half.y / 3.0f, half.z);
        k = 1.0f;
    }
    const D3DXVECTOR3 gap = centre - carCentre;
    const D3DXVECTOR3 reach = (half + carHalf) / k;
    return std::fabs(gap.x) <= reach.x && std::fabs(gap.y) <= reach.y && std::fabs(gap.z) <= reach.z;
}

// A message to the player's own screen, and the script's note of a bonus taken.
void ShowToPlayer(bool player, const char* message) {
    if (player) {
        SendCommandByName("game_interface", "show_message", message);
    }
}

void NoteBonus(const char* kind) { SendCommandByName("main", "update_bonus_list", kind); }

}  // namespace

CPPlayer::BonusLookupScope::BonusLookupScope() { ++shapes.Depth; }

CPPlayer::BonusLookupScope::~BonusLookupScope() {
    if (--shapes.Depth == 0) {
        shapes.Known.clear();
    }
}

// What a pickup of this step works with: the car's parts and sides as they were when the
// step began.
struct CPPlayer::BonusPickup {
    CPLevel& Level;
    CPGameData& Game;
    CPCar* Car;
    RbRigidBody* Rigid;
    float Mass;
    bool Traffic;
    bool Player;
    bool DrevikOrTraffic;
    bool SolmarOrTraffic;
};

void CPPlayer::PickUpBonus() {
    CPLevel* level = CPLevel::Current;
    CPGameData* game = CPGameData::Instance;
    if (level == nullptr || !level->RaceStarted || game == nullptr) {
        return;
    }
    const BonusPickup pickup{*level,
                             *game,
                             GetCar(),
                             Physics != nullptr ? Physics->RigidBody : nullptr,
                             Physics != nullptr ? Physics->MainShape.Mass : 0.0f,
                             (SideFlags & SideTraffic) != 0,
                             (SideFlags & SidePlayer) != 0,
                             (SideFlags & (SideDrevik | SideTraffic)) != 0,
                             (SideFlags & (SideSolmar | SideTraffic)) != 0};
    // The rover's world box is not where the car is: its own box is used instead.
    // The physics step moved the car since its box was last worked out: it is tested where it is
    // now, brought up to date once a bonus is there to test (a whole tree's update, not free).
    // Only the boxes' centres and half extents take part in the test.
    bool placed = false;
    D3DXVECTOR3 carCentre;
    D3DXVECTOR3 carHalf;

    std::list<BonusEntry>& bonuses = game->Bonuses;
    for (auto entry = bonuses.begin(); entry != bonuses.end();) {
        const auto next = std::next(entry);
        const CPtr<CPGameObject> object = entry->Bonus;
        if (object == nullptr) {
            entry = next;
            continue;
        }
        if (!placed) {
            UpdateTransform();
            const bool rover = CarName == "rover";
            carCentre = rover ? Box.Centre : Bounds.Centre;
            carHalf = rover ? Box.HalfExtents : Bounds.HalfExtents;
            placed = true;
        }
        const BonusShape shape = LookUpShape(*object);
        D3DXVECTOR3 centre;
        if (InContact(*object, shape, carCentre, carHalf, centre)) {
            // A contact launches shots and runs scripts, which may delete objects and make new
            // ones at their addresses: what was found is looked up again.
            shapes.Known.clear();
            TakeBonus(pickup, entry, shape.Sphere, centre);
        }
        entry = next;
    }
}

// The bonuses that act once leave the list; the ability objects stay. The first that fits,
// in this order, acts.
void CPPlayer::TakeBonus(const BonusPickup& pickup, std::list<BonusEntry>::iterator entry, bool sphere,
                         const D3DXVECTOR3& centre) {
    const CPtr<CPGameObject> object = entry->Bonus;
    const std::string& name = object->GetName();
    const bool traffic = pickup.Traffic;
    const D3DXVECTOR3 p = object->Position;
    auto leaveList = [&] {
        entry->Bonus = nullptr;
        pickup.Game.Bonuses.erase(entry);
    };
    if (name == "bonus_remont" && !traffic) {
        TakeRepair(pickup, p);
        leaveList();
    } else if (!traffic && object->FindChild("glow3") != nullptr) {
        TakeSpeedUp(pickup, p);
        leaveList();
    } else if (!traffic && object->FindChild("glow2") != nullptr && FindChild("lflarerear") != nullptr) {
        TakeSlowDown(pickup, p);
        leaveList();
    } else if (!traffic && object->FindChild("glow6") != nullptr) {
        TakeAbilityLoss(pickup, p);
        leaveList();
    } else if (!traffic && object->FindChild("glow4") != nullptr) {
        TakeAbilityGain(pickup, p);
        leaveList();
    } else if (sphere) {
        if (pickup.DrevikOrTraffic) {
            PushFromSphere(pickup, *object);
        }
    } else if (!traffic && object->FindChild("portal_a") != nullptr) {
        PickupEffects("sparks4_gloom", "enter_gloom", p);
        InGloom = true;
        GloomTime = 0.0f;
        ShowToPlayer(pickup.Player, "uron_x2!");
        leaveList();
        EnterGloom(pickup);
    } else if (object->FindChild("v_bii") != nullptr) {
        if (pickup.SolmarOrTraffic) {
            HopAndSpin(pickup);
        }
    } else if (name == "light") {
        if (pickup.DrevikOrTraffic) {
            HoldInLight(pickup);
        }
    } else if (name == "halo") {
        PushFromHalo(pickup, *object, centre);
    }
}

void CPPlayer::TakeRepair(const BonusPickup& pickup, const D3DXVECTOR3& p) {
    PickupEffects("sparks4_remont", "chik", p);
    DamageLevel = std::max(DamageLevel - 20.0f, 0.0f);
    ShowToPlayer(pickup.Player, "remont!");
    NoteBonus("repair");
}

void CPPlayer::TakeSpeedUp(const BonusPickup& pickup, const D3DXVECTOR3& p) {
    PickupEffects("sparks4", "bonus_fast", p);
    ThrottleCut = true;
    SetControls(0.0f, Steering);
    TimedLock = true;
    TimedLockTime = 2.0f;
    ShowToPlayer(pickup.Player, "uskorenie!");
    NoteBonus("axel");
}

// The car's stop lights come on, and the rear flares stay hidden if they were.
void CPPlayer::TakeSlowDown(const BonusPickup& pickup, const D3DXVECTOR3& p) {
    PickupEffects("sparks4red", "bonus_slow", p);
    const CPtr<CPGameObject> left = FindChild("lflarerear");
    const bool shown = left->Visible;
    if (pickup.Car != nullptr) {
        pickup.Car->SetLights(true);
    }
    if (!shown) {
        left->Visible = false;
        if (const CPtr<CPGameObject> right = FindChild("rflarerear")) {
            right->Visible = false;
        }
    }
    ShowToPlayer(pickup.Player, "zamedlenie!");
    Slowed = true;
    SlowedTime = 0.0f;
    NoteBonus("brake");
}

void CPPlayer::TakeAbilityLoss(const BonusPickup& pickup, const D3DXVECTOR3& p) {
    PickupEffects("sparks4red", "bonus_minus", p);
    if (AbilityCount > 0) {
        --AbilityCount;
        SendCommandByName("game_interface", "redraw_abilities", "");
    }
    ShowToPlayer(pickup.Player, "sposobnost-1!");
    NoteBonus("minus");
}

void CPPlayer::TakeAbilityGain(const BonusPickup& pickup, const D3DXVECTOR3& p) {
    PickupEffects("sparks4", "bonus_plus", p);
    if (AbilityCount < pickup.Game.MaxAbilityCount) {
        ++AbilityCount;
        SendCommandByName("game_interface", "redraw_abilities", "");
    }
    ShowToPlayer(pickup.Player, "sposobnost+1!");
    NoteBonus("plus");
}

// The gloom's portal taken: the followed car sees the gloom's screen effect, and traffic stops;
// another car than the player's vanishes from view.
void CPPlayer::EnterGloom(const BonusPickup& pickup) {
    if (pickup.Level.FollowedCar == this) {
        if (CPRender* render = GetRender()) {
            render->MotionBlur = 1;
            render->MotionBlurAmount = 0.3f;
            render->BlurAlpha = 150;
        }
        GloomVisual = true;
        GloomVisualTime = 0.0f;
        pickup.Level.TrafficActive = false;
    } else if (pickup.Level.Player.Get() != this) {
        Visible = false;
    }
    NoteBonus("gloom");
}

// Pushes a car away at most ten times in a row, then not before a second has passed.
void CPPlayer::PushFromSphere(const BonusPickup& pickup, const CPGameObject& sphere) {
    if (FullTime - LastSphereHit >= SpherePause) {
        SphereHits = 0;
    }
    if (SphereHits >= MaxSphereHits) {
        return;
    }
    const float mass = pickup.Mass;
    const float strength = std::min(GetCarSpeed() * 2.4f * mass * 0.1f, 300.0f);
    if (SphereHits == 0) {
        SpherePush = D3DXVECTOR3(Position.x - sphere.Position.x, Position.y - sphere.Position.y, Position.z);
    }
    if (pickup.Car != nullptr) {
        pickup.Car->ApplyImpulse(Position, D3DXVECTOR3(strength * SpherePush.x, strength * SpherePush.y, 2.0f * mass));
    }
    TimeBonusTimer = PushTime;
    ++SphereHits;
    LastSphereHit = FullTime;
}

// A hop and a spin.
void CPPlayer::HopAndSpin(const BonusPickup& pickup) {
    if (pickup.Car != nullptr) {
        pickup.Car->ApplyImpulse(Position, D3DXVECTOR3(0.0f, 0.0f, 1.5f * pickup.Mass));
    }
    if (pickup.Rigid != nullptr) {
        pickup.Rigid->SetAngularMomentum(RbVec(0.0f, 0.0f, 30.0f * pickup.Mass));
    }
    TimeBonusTimer = PushTime;
}

// Holds the car; every step of contact starts the 4 s lock anew.
void CPPlayer::HoldInLight(const BonusPickup& pickup) {
    Locked = true;
    if (pickup.Car != nullptr) {
        pickup.Car->SetControls(0.0f, Steering);
        pickup.Car->Locked = true;
        pickup.Car->SetControls(0.0f, Steering);
    }
    TimedLock = true;
    TimedLockTime = 0.0f;
}

// A wall of particles between the car and the halo, and a push away from the halo's contact
// box centre, at most every HaloPause.
void CPPlayer::PushFromHalo(const BonusPickup& pickup, const CPGameObject& halo, const D3DXVECTOR3& centre) {
    D3DXVECTOR3 d = halo.Position - Position;
    if (!(pickup.SolmarOrTraffic && FullTime - LastHaloHit >= HaloPause &&
          D3DXVec3LengthSq(&d) > 0.0f)) {
        return;
    }
    D3DXVec3Normalize(&d, &d);
    const float angle = static_cast<float>(ClampedAcos(-d.y)) + std::numbers::pi_v<float> / 2.0f;
    CPParticleDesc wall;
    wall.Name = "wall";
    wall.Position = Position + d;
    // (0, -1, 0) turned about z by angle.
    wall.Velocity = D3DXVECTOR3(std::sin(angle), -std::cos(angle), 0.0f);
    wall.Param1 = 4.0f;
    wall.Param2 = CrtRandUnit() * 1.8f + 0.4f;
    wall.Param3 = 0.5f;
    wall.Flag1 = 1;
    wall.Flag2 = 0;
    if (CPParticleManager* particles = GetParticleManager()) {
        particles->Spawn(wall);
    }
    D3DXVECTOR3 impulse = (Position - centre) * 100.0f;
    const float squared = D3DXVec3LengthSq(&impulse);
    if (squared > MaxHaloImpulse * MaxHaloImpulse) {
        impulse *= MaxHaloImpulse / std::sqrt(squared);
    }
    ApplyImpulse(Position, impulse);
    SetTimeBonusTimer(PushTime);
    LastHaloHit = FullTime;
}
