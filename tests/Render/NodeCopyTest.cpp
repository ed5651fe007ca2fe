// Deep copies of node trees: each copy owns its render objects, boxes, part animations,
// children and physics data, shares materials, animation frames and the script task, and
// can be changed without touching the original. XML descriptions load through the data
// files.
#include "Render/CPAnimatedObject.h"
#include "Render/CPAnimation.h"
#include "Render/CPMaterial.h"
#include "Render/CPRenderObject.h"
#include "Render/CPSprite.h"
#include "core/CPScheduler.h"
#include "core/CPScriptTask.h"
#include "scene/CPGameObject.h"
#include "scene/CPLight.h"
#include "scene/CPParticleSystem.h"
#include "scene/CPPickInfo.h"
#include "scene/CPSceneLoader.h"
#include "tests/Render/RenderFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using RenderFixtures::RenderTest;

// Builds a vertex whose position alone is set; every other field keeps what CPVertex's default
// construction gives it.
CPVertex VertexAt(float x, float y, float z) {
    CPVertex v;
    v.Position = D3DXVECTOR3(x, y, z);
    return v;
}

// Each test gets a freshly built car tree. The materials, the walk animation and the script task
// live in the fixture, so a copy's pointers can be checked against them by address.
class NodeCopyTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        // CPScheduler::Instance is global, so it is set before the car is built and reset to null
        // last in TearDown, leaving no later test a pointer to this fixture's scheduler.
        CPScheduler::Instance = &scheduler;
        material = std::make_unique<CPMaterial>(0, nullptr, nullptr);
        shadow = std::make_unique<CPMaterial>(1, nullptr, nullptr);
        walk = std::make_unique<CPAnimation>("walk");
        // BuildCar runs after the materials and the animation exist, because the car's render
        // objects keep their raw pointers.
        BuildCar();
    }
    void TearDown() override {
        // Tasks queued during a test are dropped before the nodes go, so the scheduler keeps no
        // entries for nodes that are about to be deleted.
        scheduler.Tasks.clear();
        // The copy exists only in tests that called MakeCopy. Children are freed only through
        // their root's DeleteObject, since nothing else deletes them.
        if (copy != nullptr) CPSceneLoader::DeleteObject(copy);
        CPSceneLoader::DeleteObject(car);
        // The shared resources are released only after both trees that point at them have been
        // deleted.
        walk.reset();
        shadow.reset();
        material.reset();
        CPScheduler::Instance = nullptr;
        RenderTest::TearDown();
    }

    // With a null parent the node is a root, and the caller must delete it; otherwise it is freed
    // with its parent's tree.
    CPGameObject* Add(CPGameObject* parent, const std::string& name, int32_t kind) {
        auto* node = new CPGameObject(name);
        node->RenderKind = kind;
        if (parent != nullptr) parent->AddChild(node);
        return node;
    }

    // A car: a group root with an XML description, physics, an offset collision box and an
    // idle animation; a body mesh with a wheel under it, an animated driver, a lamp sprite, a
    // headlight and a smoke system.
    void BuildCar() {
        car = Add(nullptr, "car", CPGameObject::RenderGroup);
        car->XmlDocument.Parse("<car><engine power=\"100\"/></car>");
        car->Physics = new CPPhysicData(car);
        car->Physics->SetShape(2, 1, 4, 100);
        car->Physics->AddBox(D3DXVECTOR3(0, 0, 0.5f), D3DXQUATERNION(0, 0, 0, 1), 2, 1, 4, 50);
        CPBox hull(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 2, 0.5f));
        D3DXMATRIX local;
        // The hull is raised by 1 along z, and its half extent along z is 0.5, so its top sits at
        // z 1.5. The pick ray in the boxes test starts at z 10 and meets it after 10 - 1.5 = 8.5.
        D3DXMatrixTranslation(&local, 0, 0, 1);
        hull.SetLocal(local);
        car->CollisionBoxes.push_back(hull);
        // Collision is switched off on the original, so the copy's true value shows that this flag
        // is not carried over.
        car->Collision = false;
        auto* idle = new CPPartAnimation();
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        // There are three keys, so a copy whose Keys.size() is 3 shows that the keys came across.
        idle->SetKeys({identity, identity, identity}, {1, 1, 1});
        idle->Target = car;
        car->AddPartAnimation("idle", idle);
        // The script task belongs to the fixture, and the copy is expected to point at this same
        // object.
        car->SetScriptObject(&script);
        car->FlameType = 2;
        // The root at x 5 is what puts the copied light at world x 5 and makes the pick ray at x 5
        // hit the hull.
        car->SetPosition(D3DXVECTOR3(5, 0, 0));

        body = Add(car, "body", CPGameObject::RenderMesh);
        auto* mesh = new CPRenderObject(body);
        mesh->Vertices = {VertexAt(0, 0, 0), VertexAt(1, 0, 0), VertexAt(0, 1, 0)};
        mesh->Indices = {0, 1, 2};
        mesh->Material = material.get();
        body->RenderObject = mesh;
        body->SetShadowMaterial(shadow.get());
        // One material serves both slots, so a single pointer comparison covers the shadow and the
        // fire material.
        body->SetFireMaterial(shadow.get());
        CPGameObject* wheel = Add(body, "wheel", CPGameObject::RenderGroup);
        // The wheel is local z 0 under the body. When the copied body is moved to z 3, the copied
        // wheel's world z becomes 0 + 3 = 3.
        wheel->SetPosition(D3DXVECTOR3(1, 1, 0));
        wheel->CollisionBoxes.push_back(CPBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0.3f, 0.3f, 0.3f)));

        CPGameObject* driver = Add(car, "driver", CPGameObject::RenderAnimatedMesh);
        auto* figure = new CPAnimatedObject(driver);
        figure->Material = material.get();
        figure->AddAnimation("walk", walk.get());
        driver->RenderObject = figure;

        CPGameObject* lamp = Add(car, "lamp", CPGameObject::RenderSprite);
        auto* sprite = new CPSprite(0.5f);
        sprite->SetOwner(lamp);
        sprite->SetMaterial(material.get());
        sprite->SetFacing(D3DXVECTOR3(0, 1, 0), 0.4f);
        sprite->Angle = 0.3f;
        // The copy is expected to have 0xFFFFFFFF, so this colour is not carried over by the copy.
        sprite->Colour = 0x80808080;
        // The modifier is checked later to exist in the copy as a separate object, not as the same
        // pointer.
        sprite->AddModifier(CPTextureModifier::Create("movingtex", {"1", "0"}));
        lamp->RenderObject = sprite;

        CPGameObject* headlight = Add(car, "headlight", CPGameObject::RenderLight);
        // The headlight at local (0, 2, 0) under the car at (5, 0, 0) gives the copied light a
        // world position of x 5, y 2.
        headlight->SetPosition(D3DXVECTOR3(0, 2, 0));
        auto* light = new CPLight;
        light->SetOwner(headlight);
        light->Light.Type = D3DLIGHT_POINT;
        light->Light.Range = 7.0f;
        headlight->RenderObject = light;

        CPGameObject* smoke = Add(car, "smoke", CPGameObject::RenderParticleTask);
        auto* system = new CPParticleSystem(smoke, {});
        // Duration is copied. Running stays false until the owning tree is activated.
        system->Duration = 5.0f;
        smoke->RenderObject = system;

        // World matrices are computed once here, so the original's WorldMatrix values that the
        // tests compare against are current.
        car->UpdateTransform();
    }

    CPGameObject* MakeCopy() {
        // The copy is kept in the field so that TearDown deletes it. It takes the car's name
        // before CopyFrom fills in everything else.
        copy = new CPGameObject(car->GetName());
        copy->CopyFrom(car);
        return copy;
    }
    template <class T>
    static T* Object(CPGameObject* tree, const std::string& name) {
        CPGameObject* node = tree->FindChild(name).Get();
        // The result is null when the name is missing or the render object is of another type. An
        // ASSERT_NE then fails the test without dereferencing it.
        return node == nullptr ? nullptr : dynamic_cast<T*>(node->RenderObject.Get());
    }

    CPScheduler scheduler;
    CPScriptTask script;
    std::unique_ptr<CPMaterial> material, shadow;
    std::unique_ptr<CPAnimation> walk;
    CPGameObject* car = nullptr;
    CPGameObject* body = nullptr;
    CPGameObject* copy = nullptr;
};

