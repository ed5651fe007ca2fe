// An interface screen of 200 windows and 20 labels of 40 characters, and the layout of 10 000
// characters of text, each against a plain program doing the same work with its own records:
//
// - BM_TextLayout: the glyph quads of a text with line breaks ("^") and the font's advances,
//   written in place into vectors that keep their room.
// - BM_ScreenRebuild/changed: every iteration one window's quad is resized and every label's
//   text changes, so the mesh (and its world copy) and every label are written again.
// - BM_ScreenRebuild/unchanged: nothing changes; both sides find that out (the shown windows'
//   pictures, edit counts and positions against the last rebuild's, the labels' texts, fonts
//   and origins against what they show) and write nothing.
//
// Both sides' output is compared byte for byte before and after the run.
#include "BaselineRatio.h"

#include "interface/CPFontManager.h"
#include "interface/CPInterface.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int Windows = 200;
constexpr int Labels = 20;
constexpr int LabelLength = 40;

FontMetrics BenchFont() {
    FontMetrics font;
    font.LineHeight = 16.0f;
    for (int c = 0; c < 256; ++c) {
        font.Advances[c] = 8.0f + static_cast<float>(c % 5);
        font.GlyphRects[c] = {static_cast<float>(c % 16) / 16.0f, static_cast<float>(c / 16) / 16.0f,
                              static_cast<float>(c % 16 + 1) / 16.0f, static_cast<float>(c / 16 + 1) / 16.0f};
    }
    return font;
}

std::string BenchText(int length) {
    std::string text;
    for (int i = 0; i < length; ++i) {
        text += (i % 61 == 60) ? '^' : static_cast<char>('A' + i % 26);
    }
    return text;
}

// ---- The plain program: its own vertex, font, windows and labels. ----

struct PlainVertex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t diffuse, specular;
    float u, v, u2, v2;
};
static_assert(sizeof(PlainVertex) == 48, "the plain vertex is the device's 48 bytes");

struct PlainFont {
    struct Rect {
        float left, top, right, bottom;
    };
    float lineHeight = 0.0f;
    float advance[256] = {};
    Rect rect[256] = {};
};

PlainFont PlainFontOf(const FontMetrics& metrics) {
    PlainFont font;
    font.lineHeight = metrics.LineHeight;
    for (int c = 0; c < 256; ++c) {
        font.advance[c] = metrics.Advances[c];
        const FontMetrics::Rect& r = metrics.GlyphRects[c];
        font.rect[c] = {r.Left, r.Top, r.Right, r.Bottom};
    }
    return font;
}

constexpr size_t PlainMaxQuads = 16384;  // 16-bit indices

PlainVertex Flat(float x, float y, float u, float v) {
    return PlainVertex{x, y, 0.0f, 0.0f, 0.0f, 0.0f, 0xFFFFFFFFu, 0u, u, v, 0.0f, 0.0f};
}

// Appends the glyph quads of text at (x, y): each byte one quad as wide as its advance, the
// pen moving by the advance less 2; "^" starts the next line at x. The lists are sized for
// the longest outcome, written through pointers and cut to what was written.
void PlainLayout(const PlainFont& font, float x, float y, const std::string& text, std::vector<PlainVertex>& vertices,
                 std::vector<uint16_t>& indices) {
    const size_t firstVertex = vertices.size();
    const size_t firstIndex = indices.size();
    const size_t room = std::min(text.size(), PlainMaxQuads);
    vertices.resize(firstVertex + room * 4);
    indices.resize(firstIndex + room * 6);
    PlainVertex* v = vertices.data() + firstVertex;
    uint16_t* i = indices.data() + firstIndex;
    float pen = x;
    float top = y;
    size_t quads = 0;
    for (const char ch : text) {
        if (ch == '^') {
            top += font.lineHeight;
            pen = x;
            continue;
        }
        if (quads == room) {
            break;
        }
        const auto c = static_cast<unsigned char>(ch);
        const PlainFont::Rect& r = font.rect[c];
        const float right = pen + font.advance[c];
        const float bottom = top + font.lineHeight;
        v[0] = Flat(pen, top, r.left, r.top);
        v[1] = Flat(right, top, r.right, r.top);
        v[2] = Flat(right, bottom, r.right, r.bottom);
        v[3] = Flat(pen, bottom, r.left, r.bottom);
        const auto base = static_cast<uint16_t>(quads * 4);
        i[0] = base;
        i[1] = static_cast<uint16_t>(base + 1);
        i[2] = static_cast<uint16_t>(base + 2);
        i[3] = base;
        i[4] = static_cast<uint16_t>(base + 2);
        i[5] = static_cast<uint16_t>(base + 3);
        v += 4;
        i += 6;
        pen += font.advance[c] - 2.0f;
        ++quads;
    }
    vertices.resize(firstVertex + quads * 4);
    indices.resize(firstIndex + quads * 6);
}

