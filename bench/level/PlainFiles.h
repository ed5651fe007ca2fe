// The plain level load's reading: each file a load of the test level reads, read whole with
// open/read and parsed by a plain reader of its format into records of its own. The level file
// by a reader of its layout (counts and lengths checked, numbers finite), the object
// descriptions by a line reader (head value, lower-cased sections and entries, the car
// description named), the meshes they name by a reader of the mesh format (every count checked
// against the bytes left), the car description through TinyXML. No engine code.
#pragma once

#include <tinyxml.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plain_level {

// The object descriptions one load builds objects from, in the order the level asks for them,
// with how many objects each gives: the placed objects, the level's object, the ground, the
// road, the three cars and the cars' shadows, whose description is missing.
const std::vector<std::pair<std::string, int>>& ObjectFiles();

extern const char* const LevelFile;
// What a missing description stands in for.
extern const char* const StandInFile;

// A plain reader of object descriptions: the head line's value, then "[section]" headers and
// "key = value" entries, lower-cased and trimmed; the mesh and car description named.
struct PlainDescription {
    std::string Head;
    std::string Description;
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> Sections;
};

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

// A file read whole into buffer; false when it cannot be.
bool PlainRead(const std::string& path, std::vector<uint8_t>& buffer);
std::string LowerText(std::string_view text);
void PlainParseDescription(const std::vector<uint8_t>& bytes, PlainDescription& out);
// The car description's values: every attribute of every element read as a number (out may
// be null); the count plus one.
size_t PlainCarValues(const TiXmlDocument& document, std::vector<float>* out);
// The car description through TinyXML, kept for the load.
size_t PlainParseCar(const std::vector<uint8_t>& bytes, TiXmlDocument& document);
// A mesh file (a ".p3d" name is a physics mesh).
bool PlainParse(const std::string& name, const std::vector<uint8_t>& bytes, PlainMesh& mesh);
bool PlainParseLevel(const std::vector<uint8_t>& bytes, PlainLevelRecords& out);
const PlainMesh* FindMesh(const PlainLoad& load, const std::string& name);
// Every file of a load read and parsed once.
bool ReadLoad(PlainLoad& load);
// ReadLoad alone, its records dropped: a count of what it found (0 when it failed).
size_t ReadFiles();

}  // namespace plain_level
