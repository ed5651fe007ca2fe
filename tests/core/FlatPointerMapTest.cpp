#include "core/FlatPointerMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using Map = FlatPointerMap<const int*, uint32_t>;

// The map's entries, keyed and sorted, to compare with a reference map whatever their order.
std::map<const int*, uint32_t> Entries(const Map& map) {
    std::map<const int*, uint32_t> out;
    for (const auto& [key, value] : map) {
        EXPECT_TRUE(out.emplace(key, value).second) << "a key listed twice";
    }
    return out;
}

void ExpectSame(const Map& map, const std::unordered_map<const int*, uint32_t>& reference,
                const std::vector<const int*>& probes) {
    EXPECT_EQ(map.size(), reference.size());
    EXPECT_EQ(map.empty(), reference.empty());
    const std::map<const int*, uint32_t> sorted(reference.begin(), reference.end());
    EXPECT_EQ(Entries(map), sorted);
    for (const int* key : probes) {
        const auto found = reference.find(key);
        ASSERT_EQ(map.contains(key), found != reference.end());
        if (found != reference.end()) {
            EXPECT_EQ(map.at(key), found->second);
            EXPECT_EQ(map.find(key)->second, found->second);
        } else {
            EXPECT_TRUE(map.find(key) == map.end());
            EXPECT_THROW((void)map.at(key), std::out_of_range);
        }
    }
}

}  // namespace

// Frames of inserts (new keys and repeats), each ended by a clear, checked against
// std::unordered_map after every step: growth past several sizes, keys that share their hash
// slot (addresses 16 * 2^k apart), null, and a table that keeps its room over clears.
TEST(FlatPointerMap, AgreesWithUnorderedMapThroughGrowthAndClears) {
    static int pool[40 * 256];  // room for the colliding keys below
    struct Frame {
        std::string name;
        std::vector<size_t> inserts;  // indices into pool; SIZE_MAX is the null key
    };
    std::vector<size_t> many;
    for (size_t i = 0; i < 300; ++i) {
        many.push_back((i * 37) % 4096);
    }
    std::vector<size_t> colliding;
    for (size_t i = 0; i < 40; ++i) {
        colliding.push_back(i * 256);  // 1 KiB apart: the same low bits
    }
    const std::vector<Frame> frames = {
        {"empty frame", {}},
        {"one key", {5}},
        {"repeats keep the first value", {1, 2, 1, 2, 3, 1}},
        {"null is a key", {SIZE_MAX, 7, SIZE_MAX}},
        {"growth past 16, 32, 64 ... slots", many},
        {"after growth, a small frame", {9, 10}},
        {"keys that share their slot", colliding},
        {"repeats of those", colliding},
    };
    Map map;
    std::vector<const int*> probes = {nullptr};
    for (size_t i = 0; i < std::size(pool); i += 13) {
        probes.push_back(&pool[i]);
    }
    for (const int* key : {&pool[1], &pool[2], &pool[3], &pool[5], &pool[7], &pool[9], &pool[10]}) {
        probes.push_back(key);
    }
    size_t grownTo = 0;
    for (const Frame& frame : frames) {
        SCOPED_TRACE(frame.name);
        std::unordered_map<const int*, uint32_t> reference;
        uint32_t value = 100;
        for (size_t index : frame.inserts) {
            const int* key = index == SIZE_MAX ? nullptr : &pool[index];
            const auto [at, made] = map.try_emplace(key, value);
            const auto [expected, expectedMade] = reference.try_emplace(key, value);
            EXPECT_EQ(made, expectedMade);
            EXPECT_EQ(at->first, key);
            EXPECT_EQ(at->second, expected->second);
            ++value;
        }
        ExpectSame(map, reference, probes);
        for (const int* key : probes) {
            if (!map.contains(key)) {
                continue;
            }
            map[key] += 1;  // operator[] reaches the same entry
            reference[key] += 1;
        }
        ExpectSame(map, reference, probes);
        grownTo = std::max(grownTo, map.Capacity());
        map.clear();
        EXPECT_EQ(map.Capacity(), grownTo);
        ExpectSame(map, {}, probes);
    }
    EXPECT_GE(grownTo, 2 * many.size());
}

TEST(FlatPointerMap, OperatorBracketMakesADefaultEntry) {
    static int a = 0;
    Map map;
    EXPECT_EQ(map[&a], 0u);
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.count(&a), 1u);
    EXPECT_EQ(map.count(nullptr), 0u);
}

TEST(FlatPointerMap, TheFreeSlotMarkIsRefusedAsAKey) {
    Map map;
    const auto* mark = reinterpret_cast<const int*>(~uintptr_t{0});
    EXPECT_THROW(map.try_emplace(mark, 1u), std::invalid_argument);
    EXPECT_TRUE(map.empty());
}
