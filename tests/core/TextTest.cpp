/*
 * Tests CPLineReader, CPTokenizer and the StringUtil helpers. ReadAll calls NextLine until it
 * returns false, recording each line with its GetLineKind (1 for an entry, 0 for a section name,
 * going by the expected values), and afterwards the reader's GetLineNumber if asked. The reader
 * cases fix comment handling, blank-line skipping, brackets and zero bytes, and check that
 * ReadLineView yields the same lines as views into the caller's text. Tokens collects every token
 * for a delimiter and quote setting, and the last test covers number checks, Trim and ASCII-only
 * case changes.
 */
#include "core/CPLineReader.h"
#include "core/CPTokenizer.h"
#include "core/StringUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The defaulted == lets whole vectors of results be compared with EXPECT_EQ.
struct Yielded {
    std::string line;
    int kind;
    bool operator==(const Yielded&) const = default;
};

std::vector<Yielded> ReadAll(const std::string& text, int* lineNumber = nullptr) {
    // The reader takes the length as an int and does not stop at a zero byte, which is why the
    // zero-byte tests can pass text with an embedded zero.
    CPLineReader reader(text.data(), static_cast<int>(text.size()));
    std::vector<Yielded> out;
    std::string line;
    while (reader.NextLine(line)) {
        out.push_back({line, reader.GetLineKind()});
    }
    if (lineNumber != nullptr) {
        *lineNumber = reader.GetLineNumber();
    }
    return out;
}

TEST(CPLineReader, EntriesSectionsAndLineCount) {
    int lineNumber = -1;
    // Leading spaces and the trailing \r are stripped; the section comes back without its brackets
    // and with kind 0.
    const auto lines = ReadAll("a\n// comment\n[Section]\n   b = 1\r\n", &lineNumber);
    const std::vector<Yielded> expected = {{"a", 1}, {"Section", 0}, {"b = 1", 1}};
    EXPECT_EQ(lines, expected);
    // All four line ends count, the comment line's included.
    EXPECT_EQ(lineNumber, 4);
}

TEST(CPLineReader, Cases) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<Yielded> expected;
    };
    const Case cases[] = {
        {"comment after data drops the line", "key value // note\nnext\n", {{"next", 1}}},
        {"block comment lines dropped", "/*\nc\n*/ d\ne\n", {{"e", 1}}},
        {"one-line block leaves no block open", "x /* y */ z\nw\n", {{"w", 1}}},
        {"open bracket without close is an entry", "[abc\n", {{"[abc", 1}}},
        {"section keeps inner spaces", "[ a b ]\n", {{" a b ", 0}}},
        {"empty brackets stop the reader", "[]\nafter\n", {}},
        {"no final line end", "last", {{"last", 1}}},
        {"blank lines skipped", "\n\n \t\r\nx\n\n", {{"x", 1}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadAll(c.text), c.expected) << c.name;
    }
}

// Lines read as views are the lines ReadLine copies, in place in the text.
TEST(CPLineReader, ViewsAreTheLinesInPlace) {
    const std::string texts[] = {
        "a\n// comment\n[Section]\n   b = 1\r\n", "key value // note\nnext\n", "/*\nc\n*/ d\ne\n",
        "x /* y */ z\nw\n", "[ a b ]\n[abc\n", "[]\nafter\n", "last", "\n\n \t\r\nx\n\n",
        std::string("a\0b\nc", 5), "*/ a /*\nb\n*/\nc // /*\nd\n",
    };
    for (const std::string& text : texts) {
        const std::vector<Yielded> copied = ReadAll(text);
        CPLineReader reader(text.data(), static_cast<int>(text.size()));
        std::vector<Yielded> viewed;
        std::string_view line;
        while (reader.ReadLineView(line)) {
            // Each view must lie inside the caller's buffer, so the views refer to the text in
            // place.
            EXPECT_TRUE(line.data() >= text.data() && line.data() + line.size() <= text.data() + text.size());
            viewed.push_back({std::string(line), reader.GetLineKind()});
        }
        EXPECT_EQ(viewed, copied) << text;
    }
}

TEST(CPLineReader, ZeroByteEndsLineWithoutCounting) {
    const std::string text("a\0b\nc", 5);
    int lineNumber = -1;
    const std::vector<Yielded> expected = {{"a", 1}, {"b", 1}, {"c", 1}};
    EXPECT_EQ(ReadAll(text, &lineNumber), expected);
    // The zero byte splits "a" from "b" but does not count as a line end, so the single newline
    // gives a count of 1.
    EXPECT_EQ(lineNumber, 1);
}

