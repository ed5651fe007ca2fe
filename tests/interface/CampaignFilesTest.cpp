/*
 * Tests for the campaign file readers and for the game data that loads and saves them: the
 * player's car file, the four difficulty coefficients, mission checkpoint and source files, and
 * the score tables. The first half calls the parsers on text or bytes in memory and checks each
 * field, the line kept for it, and the reason and line given when input is refused. The second
 * half uses a fixture that writes real files under Data, collects every log line, and checks what
 * CPGameData keeps, clears or leaves alone when a file is missing, damaged or written under
 * injected faults.
 */
#include "interface/CPGameData.h"
#include "interface/CampaignFiles.h"

#include "core/CPFileWriter.h"
#include "core/CPLog.h"
#include "core/ConfigVars.h"
#include "core/Scramble.h"
#include "platform/files/HostFiles.h"
#include "tests/TestTempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ---- pure readers ---------------------------------------------------------------------------

PlayerFile ParsedPlayer(const std::string& text) {
    // Wraps ParsePlayerFile for texts that must parse; on failure the parser's reason is printed
    // with the failed expectation, and the file is returned either way.
    PlayerFile file;
    CampaignFileError error;
    EXPECT_TRUE(ParsePlayerFile(text.data(), static_cast<int>(text.size()), file, error)) << error.Reason;
    return file;
}

