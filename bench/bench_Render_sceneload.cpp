// Loading a level's worth of objects: 40 descriptions, each a mesh file of five nodes of 1 000
// triangles (200 000 triangles in all, half of them physics meshes), with their material
// sections over 8 textures and 4 effects, all read from a pack. Cold: fresh resource managers
// and no shared mesh buffers, so every texture, effect and buffer is made; warm: everything
// found by name. Each load ends by deleting the trees, as a level does.
//
// The baselines are the plain program of the same loads (no engine code on their side): each
// description and mesh file read from the pack through a plain pack reader
// (bench/PlainPack.h), the description's lines split in place at "=" into sections, the mesh
// records read with the same checks (every count against the bytes left, nesting depth, names
// cut and lower-cased) into plain node records: placement, bounds of a physics node's
// vertices, collision boxes (a physics shape's standing box with its matrix), the vertices
// with the default colour, their world copy and the indices. Per node, its section's
// material found through plain hash maps (bench/PackedLevel.h), its "_fire" texture looked up
// in the pack's names (the loose texture folder looked for once a load) and its device
// buffers by name, or, cold, made and filled, as the engine's loader gives every static mesh.
// Checked once against the engine's trees: names in pre-order, vertices, indices, buffers.
// Triangles per second count the engine's loads.
#include "BaselineRatio.h"
#include "bench/PackedLevel.h"
#include "tests/Render/ResourceManagers.h"

#include "Render/CPRenderObject.h"
#include "Render/MeshFile.h"
#include "scene/CPGameObject.h"
#include "scene/CPSceneLoader.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

constexpr int ObjectCount = 40;
constexpr int NodesPerObject = 5;
constexpr int GridX = 20;  // 20 x 25 quads: 1 000 triangles a node
constexpr int GridY = 25;
constexpr int TextureCount = 8;
constexpr int EffectCount = 4;
constexpr int64_t TrianglesPerLoad = int64_t{ObjectCount} * NodesPerObject * GridX * GridY * 2;

MeshFile::Node Grid(const std::string& name, float offset) {
    MeshFile::Node node;
    node.Name = name;
    node.Rotation = D3DXQUATERNION(0, 0, 0, 1);
    node.Position = D3DXVECTOR3(offset, 0, 0);
    node.Body.SizeX = node.Body.Height = node.Body.SizeY = 1.0f;
    node.Body.Mass = 10.0f;
    for (int y = 0; y <= GridY; ++y) {
        for (int x = 0; x <= GridX; ++x) {
            CPVertex v;
            v.Position = D3DXVECTOR3(static_cast<float>(x) * 0.1f + offset, static_cast<float>(y) * 0.1f, 0.0f);
            v.Normal = D3DXVECTOR3(0, 0, 1);
            v.U = static_cast<float>(x) / GridX;
            v.V = static_cast<float>(y) / GridY;
            node.Vertices.push_back(v);
        }
    }
    for (int y = 0; y < GridY; ++y) {
        for (int x = 0; x < GridX; ++x) {
            const auto a = static_cast<uint16_t>(y * (GridX + 1) + x);
            const auto b = static_cast<uint16_t>(a + GridX + 1);
            node.Indices.insert(node.Indices.end(), {a, static_cast<uint16_t>(a + 1), b, b,
                                                     static_cast<uint16_t>(a + 1), static_cast<uint16_t>(b + 1)});
        }
    }
    node.Boxes.push_back({D3DXVECTOR3(offset, 1, 0), D3DXVECTOR3(1, 1, 0.1f)});
    MeshFile::Shape hull;
    hull.SizeX = hull.Height = hull.SizeY = 1.0f;
    hull.Rotation = D3DXQUATERNION(0, 0, 0, 1);
    node.Shapes.push_back(hull);
    return node;
}

std::string MeshName(int k) { return "obj" + std::to_string(k) + (k % 2 == 0 ? ".p3d" : ".msh"); }

// A body's child nodes: panels beside it.
std::string PanelName(int part) { return "panel" + std::to_string(part); }

