// The render object of a static mesh node: its vertices as loaded, in the mesh's own space,
// and a world-space copy rebuilt only after the owner's world matrix changed, which Fill hands
// to the batcher each frame (through the texture modifiers, when it has any).
#pragma once

#include "Render/CPDamageRegion.h"
#include "Render/CPMaterial.h"
#include "Render/CPRender.h"
#include "Render/CPTextureModifier.h"
#include "Render/CPVertex.h"
#include "core/CPtr.h"
#include "core/Revision.h"
#include "platform/d3dx/D3DXMath.h"
#include "scene/CPRenderable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CPGameObject;

// Where an object's three lists lie, how long they are, and the count of its rewrites in place
// (CPRenderObject::ListKeys).
struct RenderListKeys {
    RevisionKey Vertices;
    RevisionKey World;
    RevisionKey Indices;

    bool operator==(const RenderListKeys& other) const = default;
    bool operator!=(const RenderListKeys& other) const = default;
};

// On a cache line of its own start, so what batching and the frame read of it (its first
// 120 bytes) lies on two lines rather than three.
class alignas(64) CPRenderObject final : public CPRenderable {
public:
    explicit CPRenderObject(CPGameObject* owner) : Owner(owner) {}

    // Made and deleted with their nodes (a car copied, a shot fired): storage comes from a
    // per-thread list of freed ones, as plain nodes' does; sanitized builds use the allocator.
    static void* operator new(size_t size);
    static void operator delete(void* memory, size_t size);

    size_t GetObjectSize() const override { return sizeof(CPRenderObject); }
    std::string GetTypeName() const override { return "CPRenderObject"; }

    bool IsExcluded() const override { return Excluded; }
    void SetExcluded(bool excluded) override { Excluded = excluded; }
    int GetVertexCount() override { return static_cast<int>(Vertices.size()); }
    int GetIndexCount() override { return static_cast<int>(Indices.size()); }
    // Writes the world vertices (recomputed first when the owner moved) and the indices plus
    // base. Nothing when excluded or without world vertices.
    void Fill(CPVertex* vertices, uint16_t* indices, uint16_t base, bool flag) override;
    bool FillIndices(uint16_t* destination, int ignored, uint16_t& first, uint16_t& last) override;
    void GetMaterial(CPtr<CPMaterial>& material) override { material = Material; }
    void SetMaterial(const CPtr<CPMaterial>& material) override { Material = material; }

    // WorldVertices := Vertices through the owner's world matrix (identity without an owner):
    // positions with translation, normals by the upper 3x3 (not renormalised), diffuse colours
    // copied; the other fields keep what they held. Sized to Vertices first (a new or resized
    // list starts as a copy of Vertices). Nothing when excluded.
    void TransformToWorld();
    // Bakes m into Vertices (positions with translation, normals by the upper 3x3); the level
    // pre-transforms static geometry with it. WorldVertices is not touched.
    void TransformVertices(const D3DXMATRIX& m);
    // Makes this object a copy of source: owner, vertices, world vertices, indices, material,
    // the excluded flag with the shared buffers of its mesh name, and clones of its modifiers
    // (the modifiers held before are deleted).
    void CopyFrom(CPtr<CPRenderObject> source);
    // Appends a modifier (owned).
    void AddModifier(std::unique_ptr<CPTextureModifier> modifier);
    // One mesh-space vertex rewritten in place (nothing past the end of the list).
    void SetVertexPosition(size_t index, const D3DXVECTOR3& position);
    void SetVertexDiffuse(size_t index, uint32_t diffuse);
    // Refills the lists in place: fill(Vertices, Indices) appends to both emptied lists, then
    // the world copy := Vertices, for an object drawn where its vertices lie (a label).
    template <class Fill>
    void RefillInPlace(Fill&& fill) {
        lists.Bump();
        Vertices.clear();
        Indices.clear();
        fill(Vertices, Indices);
        WorldVertices = Vertices;
    }
    // The lists as a cache made from them keys them. Every rewrite of the lists where they lie
    // by this class's methods (TransformToWorld, TransformVertices, CopyFrom, the vertex
    // setters, RefillInPlace: labels and decals, the damage model on every part it writes)
    // counts, so equal keys mean the lists hold what they held. Loaders fill the lists of the
    // objects they make by their fields, before any cache can have keyed them.
    RenderListKeys ListKeys() const {
        const uint64_t count = lists.Value();
        return {{Vertices.data(), Vertices.size(), count},
                {WorldVertices.data(), WorldVertices.size(), count},
                {Indices.data(), Indices.size(), count}};
    }

    // Car damage (CPRenderObject_Damage.cpp). InitDamageModel gathers the vertices of this
    // object and of the owner's mesh parts below it (wheels "w0".."w3", "w0d".."w3d" left out)
    // into regions with boxes; ApplyDamage (world-space ray, amount above 0.01) dents every
    // region whose box the ray crosses within 1.7 direction lengths; TransformToWorld moves
    // the boxes of unsaturated regions with the owner (UpdateDamageBoxes). The boxes are
    // placed when next read: a car is moved every frame and hit seldom.
    void InitDamageModel();
    void ApplyDamage(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, float amount);
    void UpdateDamageBoxes();
    // The regions, their boxes where the last TransformToWorld put them.
    const std::vector<CPDamageRegion>& GetDamageRegions();

    // What batching and the frame read of every object drawn comes first, in the object's
    // first 120 bytes (the flags fill the tail of the base's last word).
    bool HasModifiers = false;
    bool Excluded = false;
    CPGameObject* Owner = nullptr;  // not counted
    CPtr<CPMaterial> Material;
    std::vector<uint16_t> Indices;   // triangle list
    std::vector<CPVertex> Vertices;  // mesh space
    std::vector<CPVertex> WorldVertices;
    // Where the last ring that wrote the object put it, so that ring finds it without its
    // table: the ring's stamp at the time (0: none) and the object's base vertex there. Kept
    // by CPIVertexBuffer only.
    uint64_t RingStamp = 0;
    uint32_t RingVertex = 0;
    std::vector<std::unique_ptr<CPTextureModifier>> Modifiers;
    std::string MeshBufferName;
    // The text a label's glyph quads spell (set by the font manager), so a frame dump can say
    // what a label shows; empty for other meshes. With it, the font (null: none) and origin
    // they were laid out with, so the same text is not laid out again.
    std::string Caption;
    uint64_t CaptionFont = 0;  // the font's serial number
    float CaptionX = 0.0f;
    float CaptionY = 0.0f;
    std::shared_ptr<CPRender::MeshBuffers> MeshBuffers;
    bool DamageEnabled = false;

private:
    Revision lists;  // rewrites in place (ListKeys)
    // Moves the boxes of unsaturated regions to damagePlacement when they lag behind it.
    void PlaceDamageBoxes();

    std::vector<CPDamageRegion> DamageRegions;
    D3DXMATRIX damagePlacement;  // the owner's world matrix at the last UpdateDamageBoxes
    bool damageBoxesBehind = false;

    // TransformToWorld that also writes every finished world vertex to copy (when not null),
    // in the same pass.
    void TransformToWorld(CPVertex* copy);
};
