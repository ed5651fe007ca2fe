/*
 * Splits a text it does not own into trimmed lines and skips the blank and commented ones.
 * ReadLineView does all the work and returns views into the text. ReadLine and NextLine copy that
 * view into Line, and NextLine also copies it into the caller's string. For example, with "a\n\n
 * b  " the first call returns "a" with LineStart 1, and the second skips the empty line and
 * returns "b" with LineStart 3.
 */
#include "core/CPLineReader.h"

#include "core/StringUtil.h"

// A negative length becomes 0, so each read finds the text exhausted and returns false.
CPLineReader::CPLineReader(const char* text, int length) : Buffer(text), Length(length < 0 ? 0 : length) {}

bool CPLineReader::ReadLine() {
    std::string_view line;
    const bool found = ReadLineView(line);
    Line.assign(line);
    return found;
}

bool CPLineReader::ReadLineView(std::string_view& line) {
    for (;;) {
        // This is set again on each pass, so it names the line actually returned and not a skipped
        // one before it.
        LineStart = LineNumber + 1;
        // The line runs to the next "\n" or zero byte, either of which is consumed.
        const int start = Position;
        bool slash = false;  // every comment marker holds one
        while (Position < Length && Buffer[Position] != '\n' && Buffer[Position] != '\0') {
            slash = slash || Buffer[Position] == '/';
            ++Position;
        }
        line = std::string_view(Buffer + start, static_cast<size_t>(Position - start));
        if (Position < Length) {
            // A zero byte ends a line but is not counted as a text line.
            LineNumber += Buffer[Position] == '\n' ? 1 : 0;
            ++Position;
        }
        // Each marker is looked for in what the one before left of the line.
        if (slash) {
            if (line.find("//") != std::string_view::npos) {
                line = {};
            }
            if (line.find("/*") != std::string_view::npos) {
                InBlockComment = true;
            }
            if (line.find("*/") != std::string_view::npos) {
                InBlockComment = false;
                line = {};
            }
        }
        if (InBlockComment) {
            line = {};
        }
        while (!line.empty() && IsWhitespace(line.back())) {
            line.remove_suffix(1);
        }
        while (!line.empty() && IsWhitespace(line.front())) {
            line.remove_prefix(1);
        }
        // When the text runs out, the empty view ends the loop and the call returns false.
        if (!line.empty() || Position >= Length) {
            break;
        }
    }
    // Here "[name]" becomes "name", and "[]" becomes empty, so the call returns false.
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
        line = line.substr(1, line.size() - 2);
        LineKind = KindSection;
    } else {
        LineKind = KindEntry;
    }
    return !line.empty();
}

bool CPLineReader::NextLine(std::string& line) {
    const bool found = ReadLine();
    line = Line;
    return found;
}