std::vector<PackFormat::Source> Members() {
    std::vector<PackFormat::Source> members;
    for (int i = 0; i < TextureCount; ++i) {
        // Named ".jpg": the engine finds a texture that is only in a pack under that name alone.
        members.push_back({"data\\textures\\t" + std::to_string(i) + ".jpg", Tga(32, i)});
    }
    for (int i = 0; i < EffectCount; ++i) {
        members.push_back({"data\\effects\\fx" + std::to_string(i) + ".fx",
                           Bytes("texture tex0;\ntechnique T { pass P0 { ZEnable = true; } }\n")});
    }
    for (int k = 0; k < ObjectCount; ++k) {
        MeshFile::File file;
        file.NodeCount = 1;
        MeshFile::Node body = Grid("body", 0.0f);
        std::string rdf = "mesh = " + MeshName(k) + "\n";
        for (int part = 1; part < NodesPerObject; ++part) {
            body.Children.push_back(Grid(PanelName(part), static_cast<float>(part) * 3.0f));
        }
        for (int part = 0; part < NodesPerObject; ++part) {
            const int n = k * NodesPerObject + part;
            const std::string section = part == 0 ? std::string("body") : PanelName(part);
            rdf.append("[").append(section).append("]\neffectfile = fx");
            rdf.append(std::to_string(n % EffectCount)).append(".fx\ntexturefile1 = t");
            rdf.append(std::to_string(n % TextureCount)).append(".jpg\ntype = ");
            rdf.append(std::to_string(part % 2)).append("\n");
        }
        file.Nodes.push_back(std::move(body));
        const MeshFile::Kind kind = k % 2 == 0 ? MeshFile::Kind::Physics : MeshFile::Kind::Static;
        members.push_back({"data\\meshes\\" + MeshName(k), MeshFile::Write(file, kind)});
        members.push_back({"data\\meshes\\obj" + std::to_string(k) + ".rdf", Bytes(rdf)});
    }
    return members;
}

// The game folder with its pack, the engine's loader and the plain program's pack reader.
class Level : public PackedLevel {
public:
    Level() : PackedLevel("bench_render_sceneload", Members()) { CPSceneLoader::Instance = &loader; }
    ~Level() { CPSceneLoader::Instance = nullptr; }

    // Loads every object; the trees are kept until DeleteAll, as a level keeps them.
    void LoadAll() {
        for (int k = 0; k < ObjectCount; ++k) {
            roots.push_back(loader.LoadObject("obj" + std::to_string(k) + ".rdf", 0));
        }
    }
    void DeleteAll() {
        for (CPtr<CPGameObject>& root : roots) {
            CPGameObject* node = root.Get();
            root = nullptr;
            CPSceneLoader::DeleteObject(node);
        }
        roots.clear();
    }

    CPSceneLoader loader;
    std::vector<CPtr<CPGameObject>> roots;
    PlainPack pack{PackPath()};
};

// ---- The plain program ----

// A box in its node's space: centre, half sizes and, for a physics shape, its placement.
struct PlainBox {
    D3DXVECTOR3 Centre;
    D3DXVECTOR3 Half;
    D3DXMATRIX Local;
};

struct PlainBuffers {
    IDirect3DVertexBuffer9* Vertices = nullptr;
    IDirect3DIndexBuffer9* Indices = nullptr;
};

struct PlainNode {
    std::string Name;  // lower-cased
    int32_t Parent = -1;
    D3DXVECTOR3 Position;
    D3DXQUATERNION Rotation;
    D3DXVECTOR3 Low;  // bounds of a physics node's vertices
    D3DXVECTOR3 High;
    float Body[4] = {};  // a physics node's sizes and mass
    std::vector<CPVertex> Vertices;
    std::vector<CPVertex> WorldVertices;
    std::vector<uint16_t> Indices;
    std::vector<PlainBox> Boxes;
    uint32_t Material = 0;
    bool Fire = false;
    const PlainBuffers* Buffers = nullptr;
};

using Entry = std::pair<std::string_view, std::string_view>;

struct PlainSection {
    std::string_view Name;
    std::vector<Entry> Entries;
};

// One object: its description's bytes (the sections point into them) and its nodes.
struct PlainObject {
    std::vector<uint8_t> Text;
    std::string_view Head;
    std::vector<PlainSection> Sections;
    std::vector<uint8_t> Mesh;
    std::vector<PlainNode> Nodes;
};

std::string_view Trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    return text;
}

// The first "="-piece and the one after it, each trimmed.
Entry KeyAndValue(std::string_view line) {
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return {Trimmed(line), {}};
    const std::string_view rest = line.substr(equals + 1);
    return {Trimmed(line.substr(0, equals)), Trimmed(rest.substr(0, rest.find('=')))};
}

