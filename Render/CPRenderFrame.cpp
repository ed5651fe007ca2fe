/*
 * Draws one frame from what the renderer and its two batchers gathered, presents it and resets the
 * gathering. Draw picks the scene camera, draws the sky and applies the lights. CollectBlocks then
 * lists the non-empty material blocks sorted by render layer. DrawBlocks repeatedly locks a fresh
 * slot of the frame batcher's ring, has FillPieces copy objects into it as pieces (one per block
 * per slot), and draws them through DrawPieces, DrawPiece and DrawPieceGeometry. Meshes already in
 * the level ring only get their indices copied, and meshes with shared buffers are drawn from
 * those buffers; lines and screen passes come last, and every path out of Draw runs Discard.
 */
#include "Render/CPRenderFrame.h"

#include "Render/CPEffectManager.h"
#include "Render/CPMaterial.h"
#include "Render/CPRenderBatcher.h"
#include "Render/CPRenderObject.h"
#include "Render/CPTexture.h"
#include "Render/FrameDump.h"
#include "Render/VertexTransform.h"
#include "core/ConfigVars.h"
#include "core/ExactCast.h"
#include "core/FrameTime.h"
#include "core/Prefetch.h"
#include "scene/CPGameObject.h"
#include "scene/CPPerspectiveCamera.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <typeinfo>

namespace {

D3DXMATRIX Identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// NaN and anything up to 0 give 0; other values are truncated and capped, so 127.9 gives 127 and
// 300 gives 255.
uint8_t ClampByte(float value) {
    if (!(value > 0.0f)) {
        return 0;
    }
    return value >= 255.0f ? 255 : static_cast<uint8_t>(value);
}

// A block's objects lie scattered over the heap, so a walk that stops for each one's memory
// in turn spends most of its time waiting. These ask for it ahead of the object's turn: its
// first lines (what the frame reads of a mesh), and once those are in, its owner's flags.
// Only hints: a prefetch never faults.
constexpr size_t ObjectsAhead = 8;
constexpr size_t OwnersAhead = 4;

void PrefetchObject(const CPRenderable* object) {
    // A mesh's first 120 bytes (every line of them: 120 bytes touch at most three); for other
    // objects a prefetch is wasted, not wrong. Unrolled: it runs for every object of a frame.
    const auto* bytes = reinterpret_cast<const char*>(object);
    __builtin_prefetch(bytes);
    __builtin_prefetch(bytes + 64);
    __builtin_prefetch(bytes + 119);
}

void PrefetchOwner(const CPRenderable* object) {
    if (object != nullptr && typeid(*object) == typeid(CPRenderObject)) {
        const CPGameObject* owner = static_cast<const CPRenderObject*>(object)->Owner;
        if (owner != nullptr) {
            __builtin_prefetch(&owner->Static);
        }
    }
}

// A mesh's indices (the start of a long list is enough: the hardware follows a stream), asked
// for once its first line is in, ahead of the copy that reads them.
constexpr size_t IndicesAhead = 4;

void PrefetchIndices(const CPRenderable* object) {
    if (const auto* mesh = ExactCast<const CPRenderObject>(object); mesh != nullptr) {
        const uint16_t* first = mesh->Indices.data();
        // At most 128 indices, which is four 64-byte lines of 16-bit indices.
        PrefetchLines(first, first + std::min<size_t>(mesh->Indices.size(), 4 * 64 / sizeof(uint16_t)));
    }
}

// A mesh that sits in the level's ring for good: its vertices there stay right.
bool InLevelRing(const CPRenderObject* mesh) {
    return mesh != nullptr && !mesh->HasModifiers && mesh->Owner != nullptr && mesh->Owner->Static;
}

std::string MaterialName(const CPMaterial* material) {
    if (material == nullptr) {
        return "(none)";
    }
    return material->Effect != nullptr ? material->Effect->Name : std::string("(no effect)");
}

}  // namespace

// The greatest layer number not above type, else the lowest layer: with layers 0, 100 and 195,
// type 150 gives 100 and type -5 gives 0. With no layers the result is INT32_MIN.
int32_t CPRenderFrame::LayerFor(int type) const {
    if (render.Layers.empty()) {
        return INT32_MIN;
    }
    auto above = render.Layers.upper_bound(type);
    if (above == render.Layers.begin()) {
        return above->first;
    }
    return std::prev(above)->first;
}

void CPRenderFrame::Note(const std::string& text) {
    if (Dump != nullptr) {
        Dump->Mark(text);
    }
}

