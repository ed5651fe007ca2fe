// The scene-graph node: defaults, the transform update over a tree with its bounds, name
// lookups, destruction, level-of-detail mirroring, flag setters and the part-animation hook.
#include "core/CPBoundingBox.h"
#include "core/CPLog.h"
#include "core/CPScriptTask.h"
#include "core/Singletons.h"
#include "physics/RbSimulator.h"
#include "scene/CPGameObject.h"
#include "scene/CPPhysicScene.h"
#include "tests/LiteralShadow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr float kQuarterTurn = 1.5707964f;

D3DXMATRIX Identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

D3DXQUATERNION TurnAboutZ(float angle) {
    D3DXQUATERNION q;
    const D3DXVECTOR3 axis(0, 0, 1);
    D3DXQuaternionRotationAxis(&q, &axis, angle);
    return q;
}

void ExpectVec(const D3DXVECTOR3& v, float x, float y, float z, float tol = 1e-5f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

void ExpectMatrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float tol = 1e-5f) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tol) << r << "," << c;
    }
}

D3DXVECTOR3 Origin(const D3DXMATRIX& m) { return D3DXVECTOR3(m._41, m._42, m._43); }

CPBox MakeBox(float cx, float cy, float cz, float hx, float hy, float hz) {
    return CPBox(D3DXVECTOR3(cx, cy, cz), D3DXVECTOR3(hx, hy, hz));
}

// Nodes are deleted explicitly, as everywhere in the engine; tests own theirs through this.
struct Nodes {
    std::vector<std::unique_ptr<CPGameObject>> owned;

    CPGameObject* Make(const std::string& name, CPGameObject* parent = nullptr) {
        owned.push_back(std::make_unique<CPGameObject>(name));
        CPGameObject* node = owned.back().get();
        if (parent != nullptr) parent->AddChild(node);
        return node;
    }
    // Deletes one node before the others (children first is not required).
    void Delete(CPGameObject* node) {
        for (auto& p : owned) {
            if (p.get() == node) p.reset();
        }
    }
    ~Nodes() {
        // Leaves first, so no node is destroyed while a deleted one is still referenced.
        for (auto it = owned.rbegin(); it != owned.rend(); ++it) it->reset();
    }
};

class ShadowMatrixGuard {
public:
    ShadowMatrixGuard() : saved(ShadowMatrix) {}
    ~ShadowMatrixGuard() { ShadowMatrix = saved; }

private:
    D3DXMATRIX saved;
};

// The local matrix is exactly D3DXMatrixRotationQuaternion's with the position in row 3, and the
// world matrix exactly its product with the parent's, for any unit or non-unit orientation.
TEST(GameObjectTransform, LocalMatrixIsTheRotationWithThePositionBitForBit) {
    Nodes nodes;
    CPGameObject* root = nodes.Make("root");
    CPGameObject* leaf = nodes.Make("leaf", root);
    uint64_t state = 99;
    auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<float>(state >> 40) / static_cast<float>(1u << 24) * 4.0f - 2.0f;
    };
    for (int i = 0; i < 2000; ++i) {
        root->SetPosition(D3DXVECTOR3(next(), next(), next()));
        root->SetOrientation(D3DXQUATERNION(next(), next(), next(), next()));
        leaf->SetPosition(D3DXVECTOR3(next() * 100, i % 5 == 0 ? -0.0f : next(), next()));
        leaf->SetOrientation(D3DXQUATERNION(next(), i % 7 == 0 ? 0.0f : next(), next(), next()));
        root->UpdateTransform();
        D3DXMATRIX local;
        D3DXMatrixRotationQuaternion(&local, &leaf->Orientation);
        local._41 = leaf->Position.x;
        local._42 = leaf->Position.y;
        local._43 = leaf->Position.z;
        D3DXMATRIX world;
        D3DXMatrixMultiply(&world, &local, &root->WorldMatrix);
        ASSERT_EQ(0, std::memcmp(&leaf->LocalMatrix, &local, sizeof local)) << "case " << i;
        ASSERT_EQ(0, std::memcmp(&leaf->WorldMatrix, &world, sizeof world)) << "case " << i;
    }
}

TEST(GameObject, NewNodeDefaults) {
    CPGameObject node("crate");
    EXPECT_EQ(node.GetName(), "crate");
    EXPECT_EQ(node.GetTypeName(), "CPGameObject - crate");
    EXPECT_EQ(node.ParentMatrix, Identity());
    EXPECT_EQ(node.LocalMatrix, Identity());
    EXPECT_EQ(node.WorldMatrix, Identity());
    EXPECT_EQ(node.Orientation, D3DXQUATERNION(0, 0, 0, 1));
    EXPECT_EQ(node.Position, D3DXVECTOR3(0, 0, 0));
    EXPECT_TRUE(node.Visible);
    EXPECT_TRUE(node.Static);
    EXPECT_TRUE(node.Collision);
    EXPECT_TRUE(node.CastShadow);
    EXPECT_TRUE(node.TransformDirty);
    EXPECT_TRUE(node.TransformUpdated);
    EXPECT_FALSE(node.Active);
    EXPECT_FALSE(node.HasPartAnimations());
    EXPECT_EQ(node.FlameType, -1);
    EXPECT_EQ(node.LineColor, 0xFF4E4E4Eu);
    EXPECT_EQ(node.RenderKind, CPGameObject::RenderGroup);
    EXPECT_EQ(node.GetParent(), nullptr);
    EXPECT_EQ(node.GetScriptObject(), nullptr);
    EXPECT_GT(node.CollisionBounds.Min.x, node.CollisionBounds.Max.x);
}

TEST(GameObject, CleanNodeDoesNotUpdateEvenWithADirtyChild) {
    Nodes nodes;
    CPGameObject* root = nodes.Make("root");
    CPGameObject* child = nodes.Make("child", root);
    root->UpdateTransform();
    EXPECT_FALSE(root->TransformDirty);

    child->SetPosition(D3DXVECTOR3(5, 0, 0));
    EXPECT_TRUE(child->TransformDirty);
    EXPECT_FALSE(child->TransformUpdated);
    root->UpdateTransform();
    EXPECT_TRUE(child->TransformDirty);
    EXPECT_EQ(child->WorldMatrix, Identity());
}

