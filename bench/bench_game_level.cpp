// Loading the tests' race level (tests/game/TestLevelFiles.h) through CPLevel::Load on a
// headless host, each load ending by deleting the level, as the scripts do between races.
// The device keeps no log of its calls, as in the game program (its state follows them).
// Warm: the resource managers already hold the effects, textures and shared mesh buffers.
//
// Both comparisons are plain code with no engine classes. The first, reported as "x_reads"
// (and "reads_us"), is not a baseline: it reads every file a load reads and parses it, which
// tells how much of a load is reading. The level file by a plain reader of its layout (counts
// and lengths checked, numbers finite) with its records sorted by name; the eleven object
// descriptions (the placed objects, the level's object, the ground, the road, the three cars
// and "wrong.rdf", the stand-in read after a failed open of the cars' missing shadow
// description) by a plain line reader (head value, lower-cased sections and entries, the car
// description named); the meshes they name (the box, the road, the three car bodies) by a plain
// reader of the mesh format (every count checked against the bytes left, names lower-cased,
// vertices, indices, boxes, shape records, children and the named-transform tail); the car
// description "testcar.xml" through TinyXML, every attribute read as a number. Each distinct
// file is read and parsed once per load and its records kept for the load: 18 reads, as the
// engine's load makes (its scene loader keeps what it read for the load).
//
// The baseline ("x_baseline") does a load's work in plain code on the same files: those reads
// and parses; each object's nodes (one per object of its description's mesh: ten boxes, the
// road, three cars) with vertices and indices copied into buffers of their own and the world
// copy the renderer reads, a placed object's moved to its place; per section of each object's
// description its material looked up by effect, textures and type in a table made before (the
// engine's managers are warm), the holey effect's shadow material, the "_fire" texture beside
// the first one looked up among the texture folder's names (listed again when the folder
// changes: one stat per load) and a static node's shared buffers found by name; the road's
// triangles sorted into the same 4 m grid with its margin by the engine's rule (a triangle in
// every cell it touches or overlaps, edges included; the lists in one flat array) with each
// entry's shared-neighbour marks; the nodes' boxes put in a binary tree of median splits; the
// simulator's room for its capacities taken as it takes it (each pool a block with its free
// list linked, the elements built only when taken; the broad phase's pair slots cleared); a body per object built from a physics
// mesh with a geometry per shape record and its bounds; per car its record of the
// description's values, a sensor line per wheel, a controller and the damage regions (the
// body's vertices grouped and the groups gathered into boxed regions); the three paths (arc
// lengths from 256 chords, 10.5 m pieces with their lines and display vertices) with the
// pieces' ends and centres put on the road through the plain grid.
//
// Left out, each small: the tree copy each car's body is made into (the engine builds a tree
// and copies it into the car; the plain load builds the car's nodes once), the copies of the
// car description the cars keep (one parse kept for the load), the camera and light set-up, the
// command texts the player's car sends to its script, and the objects' scripts and sprites (the
// test level has none).
//
// Checked once, outside the timing: the plain readers find what the engine's find; the plain
// grid lists the same triangles in the same cells as the engine's after a load; the paths have
// as many pieces with the same ends, heights and headings, bit for bit; the simulator has as
// many bodies, geometries and sensors, and the cars as many damage regions.
#include "BaselineRatio.h"

#include "Render/CPRenderObject.h"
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
#include "physics/RbSimulator.h"
#include "game/CPPhysicWorld.h"
#include "game/CPSpline.h"
#include "scene/CPGameObject.h"
#include "scene/CPPhysicScene.h"
#include "scene/RdfFile.h"
#include "host/Host.h"
#include "platform/d3d9/D3D9Device.h"
#include "platform/files/HostFiles.h"
#include "tests/TempFolder.h"
#include "tests/game/TestLevelFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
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
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