// Both batchers' blocks are emptied so Enter lists them again next frame; the light table and the
// lines are dropped whether or not they were drawn.
void CPRenderFrame::Discard() {
    for (CPRenderBatcher* batcher : {render.StaticBatcher.Get(), render.DynamicBatcher.Get()}) {
        if (batcher != nullptr) {
            batcher->EndFrame();
        }
    }
    blocks.clear();
    piecesUsed = 0;
    render.LightCount = 0;
    render.Lines.clear();
    render.LinesPending = false;
}

bool CPRenderFrame::Draw(float frameTime) {
    // Statistics start at zero on each call, so Last describes only this frame.
    Last = Statistics{};
    device = render.Device;
    // frameBatcher is the renderer's StaticBatcher, filled anew every frame; staticBatcher is its
    // DynamicBatcher, whose ring holds the level's meshes.
    frameBatcher = render.StaticBatcher.Get();
    staticBatcher = render.DynamicBatcher.Get();
    if (device == nullptr || FAILED(device->TestCooperativeLevel())) {
        // Lost: the host resets the device; this frame's gathering is dropped.
        Note("frame skipped");
        Discard();
        return false;
    }
    if (staticBatcher != nullptr) {
        // The level ring is written again before any block is filled, because FillPieces looks
        // level meshes up in its Written table.
        staticBatcher->RefillIfLost();
    }
    if (frameBatcher != nullptr) {
        frameBatcher->VertexRing->Refill = false;  // written anew every frame anyway
    }

    // The scene camera: the lowest layer with a perspective camera. ViewProjection is set
    // here, before anything of this frame or the next projects with it.
    sceneView = Identity();
    sceneProjection = Identity();
    // Layers iterate in ascending number, so the lowest layer's perspective camera wins. With
    // none, view and projection stay identity and ViewProjection keeps its earlier value.
    for (auto& [number, layer] : render.Layers) {
        if (auto* camera = dynamic_cast<CPPerspectiveCamera*>(layer.Camera.Get()); camera != nullptr) {
            sceneView = camera->View;
            sceneProjection = camera->Projection;
            render.ViewProjection = sceneView * sceneProjection;
            break;
        }
    }

    if (FAILED(device->BeginScene())) {
        Note("frame skipped");
        Discard();
        return false;
    }
    // Colour is cleared to the fog colour and depth to the far plane.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, render.FogColor, 1.0f, 0);
    view = sceneView;
    projection = sceneProjection;
    const D3DXMATRIX identity = Identity();
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetTransform(D3DTS_WORLD, &identity);

    // The sky may call ApplyLights itself; the counter before and after shows whether it did, and
    // the table is applied here only when it did not.
    const uint32_t applied = render.LightsApplied;
    if (render.Sky) {
        Note("sky");
        render.Sky->Render(frameTime);
    }
    if (render.LightsApplied == applied) {
        Note("lights");
        render.ApplyLights();
    }
    // Set after the sky, so the blocks draw CPVertex whatever format the sky left behind.
    device->SetFVF(CPVertexFVF);

    CollectBlocks();
    DrawBlocks();
    DrawLines();
    DrawScreenPasses();

    device->EndScene();
    const HRESULT presented = device->Present(nullptr, nullptr, nullptr, nullptr);
    // Discard runs whether or not Present succeeded; the result reflects only Present.
    Discard();
    return SUCCEEDED(presented);
}

void CPRenderFrame::CollectBlocks() {
    blocks.clear();
    // The frame batcher's blocks come before the level batcher's, each in the order they first
    // received an object; blocks without objects are left out.
    for (CPRenderBatcher* batcher : {frameBatcher, staticBatcher}) {
        if (batcher == nullptr) {
            continue;
        }
        for (CPMaterial* material : batcher->FrameOrder) {
            const auto* found = batcher->FrameBlocks.Lookup(material);
            if (found == nullptr || found->second == nullptr || found->second->Objects.empty()) {
                continue;
            }
            // A block without a material takes the layer of type 0.
            blocks.push_back(FrameBlock{material, found->second, LayerFor(material != nullptr ? material->Type : 0)});
        }
    }
    // A frame has a handful of blocks: an insertion sort keeps equal layers in their order, as
    // stable_sort does, without stable_sort's buffer.
    if (blocks.size() <= 32) {
        for (size_t i = 1; i < blocks.size(); ++i) {
            const FrameBlock moved = blocks[i];
            size_t at = i;
            for (; at > 0 && moved.Layer < blocks[at - 1].Layer; --at) {
                blocks[at] = blocks[at - 1];
            }
            blocks[at] = moved;
        }
    } else {
        std::stable_sort(blocks.begin(), blocks.end(),
                         [](const FrameBlock& a, const FrameBlock& b) { return a.Layer < b.Layer; });
    }
    Last.Blocks = static_cast<int>(blocks.size());
}

