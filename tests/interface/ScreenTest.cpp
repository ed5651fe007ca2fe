// Screens loaded from the test menu: windows, buttons, edit box, labels, cursor and light,
// their quads at two resolutions, the mesh rebuilt on show, hide and state change, and the
// hand-over to the renderer; empty and damaged files.
#include "InterfaceFixture.h"

#include "../Render/RenderFixture.h"

#include "interface/CPFontManager.h"
#include "interface/CPGameData.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using InterfaceFixtures::InterfaceTest;
using InterfaceFixtures::MeshOnTheNode;

// Returns the render object behind a label's node, found by name in Texts. A name that is absent
// makes at() throw, so a wrong name fails the test instead of reading nothing.
const CPRenderObject& LabelMesh(CPInterface& screen, const std::string& name) {
    return static_cast<const CPRenderObject&>(*screen.Texts.at(name).Object->RenderObject);
}

// The mesh a rebuild must make, written as plainly as it is said: every visible window of the
// order, its picture's four corners moved by its position, its six indices plus the base.
struct LiteralMesh {
    std::vector<CPVertex> Vertices;
    std::vector<uint16_t> Indices;
};

// Builds the expected mesh apart from UpdateBuffers, walking WindowOrder so quads come in draw
// order. Hidden windows add no vertices, so a later window's base does not count them.
LiteralMesh LiteralMeshOf(CPInterface& screen) {
    LiteralMesh literal;
    for (const CPtr<CPWindow>& window : screen.WindowOrder) {
        if (!window->Visible) {
            continue;
        }
        const auto base = static_cast<uint16_t>(literal.Vertices.size());
        const CPVertex* corners = window->Picture().Corners();
        const uint16_t* indices = window->Picture().CornerIndices();
        for (int v = 0; v < 4; ++v) {
            CPVertex vertex = corners[v];
            // Positions are summed as floats, the same rounding a rebuild must reproduce.
            vertex.Position.x += window->X;
            vertex.Position.y += window->Y;
            literal.Vertices.push_back(vertex);
        }
        for (int k = 0; k < 6; ++k) {
            // The sum is done in int and cast back, so an index of 0xFFFF plus base 4 wraps to 3.
            literal.Indices.push_back(static_cast<uint16_t>(indices[k] + base));
        }
    }
    return literal;
}

// The screen's mesh and its world copy hold the literal mesh, bit for bit.
void ExpectMeshIs(const CPInterface& screen, const LiteralMesh& literal) {
    const CPRenderObject& mesh = screen.GetMesh();
    ASSERT_EQ(mesh.Vertices.size(), literal.Vertices.size());
    ASSERT_EQ(mesh.WorldVertices.size(), literal.Vertices.size());
    ASSERT_EQ(mesh.Indices, literal.Indices);
    const size_t bytes = literal.Vertices.size() * sizeof(CPVertex);
    if (bytes != 0) {  // an empty vector's data may be null, which memcmp may not take
        EXPECT_EQ(std::memcmp(mesh.Vertices.data(), literal.Vertices.data(), bytes), 0);
        EXPECT_EQ(std::memcmp(mesh.WorldVertices.data(), literal.Vertices.data(), bytes), 0);
    }
}

// The menu is loaded under number 3, and each kind of entry is checked in its own container.
TEST_F(InterfaceTest, MenuEntriesLandInTheirContainers) {
    CPInterface& menu = Load("menu", 3);
    EXPECT_EQ(menu.GetTypeName(), "CPInterface - menu");
    EXPECT_EQ(menu.RenderKind, CPGameObject::RenderMesh);
    EXPECT_EQ(menu.ScriptObject, task.get());

    // WindowOrder keeps file order, and hidden windows such as hint and extra stay in it.
    std::vector<std::string> order;
    for (const CPtr<CPWindow>& w : menu.WindowOrder) {
        order.push_back(w->Name);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"back", "logo", "hint", "play", "quit", "extra"}));
    EXPECT_EQ(menu.Windows.size(), 6u);
    // The cursor goes to Cursors and to the screen's children, not to Windows.
    EXPECT_EQ(menu.Windows.count("cursor"), 0u);
    ASSERT_EQ(menu.Buttons.size(), 3u);
    EXPECT_EQ(menu.Buttons.front()->Name, "play");
    EXPECT_EQ(menu.Buttons.front()->GetTypeName(), "CPButton");
    EXPECT_FALSE(menu.Windows.at("hint")->Visible);
    EXPECT_FALSE(menu.Windows.at("extra")->Visible);

    ASSERT_TRUE(menu.GetMesh().Material);
    // The type is 203 under number 3 and 200 under number 0 below.
    EXPECT_EQ(menu.GetMesh().Material->Type, 203);
    ASSERT_TRUE(menu.LightOn);
    EXPECT_EQ(menu.Light.Direction.z, 1.0f);
    EXPECT_EQ(menu.Light.Diffuse.g, 0.5f);
    EXPECT_EQ(menu.Light.Specular.b, 0.25f);

    ASSERT_TRUE(menu.Cursor);
    EXPECT_EQ(menu.Cursors.at("cursor"), menu.Cursor);
    const std::vector<CPtr<CPGameObject>>& children = menu.GetChildren();
    EXPECT_TRUE(std::find(children.begin(), children.end(), menu.Cursor) != children.end());
    const auto& cursorMesh = static_cast<const CPRenderObject&>(*menu.Cursor->RenderObject);
    ASSERT_EQ(cursorMesh.Vertices.size(), 4u);
    // The cursor's quad is 32 by 32 from its node's origin, and its picture starts at u 480 of
    // 512.
    EXPECT_EQ(cursorMesh.Vertices[2].Position, D3DXVECTOR3(32.0f, 32.0f, 0.0f));
    EXPECT_FLOAT_EQ(cursorMesh.Vertices[0].U, 480.0f / 512.0f);
    EXPECT_EQ(cursorMesh.Material->Type, 205);
    EXPECT_EQ(menu.GetChildren().size(), 4u);  // edit box label, two labels, cursor

    // The same file under another number differs only in the material's type.
    CPInterface& again = Load("menu", 0);
    EXPECT_EQ(again.GetMesh().Material->Type, 200);
    EXPECT_EQ(again.Windows.size(), 6u);
}

