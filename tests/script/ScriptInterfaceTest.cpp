// The interface functions as the menu scripts use them: a screen made from a small ".int"
// file, its windows shown, hidden, moved and resized, its labels, fonts and edit boxes, the
// cursor, and its buttons pressed by the scripted pointer with the commands they send.
#include "InterfaceScriptFixture.h"

#include "core/ShuttingDown.h"
#include "interface/CPGameData.h"
#include "script/ScriptTables.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Commands = std::vector<std::string>;

// Downcasts the label's render object to CPRenderObject without a check, so the tests can read the
// drawn Caption and Vertices of any label or edit box directly.
const CPRenderObject& LabelMesh(const CPTextEntry& label) {
    return static_cast<const CPRenderObject&>(*label.Object->RenderObject);
}

// Each test here starts with the Lua global ui already holding a screen built from the "test"
// description, so scripts and C++ checks work on that one screen.
class ScriptInterface : public InterfaceScriptTest {
protected:
    void SetUp() override {
        // The base fixture is set up first, so the script state exists before Run executes
        // anything.
        InterfaceScriptTest::SetUp();
        // The index 7 is arbitrary; the next test checks that the description loads whatever index
        // is passed.
        Run(R"(ui = CreateInterface("test", 7))");
    }
};

// This reads the registration tables instead of running scripts. A name passes when
// MissingFunctions of its table does not list it. SetCursor and GetWindowPosition must be present
// in both tables.
TEST(ScriptInterfaceTables, EveryInterfaceAndHudNameHasItsFunction) {
    const auto missingA = Script::MissingFunctions(Script::Table::A);
    const auto missingB = Script::MissingFunctions(Script::Table::B);
    for (const char* name : {"UpdateInterface", "CreateInterface", "ActivateInterface", "SilentActivateInterface",
                             "UpdateInterfaceBuffers", "SetWindowVisible", "SetWindowPosition",
                             "SetWindowPositionShop", "GetWindowPosition", "SetWindowSize", "SetText",
                             "SetTextString", "SetTextPosition", "GetTextPosition", "SetFont", "SetFontString",
                             "SetEditBoxText", "EditBoxProcessKey", "EditBoxTextLength", "GetEditBoxText",
                             "SetCursor", "DeselectCurrentButton", "IMenuRight", "IMenuLeft", "SetPlayersPanel",
                             "GetHelthBarCoord", "InitWarning"}) {
        // std::count gives 0 for a name that has its function, and streaming the name makes a
        // failure say which one is missing.
        EXPECT_EQ(std::count(missingA.begin(), missingA.end(), name), 0) << name;
    }
    for (const char* name : {"SetCursor", "GetCursor", "GetWindowPosition", "UpdateScore", "UpdateTime",
                             "InitGameInterface", "UpdateGameInterface", "EngineState", "GetFov1", "GetFov2"}) {
        EXPECT_EQ(std::count(missingB.begin(), missingB.end(), name), 0) << name;
    }
}

TEST_F(ScriptInterface, CreateLoadsTheDescriptionWhateverTheIndex) {
    CPInterface& ui = Screen();
    // The type name is the class name joined to the description's name.
    EXPECT_EQ(ui.GetTypeName(), "CPInterface - test");
    // The description has five windows: back, panel, ok, cancel and tip. Tip starts hidden, which
    // is why the first build below makes only four quads.
    EXPECT_EQ(ui.WindowOrder.size(), 5u);
    // The screen records the script task that created it as its ScriptObject.
    EXPECT_EQ(ui.ScriptObject, &task);
    Run(R"(
        assert(type(ui) == "userdata")
        -- a description that is not there gives an empty screen, not a null one
        local empty = CreateInterface("nothing", 0)
        assert(empty ~= nil and GetWindowPosition(empty, "panel") == -1)
    )");
}