void CPRenderFrame::DrawBlocks() {
    // Makes the first piece set its layer's camera.
    layerApplied = false;
    if (blocks.empty() || frameBatcher == nullptr) {
        return;
    }
    CPIVertexBuffer& ring = *frameBatcher->VertexRing;
    size_t next = 0;
    size_t object = 0;
    // Each turn takes a fresh slot: the previous one is unlocked, forgotten and locked whole,
    // filled with as many pieces as fit, then unlocked and drawn before the next slot starts.
    while (next < blocks.size()) {
        if (ring.Locked) {
            ring.Unlock(true);
        }
        ring.Forget();
        if (!ring.Lock(0, 0, true, -1)) {
            Note("ring refused the frame's blocks");
            return;
        }
        frameSlot = ring.Current;
        piecesUsed = 0;
        const size_t before = next;
        const size_t beforeObject = object;
        // FillPieces returns the block to continue with and leaves object on the one it stopped
        // at, so a block that overflowed resumes there in the next slot.
        next = FillPieces(next, object);
        ring.Unlock(true);
        DrawPieces();
        if (next == before && object == beforeObject) {
            return;  // nothing fitted an empty slot: give up rather than loop
        }
    }
}

size_t CPRenderFrame::FillPieces(size_t next, size_t& object) {
    CPIVertexBuffer& ring = *frameBatcher->VertexRing;
    CPIVertexBuffer* levelRing = staticBatcher != nullptr ? staticBatcher->VertexRing.Get() : nullptr;
    // An empty Written table means no level mesh can be found, so every object takes the copying
    // path.
    if (levelRing != nullptr && levelRing->Written.empty()) {
        levelRing = nullptr;
    }
    for (; next < blocks.size(); ++next, object = 0) {
        CPIVBlock& block = *blocks[next].Block;
        if (piecesUsed == pieces.size()) {
            pieces.emplace_back();
        }
        Piece& piece = pieces[piecesUsed];
        // The old piece's Shared vector is kept across the reset for its capacity.
        piece.Shared.clear();
        std::vector<CPRenderObject*> shared = std::move(piece.Shared);
        piece = Piece{};
        piece.Shared = std::move(shared);
        piece.Block = next;
        // The piece's dynamic part starts where the ring's counters stand, after any pieces
        // already written into this slot.
        piece.DynamicIndex = ring.IndicesWritten;
        piece.MinVertex = ring.VerticesWritten;
        fromLevel.clear();
        // The piece's level meshes are counted in locals and written back once the block is
        // walked: stores to the piece or the note would otherwise make the compiler read the
        // rings' fields again after every object.
        int staticSlot = -1;
        uint32_t staticMin = 0;
        uint32_t staticEnd = 0;
        uint32_t levelIndices = 0;
        uint32_t indicesLeft = ring.IndicesLeft();  // read again after each dynamic object
        int drawn = 0;
        bool full = false;
        // The block's lists are read once: nothing the walk calls changes them (the compiler
        // cannot know that, and would read them again after every call).
        const CPtr<CPRenderable>* objects = block.Objects.data();
        const size_t count = block.Objects.size();
        const bool hinted = block.OwnerHints.size() == count;
        const CPGameObject* const* hints = block.OwnerHints.data();
        // Warms the first ObjectsAhead objects before the walk; inside the walk, each turn
        // prefetches the object that many places ahead.
        for (size_t k = object; k < std::min(count, object + ObjectsAhead); ++k) {
            PrefetchObject(objects[k].Get());
            if (hinted && hints[k] != nullptr) {
                __builtin_prefetch(&hints[k]->Static);
            }
        }
        for (; object < count; ++object) {
            if (object + ObjectsAhead < count) {
                PrefetchObject(objects[object + ObjectsAhead].Get());
                // The owner as batching found it: no wait for the mesh's line first.
                if (hinted && hints[object + ObjectsAhead] != nullptr) {
                    __builtin_prefetch(&hints[object + ObjectsAhead]->Static);
                }
            }
            if (!hinted && object + OwnersAhead < count) {
                PrefetchOwner(objects[object + OwnersAhead].Get());
            }
            if (object + IndicesAhead < count) {
                PrefetchIndices(objects[object + IndicesAhead].Get());
            }
            CPRenderable* r = objects[object].Get();
            if (r == nullptr) {
                continue;
            }
            // Nearly every object is a static mesh: it is asked without the virtual calls.
            auto* mesh = ExactCast<CPRenderObject>(r);
            // An excluded mesh with shared device buffers is not copied: it is drawn from its own
            // buffers after the piece. Other excluded objects are skipped.
            if (mesh != nullptr ? mesh->IsExcluded() : r->IsExcluded()) {
                if (mesh != nullptr && mesh->MeshBuffers && mesh->MeshBuffers->HasBuffers()) {
                    piece.Shared.push_back(mesh);
                }
                continue;
            }
            CPIVertexBuffer::Placement place;
            // A piece draws from one level slot only, so a level mesh in a slot other than the
            // piece's first falls through and is copied like any other object.
            if (levelRing != nullptr && InLevelRing(mesh) && levelRing->FindMesh(*mesh, place) &&
                (staticSlot == -1 || staticSlot == place.Slot)) {
                const auto ni = static_cast<uint32_t>(std::max(mesh->GetIndexCount(), 0));
                // Level indices are also copied into this slot's index buffer, so they count
                // against its room; a mesh that does not fit closes the piece.
                if (levelIndices + ni > indicesLeft) {
                    full = true;
                    break;
                }
                const auto nv = static_cast<uint32_t>(std::max(mesh->GetVertexCount(), 0));
                if (staticSlot == -1) {
                    staticSlot = place.Slot;
                    staticMin = place.Vertex;
                    staticEnd = place.Vertex;
                }
                staticMin = std::min(staticMin, place.Vertex);
                // The vertex range drawn is the hull of the meshes' ranges: meshes at vertex 100
                // with 20 vertices and at vertex 40 with 10 give StaticMin 40 and StaticEnd 120.
                staticEnd = std::max(staticEnd, place.Vertex + nv);
                // Its indices are copied once the piece's objects are counted (none from a mesh
                // without world vertices, as AddIndices refuses it).
                if (ni > 0 && !mesh->WorldVertices.empty()) {
                    fromLevel.push_back({mesh->Indices.data(), ni, static_cast<uint16_t>(place.Vertex)});
                }
                levelIndices += ni;
                ++drawn;
                continue;
            }
            const int nv = r->GetVertexCount();
            if (nv <= 0) {
                continue;
            }
            const auto ni = static_cast<uint32_t>(std::max(r->GetIndexCount(), 0));
            // The copy must fit the slot's vertices, its indices together with the pending level
            // ones, and the reach of 16-bit indices from the slot's start.
            if (static_cast<uint32_t>(nv) > ring.VerticesLeft() || ni + levelIndices > indicesLeft ||
                ring.VerticesWritten + static_cast<uint32_t>(nv) > CPIVertexBuffer::IndexReach) {
                if (ring.VerticesWritten == 0 && ring.IndicesWritten == 0 && levelIndices == 0) {
                    continue;  // larger than a whole slot: it cannot be drawn
                }
                full = true;
                break;
            }
            // An object the ring refuses is not counted as drawn.
            if (ring.Add(r)) {
                ++drawn;
            }
            indicesLeft = ring.IndicesLeft();
        }
        // The piece's parts follow each other in the index buffer: first its dynamic indices, then
        // the level meshes' copied indices starting at StaticIndex.
        piece.StaticSlot = staticSlot;
        piece.StaticMin = staticMin;
        piece.StaticEnd = staticEnd;
        Last.Objects += drawn;
        piece.DynamicIndices = ring.IndicesWritten - piece.DynamicIndex;
        piece.Vertices = ring.VerticesWritten - piece.MinVertex;
        piece.StaticIndex = ring.IndicesWritten;
        ring.AddIndexLists(fromLevel.data(), fromLevel.size());
        piece.StaticIndices = ring.IndicesWritten - piece.StaticIndex;
        // A piece with nothing to draw is not kept, and its entry is overwritten by the next
        // block's piece.
        if (piece.DynamicIndices > 0 || piece.StaticIndices > 0 || !piece.Shared.empty()) {
            ++piecesUsed;
        }
        // A full slot ends the fill with next still on this block, so DrawBlocks resumes it in a
        // new slot.
        if (full) {
            return next;
        }
    }
    return next;
}

