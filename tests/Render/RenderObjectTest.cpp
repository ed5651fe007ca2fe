// Static mesh render objects: world vertices recomputed once per move, modifiers in order,
// indices with and without the base, copies.
#include "Render/CPRenderObject.h"

#include "Render/VertexTransform.h"
#include "scene/CPGameObject.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Adds `step` to the first texture coordinate; counts its instances.
class ShiftU : public CPTextureModifier {
public:
    explicit ShiftU(float step, int* alive = nullptr) : Step(step), Alive(alive) {
        if (Alive != nullptr) {
            ++*Alive;
        }
    }
    ~ShiftU() override {
        if (Alive != nullptr) {
            --*Alive;
        }
    }
    void Update(float) override {}
    void Apply(CPVertex* destination, const CPVertex* source, int count) override {
        for (int i = 0; i < count; ++i) {
            destination[i] = source[i];
            destination[i].U = source[i].U * Scale + Step;
        }
    }
    std::unique_ptr<CPTextureModifier> Clone() const override {
        auto copy = std::make_unique<ShiftU>(Step, Alive);
        copy->Scale = Scale;
        return copy;
    }
    float Step;
    float Scale = 1.0f;
    int* Alive;
};

CPVertex MakeVertex(float x, float y, float z) {
    CPVertex v;
    v.Position = D3DXVECTOR3(x, y, z);
    v.Normal = D3DXVECTOR3(0, 0, 1);
    v.Diffuse = 0xFF00FF00;
    v.Specular = 0x11223344;
    v.U = 0.5f;
    v.V = 0.25f;
    v.U2 = 0.75f;
    v.V2 = 1.0f;
    return v;
}

class RenderObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        object = new CPRenderObject(&node);
        object->Vertices = {MakeVertex(1, 0, 0), MakeVertex(0, 1, 0), MakeVertex(0, 0, 1), MakeVertex(1, 1, 1)};
        object->Indices = {0, 1, 2, 2, 1, 3};
        object->WorldVertices = object->Vertices;  // as the mesh reader leaves it
        node.RenderObject = object;
        node.RenderKind = CPGameObject::RenderMesh;
        node.SetPosition(D3DXVECTOR3(10, 20, 30));
        node.UpdateTransform();
    }
    void TearDown() override {
        node.RenderObject = nullptr;
        delete object;
    }
    void Fill(uint16_t base = 0) {
        vertices.assign(static_cast<size_t>(object->GetVertexCount()), CPVertex());
        indices.assign(static_cast<size_t>(object->GetIndexCount()), 0xEEEE);
        object->Fill(vertices.data(), indices.data(), base, false);
    }

    CPGameObject node{"mesh"};
    CPRenderObject* object = nullptr;
    std::vector<CPVertex> vertices;
    std::vector<uint16_t> indices;
};

TEST_F(RenderObjectTest, FillWritesWorldVerticesOncePerMoveAndAddsTheBase) {
    ASSERT_TRUE(node.TransformUpdated);
    Fill(100);
    EXPECT_FALSE(node.TransformUpdated);
    EXPECT_EQ(vertices[0].Position, D3DXVECTOR3(11, 20, 30));
    EXPECT_EQ(vertices[3].Position, D3DXVECTOR3(11, 21, 31));
    EXPECT_EQ(vertices[0].Diffuse, 0xFF00FF00u);
    EXPECT_EQ(vertices[0].U2, 0.75f);
    EXPECT_EQ(indices, std::vector<uint16_t>({100, 101, 102, 102, 101, 103}));

    // Not moved: the world copy is written as it stands, without recomputation.
    object->WorldVertices[0].Position = D3DXVECTOR3(-7, -7, -7);
    Fill();
    EXPECT_EQ(vertices[0].Position, D3DXVECTOR3(-7, -7, -7));
    EXPECT_EQ(indices, object->Indices);

    // Moved: recomputed once.
    node.SetPosition(D3DXVECTOR3(0, 0, 5));
    node.UpdateTransform();
    Fill();
    EXPECT_EQ(vertices[0].Position, D3DXVECTOR3(1, 0, 5));
    EXPECT_EQ(object->WorldVertices[0].Position, D3DXVECTOR3(1, 0, 5));  // kept for the frames that follow
    EXPECT_EQ(vertices[3].U2, object->WorldVertices[3].U2);
    EXPECT_FALSE(node.TransformUpdated);
}

