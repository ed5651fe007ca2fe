// The race rules of a running level, once per engine step: the race result, the checkpoint
// countdown, the clocks, the lap tracker, the level time-out, the player's car in fixed steps,
// the computer cars, nitro zones, checkpoint boxes, the camera feed, the time-attack ghost,
// and what the race hands the renderer. Every outcome reaches the scripts as a command.
//
// The player's car runs in fixed steps of 1/60 s from an accumulator, so its logic does not
// depend on the frame rate; a long frame runs several steps (the host bounds the frame time
// it hands the race, so the catch-up stays short). Computer cars run once with the frame time.
//
// The wall clock is read as the unsigned 32-bit millisecond count it is, and differences are
// taken in that arithmetic, so the step stays right when the clock wraps.
#include "game/CPLevel.h"

#include "DynamicSky/Skyscape.h"
#include "Render/CPQuadTreeNode.h"
#include "Render/CPRender.h"
#include "Render/CPRenderBatcher.h"
#include "Sound/NSound.h"
#include "Sound/PSoundManager.h"
#include "core/CPCommandDispatcher.h"
#include "core/ConfigVars.h"
#include "core/FrameTime.h"
#include "core/Singletons.h"
#include "game/CPAIManager.h"
#include "game/CPCar.h"
#include "game/CPLevelBranch.h"
#include "game/CPPlayer.h"
#include "game/CPRaceCamera.h"
#include "game/CPSpline.h"
#include "game/QuaternionAxis.h"
#include "interface/CPGameData.h"
#include "interface/CPLensFlare.h"
#include "platform/win32/Clock.h"
#include "scene/CPGameObject.h"
#include "scene/CPPerspectiveCamera.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <string>

namespace {

// Samples are taken only once the race clock is strictly more than this past the last one, so
// there is at most one per frame. At 60 frames a second (0.0167 s each), 0.0500 is not past the
// mark, so a sample is taken every fourth frame, 0.0667 s apart.
constexpr float GhostSampleInterval = 0.05f;  // s of RaceClock between recorded samples
// This is both the refill and the cap, so one frame inside a nitro zone fills any tank, from empty
// or partly full, straight to 100.
constexpr float FullNitro = 100.0f;
// The "fast" sound restarts at most once per 2 s of frame time, however often the player crosses
// zones.
constexpr float FastSoundCooldown = 2.0f;  // s
// Each frame copies this into a local before handing it to FindNearestLine, so the search always
// starts from 40.
constexpr float PathSearchRadius = 40.0f;

// The campaign data's keys of the tracked cars' positions, "0" on: made once, not every frame.
const std::string AiPositionKeys[] = {"0", "1", "2", "3", "4"};
// This keeps AiPositionKeys[i] in range in StepComputerCars, which reads it only for indices below
// OpponentCount.
static_assert(std::size(AiPositionKeys) == static_cast<size_t>(CPLevel::OpponentCount));

// The car's forward axis: its orientation applied to (0, -1, 0).
D3DXVECTOR3 Forward(CPGameObject& object) {
    // The result is a direction vector, not a point. StepComputerCars hands it to the AI manager
    // as each car's heading.
    return RotateCoordByQuaternion(object.GetOrientation(), D3DXVECTOR3(0.0f, -1.0f, 0.0f));
}

// "%f" whatever the process locale is.
std::string FixedText(float value) {
    // The largest float has 39 integer digits, so a sign, those digits, the point and six decimals
    // (47 characters) fit, and to_chars cannot run out of room here.
    char text[64];
    const auto written =
        std::to_chars(text, text + sizeof(text), static_cast<double>(value), std::chars_format::fixed, 6);
    return std::string(text, written.ptr);
}

}  // namespace