void CPRenderFrame::DrawPieces() {
    for (size_t i = 0; i < piecesUsed; ++i) {
        const Piece& piece = pieces[i];
        const int32_t layer = blocks[piece.Block].Layer;
        // Camera and scene parameters are set only when the layer changes between pieces, which
        // the sorted blocks keep rare.
        if (!layerApplied || layer != currentLayer) {
            ApplyLayer(layer);
        }
        DrawPiece(piece);
    }
    piecesUsed = 0;
}

void CPRenderFrame::ApplyLayer(int32_t layer) {
    currentLayer = layer;
    layerApplied = true;
    // The camera of the layer, else of the nearest layer below it that has one.
    const CPBaseCamera* camera = nullptr;
    // Layers run in ascending order, so the last camera met up to layer is the nearest at or below
    // it; if there is none, the scene camera is used.
    for (auto& [number, entry] : render.Layers) {
        if (number > layer) {
            break;
        }
        if (entry.Camera) {
            camera = entry.Camera.Get();
        }
    }
    view = camera != nullptr ? camera->View : sceneView;
    projection = camera != nullptr ? camera->Projection : sceneProjection;
    if (Dump != nullptr) {
        char text[64];
        std::snprintf(text, sizeof(text), "layer %d", static_cast<int>(layer));
        Note(text);
    }
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    SetSceneParameters();
}

