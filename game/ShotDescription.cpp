// The shot description reader: whitespace-separated fields, one shot per line, "#" to the end
// of a line is a comment. Numbers are read in the C locale and must be whole tokens, so "12abc"
// or "1,5" is refused instead of read as part of a number. A file name that leads outside the game
// folder (absolute, a drive letter, ".." above it) is refused.
#include "game/ShotDescription.h"

#include "core/CPFileReader.h"
#include "core/ShownText.h"
#include "platform/files/HostFiles.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <new>
#include <unordered_map>

namespace {

// Uses std::from_chars, so the C locale always applies. The whole text must be consumed, so
// "12abc" is refused. A value out of float range comes back as an error code and is refused. "inf"
// and "nan" parse, but std::isfinite refuses them. On failure `value` is left untouched.
bool ParseFloat(const std::string& text, float& value) {
    const char* end = text.data() + text.size();
    float parsed = 0.0f;
    const auto result = std::from_chars(text.data(), end, parsed);
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(parsed)) {
        return false;
    }
    value = parsed;
    return true;
}

// Follows the same whole-token rule as ParseFloat. from_chars refuses a leading "+" or space and
// anything outside int32. "-5" parses, so each caller checks the sign itself.
bool ParseInt(const std::string& text, int32_t& value) {
    const char* end = text.data() + text.size();
    int32_t parsed = 0;
    const auto result = std::from_chars(text.data(), end, parsed);
    if (result.ec != std::errc() || result.ptr != end) {
        return false;
    }
    value = parsed;
    return true;
}

// The checks of one line; the first failure writes the error.
struct LineCheck {
    // Both strings are held by reference and must outlive the check. A failure writes straight
    // into the caller's error out-parameter.
    const std::string& FileName;
    int Line;
    std::string& Error;

    bool Fail(const std::string& reason) {
        Error = FileName + ":" + std::to_string(Line) + ": " + reason;
        return false;
    }
    // With `above`, 0 is refused ("speed" "0" fails); without it, 0 passes ("duration" "0" is
    // fine). NaN cannot reach the comparison, because ParseFloat already refused it. Every call
    // here passes 0 as the minimum, which the messages name.
    bool Decimal(const std::string& field, const std::string& text, float minimum, bool above) {
        float value = 0.0f;
        if (!ParseFloat(text, value)) {
            return Fail(field + " " + QuotedText(text) + " is not a decimal number");
        }
        if (above ? !(value > minimum) : !(value >= minimum)) {
            return Fail(field + " " + QuotedText(text) + (above ? " must be above 0" : " is negative"));
        }
        return true;
    }
    // A name the game opens under folder: nothing read from data reaches outside the game folder.
    bool Inside(const std::string& field, const std::string& folder, const std::string& name) {
        if (!HostFiles::StaysInGameFolder(folder, name)) {
            return Fail(field + " " + QuotedText(name) + " leads outside the game folder");
        }
        return true;
    }
    // "none" means no sound. Otherwise a name may be followed only by ",2d": "hit.wav,2d" checks
    // "hit.wav" under Data\Sounds, while "hit.wav,3d" and ",2d" are refused. With no comma,
    // substr(0, npos) is the whole text.
    bool Sound(const std::string& text) {
        if (text == "none") {
            return true;
        }
        const size_t comma = text.find(',');
        if (comma == 0) {
            return Fail("sound " + QuotedText(text) + " has no sound name");
        }
        if (comma != std::string::npos && text.compare(comma, std::string::npos, ",2d") != 0) {
            return Fail("sound " + QuotedText(text) + ": after the name only \",2d\" may follow");
        }
        return Inside("sound", "Data\\Sounds", text.substr(0, comma));
    }
};

// Fields are checked in their listed order. The impact field (p[7]) is not checked here, because
// the shot it names may come on a later line.
bool CheckLightning(LineCheck& check, const std::vector<std::string>& p) {
    if (p.size() != LightningParameterCount) {
        return check.Fail("a lightning shot takes " + std::to_string(LightningParameterCount) +
                          " fields after its class (target speed duration width texture effect material impact "
                          "extra sound), not " +
                          std::to_string(p.size()));
    }
    if (p[0] != "enemy" && p[0] != "any") {
        return check.Fail("target " + QuotedText(p[0]) + " is neither \"enemy\" nor \"any\"");
    }
    int32_t material = 0;
    if (!check.Decimal("speed", p[1], 0.0f, true) || !check.Decimal("duration", p[2], 0.0f, false) ||
        !check.Decimal("width", p[3], 0.0f, false)) {
        return false;
    }
    if (!check.Inside("texture", "Data\\Textures", p[4]) || !check.Inside("effect", "Data\\Effects", p[5])) {
        return false;
    }
    // "-1" parses but is refused, and "1.5" is refused as not a whole token.
    if (!ParseInt(p[6], material) || material < 0) {
        return check.Fail("material " + QuotedText(p[6]) + " is not a whole number of 0 or more");
    }
    float extra = 0.0f;
    // The extra value only has to be a finite decimal; zero and negative values pass.
    if (!ParseFloat(p[8], extra)) {
        return check.Fail("extra " + QuotedText(p[8]) + " is not a decimal number");
    }
    return check.Sound(p[9]);
}