// Runs as the level's scheduled task. It reads the frame time once, so every part of the step sees
// the same dt. It settles the result before the checkpoint countdown: a frame that ends the race
// by placing returns early from the countdown and never also reports a timeout.
void CPLevel::Update() {
    const float dt = FrameTime;
    retiredLensFlares.clear();  // the last frame is drawn

    // Every branch that ends the race sets RaceOver, so the place and game-over commands go out in
    // a single frame and never again.
    if (!RaceOver) {
        EvaluateRaceResult();
    }
    CountDownCheckpoint(dt);
    if (DemoMode) {
        RunDemoDirector(dt);
    }

    // The race clocks move with the engine's frame time, while OrbitTime below moves with real
    // elapsed time. Example across the wrap: LastClockMs 4294967290 and now 10 give an unsigned
    // difference of 16, so the step is 0.016 s.
    RaceClock += dt;
    LevelTime -= dt;
    const uint32_t now = timeGetTime();
    const float wallStep = static_cast<float>(now - LastClockMs) * 0.001f;
    LastClockMs = now;

    Step();
    OrbitTime += wallStep;

    // LevelFailedSent latches, so level_failed is sent once even though LevelTime goes on falling
    // below zero in later frames.
    if (LevelTime < 0.0f && !LevelFailedSent) {
        LevelTime = 0.0f;
        if (CPCommandDispatcher* dispatcher = GetCommandDispatcher()) {
            dispatcher->SendCommandByCategory("main", "level_failed", "");
        }
        LevelFailedSent = true;
    }

    // In demo mode the player's car gets no logic and the accumulator is left as it was. Example
    // with FixedStep 1/60: a leftover of 0.01 plus dt 0.03 gives 0.04, which runs two steps and
    // carries about 0.0067 s into the next frame.
    if (!DemoMode) {
        // The frame counts once for the drift, in the next step, in this frame or a later one.
        if (Player) {
            Player->DriftFrameTime += dt;
        }
        float accumulated = StepAccumulator + dt;
        while (accumulated >= FixedStep) {
            if (Player) {
                Player->UpdateLogic(FixedStep);
            }
            accumulated -= FixedStep;
        }
        StepAccumulator = accumulated;
    }

    // The camera is fed once before the computer cars move and once after the nitro and checkpoint
    // work, so each feed sees the cars in a different state.
    FeedCameraBeforeCars();
    StepComputerCars(dt);

    // PathHeading is refreshed only while there is both a centre path and a player. Otherwise it
    // keeps its last value.
    if (CentrePath && Player) {
        float radius = PathSearchRadius;
        PathHeading = CentrePath->FindNearestLine(Player->GetPosition(), radius, 1, PathLineHint, -1);
    }

    RefillNitro(dt);
    // Single mode skips the checkpoint boxes, and CountDownCheckpoint also returns early in that
    // mode, so no checkpoint rules apply there.
    if (!SingleMode) {
        HandleCheckpoints();
    }
    FeedCameraAfterCars();
    if (TimeMode) {
        UpdateGhost();
    }
    DrawRace();
    PlaceLensFlare();
}

// FinishSlots holds up to three finishers in order, with -1 for an empty slot; Start resets it.
// Slot 0 is the winner. Outside time attack, a win with a negative PlaceToFinish ends the race
// without any game_over command, and GameOverSent stays false.
void CPLevel::EvaluateRaceResult() {
    if (FinishSlots[0] == PlayerSlotId) {
        if (!TimeMode) {
            SendCommandByName("game_interface", "place", "1st");
            if (PlaceToFinish >= 0) {
                SendCommandByName("game_interface", "show_message", "finish!");
                SendCommandByName("jeep", "game_over");
                GameOverSent = true;
            }
            RaceOver = true;
            return;
        }
        // Time attack: the lap just completed against the track's record. A level without a
        // record slot (not "level1".."level10") or without that lap's time keeps no record.
        bool better = true;
        CPGameData* game = CPGameData::Instance;
        if (game != nullptr && LevelNumber >= 1 && LevelNumber <= static_cast<int32_t>(CPGameData::TrackCount) &&
            game->CurrentRound >= 2 && static_cast<size_t>(game->CurrentRound - 1) <= game->LapTimes.size()) {
            TrackRecord& record = game->Records[static_cast<size_t>(LevelNumber - 1)];
            const float run = game->LapTimes[static_cast<size_t>(game->CurrentRound - 2)];
            better = record.BestTime == 0.0f || run < record.BestTime;
            if (better) {
                record.BestTime = run;
                record.Name = RecordName;
                record.Samples = GhostSamples;
            }
        }
        SendCommandByName("game_interface", "show_message", better ? "finish!" : "lost!");
        SendCommandByName("jeep", "game_over");
        GameOverSent = true;
        RaceOver = true;
        return;
    }
    // Only places 1 and 2 are checked here, giving "2nd" and "3rd". PlaceToFinish is a zero-based
    // limit: with PlaceToFinish 1, second place gives "finish!" and third gives "lost!".
    static const char* const Places[] = {"1st", "2nd", "3rd"};
    for (int32_t place = 1; place < 3; ++place) {
        if (FinishSlots[static_cast<size_t>(place)] != PlayerSlotId) {
            continue;
        }
        SendCommandByName("game_interface", "place", Places[place]);
        RaceOver = true;
        SendCommandByName("game_interface", "show_message", PlaceToFinish < place ? "lost!" : "finish!");
        SendCommandByName("jeep", "game_over");
        GameOverSent = true;
        return;
    }
    // All three slots are filled without the player among them, so the player has no place left
    // and loses.
    if (std::none_of(FinishSlots.begin(), FinishSlots.end(), [](int32_t slot) { return slot == -1; })) {
        RaceOver = true;
        SendCommandByName("game_interface", "show_message", "lost!");
        SendCommandByName("jeep", "game_over");
        GameOverSent = true;
    }
}

