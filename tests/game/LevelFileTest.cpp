// The level file's reader and classifier: layouts read back, names sorted into what the level
// builds, and damaged files refused whole with the reason and the offset.
#include "game/LevelFile.h"

#include "tests/game/LevelBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using LevelBytes::Bytes;
using LevelBytes::Level;
using LevelBytes::Object;
using LevelBytes::Path;

// Passes the whole vector to LevelFile::Read; tests that need a shortened view call
// LevelFile::Read themselves with a smaller size.
bool Read(const Bytes& bytes, LevelFileRecord& record, std::string& problem) {
    return LevelFile::Read(bytes.data(), bytes.size(), record, problem);
}

// Writes a file with these objects and no paths, reads it, then moves the record into
// LevelFile::Classify with the single and time flags in that order. No path check runs here,
// unlike Parse, so object sorting can be tested without a "c_path".
LevelLayout Classify(const std::vector<Object>& objects, bool single = false, bool time = false) {
    const Bytes bytes = Level(objects, {});
    LevelFileRecord record;
    std::string problem;
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value;
    // after a failed read, classification still runs on whatever the record holds.
    EXPECT_TRUE(Read(bytes, record, problem)) << problem;
    LevelLayout layout;
    LevelFile::Classify(std::move(record), single, time, layout);
    return layout;
}

void ExpectVec(const D3DXVECTOR3& v, float x, float y, float z) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

TEST(LevelFile, ReadsBackWhatWasWritten) {
    // The shortest file: no cameras, objects or paths.
    const Bytes empty = Level({}, {});
    // Four header floats, then the camera, object and path counts: 16 + 4 + 4 + 4 = 28 bytes is
    // the least the reader accepts.
    ASSERT_EQ(empty.size(), LevelFile::MinimumSize);
    LevelFileRecord record;
    std::string problem;
    ASSERT_TRUE(Read(empty, record, problem)) << problem;
    EXPECT_TRUE(record.Objects.empty());
    EXPECT_TRUE(record.Paths.empty());

    // Three cameras take 52 + 28 + 28 bytes; what follows them is read from the right place.
    Object tree{"tree12", {1, 2, 3}, {0.1f, 0.2f, 0.3f, 0.9f}, {4, 5, 6}};
    Path path{"c_path", true, {LevelBytes::Straight({0, 0, 0}, {30, 0, 0})}};
    Bytes bytes = Level({tree}, {path}, 3);
    // 16 header + 4 camera count + 108 cameras + 4 object count + (4 length + 6 "tree12" + 40 for
    // ten floats) + 4 path count + (4 length + 6 "c_path" + 8 for the closed flag and segment
    // count + 48 for four vectors).
    ASSERT_EQ(bytes.size(), 16 + 4 + 108 + 4 + (4 + 6 + 40) + 4 + (4 + 6 + 8 + 48));
    ASSERT_TRUE(Read(bytes, record, problem)) << problem;
    // An exact-size file leaves nothing over.
    EXPECT_EQ(record.TrailingBytes, 0u);
    bytes.insert(bytes.end(), {1, 2, 3});  // trailing bytes are ignored, and counted
    ASSERT_TRUE(Read(bytes, record, problem)) << problem;
    EXPECT_EQ(record.TrailingBytes, 3u);
    EXPECT_EQ(record.CameraCount, 3u);
    ASSERT_EQ(record.Objects.size(), 1u);
    const LevelObjectRecord& o = record.Objects[0];
    EXPECT_EQ(o.Name, "tree12");
    ExpectVec(o.Position, 1, 2, 3);
    EXPECT_FLOAT_EQ(o.Rotation.z, 0.3f);
    EXPECT_FLOAT_EQ(o.Rotation.w, 0.9f);
    ExpectVec(o.Scale, 4, 5, 6);
    ASSERT_EQ(record.Paths.size(), 1u);
    EXPECT_EQ(record.Paths[0].Name, "c_path");
    EXPECT_TRUE(record.Paths[0].Closed);
    ASSERT_EQ(record.Paths[0].Segments.size(), 1u);
    ExpectVec(record.Paths[0].Segments[0].End, 30, 0, 0);
    // Straight puts Control1 a third of the way from 0 to 30, so at 10.
    ExpectVec(record.Paths[0].Segments[0].Control1, 10, 0, 0);

    // A zero byte ends a name early.
    LevelBytes::Writer w;
    // Built by hand: zero header, no cameras, one object whose 9-byte name holds a zero at index
    // 4, ten zero floats, and no paths.
    w.Fill(16, 0).U32(0).U32(1).Text(std::string("tree\0junk", 9)).Fill(40, 0).U32(0);
    ASSERT_TRUE(Read(w.bytes, record, problem)) << problem;
    EXPECT_EQ(record.Objects[0].Name, "tree");
}