// The setters change window state at once, and GetWindowPosition already sees it. The mesh keeps
// its old quads until UpdateInterfaceBuffers rebuilds it.
TEST_F(ScriptInterface, WindowsMoveShowAndResizeOnlyOnTheNextRebuild) {
    CPInterface& ui = Screen();
    ui.UpdateBuffers();
    // The mesh has four vertices per visible window quad.
    EXPECT_EQ(ui.GetMesh().Vertices.size(), 4u * 4u);  // back, panel, ok, cancel
    Run(R"(
        -- the description's windows sit half a pixel up and left
        local x, y = GetWindowPosition(ui, "panel")
        assert(x == 9.5 and y == 19.5)
        SetWindowPosition(ui, "panel", 100, 50)
        x, y = GetWindowPosition(ui, "panel")
        assert(x == 100 and y == 50)
        SetWindowPositionShop(ui, "panel", 100, 50)
        x, y = GetWindowPosition(ui, "panel")
        assert(x == 99.5 and y == 49.5)
        SetWindowVisible(ui, "tip", 0)      -- the number 0 is true
        SetWindowVisible(ui, "back", false)
        SetWindowSize(ui, "panel", 30, 40)
        SetWindowSize(ui, "ok", 20, 10)     -- a button: every state's picture
        -- names the screen lacks change nothing, and give -1, -1
        SetWindowPosition(ui, "Panel", 1, 1)
        SetWindowVisible(ui, "nosuch", true)
        x, y = GetWindowPosition(ui, "nosuch")
        assert(x == -1 and y == -1)
    )");
    // Nothing has rebuilt the mesh yet, so it is still the one built before the script ran.
    EXPECT_EQ(ui.GetMesh().Vertices.size(), 4u * 4u);
    // Vertex 0 still belongs to back's quad, although back is now hidden.
    EXPECT_EQ(ui.GetMesh().Vertices[0].Position, D3DXVECTOR3(-0.5f, -0.5f, 0.0f));  // still the old quads
    Run("UpdateInterfaceBuffers(ui)");
    // Back is now hidden and tip shown, so the count stays the same but the quads belong to
    // different windows, with panel's quad first.
    ASSERT_EQ(ui.GetMesh().Vertices.size(), 4u * 4u);  // panel, tip, ok, cancel
    // Vertex 2 is panel's far corner. The shop setter placed it at (99.5, 49.5), and adding the 30
    // x 40 size gives (129.5, 89.5).
    EXPECT_EQ(ui.GetMesh().Vertices[2].Position, D3DXVECTOR3(99.5f + 30.0f, 49.5f + 40.0f, 0.0f));
    // Resizing moves the quad's corners but keeps its texture coordinates, so U stays 32/256.
    EXPECT_FLOAT_EQ(ui.GetMesh().Vertices[2].U, 32.0f / 256.0f);  // the texture rectangle stays
    // Vertices 4 to 7 are tip's quad, at the place its description gives.
    EXPECT_EQ(ui.GetMesh().Vertices[4].Position, D3DXVECTOR3(499.5f, 19.5f, 0.0f));
    // Vertices 8 to 11 are ok's quad. The 20 x 10 resize puts its far corner at (119.5, 109.5).
    EXPECT_EQ(ui.GetMesh().Vertices[10].Position, D3DXVECTOR3(119.5f, 109.5f, 0.0f));
    // HitTest follows the new size: x 119 lies inside the right edge at 119.5, and x 121 lies
    // beyond it.
    EXPECT_TRUE(ui.Windows.at("ok")->HitTest(119.0f, 109.0f));
    EXPECT_FALSE(ui.Windows.at("ok")->HitTest(121.0f, 109.0f));
}

