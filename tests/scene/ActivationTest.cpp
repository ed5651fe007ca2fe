// A node tree during play: activation and deactivation with their commands, part animations,
// damage reaching the script and the enemy controller, burning, the fire material, ray picks
// through nested boxes, the script owner lookup and the physics world's active set.
#include "core/CPCommandDispatcher.h"
#include "core/CPScheduler.h"
#include "core/CPScriptTask.h"
#include "core/ObjectAddress.h"
#include "physics/RbRigidBody.h"
#include "physics/RbSimulator.h"
#include "scene/CPEnemyController.h"
#include "scene/CPGameObject.h"
#include "scene/CPParticleManager.h"
#include "scene/CPParticleSystem.h"
#include "scene/CPPhysicScene.h"
#include "scene/CPPickInfo.h"
#include "scene/CPRenderObjectFactory.h"
#include "scene/CPSceneLoader.h"
#include "scene/CPPartAnimation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Keeps every OnDamage call in hits so a test can check what reached the controller; the two
// animation callbacks do nothing.
struct RecordingController : CPEnemyController {
    struct Hit {
        D3DXVECTOR3 Position, Impact;
        float Amount;
        bool NoEffect, Silent;
    };
    void OnAnimationStopped() override {}
    void OnAnimationReport() override {}
    void OnDamage(const D3DXVECTOR3& position, const D3DXVECTOR3& impact, float amount, bool noEffect,
                  bool silent) override {
        // One entry per call, so hits.size() counts deliveries; the damage test expects exactly
        // one for each Damage call, silent or not.
        hits.push_back({position, impact, amount, noEffect, silent});
    }
    std::vector<Hit> hits;
};

// Records which render objects were given which material.
struct RecordingFactory : CPRenderObjectFactory {
    // Returns no object for any copy request.
    CPtr<CPObject> CopyRenderObject(int32_t, CPObject*, CPGameObject*) override { return nullptr; }
    void SetMaterial(CPObject* renderObject, const CPtr<CPObject>& material) override {
        // Pairs are kept in call order, so the fire material test's expected list also fixes the
        // visiting order, with a mesh before its own child.
        given.emplace_back(renderObject, material.Get());
    }
    std::vector<std::pair<CPObject*, CPObject*>> given;
};

// A render object or material stand-in: any counted object will do.
struct Thing : CPObject {
    size_t GetObjectSize() const override { return sizeof(Thing); }
    std::string GetTypeName() const override { return "Thing"; }
};

// A task that does nothing; tests use only its Priority and its place in scheduler.Tasks.
struct Task : CPTask {
    void Update() override {}
    int GetKind() const override { return 0; }
    size_t GetObjectSize() const override { return sizeof(Task); }
    std::string GetTypeName() const override { return "Task"; }
};

// A cube centred at (x, y, z) with equal half extents; BoxAt(3, 0, 0, 0.5f) spans x from 2.5 to
// 3.5, so a ray from the origin along +x enters it at 2.5.
CPBox BoxAt(float x, float y, float z, float half) {
    return CPBox(D3DXVECTOR3(x, y, z), D3DXVECTOR3(half, half, half));
}

class ActivationTest : public ::testing::Test {
protected:
    // The fixture's own members become the global instances that the code under test reaches
    // through Instance; TearDown sets them back to null so no later test reaches objects of a
    // finished fixture.
    void SetUp() override {
        CPScheduler::Instance = &scheduler;
        CPCommandDispatcher::Instance = &dispatcher;
        CPParticleManager::Instance = &particles;
        CPRenderObjectFactory::Instance = &factory;
    }
    void TearDown() override {
        // The engine frees nothing on release: the scheduler's list goes first, then the
        // nodes (whose destructors still talk to their tasks), then the tasks.
        scheduler.Tasks.clear();
        // Only roots are walked, so each node is collected once, including flame children made by
        // SpawnFlame that Make never saw and nodes does not own.
        std::vector<CPtr<CPGameObject>> all;
        for (const auto& node : nodes) {
            if (node->GetParent() == nullptr) node->CollectTree(all);
        }
        std::vector<CPObject*> flameTasks;
        std::vector<CPGameObject*> flames;
        for (const CPtr<CPGameObject>& node : all) {
            // Flames are the only nodes the fixture does not own, so they and their particle tasks
            // are freed by hand.
            if (node->GetName() == "flame") {
                flameTasks.push_back(node->RenderObject.Get());
                flames.push_back(node.Get());
            }
        }
        // The collected references are dropped first, and the flames are deleted before nodes
        // releases their parents.
        all.clear();
        for (CPGameObject* flame : flames) delete flame;
        nodes.clear();
        for (CPObject* task : flameTasks) delete task;
        CPRenderObjectFactory::Instance = nullptr;
        CPParticleManager::Instance = nullptr;
        CPCommandDispatcher::Instance = nullptr;
        CPScheduler::Instance = nullptr;
    }

