// The sample game folder loaded end to end: a textured box, a car-like physics tree with its
// level-of-detail object, sprite, light and particle system, and an animated figure made of
// two animated files; a description loaded twice shares its materials and mesh buffers, and in
// one session is read once, its repeats the same trees.
#include "Render/CPAnimatedObject.h"
#include "Render/CPAnimation.h"
#include "Render/CPMaterial.h"
#include "Render/CPRenderObject.h"
#include "Render/CPSprite.h"
#include "Render/CPTexture.h"
#include "Render/CPTextureBlock.h"
#include "scene/CPLight.h"
#include "scene/CPPhysicData.h"
#include "scene/CPParticleSystem.h"
#include "tests/Render/SceneLoaderFixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using SceneLoaderFixtures::SceneLoaderTest;

// Gives null for nodes whose render object is not a mesh, such as sprites and lights.
CPRenderObject* MeshOf(CPGameObject* node) { return dynamic_cast<CPRenderObject*>(node->RenderObject.Get()); }

std::vector<std::string> ChildNames(const CPGameObject* node) {
    std::vector<std::string> names;
    for (const auto& child : node->GetChildren()) names.push_back(child->GetName());
    return names;
}

// Per-component comparison within 1e-5, since positions go through float arithmetic.
void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

TEST_F(SceneLoaderTest, TexturedBox) {
    // Set before loading, so each loaded vertex takes this as its diffuse colour.
    loader.DefaultVertexColour = 0xFF808080;
    CPGameObject* box = Load("box.rdf");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetName(), "box");
    EXPECT_EQ(box->SourceName, "box.rdf");
    EXPECT_EQ(box->RenderKind, CPGameObject::RenderMesh);
    CPRenderObject* mesh = MeshOf(box);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->Vertices.size(), 24u);
    // 36 indices make 12 triangles.
    EXPECT_EQ(mesh->Indices.size(), 36u);
    EXPECT_EQ(mesh->WorldVertices.size(), 24u);
    for (const CPVertex& v : mesh->Vertices) EXPECT_EQ(v.Diffuse, 0xFF808080u);
    ASSERT_NE(mesh->Material, nullptr);
    EXPECT_EQ(mesh->Material->Effect->Name, "plain.fx");
    ASSERT_EQ(mesh->Material->Block->Textures.size(), 1u);
    EXPECT_EQ(mesh->Material->Block->Textures[0]->Name, "box.tga");
    // Unchanging geometry lives in shared device buffers named by mesh file and node.
    EXPECT_TRUE(mesh->Excluded);
    // Lower-cased backslash path of the mesh file followed directly by the node name:
    // "data\\meshes\\box.msh" + "box".
    EXPECT_EQ(mesh->MeshBufferName, "data\\meshes\\box.mshbox");
    ASSERT_NE(mesh->MeshBuffers, nullptr);
    ASSERT_EQ(box->CollisionBoxes.size(), 1u);
    // Called before the collision bounds are read, so they reflect the current transform.
    box->UpdateTransform();
    ExpectNear(box->CollisionBounds.Min, D3DXVECTOR3(-1, -1, -1));
    ExpectNear(box->CollisionBounds.Max, D3DXVECTOR3(1, 1, 1));
    ASSERT_EQ(box->LodLevels.size(), 1u);
    // Even with no lod lines the first entry is the object itself.
    EXPECT_EQ(box->LodLevels[0].first.Get(), box);
    EXPECT_FALSE(loader.ShadowTexturesOn);
}