TEST_F(NodeCopyTest, TheCopyOwnsItsChildrenAndNameLookups) {
    MakeCopy();
    EXPECT_EQ(copy->GetName(), "car");
    // Nodes are paired by their position in CollectTree's output, so both trees must come out in
    // the same order.
    std::vector<CPtr<CPGameObject>> original, copied;
    car->CollectTree(original);
    copy->CollectTree(copied);
    ASSERT_EQ(copied.size(), original.size());
    for (size_t i = 0; i < copied.size(); ++i) {
        EXPECT_NE(copied[i], original[i]);
        EXPECT_EQ(copied[i]->GetName(), original[i]->GetName());
        EXPECT_EQ(copied[i]->RenderKind, original[i]->RenderKind);
        // Index 0 is the root, which has no parent; every node below it must hang under some
        // copied node.
        if (i > 0) {
            EXPECT_NE(copied[i]->GetParent(), nullptr);
        }
    }
    CPGameObject* copiedBody = copy->FindChild("body").Get();
    EXPECT_EQ(copiedBody->GetParent(), copy);
    EXPECT_EQ(copy->GetChild("body"), copiedBody);
    EXPECT_EQ(copy->FindChild("wheel")->GetParent(), copiedBody);
    // Lookups on the original still find the original body, so copying did not redirect its name
    // lookups.
    EXPECT_EQ(car->FindChild("body"), body);
    EXPECT_TRUE(copy->LodLevels.empty());
    // Collision is the copy's own, on as on every new node.
    EXPECT_TRUE(copy->Collision);
    EXPECT_EQ(copy->ScriptObject, &script);
    EXPECT_EQ(copy->FlameType, 2);
    // Neither Active nor Static carries over, so the copy starts inactive and movable.
    EXPECT_FALSE(copy->Active);
    EXPECT_FALSE(copy->Static);
    // Only the translation row is compared, for example x 5 from the car's position.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(copy->WorldMatrix.m[3][k], car->WorldMatrix.m[3][k]);
}

