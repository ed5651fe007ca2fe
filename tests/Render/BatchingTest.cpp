// Render batchers sorting nodes into material blocks and lights into the light table, the
// vertex-buffer ring writing objects once and refusing what it cannot write, and the scene
// quadtree culling a level's objects by frustum and view distance.
#include "BatchFixture.h"

#include "Render/CPIVertexBuffer.h"
#include "Render/CPQuadTreeNode.h"
#include "platform/d3d9/D3D9Buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <set>

using namespace RenderFixtures;

namespace {

// Gives the batcher tests their own suite name. The BatchTest fixture does the work: it supplies
// the two materials, the two batchers set in the renderer, and the node builders.
class BatcherTest : public BatchTest {};

TEST_F(BatcherTest, OneBlockPerMaterialWithTheSumsOfTheCounts) {
    CPGameObject* root = Node("root", CPGameObject::RenderGroup);
    // The fan meshes give these counts: 4 vertices make 2 triangles and 6 indices, and 6 vertices
    // make 4 triangles and 12 indices. Together the two stone meshes that count come to 10
    // vertices and 18 indices, which are the totals expected below.
    Mesh("a", stone, 4, 0.0f, root);
    Mesh("b", stone, 6, 2.0f, root);
    Mesh("c", glow, 3, 4.0f, root);
    CPGameObject* shared = Mesh("shared", stone, 5, 6.0f, root);
    // The excluded mesh adds 5 vertices to the stone block's list. The expectations below show
    // that those 5 vertices stay out of the block's totals.
    MeshOf(shared)->SetExcluded(true);

    // The root is a group node, so it adds no block of its own; only its four mesh children are
    // sorted into blocks.
    frameBatcher->AddTree(root);

    ASSERT_EQ(frameBatcher->FrameBlocks.size(), 2u);
    // Stone comes first because mesh "a" reaches its block before "c" reaches glow's.
    EXPECT_EQ(frameBatcher->FrameOrder, (std::vector<CPMaterial*>{stone, glow}));
    const CPIVBlock& stones = *frameBatcher->FrameBlocks[stone];
    EXPECT_EQ(stones.Objects.size(), 3u);  // the excluded mesh is listed ...
    EXPECT_EQ(stones.VertexTotal, 10u);    // ... but not counted
    EXPECT_EQ(stones.IndexTotal, 18u);
    // Every block writes into the batcher's one vertex ring rather than owning buffers of its own.
    EXPECT_EQ(stones.Ring.Get(), frameBatcher->VertexRing.Get());
    EXPECT_EQ(frameBatcher->FrameBlocks[glow]->VertexTotal, 3u);

    // Emptied for the next frame; the blocks themselves stay.
    frameBatcher->EndFrame();
    // EndFrame clears the frame's map and order, but Blocks keeps each material's block for reuse,
    // with its list and totals reset to empty.
    EXPECT_TRUE(frameBatcher->FrameBlocks.empty());
    EXPECT_TRUE(frameBatcher->FrameOrder.empty());
    EXPECT_EQ(frameBatcher->Blocks.size(), 2u);
    EXPECT_TRUE(frameBatcher->Blocks[stone]->Objects.empty());
    EXPECT_EQ(frameBatcher->Blocks[stone]->VertexTotal, 0u);
}

// Each case batches one tree into an empty frame, then counts the objects across all blocks.
TEST_F(BatcherTest, VisibilityAndStaticOnlyDecideWhatIsVisited) {
    // root (not static) -> child (static) ; hidden -> under ; shown -> off (invisible) -> deep
    CPGameObject* root = Mesh("root", stone, 3);
    // The root is not static, so under StaticOnly its whole subtree is skipped, including the
    // static child.
    root->Static = false;
    CPGameObject* child = Mesh("child", glow, 3, 0.0f, root);
    child->Static = true;
    CPGameObject* hidden = Node("hidden", CPGameObject::RenderGroup);
    // The invisible group hides its visible child "under".
    hidden->Visible = false;
    Mesh("under", stone, 3, 0.0f, hidden);
    CPGameObject* shown = Node("shown", CPGameObject::RenderGroup);
    CPGameObject* off = Mesh("off", stone, 3, 0.0f, shown);
    // "off" is hidden, so "deep" is never reached even though it is visible itself.
    off->Visible = false;
    Mesh("deep", glow, 3, 0.0f, off);

    struct Case {
        const char* name;
        CPGameObject* tree;
        bool staticOnly;
        size_t objects;
    };
    // The StaticOnly case gives 0, and the same tree without it gives 2 (root and child). A hidden
    // parent gives 0, and a visible group whose only child is hidden gives 0.
    const Case cases[] = {
        {"static child of a non-static parent", root, true, 0},
        {"the same tree without StaticOnly", root, false, 2},
        {"visible children of an invisible parent", hidden, false, 0},
        {"an invisible child's visible subtree", shown, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // StaticOnly is a batcher field that stays set until it is changed, so every case sets it
        // before AddTree.
        frameBatcher->StaticOnly = c.staticOnly;
        frameBatcher->AddTree(c.tree);
        size_t batched = 0;
        for (auto& [material, block] : frameBatcher->FrameBlocks) {
            batched += block->Objects.size();
        }
        EXPECT_EQ(batched, c.objects);
        // Without this EndFrame the blocks would keep earlier cases' objects and the counts would
        // add up.
        frameBatcher->EndFrame();
    }
}

// A tree's meshes reach their blocks depth first, each node before its children and the
// children in order, skipping what is hidden (with its subtree), and under StaticOnly what is
// not static (with its subtree); the blocks are listed in the order they first received one.
TEST_F(BatcherTest, TreesAreBatchedDepthFirstInChildOrder) {
    // The tree is a→b,f,h; b→c,d; d→e; f (a group)→g; g→i,k; i→j. Depth first in child order that
    // visits a,b,c,d,e,g,i,k,h. The hidden i drops itself and j, which leaves stones a,c,d,g,h and
    // glows b,e,k.
    CPGameObject* root = Mesh("a", stone, 3);
    CPGameObject* b = Mesh("b", glow, 3, 0.0f, root);
    Mesh("c", stone, 3, 0.0f, b);
    CPGameObject* d = Mesh("d", stone, 3, 0.0f, b);
    Mesh("e", glow, 3, 0.0f, d);
    CPGameObject* group = Node("f", CPGameObject::RenderGroup, root);
    CPGameObject* g = Mesh("g", stone, 3, 0.0f, group);
    Mesh("h", stone, 3, 0.0f, root);
    CPGameObject* hidden = Mesh("i", glow, 3, 0.0f, g);
    hidden->Visible = false;
    Mesh("j", stone, 3, 0.0f, hidden);
    Mesh("k", glow, 3, 0.0f, g);
    // Marks every node static, walking breadth first through a growing list. It indexes by
    // position because push_back can reallocate and would invalidate a range-for iterator.
    std::vector<CPGameObject*> all = {root};
    for (size_t at = 0; at < all.size(); ++at) {
        all[at]->Static = true;
        for (const CPtr<CPGameObject>& child : all[at]->GetChildren()) {
            all.push_back(child.Get());
        }
    }
    struct Case {
        const char* name;
        CPGameObject* moving;  // made not static, or null
        bool staticOnly;
        std::vector<std::string> stones, glows;
        std::vector<CPMaterial*> order;
    };
    // Moving d drops d and e. A moving root drops everything, including any block order. Without
    // StaticOnly, the moving b changes nothing.
    const Case cases[] = {
        {"the whole tree", nullptr, false, {"a", "c", "d", "g", "h"}, {"b", "e", "k"}, {stone, glow}},
        {"static only, all static", nullptr, true, {"a", "c", "d", "g", "h"}, {"b", "e", "k"}, {stone, glow}},
        {"static only, a moving subtree", d, true, {"a", "c", "g", "h"}, {"b", "k"}, {stone, glow}},
        {"static only, a moving root", root, true, {}, {}, {}},
        {"a moving subtree without static only", b, false, {"a", "c", "d", "g", "h"}, {"b", "e", "k"}, {stone, glow}},
    };
    // Lookup returns the map entry or null. A material with no block this frame yields an empty
    // list, which is what the moving-root case expects.
    auto names = [this](CPMaterial* material) {
        std::vector<std::string> out;
        if (const auto* entry = frameBatcher->FrameBlocks.Lookup(material); entry != nullptr) {
            for (const CPtr<CPRenderable>& object : entry->second->Objects) {
                // Each listed object is a CPRenderObject, and its Owner is the node whose name the
                // cases list.
                out.push_back(dynamic_cast<CPRenderObject*>(object.Get())->Owner->GetName());
            }
        }
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the case's own node is made non-static. It is restored after the case, so every
        // case starts from the all-static tree.
        if (c.moving != nullptr) {
            c.moving->Static = false;
        }
        frameBatcher->StaticOnly = c.staticOnly;
        frameBatcher->AddTree(CPtr<CPGameObject>(root));
        EXPECT_EQ(names(stone), c.stones);
        EXPECT_EQ(names(glow), c.glows);
        EXPECT_EQ(frameBatcher->FrameOrder, c.order);
        frameBatcher->EndFrame();
        if (c.moving != nullptr) {
            c.moving->Static = true;
        }
    }
    // Leaves the batcher with StaticOnly off after the loop.
    frameBatcher->StaticOnly = false;
}

// Each case overwrites the node's RenderKind before AddObject. A mismatched kind, or a node with
// no render object at all, must add neither a block entry nor a light.
TEST_F(BatcherTest, RenderObjectsOfTheWrongClassOrNoneAreSkipped) {
    CPGameObject* sprite = Sprite("sprite", glow);
    CPGameObject* mesh = Mesh("mesh", stone, 3);
    CPGameObject* light = Light("light", D3DLIGHT_POINT);
    // Each node's kind names a class its render object is not.
    struct Case {
        CPGameObject* node;
        int32_t kind;
    };
    const Case cases[] = {
        {sprite, CPGameObject::RenderMesh},         {sprite, CPGameObject::RenderAnimatedMesh},
        {mesh, CPGameObject::RenderSprite},         {mesh, CPGameObject::RenderLight},
        {light, CPGameObject::RenderMesh},          {Node("empty", CPGameObject::RenderMesh), CPGameObject::RenderMesh},
        {Node("nolight", CPGameObject::RenderLight), CPGameObject::RenderLight},
    };
    for (const Case& c : cases) {
        // The sprite node is tried as both RenderMesh and RenderAnimatedMesh, and the mesh node as
        // both RenderSprite and RenderLight.
        c.node->RenderKind = c.kind;
        frameBatcher->AddObject(c.node);
    }
    EXPECT_TRUE(frameBatcher->FrameBlocks.empty());
    EXPECT_EQ(render->LightCount, 0);
}

TEST_F(BatcherTest, LightsGoToTheTableUntilItHoldsThirty) {
    CPGameObject* root = Node("root", CPGameObject::RenderGroup);
    CPGameObject* lamp = Light("lamp", D3DLIGHT_POINT, root);
    // The position only reaches the lamp's world transform through UpdateTransform on the root.
    // The light table entry is expected to carry y = 2 from it.
    lamp->SetPosition(D3DXVECTOR3(1.0f, 2.0f, 3.0f));
    root->UpdateTransform();
    frameBatcher->AddTree(root);
    ASSERT_EQ(render->LightCount, 1);
    EXPECT_EQ(render->Lights[0].Type, D3DLIGHT_POINT);
    EXPECT_FLOAT_EQ(render->Lights[0].Position.y, 2.0f);  // follows its node

    // Fills the light table to CPRender::MaxLights, so the next light has no free entry.
    render->LightCount = CPRender::MaxLights;
    frameBatcher->AddObject(lamp);
    // The count does not grow past the maximum, so the extra light is dropped rather than written
    // past the table.
    EXPECT_EQ(render->LightCount, CPRender::MaxLights);
}

// FillStatic writes root (4 vertices) and its level-100 detail level "lod" (7 vertices), so
// WriteVertex is 11. "lod" sits outside the tree and is reached only through the detail levels.
// The null level adds nothing. The non-static, hidden and sprite children are not written.
TEST_F(BatcherTest, StaticTreesWriteVisibleStaticMeshesOfSubtreesAndDetailLevels) {
    CPGameObject* root = Mesh("root", stone, 4);
    CPGameObject* moving = Mesh("moving", stone, 5, 0.0f, root);
    moving->Static = false;
    CPGameObject* hidden = Mesh("hidden", stone, 6, 0.0f, root);
    hidden->Visible = false;
    CPGameObject* figure = Sprite("sprite", glow, root);
    CPGameObject* lod = Mesh("lod", stone, 7);
    root->AddLodLevel(root, 0);
    root->AddLodLevel(nullptr, 50);
    root->AddLodLevel(lod, 100);

    // FillStatic reports whether the level's trees could be written into the ring.
    ASSERT_TRUE(levelBatcher->FillStatic({root}));
    CPIVertexBuffer& ring = *levelBatcher->VertexRing;
    std::set<std::string> written;
    // Written maps each object written since the last forget to its base vertex.
    for (auto& [object, base] : ring.Written) {
        written.insert(dynamic_cast<CPRenderObject*>(object)->Owner->GetName());
    }
    EXPECT_EQ(written, (std::set<std::string>{"root", "lod"}));
    EXPECT_EQ(ring.WriteVertex, 11u);
    (void)figure;
}

// --- the ring ---

class RingTest : public BatchTest {
protected:
    // Slot buffers are unwrapped to the D3D9 test buffers, so their locks, flags and contents can
    // be inspected.
    D3D9VertexBuffer* Vertices(CPIVertexBuffer& ring, int slot) {
        return D3D9VertexBuffer::From(ring.VertexBuffers[static_cast<size_t>(slot)]);
    }
    D3D9IndexBuffer* Indices(CPIVertexBuffer& ring, int slot) {
        return D3D9IndexBuffer::From(ring.IndexBuffers[static_cast<size_t>(slot)]);
    }
    // A refusal is counted by its log text, so a test can check that exactly one report came from
    // each refused Add.
    size_t Refusals() const {
        return static_cast<size_t>(std::count_if(reports.begin(), reports.end(), [](const CPLogReport& r) {
            return r.Text.find("CPIVertexBuffer::Add refused") != std::string::npos;
        }));
    }
};

TEST_F(RingTest, LocksCycleThroughTheSlots) {
    // The ring has 3 slots, each with 16 vertices and 48 indices.
    CPIVertexBuffer ring(3, 16, 48);
    EXPECT_EQ(ring.SlotCount, 3);
    ring.Unlock(true);  // unlocked: nothing, Current stays
    EXPECT_EQ(ring.Current, 0);
    for (int i = 0; i < 3; ++i) {
        // Slot -1 locks the current slot, and each Unlock moves Current on by one modulo the slot
        // count. After three lock/unlock rounds Current is back at 0.
        ASSERT_TRUE(ring.Lock(0, 0, true, -1));
        EXPECT_FALSE(ring.Lock(0, 0, true, -1));  // locked: refused, nothing changes
        EXPECT_EQ(ring.Current, i);
        ring.Unlock(true);
    }
    EXPECT_EQ(ring.Current, 0);
    // An explicit slot is locked directly. After unlocking it, Current moves to the slot after it:
    // 2 wraps to 0.
    ASSERT_TRUE(ring.Lock(0, 0, true, 2));
    EXPECT_EQ(ring.Current, 2);
    EXPECT_TRUE(Vertices(ring, 2)->IsLocked());
    EXPECT_EQ(Vertices(ring, 2)->Locks().back().flags, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK);
    ring.Unlock(true);
    EXPECT_FALSE(Vertices(ring, 2)->IsLocked());
    EXPECT_FALSE(Indices(ring, 2)->IsLocked());
    EXPECT_EQ(ring.Current, 0);
    // With Append set, the lock drops DISCARD and covers only the 4 requested vertices, so
    // VerticesLeft is 4. With counts of zero, as elsewhere, the lock covers the whole buffer.
    ring.Append = true;
    ASSERT_TRUE(ring.Lock(4, 6, true, -1));
    EXPECT_EQ(Vertices(ring, 0)->Locks().back().flags, D3DLOCK_NOSYSLOCK);
    EXPECT_EQ(Vertices(ring, 0)->Locks().back().size, 4 * sizeof(CPVertex));
    EXPECT_EQ(ring.VerticesLeft(), 4u);
    ring.Unlock(true);
}

// Forget keeps Written's nodes for the next writes: each frame's objects are found at their
// own vertices, and none of an earlier frame is.
TEST_F(RingTest, AfterForgetOnlyTheNewWritesAreKnown) {
    CPGameObject* a = Mesh("a", stone, 4);
    CPGameObject* b = Mesh("b", stone, 6);
    CPGameObject* c = Mesh("c", stone, 8);
    const std::vector<std::vector<CPGameObject*>> frames = {{a, b}, {b, c}, {c}, {a, b, c}};
    // Two slots with 64 vertices each hold any of these frames. The largest, {a,b,c}, needs 4+6+8
    // = 18 vertices.
    CPIVertexBuffer ring(2, 64, 128);
    for (const std::vector<CPGameObject*>& frame : frames) {
        ring.Forget();
        ASSERT_TRUE(ring.Lock(0, 0, true, -1));
        uint32_t vertex = 0;
        for (CPGameObject* node : frame) {
            EXPECT_TRUE(ring.Add(MeshOf(node)));
            // Base vertices run on from 0 in each frame because Forget resets them. For example,
            // frame {b,c} puts b at 0 and c at 6.
            EXPECT_EQ(ring.Written.at(MeshOf(node)), vertex);
            vertex += static_cast<uint32_t>(MeshOf(node)->GetVertexCount());
        }
        ring.Unlock(true);
        // Only this frame's objects stay in Written; the entries from earlier frames are gone
        // after Forget.
        EXPECT_EQ(ring.Written.size(), frame.size());
        for (CPGameObject* node : {a, b, c}) {
            const bool listed = std::find(frame.begin(), frame.end(), node) != frame.end();
            CPIVertexBuffer::Placement place;
            EXPECT_EQ(ring.Find(MeshOf(node), place), listed) << node->GetName();
        }
    }
}

// "ten" uses 10 vertices and 24 indices, "twenty" uses 20 vertices and 54 indices, and "loose"
// uses 3 vertices and no indices, for 33 vertices and 78 indices. The zero-vertex mesh is rejected
// and adds nothing.
TEST_F(RingTest, WritesEachObjectOnceWithItsBaseVertex) {
    CPGameObject* ten = Mesh("ten", stone, 10);
    CPGameObject* twenty = Mesh("twenty", stone, 20);
    CPGameObject* none = Mesh("none", stone, 0);
    CPGameObject* loose = Mesh("loose", stone, 3);
    MeshOf(loose)->Indices.clear();
    CPIVertexBuffer ring(1, 64, 128);
    ASSERT_TRUE(ring.Lock(0, 0, true, -1));
    EXPECT_TRUE(ring.Add(MeshOf(ten)));
    // A second Add of the same object returns false and writes nothing more.
    EXPECT_FALSE(ring.Add(MeshOf(ten)));  // written before
    EXPECT_TRUE(ring.Add(MeshOf(twenty)));
    EXPECT_FALSE(ring.Add(MeshOf(none)));
    EXPECT_TRUE(ring.Add(MeshOf(loose)));  // vertices without indices
    EXPECT_EQ(ring.Written.at(MeshOf(ten)), 0u);
    EXPECT_EQ(ring.Written.at(MeshOf(twenty)), 10u);
    EXPECT_FALSE(ring.Written.contains(MeshOf(none)));
    EXPECT_EQ(ring.WriteVertex, 33u);
    EXPECT_EQ(ring.IndicesWritten, 24u + 54u);
    ring.Unlock(true);
    // The second object's first triangle in the buffer: its indices plus 10.
    const D3D9IndexBuffer* indices = Indices(ring, 0);
    // Index 24 is the first after ten's 24 indices. Twenty's first triangle, 0,1,2, was shifted by
    // its base of 10.
    EXPECT_EQ(indices->Index(24), 10u);
    EXPECT_EQ(indices->Index(25), 11u);
    EXPECT_EQ(indices->Index(26), 12u);
    // The duplicate and the empty mesh are turned away without a refusal report.
    EXPECT_EQ(Refusals(), 0u);
}

TEST_F(RingTest, RefusesWhatItCannotWriteAndSaysSo) {
    CPGameObject* small = Mesh("small", stone, 4);
    CPGameObject* big = Mesh("big", stone, 40);
    CPGameObject* shared = Mesh("shared", stone, 4);
    MeshOf(shared)->SetExcluded(true);
    // One slot of 32 vertices: the 40-vertex mesh cannot fit in a whole-buffer lock.
    CPIVertexBuffer ring(1, 32, 256);

    struct Case {
        const char* name;
        CPGameObject* node;
        bool lock;
    };
    const Case cases[] = {
        {"unlocked", small, false},
        {"past the locked vertices", big, true},
        {"excluded", shared, true},
    };
    // Every case must refuse, leave the write position and Written untouched, and log exactly one
    // refusal.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = Refusals();
        if (c.lock) {
            ASSERT_TRUE(ring.Lock(0, 0, true, -1));
        }
        EXPECT_FALSE(ring.Add(MeshOf(c.node)));
        EXPECT_EQ(ring.VerticesWritten, 0u);
        EXPECT_EQ(ring.WriteVertex, 0u);
        EXPECT_FALSE(ring.Written.contains(MeshOf(c.node)));
        EXPECT_EQ(Refusals(), before + 1);
        // Unlocking after the unlocked case does nothing, as LocksCycleThroughTheSlots shows.
        ring.Unlock(true);
    }
    // Past the locked indices: room for 12 indices is not room for the 18 of 8 vertices.
    CPGameObject* eight = Mesh("eight", stone, 8);
    ASSERT_TRUE(ring.Lock(16, 12, true, -1));
    EXPECT_FALSE(ring.Add(MeshOf(eight)));
    // The small mesh needs 4 vertices and 6 indices, which fit in 16 and 12. The refused
    // eight-vertex mesh left no partial write in the way.
    EXPECT_TRUE(ring.Add(MeshOf(small)));
    ring.Unlock(true);
}

// Index lists of meshes whose vertices lie in another ring go in whole, in order, each moved
// by its base, or not at all.
TEST_F(RingTest, IndexListsGoInWholeOrNotAtAll) {
    const std::vector<uint16_t> first = {0, 1, 2, 2, 1, 3, 0, 3, 4};  // longer than eight
    const std::vector<uint16_t> second = {5, 6, 7};
    // Each list gives a pointer, a count, and the base added to each of its indices.
    const CPIVertexBuffer::IndexList lists[] = {{first.data(), 9, 100}, {second.data(), 3, 65534}};
    CPIVertexBuffer ring(1, 16, 16);
    EXPECT_FALSE(ring.AddIndexLists(lists, 2));  // unlocked
    ASSERT_TRUE(ring.Lock(0, 11, true, -1));
    EXPECT_FALSE(ring.AddIndexLists(lists, 2));  // 12 do not fit in 11
    // A refused batch writes none of its lists, not even the first one that would fit.
    EXPECT_EQ(ring.IndicesWritten, 0u);
    ring.Unlock(true);
    ASSERT_TRUE(ring.Lock(0, 12, true, -1));
    // 9 + 3 = 12 indices fill the 12 locked exactly.
    EXPECT_TRUE(ring.AddIndexLists(lists, 2));
    EXPECT_EQ(ring.IndicesWritten, 12u);
    // The lock has no room left, so even a single index is refused.
    EXPECT_FALSE(ring.AddIndices(second.data(), 1, 0));  // full
    ring.Unlock(true);
    const D3D9IndexBuffer* written = Indices(ring, 0);
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(written->Index(i), first[i] + 100u) << i;
    }
    EXPECT_EQ(written->Index(9), 3u);  // 5 + 65534 wraps
    // The second list's last index is 7 + 65534 = 65541, which wraps to 5 in 16 bits.
    EXPECT_EQ(written->Index(11), 5u);
}