// These are the expected values per screen size. From 1024 by 768 to 800 by 600, the logo moves
// 224 left and the hint 168 up, which is the screen's own shrink. The edit box moves 112, half of
// 224. Back's far corner equals the screen size.
struct Resolution {
    int w, h;
    float logoX, hintY, backW, backH, editX;
};

class InterfaceLayout : public InterfaceTest, public ::testing::WithParamInterface<Resolution> {};

TEST_P(InterfaceLayout, WindowsAnchoredAndStretched) {
    const Resolution r = GetParam();
    SetScreen(r.w, r.h);
    CPInterface& menu = Load("menu");

    const CPWindow& back = *menu.Windows.at("back");
    // Windows keep a half-pixel offset: back sits at -0.5 and the logo at y 19.5 at both sizes.
    EXPECT_EQ(back.X, -0.5f);
    EXPECT_EQ(back.Y, -0.5f);
    EXPECT_FLOAT_EQ(back.Corners()[2].Position.x, r.backW);
    EXPECT_NEAR(back.Corners()[2].Position.y, r.backH, 1e-3);
    // Back's texture rectangle stays the same while it is stretched.
    EXPECT_FLOAT_EQ(back.Corners()[2].U, 0.5f);
    EXPECT_FLOAT_EQ(back.Corners()[2].V, 0.75f);

    const CPWindow& logo = *menu.Windows.at("logo");
    EXPECT_FLOAT_EQ(logo.X, r.logoX);
    EXPECT_FLOAT_EQ(logo.Y, 19.5f);
    EXPECT_FLOAT_EQ(logo.Corners()[0].U, 0.5f);
    EXPECT_FLOAT_EQ(logo.Corners()[1].U, 0.5f + 100.0f / 512.0f);
    EXPECT_FLOAT_EQ(logo.Corners()[3].V, 50.0f / 256.0f);
    EXPECT_FLOAT_EQ(menu.Windows.at("hint")->Y, r.hintY);

    EXPECT_FLOAT_EQ(menu.Texts.at("name").X, r.editX);
    EXPECT_FLOAT_EQ(menu.Texts.at("name").Y, 300.5f);
    // Worked: 740.5 at height 768, and 740.5 − 768 + 600 = 572.5 at height 600.
    EXPECT_FLOAT_EQ(menu.Texts.at("help").Y, 740.5f - 768.0f + static_cast<float>(r.h));

    // Visible: back, logo, play, quit; the mesh holds them in file order at their positions.
    const CPRenderObject& mesh = menu.GetMesh();
    // Four visible windows give 16 vertices and 24 indices. Vertex 8 starts play, the third
    // visible window, and vertex 12 starts quit, whose indices carry base 12.
    ASSERT_EQ(mesh.Vertices.size(), 16u);
    ASSERT_EQ(mesh.Indices.size(), 24u);
    EXPECT_EQ(mesh.WorldVertices.size(), 16u);
    EXPECT_FLOAT_EQ(mesh.Vertices[4].Position.x, r.logoX);
    EXPECT_EQ(mesh.Vertices[8].Position, D3DXVECTOR3(99.5f, 99.5f, 0.0f));
    EXPECT_EQ(mesh.Vertices[14].Position, D3DXVECTOR3(99.5f + 128.0f, 149.5f + 32.0f, 0.0f));
    EXPECT_EQ((std::vector<uint16_t>(mesh.Indices.begin() + 18, mesh.Indices.end())),
              (std::vector<uint16_t>{12, 13, 14, 12, 14, 15}));
}

INSTANTIATE_TEST_SUITE_P(Screens, InterfaceLayout,
                         ::testing::Values(Resolution{1024, 768, 899.5f, 699.5f, 1024.0f, 768.0f, 300.5f},
                                           Resolution{800, 600, 675.5f, 531.5f, 800.0f, 600.0f, 188.5f}));

