/*
 * Splits a sky text file once into lines of values for positional reading. The constructor copies
 * the text into Text and records every value as an offset and size in it. All lines' values sit in
 * one flat Values list, with LineStarts marking each line's run. Unquoted lines are cut in place;
 * quoted lines go through CPTokenizer, and their tokens are appended to Text. Next moves a line
 * cursor, and Int, Float, Name and Vector read the current line.
 */
#include "DynamicSky/SkyTextLines.h"

#include "core/CPLineReader.h"
#include "core/CPTokenizer.h"
#include "core/NumberText.h"
#include "core/StringUtil.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The values of a line without quotes, label dropped, as the quote-aware tokenizer cuts it at
// single blanks (each piece trimmed), as places in the text: the line starts `offset` bytes in.
template <class Value>
void AddUnquoted(std::string_view line, size_t offset, std::vector<Value>& values) {
    const char* const begin = line.data();
    const char* const end = begin + line.size();
    const char* piece = begin;
    bool label = true;
    while (piece < end) {
        const char* stop = static_cast<const char*>(std::memchr(piece, ' ', static_cast<size_t>(end - piece)));
        const char* const next = stop != nullptr ? stop + 1 : end;
        if (stop == nullptr) {
            stop = end;
        }
        if (label) {
            label = false;
        } else {
            while (stop > piece && IsWhitespace(stop[-1])) {
                --stop;
            }
            while (piece < stop && IsWhitespace(*piece)) {
                ++piece;
            }
            // E.g. the line "Dome 1.5 2" at offset 10 gives the values {15, 3} and {19, 1}; the
            // label is skipped.
            values.push_back(Value{offset + static_cast<size_t>(piece - begin), static_cast<size_t>(stop - piece)});
        }
        piece = next;
    }
}

}  // namespace

SkyTextLines::SkyTextLines(const char* text, int length) {
    CPLineReader reader(text, length);
    const size_t size = static_cast<size_t>(length > 0 ? length : 0);
    if (size > 0) {
        Text.assign(text, size);
    }
    // The sky's files hold short lines of short values, about one value for every eight bytes:
    // reserved up front the lists rarely grow. A large file, damaged or not, grows them as it goes.
    const size_t bytes = std::min<size_t>(size, 64 * 1024);
    // E.g. an 8000-byte file reserves 1000 values and 501 line starts; past 64 KiB the reservation
    // stops growing.
    Values.reserve(bytes / 8);
    LineStarts.reserve(bytes / 16 + 1);
    std::string_view line;
    std::string token;
    while (reader.ReadLineView(line)) {
        if (reader.GetLineKind() == CPLineReader::KindSection) {
            // No values.
        } else if (line.find('"') == std::string_view::npos) {
            // Offsets from text index Text as well, since Text is a copy of the same bytes from
            // its start.
            AddUnquoted(line, static_cast<size_t>(line.data() - text), Values);
        } else {
            CPTokenizer tokens(std::string(line), " ", true);
            bool label = true;
            while (tokens.NextToken(token)) {
                if (label) {
                    label = false;
                } else {
                    // The tokenizer rewrites quoted tokens, so they are appended after the copied
                    // text and their Begin points there.
                    Values.push_back(Value{Text.size(), token.size()});
                    Text += token;
                }
            }
        }
        // A section line pushes the same start again, so it holds no values; LineStarts keeps one
        // more entry than there are lines.
        LineStarts.push_back(Values.size());
    }
}

bool SkyTextLines::Next() {
    if (Cursor >= LineCount()) {
        CurrentSize = 0;
        return false;
    }
    CurrentBegin = LineStarts[static_cast<size_t>(Cursor)];
    CurrentSize = LineStarts[static_cast<size_t>(Cursor) + 1] - CurrentBegin;
    ++Cursor;
    return true;
}

int SkyTextLines::Int(size_t i) const {
    int32_t value = 0;
    if (i < CurrentSize) {
        const Value& at = Values[CurrentBegin + i];
        const char* const first = Text.data() + at.Begin;
        // A value that does not parse reads 0, the same as a missing one.
        if (!CharsToInt(first, first + at.Size, value)) {
            value = 0;
        }
    }
    return value;
}

float SkyTextLines::Float(size_t i) const {
    float value = 0.0f;
    if (i < CurrentSize) {
        const Value& at = Values[CurrentBegin + i];
        const char* const first = Text.data() + at.Begin;
        if (!CharsToFloat(first, first + at.Size, value)) {
            value = 0.0f;
        }
    }
    return value;
}

std::string_view SkyTextLines::Name(size_t i) const {
    if (i >= CurrentSize) {
        return {};
    }
    const Value& at = Values[CurrentBegin + i];
    return std::string_view(Text.data() + at.Begin, at.Size);
}

D3DXVECTOR3 SkyTextLines::Vector(size_t i) const { return {Float(i), Float(i + 1), Float(i + 2)}; }

int SkyTextLines::Bounded(int count) const {
    if (count <= 0) {
        return 0;
    }
    // E.g. a count of 1000 in a 40-line file gives 40; a count of -3 gives 0.
    return count < LineCount() ? count : LineCount();
}

int SkyTruncate(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    // Values at or past the limits saturate, so 3e9 gives the int maximum; inside the range the
    // cast truncates toward zero, so -2.7 gives -2.
    if (value >= static_cast<double>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<int>::min())) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(value);
}