TEST_F(RingTest, SixteenBitIndicesReachNoFurtherThan65536VerticesFromTheLock) {
    // Each half uses 32768 vertices and 98298 indices, so both together fill vertices 0 to 65535.
    // The 70000-vertex buffer still has room, so only the 16-bit index reach stops "one".
    CPGameObject* half = Mesh("half", stone, 32768);
    CPGameObject* other = Mesh("other", stone, 32768);
    CPGameObject* one = Mesh("one", stone, 3);
    CPIVertexBuffer ring(2, 70000, 3 * 70000);
    ASSERT_TRUE(ring.Lock(0, 0, true, -1));
    EXPECT_TRUE(ring.Add(MeshOf(half)));
    EXPECT_TRUE(ring.Add(MeshOf(other)));
    EXPECT_FALSE(ring.Add(MeshOf(one)));  // would be vertex 65536
    ring.Unlock(true);
    // The next lock starts again from 0: the object's indices count from its buffer's start.
    ASSERT_TRUE(ring.Lock(0, 0, true, -1));
    EXPECT_TRUE(ring.Add(MeshOf(one)));
    ring.Unlock(true);
    EXPECT_EQ(Indices(ring, 1)->Index(0), 0u);
    CPIVertexBuffer::Placement place;
    ASSERT_TRUE(ring.Find(MeshOf(one), place));
    EXPECT_EQ(place.Slot, 1);
    EXPECT_EQ(place.Vertex, 0u);
    // Written counts on across locks since the last forget (32768 + 32768 = 65536). Find reports
    // the slot and the vertex within that slot.
    EXPECT_EQ(ring.Written.at(MeshOf(one)), 65536u);
}