TEST(GameObject, QuarterTurnedRootPlacesItsChild) {
    Nodes nodes;
    CPGameObject* root = nodes.Make("root");
    CPGameObject* child = nodes.Make("child", root);
    root->SetPosition(D3DXVECTOR3(1, 2, 3));
    root->SetOrientation(TurnAboutZ(kQuarterTurn));
    child->SetPosition(D3DXVECTOR3(1, 0, 0));
    root->UpdateTransform();

    D3DXMATRIX rotation, translation, expected;
    D3DXMatrixRotationZ(&rotation, kQuarterTurn);
    D3DXMatrixTranslation(&translation, 1, 2, 3);
    D3DXMatrixMultiply(&expected, &rotation, &translation);
    ExpectMatrixNear(root->WorldMatrix, expected);
    ExpectVec(Origin(child->WorldMatrix), 1, 3, 3);
    EXPECT_EQ(child->ParentMatrix, root->WorldMatrix);
    EXPECT_TRUE(root->TransformUpdated);
    EXPECT_TRUE(child->TransformUpdated);
    EXPECT_FALSE(child->TransformDirty);
}

TEST(GameObject, MovingTheMiddleOfThreeLevels) {
    Nodes nodes;
    CPGameObject* root = nodes.Make("root");
    CPGameObject* middle = nodes.Make("middle", root);
    CPGameObject* leaf = nodes.Make("leaf", middle);
    root->SetPosition(D3DXVECTOR3(10, 0, 0));
    middle->SetPosition(D3DXVECTOR3(0, 5, 0));
    leaf->SetPosition(D3DXVECTOR3(0, 0, 1));
    root->UpdateTransform();
    ExpectVec(Origin(leaf->WorldMatrix), 10, 5, 1);

    // Moving the middle leaves the clean root alone; the middle's own update carries the
    // move down with the parent matrix it was last given.
    middle->SetPosition(D3DXVECTOR3(0, -5, 0));
    middle->SetOrientation(TurnAboutZ(kQuarterTurn));
    leaf->SetPosition(D3DXVECTOR3(2, 0, 1));
    root->UpdateTransform();
    ExpectVec(Origin(leaf->WorldMatrix), 10, 5, 1);
    middle->UpdateTransform();
    ExpectVec(Origin(middle->WorldMatrix), 10, -5, 0);
    ExpectVec(Origin(leaf->WorldMatrix), 10, -3, 1);  // (2, 0, 1) turned a quarter: (0, 2, 1)

    D3DXMATRIX expected;
    D3DXMatrixMultiply(&expected, &leaf->LocalMatrix, &middle->LocalMatrix);
    D3DXMatrixMultiply(&expected, &expected, &root->LocalMatrix);
    ExpectMatrixNear(leaf->WorldMatrix, expected);

    // A root marked dirty recomputes everything below it.
    root->SetPosition(D3DXVECTOR3(0, 0, 0));
    root->UpdateTransform();
    ExpectVec(Origin(leaf->WorldMatrix), 0, -3, 1);
}

TEST(GameObject, BoundsAndCollisionBoundsMergeUpTheTree) {
    ShadowMatrixGuard guard;
    ShadowMatrix = D3DXMATRIX();  // no level: no shadow widening
    Nodes nodes;
    CPGameObject* root = nodes.Make("root");
    CPGameObject* a = nodes.Make("a", root);
    CPGameObject* b = nodes.Make("b", root);
    CPGameObject* leaf = nodes.Make("leaf", b);
    root->SetBounds(MakeBox(0, 0, 1, 1, 1, 1));
    a->SetBounds(MakeBox(0, 0, 0, 0.5f, 0.5f, 0.5f));
    a->SetPosition(D3DXVECTOR3(-5, 0, 0));
    b->SetPosition(D3DXVECTOR3(4, 0, 0));
    leaf->SetBounds(MakeBox(0, 0, 0, 1, 2, 3));
    leaf->SetPosition(D3DXVECTOR3(0, 0, 10));
    // Collision boxes only on the leaf, one placed by its own local matrix.
    CPBox hull = MakeBox(0, 0, 0, 1, 1, 1);
    D3DXMATRIX local;
    D3DXMatrixTranslation(&local, 0, 3, 0);
    hull.SetLocal(local);
    leaf->CollisionBoxes.push_back(hull);
    root->UpdateTransform();

    ExpectVec(root->Bounds.Min, -5.5f, -2, -0.5f);
    ExpectVec(root->Bounds.Max, 5, 2, 13);
    ExpectVec(root->Bounds.Centre, -0.25f, 0, 6.25f);
    ExpectVec(root->CollisionBounds.Min, 3, 2, 9);
    ExpectVec(root->CollisionBounds.Max, 5, 4, 11);
    ExpectVec(b->CollisionBounds.Min, 3, 2, 9);
    // A subtree without collision boxes keeps the empty bounds.
    EXPECT_GT(a->CollisionBounds.Min.x, a->CollisionBounds.Max.x);
    EXPECT_GT(a->CollisionBounds.Min.z, a->CollisionBounds.Max.z);
    // The boxes were placed in the world.
    ExpectVec(leaf->CollisionBoxes[0].Min, 3, 2, 9);

    // With a level's shadow matrix the shadow on the ground widens the bounds.
    D3DXVECTOR4 light(1, 0, 1, 0);  // a direction: the sun
    D3DXPLANE ground(0, 0, 1, 0);
    D3DXMatrixShadow(&ShadowMatrix, &light, &ground);
    root->SetPosition(D3DXVECTOR3(0, 0, 0));
    root->UpdateTransform();
    // The leaf's box x 3..5, z 7..13 falls along −(1, 0, 1) onto the ground: x − z.
    EXPECT_NEAR(leaf->Bounds.Min.x, -10.0f, 1e-4f);
    EXPECT_NEAR(leaf->Bounds.Max.x, 5.0f, 1e-4f);
    EXPECT_NEAR(leaf->Bounds.Min.z, 0.0f, 1e-4f);
    EXPECT_NEAR(leaf->Bounds.Max.z, 13.0f, 1e-4f);
    EXPECT_NEAR(leaf->Bounds.Centre.x, -2.5f, 1e-4f);
    // Every level widens what its children gave it again, so the bounds only grow upwards.
    for (CPGameObject* node : {b, root}) {
        EXPECT_LE(node->Bounds.Min.x, -10.0f);
        EXPECT_GE(node->Bounds.Max.x, 5.0f);
        EXPECT_LE(node->Bounds.Min.z, 0.0f);
        EXPECT_GE(node->Bounds.Max.z, 13.0f);
    }
    EXPECT_LT(root->Bounds.Min.x, b->Bounds.Min.x);
    // Collision bounds never take the shadow.
    ExpectVec(root->CollisionBounds.Min, 3, 2, 9);

    // Without CastShadow on the whole tree the bounds are the boxes' again.
    root->SetCastShadow(false);
    EXPECT_FALSE(leaf->CastShadow);
    root->SetPosition(D3DXVECTOR3(0, 0, 0));
    root->UpdateTransform();
    ExpectVec(root->Bounds.Min, -5.5f, -2, -0.5f);
}

