/*
 * Reads a binary level file and turns it into a layout of the things a level places. Read walks
 * the bytes in a fixed order (header, camera block, objects, paths) through ByteCursor, which
 * checks every read against the end of the data, and produces a LevelFileRecord. Classify then
 * sorts each object by its name with trailing digits removed into the player start, computer car
 * starts, plain objects, beacons and enemy sources, and looks up the three named paths. Check
 * requires the centre path, plus the side paths when there are computer cars. Parse runs these
 * three in that order and leaves the layout empty on any failure.
 */
#include "game/LevelFile.h"

#include "core/NumberText.h"
#include "core/ShownText.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

namespace LevelFile {

namespace {

// Little-endian reads over the file's bytes that never leave them; a read that does not fit
// fails and moves nothing.
class ByteCursor {
public:
    // The offset may start past size; Left then reports 0, so every read fails.
    ByteCursor(const uint8_t* data, size_t size, size_t offset) : data(data), size(size), offset(offset) {}

    size_t Offset() const { return offset; }
    size_t Left() const { return offset <= size ? size - offset : 0; }

    bool U32(uint32_t& value) {
        if (Left() < 4) {
            return false;
        }
        const uint8_t* p = data + offset;
        // Byte 0 is the lowest: 01 00 00 00 reads as 1, and 00 01 00 00 reads as 256.
        value = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
                static_cast<uint32_t>(p[3]) << 24;
        offset += 4;
        return true;
    }
    bool F32(float& value) {
        uint32_t bits = 0;
        if (!U32(bits)) {
            return false;
        }
        // The bits are reinterpreted as they are, so the result may be infinity or NaN; callers
        // test it with Finite.
        value = std::bit_cast<float>(bits);
        return true;
    }
    bool Skip(size_t n) {
        if (Left() < n) {
            return false;
        }
        offset += n;
        return true;
    }
    // A uint32 length and that many bytes; the text ends at its first zero byte.
    bool Text(std::string& text) {
        uint32_t length = 0;
        if (Left() < 4) {
            return false;
        }
        const size_t start = offset;
        // Cannot fail, because four bytes were checked above.
        U32(length);
        if (Left() < length) {
            // Restores the offset to before the length, so a failed read moves nothing.
            offset = start;
            return false;
        }
        const char* p = reinterpret_cast<const char*>(data + offset);
        size_t n = 0;
        // With length 8 and bytes "abc\0xxxx", text becomes "abc" and the offset still advances by
        // all 8.
        while (n < length && p[n] != '\0') {
            ++n;
        }
        text.assign(p, n);
        offset += length;
        return true;
    }

private:
    const uint8_t* data;
    size_t size;
    size_t offset;
};

// Sets problem to "what at offset N" and returns false.
bool Fail(std::string& problem, const std::string& what, size_t offset) {
    problem = what + " at offset " + std::to_string(offset);
    return false;
}

bool Finite(std::initializer_list<float> values) {
    for (float v : values) {
        if (!std::isfinite(v)) {
            return false;
        }
    }
    return true;
}

// Three floats in file order; false when short.
bool Vector(ByteCursor& in, D3DXVECTOR3& v) { return in.F32(v.x) && in.F32(v.y) && in.F32(v.z); }

// rfind starting at position 0 can only match at the very start.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// atof of the text, 0 when it does not begin with a number or leaves the float range.
float LeadingNumber(const std::string& text) {
    float value = 0.0f;
    return TextToFloat(text, value) ? value : 0.0f;
}

// The key read as a number truncated toward zero, kept inside the int range.
int32_t KeyNumber(const std::string& key) {
    // "12.7" gives 12, "-3.9" gives -3, "1e20" gives the int32 maximum, and text that is not read
    // as a number gives 0.
    double value = 0.0;
    if (!TextToDouble(key, value) || !std::isfinite(value)) {
        return 0;
    }
    value = std::trunc(value);
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

// A plain object: placed from base + ".rdf", unless it is a start post.
void AddPlain(const LevelObjectRecord& object, const std::string& base, LevelLayout& layout) {
    // A refused object is recorded in Refused and skipped; it does not fail the level.
    if (base.empty()) {
        layout.Refused.push_back(QuotedText(object.Name) + ": no object file name");
        return;
    }
    const std::string file = base + ".rdf";
    // Start posts only record their position and are not placed as objects; a second post of the
    // same side overwrites the first.
    if (file == "stolb_start_left.rdf") {
        layout.HasLeftPost = true;
        layout.LeftPost = object.Position;
        return;
    }
    if (file == "stolb_start_right.rdf") {
        layout.HasRightPost = true;
        layout.RightPost = object.Position;
        return;
    }
    LevelPlacedObject placed;
    placed.Name = object.Name;
    placed.File = file;
    placed.Position = object.Position;
    // The conjugate of the file's rotation (x, y, z negated, w kept).
    placed.Orientation = D3DXQUATERNION(-object.Rotation.x, -object.Rotation.y, -object.Rotation.z, object.Rotation.w);
    placed.Scale = object.Scale;
    placed.Zone = file == "arrow_blue.rdf" || file == "arrow_blue_b.rdf";
    placed.Checkpoint = file == "checkpoint.rdf" || file == "checkpoint_a.rdf";
    if (placed.Checkpoint) {
        const size_t comma = object.Name.find(',');
        // For "checkpoint_a,30" the time is 30 + 9 = 39; with no comma it is 9.
        placed.CheckpointTime =
            (comma == std::string::npos ? 0.0f : LeadingNumber(object.Name.substr(comma + 1))) + 9.0f;
    }
    layout.Objects.push_back(std::move(placed));
}

void AddBeacon(const LevelObjectRecord& object, const std::string& base, LevelLayout& layout) {
    LevelBeacon beacon;
    std::string objectName;
    // A beacon name without an object file name after its key is refused, not fatal.
    if (!SplitBeaconName(base, beacon.Key, beacon.Number, objectName)) {
        layout.Refused.push_back(QuotedText(object.Name) + ": a beacon without an object file name");
        return;
    }
    beacon.BaseName = base;
    beacon.File = objectName + ".rdf";
    beacon.Position = object.Position;
    beacon.Rotation = object.Rotation;
    layout.Beacons.push_back(std::move(beacon));
}

}  // namespace

// Strips only trailing digits: "enemy12" gives "enemy", "a1b2" gives "a1b", "12" gives "".
std::string BaseName(const std::string& name) {
    size_t end = name.size();
    while (end > 0 && name[end - 1] >= '0' && name[end - 1] <= '9') {
        --end;
    }
    return name.substr(0, end);
}

bool SplitBeaconName(const std::string& base, std::string& key, int32_t& number, std::string& objectName) {
    // Skips the three-character prefix, takes a run of digits and minus signs as the key, then
    // skips one separator character of any kind: "chk-4_arrow" gives key "-4", number -4 and
    // object name "arrow".
    size_t i = std::min<size_t>(3, base.size());
    const size_t first = i;
    while (i < base.size() && ((base[i] >= '0' && base[i] <= '9') || base[i] == '-')) {
        ++i;
    }
    key = base.substr(first, i - first);
    number = KeyNumber(key);
    // At least one character must follow the separator: "chk12_" has no object name, so the split
    // fails.
    objectName = i + 1 < base.size() ? base.substr(i + 1) : std::string();
    return !objectName.empty();
}

// offset is advanced only on success; path is reset first and may be partly filled when the read
// fails.
bool ReadPath(const uint8_t* data, size_t size, size_t& offset, LevelPathRecord& path, std::string& problem) {
    ByteCursor in(data, size, offset);
    path = LevelPathRecord{};
    if (!in.Text(path.Name)) {
        return Fail(problem, "path name cut short", in.Offset());
    }
    uint32_t closed = 0;
    uint32_t count = 0;
    if (!in.U32(closed) || !in.U32(count)) {
        return Fail(problem, "path " + QuotedText(path.Name) + " cut short before its segments", in.Offset());
    }
    path.Closed = closed != 0;
    // Compared in 64 bits before resizing, so a huge count fails here instead of allocating.
    if (static_cast<uint64_t>(count) * SegmentSize > in.Left()) {
        return Fail(problem, "path " + QuotedText(path.Name) + ": " + std::to_string(count) + " segments need more than the " +
                                 std::to_string(in.Left()) + " bytes left",
                    in.Offset());
    }
    path.Segments.resize(count);
    for (LevelSegmentRecord& segment : path.Segments) {
        const size_t at = in.Offset();
        Vector(in, segment.Start);
        Vector(in, segment.End);
        Vector(in, segment.Control1);
        Vector(in, segment.Control2);
        const D3DXVECTOR3* points[] = {&segment.Start, &segment.End, &segment.Control1, &segment.Control2};
        for (const D3DXVECTOR3* p : points) {
            // A non-finite point fails with the offset of the start of its segment.
            if (!Finite({p->x, p->y, p->z})) {
                return Fail(problem, "path " + QuotedText(path.Name) + ": a point that is not a finite number", at);
            }
        }
    }
    offset = in.Offset();
    return true;
}

bool Read(const uint8_t* data, size_t size, LevelFileRecord& record, std::string& problem) {
    // Both outputs are cleared first, and refuse clears the record again, so a failure never
    // leaves a partial record.
    record = LevelFileRecord{};
    problem.clear();
    auto refuse = [&](const std::string& what, size_t offset) {
        record = LevelFileRecord{};
        return Fail(problem, what, offset);
    };
    ByteCursor in(data, size, 0);
    // The header bytes are skipped without being read.
    if (!in.Skip(HeaderSize) || !in.U32(record.CameraCount)) {
        return refuse("file shorter than its header", in.Offset());
    }
    if (record.CameraCount > 0) {
        // Only the first camera record has its own size: 3 cameras take FirstCameraSize + 2 *
        // CameraSize bytes. The count is above 0 here, so count - 1 cannot wrap.
        const uint64_t cameras = FirstCameraSize + static_cast<uint64_t>(record.CameraCount - 1) * CameraSize;
        if (cameras > in.Left()) {
            return refuse(std::to_string(record.CameraCount) + " camera records need more than the " +
                              std::to_string(in.Left()) + " bytes left",
                          in.Offset());
        }
        // Camera records are skipped, not kept.
        in.Skip(static_cast<size_t>(cameras));
    }

    uint32_t objectCount = 0;
    if (!in.U32(objectCount)) {
        return refuse("no object count", in.Offset());
    }
    // Each object takes at least its name's length and ten floats.
    constexpr uint64_t smallestObject = 4 + ObjectFloats * 4;
    // smallestObject is 64-bit, so the product cannot overflow; the count is bounded before the
    // resize.
    if (objectCount * smallestObject > in.Left()) {
        return refuse(std::to_string(objectCount) + " objects need more than the " + std::to_string(in.Left()) +
                          " bytes left",
                      in.Offset());
    }
    record.Objects.resize(objectCount);
    for (uint32_t i = 0; i < objectCount; ++i) {
        LevelObjectRecord& object = record.Objects[i];
        if (!in.Text(object.Name)) {
            return refuse("object " + std::to_string(i) + ": name longer than the file", in.Offset());
        }
        const size_t at = in.Offset();
        D3DXQUATERNION& q = object.Rotation;
        if (!Vector(in, object.Position) || !in.F32(q.x) || !in.F32(q.y) || !in.F32(q.z) || !in.F32(q.w) ||
            !Vector(in, object.Scale)) {
            return refuse("object " + QuotedText(object.Name) + " cut short", at);
        }
        const D3DXVECTOR3& p = object.Position;
        const D3DXVECTOR3& s = object.Scale;
        if (!Finite({p.x, p.y, p.z, q.x, q.y, q.z, q.w, s.x, s.y, s.z})) {
            return refuse("object " + QuotedText(object.Name) + ": a value that is not a finite number", at);
        }
    }

    uint32_t pathCount = 0;
    if (!in.U32(pathCount)) {
        return refuse("no path count", in.Offset());
    }
    // Each path takes at least its name's length, its closed flag and its segment count.
    if (static_cast<uint64_t>(pathCount) * 12 > in.Left()) {
        return refuse(std::to_string(pathCount) + " paths need more than the " + std::to_string(in.Left()) +
                          " bytes left",
                      in.Offset());
    }
    record.Paths.resize(pathCount);
    size_t offset = in.Offset();
    for (LevelPathRecord& path : record.Paths) {
        if (!ReadPath(data, size, offset, path, problem)) {
            // Keeps ReadPath's message while the record is cleared.
            std::string why = std::move(problem);
            record = LevelFileRecord{};
            problem = std::move(why);
            return false;
        }
    }
    // Bytes after the last path are counted in TrailingBytes, not refused.
    record.TrailingBytes = size - offset;
    return true;
}

// The record is moved into layout.File, and the order of the prefix tests decides where a name
// goes: only "player" exactly, then "enemy", "che", "chk" and "src"; any other name is a plain
// object.
void Classify(LevelFileRecord&& record, bool singleMode, bool timeMode, LevelLayout& layout) {
    layout = LevelLayout{};
    layout.File = std::move(record);
    for (const LevelObjectRecord& object : layout.File.Objects) {
        const std::string base = BaseName(object.Name);
        if (base == "player") {
            // A later player object replaces an earlier one.
            layout.Player = LevelCarStart{object.Position, object.Rotation};
        } else if (StartsWith(base, "enemy")) {
            // In time mode computer cars are dropped, so Check no longer asks for the side paths.
            if (!timeMode) {
                layout.Cars.push_back(LevelCarStart{object.Position, object.Rotation});
            }
        } else if (StartsWith(base, "che")) {
            if (!singleMode) {
                // Checkpoint names carry a time after a comma, so the base name is taken from the
                // text before the comma; in single mode these objects are dropped.
                AddPlain(object, BaseName(object.Name.substr(0, object.Name.find(','))), layout);
            }
        } else if (StartsWith(base, "chk")) {
            AddBeacon(object, base, layout);
        } else if (StartsWith(base, "src")) {
            // The key skips "src" and one separator: "src_grunt" gives "grunt", "src" or "src_"
            // gives "", and a later source with the same key replaces the earlier one.
            layout.Sources[base.size() > 4 ? base.substr(4) : std::string()] = object.Position;
        } else {
            AddPlain(object, base, layout);
        }
    }
    // When several paths share one of these names, the last one wins.
    for (size_t i = 0; i < layout.File.Paths.size(); ++i) {
        const std::string& name = layout.File.Paths[i].Name;
        if (name == "c_path") {
            layout.CentrePath = static_cast<int>(i);
        } else if (name == "left") {
            layout.LeftPath = static_cast<int>(i);
        } else if (name == "right") {
            layout.RightPath = static_cast<int>(i);
        }
    }
}

bool Check(const LevelLayout& layout, std::string& problem) {
    // A negative index stands for a path that Classify did not find.
    if (layout.CentrePath < 0) {
        problem = "no path \"c_path\"";
        return false;
    }
    if (!layout.Cars.empty() && (layout.LeftPath < 0 || layout.RightPath < 0)) {
        // When both side paths are missing, only "left" is named.
        problem = std::string("computer cars but no path \"") + (layout.LeftPath < 0 ? "left" : "right") + "\"";
        return false;
    }
    return true;
}

// Runs Read, Classify and Check in order; on any failure the layout is emptied and problem holds
// the reason.
bool Parse(const uint8_t* data, size_t size, bool singleMode, bool timeMode, LevelLayout& layout,
           std::string& problem) {
    LevelFileRecord record;
    if (!Read(data, size, record, problem)) {
        layout = LevelLayout{};
        return false;
    }
    Classify(std::move(record), singleMode, timeMode, layout);
    if (!Check(layout, problem)) {
        layout = LevelLayout{};
        return false;
    }
    return true;
}

}  // namespace LevelFile
