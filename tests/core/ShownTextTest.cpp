/*
 * Tests the helpers that make untrusted text fit for display. ShownText writes every byte outside
 * printable ASCII as \xHH and cuts input longer than a given byte count, adding how many bytes
 * were left out; QuotedText wraps that result in quotes. TerminalText escapes control bytes but
 * keeps line breaks, tabs and bytes of 0x80 and above. FirstAndCount turns any list into one line:
 * its first item and a count of the rest.
 */
#include "core/ShownText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ShownText, EscapesWhatIsNotPrintableAndCutsWhatIsLong) {
    // ShownTextLength is the cut length QuotedText uses, as the check at the end of this test
    // shows.
    const struct {
        std::string Text;
        size_t Length;
        const char* Shown;
    } cases[] = {
        {"tree12", ShownTextLength, "tree12"},
        {"Data\\Textures\\a.tga", ShownTextLength, "Data\\Textures\\a.tga"},
        {std::string("a\0b", 3), ShownTextLength, "a\\x00b"},
        {"\x1B[2Jwiped", ShownTextLength, "\\x1B[2Jwiped"},
        {"tab\there\r\n", ShownTextLength, "tab\\x09here\\x0D\\x0A"},
        {"\x7F\x80\xFF", ShownTextLength, "\\x7F\\x80\\xFF"},
        {"abcdefgh", 8, "abcdefgh"},
        {"abcdefghi", 8, "abcdefgh...[+1 bytes]"},
        // The cut counts bytes of the text, not of its escapes.
        {std::string(3, '\x01') + "xyz", 2, "\\x01\\x01...[+4 bytes]"},
        {"", 8, ""},
    };
    // Worked cut: "abcdefghi" at length 8 keeps 8 bytes and reports 9 - 8 = 1; three \x01 bytes
    // plus "xyz" at length 2 keep two raw bytes, which become eight escape characters, and report
    // 6 - 2 = 4.
    for (const auto& [text, length, shown] : cases) {
        EXPECT_EQ(ShownText(text, length), shown) << text;
    }
    // A 100 MiB line (100 << 20 bytes) shows the output stays short however large the input is;
    // the count is the line size minus ShownTextLength.
    const std::string line(100 << 20, 'a');
    const std::string shown = QuotedText(line);
    EXPECT_EQ(shown, "\"" + std::string(ShownTextLength, 'a') + "...[+" + std::to_string(line.size() - ShownTextLength) +
                         " bytes]\"");
}

TEST(ShownText, TerminalTextKeepsLineBreaksTabsAndUtf8) {
    EXPECT_EQ(TerminalText("line one\n\tline two\n"), "line one\n\tline two\n");
    EXPECT_EQ(TerminalText("caf\xC3\xA9"), "caf\xC3\xA9");
    // Carriage return and the zero byte are escaped here, unlike line feed and tab.
    EXPECT_EQ(TerminalText("\x1B]0;title\x07\r" + std::string(1, '\0')), "\\x1B]0;title\\x07\\x0D\\x00");
}

TEST(ShownText, FirstAndCountGivesOneLineForAnyNumber) {
    // An empty list gives an empty string rather than "and -1 more".
    EXPECT_EQ(FirstAndCount({}), "");
    EXPECT_EQ(FirstAndCount({"\"a\""}), "\"a\"");
    EXPECT_EQ(FirstAndCount({"\"a\"", "\"b\""}), "\"a\" and 1 more");
    // 430000 equal items give one short line: the first item and 429999 more.
    EXPECT_EQ(FirstAndCount(std::vector<std::string>(430000, "x")), "x and 429999 more");
}

}  // namespace
