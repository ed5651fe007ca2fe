#include "interface/CPInterface.h"

#include "Render/CPRender.h"
#include "Render/CPRenderBatcher.h"
#include "core/CPActionsManager.h"
#include "core/ConfigVars.h"
#include "core/Lanes.h"

#include <algorithm>
#include <bit>
#include <cstring>

std::vector<CPInterface*> CPInterface::Interfaces;

namespace {

// A vertex as three groups of four float lanes (48 bytes); moves keep every bit, colours too.
static_assert(sizeof(CPVertex) == 3 * sizeof(Lanes), "a vertex is three groups of lanes");

// Four 16-bit indices; the sums wrap lane by lane.
using IndexLanes = uint16_t __attribute__((vector_size(8)));

IndexLanes LoadIndexLanes(const uint16_t* from) {
    IndexLanes lanes;
    std::memcpy(&lanes, from, sizeof(lanes));
    return lanes;
}

void StoreIndexLanes(uint16_t* to, IndexLanes lanes) { std::memcpy(to, &lanes, sizeof(lanes)); }

}  // namespace

CPInterface::CPInterface() : CPGameObject("Interface") {
    Windows.reserve(100);
    EditBoxes.reserve(100);
    Texts.reserve(100);
    Cursors.reserve(100);
    Interfaces.push_back(this);
    mesh = std::make_unique<CPRenderObject>(this);
    RenderObject = mesh.get();
    // A screen is a mesh node from the start, so a screen that never loads draws (nothing)
    // like any other.
    RenderKind = RenderMesh;
}

CPInterface::~CPInterface() {
    Interfaces.erase(std::remove(Interfaces.begin(), Interfaces.end(), this), Interfaces.end());
    // Counted references first, then what the screen owns, newest first: an edit box lets go
    // of its label before the label goes, a node leaves Children while the screen still lives.
    CurrentButton = nullptr;
    Cursor = nullptr;
    Cursors.clear();
    Texts.clear();
    EditBoxes.clear();
    Buttons.clear();
    WindowOrder.clear();
    Windows.clear();
    windowIndex.clear();
    drawOrder.clear();
    windowIndexStale = true;
    for (const std::unique_ptr<CPObject>& object : owned) {
        if (auto* node = dynamic_cast<CPGameObject*>(object.get())) {
            node->RenderObject = nullptr;
        }
    }
    while (!owned.empty()) {
        owned.pop_back();
    }
    RenderObject = nullptr;
}

void CPInterface::ApplyAnchor(float& x, float& y, const std::string& anchor) {
    ::ApplyAnchor(x, y, anchor, Cfg::screenWidth, Cfg::screenHeight);
}

void CPInterface::Activate(int32_t priority) {
    InputActive = true;
    int x = 0;
    int y = 0;
    if (CPActionsManager::Instance != nullptr) {
        CPActionsManager::Instance->GetMousePosition(x, y);
    }
    OnMouseMove(static_cast<float>(x), static_cast<float>(y));
    CPGameObject::Activate(priority);
}

void CPInterface::SilentActivate(int32_t priority) {
    InputActive = true;
    CPGameObject::Activate(priority);
}

void CPInterface::Deactivate() {
    InputActive = false;
    CPGameObject::Deactivate();
}

void CPInterface::Submit() {
    CPRender* render = CPRender::Instance;
    if (render == nullptr) {
        return;
    }
    if (LightOn) {
        render->AddLight(Light);  // skipped with 30 lights already there
    }
    if (const CPtr<CPRenderBatcher> batcher = render->GetStaticBatcher()) {
        batcher->AddTree(CPtr<CPGameObject>(this));
    }
}

