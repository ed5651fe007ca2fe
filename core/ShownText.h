// Text read from a data file, made fit for a message: a damaged file may hold a name or a line
// of any length and any bytes, and neither may flood the terminal or reach it as control codes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Bytes of a quoted piece kept whole; a longer text is cut there.
constexpr size_t ShownTextLength = 64;

// The text with every byte outside printable ASCII written as "\xNN" (a backslash stays as it
// is: engine paths hold them), cut after `length` bytes and the cut marked with how many
// bytes were left out: "abc...[+1000 bytes]".
std::string ShownText(std::string_view text, size_t length = ShownTextLength);

// ShownText in double quotes, for a name or a line inside a message.
std::string QuotedText(std::string_view text, size_t length = ShownTextLength);

// A whole message for the terminal: control bytes other than line breaks and tabs are escaped
// as ShownText does, the rest (UTF-8 included) is kept; nothing is cut.
std::string TerminalText(std::string_view text);

// Like problems of one file for one report: the first item as given and the rest counted,
// "\"a\"" or "\"a\" and 12 more", so a damaged file that holds thousands gives one line
// rather than thousands. Empty for no items.
std::string FirstAndCount(const std::vector<std::string>& items);