TEST_F(RingTest, AnObjectIsFoundWhereEachRingPutItAfterOtherRingsAndForgets) {
    CPGameObject* first = Mesh("first", stone, 5);
    CPGameObject* mesh = Mesh("mesh", stone, 3);
    CPIVertexBuffer a(1, 64, 192);
    CPIVertexBuffer b(1, 64, 192);
    auto write = [this](CPIVertexBuffer& ring, std::initializer_list<CPGameObject*> nodes) {
        ASSERT_TRUE(ring.Lock(0, 0, true, -1));
        for (CPGameObject* node : nodes) {
            EXPECT_TRUE(ring.Add(MeshOf(node)));
        }
        ring.Unlock(true);
    };
    // Returns -1 when the ring has no record of the mesh.
    auto vertexIn = [&](const CPIVertexBuffer& ring) {
        CPIVertexBuffer::Placement place;
        return ring.Find(MeshOf(mesh), place) ? static_cast<int>(place.Vertex) : -1;
    };
    write(a, {first, mesh});
    write(b, {mesh});  // the later ring's place does not hide the earlier one's
    // In ring a the mesh follows first's 5 vertices. Ring b's own write put it at 0, and each ring
    // keeps its own record.
    EXPECT_EQ(vertexIn(a), 5);
    EXPECT_EQ(vertexIn(b), 0);
    a.Forget();
    EXPECT_EQ(vertexIn(a), -1);
    EXPECT_EQ(vertexIn(b), 0);
    write(a, {mesh});  // written again after the forget, at another place
    EXPECT_EQ(vertexIn(a), 0);
    b.Forget();
    EXPECT_EQ(vertexIn(b), -1);
    EXPECT_EQ(vertexIn(a), 0);
    a.Forget();  // the ring that wrote it last forgets it too
    EXPECT_EQ(vertexIn(a), -1);
}