void CPInterface::UpdateBuffers() {
    // Sized once and written in place from a flat copy of the order: a race display
    // rebuilds this twice a frame.
    if (drawOrder.size() != WindowOrder.size()) {  // AddWindow only appends
        drawOrder.clear();
        for (const CPtr<CPWindow>& window : WindowOrder) {
            drawOrder.push_back(window.Get());
        }
    }
    // A race display is rebuilt twice a frame and mostly shows what it showed: what the
    // rebuild would write of each visible window is fetched first, and an unchanged mesh is
    // left alone. Every window is fetched and kept only when visible, without a branch on its
    // flag (half of them change from frame to frame, a guess the processor keeps missing).
    const size_t windows = drawOrder.size();
    fetchedQuads.resize(windows + 1);
    CPWindow* const* order = drawOrder.data();
    DrawnQuad* fetched = fetchedQuads.data();
    size_t shown = 0;
    // Counts of edits only grow: with the same pictures shown, an equal sum of their counts
    // means none of them was edited.
    uint64_t revisions = 0;
    for (size_t i = 0; i < windows; ++i) {
        const CPWindow* window = order[i];
        const CPWindow* picture = &window->Picture();
        // The position as the bits of x and y: a -0 or a NaN is a change like any other.
        const uint64_t position = static_cast<uint64_t>(std::bit_cast<uint32_t>(window->X)) |
                                  static_cast<uint64_t>(std::bit_cast<uint32_t>(window->Y)) << 32;
        fetched[shown] = DrawnQuad{picture, position};
        const uint64_t visible = window->Visible ? 1 : 0;
        revisions += picture->QuadRevision() & (0 - visible);
        shown += visible;
    }
    const size_t quads = std::min(shown, static_cast<size_t>(MaxInterfaceQuads));  // 16-bit indices: more would wrap
    if (built && drawnCount == quads && drawnRevisions == revisions && mesh->ListKeys() == builtKeys &&
        (quads == 0 || std::memcmp(drawnQuads.data(), fetched, quads * sizeof(DrawnQuad)) == 0)) {
        return;
    }
    std::swap(fetchedQuads, drawnQuads);
    drawnCount = quads;
    drawnRevisions = revisions;
    const DrawnQuad* drawn = drawnQuads.data();

    // The world copy is the same quads (the screen is drawn in screen pixels), written in the
    // same pass rather than copied after.
    mesh->Vertices.resize(quads * 4);
    mesh->WorldVertices.resize(quads * 4);
    mesh->Indices.resize(quads * 6);
    CPVertex* vertex = mesh->Vertices.data();
    CPVertex* world = mesh->WorldVertices.data();
    uint16_t* index = mesh->Indices.data();
    for (size_t k = 0; k < quads; ++k) {
        const DrawnQuad& quad = drawn[k];
        const CPVertex* corners = quad.Picture->Corners();
        const uint16_t* indices = quad.Picture->CornerIndices();
        const Lanes offset{std::bit_cast<float>(static_cast<uint32_t>(quad.Position)),
                           std::bit_cast<float>(static_cast<uint32_t>(quad.Position >> 32)), 0.0f, 0.0f};
        for (int i = 0; i < 4; ++i) {
            const auto* from = reinterpret_cast<const unsigned char*>(corners + i);
            const Lanes first = LoadLanes(from);
            const Lanes second = LoadLanes(from + 16);
            const Lanes third = LoadLanes(from + 32);
            // x + X and y + Y as the scalar sums; z and the normal's x keep their bits.
            const Lanes placed = __builtin_shufflevector(first + offset, first, 0, 1, 6, 7);
            for (unsigned char* to : {reinterpret_cast<unsigned char*>(vertex + i),
                                      reinterpret_cast<unsigned char*>(world + i)}) {
                StoreLanes(to, placed);
                StoreLanes(to + 16, second);
                StoreLanes(to + 32, third);
            }
        }
        vertex += 4;
        world += 4;
        // The six indices plus base, wrapping at 16 bits as the scalar sum cast back does: as
        // indices 0-3 and 2-5 (the middle two written twice, the same values).
        const auto base = static_cast<uint16_t>(k * 4);
        const IndexLanes bases{base, base, base, base};
        const IndexLanes low = LoadIndexLanes(indices) + bases;
        const IndexLanes high = LoadIndexLanes(indices + 2) + bases;
        StoreIndexLanes(index, low);
        StoreIndexLanes(index + 2, high);
        index += 6;
    }
    builtKeys = mesh->ListKeys();
    built = true;
}

void CPInterface::AddWindow(std::unique_ptr<CPWindow> window) {
    CPWindow* raw = Own(std::move(window));
    Windows[raw->Name] = raw;
    windowIndexStale = true;
    WindowOrder.push_back(CPtr<CPWindow>(raw));
    if (dynamic_cast<CPButton*>(raw) != nullptr) {
        Buttons.push_back(CPtr<CPWindow>(raw));
    }
}

CPtr<CPGameObject> CPInterface::MakeTextNode() {
    CPGameObject* node = Own(std::make_unique<CPGameObject>("text"));
    node->RenderKind = RenderMesh;
    node->RenderObject = Own(std::make_unique<CPRenderObject>(node));
    return CPtr<CPGameObject>(node);
}