TEST_F(SceneLoaderTest, CarTree) {
    CPGameObject* car = Load("car.rdf");
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->GetName(), "body");
    // Mesh nodes first, then the sprite, light and particle system in description order.
    EXPECT_EQ(ChildNames(car),
              std::vector<std::string>({"w0", "w1", "w2", "w3", "headlight", "lamp", "exhaust"}));

    // Placement: the stored quaternion's conjugate.
    ExpectNear(car->Position, D3DXVECTOR3(0, 0, 0.5f));
    // w of 1 with the conjugate stored means no rotation.
    EXPECT_EQ(car->Orientation.w, 1.0f);
    const CPGameObject* w1 = car->GetChild("w1").Get();
    ExpectNear(w1->Position, D3DXVECTOR3(1.3f, -0.9f, 0));
    car->UpdateTransform();
    // w1's own z is 0; after UpdateTransform its world z is 0.5, the body's height.
    EXPECT_NEAR(w1->WorldMatrix.m[3][2], 0.5f, 1e-6f);

    // Physics: main shape (height, size x, size y), a box and a cylinder record.
    ASSERT_NE(car->Physics, nullptr);
    ExpectNear(car->Physics->MainShape.Size, D3DXVECTOR3(1.2f, 4, 2));
    ASSERT_EQ(car->Physics->Shapes.size(), 2u);
    const CPPhysicShape& hull = car->Physics->Shapes[0];
    EXPECT_EQ(hull.Kind, CPPhysicShape::KindBox);
    // Box shapes are raised by half their height: the hull's height 1 gives z 0.5.
    ExpectNear(hull.Position, D3DXVECTOR3(0, 0, 0.5f));
    ExpectNear(hull.Size, D3DXVECTOR3(4, 1, 2));
    const CPPhysicShape& axle = car->Physics->Shapes[1];
    EXPECT_EQ(axle.Kind, CPPhysicShape::KindCylinder);
    ExpectNear(axle.Position, D3DXVECTOR3(0, 0, 1));  // as stored, not raised
    EXPECT_FLOAT_EQ(axle.Diameter, 1.2f);
    // The conjugate flips the sign of the vector part; w keeps its sign.
    EXPECT_FLOAT_EQ(axle.Rotation.z, -0.7071068f);  // handed over conjugated
    EXPECT_FLOAT_EQ(axle.Rotation.w, 0.7071068f);
    // Each wheel has one physics shape and, being a cylinder, no collision box.
    for (const char* wheel : {"w0", "w1", "w2", "w3"}) {
        CPGameObject* node = car->GetChild(wheel).Get();
        ASSERT_NE(node->Physics, nullptr) << wheel;
        EXPECT_EQ(node->Physics->Shapes.size(), 1u);
        EXPECT_TRUE(node->CollisionBoxes.empty());  // cylinders make no collision box
    }

    // Bounds of a physics node enclose its vertices; the hull box is the one collision box.
    ExpectNear(car->Box.Centre, D3DXVECTOR3(0, 0, 0.5f));
    ExpectNear(car->Box.HalfExtents, D3DXVECTOR3(2, 1, 0.5f));
    ASSERT_EQ(car->CollisionBoxes.size(), 1u);
    ExpectNear(car->CollisionBoxes[0].HalfExtents, D3DXVECTOR3(2, 1, 0.5f));
    EXPECT_NEAR(car->CollisionBoxes[0].GetLocal().m[3][2], 0.5f, 1e-6f);
    // The hull box centred at local z 0.5 on a body at z 0.5 sits at world z 1.0, so ±0.5 gives
    // 0.5 to 1.5.
    ExpectNear(car->CollisionBounds.Min, D3DXVECTOR3(-2, -1, 0.5f));
    ExpectNear(car->CollisionBounds.Max, D3DXVECTOR3(2, 1, 1.5f));

    // Materials: the wheels share theirs; the body's type is its section's.
    CPMaterial* wheelMaterial = MeshOf(car->GetChild("w0").Get())->Material.Get();
    ASSERT_NE(wheelMaterial, nullptr);
    for (const char* wheel : {"w1", "w2", "w3"}) EXPECT_EQ(MeshOf(car->GetChild(wheel).Get())->Material.Get(), wheelMaterial);
    // The body's material type 2 comes from its own section, so its material differs from the
    // wheels'.
    EXPECT_EQ(MeshOf(car)->Material->Type, 2);
    EXPECT_NE(MeshOf(car)->Material.Get(), wheelMaterial);
    // The shadow material is the one the renderer hands out, not one built for this object.
    EXPECT_EQ(car->ShadowMaterial.Get(), render->GetShadowMaterial().Get());

    // Level of detail: the root, the far object, an empty entry.
    ASSERT_EQ(car->LodLevels.size(), 3u);
    EXPECT_EQ(car->LodLevels[0].first.Get(), car);
    ASSERT_NE(car->LodLevels[1].first, nullptr);
    EXPECT_EQ(car->LodLevels[1].first->GetName(), "car_far");
    // Each entry pairs an object with a distance: car_far at 150, then a null entry at 400.
    EXPECT_EQ(car->LodLevels[1].second, 150);
    EXPECT_EQ(car->LodLevels[2].first, nullptr);
    EXPECT_EQ(car->LodLevels[2].second, 400);

    // The sprite, the light and the particle system.
    CPGameObject* headlight = car->GetChild("headlight").Get();
    EXPECT_EQ(headlight->RenderKind, CPGameObject::RenderSprite);
    auto* sprite = dynamic_cast<CPSprite*>(headlight->RenderObject.Get());
    ASSERT_NE(sprite, nullptr);
    // Size and cone come from the sprite line; Owner points back to the node carrying the sprite.
    EXPECT_FLOAT_EQ(sprite->Size, 0.3f);
    EXPECT_FLOAT_EQ(sprite->Cone, 0.8f);
    EXPECT_EQ(sprite->Owner, headlight);
    EXPECT_FALSE(headlight->Static);
    EXPECT_FALSE(headlight->CastShadow);
    ASSERT_NE(sprite->Material, nullptr);
    EXPECT_EQ(sprite->Material->Effect->Name, "glow.fx");

    CPGameObject* lamp = car->GetChild("lamp").Get();
    EXPECT_EQ(lamp->RenderKind, CPGameObject::RenderLight);
    auto* light = dynamic_cast<CPLight*>(lamp->RenderObject.Get());
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->Light.Type, D3DLIGHT_POINT);
    EXPECT_FLOAT_EQ(light->Light.Diffuse.g, 0.9f);
    EXPECT_FLOAT_EQ(light->Light.Ambient.b, 0.6f);
    EXPECT_EQ(light->Light.Specular.a, 0.0f);
    EXPECT_FLOAT_EQ(light->Light.Attenuation1, 0.05f);
    EXPECT_EQ(light->Light.Range, 25.0f);
    // The light's range of 25 gives its bounds half extents of 25 on every axis.
    ExpectNear(lamp->Box.HalfExtents, D3DXVECTOR3(25, 25, 25));
    ExpectNear(lamp->Position, D3DXVECTOR3(2, 0, 0.8f));
    EXPECT_TRUE(lamp->Static);

    CPGameObject* exhaust = car->GetChild("exhaust").Get();
    EXPECT_EQ(exhaust->RenderKind, CPGameObject::RenderParticleTask);
    auto* smoke = dynamic_cast<CPParticleSystem*>(exhaust->RenderObject.Get());
    ASSERT_NE(smoke, nullptr);
    // 0.25 is above 0, so the description's period replaces the default.
    EXPECT_FLOAT_EQ(smoke->Period, 0.25f);
    EXPECT_EQ(smoke->EmitterNames, std::vector<std::string>({"smoke"}));
    EXPECT_EQ(smoke->Owner, exhaust);

    // Line data and the XML description.
    ASSERT_EQ(car->LineKeyPoints.size(), 2u);
    ExpectNear(car->LineKeyPoints[1], D3DXVECTOR3(10, 0, 0));
    // The line colour is read as hex from the description.
    EXPECT_EQ(car->LineColor, 0xFF20C040u);
    EXPECT_EQ(car->DescriptionName, "car.xml");
    ASSERT_NE(car->XmlDocument.RootElement(), nullptr);
    // The XML description named by the .rdf is parsed into the root's document.
    EXPECT_STREQ(car->XmlDocument.RootElement()->Value(), "car");
}