TEST_F(InterfaceTest, LabelsShowTheirTextsAndKeepThem) {
    CPInterface& menu = Load("menu");
    // "AB^aB": four glyphs, the fourth on the second line at the origin's x.
    const CPRenderObject& title = LabelMesh(menu, "title");
    ASSERT_EQ(title.Vertices.size(), 16u);
    // Worked: B starts 10 to the right of A, at 20.5. Vertex 8 starts the second line, 16 lower at
    // the origin's x of 10.5, and vertex 12 starts 7 to its right.
    EXPECT_EQ(title.Vertices[0].Position, D3DXVECTOR3(10.5f, 10.5f, 0.0f));
    EXPECT_EQ(title.Vertices[4].Position, D3DXVECTOR3(20.5f, 10.5f, 0.0f));
    EXPECT_EQ(title.Vertices[8].Position, D3DXVECTOR3(10.5f, 26.5f, 0.0f));
    EXPECT_EQ(title.Vertices[12].Position, D3DXVECTOR3(17.5f, 26.5f, 0.0f));
    EXPECT_EQ(menu.Texts.at("title").Text, "AB^aB");
    // The label uses the font's material, so it is batched in the font's block, not the screen's.
    EXPECT_EQ(title.Material, host->FontManager().FindFont("small")->Material);

    // A key missing from the table: an empty label, and the table gains the key.
    EXPECT_TRUE(LabelMesh(menu, "help").Vertices.empty());
    ASSERT_EQ(host->GameData().TextTable.count("help_line"), 1u);
    EXPECT_EQ(host->GameData().TextTable.at("help_line"), "");

    // The edit box shows the caret alone.
    const CPRenderObject& name = LabelMesh(menu, "name");
    // With empty text, the edit box mesh is one 8-wide quad.
    ASSERT_EQ(name.Vertices.size(), 4u);
    EXPECT_EQ(name.Vertices[1].Position.x - name.Vertices[0].Position.x, 8.0f);
    EXPECT_EQ(menu.EditBoxes.at("name")->MaxLength, 5);
    EXPECT_EQ(menu.EditBoxes.at("name")->Text, "");
}

TEST_F(InterfaceTest, ALabelSetToTheTextItShowsIsLaidOutAgainOnlyWhenItsFontOrOriginChanged) {
    CPInterface& menu = Load("menu");
    const CPTextEntry& title = menu.Texts.at("title");
    // Drawn once elsewhere (as SetFont does), then set to its own text: back at its origin.
    host->FontManager().BuildText(title.Object, 300.0f, 300.0f, "small", "AB^aB");
    EXPECT_EQ(LabelMesh(menu, "title").Vertices[0].Position.x, 300.0f);
    // This is the same text as the label holds, but the last layout used another origin, so it is
    // laid out again at its own origin.
    menu.SetLabelText("title", "AB^aB");
    EXPECT_EQ(LabelMesh(menu, "title").Vertices[0].Position, D3DXVECTOR3(10.5f, 10.5f, 0.0f));
    // The font reloaded under its name with a wider "A": the same text takes the new widths.
    WriteFile("small.fnt", "font.tga,256,128,16\n65,0,0,20\n66,12,0,10\n97,32,0,9\n");
    ASSERT_TRUE(host->FontManager().LoadFont("small"));
    // The font was replaced under the same name, so the unchanged text is laid out again: B moves
    // from 20.5 to 28.5.
    menu.SetLabelText("title", "AB^aB");
    EXPECT_EQ(LabelMesh(menu, "title").Vertices[4].Position.x, 28.5f);
    // Nothing changed this time, and the four glyph quads remain.
    menu.SetLabelText("title", "AB^aB");
    EXPECT_EQ(LabelMesh(menu, "title").Vertices.size(), 16u);
}

TEST_F(InterfaceTest, MissingFontGivesEmptyLabelAndInsertsNothing) {
    CPInterface& screen = Load("menu");
    // The entry is a copy, but its Object is the screen's label node, so BuildText on it changes
    // what LabelMesh sees.
    CPTextEntry label = screen.Texts.at("title");
    // An unknown font still returns true and leaves an empty mesh, and nothing is stored under
    // that name.
    EXPECT_TRUE(host->FontManager().BuildText(label.Object, 0.0f, 0.0f, "nosuchfont", "AB"));
    EXPECT_TRUE(LabelMesh(screen, "title").Vertices.empty());
    EXPECT_EQ(host->FontManager().Fonts.count("nosuchfont"), 0u);
    // Only mesh nodes carry text.
    label.Object->RenderKind = CPGameObject::RenderSprite;
    EXPECT_FALSE(host->FontManager().BuildText(label.Object, 0.0f, 0.0f, "small", "AB"));
    EXPECT_FALSE(host->FontManager().LoadFont("nosuchfont"));
}

