// Reading 1000 small mesh files (0.5 to 4 KB) whole through CPFileReader, from loose files on
// disk and from one pack holding the same files. The baselines read the same input plainly:
// the loose files by their exact host paths with open, fstat, read and close; the pack's
// members, as the engine must, after looking for a loose file of the name (one open of its
// exact host path, which fails), through a plain pack reader (bench/PlainPack.h: the
// directory read once, one pread and the unscrambling per member). Both check once that they
// read the engine's bytes.
#include "bench/BaselineRatio.h"
#include "bench/PlainPack.h"
#include "core/CPFileReader.h"
#include "core/CPFileWriter.h"
#include "core/PackFiles.h"
#include "tests/TempFolder.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int FileCount = 1000;

struct Fixture {
    TempFolder Root{TempFolder::ForProcess("bench_files"), TempFolder::Stay};  // benchmarks enter disk/ or packed/
    std::vector<std::string> Names;
    std::vector<std::string> HostPaths;  // the loose files, spelled as on disk
    std::vector<std::string> PackedPaths;  // where each would lie loose beside the pack (none does)

    Fixture() {
        fs::create_directories(Root / "disk" / "Data" / "Meshes");
        fs::create_directories(Root / "packed");
        std::vector<PackFormat::Source> members;
        for (int i = 0; i < FileCount; ++i) {
            const std::string file = "Mesh" + std::to_string(i) + ".msh";
            std::vector<uint8_t> bytes(512 + (i * 37) % 3584, static_cast<uint8_t>(i));
            std::ofstream(Root / "disk" / "Data" / "Meshes" / file, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            Names.push_back("Data\\Meshes\\" + file);
            HostPaths.push_back((Root / "disk" / "Data" / "Meshes" / file).string());
            PackedPaths.push_back((Root / "packed" / "Data" / "Meshes" / file).string());
            members.push_back({Names.back(), std::move(bytes)});
        }
        std::vector<uint8_t> pack;
        PackFormat::Encode(members, pack);
        std::ofstream(Root / "packed" / "data.pak", std::ios::binary)
            .write(reinterpret_cast<const char*>(pack.data()), pack.size());
        // The game folder beside the pack holds many other files, as a shipped one does.
        for (int i = 0; i < 500; ++i) {
            std::ofstream(Root / "packed" / ("Readme" + std::to_string(i) + ".txt")) << i;
        }
        // An installed game folder has not changed in the last seconds.
        for (const auto& entry : fs::recursive_directory_iterator(Root.Path())) {
            fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - std::chrono::minutes(1));
        }
    }
};

Fixture& Files() {
    static Fixture fixture;
    return fixture;
}

// Every file through the engine; `check`, when given, is called with each file's bytes.
template <class Check>
void ReadAllThroughEngine(benchmark::State& state, Check&& check) {
    for (size_t i = 0; i < Files().Names.size(); ++i) {
        CPFileReader reader(Files().Names[i], false);
        if (FAILED(reader.Load())) {
            state.SkipWithError("a file did not load");
            return;
        }
        check(i, reader.GetData(), static_cast<size_t>(reader.GetLength()));
    }
}

// Open the exact path, take the length from fstat, read it whole, close.
bool ReadLoose(const std::string& path, std::vector<uint8_t>& data) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info{};
    bool ok = fstat(fd, &info) == 0;
    if (ok) {
        data.resize(static_cast<size_t>(info.st_size));
        size_t got = 0;
        while (ok && got < data.size()) {
            const ssize_t n = read(fd, data.data() + got, data.size() - got);
            ok = n > 0;
            got += ok ? static_cast<size_t>(n) : 0;
        }
    }
    close(fd);
    return ok;
}

// The baseline's reader of file i: loose files, or the pack's members.
template <class ReadOne>
void ReadAll(benchmark::State& state, ReadOne&& readOne) {
    // Both read the same bytes (checked once, outside the timing).
    std::vector<uint8_t> plain;
    ReadAllThroughEngine(state, [&](size_t i, const uint8_t* data, size_t size) {
        if (!readOne(i, plain) || plain.size() != size || std::memcmp(plain.data(), data, size) != 0) {
            state.SkipWithError("the baseline read other bytes");
        }
    });
    RunAgainstBaseline(
        state, [&] { ReadAllThroughEngine(state, [](size_t, const uint8_t* data, size_t) { benchmark::DoNotOptimize(data); }); },
        [&] {
            for (size_t i = 0; i < Files().Names.size(); ++i) {
                benchmark::DoNotOptimize(readOne(i, plain));
                benchmark::DoNotOptimize(plain.data());
            }
        });
    state.SetItemsProcessed(state.iterations() * FileCount);
}

void ReadAllLoose(benchmark::State& state) {
    ReadAll(state, [](size_t i, std::vector<uint8_t>& data) { return ReadLoose(Files().HostPaths[i], data); });
}

// A loose file overrides the pack's member of the same name (docs/PackFormat.md): the plain
// program tries to open it first, then reads the member.
void ReadAllPacked(benchmark::State& state) {
    const PlainPack pack((Files().Root / "packed" / "data.pak").string());
    ReadAll(state, [&](size_t i, std::vector<uint8_t>& data) {
        return ReadLoose(Files().PackedPaths[i], data) || pack.Read(Files().Names[i], data);
    });
}

void BM_Read1000FromDisk(benchmark::State& state) {
    fs::current_path(Files().Root / "disk");
    PackFiles.clear();
    ReadAllLoose(state);
}
BENCHMARK(BM_Read1000FromDisk)->UseManualTime()->Unit(benchmark::kMillisecond);

// Enters the folder of the pack and adds it; false (the run skipped) when it does not load.
bool EnterPackedFolder(benchmark::State& state) {
    fs::current_path(Files().Root / "packed");
    PackFiles.clear();
    if (FAILED(AddPackFile("data.pak"))) {
        state.SkipWithError("the pack did not load");
        return false;
    }
    return true;
}

void BM_Read1000FromPack(benchmark::State& state) {
    if (EnterPackedFolder(state)) {
        ReadAllPacked(state);
    }
    PackFiles.clear();
}
BENCHMARK(BM_Read1000FromPack)->UseManualTime()->Unit(benchmark::kMillisecond);

// Right after the game saved into the folder that holds the pack: every member is first looked
// for on disk, in a folder whose listing has just changed (the watched listing answers).
void BM_Read1000FromPackAfterSave(benchmark::State& state) {
    if (!EnterPackedFolder(state)) {
        return;
    }
    CPFileWriter writer("Scores.dat", false);
    writer.WriteInt(12345);
    if (FAILED(writer.Save())) {
        state.SkipWithError("the save failed");
        return;
    }
    ReadAllPacked(state);
    PackFiles.clear();
}
BENCHMARK(BM_Read1000FromPackAfterSave)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
