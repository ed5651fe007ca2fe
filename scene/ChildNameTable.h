// A node's children by name: open addressing with linear probing, so building a copy's table
// costs two allocations where a node-based map took one and a scattered node per entry. The
// hashes lie in their own block: a probe reads 8 bytes, and a name that is not there (most
// of a subtree search) costs about one cache line. A removal shifts the entries of its run
// back (no tombstones), so lookups never slow down with use.
//
// The table holds its nodes as counted references would: setting an entry releases the old
// node and adds a reference to the new one, removing or clearing releases. Moving entries
// inside the block (growth, removal) touches no count, as the nodes of a node-based map
// never moved either. A null node is a valid entry (present, pointing at nothing).
#pragma once

#include "scene/NameHash.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CPGameObject;

class ChildNameTable {
public:
    struct Entry {
        std::string Name;
        CPGameObject* Node = nullptr;
    };

    ChildNameTable() = default;
    ChildNameTable(const ChildNameTable&) = delete;
    ChildNameTable& operator=(const ChildNameTable&) = delete;
    ~ChildNameTable() { Clear(); }

    size_t Size() const { return count; }
    bool Empty() const { return count == 0; }
    // Room for n entries without growing.
    void Reserve(size_t n);

    Entry* Find(const HashedName& name) { return Lookup(name); }
    const Entry* Find(const HashedName& name) const { return const_cast<ChildNameTable*>(this)->Lookup(name); }
    Entry* Find(std::string_view name) { return Lookup(HashedName(name)); }
    const Entry* Find(std::string_view name) const { return Find(HashedName(name)); }
    size_t Count(std::string_view name) const { return Find(name) != nullptr ? 1 : 0; }

    // The entry of that name points at node from now on (made when missing).
    void Set(const std::string& name, CPGameObject* node) { Point(Insert(HashedName(name)), node); }
    // The entry points at node from now on.
    static void Point(Entry& entry, CPGameObject* node);
    // Removes the entry (from Find of this table).
    void Erase(Entry* entry);
    void Clear();

    // f(entry, hash) for each entry: the hash as HashedName has it but for the top bit, which
    // a table of the same kind sets anyway.
    template <class F>
    void ForEach(F&& f) const {
        for (size_t i = 0; i < tags.size(); ++i) {
            if (tags[i] != 0) {
                f(entries[i], tags[i] & ~kUsed);
            }
        }
    }

private:
    static constexpr size_t kUsed = ~(~size_t(0) >> 1);  // the top bit, above every mask

    Entry* Lookup(const HashedName& name) {
        if (tags.empty()) {
            return nullptr;
        }
        const size_t mask = tags.size() - 1;
        const size_t tag = name.Hash | kUsed;
        for (size_t i = name.Hash & mask;; i = (i + 1) & mask) {
            if (tags[i] == 0) {
                return nullptr;
            }
            if (tags[i] == tag && entries[i].Name == name.Name) {
                return &entries[i];
            }
        }
    }
    // The entry of that name, made with a null node when missing.
    Entry& Insert(const HashedName& name);
    void Grow(size_t slotCount);

    // Slot by slot, a power of two of them or none: the name's hash with kUsed set, or 0 for
    // a free slot; and the entry.
    std::vector<size_t> tags;
    std::vector<Entry> entries;
    size_t count = 0;
};