void CPRenderFrame::SetSceneParameters() {
    CPEffectManager* effects = CPEffectManager::Instance;
    // Without an effect pool, none of the shared parameters are set.
    if (effects == nullptr || effects->PoolOwner == nullptr) {
        return;
    }
    ID3DXEffect* pool = effects->PoolOwner;
    const D3DXHANDLE* h = effects->SharedHandles;
    D3DXMATRIX inverseView;
    // A singular view falls back to identity, so inverseView is never left undefined.
    if (D3DXMatrixInverse(&inverseView, nullptr, &view) == nullptr) {
        inverseView = Identity();
    }
    const D3DXMATRIX viewProjection = view * projection;
    const D3DLIGHT9& sun = render.SunLight;
    // The sun's direction goes in with w 0, as a direction rather than a point.
    const D3DXVECTOR4 light(sun.Direction.x, sun.Direction.y, sun.Direction.z, 0.0f);
    const D3DXVECTOR4 lightColour(sun.Diffuse.r, sun.Diffuse.g, sun.Diffuse.b, sun.Diffuse.a);
    const D3DXVECTOR4 ambient(render.AmbientColor.r, render.AmbientColor.g, render.AmbientColor.b,
                              render.AmbientColor.a);
    // The camera's world position is the translation row of the inverse view.
    const D3DXVECTOR4 eye(inverseView._41, inverseView._42, inverseView._43, 1.0f);
    using P = CPEffectManager;
    if (h[P::ViewInverse] != nullptr) pool->SetMatrix(h[P::ViewInverse], &inverseView);
    if (h[P::Light] != nullptr) pool->SetVector(h[P::Light], &light);
    if (h[P::LightColor] != nullptr) pool->SetVector(h[P::LightColor], &lightColour);
    if (h[P::ViewProjection] != nullptr) pool->SetMatrix(h[P::ViewProjection], &viewProjection);
    if (h[P::Ambient] != nullptr) pool->SetVector(h[P::Ambient], &ambient);
    if (h[P::CameraPosition] != nullptr) pool->SetVector(h[P::CameraPosition], &eye);
    // Resets the world products to identity for the layer; DrawPiece then sets the block's own
    // world.
    SetWorldParameters(Identity());
}

// The check stays inline, the matrices out of line (the shared meshes call them directly).
inline void CPRenderFrame::SetWorldParameters(const D3DXMATRIX& world) {
    const CPEffectManager* effects = CPEffectManager::Instance;
    if (effects != nullptr && effects->PoolOwner != nullptr) {
        WriteWorldParameters(world);
    }
}

void CPRenderFrame::WriteWorldParameters(const D3DXMATRIX& world) {
    const CPEffectManager* effects = CPEffectManager::Instance;
    ID3DXEffect* pool = effects->PoolOwner;
    const D3DXHANDLE* h = effects->SharedHandles;
    using P = CPEffectManager;
    // The products only for a pool that takes them: most effects use neither.
    if (h[P::WorldViewProjection] == nullptr && h[P::WorldView] == nullptr) {
        // The early return skips both matrix products when the pool takes neither.
        return;
    }
    // worldView is computed once and used for both products.
    const D3DXMATRIX worldView = world * view;
    if (h[P::WorldViewProjection] != nullptr) {
        const D3DXMATRIX worldViewProjection = worldView * projection;
        pool->SetMatrix(h[P::WorldViewProjection], &worldViewProjection);
    }
    if (h[P::WorldView] != nullptr) pool->SetMatrix(h[P::WorldView], &worldView);
}