// Every prefix, from zero bytes up to one short of the whole race level, must fail and give an
// offset. It must also leave the record's object and path lists empty, so a refused file fills in
// nothing.
TEST(LevelFile, EveryShortenedFileIsRefused) {
    const Bytes whole = LevelBytes::RaceLevel();
    for (size_t size = 0; size < whole.size(); ++size) {
        LevelFileRecord record;
        std::string problem;
        ASSERT_FALSE(LevelFile::Read(whole.data(), size, record, problem)) << size;
        EXPECT_NE(problem.find("at offset"), std::string::npos) << problem;
        EXPECT_TRUE(record.Objects.empty() && record.Paths.empty()) << size;
    }
}

TEST(LevelFile, CountsThatLieAreRefusedWithTheirOffset) {
    using LevelBytes::Writer;
    struct Case {
        const char* what;
        Bytes bytes;
        size_t offset;
        const char* reason;
    };
    // The huge counts test a count of 0xFFFFFFFF with only a few bytes behind it; it must be
    // refused at the same offset as a small overstated count.
    const uint32_t huge = 0xFFFFFFFFu;
    // Each offset is where the lacking part starts. Take the segment case: 16 + 4 + 4 + 4 = 28
    // reaches the path, its name runs to 38, the flag and count to 46. For objects, "tree" ends at
    // 32, where 36 of the 40 float bytes follow.
    const Case cases[] = {
        {"header", Writer().Fill(15).bytes, 0, "header"},
        {"camera count", Writer().Fill(16).U32(2).Fill(79).bytes, 20, "camera"},
        {"huge camera count", Writer().Fill(16).U32(huge).U32(0).U32(0).bytes, 20, "camera"},
        {"no object count", Writer().Fill(16).U32(0).bytes, 20, "object count"},
        {"object count", Writer().Fill(16).U32(0).U32(2).Text("a").Fill(40).U32(0).bytes, 24, "objects"},
        {"huge object count", Writer().Fill(16).U32(0).U32(huge).Fill(64).bytes, 24, "objects"},
        {"name length", Writer().Fill(16).U32(0).U32(1).U32(1000).Fill(40).U32(0).bytes, 24, "name"},
        {"object floats", Writer().Fill(16).U32(0).U32(1).Text("tree").Fill(36, 0).bytes, 32, "cut short"},
        {"no path count", Writer().Fill(16).U32(0).U32(0).bytes, 24, "path count"},
        {"path count", Writer().Fill(16).U32(0).U32(0).U32(3).Text("c_path").U32(0).U32(0).bytes, 28, "paths"},
        {"path name", Writer().Fill(16).U32(0).U32(0).U32(1).U32(50).Fill(8).bytes, 28, "path name"},
        {"segment count",
         Writer().Fill(16).U32(0).U32(0).U32(1).Text("c_path").U32(1).U32(2).Fill(48, 0).bytes, 46, "segments"},
        {"huge segment count",
         Writer().Fill(16).U32(0).U32(0).U32(1).Text("c_path").U32(1).U32(huge).Fill(48, 0).bytes, 46, "segments"},
    };
    for (const Case& c : cases) {
        LevelFileRecord record;
        std::string problem;
        EXPECT_FALSE(Read(c.bytes, record, problem)) << c.what;
        EXPECT_NE(problem.find(c.reason), std::string::npos) << c.what << ": " << problem;
        // The offset is matched as text inside the message, next to the reason's keyword.
        EXPECT_NE(problem.find("at offset " + std::to_string(c.offset)), std::string::npos) << c.what << ": " << problem;
        EXPECT_TRUE(record.Objects.empty() && record.Paths.empty()) << c.what;
    }
}