// Lines split in place: "//" comments dropped, the first line the head (letter case kept),
// then "[section]" headers and "key = value" entries, lower-cased.
void ParseDescription(PlainObject& object) {
    char* text = reinterpret_cast<char*>(object.Text.data());
    const size_t size = object.Text.size();
    bool head = true;
    for (size_t start = 0; start < size;) {
        const char* newline = static_cast<const char*>(std::memchr(text + start, '\n', size - start));
        const size_t end = newline != nullptr ? static_cast<size_t>(newline - text) : size;
        std::string_view line(text + start, end - start);
        start = end + 1;
        if (const size_t comment = line.find("//"); comment != std::string_view::npos) line = line.substr(0, comment);
        line = Trimmed(line);
        if (line.empty()) continue;
        if (head) {
            object.Head = KeyAndValue(line).second;
            head = false;
            continue;
        }
        char* first = text + (line.data() - text);
        std::transform(first, first + line.size(), first, [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            object.Sections.push_back({line.substr(1, line.size() - 2), {}});
        } else if (!object.Sections.empty()) {
            object.Sections.back().Entries.push_back(KeyAndValue(line));
        }
    }
}

std::string_view ValueOf(const PlainSection* section, std::string_view key) {
    if (section == nullptr) return {};
    for (const Entry& entry : section->Entries) {
        if (entry.first == key) return entry.second;
    }
    return {};
}

// The mesh records with the reader's checks; false for a damaged file.
class PlainMeshReader {
public:
    PlainMeshReader(const std::vector<uint8_t>& bytes, bool physics, uint32_t colour)
        : at(bytes.data()), left(bytes.size()), physics(physics), colour(colour) {}

    bool File(std::vector<PlainNode>& nodes) {
        int32_t head[2];
        if (!Take(head, 8)) return false;
        int32_t count = head[1];
        if (!Within(count, Smallest())) return false;
        for (int32_t i = 0; i < count; ++i) {
            if (!Record(nodes, -1, 0)) return false;
        }
        return left == 0 || Tail();
    }

private:
    bool Take(void* out, size_t n) {
        if (n > left) return false;
        std::memcpy(out, at, n);
        at += n;
        left -= n;
        return true;
    }
    bool Within(int32_t& count, size_t size) {
        count = std::max(count, 0);
        return static_cast<uint64_t>(count) * size <= left;
    }
    bool Count(int32_t& count, size_t size) { return Take(&count, 4) && Within(count, size); }
    size_t Smallest() const { return physics ? 4 + 260 + 28 + 52 + 16 : 4 + 260 + 16; }

    bool Record(std::vector<PlainNode>& nodes, int32_t parent, int depth) {
        char name[260];
        int32_t ignored = 0;
        if (depth > 64 || !Take(&ignored, 4) || !Take(name, sizeof(name))) return false;
        const auto self = static_cast<int32_t>(nodes.size());
        nodes.emplace_back();
        PlainNode& node = nodes.back();
        node.Parent = parent;
        node.Name.assign(name, strnlen(name, sizeof(name) - 1));
        for (char& c : node.Name) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        float placement[7];
        float body[13];
        if (physics) {
            if (!Take(placement, sizeof(placement)) || !Take(body, sizeof(body))) return false;
            node.Position = D3DXVECTOR3(placement[0], placement[1], placement[2]);
            node.Rotation = D3DXQUATERNION(placement[3], placement[4], placement[5], placement[6]);
            std::copy_n(body + 1, 3, node.Body);
            node.Body[3] = body[12];
        }
        int32_t count = 0;
        if (!Count(count, sizeof(CPVertex))) return false;
        node.Vertices.resize(static_cast<size_t>(count));
        Take(node.Vertices.data(), node.Vertices.size() * sizeof(CPVertex));
        for (CPVertex& vertex : node.Vertices) vertex.Diffuse = colour;
        node.WorldVertices = node.Vertices;
        if (!Count(count, 2)) return false;
        node.Indices.resize(static_cast<size_t>(count));
        Take(node.Indices.data(), node.Indices.size() * 2);
        if (physics ? !Shapes(node) : !Boxes(node)) return false;
        if (!Count(count, Smallest())) return false;
        for (int32_t i = 0; i < count; ++i) {
            if (!Record(nodes, self, depth + 1)) return false;
        }
        return true;
    }

    bool Boxes(PlainNode& node) {
        int32_t count = 0;
        if (!Count(count, 96)) return false;
        for (int32_t i = 0; i < count; ++i) {
            float f[24];
            Take(f, sizeof(f));
            PlainBox box;
            box.Centre = D3DXVECTOR3(f[0], f[1], f[2]);
            box.Half = D3DXVECTOR3(f[4], f[5], f[6]);
            D3DXMatrixIdentity(&box.Local);
            node.Boxes.push_back(box);
        }
        return true;
    }

    // A physics node: bounds of its vertices, and each box shape standing on its base, turned
    // by the conjugate of its stored rotation.
    bool Shapes(PlainNode& node) {
        node.Low = node.High = node.Vertices.empty() ? D3DXVECTOR3(0, 0, 0) : node.Vertices[0].Position;
        for (const CPVertex& vertex : node.Vertices) {
            D3DXVec3Minimize(&node.Low, &node.Low, &vertex.Position);
            D3DXVec3Maximize(&node.High, &node.High, &vertex.Position);
        }
        int32_t count = 0;
        if (!Count(count, 52)) return false;
        for (int32_t i = 0; i < count; ++i) {
            float f[13];
            int32_t kind = 0;
            Take(f, sizeof(f));
            std::memcpy(&kind, f, 4);
            if (kind != 0) continue;
            PlainBox box;
            box.Centre = D3DXVECTOR3(0, 0, 0);
            box.Half = D3DXVECTOR3(f[1] / 2.0f, f[3] / 2.0f, f[2] / 2.0f);
            const D3DXQUATERNION turn(-f[7], -f[8], -f[9], f[10]);
            D3DXMATRIX rotation;
            D3DXMATRIX translation;
            D3DXMatrixRotationQuaternion(&rotation, &turn);
            D3DXMatrixTranslation(&translation, f[4], f[5], f[6] + f[2] / 2.0f);
            D3DXMatrixMultiply(&box.Local, &rotation, &translation);
            node.Boxes.push_back(box);
        }
        return true;
    }

    // Named transforms: a count, then per entry a name and 12 floats (skipped).
    bool Tail() {
        int32_t count = 0;
        if (!Count(count, 52)) return false;
        for (int32_t i = 0; i < count; ++i) {
            int32_t length = 0;
            if (!Take(&length, 4)) return false;
            const size_t skip = static_cast<size_t>(std::max(length, 0)) + 48;
            if (skip > left) return false;
            at += skip;
            left -= skip;
        }
        return true;
    }

    const uint8_t* at;
    size_t left;
    bool physics;
    uint32_t colour;
};

// What the plain program keeps across loads: the materials and the shared mesh buffers.
class PlainLoader {
public:
    PlainLoader(IDirect3DDevice9* device, const PlainPack& pack) : device(device), pack(pack) {}
    ~PlainLoader() { ReleaseBuffers(); }

    void ReleaseBuffers() {
        for (auto& [name, buffers] : meshBuffers) {
            buffers.Vertices->Release();
            buffers.Indices->Release();
        }
        meshBuffers.clear();
    }

    // Every object; false when one could not be read.
    bool LoadAll(PlainMaterials& materials, std::vector<PlainObject>& objects) {
        objects.clear();
        objects.resize(ObjectCount);
        // No loose texture folder: every "_fire" texture is looked for in the pack.
        struct stat info{};
        const bool looseTextures = stat("Data/Textures", &info) == 0;
        for (int k = 0; k < ObjectCount; ++k) {
            if (!Load(k, materials, looseTextures, objects[static_cast<size_t>(k)])) return false;
        }
        return true;
    }

private:
    bool Load(int k, PlainMaterials& materials, bool looseTextures, PlainObject& object) {
        if (!pack.Read("data\\meshes\\obj" + std::to_string(k) + ".rdf", object.Text)) return false;
        ParseDescription(object);
        meshPath.assign("data\\meshes\\").append(object.Head);
        if (!pack.Read(meshPath, object.Mesh)) return false;
        for (char& c : meshPath) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        const bool physics = meshPath.size() >= 3 && meshPath.compare(meshPath.size() - 3, 3, "p3d") == 0;
        if (!PlainMeshReader(object.Mesh, physics, 0xFFFFFFFF).File(object.Nodes)) return false;
        for (PlainNode& node : object.Nodes) {
            const PlainSection* section = nullptr;
            for (const PlainSection& candidate : object.Sections) {
                if (candidate.Name == node.Name) section = &candidate;
            }
            const std::string_view texture = ValueOf(section, "texturefile1");
            const std::string_view typeText = ValueOf(section, "type");
            int type = 0;
            std::from_chars(typeText.data(), typeText.data() + typeText.size(), type);
            node.Material = materials.Material(ValueOf(section, "effectfile"), texture, {}, type);
            fire.assign("data\\textures\\").append(texture.substr(0, texture.find('.'))).append("_fire.tga");
            node.Fire = looseTextures || pack.Has(fire);
            node.Buffers = Buffers(node);
        }
        return true;
    }

    // The node's device buffers by name, made and filled when the name is new.
    const PlainBuffers* Buffers(const PlainNode& node) {
        bufferName.assign(meshPath).append(node.Name);
        const auto [entry, added] = meshBuffers.try_emplace(bufferName);
        if (added) {
            PlainBuffers& buffers = entry->second;
            const UINT vertexBytes = static_cast<UINT>(node.Vertices.size() * sizeof(CPVertex));
            const UINT indexBytes = static_cast<UINT>(node.Indices.size() * sizeof(uint16_t));
            device->CreateVertexBuffer(vertexBytes, D3DUSAGE_WRITEONLY, CPVertexFVF, D3DPOOL_MANAGED,
                                       &buffers.Vertices, nullptr);
            device->CreateIndexBuffer(indexBytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &buffers.Indices,
                                      nullptr);
            void* data = nullptr;
            buffers.Vertices->Lock(0, vertexBytes, &data, 0);
            std::memcpy(data, node.Vertices.data(), vertexBytes);
            buffers.Vertices->Unlock();
            buffers.Indices->Lock(0, indexBytes, &data, 0);
            std::memcpy(data, node.Indices.data(), indexBytes);
            buffers.Indices->Unlock();
        }
        return &entry->second;
    }

    IDirect3DDevice9* device;
    const PlainPack& pack;
    std::unordered_map<std::string, PlainBuffers> meshBuffers;
    std::string meshPath;    // the object's mesh file, lower-cased
    std::string bufferName;  // kept for their capacity
    std::string fire;
};

// The plain records against the engine's trees: names in pre-order, vertices, indices and
// device buffers.
bool SameAsEngine(const Level& level, const std::vector<PlainObject>& objects) {
    if (level.roots.size() != objects.size()) return false;
    for (size_t k = 0; k < objects.size(); ++k) {
        std::vector<CPtr<CPGameObject>> tree;
        level.roots[k]->CollectTree(tree);
        if (tree.size() != objects[k].Nodes.size()) return false;
        for (size_t i = 0; i < tree.size(); ++i) {
            const PlainNode& plain = objects[k].Nodes[i];
            const auto* mesh = dynamic_cast<const CPRenderObject*>(tree[i]->RenderObject.Get());
            if (mesh == nullptr || tree[i]->GetName() != plain.Name || mesh->Indices != plain.Indices ||
                mesh->Vertices.size() != plain.Vertices.size() ||
                std::memcmp(mesh->Vertices.data(), plain.Vertices.data(), plain.Vertices.size() * sizeof(CPVertex)) != 0 ||
                mesh->MeshBuffers == nullptr || (plain.Buffers == nullptr) || plain.Fire) {
                return false;
            }
        }
    }
    return true;
}

void Rate(benchmark::State& state) {
    state.counters["triangles_per_s"] =
        benchmark::Counter(static_cast<double>(TrianglesPerLoad * static_cast<int64_t>(state.iterations())),
                           benchmark::Counter::kIsRate);
    state.counters["triangles"] = static_cast<double>(TrianglesPerLoad);
}

void BM_SceneLoadCold(benchmark::State& state) {
    Level level;
    PlainLoader plain(level.device, level.pack);
    std::vector<PlainObject> objects;
    bool read = true;
    RunAgainstBaseline(
        state,
        [&] {
            level.render.ReleaseMeshBuffers();
            ResourceManagers managers;
            level.LoadAll();
            level.DeleteAll();
        },
        [&] {
            plain.ReleaseBuffers();
            PlainMaterials materials(level.device, level.pack);
            read = plain.LoadAll(materials, objects) && read;
            objects.clear();
        });
    level.render.ReleaseMeshBuffers();
    plain.ReleaseBuffers();
    ResourceManagers managers;
    PlainMaterials materials(level.device, level.pack);
    level.LoadAll();
    if (!read || !plain.LoadAll(materials, objects) || !SameAsEngine(level, objects) ||
        materials.TextureCount() != managers.textures.Textures.size() ||
        materials.MaterialCount() != managers.materials.Materials.size()) {
        state.SkipWithError("the plain load differs from the engine's");
    }
    level.DeleteAll();
    Rate(state);
}
BENCHMARK(BM_SceneLoadCold)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SceneLoadWarm(benchmark::State& state) {
    Level level;
    ResourceManagers managers;
    PlainLoader plain(level.device, level.pack);
    PlainMaterials materials(level.device, level.pack);
    std::vector<PlainObject> objects;
    level.LoadAll();
    bool read = plain.LoadAll(materials, objects) && SameAsEngine(level, objects);
    level.DeleteAll();
    RunAgainstBaseline(
        state,
        [&] {
            level.LoadAll();
            level.DeleteAll();
        },
        [&] {
            read = plain.LoadAll(materials, objects) && read;
            objects.clear();
        });
    if (!read) {
        state.SkipWithError("the plain load differs from the engine's");
    }
    Rate(state);
}
BENCHMARK(BM_SceneLoadWarm)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