TEST_F(SceneLoaderTest, AnimatedFigure) {
    CPGameObject* figure = Load("figure.rdf");
    ASSERT_NE(figure, nullptr);
    EXPECT_EQ(figure->GetName(), "figure");
    EXPECT_EQ(figure->SourceName, "figure.rdf");
    EXPECT_EQ(figure->RenderKind, CPGameObject::RenderAnimatedMesh);
    CPGameObject* head = figure->GetChild("head").Get();
    ASSERT_NE(head, nullptr);
    // Root and head both carry both animations, and Current is "walk", the first one listed.
    for (CPGameObject* node : {figure, head}) {
        auto* animated = dynamic_cast<CPAnimatedObject*>(node->RenderObject.Get());
        ASSERT_NE(animated, nullptr);
        ASSERT_EQ(animated->Animations.size(), 2u) << node->GetName();
        EXPECT_EQ(animated->Animations.at("walk")->FrameCount, 4);
        EXPECT_EQ(animated->Animations.at("run")->FrameCount, 6);
        EXPECT_EQ(animated->Current, animated->Animations.at("walk"));
        EXPECT_EQ(animated->Owner, node);
        ASSERT_NE(animated->Material, nullptr);
    }
    // Keyed by the node's name: the root record of figure_run.msh is called "runner".
    EXPECT_EQ(animations->Animations.count("figure&figure_walk.msh"), 1u);
    EXPECT_EQ(animations->Animations.count("figure&figure_run.msh"), 1u);
    EXPECT_EQ(animations->Animations.count("runner&figure_run.msh"), 0u);
    // The head record is keyed by the node it matched, so its key is "head&" plus the file.
    EXPECT_EQ(animations->Animations.count("head&figure_run.msh"), 1u);
    // A body with mass gets physics; the head has none and its bounds come from its frames.
    ASSERT_NE(figure->Physics, nullptr);
    EXPECT_EQ(head->Physics, nullptr);
    ExpectNear(figure->Box.HalfExtents, D3DXVECTOR3(0.3f, 0.2f, 0.9f));
    // Half height 0.9 centred at z 0.9 puts the bottom of the figure's box at z 0.
    EXPECT_NEAR(figure->Box.GetLocal().m[3][2], 0.9f, 1e-6f);
    const CPBox& frames = dynamic_cast<CPAnimatedObject*>(head->RenderObject.Get())->Animations.at("walk")->Bounds;
    // The head's bounds are those of its walk frames.
    ExpectNear(head->Box.HalfExtents, frames.HalfExtents);
    ASSERT_EQ(figure->CollisionBoxes.size(), 1u);
    // The sprite hangs at the head; the level of detail is the box.
    ASSERT_EQ(ChildNames(head), std::vector<std::string>({"halo"}));
    EXPECT_NE(head->GetChild("halo")->Box.HalfExtents.x, 0.0f);
    ASSERT_EQ(figure->LodLevels.size(), 2u);
    EXPECT_EQ(figure->LodLevels[1].first->GetName(), "box");
    // The second entry is the box at distance 80.
    EXPECT_EQ(figure->LodLevels[1].second, 80);
}