void CPRenderFrame::DrawPiece(const Piece& piece) {
    const FrameBlock& frameBlock = blocks[piece.Block];
    CPMaterial* material = frameBlock.Material;
    D3DXMATRIX world = Identity();
    const auto layer = render.Layers.find(frameBlock.Layer);
    // A layer's matrix applies only to materials whose Type names that exact layer: with layers 0
    // and 100, a material of type 150 is drawn in layer 100 but with the identity world.
    if (material != nullptr && layer != render.Layers.end() && layer->second.MatrixSet &&
        material->Type == layer->first) {
        world = layer->second.Matrix;
    }
    device->SetTransform(D3DTS_WORLD, &world);
    SetWorldParameters(world);
    if (Dump != nullptr) {
        char text[512];
        std::snprintf(text, sizeof(text), "block \"%s\" type %d objects %zu vertices %u indices %u",
                      MaterialName(material).c_str(), material != nullptr ? material->Type : 0,
                      frameBlock.Block->Objects.size(),
                      piece.Vertices + (piece.StaticIndices > 0 ? piece.StaticEnd - piece.StaticMin : 0),
                      piece.DynamicIndices + piece.StaticIndices);
        Note(text);
        // What the block's labels spell, in block order.
        for (const CPtr<CPRenderable>& object : frameBlock.Block->Objects) {
            const auto* mesh = dynamic_cast<const CPRenderObject*>(object.Get());
            if (mesh != nullptr && !mesh->Caption.empty()) {
                Note("text \"" + mesh->Caption + "\"");
            }
        }
    }

    CPTextureBlock* textures = material != nullptr ? material->Block : nullptr;
    auto textureAt = [textures](size_t i) -> IDirect3DBaseTexture9* {
        if (textures == nullptr || i >= textures->Textures.size() || textures->Textures[i] == nullptr) {
            return nullptr;
        }
        CPTexture* texture = textures->Textures[i];
        // A texture entry holds either a 2-D or a cube texture; the cube one is used when there is
        // no 2-D one.
        return texture->Texture != nullptr ? static_cast<IDirect3DBaseTexture9*>(texture->Texture)
                                           : static_cast<IDirect3DBaseTexture9*>(texture->CubeTexture);
    };
    CPEffect* effect = material != nullptr ? material->Effect : nullptr;
    ID3DXEffect* compiled = effect != nullptr ? effect->Effect : nullptr;
    if (compiled == nullptr) {
        // In the fixed-function path, stages 0 and 1 take the material's first two textures. Stage
        // 0 is set even without textures, so a texture left by an earlier piece is cleared.
        const size_t count = textures != nullptr ? std::min<size_t>(textures->Textures.size(), 2) : 0;
        for (size_t i = 0; i < std::max<size_t>(count, 1); ++i) {
            device->SetTexture(static_cast<DWORD>(i), textureAt(i));
        }
        DrawPieceGeometry(piece, world, nullptr);
        return;
    }
    // Texture handles are filled in order from the material's texture block; a missing texture is
    // set as null.
    for (size_t i = 0; i < effect->TextureHandles.size(); ++i) {
        compiled->SetTexture(effect->TextureHandles[i], textureAt(i));
    }
    if (effect->TimeHandle != nullptr) {
        compiled->SetFloat(effect->TimeHandle, static_cast<float>(FullTime));
    }
    UINT passes = 0;
    // An effect that cannot begin skips the whole piece, while a pass that cannot begin skips only
    // that pass.
    if (FAILED(compiled->Begin(&passes, 0))) {
        return;
    }
    for (UINT pass = 0; pass < passes; ++pass) {
        if (Dump != nullptr) {
            Note("pass " + std::to_string(pass));
        }
        if (FAILED(compiled->BeginPass(pass))) {
            continue;
        }
        DrawPieceGeometry(piece, world, compiled);
        compiled->EndPass();
    }
    compiled->End();
}

