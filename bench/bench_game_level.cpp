// Loading the tests' race level (tests/game/TestLevelFiles.h) through CPLevel::Load on a
// headless host, each load ending by deleting the level, as the scripts do between races.
// The device keeps no log of its calls, as in the game program (its state follows them).
// Warm: the resource managers already hold the effects, textures and shared mesh buffers.
//
// Both comparisons are plain code with no engine classes (bench/level/). The first,
// BM_LoadTestLevel, is a floor ("x_floor"), not a baseline: it reads every file a load reads
// and parses it (PlainFiles), which tells how much of a load is reading. The level file by a plain reader of its layout (counts
// and lengths checked, numbers finite) with its records sorted by name; the eleven object
// descriptions (the placed objects, the level's object, the ground, the road, the three cars
// and "wrong.rdf", the stand-in read after a failed open of the cars' missing shadow
// description) by a plain line reader (head value, lower-cased sections and entries, the car
// description named); the meshes they name (the box, the road, the three car bodies) by a plain
// reader of the mesh format (every count checked against the bytes left, names lower-cased,
// vertices, indices, boxes, shape records, children and the named-transform tail); the car
// description "testcar.xml" through TinyXML, every attribute read as a number. Each distinct
// file is read and parsed once per load and its records kept for the load: 18 reads, as the
// engine's load makes (its scene loader keeps what it read for the load).
//
// The baseline ("x_baseline", PlainLevel) does a load's work in plain code on the same files: those reads
// and parses; each object's nodes (one per object of its description's mesh: ten boxes, the
// road, three cars) with vertices and indices copied into buffers of their own and the world
// copy the renderer reads, a placed object's moved to its place; per section of each object's
// description its material looked up by effect, textures and type in a table made before (the
// engine's managers are warm), the holey effect's shadow material, the "_fire" texture beside
// the first one looked up among the texture folder's names (listed again when the folder
// changes: one stat per load) and a static node's shared buffers found by name; the road's
// triangles sorted into the same 4 m grid with its margin by the engine's rule (a triangle in
// every cell it touches or overlaps, edges included; the lists in one flat array) with each
// entry's shared-neighbour marks; the nodes' boxes put in a binary tree of median splits; the
// simulator's room for its capacities taken as it takes it (each pool a block with its free
// list linked, the elements built only when taken; the broad phase's pair slots cleared); a body per object built from a physics
// mesh with a geometry per shape record and its bounds; per car its record of the
// description's values, a sensor line per wheel, a controller and the damage regions (the
// body's vertices grouped and the groups gathered into boxed regions); the three paths (arc
// lengths from 256 chords, 10.5 m pieces with their lines and display vertices) with the
// pieces' ends and centres put on the road through the plain grid.
//
// Left out, each small: the tree copy each car's body is made into (the engine builds a tree
// and copies it into the car; the plain load builds the car's nodes once), the copies of the
// car description the cars keep (one parse kept for the load), the camera and light set-up, the
// command texts the player's car sends to its script, and the objects' scripts and sprites (the
// test level has none).
//
// Checked once, outside the timing: the plain readers find what the engine's find; the plain
// grid lists the same triangles in the same cells as the engine's after a load; the paths have
// as many pieces with the same ends, heights and headings, bit for bit; the simulator has as
// many bodies, geometries and sensors, and the cars as many damage regions.
#include "BaselineRatio.h"
#include "bench/level/PlainLevel.h"

#include "Render/CPRenderObject.h"
#include "Render/MeshFile.h"
#include "core/CPFileReader.h"
#include "core/CPLog.h"
#include "core/ConfigVars.h"
#include "game/CPLevel.h"
#include "game/CPPhysicWorld.h"
#include "game/CPSpline.h"
#include "host/Host.h"
#include "physics/RbSensor.h"
#include "physics/RbSimulator.h"
#include "platform/d3d9/D3D9Device.h"
#include "platform/files/HostFiles.h"
#include "scene/CPGameObject.h"
#include "scene/CPPhysicScene.h"
#include "scene/RdfFile.h"
#include "tests/TempFolder.h"
#include "tests/game/TestLevelFiles.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

using namespace plain_level;