TEST_F(RenderObjectTest, TransformKeepsNormalsUnnormalisedAndSizesTheWorldCopy) {
    D3DXMATRIX scale;
    D3DXMatrixScaling(&scale, 2, 2, 2);
    object->TransformVertices(scale);
    EXPECT_EQ(object->Vertices[0].Position, D3DXVECTOR3(2, 0, 0));
    EXPECT_EQ(object->Vertices[0].Normal, D3DXVECTOR3(0, 0, 2));
    EXPECT_EQ(object->WorldVertices[0].Position, D3DXVECTOR3(1, 0, 0));  // untouched

    object->Vertices.push_back(MakeVertex(3, 3, 3));
    object->TransformToWorld();
    ASSERT_EQ(object->WorldVertices.size(), object->Vertices.size());
    EXPECT_EQ(object->WorldVertices[4].Position, D3DXVECTOR3(13, 23, 33));
    EXPECT_EQ(object->WorldVertices[4].V, 0.25f);
    // Fill never writes more than the count it reported.
    object->Vertices.pop_back();
    Fill();
    EXPECT_EQ(object->WorldVertices.size(), 4u);
}

TEST_F(RenderObjectTest, ExcludedAndEmptyObjectsWriteNothing) {
    object->SetExcluded(true);
    EXPECT_TRUE(object->IsExcluded());
    EXPECT_EQ(object->GetVertexCount(), 4);
    EXPECT_EQ(object->GetIndexCount(), 6);
    Fill(7);
    EXPECT_EQ(vertices[0].Position, D3DXVECTOR3());
    EXPECT_EQ(indices[0], 0xEEEE);
    object->SetExcluded(false);

    // FillIndices gives the indices as stored and the first and last of them.
    uint16_t first = 1234, last = 1234;
    indices.assign(6, 0);
    EXPECT_TRUE(object->FillIndices(indices.data(), 0, first, last));
    EXPECT_EQ(indices, object->Indices);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 3);

    // No indices: nothing written, no range.
    object->Indices.clear();
    first = last = 1234;
    EXPECT_FALSE(object->FillIndices(indices.data(), 0, first, last));
    EXPECT_EQ(first, 1234);
    EXPECT_EQ(last, 1234);
    object->WorldVertices.clear();
    object->Indices = {0, 1, 2};
    EXPECT_FALSE(object->FillIndices(indices.data(), 0, first, last));
    Fill();
    EXPECT_EQ(vertices[0].Position, D3DXVECTOR3());
}

TEST_F(RenderObjectTest, ModifiersRunInOrderOnEveryFill) {
    auto first = std::make_unique<ShiftU>(1.0f);
    auto second = std::make_unique<ShiftU>(0.0f);
    second->Scale = 10.0f;
    object->AddModifier(std::move(first));
    object->AddModifier(std::move(second));
    Fill();
    EXPECT_FLOAT_EQ(vertices[0].U, (0.5f + 1.0f) * 10.0f);  // the second saw the first's output
    EXPECT_FLOAT_EQ(object->WorldVertices[0].U, 0.5f);      // the world copy is untouched
    Fill();
    EXPECT_FLOAT_EQ(vertices[0].U, 15.0f);
}