class LevelFolder {
public:
    LevelFolder() {
        // Loads and deletes follow each other with nothing in between, so whether the heap's
        // top is handed back to the system after each (and faulted in again by the next load,
        // the engine's and the plain one alike) hung on where unrelated allocations landed:
        // a few lines changed anywhere flipped every iteration of both sides to three times
        // its time. The top is kept, and large blocks come from the heap, as in a game that
        // runs on after its load.
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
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

// The car description's values: every attribute of every element read as a number, as the
// car's reader takes its values (each car reads them from the document into its own record).
size_t PlainCarValues(const TiXmlDocument& document, std::vector<float>* out) {
    size_t values = 0;
    std::vector<const TiXmlElement*> pending;
    for (const TiXmlElement* e = document.FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) pending.push_back(e);
    while (!pending.empty()) {
        const TiXmlElement* element = pending.back();
        pending.pop_back();
        for (const TiXmlAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next()) {
            double value = 0.0;
            if (a->QueryDoubleValue(&value) == TIXML_SUCCESS) {
                ++values;
                if (out != nullptr) out->push_back(static_cast<float>(value));
            }
        }
        for (const TiXmlElement* e = element->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) pending.push_back(e);
    }
    return values + 1;
}

// The car description through TinyXML, kept for the load.
size_t PlainParseCar(const std::vector<uint8_t>& bytes, TiXmlDocument& document) {
    std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    document.Parse(text.c_str());
    if (document.Error()) return 0;
    return PlainCarValues(document, nullptr);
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

// The level file's records by a plain reader of its layout (every count and length checked
// against the bytes left, every number finite), sorted by name as the level uses them.
struct PlainLevelObject {
    std::string Name;
    float Values[10] = {};  // position, quaternion as stored, scale
};

struct PlainPathRecord {
    std::string Name;
    bool Closed = false;
    std::vector<std::array<float, 12>> Segments;  // start, end, first control, second control
};

struct PlainLevelRecords {
    std::vector<PlainLevelObject> Objects;
    std::vector<PlainPathRecord> Paths;
    std::vector<std::pair<size_t, std::string>> Placed;   // object, its file
    std::vector<std::pair<size_t, std::string>> Beacons;  // object, its file
    std::vector<size_t> Cars;
    size_t Player = std::numeric_limits<size_t>::max();
    std::vector<std::pair<std::string, size_t>> Sources;
    int Centre = -1, Left = -1, Right = -1;
    float LeftPost[3] = {}, RightPost[3] = {};
};

class PlainLevelReader {
public:
    PlainLevelReader(const std::vector<uint8_t>& bytes) : p(bytes.data()), end(bytes.data() + bytes.size()) {}

    bool Read(PlainLevelRecords& out) {
        uint32_t cameras = 0, objects = 0, paths = 0;
        if (!Skip(16) || !U32(cameras)) return false;
        if (cameras > 0 && (!Skip(52) || static_cast<uint64_t>(cameras - 1) * 28 > Left() || !Skip((cameras - 1) * 28ull))) {
            return false;
        }
        if (!U32(objects) || static_cast<uint64_t>(objects) * 44 > Left()) return false;
        out.Objects.resize(objects);
        for (PlainLevelObject& object : out.Objects) {
            if (!Text(object.Name) || !Floats(object.Values, 10)) return false;
        }
        if (!U32(paths) || static_cast<uint64_t>(paths) * 12 > Left()) return false;
        out.Paths.resize(paths);
        for (PlainPathRecord& path : out.Paths) {
            uint32_t closed = 0, segments = 0;
            if (!Text(path.Name) || !U32(closed) || !U32(segments) || static_cast<uint64_t>(segments) * 48 > Left()) {
                return false;
            }
            path.Closed = closed != 0;
            path.Segments.resize(segments);
            for (auto& segment : path.Segments) {
                if (!Floats(segment.data(), 12)) return false;
            }
        }
        return true;
    }

private:
    size_t Left() const { return static_cast<size_t>(end - p); }
    bool Skip(uint64_t n) {
        if (Left() < n) return false;
        p += n;
        return true;
    }
    bool U32(uint32_t& value) {
        if (Left() < 4) return false;
        std::memcpy(&value, p, 4);
        p += 4;
        return true;
    }
    bool Floats(float* out, size_t n) {
        if (Left() < n * 4) return false;
        std::memcpy(out, p, n * 4);
        p += n * 4;
        for (size_t i = 0; i < n; ++i) {
            if (!std::isfinite(out[i])) return false;
        }
        return true;
    }
    bool Text(std::string& out) {
        uint32_t length = 0;
        if (!U32(length) || Left() < length) return false;
        out.assign(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), length));
        p += length;
        return true;
    }

    const uint8_t* p;
    const uint8_t* end;
};

std::string_view WithoutDigits(std::string_view name) {
    while (!name.empty() && name.back() >= '0' && name.back() <= '9') name.remove_suffix(1);
    return name;
}

bool PlainParseLevel(const std::vector<uint8_t>& bytes, PlainLevelRecords& out) {
    if (!PlainLevelReader(bytes).Read(out)) return false;
    for (size_t i = 0; i < out.Objects.size(); ++i) {
        const std::string& name = out.Objects[i].Name;
        const std::string_view base = WithoutDigits(name);
        if (base == "player") {
            out.Player = i;
        } else if (base.starts_with("enemy")) {
            out.Cars.push_back(i);
        } else if (base.starts_with("chk")) {
            size_t k = std::min<size_t>(3, base.size());
            while (k < base.size() && ((base[k] >= '0' && base[k] <= '9') || base[k] == '-')) ++k;
            if (k < base.size()) ++k;  // the separator
            out.Beacons.emplace_back(i, std::string(base.substr(k)) + ".rdf");
        } else if (base.starts_with("src")) {
            out.Sources.emplace_back(base.size() > 4 ? std::string(base.substr(4)) : std::string(), i);
        } else {
            std::string file(base.starts_with("che") ? WithoutDigits(std::string_view(name).substr(0, name.find(','))) : base);
            file += ".rdf";
            if (file == "stolb_start_left.rdf" || file == "stolb_start_right.rdf") {
                std::memcpy(file == "stolb_start_left.rdf" ? out.LeftPost : out.RightPost, out.Objects[i].Values, 12);
            } else if (file != ".rdf") {
                out.Placed.emplace_back(i, std::move(file));
            }
        }
    }
    for (size_t i = 0; i < out.Paths.size(); ++i) {
        const std::string& name = out.Paths[i].Name;
        if (name == "c_path") out.Centre = static_cast<int>(i);
        if (name == "left") out.Left = static_cast<int>(i);
        if (name == "right") out.Right = static_cast<int>(i);
    }
    return out.Centre >= 0 && (out.Cars.empty() || (out.Left >= 0 && out.Right >= 0));
}

// One load's files: each distinct file read and parsed once and its records kept for the load
// (the engine reads some again for every object that names them).
struct PlainLoad {
    std::vector<uint8_t> Level;
    PlainLevelRecords Records;
    std::vector<std::pair<std::string, PlainDescription>> Descriptions;  // ObjectFiles' order
    std::vector<std::pair<std::string, PlainMesh>> Meshes;
    std::vector<std::string> Cars;  // car descriptions read
    std::vector<std::unique_ptr<TiXmlDocument>> CarDocuments;  // Cars' order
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
    if (!PlainRead(LevelFile, load.Level) || !PlainParseLevel(load.Level, load.Records)) return false;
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
            load.CarDocuments.push_back(std::make_unique<TiXmlDocument>());
            load.CarValues += PlainParseCar(bytes, *load.CarDocuments.back());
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
    // Per entry: which of the cell's eight neighbours list the same triangle (bit
    // (dx + 1) * 3 + dy + 1), or Far when the triangle lies in more than four cells or in
    // cells more than one step apart.
    std::vector<uint16_t> Shared;
    static constexpr uint16_t Far = 0x200;
    float OriginX = 0.0f, OriginY = 0.0f;
    int Width = 0, Height = 0;
};

size_t BuildGrid(const PlainNode& road, PlainGrid& grid) {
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
    std::vector<uint16_t> shared;
    shared.reserve(road.Indices.size() * 2);
    for (size_t t = 0; t + 2 < road.Indices.size(); t += 3) {
        const size_t first = pairs.size();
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
        // The triangle's neighbour marks.
        const size_t end = pairs.size();
        bool far = end - first > 4;
        shared.resize(end, 0);
        for (size_t a = first; a < end && !far; ++a) {
            const int ax = static_cast<int>(pairs[a].first) / height, ay = static_cast<int>(pairs[a].first) % height;
            for (size_t b = first; b < end; ++b) {
                const int dx = static_cast<int>(pairs[b].first) / height - ax;
                const int dy = static_cast<int>(pairs[b].first) % height - ay;
                if (dx < -1 || dx > 1 || dy < -1 || dy > 1) {
                    far = true;
                    break;
                }
                if (b != a) shared[a] = static_cast<uint16_t>(shared[a] | (1u << ((dx + 1) * 3 + dy + 1)));
            }
        }
        if (far) std::fill(shared.begin() + static_cast<std::ptrdiff_t>(first), shared.end(), PlainGrid::Far);
    }
    std::vector<uint32_t> starts(static_cast<size_t>(width) * static_cast<size_t>(height) + 1, 0);
    for (const auto& pair : pairs) {
        ++starts[pair.first + 1];
    }
    for (size_t i = 1; i < starts.size(); ++i) {
        starts[i] += starts[i - 1];
    }
    std::vector<int32_t> triangles(pairs.size());
    std::vector<uint16_t> marks(pairs.size());
    std::vector<uint32_t> filled(starts.begin(), starts.end() - 1);
    for (size_t i = 0; i < pairs.size(); ++i) {
        const uint32_t slot = filled[pairs[i].first]++;
        triangles[slot] = pairs[i].second;
        marks[slot] = shared[i];
    }
    benchmark::DoNotOptimize(triangles.data());
    const size_t entries = triangles.size();
    grid = PlainGrid{std::move(starts), std::move(triangles), std::move(marks), originX, originY, width, height};
    return entries;
}

// The road's height under (x, y): the plane of the triangle of the point's cell covering it
// (edges shared, the nearest plane to z = 0 when several do), else the nearest vertex of the
// cell's triangles.
float PlainHeight(const PlainGrid& grid, const PlainNode& road, float x, float y) {
    auto cell = [](float offset, int count) {
        const float c = std::trunc(offset * 0.25f);
        return !(c >= 0.0f) ? 0 : static_cast<int>(std::min(c, static_cast<float>(std::max(count - 1, 0))));
    };
    const size_t index = static_cast<size_t>(cell(x - grid.OriginX, grid.Width)) * static_cast<size_t>(grid.Height) +
                         static_cast<size_t>(cell(y - grid.OriginY, grid.Height));
    bool covered = false;
    float height = 0.0f, nearest = std::numeric_limits<float>::infinity();
    for (uint32_t e = grid.Starts[index]; e < grid.Starts[index + 1]; ++e) {
        const size_t t = static_cast<size_t>(grid.Triangles[e]) * 3;
        const PlainVertex& a = road.Vertices[road.Indices[t]];
        const PlainVertex& b = road.Vertices[road.Indices[t + 1]];
        const PlainVertex& c = road.Vertices[road.Indices[t + 2]];
        const float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        if (std::fabs(area) < 1e-12f) continue;
        const float wb = ((x - a.x) * (c.y - a.y) - (y - a.y) * (c.x - a.x)) / area;
        const float wc = ((b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x)) / area;
        const float wa = 1.0f - wb - wc;
        if (wa < -1e-5f || wb < -1e-5f || wc < -1e-5f) continue;
        const float z = wa * a.z + wb * b.z + wc * c.z;
        if (!covered || std::fabs(z) < nearest) {
            covered = true;
            nearest = std::fabs(z);
            height = z;
        }
    }
    if (covered) return height;
    float best = std::numeric_limits<float>::max();
    for (uint32_t e = grid.Starts[index]; e < grid.Starts[index + 1]; ++e) {
        for (size_t k = 0; k < 3; ++k) {
            const PlainVertex& v = road.Vertices[road.Indices[static_cast<size_t>(grid.Triangles[e]) * 3 + k]];
            const float d = std::sqrt((v.x - x) * (v.x - x) + (v.y - y) * (v.y - y) + v.z * v.z);
            if (d < best) {
                best = d;
                height = v.z;
            }
        }
    }
    return height;
}

// A path as the race uses it: each segment's length from 256 chords of its curve, then pieces
// of 10.5 m along the whole (a closed path wraps), each with its ground line (normal, offset,
// heading, bounds, centre), three display vertices and indices, ends and centre on the road.
struct PlainLine {
    float Start[3], End[3], Centre[3];
    float Normal[2], Offset, Heading, Min[2], Max[2];
};

struct PlainPath {
    std::vector<std::array<float, 13>> Segments;  // P0..P3, length
    float Total = 0.0f;
    std::vector<PlainLine> Lines;
    std::vector<PlainVertex> Vertices;
    std::vector<uint16_t> Indices;
};

double Bezier(double p0, double p1, double p2, double p3, double t) {
    const double u = 1.0 - t;
    return u * u * u * p0 + 3.0 * t * u * u * p1 + 3.0 * t * t * u * p2 + t * t * t * p3;
}

// The point at arc length s (false off an open path's end).
bool PathPoint(const PlainPath& path, bool closed, float s, float (&point)[3]) {
    if (path.Segments.empty() || !(s <= path.Total || closed)) return false;
    s = std::max(s, 0.0f);
    if (s > path.Total) {
        s = std::fmod(s, path.Total);
        if (s == 0.0f) s = path.Total;
    }
    for (size_t i = 0; i < path.Segments.size(); ++i) {
        const std::array<float, 13>& g = path.Segments[i];
        if (s <= g[12] || i + 1 == path.Segments.size()) {
            const float t = std::min(s, g[12]) / g[12];
            const float t2 = t * t, t3 = t2 * t;
            const float a = 1.0f - 3.0f * t + 3.0f * t2 - t3;
            const float b = 3.0f * t - 6.0f * t2 + 3.0f * t3;
            const float c = 3.0f * t2 - 3.0f * t3;
            for (int k = 0; k < 3; ++k) point[k] = a * g[k] + b * g[3 + k] + c * g[6 + k] + t3 * g[9 + k];
            return true;
        }
        s -= g[12];
    }
    return false;
}

bool BuildPath(const PlainPathRecord& record, PlainPath& path) {
    constexpr float LineLength = 10.5f;
    for (const std::array<float, 12>& stored : record.Segments) {
        // Stored start, end, controls; the curve runs start, controls, end.
        std::array<float, 13> g = {stored[0], stored[1], stored[2], stored[6], stored[7], stored[8],
                                   stored[9], stored[10], stored[11], stored[3], stored[4], stored[5], 0.0f};
        double length = 0.0, px = g[0], py = g[1], pz = g[2];
        for (int i = 1; i <= 256; ++i) {
            const double t = static_cast<double>(i) / 256;
            const double x = Bezier(g[0], g[3], g[6], g[9], t);
            const double y = Bezier(g[1], g[4], g[7], g[10], t);
            const double z = Bezier(g[2], g[5], g[8], g[11], t);
            length += std::sqrt((x - px) * (x - px) + (y - py) * (y - py) + (z - pz) * (z - pz));
            px = x;
            py = y;
            pz = z;
        }
        g[12] = static_cast<float>(length);
        if (!std::isfinite(g[12])) return false;
        if (g[12] < 1e-4f) continue;
        path.Segments.push_back(g);
        path.Total += g[12];
    }
    const double pieces = std::ceil(static_cast<double>(path.Total) / LineLength);
    if (path.Segments.empty() || !std::isfinite(path.Total) || pieces > 65535 / 3) return false;
    path.Lines.reserve(static_cast<size_t>(pieces) + 1);
    path.Vertices.reserve(3 * (static_cast<size_t>(pieces) + 1));
    path.Indices.reserve(3 * (static_cast<size_t>(pieces) + 1));
    float previous[3] = {path.Segments.front()[0], path.Segments.front()[1], path.Segments.front()[2]};
    for (size_t i = 0;; ++i) {
        const float s = static_cast<float>(i) * LineLength;
        float start[3], end[3];
        if (PathPoint(path, record.Closed, s, start)) std::memcpy(previous, start, 12);
        std::memcpy(start, previous, 12);
        if (PathPoint(path, record.Closed, s + LineLength, end)) std::memcpy(previous, end, 12);
        std::memcpy(end, previous, 12);
        if (start[0] != end[0] || start[1] != end[1]) {
            PlainLine line{};
            std::memcpy(line.Start, start, 12);
            std::memcpy(line.End, end, 12);
            float dx = end[0] - start[0], dy = end[1] - start[1];
            const float length = std::sqrt(dx * dx + dy * dy);
            if (length > 0.0f) {
                dx /= length;
                dy /= length;
            }
            line.Normal[0] = dy;
            line.Normal[1] = -dx;
            line.Offset = dx * start[1] - dy * start[0];
            const float angle = std::acos(std::clamp(dx, -1.0f, 1.0f));
            line.Heading = (dy > 0.0f ? angle : -angle) + 3.141592654f;
            for (int k = 0; k < 2; ++k) {
                line.Min[k] = std::min(start[k], end[k]);
                line.Max[k] = std::max(start[k], end[k]);
                line.Centre[k] = (line.Min[k] + line.Max[k]) * 0.5f;
            }
            line.Centre[2] = 0.0f;
            const auto first = static_cast<uint16_t>(path.Vertices.size());
            for (const float* q : {start, end, end}) {
                PlainVertex vertex{};
                vertex.x = q[0];
                vertex.y = q[1];
                vertex.z = q[2];
                vertex.diffuse = 0xFFFFFFFFu;
                path.Vertices.push_back(vertex);
            }
            for (uint16_t k = 0; k < 3; ++k) path.Indices.push_back(static_cast<uint16_t>(first + k));
            path.Lines.push_back(line);
        }
        if (static_cast<float>(i + 1) * LineLength >= path.Total) break;
    }
    return !path.Lines.empty();
}

// The pieces' centres and ends put on the road (a piece's start is the end before it).
void SnapPath(PlainPath& path, const PlainGrid& grid, const PlainNode& road) {
    float lastEnd[2] = {0.0f, 0.0f}, lastHeight = 0.0f;
    bool known = false;
    for (PlainLine& line : path.Lines) {
        line.Centre[2] = PlainHeight(grid, road, line.Centre[0], line.Centre[1]);
        line.Start[2] = known && line.Start[0] == lastEnd[0] && line.Start[1] == lastEnd[1]
                            ? lastHeight
                            : PlainHeight(grid, road, line.Start[0], line.Start[1]);
        lastEnd[0] = line.End[0];
        lastEnd[1] = line.End[1];
        lastHeight = PlainHeight(grid, road, line.End[0], line.End[1]);
        line.End[2] = lastHeight;
        known = true;
    }
}

// The simulator's room for the game's capacities, as it takes it: each pool one block of its
// elements and links, the links made into a free list (the elements are built when taken);
// the broad phase's records, pairs, three axes of endpoints, new-body list and sorting room,
// and its pair slots (a power of two over twice the pairs) cleared. The blocks are freed when
// the level goes.
struct PlainLink {
    int32_t Next, Prev;
    uint8_t InUse;
};

struct PlainSimulatorRoom {
    std::vector<void*> Blocks;
    PlainSimulatorRoom() = default;
    PlainSimulatorRoom(const PlainSimulatorRoom&) = delete;
    PlainSimulatorRoom& operator=(const PlainSimulatorRoom&) = delete;
    ~PlainSimulatorRoom() {
        for (void* block : Blocks) std::free(block);
    }

