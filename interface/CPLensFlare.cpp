/*
 * Builds a lens flare as an interface screen whose windows are the flare pieces, one quad each,
 * read from a ".int" file. Each Submit fades Alpha in or out by elapsed time, depending on
 * LightVisible. It then spreads the pieces along the line from the light position through the
 * screen centre, rebuilds the mesh and submits as a screen does. Pieces are placed only after
 * SetLightPosition has been called.
 */
#include "interface/CPLensFlare.h"

#include "Render/CPMaterialManager.h"
#include "core/CPFileReader.h"
#include "core/CPLog.h"
#include "core/ShownText.h"
#include "core/ConfigVars.h"
#include "platform/win32/Clock.h"

#include <algorithm>
#include <new>

CPLensFlare::CPLensFlare() = default;

CPLensFlare::~CPLensFlare() = default;

void CPLensFlare::SetLightPosition(int32_t x, int32_t y) {
    LightX = x;
    LightY = y;
    LightPositionSet = true;
}

// Any read or parse failure leaves lines empty, and Build then makes an empty mesh.
void CPLensFlare::Load(const std::string& name, int number) {
    RenderKind = RenderMesh;
    TransformUpdated = true;
    ScriptObject = nullptr;

    std::vector<FlareLine> lines;
    const std::string path = "Data\\Interface\\" + name + ".int";
    CPFileReader reader(path, false, FileBound::Text);
    if (SUCCEEDED(reader.Load())) {
        try {
            ParseFlareFile(reinterpret_cast<const char*>(reader.GetData()), reader.GetLength(), lines);
        } catch (const std::bad_alloc&) {
            lines.clear();
            CPLog::GetInstance().Write(0, "Lens flare %s: %s is too large to hold in memory\n", ShownText(name).c_str(),
                                       path.c_str());
        }
    } else if (!reader.NotFound()) {
        CPLog::GetInstance().Write(0, "Lens flare %s: %s %s\n", ShownText(name).c_str(), path.c_str(),
                                   reader.LoadProblem().c_str());
    }
    Build(lines, number);
}

void CPLensFlare::Build(std::vector<FlareLine> lines, int number) {
    // The cap keeps one window per line within what UpdateBuffers draws.
    if (lines.size() > static_cast<size_t>(MaxInterfaceQuads)) {
        lines.resize(MaxInterfaceQuads);
    }

    const float w = static_cast<float>(Cfg::screenWidth);
    const float h = static_cast<float>(Cfg::screenHeight);
    // At 1024 x 768 both factors are 2.4: one texel becomes 2.4 pixels.
    const float fx = w * 0.00234375f;
    const float fy = h * 0.003125f;
    for (const FlareLine& line : lines) {
        FlareElement e;
        e.Texture = line.Texture;
        e.LinePosition = line.LinePosition;
        e.ScaleX = line.ScaleX;
        e.ScaleY = line.ScaleY;
        e.Color = line.Color;
        // Sizes scale with the screen. At 1024 wide, W = 10 gives 1024 * 10 * 0.00234375 = 24
        // pixels.
        e.Width = TruncateToInt(w * static_cast<float>(line.W) * 0.00234375f);
        e.Height = TruncateToInt(static_cast<float>(line.H) * h * 0.003125f);
        e.U = TruncateToInt(static_cast<float>(line.U) * fx);
        e.V = TruncateToInt(static_cast<float>(line.V) * fy);
        Flares.push_back(e);
    }
    if (Flares.empty()) {
        UpdateBuffers();
        return;
    }

    if (CPMaterialManager* materials = GetMaterialManager(); materials != nullptr) {
        // Every piece shares the first line's texture.
        SetMeshMaterial(materials->GetMaterial("lensflare.fx", {Flares.front().Texture}, MaterialType(number)));
    }

    for (size_t i = 0; i < Flares.size(); ++i) {
        FlareElement& e = Flares[i];
        // Size and texture offset are scaled by the piece's own scale. Width 24 with ScaleX 0.5
        // gives a = 12 and HalfWidth = 6, which is used to centre the piece.
        const int32_t a = TruncateToInt(static_cast<double>(e.Width) * e.ScaleX);
        const int32_t b = TruncateToInt(static_cast<double>(e.Height) * e.ScaleY);
        const int32_t c = TruncateToInt(static_cast<double>(e.U) * e.ScaleX);
        const int32_t d = TruncateToInt(static_cast<double>(e.V) * e.ScaleY);
        e.HalfWidth = a / 2;
        e.HalfHeight = b / 2;
        auto window = std::make_unique<CPWindow>(this);
        window->Init(std::to_string(i), w * e.ScaleX * 1.2f, h * e.ScaleY * 1.6f, 0.0f, 0.0f, static_cast<float>(a),
                     static_cast<float>(b), static_cast<float>(c), static_cast<float>(d), static_cast<float>(a),
                     static_cast<float>(b));
        window->SetColor(e.Color);
        // Each window is parked at 0, 0 until Submit places it.
        window->X = 0.0f;
        window->Y = 0.0f;
        AddWindow(std::move(window));
    }
    UpdateBuffers();
}

void CPLensFlare::Submit() {
    const uint32_t now = timeGetTime();
    // The first call fades nothing. The unsigned difference stays right across a clock wrap.
    const uint32_t elapsed = previousSubmit ? now - *previousSubmit : 0u;  // wraps with the clock
    previousSubmit = now;
    // At 0.05 per millisecond, a full fade from 0 to 255 takes 5100 ms.
    const float step = 0.05f * static_cast<float>(elapsed);
    Alpha = LightVisible ? std::min(Alpha + step, 255.0f) : std::max(Alpha - step, 0.0f);

    if (Flares.empty() || !LightPositionSet) {
        return;
    }
    const int64_t cx = static_cast<int64_t>(Cfg::screenWidth / 2) - LightX;
    const int64_t cy = static_cast<int64_t>(Cfg::screenHeight / 2) - LightY;
    const uint32_t alpha = static_cast<uint32_t>(static_cast<int32_t>(Alpha)) & 0xFFu;
    // Flares and WindowOrder are walked in step, matching the one window Build adds per flare, in
    // order.
    auto window = WindowOrder.begin();
    for (const FlareElement& e : Flares) {
        if (window == WindowOrder.end()) {
            break;
        }
        CPWindow& w = **window;
        // LinePosition counts fiftieths of the way from the light to the centre: 0 is at the
        // light, 50 at the centre, 100 mirrored beyond it. With a 1024-wide screen and LightX 112,
        // cx is 400, so 25 gives 200 + 112 = 312, less HalfWidth.
        const int64_t x = (e.LinePosition * cx) / 50 - e.HalfWidth + LightX;
        const int64_t y = (e.LinePosition * cy) / 50 - e.HalfHeight + LightY;
        // Only the top byte changes; the piece's colour is kept.
        w.SetColor((alpha << 24) | (w.GetColor() & 0x00FFFFFFu));
        w.X = static_cast<float>(x);
        w.Y = static_cast<float>(y);
        ++window;
    }
    // The mesh is rebuilt before the base Submit hands the screen's tree to the batcher.
    UpdateBuffers();
    CPInterface::Submit();
}
