/*
 * Sorts a frame's nodes into one block per material and writes static meshes into the batcher's
 * vertex ring. AddObject and AddTree go through AddNode, which takes a fast path for exact
 * CPRenderObject meshes and otherwise hands the node to AddOtherNode. Both find the block with
 * BlockOf, list it for the frame with Enter, then add the object; lights go to the renderer's
 * table instead. The static path (FillStatic, AddStaticTree, RefillIfLost) writes meshes into
 * VertexRing while it is locked and remembers the roots, so they can be written again after a lost
 * device. EndFrame must run after drawing, so the listed blocks are empty when the next frame's
 * Enter tests them.
 */
#include "Render/CPRenderBatcher.h"

#include "Render/CPAnimatedObject.h"
#include "Render/CPMaterial.h"
#include "Render/CPRender.h"
#include "Render/CPRenderObject.h"
#include "Render/CPSprite.h"
#include "core/ExactCast.h"
#include "scene/CPGameObject.h"
#include "scene/CPLight.h"
#include "scene/NodePrefetch.h"

#include <typeinfo>

CPRenderBatcher::CPRenderBatcher(int slots, uint32_t vertexCapacity, uint32_t indexCapacity)
    : ownRing(std::make_unique<CPIVertexBuffer>(slots, vertexCapacity, indexCapacity)) {
    VertexRing = ownRing.get();
}

// The frame and block tables point at blocks in ownBlocks, so they are emptied before the blocks
// go, and the blocks go while their ring still exists. Members are destroyed in reverse order, so
// ownRing is deleted before VertexRing; clearing VertexRing here means it no longer points at the
// ring by then.
CPRenderBatcher::~CPRenderBatcher() {
    FrameBlocks.clear();
    Blocks.clear();
    staticRoots.clear();
    ownBlocks.clear();
    VertexRing = nullptr;
}

CPRenderable* CPRenderBatcher::Renderable(CPGameObject& node) {
    CPObject* object = node.RenderObject.Get();
    if (object == nullptr) {
        return nullptr;
    }
    // A RenderMesh goes through ExactCast, the animated mesh and sprite kinds through
    // dynamic_cast; lights and unknown kinds give null, and callers skip the node.
    switch (node.RenderKind) {
    case CPGameObject::RenderMesh:
        return ExactCast<CPRenderObject>(object);
    case CPGameObject::RenderAnimatedMesh:
        return dynamic_cast<CPAnimatedObject*>(object);
    case CPGameObject::RenderSprite:
        return dynamic_cast<CPSprite*>(object);
    default:
        return nullptr;
    }
}

CPIVBlock* CPRenderBatcher::MakeBlock(CPMaterial* key) {
    // The reference lets a first lookup create the entry with a null block, which is then filled
    // in place; a null key (no material) gets its own block like any material.
    CPIVBlock*& block = Blocks[key];
    if (block == nullptr) {
        ownBlocks.push_back(std::make_unique<CPIVBlock>(VertexRing));
        block = ownBlocks.back().get();
        if (key != nullptr) {
            key->AddRef();
        }
    }
    return block;
}

void CPRenderBatcher::List(CPIVBlock* block, CPMaterial* key) {
    // FrameOrder gets the material only when the table had no entry for it this frame; the
    // assignment afterwards also covers an entry that was already there.
    auto [entry, fresh] = FrameBlocks.try_emplace(key, block);
    if (fresh) {
        FrameOrder.push_back(key);
    }
    entry->second = block;
}

void CPRenderBatcher::AddObject(const CPtr<CPGameObject>& node) {
    if (node) {
        AddNode(*node);
    }
}

inline void CPRenderBatcher::AddNode(CPGameObject& node) {
    if (!node.Visible) {
        return;
    }
    // Nearly every node batched is a static mesh: its class is settled once and its material
    // and block are reached without the virtual calls, and without a call of its own.
    if (CPObject* object = node.RenderObject.Get();
        node.RenderKind == CPGameObject::RenderMesh && object != nullptr && typeid(*object) == typeid(CPRenderObject)) {
        auto* mesh = static_cast<CPRenderObject*>(object);
        // What GetMaterial's reference would leave: a release zeroes the count.
        CPMaterial* key = mesh->Material.Get();
        if (key != nullptr) {
            key->Release();
        }
        // Enter must see the block before AddMesh fills it, since the block's emptiness is what
        // tells Enter it is not yet listed.
        Enter(BlockOf(key), key)->AddMesh(mesh);
        return;
    }
    AddOtherNode(node);
}

void CPRenderBatcher::AddOtherNode(CPGameObject& node) {
    switch (node.RenderKind) {
    case CPGameObject::RenderMesh:
    case CPGameObject::RenderAnimatedMesh:
    case CPGameObject::RenderSprite: {
        CPRenderable* renderable = Renderable(node);
        if (renderable == nullptr) {
            return;
        }
        CPMaterial* key = nullptr;
        if (auto* mesh = ExactCast<CPRenderObject>(renderable); mesh != nullptr) {
            // What GetMaterial's reference would leave: a release zeroes the count.
            key = mesh->Material.Get();
            if (key != nullptr) {
                key->Release();
            }
        } else {
            CPtr<CPMaterial> material;
            renderable->GetMaterial(material);
            key = material.Get();
        }
        Enter(BlockOf(key), key)->Add(renderable);
        return;
    }
    case CPGameObject::RenderLight: {
        auto* source = dynamic_cast<CPLight*>(node.RenderObject.Get());
        if (source == nullptr) {
            return;
        }
        const D3DLIGHT9* light = source->GetLight();
        CPRender* render = GetRender();
        if (light != nullptr && render != nullptr) {
            // A full table refuses the light, which is then lost for this frame.
            render->AddLight(*light);
        }
        return;
    }
    default:
        return;
    }
}