// A node's bounds and collision bounds from its placed boxes and its children's, merged and
// widened one by one as the node's contract states; everything compared bit for bit.
void ExpectBoundsFromScratch(const CPGameObject& node, const char* shadowName, int move) {
    for (const CPtr<CPGameObject>& child : node.GetChildren()) {
        ExpectBoundsFromScratch(*child, shadowName, move);
    }
    CPBoundingBox bounds;
    bounds.Min = node.Box.Min;
    bounds.Max = node.Box.Max;
    CPBoundingBox collision;
    for (const CPBox& box : node.CollisionBoxes) {
        D3DXVec3Minimize(&collision.Min, &collision.Min, &box.Min);
        D3DXVec3Maximize(&collision.Max, &collision.Max, &box.Max);
    }
    for (const CPtr<CPGameObject>& child : node.GetChildren()) {
        bounds.Merge(child->Bounds);
        collision.Merge(child->CollisionBounds);
    }
    if (node.CastShadow) {
        LiteralShadow(bounds.Min, bounds.Max, ShadowMatrix);
    }
    bounds.UpdateCentre();
    collision.UpdateCentre();
    EXPECT_EQ(0, std::memcmp(&node.Bounds, &bounds, sizeof bounds))
        << node.GetName() << " bounds, shadow " << shadowName << ", move " << move;
    EXPECT_EQ(0, std::memcmp(&node.CollisionBounds, &collision, sizeof collision))
        << node.GetName() << " collision bounds, shadow " << shadowName << ", move " << move;
}

// A car's tree (a hull, four wheels, a part under one wheel that casts no shadow) placed again
// and again, with its wheels turned or not, under the shadow matrices a level gives and others: after every
// update each node's bounds are those made from scratch, and a tree copied in its final state
// and brought up to date in one go has the same matrices, boxes and bounds.
TEST(GameObject, BoundsAfterMovesAreThoseMadeFromScratch) {
    ShadowMatrixGuard guard;
    auto sunOnto = [](D3DXVECTOR4 sun, D3DXPLANE ground) {
        D3DXMATRIX m;
        D3DXMatrixShadow(&m, &sun, &ground);
        return m;
    };
    D3DXMATRIX flattenX;  // every corner onto x = ±0: bounds of zero, decided corner by corner
    D3DXMatrixIdentity(&flattenX);
    flattenX._11 = -0.0f;
    const struct {
        const char* name;
        D3DXMATRIX shadow;
    } shadows[] = {
        {"none (zero)", D3DXMATRIX()},
        {"sun straight down (w 1)", sunOnto(D3DXVECTOR4(0, 0, -1, 0), D3DXPLANE(0, 0, -1, 0.5f))},
        {"slanted sun (w 0.7)", sunOnto(D3DXVECTOR4(0.3f, -0.5f, -0.7f, 0), D3DXPLANE(0, 0, -1, 0.5f))},
        {"low sun (w -0.2)", sunOnto(D3DXVECTOR4(0.9f, 0.1f, 0.2f, 0), D3DXPLANE(0, 0, -1, 0.5f))},
        {"point light (w per corner)", sunOnto(D3DXVECTOR4(3, 4, 40, 1), D3DXPLANE(0, 0, -1, 0.5f))},
        {"flattened onto x = 0", flattenX},
    };
    uint64_t state = 7;
    auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<float>(state >> 40) / static_cast<float>(1u << 24) * 2.0f - 1.0f;
    };
    for (const auto& s : shadows) {
        ShadowMatrix = s.shadow;
        Nodes nodes;
        CPGameObject* hull = nodes.Make("hull");
        hull->SetBounds(MakeBox(0, 0, 0.6f, 1.0f, 2.2f, 0.5f));
        hull->CollisionBoxes.push_back(MakeBox(0, 0.2f, 0.5f, 0.9f, 2.0f, 0.4f));
        D3DXMATRIX local;
        D3DXMatrixTranslation(&local, 0, 0, 0.1f);
        hull->CollisionBoxes[0].SetLocal(local);
        std::vector<CPGameObject*> wheels;
        for (int i = 0; i < 4; ++i) {
            CPGameObject* wheel = nodes.Make("wheel" + std::to_string(i), hull);
            wheel->SetBounds(MakeBox(0, 0, 0, 0.2f, 0.35f, 0.35f));
            wheel->SetPosition(D3DXVECTOR3(i % 2 == 0 ? -0.8f : 0.8f, i < 2 ? 1.3f : -1.3f, 0.3f));
            wheels.push_back(wheel);
        }
        CPGameObject* hub = nodes.Make("hub", wheels[1]);
        hub->SetBounds(MakeBox(0.1f, 0, 0, 0.05f, 0.1f, 0.1f));
        hub->CollisionBoxes.push_back(MakeBox(0, 0, 0, 0.05f, 0.1f, 0.1f));
        hub->SetCastShadow(false);
        hull->UpdateTransform();
        ExpectBoundsFromScratch(*hull, s.name, -1);

        for (int move = 0; move < 60; ++move) {
            // Every few moves the hull is placed where it was and only the wheels turn; now and
            // then the hull alone moves. (A tree is brought up to date from a placed root.)
            if (move % 3 != 1) {
                hull->SetPlacement(D3DXVECTOR3(next() * 300, next() * 300, next() * 3),
                                   D3DXQUATERNION(next(), next(), next(), 1.0f + next()));
            } else {
                hull->SetPlacement(hull->Position, hull->Orientation);
            }
            if (move % 5 != 4) {
                for (CPGameObject* wheel : wheels) {
                    wheel->SetPlacement(wheel->Position + D3DXVECTOR3(0, 0, next() * 0.1f),
                                        D3DXQUATERNION(next(), 0, 0, 1.0f));
                }
            }
            if (move % 3 == 1) {
                wheels[move % 4]->UpdateTransform();  // a part brought up to date before the tree
            }
            hull->UpdateTransform();
            ExpectBoundsFromScratch(*hull, s.name, move);
            if (HasFailure()) {
                return;
            }
        }

        CPGameObject fresh("hull");
        fresh.CopyFrom(hull);
        fresh.UpdateTransform();
        std::vector<CPtr<CPGameObject>> movedTree;
        std::vector<CPtr<CPGameObject>> copiedTree;
        hull->CollectTree(movedTree);
        fresh.CollectTree(copiedTree);
        std::vector<CPGameObject*> moved;
        std::vector<CPGameObject*> copied;
        for (const CPtr<CPGameObject>& node : movedTree) moved.push_back(node.Get());
        for (const CPtr<CPGameObject>& node : copiedTree) copied.push_back(node.Get());
        movedTree.clear();
        copiedTree.clear();
        ASSERT_EQ(moved.size(), copied.size());
        for (size_t i = 0; i < moved.size(); ++i) {
            const CPGameObject& a = *moved[i];
            const CPGameObject& b = *copied[i];
            EXPECT_EQ(a.GetName(), b.GetName());
            EXPECT_EQ(0, std::memcmp(&a.WorldMatrix, &b.WorldMatrix, sizeof(D3DXMATRIX)))
                << a.GetName() << ", " << s.name;
            EXPECT_EQ(0, std::memcmp(&a.Bounds, &b.Bounds, sizeof(CPBoundingBox))) << a.GetName() << ", " << s.name;
            EXPECT_EQ(0, std::memcmp(&a.CollisionBounds, &b.CollisionBounds, sizeof(CPBoundingBox)))
                << a.GetName() << ", " << s.name;
            EXPECT_EQ(0, std::memcmp(&a.Box.Min, &b.Box.Min, sizeof(D3DXVECTOR3))) << a.GetName() << ", " << s.name;
            EXPECT_EQ(0, std::memcmp(&a.Box.Max, &b.Box.Max, sizeof(D3DXVECTOR3))) << a.GetName() << ", " << s.name;
        }
        // The copy's nodes are deleted explicitly, children before their parents (pre-order
        // backwards), the copy's root last as it leaves scope.
        for (size_t i = copied.size(); i-- > 1;) {
            delete copied[i];
        }
    }
}