TEST_F(SceneLoaderTest, RecordsBecomeBoxesAndPhysics) {
    // A static collision box keeps its centre and half extents.
    MeshFile::File statics;
    statics.NodeCount = 1;
    statics.Nodes.resize(1);
    statics.Nodes[0].Name = "Crate";
    statics.Nodes[0].Boxes.push_back({D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(4, 5, 6)});
    WriteMesh("crate.msh", statics, MeshFile::Kind::Static);
    WriteText("Data/Meshes/crate.rdf", "mesh = crate.msh\n");
    CPGameObject* crate = Load("crate.rdf");
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(crate->GetName(), "crate");
    EXPECT_EQ(crate->Physics, nullptr);
    EXPECT_TRUE(MeshOf(crate)->Vertices.empty());
    crate->UpdateTransform();
    ExpectNear(crate->CollisionBounds.Min, D3DXVECTOR3(-3, -3, -3));
    // Centre (1, 2, 3) with half extents (4, 5, 6) spans (-3, -3, -3) to (5, 7, 9).
    ExpectNear(crate->CollisionBounds.Max, D3DXVECTOR3(5, 7, 9));

    // A physics node without vertices: a box record, a record of kind 2 skipped, a cylinder.
    MeshFile::Shape box;
    box.SizeX = 4;
    box.Height = 2;
    box.SizeY = 6;
    box.Rotation = D3DXQUATERNION(0, 0, 0, 1);
    // Diameter and mass are copied into all three shapes along with the sizes.
    box.Diameter = 3;
    box.Mass = 5;
    MeshFile::Shape skipped = box;
    skipped.Kind = 2;
    MeshFile::Shape cylinder = box;
    // Kind 1 is a cylinder; the record of kind 2 is skipped, leaving two shapes.
    cylinder.Kind = 1;
    MeshFile::File physics;
    physics.NodeCount = 1;
    physics.Nodes.resize(1);
    physics.Nodes[0].Name = "post";
    physics.Nodes[0].Rotation = D3DXQUATERNION(0, 0, 0, 1);
    physics.Nodes[0].Shapes = {box, skipped, cylinder};
    WriteMesh("post.P3D", physics, MeshFile::Kind::Physics);
    WriteText("Data/Meshes/post.rdf", "mesh = post.P3D\n");
    CPGameObject* post = Load("post.rdf");
    ASSERT_NE(post, nullptr);
    ASSERT_NE(post->Physics, nullptr);
    ASSERT_EQ(post->Physics->Shapes.size(), 2u);
    // Height 2 raises the box by half, to z 1; Size keeps the order SizeX, Height, SizeY.
    ExpectNear(post->Physics->Shapes[0].Position, D3DXVECTOR3(0, 0, 1));
    ExpectNear(post->Physics->Shapes[0].Size, D3DXVECTOR3(4, 2, 6));
    EXPECT_EQ(post->Physics->Shapes[1].Kind, CPPhysicShape::KindCylinder);
    // The cylinder stays at the origin and carries the height in Size.y.
    ExpectNear(post->Physics->Shapes[1].Position, D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(post->Physics->Shapes[1].Diameter, 3.0f);
    EXPECT_EQ(post->Physics->Shapes[1].Size.y, 2.0f);
    ASSERT_EQ(post->CollisionBoxes.size(), 1u);
    // Half extents are SizeX/2, SizeY/2 and Height/2: (4/2, 6/2, 2/2) = (2, 3, 1), at the raised z
    // of 1.
    ExpectNear(post->CollisionBoxes[0].HalfExtents, D3DXVECTOR3(2, 3, 1));
    EXPECT_EQ(post->CollisionBoxes[0].GetLocal().m[3][2], 1.0f);
    // No vertices: a zero box at the node's origin.
    ExpectNear(post->Box.Centre, D3DXVECTOR3(0, 0, 0));
    ExpectNear(post->Box.HalfExtents, D3DXVECTOR3(0, 0, 0));
}

TEST_F(SceneLoaderTest, LoadedTwiceSharesMaterialsBuffersAndAnimations) {
    CPGameObject* first = Load("car.rdf");
    CPGameObject* second = Load("car.rdf");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first, second);
    EXPECT_EQ(MeshOf(first)->Material, MeshOf(second)->Material);
    EXPECT_EQ(MeshOf(first)->MeshBuffers, MeshOf(second)->MeshBuffers);
    // Each load gets its own render objects, though they share material and buffers.
    EXPECT_NE(MeshOf(first), MeshOf(second));
    EXPECT_EQ(MeshOf(first->GetChild("w2").Get())->MeshBuffers, MeshOf(second->GetChild("w2").Get())->MeshBuffers);
    CPGameObject* figure = Load("figure.rdf");
    CPGameObject* again = Load("figure.rdf");
    // Animations are shared by pointer between loads of the same figure.
    EXPECT_EQ(dynamic_cast<CPAnimatedObject*>(figure->RenderObject.Get())->Animations.at("run"),
              dynamic_cast<CPAnimatedObject*>(again->RenderObject.Get())->Animations.at("run"));
    // Any log report at all fails this test.
    for (const CPLogReport& report : reports) ADD_FAILURE() << report.Text;
}

