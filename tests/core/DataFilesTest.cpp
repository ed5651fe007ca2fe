/*
 * Tests the engine's data-file layer against a real scratch folder. The writer buffers ints, raw
 * bytes and length-prefixed strings, and Save puts them on disk, scrambled or plain. The reader
 * loads a whole file under a case-insensitive Windows-style name, looking on disk first and then
 * in the listed packs, and reads fields through a cursor that stops at the end of the data. The
 * fixture empties the global pack list and the host's injected faults around every test. Packs are
 * built in memory with PackFormat::Encode and written with Put, so each test controls their exact
 * bytes.
 */
#include "core/CPFileFinder.h"
#include "core/CPFileReader.h"
#include "core/CPFileWriter.h"
#include "core/PackFiles.h"
#include "core/Scramble.h"
#include "core/StringUtil.h"
#include "platform/files/HostFiles.h"
#include "tests/TestTempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

class DataFilesTest : public ::testing::Test {
protected:
    // PackFiles is global, so a pack added by an earlier test would otherwise still answer lookups
    // here.
    void SetUp() override {
        PackFiles.clear();
        HostFiles::ClearFaults();
    }
    // Clearing again here also drops faults left armed when an ASSERT ends a test early, and it
    // closes any pack descriptors still held.
    void TearDown() override {
        PackFiles.clear();
        HostFiles::ClearFaults();
    }
    // The engine's name of a file under the test folder, with Windows separators.
    std::string Engine(const std::string& windowsPath) const { return root.string() + "\\" + windowsPath; }
    // Relative paths here are host paths with forward slashes, while Engine builds the backslashed
    // names the engine classes take.
    void Put(const std::string& relative, const Bytes& bytes) const {
        scratch.Write(relative, std::string(bytes.begin(), bytes.end()));
    }
    Bytes Slurp(const std::string& relative) const {
        const std::string bytes = scratch.Read(relative);
        return Bytes(bytes.begin(), bytes.end());
    }
    // Writes a pack holding the members and returns its engine path.
    std::string PutPack(const std::string& relative, const std::vector<PackFormat::Source>& members) {
        Bytes pack;
        EXPECT_TRUE(PackFormat::Encode(members, pack));
        Put(relative, pack);
        return Engine(relative);
    }
    // root binds to scratch.Path() during member initialisation, so it must stay declared after
    // scratch.
    ScratchFolder scratch{"datafiles", ScratchFolder::Stay};
    const fs::path& root = scratch.Path();
};

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST_F(DataFilesTest, PrimitivesRoundTripThroughAFile) {
    // The second argument picks scrambling; false writes the bytes plain, as the last part of the
    // scrambled-save test shows.
    CPFileWriter writer(Engine("prims.bin"), false);
    const int ints[] = {0, 1, -1, 123456789, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};
    for (int v : ints) {
        writer.WriteInt(v);
    }
    const float floats[] = {0.0f, -0.0f, 1.5f, -3.25e-20f, std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::infinity()};
    for (float f : floats) {
        // Floats go out as raw bytes so that ReadFloat can be checked bit for bit, including -0.0f
        // and infinity.
        writer.WriteBytes(&f, 4);
    }
    writer.WriteString("");
    writer.WriteString("Data\\Meshes\\car.msh");
    writer.WriteBytes("raw", 3);
    // A zero or negative count writes nothing; the cursor reaching exactly the length at the end
    // proves that.
    writer.WriteBytes("ignored", 0);
    writer.WriteBytes("ignored", -5);
    ASSERT_EQ(writer.Save(), S_OK);
    // Little-endian on disk.
    const Bytes disk = Slurp("prims.bin");
    ASSERT_GE(disk.size(), 8u);
    // Bytes 4 to 8 hold the second int, 1, so the low byte comes first.
    EXPECT_EQ(Bytes(disk.begin() + 4, disk.begin() + 8), (Bytes{1, 0, 0, 0}));

    // The upper-case name still reaches the file saved as prims.bin.
    CPFileReader reader(Engine("PRIMS.BIN"), false);
    ASSERT_EQ(reader.Load(), S_OK);
    EXPECT_EQ(reader.GetLength(), static_cast<int>(disk.size()));
    for (int v : ints) {
        EXPECT_EQ(reader.ReadInt(), v);
    }
    for (float f : floats) {
        const float read = reader.ReadFloat();
        // memcmp is used because EXPECT_EQ treats 0.0f and -0.0f as equal.
        EXPECT_EQ(std::memcmp(&read, &f, 4), 0) << f;
    }
    // Starting from "stale" shows that ReadString replaces the text even when the field is empty.
    std::string text = "stale";
    reader.ReadString(text);
    EXPECT_EQ(text, "");
    reader.ReadString(text);
    EXPECT_EQ(text, "Data\\Meshes\\car.msh");
    char raw[3];
    EXPECT_EQ(reader.Read(raw, 3), S_OK);
    EXPECT_EQ(std::string(raw, 3), "raw");
    EXPECT_EQ(reader.GetCursor(), reader.GetLength());
}

