/*
 * Builds, loads and tears down the race level. The constructor makes the level current, and the
 * destructor stops a running race, unloads it and clears the current pointers only if they still
 * name this level. Unload frees what a load built in a fixed order: update task, outside holders,
 * lens flares, script objects, cars, camera, spatial trees, paths, then the placed object trees,
 * each deleted once. ApplyLevelData parses into a separate layout and builds the paths aside, so a
 * refused file leaves the level unchanged. SetCameraValue checks each value before storing it, and
 * ApplyToTree bakes a matrix into a whole object tree.
 */
#include "game/CPLevel.h"

#include "Render/CPQuadTreeNode.h"
#include "Render/CPRenderObject.h"
#include "core/CPFileReader.h"
#include "core/CPLog.h"
#include "core/CPObjUpdater.h"
#include "core/CPScheduler.h"
#include "core/ShownText.h"
#include "game/CPBeaconPointer.h"
#include "game/CPCar.h"
#include "game/CPPhysicWorld.h"
#include "game/CPPlayer.h"
#include "game/CPRaceCamera.h"
#include "game/CPShot.h"
#include "game/CPLevelBranch.h"
#include "game/CPPlayer.h"
#include "game/CPRaceCamera.h"
#include "game/CPSpline.h"
#include "game/CPPlayer.h"
#include "game/CPRaceCamera.h"
#include "game/LevelFile.h"
#include "interface/CPGameData.h"
#include "interface/CPLensFlare.h"
#include "platform/win32/Clock.h"
#include "scene/CPGameObject.h"
#include "scene/CPSceneLoader.h"

#include <cmath>
#include <new>
#include <tuple>
#include <unordered_set>
#include <utility>

CPLevel* CPLevel::Current = nullptr;
uint64_t CPLevel::Starts = 0;

CPLevel* GetCurrentLevel() { return CPLevel::Current; }

namespace {

// Deletes a spline the level owned.
void DeleteSpline(CPtr<CPSpline>& spline) {
    // The pointer is nulled before the delete, so the CPtr never holds a spline that is being
    // freed.
    CPSpline* doomed = spline.Get();
    spline = nullptr;
    delete doomed;
}

}  // namespace

// Sources starts with SourceBuckets buckets, and NextBeacon starts at the end of the empty beacon
// list. A level already current is not deleted here; CreateCurrent does that.
CPLevel::CPLevel() : Sources(SourceBuckets), NextBeacon(Beacons.end()) {
    Current = this;
    CPLevelSun::Current = this;
    // Seeds the wall clock so the first update measures its elapsed time from construction.
    LastClockMs = timeGetTime();
    ResetLapSlots();
}

CPLevel::~CPLevel() {
    // A level deleted while it runs takes its tasks off first.
    if (UpdateTask != nullptr) {
        Stop();
    }
    Unload();
    // A newer level that has since become current is left in place.
    if (Current == this) {
        Current = nullptr;
    }
    if (CPLevelSun::Current == this) {
        CPLevelSun::Current = nullptr;
    }
}

void CPLevel::DeleteCar(CPPlayer* car) {
    if (car == nullptr) {
        return;
    }
    // The car is deactivated before its vehicle model goes.
    car->Deactivate();
    // The vehicle model lets go of the rigid body's controller while the body is still there.
    CPCar* model = car->GetCar();
    // Car is nulled before the delete, so the player never points at a freed model.
    car->Car = nullptr;
    delete model;
    // The body leaves the physics world only when a world exists and the car has physics data;
    // otherwise only the model and the node tree are freed.
    if (CPPhysicWorld* world = CPPhysicWorld::Instance; world != nullptr && car->Physics != nullptr) {
        world->DeactivateObject(CPtr<CPGameObject>(car));
        world->RemoveBody(car->Physics);
    }
    CPSceneLoader::DeleteObject(car);
}