    // The fixture owns every node through nodes, and a parent only links to the child; the
    // returned pointer stays valid until nodes is cleared.
    CPGameObject* Make(const std::string& name, CPGameObject* parent = nullptr) {
        nodes.push_back(std::make_unique<CPGameObject>(name));
        CPGameObject* node = nodes.back().get();
        if (parent != nullptr) parent->AddChild(node);
        return node;
    }
    // Commands of the task in the order they were sent, as "name:param".
    static std::vector<std::string> Sent(const CPScriptTask& task) {
        std::vector<std::string> out;
        // Commands holds the newest command at the front (the tests read front() for the last one
        // sent), so walking it backwards gives send order; a command with one parameter reads
        // "add_object:<address>".
        for (auto it = task.Commands.rbegin(); it != task.Commands.rend(); ++it) {
            std::string text = it->Name;
            for (const std::string& param : it->Params) text += ":" + param;
            out.push_back(text);
        }
        return out;
    }
    static std::string Says(const char* command, const CPGameObject* node) {
        // The expected text of a command whose only parameter is the node's address, in the form
        // Sent produces.
        return std::string(command) + ":" + AddressToText(node);
    }
    int Listed(const CPTask* task) const {
        // Counts entries rather than testing presence, so a task scheduled twice shows as 2.
        return static_cast<int>(std::count(scheduler.Tasks.begin(), scheduler.Tasks.end(), task));
    }

    CPScheduler scheduler;
    CPCommandDispatcher dispatcher;
    CPParticleManager particles;
    RecordingFactory factory;
    // Shared by every scripted node of a test and started by activation.
    CPScriptTask script;
    // Declared last, destroyed first: nodes go before the tasks they point at.
    std::vector<std::unique_ptr<CPGameObject>> nodes;
};

TEST_F(ActivationTest, ActivatingATreeAnnouncesEveryScriptedNodeOnce) {
    CPGameObject* root = Make("car");
    CPGameObject* body = Make("body", root);
    CPGameObject* wheel = Make("wheel", body);
    root->SetScriptObject(&script);
    wheel->SetScriptObject(&script);

    // The second call must neither list the script again nor resend add_object; body has no script
    // and is never announced.
    root->Activate(300);
    root->Activate(300);
    for (CPGameObject* node : {root, body, wheel}) EXPECT_TRUE(node->Active) << node->GetName();
    EXPECT_TRUE(script.Running);
    // The script task takes the priority passed to Activate.
    EXPECT_EQ(script.Priority, 300);
    EXPECT_EQ(Listed(&script), 1);
    // Children first, then the node itself; the parsed address leads back to the node.
    ASSERT_EQ(Sent(script), (std::vector<std::string>{Says("add_object", wheel), Says("add_object", root)}));
    EXPECT_EQ(TextToAddress(script.Commands.front().Params[0]), root);
    // The node keeps a reference to itself while it is announced.
    EXPECT_GE(root->GetRefCount(), 1);
}

TEST_F(ActivationTest, ASharedScriptTaskTakesTheLastPriorityWithoutMoving) {
    Task early, late;
    early.Priority = 100;
    late.Priority = 200;
    scheduler.AddTask(CPtr<CPTask>(&early));
    CPGameObject* first = Make("first");
    CPGameObject* second = Make("second");
    first->SetScriptObject(&script);
    second->SetScriptObject(&script);

    // The script is listed at 150, after early; late (200) is added after it.
    first->Activate(150);
    scheduler.AddTask(CPtr<CPTask>(&late));
    // Raising the shared task to 300 leaves it between early and late, so the list is ordered by
    // when tasks were added, not resorted on a priority change.
    second->Activate(300);
    EXPECT_EQ(script.Priority, 300);
    std::vector<const CPTask*> listed;
    for (const auto& task : scheduler.Tasks) listed.push_back(task.Get());
    EXPECT_EQ(listed, (std::vector<const CPTask*>{&early, &script, &late}));
    EXPECT_EQ(Sent(script), (std::vector<std::string>{Says("add_object", first), Says("add_object", second)}));
    // early and late are locals that die when the test body ends, before TearDown, so the list
    // lets go of them here.
    scheduler.Tasks.clear();
}