TEST_F(DataFilesTest, AZeroByteEndsAStringButNotItsField) {
    // A length of 5 covers 'a','b',0,'c','d': the text stops at the zero, but the cursor moves
    // past all 5 bytes, 4 + 5 = 9, so the int 7 comes next.
    Put("s.bin", Bytes{5, 0, 0, 0, 'a', 'b', 0, 'c', 'd', 7, 0, 0, 0});
    CPFileReader reader(Engine("s.bin"), false);
    ASSERT_EQ(reader.Load(), S_OK);
    std::string text;
    reader.ReadString(text);
    EXPECT_EQ(text, "ab");
    EXPECT_EQ(reader.GetCursor(), 9);
    EXPECT_EQ(reader.ReadInt(), 7);
}

TEST_F(DataFilesTest, ReadsPastTheEndStayInsideTheBuffer) {
    struct Case {
        const char* what;
        Bytes data;
        int cursorAfter;
    };
    // Each case: one read that does not fit, then the cursor is at the end and stays there.
    const Case cases[] = {
        {"int with 3 bytes left", Bytes{1, 2, 3}, 3},
        {"string longer than the data", Bytes{10, 0, 0, 0, 'a', 'b'}, 6},
        {"negative string length", Bytes{0xFF, 0xFF, 0xFF, 0xFF, 'a'}, 5},
        {"huge string length", Bytes{0xFF, 0xFF, 0xFF, 0x7F, 'a'}, 5},
        {"empty file", Bytes{}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Put("short.bin", c.data);
        CPFileReader reader(Engine("short.bin"), false);
        ASSERT_EQ(reader.Load(), S_OK);
        std::string text = "stale";
        // Data longer than four bytes has a length prefix followed by something, so that case
        // reads a string, and shorter data reads an int. With 10, 0, 0, 0, 'a', 'b' the string
        // asks for 10 bytes, only 2 are left, and the cursor goes to the end at 6.
        if (c.data.size() > 4) {
            reader.ReadString(text);
            EXPECT_EQ(text, "");
        } else {
            // A short int read gives 0 instead of taking the bytes that are there.
            EXPECT_EQ(reader.ReadInt(), 0);
        }
        EXPECT_EQ(reader.GetCursor(), c.cursorAfter);
        EXPECT_EQ(reader.ReadInt(), 0);
        EXPECT_EQ(reader.ReadFloat(), 0.0f);
        reader.ReadString(text);
        EXPECT_EQ(text, "");
        char untouched[4] = {'x', 'x', 'x', 'x'};
        // Read at the end still returns S_OK but leaves the destination untouched.
        EXPECT_EQ(reader.Read(untouched, 4), S_OK);
        EXPECT_EQ(std::string(untouched, 4), "xxxx");
        EXPECT_EQ(reader.GetCursor(), c.cursorAfter);
    }
}

TEST(Scramble, RoundTripsAnyLengthAndRestartsTheKey) {
    // The lengths 1932, 1933 and 1934 sit around the end of the key, so the key's restart is
    // exercised both just inside and just past it.
    for (size_t length : {size_t{0}, size_t{1}, size_t{1932}, size_t{1933}, size_t{1934}, size_t{5000}}) {
        Bytes original(length);
        for (size_t i = 0; i < length; ++i) {
            original[i] = static_cast<uint8_t>(i * 7 + 3);
        }
        Bytes buffer = original;
        ScrambleBuffer(buffer);
        if (length > 0) {
            EXPECT_NE(buffer, original);
        }
        for (size_t i = 0; i < length; ++i) {
            // Each byte is the original plus the key byte at i modulo the key length, wrapping in
            // eight bits; at i = ScrambleKeyLength the key starts again from byte 0.
            ASSERT_EQ(buffer[i], static_cast<uint8_t>(original[i] + ScrambleKeyByte(i % ScrambleKeyLength)));
        }
        UnscrambleBuffer(buffer);
        EXPECT_EQ(buffer, original) << length;
    }
    // 1932 printable characters, then the zero that ends them.
    for (size_t i = 0; i + 1 < ScrambleKeyLength; ++i) {
        ASSERT_TRUE(ScrambleKeyByte(i) >= 0x20 && ScrambleKeyByte(i) < 0x7F) << i;
    }
    EXPECT_EQ(ScrambleKeyByte(ScrambleKeyLength - 1), 0);
    // Index ScrambleKeyLength gives the same byte as index 0, so ScrambleKeyByte itself wraps the
    // index.
    EXPECT_EQ(ScrambleKeyByte(ScrambleKeyLength), ScrambleKeyByte(0));
}

TEST_F(DataFilesTest, ScrambledSavesAreStableAndReadBack) {
    Bytes payload(4000);
    for (size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<uint8_t>(i);
    }
    CPFileWriter writer(Engine("Data\\scores.dat"), true);
    // The folder is created after the writer exists, since a writer needs the folder only when
    // Save runs; without it Save fails, as the missing-folder case shows.
    fs::create_directories(root / "Data");
    writer.WriteBytes(payload.data(), static_cast<int>(payload.size()));
    ASSERT_EQ(writer.Save(), S_OK);
    const Bytes first = Slurp("Data/scores.dat");
    // A second Save gives identical bytes and GetBuffer still equals the payload, so scrambling
    // works on a copy and leaves the writer's buffer as written.
    ASSERT_EQ(writer.Save(), S_OK);
    EXPECT_EQ(Slurp("Data/scores.dat"), first);
    EXPECT_EQ(writer.GetBuffer(), payload);
    Bytes unscrambled = first;
    UnscrambleBuffer(unscrambled);
    EXPECT_EQ(unscrambled, payload);

    // Passing true makes Load unscramble, and the differently cased name finds the same file.
    CPFileReader reader(Engine("data\\SCORES.dat"), true);
    ASSERT_EQ(reader.Load(), S_OK);
    EXPECT_EQ(Bytes(reader.GetData(), reader.GetData() + reader.GetLength()), payload);

    CPFileWriter plain(Engine("Data\\plain.dat"), false);
    plain.WriteBytes(payload.data(), 10);
    ASSERT_EQ(plain.Save(), S_OK);
    EXPECT_EQ(Slurp("Data/plain.dat"), Bytes(payload.begin(), payload.begin() + 10));
}

TEST_F(DataFilesTest, MixedCaseNamesReachOneFile) {
    Put("Data/Saves/Save1.SAV", Text("old"));
    // The reader lower-cases its name; the writer keeps it; both reach the same file.
    CPFileReader reader(Engine("DATA\\SAVES\\SAVE1.sav"), false);
    std::string lowered = Engine("DATA\\SAVES\\SAVE1.sav");
    ToLower(lowered);
    // Lower-casing covers the whole path, the scratch folder's own name included.
    EXPECT_EQ(reader.GetFileName(), lowered);  // the test folder's own name is lower-cased too
    ASSERT_EQ(reader.Load(), S_OK);
    EXPECT_EQ(reader.GetLength(), 3);

    CPFileWriter writer(Engine("DATA\\Saves\\save1.sav"), false);
    // The writer keeps its name as given, yet Save replaces Save1.SAV rather than creating a
    // second file beside it.
    EXPECT_EQ(writer.GetFileName(), Engine("DATA\\Saves\\save1.sav"));
    writer.WriteString("new");
    ASSERT_EQ(writer.Save(), S_OK);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root / "Data/Saves")) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"Save1.SAV"});

    CPFileWriter fresh(Engine("DATA\\Saves\\Save2.sav"), false);
    fresh.WriteInt(42);
    ASSERT_EQ(fresh.Save(), S_OK);
    // A file the writer created in mixed case is found again under an all-lower name.
    CPFileReader back(Engine("data\\saves\\save2.sav"), false);
    ASSERT_EQ(back.Load(), S_OK);
    EXPECT_EQ(back.ReadInt(), 42);
}

