#include "script/ScriptSandbox.h"

#include "script/CPScriptRuntime.h"
#include "script/ScriptApi.h"
#include "script/ScriptPatterns.h"

#include "platform/files/HostFiles.h"

#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace Script {

namespace {

// What a script may use, by library. Anything not named here is not reachable from the
// scripts' globals. The pattern functions, the file functions, the loaders, `require` and
// `debug.traceback` are added as functions of our own below.
constexpr const char* BaseNames[] = {
    "assert", "collectgarbage", "error", "getfenv", "getmetatable", "ipairs", "next", "pairs", "pcall", "print",
    "rawequal", "rawget", "rawset", "select", "setfenv", "setmetatable", "tonumber", "tostring", "type", "unpack",
    "xpcall", "_VERSION"};
constexpr const char* CoroutineNames[] = {"create", "resume", "running", "status", "wrap", "yield"};
constexpr const char* StringNames[] = {"byte", "char", "format", "len", "lower", "rep", "reverse", "sub", "upper"};
constexpr const char* TableNames[] = {"concat", "foreach", "foreachi", "getn", "insert", "maxn", "remove", "sort"};
constexpr const char* MathNames[] = {"abs",  "acos",  "asin", "atan",  "atan2",  "ceil",   "cos",        "cosh",
                                     "deg",  "exp",   "floor", "fmod", "frexp",  "huge",   "ldexp",      "log",
                                     "log10", "max",  "min",   "mod",  "modf",   "pi",     "pow",        "rad",
                                     "random", "randomseed", "sin", "sinh", "sqrt", "tan", "tanh"};
constexpr const char* OsNames[] = {"clock", "date", "difftime", "time"};
// io.open, io.lines and io.output are added guarded; no standard input (a game waits on none).
constexpr const char* IoNames[] = {"close", "type", "write", "stdout", "stderr"};
// The methods of a file, in a table of their own (the library's metatable is its own __index).
constexpr const char* FileMethodNames[] = {"close", "flush", "lines", "read", "seek", "setvbuf", "write"};

struct Library {
    const char* Name;
    std::span<const char* const> Names;
};
constexpr Library Libraries[] = {{LUA_COLIBNAME, CoroutineNames}, {LUA_STRLIBNAME, StringNames},
                                 {LUA_TABLIBNAME, TableNames},    {LUA_MATHLIBNAME, MathNames},
                                 {LUA_OSLIBNAME, OsNames},        {LUA_IOLIBNAME, IoNames}};

void CopyFields(lua_State* L, int from, int to, std::span<const char* const> names) {
    for (const char* name : names) {
        lua_getfield(L, from, name);
        lua_setfield(L, to, name);
    }
}

// The loaders and file functions that take names or text, as Lua code over the libraries' own
// functions (its upvalues, which nothing a script has can read). File names are engine paths
// resolved inside the game folder; a chunk that starts as byte code does is refused (Lua 5.1
// does not verify byte code). The chunk runs with an empty environment of its own and writes
// only into the scripts' globals.
constexpr const char* GuardedFunctions = R"lua(
local resolve, lib, scripts = ...
local loadstring, load, type, error, tostring = lib.loadstring, lib.load, lib.type, lib.error, lib.tostring
local open, lines, output = lib.io.open, lib.io.lines, lib.io.output
local byte, sub = lib.string.byte, lib.string.sub
local refused = "precompiled chunks are not loaded"
local function binary(text) return type(text) == "string" and byte(text, 1) == 27 end
-- Anything else is not a name: the library's own function gives its argument error.
local function named(name) local kind = type(name) return kind == "string" or kind == "number" end
local function opened(name, mode)
    local path, problem = resolve(name, mode)
    if not path then error(problem, 3) end
    return path
end
scripts.io.open = function(name, mode, ...)
    if not named(name) then return open(name, mode, ...) end
    local path, problem = resolve(name, mode)
    if not path then return nil, problem end
    return open(path, mode, ...)
end
scripts.io.lines = function(name, ...)
    if name == nil then error("bad argument #1 to 'lines' (file name expected)", 2) end
    if not named(name) then return lines(name, ...) end
    return lines(opened(name, "r"), ...)
end
scripts.io.output = function(file, ...)
    if not named(file) then return output(file, ...) end
    return output(opened(file, "w"), ...)
end
scripts.loadstring = function(text, ...)
    if binary(text) then return nil, refused end
    return loadstring(text, ...)
end
scripts.load = function(reader, ...)
    local first, blocked = true, false
    local function guarded()
        local piece = reader()
        if first and type(piece) == "string" and piece ~= "" then
            first = false
            if binary(piece) then blocked = true return nil end
        end
        return piece
    end
    local chunk, message = load(guarded, ...)
    if blocked then return nil, refused end
    return chunk, message
end
-- No name reads standard input, which a game has no use for and would wait on.
local function loadfile(name)
    if not named(name) then return nil, "bad argument #1 to 'loadfile' (file name expected)" end
    name = tostring(name)
    local path, problem = resolve(name, "r")
    if not path then return nil, problem end
    local file = open(path, "rb")
    if not file then return nil, "cannot open " .. name end
    local text = file:read("*a")
    file:close()
    if not text then return nil, "cannot read " .. name end
    if binary(text) then return nil, refused end
    if sub(text, 1, 3) == "\239\187\191" then text = sub(text, 4) end
    -- A first line starting with "#" is skipped, as Lua's own loadfile does; the line stays counted.
    if byte(text, 1) == 35 then text = "--" .. text end
    return loadstring(text, "@" .. name)
end
scripts.loadfile = loadfile
scripts.dofile = function(name)
    local chunk, problem = loadfile(name)
    if not chunk then error(problem, 2) end
    return chunk()
end
)lua";

