// Cost of CopyFrom on a car tree of 200 nodes: a root with physics, four hull boxes and an
// XML description, 40 mesh parts of 150 vertices each, two sprites, two lights and the rest
// groups with a collision box; the copy is freed again in each iteration. The baseline copies
// the same data as plain records in one array (names, flags, placement, boxes, children and
// their name tables, vertices and indices, the sprites' and lights' records, the physics
// shapes, the document), places its boxes, merges and widens its bounds by the sun's shadow
// as a copy must, and frees it; it must end with the engine's bounds (x_baseline = engine /
// baseline; items are nodes).
#include "Render/CPRenderFactory.h"
#include "Render/CPRenderObject.h"
#include "Render/CPSprite.h"
#include "bench/BaselineRatio.h"
#include "core/CPBoundingBox.h"
#include "core/CPBox.h"
#include "scene/CPPhysicData.h"
#include "scene/CPGameObject.h"
#include "scene/CPLight.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace {

constexpr int kNodes = 200;
constexpr int kMeshes = 40;
constexpr int kVertices = 150;

CPGameObject* BuildCar() {
    auto* root = new CPGameObject("car");
    root->RenderKind = CPGameObject::RenderGroup;
    root->XmlDocument.Parse("<car><engine power=\"100\" gears=\"5\"/><camera distance=\"7\" height=\"2\"/></car>");
    root->Physics = new CPPhysicData(root);
    root->Physics->SetShape(2, 1, 4, 100);
    for (int b = 0; b < 4; ++b) {
        CPBox box(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0.5f, 0.5f));
        D3DXMATRIX local;
        D3DXMatrixTranslation(&local, 0, b - 1.5f, 0.5f);
        box.SetLocal(local);
        root->CollisionBoxes.push_back(box);
    }
    std::vector<CPGameObject*> parents = {root};
    for (int i = 1; i < kNodes; ++i) {
        auto* node = new CPGameObject("part" + std::to_string(i));
        node->SetPosition(D3DXVECTOR3(0.01f * i, 0, 0.1f));
        if (i <= kMeshes) {
            node->RenderKind = CPGameObject::RenderMesh;
            auto* mesh = new CPRenderObject(node);
            mesh->Vertices.resize(kVertices);
            for (int v = 0; v < kVertices; ++v) mesh->Vertices[v].Position = D3DXVECTOR3(v * 0.01f, 0, 0);
            mesh->Indices.resize(kVertices * 3 / 2);
            node->RenderObject = mesh;
        } else if (i <= kMeshes + 2) {
            node->RenderKind = CPGameObject::RenderSprite;
            auto* sprite = new CPSprite(0.3f);
            sprite->SetOwner(node);
            node->RenderObject = sprite;
        } else if (i <= kMeshes + 4) {
            node->RenderKind = CPGameObject::RenderLight;
            auto* light = new CPLight;
            light->SetOwner(node);
            node->RenderObject = light;
        } else {
            node->RenderKind = CPGameObject::RenderGroup;
            node->CollisionBoxes.push_back(CPBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0.2f, 0.2f, 0.2f)));
        }
        parents[static_cast<size_t>(i) % parents.size()]->AddChild(node);
        if (i % 10 == 0) parents.push_back(node);
    }
    root->UpdateTransform();
    return root;
}

// The tree's nodes in pre-order, as plain pointers: freeing a tree needs no counted pointer
// per node.
void CollectNodes(CPGameObject* node, std::vector<CPGameObject*>& out) {
    out.push_back(node);
    for (const CPtr<CPGameObject>& child : node->GetChildren()) CollectNodes(child.Get(), out);
}

void DeleteTree(CPGameObject* root) {
    std::vector<CPGameObject*> nodes;
    nodes.reserve(kNodes);
    CollectNodes(root, nodes);
    for (CPGameObject* node : nodes) {
        CPObject* renderObject = node->RenderObject.Get();
        CPObject* physics = node->Physics.Get();
        node->RenderObject = nullptr;
        node->Physics = nullptr;
        delete renderObject;
        delete physics;
    }
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) delete *it;
}

// What a copy has to carry, as plain records: one array of nodes in pre-order, each with its
// name, kind and flags, placement, its bounding box and collision boxes (centre, half extents,
// local placement), children by index and a name table, and what it draws (a mesh's vertices
// and indices, a sprite's or a light's record), the root's physics shapes and XML document.
// Matrices are affine (rows 0..2 the axes, row 3 the translation), row vectors as the engine's.
using Affine = float[4][3];

