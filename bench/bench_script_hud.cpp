// Cost of the race display per frame: UpdateGameInterface and UpdateTime called from Lua, as
// the race scripts call them each frame, on a HUD screen of 120 windows and five labels with
// a followed car whose clock, health, engine heat and ammunition change every frame (labels
// redrawn, windows shown and hidden by name, the mesh rebuilt twice), against the same frame
// in plain code, called from Lua the same way: the same windows hidden and shown (the fixed names found once, the names
// that come from the car's settings looked up in a hash table every frame), the icons moved
// to their slots, the four label strings formatted and each label whose text changed laid
// out again into its own quads, and the screen's mesh of visible quads rebuilt after each of
// the two calls with its world copy.
#include "bench/BaselineRatio.h"

#include "game/CPLevel.h"
#include "game/CPPlayer.h"
#include "interface/CPFontManager.h"
#include "interface/CPGameData.h"
#include "interface/CPInterface.h"
#include "interface/InterfaceFile.h"
#include "script/ScriptTables.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Total window count of the test screen; the name lists below add 95 windows (12 overheat, 17
// bullets, 24 weapon icons with their _off forms, 28 single names, 14 upgrade pairs), and the
// frame loop pads with frame0..frame24 to reach it.
constexpr int HudWindows = 120;

// Builds the screen description as text for ParseInterfaceFile: a header, one window block per
// name, then five text labels.
std::string HudDescription() {
    std::string text = "gamemenu\nhud.tga,512,512\nlight,off\n";
    int count = 0;
    auto window = [&](const std::string& name) {
        // Windows are laid out on a grid of 100 per row, 8 units apart: window 0 sits at 0,0,
        // window 99 at 792,0 and window 105 at 40,8.
        text += "window\n" + name + " " + std::to_string(8 * (count % 100)) + "," + std::to_string(8 * (count / 100)) +
                ",16,16,0,0,16,16\n";
        ++count;
    };
    for (int i = 1; i <= 12; ++i) window("overheat" + std::to_string(i));
    for (int i = 1; i <= 17; ++i) window("bullet" + std::to_string(i));
    for (const char* name : {"lgun", "lgun2x", "gauss", "shotgun", "mgun", "mgun2x", "hmgun", "rlauncher",
                             "ssrlauncher", "plasma", "firethrower", "autoshotgun"}) {
        window(name);
        window(std::string(name) + "_off");
    }
    for (const char* name : {"slot1", "slot2", "slot3", "super1", "super2", "super3", "nosuper1", "nosuper2",
                             "nosuper3", "mines", "no_mina", "mina_x", "contact", "emcontact", "timer",
                             "nocontact", "emnocontact", "cassette", "krest", "steel", "steelfibre", "titan",
                             "energy", "engine1", "engine2", "engine3", "noequipment1", "noequipment2"}) {
        window(name);
    }
    for (const char* name : {"analyzer", "repair", "laser", "bullets", "firerate", "damage", "regeneration"}) {
        window(name);
        window(std::string(name) + "2");
    }
    // Pads with frame windows until count reaches HudWindows, so changing a name list changes only
    // how many frames are added.
    for (int i = 0; count < HudWindows; ++i) window("frame" + std::to_string(i));
    // The life, time, kills and mines labels are the ones PlainHud copies; score is only in the
    // display's screen.
    for (const char* label : {"score", "time", "kills", "life", "mines"}) {
        text += std::string("text\n") + label + " hud,0,700,\n";
    }
    return text;
}