void CPLevel::DeleteCars() {
    // Each once: the player's car is also among Cars in demo mode.
    std::unordered_set<CPPlayer*> cars;
    for (const CPtr<CPPlayer>& car : Cars) {
        cars.insert(car.Get());
    }
    cars.insert(Player.Get());
    // A null Player or a null entry in Cars would otherwise be passed on.
    cars.erase(nullptr);
    // Lists and pointers are cleared before any deletion, so nothing reached through the level
    // names a car while it is freed.
    Cars.clear();
    Player = nullptr;
    FollowedCar = nullptr;
    for (CPPlayer* car : cars) {
        DeleteCar(car);
    }
}

void CPLevel::Unload() {
    // The task goes first, so no update runs against a half-freed level.
    StopUpdateTask();
    // The batchers and the bonus list let go before the objects the scripts made are deleted.
    LetGoOfLevelObjects();
    ReplaceLensFlare(nullptr);
    retiredLensFlares.clear();
    // A loaded or cloned object goes whole: its children, render objects and physics data. A
    // shot (a script's lightning bolt) owns its parts and frees them itself.
    for (std::unique_ptr<CPObject>& object : ScriptObjects) {
        // A non-shot scene object is released from its unique_ptr and freed with its whole tree by
        // the scene loader. Shots and other objects stay owned and are deleted by the clear below.
        if (auto* tree = dynamic_cast<CPGameObject*>(object.get()); tree != nullptr && !dynamic_cast<CPShot*>(tree)) {
            object.release();
            CPSceneLoader::DeleteObject(tree);
        }
    }
    ScriptObjects.clear();
    DeleteCars();
    CPCamera* camera = Camera.Get();
    Camera = nullptr;
    delete camera;

    // The quadtree and the branch tree go before the placed objects they refer to.
    QuadTree.reset();
    CPLevelBranch* tree = BranchRoot.Get();
    BranchRoot = nullptr;
    delete tree;
    DeletePaths();

    // The placed trees, each once: zones, checkpoints and the shown beacon are also listed
    // elsewhere.
    std::vector<CPGameObject*> trees;
    std::unordered_set<CPGameObject*> seen;
    // seen keeps an object listed in several places, such as a zone that is also in Objects, from
    // being deleted twice.
    auto take = [&](const CPtr<CPGameObject>& object) {
        if (object && seen.insert(object.Get()).second) {
            trees.push_back(object.Get());
        }
    };
    for (const CPtr<CPGameObject>& object : Objects) take(object);
    for (const CPtr<CPGameObject>& object : Zones) take(object);
    for (const CheckpointEntry& checkpoint : Checkpoints) take(checkpoint.Object);
    for (const BeaconEntry& beacon : Beacons) take(beacon.Object);
    take(ShownBeacon);
    take(LevelObject);
    take(RoadPhysics);
    take(Terrain);
    take(GhostCar);
    // Every list and pointer is emptied before the trees are freed.
    Objects.clear();
    Zones.clear();
    Checkpoints.clear();
    Beacons.clear();
    // NextBeacon pointed into the cleared list, so it is set to end again.
    NextBeacon = Beacons.end();
    ShownBeacon = nullptr;
    LevelObject = nullptr;
    RoadPhysics = nullptr;
    Terrain = nullptr;
    GhostCar = nullptr;
    for (CPGameObject* object : trees) {
        CPSceneLoader::DeleteObject(object);
    }
    Loaded = false;
}

void CPLevel::ReplaceLensFlare(CPLensFlare* flare) {
    CPLensFlare* old = LensFlare.Get();
    LensFlare = flare;
    // Putting the current flare back is not a replacement, so it is not queued and later deleted
    // while still in use. A null old flare is not queued either.
    if (old != nullptr && old != flare) {
        retiredLensFlares.emplace_back(old);
    }
}

CPLevel* CPLevel::CreateCurrent() {
    // The old level's destructor clears Current, and the new level's constructor sets it again.
    delete Current;
    return new CPLevel();
}

void CPLevel::DeletePaths() {
    // The hint points into CentrePath, so it is nulled before the splines are freed.
    PathLineHint = nullptr;
    PathPoints.clear();
    pathCopyOf.clear();  // new pieces may take the old ones' addresses: the centres are copied again
    DeleteSpline(CentrePath);
    DeleteSpline(LeftPath);
    DeleteSpline(RightPath);
}