struct PlainBox {
    float centre[3], half[3];
    bool localIdentity;
    Affine local;
    float min[3], max[3];
};

struct PlainShape {
    int32_t kind;
    float position[3], rotation[4], size[3];
    float diameter, mass;
};

struct PlainPhysics {
    PlainShape main;
    std::vector<PlainShape> shapes;
};

struct PlainVertex {
    float position[3], normal[3];
    uint32_t diffuse, specular;
    float u, v, u2, v2;
};

struct PlainMesh {
    std::vector<PlainVertex> vertices, worldVertices;
    std::vector<uint16_t> indices;
};

struct PlainSprite {
    float size, angle, direction[3], cone;
};

struct PlainNode {
    std::string name;
    int32_t kind;
    bool visible, isStatic, castShadow;
    uint32_t parent;  // the root's is its own index
    float position[3], orientation[4];
    Affine world;
    PlainBox box;
    std::vector<PlainBox> boxes;
    float min[3], max[3], centre[3], half[3];
    float collisionMin[3], collisionMax[3], collisionCentre[3], collisionHalf[3];
    std::vector<uint32_t> children;
    std::unordered_map<std::string_view, uint32_t> childrenByName;
    std::variant<std::monostate, PlainMesh, PlainSprite, D3DLIGHT9> render;
    std::unique_ptr<PlainPhysics> physics;
    std::unique_ptr<TiXmlDocument> document;
};

void PlainMultiply(const Affine& a, const Affine& b, Affine& out) {
    for (int r = 0; r < 4; ++r) {
        for (int k = 0; k < 3; ++k) {
            out[r][k] = a[r][0] * b[0][k] + a[r][1] * b[1][k] + a[r][2] * b[2][k] + (r == 3 ? b[3][k] : 0.0f);
        }
    }
}

// World bounds of a box placed under its owner: the placed centre plus and minus the absolute
// scaled axes.
void PlainPlace(PlainBox& box, const Affine& owner) {
    Affine placed;
    const Affine* m = &owner;
    if (!box.localIdentity) {
        PlainMultiply(box.local, owner, placed);
        m = &placed;
    }
    for (int k = 0; k < 3; ++k) {
        const float centre = box.centre[0] * (*m)[0][k] + box.centre[1] * (*m)[1][k] + box.centre[2] * (*m)[2][k] +
                             (*m)[3][k];
        const float r0 = std::fabs((*m)[0][k] * box.half[0]);
        const float r1 = std::fabs((*m)[1][k] * box.half[1]);
        const float r2 = std::fabs((*m)[2][k] * box.half[2]);
        box.min[k] = centre - r0 - r1 - r2;
        box.max[k] = centre + r0 + r1 + r2;
    }
}

// The sun's projection of bounds (w the same for every point, as for a sun at infinity): the
// low corner's image plus each edge's image where it lowers (raises) the sum, over w.
struct PlainShadow {
    Affine m;
    float w;
};

void PlainExtendByShadow(const PlainShadow& shadow, float (&min)[3], float (&max)[3]) {
    const float size[3] = {max[0] - min[0], max[1] - min[1], max[2] - min[2]};
    float low[3], high[3];
    for (int j = 0; j < 3; ++j) {
        float down = min[0] * shadow.m[0][j] + min[1] * shadow.m[1][j] + min[2] * shadow.m[2][j] + shadow.m[3][j];
        float up = down;
        for (int i = 0; i < 3; ++i) {
            const float e = shadow.m[i][j] * size[i];
            down = e < 0.0f ? down + e : down;
            up = e > 0.0f ? up + e : up;
        }
        low[j] = (shadow.w > 0.0f ? down : up) / shadow.w;
        high[j] = (shadow.w > 0.0f ? up : down) / shadow.w;
    }
    for (int j = 0; j < 3; ++j) {
        min[j] = std::min(min[j], low[j]);
        max[j] = std::max(max[j], high[j]);
    }
}

void CentreAndHalf(const float (&min)[3], const float (&max)[3], float (&centre)[3], float (&half)[3]) {
    for (int k = 0; k < 3; ++k) {
        centre[k] = (min[k] + max[k]) * 0.5f;
        half[k] = (max[k] - min[k]) * 0.5f;
    }
}