namespace {

class LevelFolder {
public:
    LevelFolder() {
        TestLevelFiles::Write(folder.Path());
        HostFiles::ClearCache();
        Cfg::ResetDefaults();
        Cfg::weight_div = 1;
        CPLog::GetInstance().SetSink([](const CPLogReport&) {});
        host = std::make_unique<Host>();
        // As the game program runs: the device's state follows every call, the calls are not
        // logged (kept, the log would grow with every load, no frame bounding it).
        host->RenderDevice().KeepCalls(false);
    }
    ~LevelFolder() {
        host.reset();
        CPLog::GetInstance().SetSink({});
        HostFiles::ClearCache();
    }

    TempFolder folder{TempFolder::ForProcess("bench_game_level")};
    std::unique_ptr<Host> host;
};

bool LoadLevel() {
    CPLevel* level = CPLevel::CreateCurrent();
    const bool loaded = level->Load(TestLevelFiles::LevelName, false, false);
    delete level;
    return loaded;
}

// Checked once, outside the timing: every mesh file parsed by the plain reader into as many
// nodes, vertices and indices as the engine's reader finds, every description into as many
// sections and the same mesh and car description, and the plain grid holding the same
// triangles in the same cells as the engine's after a load.
bool PlainReaderAgrees(std::string& problem) {
    PlainLoad load;
    if (!ReadLoad(load) || load.Reads != 18 || load.CarValues == 0) {
        problem = "the plain load does not read its 18 files";
        return false;
    }
    for (const auto& [name, mesh] : load.Meshes) {
        CPFileReader reader("Data\\Meshes\\" + name, false);
        MeshFile::File file;
        if (reader.Load() != S_OK || !MeshFile::Read(reader, MeshFile::KindOfName(name), file, problem)) {
            problem = name + ": " + problem;
            return false;
        }
        std::function<size_t(const std::vector<MeshFile::Node>&)> engineSum = [&](const auto& nodes) {
            size_t sum = 0;
            for (const MeshFile::Node& node : nodes) sum += 1 + node.Vertices.size() + node.Indices.size() + engineSum(node.Children);
            return sum;
        };
        std::function<size_t(const std::vector<PlainMeshNode>&)> plainSum = [&](const auto& nodes) {
            size_t sum = 0;
            for (const PlainMeshNode& node : nodes) sum += 1 + node.vertices.size() + node.indices.size() + plainSum(node.children);
            return sum;
        };
        if (engineSum(file.Nodes) != plainSum(mesh.nodes) || file.Tail.size() != mesh.tail.size()) {
            problem = "the plain mesh reader and the engine's disagree on " + name;
            return false;
        }
    }
    for (const auto& [name, plain] : load.Descriptions) {
        std::vector<uint8_t> bytes;
        RdfDescription description;
        if (!PlainRead("Data/Meshes/" + name, bytes)) PlainRead(StandInFile, bytes);
        RdfFile::Parse(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), description);
        if (description.Sections.size() != plain.Sections.size() || description.Head != plain.Head ||
            description.Description != plain.Description) {
            problem = "the plain description reader and the engine's disagree on " + name;
            return false;
        }
    }
    PlainKept kept;
    PlainLevel(kept);
    const PlainGrid& plain = kept.Grid;
    CPLevel* level = CPLevel::CreateCurrent();
    bool same = level->Load(TestLevelFiles::LevelName, false, false) && CPPhysicScene::Current != nullptr;
    size_t engineEntries = 0;
    if (same) {
        const CPPhysicScene& scene = *CPPhysicScene::Current;
        engineEntries = scene.GetTerrain().GetEntries().size();
        same = engineEntries == plain.Triangles.size() && scene.GetTerrain().GetGridCellCount() + 1 == plain.Starts.size();
        for (size_t i = 0; same && i < scene.GetTerrain().GetGridCellCount(); ++i) {
            const std::span<const int32_t> list = scene.GetTerrain().GetGridCell(i).Triangles;
            same = std::equal(list.begin(), list.end(), plain.Triangles.begin() + plain.Starts[i],
                              plain.Triangles.begin() + plain.Starts[i + 1]);
        }
    }
    if (!same) {
        delete level;
        problem = "the plain grid (" + std::to_string(plain.Triangles.size()) + " entries) and the engine's (" +
                  std::to_string(engineEntries) + ") disagree";
        return false;
    }
    // The paths: as many pieces, the same ends and heights.
    const CPSpline* paths[3] = {level->GetPathSpline(), level->GetLeftPath(), level->GetRightPath()};
    for (size_t k = 0; k < 3; ++k) {
        same = paths[k] != nullptr && paths[k]->Lines.size() == kept.Paths[k].Lines.size();
        for (size_t i = 0; same && i < paths[k]->Lines.size(); ++i) {
            const CPLine& line = paths[k]->Lines[i];
            const PlainLine& mine = kept.Paths[k].Lines[i];
            same = line.Start.x == mine.Start[0] && line.Start.y == mine.Start[1] && line.Start.z == mine.Start[2] &&
                   line.End.x == mine.End[0] && line.End.y == mine.End[1] && line.End.z == mine.End[2] &&
                   line.Centre.z == mine.Centre[2] && line.Heading == mine.Heading;
        }
        if (!same) {
            delete level;
            problem = "the plain path " + std::to_string(k) + " and the engine's disagree";
            return false;
        }
    }
    // The simulator's bodies, geometries and sensors.
    size_t bodies = 0, geometries = 0, sensors = 0, regions = 0;
    if (const RbSimulator* simulator = CPPhysicWorld::Instance != nullptr ? CPPhysicWorld::Instance->Simulator : nullptr) {
        for (int32_t kind = 0; kind < RbBodyListCount; ++kind) {
            for (const RbBody* body = simulator->GetBodyList(static_cast<RbBodyListKind>(kind)).Head; body != nullptr;
                 body = body->ListNext) {
                ++bodies;
                geometries += static_cast<size_t>(body->GeometryCount);
                for (const RbSensor* sensor = body->Sensors; sensor != nullptr; sensor = sensor->Next) ++sensors;
                const auto* owner = static_cast<const CPGameObject*>(body->UserData);
                if (auto* mesh = owner != nullptr ? dynamic_cast<CPRenderObject*>(owner->RenderObject.Get()) : nullptr) {
                    regions += mesh->GetDamageRegions().size();
                }
            }
        }
    }
    delete level;
    if (regions != kept.DamageRegions || regions == 0) {
        problem = "the plain damage model (" + std::to_string(kept.DamageRegions) + " regions) and the engine's (" +
                  std::to_string(regions) + ") disagree";
        return false;
    }
    if (bodies != kept.Bodies || geometries != kept.Geometries || sensors != kept.Sensors) {
        problem = "the plain simulator (" + std::to_string(kept.Bodies) + " bodies, " + std::to_string(kept.Geometries) +
                  " geometries, " + std::to_string(kept.Sensors) + " sensors) and the engine's (" + std::to_string(bodies) +
                  ", " + std::to_string(geometries) + ", " + std::to_string(sensors) + ") disagree";
        return false;
    }
    return true;
}

