#include "interface/CPInterface.h"

#include "Render/CPRender.h"
#include "Render/CPRenderBatcher.h"
#include "core/CPActionsManager.h"
#include "core/ConfigVars.h"
#include "core/Lanes.h"

#include <algorithm>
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
    ownMesh = std::make_unique<CPRenderObject>(this);
    Mesh = ownMesh.get();
    RenderObject = Mesh;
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
    Mesh = nullptr;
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
    CPRenderObject& mesh = *Mesh;
    // Sized once and written in place from a flat copy of the order: a race display
    // rebuilds this twice a frame.
    if (drawOrder.size() != WindowOrder.size()) {  // AddWindow only appends
        drawOrder.clear();
        for (const CPtr<CPWindow>& window : WindowOrder) {
            drawOrder.push_back(window.Get());
        }
    }
    // The visible windows are listed without a branch on each one's flag (half of them change
    // from frame to frame, a guess the processor keeps missing), four to a step, then written
    // from the list.
    const size_t windows = drawOrder.size();
    shownWindows.resize(windows + 1);
    CPWindow* const* order = drawOrder.data();
    CPWindow** list = shownWindows.data();
    size_t shown = 0;
    size_t next = 0;
    for (; next + 4 <= windows; next += 4) {
        CPWindow* const a = order[next];
        CPWindow* const b = order[next + 1];
        CPWindow* const c = order[next + 2];
        CPWindow* const d = order[next + 3];
        list[shown] = a;
        shown += a->Visible ? 1 : 0;
        list[shown] = b;
        shown += b->Visible ? 1 : 0;
        list[shown] = c;
        shown += c->Visible ? 1 : 0;
        list[shown] = d;
        shown += d->Visible ? 1 : 0;
    }
    for (; next < windows; ++next) {
        list[shown] = order[next];
        shown += order[next]->Visible ? 1 : 0;
    }
    const size_t quads = std::min(shown, static_cast<size_t>(MaxInterfaceQuads));  // 16-bit indices: more would wrap
    // A race display is rebuilt twice a frame and mostly shows what it showed: what the
    // rebuild would write is fetched first, and an unchanged mesh is left alone.
    fetchedQuads.resize(quads);
    DrawnQuad* fetched = fetchedQuads.data();
    bool own = true;
    for (size_t k = 0; k < quads; ++k) {
        CPWindow* window = list[k];
        fetched[k] = DrawnQuad{window->GetVertices(), window->GetIndices(), window->X, window->Y};
        own = own && window->Owner == this;
    }
    if (HoldsDrawnQuads(mesh, quads)) {
        return;
    }
    std::swap(fetchedQuads, drawnQuads);
    const DrawnQuad* drawn = drawnQuads.data();

    // The world copy is the same quads (the screen is drawn in screen pixels), written in the
    // same pass rather than copied after.
    mesh.Vertices.resize(quads * 4);
    mesh.WorldVertices.resize(quads * 4);
    mesh.Indices.resize(quads * 6);
    CPVertex* vertex = mesh.Vertices.data();
    CPVertex* world = mesh.WorldVertices.data();
    uint16_t* index = mesh.Indices.data();
    for (size_t k = 0; k < quads; ++k) {
        const DrawnQuad& quad = drawn[k];
        const Lanes offset{quad.X, quad.Y, 0.0f, 0.0f};
        for (int i = 0; i < 4; ++i) {
            const auto* from = reinterpret_cast<const unsigned char*>(quad.Vertices + i);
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
        const IndexLanes low = LoadIndexLanes(quad.Indices) + bases;
        const IndexLanes high = LoadIndexLanes(quad.Indices + 2) + bases;
        StoreIndexLanes(index, low);
        StoreIndexLanes(index + 2, high);
        index += 6;
    }
    built = BuiltMesh{&mesh, mesh.Vertices.data(), mesh.WorldVertices.data(), mesh.Indices.data(), mesh.ListRewrites,
                      quadChanges, own};
}

bool CPInterface::HoldsDrawnQuads(const CPRenderObject& mesh, size_t quads) const {
    if (!built.Valid || built.Mesh != &mesh || built.QuadChanges != quadChanges ||
        built.ListRewrites != mesh.ListRewrites || drawnQuads.size() != quads || mesh.Vertices.size() != quads * 4 ||
        mesh.WorldVertices.size() != quads * 4 || mesh.Indices.size() != quads * 6 ||
        mesh.Vertices.data() != built.Vertices || mesh.WorldVertices.data() != built.World ||
        mesh.Indices.data() != built.Indices) {
        return false;
    }
    // Bit for bit: a position of -0 or a NaN is a change like any other.
    static_assert(sizeof(DrawnQuad) == 2 * sizeof(void*) + 2 * sizeof(float), "quads compare as bytes, no padding");
    return quads == 0 || std::memcmp(drawnQuads.data(), fetchedQuads.data(), quads * sizeof(DrawnQuad)) == 0;
}

void CPInterface::NoteQuadChange(CPInterface* owner) {
    if (owner != nullptr && std::find(Interfaces.begin(), Interfaces.end(), owner) != Interfaces.end()) {
        ++owner->quadChanges;
    }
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