TEST_F(ActivationTest, DeactivationStopsTheSubtreeAndKeepsTheScriptRunning) {
    CPGameObject* root = Make("gate");
    CPGameObject* arm = Make("arm", root);
    root->SetScriptObject(&script);
    arm->SetScriptObject(&script);
    auto idle = std::make_unique<CPPartAnimation>();
    arm->AddPartAnimation("idle", idle.get());
    // The idle part animation is started with the activation priority.
    root->Activate(250);
    EXPECT_TRUE(idle->Running);
    EXPECT_EQ(idle->Priority, 250);
    // Clears the add_object commands so only what deactivation sends is left.
    script.Commands.clear();

    root->Deactivate();
    // The second call must send nothing more; the expected list holds one delete_object per
    // scripted node.
    root->Deactivate();
    EXPECT_FALSE(root->Active);
    EXPECT_FALSE(arm->Active);
    EXPECT_FALSE(idle->Running);
    // The script task is shared with other nodes, so deactivation leaves it running.
    EXPECT_TRUE(script.Running);
    EXPECT_EQ(Sent(script), (std::vector<std::string>{Says("delete_object", arm), Says("delete_object", root)}));

    // A deactivated tree can come back.
    root->Activate(250);
    EXPECT_TRUE(idle->Running);
    // idle is freed when the test ends, before the nodes, so the list and the node's references to
    // it are dropped first.
    scheduler.Tasks.clear();
    arm->Animations.clear();
    arm->IdleAnimation = nullptr;
}

TEST_F(ActivationTest, DestroyingAnActiveNodeSaysGoodbye) {
    CPGameObject* node = Make("crate");
    node->SetScriptObject(&script);
    node->Activate(200);
    // The address text is taken while the node is alive; after clear() only the text can be
    // compared.
    const std::string address = AddressToText(node);
    nodes.clear();
    ASSERT_FALSE(script.Commands.empty());
    // Front is the newest command, so delete_object was the last one sent.
    EXPECT_EQ(script.Commands.front().Name, "delete_object");
    EXPECT_EQ(script.Commands.front().Params[0], address);
}

TEST_F(ActivationTest, ANodeOutlivingItsScriptTaskSendsNothing) {
    CPGameObject* node = Make("barrel");
    auto task = std::make_unique<CPScriptTask>();
    node->SetScriptObject(task.get());
    node->Activate(200);
    EXPECT_EQ(node->GetScriptObject().Get(), task.get());
    scheduler.Tasks.clear();
    task.reset();
    // Under AddressSanitizer a command sent to the freed task is a use after free.
    EXPECT_EQ(node->GetScriptObject(), nullptr);
    node->Damage(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), 5.0f, false, false);
    node->OnAnimationEnd();
    node->Deactivate();
    EXPECT_FALSE(node->Active);
    // A different object now at the task's address is not taken for it.
    auto thing = std::make_unique<Thing>();
    // The node is pointed at an object that is not a script task, and LiveScriptObject is expected
    // to refuse it.
    node->ScriptObject = reinterpret_cast<CPScriptTask*>(thing.get());
    EXPECT_EQ(node->LiveScriptObject(), nullptr);
    // Cleared so the node's destructor never uses the Thing through this pointer.
    node->ScriptObject = nullptr;
}

TEST_F(ActivationTest, IdleAnimationIsTheExactNameOnlyAndIsScheduledOnce) {
    CPGameObject* node = Make("door");
    auto idle = std::make_unique<CPPartAnimation>();
    auto open = std::make_unique<CPPartAnimation>();
    // "Idle" differs from "idle" in case, so it neither becomes the idle animation nor loops, yet
    // any part animation marks the node part-animated and not static.
    node->AddPartAnimation("Idle", open.get());
    EXPECT_EQ(node->IdleAnimation, nullptr);
    EXPECT_FALSE(open->Loop);
    EXPECT_TRUE(node->PartAnimated);
    EXPECT_FALSE(node->Static);
    node->AddPartAnimation("idle", idle.get());
    EXPECT_EQ(node->IdleAnimation, idle.get());
    EXPECT_TRUE(idle->Loop);

    node->Activate(300);
    // Activating twice schedules idle once; an animation that is not idle is never started by
    // activation.
    node->Activate(300);
    EXPECT_EQ(Listed(idle.get()), 1);
    EXPECT_EQ(Listed(open.get()), 0);
    scheduler.Tasks.clear();
    node->Animations.clear();
    node->IdleAnimation = nullptr;
}