TEST_F(DataFilesTest, AFailedSaveReturnsFailAndKeepsTheOldFile) {
    Put("Data/player.dat", Text("good"));
    for (HostFiles::Fault fault : {HostFiles::Fault::OpenWrite, HostFiles::Fault::Write, HostFiles::Fault::Rename}) {
        CPFileWriter writer(Engine("DATA\\player.dat"), false);
        writer.WriteString("replacement");
        HostFiles::FailNext(fault);
        // Each fault, whether on opening, writing or renaming, makes Save return E_FAIL and leaves
        // the old file's contents in place.
        EXPECT_EQ(writer.Save(), E_FAIL);
        EXPECT_EQ(Slurp("Data/player.dat"), Text("good"));
        // A single entry in Data means no side file is left behind after any of the failures.
        EXPECT_EQ(std::distance(fs::directory_iterator(root / "Data"), fs::directory_iterator()), 1);
    }
    CPFileWriter missingFolder(Engine("Nowhere\\player.dat"), false);
    EXPECT_EQ(missingFolder.Save(), E_FAIL);

    // A folder the process may not write to (root may write anywhere, so only as a user).
    if (geteuid() != 0) {
        // Read and execute only, so no file can be created or replaced in the folder.
        fs::permissions(root / "Data", fs::perms::owner_read | fs::perms::owner_exec);
        CPFileWriter writer(Engine("DATA\\player.dat"), false);
        writer.WriteString("replacement");
        EXPECT_EQ(writer.Save(), E_FAIL);
        // Full rights come back before the file is read and before the scratch folder is cleaned
        // up.
        fs::permissions(root / "Data", fs::perms::owner_all);
        EXPECT_EQ(Slurp("Data/player.dat"), Text("good"));
    }
}

