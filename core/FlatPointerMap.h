// A hash table keyed by pointers, for the tables a frame fills and empties again (the objects
// a ring wrote, the blocks a batcher listed): one flat array with open addressing (linear
// probing, at most half full), so once the table has grown to its working size an insert takes
// no allocation, and clear keeps that size for the next frame. std::unordered_map allocates a
// node per entry and frees it on clear.
//
// Any pointer is a key, null included, except the all-ones value, which marks a free slot
// (no object lies there). Values are plain data (a count, a pointer not owned): growing copies
// them and clear drops them without running any code of theirs. Entries sit in no particular
// order, as in std::unordered_map, and there is no erase. An insert may move the entries:
// iterators and references to them hold only until the next insert.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

template <class Key, class Value>
class FlatPointerMap {
    static_assert(std::is_pointer_v<Key>, "keys are pointers");
    static_assert(std::is_trivially_copyable_v<Value>, "values are plain data");

public:
    // first and second, as std::unordered_map's entries are read.
    struct Entry {
        Key first;
        Value second;
    };

    template <class E>
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using pointer = E*;
        using reference = E&;

        Iterator() = default;
        Iterator(E* at, E* end) : at(at), end(end) { Skip(); }
        // An iterator also reads as const.
        operator Iterator<const E>() const { return Iterator<const E>(at, end); }

        E& operator*() const { return *at; }
        E* operator->() const { return at; }
        Iterator& operator++() {
            ++at;
            Skip();
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.at == b.at; }

    private:
        void Skip() {
            while (at != end && at->first == Vacant()) {
                ++at;
            }
        }
        E* at = nullptr;
        E* end = nullptr;
    };
    using iterator = Iterator<Entry>;
    using const_iterator = Iterator<const Entry>;

    size_t size() const { return used; }
    bool empty() const { return used == 0; }
    // Slots held, free ones included; clear keeps them.
    size_t Capacity() const { return slots.size(); }

    iterator begin() { return iterator(slots.data(), slots.data() + slots.size()); }
    iterator end() { return iterator(slots.data() + slots.size(), slots.data() + slots.size()); }
    const_iterator begin() const { return const_iterator(slots.data(), slots.data() + slots.size()); }
    const_iterator end() const {
        return const_iterator(slots.data() + slots.size(), slots.data() + slots.size());
    }

    // The entry of key, or null.
    Entry* Lookup(Key key) {
        if (used == 0) {
            return nullptr;
        }
        const size_t mask = slots.size() - 1;
        for (size_t at = Hash(key) & mask;; at = (at + 1) & mask) {
            Entry& slot = slots[at];
            if (slot.first == key) {
                return &slot;
            }
            if (slot.first == Vacant()) {
                return nullptr;
            }
        }
    }
    const Entry* Lookup(Key key) const { return const_cast<FlatPointerMap*>(this)->Lookup(key); }

    iterator find(Key key) {
        Entry* found = Lookup(key);
        return found != nullptr ? iterator(found, slots.data() + slots.size()) : end();
    }
    const_iterator find(Key key) const {
        const Entry* found = Lookup(key);
        return found != nullptr ? const_iterator(found, slots.data() + slots.size()) : end();
    }
    bool contains(Key key) const { return Lookup(key) != nullptr; }
    size_t count(Key key) const { return contains(key) ? 1 : 0; }
    Value& at(Key key) {
        Entry* found = Lookup(key);
        if (found == nullptr) {
            throw std::out_of_range("FlatPointerMap::at: no such key");
        }
        return found->second;
    }
    const Value& at(Key key) const { return const_cast<FlatPointerMap*>(this)->at(key); }

    // The entry of key, made with Value(args...) when there was none; true when made.
    template <class... Args>
    std::pair<iterator, bool> try_emplace(Key key, Args&&... args) {
        if (key == Vacant()) {
            throw std::invalid_argument("FlatPointerMap: the all-ones pointer is no key");
        }
        if (2 * (used + 1) > slots.size()) {
            Grow();
        }
        const size_t mask = slots.size() - 1;
        size_t at = Hash(key) & mask;
        for (; slots[at].first != Vacant(); at = (at + 1) & mask) {
            if (slots[at].first == key) {
                return {iterator(&slots[at], slots.data() + slots.size()), false};
            }
        }
        slots[at].first = key;
        slots[at].second = Value(std::forward<Args>(args)...);
        ++used;
        return {iterator(&slots[at], slots.data() + slots.size()), true};
    }
    std::pair<iterator, bool> emplace(Key key, const Value& value) { return try_emplace(key, value); }
    Value& operator[](Key key) { return try_emplace(key).first->second; }

    // Empties the table; its slots stay for the next entries.
    void clear() {
        if (used == 0) {
            return;
        }
        for (Entry& slot : slots) {
            slot.first = Vacant();
        }
        used = 0;
    }

private:
    static Key Vacant() { return reinterpret_cast<Key>(~uintptr_t{0}); }
    // Objects lie at least 16 bytes apart: the low bits say nothing. Fibonacci hashing spreads
    // the rest over the middle bits of the product, which the mask takes.
    static size_t Hash(const void* key) {
        return static_cast<size_t>((reinterpret_cast<uintptr_t>(key) >> 4) * 0x9E3779B97F4A7C15ull >> 32);
    }
    void Grow() {
        std::vector<Entry> old(slots.empty() ? size_t{16} : slots.size() * 2, Entry{Vacant(), Value()});
        old.swap(slots);
        const size_t mask = slots.size() - 1;
        for (Entry& entry : old) {
            if (entry.first == Vacant()) {
                continue;
            }
            size_t at = Hash(entry.first) & mask;
            while (slots[at].first != Vacant()) {
                at = (at + 1) & mask;
            }
            slots[at] = entry;
        }
    }

    std::vector<Entry> slots;  // a power of two of them, or none
    size_t used = 0;
};