TEST_F(InterfaceTest, DamagedFontFilesAreRefused) {
    WriteFile("broken.fnt", "\x01\x02\x03,abc\n");
    WriteFile("empty.fnt", "");
    // A file of unreadable fields and an empty file are both refused, and the refused name is not
    // stored.
    EXPECT_FALSE(host->FontManager().LoadFont("broken"));
    EXPECT_FALSE(host->FontManager().LoadFont("empty"));
    EXPECT_EQ(host->FontManager().Fonts.count("broken"), 0u);
}

TEST_F(InterfaceTest, AWindowListFindsTheWindowsOfTheScreenItIsAskedAbout) {
    CPInterface& menu = Load("menu");
    CPInterface& other = Load("menu");
    // Names are resolved on each call against the screen asked about, so two screens from one file
    // give different windows.
    CPWindowList list({"logo", "none", "hint", "later"});
    const std::vector<CPWindow*> found = list.On(menu);
    // An absent name gives null at its place, so the results stay aligned with the names.
    EXPECT_EQ(found, (std::vector<CPWindow*>{menu.FindWindow("logo"), nullptr, menu.FindWindow("hint"), nullptr}));
    EXPECT_EQ(list.On(other)[0], other.FindWindow("logo"));
    EXPECT_NE(list.On(other)[0], found[0]);
    // A window added later is found under its name.
    auto window = std::make_unique<CPWindow>(&menu);
    window->Init("later", 256.0f, 256.0f, 0.0f, 0.0f, 8.0f, 8.0f, 0.0f, 0.0f, 8.0f, 8.0f);
    CPWindow* later = window.get();
    menu.AddWindow(std::move(window));
    EXPECT_EQ(list.On(menu)[3], later);

    // The first count shown, the rest hidden; names the screen lacks are passed over.
    menu.FindWindow("hint")->SetVisible(true);
    // A count of 1 shows logo and hides hint and later, even though hint was just shown.
    list.ShowFirst(menu, 1);
    EXPECT_TRUE(menu.FindWindow("logo")->Visible);
    EXPECT_FALSE(menu.FindWindow("hint")->Visible);
    EXPECT_FALSE(later->Visible);
    list.ShowFirst(menu, 4);
    EXPECT_TRUE(menu.FindWindow("hint")->Visible);
    EXPECT_TRUE(later->Visible);
    // Every count, below zero and past the list's end included.
    const std::vector<CPWindow*> windows = list.On(menu);
    // Each count is tried from all hidden (0) and all shown (4). Window i is visible exactly when
    // i < count, so -3 and 0 hide everything and 5 shows everything. Cut to 32 bits, 2^40 would
    // become 0 and hide everything.
    for (const int64_t count : {int64_t{-3}, int64_t{0}, int64_t{1}, int64_t{2}, int64_t{3}, int64_t{4}, int64_t{5},
                                int64_t{1} << 40}) {
        for (const int64_t before : {int64_t{0}, int64_t{4}}) {
            list.ShowFirst(menu, before);
            list.ShowFirst(menu, count);
            for (size_t i = 0; i < windows.size(); ++i) {
                if (windows[i] != nullptr) {
                    EXPECT_EQ(windows[i]->Visible, static_cast<int64_t>(i) < count) << count << " after " << before;
                }
            }
        }
    }
}

TEST_F(InterfaceTest, BuffersFollowShowHideAndState) {
    CPInterface& menu = Load("menu");
    CPWindow& play = *menu.Windows.at("play");
    auto& button = static_cast<CPButton&>(play);

    // With play hidden, three quads remain (back, logo, quit), so quit's indices use base 8.
    play.SetVisible(false);
    menu.UpdateBuffers();
    EXPECT_EQ(menu.GetMesh().Vertices.size(), 12u);
    EXPECT_EQ((std::vector<uint16_t>(menu.GetMesh().Indices.begin() + 12, menu.GetMesh().Indices.end())),
              (std::vector<uint16_t>{8, 9, 10, 8, 10, 11}));

    menu.Windows.at("extra")->SetVisible(true);
    play.SetVisible(true);
    menu.UpdateBuffers();
    // Five visible quads now, extra included.
    EXPECT_EQ(menu.GetMesh().Vertices.size(), 20u);

    // The over picture at the button's own place.
    EXPECT_TRUE(button.OnMouseOver(100.0f, 100.0f));
    menu.UpdateBuffers();
    EXPECT_EQ(menu.GetMesh().Vertices[8].Position, D3DXVECTOR3(99.5f, 99.5f, 0.0f));
    EXPECT_FLOAT_EQ(menu.GetMesh().Vertices[8].V, 32.0f / 256.0f);
    // Showing play again returns it to state 0 and its normal picture at v 0.
    play.SetVisible(true);
    menu.UpdateBuffers();
    EXPECT_EQ(button.GetState(), 0);
    EXPECT_FLOAT_EQ(menu.GetMesh().Vertices[8].V, 0.0f);

    // Disabling rebuilds at once and the button is still drawn.
    button.OnMouseDown(0, 0.0f, 0.0f);
    EXPECT_EQ(button.GetState(), 2);
    button.SetEnabled(false);
    EXPECT_EQ(button.GetState(), 0);
    EXPECT_FALSE(button.Enabled);
    EXPECT_EQ(menu.GetMesh().Vertices.size(), 20u);

    // A moved button is drawn and hit where it is.
    button.X = 400.0f;
    button.Y = 10.0f;
    button.SetEnabled(true);
    EXPECT_TRUE(button.HitTest(401.0f, 11.0f));
    EXPECT_FALSE(button.HitTest(101.0f, 101.0f));
    EXPECT_EQ(menu.GetMesh().Vertices[8].Position, D3DXVECTOR3(400.0f, 10.0f, 0.0f));
}