TEST_F(DataFilesTest, MissingFilesAndPacks) {
    CPFileReader reader(Engine("data\\none.bin"), false);
    EXPECT_EQ(reader.Load(), E_FAIL);
    EXPECT_EQ(reader.GetLength(), 0);
    const std::string pack = PutPack("a.pak", {{"data\\other.bin", Text("from pack")}});
    ASSERT_EQ(AddPackFile(pack), S_OK);
    // A relative name that no listed pack holds still fails after a pack has been added.
    CPFileReader stillMissing("data\\none.bin", false);
    EXPECT_EQ(stillMissing.Load(), E_FAIL);
}

// A file longer than its bound is refused before it is read, on disk or in a pack, and says
// so with the bound; a missing one says it cannot be read.
TEST_F(DataFilesTest, FilesLongerThanTheirBoundAreRefusedWithTheBound) {
    // From the table at the end, FileBound::Text is 1 MiB, so this file is one byte over the bound
    // and fits.txt is exactly on it.
    Put("data/big.txt", Bytes(FileBound::Text + 1, 'a'));
    Put("data/fits.txt", Bytes(FileBound::Text, 'a'));
    CPFileReader big(Engine("data\\big.txt"), false, FileBound::Text);
    EXPECT_EQ(big.Load(), E_FAIL);
    EXPECT_EQ(big.GetLength(), 0);
    // NotFound stays false, which tells a file that is too long apart from one that is missing.
    EXPECT_FALSE(big.NotFound());
    EXPECT_EQ(big.LoadProblem(), "cannot be read whole (at most 1 MiB)");
    CPFileReader fits(Engine("data\\fits.txt"), false, FileBound::Text);
    EXPECT_EQ(fits.Load(), S_OK);
    EXPECT_EQ(fits.GetLength(), static_cast<int>(FileBound::Text));
    EXPECT_EQ(fits.LoadProblem(), "");
    CPFileReader missing(Engine("data\\none.txt"), false, FileBound::Text);
    EXPECT_EQ(missing.Load(), E_FAIL);
    EXPECT_TRUE(missing.NotFound());
    EXPECT_EQ(missing.LoadProblem(), "cannot be read");

    const std::string pack = PutPack("a.pak", {{"data\\member.txt", Bytes(1000, 'b')}});
    ASSERT_EQ(AddPackFile(pack), S_OK);
    // The bound is checked against the member's size, 1000, not the pack's, and it is inclusive:
    // 999 refuses the member and 1000 takes it.
    CPFileReader packed("data\\member.txt", false, 999);
    EXPECT_EQ(packed.Load(), E_FAIL);
    EXPECT_EQ(packed.GetLength(), 0);
    EXPECT_EQ(packed.LoadProblem(), "cannot be read whole (at most 999 bytes)");
    CPFileReader packedFits("data\\member.txt", false, 1000);
    EXPECT_EQ(packedFits.Load(), S_OK);

    for (const auto& [bound, text] : {std::pair<uint64_t, const char*>{FileBound::Text, "1 MiB"},
                                      {FileBound::Level, "64 MiB"}, {FileBound::Asset, "256 MiB"},
                                      {1536 << 10, "1536 KiB"}, {1, "1 byte"}}) {
        // FileBoundText uses the largest unit that divides the bound exactly. 1536 << 10 is 1.5
        // MiB, so it is shown as 1536 KiB, and 1 is "1 byte", in the singular.
        EXPECT_EQ(FileBoundText(bound), text);
    }
}

