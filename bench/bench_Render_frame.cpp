// One frame of a level of 2 000 static boxes (24 vertices, 36 indices each) with 40
// materials, their meshes written into the level's ring at load, in three views named by what
// they draw:
// - QuadtreeNearSide: the quadtree walk (depth 4, "distance" 200) from a camera at one side
//   looking across; the near visible boxes (440) go to the static batcher and are drawn;
// - QuadtreeWholeLevel: the same walk from a camera high above the middle that sees every box
//   ("distance" 1000): all 2 000 pass the walk and are drawn;
// - NoCulling: every box handed to the batcher without a walk, all 2 000 drawn.
// Against a plain frame that does the same work: for the quadtree views its own walk over a
// flat copy of the tree (each child's box against the camera's six planes, each leaf's centre
// against the reach), then each drawn object's mesh put with the others of its material,
// their indices copied with their base vertex into an index buffer of its own (two used in
// turn, as the frame's ring does), and the device work of the frame: the camera's
// transforms, the light table switched off, then per material the world transform and one
// draw from the level's buffer through every pass of its effect. The device is the recording
// stand-in, whose call log is emptied every frame; both frames make the same calls of it, so
// its cost is on both sides. The counters give the boxes drawn ("drawn") and drawn per
// millisecond of the engine's frame.
#include "bench/BaselineRatio.h"

#include "Render/CPEffectManager.h"
#include "Render/CPMaterialManager.h"
#include "Render/CPQuadTreeNode.h"
#include "Render/CPRender.h"
#include "Render/CPRenderBatcher.h"
#include "Render/CPRenderFrame.h"
#include "Render/CPRenderObject.h"
#include "Render/CPTextureManager.h"
#include "core/ConfigVars.h"
#include "platform/d3d9/D3D9Device.h"
#include "platform/files/HostFiles.h"
#include "scene/CPGameObject.h"
#include "scene/CPPerspectiveCamera.h"
#include "tests/TempFolder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

constexpr int ObjectCount = 2000;
constexpr int MaterialCount = 40;
constexpr float LevelSize = 400.0f;

// A box of 24 vertices (4 per face) and 36 indices around the origin, half size 1.
void MakeBox(CPRenderObject& mesh) {
    static const float faces[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int f = 0; f < 6; ++f) {
        const D3DXVECTOR3 n(faces[f][0], faces[f][1], faces[f][2]);
        const D3DXVECTOR3 u(n.y + n.z, n.z + n.x, n.x + n.y);
        const D3DXVECTOR3 v(n.z, n.x, n.y);
        const auto first = static_cast<uint16_t>(mesh.Vertices.size());
        for (int k = 0; k < 4; ++k) {
            CPVertex vertex;
            vertex.Position = n + u * ((k & 1) != 0 ? 1.0f : -1.0f) + v * ((k & 2) != 0 ? 1.0f : -1.0f);
            vertex.Normal = n;
            vertex.Diffuse = 0xFFFFFFFFu;
            mesh.Vertices.push_back(vertex);
        }
        mesh.Indices.insert(mesh.Indices.end(), {first, static_cast<uint16_t>(first + 1), static_cast<uint16_t>(first + 2),
                                                 static_cast<uint16_t>(first + 2), static_cast<uint16_t>(first + 1),
                                                 static_cast<uint16_t>(first + 3)});
    }
}

