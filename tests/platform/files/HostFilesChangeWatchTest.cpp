// The layer's answers follow changes made behind it however it watches for them: through the
// ring (no system call while nothing changed), through the change queue read at each lookup, and
// with no watch at all (directories' time stamps). Each case runs under the three.
#include "platform/files/HostFiles.h"
#include "tests/TestTempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using HostFiles::ChangeWatch;

namespace {
const char* WatchName(ChangeWatch watch) {
    switch (watch) {
        case ChangeWatch::Ring:
            return "Ring";
        case ChangeWatch::Queue:
            return "Queue";
        case ChangeWatch::Stamps:
            return "Stamps";
    }
    return "Unknown";
}

// The most change events the host's inotify queue holds, or 0 where it can't be read or is too
// large for a test to fill in reasonable time.
long ChangeQueueLimit() {
    std::ifstream limitFile("/proc/sys/fs/inotify/max_queued_events");
    long limit = 0;
    if (!(limitFile >> limit) || limit <= 0 || limit > 200000) {
        return 0;
    }
    return limit;
}
}  // namespace

namespace HostFiles {
// Names the watch in failure messages.
void PrintTo(ChangeWatch watch, std::ostream* out) { *out << WatchName(watch); }
}  // namespace HostFiles

namespace {

class HostFilesChangeWatchTest : public ::testing::TestWithParam<ChangeWatch> {
protected:
    void SetUp() override { HostFiles::LimitChangeWatch(GetParam()); }
    void TearDown() override { HostFiles::LimitChangeWatch(ChangeWatch::Ring); }
    void Put(const std::string& relative, const std::string& content) const { scratch.Write(relative, content); }
    std::string Engine(const std::string& windowsPath) const { return root.string() + "\\" + windowsPath; }
    std::string Host(const std::string& relative) const { return (root / relative).string(); }
    bool Watched() const { return GetParam() != ChangeWatch::Stamps; }

    ScratchFolder scratch{"hostwatch", ScratchFolder::Stay};
    const fs::path& root = scratch.Path();
};

// Runs change in a child process and waits for it, as another program changing the tree.
void InAnotherProcess(const std::function<void()>& change) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        change();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

bool Opens(const std::string& enginePath) {
    std::FILE* file = HostFiles::Open(enginePath, "rb");
    if (file == nullptr) {
        return false;
    }
    std::fclose(file);
    return true;
}

TEST_P(HostFilesChangeWatchTest, TheWatchInUseIsAtMostTheOneAllowed) {
    Put("Data/One.msh", "1");
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(HostFiles::Exists(Engine("data\\one.msh")));
        EXPECT_FALSE(HostFiles::Exists(Engine("data\\two.msh")));
    }
    const ChangeWatch used = HostFiles::CurrentChangeWatch();
    EXPECT_GE(static_cast<int>(used), static_cast<int>(GetParam()));
    if (GetParam() == ChangeWatch::Stamps) {
        EXPECT_EQ(used, ChangeWatch::Stamps);
    } else if (used != GetParam()) {
        GTEST_SKIP() << "the host gives no such watch; the next best one answered";
    }
}

TEST_P(HostFilesChangeWatchTest, ChangesByAnotherProcessAreSeenAtOnce) {
    Put("Data/Meshes/Old.msh", "old");
    Put("Data/Meshes/Moved.msh", "moved");
    Put("Data/Meshes/Car.TGA", "variant");
    // Warm: listed, remembered found and remembered missing.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(HostFiles::Exists(Engine("data\\meshes\\old.msh")));
        EXPECT_TRUE(Opens(Engine("data\\meshes\\moved.msh")));
        EXPECT_FALSE(HostFiles::Exists(Engine("data\\meshes\\new.msh")));
        EXPECT_EQ(HostFiles::Resolve(Engine("data\\meshes\\car.tga")), Host("Data/Meshes/Car.TGA"));
    }
    InAnotherProcess([&] {
        std::ofstream(root / "Data/Meshes/NEW.msh") << "new";
        std::ofstream(root / "Data/Meshes/car.tga") << "exact";
        fs::remove(root / "Data/Meshes/Old.msh");
        fs::rename(root / "Data/Meshes/Moved.msh", root / "Data/Meshes/There.msh");
    });
    EXPECT_TRUE(HostFiles::Exists(Engine("data\\meshes\\new.msh")));
    EXPECT_EQ(HostFiles::Resolve(Engine("data\\meshes\\new.msh")), Host("Data/Meshes/NEW.msh"));
    EXPECT_FALSE(HostFiles::Exists(Engine("data\\meshes\\old.msh")));
    EXPECT_FALSE(Opens(Engine("data\\meshes\\moved.msh")));
    EXPECT_TRUE(Opens(Engine("data\\meshes\\there.msh")));
    if (Watched()) {
        // Without a watch a cached variant holds while it exists; a watch sees the closer one.
        EXPECT_EQ(HostFiles::Resolve(Engine("data\\meshes\\car.tga")), Host("Data/Meshes/car.tga"));
    }
}

