// A render batcher: during a frame the scene code hands it nodes, and it sorts their render
// objects into one block per material and copies their lights into the renderer's light
// table; nothing is drawn here. The renderer holds two, both made by the host: StaticBatcher,
// filled every frame by the quadtree walk, the car drawing and the interface, and
// DynamicBatcher, whose ring receives the level's static meshes once when the level loads
// (AddStaticTree between a Lock and an Unlock of VertexRing, or FillStatic).
//
// FrameBlocks holds the blocks that received objects since the frame drawing last emptied
// it, FrameOrder the same blocks in the order they first received one, so a frame draws
// alike every run. Blocks keeps one block per material ever met; only the batcher writes it.
//
// A node is batched only when its render object is of the class its RenderKind names
// (CPRenderObject, CPAnimatedObject, CPLight, CPSprite); any other, or none, is skipped.
#pragma once

#include "Render/CPIVBlock.h"
#include "Render/CPIVertexBuffer.h"
#include "core/CPObject.h"
#include "core/CPtr.h"
#include "core/FlatPointerMap.h"
#include "platform/d3d9/D3D9.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CPGameObject;
class CPMaterial;

class CPRenderBatcher : public CPObject {
public:
    // The batcher's ring: slots pairs of vertexCapacity vertices and indexCapacity indices.
    CPRenderBatcher(int slots, uint32_t vertexCapacity, uint32_t indexCapacity);
    ~CPRenderBatcher() override;

    size_t GetObjectSize() const override { return sizeof(CPRenderBatcher); }
    std::string GetTypeName() const override { return "CPRenderBatcher"; }

    // Batches one node, without its children.
    void AddObject(const CPtr<CPGameObject>& node);
    // Batches a node and its visible subtree (only static nodes under StaticOnly).
    void AddTree(const CPtr<CPGameObject>& node) { AddTreeInner(node.Get()); }
    // Writes one visible static mesh into VertexRing.
    void AddStaticObject(CPtr<CPGameObject> node);
    // AddStaticObject over a node, its visible subtree and its level-of-detail objects. The
    // outermost call remembers the node, so the ring can be written again after a lost device.
    void AddStaticTree(CPtr<CPGameObject> node);
    // Locks the whole ring, writes the trees with AddStaticTree and unlocks it: what a level
    // does when it loads. False when the ring cannot be locked; the trees are then written
    // by the first RefillIfLost that can lock it.
    bool FillStatic(const std::vector<CPtr<CPGameObject>>& roots);
    // Writes the remembered trees again into a ring made again after a lost device (its
    // Refill flag), or that could not be locked before; nothing otherwise. Refill stays set
    // until the trees are written.
    void RefillIfLost();
    // Forgets the ring's contents and the remembered trees (a new level).
    void ForgetStatic();
    // Empties FrameBlocks, FrameOrder and those blocks for the next frame.
    void EndFrame();

    CPtr<CPIVertexBuffer> VertexRing;
    // Flat tables: a frame lists its blocks without an allocation, and an object finds its
    // block without the map's division and dependent loads. The batcher owns the blocks.
    FlatPointerMap<CPMaterial*, CPIVBlock*> FrameBlocks;
    FlatPointerMap<CPMaterial*, CPIVBlock*> Blocks;
    bool StaticOnly = false;
    // The materials of FrameBlocks in the order their blocks first received an object.
    std::vector<CPMaterial*> FrameOrder;

private:
    // The render object of node as a renderable, when it is of the class RenderKind names.
    static CPRenderable* Renderable(CPGameObject& node);
    // AddObject and AddTree on nodes the caller holds: the walk takes no counted pointers.
    void AddNode(CPGameObject& node);
    // AddNode past its static mesh case, for a visible node.
    void AddOtherNode(CPGameObject& node);
    void AddTreeInner(CPGameObject* node);
    void AddStaticTreeInner(CPGameObject* node);

    // The block of a material, made on first meeting it (MakeBlock).
    CPIVBlock* BlockOf(CPMaterial* key) {
        if (const auto* entry = Blocks.Lookup(key); entry != nullptr && entry->second != nullptr) {
            return entry->second;
        }
        return MakeBlock(key);
    }
    CPIVBlock* MakeBlock(CPMaterial* key);
    // Lists block in FrameBlocks and FrameOrder when it is the first object of its frame
    // (List): a block with objects received them this frame, so it is listed already.
    CPIVBlock* Enter(CPIVBlock* block, CPMaterial* key) {
        if (block->Objects.empty()) {
            List(block, key);
        }
        return block;
    }
    void List(CPIVBlock* block, CPMaterial* key);

    // Release frees nothing: the batcher owns its ring and blocks.
    std::unique_ptr<CPIVertexBuffer> ownRing;
    std::vector<std::unique_ptr<CPIVBlock>> ownBlocks;
    std::vector<CPtr<CPGameObject>> staticRoots;
    // AddTreeInner's child lists still to walk, kept for their capacity.
    struct ChildRange {
        const CPtr<CPGameObject>* Next = nullptr;
        const CPtr<CPGameObject>* End = nullptr;
    };
    std::vector<ChildRange> walk;
    int staticDepth = 0;
};