    bool Pool(size_t elementSize, int32_t count) {
        const size_t elements = (static_cast<size_t>(count) * elementSize + alignof(PlainLink) - 1) / alignof(PlainLink) *
                                alignof(PlainLink);
        void* block = std::malloc(elements + static_cast<size_t>(count) * sizeof(PlainLink) + 16);
        if (block == nullptr) return false;
        Blocks.push_back(block);
        const uintptr_t aligned = (reinterpret_cast<uintptr_t>(block) + 15) / 16 * 16;
        auto* links = reinterpret_cast<PlainLink*>(aligned + elements);
        for (int32_t i = 0; i < count; ++i) links[i] = PlainLink{i + 1 < count ? i + 1 : -1, i - 1, 0};
        return true;
    }
    void* Block(size_t size) {
        void* block = std::malloc(size);
        if (block != nullptr) Blocks.push_back(block);
        return block;
    }
};

size_t AllocateSimulator(PlainSimulatorRoom& room) {
    constexpr int32_t Rigid = 500, Kinematic = 1000, Particles = 500, Pairs = 1500;
    constexpr int32_t Bodies = Rigid + Kinematic + Particles;
    bool ok = room.Pool(sizeof(RbRigidBody), Rigid) && room.Pool(sizeof(RbKinematicBody), Kinematic) &&
              room.Pool(sizeof(RbRigidBody), Particles) && room.Pool(sizeof(RbBroadPhaseRecord), Bodies) &&
              room.Pool(sizeof(RbPairRecord), Pairs) && room.Block(sizeof(RbNewBody) * Bodies) != nullptr;
    for (int axis = 0; axis < 3 && ok; ++axis) ok = room.Pool(sizeof(RbEndpoint), 2 * Bodies);
    ok = ok && room.Block(sizeof(void*) * (2 * Bodies + 1)) != nullptr;
    size_t slots = 2;
    while (slots < 2 * static_cast<size_t>(Pairs)) slots *= 2;
    void* pairSlots = ok ? room.Block(sizeof(void*) * slots) : nullptr;
    if (pairSlots == nullptr) return 0;
    std::memset(pairSlots, 0, sizeof(void*) * slots);
    ok = room.Pool(sizeof(RbConstraintGroup), 150) && room.Pool(sizeof(RbController), 50) &&
         room.Pool(sizeof(RbSensor), 1000) && room.Pool(sizeof(RbGeometry), 5000);
    benchmark::DoNotOptimize(room.Blocks.data());
    return ok ? room.Blocks.size() : 0;
}

// The simulator's records of the level's bodies: one body per object built from a physics
// mesh (kinematic for a negative mass), a geometry per box or cylinder record of its root
// (rotation of the conjugated, normalised quaternion, offset, sizes, material) with the body's
// bounds over them; a car's body also gets a sensor line per wheel and a controller.
struct PlainGeometry {
    float Rotation[9], Offset[3], Size[3];
    int32_t Kind, Material;
};

struct PlainBody {
    float Position[3], Orientation[4], Lower[3], Upper[3];
    bool Kinematic;
    size_t FirstGeometry, Geometries;
};

struct PlainSensor {
    float Start[3], Direction[3];
};

struct PlainSimulator {
    std::vector<PlainBody> Bodies;
    std::vector<PlainGeometry> Geometries;
    std::vector<PlainSensor> Sensors;
    size_t Controllers = 0;
};

void AddBody(PlainSimulator& simulator, const PlainMesh& mesh, const float* position, const float* orientation) {
    if (mesh.nodes.empty()) return;
    const PlainMeshNode& root = mesh.nodes.front();
    float mass = 0.0f;
    std::memcpy(&mass, &root.body[12], 4);
    PlainBody body{};
    std::memcpy(body.Position, position, 12);
    std::memcpy(body.Orientation, orientation, 16);
    body.Kinematic = mass < 0.0f;
    body.FirstGeometry = simulator.Geometries.size();
    for (int k = 0; k < 3; ++k) {
        body.Lower[k] = std::numeric_limits<float>::max();
        body.Upper[k] = -body.Lower[k];
    }
    for (const std::array<float, 13>& shape : root.shapes) {
        int32_t kind = 0;
        std::memcpy(&kind, &shape[0], 4);
        PlainGeometry geometry{};
        geometry.Kind = kind;
        geometry.Material = 1;
        if (kind == 0 || kind == 1) {
            float x = -shape[7], y = -shape[8], z = -shape[9], w = shape[10];
            const float length = std::sqrt(x * x + y * y + z * z + w * w);
            if (length > 0.0f && std::isfinite(length)) {
                x /= length, y /= length, z /= length, w /= length;
            } else {
                x = y = z = 0.0f, w = 1.0f;
            }
            const float r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
                                2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
                                2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y)};
            std::memcpy(geometry.Rotation, r, sizeof(r));
            std::memcpy(geometry.Offset, &shape[4], 12);
            if (kind == 0) {
                geometry.Size[0] = shape[1], geometry.Size[1] = shape[2], geometry.Size[2] = shape[3];
            } else {
                geometry.Size[0] = geometry.Size[2] = shape[11], geometry.Size[1] = shape[2];
            }
            // Bounds of the box in body space: |R| times the half sizes about the offset.
            for (int k = 0; k < 3; ++k) {
                const float reach = 0.5f * (std::fabs(r[k]) * geometry.Size[0] + std::fabs(r[3 + k]) * geometry.Size[1] +
                                            std::fabs(r[6 + k]) * geometry.Size[2]);
                body.Lower[k] = std::min(body.Lower[k], geometry.Offset[k] - reach);
                body.Upper[k] = std::max(body.Upper[k], geometry.Offset[k] + reach);
            }
        }
        simulator.Geometries.push_back(geometry);
    }
    body.Geometries = simulator.Geometries.size() - body.FirstGeometry;
    simulator.Bodies.push_back(body);
}