TEST_F(SceneLoaderTest, TypeBaseReachesEverySectionAndNestedLoads) {
    CPGameObject* car = Load("car.rdf", 20);
    ASSERT_NE(car, nullptr);
    // The base of 20 is added to the section's type 2, giving 22; car_far, loaded through the lod
    // line, gets 20, so it receives the base too.
    EXPECT_EQ(MeshOf(car)->Material->Type, 22);
    EXPECT_EQ(MeshOf(car->LodLevels[1].first.Get())->Material->Type, 20);
}

// The same tree: names, kinds, geometry, materials, boxes and description, node for node.
void ExpectSameTree(const CPGameObject* a, const CPGameObject* b) {
    // ASSERTs here return only from the current call, so a mismatch in one subtree does not stop
    // comparison of the nodes already visited.
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->GetName(), b->GetName());
    EXPECT_EQ(a->SourceName, b->SourceName);
    EXPECT_EQ(a->RenderKind, b->RenderKind);
    EXPECT_EQ(a->CollisionBoxes.size(), b->CollisionBoxes.size());
    EXPECT_EQ(a->LodLevels.size(), b->LodLevels.size());
    TiXmlPrinter printA, printB;
    a->XmlDocument.Accept(&printA);
    b->XmlDocument.Accept(&printB);
    // Documents are compared by printed text, since two separate documents never share identity.
    EXPECT_EQ(printA.Str(), printB.Str());
    EXPECT_STREQ(a->XmlDocument.Value(), b->XmlDocument.Value());
    const auto* meshA = dynamic_cast<const CPRenderObject*>(a->RenderObject.Get());
    const auto* meshB = dynamic_cast<const CPRenderObject*>(b->RenderObject.Get());
    ASSERT_EQ(meshA == nullptr, meshB == nullptr);
    if (meshA != nullptr) {
        ASSERT_EQ(meshA->Vertices.size(), meshB->Vertices.size());
        // Vertices are compared byte for byte, so even float differences too small for EXPECT_NEAR
        // are caught.
        EXPECT_EQ(std::memcmp(meshA->Vertices.data(), meshB->Vertices.data(), meshA->Vertices.size() * sizeof(CPVertex)), 0);
        EXPECT_EQ(meshA->Indices, meshB->Indices);
        // Material and buffers must be the same shared objects, compared by pointer.
        EXPECT_EQ(meshA->Material, meshB->Material);
        EXPECT_EQ(meshA->MeshBuffers, meshB->MeshBuffers);
    }
    ASSERT_EQ(a->GetChildren().size(), b->GetChildren().size());
    for (size_t i = 0; i < a->GetChildren().size(); ++i) {
        // Children are paired by position, so order matters as well as names.
        ExpectSameTree(a->GetChildren()[i].Get(), b->GetChildren()[i].Get());
    }
}

