/*
 * Implements find, match, gmatch and gsub over Lua 5.1 pattern syntax, and OpenPatterns writes
 * them into a table. Each call builds a Matcher that holds the subject's bounds, the captures, the
 * nesting depth and a step count checked against PatternSteps of the subject length. One budget
 * covers every start position tried in that call. FindOrMatch, NextMatch and Substitute call
 * MatchAt at successive positions. Match loops over items that cannot backtrack and recurses
 * through Nested for captures and repetitions, so MaxPatternDepth bounds the C stack. Captures
 * keep a start and a length until PushCapture turns them into Lua values.
 */
#include "script/ScriptPatterns.h"

#include <cctype>
#include <cstring>

// Lua raises errors with longjmp: everything here is plain data, so an error (a malformed
// pattern, a bound, a replacement function's error) skips no destructor.

namespace Script {

namespace {

constexpr char Escape = '%';
// A pattern for find that contains any of these characters goes through the matcher rather than a
// plain byte search.
constexpr const char* Specials = "^$*+?.([%-";
// A capture's length while it is open, and the length of a position capture "()".
constexpr ptrdiff_t Unfinished = -1;
constexpr ptrdiff_t Position = -2;

// Start points into the subject; Length is a byte count, or Unfinished, or Position.
struct Capture {
    const char* Start;
    ptrdiff_t Length;
};

// The state of one call. The pattern ends at its first zero byte, as Lua 5.1's does; the
// subject is a Lua string (a zero byte follows its end).
struct Matcher {
    lua_State* L;
    const char* Begin;  // the subject
    const char* End;
    int Level = 0;  // captures made
    // Only entries 0..Level-1 hold captures, and OpenCapture refuses to go past LUA_MAXCAPTURES.
    Capture Captures[LUA_MAXCAPTURES];
    // The current recursion through Nested, checked against MaxPatternDepth.
    int Depth = 0;
    // Counts from the Matcher's construction; MatchAt does not reset it.
    uint64_t Steps = 0;
    uint64_t Budget = 0;

    Matcher(lua_State* state, const char* subject, size_t length)
        : L(state), Begin(subject), End(subject + length), Budget(PatternSteps(length)) {}

    void Step() {
        if (++Steps > Budget) {
            // Each turn of Match's loop counts one step, and so does each character that Balanced
            // or Greedy scans. The message gives the budget in whole millions.
            luaL_error(L, "pattern too slow (more than %d million steps)", static_cast<int>(Budget / 1'000'000));
        }
    }

    // The end of the single-character class at p.
    const char* ClassEnd(const char* p) const {
        // Examples: at "%a+" it returns the '+', at "[a-z]*" the '*', and at "x" the character
        // after the 'x'.
        const char c = *p++;
        if (c == Escape) {
            if (*p == '\0') {
                luaL_error(L, "malformed pattern (ends with '%%')");
            }
            return p + 1;
        }
        if (c == '[') {
            if (*p == '^') {
                ++p;
            }
            // The loop checks for ']' only after it has consumed a character, so "[]a]" is a set
            // of ']' and 'a', and "[^]]" excludes ']'. An escape skips its next character, so "%]"
            // does not close the set.
            do {  // the first character after '[' (or "[^") belongs to the set, ']' included
                if (*p == '\0') {
                    luaL_error(L, "malformed pattern (missing ']')");
                }
                if (*p++ == Escape && *p != '\0') {
                    ++p;
                }
            } while (*p != ']');
            return p + 1;
        }
        return p;
    }

    static bool InClass(int c, int kind) {
        bool in = false;
        // A lower-case letter names a class and its upper-case form the complement: 'd' tests for
        // digits and 'D' for non-digits. Any other character, such as the '.' of "%.", matches
        // only itself.
        switch (std::tolower(kind)) {
        case 'a': in = std::isalpha(c) != 0; break;
        case 'c': in = std::iscntrl(c) != 0; break;
        case 'd': in = std::isdigit(c) != 0; break;
        case 'l': in = std::islower(c) != 0; break;
        case 'p': in = std::ispunct(c) != 0; break;
        case 's': in = std::isspace(c) != 0; break;
        case 'u': in = std::isupper(c) != 0; break;
        case 'w': in = std::isalnum(c) != 0; break;
        case 'x': in = std::isxdigit(c) != 0; break;
        case 'z': in = c == 0; break;
        default: return kind == c;
        }
        return std::isupper(kind) ? !in : in;
    }