// Depth first, each node before its children and the children in order, as a recursion would
// go; a stack of the child lists still to walk stands in for the calls.
void CPRenderBatcher::AddTreeInner(CPGameObject* root) {
    // walk is a member, so its capacity carries over between calls. Its ranges point into the
    // nodes' children vectors, which must not change while the walk runs.
    walk.clear();
    CPGameObject* node = root;
    for (;;) {
        // A node filtered out by StaticOnly is skipped with its whole subtree; an invisible node's
        // children are not pushed either.
        if (node != nullptr && (!StaticOnly || node->Static)) {
            AddNode(*node);
            if (node->Visible && !node->GetChildren().empty()) {
                const CPtr<CPGameObject>* first = node->GetChildren().data();
                walk.push_back(ChildRange{first, first + node->GetChildren().size()});
            }
        }
        // Exhausted lists are popped, and an empty stack ends the walk, which also covers a null
        // root.
        while (!walk.empty() && walk.back().Next == walk.back().End) {
            walk.pop_back();
        }
        if (walk.empty()) {
            return;
        }
        ChildRange& range = walk.back();
        node = (range.Next++)->Get();
        if (range.Next != range.End) {
            NodePrefetch::ForFrame(range.Next->Get());
        }
    }
}

void CPRenderBatcher::AddStaticObject(CPtr<CPGameObject> node) {
    if (!node || !node->Visible || node->RenderKind != CPGameObject::RenderMesh || !node->Static) {
        return;
    }
    CPRenderable* renderable = Renderable(*node);
    if (renderable == nullptr) {
        return;
    }
    // held keeps the renderable referenced while the ring's Add runs.
    CPtr<CPRenderable> held(renderable);
    VertexRing->Add(renderable);
}

void CPRenderBatcher::AddStaticTree(CPtr<CPGameObject> node) {
    if (!node) {
        return;
    }
    // Only the outermost call records a root: the recursion runs through AddStaticTreeInner, which
    // raises staticDepth.
    if (staticDepth == 0) {
        staticRoots.push_back(node);
    }
    AddStaticTreeInner(node.Get());
}

void CPRenderBatcher::AddStaticTreeInner(CPGameObject* node) {
    if (node == nullptr) {
        return;
    }
    ++staticDepth;
    AddStaticObject(node);
    if (node->Visible) {
        for (const CPtr<CPGameObject>& child : node->GetChildren()) {
            AddStaticTreeInner(child.Get());
        }
        // Level-of-detail entries are written from the second one on; the first is not walked
        // here.
        for (size_t i = 1; i < node->LodLevels.size(); ++i) {
            AddStaticTreeInner(node->LodLevels[i].first.Get());
        }
    }
    --staticDepth;
}

bool CPRenderBatcher::FillStatic(const std::vector<CPtr<CPGameObject>>& roots) {
    if (!VertexRing->Lock(0, 0, true, -1)) {
        // A lost device, say: the trees are written once the ring can be locked again.
        staticRoots.insert(staticRoots.end(), roots.begin(), roots.end());
        VertexRing->Refill = true;
        return false;
    }
    for (const CPtr<CPGameObject>& root : roots) {
        AddStaticTree(root);
    }
    VertexRing->Unlock(true);
    return true;
}

void CPRenderBatcher::RefillIfLost() {
    if (!VertexRing->Refill) {
        return;
    }
    if (staticRoots.empty()) {
        VertexRing->Refill = false;
        return;
    }
    // A ring that is still locked, or that has no device buffers, cannot be written; Refill stays
    // set, so the next call tries again.
    if (VertexRing->Locked || !VertexRing->HasBuffers()) {
        return;  // tried again next frame
    }
    VertexRing->Forget();
    if (!VertexRing->Lock(0, 0, true, -1)) {
        return;
    }
    VertexRing->Refill = false;
    ++staticDepth;  // the roots are remembered already
    for (const CPtr<CPGameObject>& root : staticRoots) {
        AddStaticTreeInner(root.Get());
    }
    --staticDepth;
    VertexRing->Unlock(true);
}

void CPRenderBatcher::ForgetStatic() {
    staticRoots.clear();
    VertexRing->Forget();
    VertexRing->Refill = false;
}

void CPRenderBatcher::EndFrame() {
    // Only the blocks listed this frame are cleared, and Blocks keeps every block for reuse. A
    // block left holding objects would never be listed again by Enter.
    for (auto& [material, block] : FrameBlocks) {
        if (block != nullptr) {
            block->Clear();
        }
    }
    FrameBlocks.clear();
    FrameOrder.clear();
}