// The ring is the main thread's; lookups on another thread read the queue when it shows a
// change, and changes made on that thread are seen by the main thread at once.
TEST_P(HostFilesChangeWatchTest, ChangesAreSeenAtOnceFromEveryThread) {
    Put("Data/A.msh", "a");
    EXPECT_TRUE(HostFiles::Exists(Engine("data\\a.msh")));
    EXPECT_FALSE(HostFiles::Exists(Engine("data\\b.msh")));
    std::thread other([&] {
        EXPECT_TRUE(HostFiles::Exists(Engine("data\\a.msh")));
        Put("Data/B.msh", "b");
        EXPECT_TRUE(HostFiles::Exists(Engine("data\\b.msh")));
        fs::remove(root / "Data/A.msh");
        EXPECT_FALSE(HostFiles::Exists(Engine("data\\a.msh")));
        Put("Data/C.msh", "c");
    });
    other.join();
    EXPECT_TRUE(HostFiles::Exists(Engine("data\\c.msh")));
    EXPECT_TRUE(HostFiles::Exists(Engine("data\\b.msh")));
    EXPECT_FALSE(HostFiles::Exists(Engine("data\\a.msh")));
    // And once more on the main thread, after the other thread read the queue itself.
    Put("Data/D.msh", "d");
    EXPECT_TRUE(HostFiles::Exists(Engine("data\\d.msh")));
}

// An event naming a folder drops the listings below it: a folder swapped for another of the same
// name answers for the new one, listed again.
TEST_P(HostFilesChangeWatchTest, AFolderSwappedBehindTheLayerIsListedAgain) {
    Put("Game/Data/Old.msh", "old");
    EXPECT_TRUE(HostFiles::Exists(Engine("game\\data\\old.msh")));
    EXPECT_FALSE(HostFiles::Exists(Engine("game\\data\\new.msh")));
    const size_t listed = HostFiles::ListingCount();
    fs::rename(root / "Game/Data", root / "Game/Gone");
    Put("Game/DATA/New.msh", "new");
    EXPECT_TRUE(HostFiles::Exists(Engine("game\\data\\new.msh")));
    EXPECT_EQ(HostFiles::Resolve(Engine("game\\data\\new.msh")), Host("Game/DATA/New.msh"));
    EXPECT_FALSE(HostFiles::Exists(Engine("game\\data\\old.msh")));
    EXPECT_GT(HostFiles::ListingCount(), listed);
    // Nothing changes: nothing is listed again.
    const size_t settled = HostFiles::ListingCount();
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(HostFiles::Exists(Engine("game\\data\\new.msh")));
    }
    if (Watched()) {
        EXPECT_EQ(HostFiles::ListingCount(), settled);
    }
}

// Events lost to a full queue drop every listing, however the queue is looked at.
TEST_P(HostFilesChangeWatchTest, AnOverflowingQueueDropsEveryListing) {
    if (!Watched()) {
        GTEST_SKIP() << "no queue without a watch";
    }
    const long limit = ChangeQueueLimit();
    if (limit == 0) {
        GTEST_SKIP() << "no usable inotify queue limit";
    }
    Put("Many/First.msh", "f");
    Put("Many/a", "a");
    EXPECT_TRUE(HostFiles::Exists(Engine("many\\first.msh")));
    EXPECT_FALSE(HostFiles::Exists(Engine("many\\last.msh")));
    InAnotherProcess([&] {
        for (long i = 0; i <= limit / 4 + 8; ++i) {
            fs::rename(root / "Many/a", root / "Many/b");
            fs::rename(root / "Many/b", root / "Many/a");
        }
        std::ofstream(root / "Many/Last.msh") << "l";  // queues nothing: the queue is full
    });
    EXPECT_TRUE(HostFiles::Exists(Engine("many\\last.msh")));
    EXPECT_TRUE(HostFiles::Exists(Engine("MANY\\A")));
    EXPECT_FALSE(HostFiles::Exists(Engine("many\\b")));
}

INSTANTIATE_TEST_SUITE_P(EveryWatch, HostFilesChangeWatchTest,
                         ::testing::Values(ChangeWatch::Ring, ChangeWatch::Queue, ChangeWatch::Stamps),
                         [](const ::testing::TestParamInfo<ChangeWatch>& info) { return std::string(WatchName(info.param)); });

}  // namespace