// The countdown runs only once a first checkpoint has been passed (LastCheckpoint is no longer
// -1). It stops for good once the race is over.
void CPLevel::CountDownCheckpoint(float dt) {
    const CPGameData* game = CPGameData::Instance;
    if (game == nullptr || !game->LevelStarted || LastCheckpoint == -1 || GameOverSent || RaceOver || SingleMode) {
        return;
    }
    CheckpointTimeLeft -= dt;
    if (CheckpointTimeLeft <= 0.0f) {
        SendCommandByName("game_interface", "checkpoint", "timeout!,1");
        SendCommandByName("game_interface", "show_message", "lost!");
        SendCommandByName("jeep", "game_over");
        GameOverSent = true;
        CheckpointTimeLeft = 0.0f;
        RaceOver = true;
    }
}

// Cars at OpponentCount and above get AI and logic only while TrafficActive is set, but only cars
// below OpponentCount are written to the campaign data. A null entry is skipped, but its index
// still counts.
void CPLevel::StepComputerCars(float dt) {
    CPGameData* game = CPGameData::Instance;
    const CPPlayer::BonusLookupScope bonusLookups;  // every car tests the same bonuses
    for (size_t i = 0; i < Cars.size(); ++i) {
        CPPlayer* car = Cars[i].Get();
        if (car == nullptr) {
            continue;
        }
        const auto index = static_cast<int32_t>(i);
        if (TrafficActive || index < OpponentCount) {
            const D3DXVECTOR3 forward = Forward(*car);
            const CPCar* model = car->GetCar();
            const float speed = model != nullptr ? model->Speed : 0.0f;
            // The speed's sign follows the throttle: with Speed 20, a Throttle of -0.5 passes 20
            // and a Throttle of 0.3 passes -20.
            const float signedSpeed = car->Throttle < 0.0f ? speed : -speed;
            if (CPAIManager::Instance != nullptr) {
                const CPtr<CPGameObject> object(car);
                CPAIManager::Instance->UpdateVehicle(index, object, &forward, signedSpeed, object, car->AiLowerLimit,
                                                     car->AiUpperLimit);
            }
            car->DriftFrameTime += dt;
            car->UpdateLogic(dt);
        }
        if (index < OpponentCount && game != nullptr) {
            const D3DXVECTOR3& position = car->GetPosition();
            game->AiPositions[AiPositionKeys[i]] = AiPosition{position.x, position.y};
        }
    }
}