TEST(GameObject, SetBoundsTouchesOnlyTheNodesBox) {
    CPGameObject node("n");
    node.CollisionBoxes.push_back(MakeBox(0, 0, 0, 1, 1, 1));
    CPBox box = MakeBox(1, 2, 3, 1, 1, 1);
    box.Update();
    node.SetBounds(box);
    EXPECT_EQ(node.Box.Centre, D3DXVECTOR3(1, 2, 3));
    ExpectVec(node.Bounds.Min, 0, 1, 2);
    ExpectVec(node.Bounds.Max, 2, 3, 4);
    EXPECT_GT(node.CollisionBounds.Min.x, node.CollisionBounds.Max.x);  // until UpdateTransform
}

TEST(GameObject, FindChildAndGetChild) {
    Nodes nodes;
    CPGameObject* root = nodes.Make("root");
    CPGameObject* body = nodes.Make("body", root);
    CPGameObject* wheel = nodes.Make("wheel", body);
    CPGameObject* first = nodes.Make("door", root);
    CPGameObject* second = nodes.Make("door", root);

    // Both stay children; the name finds the later one.
    EXPECT_EQ(root->GetChildren().size(), 3u);
    EXPECT_EQ(root->FindChild("door").Get(), second);
    EXPECT_EQ(root->GetChild("door").Get(), second);
    EXPECT_EQ(first->GetParent(), root);

    // A grandchild is found through the subtree, never by GetChild, and a GetChild of its
    // name neither inserts anything nor hides it from later searches.
    EXPECT_EQ(root->FindChild("wheel").Get(), wheel);
    EXPECT_EQ(root->GetChild("wheel"), nullptr);
    EXPECT_EQ(root->FindChild("wheel").Get(), wheel);
    EXPECT_EQ(root->FindChild("nothing"), nullptr);
    EXPECT_EQ(root->GetChild("nothing"), nullptr);
    EXPECT_EQ(root->FindChild("nothing"), nullptr);
    EXPECT_EQ(body->FindChild("body"), nullptr);  // a node is not its own child

    // A name hashed beforehand finds what the plain name finds.
    for (const char* name : {"door", "wheel", "body", "root", "nothing", ""}) {
        EXPECT_EQ(root->FindChild(HashedName(name)), root->FindChild(std::string(name))) << name;
        EXPECT_EQ(root->GetChild(HashedName(name)), root->GetChild(std::string(name))) << name;
    }
}

// The search as a plain recursion over the child lists alone: the last child of the name,
// else the children's subtrees in order.
CPGameObject* LastChildNamed(const CPGameObject& node, const std::string& name) {
    const std::vector<CPtr<CPGameObject>>& children = node.GetChildren();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if ((*it)->GetName() == name) return it->Get();
    }
    return nullptr;
}