class Bench {
public:
    Bench() : L(luaL_newstate()) {
        luaL_openlibs(L);
        Script::RegisterFunctions(L);
        // The font manager and game data are reached through these statics, so they must point at
        // this bench's members before the font is added and before any frame runs; the destructor
        // clears them.
        CPFontManager::Instance = &fonts;
        CPGameData::Instance = &game;
        std::string font = "font.tga,256,256,16\n";
        // One metrics line for each printable ASCII code from 32 to 126.
        for (int c = 32; c < 127; ++c) {
            font += std::to_string(c) + ",0,0,10\n";
        }
        // Wraps the member font without taking it from the bench; the destructor unregisters it,
        // so the manager holds no pointer once hudFont is gone.
        auto metrics = CPtr<CPFont>(&hudFont);
        std::string problem;
        ParseFontFile(font.data(), static_cast<int>(font.size()), hudFont.Metrics, problem);
        fonts.AddFont("hud", metrics);

        const std::string description = HudDescription();
        InterfaceFile file;
        ParseInterfaceFile(description.data(), static_cast<int>(description.size()), file);
        // The screen is built from the parsed file; PlainHud later copies the windows and labels
        // from it.
        hud.Build(file, 0);
        lua_pushlightuserdata(L, static_cast<CPObject*>(&hud));
        lua_setglobal(L, "hud");

        // The followed car has three weapons, two of three super charges and mines named after an
        // existing window, so every branch of the weapon and mine code finds its icons.
        level.FollowedCar = &car;
        game.ActiveCarSettings.Weapons = {"mgun", "plasma", "rlauncher"};
        game.ActiveCarSettings.SuperWeaponCharges = 2;
        car.HasMines = true;
        car.MineRecord.Name = "mina_x";
        car.MineRecord.M4 = 9;
        car.MineFactor = 1.0f;
        // The chunk returns the frame function; luaL_ref pops it into the registry, so each frame
        // is one registry lookup and one call.
        const std::string code = "return function() UpdateGameInterface(hud) UpdateTime(hud) end";
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
            std::abort();
        }
        frame = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    ~Bench() {
        lua_close(L);
        CPFontManager::Instance = nullptr;
        CPGameData::Instance = nullptr;
        // Runs in the destructor body, before members are destroyed in reverse order (hudFont
        // before fonts), so fonts no longer holds the font when it dies.
        fonts.AddFont("hud", CPtr<CPFont>());
    }

    // The race state moves on by one frame.
    void Advance() {
        // Each call moves every changing value, so labels, bars and icons differ from one frame to
        // the next.
        ++tick;
        // The clock counts down from 300 by 0.02 per tick and wraps every 15000 ticks; tick 1
        // gives 299.98.
        level.LevelTime = 300.0f - 0.02f * static_cast<float>(tick % 15000);
        car.Health = static_cast<float>(100 - tick % 100);
        // Engine heat steps through 0, 1/12, up to 1, so the overheat bar covers 0 to 12 windows.
        car.EngineTemperature = static_cast<float>(tick % 13) / 12.0f;
        car.WeaponSlot = tick % 3;
        // Sets only the current slot's ammunition, in steps of 1/17, so the bullet bar covers 0 to
        // 17.
        car.Ammunition[static_cast<size_t>(car.WeaponSlot)] = static_cast<float>(tick % 18) / 17.0f;
        car.WeaponType = tick % 9;
        game.Kills = tick % 50;
    }
    // Runs a compiled frame: the display's, or the plain one.
    void Display(int function) {
        // Pushes the registered function and calls it with no arguments or results; any Lua error
        // prints its message and aborts.
        lua_rawgeti(L, LUA_REGISTRYINDEX, function);
        if (lua_pcall(L, 0, 0, 0) != 0) {
            std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
            std::abort();
        }
    }
    // Members are destroyed in reverse order of these declarations, which the font cleanup in the
    // destructor relies on.
    lua_State* L;
    CPFontManager fonts;
    CPFont hudFont;
    CPGameData game;
    CPInterface hud;
    CPLevel level;
    CPPlayer car;
    int frame = LUA_NOREF;
    int tick = 0;
};

// The plain display: the same screen as flat records.
struct PlainVertex {
    // Mirrors the fields copied from each CPVertex: position, normal, two colours and two texture
    // coordinate pairs.
    float x, y, z, nx, ny, nz;
    uint32_t diffuse, specular;
    float u, v, u2, v2;
};