// The car on its body: its own record of the description's values, a sensor line down from
// each wheel "w0".."w3" (found by name among the root's children) and a controller.
size_t AddCar(PlainSimulator& simulator, const PlainMesh& mesh, const TiXmlDocument& description) {
    std::vector<float> values;
    PlainCarValues(description, &values);
    benchmark::DoNotOptimize(values.data());
    if (mesh.nodes.empty()) return values.size();
    for (int i = 0; i < 4; ++i) {
        const std::string wheel = "w" + std::to_string(i);
        for (const PlainMeshNode& child : mesh.nodes.front().children) {
            if (child.name != wheel) continue;
            const float side = i % 2 == 0 ? 1.0f : -1.0f;
            simulator.Sensors.push_back(PlainSensor{{child.placement[0] - side * 0.5f, child.placement[1], 0.0f}, {0.0f, 0.0f, -1.0f}});
            break;
        }
    }
    ++simulator.Controllers;
    return values.size();
}

// The car's damage regions: the body's vertices (its root mesh listed twice, as the root is
// both the model's mesh and a body part; wheels left out) made white, gathered into groups of
// points within 0.1 of a group's first one and the groups into regions within 0.3, each region
// with its box (a default one for a small region). Clusters in order: the first point not taken
// starts one, every later point not taken nearer than the limit to it joins. A car body has a
// few dozen vertices, so the pairwise search is the quickest; the lists are flat (members in
// order, each cluster's start).
using PlainPoint = std::array<float, 3>;

