// The scripts' pattern functions, string.find, match, gmatch and gsub: Lua 5.1's pattern
// language with its results, matched by a matcher of our own that is bounded. Lua's matcher
// recurses once per pattern item that can backtrack, with no limit (a long pattern overflows
// the C stack), and may take exponential time in one C call, where the instruction watchdog
// does not see it. Here a match nests at most MaxPatternDepth levels and takes at most
// PatternSteps(subject length) steps; past either it is a script error ("pattern too complex",
// "pattern too slow") with the calling script's file and line.
#pragma once

#include <lua.hpp>

#include <cstddef>
#include <cstdint>

namespace Script {

// Pattern items (captures and items followed by '?', '*', '+' or '-') that may be open at once.
constexpr int MaxPatternDepth = 200;
// Steps (an item tried at one place of the subject) one call may take: a base for short
// subjects and a number per byte, so a pattern linear in its subject never reaches it.
constexpr uint64_t PatternBaseSteps = 20'000'000;
constexpr uint64_t PatternStepsPerByte = 64;
constexpr uint64_t PatternSteps(size_t subjectLength) {
    return PatternBaseSteps + PatternStepsPerByte * static_cast<uint64_t>(subjectLength);
}

// Sets find, match, gmatch and gsub in the table at index.
void OpenPatterns(lua_State* L, int table);

}  // namespace Script
