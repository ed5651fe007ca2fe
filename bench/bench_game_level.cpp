// Loading the tests' race level (tests/game/TestLevelFiles.h) through CPLevel::Load on a
// headless host, each load ending by deleting the level, as the scripts do between races.
// The device keeps no log of its calls, as in the game program (its state follows them).
// Warm: the resource managers already hold the effects, textures and shared mesh buffers.
//
// The baselines are plain code with no engine classes. The first reads every file a load
// reads and parses it: the level file; the eleven object descriptions (the placed objects,
// the level's object, the ground, the road, the three cars and "wrong.rdf", the stand-in read
// after a failed open of the cars' missing shadow description) by a plain line reader (head value, lower-cased
// sections and entries, the car description named); the meshes they name (the box, the road,
// the three car bodies) by a plain reader of the mesh format (every count checked against the
// bytes left, names lower-cased, vertices, indices, boxes, shape records, children and the
// named-transform tail); the car description "testcar.xml" through TinyXML, every attribute
// read as a number. Each distinct file is read and parsed once per load and its records kept
// for the load: 18 reads, as the engine's load makes (its scene loader keeps what it read for
// the load). The level file's records are not parsed. The ratio is what the level's own work
// adds: the scene trees, materials, spatial tree, terrain grid, simulator, bodies and models.
//
// That baseline does much less than a load must, so a second benchmark measures the load
// against the load's main work done in plain code on the same files: the same reads and
// parses, each object's nodes (one per object of its description's mesh: ten boxes, the
// road, three cars) with vertices and indices copied into buffers of their own (with the
// world copy the renderer reads), the road's triangles sorted into the same 4 m grid with its
// margin by the engine's rule (a triangle in every cell it touches or overlaps, edges
// included; the lists in one flat array), the nodes' boxes put in a binary tree of median
// splits, and blocks of the simulator's capacities allocated and filled. Materials, car
// models, bodies, paths and the grid's shared-neighbour marks are left out, so it is a lower
// bound. Checked once, outside the timing: the plain readers find what the engine's find, and
// the plain grid lists the same triangles in the same cells as the engine's after a load.
#include "BaselineRatio.h"

#include "Render/MeshFile.h"
#include "core/CPFileReader.h"
#include "core/CPLog.h"
#include "core/ConfigVars.h"
#include "game/CPLevel.h"
#include "physics/RbBroadPhase.h"
#include "physics/RbController.h"
#include "physics/RbGeometry.h"
#include "physics/RbKinematicBody.h"
#include "physics/RbRigidBody.h"
#include "physics/RbSensor.h"
#include "scene/CPPhysicScene.h"
#include "scene/RdfFile.h"
#include "host/Host.h"
#include "platform/d3d9/D3D9Device.h"
#include "platform/files/HostFiles.h"
#include "tests/TempFolder.h"
#include "tests/game/TestLevelFiles.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

class LevelFolder {
public:
    LevelFolder() {
        TestLevelFiles::Write(folder.Path());
        HostFiles::ClearCache();
        Cfg::ResetDefaults();
        Cfg::weight_div = 1;
        CPLog::GetInstance().SetSink([](const CPLogReport&) {});
        host = std::make_unique<Host>();
        // As the game program runs: the device's state follows every call, the calls are not
        // logged (kept, the log would grow with every load, no frame bounding it).
        host->RenderDevice().KeepCalls(false);
    }
    ~LevelFolder() {
        host.reset();
        CPLog::GetInstance().SetSink({});
        HostFiles::ClearCache();
    }

    TempFolder folder{TempFolder::ForProcess("bench_game_level")};
    std::unique_ptr<Host> host;
};

// The object descriptions one load builds objects from, in the order the level asks for them,
// with how many objects each gives: the placed objects, the level's object, the ground, the
// road, the three cars and the cars' shadows, whose description is missing.
const std::vector<std::pair<std::string, int>>& ObjectFiles() {
    static const std::vector<std::pair<std::string, int>> files = {
        {"crate.rdf", 2},          {"arrow_blue.rdf", 1},     {"checkpoint.rdf", 1},
        {"flag.rdf", 1},           {"level1.rdf", 1},         {"land.rdf", 1},
        {"road_phys1.rdf", 1},     {"kestrel1_enemy.rdf", 1}, {"kestrel2_enemy.rdf", 1},
        {"hauler_.rdf", 1},        {"shadow.rdf", 3},
    };
    return files;
}