void CPLevel::RefillNitro(float dt) {
    // The cooldown is clamped at zero so that the exact == 0.0f test below can become true.
    FastCooldown = std::max(FastCooldown - dt, 0.0f);
    CPCar* playerCar = Player ? Player->GetCar() : nullptr;
    for (const CPtr<CPGameObject>& zone : Zones) {
        if (!zone) {
            continue;
        }
        // Standing in a zone tops the tank up every frame. The sound plays only if the tank was
        // not already full, and only when no cooldown is running. A sound that is still playing is
        // stopped and rewound so it starts again from the beginning.
        if (playerCar != nullptr && zone->CollisionBounds.Contains(Player->GetPosition())) {
            if (playerCar->NitroFuel != FullNitro && FastCooldown == 0.0f) {
                CPtr<CNSound> sound;
                if (CPSoundManager* sounds = GetSoundManager()) {
                    sounds->GetSpecialSound(sound, "fast");
                }
                if (sound) {
                    if (sound->IsPlaying()) {
                        sound->Stop();
                        sound->Rewind();
                    }
                    sound->Play(0, 0);
                }
                FastCooldown = FastSoundCooldown;
            }
            playerCar->NitroFuel = std::min(playerCar->NitroFuel + FullNitro, FullNitro);
        }
        // Every car in Cars is refilled by the same zone test, whether or not the player is inside
        // it.
        for (const CPtr<CPPlayer>& car : Cars) {
            CPCar* model = car ? car->GetCar() : nullptr;
            if (model != nullptr && zone->CollisionBounds.Contains(car->GetPosition())) {
                model->NitroFuel = std::min(model->NitroFuel + FullNitro, FullNitro);
            }
        }
    }
}

// At most one checkpoint counts per frame: the first box, in list order, that holds the player.
// The box just passed is ignored, so waiting inside it counts nothing. Each pass resets the timer
// to that checkpoint's own time.
void CPLevel::HandleCheckpoints() {
    if (!Player || GameOverSent) {
        return;
    }
    const auto count = static_cast<int32_t>(Checkpoints.size());
    for (int32_t i = 0; i < count; ++i) {
        const CPtr<CPGameObject>& box = Checkpoints[static_cast<size_t>(i)].Object;
        if (i == LastCheckpoint || !box || !box->CollisionBounds.Contains(Player->GetPosition())) {
            continue;
        }
        CheckpointCount += 1;
        if (CheckpointTimeLeft > 0.0f) {
            std::string label;
            if (const CPGameData* game = CPGameData::Instance) {
                auto found = game->TextTable.find("bonus_time");
                if (found != game->TextTable.end()) {
                    label = found->second;
                }
            }
            // The time left in whole tenths, cut in float: a level's time may be past the int range.
            const float tenths = std::trunc(CheckpointTimeLeft * 10.0f) * 0.1f;
            SendCommandByName("game_interface", "bonus_points", "time," + label + "," + FixedText(tenths));
        }
        CheckpointTimeLeft = Checkpoints[static_cast<size_t>(i)].Time;
        const CPGameData* game = CPGameData::Instance;
        // With 4 checkpoints, the fifth pass makes CheckpointCount 5, which is count + 1. In round
        // 3 that pass sends no checkpoint message; the count then wraps back to 1.
        const bool finalSweepEnd = game != nullptr && game->CurrentRound == 3 && CheckpointCount == count + 1;
        if (!finalSweepEnd) {
            // The ",0" form goes only with the first checkpoint of a race, while LastCheckpoint is
            // still -1.
            SendCommandByName("game_interface", "checkpoint", LastCheckpoint == -1 ? "checkpoint!,0" : "checkpoint!,1");
        }
        LastCheckpoint = i;
        if (CheckpointCount > count) {
            CheckpointCount = 1;
        }
        return;
    }
}