std::vector<PlainNode> CopyPlain(const std::vector<PlainNode>& from, const PlainShadow& shadow) {
    std::vector<PlainNode> to(from.size());
    for (size_t i = 0; i < from.size(); ++i) {  // parents before children
        const PlainNode& f = from[i];
        PlainNode& n = to[i];
        n.name = f.name;
        n.kind = f.kind;
        n.visible = f.visible;
        n.isStatic = f.isStatic;
        n.castShadow = f.castShadow;
        n.parent = f.parent;
        std::copy(f.position, f.position + 3, n.position);
        std::copy(f.orientation, f.orientation + 4, n.orientation);
        n.box = f.box;
        n.boxes = f.boxes;
        n.children = f.children;
        n.render = f.render;
        if (f.physics != nullptr) n.physics = std::make_unique<PlainPhysics>(*f.physics);
        if (f.document != nullptr) n.document = std::make_unique<TiXmlDocument>(*f.document);

        const float x = n.orientation[0], y = n.orientation[1], z = n.orientation[2], w = n.orientation[3];
        const Affine local = {{1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + z * w), 2.0f * (x * z - y * w)},
                              {2.0f * (x * y - z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + x * w)},
                              {2.0f * (x * z + y * w), 2.0f * (y * z - x * w), 1.0f - 2.0f * (x * x + y * y)},
                              {n.position[0], n.position[1], n.position[2]}};
        if (n.parent != i) {
            PlainMultiply(local, to[n.parent].world, n.world);
        } else {
            std::copy(&local[0][0], &local[0][0] + 12, &n.world[0][0]);
        }
        PlainPlace(n.box, n.world);
        std::copy(n.box.min, n.box.min + 3, n.min);
        std::copy(n.box.max, n.box.max + 3, n.max);
        std::fill(n.collisionMin, n.collisionMin + 3, 1e6f);
        std::fill(n.collisionMax, n.collisionMax + 3, -1e6f);
        for (PlainBox& box : n.boxes) {
            PlainPlace(box, n.world);
            for (int k = 0; k < 3; ++k) {
                n.collisionMin[k] = std::min(n.collisionMin[k], box.min[k]);
                n.collisionMax[k] = std::max(n.collisionMax[k], box.max[k]);
            }
        }
    }
    for (size_t i = to.size(); i-- > 0;) {  // children after parents: each is finished here
        PlainNode& n = to[i];
        n.childrenByName.reserve(n.children.size());
        for (const uint32_t child : n.children) n.childrenByName[to[child].name] = child;
        if (n.castShadow) PlainExtendByShadow(shadow, n.min, n.max);
        CentreAndHalf(n.min, n.max, n.centre, n.half);
        CentreAndHalf(n.collisionMin, n.collisionMax, n.collisionCentre, n.collisionHalf);
        if (n.parent == i) continue;
        PlainNode& p = to[n.parent];
        for (int k = 0; k < 3; ++k) {
            p.min[k] = std::min(p.min[k], n.min[k]);
            p.max[k] = std::max(p.max[k], n.max[k]);
            p.collisionMin[k] = std::min(p.collisionMin[k], n.collisionMin[k]);
            p.collisionMax[k] = std::max(p.collisionMax[k], n.collisionMax[k]);
        }
    }
    return to;
}

// The engine's tree as plain records (outside the timing).
PlainBox ToPlain(const CPBox& box) {
    PlainBox plain{};
    for (int k = 0; k < 3; ++k) {
        plain.centre[k] = (&box.Centre.x)[k];
        plain.half[k] = (&box.HalfExtents.x)[k];
    }
    plain.localIdentity = D3DXMatrixIsIdentity(&box.GetLocal());
    for (int r = 0; r < 4; ++r) {
        for (int k = 0; k < 3; ++k) plain.local[r][k] = box.GetLocal().m[r][k];
    }
    return plain;
}

PlainShape ToPlain(const CPPhysicShape& shape) {
    return PlainShape{shape.Kind,
                      {shape.Position.x, shape.Position.y, shape.Position.z},
                      {shape.Rotation.x, shape.Rotation.y, shape.Rotation.z, shape.Rotation.w},
                      {shape.Size.x, shape.Size.y, shape.Size.z},
                      shape.Diameter,
                      shape.Mass};
}