const char* const LevelFile = "Data/Levels/level1.lvl";
// What a missing description stands in for.
const char* const StandInFile = "Data/Meshes/wrong.rdf";

bool LoadLevel() {
    CPLevel* level = CPLevel::CreateCurrent();
    const bool loaded = level->Load(TestLevelFiles::LevelName, false, false);
    delete level;
    return loaded;
}

// A file read whole into buffer; false when it cannot be.
bool PlainRead(const std::string& path, std::vector<uint8_t>& buffer) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        close(fd);
        return false;
    }
    buffer.resize(static_cast<size_t>(info.st_size));
    const ssize_t size = read(fd, buffer.data(), buffer.size());
    close(fd);
    return size == info.st_size;
}

// A plain reader of object descriptions: the head line's value, then "[section]" headers and
// "key = value" entries, lower-cased and trimmed; the mesh and car description named.
struct PlainDescription {
    std::string Head;
    std::string Description;
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> Sections;
};

std::string_view Trim(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    return text;
}

std::string LowerText(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

void PlainParseDescription(const std::vector<uint8_t>& bytes, PlainDescription& out) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    bool head = true;
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = Trim(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.empty() || line.starts_with("//") || line.starts_with(';')) continue;
        const size_t equals = line.find('=');
        if (head) {
            if (equals != std::string_view::npos) out.Head = Trim(line.substr(equals + 1));
            head = false;
        } else if (line.front() == '[' && line.back() == ']') {
            out.Sections.emplace_back(LowerText(Trim(line.substr(1, line.size() - 2))), std::vector<std::pair<std::string, std::string>>{});
        } else if (equals != std::string_view::npos) {
            std::string key = LowerText(Trim(line.substr(0, equals)));
            std::string value = LowerText(Trim(line.substr(equals + 1)));
            if (key == "description") {
                out.Description = std::move(value);
            } else if (!out.Sections.empty()) {
                out.Sections.back().second.emplace_back(std::move(key), std::move(value));
            }
        }
    }
}

// The car description through TinyXML, every attribute of every element read as a number,
// as the car's reader takes its values.
size_t PlainParseCar(const std::vector<uint8_t>& bytes) {
    std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    TiXmlDocument document;
    document.Parse(text.c_str());
    if (document.Error()) return 0;
    size_t values = 0;
    std::vector<const TiXmlElement*> pending;
    for (const TiXmlElement* e = document.FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) pending.push_back(e);
    while (!pending.empty()) {
        const TiXmlElement* element = pending.back();
        pending.pop_back();
        for (const TiXmlAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next()) {
            double value = 0.0;
            values += a->QueryDoubleValue(&value) == TIXML_SUCCESS ? 1 : 0;
            benchmark::DoNotOptimize(value);
        }
        for (const TiXmlElement* e = element->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) pending.push_back(e);
    }
    return values + 1;
}

// The plain reader's records.
struct PlainVertex {
    float x, y, z, nx, ny, nz;
    uint32_t diffuse, specular;
    float u, v, u2, v2;
};
static_assert(sizeof(PlainVertex) == 48);

struct PlainMeshNode {
    std::string name;
    float placement[7] = {};
    float body[13] = {};
    std::vector<PlainVertex> vertices;
    std::vector<uint16_t> indices;
    std::vector<std::array<float, 6>> boxes;  // centre, half extents
    std::vector<std::array<float, 13>> shapes;
    std::vector<PlainMeshNode> children;
};

struct PlainMesh {
    std::vector<PlainMeshNode> nodes;
    std::vector<std::pair<std::string, std::array<float, 12>>> tail;
};