TEST_F(SceneLoaderTest, InASessionRepeatsAreBuiltFromWhatWasReadAndTheSameTree) {
    // Loaded before any session, for comparison with what the session builds.
    CPGameObject* outside = Load("car.rdf");
    CPGameObject* first = nullptr;
    CPGameObject* second = nullptr;
    {
        const CPSceneLoader::Session session(&loader);
        first = Load("car.rdf");
        // Changed behind the session's back: the load keeps what it read.
        WriteText("Data/Meshes/car.rdf", "mesh = box.msh\n[box]\neffectfile = plain.fx\ntexturefile1 = box.tga\n");
        WriteText("Data/Descriptions/car.xml", "<car name=\"changed\" />");
        second = Load("car.rdf");
    }
    ExpectSameTree(outside, first);
    ExpectSameTree(first, second);
    ASSERT_NE(first, second);
    // The session reuses what was read, not the built objects: each load gets its own render
    // object.
    EXPECT_NE(MeshOf(first), MeshOf(second));
    // The session over, the files are read again.
    CPGameObject* after = Load("car.rdf");
    ASSERT_NE(after, nullptr);
    // The rewritten car.rdf is read now, giving the box.
    EXPECT_EQ(after->GetName(), "box");
    for (const CPLogReport& report : reports) ADD_FAILURE() << report.Text;
}

