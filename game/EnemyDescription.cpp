// The enemy description file: a line-based text of "key values..." lines grouped under
// "enemy <type>" headers (docs/Enemies.md).
#include "game/EnemyDescription.h"

#include "core/CPFileReader.h"
#include "core/ShownText.h"
#include "game/CPEnemy.h"
#include "game/CPLevel.h"

#include "platform/files/HostFiles.h"
#include "scene/CPGameObject.h"

#include <charconv>
#include <cmath>
#include <new>
#include <set>
#include <sstream>

namespace {

// The size bound handed to HostFiles::ReadWhole; a larger file is reported as not read whole.
constexpr uint64_t MaxFileSize = FileBound::Text;

// Splits on spaces, tabs and carriage returns, and a '#' starts a comment even inside a token:
// "health 5#x" gives ["health", "5"]. A blank or comment-only line gives no tokens.
std::vector<std::string> Tokens(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        if (i >= line.size() || line[i] == '#') break;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#') ++i;
        out.push_back(line.substr(start, i - start));
    }
    return out;
}

// The whole token as a number in the C locale, finite.
bool ReadFloat(const std::string& token, float& value) {
    float v = 0.0f;
    const char* end = token.data() + token.size();
    const auto result = std::from_chars(token.data(), end, v, std::chars_format::general);
    // Rejects a token with anything after the number ("1.5x"), a value outside the float range,
    // and infinity or NaN; value is left untouched on failure.
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(v)) {
        return false;
    }
    value = v;
    return true;
}

// Base-10 and the whole token only; a value outside int32 fails and leaves value untouched.
bool ReadInt(const std::string& token, int32_t& value) {
    int32_t v = 0;
    const char* end = token.data() + token.size();
    const auto result = std::from_chars(token.data(), end, v);
    if (result.ec != std::errc() || result.ptr != end) {
        return false;
    }
    value = v;
    return true;
}

// Holds references to the file name and the caller's problem string, so it must not outlive
// either; it is used only inside ParseEnemyDescriptions.
class Reader {
public:
    Reader(const std::string& fileName, std::string& problem) : file(fileName), problem(problem) {}

    // Writes "file:line: reason" and returns false, so a caller can fail with a single return
    // statement.
    bool Fail(int line, const std::string& reason) {
        problem = file + ":" + std::to_string(line) + ": " + reason;
        return false;
    }

    // Reads the three tokens starting at index first; the arity check in Line guarantees that they
    // exist.
    bool Vector(int line, const std::vector<std::string>& t, size_t first, D3DXVECTOR3& out) {
        float v[3];
        for (size_t i = 0; i < 3; ++i) {
            if (!ReadFloat(t[first + i], v[i])) {
                return Fail(line, "'" + ShownText(t[first + i]) + "' is not a number");
            }
        }
        out = D3DXVECTOR3(v[0], v[1], v[2]);
        return true;
    }

    // Names stand for shots and sounds the game may look for on disk: none reaches outside the
    // game folder (absolute, a drive letter, ".." above it).
    bool Inside(int line, const std::string& what, const std::string& name) {
        // Names are judged relative to the "Data" folder.
        if (!HostFiles::StaysInGameFolder("Data", name)) {
            return Fail(line, what + " '" + ShownText(name) + "' leads outside the game folder");
        }
        return true;
    }