TEST_F(NodeCopyTest, RenderObjectsAreNewAndShareTheirResources) {
    MakeCopy();
    auto* mesh = Object<CPRenderObject>(copy, "body");
    ASSERT_NE(mesh, nullptr);
    EXPECT_NE(mesh, Object<CPRenderObject>(car, "body"));
    EXPECT_EQ(mesh->Owner, copy->FindChild("body").Get());
    EXPECT_EQ(mesh->Material, material.get());
    EXPECT_EQ(mesh->Vertices.size(), 3u);
    CPGameObject* copiedBody = copy->FindChild("body").Get();
    EXPECT_EQ(copiedBody->ShadowMaterial, shadow.get());
    EXPECT_EQ(copiedBody->FireMaterial, shadow.get());

    auto* figure = Object<CPAnimatedObject>(copy, "driver");
    ASSERT_NE(figure, nullptr);
    EXPECT_NE(figure, Object<CPAnimatedObject>(car, "driver"));
    EXPECT_EQ(figure->Owner, copy->FindChild("driver").Get());
    EXPECT_EQ(figure->Material, material.get());
    EXPECT_EQ(figure->Animations.at("walk"), walk.get());

    auto* sprite = Object<CPSprite>(copy, "lamp");
    auto* sourceSprite = Object<CPSprite>(car, "lamp");
    ASSERT_NE(sprite, nullptr);
    EXPECT_NE(sprite, sourceSprite);
    EXPECT_EQ(sprite->Owner, copy->FindChild("lamp").Get());
    EXPECT_EQ(sprite->Size, 0.5f);
    EXPECT_EQ(sprite->Material, material.get());
    EXPECT_EQ(sprite->Cone, 0.4f);
    EXPECT_EQ(sprite->Direction, D3DXVECTOR3(0, 1, 0));
    EXPECT_EQ(sprite->Angle, 0.3f);
    // The copy's sprite has 0xFFFFFFFF although the original was given 0x80808080.
    EXPECT_EQ(sprite->Colour, 0xFFFFFFFFu);
    ASSERT_EQ(sprite->Modifiers.size(), 1u);
    EXPECT_TRUE(sprite->HasModifiers);
    // Each copy gets its own modifier object, so changing one sprite's modifier leaves the other's
    // alone.
    EXPECT_NE(sprite->Modifiers[0].get(), sourceSprite->Modifiers[0].get());

    auto* light = Object<CPLight>(copy, "headlight");
    ASSERT_NE(light, nullptr);
    EXPECT_NE(light, Object<CPLight>(car, "headlight"));
    EXPECT_EQ(light->Owner, copy->FindChild("headlight").Get());
    EXPECT_EQ(light->Light.Range, 7.0f);
    // The light's position is in world space: the root's x 5 plus the headlight's local y 2.
    EXPECT_EQ(light->Light.Position.x, 5.0f);
    EXPECT_EQ(light->Light.Position.y, 2.0f);

    auto* system = Object<CPParticleSystem>(copy, "smoke");
    ASSERT_NE(system, nullptr);
    EXPECT_NE(system, Object<CPParticleSystem>(car, "smoke"));
    EXPECT_EQ(system->Owner, copy->FindChild("smoke").Get());
    EXPECT_EQ(system->Duration, 5.0f);
    // A copied particle system does not start on its own; the activation check below relies on
    // this.
    EXPECT_FALSE(system->Running);
}