class PlainMeshReader {
public:
    PlainMeshReader(const uint8_t* data, size_t size, bool physics) : p(data), end(data + size), physics(physics) {}

    bool Read(PlainMesh& mesh) {
        int32_t head = 0, count = 0;
        if (!Int(head) || !Int(count) || !Fits(count, Smallest())) return false;
        mesh.nodes.resize(static_cast<size_t>(count));
        for (PlainMeshNode& node : mesh.nodes) {
            if (!Record(node, 0)) return false;
        }
        if (p == end) return true;
        int32_t entries = 0;
        if (!Int(entries) || !Fits(entries, 52)) return false;
        mesh.tail.resize(static_cast<size_t>(entries));
        for (auto& [name, matrix] : mesh.tail) {
            int32_t length = 0;
            if (!Int(length)) return false;
            length = std::max(length, 0);
            if (Left() < static_cast<size_t>(length)) return false;
            name.assign(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), static_cast<size_t>(length)));
            Lower(name);
            p += length;
            if (!Bytes(matrix.data(), 48)) return false;
        }
        return true;
    }

private:
    size_t Left() const { return static_cast<size_t>(end - p); }
    int Smallest() const { return physics ? 4 + 260 + 28 + 52 + 16 : 4 + 260 + 16; }
    bool Bytes(void* out, size_t n) {
        if (Left() < n) return false;
        std::memcpy(out, p, n);
        p += n;
        return true;
    }
    bool Int(int32_t& value) { return Bytes(&value, 4); }
    bool Fits(int32_t& count, int size) {
        count = std::max(count, 0);
        return static_cast<uint64_t>(count) * static_cast<uint64_t>(size) <= Left();
    }
    static void Lower(std::string& text) {
        for (char& c : text) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
    }
    template <class T>
    bool Array(std::vector<T>& out, int size) {
        int32_t count = 0;
        if (!Int(count) || !Fits(count, size)) return false;
        out.resize(static_cast<size_t>(count));
        if constexpr (sizeof(T) == 48 || sizeof(T) == 2 || sizeof(T) == 52) {
            return Bytes(out.data(), static_cast<size_t>(count) * sizeof(T));
        } else {
            for (T& item : out) {
                float f[24];
                if (!Bytes(f, 96)) return false;
                item = {f[0], f[1], f[2], f[4], f[5], f[6]};
            }
            return true;
        }
    }
    bool Record(PlainMeshNode& node, int depth) {
        if (depth > 64) return false;
        int32_t ignored = 0;
        if (!Int(ignored) || Left() < 260) return false;
        node.name.assign(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), 259));
        Lower(node.name);
        p += 260;
        if (physics && (!Bytes(node.placement, 28) || !Bytes(node.body, 52))) return false;
        if (!Array(node.vertices, 48) || !Array(node.indices, 2)) return false;
        if (physics ? !Array(node.shapes, 52) : !Array(node.boxes, 96)) return false;
        int32_t children = 0;
        if (!Int(children) || !Fits(children, Smallest())) return false;
        node.children.resize(static_cast<size_t>(children));
        for (PlainMeshNode& child : node.children) {
            if (!Record(child, depth + 1)) return false;
        }
        return true;
    }

    const uint8_t* p;
    const uint8_t* end;
    bool physics;
};

bool PlainParse(const std::string& name, const std::vector<uint8_t>& bytes, PlainMesh& mesh) {
    const bool physics = name.size() >= 3 && strcasecmp(name.c_str() + name.size() - 3, "p3d") == 0;
    return PlainMeshReader(bytes.data(), bytes.size(), physics).Read(mesh);
}

// One load's files: each distinct file read and parsed once and its records kept for the load
// (the engine reads some again for every object that names them).
struct PlainLoad {
    std::vector<uint8_t> Level;
    std::vector<std::pair<std::string, PlainDescription>> Descriptions;  // ObjectFiles' order
    std::vector<std::pair<std::string, PlainMesh>> Meshes;
    std::vector<std::string> Cars;  // car descriptions read
    size_t CarValues = 0;
    size_t Reads = 0;
};