struct PlainHud {
    struct Window {
        float x, y;
        bool visible;
        PlainVertex quad[4];
    };
    struct Label {
        float x, y;
        std::string text;
        std::vector<PlainVertex> vertices, world;
        std::vector<uint16_t> indices;
    };
    // A window's index here is its id in every list below; -1 stands for a name that is not on the
    // screen.
    std::vector<Window> windows;  // drawing order
    // Built from the window names; a repeated name keeps the last index.
    std::unordered_map<std::string, int> byName;
    // hiddenFirst holds the windows hidden at the start of every GameInterface; overheat and
    // bullets are in bar order for ShowFirst.
    std::vector<int> hiddenFirst, overheat, bullets;
    int super[3], nosuper[3], slots[3], mines, noMina;
    Label life, time, kills, mineCount;
    // Per byte code: left, top, right and bottom of the glyph in the font texture.
    float rects[256][4];
    float advances[256];
    float lineHeight;
    std::vector<PlainVertex> vertices, world;
    std::vector<uint16_t> indices;

    // Returns -1 for unknown names, which Show and Move ignore.
    int Find(const std::string& name) const {
        const auto found = byName.find(name);
        return found != byName.end() ? found->second : -1;
    }

    PlainHud(const CPInterface& hud, const FontMetrics& font) {
        for (const CPtr<CPWindow>& window : hud.WindowOrder) {
            // Copies position, visibility and the four picture corners once; later frames change
            // only position and visibility.
            Window plain{window->X, window->Y, window->Visible, {}};
            const CPVertex* quad = window->Picture().Corners();
            for (int i = 0; i < 4; ++i) {
                plain.quad[i] = {quad[i].Position.x, quad[i].Position.y, quad[i].Position.z, 0, 0, 0,
                                 quad[i].Diffuse, quad[i].Specular, quad[i].U, quad[i].V, quad[i].U2, quad[i].V2};
            }
            byName[window->Name] = static_cast<int>(windows.size());
            windows.push_back(plain);
        }
        // Appends the index of each name, -1 included, so list positions stay fixed.
        auto all = [this](std::initializer_list<std::string> names, std::vector<int>& out) {
            for (const std::string& name : names) out.push_back(Find(name));
        };
        static const char* const weapons[] = {"lgun", "lgun2x", "gauss", "shotgun", "mgun", "mgun2x",
                                              "hmgun", "rlauncher", "ssrlauncher", "plasma", "firethrower",
                                              "autoshotgun"};
        for (const char* name : weapons) hiddenFirst.push_back(Find(name));
        for (const char* name : weapons) hiddenFirst.push_back(Find(std::string(name) + "_off"));
        all({"contact", "emcontact", "timer", "nocontact", "emnocontact", "cassette", "no_mina", "mines", "slot1",
             "slot2", "slot3", "nosuper1", "nosuper2", "nosuper3", "super1", "super2", "super3"},
            hiddenFirst);
        for (int i = 1; i <= 12; ++i) overheat.push_back(Find("overheat" + std::to_string(i)));
        for (int i = 1; i <= 17; ++i) bullets.push_back(Find("bullet" + std::to_string(i)));
        for (int i = 0; i < 3; ++i) {
            super[i] = Find("super" + std::to_string(i + 1));
            nosuper[i] = Find("nosuper" + std::to_string(i + 1));
            slots[i] = Find("slot" + std::to_string(i + 1));
        }
        mines = Find("mines");
        noMina = Find("no_mina");
        // Texts.at throws if a label is missing from the screen.
        for (auto [label, name] : {std::pair{&life, "life"}, {&time, "time"}, {&kills, "kills"}, {&mineCount, "mines"}}) {
            const CPTextEntry& entry = hud.Texts.at(name);
            label->x = entry.X;
            label->y = entry.Y;
            label->text = entry.Text;
        }
        // Copies all 256 entries so Layout indexes by byte without checks.
        for (int c = 0; c < 256; ++c) {
            rects[c][0] = font.GlyphRects[c].Left;
            rects[c][1] = font.GlyphRects[c].Top;
            rects[c][2] = font.GlyphRects[c].Right;
            rects[c][3] = font.GlyphRects[c].Bottom;
            advances[c] = font.Advances[c];
        }
        lineHeight = font.LineHeight;
    }

