#include "scene/ChildNameTable.h"

#include "scene/CPGameObject.h"

namespace {

// Grown past this share full: a probe for a missing name walks its run to a free slot.
bool Crowded(size_t entries, size_t slotCount) { return entries * 4 > slotCount * 3; }

}  // namespace

void ChildNameTable::Reserve(size_t n) {
    size_t slotCount = tags.empty() ? 4 : tags.size();
    while (Crowded(n, slotCount)) {
        slotCount *= 2;
    }
    if (slotCount > tags.size()) {
        Grow(slotCount);
    }
}

ChildNameTable::Entry& ChildNameTable::Insert(const HashedName& name) {
    if (Entry* entry = Lookup(name)) {
        return *entry;
    }
    if (tags.empty() || Crowded(count + 1, tags.size())) {
        Grow(tags.empty() ? 4 : tags.size() * 2);
    }
    const size_t mask = tags.size() - 1;
    size_t i = name.Hash & mask;
    while (tags[i] != 0) {
        i = (i + 1) & mask;
    }
    tags[i] = name.Hash | kUsed;
    entries[i].Name.assign(name.Name);
    entries[i].Node = nullptr;
    ++count;
    return entries[i];
}

void ChildNameTable::Grow(size_t slotCount) {
    std::vector<size_t> oldTags(slotCount, 0);
    std::vector<Entry> oldEntries(slotCount);
    oldTags.swap(tags);
    oldEntries.swap(entries);
    const size_t mask = slotCount - 1;
    for (size_t from = 0; from < oldTags.size(); ++from) {
        if (oldTags[from] == 0) {
            continue;
        }
        size_t i = oldTags[from] & mask;
        while (tags[i] != 0) {
            i = (i + 1) & mask;
        }
        tags[i] = oldTags[from];
        entries[i].Name.swap(oldEntries[from].Name);
        entries[i].Node = oldEntries[from].Node;
    }
}

void ChildNameTable::Point(Entry& entry, CPGameObject* node) {
    // As a counted pointer's assignment: the old node is released first, also when it is the
    // same node.
    if (entry.Node != nullptr) {
        entry.Node->Release();
    }
    entry.Node = node;
    if (node != nullptr) {
        node->AddRef();
    }
}

void ChildNameTable::Erase(Entry* entry) {
    if (entry->Node != nullptr) {
        entry->Node->Release();
    }
    // Each later entry of the run whose home slot does not lie after the hole (cyclically,
    // up to the entry itself) moves back into it, so every entry stays reachable from home.
    const size_t mask = tags.size() - 1;
    size_t hole = static_cast<size_t>(entry - entries.data());
    for (size_t j = (hole + 1) & mask; tags[j] != 0; j = (j + 1) & mask) {
        const size_t home = tags[j] & mask;
        const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
        if (stays) {
            continue;
        }
        tags[hole] = tags[j];
        entries[hole].Name.swap(entries[j].Name);
        entries[hole].Node = entries[j].Node;
        hole = j;
    }
    tags[hole] = 0;
    entries[hole].Node = nullptr;
    --count;
}

void ChildNameTable::Clear() {
    for (size_t i = 0; i < tags.size(); ++i) {
        if (tags[i] != 0) {
            if (entries[i].Node != nullptr) {
                entries[i].Node->Release();
            }
            entries[i].Node = nullptr;
            tags[i] = 0;
        }
    }
    count = 0;
}