// The eleven fields come in a fixed order: three weapons, mine, armor, bumper, engine, super
// weapon, charges and two equipment slots; "none" becomes an empty name, and Lines keeps the file
// line each field came from.
TEST(PlayerFileText, FieldsInFileOrderWithNoneAsEmpty) {
    const PlayerFile file = ParsedPlayer(
        "mg\nnone\nrocket\nspike\nplate\nram\nv8\nnuke\n3\nnitro\nnone\n");
    CarSettings car;
    car.Weapons = {"mg", "", "rocket"};
    car.Mine = "spike";
    car.Armor = "plate";
    car.Bumper = "ram";
    car.Engine = "v8";
    car.SuperWeapon = "nuke";
    car.SuperWeaponCharges = 3;
    car.Equipment = {"nitro", ""};
    EXPECT_EQ(file.Car, car);
    EXPECT_EQ(file.Lines, (std::array<int, 11>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST(PlayerFileText, CommentsDoNotCountAndChargesReadLikeAtoi) {
    const PlayerFile file = ParsedPlayer(
        "// starting car\r\nmg\r\nnone\r\n\r\nnone\r\n/* block\r\nstill comment */\r\nnone\r\n  none  \r\n"
        "none\r\nnone\r\nnone\r\nnone\r\nnone\r\nnone\r\nextra line\r\n");
    EXPECT_EQ(file.Car.Weapons[0], "mg");
    EXPECT_EQ(file.Car.Weapons[1], "");
    EXPECT_EQ(file.Car.SuperWeaponCharges, 0);  // "none" on the charges line
    EXPECT_EQ(file.Lines[0], 2);
    EXPECT_EQ(file.Lines[2], 5);
    EXPECT_EQ(file.Lines[3], 8);
    // " 12abc" gives 12, and the last line counts even without a newline.
    const PlayerFile counted = ParsedPlayer("a\nb\nc\nd\ne\nf\ng\nh\n 12abc\ni\nj");
    EXPECT_EQ(counted.Car.SuperWeaponCharges, 12);
    EXPECT_EQ(counted.Car.Equipment[1], "j");
}

TEST(PlayerFileText, ShortAndDamagedFilesAreRefusedWithTheirLine) {
    struct Case {
        const char* name;
        std::string text;
        int line;
        const char* reason;
    };
    const Case cases[] = {
        {"empty", "", 0, "holds 0 lines, 11 expected"},
        {"ten lines", "a\nb\nc\nd\ne\nf\ng\nh\n1\ni\n", 0, "holds 10 lines, 11 expected"},
        {"comment eats a line", "a\nb\nc\nd\ne\nf\ng\nh\n1\n// i\nj\n", 0, "holds 10 lines"},
        {"empty brackets end the text", "a\n[]\nc\nd\ne\nf\ng\nh\n1\ni\nj\n", 0, "holds 1 lines"},
        {"negative charges", "a\nb\nc\nd\ne\nf\ng\nh\n-2\ni\nj\n", 9, "negative super-weapon charges -2"},
    };
    for (const Case& c : cases) {
        PlayerFile file;
        file.Car.Engine = "kept";
        CampaignFileError error;
        EXPECT_FALSE(ParsePlayerFile(c.text.data(), static_cast<int>(c.text.size()), file, error)) << c.name;
        EXPECT_EQ(error.Line, c.line) << c.name;
        EXPECT_NE(error.Reason.find(c.reason), std::string::npos) << c.name << ": " << error.Reason;
        EXPECT_EQ(file.Car.Engine, "kept") << c.name;
    }
}

// Only the first four lines are read, each as a leading number. "1.5x" gives 1.5, "abc" gives 0
// yet still uses a slot, and "7e1" gives 70. Comment lines use no slot, and slots the text does
// not reach stay 0, which LinesRead shows.
TEST(CoefficientsText, FourDecimalsAndZeroForTheMissing) {
    struct Case {
        const char* name;
        std::string text;
        std::array<float, 4> values;
        int lines;
    };
    const Case cases[] = {
        {"four", "0.5\n1.25\n2\n3.5\n", {0.5f, 1.25f, 2.0f, 3.5f}, 4},
        {"more are ignored", "1\n2\n3\n4\n5\n", {1.0f, 2.0f, 3.0f, 4.0f}, 4},
        {"comments and junk", "// c\n1.5x\nabc\n-2\n7e1\n", {1.5f, 0.0f, -2.0f, 70.0f}, 4},
        {"two", "0.5\n2\n", {0.5f, 2.0f, 0.0f, 0.0f}, 2},
        {"none", "", {0.0f, 0.0f, 0.0f, 0.0f}, 0},
    };
    for (const Case& c : cases) {
        const CoefficientsFile file = ParseCoefficients(c.text.data(), static_cast<int>(c.text.size()));
        EXPECT_EQ(file.Values, c.values) << c.name;
        EXPECT_EQ(file.LinesRead, c.lines) << c.name;
    }
}

// Each "name,count" entry takes the next count values after the last one. For "a,30;b,50;c,20"
// that gives 0-30, 30-80 and 80-100. A trailing ';' adds nothing, a missing count is 0, an empty
// name is kept and "7abc" counts 7.
TEST(RangeLists, CountsBecomeConsecutiveRangesFromZero) {
    struct Case {
        std::string text;
        std::vector<RangeEntry> ranges;
    };
    const Case cases[] = {
        {"a,30;b,50;c,20", {{"a", 0, 30}, {"b", 30, 80}, {"c", 80, 100}}},
        {"tank,100", {{"tank", 0, 100}}},
        {"a,0;b,40;", {{"a", 0, 0}, {"b", 0, 40}}},
        {"none", {{"none", 0, 0}}},  // no count reads as 0
        {",50;x,7abc", {{"", 0, 50}, {"x", 50, 57}}},
    };
    for (const Case& c : cases) {
        std::vector<RangeEntry> ranges;
        std::string reason;
        EXPECT_TRUE(ParseRangeList(c.text, ranges, reason)) << c.text;
        EXPECT_EQ(ranges, c.ranges) << c.text;
    }
    // A negative count, or a running end past the int32 maximum (2147483647 then 1 more), is
    // refused with a reason, and the vector passed in keeps its one old entry.
    for (const std::string text : {"a,10;b,-5", "a,2147483647;b,1"}) {
        std::vector<RangeEntry> ranges = {{"kept", 0, 1}};
        std::string reason;
        EXPECT_FALSE(ParseRangeList(text, ranges, reason)) << text;
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(ranges.size(), 1u);
    }
}

// Same pattern as ParsedPlayer, with the error line also printed on failure.
MissionFile ParsedMission(const std::string& text) {
    MissionFile file;
    CampaignFileError error;
    EXPECT_TRUE(ParseMissionFile(text.data(), static_cast<int>(text.size()), file, error))
        << error.Line << ": " << error.Reason;
    return file;
}

// A checkpoint line has seven space-separated fields: value, three integers, enemy ranges, bonus
// probability and bonus ranges. A quoted name such as "big tank" stays one field. After the
// "sources" line each line has five fields: position, group, kind flag, value and ranges. Each
// source keeps its file line, so the first source reads 5 once the comment, two checkpoints and
// "sources" come before it.
TEST(MissionText, CheckpointsThenSources) {
    const MissionFile file = ParsedMission(
        "// mission 1\n"
        "30.5 1 2 3 tank,50;jeep,50 20 health,30;ammo,70\n"
        "45 x 0 -1 \"big tank\",100 0 none\n"
        "sources\n"
        "north raiders 1 0.5 tank,60;jeep,40\n"
        "south raiders 0 1.25 jeep,100\n"
        "east guards no 2 tank,100\n");
    ASSERT_EQ(file.Checkpoints.size(), 2u);
    const MissionSource& first = file.Checkpoints[0];
    EXPECT_EQ(first.Value, 30.5f);
    EXPECT_EQ(first.IntValues, (std::array<int32_t, 3>{1, 2, 3}));
    EXPECT_EQ(first.EnemyRanges, (std::vector<RangeEntry>{{"tank", 0, 50}, {"jeep", 50, 100}}));
    EXPECT_EQ(first.BonusProbability, 20);
    EXPECT_EQ(first.BonusRanges, (std::vector<RangeEntry>{{"health", 0, 30}, {"ammo", 30, 100}}));
    const MissionSource& second = file.Checkpoints[1];
    EXPECT_EQ(second.IntValues, (std::array<int32_t, 3>{0, 0, -1}));  // "x" reads as 0
    EXPECT_EQ(second.EnemyRanges, (std::vector<RangeEntry>{{"big tank", 0, 100}}));
    ASSERT_EQ(file.Sources.size(), 3u);
    EXPECT_EQ(file.Sources[0], (MissionSourceLine{"north", "raiders", true, 0.5f, {{"tank", 0, 60}, {"jeep", 60, 100}}, 5}));
    EXPECT_FALSE(file.Sources[1].Kind);
    EXPECT_EQ(file.Sources[1].Line, 6);
    EXPECT_TRUE(file.Sources[2].Kind);  // any text but "0"
}

// With no "sources" line every line is read as a checkpoint, and an empty text gives no
// checkpoints and no error.
TEST(MissionText, WithoutASourcesLineEveryLineIsACheckpoint) {
    const MissionFile file = ParsedMission("1 1 1 1 a,100 0 b,100\n2 2 2 2 a,100 0 b,100");
    EXPECT_EQ(file.Checkpoints.size(), 2u);
    EXPECT_TRUE(file.Sources.empty());
    EXPECT_TRUE(ParsedMission("").Checkpoints.empty());
}

TEST(MissionText, DamagedLinesAreRefusedWithTheirLine) {
    struct Case {
        const char* name;
        std::string text;
        int line;
        const char* reason;
    };
    const Case cases[] = {
        {"short checkpoint", "1 1 1 1 a,100 0\n", 1, "checkpoint line has 6 fields, 7 expected"},
        {"double space", "// c\n1 1  1 1 a,100 0 b,100\n", 2, "has 8 fields"},
        {"long source", "sources\nn g 1 0 a,100 extra\n", 2, "source line has 6 fields, 5 expected"},
        {"short source", "1 1 1 1 a,100 0 b,100\n\nsources\nn g 1\n", 4, "has 3 fields"},
        {"negative enemy count", "1 1 1 1 a,-1 0 b,100\n", 1, "enemy ranges: range \"a,-1\" has a negative count"},
        {"negative bonus count", "1 1 1 1 a,1 0 b,-100\n", 1, "bonus ranges"},
        {"source ranges overflow", "sources\nn g 1 0 a,2000000000;b,2000000000\n", 2, "add up beyond"},
    };
    for (const Case& c : cases) {
        MissionFile file;
        CampaignFileError error;
        EXPECT_FALSE(ParseMissionFile(c.text.data(), static_cast<int>(c.text.size()), file, error)) << c.name;
        EXPECT_EQ(error.Line, c.line) << c.name;
        EXPECT_NE(error.Reason.find(c.reason), std::string::npos) << c.name << ": " << error.Reason;
    }
}

// Serializes tables through WriteScoreTables and returns the writer's buffer, so tests can compare
// exact bytes.
std::vector<uint8_t> ScoreBytes(const std::vector<std::vector<ScoreRecord>>& tables) {
    CPFileWriter writer("unused", false);
    WriteScoreTables(tables, writer);
    return writer.GetBuffer();
}

// Appends a 32-bit value lowest byte first: 1 gives 01 00 00 00 and -1 gives FF FF FF FF through
// the unsigned cast.
void PutInt(std::vector<uint8_t>& bytes, int32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
    }
}

// Each record is stored as its table index, name length, name bytes, then minutes, seconds and
// hundredths. Empty tables write nothing, so table 1 is absent and the "d" record carries index 2.
TEST(ScoreFile, EntriesAreTableNameAndTimeInTableOrder) {
    const std::vector<std::vector<ScoreRecord>> tables = {
        {{"ab", 1, 2, 3}, {"", 0, 59, 99}, {"c", 4, 5, 6}}, {}, {{"d", 7, 8, 9}}};
    std::vector<uint8_t> expected;
    const auto entry = [&](int32_t table, const std::string& name, int32_t m, int32_t s, int32_t h) {
        PutInt(expected, table);
        PutInt(expected, static_cast<int32_t>(name.size()));
        expected.insert(expected.end(), name.begin(), name.end());
        PutInt(expected, m);
        PutInt(expected, s);
        PutInt(expected, h);
    };
    entry(0, "ab", 1, 2, 3);
    entry(0, "", 0, 59, 99);
    entry(0, "c", 4, 5, 6);
    entry(2, "d", 7, 8, 9);
    EXPECT_EQ(ScoreBytes(tables), expected);
    // With every table empty the output has no bytes at all, and no header.
    EXPECT_TRUE(ScoreBytes({{}, {}}).empty());

    std::vector<std::vector<ScoreRecord>> read;
    CampaignFileError error;
    // Reading needs the table count (3) and a record limit (7) and rebuilds the empty table 1. A
    // null buffer of size 0 gives that many empty tables.
    ASSERT_TRUE(ReadScoreTables(expected.data(), expected.size(), 3, 7, read, error)) << error.Reason;
    EXPECT_EQ(read, tables);
    ASSERT_TRUE(ReadScoreTables(nullptr, 0, 2, 7, read, error));
    EXPECT_EQ(read, (std::vector<std::vector<ScoreRecord>>{{}, {}}));
}

TEST(ScoreFile, DamagedFilesAreRefused) {
    // good holds two records: "ab" takes 4+4+2+12 = 22 bytes and "c" takes 21, so 43 in all.
    const std::vector<uint8_t> good = ScoreBytes({{{"ab", 1, 2, 3}}, {{"c", 0, 0, 0}}});
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t tables;
        const char* reason;
    };
    std::vector<Case> cases;
    // Every cut inside an entry.
    const size_t firstEntry = ScoreBytes({{{"ab", 1, 2, 3}}}).size();
    // Cutting exactly at byte 22 leaves one whole record, which reads fine, so that cut is
    // skipped; every other cut from 1 to 42 must be refused as cut short.
    for (size_t cut = 1; cut < good.size(); ++cut) {
        if (cut != firstEntry) {
            cases.push_back({"cut", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut)), 2, "cut short"});
        }
    }
    // Builds one record with an arbitrary declared name length but only max(length, 0) % 64 name
    // bytes. For 1000 that is 40 bytes, so the name runs past the end; for -4 it is none.
    const auto one = [](int32_t table, int32_t length, int32_t m, int32_t s, int32_t h) {
        std::vector<uint8_t> bytes;
        PutInt(bytes, table);
        PutInt(bytes, length);
        bytes.insert(bytes.end(), static_cast<size_t>(std::max(length, 0)) % 64, 'x');
        PutInt(bytes, m);
        PutInt(bytes, s);
        PutInt(bytes, h);
        return bytes;
    };
    cases.push_back({"negative name length", one(0, -4, 1, 1, 1), 1, "bad name length"});
    cases.push_back({"name longer than the file", one(0, 1000, 1, 1, 1), 1, "bad name length"});
    cases.push_back({"table index past the tables", one(2, 1, 1, 1, 1), 2, "table index 2 outside the 2 score tables"});
    cases.push_back({"negative table index", one(-1, 1, 1, 1, 1), 2, "table index -1"});
    // With a table count of 0, even index 0 is out of range.
    cases.push_back({"no tables at all", one(0, 1, 1, 1, 1), 0, "outside the 0 score tables"});
    cases.push_back({"sixty seconds", one(0, 1, 1, 60, 1), 1, "seconds 0-59"});
    cases.push_back({"negative minutes", one(0, 1, -1, 0, 1), 1, "is not minutes"});
    cases.push_back({"hundredths", one(0, 1, 1, 0, 100), 1, "hundredths 0-99"});
    // Eight records of 22 bytes each, all for table 0, one past the limit of 7 passed to the
    // reader.
    std::vector<uint8_t> eight;
    for (int i = 0; i < 8; ++i) {
        const std::vector<uint8_t> entry = one(0, 2, 1, 1, 1);
        eight.insert(eight.end(), entry.begin(), entry.end());
    }
    cases.push_back({"eight records", eight, 1, "holds more than 7 records"});
    for (const Case& c : cases) {
        // Each refusal must leave the caller's tables exactly as they were, not cleared or partly
        // filled.
        std::vector<std::vector<ScoreRecord>> tables = {{{"kept", 0, 0, 0}}};
        CampaignFileError error;
        EXPECT_FALSE(ReadScoreTables(c.bytes.data(), c.bytes.size(), c.tables, 7, tables, error)) << c.name;
        EXPECT_NE(error.Reason.find(c.reason), std::string::npos) << c.name << ": " << error.Reason;
        EXPECT_EQ(tables, (std::vector<std::vector<ScoreRecord>>{{{"kept", 0, 0, 0}}})) << c.name;
    }
}

