#include "script/CPScriptRuntime.h"

#include "script/ScriptApi.h"
#include "script/ScriptSandbox.h"
#include "script/ScriptTables.h"

#include "core/CPFileReader.h"
#include "core/CPLog.h"
#include "core/FrameTime.h"
#include "core/SlotPool.h"
#include "platform/files/HostFiles.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

CPScriptRuntime* CPScriptRuntime::Instance = nullptr;

namespace {

int Panic(lua_State* L) {
    // Every call into Lua is protected; an error outside one is a fault of ours.
    const char* message = lua_tostring(L, -1);
    CPScriptRuntime::Report({message != nullptr ? message : "unprotected error", "", 0});
    return 0;
}

// A UTF-8 byte-order mark some editors put at the start of a file; Lua does not skip it.
constexpr char ByteOrderMark[] = "\xEF\xBB\xBF";

// Precompiled chunks are not loaded: Lua 5.1 does not verify bytecode, and a damaged one can
// corrupt memory. Scripts are text.
bool IsBinaryChunk(const char* data, size_t size) {
    return size > 0 && data[0] == LUA_SIGNATURE[0];
}

std::string PrefixedChunkName(const std::string& name) {
    if (!name.empty() && (name[0] == '@' || name[0] == '=')) {
        return name;
    }
    return "=" + name;
}

// Splits "chunk:line: text" into its position; false when the message has none.
bool ParsePosition(const std::string& message, std::string& file, int& line) {
    for (size_t colon = message.find(':'); colon != std::string::npos; colon = message.find(':', colon + 1)) {
        size_t end = colon + 1;
        while (end < message.size() && std::isdigit(static_cast<unsigned char>(message[end]))) {
            ++end;
        }
        if (end > colon + 1 && end < message.size() && message[end] == ':' && end - colon <= 10) {
            file = message.substr(0, colon);
            line = std::stoi(message.substr(colon + 1, end - colon - 1));
            return true;
        }
    }
    return false;
}

struct ThreadSetup {
    const char* Data;
    size_t Size;
    const char* Chunk;
    lua_State* Thread;
    int Ref;
};

// Under lua_cpcall: compiles the chunk and makes the coroutine that will run it, anchored in
// the registry.
int SetUpThread(lua_State* L) {
    auto* setup = static_cast<ThreadSetup*>(lua_touserdata(L, 1));
    if (luaL_loadbuffer(L, setup->Data, setup->Size, setup->Chunk) != 0) {
        lua_error(L);
    }
    lua_State* thread = lua_newthread(L);
    lua_pushvalue(L, -2);
    lua_xmove(L, thread, 1);
    setup->Thread = thread;
    setup->Ref = luaL_ref(L, LUA_REGISTRYINDEX);
    return 0;
}

}  // namespace

CPScriptRuntime::CPScriptRuntime() {
    L = lua_newstate(Allocate, this);
    if (L == nullptr) {
        Report({"cannot create the Lua state (out of memory)", "", 0});
        return;
    }
    lua_atpanic(L, Panic);
    std::string error;
    if (lua_cpcall(L, Script::OpenSandbox, nullptr) != 0) {
        Report(TakeError(L));
    } else if (!Script::RegisterFunctions(L, &error)) {
        Report({error, "", 0});
    }
    // Threads made later take the hook of the thread that makes them.
    lua_sethook(L, CountHook, LUA_MASKCOUNT, HookStep);
}

namespace {

constexpr bool KeepSmallBlocks = SlotPoolBuild::Enabled;

}  // namespace

inline void* CPScriptRuntime::TakeSmall(size_t size) {
    const size_t step = (size - 1) / SmallStep;
    if (KeptBlock* block = kept[step]; KeepSmallBlocks && block != nullptr) {
        kept[step] = block->Next;
        keptBytes -= (step + 1) * SmallStep;
        return block;
    }
    return std::malloc(KeepSmallBlocks ? (step + 1) * SmallStep : size);
}

inline void CPScriptRuntime::GiveBack(void* block, size_t size) {
    const size_t step = (size - 1) / SmallStep;  // wraps for 0: no step
    const size_t rounded = (step + 1) * SmallStep;
    if (!KeepSmallBlocks || step >= kept.size() || keptBytes + rounded > MaxKeptBytes) {
        std::free(block);  // null included
        return;
    }
    auto* freed = static_cast<KeptBlock*>(block);
    freed->Next = kept[step];
    kept[step] = freed;
    keptBytes += rounded;
}