void CPLevel::StopUpdateTask() {
    CPObjUpdater* task = UpdateTask.Get();
    if (task == nullptr) {
        return;
    }
    // The task pointer is nulled before stopping, so the level no longer names the task that is
    // about to be freed.
    UpdateTask = nullptr;
    if (task->Running) {
        task->Stop();
    }
    if (CPScheduler::Instance != nullptr) {
        // Every scheduler entry for the task is removed before the delete, so the scheduler keeps
        // no pointer to freed memory.
        CPScheduler::Instance->Tasks.remove_if([task](const CPtr<CPTask>& listed) { return listed.Get() == task; });
    }
    delete task;
}

void CPLevel::ResetRaceTimer() {
    if (CPGameData::Instance != nullptr) {
        CPGameData::Instance->RaceTimer = 0.0f;
    }
}

void CPLevel::ResetLapSlots() {
    // Sizes both vectors to TrackedCars zeros, whatever their size was before.
    AiLastPoint.assign(TrackedCars, 0);
    AiLapProgress.assign(TrackedCars, 0);
    AiPointKnown.fill(false);
    PlayerPointKnown = false;
}

bool CPLevel::SetCameraValue(int set, CameraValue which, float value) {
    // Checks run in this order: set range and finiteness, then a zero divisor, then what set 2
    // carries. For example, (0, AngleDiv, 0) and (2, Angle, 5) both return false, and a NaN value
    // fails isfinite.
    if (set < 0 || set >= CameraSetCount || !std::isfinite(value)) {
        return false;
    }
    const bool divisor = which == CameraValue::AngleDiv || which == CameraValue::DistanceDiv;
    if (divisor && value == 0.0f) {
        return false;
    }
    // The third set carries distance, height and blur only.
    if (set == 2 && which != CameraValue::Distance && which != CameraValue::Height && which != CameraValue::Blur) {
        return false;
    }
    CameraSet& values = CameraSets[static_cast<size_t>(set)];
    switch (which) {
        case CameraValue::Distance: values.Distance = value; break;
        case CameraValue::Height: values.Height = value; break;
        case CameraValue::Angle: values.Angle = value; break;
        case CameraValue::AngleDiv: values.AngleDiv = value; break;
        case CameraValue::DistanceDiv: values.DistanceDiv = value; break;
        case CameraValue::Blur: values.Blur = value; break;
    }
    return true;
}

bool CPLevel::ReadLevelFile(const std::string& name, LevelLayout& layout) {
    CPFileReader reader("Data\\Levels\\" + name + ".lvl", false, FileBound::Level);
    if (FAILED(reader.Load())) {
        CPLog::GetInstance().Write(0, "Level %s %s\n", ShownText(name).c_str(), reader.LoadProblem().c_str());
        return false;
    }
    std::string problem;
    bool applied = false;
    try {
        // An allocation failure during parsing becomes an ordinary refusal with a logged reason.
        applied = ApplyLevelData(reader.GetData(), static_cast<size_t>(reader.GetLength()), layout, problem);
    } catch (const std::bad_alloc&) {
        problem = "too large to hold in memory";
    }
    if (!applied) {
        CPLog::GetInstance().Write(0, "Level %s refused: %s\n", ShownText(name).c_str(), problem.c_str());
        return false;
    }
    // Trailing bytes are only reported; the level is still accepted.
    if (layout.File.TrailingBytes > 0) {
        CPLog::GetInstance().Write(0, "Level %s: %llu bytes after the last path are ignored\n", ShownText(name).c_str(),
                                   static_cast<unsigned long long>(layout.File.TrailingBytes));
    }
    return true;
}