TEST_F(RingTest, AFailedLockUnlocksOnlyWhatItLocked) {
    CPIVertexBuffer ring(1, 16, 48);
    // Injects a failure into the next vertex-buffer lock.
    D3D9Faults::Fail(D3D9Fault::LockVertexBuffer, E_FAIL);
    EXPECT_FALSE(ring.Lock(0, 0, true, -1));
    EXPECT_FALSE(ring.Locked);
    // The index buffer is locked only after the vertex buffer, so the vertex failure leaves it
    // untouched.
    EXPECT_FALSE(Indices(ring, 0)->IsLocked());  // never locked after the vertex failure
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().File, "Render/PIVertexBuffer");
    EXPECT_EQ(reports.back().Line, 167);

    D3D9Faults::Fail(D3D9Fault::LockIndexBuffer, E_FAIL);
    EXPECT_FALSE(ring.Lock(0, 0, true, -1));
    // An index lock failure releases the vertex buffer the same call had already locked.
    EXPECT_FALSE(Vertices(ring, 0)->IsLocked());
    EXPECT_EQ(reports.back().Line, 190);
    EXPECT_TRUE(ring.Lock(0, 0, true, -1));  // the ring works again
    ring.Unlock(true);
}

TEST_F(RingTest, ARingWithoutBuffersRefusesEveryLock) {
    // Index-buffer creation fails while the ring is built, so the ring holds no usable buffers.
    D3D9Faults::Fail(D3D9Fault::CreateIndexBuffer, E_OUTOFMEMORY, 1);
    CPIVertexBuffer ring(3, 16, 48);
    EXPECT_FALSE(ring.HasBuffers());
    for (int slot = 0; slot < 3; ++slot) {
        EXPECT_FALSE(ring.Lock(0, 0, true, slot));
    }
}