struct PlainClusters {
    std::vector<uint32_t> Members;
    std::vector<uint32_t> Starts;  // one more at the end
};

void PlainCluster(const std::vector<PlainPoint>& points, float limit, PlainClusters& out) {
    std::vector<uint8_t> taken(points.size(), 0);
    out.Members.clear();
    out.Starts.clear();
    for (uint32_t i = 0; i < points.size(); ++i) {
        if (taken[i] != 0) continue;
        out.Starts.push_back(static_cast<uint32_t>(out.Members.size()));
        out.Members.push_back(i);
        for (uint32_t j = i + 1; j < points.size(); ++j) {
            const float x = points[j][0] - points[i][0], y = points[j][1] - points[i][1], z = points[j][2] - points[i][2];
            if (taken[j] == 0 && std::sqrt(x * x + y * y + z * z) < limit) {
                taken[j] = 1;
                out.Members.push_back(j);
            }
        }
    }
    out.Starts.push_back(static_cast<uint32_t>(out.Members.size()));
}

struct PlainRegion {
    uint32_t FirstGroup, Groups;  // into the model's regrouped group list
    PlainPoint Centre, Half;
};

size_t PlainDamageModel(std::vector<PlainNode>& nodes, size_t root, size_t end, const PlainMesh& mesh) {
    std::vector<std::pair<uint32_t, uint32_t>> refs;  // node, vertex
    std::vector<PlainPoint> positions;
    auto add = [&](size_t node) {
        for (uint32_t i = 0; i < nodes[node].Vertices.size(); ++i) {
            PlainVertex& v = nodes[node].Vertices[i];
            v.diffuse = 0xFFFFFFFFu;
            refs.emplace_back(static_cast<uint32_t>(node), i);
            positions.push_back({v.x, v.y, v.z});
        }
    };
    add(root);
    // The tree's nodes lie in CollectNodes' order: the root, then its children depth first.
    static const std::array<std::string_view, 8> Wheels = {"w0", "w0d", "w1", "w1d", "w2", "w2d", "w3", "w3d"};
    size_t next = root;
    auto walk = [&](const PlainMeshNode& node, auto& self) -> void {
        if (next < end && std::find(Wheels.begin(), Wheels.end(), node.name) == Wheels.end()) add(next);
        ++next;
        for (const PlainMeshNode& child : node.children) self(child, self);
    };
    walk(mesh.nodes.front(), walk);
    PlainClusters groups, regions;
    PlainCluster(positions, 0.1f, groups);
    std::vector<PlainPoint> groupPositions(groups.Starts.size() - 1);
    for (size_t g = 0; g + 1 < groups.Starts.size(); ++g) groupPositions[g] = positions[groups.Members[groups.Starts[g]]];
    PlainCluster(groupPositions, 0.3f, regions);
    // The groups' references in region order, each region's run of groups.
    std::vector<std::pair<uint32_t, uint32_t>> members;
    std::vector<uint32_t> groupStarts;
    members.reserve(refs.size());
    groupStarts.reserve(groupPositions.size() + 1);
    std::vector<PlainRegion> out;
    out.reserve(regions.Starts.size() - 1);
    for (size_t r = 0; r + 1 < regions.Starts.size(); ++r) {
        PlainRegion region{static_cast<uint32_t>(groupStarts.size()), regions.Starts[r + 1] - regions.Starts[r], {}, {}};
        PlainPoint low = groupPositions[regions.Members[regions.Starts[r]]], high = low;
        for (uint32_t k = regions.Starts[r]; k < regions.Starts[r + 1]; ++k) {
            const uint32_t g = regions.Members[k];
            for (size_t c = 0; c < 3; ++c) {
                low[c] = std::min(low[c], groupPositions[g][c]);
                high[c] = std::max(high[c], groupPositions[g][c]);
            }
            groupStarts.push_back(static_cast<uint32_t>(members.size()));
            for (uint32_t m = groups.Starts[g]; m < groups.Starts[g + 1]; ++m) members.push_back(refs[groups.Members[m]]);
        }
        const float dx = high[0] - low[0], dy = high[1] - low[1], dz = high[2] - low[2];
        if (low == high || std::sqrt(dx * dx + dy * dy + dz * dz) < 0.4f) {
            region.Centre = low;
            region.Half = {0.3f, 0.3f, 0.3f};
        } else {
            region.Half = {dx / 2, dy / 2, dz / 2};
            region.Centre = {low[0] + region.Half[0], low[1] + region.Half[1], low[2] + region.Half[2]};
        }
        out.push_back(region);
    }
    groupStarts.push_back(static_cast<uint32_t>(members.size()));
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(members.data());
    return out.size();
}