    // Whether c is in the set from '[' at p to its ']' at close.
    static bool InSet(int c, const char* p, const char* close) {
        // p points at '[' and close at its ']'; a leading '^' flips every answer.
        bool inside = true;
        if (p[1] == '^') {
            inside = false;
            ++p;
        }
        while (++p < close) {
            const int here = static_cast<unsigned char>(*p);
            if (here == Escape) {
                ++p;
                if (InClass(c, static_cast<unsigned char>(*p))) {
                    return inside;
                }
            } else if (p[1] == '-' && p + 2 < close) {
                p += 2;
                if (here <= c && c <= static_cast<unsigned char>(*p)) {
                    return inside;
                }
            } else if (here == c) {
                return inside;
            }
        }
        return !inside;
    }

    // Whether the subject's character at s matches the class from p to end.
    bool Single(const char* s, const char* p, const char* end) const {
        // No class matches at or past End, so '.' never takes the zero byte after the subject.
        if (s >= End) {
            return false;
        }
        const int c = static_cast<unsigned char>(*s);
        switch (*p) {
        case '.': return true;
        case Escape: return InClass(c, static_cast<unsigned char>(p[1]));
        case '[': return InSet(c, p, end - 1);
        default: return static_cast<unsigned char>(*p) == c;
        }
    }

    const char* Balanced(const char* s, const char* p) {
        // "%b" needs two characters after it: the opening byte and the closing byte.
        if (p[0] == '\0' || p[1] == '\0') {
            luaL_error(L, "unbalanced pattern");
        }
        if (s >= End || *s != p[0]) {
            return nullptr;
        }
        // Counts nesting from the first opener. "%b()" on "(a(b))c" returns the position after the
        // second ')', just before 'c'; a subject that never closes gives null.
        int open = 1;
        while (++s < End) {
            Step();
            if (*s == p[1]) {
                if (--open == 0) {
                    return s + 1;
                }
            } else if (*s == p[0]) {
                ++open;
            }
        }
        return nullptr;
    }

    const char* Greedy(const char* s, const char* p, const char* end) {
        ptrdiff_t count = 0;
        // Takes as many matches as the class allows, then tries the rest of the pattern from the
        // longest run down to zero. "a*b" on "aaab" counts 3 and matches the 'b' on the first try.
        while (Single(s + count, p, end)) {
            Step();
            ++count;
        }
        for (; count >= 0; --count) {
            if (const char* matched = Nested(s + count, end + 1)) {
                return matched;
            }
        }
        return nullptr;
    }

    const char* Lazy(const char* s, const char* p, const char* end) {
        for (;;) {
            // Tries the rest of the pattern first and takes one more character only when that
            // fails, so "a-b" finds the shortest run after which 'b' matches.
            if (const char* matched = Nested(s, end + 1)) {
                return matched;
            }
            if (!Single(s, p, end)) {
                return nullptr;
            }
            ++s;
        }
    }

    // length is Unfinished for "(" and Position for "()".
    const char* OpenCapture(const char* s, const char* p, ptrdiff_t length) {
        if (Level >= LUA_MAXCAPTURES) {
            luaL_error(L, "too many captures");
        }
        Captures[Level] = {s, length};
        ++Level;
        const char* matched = Nested(s, p);
        // A failed match forgets the capture, so backtracking finds Level as it was.
        if (matched == nullptr) {
            --Level;
        }
        return matched;
    }

    const char* CloseCapture(const char* s, const char* p) {
        // Closes the innermost capture still open, passing over closed captures and position
        // captures.
        int open = Level - 1;
        while (open >= 0 && Captures[open].Length != Unfinished) {
            --open;
        }
        if (open < 0) {
            luaL_error(L, "invalid pattern capture");
        }
        Captures[open].Length = s - Captures[open].Start;
        const char* matched = Nested(s, p);
        if (matched == nullptr) {
            // When the continuation fails, the capture is reopened so an earlier alternative sees
            // it unfinished.
            Captures[open].Length = Unfinished;
        }
        return matched;
    }

    int CaptureIndex(int digit) const {
        // The digits '1' to '9' give 0 to 8; "%0" gives -1, which raises an error here.
        const int index = digit - '1';
        if (index < 0 || index >= Level || Captures[index].Length == Unfinished) {
            luaL_error(L, "invalid capture index");
        }
        return index;
    }