TEST_F(NodeCopyTest, BoxesPhysicsDescriptionAndAnimationsAreTheCopysOwn) {
    MakeCopy();
    // The hull keeps its placement above the origin, so the copy is picked where the car is.
    ASSERT_EQ(copy->CollisionBoxes.size(), 1u);
    // _43 is the z translation of the box's local matrix, which is the offset of 1 set in
    // BuildCar.
    EXPECT_EQ(copy->CollisionBoxes[0].GetLocal()._43, 1.0f);
    EXPECT_EQ(copy->CollisionBoxes[0].Min, car->CollisionBoxes[0].Min);
    EXPECT_EQ(copy->CollisionBoxes[0].Max, car->CollisionBoxes[0].Max);
    CPPickInfo pick;
    pick.Origin = D3DXVECTOR3(5, 0, 10);
    pick.Direction = D3DXVECTOR3(0, 0, -1);
    pick.Distance = 100.0f;
    EXPECT_TRUE(copy->RayPick(pick));
    // The top of the hull is at world z 1.5, so the distance is 10 - 1.5 = 8.5.
    EXPECT_FLOAT_EQ(pick.Distance, 8.5f);
    EXPECT_EQ(pick.Object, copy);

    ASSERT_NE(copy->Physics, nullptr);
    EXPECT_NE(copy->Physics, car->Physics);
    EXPECT_EQ(copy->Physics->Owner, copy);
    EXPECT_EQ(copy->Physics->MainShape.Mass, car->Physics->MainShape.Mass);
    EXPECT_EQ(copy->Physics->MainShape.Size, car->Physics->MainShape.Size);
    ASSERT_EQ(copy->Physics->Shapes.size(), 1u);
    EXPECT_EQ(copy->Physics->Shapes[0].Position.z, 0.5f);
    // The physics shapes come across, but no rigid body does.
    EXPECT_EQ(copy->Physics->RigidBody, nullptr);

    const TiXmlElement* engine = copy->XmlDocument.RootElement()->FirstChildElement("engine");
    ASSERT_NE(engine, nullptr);
    EXPECT_STREQ(engine->Attribute("power"), "100");

    ASSERT_NE(copy->IdleAnimation, nullptr);
    EXPECT_NE(copy->IdleAnimation, car->IdleAnimation);
    EXPECT_EQ(copy->IdleAnimation->Target, copy);
    EXPECT_TRUE(copy->IdleAnimation->Loop);
    EXPECT_EQ(copy->IdleAnimation->Keys.size(), 3u);
    // The idle entry in the animation map is the same object as IdleAnimation, not a second clone.
    EXPECT_EQ(copy->Animations.at("idle"), copy->IdleAnimation);
    // Activating the copy starts its own idle animation and its own smoke.
    copy->Activate(200);
    EXPECT_TRUE(copy->IdleAnimation->Running);
    EXPECT_FALSE(car->IdleAnimation->Running);
    EXPECT_TRUE(Object<CPParticleSystem>(copy, "smoke")->Running);
    EXPECT_FALSE(Object<CPParticleSystem>(car, "smoke")->Running);
    // The copy is deactivated before TearDown deletes it, so its running animation and smoke are
    // stopped first.
    copy->Deactivate();
}

