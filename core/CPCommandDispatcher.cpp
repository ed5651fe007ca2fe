/*
 * Routes text commands to script tasks. Each send builds a CPCommand from a name and
 * comma-separated params, shows it to the Watcher if one is set, then pushes it to one of three
 * destinations: the running task registered under a name, every running task of a category, or a
 * given task. Tasks enter ByName and ByCategory through RegisterName and RegisterCategory, and
 * Unregister clears a task from both.
 */
#include "core/CPCommandDispatcher.h"

#include "core/CPTokenizer.h"
#include "core/Singletons.h"
#include "core/StringUtil.h"

#include <algorithm>
#include <utility>

CPCommandDispatcher* CPCommandDispatcher::Instance = nullptr;

CPCommandDispatcher* GetCommandDispatcher() { return CPCommandDispatcher::Instance; }

void SendCommandByName(const std::string& target, const std::string& command, const std::string& params) {
    // Before Instance is set, sends are dropped without reaching any Watcher.
    if (CPCommandDispatcher* dispatcher = CPCommandDispatcher::Instance) {
        dispatcher->SendCommandByName(target, command, params);
    }
}

namespace {

// The engine's hash maps start with 100 buckets.
constexpr size_t InitialBuckets = 100;

}  // namespace

CPCommandDispatcher::CPCommandDispatcher() : ByName(InitialBuckets), ByCategory(InitialBuckets) {}

CPCommand CPCommandDispatcher::BuildCommand(const std::string& command, const std::string& params) {
    CPCommand result;
    result.Name = command;
    // One argument without a comma, a quote or space at its ends is the text itself (the
    // game's per-frame sends, "update_arrows" with a number); the tokenizer is for the rest.
    if (!params.empty() && !IsWhitespace(params.front()) && !IsWhitespace(params.back()) &&
        params.find_first_of(",\"") == std::string::npos) {
        // For example "12" gives Params {"12"}, while " 12" or "1,2" go to the tokenizer.
        result.Params.push_back(params);
        return result;
    }
    CPTokenizer tokenizer(params, ",", true);
    std::string token;
    while (tokenizer.NextToken(token)) {
        result.Params.push_back(token);
    }
    return result;
}

bool CPCommandDispatcher::SendCommandByName(const std::string& target, const std::string& command,
                                            const std::string& params) {
    CPCommand built = BuildCommand(command, params);
    // The Watcher sees every command, delivered or not; the move below comes after it, so it still
    // sees the params.
    if (Watcher) {
        Watcher(target, built);
    }
    const auto found = ByName.find(target);
    if (found != ByName.end() && found->second && found->second->Running) {
        return found->second->PushCommand(std::move(built));
    }
    // A missing, null or stopped target is not a failure.
    return true;
}

bool CPCommandDispatcher::SendCommandByCategory(const std::string& category, const std::string& command,
                                                const std::string& params) {
    // Kept const and pushed by copy, since one command goes to many tasks.
    const CPCommand built = BuildCommand(command, params);
    if (Watcher) {
        Watcher(category, built);
    }
    const auto found = ByCategory.find(category);
    if (found == ByCategory.end()) {
        return true;
    }
    // One refused push makes the result false, but the remaining members still get theirs.
    bool delivered = true;
    for (CPScriptTask* task : found->second) {
        if (task != nullptr && task->Running && !task->PushCommand(built)) {
            delivered = false;
        }
    }
    return delivered;
}

bool CPCommandDispatcher::SendCommandByObject(CPtr<CPScriptTask> target, const std::string& command,
                                              const std::string& params) {
    CPCommand built = BuildCommand(command, params);
    if (Watcher) {
        Watcher("", built);
    }
    if (target && target->Running) {
        return target->PushCommand(std::move(built));
    }
    return true;
}

CPtr<CPScriptTask> CPCommandDispatcher::FindObject(const std::string& name) {
    const auto found = ByName.find(name);
    return found != ByName.end() ? found->second : CPtr<CPScriptTask>();
}

void CPCommandDispatcher::RegisterName(const std::string& name, CPScriptTask* task) {
    if (task == nullptr) {
        ByName.erase(name);
        return;
    }
    // A later registration under the same name replaces the earlier task.
    ByName[name] = task;
}

void CPCommandDispatcher::RegisterCategory(const std::string& category, CPScriptTask* task) {
    if (task == nullptr) {
        return;
    }
    std::vector<CPScriptTask*>& members = ByCategory[category];
    // Registering a task twice in one category keeps one entry, so it gets each command once.
    if (std::find(members.begin(), members.end(), task) == members.end()) {
        members.push_back(task);
    }
}

void CPCommandDispatcher::Unregister(const CPScriptTask* task) {
    if (task == nullptr) {
        return;
    }
    // Drops every name bound to the task and its entry in each category; emptied categories stay
    // in the map.
    std::erase_if(ByName, [task](const auto& entry) { return entry.second.Get() == task; });
    for (auto& [category, members] : ByCategory) {
        std::erase(members, task);
    }
}