CPGameObject* ReferenceFind(const CPGameObject& node, const std::string& name) {
    if (CPGameObject* direct = LastChildNamed(node, name)) return direct;
    for (const CPtr<CPGameObject>& child : node.GetChildren()) {
        if (CPGameObject* found = ReferenceFind(*child, name)) return found;
    }
    return nullptr;
}

// A subtree searched again and again keeps an index of its names: after every kind of change
// through the public mutators, anywhere below, each search from every node of the tree (the
// first walks, the next build or use the index) finds what the plain recursion finds, and
// GetChild finds the last child of the name.
TEST(GameObject, FindChildFollowsEveryEdit) {
    Nodes nodes;
    CPGameObject* root = nodes.Make("root");
    std::vector<CPGameObject*> made{root};
    for (int i = 0; i < 40; ++i) {
        // Repeated names at several depths, so the first in search order matters.
        made.push_back(nodes.Make("n" + std::to_string(i % 13), made[static_cast<size_t>(i / 3)]));
    }
    CPGameObject* deep = made[30];
    CPGameObject* spare = nodes.Make("n3");
    CPGameObject renaming("copied");
    renaming.AddChild(nodes.Make("n5"));
    renaming.AddChild(nodes.Make("inner"));
    CPGameObject sameName("n7");
    sameName.AddChild(nodes.Make("n11"));
    // CopyFrom's new children, which the test deletes.
    std::vector<CPGameObject*> copies;
    const auto copyInto = [&](CPGameObject* to, CPGameObject* from) {
        const size_t before = to->GetChildren().size();
        to->CopyFrom(from);
        for (size_t i = before; i < to->GetChildren().size(); ++i) copies.push_back(to->GetChildren()[i].Get());
    };

    struct Edit {
        const char* what;
        std::function<void()> apply;
    };
    const std::vector<Edit> edits = {
        {"nothing", [] {}},
        {"a leaf added deep below", [&] { nodes.Make("late", deep); }},
        {"a repeated name added early", [&] { nodes.Make("n9", made[1]); }},
        {"a deep node renamed", [&] { deep->SetName("renamed"); }},
        {"a node renamed to an earlier sibling's name", [&] { made[6]->SetName("n3"); }},
        {"a node renamed to a later sibling's name", [&] { made[13]->SetName("n1"); }},
        {"a node renamed away from a shared name", [&] { made[6]->SetName("n6"); }},
        {"a node renamed to its own name", [&] { made[8]->SetName(made[8]->GetName()); }},
        {"a searched node renamed", [&] { made[2]->SetName("middle"); }},
        {"a subtree moved under another parent", [&] { made[1]->AddChild(made[4]); }},
        {"a child moved to the end of its parent", [&] { root->AddChild(made[2]); }},
        {"a node taken out of the tree", [&] { spare->AddChild(made[12]); }},
        {"a node from outside added", [&] { deep->AddChild(spare); }},
        {"a leaf deleted", [&] { nodes.Delete(made[20]); }},
        {"a child renamed by a copy", [&] { copyInto(made[7], &renaming); }},
        {"children added by a copy of the same name", [&] { copyInto(made[8], &sameName); }},
        {"a node with children deleted", [&] { nodes.Delete(made[5]); }},
        {"a node with an index of its own deleted", [&] { nodes.Delete(made[9]); }},
        {"the root's own child taken away", [&] { made[11]->AddChild(made[3]); }},
    };
    std::vector<std::string> names{"late", "renamed", "copied", "inner", "middle", "missing", "root", ""};
    for (int i = 0; i < 13; ++i) names.push_back("n" + std::to_string(i));
    for (const Edit& edit : edits) {
        edit.apply();
        std::vector<CPtr<CPGameObject>> tree;
        root->CollectTree(tree);
        for (int pass = 0; pass < 3; ++pass) {
            for (const CPtr<CPGameObject>& from : tree) {
                for (const std::string& name : names) {
                    const CPGameObject* expected = ReferenceFind(*from, name);
                    EXPECT_EQ(from->FindChild(name).Get(), expected)
                        << edit.what << ", from " << from->GetName() << ", pass " << pass << ", name " << name;
                    EXPECT_EQ(from->FindChild(HashedName(name)).Get(), expected) << edit.what << ", " << name;
                    EXPECT_EQ(from->GetChild(name).Get(), LastChildNamed(*from, name)) << edit.what << ", " << name;
                }
            }
        }
    }
    ASSERT_EQ(copies.size(), 3u);
    for (CPGameObject* copy : copies) delete copy;
}

TEST(GameObject, DestroyedChildIsNeverFoundByName) {
    Nodes nodes;
    CPGameObject* root = nodes.Make("root");
    CPGameObject* first = nodes.Make("door", root);
    CPGameObject* second = nodes.Make("door", root);
    CPGameObject* lamp = nodes.Make("lamp", root);
    CPGameObject* bulb = nodes.Make("bulb", lamp);

    nodes.Delete(second);
    EXPECT_EQ(root->GetChildren().size(), 2u);
    EXPECT_EQ(root->FindChild("door").Get(), first);  // the earlier door takes the name back
    nodes.Delete(first);
    EXPECT_EQ(root->FindChild("door"), nullptr);
    EXPECT_EQ(root->GetChild("door"), nullptr);
    EXPECT_EQ(root->GetChildren().size(), 1u);

    // A child renamed after it was added (a copy takes its source's name) moves its entry to
    // the new name and takes it along when it goes.
    CPGameObject* renamed = nodes.Make("lid", root);
    CPGameObject source("hatch");
    renamed->CopyFrom(&source);
    EXPECT_EQ(renamed->GetName(), "hatch");
    EXPECT_EQ(root->GetChild("hatch").Get(), renamed);
    EXPECT_EQ(root->GetChild("lid"), nullptr);
    nodes.Delete(renamed);
    EXPECT_EQ(root->GetChild("lid"), nullptr);
    EXPECT_EQ(root->FindChild("lid"), nullptr);
    EXPECT_EQ(root->GetChild("hatch"), nullptr);

    // Destroying a parent orphans its children.
    nodes.Delete(lamp);
    EXPECT_EQ(bulb->GetParent(), nullptr);
    EXPECT_EQ(root->FindChild("bulb"), nullptr);
    EXPECT_TRUE(root->GetChildren().empty());
}