    void Show(int window, bool visible) {
        if (window >= 0) windows[static_cast<size_t>(window)].visible = visible;
    }
    // Shows the first count entries and hides the rest; count 5 on the 17 bullets shows bullet1 to
    // bullet5.
    void ShowFirst(const std::vector<int>& list, int count) {
        for (size_t i = 0; i < list.size(); ++i) Show(list[i], static_cast<int>(i) < count);
    }
    void Move(int window, float x, float y) {
        if (window >= 0) {
            windows[static_cast<size_t>(window)].x = x;
            windows[static_cast<size_t>(window)].y = y;
        }
    }

    // A vertex with white diffuse colour and zero normal, specular and second texture coordinates.
    static PlainVertex Flat(float x, float y, float u, float v) { return {x, y, 0, 0, 0, 0, 0xFFFFFFFFu, 0, u, v, 0, 0}; }

    // Formats into a 32-byte buffer and lays out again only when the text changed; for life,
    // health 99 gives "099".
    void SetLabel(Label& label, const char* format, int value) {
        char text[32];
        const int length = std::snprintf(text, sizeof(text), format, value);
        if (label.text.size() == static_cast<size_t>(length) && std::memcmp(label.text.data(), text, label.text.size()) == 0) {
            return;
        }
        label.text.assign(text, static_cast<size_t>(length));
        Layout(label);
    }
    // Each character becomes one quad of four vertices and six indices; '^' starts a new line one
    // lineHeight lower at the label's x.
    void Layout(Label& label) {
        label.vertices.clear();
        label.indices.clear();
        float penX = label.x;
        float lineY = label.y;
        for (const char ch : label.text) {
            if (ch == '^') {
                lineY += lineHeight;
                penX = label.x;
                continue;
            }
            const auto c = static_cast<unsigned char>(ch);
            const float* r = rects[c];
            const float a = advances[c];
            const float bottom = lineY + lineHeight;
            // Indices are 16-bit and offset from the label's vertex count, which bounds a label to
            // 16384 characters.
            const auto base = static_cast<uint16_t>(label.vertices.size());
            label.vertices.push_back(Flat(penX, lineY, r[0], r[1]));
            label.vertices.push_back(Flat(penX + a, lineY, r[2], r[1]));
            label.vertices.push_back(Flat(penX + a, bottom, r[2], r[3]));
            label.vertices.push_back(Flat(penX, bottom, r[0], r[3]));
            for (const int k : {0, 1, 2, 0, 2, 3}) label.indices.push_back(static_cast<uint16_t>(base + k));
            // The pen moves 2 units less than the advance, so neighbouring glyphs overlap.
            penX += a - 2.0f;
        }
        // The world copy is refreshed on every layout.
        label.world = label.vertices;
    }

    // Counts visible windows first so both arrays are resized once; each visible window adds its
    // corners shifted by its position and two triangles, 0,1,2 and 0,2,3.
    void Rebuild() {
        size_t quads = 0;
        for (const Window& window : windows) quads += window.visible ? 1 : 0;
        vertices.resize(quads * 4);
        indices.resize(quads * 6);
        PlainVertex* vertex = vertices.data();
        uint16_t* index = indices.data();
        uint16_t base = 0;
        for (const Window& window : windows) {
            if (!window.visible) continue;
            for (int i = 0; i < 4; ++i) {
                *vertex = window.quad[i];
                vertex->x += window.x;
                vertex->y += window.y;
                ++vertex;
            }
            for (const int k : {0, 1, 2, 0, 2, 3}) *index++ = static_cast<uint16_t>(base + k);
            // With 120 windows the base stays at 480 or less, well inside 16-bit indices.
            base = static_cast<uint16_t>(base + 4);
        }
        // The world copy is rebuilt whole on every call.
        world.assign(vertices.begin(), vertices.end());
    }