TEST_F(ActivationTest, DeletingATreeTakesItsScheduledTasksOffTheListFirst) {
    // A tree the loader would build: a door whose part animations are its own.
    auto* door = new CPGameObject("door");
    auto* hinge = new CPGameObject("hinge");
    door->AddChild(hinge);
    auto* idle = new CPPartAnimation();
    auto* swing = new CPPartAnimation();
    idle->Target = door;
    swing->Target = hinge;
    door->AddPartAnimation("idle", idle);
    hinge->AddPartAnimation("swing", swing);
    // The idle one runs through activation; the other was started by a script while the
    // tree was not active, so deactivation does not reach it.
    swing->Priority = 200;
    scheduler.AddTask(CPtr<CPTask>(swing));
    door->Activate(200);
    ASSERT_EQ(Listed(idle), 1);
    ASSERT_EQ(Listed(swing), 1);
    // With both flags false the tree looks inactive, so the test expects DeleteObject itself, not
    // a deactivation step, to take both tasks off the list.
    door->Active = false;
    hinge->Active = false;
    CPSceneLoader::DeleteObject(door);
    EXPECT_EQ(Listed(idle), 0);
    EXPECT_EQ(Listed(swing), 0);
    EXPECT_TRUE(scheduler.Tasks.empty());
}

TEST_F(ActivationTest, APartAnimationOutlivingItsNodeLetsGoOfIt) {
    // lift lives on the stack and outlives the node it targets.
    auto node = std::make_unique<CPGameObject>("barrier");
    CPPartAnimation lift;
    lift.Target = node.get();
    node->AddPartAnimation("lift", CPtr<CPPartAnimation>(&lift));
    node.reset();
    // Destroying the node clears the animation's Target, so the later Update has no node to move.
    EXPECT_EQ(lift.Target, nullptr);
    lift.Update();  // moves nothing
}

TEST_F(ActivationTest, ParticleTaskStartsOnlyForAVisibleNode) {
    struct Case {
        bool Visible;
        bool Started;
    };
    for (const Case& c : {Case{true, true}, Case{false, false}}) {
        // The system is declared outside the inner scope so the node holding it as RenderObject is
        // destroyed first.
        CPParticleSystem system(nullptr, {});
        {
            CPGameObject node("smoke");
            node.RenderKind = CPGameObject::RenderParticleTask;
            node.RenderObject = &system;
            node.Visible = c.Visible;
            // An invisible node does not start its particle task on activation.
            node.Activate(180);
            EXPECT_EQ(system.Running, c.Started) << c.Visible;
            if (c.Started) {
                EXPECT_EQ(system.Priority, 180);
            }
            // Already active: becoming visible later starts nothing.
            node.Visible = true;
            node.Activate(180);
            EXPECT_EQ(system.Running, c.Started);
            // Deactivation stops the task whether or not it was started.
            node.Deactivate();
            EXPECT_FALSE(system.Running);
        }
        // system dies with each iteration, so the list is emptied before the next one.
        scheduler.Tasks.clear();
    }
}

// A particle node with no render object, or one that is not a task, schedules nothing and is
// otherwise activated and deactivated as any node.
TEST_F(ActivationTest, ParticleNodeWithoutATaskIsSkipped) {
    CPGameObject* node = Make("empty_smoke");
    node->RenderKind = CPGameObject::RenderParticleTask;
    // First pass with no render object, second with a Thing that is not a task; the node is
    // reused, and deactivating between passes keeps the second Activate from being a no-op.
    for (bool withThing : {false, true}) {
        SCOPED_TRACE(withThing);
        if (withThing) {
            node->RenderObject = new Thing;
        }
        node->Activate(100);
        EXPECT_TRUE(node->Active);
        EXPECT_TRUE(scheduler.Tasks.empty());
        node->Deactivate();
        EXPECT_FALSE(node->Active);
        EXPECT_TRUE(scheduler.Tasks.empty());
    }
    // The Thing made with new is freed here and the pointer cleared so the node's destructor does
    // not reach it.
    delete node->RenderObject.Get();
    node->RenderObject.MakeNull();
}