class Level {
public:
    Level() {
        // Names are appended piece by piece: GCC 12 warns falsely (-Wrestrict) on
        // "literal" + std::string.
        for (int m = 0; m < MaterialCount; ++m) {
            const std::string name = std::string("m").append(std::to_string(m)) + ".fx";
            folder.Write(std::filesystem::path("Data") / "Effects" / name,
                         "texture tex0;\nfloat time;\ntechnique T { pass P { ZEnable = true; } }\n");
        }
        HostFiles::ClearCache();
        Cfg::ResetDefaults();
        Cfg::quadlevels = 4;
        Cfg::distance = 200;

        device = D3D9RecordingDevice::Create();
        render = std::make_unique<CPRender>();
        render->Device = device;
        CPRender::Instance = render.get();
        D3DXCreateEffectPool(&pool);
        effects = std::make_unique<CPEffectManager>();
        effects->Pool = pool;
        CPEffectManager::Instance = effects.get();
        textures = std::make_unique<CPTextureManager>();
        CPTextureManager::Instance = textures.get();
        materials = std::make_unique<CPMaterialManager>();
        CPMaterialManager::Instance = materials.get();
        frameBatcher = std::make_unique<CPRenderBatcher>(2, 65536, 3 * 65536);
        levelBatcher = std::make_unique<CPRenderBatcher>(1, 65536, 3 * 65536);
        render->StaticBatcher = frameBatcher.get();
        render->DynamicBatcher = levelBatcher.get();
        frame = std::make_unique<CPRenderFrame>(*render);

        std::vector<CPMaterial*> palette;
        for (int m = 0; m < MaterialCount; ++m) {
            palette.push_back(materials->GetMaterial(std::string("m").append(std::to_string(m)) + ".fx", {}, 0).Get());
        }
        // A grid of 45 x 45 places, the first 2 000 taken, materials in turn.
        const int side = 45;
        const float step = LevelSize / side;
        for (int i = 0; i < ObjectCount; ++i) {
            auto node = std::make_unique<CPGameObject>("box" + std::to_string(i));
            node->RenderKind = CPGameObject::RenderMesh;
            auto mesh = std::make_unique<CPRenderObject>(node.get());
            MakeBox(*mesh);
            const D3DXVECTOR3 place(-LevelSize / 2 + step * (i % side + 0.5f), -LevelSize / 2 + step * (i / side + 0.5f), 0);
            D3DXMATRIX at;
            D3DXMatrixTranslation(&at, place.x, place.y, place.z);
            mesh->TransformVertices(at);  // the level pre-transforms static geometry
            mesh->WorldVertices = mesh->Vertices;
            mesh->Material = palette[static_cast<size_t>(i % MaterialCount)];
            node->RenderObject = mesh.get();
            node->SetBounds(CPBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1)));
            node->SetPosition(place);
            node->UpdateTransform();
            node->TransformUpdated = false;  // the baked vertices are its world vertices
            roots.emplace_back(node.get());
            nodes.push_back(std::move(node));
            meshes.push_back(std::move(mesh));
        }
        levelBatcher->FillStatic(roots);
        // The plain frame's own index buffers, one per frame in turn, as the frame ring's.
        for (IDirect3DIndexBuffer9*& buffer : plainIndices) {
            device->CreateIndexBuffer(3 * 65536 * sizeof(uint16_t), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                      D3DPOOL_DEFAULT, &buffer, nullptr);
        }
        tree.SetBounds(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(LevelSize / 2, LevelSize / 2, 100.0f));
        std::vector<CPtr<CPGameObject>> all = roots;
        tree.Build(all, 0);

        camera.Position = D3DXVECTOR3(0.0f, -LevelSize / 2 - 10.0f, 15.0f);
        camera.Target = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
        camera.Up = D3DXVECTOR3(0.0f, 0.0f, 1.0f);
        camera.Fov = 1.2217305f;
        camera.Near = 1.0f;
        camera.Far = 1000.0f;
        camera.ViewDirty = camera.ProjectionDirty = true;
        camera.Update();
        render->SetLayerCamera(16, &camera);
    }

    ~Level() {
        render->Layers.clear();
        frame.reset();
        render->StaticBatcher = nullptr;
        render->DynamicBatcher = nullptr;
        frameBatcher->EndFrame();
        levelBatcher->ForgetStatic();
        tree.Objects.clear();
        for (auto& child : tree.Children) {
            child.reset();
        }
        roots.clear();
        for (auto& node : nodes) {
            node->RenderObject = nullptr;
        }
        nodes.clear();
        meshes.clear();
        frameBatcher.reset();
        levelBatcher.reset();
        materials.reset();
        CPMaterialManager::Instance = nullptr;
        textures.reset();
        CPTextureManager::Instance = nullptr;
        effects.reset();
        CPEffectManager::Instance = nullptr;
        render.reset();
        CPRender::Instance = nullptr;
        SafeRelease(pool);
        for (IDirect3DIndexBuffer9*& buffer : plainIndices) {
            SafeRelease(buffer);
        }
        device->Release();
        HostFiles::ClearCache();
        Cfg::ResetDefaults();
    }

    // The camera high above the middle, looking down, with the reach set to take in the
    // whole level.
    void LookFromAbove() {
        Cfg::distance = 1000;
        camera.Position = D3DXVECTOR3(0.0f, -1.0f, 400.0f);
        camera.Target = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
        camera.ViewDirty = camera.ProjectionDirty = true;
        camera.Update();
    }

    // One frame through the quadtree (cull) or with every object handed over.
    int Frame(bool cull) {
        device->ClearCalls();
        if (cull) {
            tree.Visit(&camera);
        } else {
            for (const CPtr<CPGameObject>& root : roots) {
                frameBatcher->AddTree(root);
            }
        }
        frame->Draw(0.016f);
        return frame->Last.Objects;
    }

    // The plain frame: the given objects put together by material and drawn from the level's
    // buffer.
    void Plain(const std::vector<CPGameObject*>& drawn) {
        device->ClearCalls();
        for (std::vector<CPRenderObject*>& group : groups) {
            group.clear();
        }
        order.clear();
        for (CPGameObject* node : drawn) {
            auto* mesh = static_cast<CPRenderObject*>(node->RenderObject.Get());
            const auto [at, fresh] = slots.try_emplace(mesh->Material.Get(), groups.size());
            if (fresh) {
                groups.emplace_back();
                groupMaterials.push_back(mesh->Material.Get());
            }
            std::vector<CPRenderObject*>& group = groups[at->second];
            if (group.empty()) {
                order.push_back(at->second);
            }
            group.push_back(mesh);
        }

        const CPIVertexBuffer& level = *levelBatcher->VertexRing;
        plainSlot ^= 1;
        IDirect3DIndexBuffer9* indexBuffer = plainIndices[plainSlot];
        void* locked = nullptr;
        indexBuffer->Lock(0, 0, &locked, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK);
        uint16_t* const start = static_cast<uint16_t*>(locked);
        uint16_t* out = start;
        ranges.clear();
        for (const size_t group : order) {
            const auto first = static_cast<uint32_t>(out - start);
            for (CPRenderObject* mesh : groups[group]) {
                const uint32_t base = mesh->RingVertex;  // where the level's fill put it
                const size_t count = mesh->Indices.size();
                const uint16_t* in = mesh->Indices.data();
                for (size_t k = 0; k < count; ++k) {
                    out[k] = static_cast<uint16_t>(in[k] + base);
                }
                out += count;
            }
            ranges.emplace_back(first, static_cast<uint32_t>(out - start) - first);
        }
        indexBuffer->Unlock();
        device->BeginScene();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        device->SetTransform(D3DTS_VIEW, &camera.View);
        device->SetTransform(D3DTS_PROJECTION, &camera.Projection);
        device->SetTransform(D3DTS_WORLD, &identity);
        for (DWORD light = 0; light < 30; ++light) {
            device->LightEnable(light, FALSE);
        }
        device->SetFVF(CPVertexFVF);
        for (size_t k = 0; k < order.size(); ++k) {
            const auto [first, count] = ranges[k];
            if (count == 0) {
                continue;
            }
            device->SetTransform(D3DTS_WORLD, &identity);
            ID3DXEffect* effect = groupMaterials[order[k]]->Effect->Effect;
            effect->SetTexture("tex0", nullptr);
            effect->SetFloat("time", 0.016f);
            UINT passes = 0;
            effect->Begin(&passes, 0);
            for (UINT pass = 0; pass < passes; ++pass) {
                effect->BeginPass(pass);
                device->SetStreamSource(0, level.VertexBuffers[0], 0, sizeof(CPVertex));
                device->SetIndices(indexBuffer);
                device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, level.WriteVertex, first, count / 3);
                effect->EndPass();
            }
            effect->End();
        }
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }

    // The objects a frame draws, in the order the walk (or the list of roots) hands them over.
    std::vector<CPGameObject*> Visible(bool cull) {
        std::vector<CPGameObject*> out;
        if (!cull) {
            for (const CPtr<CPGameObject>& root : roots) {
                out.push_back(root.Get());
            }
            return out;
        }
        tree.Visit(&camera);
        std::unordered_set<CPGameObject*> drawn;
        for (CPMaterial* material : frameBatcher->FrameOrder) {
            for (auto& object : frameBatcher->FrameBlocks[material]->Objects) {
                drawn.insert(static_cast<CPRenderObject*>(object.Get())->Owner);
            }
        }
        frameBatcher->EndFrame();
        TreeOrder(tree, drawn, out);
        return out;
    }

    // The tree as plain records, nodes in the order the walk enters them, and the camera's
    // planes as plain numbers: what the plain frame's own walk reads.
    struct PlainQuad {
        float min[3], max[3], centre[3];
        int32_t children[4];  // -1: none
        uint32_t firstObject, objectCount;
        bool hasBox, leaf;
    };

    void FlattenTree() {
        quads.clear();
        quadObjects.clear();
        Flatten(tree);
        for (int p = 0; p < 6; ++p) {
            const D3DXPLANE& plane = camera.Planes[p];
            planes[p][0] = plane.a;
            planes[p][1] = plane.b;
            planes[p][2] = plane.c;
            planes[p][3] = plane.d;
        }
        frustumKnown = camera.HasFrustum();
        eye[0] = camera.Position.x;
        eye[1] = camera.Position.y;
        eye[2] = camera.Position.z;
        reach = static_cast<int64_t>(Cfg::distance) * Cfg::distance;
    }

    int32_t Flatten(const CPQuadTreeNode& node) {
        const auto at = static_cast<int32_t>(quads.size());
        quads.emplace_back();
        PlainQuad q{};
        q.hasBox = node.Box != nullptr;
        if (q.hasBox) {
            const CPBoundingBox& box = *node.Box;
            for (int k = 0; k < 3; ++k) {
                q.min[k] = (&box.Min.x)[k];
                q.max[k] = (&box.Max.x)[k];
                q.centre[k] = (&box.Centre.x)[k];
            }
        }
        q.leaf = true;
        for (int c = 0; c < 4; ++c) {
            q.children[c] = -1;
            if (node.Children[static_cast<size_t>(c)]) {
                q.leaf = false;
                q.children[c] = Flatten(*node.Children[static_cast<size_t>(c)]);
            }
        }
        q.firstObject = static_cast<uint32_t>(quadObjects.size());
        for (const CPtr<CPGameObject>& object : node.Objects) {
            quadObjects.push_back(object.Get());
        }
        q.objectCount = static_cast<uint32_t>(node.Objects.size());
        quads[static_cast<size_t>(at)] = q;
        return at;
    }

    bool PlainBoxVisible(const float* min, const float* max) const {
        if (!frustumKnown) {
            return true;
        }
        for (const float* plane : planes) {
            const float x = plane[0] > 0.0f ? max[0] : min[0];
            const float y = plane[1] > 0.0f ? max[1] : min[1];
            const float z = plane[2] > 0.0f ? max[2] : min[2];
            if (!(plane[0] * x + plane[1] * y + plane[2] * z + plane[3] > 0.0f)) {
                return false;
            }
        }
        return true;
    }

    // The walk: children first, in order, each whose box the frustum may hold; then a leaf's
    // objects when its centre is within reach.
    void PlainWalk(int32_t at, std::vector<CPGameObject*>& out) const {
        const PlainQuad& q = quads[static_cast<size_t>(at)];
        for (const int32_t child : q.children) {
            if (child >= 0) {
                const PlainQuad& c = quads[static_cast<size_t>(child)];
                if (c.hasBox && PlainBoxVisible(c.min, c.max)) {
                    PlainWalk(child, out);
                }
            }
        }
        if (!q.leaf || q.objectCount == 0 || !q.hasBox) {
            return;
        }
        const float dx = eye[0] - q.centre[0];
        const float dy = eye[1] - q.centre[1];
        const float dz = eye[2] - q.centre[2];
        const double squared = static_cast<double>(dx) * dx + static_cast<double>(dy) * dy + static_cast<double>(dz) * dz;
        if (!(squared < static_cast<double>(reach))) {
            return;
        }
        out.insert(out.end(), quadObjects.begin() + q.firstObject, quadObjects.begin() + q.firstObject + q.objectCount);
    }

    // The plain frame of a quadtree view: its own walk, then the drawing.
    void PlainCulled() {
        walked.clear();
        PlainWalk(0, walked);
        Plain(walked);
    }

    // The walk meets the objects of the leaves it enters, leaf by leaf in the order of the tree.
    static void TreeOrder(const CPQuadTreeNode& node, const std::unordered_set<CPGameObject*>& drawn,
                          std::vector<CPGameObject*>& out) {
        for (const auto& child : node.Children) {
            if (child) {
                TreeOrder(*child, drawn, out);
            }
        }
        for (const CPtr<CPGameObject>& object : node.Objects) {
            if (drawn.count(object.Get()) != 0) {
                out.push_back(object.Get());
            }
        }
    }

    TempFolder folder{TempFolder::ForProcess("bench_render_frame")};
    D3D9RecordingDevice* device = nullptr;
    ID3DXEffectPool* pool = nullptr;
    std::unique_ptr<CPRender> render;
    std::unique_ptr<CPEffectManager> effects;
    std::unique_ptr<CPTextureManager> textures;
    std::unique_ptr<CPMaterialManager> materials;
    std::unique_ptr<CPRenderBatcher> frameBatcher;
    std::unique_ptr<CPRenderBatcher> levelBatcher;
    std::unique_ptr<CPRenderFrame> frame;
    std::vector<std::unique_ptr<CPGameObject>> nodes;
    std::vector<std::unique_ptr<CPRenderObject>> meshes;
    std::vector<CPtr<CPGameObject>> roots;
    CPQuadTreeNode tree;
    CPPerspectiveCamera camera;
    // The plain frame's own state, kept for its capacity: the group of each material met so
    // far, the groups met this frame in order, and their index ranges.
    std::unordered_map<CPMaterial*, size_t> slots;
    std::vector<CPMaterial*> groupMaterials;
    std::vector<std::vector<CPRenderObject*>> groups;
    std::vector<size_t> order;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;  // first index, count
    IDirect3DIndexBuffer9* plainIndices[2] = {};
    int plainSlot = 0;
    std::vector<PlainQuad> quads;
    std::vector<CPGameObject*> quadObjects;
    std::vector<CPGameObject*> walked;
    float planes[6][4] = {};
    bool frustumKnown = false;
    float eye[3] = {};
    int64_t reach = 0;
};