    const char* SameAsCapture(const char* s, int digit) {
        const Capture& capture = Captures[CaptureIndex(digit)];
        // A position capture's length of -2 becomes a very large size_t, so the length test fails
        // and a back-reference to it never matches.
        const auto length = static_cast<size_t>(capture.Length);
        if (static_cast<size_t>(End - s) >= length && std::memcmp(capture.Start, s, length) == 0) {
            return s + length;
        }
        return nullptr;
    }

    // Match with one more level open (the depth bound).
    const char* Nested(const char* s, const char* p) {
        // Each backtracking item or capture adds one level, not each character it matches.
        if (++Depth > MaxPatternDepth) {
            luaL_error(L, "pattern too complex (more than %d nested items)", MaxPatternDepth);
        }
        const char* matched = Match(s, p);
        // Depth is restored only on a normal return; a Lua error skips this line, which is why
        // MatchAt starts again from zero.
        --Depth;
        return matched;
    }

    // Where the pattern from p, matched at s, ends in the subject; null when it does not match.
    // Items that cannot backtrack loop here; the others recurse through Nested.
    const char* Match(const char* s, const char* p) {
        for (;;) {
            Step();
            switch (*p) {
            case '\0': return s;
            case '(':
                // "()" records the current position; a lone "(" opens a capture that the rest of
                // the pattern continues.
                return p[1] == ')' ? OpenCapture(s, p + 2, Position) : OpenCapture(s, p + 1, Unfinished);
            case ')': return CloseCapture(s, p + 1);
            case '$':
                // '$' anchors only as the pattern's last character; anywhere else it falls through
                // and matches itself.
                if (p[1] == '\0') {
                    return s == End ? s : nullptr;
                }
                break;
            case Escape:
                if (p[1] == 'b') {
                    s = Balanced(s, p + 2);
                    if (s == nullptr) {
                        return nullptr;
                    }
                    p += 4;
                    continue;
                }
                if (p[1] == 'f') {
                    p += 2;
                    if (*p != '[') {
                        luaL_error(L, "missing '[' after '%%f' in pattern");
                    }
                    const char* end = ClassEnd(p);
                    // The frontier treats the start and the end of the subject as zero bytes.
                    // "%f[%w]" at the start of "hi" sees 0 before, which is outside the set, and
                    // 'h', which is inside, so it matches there without consuming anything.
                    const int before = s == Begin ? 0 : static_cast<unsigned char>(s[-1]);
                    const int here = s < End ? static_cast<unsigned char>(*s) : 0;
                    if (InSet(before, p, end - 1) || !InSet(here, p, end - 1)) {
                        return nullptr;
                    }
                    p = end;
                    continue;
                }
                if (std::isdigit(static_cast<unsigned char>(p[1]))) {
                    s = SameAsCapture(s, static_cast<unsigned char>(p[1]));
                    if (s == nullptr) {
                        return nullptr;
                    }
                    p += 2;
                    continue;
                }
                break;
            default: break;
            }
            const char* end = ClassEnd(p);
            const bool matches = Single(s, p, end);
            switch (*end) {
            // '?' first tries the rest of the pattern after taking one character, then tries it
            // without that character.
            case '?':
                if (matches) {
                    if (const char* matched = Nested(s + 1, end + 1)) {
                        return matched;
                    }
                }
                p = end + 1;
                continue;
            case '*': return Greedy(s, p, end);
            // '+' is one required match followed by the '*' case.
            case '+': return matches ? Greedy(s + 1, p, end) : nullptr;
            case '-': return Lazy(s, p, end);
            default:
                if (!matches) {
                    return nullptr;
                }
                ++s;
                p = end;
                continue;
            }
        }
    }

    // Capture i (the whole match from s to e when there are none and i is 0).
    void PushCapture(int i, const char* s, const char* e) const {
        if (i >= Level) {
            if (i != 0) {
                luaL_error(L, "invalid capture index");
            }
            lua_pushlstring(L, s, static_cast<size_t>(e - s));
            return;
        }
        const Capture& capture = Captures[i];
        if (capture.Length == Unfinished) {
            luaL_error(L, "unfinished capture");
        }
        if (capture.Length == Position) {
            // Position captures are 1-based: "()" before the third character pushes 3.
            lua_pushinteger(L, capture.Start - Begin + 1);
        } else {
            lua_pushlstring(L, capture.Start, static_cast<size_t>(capture.Length));
        }
    }