TEST_F(ActivationTest, DamageReachesScriptUnlessSilentAndTheControllerAlways) {
    struct Case {
        float Amount;
        bool Silent;
        const char* Command;  // null: none
    };
    // The script gets the amount with two decimals, 12.345f as 12.35 and 0.5 as 0.50; a silent hit
    // sends nothing.
    const Case cases[] = {{12.345f, false, "damage:12.35"}, {0.5f, false, "damage:0.50"}, {7.0f, true, nullptr}};
    for (const Case& c : cases) {
        CPGameObject node("enemy");
        RecordingController controller;
        node.Controller = &controller;
        node.SetScriptObject(&script);
        // Each iteration makes a new node, so the task is started again and its old commands
        // cleared.
        script.Start();
        script.Commands.clear();
        const D3DXVECTOR3 at(1, 2, 3), impact(0, 0, -1);
        // noEffect is passed as true and must reach the controller unchanged.
        node.Damage(at, impact, c.Amount, true, c.Silent);
        if (c.Command != nullptr) {
            EXPECT_EQ(Sent(script), std::vector<std::string>{c.Command});
        } else {
            EXPECT_TRUE(script.Commands.empty());
        }
        ASSERT_EQ(controller.hits.size(), 1u);
        EXPECT_EQ(controller.hits[0].Amount, c.Amount);
        EXPECT_EQ(controller.hits[0].Position.y, 2.0f);
        EXPECT_EQ(controller.hits[0].Impact.z, -1.0f);
        EXPECT_TRUE(controller.hits[0].NoEffect);
        EXPECT_EQ(controller.hits[0].Silent, c.Silent);
    }
}

TEST_F(ActivationTest, SpawnFlameBurnsEachFlammableNodeOnce) {
    CPParticleSystem prototype(nullptr, {});
    // Its duration must be copied into each flame.
    prototype.Duration = 3.0f;
    particles.FlamePrototypes.push_back(CPtr<CPTask>(&prototype));
    CPGameObject* root = Make("car");
    CPGameObject* left = Make("left", root);
    CPGameObject* right = Make("right", root);
    CPGameObject* odd = Make("odd", root);
    left->FlameType = 0;
    right->FlameType = 0;
    // Flame type 7 has no prototype, so odd keeps its type and gets no child.
    odd->FlameType = 7;  // no such prototype
    right->SetPosition(D3DXVECTOR3(2, 0, 0));
    root->UpdateTransform();

    root->SpawnFlame(1.0f);
    // Burning sets FlameType to -1, so the second call adds no second flame.
    root->SpawnFlame(1.0f);
    std::vector<CPTask*> flames;
    for (CPGameObject* node : {left, right}) {
        EXPECT_EQ(node->FlameType, -1);
        ASSERT_EQ(node->GetChildren().size(), 1u) << node->GetName();
        CPGameObject* flame = node->GetChildren()[0].Get();
        EXPECT_EQ(flame->GetName(), "flame");
        EXPECT_EQ(node->FindChild("flame"), flame);
        EXPECT_EQ(flame->RenderKind, CPGameObject::RenderParticleTask);
        auto* system = dynamic_cast<CPParticleSystem*>(flame->RenderObject.Get());
        ASSERT_NE(system, nullptr);
        // Each flame gets its own copy of the prototype, owned by the flame node, listed once and
        // running at priority 200.
        EXPECT_NE(system, &prototype);
        EXPECT_EQ(system->Owner, flame);
        EXPECT_EQ(system->Duration, 3.0f);
        EXPECT_EQ(system->Priority, 200);
        EXPECT_TRUE(system->Running);
        EXPECT_EQ(Listed(system), 1);
        EXPECT_EQ(flame->Position, D3DXVECTOR3(0, 0, 0));
        flames.push_back(system);
    }
    EXPECT_NE(flames[0], flames[1]);
    // The flame sits at its node's origin.
    EXPECT_EQ(right->GetChildren()[0]->WorldMatrix._41, 2.0f);
    EXPECT_TRUE(odd->GetChildren().empty());
    EXPECT_EQ(odd->FlameType, 7);
    EXPECT_TRUE(root->GetChildren().size() == 3u);
    // The prototype lives on the stack, so the manager lets go of it first.
    particles.FlamePrototypes.clear();
}