    // Checks, in this order, that the key is known, that it has exactly its count of values, and
    // that a non-repeatable key is not repeated within the current enemy; only then is the value
    // read into e.
    bool Line(int line, const std::vector<std::string>& t, EnemyDescription& e, std::set<std::string>& seen) {
        const std::string& key = t[0];
        // Counts the values after the key; melee's 9 are the report frame, reach (3), push (3),
        // strength and damage.
        static const std::map<std::string, size_t> arity = {
            {"weapon", 1},  {"health", 1},     {"reward", 1}, {"melee", 9},       {"muzzle", 3},
            {"fire_report", 1}, {"hit_effect", 1}, {"gibs", 1}, {"silent_death", 0}, {"reference", 3},
            {"sound", 2},   {"state", 2}};
        const auto known = arity.find(key);
        if (known == arity.end()) {
            return Fail(line, "unknown key '" + ShownText(key) + "'");
        }
        // t always has at least the key, because the caller skips empty lines, so t.size() - 1
        // cannot wrap.
        if (t.size() - 1 != known->second) {
            return Fail(line, "'" + ShownText(key) + "' takes " + std::to_string(known->second) + " values, not " +
                                  std::to_string(t.size() - 1));
        }
        // Repeatable keys bypass seen and have their own limits: at most two melee blows, each
        // state number only once, and a later sound line for the same event replaces the earlier
        // one.
        const bool repeatable = key == "melee" || key == "sound" || key == "state";
        if (!repeatable && !seen.insert(key).second) {
            return Fail(line, "'" + ShownText(key) + "' given twice");
        }
        if (key == "weapon") {
            if (!IsEnemyWeapon(t[1])) {
                return Fail(line, "unknown weapon '" + ShownText(t[1]) + "'");
            }
            e.Weapon = t[1];
        } else if (key == "health") {
            // The negated comparison also rejects 0 and negative health.
            if (!ReadFloat(t[1], e.Health) || !(e.Health > 0.0f)) {
                return Fail(line, "health must be a number above 0");
            }
        } else if (key == "reward") {
            if (!ReadInt(t[1], e.Reward) || e.Reward < 0) {
                return Fail(line, "reward must be a whole number, 0 or more");
            }
        } else if (key == "melee") {
            // CreateEnemy copies at most two blows, so a third is refused here.
            if (e.Melee.size() == 2) {
                return Fail(line, "more than two melee blows");
            }
            EnemyMelee m;
            if (!ReadInt(t[1], m.ReportFrame) || m.ReportFrame < 0) {
                return Fail(line, "the report frame must be a whole number, 0 or more");
            }
            // Vector has already written its own message.
            if (!Vector(line, t, 2, m.Reach) || !Vector(line, t, 5, m.Push)) {
                return false;
            }
            // Strength and damage may be any finite numbers, including negative ones.
            if (!ReadFloat(t[8], m.Strength) || !ReadFloat(t[9], m.Damage)) {
                return Fail(line, "strength and damage must be numbers");
            }
            e.Melee.push_back(m);
        } else if (key == "muzzle") {
            // Vector's result is the line's result; it sets the message itself on failure.
            return Vector(line, t, 1, e.MuzzleOffset);
        } else if (key == "fire_report") {
            if (!ReadInt(t[1], e.FireReportFrame) || e.FireReportFrame < 0) {
                return Fail(line, "the report frame must be a whole number, 0 or more");
            }
        } else if (key == "hit_effect") {
            if (!Inside(line, "hit effect", t[1])) {
                return false;
            }
            e.HitEffect = t[1];
        } else if (key == "gibs") {
            // The presence of the key turns gibs on; the height may be any finite number.
            if (!ReadFloat(t[1], e.GibHeight)) {
                return Fail(line, "'" + ShownText(t[1]) + "' is not a number");
            }
            e.Gibs = true;
        } else if (key == "silent_death") {
            e.SilentDeath = true;
        } else if (key == "reference") {
            if (!Vector(line, t, 1, e.ReferenceAxis)) {
                return false;
            }
            // Only the x and y parts count: (0, 0, 1) is refused, and so is (0.00005, 0, 1), whose
            // ground length is below 1e-4.
            if (std::hypot(e.ReferenceAxis.x, e.ReferenceAxis.y) < 1e-4f) {
                return Fail(line, "the reference axis needs a part along the ground");
            }
        } else if (key == "sound") {
            // Only the events hit1 and hit2 are accepted.
            if (t[1] != "hit1" && t[1] != "hit2") {
                return Fail(line, "unknown sound event '" + ShownText(t[1]) + "'");
            }
            if (!Inside(line, "sound", t[2])) {
                return false;
            }
            e.Sounds[t[1]] = t[2];
        } else if (key == "state") {
            int32_t number = 0;
            int32_t value = 0;
            if (!ReadInt(t[1], number) || !ReadInt(t[2], value)) {
                return Fail(line, "a state is two whole numbers");
            }
            // A state number may appear only once per enemy; its value can be any int32.
            if (!e.States.emplace(number, value).second) {
                return Fail(line, "state " + t[1] + " given twice");
            }
        }
        return true;
    }

private:
    const std::string& file;
    std::string& problem;
};

}  // namespace

bool IsEnemyWeapon(const std::string& name) {
    // "explosion" is also checked after parsing: such an enemy needs at least one melee blow.
    static const std::set<std::string> weapons = {"hmgun", "rocket", "plasma", "mgun", "lgun", "shotgun", "explosion"};
    return weapons.count(name) != 0;
}

// Linear search that returns the first match, or null; the pointer points into Enemies and is
// valid only while that vector is left unchanged.
const EnemyDescription* EnemyCatalogue::Find(const std::string& typeName) const {
    for (const EnemyDescription& e : Enemies) {
        if (e.TypeName == typeName) {
            return &e;
        }
    }
    return nullptr;
}