void* CPScriptRuntime::Allocate(void* runtime, void* block, size_t oldSize, size_t newSize) {
    auto* self = static_cast<CPScriptRuntime*>(runtime);
    // Lua passes oldSize 0 with a null block, and otherwise the size the block was made with.
    if (newSize == 0) {
        self->GiveBack(block, oldSize);
        self->Used -= std::min(oldSize, self->Used);
        return nullptr;
    }
    // Only growth is refused: Lua 5.1 takes a failed shrink for an error too.
    if (newSize > oldSize && self->Used - std::min(oldSize, self->Used) + newSize > self->MemoryLimit) {
        self->Refused = true;
        return nullptr;
    }
    void* moved = block == nullptr && newSize <= SmallBlock ? self->TakeSmall(newSize)
                                                            : self->Resize(block, oldSize, newSize);
    if (moved != nullptr) {
        self->Used = self->Used - std::min(oldSize, self->Used) + newSize;
    }
    return moved;
}

void* CPScriptRuntime::Resize(void* block, size_t oldSize, size_t newSize) {
    if (!KeepSmallBlocks) {
        return std::realloc(block, newSize);
    }
    if (block != nullptr && oldSize <= SmallBlock && newSize <= SmallBlock) {
        if ((oldSize - 1) / SmallStep == (newSize - 1) / SmallStep) {
            return block;  // it holds the whole step
        }
        void* moved = TakeSmall(newSize);
        if (moved == nullptr) {
            // A shrink does not fail: the block holds more than the new size's step.
            return newSize < oldSize ? block : nullptr;
        }
        std::memcpy(moved, block, std::min(oldSize, newSize));
        GiveBack(block, oldSize);
        return moved;
    }
    // Any other block is a malloc block too; one that becomes small keeps the whole step.
    void* moved =
        std::realloc(block, newSize <= SmallBlock ? (newSize + SmallStep - 1) / SmallStep * SmallStep : newSize);
    return moved == nullptr && block != nullptr && newSize < oldSize ? block : moved;
}

void CPScriptRuntime::FreeKept() {
    for (KeptBlock*& list : kept) {
        while (list != nullptr) {
            KeptBlock* next = list->Next;
            std::free(list);
            list = next;
        }
    }
    keptBytes = 0;
}

void CPScriptRuntime::CountHook(lua_State* thread, lua_Debug*) {
    void* runtime = nullptr;
    lua_getallocf(thread, &runtime);
    auto* self = static_cast<CPScriptRuntime*>(runtime);
    self->Executed += static_cast<uint64_t>(lua_gethookcount(thread));
    if (self->Executed <= self->InstructionLimit) {
        return;
    }
    // From now on every instruction of the thread raises again, so a pcall in the script
    // cannot hold the run past its limit.
    lua_sethook(thread, CountHook, LUA_MASKCOUNT, 1);
    // A plain buffer: lua_error must not skip a destructor.
    char limit[32];
    std::snprintf(limit, sizeof(limit), "%llu", static_cast<unsigned long long>(self->InstructionLimit));
    luaL_where(thread, 0);
    lua_pushfstring(thread, "the script ran more than %s instructions without yielding", limit);
    lua_concat(thread, 2);
    lua_error(thread);
}