// The && chain stops at the first failing check, so that check's message stays in `error`. The
// particles name is checked against "Data" itself, not a subfolder.
bool CheckEffect(LineCheck& check, const std::vector<std::string>& p) {
    if (p.size() != EffectParameterCount) {
        return check.Fail("an effect shot takes " + std::to_string(EffectParameterCount) +
                          " fields after its class (particles duration sound), not " + std::to_string(p.size()));
    }
    return check.Inside("particles", "Data", p[0]) && check.Decimal("duration", p[1], 0.0f, false) &&
           check.Sound(p[2]);
}

}  // namespace

// Shots are gathered in `read`, and `shots` is replaced only when every line and every impact
// reference passes. On failure `shots` keeps its old contents and `error` holds the first problem.
bool ReadShotDescriptions(const char* text, size_t size, const std::string& fileName,
                          std::vector<ShotDescription>& shots, std::string& error) {
    std::vector<ShotDescription> read;
    std::unordered_map<std::string, size_t> byName;
    int line = 0;
    size_t position = 0;
    // A final '\n' adds no empty line. position = end + 1 can reach size + 1 after the last line,
    // which ends the loop.
    while (position < size) {
        ++line;
        size_t end = position;
        while (end < size && text[end] != '\n') {
            ++end;
        }
        LineCheck check{fileName, line, error};
        std::vector<std::string> fields;
        std::string field;
        for (size_t i = position; i < end; ++i) {
            // The cast to unsigned char keeps bytes of 0x80 and above, such as UTF-8 text, as
            // field text instead of treating them as negative control codes.
            const unsigned char c = static_cast<unsigned char>(text[i]);
            // A "#" anywhere ends the line, even inside a field: "shot#x" gives the field "shot".
            if (c == '#') {
                break;
            }
            // '\r' counts as a separator, so lines ending in CRLF read the same as LF lines.
            if (c == ' ' || c == '\t' || c == '\r') {
                if (!field.empty()) {
                    fields.push_back(field);
                    field.clear();
                }
                continue;
            }
            // Any other control byte refuses the whole file and is shown by its decimal code, for
            // example "control character 27". '\n' never reaches this point.
            if (c < 0x20 || c == 0x7F) {
                return check.Fail("control character " + std::to_string(c) + " in the line");
            }
            field += static_cast<char>(c);
        }
        if (!field.empty()) {
            fields.push_back(field);
        }
        position = end + 1;
        // Blank and comment-only lines are skipped but still advance the line count.
        if (fields.empty()) {
            continue;
        }
        if (fields.size() < 2) {
            return check.Fail("shot " + QuotedText(fields[0]) + " has no class");
        }
        ShotDescription shot;
        shot.Name = fields[0];
        shot.Class = fields[1];
        shot.Parameters.assign(fields.begin() + 2, fields.end());
        shot.Line = line;
        // The impact field uses "none" for no impact shot, so a shot named "none" could never be
        // referred to.
        if (shot.Name == "none") {
            return check.Fail("\"none\" cannot name a shot (it means no impact shot)");
        }
        // byName maps each name to its index in `read`, so the message can give the line of the
        // first description.
        if (byName.count(shot.Name) != 0) {
            return check.Fail("shot " + QuotedText(shot.Name) + " is described twice (first on line " +
                              std::to_string(read[byName[shot.Name]].Line) + ")");
        }
        if (shot.Class == "lightning") {
            if (!CheckLightning(check, shot.Parameters)) {
                return false;
            }
        } else if (shot.Class == "effect") {
            if (!CheckEffect(check, shot.Parameters)) {
                return false;
            }
        } else {
            return check.Fail("unknown shot class " + QuotedText(shot.Class) + " (known: \"lightning\", \"effect\")");
        }
        // A shot is registered only after all its checks pass; every failure returns before this
        // point.
        byName.emplace(shot.Name, read.size());
        read.push_back(std::move(shot));
    }
    // Impact shots are named before or after the shot that launches them.
    for (const ShotDescription& shot : read) {
        if (shot.Class != "lightning") {
            continue;
        }
        LineCheck check{fileName, shot.Line, error};
        const std::string& impact = shot.Parameters[LightningImpactParameter];
        if (impact == "none") {
            continue;
        }
        if (impact == shot.Name) {
            return check.Fail("shot " + QuotedText(shot.Name) + " cannot be its own impact shot");
        }
        if (byName.count(impact) == 0) {
            return check.Fail("impact shot " + QuotedText(impact) + " is not described in the file");
        }
    }
    shots = std::move(read);
    return true;
}

bool LoadShotDescriptionFile(const std::string& fileName, std::vector<ShotDescription>& shots,
                             std::string& error) {
    // FileBound::Text caps how much is read. A file that fails to load gives the reader's own
    // reason.
    CPFileReader reader(fileName, false, FileBound::Text);
    if (FAILED(reader.Load())) {
        error = fileName + ": " + reader.LoadProblem();
        return false;
    }
    // Building the fields and shots can throw std::bad_alloc on a huge file. The catch turns that
    // into an error and leaves `shots` as it was.
    try {
        return ReadShotDescriptions(reinterpret_cast<const char*>(reader.GetData()),
                                    static_cast<size_t>(reader.GetLength()), fileName, shots, error);
    } catch (const std::bad_alloc&) {
        error = fileName + ": too large to hold in memory";
        return false;
    }
}