bool ParseEnemyDescriptions(const std::string& text, const std::string& fileName, EnemyCatalogue& catalogue,
                            std::string& problem) {
    // Everything is parsed into a local catalogue, so the caller's catalogue is replaced only when
    // the whole text succeeds.
    Reader reader(fileName, problem);
    EnemyCatalogue read;
    std::set<std::string> seen;
    std::set<std::string> names;
    int lineNumber = 0;
    size_t start = 0;
    // The <= also handles a last line without a newline; text ending in '\n' adds one empty line,
    // and empty text is one empty line that yields an empty catalogue and success.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        ++lineNumber;
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // A line containing a zero byte fails the whole file.
        if (line.find('\0') != std::string::npos) {
            return reader.Fail(lineNumber, "a zero byte");
        }
        const std::vector<std::string> t = Tokens(line);
        if (t.empty()) {
            continue;
        }
        if (t[0] == "enemy") {
            if (t.size() != 2) {
                return reader.Fail(lineNumber, "'enemy' takes one type name");
            }
            // The type name is held to the same game-folder rule as shot and sound names.
            if (!reader.Inside(lineNumber, "enemy type", t[1])) {
                return false;
            }
            if (!names.insert(t[1]).second) {
                return reader.Fail(lineNumber, "enemy '" + ShownText(t[1]) + "' described twice");
            }
            read.Enemies.emplace_back();
            read.Enemies.back().TypeName = t[1];
            read.Enemies.back().Line = lineNumber;
            // Duplicate keys are tracked per enemy, so every enemy may give each key once.
            seen.clear();
            continue;
        }
        // Key lines before any "enemy" header have nowhere to go.
        if (read.Enemies.empty()) {
            return reader.Fail(lineNumber, "'" + ShownText(t[0]) + "' before the first 'enemy'");
        }
        if (!reader.Line(lineNumber, t, read.Enemies.back(), seen)) {
            return false;
        }
    }
    // Checked after all lines are read, because the weapon and the melee lines may come in either
    // order; the error points at the enemy's header line.
    for (const EnemyDescription& e : read.Enemies) {
        if (e.Weapon == "explosion" && e.Melee.empty()) {
            return reader.Fail(e.Line, "enemy '" + ShownText(e.TypeName) + "' explodes with its first melee blow and has none");
        }
    }
    catalogue = std::move(read);
    return true;
}

bool LoadEnemyDescriptions(const std::string& enginePath, EnemyCatalogue& catalogue, std::string& problem) {
    // The bound keeps the file's own size in check; what is left of memory may still fall short.
    try {
        std::vector<uint8_t> data;
        switch (HostFiles::ReadWhole(enginePath, data, MaxFileSize)) {
        case HostFiles::ReadResult::Read:
            break;
        case HostFiles::ReadResult::NotOpened:
            problem = enginePath + ": cannot be opened";
            return false;
        case HostFiles::ReadResult::Failed:
            problem = enginePath + ": cannot be read whole (at most " + FileBoundText(MaxFileSize) + ")";
            return false;
        }
        // The bytes are copied unchanged; any zero byte is refused by the parser line by line.
        return ParseEnemyDescriptions(std::string(data.begin(), data.end()), enginePath, catalogue, problem);
    } catch (const std::bad_alloc&) {
        problem = enginePath + ": too large to hold in memory";
        return false;
    }
}

// Copies the description field by field into a new enemy; MeleeCount is the vector's size, while
// the loop copies at most two blows into the enemy's slots.
std::unique_ptr<CPEnemy> CreateEnemy(const EnemyDescription& description, CPGameObject* object) {
    auto enemy = std::make_unique<CPEnemy>();
    enemy->Object = object;
    enemy->TypeName = description.TypeName;
    enemy->Weapon = description.Weapon;
    enemy->Health = description.Health;
    enemy->Reward = description.Reward;
    enemy->MeleeCount = static_cast<int32_t>(description.Melee.size());
    for (size_t i = 0; i < description.Melee.size() && i < 2; ++i) {
        const EnemyMelee& m = description.Melee[i];
        enemy->Melee[i] = CPEnemy::MeleeAttack{m.ReportFrame, m.Reach, m.Push, m.Strength, m.Damage};
    }
    enemy->MuzzleOffset = description.MuzzleOffset;
    enemy->FireReportFrame = description.FireReportFrame;
    enemy->HitEffect = description.HitEffect;
    enemy->Gibs = description.Gibs;
    enemy->GibHeight = description.GibHeight;
    enemy->SilentDeath = description.SilentDeath;
    enemy->ReferenceAxis = description.ReferenceAxis;
    for (const auto& [event, name] : description.Sounds) {
        enemy->Sounds[event] = name;
    }
    for (const auto& [number, value] : description.States) {
        enemy->States[number] = value;
    }
    // With an object, the enemy's frame origin is taken from the object's position and the
    // object's Controller is given a raw pointer to the enemy, so the returned enemy must stay
    // alive while the object uses it. With no object, neither step happens.
    if (object != nullptr) {
        const D3DXVECTOR3& p = object->Position;
        D3DXVECTOR3 origin;
        enemy->Frame->SetOrigin(&origin, p.x, p.y, p.z);
        object->Controller = enemy.get();
    }
    // The direction is set whether or not there is an object.
    enemy->Frame->SetDirection(&description.ReferenceAxis);
    return enemy;
}

// Returns null when the level has no source for this type, the catalogue has no such type, or
// object is null; otherwise it moves the object to the source before creating the enemy. Sources
// are keyed by the names Classify takes from "src" objects.
std::unique_ptr<CPEnemy> PlaceEnemyAtSource(const EnemyCatalogue& catalogue, const CPLevel& level,
                                            const std::string& typeName, CPGameObject* object) {
    const auto source = level.Sources.find(typeName);
    const EnemyDescription* description = catalogue.Find(typeName);
    if (source == level.Sources.end() || description == nullptr || object == nullptr) {
        return nullptr;
    }
    object->SetPosition(source->second);
    return CreateEnemy(*description, object);
}