TEST(GameObject, AddChildKeepsOneParentAndNoCycles) {
    Nodes nodes;
    CPGameObject* a = nodes.Make("a");
    CPGameObject* b = nodes.Make("b");
    CPGameObject* child = nodes.Make("child", a);
    CPGameObject* grandchild = nodes.Make("grandchild", child);

    EXPECT_TRUE(b->AddChild(child));
    EXPECT_EQ(child->GetParent(), b);
    EXPECT_TRUE(a->GetChildren().empty());
    EXPECT_EQ(a->FindChild("child"), nullptr);
    EXPECT_EQ(b->FindChild("grandchild").Get(), grandchild);

    int reports = 0;
    CPLog::GetInstance().SetSink([&](const CPLogReport&) { ++reports; });
    EXPECT_FALSE(grandchild->AddChild(b));
    EXPECT_FALSE(b->AddChild(b));
    EXPECT_FALSE(b->AddChild(nullptr));
    CPLog::GetInstance().SetSink(nullptr);
    EXPECT_EQ(reports, 2);
    EXPECT_EQ(b->GetParent(), nullptr);
    EXPECT_EQ(grandchild->GetChildren().size(), 0u);

    // Adding a child again moves it to the end instead of listing it twice.
    CPGameObject* other = nodes.Make("other", b);
    EXPECT_TRUE(b->AddChild(child));
    ASSERT_EQ(b->GetChildren().size(), 2u);
    EXPECT_EQ(b->GetChildren()[0].Get(), other);
    EXPECT_EQ(b->GetChildren()[1].Get(), child);
}

TEST(GameObject, CollectTreeIsPreOrder) {
    Nodes nodes;
    CPGameObject* root = nodes.Make("root");
    CPGameObject* a = nodes.Make("a", root);
    nodes.Make("a1", a);
    nodes.Make("a2", a);
    nodes.Make("b", root);
    std::vector<CPtr<CPGameObject>> out;
    root->CollectTree(out);
    std::vector<std::string> names;
    for (const auto& node : out) names.push_back(node->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"root", "a", "a1", "a2", "b"}));
}

TEST(GameObject, LevelOfDetailSubstitutesFollow) {
    ShadowMatrixGuard guard;
    ShadowMatrix = D3DXMATRIX();  // bounds without the shadow's widening
    Nodes nodes;  // substitutes made first, so the node that lists them goes first
    CPGameObject* far = nodes.Make("car_far");
    CPGameObject* farther = nodes.Make("car_farther");
    CPGameObject* root = nodes.Make("car");
    root->AddLodLevel(root, 0);
    root->AddLodLevel(far, 100);
    root->AddLodLevel(nullptr, 150);  // skipped
    root->AddLodLevel(farther, 200);
    far->SetBounds(MakeBox(0, 0, 0, 1, 1, 1));

    root->SetPosition(D3DXVECTOR3(7, 8, 9));
    root->SetOrientation(TurnAboutZ(kQuarterTurn));
    for (CPGameObject* sub : {far, farther}) {
        EXPECT_EQ(sub->Position, D3DXVECTOR3(7, 8, 9));
        EXPECT_EQ(sub->Orientation, TurnAboutZ(kQuarterTurn));
        EXPECT_TRUE(sub->TransformDirty);
    }
    root->UpdateTransform();
    ExpectVec(Origin(far->WorldMatrix), 7, 8, 9);
    ExpectVec(far->Bounds.Centre, 7, 8, 9);
    EXPECT_FALSE(farther->TransformDirty);

    // Both at once reach the substitutes as the two setters do.
    root->SetPlacement(D3DXVECTOR3(1, 2, 3), TurnAboutZ(-kQuarterTurn));
    for (CPGameObject* node : {root, far, farther}) {
        EXPECT_EQ(node->Position, D3DXVECTOR3(1, 2, 3));
        EXPECT_EQ(node->Orientation, TurnAboutZ(-kQuarterTurn));
        EXPECT_TRUE(node->TransformDirty);
    }
    root->UpdateTransform();
    ExpectVec(Origin(far->WorldMatrix), 1, 2, 3);

    root->SetStatic(false);
    EXPECT_FALSE(far->Static);
    EXPECT_FALSE(farther->Static);
    root->SetCastShadow(false);
    EXPECT_FALSE(far->CastShadow);
    root->SetVisible(false);
    EXPECT_TRUE(far->Visible);  // visibility is the node's own

    // A node whose only entry is itself does not recurse into itself.
    CPGameObject* single = nodes.Make("single");
    single->AddLodLevel(single, 0);
    single->SetPosition(D3DXVECTOR3(1, 1, 1));
    single->SetPlacement(D3DXVECTOR3(1, 1, 1), single->Orientation);
    single->SetStatic(false);
    single->UpdateTransform();
    ExpectVec(Origin(single->WorldMatrix), 1, 1, 1);
}

TEST(GameObject, ScriptObjectMakesTheSubtreeDynamic) {
    Nodes nodes;
    CPGameObject* root = nodes.Make("root");
    CPGameObject* child = nodes.Make("child", root);
    CPGameObject* leaf = nodes.Make("leaf", child);
    CPScriptTask script, other;

    child->SetScriptObject(nullptr);
    EXPECT_EQ(child->ScriptObject, nullptr);
    EXPECT_TRUE(child->Static);

    child->SetScriptObject(&script);
    EXPECT_EQ(child->GetScriptObject().Get(), &script);
    EXPECT_TRUE(root->Static);
    EXPECT_FALSE(child->Static);
    EXPECT_FALSE(leaf->Static);

    leaf->Static = true;
    child->SetScriptObject(nullptr);  // keeps the task and the flags
    EXPECT_EQ(child->ScriptObject, &script);
    EXPECT_TRUE(leaf->Static);
    child->SetScriptObject(&other);
    EXPECT_EQ(child->ScriptObject, &other);
    EXPECT_FALSE(leaf->Static);
}