// resolve(name, mode): the host path of an engine path inside the game folder, for reading or
// (a mode that writes or appends) writing; nil and a message for a name outside it.
int ResolveGameFile(lua_State* L) {
    size_t length = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    const char* mode = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "r";
    const bool writes = mode[0] == 'w' || mode[0] == 'a';
    int count = 0;
    {
        const std::string name(text, length);
        const bool valid = name.find('\0') == std::string::npos;
        const bool inside = valid && HostFiles::StaysInGameFolder(".", name);
        const std::string path = !inside ? std::string() : writes ? HostFiles::ResolveForWrite(name) : HostFiles::Resolve(name);
        count = PushProtected(L, [&](lua_State* S) {
            if (!inside) {
                lua_pushnil(S);
                lua_pushfstring(S, valid ? "%s: outside the game folder" : "%s: not a file name", name.c_str());
                return 2;
            }
            lua_pushlstring(S, path.data(), path.size());
            return 1;
        });
    }
    return Results(L, count);
}

// debug.traceback([message [, level]]) of the running thread: the one function of the debug
// library a script keeps, written here so that it reads no other thread and changes nothing.
int Traceback(lua_State* L) {
    if (lua_gettop(L) >= 1 && !lua_isnoneornil(L, 1) && !lua_isstring(L, 1)) {
        lua_settop(L, 1);  // a message that is not text is handed back, as Lua's does
        return 1;
    }
    const int first = static_cast<int>(luaL_optinteger(L, 2, 1));
    lua_settop(L, 1);
    if (lua_isstring(L, 1)) {
        lua_pushliteral(L, "\n");
    } else {
        lua_settop(L, 0);
    }
    lua_pushliteral(L, "stack traceback:");
    constexpr int MaxLevels = 22;
    lua_Debug ar;
    for (int level = first < 0 ? 0 : first; level - first < MaxLevels && lua_getstack(L, level, &ar) != 0; ++level) {
        if (lua_getinfo(L, "Snl", &ar) == 0) {
            break;
        }
        lua_pushfstring(L, "\n\t%s:", ar.short_src);
        if (ar.currentline > 0) {
            lua_pushfstring(L, "%d:", ar.currentline);
        }
        if (ar.name != nullptr) {
            lua_pushfstring(L, " in function '%s'", ar.name);
        } else if (*ar.what == 'm') {
            lua_pushliteral(L, " in main chunk");
        } else {
            lua_pushliteral(L, " ?");
        }
        lua_concat(L, lua_gettop(L));
    }
    lua_concat(L, lua_gettop(L));
    return 1;
}

// require(name): the text chunk "Data\Scripts\<name>.lua" (dots name folders), run once with
// the name as its argument; what it returns (true for nothing) is kept and returned to every
// later call. The table of loaded modules lives where no script reaches it, and no path a
// script can change takes part.
char LoadedKey;
char LoadingMark;

bool ValidModuleName(const char* name, size_t length) {
    constexpr size_t MaxModuleName = 200;
    if (length == 0 || length > MaxModuleName || name[0] == '.' || name[length - 1] == '.') {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        const char c = name[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!letter && !(c == '.' && name[i + 1] != '.')) {
            return false;
        }
    }
    return true;
}