TEST(LevelFile, ValuesThatAreNotNumbersAreRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    LevelFileRecord record;
    std::string problem;
    // A NaN position is refused, and the message names the object in double quotes.
    EXPECT_FALSE(Read(Level({{"tree", {nan, 0, 0}}}, {}), record, problem));
    EXPECT_NE(problem.find("\"tree\""), std::string::npos) << problem;
    // An infinite scale component is refused like a NaN.
    EXPECT_FALSE(Read(Level({{"tree", {0, 0, 0}, {0, 0, 0, 1}, {1, inf, 1}}}, {}), record, problem));
    Path path{"c_path", true, {LevelBytes::Straight({0, 0, 0}, {30, inf, 0})}};
    // In a path, an infinite value is refused, and the message names the path.
    EXPECT_FALSE(Read(Level({}, {path}), record, problem));
    EXPECT_NE(problem.find("c_path"), std::string::npos) << problem;
}

// A damaged name is quoted short and escaped: it may be megabytes of any bytes.
TEST(LevelFile, NamesInMessagesAreCutAndEscaped) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The name is one escape byte, "[2J", then 100000 'n's: 100004 bytes in all.
    const std::string name = "\x1B[2J" + std::string(100000, 'n');
    LevelFileRecord record;
    std::string problem;
    EXPECT_FALSE(Read(Level({{name, {nan, 0, 0}}}, {}), record, problem));
    // The quote keeps the first 64 bytes, with the escape byte written as \x1B, and reports 100004
    // − 64 = 99940 bytes left out.
    EXPECT_EQ(problem.rfind("object \"\\x1B[2J" + std::string(60, 'n') +
                                "...[+99940 bytes]\": a value that is not a finite number at offset ",
                            0),
              0u)
        << problem;
    // Trailing digits come off, so the long name is its own base and gets an object file. "12" has
    // an empty base and is refused.
    LevelLayout layout = Classify({{name + "12"}});
    ASSERT_EQ(layout.Objects.size(), 1u);
    layout = Classify({{"12"}});
    ASSERT_EQ(layout.Refused.size(), 1u);
    EXPECT_EQ(layout.Refused[0], "\"12\": no object file name");
}

TEST(LevelFile, BaseNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"tree", "tree"}, {"tree1", "tree"}, {"tree12", "tree"}, {"tree1a", "tree1a"},
        {"a1b22", "a1b"}, {"123", ""},       {"", ""},           {"stolb_start_left2", "stolb_start_left"},
    };
    // Only a run of trailing digits is stripped: "tree1a" ends in a letter and stays whole, and an
    // all-digit name leaves nothing.
    for (const auto& [name, base] : cases) EXPECT_EQ(LevelFile::BaseName(name), base) << name;
}