TEST_F(InterfaceTest, HitTestBoundsAreInclusiveAndEmptyWindowsAreNeverHit) {
    CPInterface& screen = Load("none");
    CPWindow window(&screen);
    // A window at (100, 50), 64 by 32, with the half-pixel offset spans x 99.5 to 163.5 and y 49.5
    // to 81.5, both ends included. A zero width or height is never hit, even at its corner.
    window.LoadLine(ParseWindowLine("ok 100,50,64,32,0,0,64,32"), 64.0f, 32.0f);
    EXPECT_TRUE(window.HitTest(99.5f, 49.5f));
    EXPECT_TRUE(window.HitTest(163.5f, 81.5f));
    EXPECT_FALSE(window.HitTest(163.6f, 81.5f));
    CPWindow flat(&screen);
    flat.LoadLine(ParseWindowLine("flat 100,50,0,32,0,0,64,32"), 64.0f, 32.0f);
    EXPECT_FALSE(flat.HitTest(99.5f, 49.5f));
    CPWindow thin(&screen);
    thin.LoadLine(ParseWindowLine("thin 100,50,10,0,0,0,64,32"), 64.0f, 32.0f);
    EXPECT_FALSE(thin.HitTest(99.5f, 49.5f));
}

TEST_F(InterfaceTest, SubmitHandsLightAndTreeToTheRenderer) {
    CPInterface& menu = Load("menu");
    CPRender& render = host->Render();
    render.LightCount = 0;
    // Submit adds the screen's light only while LightCount is below MaxLights. Either way, the
    // mesh and the font block are batched.
    menu.Submit();
    EXPECT_EQ(render.LightCount, 1);
    EXPECT_EQ(render.Lights[0].Diffuse.g, 0.5f);
    CPRenderBatcher& batcher = host->StaticBatcher();
    EXPECT_EQ(batcher.FrameBlocks.count(menu.GetMesh().Material.Get()), 1u);
    EXPECT_EQ(batcher.FrameBlocks.count(host->FontManager().FindFont("small")->Material.Get()), 1u);
    // Ending the frame empties the blocks before the second submit.
    batcher.EndFrame();

    render.LightCount = CPRender::MaxLights;
    menu.Submit();
    EXPECT_EQ(render.LightCount, CPRender::MaxLights);
    EXPECT_EQ(batcher.FrameBlocks.count(menu.GetMesh().Material.Get()), 1u);
    // LightCount is set back to zero before the frame runs.
    render.LightCount = 0;
    EXPECT_TRUE(host->RunFrame(0.02f));
}

TEST_F(InterfaceTest, ASubmittedScreenIsDrawnInTheFrame) {
    // These 8 by 8 TGA files give the menu and font textures to draw. Clearing the cache and
    // reloading the font makes it pick up its texture.
    for (const char* name : {"menu.tga", "font.tga"}) {
        const RenderFixtures::Bytes tga = RenderFixtures::MakeTga(8, 8);
        scratch.Write(std::string("Data/Textures/") + name, std::string(tga.begin(), tga.end()));
    }
    HostFiles::ClearCache();
    ASSERT_TRUE(host->FontManager().LoadFont("small"));
    CPInterface& menu = Load("menu");
    menu.Submit();
    const std::string dump = host->DumpFrame(0.02f);
    // The light; the windows; the labels (16 for "AB^aB", 4 for the caret, none for the empty
    // one) in the font's block; the cursor in its own.
    EXPECT_NE(dump.find("SetLight 0 DIRECTIONAL"), std::string::npos) << dump;
    // The windows and the labels each appear as their own block of type 200.
    EXPECT_NE(dump.find("type 200 objects 1 vertices 16 indices 24"), std::string::npos) << dump;
    EXPECT_NE(dump.find("type 200 objects 3 vertices 20 indices 30"), std::string::npos) << dump;
    EXPECT_NE(dump.find("type 205 objects 1 vertices 4 indices 6"), std::string::npos) << dump;
}