    // The captures, or the whole match when s is given and the pattern has none.
    int PushCaptures(const char* s, const char* e) const {
        // find passes null, so a pattern without captures adds nothing after its two positions;
        // match and gmatch pass the match, so they return the whole matched text.
        const int count = Level == 0 && s != nullptr ? 1 : Level;
        luaL_checkstack(L, count, "too many captures");
        for (int i = 0; i < count; ++i) {
            PushCapture(i, s, e);
        }
        return count;
    }

    // A match from s with the nesting count at rest.
    const char* MatchAt(const char* s, const char* p) {
        // Each start position begins with no captures and zero depth. Steps carries over, so one
        // budget covers the whole call.
        Level = 0;
        Depth = 0;
        return Nested(s, p);
    }
};

ptrdiff_t RelativePosition(lua_Integer position, size_t length) {
    // Negative positions count from the end: on a 5-byte subject -1 gives 5, and -10 gives -4,
    // which becomes 0.
    if (position < 0) {
        position += static_cast<lua_Integer>(length) + 1;
    }
    return position >= 0 ? static_cast<ptrdiff_t>(position) : 0;
}

int FindOrMatch(lua_State* L, bool find) {
    size_t length = 0;
    size_t patternLength = 0;
    const char* subject = luaL_checklstring(L, 1, &length);
    const char* pattern = luaL_checklstring(L, 2, &patternLength);
    // Converts the 1-based init to a 0-based offset: init 1 gives 0, and init 0 gives -1, which is
    // clamped to 0. Any init past the end starts at the end, where only an empty match is
    // possible.
    ptrdiff_t start = RelativePosition(luaL_optinteger(L, 3, 1), length) - 1;
    if (start < 0) {
        start = 0;
    } else if (static_cast<size_t>(start) > length) {
        start = static_cast<ptrdiff_t>(length);
    }
    // strpbrk looks at the pattern only up to its first zero byte.
    if (find && (lua_toboolean(L, 4) || std::strpbrk(pattern, Specials) == nullptr)) {
        // A plain search (the whole pattern, zero bytes included): memmem takes linear time.
        const void* found = memmem(subject + start, length - static_cast<size_t>(start), pattern, patternLength);
        if (found == nullptr) {
            lua_pushnil(L);
            return 1;
        }
        const ptrdiff_t at = static_cast<const char*>(found) - subject;
        lua_pushinteger(L, at + 1);
        // Example: find("hello", "ll") finds offset 2 and returns 3 and 4; an empty pattern
        // returns start + 1 and start.
        lua_pushinteger(L, at + static_cast<ptrdiff_t>(patternLength));
        return 2;
    }
    Matcher matcher(L, subject, length);
    const bool anchored = *pattern == '^';
    if (anchored) {
        ++pattern;
    }
    const char* from = subject + start;
    // The do-while also tries from the end of the subject, so an empty match there is found. An
    // anchored pattern gets one try, at start.
    do {
        if (const char* end = matcher.MatchAt(from, pattern)) {
            if (find) {
                lua_pushinteger(L, from - subject + 1);
                lua_pushinteger(L, end - subject);
                // find returns the start and end positions, followed by any captures.
                return matcher.PushCaptures(nullptr, nullptr) + 2;
            }
            return matcher.PushCaptures(from, end);
        }
    } while (from++ < matcher.End && !anchored);
    lua_pushnil(L);
    return 1;
}

int Find(lua_State* L) { return FindOrMatch(L, true); }
int MatchFirst(lua_State* L) { return FindOrMatch(L, false); }

// The iterator of gmatch: upvalues subject, pattern and where the next search starts. Each
// call is one bounded search.
int NextMatch(lua_State* L) {
    size_t length = 0;
    const char* subject = lua_tolstring(L, lua_upvalueindex(1), &length);
    const char* pattern = lua_tostring(L, lua_upvalueindex(2));
    Matcher matcher(L, subject, length);
    // Upvalue 3 holds the 0-based offset where the next search starts. Returning no values ends
    // the generic for loop.
    for (const char* from = subject + lua_tointeger(L, lua_upvalueindex(3)); from <= matcher.End; ++from) {
        if (const char* end = matcher.MatchAt(from, pattern)) {
            // An empty match moves on by one.
            lua_pushinteger(L, end - subject + (end == from ? 1 : 0));
            lua_replace(L, lua_upvalueindex(3));
            return matcher.PushCaptures(from, end);
        }
    }
    return 0;
}

int MatchAll(lua_State* L) {
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    // Drops any extra arguments so the closure gets exactly the subject, the pattern and the
    // starting offset 0.
    lua_settop(L, 2);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, NextMatch, 3);
    return 1;
}

// The replacement text at index 3 with %0..%9 and %% put in.
void AppendReplacement(Matcher& matcher, luaL_Buffer& buffer, const char* s, const char* e) {
    size_t length = 0;
    // A number given as the replacement also reaches here, and lua_tolstring converts it to text.
    const char* text = lua_tolstring(matcher.L, 3, &length);
    for (size_t i = 0; i < length; ++i) {
        if (text[i] != Escape) {
            luaL_addchar(&buffer, text[i]);
            continue;
        }
        ++i;  // a '%' at the end puts in the zero byte that follows the text, as Lua 5.1 does
        const char c = text[i];
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            // Any non-digit after '%' is copied as it is, so "%%" gives '%'.
            luaL_addchar(&buffer, c);
        } else if (c == '0') {
            luaL_addlstring(&buffer, s, static_cast<size_t>(e - s));
        } else {
            // With no captures "%1" gives the whole match, because PushCapture returns the match
            // for index 0.
            matcher.PushCapture(c - '1', s, e);
            luaL_addvalue(&buffer);
        }
    }
}

