// The built game program in game folders of the test's own: the shipped data copied, then
// damaged or changed one file at a time.
#include "tests/TestTempDir.h"
#include "tests/game/TestLevelFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

// Each test copies the shipped game data into a scratch folder and runs the built game executable
// there through the shell, capturing stdout and stderr in files beside the game folder.
class GameProgram : public ::testing::Test {
public:
    // A fresh game folder on every call: the test of damaged data runs each case in its own.
    void SetUp() override {
        // scratch is an optional so that TearDown and SetUp can replace it part-way through a
        // test, which the damaged-data test does once for each case.
        scratch.emplace("game_program", ScratchFolder::Stay);
        root = scratch->Path();
        game = root / "game";
        fs::create_directories(game);
        fs::copy(fs::path(GAME_DIR) / "Data", game / "Data", fs::copy_options::recursive);
        // copy_file with default options throws if the target already exists, so it depends on the
        // fresh folder made above.
        fs::copy_file(fs::path(GAME_DIR) / "config.cfg", game / "config.cfg");
        TestLevelFiles::Write(game);  // the sample track, as trackmake writes it
    }
    void TearDown() override { scratch.reset(); }

    int Run(const std::string& arguments) {
        // The command changes into the game folder before it starts the executable; each Run
        // overwrites the out and err files of the previous one.
        const std::string command = "cd '" + game.string() + "' && '" + GAME_EXE + "' " + arguments + " > '" +
                                    (root / "out").string() + "' 2> '" + (root / "err").string() + "'";
        const int status = std::system(command.c_str());
        // std::system returns a wait status here; WIFEXITED and WEXITSTATUS take the exit code
        // from it, and -1 stands for any end that is not a normal exit, such as a signal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Paths are relative to the game folder, not to the scratch root.
    void Write(const fs::path& file, const std::string& text) { scratch->Write(fs::path("game") / file, text); }

    // The shipped file with one text replaced.
    void Damage(const fs::path& file, const std::string& from, const std::string& to) {
        std::string text = scratch->Read(fs::path("game") / file);
        // Only the first occurrence is replaced. If it is missing, ASSERT_NE marks the test failed
        // and returns from this helper alone, leaving the file as it was.
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        Write(file, text);
    }

    // Out and Err read the files of the most recent Run.
    std::string Out() const { return scratch->Read("out"); }
    std::string Err() const { return scratch->Read("err"); }

    std::optional<ScratchFolder> scratch;
    fs::path root, game;
};

TEST_F(GameProgram, HelpAndBadOptions) {
    EXPECT_EQ(Run("--help"), 0);
    EXPECT_NE(Out().find("usage: _Tarnwick.exe"), std::string::npos);
    // A bad option exits with 2, puts the complaint and the usage on stderr, and writes nothing to
    // stdout.
    EXPECT_EQ(Run("--laps 0"), 2);
    EXPECT_NE(Err().find("--laps takes"), std::string::npos) << Err();
    EXPECT_NE(Err().find("usage: _Tarnwick.exe"), std::string::npos);
    EXPECT_EQ(Out(), "");
    // A frame time that is 0 as a float would mean the wall clock.
    EXPECT_EQ(Run("--race level1 --frame-time 1e-50 --frames 2"), 2);
    EXPECT_NE(Err().find("--frame-time takes"), std::string::npos) << Err();
    EXPECT_EQ(Out(), "");
}

TEST_F(GameProgram, NobodyDrivingThePlayersCarIsSaidOnceAndDemoLetsTheComputerDriveWithoutTouchingTheConfig) {
    const std::string config = scratch->Read("game/config.cfg");
    // The shipped config is checked first, then kept so the demo run can be shown to leave it byte
    // for byte unchanged.
    ASSERT_NE(config.find("rolling=0"), std::string::npos);
    ASSERT_EQ(Run("--race level1 --frame-time 0.02 --frames 20"), 0) << Err();
    const std::string err = Err();
    const size_t said = err.find("nobody drives the player's car");
    ASSERT_NE(said, std::string::npos) << err;
    // Searching again from just after the first hit shows the message appears only once.
    EXPECT_EQ(err.find("nobody drives", said + 1), std::string::npos) << err;
    // The message is followed by a pointer to --demo.
    EXPECT_NE(err.find("--demo", said), std::string::npos) << err;

    ASSERT_EQ(Run("--race level1 --demo --frame-time 0.02 --frames 20"), 0) << Err();
    EXPECT_EQ(Err().find("nobody drives"), std::string::npos) << Err();
    // With --demo the message is absent and stdout holds only the race line and the stop line.
    EXPECT_EQ(Out(), "race on level1: 3 laps\nstopped after 20 frames\n");
    EXPECT_EQ(scratch->Read("game/config.cfg"), config);
}

TEST_F(GameProgram, TheRaceIsToldWithTheLapsItRuns) {
    // The main script races two laps whatever it is asked.
    Damage("Data/Scripts/main.lua", "startRace(level, tonumber(laps) or 3)", "startRace(level, 2)");
    ASSERT_EQ(Run("--race level1 --laps 3 --demo --frame-time 0.02 --frames 5"), 0) << Err();
    EXPECT_EQ(Out(), "race on level1: 2 laps\nstopped after 5 frames\n");
}

TEST_F(GameProgram, RacesWithTheShippedScriptsToTheFrameLimitAndDumpsTheChosenFrames) {
    fs::create_directories(root / "dumps");
    // --dump 1,20 names frames 1 and 20; the absence of frame2.txt shows that only the listed
    // frames are written.
    ASSERT_EQ(Run("--race level1 --frame-time 0.02 --frames 20 --dump 1,20 --dump-folder '" +
                  (root / "dumps").string() + "'"),
              0)
        << Err();
    EXPECT_EQ(Out(), "race on level1: 3 laps\nstopped after 20 frames\n");
    EXPECT_EQ(Err().find("Script error"), std::string::npos) << Err();
    for (const char* name : {"frame1.txt", "frame20.txt"}) {
        EXPECT_NE(scratch->Read(fs::path("dumps") / name).find("Present"), std::string::npos) << name;
    }
    // The race display is drawn: its screen and its labels in the font "hud".
    EXPECT_NE(scratch->Read("dumps/frame20.txt").find("block \"interface.fx\""), std::string::npos);
    EXPECT_FALSE(fs::exists(root / "dumps" / "frame2.txt"));
    // A folder that cannot take the dump is a failure, said once.
    EXPECT_EQ(Run("--race level1 --frames 3 --dump 2 --dump-folder '" + (root / "none").string() + "'"), 1);
    EXPECT_NE(Err().find("cannot write the frame dump"), std::string::npos) << Err();
}

TEST_F(GameProgram, WithoutARaceTheShippedMainScriptSaysWhatToRunAndEndsTheGame) {
    ASSERT_EQ(Run(""), 0) << Err();  // the wall clock: one frame
    EXPECT_NE(Out().find("--race level1"), std::string::npos) << Out();
}

TEST_F(GameProgram, TheGameEndsWhenTheMainScriptReturns) {
    Write("Data/Scripts/main.lua", "print('main ran')\n");
    ASSERT_EQ(Run("--frame-time 0.02 --frames 100"), 0) << Err();
    // stdout holds only the script's print, with no race or stop line.
    EXPECT_EQ(Out(), "main ran\n");
}

// A main script that returns at once leaves an intact level file alone: what ended is the script.
TEST_F(GameProgram, AMainScriptThatEndsBeforeTheRaceIsNamedNotTheLevel) {
    // An empty script returns at once; the message names the script, and no level message appears.
    Write("Data/Scripts/main.lua", "");
    EXPECT_EQ(Run("--race level1 --frame-time 0.02 --frames 10"), 1);
    EXPECT_NE(Err().find("the main script (Data\\Scripts\\main.lua) ended before it started the race"),
              std::string::npos)
        << Err();
    EXPECT_EQ(Err().find("cannot be raced"), std::string::npos) << Err();
    // A script that only yields never starts the race, and this is reported after its first frame.
    Write("Data/Scripts/main.lua", "while true do coroutine.yield() end\n");
    EXPECT_EQ(Run("--race level1 --frame-time 0.02 --frames 10"), 1);
    EXPECT_NE(Err().find("the main script (Data\\Scripts\\main.lua) did not start the race in its first frame"),
              std::string::npos)
        << Err();
}

// A damaged font or level of many like faults gives one line for each kind, with a count; a
// name of raw bytes reaches the terminal escaped; bytes after a level's last path are said to be
// ignored and the race runs as before.
TEST_F(GameProgram, RepeatedFaultsAreCountedAndRawBytesEscaped) {
    std::string font = scratch->Read("game/Data/Interface/hud.fnt");
    const std::string once = font;
    // The font is repeated until it reaches 200000 bytes, so each fault repeats many times; stderr
    // still staying under 4000 bytes shows the faults are counted rather than listed.
    while (font.size() < 200000) {
        font += once;
    }
    Write("Data/Interface/hud.fnt", font);
    std::string level = scratch->Read("game/Data/Levels/level1.lvl");
    // Exactly 1000 bytes are appended, matching the count the message must give.
    Write("Data/Levels/level1.lvl", level + std::string(1000, '\xAB'));
    // Control bytes placed in a texture name must reach stderr only as \x escapes.
    Damage("Data/Interface/game_interface1024.int", "hud.tga,256,256", "\x1B[2J\x07.tga,256,256");
    ASSERT_EQ(Run("--race level1 --demo --frame-time 0.02 --frames 5"), 0) << Err();
    const std::string err = Err();
    EXPECT_LT(err.size(), 4000u) << err;
    const size_t counted = err.find("Font \"hud\": lines \"");
    ASSERT_NE(counted, std::string::npos) << err;
    EXPECT_NE(err.find(" more name no character 0 to 255\n", counted), std::string::npos) << err;
    // Searching from just past the first hit shows the font is named on a single line.
    EXPECT_EQ(err.find("Font \"hud\"", counted + 1), std::string::npos) << err;
    EXPECT_NE(err.find("Level level1: 1000 bytes after the last path are ignored"), std::string::npos) << err;
    EXPECT_EQ(err.find('\x1B'), std::string::npos) << err;
    EXPECT_NE(err.find("\\x1B[2J\\x07"), std::string::npos) << err;
    EXPECT_EQ(Out(), "race on level1: 3 laps\nstopped after 5 frames\n");
}

// The race display is not needed to race: past its bound it is said and left out.
TEST_F(GameProgram, AnInterfaceScreenPastItsBoundIsSaidAndLeftOut) {
    std::string screen = scratch->Read("game/Data/Interface/game_interface1024.int");
    const std::string once = screen;
    // The loop runs while the size is at most 1 << 20, so the file ends strictly past 1 MiB.
    while (screen.size() <= (1 << 20)) {
        screen += once;
    }
    Write("Data/Interface/game_interface1024.int", screen);
    ASSERT_EQ(Run("--race level1 --demo --frame-time 0.02 --frames 5"), 0) << Err();
    EXPECT_NE(Err().find("Interface game_interface: Data\\Interface\\game_interface1024.int cannot be read whole (at "
                         "most 1 MiB)"),
              std::string::npos)
        << Err();
}

TEST_F(GameProgram, MissingConfigIsSaidAndTheDefaultsUsed) {
    fs::remove(game / "config.cfg");
    // A missing config is not fatal; the run still exits with 0.
    ASSERT_EQ(Run("--race level1 --frames 2"), 0);
    EXPECT_NE(Err().find("\"config.cfg\" is missing or unreadable; using the defaults"), std::string::npos);
}

TEST_F(GameProgram, DamagedDataOrScriptsExitWithTheFileAndLine) {
    // Damage alters a fresh game folder; every string in Says has to appear in stderr; Arguments
    // is appended to the frame options.
    struct Case {
        const char* Name;
        std::function<void(GameProgram&)> Damage;
        std::vector<std::string> Says;
        std::string Arguments = "";  // beside the frame options
    };
    const Case cases[] = {
        {"campaign data not XML", [](GameProgram& t) { t.Damage("Data/campaign.xml", "<campaign>", "<campaign"); },
         {"Data\\campaign.xml: not well-formed XML at row 6"}},
        {"campaign data plain text", [](GameProgram& t) { t.Write("Data/campaign.xml", "these are not the droids\n"); },
         {"Data\\campaign.xml: is not XML: it does not begin with markup (TinyXML: Error document empty.)"}},
        {"campaign data repeated",
         [](GameProgram& t) {
             const std::string text = t.scratch->Read("game/Data/campaign.xml");
             // Tripling the file repeats its top-level element, which the loader refuses.
             t.Write("Data/campaign.xml", text + text + text);
         },
         {"Data\\campaign.xml: not well-formed XML at row ", ": a second top-level element \"campaign\""}},
        {"campaign data past its bound",
         [](GameProgram& t) { t.Write("Data/campaign.xml", std::string((1 << 20) + 1, ' ')); },
         {"Data\\campaign.xml: cannot be read whole (at most 1 MiB)"}},
        {"campaign data with a bad value",
         [](GameProgram& t) { t.Damage("Data/campaign.xml", "price=\"900\"", "price=\"-900\""); },
         {"Data\\campaign.xml:", "-900 is negative"}},
        {"campaign data gone", [](GameProgram& t) { fs::remove(t.game / "Data/campaign.xml"); },
         {"campaign.xml"}},
        {"shots damaged", [](GameProgram& t) { t.Write("Data/shots.txt", "[shot\n"); }, {"Data\\shots.txt:1:"}},
        {"enemies damaged", [](GameProgram& t) { t.Write("Data/enemies.txt", "health 5\n"); },
         {"Data\\enemies.txt:1:"}},
        {"font damaged", [](GameProgram& t) { t.Write("Data/Interface/hud.fnt", "hud_font.tga,256,32,0\n"); },
         {"\"Data\\Interface\\hud.fnt\"", "line height"}},
        {"script does not compile",
         [](GameProgram& t) { t.Write("Data/Scripts/gamemenu.lua", "local task = ...\n\nwhile true do\n"); },
         {"Data\\Scripts\\gamemenu.lua", "line 3", "the script \"gamemenu\" failed"}},
        {"script fails while running",
         [](GameProgram& t) {
             t.Write("Data/Scripts/jeep.lua", "local task = ...\ncoroutine.yield()\nlocal x = nil + 1\n");
         },
         {"Data\\Scripts\\jeep.lua", "line 3", "the script \"jeep\" failed"}, "--race level1"},
        {"script missing", [](GameProgram& t) { fs::remove(t.game / "Data/Scripts/main.lua"); },
         {"Data\\Scripts\\main.lua", "the script \"main\" failed"}},
        {"no such level", [](GameProgram&) {}, {"Level level9 cannot be read", "the level \"level9\" cannot be raced"},
         "--race level9"},
        {"level file cut short",
         [](GameProgram& t) { fs::resize_file(t.game / "Data/Levels/level1.lvl", 100); },
         {"Level level1 refused", "at offset", "(Data\\Levels\\level1.lvl)"}, "--race level1"},
        {"car description empty", [](GameProgram& t) { t.Write("Data/Descriptions/testcar.xml", ""); },
         {"description Data\\Descriptions\\testcar.xml: holds no XML", "the level \"level1\" cannot be raced"},
         "--race level1"},
        {"car description not text",
         [](GameProgram& t) { t.Write("Data/Descriptions/testcar.xml", std::string("\0\1<physics", 11)); },
         {"description Data\\Descriptions\\testcar.xml: holds no XML"}, "--race level1"},
        {"car description cut off",
         [](GameProgram& t) {
             // Halving the file cuts it in the middle of its markup.
             fs::resize_file(t.game / "Data/Descriptions/testcar.xml",
                             fs::file_size(t.game / "Data/Descriptions/testcar.xml") / 2);
         },
         {"description Data\\Descriptions\\testcar.xml: not well-formed XML"}, "--race level1"},
        {"car description with a stray byte", [](GameProgram& t) { t.Damage("Data/Descriptions/testcar.xml", "<physics>", "<phy\xFFsics>"); },
         {"description Data\\Descriptions\\testcar.xml: not well-formed XML"}, "--race level1"},
        {"car description gone", [](GameProgram& t) { fs::remove(t.game / "Data/Descriptions/testcar.xml"); },
         {"description Data\\Descriptions\\testcar.xml: cannot be read", "the level \"level1\" cannot be raced"},
         "--race level1"},
        {"key bindings unreadable", [](GameProgram& t) { fs::create_directory(t.game / "Actions.cfg"); },
         {"\"Actions.cfg\" cannot be read"}},
        {"key bindings past their bound",
         [](GameProgram& t) {
             std::string lines;
             // Lines are added while the size is at most 1 MiB, so the file ends just past the
             // bound.
             while (lines.size() <= (1 << 20)) {
                 lines += "a=1\n";
             }
             t.Write("Actions.cfg", lines);
         },
         {"\"Actions.cfg\" cannot be read whole (at most 1 MiB)"}},
        {"car description repeated",
         [](GameProgram& t) {
             const std::string text = t.scratch->Read("game/Data/Descriptions/testcar.xml");
             t.Write("Data/Descriptions/testcar.xml", text + text);
         },
         {"description Data\\Descriptions\\testcar.xml: not well-formed XML at row ",
          "a second top-level element \"physics\""},
         "--race level1"},
        {"car description past its bound",
         [](GameProgram& t) {
             // 5 + (1 << 20) + 6 bytes goes past the 1 MiB bound by 11 bytes.
             t.Write("Data/Descriptions/testcar.xml", "<car>" + std::string(1 << 20, ' ') + "</car>");
         },
         {"description Data\\Descriptions\\testcar.xml: cannot be read whole (at most 1 MiB)"}, "--race level1"},
        {"level past its bound",
         [](GameProgram& t) { fs::resize_file(t.game / "Data/Levels/level1.lvl", (uint64_t{64} << 20) + 1); },
         {"Level level1 cannot be read whole (at most 64 MiB)"}, "--race level1"},
        {"shots with a long line",
         [](GameProgram& t) { t.Write("Data/shots.txt", std::string(1000, 'x') + "\n"); },
         {"Data\\shots.txt:1: shot \"" + std::string(64, 'x') + "...[+936 bytes]\""}},
        {"shots past their bound",
         [](GameProgram& t) { t.Write("Data/shots.txt", std::string((1 << 20) + 1, '#')); },
         {"Data\\shots.txt: cannot be read whole (at most 1 MiB)"}},
        {"font past its bound",
         [](GameProgram& t) { t.Write("Data/Interface/hud.fnt", std::string((1 << 20) + 1, '/')); },
         {"Data\\Interface\\hud.fnt cannot be read whole (at most 1 MiB)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The fixture has already run SetUp once before the body; TearDown then SetUp gives each
        // case its own fresh copy, so one case's damage never reaches the next.
        TearDown();
        SetUp();
        c.Damage(*this);
        // Every case here must exit with 1.
        EXPECT_EQ(Run("--frame-time 0.02 --frames 10 " + c.Arguments), 1);
        const std::string err = Err();
        for (const std::string& part : c.Says) {
            EXPECT_NE(err.find(part), std::string::npos) << part << " in:\n" << err;
        }
        // A sanitizer report in stderr would mean memory misuse even when the exit code is right.
        EXPECT_EQ(err.find("AddressSanitizer"), std::string::npos) << err;
    }
}

}  // namespace