TEST_F(InterfaceTest, MissingFileIsAnEmptyScreenThatDrawsNothing) {
    // A screen built directly and loaded from a name with no file has no material, no windows and
    // no script task, and the frame still runs after it is submitted.
    CPInterface screen;
    EXPECT_EQ(screen.RenderKind, CPGameObject::RenderMesh);
    screen.Load("nothing", 1);
    EXPECT_EQ(screen.GetTypeName(), "CPInterface - nothing");
    EXPECT_FALSE(screen.GetMesh().Material);
    EXPECT_TRUE(screen.WindowOrder.empty());
    EXPECT_TRUE(screen.GetMesh().Vertices.empty());
    EXPECT_EQ(screen.ScriptObject, nullptr);
    screen.Submit();
    EXPECT_TRUE(host->RunFrame(0.02f));
}

TEST_F(InterfaceTest, DamagedFilesLoadWithoutHarm) {
    // Each case is garbage or a menu with overflowing, NaN, negative, missing or repeated fields.
    // Each is loaded, activated, clicked, navigated, submitted and drawn, and the frame must still
    // run.
    const std::string cases[] = {
        std::string("\0\0\0\xff\xfe", 5),
        "o\n",
        "o\nt.tga,1e39,-0\nl,on,nan,inf,1e39\nbutton\n",
        "o\nt.tga,0,0\nl\nwindow\nwindow\nwindow\nwindow\n",
        "o\nt.tga,64,64\nl\nwindow\nw 1e38,1e38,1e38,1e38,1e38,1e38,1e38,1e38,true,stretch\ntextedit\ne 1,1,small,-5\n"
        "textedit\nf 1,1,nosuch,99999999999,lu,\"A^B\"\ntext\n\ntext\nt small,1,2,\n",
        "o\nt.tga,64,64\nl\nwindow\ncursor\nwindow\ncursor 1,2,3,4,5,6,7,8,false\n",
    };
    int n = 0;
    for (const std::string& text : cases) {
        SCOPED_TRACE(n);
        const std::string name = "bad" + std::to_string(n++);
        // Each file is written as its name plus 1024 and loaded by the bare name, as menu1024.int
        // is loaded as "menu" at this width.
        WriteFile(name + "1024.int", text);
        CPInterface& screen = Load(name);
        screen.Activate(450);
        host->Mouse().MoveTo(1.0f, 1.0f);
        host->Mouse().Click(0);
        CPInterface::MenuRight();
        screen.Submit();
        EXPECT_TRUE(host->RunFrame(0.02f));
        screen.Deactivate();
    }
}

TEST_F(InterfaceTest, SameNamedWindowsAreBothDrawnAndTheLaterIsFoundByName) {
    WriteFile("twice1024.int", "o\nt.tga,64,64\nl,off\nwindow\nw 0,0,8,8,0,0,8,8\nwindow\nw 20,0,8,8,0,0,8,8\n"
                               "window\ncursor 5,5,4,4,0,0,4,4,false\n");
    CPInterface& screen = Load("twice");
    // Both windows named w are in WindowOrder and drawn (8 vertices). The map keeps the later one,
    // at 20 − 0.5 = 19.5.
    EXPECT_EQ(screen.WindowOrder.size(), 2u);
    EXPECT_EQ(screen.Windows.size(), 1u);
    EXPECT_EQ(screen.Windows.at("w")->X, 19.5f);
    EXPECT_EQ(screen.GetMesh().Vertices.size(), 8u);
    ASSERT_TRUE(screen.Cursor);
    // The cursor is visible even with the false field in its line, and its node stays at the
    // origin.
    EXPECT_TRUE(screen.Cursor->Visible);
    EXPECT_EQ(screen.Cursor->GetPosition(), D3DXVECTOR3(0.0f, 0.0f, 0.0f));
}