// LoseAll empties the ring and drops its buffers, and ResetAll recreates them and sets Refill.
// RefillIfLost then rewrites the trees last given to FillStatic: root's 4 vertices and then the
// child's 6 at base 4, 10 in all.
TEST_F(RingTest, ALostDeviceEmptiesTheRingAndTheBatcherWritesItsTreesAgain) {
    CPGameObject* root = Mesh("root", stone, 4);
    Mesh("child", glow, 6, 0.0f, root);
    ASSERT_TRUE(levelBatcher->FillStatic({root}));
    CPIVertexBuffer& ring = *levelBatcher->VertexRing;
    EXPECT_EQ(ring.Written.size(), 2u);

    CPDeviceObject::LoseAll();
    EXPECT_TRUE(ring.Written.empty());
    EXPECT_EQ(ring.WriteVertex, 0u);
    EXPECT_FALSE(ring.HasBuffers());
    CPDeviceObject::ResetAll();
    EXPECT_TRUE(ring.HasBuffers());
    EXPECT_TRUE(ring.Refill);

    levelBatcher->RefillIfLost();
    EXPECT_FALSE(ring.Refill);
    EXPECT_EQ(ring.Written.size(), 2u);
    EXPECT_EQ(ring.WriteVertex, 10u);
    CPIVertexBuffer::Placement place;
    ASSERT_TRUE(ring.Find(MeshOf(root->GetChildren()[0].Get()), place));
    EXPECT_EQ(place.Vertex, 4u);
    // The vertices are in the new buffer.
    const auto& bytes = Vertices(ring, 0)->Bytes();
    CPVertex written;
    // Reads vertex 4 straight from the buffer bytes to check that the refill wrote data there, not
    // just bookkeeping. Diffuse is the white set by the Mesh builder.
    std::memcpy(&written, bytes.data() + 4 * sizeof(CPVertex), sizeof(CPVertex));
    EXPECT_EQ(written.Diffuse, 0xFFFFFFFFu);

    // A new level: nothing is remembered.
    levelBatcher->ForgetStatic();
    EXPECT_TRUE(ring.Written.empty());
    CPDeviceObject::LoseAll();
    CPDeviceObject::ResetAll();
    levelBatcher->RefillIfLost();
    EXPECT_TRUE(ring.Written.empty());
}