// What a load's material set-up asks for, in plain code: per section of an object's
// description (per object built), its effect, textures and type (the object's type base
// added) looked up in a table of materials made before (the engine's manager is warm too),
// the holey effect's shadow material, whether a "_fire" texture lies beside the first one
// (the textures folder's names kept, looked at again when the folder changes: one stat per
// load) and a static mesh node's shared buffers found by name.
struct PlainMaterials {
    std::unordered_map<std::string, size_t> Table;
    std::unordered_map<std::string, size_t> MeshBuffers;
    std::unordered_set<std::string> Textures;
    timespec FolderTime{};
};

PlainMaterials& Materials() {
    static PlainMaterials materials;
    return materials;
}

void LookAtTextures(PlainMaterials& materials) {
    struct stat info {};
    if (stat("Data/Textures", &info) != 0) return;
    if (info.st_mtim.tv_sec == materials.FolderTime.tv_sec && info.st_mtim.tv_nsec == materials.FolderTime.tv_nsec &&
        !materials.Textures.empty()) {
        return;
    }
    materials.FolderTime = info.st_mtim;
    materials.Textures.clear();
    if (DIR* folder = opendir("Data/Textures")) {
        while (const dirent* entry = readdir(folder)) materials.Textures.insert(LowerText(entry->d_name));
        closedir(folder);
    }
}

size_t MaterialFor(PlainMaterials& materials, const std::string& key) {
    return materials.Table.try_emplace(key, materials.Table.size()).first->second;
}

size_t SetUpMaterials(PlainMaterials& materials, const PlainDescription& description, int typeBase) {
    size_t found = 0;
    std::string key;
    for (const auto& [node, entries] : description.Sections) {
        auto value = [&entries](std::string_view name) -> const std::string* {
            for (const auto& [k, v] : entries) {
                if (k == name) return &v;
            }
            return nullptr;
        };
        const std::string* effect = value("effectfile");
        const std::string* first = value("texturefile1");
        key.assign(effect != nullptr ? *effect : std::string());
        key += '|';
        if (first != nullptr) key += *first;
        for (const char* more : {"texturefile2", "texturefile3", "texturefile4"}) {
            if (const std::string* texture = value(more)) {
                key += '|';
                key += *texture;
            }
        }
        const std::string* type = value("type");
        key += '#';
        key += std::to_string((type != nullptr ? std::atoi(type->c_str()) : 0) + typeBase);
        found += MaterialFor(materials, key);
        if (effect != nullptr && *effect == "holey.fx") found += MaterialFor(materials, "holey_shadow.fx" + key);
        const std::string texture = first != nullptr ? *first : std::string();
        found += materials.Textures.count(texture.substr(0, texture.find('.')) + "_fire.tga");
        if (value("vertexeffect") == nullptr) {
            found += materials.MeshBuffers.try_emplace(description.Head + node, materials.MeshBuffers.size()).first->second;
        }
    }
    return found;
}

// Each placed object's nodes moved to its place: the world copy's positions and normals by
// its scale, its turn (the stored quaternion conjugated) and its position.
void PlaceNodes(std::vector<PlainNode>& nodes, size_t first, size_t end, const float* values) {
    const float x = -values[3], y = -values[4], z = -values[5], w = values[6];
    const float r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
                        2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
                        2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y)};
    for (size_t i = first; i < end; ++i) {
        for (PlainVertex& v : nodes[i].WorldVertices) {
            const float p[3] = {v.x * values[7], v.y * values[8], v.z * values[9]};
            const float n[3] = {v.nx, v.ny, v.nz};
            v.x = p[0] * r[0] + p[1] * r[3] + p[2] * r[6] + values[0];
            v.y = p[0] * r[1] + p[1] * r[4] + p[2] * r[7] + values[1];
            v.z = p[0] * r[2] + p[1] * r[5] + p[2] * r[8] + values[2];
            v.nx = n[0] * r[0] + n[1] * r[3] + n[2] * r[6];
            v.ny = n[0] * r[1] + n[1] * r[4] + n[2] * r[7];
            v.nz = n[0] * r[2] + n[1] * r[5] + n[2] * r[8];
        }
    }
}

// What the plain level keeps for the check.
struct PlainKept {
    PlainGrid Grid;
    std::vector<PlainPath> Paths;  // centre, left, right
    size_t Bodies = 0, Geometries = 0, Sensors = 0;
    size_t DamageRegions = 0;
};