// The rebuilt mesh is, bit for bit, the visible windows' quads moved by their positions: x and
// y summed as floats, every other field (a -0 depth, a NaN normal, colours) as it was, indices
// plus the quad's base wrapping at 16 bits; the world copy equals it. Screens of every length
// around the scan's steps of four, under several visibility patterns, rebuilt twice.
TEST_F(InterfaceTest, RebuiltMeshIsTheVisibleQuadsMovedBitForBit) {
    // A pattern decides visibility by a window's place in WindowOrder.
    struct Pattern {
        const char* name;
        bool (*visible)(size_t);
    };
    const Pattern patterns[] = {
        {"all", [](size_t) { return true; }},
        {"none", [](size_t) { return false; }},
        {"every other", [](size_t i) { return i % 2 == 0; }},
        {"every third missing", [](size_t i) { return i % 3 != 2; }},
    };
    // Counts around multiples of four cover empty, short, exact and left-over runs.
    for (const size_t count : {0u, 1u, 3u, 4u, 5u, 8u, 9u, 13u}) {
        CPInterface screen;
        for (size_t i = 0; i < count; ++i) {
            auto window = std::make_unique<CPWindow>(&screen);
            // Widths grow with i, so no two quads are alike.
            window->Init(std::string(1, static_cast<char>('a' + i)), 256.0f, 256.0f, 0.0f, 0.0f, 8.0f + i, 4.0f, 1.0f, 2.0f, 8.0f, 8.0f);
            window->X = 0.1f * static_cast<float>(i) - 3.0f;
            window->Y = 1e7f + static_cast<float>(i);  // sums that round
            CPVertex corners[4];
            std::copy(window->Corners(), window->Corners() + 4, corners);
            for (int v = 0; v < 4; ++v) {
                CPVertex& vertex = corners[v];
                vertex.Position.x += 0.3f * static_cast<float>(v);
                // Depths alternate between -0 and 0.25, so a rebuild that wrote +0 would differ in
                // bits.
                vertex.Position.z = (i + v) % 2 == 0 ? -0.0f : 0.25f;
                const uint32_t nan = 0x7FA00000u + static_cast<uint32_t>(i * 4 + v);  // signalling, with a payload
                std::memcpy(&vertex.Normal.x, &nan, sizeof(nan));
                vertex.Diffuse = 0xFF000000u + static_cast<uint32_t>(i);
                vertex.Specular = 0x80000001u;
                vertex.V2 = -0.0f;
            }
            window->SetCorners(corners);
            // The first index wraps past the base.
            window->SetIndices({0xFFFFu, 1, 2, 0, 2, static_cast<uint16_t>(i)});
            screen.AddWindow(std::move(window));
        }
        for (const Pattern& pattern : patterns) {
            SCOPED_TRACE(std::to_string(count) + " windows, " + pattern.name);
            size_t i = 0;
            for (const CPtr<CPWindow>& window : screen.WindowOrder) {
                window->SetVisible(pattern.visible(i++));
            }
            const LiteralMesh literal = LiteralMeshOf(screen);
            // The second rebuild of an unchanged screen must give the same bits as the first.
            for (int pass = 0; pass < 2; ++pass) {
                screen.UpdateBuffers();
                ExpectMeshIs(screen, literal);
            }
        }
    }
}

