/*
 * Reads every file one load of the test level needs and parses each with a small reader of its own
 * format. ReadLoad drives the order. The level file comes first; PlainLevelReader and
 * PlainParseLevel split its objects into player, cars, beacons, sources and placed files. Then,
 * for each ObjectFiles entry, it reads the description, the mesh its head names (once per distinct
 * name) and the car XML (once per distinct description name). The binary readers share one
 * pattern: a cursor p and an end, a bytes-left check before every copy, and each count bounded by
 * its smallest possible record before any resize.
 */
#include "bench/level/PlainFiles.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plain_level {

const std::vector<std::pair<std::string, int>>& ObjectFiles() {
    // Built once on first call and shared by reference afterwards.
    static const std::vector<std::pair<std::string, int>> files = {
        {"crate.rdf", 2},          {"arrow_blue.rdf", 1},     {"checkpoint.rdf", 1},
        {"flag.rdf", 1},           {"level1.rdf", 1},         {"land.rdf", 1},
        {"road_phys1.rdf", 1},     {"kestrel1_enemy.rdf", 1}, {"kestrel2_enemy.rdf", 1},
        {"hauler_.rdf", 1},        {"shadow.rdf", 3},
    };
    return files;
}

const char* const LevelFile = "Data/Levels/level1.lvl";
const char* const StandInFile = "Data/Meshes/wrong.rdf";

// Sizes the buffer from fstat and issues one read call; true only when that read returned the
// whole size, so a short read fails. An empty file gives an empty buffer and true. After an fstat
// failure the buffer is untouched; after a read failure it keeps its new size.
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

namespace {

// Every byte at or below space counts as blank, so tabs and a CRLF line's '\r' are trimmed too.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    return text;
}

}  // namespace