// A root whose document is left with the session: the root holds none, the session's is the
// one a copied root gets; outside a session the root gets its own, and there is no session's.
TEST_F(SceneLoaderTest, ADescriptionLeftWithTheSessionIsTheOneACopyGets) {
    // Prints a document as text so separate documents can be compared by content.
    const auto print = [](const TiXmlDocument& document) {
        TiXmlPrinter printer;
        document.Accept(&printer);
        return printer.Str();
    };
    EXPECT_EQ(loader.SessionDescription("car.xml"), nullptr);
    // Outside a session LeftWithSession still gives the root its own document, and nothing is
    // kept.
    CPtr<CPGameObject> outside = loader.LoadObject("car.rdf", 0, CPSceneLoader::Description::LeftWithSession);
    ASSERT_NE(outside, nullptr);
    loaded.push_back(outside.Get());
    EXPECT_NE(outside->XmlDocument.FirstChildElement(), nullptr);
    EXPECT_EQ(loader.SessionDescription("car.xml"), nullptr);
    {
        const CPSceneLoader::Session session(&loader);
        // Inside a session the root's document stays empty and the loader keeps it under the
        // description's name.
        CPtr<CPGameObject> left = loader.LoadObject("car.rdf", 0, CPSceneLoader::Description::LeftWithSession);
        ASSERT_NE(left, nullptr);
        loaded.push_back(left.Get());
        EXPECT_EQ(left->DescriptionName, "car.xml");
        EXPECT_EQ(left->XmlDocument.FirstChild(), nullptr);
        const TiXmlDocument* kept = loader.SessionDescription(left->DescriptionName);
        ASSERT_NE(kept, nullptr);
        // Kept documents are looked up by description name; another name finds nothing.
        EXPECT_EQ(loader.SessionDescription("other.xml"), nullptr);
        // A plain load in the same session gets a copy of the kept document.
        CPGameObject* copied = Load("car.rdf");
        EXPECT_EQ(print(*kept), print(copied->XmlDocument));
        EXPECT_EQ(print(*kept), print(outside->XmlDocument));
        EXPECT_STREQ(kept->Value(), copied->XmlDocument.Value());
    }
    // Ending the session drops the kept document.
    EXPECT_EQ(loader.SessionDescription("car.xml"), nullptr);
    for (const CPLogReport& report : reports) ADD_FAILURE() << report.Text;
}

TEST_F(SceneLoaderTest, InASessionAMissingDescriptionStaysMissingUntilItEnds) {
    CPGameObject* outside = Load("ghost.rdf");
    {
        const CPSceneLoader::Session outer(&loader);
        CPGameObject* first = Load("ghost.rdf");
        WriteText("Data/Meshes/ghost.rdf", "mesh = box.msh\n[box]\neffectfile = plain.fx\ntexturefile1 = box.tga\n");
        {
            const CPSceneLoader::Session inner(&loader);  // nested: the outer one's records hold
        }
        // The inner session has ended, yet the outer one's record of the missing file still holds.
        CPGameObject* second = Load("ghost.rdf");
        ExpectSameTree(outside, first);
        ExpectSameTree(first, second);
        EXPECT_EQ(second->SourceName, "wrong.rdf");
    }
    CPGameObject* after = Load("ghost.rdf");
    ASSERT_NE(after, nullptr);
    // After the outer session ends the new file is read and used.
    EXPECT_EQ(after->SourceName, "ghost.rdf");
    // A session made without a loader is constructed and destroyed with nothing to record.
    const CPSceneLoader::Session none(nullptr);  // no loader: nothing to keep
}

}  // namespace