// A rebuild leaves a mesh that already shows the windows as they are, and follows every change
// a window, the screen or the mesh can go through: each change below, made after a rebuild,
// is in the next one, bit for bit as a rebuild from nothing makes it.
TEST_F(InterfaceTest, ARebuildFollowsEveryChangeSinceTheLastOne) {
    // Each change is made on a fresh menu after one rebuild. The expected mesh is then taken from
    // the windows as they stand and compared after the next rebuild.
    struct Change {
        const char* name;
        void (*apply)(CPInterface& menu, CPInterface& other);
    };
    const Change changes[] = {
        {"nothing", [](CPInterface&, CPInterface&) {}},
        {"a window hidden and another shown",
         [](CPInterface& menu, CPInterface&) {
             menu.Windows.at("logo")->SetVisible(false);
             menu.Windows.at("extra")->SetVisible(true);
         }},
        {"a flag written directly", [](CPInterface& menu, CPInterface&) { menu.Windows.at("hint")->Visible = true; }},
        {"a window moved", [](CPInterface& menu, CPInterface&) { menu.Windows.at("logo")->X += 1.0f; }},
        {"a position of -0 for 0",
         [](CPInterface& menu, CPInterface&) {
             // First rebuilt at +0, then set to -0, which compares equal as a float but differs in
             // bits. The expected mesh sums it the same way the rebuild must.
             menu.Windows.at("back")->X = 0.0f;
             menu.UpdateBuffers();
             menu.Windows.at("back")->X = -0.0f;
         }},
        {"a button's state", [](CPInterface& menu, CPInterface&) { static_cast<CPButton&>(*menu.Windows.at("play")).SetState(1); }},
        {"a quad set", [](CPInterface& menu, CPInterface&) { menu.Windows.at("logo")->SetQuad(5, 6, 0.1f, 0.2f, 0.3f, 0.4f); }},
        {"a quad resized", [](CPInterface& menu, CPInterface&) { menu.Windows.at("back")->SetSize(7.0f, 9.0f); }},
        {"a button's pictures resized",
         [](CPInterface& menu, CPInterface&) { menu.Windows.at("quit")->SetSize(3.0f, 4.0f); }},
        {"a colour set", [](CPInterface& menu, CPInterface&) { menu.Windows.at("logo")->SetColor(0x12345678u); }},
        {"corners and indices set",
         [](CPInterface& menu, CPInterface&) {
             CPWindow& logo = *menu.Windows.at("logo");
             CPVertex corners[4];
             std::copy(logo.Corners(), logo.Corners() + 4, corners);
             corners[2].Diffuse = 0x12345678u;
             logo.SetCorners(corners);
             logo.SetIndices({0, 1, 2, 0, 1, 3});
         }},
        {"a window added", [](CPInterface& menu, CPInterface&) {
             auto late = std::make_unique<CPWindow>(&menu);
             late->Init("late", 256.0f, 256.0f, 3.0f, 4.0f, 8.0f, 8.0f, 0.0f, 0.0f, 8.0f, 8.0f);
             menu.AddWindow(std::move(late));
         }},
        {"a window of another screen, its quad set",
         [](CPInterface& menu, CPInterface& other) {
             // This window belongs to other but is added to menu. Its quad is changed after a
             // rebuild, and menu's next rebuild must show that change.
             auto guest = std::make_unique<CPWindow>(&other);
             guest->Init("guest", 256.0f, 256.0f, 3.0f, 4.0f, 8.0f, 8.0f, 0.0f, 0.0f, 8.0f, 8.0f);
             CPWindow* raw = guest.get();
             menu.AddWindow(std::move(guest));
             menu.UpdateBuffers();
             raw->SetQuad(1.0f, 2.0f, 0.0f, 0.0f, 1.0f, 1.0f);
         }},
        {"the mesh emptied", [](CPInterface& menu, CPInterface&) { MeshOnTheNode(menu).Vertices.clear(); }},
        {"the index list cut", [](CPInterface& menu, CPInterface&) { MeshOnTheNode(menu).Indices.pop_back(); }},
        {"the world copy moved with the screen",
         [](CPInterface& menu, CPInterface&) {
             // The screen is moved and its world copy recomputed behind its back. After the
             // rebuild, the world copy must again equal the plain vertices.
             menu.SetPosition(D3DXVECTOR3(10.0f, 20.0f, 0.0f));
             menu.UpdateTransform();
             MeshOnTheNode(menu).TransformToWorld();
         }},
        {"the mesh's vertices baked in place",
         [](CPInterface& menu, CPInterface&) {
             // The mesh scales its own vertices in place, a change the windows never see.
             D3DXMATRIX scale;
             D3DXMatrixScaling(&scale, 2.0f, 2.0f, 1.0f);
             MeshOnTheNode(menu).TransformVertices(scale);
         }},
        {"a vertex of the mesh set in place",
         [](CPInterface& menu, CPInterface&) { MeshOnTheNode(menu).SetVertexDiffuse(1, 0x01020304u); }},
        {"the lists swapped with another screen's",
         [](CPInterface& menu, CPInterface& other) {
             // other has no windows, so its rebuilt list is empty, and the swap leaves menu with
             // no vertices.
             other.UpdateBuffers();
             std::swap(MeshOnTheNode(menu).Vertices, MeshOnTheNode(other).Vertices);
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        CPInterface& menu = Load("menu");
        // A second screen that lives only for this change, used by the changes that involve two
        // screens.
        CPInterface other;
        menu.UpdateBuffers();
        ExpectMeshIs(menu, LiteralMeshOf(menu));
        change.apply(menu, other);
        const LiteralMesh literal = LiteralMeshOf(menu);
        menu.UpdateBuffers();
        ExpectMeshIs(menu, literal);
    }
}

// Lookups and the mesh follow windows added after the screen was already searched and drawn.
TEST_F(InterfaceTest, WindowsAddedLaterAreFoundAndDrawn) {
    // Window lookups before and after appending windows, one under a new name and one under an
    // existing name.
    CPInterface& screen = Load("menu");
    ASSERT_NE(screen.FindWindow("logo"), nullptr);
    EXPECT_EQ(screen.FindWindow("late"), nullptr);
    // An empty name finds nothing.
    EXPECT_EQ(screen.FindWindow(""), nullptr);
    screen.UpdateBuffers();
    const size_t drawn = screen.GetMesh().Vertices.size();

    for (const char* name : {"late", "logo"}) {
        auto window = std::make_unique<CPWindow>(&screen);
        window->Init(name, 256.0f, 256.0f, 300.0f, 40.0f, 8.0f, 8.0f, 0.0f, 0.0f, 8.0f, 8.0f);
        screen.AddWindow(std::move(window));
    }
    const CPWindow* late = screen.FindWindow("late");
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late, std::prev(screen.WindowOrder.end(), 2)->Get());
    EXPECT_EQ(screen.FindWindow("logo"), screen.WindowOrder.back().Get());  // the later of the name
    screen.UpdateBuffers();
    // Two visible 8 by 8 windows add 8 vertices, and the first new quad starts where the old mesh
    // ended.
    ASSERT_EQ(screen.GetMesh().Vertices.size(), drawn + 8);
    EXPECT_EQ(screen.GetMesh().WorldVertices.size(), drawn + 8);
    EXPECT_EQ(screen.GetMesh().Vertices[drawn].Position.x, late->X);
}

TEST_F(InterfaceTest, DestroyedScreensLeaveTheList) {
    // Interfaces lists the live screens: loading adds this one at the back, and destroying it
    // removes it.
    const size_t before = CPInterface::Interfaces.size();
    {
        CPInterface screen;
        screen.Load("menu", 0);
        EXPECT_EQ(CPInterface::Interfaces.size(), before + 1);
        EXPECT_EQ(CPInterface::Interfaces.back(), &screen);
    }
    EXPECT_EQ(CPInterface::Interfaces.size(), before);
    // The mouse move then goes over a list that no longer holds the destroyed screen.
    CPInterface::OnMouseMove(10.0f, 10.0f);
}

}  // namespace