// ---- applied to the game data, through the disk -------------------------------------------

class CampaignFilesTest : public ::testing::Test {
protected:
    // Creates the folders the loaders read from, routes every log report into log, and registers
    // two weapons, one engine and one equipment name. Names outside these count as unknown to
    // LoadPlayerFile.
    void SetUp() override {
        fs::create_directories("Data/Levels");
        CPLog::GetInstance().SetSink([this](const CPLogReport& report) { log.push_back(report.Text); });
        Cfg::ResetDefaults();
        data.Weapons.Add("mg", WeaponInfo());
        data.Weapons.Add("rocket", WeaponInfo());
        data.Engines.Add("v8", EngineInfo());
        data.Equipment.Add("nitro", PartInfo());
    }
    // Undoes the process-wide state SetUp and the tests change: the log sink, the config values
    // and any file fault still armed.
    void TearDown() override {
        CPLog::GetInstance().SetSink(nullptr);
        Cfg::ResetDefaults();
        HostFiles::ClearFaults();
    }

    void WriteFile(const std::string& name, const std::string& bytes) const { scratch.Write(name, bytes); }
    std::string ReadFile(const std::string& name) const { return scratch.Read(name); }
    // True when any collected log line contains text; a match anywhere in the line is enough.
    bool Logged(const std::string& text) const {
        for (const std::string& line : log) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    ScratchFolder scratch{"campaign"};
    std::vector<std::string> log;
    CPGameData data;
};

// A good file sets both the edited and the active car to the same settings and logs nothing.
TEST_F(CampaignFilesTest, PlayerFileSetsAndCommitsTheCar) {
    WriteFile("Data/PLAYER.DAT", "mg\nnone\nnone\nnone\nnone\nnone\nv8\nnone\n0\nnitro\nnone\n");
    ASSERT_TRUE(data.LoadPlayerFile());
    CarSettings car;
    car.Weapons[0] = "mg";
    car.Engine = "v8";
    car.Equipment[0] = "nitro";
    EXPECT_EQ(data.EditedCarSettings, car);
    EXPECT_EQ(data.ActiveCarSettings, car);
    EXPECT_TRUE(log.empty());
}

// With no file both car settings are reset to the empty car, and the call returns false.
TEST_F(CampaignFilesTest, MissingPlayerFileGivesTheEmptyCar) {
    data.EditedCarSettings.Engine = "v8";
    data.ActiveCarSettings.Weapons[0] = "mg";
    EXPECT_FALSE(data.LoadPlayerFile());
    EXPECT_EQ(data.EditedCarSettings, CarSettings());
    EXPECT_EQ(data.ActiveCarSettings, CarSettings());
}

TEST_F(CampaignFilesTest, DamagedPlayerFilesLeaveTheCarAndSayWhy) {
    struct Case {
        const char* name;
        std::string text;
        const char* logged;
    };
    const Case cases[] = {
        {"short", "mg\nnone\n", "DATA\\player.dat: holds 2 lines, 11 expected"},
        {"unknown weapon", "mg\nlaser\nnone\nnone\nnone\nnone\nv8\nnone\n0\nnone\nnone\n",
         "DATA\\player.dat:2: unknown weapon \"laser\""},
        {"weapon as equipment", "// c\nmg\nnone\nnone\nnone\nnone\nnone\nv8\nnone\n0\nnone\nrocket\n",
         "DATA\\player.dat:12: unknown equipment \"rocket\""},
        {"negative charges", "mg\nnone\nnone\nnone\nnone\nnone\nv8\nnone\n-1\nnone\nnone\n",
         "DATA\\player.dat:9: negative super-weapon charges"},
    };
    CarSettings edited;
    edited.Weapons[1] = "rocket";
    CarSettings active;
    active.Engine = "v8";
    for (const Case& c : cases) {
        data.EditedCarSettings = edited;
        data.ActiveCarSettings = active;
        log.clear();
        WriteFile("Data/player.dat", c.text);
        EXPECT_FALSE(data.LoadPlayerFile()) << c.name;
        EXPECT_EQ(data.EditedCarSettings, edited) << c.name;
        EXPECT_EQ(data.ActiveCarSettings, active) << c.name;
        EXPECT_TRUE(Logged(c.logged)) << c.name << ": " << (log.empty() ? "" : log[0]);
    }
    // Unknown names are not added to the registries: still two weapons and one equipment.
    EXPECT_EQ(data.Weapons.ByName.size(), 2u);
    EXPECT_EQ(data.Equipment.ByName.size(), 1u);
}

// Only cam_speed 2 with the flag set gives 1.0 for all four coefficients; the other three
// combinations take the file's values.
TEST_F(CampaignFilesTest, CoefficientsFollowTheDifficultySettings) {
    WriteFile("Data/coeff.dat", "0.5\n1.5\n2.5\n3.5\n");
    struct Case {
        int camSpeed;
        bool flag;
        std::array<float, 4> expected;  // Coefficient1, Damage, Bonus, LevelTime
    };
    const Case cases[] = {
        {0, false, {0.5f, 1.5f, 2.5f, 3.5f}},
        {0, true, {0.5f, 1.5f, 2.5f, 3.5f}},
        {2, false, {0.5f, 1.5f, 2.5f, 3.5f}},
        {2, true, {1.0f, 1.0f, 1.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        Cfg::cam_speed = c.camSpeed;
        data.DifficultyFlag = c.flag;
        // Each case starts from 9.0 so a value left unset would show.
        data.Coefficient1 = data.DamageCoefficient = data.BonusCoefficient = data.LevelTimeCoefficient = 9.0f;
        data.LoadCoefficients();
        const std::array<float, 4> got = {data.Coefficient1, data.DamageCoefficient, data.BonusCoefficient,
                                          data.LevelTimeCoefficient};
        EXPECT_EQ(got, c.expected) << c.camSpeed << " " << c.flag;
    }
}

// With no coeff.dat the old values stay and nothing is logged. A two-value file sets the other two
// to 0 and logs how many were found.
TEST_F(CampaignFilesTest, MissingCoefficientsKeepTheirValuesAndShortFilesReadZero) {
    data.DamageCoefficient = 2.0f;
    data.LoadCoefficients();
    EXPECT_EQ(data.DamageCoefficient, 2.0f);
    EXPECT_TRUE(log.empty());

    WriteFile("Data/coeff.dat", "0.5\n1.5\n");
    data.LoadCoefficients();
    EXPECT_EQ(data.Coefficient1, 0.5f);
    EXPECT_EQ(data.DamageCoefficient, 1.5f);
    EXPECT_EQ(data.BonusCoefficient, 0.0f);
    EXPECT_EQ(data.LevelTimeCoefficient, 0.0f);
    EXPECT_TRUE(Logged("DATA\\coeff.dat: holds 2 of its 4 coefficients"));
}

// Position names a level offers for sources; "west" is left out so a source there has no position.
const std::unordered_map<std::string, D3DXVECTOR3> LevelSources = {
    {"north", {1.0f, 2.0f, 3.0f}}, {"south", {-4.0f, 5.0f, 0.5f}}};

TEST_F(CampaignFilesTest, MissionSourcesAtTheLevelsPositions) {
    WriteFile("Data/Levels/Mission1.txt",
              "10 1 2 3 tank,100 50 health,100\n"
              "20 4 5 6 jeep,100 0 none\n"
              "sources\n"
              "north raiders 1 0.5 tank,100\n"
              "west raiders 1 0.5 tank,100\n"
              "south raiders 0 1.5 jeep,100\n"
              "north guards 0 2 tank,50;jeep,50\n");
    data.EnemySources["old"].resize(1);
    ASSERT_TRUE(data.LoadMissionInfo("mission1.txt", LevelSources));
    ASSERT_EQ(data.MissionSources.size(), 2u);
    EXPECT_EQ(data.MissionSources[1].IntValues, (std::array<int32_t, 3>{4, 5, 6}));
    EXPECT_EQ(data.EnemySources.count("old"), 0u);
    ASSERT_EQ(data.EnemySources.size(), 2u);
    const std::vector<EnemySourcePoint>& raiders = data.EnemySources.at("raiders");
    ASSERT_EQ(raiders.size(), 2u);  // west is not a position of the level
    EXPECT_EQ(raiders[0].Position, D3DXVECTOR3(1.0f, 2.0f, 3.0f));
    EXPECT_TRUE(raiders[0].Kind);
    EXPECT_EQ(raiders[1].Position, D3DXVECTOR3(-4.0f, 5.0f, 0.5f));
    EXPECT_FALSE(raiders[1].Kind);
    EXPECT_EQ(raiders[1].Value, 1.5f);
    const std::vector<EnemySourcePoint>& guards = data.EnemySources.at("guards");
    ASSERT_EQ(guards.size(), 1u);
    EXPECT_EQ(guards[0].EnemyRanges, (std::vector<RangeEntry>{{"tank", 0, 50}, {"jeep", 50, 100}}));
    EXPECT_TRUE(Logged("Data\\Levels\\mission1.txt:5: the level has no source position \"west\" (the source is skipped)"))
        << (log.empty() ? "" : log[0]);
}

// Thousands of sources at positions the level lacks give one line with a count; a file past its
// bound is said to be so.
TEST_F(CampaignFilesTest, ManyUnplacedSourcesAreOneLineAndAFilePastItsBoundIsSaid) {
    std::string text = "10 1 2 3 tank,100 50 health,100\nsources\n";
    for (int i = 0; i < 3000; ++i) {
        text += "nowhere" + std::to_string(i) + " raiders 1 0.5 tank,100\n";
    }
    WriteFile("Data/Levels/Mission1.txt", text);
    ASSERT_TRUE(data.LoadMissionInfo("mission1.txt", LevelSources));
    ASSERT_EQ(log.size(), 1u);
    // The single log line names the first missing position and the count of the rest, 2999, at the
    // first one's line.
    EXPECT_EQ(log[0], "Data\\Levels\\mission1.txt:3: the level has no source positions \"nowhere0\" and 2999 more "
                      "(the sources are skipped)\n");

    log.clear();
    // One byte over 1 << 20 is refused whole rather than read in part.
    WriteFile("Data/Levels/Mission1.txt", std::string((1 << 20) + 1, ' '));
    EXPECT_FALSE(data.LoadMissionInfo("mission1.txt", LevelSources));
    EXPECT_TRUE(Logged("Data\\Levels\\mission1.txt: cannot be read whole (at most 1 MiB)")) << log.size();
}

// A missing file clears MissionSources but keeps EnemySources. A damaged one changes neither.
TEST_F(CampaignFilesTest, MissingAndDamagedMissionFiles) {
    data.MissionSources.resize(3);
    data.EnemySources["kept"].resize(2);
    EXPECT_FALSE(data.LoadMissionInfo("nothing.txt", LevelSources));
    EXPECT_TRUE(data.MissionSources.empty());
    EXPECT_EQ(data.EnemySources.at("kept").size(), 2u);

    data.MissionSources.resize(3);
    WriteFile("Data/Levels/bad.txt", "10 1 2 3 tank,100 50 health,100\nsources\nnorth raiders 1\n");
    EXPECT_FALSE(data.LoadMissionInfo("bad.txt", LevelSources));
    EXPECT_EQ(data.MissionSources.size(), 3u);
    EXPECT_EQ(data.EnemySources.size(), 1u);
    EXPECT_EQ(data.EnemySources.at("kept").size(), 2u);
    EXPECT_TRUE(Logged("Data\\Levels\\bad.txt:3: source line has 3 fields, 5 expected"));

    // A file of checkpoints only loads and leaves EnemySources empty, because the whole map is
    // replaced.
    WriteFile("Data/Levels/checkpoints.txt", "10 1 2 3 tank,100 50 health,100\n");
    EXPECT_TRUE(data.LoadMissionInfo("checkpoints.txt", LevelSources));
    EXPECT_EQ(data.MissionSources.size(), 1u);
    EXPECT_TRUE(data.EnemySources.empty());
}

// The file on disk is the ScoreBytes layout scrambled, and UnscrambleBuffer gets the plain bytes
// back.
TEST_F(CampaignFilesTest, ScoresAreWrittenScrambledAndReadBack) {
    data.ScoreTables = {{{"Rook", 1, 12, 40}, {"Marta", 1, 15, 5}, {"Fenn", 2, 0, 0}}, {}};
    ASSERT_TRUE(data.SaveScores());
    const std::string written = ReadFile("Data/scores.dat");
    std::vector<uint8_t> plain(written.begin(), written.end());
    UnscrambleBuffer(plain);
    EXPECT_EQ(plain, ScoreBytes(data.ScoreTables));
    EXPECT_NE(std::vector<uint8_t>(written.begin(), written.end()), plain);
    // Three entries, all of table index 0.
    EXPECT_EQ(plain[0], 0);
    // Three 20-byte fixed parts plus the names Rook, Marta and Fenn (4, 5 and 4 bytes).
    EXPECT_EQ(plain.size(), 3 * 20 + 4 + 5 + 4);

    const auto saved = data.ScoreTables;
    // Filled with other data first, so only a real load can make the tables match saved.
    data.ScoreTables = {{}, {{"other", 0, 0, 1}}};
    ASSERT_TRUE(data.LoadScores());
    EXPECT_EQ(data.ScoreTables, saved);

    data.ScoreTables = {{}, {}};
    // All tables empty saves an empty file.
    ASSERT_TRUE(data.SaveScores());
    EXPECT_EQ(ReadFile("Data/scores.dat"), "");
}

TEST_F(CampaignFilesTest, AFailedScoreSaveKeepsTheOldFile) {
    data.ScoreTables = {{{"Rook", 1, 12, 40}}};
    ASSERT_TRUE(data.SaveScores());
    const std::string before = ReadFile("Data/scores.dat");
    data.ScoreTables[0][0].Name = "Other";
    // A fault at opening, writing or renaming each fails the save and leaves the earlier file byte
    // for byte.
    for (HostFiles::Fault fault : {HostFiles::Fault::OpenWrite, HostFiles::Fault::Write, HostFiles::Fault::Rename}) {
        HostFiles::FailNext(fault);
        EXPECT_FALSE(data.SaveScores());
        EXPECT_EQ(ReadFile("Data/scores.dat"), before);
        HostFiles::ClearFaults();
    }
}

// Loading two saved tables into a one-table campaign fails and keeps the current tables. The
// second record starts at byte 24 because "Rook" takes 4+4+4+12. The reason is logged with that
// byte.
TEST_F(CampaignFilesTest, ScoresThatDoNotFitLeaveTheTables) {
    data.ScoreTables = {{{"Rook", 1, 12, 40}}, {{"Fenn", 2, 0, 0}}};
    ASSERT_TRUE(data.SaveScores());
    data.ScoreTables = {{{"kept", 0, 1, 0}}};  // a campaign with one table now
    EXPECT_FALSE(data.LoadScores());
    EXPECT_EQ(data.ScoreTables, (std::vector<std::vector<ScoreRecord>>{{{"kept", 0, 1, 0}}}));
    EXPECT_TRUE(Logged("Data\\scores.dat: entry 2 at byte 24: table index 1 outside the 1 score tables"));

    // A missing score file fails the load and leaves the current tables in place.
    fs::remove("Data/scores.dat");
    EXPECT_FALSE(data.LoadScores());
    EXPECT_EQ(data.ScoreTables.size(), 1u);
}

}  // namespace