TEST(GameObject, AnimatedTransformStandsInForThePlacement) {
    Nodes nodes;
    CPGameObject* root = nodes.Make("root");
    CPGameObject* arm = nodes.Make("arm", root);
    CPGameObject* hand = nodes.Make("hand", arm);
    root->SetPosition(D3DXVECTOR3(0, 0, 1));
    arm->SetPosition(D3DXVECTOR3(100, 100, 100));  // ignored while animated
    hand->SetPosition(D3DXVECTOR3(1, 0, 0));
    root->UpdateTransform();

    D3DXMATRIX key;
    D3DXMatrixRotationZ(&key, kQuarterTurn);
    key._41 = 2;
    arm->SetAnimatedTransform(key);
    EXPECT_TRUE(arm->TransformDirty);
    EXPECT_FALSE(arm->TransformUpdated);
    arm->UpdateTransform();  // what a part animation does after blending its keys
    EXPECT_EQ(arm->LocalMatrix, key);
    ExpectVec(Origin(arm->WorldMatrix), 2, 0, 1);
    ExpectVec(Origin(hand->WorldMatrix), 2, 1, 1);

    // A whole-tree update keeps the animated placement.
    root->SetPosition(D3DXVECTOR3(0, 0, 2));
    root->UpdateTransform();
    ExpectVec(Origin(hand->WorldMatrix), 2, 1, 2);

    arm->ClearAnimatedTransform();
    arm->UpdateTransform();
    ExpectVec(Origin(arm->WorldMatrix), 100, 100, 102);
}

class StopRecordingTask : public CPTask {
public:
    void Update() override {}
    int GetKind() const override { return 1; }
    size_t GetObjectSize() const override { return sizeof(*this); }
    std::string GetTypeName() const override { return "StopRecordingTask"; }
    void Stop() override {
        ++stops;
        CPTask::Stop();
    }
    int stops = 0;
};

TEST(GameObject, DestroyingAParticleNodeStopsItsTask) {
    StopRecordingTask task;
    task.Start();
    {
        CPGameObject flame("flame");
        flame.RenderKind = CPGameObject::RenderParticleTask;
        flame.RenderObject = &task;
    }
    EXPECT_EQ(task.stops, 1);
    EXPECT_FALSE(task.Running);
    {
        CPGameObject group("group");  // another kind keeps its object running
        task.Start();
        group.RenderObject = &task;
    }
    EXPECT_EQ(task.stops, 1);
}

TEST(GameObject, DestroyedNodeLeavesThePhysicsWorld) {
    CPPhysicScene world;
    EXPECT_EQ(CPPhysicScene::Current, &world);
    auto node = std::make_unique<CPGameObject>("barrel");
    CPGameObject keep("keep");
    world.ActiveObjects.insert(node.get());
    world.ActiveObjects.insert(&keep);
    node.reset();
    EXPECT_EQ(world.ActiveObjects.size(), 1u);
    EXPECT_EQ(world.ActiveObjects.count(&keep), 1u);
}

struct SimulatorDeleter {
    void operator()(RbSimulator* simulator) const { RbSimulator::Destroy(simulator); }
};

TEST(GameObject, MovesReachTheBodyOfThePhysicsData) {
    std::unique_ptr<RbSimulator, SimulatorDeleter> sim(RbSimulator::Create(nullptr, nullptr, nullptr));
    RbKinematicBody* kinematic = sim->CreateKinematicBody();
    RbRigidBody* rigid = sim->CreateRigidBody();
    ASSERT_NE(kinematic, nullptr);
    ASSERT_NE(rigid, nullptr);

    auto physics = std::make_unique<CPPhysicData>(nullptr);  // outlives the node that holds it
    CPGameObject node("gate");
    physics->Owner = &node;
    node.Physics = physics.get();

    // Right after loading there is no body: nothing to move.
    node.SetPosition(D3DXVECTOR3(1, 2, 3));

    node.Physics->KinematicBody = kinematic;
    node.Physics->RigidBody = rigid;
    const D3DXQUATERNION turn = TurnAboutZ(kQuarterTurn);
    node.SetOrientation(turn);
    node.SetPosition(D3DXVECTOR3(4, 5, 6));
    // The kinematic body wins; the rigid body is untouched.
    EXPECT_NEAR(kinematic->Rotation.Rows[0].y, 1.0f, 1e-6f);
    EXPECT_EQ(kinematic->Position.x, 4.0f);
    EXPECT_EQ(kinematic->Position.z, 6.0f);
    EXPECT_EQ(rigid->GetOrientation().w, 1.0f);
    EXPECT_EQ(rigid->GetPosition().x, 0.0f);

    node.Physics->KinematicBody = nullptr;
    node.SetOrientation(turn);
    node.SetPosition(D3DXVECTOR3(7, 8, 9));
    EXPECT_EQ(rigid->GetOrientation().z, turn.z);
    EXPECT_EQ(rigid->GetPosition().y, 8.0f);
}

}  // namespace

namespace {

// A class of its own size: its nodes come from the global allocator.
class WiderNode : public CPGameObject {
public:
    WiderNode() : CPGameObject("wider") {}
    double extra[7] = {1, 2, 3, 4, 5, 6, 7};
};

}  // namespace

// Plain nodes reuse the storage of deleted ones; every node, of any class, is made, found
// alive, and deleted as before.
TEST(GameObject, NodesMadeAndDeletedByTheHundred) {
    const size_t live = CPObject::LiveCount();
    for (int round = 0; round < 3; ++round) {
        std::vector<CPGameObject*> made;
        for (int i = 0; i < 300; ++i) {
            std::string name = "n";
            name += std::to_string(i);
            made.push_back(i % 50 == 0 ? new WiderNode() : new CPGameObject(name));
        }
        for (int i = 1; i < 300; ++i) ASSERT_TRUE(made[0]->AddChild(made[static_cast<size_t>(i)]));
        EXPECT_EQ(CPObject::LiveCount(), live + 300);
        for (CPGameObject* node : made) EXPECT_EQ(CPObject::FindLive(static_cast<CPObject*>(node)), node);
        EXPECT_EQ(static_cast<WiderNode*>(made[50])->extra[6], 7.0);
        EXPECT_EQ(made[0]->FindChild("n299").Get(), made[299]);
        for (auto it = made.rbegin(); it != made.rend(); ++it) delete *it;
        EXPECT_EQ(CPObject::LiveCount(), live);
    }
}