const PlainMesh* FindMesh(const PlainLoad& load, const std::string& name) {
    for (const auto& [file, mesh] : load.Meshes) {
        if (file == name) return &mesh;
    }
    return nullptr;
}

bool ReadLoad(PlainLoad& load) {
    if (!PlainRead(LevelFile, load.Level)) return false;
    ++load.Reads;
    std::vector<uint8_t> bytes;
    for (const auto& [file, objects] : ObjectFiles()) {
        PlainDescription description;
        if (!PlainRead("Data/Meshes/" + file, bytes) && !PlainRead(StandInFile, bytes)) return false;
        ++load.Reads;
        PlainParseDescription(bytes, description);
        if (FindMesh(load, description.Head) == nullptr) {
            PlainMesh mesh;
            if (!PlainRead("Data/Meshes/" + description.Head, bytes) || !PlainParse(description.Head, bytes, mesh)) return false;
            ++load.Reads;
            load.Meshes.emplace_back(description.Head, std::move(mesh));
        }
        if (!description.Description.empty() &&
            std::find(load.Cars.begin(), load.Cars.end(), description.Description) == load.Cars.end()) {
            if (!PlainRead("Data/Descriptions/" + description.Description, bytes)) return false;
            ++load.Reads;
            load.CarValues += PlainParseCar(bytes);
            load.Cars.push_back(description.Description);
        }
        load.Descriptions.emplace_back(file, std::move(description));
    }
    return true;
}

size_t ReadFiles() {
    PlainLoad load;
    if (!ReadLoad(load)) return 0;
    return load.Reads + load.CarValues + load.Descriptions.size();
}

// The plain baseline's level.
struct PlainNode {
    std::vector<PlainVertex> Vertices;
    std::vector<PlainVertex> WorldVertices;
    std::vector<uint16_t> Indices;
    float Lower[3], Upper[3];
};

struct PlainTreeNode {
    float Lower[3], Upper[3];
    int32_t Left = -1, Right = -1;
    size_t First = 0, Count = 0;
};

void CollectNodes(const std::vector<PlainMeshNode>& nodes, std::vector<PlainNode>& out) {
    for (const PlainMeshNode& node : nodes) {
        PlainNode plain;
        plain.Vertices = node.vertices;
        plain.WorldVertices = plain.Vertices;
        plain.Indices = node.indices;
        const float big = std::numeric_limits<float>::max();
        for (int k = 0; k < 3; ++k) {
            plain.Lower[k] = big;
            plain.Upper[k] = -big;
        }
        for (const PlainVertex& v : node.vertices) {
            const float p[3] = {v.x, v.y, v.z};
            for (int k = 0; k < 3; ++k) {
                plain.Lower[k] = std::min(plain.Lower[k], p[k]);
                plain.Upper[k] = std::max(plain.Upper[k], p[k]);
            }
        }
        out.push_back(std::move(plain));
        CollectNodes(node.children, out);
    }
}

int32_t BuildTree(std::vector<PlainTreeNode>& tree, std::vector<const PlainNode*>& items, size_t first, size_t count) {
    PlainTreeNode node;
    for (int k = 0; k < 3; ++k) {
        node.Lower[k] = items[first]->Lower[k];
        node.Upper[k] = items[first]->Upper[k];
    }
    for (size_t i = first; i < first + count; ++i) {
        for (int k = 0; k < 3; ++k) {
            node.Lower[k] = std::min(node.Lower[k], items[i]->Lower[k]);
            node.Upper[k] = std::max(node.Upper[k], items[i]->Upper[k]);
        }
    }
    node.First = first;
    node.Count = count;
    const int32_t index = static_cast<int32_t>(tree.size());
    tree.push_back(node);
    if (count > 4) {
        const float size[3] = {node.Upper[0] - node.Lower[0], node.Upper[1] - node.Lower[1], node.Upper[2] - node.Lower[2]};
        const int axis = size[0] >= size[1] && size[0] >= size[2] ? 0 : (size[1] >= size[2] ? 1 : 2);
        auto centre = [axis](const PlainNode* n) { return n->Lower[axis] + n->Upper[axis]; };
        const size_t half = count / 2;
        std::nth_element(items.begin() + static_cast<std::ptrdiff_t>(first),
                         items.begin() + static_cast<std::ptrdiff_t>(first + half),
                         items.begin() + static_cast<std::ptrdiff_t>(first + count),
                         [&](const PlainNode* a, const PlainNode* b) { return centre(a) < centre(b); });
        const int32_t left = BuildTree(tree, items, first, half);
        const int32_t right = BuildTree(tree, items, first + half, count - half);
        tree[static_cast<size_t>(index)].Left = left;
        tree[static_cast<size_t>(index)].Right = right;
    }
    return index;
}