// GhostReplayIndex only moves forward from where the last frame left it, looking for the first
// recorded sample not earlier than the race clock. If the clock is before the first sample, or
// past the last one, the ghost keeps its last pose.
void CPLevel::UpdateGhost() {
    if (Player && LastGhostSampleTime + GhostSampleInterval < RaceClock) {
        LastGhostSampleTime = RaceClock;
        GhostSample sample;
        sample.Position = Player->GetPosition();
        sample.Orientation = Player->GetOrientation();
        sample.Time = RaceClock;
        GhostSamples.push_back(sample);
    }
    if (!GhostCar) {
        return;
    }
    const CPGameData* game = CPGameData::Instance;
    if (game != nullptr && LevelNumber >= 1 && LevelNumber <= static_cast<int32_t>(CPGameData::TrackCount)) {
        const std::vector<GhostSample>& samples = game->Records[static_cast<size_t>(LevelNumber - 1)].Samples;
        if (!samples.empty()) {
            const auto last = static_cast<int32_t>(samples.size()) - 1;
            int32_t j = std::clamp(GhostReplayIndex, 0, last);
            if (samples[static_cast<size_t>(j)].Time < RaceClock) {
                while (j < last) {
                    ++j;
                    if (samples[static_cast<size_t>(j)].Time >= RaceClock) {
                        break;
                    }
                }
            }
            GhostReplayIndex = j;
            const GhostSample& b = samples[static_cast<size_t>(j)];
            if (b.Time >= RaceClock && j != 0) {
                const GhostSample& a = samples[static_cast<size_t>(j - 1)];
                const float span = b.Time - a.Time;
                // Two samples of one time: the later one's place.
                const float f = span > 0.0f ? (RaceClock - a.Time) / span : 1.0f;
                D3DXVECTOR3 position;
                LerpVector(&position, &a.Position, &b.Position, f);
                GhostCar->SetPosition(position);
                GhostCar->SetOrientation(b.Orientation);
                GhostCar->UpdateTransform();
            }
        }
    }
    // The ghost is queued to draw every frame that it exists, even in frames where it was not
    // moved.
    const CPtr<CPRenderBatcher> batcher = CPRender::StaticBatcherOf(GetRender());
    if (batcher) {
        batcher->AddTree(GhostCar);
    }
}

// The player's car is drawn apart from Cars and is left out in demo mode. The level's scene is
// culled either by the quad tree or by the branch tree, chosen by Cfg::quadlevels, and only when
// the race camera has a view.
void CPLevel::DrawRace() {
    const CPtr<CPRenderBatcher> batcher = CPRender::StaticBatcherOf(GetRender());
    if (!batcher) {
        return;
    }
    CPPerspectiveCamera* view = Camera ? Camera->GetView1() : nullptr;
    if (Cfg::plane != 0.0f && Terrain) {
        batcher->AddObject(Terrain);
    }
    for (const CPtr<CPPlayer>& car : Cars) {
        if (car) {
            car->Draw(batcher.Get(), view);
        }
    }
    if (Player && !DemoMode) {
        Player->Draw(batcher.Get(), view);
    }
    if (view == nullptr) {
        return;
    }
    if (Cfg::quadlevels != 0) {
        if (QuadTree) {
            QuadTree->Visit(view);
        }
    } else if (BranchRoot) {
        BranchRoot->Cull(view);
    }
}

void CPLevel::PlaceLensFlare() {
    CPRender* render = GetRender();
    CPPerspectiveCamera* view = Camera ? Camera->GetView1() : nullptr;
    if (!LensFlare || Cfg::lensflare == 0 || render == nullptr || view == nullptr) {
        return;
    }
    const D3DXVECTOR3 sun = Skyscape::SunPosition;
    D3DXVECTOR3 screen;
    render->ProjectToScreen(screen, sun);
    // The flare is placed only when the projected sun falls inside the screen and sun.z is
    // positive. It shows only when the sun's position, taken as a direction from the origin, lies
    // within 90° of the camera's look direction. Submit runs in every case that gets past the
    // early return.
    if (screen.x >= 0.0f && screen.x < static_cast<float>(Cfg::screenWidth) && screen.y >= 0.0f &&
        screen.y < static_cast<float>(Cfg::screenHeight) && sun.z > 0.0f) {
        LensFlare->SetLightPosition(static_cast<int32_t>(screen.x), static_cast<int32_t>(screen.y));
        D3DXVECTOR3 toSun;
        D3DXVec3Normalize(&toSun, &sun);
        const D3DXVECTOR3 look = view->Target - view->Position;
        D3DXVECTOR3 direction;
        D3DXVec3Normalize(&direction, &look);
        LensFlare->SetLightVisible(D3DXVec3Dot(&toSun, &direction) >= 0.0f);
    } else {
        LensFlare->SetLightVisible(false);
    }
    LensFlare->Submit();
}