// The global GetWindowPosition is table B's function. Table A's is pushed under a second global so
// the same checks run on both.
TEST_F(ScriptInterface, GetWindowPositionOfBothTables) {
    // The global is table B's; table A's own function gives the same answers.
    lua_pushcfunction(L(), Script::FindFunction(Script::Table::A, "GetWindowPosition"));
    // lua_setglobal pops the pushed function, so the stack is left as it was.
    lua_setglobal(L(), "GetWindowPositionA");
    // A nil screen gives -1, -1 from both functions and raises no error.
    Run(R"(
        for _, get in ipairs({GetWindowPosition, GetWindowPositionA}) do
            local x, y = get(ui, "panel")
            assert(x == 9.5 and y == 19.5)
            x, y = get(ui, "nosuch")
            assert(x == -1 and y == -1)
            x, y = get(nil, "panel")
            assert(x == -1 and y == -1)
        end
    )");
}

TEST_F(ScriptInterface, LabelsKeepTheirTextFontAndPlace) {
    CPInterface& ui = Screen();
    const CPTextEntry& title = ui.Texts.at("title");
    // The test holds the same mesh object throughout, so later script calls show up in it without
    // looking it up again.
    const CPRenderObject& mesh = LabelMesh(title);
    Run(R"(
        SetText(ui, "title", "AB12")
        -- the description's labels sit half a pixel down and right
        local x, y = GetTextPosition(ui, "title")
        assert(x == 10.5 and y == 10.5)
        x, y = GetTextPosition(ui, "nosuch")
        assert(x == -1 and y == -1)
    )");
    EXPECT_EQ(title.Text, "AB12");
    EXPECT_EQ(mesh.Caption, "AB12");
    // The mesh has one quad per character of "AB12".
    EXPECT_EQ(mesh.Vertices.size(), 4u * 4u);

    // SetFont draws another font and text but stores neither; SetTextPosition draws the
    // stored ones at the new place.
    Run(R"(SetFont(ui, "title", "nosuchfont", "zz"))");
    EXPECT_EQ(mesh.Caption, "zz");
    // An unknown font draws no glyph quads, but the caption is still set.
    EXPECT_TRUE(mesh.Vertices.empty());
    EXPECT_EQ(title.Font, "hud");
    EXPECT_EQ(title.Text, "AB12");
    // The stored text "AB12" is redrawn in the stored font "hud" at exactly the given point,
    // without the half-pixel shift that GetTextPosition reported.
    Run(R"(SetTextPosition(ui, "title", 10, 10))");
    EXPECT_EQ(mesh.Caption, "AB12");
    ASSERT_EQ(mesh.Vertices.size(), 4u * 4u);
    EXPECT_EQ(mesh.Vertices[0].Position, D3DXVECTOR3(10.0f, 10.0f, 0.0f));
    Run(R"(SetTextPosition(ui, "title", 200, 300))");
    EXPECT_EQ(mesh.Vertices[0].Position, D3DXVECTOR3(200.0f, 300.0f, 0.0f));

    // Texts of the text table; a key it lacks shows "" and is not added (a lookup).
    host->GameData().TextTable["greeting"] = "Abc";
    // SetTextString looks the key up in the game data's text table and stores the text it finds as
    // the label's text.
    Run(R"(SetTextString(ui, "note", "greeting"))");
    EXPECT_EQ(ui.Texts.at("note").Text, "Abc");
    Run(R"(SetFontString(ui, "note", "hud", "missing_key"))");
    EXPECT_EQ(LabelMesh(ui.Texts.at("note")).Caption, "");
    EXPECT_EQ(ui.Texts.at("note").Text, "Abc");
    // A count of 0 shows that the missing key was only looked up and not inserted into the table.
    EXPECT_EQ(host->GameData().TextTable.count("missing_key"), 0u);
}