TEST_F(ActivationTest, FireMaterialGoesToMeshesAndFiguresOfTheSubtree) {
    Thing fire, meshObject, figureObject, spriteObject;
    CPGameObject* root = Make("truck");
    CPGameObject* mesh = Make("mesh", root);
    CPGameObject* figure = Make("figure", mesh);
    CPGameObject* sprite = Make("sprite", root);
    CPGameObject* plain = Make("plain", root);
    mesh->RenderKind = CPGameObject::RenderMesh;
    mesh->RenderObject = &meshObject;
    figure->RenderKind = CPGameObject::RenderAnimatedMesh;
    figure->RenderObject = &figureObject;
    sprite->RenderKind = CPGameObject::RenderSprite;
    sprite->RenderObject = &spriteObject;
    plain->RenderKind = CPGameObject::RenderMesh;  // no render object
    for (CPGameObject* node : {mesh, figure, sprite, plain}) node->SetFireMaterial(&fire);

    // Walking from the root, only mesh and animated mesh nodes that have a render object receive
    // the material; the sprite and the mesh without an object are skipped.
    root->ApplyFireMaterial();
    using Given = std::vector<std::pair<CPObject*, CPObject*>>;
    EXPECT_EQ(factory.given, (Given{{&meshObject, &fire}, {&figureObject, &fire}}));
    for (CPGameObject* node : {mesh, figure, sprite, plain}) {
        // These point at stack Things, so they are cleared before the nodes outlive them.
        node->RenderObject = nullptr;
        node->FireMaterial = nullptr;
    }
}

class PickTest : public ActivationTest {
protected:
    // A root with a box at x = 10 and a child with boxes at x = 5 and x = 3 (in that order),
    // a grandchild at x = 8 that has the script task.
    void SetUp() override {
        ActivationTest::SetUp();
        root = Make("root");
        child = Make("child", root);
        grandchild = Make("grandchild", child);
        root->CollisionBoxes.push_back(BoxAt(10, 0, 0, 0.5f));
        child->CollisionBoxes.push_back(BoxAt(5, 0, 0, 0.5f));
        child->CollisionBoxes.push_back(BoxAt(3, 0, 0, 0.5f));
        grandchild->CollisionBoxes.push_back(BoxAt(8, 0, 0, 0.5f));
        grandchild->SetScriptObject(&script);
        // Along +x from the origin the boxes are entered at 2.5 (child, x = 3), 4.5 (child, x =
        // 5), 7.5 (grandchild) and 9.5 (root).
        root->UpdateTransform();
    }
    CPPickInfo Ray(float distance = 100.0f) {
        CPPickInfo pick;
        pick.Origin = D3DXVECTOR3(0, 0, 0);
        pick.Direction = D3DXVECTOR3(1, 0, 0);
        pick.Distance = distance;
        return pick;
    }

public:
    CPGameObject* root = nullptr;
    CPGameObject* child = nullptr;
    CPGameObject* grandchild = nullptr;
};

TEST_F(PickTest, NearestBoxWinsWhateverTheOrder) {
    CPPickInfo pick = Ray();
    EXPECT_TRUE(root->RayPick(pick));
    // The box at x = 3 is entered at 2.5 although it is the child's second box.
    EXPECT_FLOAT_EQ(pick.Distance, 2.5f);
    EXPECT_EQ(pick.Object, child);
    EXPECT_EQ(pick.Owner, root);  // no script task up from the child: the root
    // The hit face plane passes through the hit point on the x axis, x = 2.5.
    EXPECT_FLOAT_EQ(pick.HitFace.a * pick.Distance + pick.HitFace.d, 0.0f);

    std::swap(child->CollisionBoxes[0], child->CollisionBoxes[1]);
    // Both flags are set so UpdateTransform recomputes the world boxes after the swap.
    child->TransformDirty = true;
    root->TransformDirty = true;
    root->UpdateTransform();
    CPPickInfo again = Ray();
    EXPECT_TRUE(root->RayPick(again));
    EXPECT_FLOAT_EQ(again.Distance, 2.5f);
}

