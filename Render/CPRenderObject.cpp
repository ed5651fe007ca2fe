/*
 * Keeps a render object's model-space vertices, a world-space copy and indices, and allocates
 * objects from a fixed-size slot pool when that pool is enabled. Fill writes the object into a
 * batcher's buffers. It rebuilds the world copy when the owner's transform changed or the copy's
 * size no longer matches, then runs any texture modifiers over the written vertices. Edits to the
 * model vertices call lists.Bump first.
 */
#include "Render/CPRenderObject.h"

#include "Render/VertexTransform.h"
#include "core/SlotPool.h"
#include "scene/CPGameObject.h"

#include <algorithm>
#include <cstddef>
#include <new>

namespace {

using ObjectSlots = SlotPool<sizeof(CPRenderObject), alignof(CPRenderObject)>;

}  // namespace

void* CPRenderObject::operator new(size_t size) {
    // Allocations of another size, such as a derived class, go to the aligned global allocator.
    // Delete tests the same condition so each block returns to where it came from.
    if (!ObjectSlots::Enabled || size != sizeof(CPRenderObject)) {
        return ::operator new(size, std::align_val_t{alignof(CPRenderObject)});
    }
    return ObjectSlots::Take();
}

void CPRenderObject::operator delete(void* memory, size_t size) {
    if (memory == nullptr) {
        return;
    }
    if (!ObjectSlots::Enabled || size != sizeof(CPRenderObject)) {
        ::operator delete(memory, std::align_val_t{alignof(CPRenderObject)});
        return;
    }
    ObjectSlots::Give(memory);
}

void CPRenderObject::Fill(CPVertex* vertices, uint16_t* indices, uint16_t base, bool) {
    if (Excluded || WorldVertices.empty()) {
        return;
    }
    // Modifiers count only when the flag is set and the list is non-empty.
    const bool modified = HasModifiers && !Modifiers.empty();
    bool copied = false;
    // The batcher sized its buffer with Vertices; a world copy of another size is rebuilt.
    if ((Owner != nullptr && Owner->TransformUpdated) || WorldVertices.size() != Vertices.size()) {
        // Unmodified, the batch's vertices are the world copy: both are written in one pass.
        TransformToWorld(modified ? nullptr : vertices);
        // With modifiers, the batch is written by the modifier chain below instead, so it is not
        // marked as copied.
        copied = !modified;
        if (Owner != nullptr) {
            Owner->TransformUpdated = false;
        }
    }
    const int count = static_cast<int>(WorldVertices.size());
    if (modified) {
        // The first modifier reads the world copy into the batch; each later one reads and
        // rewrites the batch in place.
        Modifiers.front()->Apply(vertices, WorldVertices.data(), count);
        for (size_t i = 1; i < Modifiers.size(); ++i) {
            Modifiers[i]->Apply(vertices, vertices, count);
        }
    } else if (!copied) {
        std::copy(WorldVertices.begin(), WorldVertices.end(), vertices);
    }
    // The object's own Indices stay unchanged; only the batch's copy gets base.
    VertexTransform::AddBase(indices, Indices.data(), Indices.size(), base);
}

// first and last are the list's first and last entries, not its smallest and largest index.
bool CPRenderObject::FillIndices(uint16_t* destination, int, uint16_t& first, uint16_t& last) {
    if (WorldVertices.empty() || Indices.empty()) {
        return false;
    }
    std::copy(Indices.begin(), Indices.end(), destination);
    first = Indices.front();
    last = Indices.back();
    return true;
}

void CPRenderObject::TransformToWorld() { TransformToWorld(nullptr); }

void CPRenderObject::TransformToWorld(CPVertex* copy) {
    if (Excluded) {
        return;
    }
    lists.Bump();
    // A whole copy is made only when the sizes differ; the transform below overwrites every vertex
    // anyway.
    if (WorldVertices.size() != Vertices.size()) {
        WorldVertices = Vertices;
    }
    D3DXMATRIX world;
    // Without an owner, vertices go to world space unchanged.
    D3DXMatrixIdentity(&world);
    if (Owner != nullptr) {
        world = Owner->WorldMatrix;
    }
    if (copy != nullptr) {
        VertexTransform::ToWorldTwice(WorldVertices.data(), copy, Vertices.data(), Vertices.size(), world);
    } else {
        VertexTransform::ToWorld(WorldVertices.data(), Vertices.data(), Vertices.size(), world);
    }
    UpdateDamageBoxes();
}

// The world copy is not rebuilt here; Fill only rebuilds it once the owner's transform is flagged
// or the sizes differ.
void CPRenderObject::TransformVertices(const D3DXMATRIX& m) {
    lists.Bump();
    VertexTransform::Bake(Vertices.data(), Vertices.size(), m);
}

void CPRenderObject::CopyFrom(CPtr<CPRenderObject> source) {
    // A null source or a copy onto itself does nothing.
    if (!source || source.Get() == this) {
        return;
    }
    lists.Bump();
    Owner = source->Owner;
    Vertices = source->Vertices;
    WorldVertices = source->WorldVertices;
    Indices = source->Indices;
    Material = source->Material;
    SetExcluded(source->IsExcluded());
    if (IsExcluded()) {
        MeshBufferName = source->MeshBufferName;
        if (CPRender* render = CPRender::Instance) {
            // With a renderer, the excluded copy gets mesh buffers of its own built from the
            // copied data; otherwise it shares the source's.
            MeshBuffers = render->CreateMeshBuffers(MeshBufferName, Vertices.data(), Indices.data(),
                                                    static_cast<int>(Vertices.size()), static_cast<int>(Indices.size()));
        } else {
            MeshBuffers = source->MeshBuffers;
        }
    }
    HasModifiers = source->HasModifiers;
    // Modifiers are cloned so the copy never shares them with the source.
    Modifiers.clear();
    for (const auto& modifier : source->Modifiers) {
        Modifiers.push_back(modifier->Clone());
    }
}

void CPRenderObject::AddModifier(std::unique_ptr<CPTextureModifier> modifier) {
    if (modifier) {
        Modifiers.push_back(std::move(modifier));
        HasModifiers = true;
    }
}

void CPRenderObject::SetVertexPosition(size_t index, const D3DXVECTOR3& position) {
    // An index past the end is ignored.
    if (index < Vertices.size()) {
        lists.Bump();
        Vertices[index].Position = position;
    }
}

void CPRenderObject::SetVertexDiffuse(size_t index, uint32_t diffuse) {
    if (index < Vertices.size()) {
        lists.Bump();
        Vertices[index].Diffuse = diffuse;
    }
}