TEST_F(ScriptInterface, TextsStayWhileShuttingDown) {
    CPInterface& ui = Screen();
    // ShuttingDown is a global flag. It is reset before the checks so later tests never run with
    // it set.
    ShuttingDown = true;
    Run(R"(
        SetText(ui, "title", "AB")
        SetTextString(ui, "title", "title_key")
        SetFont(ui, "note", "hud", "ab")  -- draws: it does not ask
    )");
    ShuttingDown = false;
    // "Title" is the text from the description, left unchanged by both SetText and SetTextString.
    EXPECT_EQ(ui.Texts.at("title").Text, "Title");
    EXPECT_EQ(LabelMesh(ui.Texts.at("note")).Caption, "ab");
}

TEST_F(ScriptInterface, EditBoxesTakeKeysOfTheCodePage) {
    CPInterface& ui = Screen();
    // The "name" box holds at most five characters, so "abcdefgh" is cut to "abcde".
    const CPEditBox& box = *ui.EditBoxes.at("name");
    // The const_cast lets the test clear the caption, so any redraw caused by a key becomes
    // visible.
    CPRenderObject& mesh = const_cast<CPRenderObject&>(LabelMesh(box.Entry));
    Run(R"(
        SetEditBoxText(ui, "name", "abcdefgh")
        assert(GetEditBoxText(ui, "name") == "abcde" and EditBoxTextLength(ui, "name") == 5)
    )");
    // The drawn caption is the text followed by the caret "_".
    EXPECT_EQ(mesh.Caption, "abcde_");
    // Full: a letter changes nothing and draws nothing.
    mesh.Caption.clear();
    // Key 102 is 'f', which the full box refuses.
    Run(R"(EditBoxProcessKey(ui, "name", 102))");
    EXPECT_EQ(box.Text, "abcde");
    EXPECT_EQ(mesh.Caption, "");
    // Key 8 is backspace: it removes the last character and redraws the caption.
    Run(R"(EditBoxProcessKey(ui, "name", 8))");
    EXPECT_EQ(mesh.Caption, "abcd_");
    // Only a key's low byte is used, so 424 (256+168) and 440 (256+184) act like 168 and 184. The
    // keys 33 and 9 are refused too, while 32 and the code page 1251 bytes 0xC0 to 0xFF are typed.
    // "\192\255" are Lua's decimal byte escapes. Six backspaces on four characters empty the box,
    // and the extra ones do nothing.
    Run(R"(
        SetEditBoxText(ui, "name", "")
        -- Ё and ё (168, 184), also as the low byte of a larger number, are not typed
        for _, key in ipairs({168, 184, 424, 440, 33, 9}) do EditBoxProcessKey(ui, "name", key) end
        assert(GetEditBoxText(ui, "name") == "")
        EditBoxProcessKey(ui, "name", 321)   -- low byte 65: A
        EditBoxProcessKey(ui, "name", 0xC0)  -- А of code page 1251
        EditBoxProcessKey(ui, "name", 0xFF)  -- я
        EditBoxProcessKey(ui, "name", 32)
        assert(GetEditBoxText(ui, "name") == "A\192\255 ")
        for i = 1, 6 do EditBoxProcessKey(ui, "name", 8) end
        assert(EditBoxTextLength(ui, "name") == 0)
        -- no such edit box, no screen
        assert(EditBoxTextLength(ui, "nosuch") == 0 and GetEditBoxText(ui, "nosuch") == "")
        assert(select('#', EditBoxTextLength(nil, "name")) == 0)
        assert(select('#', GetEditBoxText(nil, "name")) == 0)
        SetEditBoxText(nil, "name", "x")
        EditBoxProcessKey(nil, "name", 65)
    )");
    // The last redraw comes from the backspaces that emptied the box.
    EXPECT_EQ(mesh.Caption, "_");  // an empty text still shows the caret
}