struct PlainWindow {
    float x = 0.0f;
    float y = 0.0f;
    bool visible = true;
    uint64_t edits = 0;  // changes of the quad
    PlainVertex quad[4] = {};
    uint16_t index[6] = {0, 1, 2, 0, 2, 3};

    void SetSize(float w, float h) {
        quad[1].x = w;
        quad[2].x = w;
        quad[2].y = h;
        quad[3].y = h;
        ++edits;
    }
};

struct PlainLabel {
    const PlainFont* font = nullptr;
    float x = 0.0f;
    float y = 0.0f;
    std::string text;
    // What the lists show.
    const PlainFont* drawnFont = nullptr;
    float drawnX = 0.0f;
    float drawnY = 0.0f;
    std::string drawnText;
    bool drawn = false;
    std::vector<PlainVertex> vertices;
    std::vector<PlainVertex> world;
    std::vector<uint16_t> indices;

    void Draw() {
        if (drawn && drawnFont == font && drawnX == x && drawnY == y && drawnText == text) {
            return;
        }
        vertices.clear();
        indices.clear();
        PlainLayout(*font, x, y, text, vertices, indices);
        world = vertices;
        drawnFont = font;
        drawnX = x;
        drawnY = y;
        drawnText = text;
        drawn = true;
    }
};

// The visible windows' quads at their positions, and the same again as the world copy; left
// alone when the same pictures, unedited, show at the same places as last time.
struct PlainScreen {
    struct Shown {
        const PlainWindow* window;
        float x;
        float y;
        uint64_t edits;
    };
    std::vector<PlainWindow> windows;
    std::vector<Shown> shown;
    std::vector<Shown> last;
    bool built = false;
    std::vector<PlainVertex> vertices;
    std::vector<PlainVertex> world;
    std::vector<uint16_t> indices;

    void Rebuild() {
        shown.clear();
        for (const PlainWindow& w : windows) {
            if (w.visible && shown.size() < PlainMaxQuads) {
                shown.push_back({&w, w.x, w.y, w.edits});
            }
        }
        if (built && shown.size() == last.size() &&
            (shown.empty() || std::memcmp(shown.data(), last.data(), shown.size() * sizeof(Shown)) == 0)) {
            return;
        }
        std::swap(shown, last);
        built = true;
        const size_t quads = last.size();
        vertices.resize(quads * 4);
        world.resize(quads * 4);
        indices.resize(quads * 6);
        PlainVertex* v = vertices.data();
        PlainVertex* w = world.data();
        uint16_t* i = indices.data();
        for (size_t k = 0; k < quads; ++k) {
            const Shown& s = last[k];
            for (int c = 0; c < 4; ++c) {
                PlainVertex corner = s.window->quad[c];
                corner.x += s.x;
                corner.y += s.y;
                v[c] = corner;
                w[c] = corner;
            }
            for (int c = 0; c < 6; ++c) {
                i[c] = static_cast<uint16_t>(s.window->index[c] + k * 4);
            }
            v += 4;
            w += 4;
            i += 6;
        }
    }
};

template <class A, class B>
bool SameBytes(const std::vector<A>& a, const std::vector<B>& b) {
    static_assert(sizeof(A) == sizeof(B), "compared element by element");
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(A)) == 0);
}

// ---- The screen of both sides. ----

class BenchScreen {
public:
    BenchScreen() {
        CPFontManager::Instance = &fonts;
        font.Metrics = BenchFont();
        fonts.AddFont("bench", CPtr<CPFont>(&font));
        plainFont = PlainFontOf(font.Metrics);
        screen = std::make_unique<CPInterface>();
        for (int i = 0; i < Windows; ++i) {
            auto window = std::make_unique<CPWindow>(screen.get());
            std::string name = "w";  // appended: GCC 12 warns falsely on "literal" + std::string
            name += std::to_string(i);
            window->Init(name, 1024.0f, 1024.0f, static_cast<float>(i % 20) * 50.0f,
                         static_cast<float>(i / 20) * 70.0f, 48.0f, 64.0f, static_cast<float>(i % 7) * 16.0f,
                         0.0f, 48.0f, 64.0f);
            windows.push_back(window.get());
            screen->AddWindow(std::move(window));
        }
        // The plain windows are the engine's as they were loaded: the same quads, the same places.
        for (const CPWindow* window : windows) {
            PlainWindow plain;
            plain.x = window->X;
            plain.y = window->Y;
            plain.visible = window->Visible;
            std::memcpy(plain.quad, window->Corners(), sizeof(plain.quad));
            std::memcpy(plain.index, window->CornerIndices(), sizeof(plain.index));
            plainScreen.windows.push_back(plain);
        }
        for (int i = 0; i < Labels; ++i) {
            CPTextEntry label;
            label.Object = screen->MakeTextNode();
            label.Font = "bench";
            label.X = 10.5f;
            label.Y = 20.5f * static_cast<float>(i);
            label.Text = BenchText(LabelLength);
            screen->AddChild(label.Object);
            labels.push_back(label);
            PlainLabel plain;
            plain.font = &plainFont;
            plain.x = label.X;
            plain.y = label.Y;
            plain.text = label.Text;
            plainLabels.push_back(plain);
        }
    }
    ~BenchScreen() {
        labels.clear();
        screen.reset();
        fonts.AddFont("bench", CPtr<CPFont>());
        CPFontManager::Instance = nullptr;
    }