// Lowers ASCII A to Z only; every other byte passes through.
std::string LowerText(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The first line that is not blank or a comment is the head; its value after '=' is kept with its
// case, and a head line without '=' leaves Head unchanged. Later lines are "[section]" headers or
// "key = value" entries. A "description" key anywhere sets Description, and the last one wins.
// Other entries before the first section are dropped, and lines fitting neither form are ignored.
// out is appended to, not cleared.
void PlainParseDescription(const std::vector<uint8_t>& bytes, PlainDescription& out) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    bool head = true;
    while (!text.empty()) {
        // find gives npos on the last line, and min turns that into the text's length.
        const size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = Trim(text.substr(0, end));
        // end + 1 also drops the newline; the min keeps the last line from running past the end.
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
    // An explicit stack instead of recursion. Siblings are popped last first, so values come out
    // depth first with the siblings at each level in reverse document order.
    for (const TiXmlElement* e = document.FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) pending.push_back(e);
    while (!pending.empty()) {
        const TiXmlElement* element = pending.back();
        pending.pop_back();
        for (const TiXmlAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next()) {
            double value = 0.0;
            // Attributes that do not read as a number are skipped, neither counted nor stored.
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
    // Parse needs NUL-terminated text, so the bytes are copied into a string; an embedded zero
    // byte ends the parse there.
    document.Parse(text.c_str());
    if (document.Error()) return 0;
    // A parsed document with no numeric attributes still returns 1, which tells it apart from the
    // 0 of a parse error.
    return PlainCarValues(document, nullptr);
}

namespace {

// A forward cursor over one mesh file. physics selects which blocks each node carries: placement,
// body and shapes for physics meshes, boxes otherwise. Any short read makes Read return false,
// leaving mesh partly filled.
class PlainMeshReader {
public:
    PlainMeshReader(const uint8_t* data, size_t size, bool physics) : p(data), end(data + size), physics(physics) {}

    bool Read(PlainMesh& mesh) {
        int32_t head = 0, count = 0;
        // The node count is checked against Smallest() bytes per node before the resize, so a
        // corrupt count cannot ask for more nodes than the remaining bytes could hold.
        if (!Int(head) || !Int(count) || !Fits(count, Smallest())) return false;
        mesh.nodes.resize(static_cast<size_t>(count));
        for (PlainMeshNode& node : mesh.nodes) {
            if (!Record(node, 0)) return false;
        }
        // The name-and-matrix tail is optional; ending right after the nodes is success.
        if (p == end) return true;
        int32_t entries = 0;
        // Each tail entry takes at least 52 bytes: a 4-byte length and a 48-byte matrix.
        if (!Int(entries) || !Fits(entries, 52)) return false;
        mesh.tail.resize(static_cast<size_t>(entries));
        for (auto& [name, matrix] : mesh.tail) {
            int32_t length = 0;
            if (!Int(length)) return false;
            length = std::max(length, 0);
            if (Left() < static_cast<size_t>(length)) return false;
            // The name stops at its first NUL, but the cursor still advances by the full length.
            name.assign(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), static_cast<size_t>(length)));
            Lower(name);
            p += length;
            if (!Bytes(matrix.data(), 48)) return false;
        }
        return true;
    }

private:
    size_t Left() const { return static_cast<size_t>(end - p); }
    // The fewest bytes one node record can take: the 4-byte leading int, the 260-byte name and
    // four 4-byte counts, plus the 28-byte placement and 52-byte body for physics. That is 360
    // bytes for physics and 280 otherwise.
    int Smallest() const { return physics ? 4 + 260 + 28 + 52 + 16 : 4 + 260 + 16; }
    bool Bytes(void* out, size_t n) {
        if (Left() < n) return false;
        std::memcpy(out, p, n);
        p += n;
        return true;
    }
    bool Int(int32_t& value) { return Bytes(&value, 4); }
    // Negative counts are clamped to zero in place, then count times size is compared in 64 bits,
    // so the product cannot overflow. Example: 1000 vertices of 48 bytes need 48000 bytes left.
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
        // Vertices (48), indices (2) and 13-float shapes (52) are copied raw. The 6-float boxes
        // take the other branch: each is a 96-byte record of 24 floats, of which floats 0 to 2 and
        // 4 to 6 are kept.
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
        // Caps recursion through nested children at depth 64, so a crafted file cannot exhaust the
        // stack.
        if (depth > 64) return false;
        int32_t ignored = 0;
        if (!Int(ignored) || Left() < 260) return false;
        // A fixed 260-byte field, of which at most 259 characters are taken, up to the first NUL.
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

}  // namespace

bool PlainParse(const std::string& name, const std::vector<uint8_t>& bytes, PlainMesh& mesh) {
    // Only the last three characters are compared, ignoring case: "car.P3D" is a physics mesh,
    // "car.rdf" is not.
    const bool physics = name.size() >= 3 && strcasecmp(name.c_str() + name.size() - 3, "p3d") == 0;
    return PlainMeshReader(bytes.data(), bytes.size(), physics).Read(mesh);
}

namespace {

// Reads the level layout in order. A 16-byte header is skipped, then come a camera count, a
// 52-byte first camera and 28 bytes for each further camera. Objects follow (a name and 10
// floats), then paths (a name, a closed flag, a segment count and 12-float segments).
class PlainLevelReader {
public:
    PlainLevelReader(const std::vector<uint8_t>& bytes) : p(bytes.data()), end(bytes.data() + bytes.size()) {}

    bool Read(PlainLevelRecords& out) {
        uint32_t cameras = 0, objects = 0, paths = 0;
        if (!Skip(16) || !U32(cameras)) return false;
        // cameras > 0 is checked first, so cameras - 1 cannot wrap, and the 64-bit product is
        // checked before Skip.
        if (cameras > 0 && (!Skip(52) || static_cast<uint64_t>(cameras - 1) * 28 > Left() || !Skip((cameras - 1) * 28ull))) {
            return false;
        }
        // 44 bytes is the smallest object record: a 4-byte name length and 40 bytes of floats.
        if (!U32(objects) || static_cast<uint64_t>(objects) * 44 > Left()) return false;
        out.Objects.resize(objects);
        for (PlainLevelObject& object : out.Objects) {
            if (!Text(object.Name) || !Floats(object.Values, 10)) return false;
        }
        // 12 bytes is the smallest path record: name length, closed flag and segment count.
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
            // One non-finite number rejects the whole file.
            if (!std::isfinite(out[i])) return false;
        }
        return true;
    }
    bool Text(std::string& out) {
        uint32_t length = 0;
        if (!U32(length) || Left() < length) return false;
        // The string stops at its first NUL, but the cursor advances by the full stored length.
        out.assign(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), length));
        p += length;
        return true;
    }

    const uint8_t* p;
    const uint8_t* end;
};

// Strips trailing digits only: "enemy12" gives "enemy", while "chk1-2a" is unchanged.
std::string_view WithoutDigits(std::string_view name) {
    while (!name.empty() && name.back() >= '0' && name.back() <= '9') name.remove_suffix(1);
    return name;
}

}  // namespace