TEST_F(ScriptInterface, CursorSwitchByName) {
    CPInterface& ui = Screen();
    // The pointer position is set before the switch so the cursor that is shown gets placed there.
    ui.MousePosition = D3DXVECTOR2(40.0f, 60.0f);
    CPtr<CPGameObject> arrow = ui.Cursors.at("cursor");
    // Selecting the cursor that is already current leaves it visible and current.
    Run(R"(
        SetCursor(ui, "cursor")
        SetCursor(ui, "cursor")
        assert(GetCursor(ui) == "cursor")
    )");
    EXPECT_TRUE(arrow->Visible);
    // The cursor takes the 2D mouse position as a 3D point with z 0.
    EXPECT_EQ(arrow->GetPosition(), D3DXVECTOR3(40.0f, 60.0f, 0.0f));
    EXPECT_EQ(ui.Cursor, arrow);
    Run(R"(
        SetCursor(ui, "aim")  -- not on the screen: entered empty, nothing shows
        assert(GetCursor(ui) == "aim")
        assert(select('#', GetCursor(nil)) == 0)
    )");
    // Switching hides the old cursor. An unknown name gets an empty entry in Cursors, so ui.Cursor
    // is null while CursorName becomes "aim".
    EXPECT_FALSE(arrow->Visible);
    EXPECT_FALSE(ui.Cursor);
    EXPECT_EQ(ui.Cursors.count("aim"), 1u);
    // Table B's SetCursor wants a string; the error comes before anything changes.
    const ScriptError error = RunFailing(R"(SetCursor(ui, {}))");
    EXPECT_NE(error.Message.find("bad argument #2 to 'SetCursor'"), std::string::npos) << error.Message;
    EXPECT_EQ(ui.CursorName, "aim");
    // With a nil screen, table B's SetCursor returns before it checks the argument type, so
    // passing a table raises no error.
    Run("SetCursor(nil, {})");  // no screen: nothing is read
    lua_pushcfunction(L(), Script::FindFunction(Script::Table::A, "SetCursor"));
    lua_setglobal(L(), "SetCursorA");
    Run(R"(SetCursorA(ui, "cursor"))");
    // Table A's SetCursor, bound under its own global, switches back to the arrow and shows it
    // again.
    EXPECT_TRUE(arrow->Visible);
}

TEST_F(ScriptInterface, ButtonsByThePointerAndTheKeyboard) {
    CPInterface& ui = Screen();
    // Received() here drains whatever the activation sent, so the next comparison sees only the
    // frame's commands.
    Run("ActivateInterface(ui)");
    Received();
    host->Mouse().MoveTo(110.0f, 110.0f);
    host->Mouse().Click(0);
    ASSERT_TRUE(host->RunFrame(0.02f));
    // One frame reports the pointer move, the hover and the press, in that order.
    EXPECT_EQ(Received(), (Commands{"mouse_move:0.11,0.14", "mouse_button_over:ok", "button:ok"}));
    EXPECT_EQ(ui.CurrentButton.Get(), ui.Windows.at("ok").Get());

    // Deselecting sends mouse_button_out for the current button and clears it. Repeated calls, or
    // calls with nil, find nothing selected and send nothing.
    Run("DeselectCurrentButton(ui)");
    EXPECT_EQ(Received(), (Commands{"mouse_button_out:ok"}));
    EXPECT_FALSE(ui.CurrentButton);
    Run("DeselectCurrentButton(ui) DeselectCurrentButton(nil)");
    EXPECT_TRUE(Received().empty());

    // The keyboard selection walks the buttons of every screen.
    Run("IMenuRight()");
    EXPECT_EQ(Received(), (Commands{"mouse_button_over:ok"}));
    Run("IMenuRight()");
    EXPECT_EQ(Received(), (Commands{"mouse_button_out:ok", "mouse_button_over:cancel"}));
    Run("IMenuLeft()");
    EXPECT_EQ(Received(), (Commands{"mouse_button_out:cancel", "mouse_button_over:ok"}));

    // A locked selected button lets the selection go; a locked button takes no click.
    Run(R"(LockButton(ui, "ok"))");
    EXPECT_EQ(Received(), (Commands{"mouse_button_out:ok"}));
    EXPECT_FALSE(ui.CurrentButton);
    host->Mouse().Click(0);
    host->RunFrame(0.02f);
    for (const std::string& command : Received()) {
        EXPECT_NE(command, "button:ok");
    }
    Run(R"(UnlockButton(ui, "ok"))");
    // Moving by one pixel makes the frame report a move before the click, so the press is checked
    // as the last command.
    host->Mouse().MoveTo(111.0f, 110.0f);
    host->Mouse().Click(0);
    host->RunFrame(0.02f);
    const Commands after = Received();
    EXPECT_FALSE(after.empty());
    EXPECT_EQ(after.back(), "button:ok");

    // Deactivated, the screen hears the pointer no more (the move itself is still told).
    Run("DeactivateInterface(ui)");
    host->Mouse().MoveTo(210.0f, 110.0f);
    host->Mouse().Click(0);
    host->RunFrame(0.02f);
    EXPECT_EQ(Received(), (Commands{"mouse_move:0.21,0.14"}));
}