void ToPlain(const CPGameObject& node, uint32_t parent, std::vector<PlainNode>& out) {
    const auto index = static_cast<uint32_t>(out.size());
    out.emplace_back();
    PlainNode& p = out.back();
    p.name = node.GetName();
    p.kind = node.RenderKind;
    p.visible = node.Visible;
    p.isStatic = node.Static;
    p.castShadow = node.CastShadow;
    p.parent = parent == UINT32_MAX ? index : parent;
    std::copy(&node.Position.x, &node.Position.x + 3, p.position);
    std::copy(&node.Orientation.x, &node.Orientation.x + 4, p.orientation);
    p.box = ToPlain(node.Box);
    for (const CPBox& box : node.CollisionBoxes) p.boxes.push_back(ToPlain(box));
    if (auto* mesh = dynamic_cast<CPRenderObject*>(node.RenderObject.Get())) {
        static_assert(sizeof(PlainVertex) == sizeof(CPVertex));
        PlainMesh plain;
        plain.vertices.resize(mesh->Vertices.size());
        std::memcpy(plain.vertices.data(), mesh->Vertices.data(), mesh->Vertices.size() * sizeof(CPVertex));
        plain.worldVertices.resize(mesh->WorldVertices.size());
        std::memcpy(plain.worldVertices.data(), mesh->WorldVertices.data(),
                    mesh->WorldVertices.size() * sizeof(CPVertex));
        plain.indices = mesh->Indices;
        p.render = std::move(plain);
    } else if (auto* sprite = dynamic_cast<CPSprite*>(node.RenderObject.Get())) {
        p.render = PlainSprite{sprite->Size, sprite->Angle, {sprite->Direction.x, sprite->Direction.y, sprite->Direction.z},
                               sprite->Cone};
    } else if (auto* light = dynamic_cast<CPLight*>(node.RenderObject.Get())) {
        p.render = light->Light;
    }
    if (node.Physics != nullptr) {
        p.physics = std::make_unique<PlainPhysics>();
        p.physics->main = ToPlain(node.Physics->MainShape);
        for (const CPPhysicShape& shape : node.Physics->Shapes) p.physics->shapes.push_back(ToPlain(shape));
    }
    if (node.XmlDocument.RootElement() != nullptr) p.document = std::make_unique<TiXmlDocument>(node.XmlDocument);
    for (const auto& child : node.GetChildren()) {
        out[index].children.push_back(static_cast<uint32_t>(out.size()));
        ToPlain(*child, index, out);
    }
}

void BM_CopyCarTree(benchmark::State& state) {
    CPRenderFactory::Install();
    CPGameObject* car = BuildCar();
    std::vector<PlainNode> plain;
    ToPlain(*car, UINT32_MAX, plain);
    PlainShadow shadow{};
    for (int r = 0; r < 4; ++r) {
        for (int k = 0; k < 3; ++k) shadow.m[r][k] = ShadowMatrix.m[r][k];
    }
    shadow.w = ShadowMatrix._44;
    if (ShadowMatrix._14 != 0.0f || ShadowMatrix._24 != 0.0f || ShadowMatrix._34 != 0.0f || shadow.w == 0.0f) {
        state.SkipWithError("the plain copy takes a sun at infinity");
        return;
    }
    RunAgainstBaseline(
        state,
        [&] {
            auto* copy = new CPGameObject(car->GetName());
            copy->CopyFrom(car);
            benchmark::DoNotOptimize(copy->WorldMatrix);
            DeleteTree(copy);
        },
        [&] {
            std::vector<PlainNode> copy = CopyPlain(plain, shadow);
            benchmark::DoNotOptimize(copy.front().world);
        });
    // Both copies end with the same bounds.
    auto* copy = new CPGameObject(car->GetName());
    copy->CopyFrom(car);
    const std::vector<PlainNode> plainCopy = CopyPlain(plain, shadow);
    const PlainNode& root = plainCopy.front();
    // Bit for bit: -0 and +0 compare equal as floats but are different bounds.
    const auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; };
    for (int k = 0; k < 3; ++k) {
        if (!same(root.min[k], (&copy->Bounds.Min.x)[k]) || !same(root.max[k], (&copy->Bounds.Max.x)[k]) ||
            !same(root.collisionMin[k], (&copy->CollisionBounds.Min.x)[k]) ||
            !same(root.collisionMax[k], (&copy->CollisionBounds.Max.x)[k]) ||
            !same(root.centre[k], (&copy->Bounds.Centre.x)[k])) {
            state.SkipWithError("the plain copy's bounds differ from the engine's");
        }
    }
    DeleteTree(copy);
    DeleteTree(car);
    state.SetItemsProcessed(state.iterations() * kNodes);
    state.counters["nodes"] = kNodes;
}
BENCHMARK(BM_CopyCarTree)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