// The x extent of the triangle within the band y0 <= y <= y1 (edges included): its vertices
// inside the band and the points where its edges cross the band's two lines. False when it
// misses the band.
bool SpanInBand(const float (&tx)[3], const float (&ty)[3], float y0, float y1, float& low, float& high) {
    low = std::numeric_limits<float>::max();
    high = -low;
    for (int i = 0; i < 3; ++i) {
        if (ty[i] >= y0 && ty[i] <= y1) {
            low = std::min(low, tx[i]);
            high = std::max(high, tx[i]);
        }
        const int j = (i + 1) % 3;
        for (const float line : {y0, y1}) {
            if ((ty[i] - line) * (ty[j] - line) < 0.0f) {
                const float x = tx[i] + (tx[j] - tx[i]) * (line - ty[i]) / (ty[j] - ty[i]);
                low = std::min(low, x);
                high = std::max(high, x);
            }
        }
    }
    return low <= high;
}

// The road's 4 m grid with its margin of ten cells: a triangle enters every cell it touches or
// overlaps, edges included. A cell [x0, x1] x [y0, y1] meets the triangle exactly when its x
// range meets the triangle's x extent within the band y0..y1 (the part of a triangle inside a
// band is convex), so per row of cells the triangle reaches, the cells from the one whose right
// side reaches that extent's low end to the one holding its high end. As in the engine, the
// last row and column are never used (the margin keeps the terrain off them). Returns the
// entry count; the lists lie in one flat array ordered by cell, each in triangle order.
struct PlainGrid {
    std::vector<uint32_t> Starts;  // per cell (column x at x * height), one more at the end
    std::vector<int32_t> Triangles;
};

