/*
 * Reads a line-based description text into an RdfDescription and splits its stored values into
 * typed entries. Parse takes the first line as the head, then files each later line by its key:
 * known keys fill lists or single fields, and any other key goes into the map of the section last
 * opened. The Read functions split one stored value at commas and take its fields by position, so
 * a short list leaves the later fields empty or read from empty pieces. ReadColour reads a hex
 * number with an optional 0x prefix.
 */
#include "scene/RdfFile.h"

#include "core/CPLineReader.h"
#include "core/CPTokenizer.h"
#include "core/NumberText.h"
#include "core/StringUtil.h"

#include <string_view>

namespace RdfFile {

namespace {

// A piece as the tokenizer gives it: trimmed unless it is exactly one space.
void AssignPiece(std::string& out, std::string_view piece) {
    // Exactly one space is kept as it stands; anything else loses its surrounding whitespace, so a
    // piece of several spaces becomes empty.
    if (piece != " ") {
        while (!piece.empty() && IsWhitespace(piece.back())) piece.remove_suffix(1);
        while (!piece.empty() && IsWhitespace(piece.front())) piece.remove_prefix(1);
    }
    out.assign(piece);
}

// The first two "="-pieces of a line; a missing piece is empty. A line without quotes (nearly
// every line) is split in place by the tokenizer's rules: the line trimmed, the pieces ending
// at each "=".
void KeyAndValue(const std::string& line, std::string& key, std::string& value) {
    key.clear();
    value.clear();
    // Quoted text goes to the tokenizer, whose quote rules the fast path below does not reproduce;
    // the value is read only when a key was.
    if (line.find('"') != std::string::npos) {
        CPTokenizer tokens(line, "=", true);
        if (tokens.NextToken(key)) tokens.NextToken(value);
        return;
    }
    std::string_view text(line);
    while (!text.empty() && IsWhitespace(text.back())) text.remove_suffix(1);
    while (!text.empty() && IsWhitespace(text.front())) text.remove_prefix(1);
    if (text.empty()) return;
    const size_t equals = text.find('=');
    AssignPiece(key, text.substr(0, equals));
    // The value exists only when something follows the first '=' and ends at the next one: 'a=b=c'
    // gives key 'a' and value 'b'. A line without '=' is all key.
    if (equals != std::string_view::npos && equals + 1 < text.size()) {
        const std::string_view rest = text.substr(equals + 1);
        AssignPiece(value, rest.substr(0, rest.find('=')));
    }
}

std::string Piece(const std::vector<std::string>& pieces, size_t index) {
    // An index past the end reads as an empty piece, so every Read function fills each field
    // whatever the value's length.
    return index < pieces.size() ? pieces[index] : std::string();
}

D3DXVECTOR3 Vector(const std::vector<std::string>& pieces, size_t first) {
    return D3DXVECTOR3(PieceFloat(Piece(pieces, first)), PieceFloat(Piece(pieces, first + 1)),
                       PieceFloat(Piece(pieces, first + 2)));
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void Parse(const char* text, int length, RdfDescription& out) {
    // Reset first, so an empty text leaves a default description rather than what out held before.
    out = RdfDescription();
    CPLineReader lines(text, length);
    std::string_view view;
    std::string line;
    std::string key;
    std::string value;
    // The first line is the head: read before any lowering, its second '='-piece becomes Head and
    // its key is dropped.
    if (!lines.ReadLineView(view)) return;
    line.assign(view);
    KeyAndValue(line, key, out.Head);
    MaterialSection* section = nullptr;
    while (lines.ReadLineView(view)) {
        line.assign(view);
        // The whole line is lowered, so section names, keys and stored values all end up in lower
        // case.
        ToLower(line);
        if (lines.GetLineKind() == CPLineReader::KindSection) {
            // operator[] makes the section on its first header; a repeated header returns to the
            // same map, where later keys overwrite earlier ones.
            section = &out.Sections[line];
            continue;
        }
        KeyAndValue(line, key, value);
        if (key == "sprite") {
            out.Sprites.push_back(value);
        } else if (key == "lod") {
            out.Lods.push_back(value);
        } else if (key == "light") {
            out.Lights.push_back(value);
        } else if (key == "linekeypoint") {
            out.LineKeyPoints.push_back(value);
        } else if (key == "psystem") {
            out.ParticleSystems.push_back(value);
        } else if (key == "linecolor") {
            out.LineColor = value;
        } else if (key == "description") {
            out.Description = value;
        } else if (key == "shadowtextures") {
            out.ShadowTextures = value;
        } else if (section != nullptr) {
            (*section)[key] = value;
        }
    }
}

std::vector<std::string> Split(const std::string& text, const char* delimiter) {
    std::vector<std::string> pieces;
    CPTokenizer tokens(text, delimiter, true);
    std::string piece;
    while (tokens.NextToken(piece)) pieces.push_back(piece);
    return pieces;
}

float PieceFloat(const std::string& piece) {
    // Starts at zero and is returned whatever TextToFloat reports.
    float value = 0.0f;
    TextToFloat(piece, value);
    return value;
}

int32_t PieceInt(const std::string& piece) {
    int32_t value = 0;
    TextToInt(piece, value);
    return value;
}

RdfLodEntry ReadLod(const std::string& value) {
    const std::vector<std::string> pieces = Split(value, ",");
    RdfLodEntry entry;
    entry.Object = Piece(pieces, 0);
    entry.Distance = PieceInt(Piece(pieces, 1));
    return entry;
}

RdfSpriteEntry ReadSprite(const std::string& value) {
    const std::vector<std::string> pieces = Split(value, ",");
    RdfSpriteEntry entry;
    entry.Name = Piece(pieces, 0);
    entry.Position = Vector(pieces, 1);
    entry.Size = PieceFloat(Piece(pieces, 4));
    entry.Parent = Piece(pieces, 5);
    entry.Facing = Vector(pieces, 6);
    entry.FacingAngle = PieceFloat(Piece(pieces, 9));
    // Tells an explicit angle of zero apart from a missing tenth piece.
    entry.FacingGiven = !Piece(pieces, 9).empty();
    return entry;
}

RdfLightEntry ReadLight(const std::string& value) {
    const std::vector<std::string> pieces = Split(value, ",");
    RdfLightEntry entry;
    entry.Name = Piece(pieces, 0);
    entry.Parent = Piece(pieces, 1);
    entry.Position = Vector(pieces, 3);
    entry.Red = PieceFloat(Piece(pieces, 6));
    entry.Green = PieceFloat(Piece(pieces, 7));
    entry.Blue = PieceFloat(Piece(pieces, 8));
    entry.Attenuation = PieceFloat(Piece(pieces, 9));
    entry.Range = PieceFloat(Piece(pieces, 10));
    return entry;
}

RdfParticleEntry ReadParticleSystem(const std::string& value) {
    const std::vector<std::string> pieces = Split(value, ",");
    RdfParticleEntry entry;
    entry.Name = Piece(pieces, 0);
    entry.Parent = Piece(pieces, 1);
    entry.Position = Vector(pieces, 2);
    entry.Period = PieceFloat(Piece(pieces, 5));
    // Every piece after the period, however many, is an emitter name.
    for (size_t k = 6; k < pieces.size(); ++k) entry.Emitters.push_back(pieces[k]);
    return entry;
}

D3DXVECTOR3 ReadPoint(const std::string& value) { return Vector(Split(value, ","), 0); }

bool ReadColour(const std::string& value, uint32_t& colour) {
    size_t at = 0;
    while (at < value.size() && IsWhitespace(value[at])) ++at;
    // The prefix is skipped only when a hex digit follows it, so '0x' alone reads its leading '0'
    // and returns true with colour 0.
    if (at + 2 < value.size() && value[at] == '0' && (value[at + 1] == 'x' || value[at + 1] == 'X') &&
        HexDigit(value[at + 2]) >= 0) {
        at += 2;
    }
    if (at >= value.size() || HexDigit(value[at]) < 0) return false;
    uint32_t number = 0;
    // Digits are shifted in four bits at a time up to the first non-hex character; past eight
    // digits, the higher ones shift out of the 32-bit number.
    for (; at < value.size() && HexDigit(value[at]) >= 0; ++at) {
        number = (number << 4) | static_cast<uint32_t>(HexDigit(value[at]));
    }
    // Written only on success; when false is returned, colour keeps its old value.
    colour = number;
    return true;
}

}  // namespace RdfFile