// The type base of each of ObjectFiles' objects' materials.
constexpr int TypeBases[] = {20, 20, 20, 20, 0, 17, 19, 20, 20, 20, 20};

// The plain level: the load's files and records, the nodes of every object (one copy per
// object of its description's mesh, placed objects moved to their places), their materials,
// the road's grid, the paths on the road, the box tree, the simulator's blocks, the bodies
// and the cars.
size_t PlainLevel(PlainKept& kept) {
    PlainLoad load;
    if (!ReadLoad(load)) return 0;
    PlainMaterials& materials = Materials();
    LookAtTextures(materials);
    std::vector<PlainNode> nodes;
    size_t roadNode = std::numeric_limits<size_t>::max();
    size_t found = 0;
    size_t placed = 0;
    PlainSimulatorRoom room;  // the simulator is made with the road, its room kept to the end
    PlainSimulator simulator;
    static const float Origin[7] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    const float* const Identity = Origin + 3;
    size_t carValues = 0;
    size_t cars = 0;
    for (size_t i = 0; i < load.Descriptions.size(); ++i) {
        const PlainDescription& description = load.Descriptions[i].second;
        const PlainMesh* mesh = FindMesh(load, description.Head);
        const bool physics = description.Head.ends_with(".p3d");
        for (int k = 0; k < ObjectFiles()[i].second; ++k) {
            if (load.Descriptions[i].first.starts_with("road")) roadNode = nodes.size();
            const size_t first = nodes.size();
            CollectNodes(mesh->nodes, nodes);
            found += SetUpMaterials(materials, description, TypeBases[i]);
            // The placed objects and beacons come first, in the level file's order, then the
            // level's own objects, then the cars.
            const PlainLevelRecords& records = load.Records;
            const float* values = nullptr;
            if (placed < records.Placed.size()) {
                values = records.Objects[records.Placed[placed].first].Values;
            } else if (placed < records.Placed.size() + records.Beacons.size()) {
                values = records.Objects[records.Beacons[placed - records.Placed.size()].first].Values;
            }
            if (i < 4 && values != nullptr) {
                ++placed;
                if (physics) {
                    AddBody(simulator, *mesh, values, Identity);
                } else {
                    PlaceNodes(nodes, first, nodes.size(), values);
                }
            } else if (!description.Description.empty()) {
                const size_t car = cars++;
                const size_t start = car < records.Cars.size() ? records.Cars[car] : records.Player;
                const float* at = start < records.Objects.size() ? records.Objects[start].Values : Origin;
                AddBody(simulator, *mesh, at, at + 3);
                const size_t document = static_cast<size_t>(
                    std::find(load.Cars.begin(), load.Cars.end(), description.Description) - load.Cars.begin());
                carValues += AddCar(simulator, *mesh, *load.CarDocuments[document]);
                kept.DamageRegions += PlainDamageModel(nodes, first, nodes.size(), *mesh);
            }
        }
    }
    if (roadNode >= nodes.size()) return 0;
    const size_t entries = BuildGrid(nodes[roadNode], kept.Grid);
    std::vector<const PlainNode*> items;
    items.reserve(nodes.size());
    for (const PlainNode& node : nodes) items.push_back(&node);
    std::vector<PlainTreeNode> tree;
    BuildTree(tree, items, 0, items.size());
    kept.Paths.resize(3);
    const int paths[3] = {load.Records.Centre, load.Records.Left, load.Records.Right};
    size_t lines = 0;
    for (int k = 0; k < 3; ++k) {
        if (paths[k] < 0) continue;
        if (!BuildPath(load.Records.Paths[static_cast<size_t>(paths[k])], kept.Paths[static_cast<size_t>(k)])) return 0;
        SnapPath(kept.Paths[static_cast<size_t>(k)], kept.Grid, nodes[roadNode]);
        lines += kept.Paths[static_cast<size_t>(k)].Lines.size();
    }
    kept.Bodies = simulator.Bodies.size();
    kept.Geometries = simulator.Geometries.size();
    kept.Sensors = simulator.Sensors.size();
    return load.Reads + load.CarValues + entries + tree.size() + AllocateSimulator(room) + found + lines + carValues +
           kept.Bodies + kept.Geometries + kept.Sensors + simulator.Controllers + kept.DamageRegions;
}

size_t PlainLevelLoad() {
    PlainKept kept;  // new each load, as the level's are
    return PlainLevel(kept);
}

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
    PlainKept kept;
    PlainLevel(kept);
    const PlainGrid& plain = kept.Grid;
    CPLevel* level = CPLevel::CreateCurrent();
    bool same = level->Load(TestLevelFiles::LevelName, false, false) && CPPhysicScene::Current != nullptr;
    size_t engineEntries = 0;
    if (same) {
        const CPPhysicScene& scene = *CPPhysicScene::Current;
        engineEntries = scene.GetTerrain().GetEntries().size();
        same = engineEntries == plain.Triangles.size() && scene.GetTerrain().GetGridCellCount() + 1 == plain.Starts.size();
        for (size_t i = 0; same && i < scene.GetTerrain().GetGridCellCount(); ++i) {
            const std::span<const int32_t> list = scene.GetTerrain().GetGridCell(i).Triangles;
            same = std::equal(list.begin(), list.end(), plain.Triangles.begin() + plain.Starts[i],
                              plain.Triangles.begin() + plain.Starts[i + 1]);
        }
    }
    if (!same) {
        delete level;
        problem = "the plain grid (" + std::to_string(plain.Triangles.size()) + " entries) and the engine's (" +
                  std::to_string(engineEntries) + ") disagree";
        return false;
    }
    // The paths: as many pieces, the same ends and heights.
    const CPSpline* paths[3] = {level->GetPathSpline(), level->GetLeftPath(), level->GetRightPath()};
    for (size_t k = 0; k < 3; ++k) {
        same = paths[k] != nullptr && paths[k]->Lines.size() == kept.Paths[k].Lines.size();
        for (size_t i = 0; same && i < paths[k]->Lines.size(); ++i) {
            const CPLine& line = paths[k]->Lines[i];
            const PlainLine& mine = kept.Paths[k].Lines[i];
            same = line.Start.x == mine.Start[0] && line.Start.y == mine.Start[1] && line.Start.z == mine.Start[2] &&
                   line.End.x == mine.End[0] && line.End.y == mine.End[1] && line.End.z == mine.End[2] &&
                   line.Centre.z == mine.Centre[2] && line.Heading == mine.Heading;
        }
        if (!same) {
            delete level;
            problem = "the plain path " + std::to_string(k) + " and the engine's disagree";
            return false;
        }
    }
    // The simulator's bodies, geometries and sensors.
    size_t bodies = 0, geometries = 0, sensors = 0, regions = 0;
    if (const RbSimulator* simulator = CPPhysicWorld::Instance != nullptr ? CPPhysicWorld::Instance->Simulator : nullptr) {
        for (int32_t kind = 0; kind < RbBodyListCount; ++kind) {
            for (const RbBody* body = simulator->GetBodyList(static_cast<RbBodyListKind>(kind)).Head; body != nullptr;
                 body = body->ListNext) {
                ++bodies;
                geometries += static_cast<size_t>(body->GeometryCount);
                for (const RbSensor* sensor = body->Sensors; sensor != nullptr; sensor = sensor->Next) ++sensors;
                const auto* owner = static_cast<const CPGameObject*>(body->UserData);
                if (auto* mesh = owner != nullptr ? dynamic_cast<CPRenderObject*>(owner->RenderObject.Get()) : nullptr) {
                    regions += mesh->GetDamageRegions().size();
                }
            }
        }
    }
    delete level;
    if (regions != kept.DamageRegions || regions == 0) {
        problem = "the plain damage model (" + std::to_string(kept.DamageRegions) + " regions) and the engine's (" +
                  std::to_string(regions) + ") disagree";
        return false;
    }
    if (bodies != kept.Bodies || geometries != kept.Geometries || sensors != kept.Sensors) {
        problem = "the plain simulator (" + std::to_string(kept.Bodies) + " bodies, " + std::to_string(kept.Geometries) +
                  " geometries, " + std::to_string(kept.Sensors) + " sensors) and the engine's (" + std::to_string(bodies) +
                  ", " + std::to_string(geometries) + ", " + std::to_string(sensors) + ") disagree";
        return false;
    }
    return true;
}