TEST_F(PickTest, ExcludedAndNonCollidingSubtreesAreSkipped) {
    struct Case {
        const char* What;
        std::function<void(PickTest&, CPPickInfo&)> Prepare;
        bool Hit;
        float Distance;
        const char* Object;
    };
    const Case cases[] = {
        {"exclude child", [](PickTest& t, CPPickInfo& p) { p.Exclude = t.child; }, true, 9.5f, "root"},
        {"child off", [](PickTest& t, CPPickInfo&) { t.child->Collision = false; }, true, 9.5f, "root"},
        {"root off", [](PickTest& t, CPPickInfo&) { t.root->Collision = false; }, false, 100.0f, nullptr},
        {"exclude root", [](PickTest& t, CPPickInfo& p) { p.Exclude = t.root; }, false, 100.0f, nullptr},
        {"short ray", [](PickTest&, CPPickInfo& p) { p.Distance = 2.0f; }, false, 2.0f, nullptr},
        {"boxes of the child off", [](PickTest& t, CPPickInfo&) { t.child->CollisionBoxes.clear(); }, true, 7.5f,
         "grandchild"},
    };
    for (const Case& c : cases) {
        // Earlier cases switch collision off, so each case starts with it on again.
        root->Collision = child->Collision = true;
        CPPickInfo pick = Ray();
        c.Prepare(*this, pick);
        EXPECT_EQ(root->RayPick(pick), c.Hit) << c.What;
        EXPECT_FLOAT_EQ(pick.Distance, c.Distance) << c.What;
        if (c.Object == nullptr) {
            EXPECT_EQ(pick.Object, nullptr) << c.What;
        } else {
            ASSERT_NE(pick.Object, nullptr) << c.What;
            EXPECT_EQ(pick.Object->GetName(), c.Object) << c.What;
        }
    }
}

TEST_F(PickTest, OwnerOfAHitIsTheNearestScriptedNodeUp) {
    // Only the grandchild's box at 7.5 is left.
    child->CollisionBoxes.clear();
    root->CollisionBoxes.clear();
    root->TransformDirty = true;
    root->UpdateTransform();
    CPPickInfo pick = Ray();
    EXPECT_TRUE(root->RayPick(pick));
    EXPECT_EQ(pick.Object, grandchild);
    EXPECT_EQ(pick.Owner, grandchild);

    EXPECT_EQ(grandchild->FindScriptOwner(), grandchild);
    // The owner is the nearest node upwards with a script task; with none above the child, it is
    // the root, which has none either.
    EXPECT_EQ(child->FindScriptOwner(), root);
    child->SetScriptObject(&script);
    EXPECT_EQ(child->FindScriptOwner(), child);
    CPGameObject* lone = Make("lone");
    // A lone node without a script is its own owner.
    EXPECT_EQ(lone->FindScriptOwner(), lone);
}

TEST_F(ActivationTest, PhysicWorldSwitchesANodesPhysicsOnAndOff) {
    struct SimulatorDeleter {
        void operator()(RbSimulator* s) const { RbSimulator::Destroy(s); }
    };
    // The simulator is created with null arguments and freed through Destroy when the test ends.
    std::unique_ptr<RbSimulator, SimulatorDeleter> simulator(RbSimulator::Create(nullptr, nullptr, nullptr));
    CPPhysicScene world;
    CPGameObject* bare = Make("bare");
    CPGameObject* node = Make("crate");
    auto physics = std::make_unique<CPPhysicData>(node);
    node->Physics = physics.get();
    physics->RigidBody = simulator->CreateRigidBody();
    physics->RigidBody->SetActive(true, 0);

    // A node with no physics data is not added.
    world.ActivateObject(bare);
    EXPECT_TRUE(world.ActiveObjects.empty());
    world.ActivateObject(node);
    // Activating twice keeps one entry.
    world.ActivateObject(node);
    EXPECT_EQ(world.ActiveObjects.size(), 1u);
    EXPECT_TRUE(world.ActiveObjects.contains(node));
    EXPECT_TRUE(physics->Active);

    // Deactivation also switches the rigid body off.
    world.DeactivateObject(node);
    EXPECT_TRUE(world.ActiveObjects.empty());
    EXPECT_FALSE(physics->Active);
    EXPECT_FALSE(physics->RigidBody->IsActive());
    world.DeactivateObject(node);  // a second time changes nothing
    EXPECT_FALSE(physics->RigidBody->IsActive());
    // physics is freed when the test ends while the node lives on in nodes, so the node lets go of
    // it first.
    node->Physics = nullptr;
}

}  // namespace