TEST_F(RingTest, ALevelFillThatCannotLockIsWrittenByTheNextRefill) {
    CPGameObject* root = Mesh("root", stone, 4);
    // As the expectations show, the injected failure refuses the fill and the first refill, and
    // the second refill gets its lock.
    D3D9Faults::Fail(D3D9Fault::LockVertexBuffer, D3DERR_INVALIDCALL, 0, 2);
    CPIVertexBuffer& ring = *levelBatcher->VertexRing;
    EXPECT_FALSE(levelBatcher->FillStatic({root}));
    EXPECT_TRUE(ring.Refill);
    levelBatcher->RefillIfLost();  // still refused: tried again later
    EXPECT_TRUE(ring.Refill);
    EXPECT_TRUE(ring.Written.empty());
    levelBatcher->RefillIfLost();
    EXPECT_FALSE(ring.Refill);
    EXPECT_EQ(ring.Written.size(), 1u);
}

// --- the quadtree ---

class QuadTreeTest : public BatchTest {
protected:
    // Every quadtree test starts with the eye at (0, -150, 20) looking at the origin.
    void SetUp() override {
        BatchTest::SetUp();
        Aim(camera, D3DXVECTOR3(0.0f, -150.0f, 20.0f), D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    }
    // A mesh node whose bounds are a box of half size 1 around (x, y, z).
    CPGameObject* Placed(const std::string& name, float x, float y, float z = 0.0f) {
        // This Placed hides BatchTest's overload of the same name. Unlike it, this one leaves
        // CastShadow unchanged.
        CPGameObject* node = Mesh(name, stone, 3);
        node->SetBounds(CPBox(D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(1.0f, 1.0f, 1.0f)));
        node->SetPosition(D3DXVECTOR3(x, y, z));
        node->UpdateTransform();
        return node;
    }
    // The root's box is centred on the origin with half extents half, half and 100. Build starts
    // at depth 0 and reads Cfg::quadlevels.
    std::unique_ptr<CPQuadTreeNode> Build(std::vector<CPGameObject*> list, float half = 100.0f) {
        auto root = std::make_unique<CPQuadTreeNode>();
        root->SetBounds(D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(half, half, 100.0f));
        std::vector<CPtr<CPGameObject>> objects(list.begin(), list.end());
        root->Build(objects, 0);
        return root;
    }
    // Ends the frame after collecting the names, so the next Visit starts from empty blocks.
    std::set<std::string> Submitted() {
        std::set<std::string> names;
        for (auto& [material, block] : frameBatcher->FrameBlocks) {
            for (auto& object : block->Objects) {
                names.insert(dynamic_cast<CPRenderObject*>(object.Get())->Owner->GetName());
            }
        }
        frameBatcher->EndFrame();
        return names;
    }
    // A node with no non-null children counts as one leaf.
    static int Leaves(const CPQuadTreeNode& node) {
        int leaves = 0;
        bool inner = false;
        for (const auto& child : node.Children) {
            if (child) {
                inner = true;
                leaves += Leaves(*child);
            }
        }
        return inner ? leaves : 1;
    }

    CPPerspectiveCamera camera;
};

TEST_F(QuadTreeTest, SplitsToTheConfiguredDepthAtMostEight) {
    // Levels of -1 leave a single leaf, and 1 and 2 give 4 and 16. A request for 20 levels stops
    // at 8 levels, 4^8 = 65536 leaves.
    const std::pair<int, int> cases[] = {{-1, 1}, {1, 4}, {2, 16}, {20, 65536}};
    for (auto [levels, leaves] : cases) {
        Cfg::quadlevels = levels;
        auto root = Build({});
        EXPECT_EQ(Leaves(*root), leaves) << "quadlevels " << levels;
    }
}

TEST_F(QuadTreeTest, ObjectsOnDividingLinesOrOutsideTheRootAreDrawn) {
    Cfg::quadlevels = 2;
    Cfg::distance = 1000;
    Aim(camera, D3DXVECTOR3(0.0f, -300.0f, 50.0f), D3DXVECTOR3(0.0f, 0.0f, 50.0f));
    // "on x line" and "on both" straddle the dividing lines. "high" rises above the root's top at
    // z 100, and "beyond" lies past x 100.
    auto root = Build({Placed("inside", 30.0f, 30.0f), Placed("on x line", 0.0f, 20.0f),
                       Placed("on both", 0.0f, 0.0f), Placed("high", -30.0f, 10.0f, 101.0f),
                       Placed("beyond", 130.0f, 10.0f)});
    // DrawCounter grows by one for each submitted object: 5 here.
    const int before = render->DrawCounter;
    root->Visit(&camera);
    EXPECT_EQ(Submitted(), (std::set<std::string>{"inside", "on x line", "on both", "high", "beyond"}));
    EXPECT_EQ(render->DrawCounter - before, 5);
    // The leaf holding the object outside grew to hold it.
    EXPECT_GE(root->Box->Max.x, 131.0f);
}

TEST_F(QuadTreeTest, CullsBehindTheCameraAndBeyondTheViewDistance) {
    Cfg::quadlevels = 2;
    Cfg::distance = 200;
    // The camera at y = -150 looks along +y.
    auto root = Build({Placed("ahead", 10.0f, 10.0f), Placed("behind", -60.0f, -190.0f),
                       Placed("far", 150.0f, 150.0f, 0.0f)},
                      200.0f);
    // "behind" lies at y -190, behind the eye at y -150. The other culled object, "far", lies past
    // the view distance of 200.
    root->Visit(&camera);
    EXPECT_EQ(Submitted(), (std::set<std::string>{"ahead"}));  // far: 150² + 300² + 20² > 200²
}

TEST_F(QuadTreeTest, ALeafAtExactlyTheViewDistanceSubmitsNothing) {
    Cfg::quadlevels = 0;  // the root is the leaf
    // The eye stands 10 from the leaf's centre. A view distance of 10 hides the leaf, and 11 shows
    // it.
    Aim(camera, D3DXVECTOR3(0.0f, -10.0f, 0.0f), D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    CPGameObject* object = Placed("object", 0.0f, 0.0f);
    CPQuadTreeNode leaf;
    leaf.SetBounds(D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(1.0f, 1.0f, 1.0f));
    // AddObject places the object in the leaf's drawn list; SingleObjects is a separate list.
    leaf.AddObject(object);
    const std::pair<int, bool> cases[] = {{10, false}, {11, true}};
    for (auto [distance, drawn] : cases) {
        Cfg::distance = distance;
        leaf.Visit(&camera);
        EXPECT_EQ(Submitted().size(), drawn ? 1u : 0u) << "distance " << distance;
    }
    // SingleObjects alone submit nothing; a leaf without objects neither.
    CPQuadTreeNode single;
    single.SetBounds(D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(1.0f, 1.0f, 1.0f));
    single.SingleObjects.push_back(object);
    single.Visit(&camera);
    EXPECT_TRUE(Submitted().empty());
}

TEST_F(QuadTreeTest, TheDrawCounterWrapsInsteadOfOverflowing) {
    // A running count over hours of frames passes the int range: it wraps.
    Cfg::quadlevels = 1;
    Cfg::distance = 1000;
    Aim(camera, D3DXVECTOR3(0.0f, -300.0f, 50.0f), D3DXVECTOR3(0.0f, 0.0f, 50.0f));
    auto root = Build({Placed("a", 30.0f, 30.0f), Placed("b", 31.0f, 31.0f), Placed("c", 32.0f, 32.0f)});
    // Three submissions from INT32_MAX - 1 pass through INT32_MAX and INT32_MIN and end at
    // INT32_MIN + 1.
    render->DrawCounter = INT32_MAX - 1;
    root->Visit(&camera);
    EXPECT_EQ(render->DrawCounter, INT32_MIN + 1);
    EXPECT_EQ(Submitted().size(), 3u);
}

TEST_F(QuadTreeTest, WithoutABatcherTheWalkSubmitsNothing) {
    Cfg::quadlevels = 1;
    auto root = Build({Placed("inside", 30.0f, 30.0f)});
    // The walk submits through the renderer's StaticBatcher. With it null, nothing is submitted
    // and DrawCounter stays where it was.
    render->StaticBatcher = nullptr;
    const int before = render->DrawCounter;
    root->Visit(&camera);
    EXPECT_EQ(render->DrawCounter, before);
    // Restores the batcher, so the same tree is submitted on the next walk.
    render->StaticBatcher = frameBatcher.get();
    root->Visit(&camera);
    EXPECT_EQ(Submitted().size(), 1u);
}

}  // namespace