template <class Baseline>
void LoadAgainst(benchmark::State& state, Baseline baseline, bool sameWork) {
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
    if (!sameWork) {
        // The reads do not do a load's work: their ratio is not a baseline's.
        for (const auto& [from, to] : {std::pair{"x_baseline", "x_reads"}, std::pair{"baseline_us", "reads_us"}}) {
            if (const auto found = state.counters.find(from); found != state.counters.end()) {
                state.counters[to] = found->second;
                state.counters.erase(from);
            }
        }
    }
}

void BM_LoadTestLevel(benchmark::State& state) { LoadAgainst(state, ReadFiles, false); }
BENCHMARK(BM_LoadTestLevel)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_LoadTestLevelAgainstPlainLoad(benchmark::State& state) { LoadAgainst(state, PlainLevelLoad, true); }
BENCHMARK(BM_LoadTestLevelAgainstPlainLoad)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

// The road's grid alone: the engine's build against the plain one on the road of the loaded
// test level (its world positions and triangle list, as the load hands them over); the lists
// checked once to agree. The engine's build also keeps the terrain's vertices (four floats
// each) and triangle records (a damaged one -1, -1, -1) for the simulator and clears the
// query's triangle marks, so the plain side does too, into arrays kept from build to build as
// the engine's are.
void BM_BuildRoadGridAgainstPlainGrid(benchmark::State& state) {
    LevelFolder folder;
    CPLevel* level = CPLevel::CreateCurrent();
    if (!level->Load(TestLevelFiles::LevelName, false, false) || CPPhysicScene::Current == nullptr) {
        delete level;
        state.SkipWithError("the test level does not load");
        return;
    }
    std::vector<D3DXVECTOR3> positions;
    std::vector<uint16_t> indices;
    PlainNode road;
    for (const RbVector& v : CPPhysicScene::Current->GetTerrain().GetVertices()) {
        positions.emplace_back(v.x, v.y, v.z);
        road.Vertices.push_back(PlainVertex{v.x, v.y, v.z, 0.0f, 0.0f, 0.0f, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f});
    }
    for (const RbTerrainTriangle& t : CPPhysicScene::Current->GetTerrain().GetTriangles()) {
        for (int k = 0; k < 3; ++k) indices.push_back(static_cast<uint16_t>(t.Vertices[k]));
    }
    road.Indices = indices;
    delete level;
    CPPhysicScene scene;
    PlainGrid grid;
    scene.BuildTriangleGrid(positions, indices.data(), indices.size());
    BuildGrid(road, grid);
    bool same = scene.GetTerrain().GetEntries().size() == grid.Triangles.size() && scene.GetTerrain().GetGridCellCount() + 1 == grid.Starts.size();
    for (size_t i = 0; same && i < scene.GetTerrain().GetGridCellCount(); ++i) {
        const std::span<const int32_t> list = scene.GetTerrain().GetGridCell(i).Triangles;
        same = std::equal(list.begin(), list.end(), grid.Triangles.begin() + grid.Starts[i],
                          grid.Triangles.begin() + grid.Starts[i + 1]);
    }
    if (!same) {
        state.SkipWithError("the plain grid and the engine's disagree");
        return;
    }
    struct PlainTerrainVertex {
        float x, y, z, w;
    };
    struct PlainTerrainTriangle {
        int32_t v[3];
    };
    std::vector<PlainTerrainVertex> terrainVertices;
    std::vector<PlainTerrainTriangle> terrainTriangles;
    std::vector<uint32_t> triangleMarks;
    auto plainBuild = [&] {
        terrainVertices.resize(road.Vertices.size());
        for (size_t i = 0; i < road.Vertices.size(); ++i) {
            const PlainVertex& v = road.Vertices[i];
            terrainVertices[i] = PlainTerrainVertex{v.x, v.y, v.z, 0.0f};
        }
        const size_t count = road.Indices.size() / 3;
        terrainTriangles.resize(count);
        for (size_t t = 0; t < count; ++t) {
            const uint16_t* corner = &road.Indices[3 * t];
            const bool valid = corner[0] < road.Vertices.size() && corner[1] < road.Vertices.size() &&
                               corner[2] < road.Vertices.size();
            terrainTriangles[t] = valid ? PlainTerrainTriangle{{corner[0], corner[1], corner[2]}}
                                        : PlainTerrainTriangle{{-1, -1, -1}};
        }
        triangleMarks.assign(count, 0);
        benchmark::DoNotOptimize(terrainVertices.data());
        benchmark::DoNotOptimize(terrainTriangles.data());
        benchmark::DoNotOptimize(triangleMarks.data());
        return BuildGrid(road, grid);
    };
    RunAgainstBaseline(
        state, [&] { scene.BuildTriangleGrid(positions, indices.data(), indices.size()); },
        [&] { benchmark::DoNotOptimize(plainBuild()); });
    state.counters["triangles"] = static_cast<double>(indices.size() / 3);
}
BENCHMARK(BM_BuildRoadGridAgainstPlainGrid)->UseManualTime()->Unit(benchmark::kMicrosecond);