size_t BuildGrid(const PlainNode& road, PlainGrid* kept) {
    float lower[3] = {0.0f, 0.0f, 0.0f}, upper[3] = {0.0f, 0.0f, 0.0f};
    for (const PlainVertex& v : road.Vertices) {
        const float p[3] = {v.x, v.y, v.z};
        for (int k = 0; k < 3; ++k) {
            lower[k] = std::min(lower[k], p[k]);
            upper[k] = std::max(upper[k], p[k]);
        }
    }
    const int width = static_cast<int>(std::ceil((upper[0] - lower[0]) * 0.25f)) + 10;
    const int height = static_cast<int>(std::ceil((upper[1] - lower[1]) * 0.25f)) + 10;
    const float originX = lower[0], originY = lower[1];
    auto cornerX = [originX](int x) { return originX + 4.0f * static_cast<float>(x); };
    auto cornerY = [originY](int y) { return originY + 4.0f * static_cast<float>(y); };
    // The first and last cell (of count) meeting [low, high] along an axis from origin.
    auto range = [](float low, float high, float origin, int count, auto corner, int& first, int& last) {
        first = std::clamp(static_cast<int>((low - origin) * 0.25f), 0, count - 2);
        if (first > 0 && corner(first) >= low) --first;
        last = std::clamp(static_cast<int>((high - origin) * 0.25f), 0, count - 2);
    };
    // (cell, triangle) pairs, then one flat list ordered by cell with each cell's start.
    std::vector<std::pair<uint32_t, int32_t>> pairs;
    pairs.reserve(road.Indices.size() * 2);
    for (size_t t = 0; t + 2 < road.Indices.size(); t += 3) {
        float tx[3], ty[3];
        for (int i = 0; i < 3; ++i) {
            tx[i] = road.Vertices[road.Indices[t + static_cast<size_t>(i)]].x;
            ty[i] = road.Vertices[road.Indices[t + static_cast<size_t>(i)]].y;
        }
        int firstY = 0, lastY = 0;
        range(std::min({ty[0], ty[1], ty[2]}), std::max({ty[0], ty[1], ty[2]}), originY, height, cornerY, firstY, lastY);
        for (int y = firstY; y <= lastY; ++y) {
            float low = 0.0f, high = 0.0f;
            if (!SpanInBand(tx, ty, cornerY(y), cornerY(y + 1), low, high)) {
                continue;
            }
            int firstX = 0, lastX = 0;
            range(low, high, originX, width, cornerX, firstX, lastX);
            for (int x = firstX; x <= lastX; ++x) {
                pairs.emplace_back(static_cast<uint32_t>(x * height + y), static_cast<int32_t>(t / 3));
            }
        }
    }
    std::vector<uint32_t> starts(static_cast<size_t>(width) * static_cast<size_t>(height) + 1, 0);
    for (const auto& pair : pairs) {
        ++starts[pair.first + 1];
    }
    for (size_t i = 1; i < starts.size(); ++i) {
        starts[i] += starts[i - 1];
    }
    std::vector<int32_t> triangles(pairs.size());
    std::vector<uint32_t> filled(starts.begin(), starts.end() - 1);
    for (const auto& pair : pairs) {
        triangles[filled[pair.first]++] = pair.second;
    }
    benchmark::DoNotOptimize(triangles.data());
    const size_t entries = triangles.size();
    if (kept != nullptr) *kept = PlainGrid{std::move(starts), std::move(triangles)};
    return entries;
}