void AppendValue(Matcher& matcher, luaL_Buffer& buffer, const char* s, const char* e) {
    lua_State* L = matcher.L;
    switch (lua_type(L, 3)) {
    case LUA_TFUNCTION: {
        lua_pushvalue(L, 3);
        const int count = matcher.PushCaptures(s, e);
        lua_call(L, count, 1);
        break;
    }
    case LUA_TTABLE:
        // A table is indexed by the first capture, or by the whole match when there is none.
        matcher.PushCapture(0, s, e);
        lua_gettable(L, 3);
        break;
    default: AppendReplacement(matcher, buffer, s, e); return;
    }
    if (!lua_toboolean(L, -1)) {
        lua_pop(L, 1);
        lua_pushlstring(L, s, static_cast<size_t>(e - s));  // false or nil keeps the match
    } else if (!lua_isstring(L, -1)) {
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    }
    luaL_addvalue(&buffer);
}

int Substitute(lua_State* L) {
    size_t length = 0;
    const char* subject = luaL_checklstring(L, 1, &length);
    const char* pattern = luaL_checkstring(L, 2);
    const int kind = lua_type(L, 3);
    // The default of length + 1 is enough for every match, since an n-byte subject has n + 1
    // places where an empty match can occur.
    const int most = luaL_optint(L, 4, static_cast<int>(length + 1));
    luaL_argcheck(L, kind == LUA_TNUMBER || kind == LUA_TSTRING || kind == LUA_TFUNCTION || kind == LUA_TTABLE, 3,
                  "string/function/table expected");
    const bool anchored = *pattern == '^';
    if (anchored) {
        ++pattern;
    }
    Matcher matcher(L, subject, length);
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    const char* from = subject;
    int count = 0;
    while (count < most) {
        const char* end = matcher.MatchAt(from, pattern);
        if (end != nullptr) {
            ++count;
            AppendValue(matcher, buffer, from, end);
        }
        // After an empty match, or no match, one subject byte is copied and the search moves on by
        // one, so gsub("ab", "x*", "-") gives "-a-b-" and 3.
        if (end != nullptr && end > from) {
            from = end;
        } else if (from < matcher.End) {
            luaL_addchar(&buffer, *from++);
        } else {
            break;
        }
        // An anchored pattern gets one attempt, at the start of the subject.
        if (anchored) {
            break;
        }
    }
    // Whatever the loop did not consume is copied unchanged: gsub("abc", "b", "X") gives "aXc" and
    // 1.
    luaL_addlstring(&buffer, from, static_cast<size_t>(matcher.End - from));
    luaL_pushresult(&buffer);
    lua_pushinteger(L, count);
    return 2;
}

}  // namespace

void OpenPatterns(lua_State* L, int table) {
    // table must still name the same table after a value is pushed, because each function is
    // pushed before lua_setfield reads the index; an absolute index does.
    const luaL_Reg functions[] = {{"find", Find}, {"match", MatchFirst}, {"gmatch", MatchAll}, {"gsub", Substitute}};
    for (const luaL_Reg& function : functions) {
        lua_pushcfunction(L, function.func);
        lua_setfield(L, table, function.name);
    }
}

}  // namespace Script