bool PlainParseLevel(const std::vector<uint8_t>& bytes, PlainLevelRecords& out) {
    if (!PlainLevelReader(bytes).Read(out)) return false;
    for (size_t i = 0; i < out.Objects.size(); ++i) {
        const std::string& name = out.Objects[i].Name;
        const std::string_view base = WithoutDigits(name);
        // With several player objects, the last one wins.
        if (base == "player") {
            out.Player = i;
        } else if (base.starts_with("enemy")) {
            out.Cars.push_back(i);
        } else if (base.starts_with("chk")) {
            // Skips "chk", then any digits and dashes, then one separator character. Example:
            // "chk12_flag" reaches '_' at index 5 and steps past it, giving "flag.rdf".
            size_t k = std::min<size_t>(3, base.size());
            while (k < base.size() && ((base[k] >= '0' && base[k] <= '9') || base[k] == '-')) ++k;
            if (k < base.size()) ++k;  // the separator
            out.Beacons.emplace_back(i, std::string(base.substr(k)) + ".rdf");
        } else if (base.starts_with("src")) {
            // The text after the first four characters, so "src_fire" gives "fire"; a base of four
            // or fewer characters gives an empty name.
            out.Sources.emplace_back(base.size() > 4 ? std::string(base.substr(4)) : std::string(), i);
        } else {
            // Names starting "che" use the raw name up to its first comma (the whole name if none)
            // with trailing digits stripped. Example: "chest2,a" gives "chest.rdf".
            std::string file(base.starts_with("che") ? WithoutDigits(std::string_view(name).substr(0, name.find(','))) : base);
            file += ".rdf";
            if (file == "stolb_start_left.rdf" || file == "stolb_start_right.rdf") {
                // The two start posts are not placed; only their first three values (the position)
                // are kept.
                std::memcpy(file == "stolb_start_left.rdf" ? out.LeftPost : out.RightPost, out.Objects[i].Values, 12);
            } else if (file != ".rdf") {
                out.Placed.emplace_back(i, std::move(file));
            }
        }
    }
    for (size_t i = 0; i < out.Paths.size(); ++i) {
        const std::string& name = out.Paths[i].Name;
        // The last path with each name wins.
        if (name == "c_path") out.Centre = static_cast<int>(i);
        if (name == "left") out.Left = static_cast<int>(i);
        if (name == "right") out.Right = static_cast<int>(i);
    }
    // A centre path is always required; left and right paths are required only when there are
    // enemy cars.
    return out.Centre >= 0 && (out.Cars.empty() || (out.Left >= 0 && out.Right >= 0));
}

// A linear search by exact name. The pointer points into load.Meshes, so a later emplace_back can
// invalidate it.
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
        // A missing description falls back to StandInFile. bytes is reused for every read, each
        // PlainRead resizing it.
        if (!PlainRead("Data/Meshes/" + file, bytes) && !PlainRead(StandInFile, bytes)) return false;
        ++load.Reads;
        PlainParseDescription(bytes, description);
        // Meshes are keyed by the head exactly as written (not lowercased), so two heads differing
        // only in case read the mesh twice.
        if (FindMesh(load, description.Head) == nullptr) {
            PlainMesh mesh;
            // Any missing or malformed mesh fails the whole load.
            if (!PlainRead("Data/Meshes/" + description.Head, bytes) || !PlainParse(description.Head, bytes, mesh)) return false;
            ++load.Reads;
            load.Meshes.emplace_back(description.Head, std::move(mesh));
        }
        if (!description.Description.empty() &&
            std::find(load.Cars.begin(), load.Cars.end(), description.Description) == load.Cars.end()) {
            if (!PlainRead("Data/Descriptions/" + description.Description, bytes)) return false;
            ++load.Reads;
            // Each document is held through unique_ptr, so growing CarDocuments never moves a
            // parsed document.
            load.CarDocuments.push_back(std::make_unique<TiXmlDocument>());
            load.CarValues += PlainParseCar(bytes, *load.CarDocuments.back());
            load.Cars.push_back(description.Description);
        }
        // The description is moved only after its Head and Description fields have been used
        // above.
        load.Descriptions.emplace_back(file, std::move(description));
    }
    return true;
}

size_t ReadFiles() {
    PlainLoad load;
    if (!ReadLoad(load)) return 0;
    // Sums the counted reads, the car value counts and the number of descriptions.
    return load.Reads + load.CarValues + load.Descriptions.size();
}

}  // namespace plain_level