template <class Baseline>
void LoadAgainst(benchmark::State& state, Baseline baseline, RatioKind kind) {
    LevelFolder folder;
    if (!LoadLevel() || baseline() == 0) {
        state.SkipWithError("the test level does not load");
        return;
    }
    if (std::string problem; !PlainReaderAgrees(problem)) {
        state.SkipWithError(problem.c_str());
        return;
    }
    RunAgainst(
        state, kind, [] { benchmark::DoNotOptimize(LoadLevel()); }, [&] { benchmark::DoNotOptimize(baseline()); });
}

void BM_LoadTestLevel(benchmark::State& state) { LoadAgainst(state, ReadFiles, RatioKind::Floor); }
BENCHMARK(BM_LoadTestLevel)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_LoadTestLevelAgainstPlainLoad(benchmark::State& state) { LoadAgainst(state, PlainLevelLoad, RatioKind::Baseline); }
BENCHMARK(BM_LoadTestLevelAgainstPlainLoad)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

// The road's grid alone: the engine's build against the plain one on the road of the loaded
// test level (its world positions and triangle list, as the load hands them over); the lists
// checked once to agree. The engine's build also keeps the terrain's vertices (four floats
// each) and triangle records (a damaged one -1, -1, -1) for the simulator and clears the
// query's triangle marks, so the plain side does too, into arrays kept from build to build as
// the engine's are.
void BM_BuildRoadGridAgainstPlainGrid(benchmark::State& state) {
    LevelFolder folder;
    CPLevel* level = CPLevel::CreateCurrent();
    if (!level->Load(TestLevelFiles::LevelName, false, false) || CPPhysicScene::Current == nullptr) {
        delete level;
        state.SkipWithError("the test level does not load");
        return;
    }
    std::vector<D3DXVECTOR3> positions;
    std::vector<uint16_t> indices;
    PlainNode road;
    for (const RbVector& v : CPPhysicScene::Current->GetTerrain().GetVertices()) {
        positions.emplace_back(v.x, v.y, v.z);
        road.Vertices.push_back(PlainVertex{v.x, v.y, v.z, 0.0f, 0.0f, 0.0f, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f});
    }
    for (const RbTerrainTriangle& t : CPPhysicScene::Current->GetTerrain().GetTriangles()) {
        for (int k = 0; k < 3; ++k) indices.push_back(static_cast<uint16_t>(t.Vertices[k]));
    }
    road.Indices = indices;
    delete level;
    CPPhysicScene scene;
    PlainGrid grid;
    scene.BuildTriangleGrid(positions, indices.data(), indices.size());
    BuildGrid(road, grid);
    bool same = scene.GetTerrain().GetEntries().size() == grid.Triangles.size() && scene.GetTerrain().GetGridCellCount() + 1 == grid.Starts.size();
    for (size_t i = 0; same && i < scene.GetTerrain().GetGridCellCount(); ++i) {
        const std::span<const int32_t> list = scene.GetTerrain().GetGridCell(i).Triangles;
        same = std::equal(list.begin(), list.end(), grid.Triangles.begin() + grid.Starts[i],
                          grid.Triangles.begin() + grid.Starts[i + 1]);
    }
    if (!same) {
        state.SkipWithError("the plain grid and the engine's disagree");
        return;
    }
    struct PlainTerrainVertex {
        float x, y, z, w;
    };
    struct PlainTerrainTriangle {
        int32_t v[3];
    };
    std::vector<PlainTerrainVertex> terrainVertices;
    std::vector<PlainTerrainTriangle> terrainTriangles;
    std::vector<uint32_t> triangleMarks;
    auto plainBuild = [&] {
        terrainVertices.resize(road.Vertices.size());
        for (size_t i = 0; i < road.Vertices.size(); ++i) {
            const PlainVertex& v = road.Vertices[i];
            terrainVertices[i] = PlainTerrainVertex{v.x, v.y, v.z, 0.0f};
        }
        const size_t count = road.Indices.size() / 3;
        terrainTriangles.resize(count);
        for (size_t t = 0; t < count; ++t) {
            const uint16_t* corner = &road.Indices[3 * t];
            const bool valid = corner[0] < road.Vertices.size() && corner[1] < road.Vertices.size() &&
                               corner[2] < road.Vertices.size();
            terrainTriangles[t] = valid ? PlainTerrainTriangle{{corner[0], corner[1], corner[2]}}
                                        : PlainTerrainTriangle{{-1, -1, -1}};
        }
        triangleMarks.assign(count, 0);
        benchmark::DoNotOptimize(terrainVertices.data());
        benchmark::DoNotOptimize(terrainTriangles.data());
        benchmark::DoNotOptimize(triangleMarks.data());
        return BuildGrid(road, grid);
    };
    RunAgainstBaseline(
        state, [&] { scene.BuildTriangleGrid(positions, indices.data(), indices.size()); },
        [&] { benchmark::DoNotOptimize(plainBuild()); });
    state.counters["triangles"] = static_cast<double>(indices.size() / 3);
}
BENCHMARK(BM_BuildRoadGridAgainstPlainGrid)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The heap keeps its top and serves large blocks itself, as in a game that runs on after its
// load: loads and deletes follow each other with nothing in between, and with glibc's
// defaults whether the top went back to the system after each (to be faulted in again by the
// next load, the engine's and the plain one alike) hung on where unrelated allocations
// landed. Set once, before any benchmark, and shown in the output's context.
void KeepHeapTop() {
    constexpr int MmapThreshold = 32 << 20;
    constexpr int TrimThreshold = 256 << 20;
    const bool set = mallopt(M_MMAP_THRESHOLD, MmapThreshold) == 1 && mallopt(M_TRIM_THRESHOLD, TrimThreshold) == 1;
    benchmark::AddCustomContext("mallopt", set ? "M_MMAP_THRESHOLD 32 MiB, M_TRIM_THRESHOLD 256 MiB"
                                               : "not set (glibc refused)");
}

int main(int argc, char** argv) {
    KeepHeapTop();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