static int CollectGarbage(lua_State* L) {
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

void CPScriptRuntime::CollectWithReserve() {
    // The collection takes a few blocks of its own (the protected call's closure, a smaller
    // string table) from a state that may be filled to the last bytes: it runs with a reserve.
    const size_t limit = MemoryLimit;
    MemoryLimit = limit + std::min(CollectReserve, SIZE_MAX - limit);
    if (lua_cpcall(L, CollectGarbage, nullptr) != 0) {
        lua_pop(L, 1);
    }
    MemoryLimit = limit;
    Kept = Used;
    ++CollectionCount;
}

void CPScriptRuntime::StartCount(lua_State* thread) {
    MakeRoom();
    Executed = 0;
    Refused = false;
    lua_sethook(thread, CountHook, LUA_MASKCOUNT, HookStep);
}

ScriptError CPScriptRuntime::TakeRunError(lua_State* thread, int status) {
    ScriptError error = TakeError(thread);
    // Lua's own message; a script function that caught it raises it again with its position.
    static constexpr std::string_view outOfMemory = "not enough memory";
    if (Refused && (status == LUA_ERRMEM || error.Message.ends_with(outOfMemory))) {
        error.Message += ": the scripts' memory limit of " + std::to_string(MemoryLimit >> 20) + " MB is reached";
    }
    Refused = false;
    return error;
}

CPScriptRuntime::~CPScriptRuntime() {
    for (CPLuaScriptTask* task : Tasks) {
        task->Runtime = nullptr;
        task->Thread = nullptr;
        task->ThreadRef = LUA_NOREF;
    }
    Tasks.clear();
    if (Instance == this) {
        Instance = nullptr;
    }
    if (L != nullptr) {
        lua_close(L);
    }
    FreeKept();
    while (!Adopted.empty()) {
        Adopted.pop_back();
    }
}

CPObject* CPScriptRuntime::Adopt(std::unique_ptr<CPObject> object) {
    Adopted.push_back(std::move(object));
    return Adopted.back().get();
}

std::string CPScriptRuntime::ChunkName(const std::string& fileName) {
    return std::string("@") + ScriptFolder + "\\" + fileName;
}

bool CPScriptRuntime::ReadScript(const std::string& fileName, std::vector<char>& text) {
    CPFileReader reader(std::string(ScriptFolder) + "\\" + fileName, false);
    if (FAILED(reader.Load())) {
        return false;
    }
    const auto* data = reinterpret_cast<const char*>(reader.GetData());
    size_t length = reader.GetLength();
    constexpr size_t markLength = sizeof(ByteOrderMark) - 1;
    if (length >= markLength && std::memcmp(data, ByteOrderMark, markLength) == 0) {
        data += markLength;
        length -= markLength;
    }
    text.assign(data, data + length);
    return true;
}

void CPScriptRuntime::Report(const ScriptError& error) {
    CPLogReport report;
    report.File = error.File;
    report.Line = error.Line;
    report.Text = "Script error in " + (error.File.empty() ? std::string("?") : error.File) + " on line " +
                  std::to_string(error.Line) + "\n" + error.Message + "\n";
    CPLog::GetInstance().WriteReport(report);
}

void CPScriptRuntime::ReportRefusedName(const HostFiles::ContentNamesOnly& names, const std::string& file) {
    if (names.Refused().empty()) {
        return;
    }
    CPLogReport report;
    report.File = file;
    report.Text = "Script " + file + " named a file outside the game folder, refused: " + names.Refused() + "\n";
    CPLog::GetInstance().WriteReport(report);
}

ScriptError CPScriptRuntime::TakeError(lua_State* thread) {
    ScriptError error;
    // Read without converting in place: a conversion allocates, outside any protection.
    if (lua_type(thread, -1) == LUA_TSTRING) {
        size_t length = 0;
        const char* message = lua_tolstring(thread, -1, &length);
        error.Message.assign(message, length);
    } else if (lua_type(thread, -1) == LUA_TNUMBER) {
        char number[32];
        std::snprintf(number, sizeof(number), LUA_NUMBER_FMT, lua_tonumber(thread, -1));
        error.Message = number;
    } else {
        error.Message = "(error object is not a string)";
    }
    lua_pop(thread, 1);
    lua_Debug ar;
    for (int level = 0; lua_getstack(thread, level, &ar) != 0; ++level) {
        if (lua_getinfo(thread, "Sl", &ar) != 0 && ar.currentline > 0 && ar.source != nullptr) {
            const char* source = ar.source;
            error.File = (source[0] == '@' || source[0] == '=') ? source + 1 : ar.short_src;
            error.Line = ar.currentline;
            return error;
        }
    }
    ParsePosition(error.Message, error.File, error.Line);
    return error;
}

bool CPScriptRuntime::RunString(const std::string& code, const std::string& chunkName, ScriptError* error) {
    ScriptError failure;
    if (L == nullptr) {
        failure = {"no Lua state", chunkName, 0};
    } else if (IsBinaryChunk(code.data(), code.size())) {
        failure = {"precompiled chunks are not loaded", chunkName, 0};
    } else {
        const std::string chunk = PrefixedChunkName(chunkName);
        const int top = lua_gettop(L);
        const HostFiles::ContentNamesOnly contentNames;
        StartCount(L);
        int status = luaL_loadbuffer(L, code.data(), code.size(), chunk.c_str());
        if (status == 0) {
            status = lua_pcall(L, 0, 0, 0);
        }
        ReportRefusedName(contentNames, chunk.substr(1));
        if (status == 0) {
            return true;
        }
        failure = TakeRunError(L, status);
        if (failure.File.empty()) {
            failure.File = chunk.substr(1);  // the stack is gone after lua_pcall; the chunk stays known
        }
        lua_settop(L, top);
    }
    Report(failure);
    if (error != nullptr) {
        *error = std::move(failure);
    }
    return false;
}

bool CPScriptRuntime::RunFile(const std::string& fileName, ScriptError* error) {
    std::vector<char> text;
    if (!ReadScript(fileName, text)) {
        ScriptError failure{"cannot read the script", ChunkName(fileName).substr(1), 0};
        Report(failure);
        if (error != nullptr) {
            *error = std::move(failure);
        }
        return false;
    }
    return RunString(std::string(text.begin(), text.end()), ChunkName(fileName), error);
}

CPLuaScriptTask::CPLuaScriptTask(CPScriptRuntime& runtime, std::string fileName)
    : Runtime(&runtime), FileName(std::move(fileName)) {
    runtime.Tasks.insert(this);
}

CPLuaScriptTask::~CPLuaScriptTask() {
    ReleaseThread();
    if (Runtime != nullptr) {
        Runtime->Tasks.erase(this);
    }
}

void CPLuaScriptTask::Fail(ScriptError error) {
    CPScriptRuntime::Report(error);
    LastError = std::move(error);
    CPTask::Stop();
    if (!Resuming) {
        ReleaseThread();
    }
}

bool CPLuaScriptTask::Start() {
    if (Running) {
        return false;
    }
    if (Runtime == nullptr || Runtime->L == nullptr) {
        Fail({"the script runtime is gone", CPScriptRuntime::ChunkName(FileName).substr(1), 0});
        return false;
    }
    if (Thread == nullptr) {
        const std::string chunk = CPScriptRuntime::ChunkName(FileName);
        std::vector<char> text;
        if (!CPScriptRuntime::ReadScript(FileName, text)) {
            Fail({"cannot read the script", chunk.substr(1), 0});
            return false;
        }
        if (IsBinaryChunk(text.data(), text.size())) {
            Fail({"precompiled chunks are not loaded", chunk.substr(1), 0});
            return false;
        }
        ThreadSetup setup{text.data(), text.size(), chunk.c_str(), nullptr, LUA_NOREF};
        Runtime->MakeRoom();
        if (const int status = lua_cpcall(Runtime->L, SetUpThread, &setup); status != 0) {
            ScriptError error = Runtime->TakeRunError(Runtime->L, status);
            if (error.File.empty()) {
                error.File = chunk.substr(1);
            }
            Fail(std::move(error));
            return false;
        }
        Thread = setup.Thread;
        ThreadRef = setup.Ref;
        Resumed = false;
    }
    return CPTask::Start();
}

void CPLuaScriptTask::Update() {
    if (Thread == nullptr || !Running || Finished || Resuming) {
        return;
    }
    if (Resumed) {
        lua_settop(Thread, 0);  // what the last yield handed out
        lua_pushnumber(Thread, FrameTime);
    } else {
        Script::PushHandle(Thread, this);
        Resumed = true;
    }
    Resuming = true;
    const HostFiles::ContentNamesOnly contentNames;
    Runtime->StartCount(Thread);
    const int status = lua_resume(Thread, 1);
    Resuming = false;
    if (!contentNames.Refused().empty()) {  // the script's name is spelled out for a report only
        CPScriptRuntime::ReportRefusedName(contentNames, CPScriptRuntime::ChunkName(FileName).substr(1));
    }
    if (status == LUA_YIELD) {
        if (!Running) {
            ReleaseThread();  // stopped from inside the script
        }
        return;
    }
    if (status != 0) {
        Fail(Runtime->TakeRunError(Thread, status));
        return;
    }
    Stop();  // the chunk returned
}

void CPLuaScriptTask::Stop() {
    CPTask::Stop();
    if (!Resuming) {
        ReleaseThread();
    }
}

void CPLuaScriptTask::ReleaseThread() {
    if (Runtime != nullptr && Runtime->L != nullptr && ThreadRef != LUA_NOREF) {
        // Not luaL_unref, which may allocate (outside any protection, perhaps at the memory
        // limit): clearing a key that is there never does, and luaL_ref finds the hole again.
        lua_pushnil(Runtime->L);
        lua_rawseti(Runtime->L, LUA_REGISTRYINDEX, ThreadRef);
    }
    ThreadRef = LUA_NOREF;
    Thread = nullptr;
    Resumed = false;
}