TEST_F(DataFilesTest, MembersComeFromTheFirstPackThatOpens) {
    {
        Bytes pack;
        ASSERT_TRUE(PackFormat::Encode({{"Data\\Meshes\\Car.msh", Text("first")}}, pack));
        Put("game/first.pak", pack);
        ASSERT_TRUE(PackFormat::Encode({{"data\\textures\\a.tga", Text("tex")}, {"data\\meshes\\car.msh", Text("second")}},
                                       pack));
        Put("game/Second.PAK", pack);
    }
    // Pack names and reader names without a folder now resolve inside game.
    fs::current_path(root / "game");  // the scratch folder brings the previous one back
    ASSERT_EQ(AddPackFile("first.pak"), S_OK);
    // The lower-case name opens Second.PAK on disk.
    ASSERT_EQ(AddPackFile("second.pak"), S_OK);
    ASSERT_EQ(PackFiles.size(), 2u);
    // The directory stores member names lower-cased, so the key matches in lower case.
    EXPECT_EQ(PackFiles[0].Directory.count("data\\meshes\\car.msh"), 1u);

    CPFileReader reader("Data\\Meshes\\CAR.MSH", false);
    ASSERT_EQ(reader.Load(), S_OK);
    // Both packs list car.msh, and the one added first answers.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reader.GetData()), reader.GetLength()), "first");

    // The first pack's file is gone: the member is read from the next pack that lists it.
    fs::remove("first.pak");
    CPFileReader second("data\\meshes\\car.msh", false);
    ASSERT_EQ(second.Load(), S_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(second.GetData()), second.GetLength()), "second");

    // A file on disk wins over every pack.
    Put("game/DATA/MESHES/car.MSH", Text("disk"));
    CPFileReader disk("data\\meshes\\car.msh", false);
    ASSERT_EQ(disk.Load(), S_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(disk.GetData()), disk.GetLength()), "disk");

    // A folder of that name on disk is no file: the packs still answer.
    Bytes third;
    ASSERT_TRUE(PackFormat::Encode({{"data\\levels", Text("member")}}, third));
    Put("game/third.pak", third);
    ASSERT_EQ(AddPackFile("third.pak"), S_OK);
    // A folder with the member's name is not taken as the file, and the lookup goes on to the
    // packs.
    fs::create_directories("DATA/LEVELS");
    CPFileReader folder("Data\\Levels", false);
    ASSERT_EQ(folder.Load(), S_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(folder.GetData()), folder.GetLength()), "member");

    CPFileReader absent("data\\meshes\\truck.msh", false);
    EXPECT_EQ(absent.Load(), E_FAIL);
}