    // One window's quad resized and every label's first character changed, on each side.
    void ChangeEngine() {
        const bool wide = engineEdits++ % 2 == 0;
        windows[static_cast<size_t>(engineEdits % Windows)]->SetSize(wide ? 40.0f : 48.0f, wide ? 60.0f : 64.0f);
        for (CPTextEntry& label : labels) {
            label.Text[0] = label.Text[0] == 'A' ? 'B' : 'A';
        }
    }
    void ChangePlain() {
        const bool wide = plainEdits++ % 2 == 0;
        plainScreen.windows[static_cast<size_t>(plainEdits % Windows)].SetSize(wide ? 40.0f : 48.0f,
                                                                                wide ? 60.0f : 64.0f);
        for (PlainLabel& label : plainLabels) {
            label.text[0] = label.text[0] == 'A' ? 'B' : 'A';
        }
    }

    void DrawEngine() {
        screen->UpdateBuffers();
        for (const CPTextEntry& label : labels) {
            fonts.BuildTextOn(label.Object.Get(), label.X, label.Y, label.Font, label.Text);
        }
        benchmark::DoNotOptimize(screen->GetMesh().Vertices.data());
    }
    void DrawPlain() {
        plainScreen.Rebuild();
        for (PlainLabel& label : plainLabels) {
            label.Draw();
        }
        benchmark::DoNotOptimize(plainScreen.vertices.data());
    }

    bool SameOutput() const {
        const CPRenderObject& mesh = screen->GetMesh();
        if (!SameBytes(mesh.Vertices, plainScreen.vertices) || !SameBytes(mesh.WorldVertices, plainScreen.world) ||
            !SameBytes(mesh.Indices, plainScreen.indices)) {
            return false;
        }
        for (size_t i = 0; i < labels.size(); ++i) {
            const auto& text = static_cast<const CPRenderObject&>(*labels[i].Object->RenderObject);
            const PlainLabel& plain = plainLabels[i];
            if (!SameBytes(text.Vertices, plain.vertices) || !SameBytes(text.WorldVertices, plain.world) ||
                !SameBytes(text.Indices, plain.indices)) {
                return false;
            }
        }
        return true;
    }

private:
    CPFontManager fonts;
    CPFont font;
    PlainFont plainFont;
    std::unique_ptr<CPInterface> screen;
    std::vector<CPWindow*> windows;
    std::vector<CPTextEntry> labels;
    PlainScreen plainScreen;
    std::vector<PlainLabel> plainLabels;
    int64_t engineEdits = 0;
    int64_t plainEdits = 0;
};

void BM_ScreenRebuild(benchmark::State& state) {
    const bool changed = state.range(0) != 0;
    state.SetLabel(changed ? "changed" : "unchanged");
    BenchScreen bench;
    bench.DrawEngine();
    bench.DrawPlain();
    if (!bench.SameOutput()) {
        state.SkipWithError("the plain screen differs from the engine's");
        return;
    }
    RunAgainstBaseline(
        state,
        [&] {
            if (changed) {
                bench.ChangeEngine();
            }
            bench.DrawEngine();
        },
        [&] {
            if (changed) {
                bench.ChangePlain();
            }
            bench.DrawPlain();
        });
    if (!bench.SameOutput()) {
        state.SkipWithError("the plain screen differs from the engine's after the run");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (Windows + Labels * LabelLength));
}
BENCHMARK(BM_ScreenRebuild)->ArgName("changed")->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_TextLayout(benchmark::State& state) {
    const FontMetrics font = BenchFont();
    const PlainFont plainFont = PlainFontOf(font);
    const std::string text = BenchText(10000);
    std::vector<CPVertex> vertices;
    std::vector<uint16_t> indices;
    std::vector<PlainVertex> plainVertices;
    std::vector<uint16_t> plainIndices;
    vertices.reserve(40000);
    indices.reserve(60000);
    plainVertices.reserve(40000);
    plainIndices.reserve(60000);
    const auto engine = [&] {
        vertices.clear();
        indices.clear();
        LayoutText(font, 10.5f, 10.5f, text, vertices, indices);
        benchmark::DoNotOptimize(vertices.data());
    };
    const auto plain = [&] {
        plainVertices.clear();
        plainIndices.clear();
        PlainLayout(plainFont, 10.5f, 10.5f, text, plainVertices, plainIndices);
        benchmark::DoNotOptimize(plainVertices.data());
    };
    engine();
    plain();
    if (!SameBytes(vertices, plainVertices) || !SameBytes(indices, plainIndices)) {
        state.SkipWithError("the plain layout differs from the engine's");
        return;
    }
    RunAgainstBaseline(state, engine, plain);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 10000);
}
BENCHMARK(BM_TextLayout)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
