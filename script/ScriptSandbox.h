// What a script can reach: its globals are built from a list of what it may use, and nothing
// else of Lua's libraries is reachable from them (docs/Scripts.md, "What a script may use").
//
// Lua 5.1 runs a finalizer (a `__gc` on a userdata) unprotected during any allocation, does not
// verify byte code, and its debug library can change any local, upvalue or environment. So a
// script gets no debug library (a traceback of its own stays), no loader of byte code, no
// `newproxy`, no `package`; the only userdata it can hold are files, whose metatable answers
// false to getmetatable and keeps their methods in a table of its own; strings' metatable is
// hidden the same way. File names go through the path layer, inside the game folder. The
// pattern functions are the bounded ones of ScriptPatterns.h.
#pragma once

#include <lua.hpp>

namespace Script {

// Under a protected call on a new state: opens Lua's libraries, builds the scripts' globals
// from the allowed part of them and makes that table the state's globals. The libraries'
// own tables stay only where no script can reach them.
int OpenSandbox(lua_State* L);

}  // namespace Script
