// What a script can reach. The walk goes through everything reachable from the scripts'
// globals (every table, every metatable getmetatable hands out, what indexing a value leads to,
// the environments of Lua functions, and what the allowed functions hand back) and fails on any
// userdata whose metatable a script can read or write, any function of Lua's debug library,
// any loader that takes byte code and any of the libraries' functions left out of the list.
// That check, not a list of attacks, is what makes "nothing else is reachable" true; the
// attacks that were found are kept as cases too.
#include "ScriptFixture.h"

#include "script/ScriptPatterns.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The C functions of Lua's own libraries that no script may reach: the whole debug library,
// byte-code loaders, what names host files or programs, and the unbounded pattern functions.
std::set<lua_CFunction> ForbiddenFunctions() {
    // Builds a separate Lua state with every standard library only to collect C function
    // addresses, then closes it. Those addresses are the same functions the test state's libraries
    // use, so the set can be compared across states.
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    std::set<lua_CFunction> forbidden;
    // Adds every C function value found in the table at the given stack index.
    auto add = [&](int table) {
        lua_pushnil(L);
        while (lua_next(L, table) != 0) {
            if (lua_iscfunction(L, -1)) {
                forbidden.insert(lua_tocfunction(L, -1));
            }
            lua_pop(L, 1);
        }
    };
    const struct {
        const char* Library;
        std::vector<const char*> Names;  // empty: every function of the library
    } rows[] = {
        {LUA_DBLIBNAME, {}},
        {LUA_LOADLIBNAME, {}},
        {"_G", {"load", "loadstring", "loadfile", "dofile", "require", "module", "newproxy", "gcinfo"}},
        {LUA_STRLIBNAME, {"dump", "find", "match", "gmatch", "gsub", "gfind"}},
        {LUA_OSLIBNAME, {"getenv", "execute", "exit", "remove", "rename", "tmpname", "setlocale"}},
        {LUA_IOLIBNAME, {"popen", "open", "lines", "input", "output", "read", "tmpfile"}},
    };
    // Each row's library table is pushed, read either whole or by name, and popped again.
    for (const auto& row : rows) {
        lua_getglobal(L, row.Library);
        const int table = lua_gettop(L);
        if (row.Names.empty()) {
            add(table);
        }
        for (const char* name : row.Names) {
            lua_getfield(L, table, name);
            // A name this Lua build lacks reads as nil, which the C-function test skips.
            if (lua_iscfunction(L, -1)) {
                forbidden.insert(lua_tocfunction(L, -1));
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    // The functions in package.loaders are forbidden as well, since they find and load modules
    // from the host.
    lua_getfield(L, LUA_GLOBALSINDEX, LUA_LOADLIBNAME);
    lua_getfield(L, -1, "loaders");
    add(lua_gettop(L));
    lua_close(L);
    return forbidden;
}

// Walks from the values in the table at the top of the stack (popped) and lists what it finds.
class Walk {
public:
    // The forbidden set is built once per walk.
    explicit Walk(lua_State* state) : L(state), forbidden(ForbiddenFunctions()) {}

    // Breadth-first search. The seed table on the stack holds the starting values at 1..n, and a
    // new table below it serves as the queue. Visit appends to the queue while the loop runs, so
    // the loop ends only when nothing new was found. The stack is restored to below the seed table
    // before returning.
    std::vector<std::string> From(const std::vector<std::string>& seedNames) {
        const int seeds = lua_gettop(L);
        lua_newtable(L);
        queue = lua_gettop(L);
        for (size_t i = 0; i < seedNames.size(); ++i) {
            lua_rawgeti(L, seeds, static_cast<int>(i) + 1);
            Add(seedNames[i]);
        }
        // count grows during the loop as Visit queues new values, so the bound is read afresh on
        // each pass.
        for (int next = 1; next <= count; ++next) {
            lua_rawgeti(L, queue, next);
            const std::string path = paths[next - 1];  // a copy: Visit adds to paths
            Visit(path);
            lua_pop(L, 1);
        }
        // A userdata's metatable counts as a problem when the same table was also reached as a
        // plain table, even if getmetatable on the userdata itself was hidden.
        for (const void* meta : userdataMetatables) {
            if (tablesReached.count(meta) != 0) {
                problems.push_back("a userdata's metatable is reachable as " + tablesReached[meta]);
            }
        }
        lua_settop(L, seeds - 1);
        return problems;
    }

    // The number of distinct tables, functions, userdata and threads reached.
    size_t Visited() const { return seen.size(); }

private:
    // Queues the value at the top (popped) unless seen.
    void Add(const std::string& path) {
        const int type = lua_type(L, -1);
        // lua_topointer identifies reference values only. Strings, numbers and booleans are queued
        // each time they appear, and all they lead to is their type's shared metatable, which is
        // itself deduplicated.
        const void* address = lua_topointer(L, -1);
        const bool reference = type == LUA_TTABLE || type == LUA_TFUNCTION || type == LUA_TUSERDATA ||
                               type == LUA_TTHREAD;
        if (reference && !seen.insert(address).second) {
            lua_pop(L, 1);
            return;
        }
        // Only the first path to a table is kept, for the later userdata-metatable check.
        if (type == LUA_TTABLE) {
            tablesReached.emplace(address, path);
        }
        // The queue position and the entry in paths stay in step: item k's path is paths[k - 1].
        lua_rawseti(L, queue, ++count);
        paths.push_back(path);
    }

    // String keys appear as they are and numbers in brackets through std::to_string, so 1 shows as
    // [1.000000]. Any other key shows its type name in brackets.
    std::string KeyText(int index) {
        if (lua_type(L, index) == LUA_TSTRING) {
            return lua_tostring(L, index);
        }
        if (lua_type(L, index) == LUA_TNUMBER) {
            return "[" + std::to_string(lua_tonumber(L, index)) + "]";
        }
        return std::string("[") + lua_typename(L, lua_type(L, index)) + "]";
    }

    // The metatable of the value at index as a script meets it: getmetatable's answer, and what
    // indexing the value leads to. A metatable without __metatable is itself reachable.
    void Metatable(int index, const std::string& path) {
        // Expects lua_getmetatable to push the metatable when one exists, and nothing otherwise.
        const int type = lua_type(L, index);
        if (lua_getmetatable(L, index) == 0) {
            return;
        }
        const int meta = lua_gettop(L);
        if (type == LUA_TUSERDATA) {
            userdataMetatables.insert(lua_topointer(L, meta));
        }
        lua_getfield(L, meta, "__metatable");
        // With __metatable set, a script's getmetatable returns that field instead of the table.
        // So only the field and the __index value are queued, and the metatable itself is popped
        // unwalked.
        const bool hidden = !lua_isnil(L, -1);
        if (hidden) {
            Add("getmetatable(" + path + ")");
            lua_getfield(L, meta, "__index");
            Add(path + ".__index");
            lua_pop(L, 1);
            return;
        }
        lua_pop(L, 1);
        // A table's own readable metatable is ordinary. For any other type, a readable metatable
        // is shared by, or tied to, host values.
        if (type != LUA_TTABLE) {
            // A userdata's, or the one every string (number, light userdata...) shares.
            problems.push_back(std::string("the metatable of ") + lua_typename(L, type) + " " + path +
                               " can be read and written");
        }
        // Queues the metatable itself, which pops it, so its fields, including __index and __gc,
        // are walked next.
        Add("getmetatable(" + path + ")");
    }

    void Visit(const std::string& path) {
        const int value = lua_gettop(L);
        switch (lua_type(L, value)) {
        case LUA_TTABLE:
            lua_pushnil(L);
            while (lua_next(L, value) != 0) {
                const std::string key = path + "." + KeyText(-2);
                // Add pops its value, so the key is copied first. After the copy of the key and
                // then the value are queued, the original key is left for lua_next.
                lua_pushvalue(L, -2);
                Add(key + " (key)");
                Add(key);
            }
            Metatable(value, path);
            break;
        case LUA_TFUNCTION:
            if (lua_iscfunction(L, value)) {
                if (forbidden.count(lua_tocfunction(L, value)) != 0) {
                    problems.push_back(path + " is a function of Lua's libraries no script may reach");
                }
            } else {
                // Pushes the Lua function's environment, as getfenv(f) would return it to a
                // script.
                lua_getfenv(L, value);  // getfenv(f)
                Add("getfenv(" + path + ")");
            }
            break;
        // Other values lead only to their metatable.
        default: Metatable(value, path); break;
        }
    }

    lua_State* L;
    std::set<lua_CFunction> forbidden;
    // The stack index of the queue table, set in From.
    int queue = 0;
    // The number of values queued so far, which is also the last used queue index.
    int count = 0;
    std::vector<std::string> paths;
    std::set<const void*> seen;
    std::map<const void*, std::string> tablesReached;
    std::set<const void*> userdataMetatables;
    std::vector<std::string> problems;
};

class ScriptSandbox : public ScriptTest {};

// Real files let io.open, io.lines and require return real handles and chunks.
TEST_F(ScriptSandbox, NothingAScriptCanReachLeadsToAMetatableOfAUserdataOrAnUnsafeFunction) {
    WriteFile("Data/Notes.txt", "one\ntwo\n");
    WriteFile("Data/Scripts/walked.lua", "return {answer = 42}\n");
    // What the allowed functions hand back, from inside a task's coroutine as scripts run.
    Run("returned = {}\n"
        "local function keep(...) for i = 1, select('#', ...) do returned[#returned + 1] = (select(i, ...)) end end\n"
        "keep(io.open('Data\\\\Notes.txt'), io.open('Data\\\\Written.txt', 'w'), io.output(), io.lines('Data\\\\Notes.txt'))\n"
        "keep(io.stdout, io.stderr, io.type(io.stdout))\n"
        "local co = coroutine.create(function() keep(coroutine.running(), getfenv(0), getfenv(1)) coroutine.yield(1) end)\n"
        "keep(co, coroutine.resume(co)) keep(coroutine.wrap(function() end))\n"
        "keep(string.gmatch('a b', '%a'), loadstring('return 1'), load(function() return nil end))\n"
        "keep(require('walked'), debug.traceback('x'), getfenv(0), getfenv(print), getfenv(io.open))\n"
        "keep(pcall(error, {}), select('#', 1), getmetatable(''), getmetatable(io.stdout))\n"
        "keep(next(_G), string.format('%q', 'x'), os.date('*t'), os.time(), os.clock())\n");
    lua_State* L = this->L();
    lua_newtable(L);
    // These labels align with the seed slots 1..6 filled below.
    const std::vector<std::string> names = {"_G", "\"\"", "light userdata", "0", "true", "returned"};
    const int seeds = lua_gettop(L);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    lua_rawseti(L, seeds, 1);
    // The string, light userdata, number and boolean seeds stand for the metatables that all
    // values of their type share.
    lua_pushliteral(L, "");
    lua_rawseti(L, seeds, 2);
    lua_pushlightuserdata(L, nullptr);
    lua_rawseti(L, seeds, 3);
    lua_pushnumber(L, 0);
    lua_rawseti(L, seeds, 4);
    lua_pushboolean(L, 1);
    lua_rawseti(L, seeds, 5);
    lua_getglobal(L, "returned");
    lua_rawseti(L, seeds, 6);
    Walk walk(L);
    const std::vector<std::string> problems = walk.From(names);
    std::string listed;
    for (const std::string& problem : problems) {
        listed += problem + "\n";
    }
    EXPECT_TRUE(problems.empty()) << listed;
    // A lower bound guarding against a walk that found nothing because it stopped early.
    EXPECT_GT(walk.Visited(), 300u);  // the engine's functions and the libraries were walked
}

// The attacks found so far, each a case of its own.
TEST_F(ScriptSandbox, TheAttacksOnFinalizersTheDebugLibraryAndLoadersFindNothing) {
    // The debug library keeps only traceback. getmetatable on strings and file handles returns
    // false, writes to a handle fail, and setmetatable on a handle raises. Writing and reading
    // back a file still works. The last line shows that tables keep ordinary metatables.
    Run("assert(newproxy == nil and package == nil and module == nil and gcinfo == nil)\n"
        "for name in pairs(debug) do assert(name == 'traceback', name) end\n"
        "assert(string.dump == nil and ('').dump == nil)\n"
        "assert(getmetatable(io.stdout) == false and getmetatable('') == false)\n"
        "assert(io.stdout.__index == nil and io.stdout.__gc == nil)\n"
        "assert(not pcall(function() io.stdout.__index.__gc = function() end end))\n"
        "assert(not pcall(function() io.stdout.__gc = function() end end))\n"
        "assert(not pcall(setmetatable, io.stdout, {}))\n"
        "assert(os.getenv == nil and os.execute == nil and os.exit == nil and os.remove == nil)\n"
        "assert(io.popen == nil and io.read == nil and io.input == nil and io.stdin == nil)\n"
        "assert(type(debug.traceback()) == 'string' and debug.traceback({}) ~= nil)\n"
        "assert(debug.traceback('x'):find('^x\\nstack traceback:'))\n"
        "local file = io.open('Data\\\\Walked.txt', 'w') file:write('ok') file:close()\n"
        "assert(io.lines('Data\\\\Walked.txt')() == 'ok' and not pcall(io.lines))\n"
        "assert(getmetatable(setmetatable({}, {__index = {}})) ~= nil)\n");
}

TEST_F(ScriptSandbox, RequireLoadsTextChunksFromTheScriptsFolderOnce) {
    WriteFile("Data/Scripts/Helpers/Counter.lua", "count = (count or 0) + 1 return {name = ...}\n");
    WriteFile("Data/Scripts/nothing.lua", "loaded_nothing = true\n");
    // The file starts with Lua's byte-code signature, so require must refuse it as precompiled.
    WriteFile("Data/Scripts/compiled.lua", std::string("\x1bLua", 4));
    WriteFile("Data/Scripts/broken.lua", "x = = 1\n");
    // The dotted lower-case name finds Helpers/Counter.lua. The second require returns the cached
    // table, so count stays 1. The chunk receives the module name as its vararg. A chunk returning
    // nothing makes require return true.
    Run("local a = require('helpers.counter') local b = require('helpers.counter')\n"
        "assert(a == b and a.name == 'helpers.counter' and count == 1)\n"
        "assert(require('nothing') == true and loaded_nothing)\n"
        "for _, name in ipairs({'/etc/passwd', '../x', 'a..b', '.a', 'a/b', 'passwd', '', 'compiled', 'broken'}) do\n"
        "    local ok, message = pcall(require, name)\n"
        "    assert(not ok and type(message) == 'string', name)\n"
        "end\n"
        "assert(select(2, pcall(require, 'compiled')):find('precompiled'))\n");
}

TEST_F(ScriptSandbox, APatternTooDeepOrTooSlowIsAScriptErrorWithFileAndLine) {
    const ScriptError deep = RunFailing("local x = 1\nstring.find(('a'):rep(2e5), ('a?'):rep(2e5))\n");
    EXPECT_NE(deep.Message.find("pattern too complex"), std::string::npos) << deep.Message;
    EXPECT_EQ(deep.Line, 2);
    EXPECT_EQ(deep.File, "test");
    // Under pcall both limits are ordinary catchable errors.
    Run("assert(not pcall(string.find, ('a'):rep(2e5), ('a?'):rep(2e5)))\n"
        "assert(not pcall(string.gsub, ('a'):rep(2e5), ('(a)'):rep(2e5), ''))\n");
    const ScriptError slow = RunFailing("\n\nstring.find(('a'):rep(3000), '.-.-.-.-b')\n");
    EXPECT_NE(slow.Message.find("pattern too slow"), std::string::npos) << slow.Message;
    EXPECT_EQ(slow.Line, 3);
    for (const char* call : {"string.match(('a'):rep(3000), '.-.-.-.-b')", "string.gsub(('a'):rep(3000), '.-.-.-.-b', '')",
                             "string.gmatch(('a'):rep(3000), '.-.-.-.-b')()"}) {
        EXPECT_NE(RunFailing(call).Message.find("pattern too slow"), std::string::npos) << call;
    }
    // Long linear work stays within the budget.
    Run("local s = ('ab '):rep(200000)\n"
        "assert(select(2, s:gsub('%a+', '%0')) == 200000 and #s:gsub('%s', '') == 400000)\n"
        "assert(s:find('b a', 1, true) == 2 and (('a'):rep(1e6) .. 'b'):find(('a'):rep(1e5) .. 'b', 1, true))\n");
}

// Our matcher against Lua's own, on a table of patterns: every result and every error alike.
TEST(ScriptPatterns, MatchLuasOwnOnATableOfPatterns) {
    // A plain state with the full string library to compare against. The sandbox is not involved.
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    // OpenPatterns fills the new table at that index with the replacement functions, which then
    // become the global "ours".
    lua_newtable(L);
    Script::OpenPatterns(L, lua_gettop(L));
    lua_setglobal(L, "ours");
    // Each case runs ten call shapes against both libraries under pcall. Error messages are
    // compared after dropping everything up to the first ": ", since location prefixes differ.
    // Functions in results are called and compared in turn. The chunk returns the mismatches
    // joined by newlines.
    const char* code = R"lua(
local cases = {
    {'hello world', 'o'}, {'hello world', 'o', 6}, {'hello world', 'l+'}, {'hello world', '^h'}, {'hello', '^e'},
    {'hello', 'o$'}, {'hello', 'l$'}, {'a$b', '$b'}, {'x^y', '^x^'}, {'', ''}, {'', '.*'}, {'abc', ''}, {'abc', '', 10},
    {'abc', 'b', -1}, {'abc', 'b', -10}, {'abc', 'b', 0}, {'key = value', '(%w+)%s*=%s*(%w+)'},
    {'  trim  ', '^%s*(.-)%s*$'}, {'a,b,,c', '([^,]*)'}, {'THE (quick) fox', '%((%a+)%)'}, {'f(a(b)c)d', '%b()'},
    {'[[x]]', '%b[]'}, {'THE quick', '%f[%a]%a+'}, {'hello', '()ll()'}, {'abcabc', '(abc)%1'}, {'aaa', 'a-'},
    {'aaa', 'a-$'}, {'aaa', 'a*'}, {'aaa', 'a?a?a?a'}, {'x=1, y=2', '(%w+)=(%w+)'}, {'1.5e10', '^[+-]?%d+%.?%d*[eE]?%d*$'},
    {'abc', '[%a]+'}, {'a]b', '[]]'}, {'a^b', '[%^]'}, {'a-b', '[a%-]+'}, {'a-z', '[z-a]'}, {'0x1F', '%x+', 3},
    {'\0a\0', '%z'}, {'a\0b', 'a\0c'}, {'a\0b', '\0b'}, {'tab\there', '%c'}, {'UP low', '%u+'}, {'UP low', '%L+'},
    {'p.u,n!', '%p+'}, {'a.b', '.', 2}, {'a.b', '%.'}, {'word word', '%f[%w]%w+%f[%W]'}, {'x', '[^%s]'},
    {'abc', '((a)(b))'}, {'abc', '()'}, {'hello', '(h)(e)(l)(l)(o)'}, {'aaab', 'a-b'}, {'ab', 'a+b+c*'},
    {'xyz', '%'}, {'xyz', '[a'}, {'xyz', '(x'}, {'xyz', 'x)'}, {'xyz', '%b'}, {'xyz', '%f'}, {'xyz', '%1'},
    {'xyz', '(x)%2'}, {'xyz', '[%'}, {'xyz', '%g'}, {'(a)', '%b()%b'},
}
local function pack(ok, ...) return {ok = ok, n = select('#', ...), ...} end
local function same(a, b)
    if a.ok ~= b.ok or a.n ~= b.n then return false end
    for i = 1, a.n do
        local x, y = a[i], b[i]
        if type(x) == 'function' then x, y = pack(pcall(x)), pack(pcall(y)) if not same(x, y) then return false end
        elseif type(x) == 'string' and not a.ok then
            if not (x:gsub('^.-: ', '') == y:gsub('^.-: ', '')) then return false end
        elseif x ~= y then return false end
    end
    return true
end
local function all(f, ...) local out = {} for a, b, c in f(...) do out[#out + 1] = tostring(a) .. tostring(b) .. tostring(c) end return table.concat(out, '|') end
local failed = {}
for _, case in ipairs(cases) do
    local s, p, init = case[1], case[2], case[3]
    local calls = {
        {'find', function(lib) return lib.find(s, p, init) end},
        {'plain', function(lib) return lib.find(s, p, init, true) end},
        {'match', function(lib) return lib.match(s, p, init) end},
        {'gmatch', function(lib) return all(lib.gmatch, s, p) end},
        {'gsub', function(lib) return lib.gsub(s, p, '<%0>') end},
        {'gsub1', function(lib) return lib.gsub(s, p, '%1-%%', 1) end},
        {'gsubf', function(lib) return lib.gsub(s, p, function(a, b) return b and (a .. b) or nil end) end},
        {'gsubt', function(lib) return lib.gsub(s, p, {a = 'A', o = false, l = 1}) end},
        {'gsubbad', function(lib) return lib.gsub(s, p, {[s] = {}}) end},
        {'gsubend', function(lib) return lib.gsub(s, p, 'x%') end},
    }
    for _, call in ipairs(calls) do
        local theirs, mine = pack(pcall(call[2], string)), pack(pcall(call[2], ours))
        if not same(theirs, mine) then
            failed[#failed + 1] = call[1] .. '(' .. string.format('%q', s) .. ', ' .. string.format('%q', p) .. ')'
                .. ': ' .. tostring(theirs[1]) .. ' ~= ' .. tostring(mine[1])
        end
    end
end
return table.concat(failed, '\n')
)lua";
    // On failure, the message shown is the load or run error left on the stack.
    ASSERT_EQ(luaL_loadstring(L, code), 0) << lua_tostring(L, -1);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
    // An empty result means every call gave the same result or the same error in both libraries.
    EXPECT_STREQ(lua_tostring(L, -1), "");
    lua_close(L);
}

}  // namespace