int Require(lua_State* L) {
    size_t length = 0;
    const char* name = luaL_checklstring(L, 1, &length);
    if (!ValidModuleName(name, length)) {
        return luaL_error(L, "module '%s' not found: a module is named by letters, digits, '_' and '.'", name);
    }
    lua_settop(L, 1);
    lua_pushlightuserdata(L, &LoadedKey);
    lua_rawget(L, LUA_REGISTRYINDEX);  // 2: the loaded modules
    lua_getfield(L, 2, name);          // 3
    if (lua_touserdata(L, 3) == &LoadingMark) {
        return luaL_error(L, "loop or previous error loading module '%s'", name);
    }
    if (lua_toboolean(L, 3)) {
        return 1;
    }
    lua_pop(L, 1);
    char file[256];
    for (size_t i = 0; i <= length; ++i) {
        file[i] = name[i] == '.' ? '\\' : name[i];
    }
    std::strcat(file, ".lua");
    int count = 0;
    {
        std::vector<char> text;
        const bool read = CPScriptRuntime::ReadScript(file, text);
        const std::string chunk = CPScriptRuntime::ChunkName(file);
        count = PushProtected(L, [&](lua_State* S) {
            if (!read) {
                lua_pushfstring(S, "module '%s' not found: no file %s", name, chunk.c_str() + 1);
                return 1;
            }
            if (!text.empty() && text[0] == LUA_SIGNATURE[0]) {
                lua_pushfstring(S, "module '%s': precompiled chunks are not loaded", name);
                return 1;
            }
            luaL_loadbuffer(S, text.data(), text.size(), chunk.c_str());  // the chunk or the syntax error
            return 1;
        });
    }
    Results(L, count);  // 3: the chunk, or the message why there is none
    if (!lua_isfunction(L, 3)) {
        luaL_where(L, 1);
        lua_insert(L, -2);
        lua_concat(L, 2);
        lua_error(L);
    }
    lua_pushlightuserdata(L, &LoadingMark);
    lua_setfield(L, 2, name);
    lua_pushvalue(L, 1);
    lua_call(L, 1, 1);  // 3: what the module returned
    if (!lua_isnil(L, 3)) {
        lua_setfield(L, 2, name);
    } else {
        lua_pop(L, 1);
        lua_pushboolean(L, 1);
        lua_setfield(L, 2, name);
    }
    lua_getfield(L, 2, name);
    return 1;
}

// Strings' metatable indexes the scripts' string table (so ("x"):dump() finds nothing) and is
// hidden from getmetatable.
void HideStringMetatable(lua_State* L, int strings) {
    lua_pushliteral(L, "");
    lua_createtable(L, 0, 2);
    lua_pushvalue(L, strings);
    lua_setfield(L, -2, "__index");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
}

// Files keep their methods in a table of their own; their metatable holds only the
// metamethods and is hidden, so nothing a script holds leads to it.
void HideFileMetatable(lua_State* L) {
    luaL_getmetatable(L, LUA_FILEHANDLE);
    const int meta = lua_gettop(L);
    lua_createtable(L, 0, static_cast<int>(std::size(FileMethodNames)));
    const int methods = meta + 1;
    CopyFields(L, meta, methods, FileMethodNames);
    for (const char* name : FileMethodNames) {
        lua_pushnil(L);
        lua_setfield(L, meta, name);
    }
    lua_setfield(L, meta, "__index");
    lua_pushboolean(L, 0);
    lua_setfield(L, meta, "__metatable");
    lua_pop(L, 1);
}

}  // namespace

int OpenSandbox(lua_State* L) {
    luaL_openlibs(L);
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    const int lib = lua_gettop(L);
    lua_newtable(L);
    const int scripts = lib + 1;
    CopyFields(L, lib, scripts, BaseNames);
    for (const Library& library : Libraries) {
        lua_getfield(L, lib, library.Name);
        lua_createtable(L, 0, static_cast<int>(library.Names.size()));
        CopyFields(L, -2, lua_gettop(L), library.Names);
        lua_setfield(L, scripts, library.Name);
        lua_pop(L, 1);
    }
    lua_getfield(L, scripts, LUA_STRLIBNAME);
    OpenPatterns(L, lua_gettop(L));
    HideStringMetatable(L, lua_gettop(L));
    lua_pop(L, 1);
    HideFileMetatable(L);

    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, Traceback);
    lua_setfield(L, -2, "traceback");
    lua_setfield(L, scripts, LUA_DBLIBNAME);

    lua_pushlightuserdata(L, &LoadedKey);
    lua_newtable(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_pushcfunction(L, Require);
    lua_setfield(L, scripts, "require");

    lua_pushvalue(L, scripts);
    lua_setfield(L, scripts, "_G");

    if (luaL_loadbuffer(L, GuardedFunctions, std::strlen(GuardedFunctions), "=libraries") != 0) {
        lua_error(L);
    }
    lua_newtable(L);
    lua_setfenv(L, -2);
    lua_pushcfunction(L, ResolveGameFile);
    lua_pushvalue(L, lib);
    lua_pushvalue(L, scripts);
    lua_call(L, 3, 0);

    lua_pushvalue(L, scripts);
    lua_replace(L, LUA_GLOBALSINDEX);
    lua_settop(L, 0);
    return 0;
}

}  // namespace Script