TEST(CPLineReader, LineStartNamesTheTextLineOfEachLineRead) {
    // Skipped comment and blank lines count; a last line without a line end counts too.
    const std::string text = "a\n// note\n\n/*\nx\n*/\n  b\r\nc";
    CPLineReader reader(text.data(), static_cast<int>(text.size()));
    std::vector<std::pair<std::string, int>> lines;
    std::string line;
    while (reader.NextLine(line)) {
        lines.emplace_back(line, reader.GetLineStart());
    }
    const std::vector<std::pair<std::string, int>> expected = {{"a", 1}, {"b", 7}, {"c", 8}};
    EXPECT_EQ(lines, expected);
}

std::vector<std::string> Tokens(const std::string& text, const std::string& delimiter, bool quotes) {
    CPTokenizer tokenizer(text, delimiter, quotes);
    std::vector<std::string> out;
    std::string token;
    while (tokenizer.NextToken(token)) {
        out.push_back(token);
    }
    return out;
}

TEST(CPTokenizer, Cases) {
    struct Case {
        std::string text;
        std::string delimiter;
        bool quotes;
        std::vector<std::string> expected;
    };
    // An empty field between delimiters gives an empty token, but a trailing delimiter gives none;
    // tokens are trimmed. With quotes on, quoted text keeps delimiters and spaces, "" stands for
    // one quote, and quoted and bare parts join into a single token; with quotes off a quote is an
    // ordinary character. A multi-character delimiter has to match whole, and an empty delimiter
    // never splits.
    const Case cases[] = {
        {"a,b", ",", false, {"a", "b"}},
        {"a,,b", ",", false, {"a", "", "b"}},
        {"a,b,", ",", false, {"a", "b"}},
        {",a", ",", false, {"", "a"}},
        {" a , b ", ",", false, {"a", "b"}},
        {"", ",", false, {}},
        {"   ", ",", false, {}},
        {"\"x, y\",z", ",", true, {"x, y", "z"}},
        {"\"say \"\"hi\"\"\"", ",", true, {"say \"hi\""}},
        {"\" \",a", ",", true, {" ", "a"}},
        {"b\" \"c , d", ",", true, {"b c", "d"}},
        {"\"x, y,z", ",", true, {"x, y,z"}},  // an unclosed quote runs to the end
        {"\"x,y\"", ",", false, {"\"x", "y\""}},
        {"a--b", "--", false, {"a", "b"}},
        {"a-b-c", "--", false, {"a-b-c"}},
        {"a-", "--", false, {"a"}},
        {"aab", "ab", false, {"aab"}},
        {"x ab y", "ab", false, {"x", "y"}},
        {"a-\"b c\"--d", "--", true, {"ab c", "-d"}},  // a held-back "-" completes across quotes
        {"a b", "", false, {"a b"}},
        {"\"a\" b", "", true, {"a b"}},
    };
    for (const Case& c : cases) {
        // Trace of "a-\"b c\"--d" with "--": the "-" after "a" is held back, the quoted "b c"
        // joins the token, and the next "-" completes the delimiter, leaving "-d".
        EXPECT_EQ(Tokens(c.text, c.delimiter, c.quotes), c.expected)
            << "text [" << c.text << "] delimiter [" << c.delimiter << "]";
    }
}

TEST(StringUtil, NumberTestsTrimAndCase) {
    // The empty string passes both IsNumber and IsInteger.
    EXPECT_TRUE(IsNumber(""));
    EXPECT_TRUE(IsInteger(""));
    EXPECT_TRUE(IsNumber("-1.5"));
    // An exponent is not accepted as part of a number.
    EXPECT_FALSE(IsNumber("1e5"));
    EXPECT_TRUE(IsInteger("-12"));
    EXPECT_FALSE(IsInteger("1.0"));

    std::string text = " \t\r\n a b \n";
    // Trim removes space, tab, CR and LF from both ends.
    Trim(text);
    EXPECT_EQ(text, "a b");
    text = "\v x";  // vertical tab is not whitespace here
    Trim(text);
    EXPECT_EQ(text, "\v x");

    std::string mixed = "Data\\Meshes\\Car_01.MSH \xC4";
    // Only ASCII letters change case; the byte 0xC4 stays as it is in both directions.
    ToLower(mixed);
    EXPECT_EQ(mixed, "data\\meshes\\car_01.msh \xC4");
    ToUpper(mixed);
    EXPECT_EQ(mixed, "DATA\\MESHES\\CAR_01.MSH \xC4");
}

}  // namespace