void CPRenderFrame::DrawPieceGeometry(const Piece& piece, const D3DXMATRIX& world, ID3DXEffect* active) {
    CPIVertexBuffer& ring = *frameBatcher->VertexRing;
    const auto slot = static_cast<size_t>(frameSlot);
    // Every call counts in Draws and Primitives, including those the device refuses, which Refused
    // counts separately.
    auto draw = [this](UINT min, UINT vertices, UINT start, UINT indices) {
        if (FAILED(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, min, vertices, start, indices / 3))) {
            ++Last.Refused;
        }
        ++Last.Draws;
        Last.Primitives += indices / 3;
    };
    // Fewer than 3 indices make no triangle, so that part is not drawn.
    if (piece.DynamicIndices >= 3) {
        device->SetStreamSource(0, ring.VertexBuffers[slot], 0, sizeof(CPVertex));
        device->SetIndices(ring.IndexBuffers[slot]);
        draw(piece.MinVertex, piece.Vertices, piece.DynamicIndex, piece.DynamicIndices);
    }
    // Level meshes draw from the level slot's vertex buffer but from the frame slot's index
    // buffer, where FillPieces copied their indices.
    if (piece.StaticIndices >= 3 && staticBatcher != nullptr) {
        CPIVertexBuffer& level = *staticBatcher->VertexRing;
        device->SetStreamSource(0, level.VertexBuffers[static_cast<size_t>(piece.StaticSlot)], 0, sizeof(CPVertex));
        device->SetIndices(ring.IndexBuffers[slot]);
        draw(piece.StaticMin, piece.StaticEnd - piece.StaticMin, piece.StaticIndex, piece.StaticIndices);
    }
    // Asked only when there are shared meshes, and once for all of them.
    const bool worldIsIdentity = !piece.Shared.empty() && VertexTransform::IsExactIdentity(world);
    // SetWorldParameters' question, asked once for the piece's meshes: nothing they call makes
    // or drops the pool.
    const CPEffectManager* effects = CPEffectManager::Instance;
    const bool pooled = effects != nullptr && effects->PoolOwner != nullptr;
    for (CPRenderObject* mesh : piece.Shared) {
        const CPRender::MeshBuffers& buffers = *mesh->MeshBuffers;
        if (buffers.TriangleCount <= 0) {
            continue;
        }
        D3DXMATRIX product;
        // Each shared mesh is placed by its owner's world matrix combined with the piece's world;
        // without an owner it takes the piece's world.
        const D3DXMATRIX& placed = mesh->Owner != nullptr
                                       ? VertexTransform::Product(mesh->Owner->WorldMatrix, world, worldIsIdentity, product)
                                       : world;
        device->SetTransform(D3DTS_WORLD, &placed);
        if (pooled) {
            WriteWorldParameters(placed);
        }
        if (active != nullptr) {
            // CommitChanges is only needed inside an open pass; without an effect, SetTransform
            // alone carries the world.
            active->CommitChanges();  // the open pass takes the new world
        }
        device->SetStreamSource(0, buffers.VertexBuffer, 0, sizeof(CPVertex));
        device->SetIndices(buffers.IndexBuffer);
        draw(0, static_cast<UINT>(buffers.VertexCount), 0, static_cast<UINT>(buffers.TriangleCount) * 3);
        // The piece's world is put back after each mesh, on the device and in the effect, so the
        // next draw starts from it.
        device->SetTransform(D3DTS_WORLD, &world);
        if (pooled) {
            WriteWorldParameters(world);
        }
        if (active != nullptr) {
            active->CommitChanges();
        }
    }
}

void CPRenderFrame::DrawLines() {
    if (render.LinesPending && render.Lines.size() >= 2) {
        Note("lines");
        const D3DXMATRIX identity = Identity();
        device->SetTransform(D3DTS_VIEW, &sceneView);
        device->SetTransform(D3DTS_PROJECTION, &sceneProjection);
        device->SetTransform(D3DTS_WORLD, &identity);
        // Lines are drawn unlit and untextured, with the scene camera rather than a layer's.
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetTexture(0, nullptr);
        device->SetFVF(CPVertexFVF);
        // Two vertices make one line, so an odd last vertex is ignored.
        const auto lines = static_cast<UINT>(render.Lines.size() / 2);
        if (FAILED(device->DrawPrimitiveUP(D3DPT_LINELIST, lines, render.Lines.data(), sizeof(CPVertex)))) {
            ++Last.Refused;
        }
        ++Last.Draws;
        Last.Primitives += lines;
        device->SetRenderState(D3DRS_LIGHTING, TRUE);
        // The view and projection were changed here, so a later ApplyLayer must set them again.
        layerApplied = false;
    }
    // Lines are dropped after every frame, whether drawn or not.
    render.Lines.clear();
    render.LinesPending = false;
}