    // Rounds half up for the non-negative values passed here: 8.5 gives 9, 8.49 gives 8.
    static int Nearest(float value) {
        const int n = static_cast<int>(value);
        return value - static_cast<float>(n) >= 0.5f ? n + 1 : n;
    }

    // UpdateGameInterface.
    void GameInterface(const CPPlayer& car, const CPGameData& game) {
        const CarSettings& settings = game.ActiveCarSettings;
        // Hides every switchable window first, so only what this frame selects stays visible.
        for (const int window : hiddenFirst) Show(window, false);
        // With two charges, super1, super2 and nosuper3 are shown.
        for (int i = 0; i < 3; ++i) Show(i + 1 <= settings.SuperWeaponCharges ? super[i] : nosuper[i], true);
        SetLabel(life, "%03d", static_cast<int>(car.Health));
        for (int j = 0; j < 3; ++j) {
            const std::string& weapon = settings.Weapons[static_cast<size_t>(j)];
            // An empty weapon name shows the bare slot window instead of an icon.
            if (weapon.empty()) {
                Show(slots[j], true);
                continue;
            }
            // Only the current slot uses the plain icon name, looked up in the hash table each
            // frame; with WeaponSlot 1 the icons are mgun_off, plasma and rlauncher_off.
            const int icon = car.WeaponSlot == j ? Find(weapon) : Find(weapon + "_off");
            // The icon takes the position of its slot window, when that window exists.
            if (slots[j] >= 0) Move(icon, windows[static_cast<size_t>(slots[j])].x, windows[static_cast<size_t>(slots[j])].y);
            Show(icon, true);
        }
        if (car.HasMines) {
            Show(mines, true);
            // The mine count is scaled by MineFactor and truncated; with the bench's factor of 1
            // it is the count itself.
            SetLabel(mineCount, "%02d", static_cast<int>(static_cast<float>(car.MineCount()) * car.MineFactor));
            const int icon = Find(car.MineRecord.Name);
            // The mine icon, found by the record's name, is placed where no_mina sits.
            if (noMina >= 0) Move(icon, windows[static_cast<size_t>(noMina)].x, windows[static_cast<size_t>(noMina)].y);
            Show(icon, true);
        } else {
            Show(noMina, true);
            SetLabel(mineCount, "%02d", 0);
        }
        const int slot = car.WeaponSlot;
        // A slot outside 0 to 2 counts as no ammunition.
        const float ammunition = slot >= 0 && slot <= 2 ? car.Ammunition[static_cast<size_t>(slot)] : 0.0f;
        // Ammunition of 9/17 gives Nearest(9.0), so 9 bullets are shown.
        ShowFirst(bullets, Nearest(ammunition * 17.0f));
        Rebuild();  // the screen has no cursors: the weapon's cursor switch finds none
    }

    // UpdateTime.
    void Time(const CPLevel& level, const CPPlayer& car, const CPGameData& game) {
        const float t = level.LevelTime;
        // Minutes come from multiplying by a float close to 1/60; t = 299.98 gives 4 minutes, then
        // 59 seconds, so "04:59".
        const int minutes = static_cast<int>(t * 0.016666668f);
        const int seconds = static_cast<int>(static_cast<double>(t) - minutes * 60.0);
        char clock[32];
        const int length = std::snprintf(clock, sizeof(clock), "%02d:%02d", minutes, seconds);
        // Compares through a string_view, so an unchanged clock costs no allocation and no layout.
        if (time.text != std::string_view(clock, static_cast<size_t>(length))) {
            time.text.assign(clock, static_cast<size_t>(length));
            Layout(time);
        }
        // Heat 7/12 shows seven overheat windows.
        ShowFirst(overheat, Nearest(car.EngineTemperature * 12.0f));
        // Kills 7 gives "00007".
        SetLabel(kills, "%05d", static_cast<int>(game.Kills));
        Rebuild();
    }
};