// A listed pack stays open: its members are read without opening it again, and it is closed
// when the list lets it go. A pack replaced on disk (removed and written again, or another file
// renamed over it) is read from its path again, also right after reads that found it unchanged.
TEST_F(DataFilesTest, ListedPacksStayOpenUntilTheListLetsThemGo) {
    // Descriptors of this process open on the pack file.
    const auto heldOpen = [this] {
        int count = 0;
        // Each entry in /proc/self/fd is a symlink to what the descriptor holds. An unreadable one
        // gives an empty path through error and counts as 0.
        for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            count += fs::read_symlink(fd.path(), error) == root / "Game/Data.pak" ? 1 : 0;
        }
        return count;
    };
    const std::string pack = PutPack("Game/Data.pak", {{"data\\a.txt", Text("first")}});
    ASSERT_EQ(AddPackFile(pack), S_OK);
    // Adding the pack leaves exactly one descriptor open on it.
    EXPECT_EQ(heldOpen(), 1);
    for (int i = 0; i < 3; ++i) {
        // The next two opens fail, yet Load succeeds, so the member comes through the descriptor
        // already held. This is repeated three times.
        HostFiles::FailNext(HostFiles::Fault::OpenRead, 2);  // the disk, then the pack's path
        CPFileReader reader("Data\\A.txt", false);
        ASSERT_EQ(reader.Load(), S_OK);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(reader.GetData()), reader.GetLength()), "first");
        HostFiles::ClearFaults();
    }
    // The same layout: the listing read when the pack was added still gives the member's place.
    PutPack("Game/Next.pak", {{"data\\a.txt", Text("moved")}});
    // "moved" has the same length as "first", so the listing's offsets still fit. The path now
    // names a different file from the held one, and the member is read from the path again.
    fs::rename(root / "Game/Next.pak", root / "Game/Data.pak");  // the held one keeps its inode
    CPFileReader renamed("data\\a.txt", false);
    ASSERT_EQ(renamed.Load(), S_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(renamed.GetData()), renamed.GetLength()), "moved");
    // Removing while the old descriptor is still held keeps its inode in use, so the rewritten
    // pack gets a different one.
    fs::remove(root / "Game/Data.pak");  // while held, its inode cannot come back for the new file
    PutPack("Game/Data.pak", {{"data\\a.txt", Text("again")}});
    CPFileReader replaced("data\\a.txt", false);
    ASSERT_EQ(replaced.Load(), S_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(replaced.GetData()), replaced.GetLength()), "again");
    PackFiles.clear();
    // Clearing the list closes the held descriptor.
    EXPECT_EQ(heldOpen(), 0);
}