TEST_F(RenderObjectTest, CopyFromTakesTheMeshAndReplacesTheModifiers) {
    int alive = 0;
    object->AddModifier(std::make_unique<ShiftU>(1.0f, &alive));
    object->Material = nullptr;
    CPGameObject other("other");
    CPRenderObject copy(&other);
    copy.AddModifier(std::make_unique<ShiftU>(5.0f, &alive));
    copy.AddModifier(std::make_unique<ShiftU>(6.0f, &alive));
    EXPECT_EQ(alive, 3);
    copy.CopyFrom(object);
    EXPECT_EQ(alive, 2);  // the two it had are gone, one clone came
    ASSERT_EQ(copy.Modifiers.size(), 1u);
    EXPECT_EQ(static_cast<ShiftU*>(copy.Modifiers[0].get())->Step, 1.0f);
    EXPECT_TRUE(copy.HasModifiers);
    EXPECT_EQ(copy.Owner, &node);
    EXPECT_EQ(copy.Vertices.size(), 4u);
    EXPECT_EQ(copy.Indices, object->Indices);
    EXPECT_FALSE(copy.IsExcluded());
    EXPECT_EQ(copy.GetTypeName(), "CPRenderObject");
}

// Mesh objects come from a list of freed ones: each starts on its cache line, is found alive
// until deleted, keeps its own vertices, and deleting them in any order gives all back.
TEST(RenderObjectStorage, MadeAndDeletedByTheHundred) {
    CPGameObject owner("owner");
    const size_t live = CPObject::LiveCount();
    for (int round = 0; round < 3; ++round) {
        std::vector<CPRenderObject*> made;
        for (int i = 0; i < 150; ++i) {
            auto* object = new CPRenderObject(&owner);
            object->Vertices.resize(static_cast<size_t>(i % 7 + 1));
            object->Vertices.back().U = static_cast<float>(i);
            made.push_back(object);
        }
        EXPECT_EQ(CPObject::LiveCount(), live + 150);
        for (size_t i = 0; i < made.size(); ++i) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(made[i]) % alignof(CPRenderObject), 0u);
            EXPECT_EQ(CPObject::FindLive(static_cast<CPObject*>(made[i])), made[i]);
            EXPECT_EQ(made[i]->Vertices.back().U, static_cast<float>(i));
        }
        // Every other one first, through the base class, then the rest from the back.
        for (size_t i = 0; i < made.size(); i += 2) delete static_cast<CPObject*>(made[i]);
        for (size_t i = made.size() - 1; i < made.size(); i -= 2) delete made[i];
        EXPECT_EQ(CPObject::LiveCount(), live);
    }
}

// Whether two vertices hold the same bits, but for NaNs: where one holds a NaN the other must
// too, with any payload (which NaN an operation gives depends on its operands' order, the
// compiler's choice in the scalar loop). Colours are compared whole.
bool SameBits(const CPVertex& a, const CPVertex& b) {
    uint32_t wa[12];
    uint32_t wb[12];
    std::memcpy(wa, &a, sizeof wa);
    std::memcpy(wb, &b, sizeof wb);
    for (int k = 0; k < 12; ++k) {
        const bool colour = k == 6 || k == 7;
        const bool bothNaN = (wa[k] & 0x7FFFFFFFu) > 0x7F800000u && (wb[k] & 0x7FFFFFFFu) > 0x7F800000u;
        if (wa[k] != wb[k] && (colour || !bothNaN)) {
            return false;
        }
    }
    return true;
}