// Blocks of the game's simulator capacities, as a simulator takes them, each filled.
size_t AllocateSimulator() {
    const size_t sizes[] = {
        sizeof(RbRigidBody) * 500, sizeof(RbKinematicBody) * 1000, sizeof(RbRigidBody) * 500,
        sizeof(RbGeometry) * 5000, sizeof(RbSensor) * 1000, sizeof(RbController) * 50,
        sizeof(RbBroadPhaseRecord) * 2000, sizeof(RbPairRecord) * 1500, sizeof(RbEndpoint) * 4000 * 3,
    };
    size_t total = 0;
    for (size_t size : sizes) {
        void* block = std::malloc(size);
        if (block != nullptr) {
            std::memset(block, 0, size);
            total += size;
        }
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
    return total;
}

// The plain level: the load's files, the nodes of every object (one copy per object of its
// description's mesh), the road's grid, the box tree and the simulator's blocks. kept, when
// given, receives the grid.
size_t PlainLevel(PlainGrid* kept) {
    PlainLoad load;
    if (!ReadLoad(load)) return 0;
    std::vector<PlainNode> nodes;
    size_t roadNode = std::numeric_limits<size_t>::max();
    for (size_t i = 0; i < load.Descriptions.size(); ++i) {
        const PlainMesh* mesh = FindMesh(load, load.Descriptions[i].second.Head);
        for (int k = 0; k < ObjectFiles()[i].second; ++k) {
            if (load.Descriptions[i].first.starts_with("road")) roadNode = nodes.size();
            CollectNodes(mesh->nodes, nodes);
        }
    }
    if (roadNode >= nodes.size()) return 0;
    const size_t entries = BuildGrid(nodes[roadNode], kept);
    std::vector<const PlainNode*> items;
    items.reserve(nodes.size());
    for (const PlainNode& node : nodes) items.push_back(&node);
    std::vector<PlainTreeNode> tree;
    BuildTree(tree, items, 0, items.size());
    return load.Reads + load.CarValues + entries + tree.size() + AllocateSimulator();
}

size_t PlainLevelLoad() { return PlainLevel(nullptr); }

// Checked once, outside the timing: every mesh file parsed by the plain reader into as many
// nodes, vertices and indices as the engine's reader finds, every description into as many
// sections and the same mesh and car description, and the plain grid holding the same
// triangles in the same cells as the engine's after a load.
bool PlainReaderAgrees(std::string& problem) {
    PlainLoad load;
    if (!ReadLoad(load) || load.Reads != 18 || load.CarValues == 0) {
        problem = "the plain load does not read its 18 files";
        return false;
    }
    for (const auto& [name, mesh] : load.Meshes) {
        CPFileReader reader("Data\\Meshes\\" + name, false);
        MeshFile::File file;
        if (reader.Load() != S_OK || !MeshFile::Read(reader, MeshFile::KindOfName(name), file, problem)) {
            problem = name + ": " + problem;
            return false;
        }
        std::function<size_t(const std::vector<MeshFile::Node>&)> engineSum = [&](const auto& nodes) {
            size_t sum = 0;
            for (const MeshFile::Node& node : nodes) sum += 1 + node.Vertices.size() + node.Indices.size() + engineSum(node.Children);
            return sum;
        };
        std::function<size_t(const std::vector<PlainMeshNode>&)> plainSum = [&](const auto& nodes) {
            size_t sum = 0;
            for (const PlainMeshNode& node : nodes) sum += 1 + node.vertices.size() + node.indices.size() + plainSum(node.children);
            return sum;
        };
        if (engineSum(file.Nodes) != plainSum(mesh.nodes) || file.Tail.size() != mesh.tail.size()) {
            problem = "the plain mesh reader and the engine's disagree on " + name;
            return false;
        }
    }
    for (const auto& [name, plain] : load.Descriptions) {
        std::vector<uint8_t> bytes;
        RdfDescription description;
        if (!PlainRead("Data/Meshes/" + name, bytes)) PlainRead(StandInFile, bytes);
        RdfFile::Parse(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), description);
        if (description.Sections.size() != plain.Sections.size() || description.Head != plain.Head ||
            description.Description != plain.Description) {
            problem = "the plain description reader and the engine's disagree on " + name;
            return false;
        }
    }
    PlainGrid plain;
    PlainLevel(&plain);
    CPLevel* level = CPLevel::CreateCurrent();
    bool same = level->Load(TestLevelFiles::LevelName, false, false) && CPPhysicScene::Current != nullptr;
    size_t engineEntries = 0;
    if (same) {
        const CPPhysicScene& scene = *CPPhysicScene::Current;
        engineEntries = scene.GridTriangles.size();
        same = engineEntries == plain.Triangles.size() && scene.GridCells.size() + 1 == plain.Starts.size();
        for (size_t i = 0; same && i < scene.GridCells.size(); ++i) {
            const std::span<const int32_t> list = scene.GridCells[i].Triangles;
            same = std::equal(list.begin(), list.end(), plain.Triangles.begin() + plain.Starts[i],
                              plain.Triangles.begin() + plain.Starts[i + 1]);
        }
    }
    delete level;
    if (!same) {
        problem = "the plain grid (" + std::to_string(plain.Triangles.size()) + " entries) and the engine's (" +
                  std::to_string(engineEntries) + ") disagree";
        return false;
    }
    return true;
}

template <class Baseline>
void LoadAgainst(benchmark::State& state, Baseline baseline) {
    LevelFolder folder;
    if (!LoadLevel() || baseline() == 0) {
        state.SkipWithError("the test level does not load");
        return;
    }
    if (std::string problem; !PlainReaderAgrees(problem)) {
        state.SkipWithError(problem.c_str());
        return;
    }
    RunAgainstBaseline(
        state, [] { benchmark::DoNotOptimize(LoadLevel()); }, [&] { benchmark::DoNotOptimize(baseline()); });
}

void BM_LoadTestLevel(benchmark::State& state) { LoadAgainst(state, ReadFiles); }
BENCHMARK(BM_LoadTestLevel)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_LoadTestLevelAgainstPlainLoad(benchmark::State& state) { LoadAgainst(state, PlainLevelLoad); }
BENCHMARK(BM_LoadTestLevelAgainstPlainLoad)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