TEST_F(DataFilesTest, DamagedPacksAreRefused) {
    Bytes good;
    // The second member is empty, so a zero-size member is valid.
    ASSERT_TRUE(PackFormat::Encode({{"data\\a.txt", Text("hello")}, {"data\\b.txt", Text("")}}, good));
    PackEntry entry;
    ASSERT_TRUE(PackFormat::ParseDirectory(good.data(), good.size(), good.size(), entry));
    EXPECT_EQ(entry.Directory.size(), 2u);
    EXPECT_EQ(entry.Directory.at("data\\a.txt").Size, 5u);

    struct Case {
        const char* what;
        size_t at;  // byte to change; SIZE_MAX truncates instead
        uint8_t value;
        size_t truncateTo;
    };
    const Case cases[] = {
        {"magic", 0, 'X', 0},
        {"version", 4, 2, 0},
        {"count too large", 8, 200, 0},
        {"directory size beyond the file", 13, 0x10, 0},
        {"name length beyond the directory", 16, 0xF0, 0},
        {"zero name length", 16, 0, 0},
        {"member beyond the end", 16 + 4 + 11 + 4, 0xFF, 0},
        {"truncated member bytes", SIZE_MAX, 0, good.size() - 1},
        {"truncated header", SIZE_MAX, 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes damaged = good;
        if (c.at == SIZE_MAX) {
            damaged.resize(c.truncateTo);
        } else {
            damaged[c.at] = c.value;
        }
        // Every damaged variant fails both the in-memory parse and AddPackFile, and the list stays
        // empty, so no partly read pack is kept.
        EXPECT_FALSE(PackFormat::ParseDirectory(damaged.data(), damaged.size(), damaged.size(), entry));
        Put("damaged.pak", damaged);
        EXPECT_EQ(AddPackFile(Engine("damaged.pak")), E_FAIL);
        EXPECT_TRUE(PackFiles.empty());
    }
    EXPECT_EQ(AddPackFile(Engine("missing.pak")), E_FAIL);
    // Encode refuses a member with an empty name.
    EXPECT_FALSE(PackFormat::Encode({{"", Text("x")}}, good));
}

// A ".pak" that is not a file is refused at once: opening a FIFO with no writer used to block
// the host's start-up for ever.
TEST_F(DataFilesTest, PacksThatAreNotFilesAreRefused) {
    const std::string fifo = Engine("pipe.pak");
    // ResolveForWrite maps the engine name to the host path where the FIFO is made.
    ASSERT_EQ(mkfifo(HostFiles::ResolveForWrite(fifo).c_str(), 0600), 0);
    EXPECT_EQ(AddPackFile(fifo), E_FAIL);
    // A symlink to /dev/zero gives a device that never ends, and it must be refused just like the
    // FIFO.
    std::filesystem::create_symlink("/dev/zero", HostFiles::ResolveForWrite(Engine("zero.pak")));
    EXPECT_EQ(AddPackFile(Engine("zero.pak")), E_FAIL);
    EXPECT_TRUE(PackFiles.empty());
}

TEST_F(DataFilesTest, FinderReportsTheFirstMatchAndClosesItsSearch) {
    Put("Data/Levels/Level2.LVL", Text("2"));
    Put("Data/Levels/level1.lvl", Text("1"));
    // The count is relative to the searches already open when the test starts.
    const int open = FindFile::OpenSearches();
    {
        CPFileFinder finder(Engine("DATA\\levels\\*.lvl"));
        ASSERT_EQ(finder.FindFirst(), S_OK);
        // level1.lvl is reported first even though Level2.LVL was written earlier, so the result
        // does not follow creation order.
        EXPECT_EQ(finder.GetCurrentName(), "level1.lvl");
        ASSERT_EQ(finder.FindFirst(), S_OK);  // searching again closes the previous search
        // After two FindFirst calls only one search is open, so the second call closed the first.
        EXPECT_EQ(FindFile::OpenSearches(), open + 1);
    }
    // The finder's destructor closes the search it still had open.
    EXPECT_EQ(FindFile::OpenSearches(), open);
    CPFileFinder none(Engine("Data\\Levels\\*.mis"));
    // A pattern that matches nothing gives E_FAIL.
    EXPECT_EQ(none.FindFirst(), E_FAIL);
}

}  // namespace