// ToWorldTwice (lanes) writes what ToWorld (scalar) writes, bit for bit, into both its outputs,
// whatever the values: signed zeros, tiny and huge numbers and infinities included.
TEST(VertexTransformTest, BothPassesWriteTheSameBits) {
    const float special[] = {0.0f, -0.0f, 1.0f, -2.5f, 1e-40f, -1e-42f, 3e38f, -3e38f, 0.1f, 7.0f / 3.0f,
                             std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN()};
    constexpr size_t kinds = sizeof(special) / sizeof(special[0]);
    D3DXMATRIX turned;
    D3DXMatrixRotationYawPitchRoll(&turned, 0.3f, -1.1f, 2.0f);
    turned._41 = 12.5f;
    turned._42 = -0.0f;
    turned._43 = 1e-39f;
    D3DXMATRIX odd;
    for (int k = 0; k < 16; ++k) {
        odd.m[k / 4][k % 4] = special[(static_cast<size_t>(k) * 5 + 3) % kinds];
    }
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    for (const D3DXMATRIX& m : {identity, turned, odd}) {
        constexpr size_t count = 64;
        std::vector<CPVertex> in(count), worldScalar(count), copy(count);
        for (size_t i = 0; i < count; ++i) {
            float* fields[] = {&in[i].Position.x, &in[i].Position.y, &in[i].Position.z,
                               &in[i].Normal.x,   &in[i].Normal.y,   &in[i].Normal.z};
            for (float* field : fields) {
                const uint32_t r = next();
                *field = (r & 1) != 0 ? special[r % kinds] : static_cast<float>(static_cast<int32_t>(r)) * 1e-6f;
            }
            in[i].Diffuse = next();
            in[i].Specular = next();
            in[i].U = static_cast<float>(i);
            worldScalar[i].Specular = next();  // what the world copy keeps
            worldScalar[i].V2 = -static_cast<float>(i);
        }
        std::vector<CPVertex> worldLanes = worldScalar;
        VertexTransform::ToWorld(worldScalar.data(), in.data(), count, m);
        VertexTransform::ToWorldTwice(worldLanes.data(), copy.data(), in.data(), count, m);
        for (size_t i = 0; i < count; ++i) {
            EXPECT_TRUE(SameBits(worldLanes[i], worldScalar[i])) << "vertex " << i;
            EXPECT_TRUE(SameBits(copy[i], worldScalar[i])) << "vertex " << i;
        }
    }
}

// Product with the identity's shortcut against the multiplication itself, bit for bit: -0, +0,
// infinities, NaN and denormals in every row, against the identity, an identity with a -0 off
// its diagonal (not the identity bit for bit) and a rotation.
TEST(VertexTransformTest, ProductMatchesTheMultiplicationBitForBit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float tiny = std::numeric_limits<float>::denorm_min();
    D3DXMATRIX rotation;
    D3DXMatrixRotationYawPitchRoll(&rotation, 0.3f, -1.2f, 2.5f);
    rotation._41 = -4.0f;
    rotation._42 = 0.0f;
    rotation._43 = 7.5f;
    std::vector<D3DXMATRIX> as = {rotation};
    for (const float special : {-0.0f, 0.0f, inf, -inf, nan, tiny, -tiny}) {
        for (int at = 0; at < 16; ++at) {
            D3DXMATRIX a = rotation;
            reinterpret_cast<float*>(&a)[at] = special;
            as.push_back(a);
        }
    }
    D3DXMATRIX allNegativeZero = rotation;
    allNegativeZero._21 = allNegativeZero._22 = allNegativeZero._23 = allNegativeZero._24 = -0.0f;
    as.push_back(allNegativeZero);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    D3DXMATRIX signedIdentity = identity;
    signedIdentity._12 = -0.0f;
    for (const D3DXMATRIX& b : {identity, signedIdentity, rotation}) {
        for (size_t i = 0; i < as.size(); ++i) {
            const D3DXMATRIX expected = as[i] * b;
            D3DXMATRIX scratch;
            const D3DXMATRIX got = VertexTransform::Product(as[i], b, VertexTransform::IsExactIdentity(b), scratch);
            EXPECT_EQ(std::memcmp(&got, &expected, sizeof(got)), 0) << "case " << i;
        }
    }
    EXPECT_TRUE(VertexTransform::IsExactIdentity(identity));
    EXPECT_FALSE(VertexTransform::IsExactIdentity(signedIdentity));
    EXPECT_FALSE(VertexTransform::IsExactIdentity(rotation));
}