TEST(LevelFile, RecordsAreSortedByName) {
    // (0, 0, s, s) with s = √0.5 is a quarter turn about z.
    const float s = std::sqrt(0.5f);
    const LevelLayout layout = Classify({
        {"player", {1, 1, 1}, {0, 0, 0.6f, 0.8f}},
        {"player2", {10, 20, 0.5f}, {0, 0, s, s}},
        {"enemy1", {3, 0, 0}, {0, 0, s, s}},
        {"enemy_truck", {4, 0, 0}},
        {"tree12", {7, 8, 9}, {0, 0, s, s}, {2, 3, 4}},
        {"tree1a", {0, 0, 0}},
        {"arrow_blue3", {0, 0, 0}},
        {"arrow_blue_b", {0, 0, 0}},
        {"checkpoint3,15", {0, 0, 0}},
        {"checkpoint_a", {0, 0, 0}},
        {"chk12_flag", {1, 2, 3}, {0, 0, s, s}},
        {"chk_flag", {0, 0, 0}},
        {"chk-3xpole", {0, 0, 0}},
        {"chk99999999999_big", {0, 0, 0}},
        {"chk12", {0, 0, 0}},
        {"src_tank1", {1, 0, 0}},
        {"src_tank2", {2, 0, 0}},
        {"src_heli", {3, 0, 0}},
        {"stolb_start_left2", {0, 10, 0}},
        {"stolb_start_right", {0, -10, 0}},
        {"7", {0, 0, 0}},
    });
    // The last "player" record counts, its rotation as stored; the car starts keep theirs too.
    ExpectVec(layout.Player.Position, 10, 20, 0.5f);
    // "player2" has the base "player" and comes after "player", so its pose wins, and its rotation
    // is kept unconjugated.
    EXPECT_FLOAT_EQ(layout.Player.Orientation.z, s);
    ASSERT_EQ(layout.Cars.size(), 2u);
    // The cars are "enemy1" and "enemy_truck", in file order.
    EXPECT_FLOAT_EQ(layout.Cars[0].Orientation.z, s);
    ExpectVec(layout.Cars[1].Position, 4, 0, 0);

    // Six placed objects: the two trees, the two arrows and the two checkpoints, in file order.
    ASSERT_EQ(layout.Objects.size(), 6u);
    const LevelPlacedObject& tree = layout.Objects[0];
    EXPECT_EQ(tree.File, "tree.rdf");
    ExpectVec(tree.Position, 7, 8, 9);
    ExpectVec(tree.Scale, 2, 3, 4);
    // Placed objects store their rotation conjugated.
    EXPECT_FLOAT_EQ(tree.Orientation.z, -s);
    EXPECT_FLOAT_EQ(tree.Orientation.w, s);
    EXPECT_EQ(layout.Objects[1].File, "tree1a.rdf");
    EXPECT_TRUE(layout.Objects[2].Zone);
    EXPECT_EQ(layout.Objects[2].File, "arrow_blue.rdf");
    EXPECT_TRUE(layout.Objects[3].Zone);
    EXPECT_FALSE(layout.Objects[0].Zone);
    EXPECT_EQ(layout.Objects[4].File, "checkpoint.rdf");
    EXPECT_TRUE(layout.Objects[4].Checkpoint);
    EXPECT_FLOAT_EQ(layout.Objects[4].CheckpointTime, 24.0f);
    EXPECT_TRUE(layout.Objects[5].Checkpoint);
    EXPECT_FLOAT_EQ(layout.Objects[5].CheckpointTime, 9.0f);

    ASSERT_EQ(layout.Beacons.size(), 4u);
    // The key is the text between the beacon prefix and the suffix that picks the file, "_flag" or
    // "xpole" here.
    EXPECT_EQ(layout.Beacons[0].Key, "12");
    EXPECT_EQ(layout.Beacons[0].Number, 12);
    EXPECT_EQ(layout.Beacons[0].File, "flag.rdf");
    EXPECT_EQ(layout.Beacons[0].BaseName, "chk12_flag");
    EXPECT_FLOAT_EQ(layout.Beacons[0].Rotation.z, s);  // LoadObject conjugates it
    EXPECT_EQ(layout.Beacons[1].Key, "");
    EXPECT_EQ(layout.Beacons[1].Number, 0);
    EXPECT_EQ(layout.Beacons[1].File, "flag.rdf");
    EXPECT_EQ(layout.Beacons[2].Key, "-3");
    EXPECT_EQ(layout.Beacons[2].Number, -3);
    EXPECT_EQ(layout.Beacons[2].File, "pole.rdf");
    // 99999999999 is out of int32 range, and the number is clamped to the largest int32.
    EXPECT_EQ(layout.Beacons[3].Number, std::numeric_limits<int32_t>::max());

    ASSERT_EQ(layout.Sources.size(), 2u);
    // "src_tank2" comes after "src_tank1" and replaces it; at() throws if a key is missing.
    ExpectVec(layout.Sources.at("tank"), 2, 0, 0);
    ExpectVec(layout.Sources.at("heli"), 3, 0, 0);

    EXPECT_TRUE(layout.HasLeftPost);
    EXPECT_TRUE(layout.HasRightPost);
    ExpectVec(layout.LeftPost, 0, 10, 0);
    ExpectVec(layout.RightPost, 0, -10, 0);
    // "chk12" (base "chk") names no beacon object, "7" no object file.
    EXPECT_EQ(layout.Refused.size(), 2u);
}

