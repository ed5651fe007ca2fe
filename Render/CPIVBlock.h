// One batch of a render batcher: the render objects of one material gathered in a frame, with
// the numbers of vertices and indices they will write. The frame drawing writes and draws the
// block, then empties it for the next frame (Clear).
#pragma once

#include "Render/CPDeviceObject.h"
#include "Render/CPIVertexBuffer.h"
#include "Render/CPRenderObject.h"
#include "core/CPObject.h"
#include "core/CPtr.h"
#include "scene/CPRenderable.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

class CPGameObject;

class CPIVBlock : public CPObject, public CPDeviceObject {
public:
    explicit CPIVBlock(CPtr<CPIVertexBuffer> ring) : Ring(ring) {}
    ~CPIVBlock() override;

    size_t GetObjectSize() const override { return sizeof(CPIVBlock); }
    std::string GetTypeName() const override { return "CPIVBlock"; }
    void OnLostDevice() override { Valid = false; }
    void OnResetDevice() override {}

    // Appends object; its counts join the totals unless it is excluded.
    void Add(CPtr<CPRenderable> object);
    // The same for an object the caller holds: it leaves the object's count as Add does
    // without making and dropping a reference of its own.
    void Add(CPRenderable* object);
    // Add for a static mesh, whose class the caller has settled. Defined below: the walk
    // calls it for nearly every object.
    void AddMesh(CPRenderObject* mesh);
    // Empties Objects and the totals for the next frame (the block itself stays).
    void Clear();

    void* DeviceData[2] = {nullptr, nullptr};  // unused by this frame drawing
    uint32_t IndexTotal = 0;
    uint32_t VertexTotal = 0;
    bool Valid = false;
    std::vector<CPtr<CPRenderable>> Pending;
    CPtr<CPIVertexBuffer> Ring;
    std::vector<CPtr<CPRenderable>> Objects;
    // Beside each object Add listed, the node that owned it then when it is a static mesh
    // (else null): the frame asks for the owner's flags from here, without first waiting for
    // the mesh. Only a hint, never followed; ignored when its length is not Objects'.
    std::vector<const CPGameObject*> OwnerHints;
};

inline void CPIVBlock::AddMesh(CPRenderObject* mesh) {
    Objects.emplace_back(mesh);
    OwnerHints.push_back(mesh->Owner);
    // Add's own reference is dropped when it returns, and a release zeroes the count.
    mesh->Release();
    if (!mesh->IsExcluded()) {
        IndexTotal += static_cast<uint32_t>(std::max(mesh->GetIndexCount(), 0));
        VertexTotal += static_cast<uint32_t>(std::max(mesh->GetVertexCount(), 0));
    }
}