enum class View { QuadtreeNearSide, QuadtreeWholeLevel, NoCulling };

void LevelFrame(benchmark::State& state, View view) {
    const bool cull = view != View::NoCulling;
    Level level;
    if (view == View::QuadtreeWholeLevel) {
        level.LookFromAbove();
    }
    const std::vector<CPGameObject*> visible = level.Visible(cull);
    if (cull) {
        level.FlattenTree();
        level.walked.clear();
        level.PlainWalk(0, level.walked);
        if (level.walked != visible) {
            state.SkipWithError("the plain walk draws other objects than the engine's");
            return;
        }
    }
    // The plain frame reads each mesh's base vertex from the mesh, as a plain renderer keeps it;
    // the level's fill must have put every mesh there, and no frame may move it.
    const auto basesKept = [&level, &visible] {
        const CPIVertexBuffer& ring = *level.levelBatcher->VertexRing;
        return std::all_of(visible.begin(), visible.end(), [&ring](CPGameObject* node) {
            auto* mesh = static_cast<CPRenderObject*>(node->RenderObject.Get());
            const auto at = ring.Written.find(mesh);
            return at != ring.Written.end() && at->second == mesh->RingVertex;
        });
    };
    if (!basesKept()) {
        state.SkipWithError("a mesh's base vertex is not the one the level's buffer holds");
        return;
    }
    int drawn = 0;
    double engineSeconds = 0.0;
    RunAgainstBaseline(
        state,
        [&] {
            const int64_t start = baseline_ratio::CpuNanoseconds();
            drawn = level.Frame(cull);
            engineSeconds += static_cast<double>(baseline_ratio::CpuNanoseconds() - start) * 1e-9;
        },
        [&] {
            if (cull) {
                level.PlainCulled();
            } else {
                level.Plain(visible);
            }
        });
    if (!basesKept()) {
        state.SkipWithError("a frame moved a mesh's base vertex");
        return;
    }
    state.counters["drawn"] = drawn;
    if (engineSeconds > 0.0) {
        state.counters["drawn_per_ms"] =
            static_cast<double>(drawn) * static_cast<double>(state.iterations()) / (engineSeconds * 1000.0);
    }
}

void BM_LevelFrame_QuadtreeNearSide(benchmark::State& state) { LevelFrame(state, View::QuadtreeNearSide); }
void BM_LevelFrame_QuadtreeWholeLevel(benchmark::State& state) { LevelFrame(state, View::QuadtreeWholeLevel); }
void BM_LevelFrame_NoCulling(benchmark::State& state) { LevelFrame(state, View::NoCulling); }

}  // namespace

BENCHMARK(BM_LevelFrame_QuadtreeNearSide)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LevelFrame_QuadtreeWholeLevel)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LevelFrame_NoCulling)->UseManualTime()->Unit(benchmark::kMicrosecond);