TEST(LevelFile, ModesLeaveRecordsOut) {
    const std::vector<Object> objects = {{"enemy1", {}}, {"checkpoint3,15", {}}, {"cherry", {}}, {"tree", {}}};
    // In single mode the car stays, but "checkpoint3,15" and "cherry" are dropped, leaving only
    // the tree.
    const LevelLayout single = Classify(objects, true, false);
    EXPECT_EQ(single.Cars.size(), 1u);
    ASSERT_EQ(single.Objects.size(), 1u);
    EXPECT_EQ(single.Objects[0].File, "tree.rdf");
    // Time mode is the other way around: no computer cars, and all three objects placed.
    const LevelLayout timed = Classify(objects, false, true);
    EXPECT_TRUE(timed.Cars.empty());
    EXPECT_EQ(timed.Objects.size(), 3u);
    const LevelLayout plain = Classify({});
    // With no player record, the player starts at (100, 100, 1) with the identity rotation.
    ExpectVec(plain.Player.Position, 100, 100, 1);
    EXPECT_FLOAT_EQ(plain.Player.Orientation.w, 1.0f);
}

// Parse reads, classifies and then checks paths. "c_path" is always needed, matched
// case-sensitively; "left" and "right" are needed only when computer cars are present; a missing
// start post is accepted.
TEST(LevelFile, ALevelNeedsItsPaths) {
    const std::vector<Object> posts = {{"stolb_start_left", {}}, {"stolb_start_right", {}}};
    std::vector<Object> withCars = posts;
    withCars.push_back({"enemy1", {}});
    const Path centre = LevelBytes::Square("c_path", 50);
    const Path left = LevelBytes::Square("left", 40);
    const Path right = LevelBytes::Square("right", 60);
    struct Case {
        const char* what;
        Bytes bytes;
        const char* problem;  // null: accepted
    };
    const Case cases[] = {
        {"race level", LevelBytes::RaceLevel(), nullptr},
        {"no paths at all", Level(posts, {}), "no path \"c_path\""},
        {"paths of other names", Level(posts, {LevelBytes::Square("C_PATH", 50)}), "no path \"c_path\""},
        {"no left post (taken as the origin)", Level({posts[1]}, {centre}), nullptr},
        {"no right post (taken as the origin)", Level({posts[0]}, {centre}), nullptr},
        {"cars without left", Level(withCars, {centre, right}), "no path \"left\""},
        {"cars without right", Level(withCars, {centre, left}), "no path \"right\""},
        {"no cars, no borders", Level(posts, {centre}), nullptr},
        {"shortest file", Level({}, {}), "no path \"c_path\""},
    };
    for (const Case& c : cases) {
        LevelLayout layout;
        std::string problem;
        const bool parsed = LevelFile::Parse(c.bytes.data(), c.bytes.size(), false, false, layout, problem);
        if (c.problem == nullptr) {
            EXPECT_TRUE(parsed) << c.what << ": " << problem;
        } else {
            EXPECT_FALSE(parsed) << c.what;
            EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
            // A refused parse must leave the layout untouched: no file objects, no placed objects,
            // and no centre path index.
            EXPECT_TRUE(layout.File.Objects.empty() && layout.Objects.empty() && layout.CentrePath < 0) << c.what;
        }
    }
    // In time mode the computer cars are gone, and with them the need for borders.
    const Bytes timed = Level(withCars, {centre});
    LevelLayout layout;
    std::string problem;
    // Time mode removes the cars, so "c_path" alone is enough.
    EXPECT_TRUE(LevelFile::Parse(timed.data(), timed.size(), false, true, layout, problem)) << problem;
}

TEST(LevelFile, TheLaterOfTwoPathsOfANameCounts) {
    const Bytes bytes = Level({{"stolb_start_left", {}}, {"stolb_start_right", {}}},
                              {LevelBytes::Square("c_path", 50), LevelBytes::Square("other", 10),
                               LevelBytes::Square("c_path", 70)});
    LevelLayout layout;
    std::string problem;
    ASSERT_TRUE(LevelFile::Parse(bytes.data(), bytes.size(), false, false, layout, problem)) << problem;
    // The path fields hold indices into the file's path list, in written order: the second
    // "c_path", at index 2, replaces the first at 0.
    EXPECT_EQ(layout.CentrePath, 2);
    // A path that is absent is marked -1.
    EXPECT_EQ(layout.LeftPath, -1);
}

}  // namespace