bool CPLevel::ApplyLevelData(const uint8_t* data, size_t size, LevelLayout& layout, std::string& problem) {
    LevelLayout parsed;
    // The file is parsed into a local layout; the caller's layout is assigned only at the very
    // end.
    if (!LevelFile::Parse(data, size, SingleMode, TimeMode, parsed, problem)) {
        return false;
    }
    // The named paths are built aside and taken over only when all of them are.
    auto build = [&](int index, std::unique_ptr<CPSpline>& spline) {
        // A negative index means the file has no such path, and its spline stays null.
        if (index < 0) {
            return true;
        }
        const LevelPathRecord& path = parsed.File.Paths[static_cast<size_t>(index)];
        spline = std::make_unique<CPSpline>();
        if (!spline->Build(path)) {
            problem = "path " + QuotedText(path.Name) + " fills no piece or is too long";
            return false;
        }
        return true;
    };
    std::unique_ptr<CPSpline> centre;
    std::unique_ptr<CPSpline> left;
    std::unique_ptr<CPSpline> right;
    if (!build(parsed.CentrePath, centre) || !build(parsed.LeftPath, left) || !build(parsed.RightPath, right)) {
        return false;
    }

    if (!parsed.Refused.empty()) {
        CPLog::GetInstance().Write(0, "Level %s %s left out\n", parsed.Refused.size() == 1 ? "object" : "objects",
                                   FirstAndCount(parsed.Refused).c_str());
    }
    // Nothing is replaced until all three paths have been built.
    DeletePaths();
    CentrePath = centre.release();
    LeftPath = left.release();
    RightPath = right.release();
    PathLineHint = CentrePath->FirstLine;
    Sources.clear();
    for (const auto& [type, position] : parsed.Sources) {
        Sources[type] = position;
    }
    LevelSize = D3DXVECTOR2(FullLevelSize, FullLevelSize);
    // Without a start post the start line runs through the origin there.
    for (const auto& [has, post, name] : {std::tuple{parsed.HasLeftPost, &parsed.LeftPost, "stolb_start_left"},
                                          std::tuple{parsed.HasRightPost, &parsed.RightPost, "stolb_start_right"}}) {
        // For example, with the left post missing and the right post at (4, 0, 0), FinishDirection
        // is (-4, 0, 0) and FinishPosition is (2, 0, 0).
        if (!has) {
            *post = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
            CPLog::GetInstance().Write(0, "Level has no start post %s: (0, 0, 0) taken\n", name);
        }
    }
    FinishDirection = parsed.LeftPost - parsed.RightPost;
    FinishPosition = (parsed.LeftPost + parsed.RightPost) * 0.5f;
    layout = std::move(parsed);
    return true;
}

void CPLevel::LoadObject(const std::string& baseName, float x, float y, float z, float qx, float qy, float qz,
                         float qw) {
    BeaconEntry entry;
    std::string objectName;
    // The beacon key and number come from the name before the object name is loaded.
    if (!LevelFile::SplitBeaconName(baseName, entry.Key, entry.Number, objectName)) {
        CPLog::GetInstance().Write(0, "Beacon %s has no object name\n", baseName.c_str());
        return;
    }
    if (CPSceneLoader::Instance == nullptr) {
        return;
    }
    CPtr<CPGameObject> object = CPSceneLoader::Instance->LoadObject(objectName + ".rdf", 20);
    if (!object) {
        return;
    }
    object->SetVisible(false);
    object->SetPosition(D3DXVECTOR3(x, y, z));
    // Negating x, y and z gives the conjugate, which for a unit quaternion is the inverse
    // rotation.
    object->SetOrientation(D3DXQUATERNION(-qx, -qy, -qz, qw));
    object->UpdateTransform();
    entry.Object = object;
    Beacons.push_back(std::move(entry));
}

void CPLevel::ApplyToTree(CPtr<CPGameObject> object, const D3DXMATRIX& m) {
    if (!object) {
        return;
    }
    if (object->RenderKind == CPGameObject::RenderMesh) {
        if (auto* mesh = dynamic_cast<CPRenderObject*>(object->RenderObject.Get())) {
            mesh->TransformVertices(m);
        }
        // Entry 0 is skipped; only the substitutes from index 1 on are transformed.
        for (size_t k = 1; k < object->LodLevels.size(); ++k) {
            const CPtr<CPGameObject>& substitute = object->LodLevels[k].first;
            if (!substitute) {
                continue;
            }
            if (auto* mesh = dynamic_cast<CPRenderObject*>(substitute->RenderObject.Get())) {
                mesh->TransformVertices(m);
            }
        }
    }
    // Children are visited whatever the parent's render kind.
    for (const CPtr<CPGameObject>& child : object->GetChildren()) {
        ApplyToTree(child, m);
    }
}