TEST_F(NodeCopyTest, ChangingTheCopyLeavesTheOriginalAlone) {
    MakeCopy();
    const D3DXMATRIX wheelBefore = car->FindChild("wheel")->WorldMatrix;
    // Each change below is made on the copy, and the checks that follow read only the original.
    copy->FindChild("body")->SetPosition(D3DXVECTOR3(0, 0, 3));
    copy->UpdateTransform();
    copy->TransformDirty = true;
    copy->UpdateTransform();
    Object<CPRenderObject>(copy, "body")->Vertices[0].Position.x = 9.0f;
    Object<CPSprite>(copy, "lamp")->SetFacing(D3DXVECTOR3(1, 0, 0), -0.5f);
    Object<CPLight>(copy, "headlight")->Light.Range = 1.0f;
    copy->XmlDocument.RootElement()->FirstChildElement("engine")->SetAttribute("power", "250");
    // The car's hull was built with half extent x 1, the value checked below.
    copy->CollisionBoxes[0].HalfExtents.x = 3.0f;
    copy->Physics->Shapes.clear();
    CPGameObject* copiedWheel = copy->FindChild("wheel").Get();
    // The original wheel's Param must stay empty.
    copiedWheel->Param = "spare";

    EXPECT_EQ(car->FindChild("wheel")->WorldMatrix, wheelBefore);
    EXPECT_EQ(copiedWheel->WorldMatrix._43, 3.0f);
    EXPECT_EQ(Object<CPRenderObject>(car, "body")->Vertices[0].Position.x, 0.0f);
    EXPECT_EQ(Object<CPSprite>(car, "lamp")->Cone, 0.4f);
    EXPECT_EQ(Object<CPLight>(car, "headlight")->Light.Range, 7.0f);
    EXPECT_STREQ(car->XmlDocument.RootElement()->FirstChildElement("engine")->Attribute("power"), "100");
    EXPECT_EQ(car->CollisionBoxes[0].HalfExtents.x, 1.0f);
    EXPECT_EQ(car->Physics->Shapes.size(), 1u);
    EXPECT_EQ(car->FindChild("wheel")->Param, "");
}

TEST_F(NodeCopyTest, CopyingANodeIntoItselfOrFromNothingChangesNothing) {
    // A self-copy and a copy from null are both expected to leave the car as it was. Its five
    // direct children are body, driver, lamp, headlight and smoke; the wheel hangs under the body
    // and so is not counted.
    car->CopyFrom(car);
    car->CopyFrom(nullptr);
    EXPECT_EQ(car->GetChildren().size(), 5u);
    EXPECT_EQ(car->CollisionBoxes.size(), 1u);
}

TEST_F(NodeCopyTest, DescriptionsLoadFromTheDescriptionsFolder) {
    // The file goes under Data/Descriptions, and LoadDescription finds it by DescriptionName
    // alone.
    WriteFile("Data/Descriptions/jeep.xml", RenderFixtures::TextBytes("<car><camera distance=\"7\"/></car>"));
    CPGameObject node("jeep");
    node.DescriptionName = "jeep.xml";
    EXPECT_TRUE(node.LoadDescription());
    ASSERT_NE(node.XmlDocument.RootElement(), nullptr);
    EXPECT_STREQ(node.XmlDocument.RootElement()->Value(), "car");

    struct Case {
        const char* Name;
        const char* Text;  // null: no file
    };
    // These are two failing cases: a file that was never written, and one whose camera tag is
    // never closed.
    const Case cases[] = {{"missing.xml", nullptr}, {"broken.xml", "<car><camera></car>"}};
    for (const Case& c : cases) {
        if (c.Text != nullptr) WriteFile(std::string("Data/Descriptions/") + c.Name, RenderFixtures::TextBytes(c.Text));
        CPGameObject other("other");
        other.DescriptionName = c.Name;
        EXPECT_FALSE(other.LoadDescription()) << c.Name;
        EXPECT_TRUE(other.XmlDocument.Error()) << c.Name;
        // The check holds when the root is null or the case has text. A missing file must
        // therefore leave no root element, while a broken file may leave one or not.
        EXPECT_EQ(other.XmlDocument.RootElement() == nullptr || c.Text != nullptr, true);
    }
}

}  // namespace
