// Loading and saving "Actions.cfg" through the data files (pack files included for reading).
#include "core/CPActionsManager.h"

#include "core/CPFileReader.h"
#include "core/CPFileWriter.h"

#include <new>
#include <vector>

HRESULT CPActionsManager::LoadActions(const std::string& fileName, std::string* problem) {
    CPFileReader reader(fileName, false, FileBound::Text);
    const HRESULT result = reader.Load();
    if (FAILED(result)) {
        if (problem != nullptr) {
            *problem = reader.LoadProblem();
        }
        return result;
    }
    // Parsing goes into a local vector first, so running out of memory partway returns E_FAIL with
    // the slots, Bindings and ActionNames still as they were.
    std::vector<ActionLine> lines;
    try {
        lines = ParseActionLines(reinterpret_cast<const char*>(reader.GetData()), reader.GetLength());
    } catch (const std::bad_alloc&) {
        if (problem != nullptr) {
            *problem = "too large to hold in memory";
        }
        return E_FAIL;
    }
    // Only a file that was both read and parsed whole reaches the bindings.
    ApplyActions(lines);
    // The reader's own success code is passed on.
    return result;
}

HRESULT CPActionsManager::SaveActions() {
    const std::string text = FormatActions();
    CPFileWriter writer(FileName, false);
    writer.WriteBytes(text.data(), static_cast<int>(text.size()));
    return writer.Save();
}

HRESULT CPActionsManager::SaveAndReloadActions() {
    const HRESULT saved = SaveActions();
    // When the write failed, whatever copy the data files find under this name is loaded instead.
    const HRESULT loaded = LoadActions(FileName);
    return FAILED(saved) ? saved : loaded;
}