// The plain display's script functions, registered as a plain program registers its own:
// the screen from the first argument, the race state from the closure's upvalue.
struct PlainRace {
    // Pointers into the bench; they must outlive every call of the plain functions.
    const CPLevel* level;
    const CPPlayer* car;
    const CPGameData* game;
};

// lua_touserdata yields null for a non-userdata argument, and luaL_error does not return, so
// callers never get null.
PlainHud* CheckPlainHud(lua_State* L, const char* function) {
    auto* hud = static_cast<PlainHud*>(lua_touserdata(L, 1));
    if (hud == nullptr) {
        luaL_error(L, "bad argument #1 to '%s' (screen expected)", function);
    }
    return hud;
}

int PlainUpdateGameInterface(lua_State* L) {
    PlainHud* hud = CheckPlainHud(L, "PlainUpdateGameInterface");
    // The race pointer comes from the closure's first upvalue, set in PlainFrame.
    const auto* race = static_cast<const PlainRace*>(lua_touserdata(L, lua_upvalueindex(1)));
    hud->GameInterface(*race->car, *race->game);
    return 0;
}

int PlainUpdateTime(lua_State* L) {
    PlainHud* hud = CheckPlainHud(L, "PlainUpdateTime");
    const auto* race = static_cast<const PlainRace*>(lua_touserdata(L, lua_upvalueindex(1)));
    hud->Time(*race->level, *race->car, *race->game);
    return 0;
}

// Registers the plain functions and compiles the plain frame, as the display's frame is.
int PlainFrame(lua_State* L, PlainHud& hud, PlainRace& race) {
    // Each function becomes a C closure carrying the race pointer, so it needs no globals.
    static const luaL_Reg functions[] = {{"PlainUpdateGameInterface", PlainUpdateGameInterface},
                                         {"PlainUpdateTime", PlainUpdateTime}};
    for (const luaL_Reg& function : functions) {
        lua_pushlightuserdata(L, &race);
        lua_pushcclosure(L, function.func, 1);
        lua_setglobal(L, function.name);
    }
    // The screen goes in as a light userdata, the way the display's frame passes hud.
    lua_pushlightuserdata(L, &hud);
    lua_setglobal(L, "plainHud");
    const char* code = "return function() PlainUpdateGameInterface(plainHud) PlainUpdateTime(plainHud) end";
    if (luaL_loadstring(L, code) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        std::abort();
    }
    // Returns the registry reference of the compiled frame for Display.
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

// Both timed frames advance the same shared race state before running, so each frame sees new
// values.
void BM_HudFrameAgainstLabelStrings(benchmark::State& state) {
    Bench bench;
    // The plain screen is copied after the display's screen is built, so both start from the same
    // windows.
    PlainHud plain(bench.hud, bench.hudFont.Metrics);
    PlainRace race{&bench.level, &bench.car, &bench.game};
    const int plainFrame = PlainFrame(bench.L, plain, race);
    RunAgainstBaseline(
        state,
        [&] {
            bench.Advance();
            bench.Display(bench.frame);
        },
        [&] {
            bench.Advance();
            bench.Display(plainFrame);
        });
    // The plain frame must draw what the display draws.
    bench.Display(bench.frame);
    bench.Display(plainFrame);
    if (plain.vertices.size() != bench.hud.GetMesh().Vertices.size() ||
        plain.time.text != bench.hud.Texts.at("time").Text || plain.life.text != bench.hud.Texts.at("life").Text) {
        state.SkipWithError("the plain frame differs from the display's");
    }
    // Reports the screen's window count next to the timing.
    state.counters["windows"] = static_cast<double>(bench.hud.Windows.size());
}
BENCHMARK(BM_HudFrameAgainstLabelStrings)->UseManualTime();

}  // namespace