void CPRenderFrame::DrawScreenQuad(uint32_t colour) {
    const float w = static_cast<float>(Cfg::screenWidth);
    const float h = static_cast<float>(Cfg::screenHeight);
    // A pretransformed quad over the whole screen in strip order: top-left, top-right,
    // bottom-left, bottom-right.
    const CPRender::BlurVertex quad[4] = {
        {0.0f, 0.0f, 0.0f, 1.0f, colour, 0.0f, 0.0f},
        {w, 0.0f, 0.0f, 1.0f, colour, 1.0f, 0.0f},
        {0.0f, h, 0.0f, 1.0f, colour, 0.0f, 1.0f},
        {w, h, 0.0f, 1.0f, colour, 1.0f, 1.0f},
    };
    if (FAILED(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(CPRender::BlurVertex)))) {
        ++Last.Refused;
    }
    ++Last.Draws;
    Last.Primitives += 2;
}

void CPRenderFrame::DrawScreenPasses() {
    const int columns = render.BlurColumns;
    const int rows = render.BlurRows;
    const size_t gridVertices = static_cast<size_t>(columns + 1) * static_cast<size_t>(rows + 1);
    const bool radial = render.RadialBlur > 0.0f && columns > 0 && rows > 0 &&
                        render.BlurVertices.size() >= gridVertices && render.BlurDirections.size() >= gridVertices &&
                        gridVertices <= CPIVertexBuffer::IndexReach;
    const bool motion = render.MotionBlur != 0 && render.MotionBlurAmount > 0.0f;
    const bool fade = render.Fade > 0.0f && render.MaxFade > 0;
    if (!radial && !motion && !fade) {
        return;
    }
    device->SetFVF(CPRender::BlurVertexFVF);
    // The screen passes blend over the finished frame, without depth test or lighting.
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetTexture(0, nullptr);

    if (radial) {
        // The grid pulled outward along each vertex's direction from the blur centre, by the
        // blur strength (1 = a twentieth of the screen's width), drawn at that strength's alpha.
        Note("radial blur");
        // With RadialBlur 0.5 on an 800-pixel-wide screen, vertices move 20 pixels and alpha is
        // 127.
        const float reach = render.RadialBlur * 0.05f * static_cast<float>(Cfg::screenWidth);
        const uint32_t alpha = ClampByte(render.RadialBlur * 255.0f);
        // A copy is moved, so the renderer's grid stays at rest for the next frame.
        blurVertices.assign(render.BlurVertices.begin(), render.BlurVertices.begin() + static_cast<ptrdiff_t>(gridVertices));
        for (size_t i = 0; i < gridVertices; ++i) {
            blurVertices[i].X += render.BlurDirections[i].x * reach;
            blurVertices[i].Y += render.BlurDirections[i].y * reach;
            // Only alpha is replaced; each vertex keeps its own colour.
            blurVertices[i].Color = (alpha << 24) | (blurVertices[i].Color & 0x00FFFFFFu);
        }
        blurIndices.clear();
        const int stride = columns + 1;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                // Each cell gives two triangles: with 2 columns (stride 3), cell (0,0) gives 0,1,3
                // and 1,4,3.
                const auto a = static_cast<uint16_t>(r * stride + c);
                const auto b = static_cast<uint16_t>(a + 1);
                const auto d = static_cast<uint16_t>(a + stride);
                const auto e = static_cast<uint16_t>(d + 1);
                blurIndices.insert(blurIndices.end(), {a, b, d, b, e, d});
            }
        }
        const auto triangles = static_cast<UINT>(blurIndices.size() / 3);
        if (FAILED(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(gridVertices), triangles,
                                                  blurIndices.data(), D3DFMT_INDEX16, blurVertices.data(),
                                                  sizeof(CPRender::BlurVertex)))) {
            ++Last.Refused;
        }
        ++Last.Draws;
        Last.Primitives += triangles;
    }
    if (motion) {
        Note("motion blur");
        const uint32_t alpha = ClampByte(static_cast<float>(render.BlurAlpha) * render.MotionBlurAmount);
        // White at BlurAlpha scaled by the amount: 255 and 0.5 give 127.
        DrawScreenQuad((alpha << 24) | 0x00FFFFFFu);
    }
    if (fade) {
        Note("fade");
        // Black at Fade over MaxFade. SetFade stores MaxFade times its value, so a value of 0.5
        // gives alpha 127; the fade comes last, over both blurs.
        const uint32_t alpha = ClampByte(render.Fade / static_cast<float>(render.MaxFade) * 255.0f);
        DrawScreenQuad(alpha << 24);
    }

    // Puts back the depth, blending, lighting and vertex format that the block drawing relies on.
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetFVF(CPVertexFVF);
}