// The list keys change with every rewrite in place by the object's methods, and only then: a
// cache keyed on them (the interface's mesh) is made again exactly when it must be.
TEST_F(RenderObjectTest, ListKeysFollowEveryRewriteInPlace) {
    CPRenderObject source(&node);
    source.Vertices = object->Vertices;
    source.Indices = object->Indices;
    struct Case {
        const char* name;
        bool rewrites;
        void (*apply)(CPRenderObject& object, CPRenderObject& source);
    };
    const Case cases[] = {
        {"nothing", false, [](CPRenderObject&, CPRenderObject&) {}},
        {"read", false, [](CPRenderObject& o, CPRenderObject&) { EXPECT_EQ(o.GetVertexCount(), 4); }},
        {"a position set", true, [](CPRenderObject& o, CPRenderObject&) { o.SetVertexPosition(1, D3DXVECTOR3(1, 2, 3)); }},
        {"a colour set", true, [](CPRenderObject& o, CPRenderObject&) { o.SetVertexDiffuse(3, 0x01020304u); }},
        {"past the end", false, [](CPRenderObject& o, CPRenderObject&) { o.SetVertexPosition(4, D3DXVECTOR3(1, 2, 3)); }},
        {"moved to world", true, [](CPRenderObject& o, CPRenderObject&) { o.TransformToWorld(); }},
        {"baked", true, [](CPRenderObject& o, CPRenderObject&) {
             D3DXMATRIX m;
             D3DXMatrixIdentity(&m);
             o.TransformVertices(m);
         }},
        {"a copy of the same size", true, [](CPRenderObject& o, CPRenderObject& s) { o.CopyFrom(CPtr<CPRenderObject>(&s)); }},
        {"refilled with the same lists", true, [](CPRenderObject& o, CPRenderObject&) {
             const std::vector<CPVertex> vertices = o.Vertices;
             const std::vector<uint16_t> indices = o.Indices;
             o.RefillInPlace([&](std::vector<CPVertex>& v, std::vector<uint16_t>& i) {
                 v.insert(v.end(), vertices.begin(), vertices.end());
                 i.insert(i.end(), indices.begin(), indices.end());
             });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        object->WorldVertices = object->Vertices;
        const RenderListKeys before = object->ListKeys();
        c.apply(*object, source);
        EXPECT_EQ(object->ListKeys() != before, c.rewrites);
    }
    // Moved or resized lists show in the addresses and sizes alone.
    const RenderListKeys before = object->ListKeys();
    object->Indices.pop_back();
    EXPECT_NE(object->ListKeys(), before);
}

TEST(VertexTransformTest, AddBaseMovesEveryIndexAndWraps) {
    // Short lists, whole runs of eight and runs with a tail that the last eight overlap.
    const size_t counts[] = {0, 1, 7, 8, 9, 15, 16, 36, 37};
    for (const size_t count : counts) {
        std::vector<uint16_t> in(count);
        for (size_t i = 0; i < count; ++i) {
            in[i] = static_cast<uint16_t>(i * 2731u);  // spread over the range, some near its top
        }
        std::vector<uint16_t> out(count + 1, 0xABCD);  // one past the end stays untouched
        VertexTransform::AddBase(out.data(), in.data(), count, 40000);
        for (size_t i = 0; i < count; ++i) {
            EXPECT_EQ(out[i], static_cast<uint16_t>(in[i] + 40000u)) << "count " << count << " index " << i;
        }
        EXPECT_EQ(out[count], 0xABCD) << "count " << count;
    }
}

TEST(VertexTransformTest, MirroringAndSwappedWinding) {
    D3DXMATRIX m;
    D3DXMatrixScaling(&m, -1, 1, 1);
    EXPECT_TRUE(VertexTransform::IsMirrored(m));
    D3DXMatrixRotationZ(&m, 2.0f);
    EXPECT_FALSE(VertexTransform::IsMirrored(m));
    const uint16_t in[] = {0, 1, 2, 3, 4, 5, 6};
    uint16_t out[7];
    VertexTransform::AddBaseSwapped(out, in, 7, 65535);
    const uint16_t expected[] = {65535, 1, 0, 2, 4, 3, 5};
    EXPECT_TRUE(std::equal(out, out + 7, expected));
}

}  // namespace