// Silent activation turns input on without reporting the pointer or selecting the button under it.
TEST_F(ScriptInterface, SilentActivationLeavesThePointerAlone) {
    CPInterface& ui = Screen();
    host->SetMousePosition(110.0f, 110.0f);
    Run("SilentActivateInterface(ui)");
    EXPECT_TRUE(ui.InputActive);
    EXPECT_TRUE(Received().empty());
    EXPECT_FALSE(ui.CurrentButton);
    // A normal activation reports the pointer's place and the hover over ok. There is no press,
    // because nothing clicked.
    Run("DeactivateInterface(ui) ActivateInterface(ui)");
    EXPECT_EQ(Received(), (Commands{"mouse_move:0.11,0.14", "mouse_button_over:ok"}));
}

TEST_F(ScriptInterface, DrawnScreenShowsItsLabelsInTheFrame) {
    Run(R"(
        SetText(ui, "title", "AB")
        SetEditBoxText(ui, "name", "abc")
        UpdateInterfaceBuffers(ui)
        UpdateInterface(ui)
    )");
    // The frame dump must list both label captions, the edit box's with its caret.
    const std::string dump = host->DumpFrame(0.02f);
    EXPECT_NE(dump.find("text \"AB\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("text \"abc_\""), std::string::npos) << dump;
}

TEST_F(ScriptInterface, NullAndWrongHandles) {
    CPInterface& ui = Screen();
    // Each function returns nothing for a nil screen, the setters change nothing, and
    // GetTextPosition gives -1, -1.
    Run(R"(
        for _, f in ipairs({ActivateInterface, SilentActivateInterface, DeactivateInterface, UpdateInterface,
                            UpdateInterfaceBuffers, DeselectCurrentButton}) do
            assert(select('#', f(nil)) == 0)
        end
        SetWindowVisible(nil, "panel", false)
        SetWindowPosition(nil, "panel", 1, 2)
        SetWindowPositionShop(nil, "panel", 1, 2)
        SetWindowSize(nil, "panel", 1, 2)
        SetText(nil, "title", "x")
        SetTextString(nil, "title", "x")
        SetTextPosition(nil, "title", 1, 2)
        SetFont(nil, "title", "hud", "x")
        SetFontString(nil, "title", "hud", "x")
        SetCursor(nil, "cursor")
        local x, y = GetTextPosition(nil, "title")
        assert(x == -1 and y == -1)
    )");
    // Panel is still visible, which shows the nil-screen SetWindowVisible never reached ui.
    EXPECT_TRUE(ui.Windows.at("panel")->Visible);
    // A handle that is no screen is refused with the handle error.
    SetHandle("task", &task);
    const ScriptError error = RunFailing(R"(SetWindowVisible(task, "panel", false))");
    EXPECT_NE(error.Message.find("SetWindowVisible: stale or invalid handle"), std::string::npos) << error.Message;
}

}  // namespace