namespace {

// What a document shows: its getters and the bytes it saves (a byte-order mark among them).
std::string DocumentImage(const TiXmlDocument& document) {
    std::string image = document.ValueStr() + "|" + std::to_string(document.Error()) + "|" +
                        std::to_string(document.ErrorId()) + "|" + document.ErrorDesc() + "|" +
                        std::to_string(document.ErrorRow()) + "," + std::to_string(document.ErrorCol()) + "|" +
                        std::to_string(document.Row()) + "," + std::to_string(document.Column()) + "|" +
                        std::to_string(document.TabSize()) + "|" +
                        std::to_string(reinterpret_cast<uintptr_t>(document.GetUserData())) + "|";
    FILE* file = std::tmpfile();
    if (file == nullptr) return image + "no file";
    document.SaveFile(file);
    std::rewind(file);
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) image += static_cast<char>(c);
    std::fclose(file);
    return image;
}

}  // namespace

// A copied child's description shows what its source's shows, whether the source's is new,
// parsed, failed, emptied after a parse (a byte-order mark stays) or set by hand.
TEST(GameObject, CopiedDescriptionsMatchTheirSources) {
    static int userData = 0;
    const struct {
        const char* name;
        void (*make)(TiXmlDocument&);
    } cases[] = {
        {"new", [](TiXmlDocument&) {}},
        {"parsed", [](TiXmlDocument& d) { d.Parse("<car power=\"3\"/>"); }},
        {"failed", [](TiXmlDocument& d) { d.Parse("<car"); }},
        {"empty text", [](TiXmlDocument& d) { d.Parse(""); }},
        {"error cleared", [](TiXmlDocument& d) {
             d.Parse("<car");
             d.ClearError();
         }},
        {"emptied after a mark", [](TiXmlDocument& d) {
             d.Parse("\xEF\xBB\xBF<car/>");
             d.Clear();
         }},
        {"named", [](TiXmlDocument& d) { d.SetValue("car.xml"); }},
        {"tab size", [](TiXmlDocument& d) { d.SetTabSize(8); }},
        {"user data", [](TiXmlDocument& d) { d.SetUserData(&userData); }},
    };
    for (const auto& c : cases) {
        Nodes nodes;
        CPGameObject* root = nodes.Make("root");
        CPGameObject* part = nodes.Make("part", root);
        c.make(part->XmlDocument);
        CPGameObject copy("root");
        copy.CopyFrom(root);
        ASSERT_EQ(copy.GetChildren().size(), 1u) << c.name;
        EXPECT_EQ(DocumentImage(copy.GetChildren()[0]->XmlDocument), DocumentImage(part->XmlDocument)) << c.name;
        delete copy.GetChildren()[0].Get();
    }
}

// A copied child is a new node carrying its source's name, kind, boxes, placement and
// description; what a copy does not take stays as a new node has it.
TEST(GameObject, CopiedChildrenStartAsNewNodes) {
    ShadowMatrixGuard guard;
    Nodes nodes;
    CPGameObject* root = nodes.Make("root");
    CPGameObject* part = nodes.Make("hood", root);
    part->RenderKind = CPGameObject::RenderGroup;
    part->SetPosition(D3DXVECTOR3(1, 2, 3));
    part->SetOrientation(TurnAboutZ(0.5f));
    part->SetBounds(MakeBox(0, 0, 0.5f, 1, 2, 0.5f));
    part->CollisionBoxes.push_back(MakeBox(0, 0, 0, 0.5f, 0.5f, 0.5f));
    part->XmlDocument.Parse("<hood latch=\"2\"/>");
    part->Param = "param";
    part->DescriptionName = "hood.xml";
    part->SourceName = "hood.rdf";
    part->LineColor = 0xFF000000u;
    part->Collision = false;
    part->LineKeyPoints.push_back(D3DXVECTOR3(1, 1, 1));
    root->UpdateTransform();

    CPGameObject copy("root");
    copy.CopyFrom(root);
    ASSERT_EQ(copy.GetChildren().size(), 1u);
    const CPGameObject& c = *copy.GetChildren()[0];
    EXPECT_EQ(c.GetName(), "hood");
    EXPECT_EQ(c.GetParent(), &copy);
    EXPECT_EQ(copy.GetChild("hood").Get(), &c);
    EXPECT_EQ(c.RenderKind, part->RenderKind);
    EXPECT_EQ(c.Position, part->Position);
    EXPECT_EQ(c.Orientation, part->Orientation);
    EXPECT_EQ(0, std::memcmp(&c.WorldMatrix, &part->WorldMatrix, sizeof(D3DXMATRIX)));
    EXPECT_EQ(0, std::memcmp(&c.Bounds, &part->Bounds, sizeof(CPBoundingBox)));
    EXPECT_EQ(0, std::memcmp(&c.CollisionBounds, &part->CollisionBounds, sizeof(CPBoundingBox)));
    EXPECT_EQ(c.Box.Min, part->Box.Min);
    EXPECT_EQ(c.Box.Max, part->Box.Max);
    ASSERT_NE(c.XmlDocument.RootElement(), nullptr);
    EXPECT_STREQ(c.XmlDocument.RootElement()->Attribute("latch"), "2");
    EXPECT_TRUE(c.Param.empty());
    EXPECT_TRUE(c.DescriptionName.empty());
    EXPECT_TRUE(c.SourceName.empty());
    EXPECT_TRUE(c.LineKeyPoints.empty());
    EXPECT_EQ(c.LineColor, CPGameObject::DefaultLineColor);
    EXPECT_TRUE(c.Collision);
    EXPECT_FALSE(c.Active);
    EXPECT_FALSE(c.TransformDirty);

    // Deleting the copy's child leaves the copy's tables as deleting any child does.
    delete copy.GetChildren()[0].Get();
    EXPECT_TRUE(copy.GetChildren().empty());
    EXPECT_EQ(copy.GetChild("hood"), nullptr);
}
