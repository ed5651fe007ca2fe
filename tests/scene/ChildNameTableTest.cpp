// The children's name table against a plain map: every entry stays reachable through growth
// and removals (runs that wrap past the block's end included), and the nodes' counts move as
// counted references would.
#include "scene/CPGameObject.h"
#include "scene/ChildNameTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// "n" and the number; "n" + std::to_string draws a false -Wrestrict from GCC 12.
std::string NameOf(uint32_t i) {
    std::string name = std::to_string(i);
    name.insert(name.begin(), 'n');
    return name;
}

struct Case {
    const char* what;
    int names;     // distinct names, "n0".."n<names-1>"
    int steps;     // random sets and removals
    int eraseOne;  // out of 4 steps that remove
    uint32_t seed;
};

void ExpectSame(const ChildNameTable& table, const std::map<std::string, CPGameObject*>& model, int names,
                const char* what) {
    ASSERT_EQ(table.Size(), model.size()) << what;
    for (int i = 0; i < names; ++i) {
        const std::string name = NameOf(static_cast<uint32_t>(i));
        const ChildNameTable::Entry* entry = table.Find(HashedName(name));
        const auto expected = model.find(name);
        if (expected == model.end()) {
            EXPECT_EQ(entry, nullptr) << what << " " << name;
        } else {
            ASSERT_NE(entry, nullptr) << what << " " << name;
            EXPECT_EQ(entry->Name, name) << what;
            EXPECT_EQ(entry->Node, expected->second) << what << " " << name;
        }
    }
    size_t seen = 0;
    table.ForEach([&](const ChildNameTable::Entry&, size_t) { ++seen; });
    EXPECT_EQ(seen, model.size()) << what;
}

TEST(ChildNameTable, MatchesAMapThroughGrowthAndRemovals) {
    const Case cases[] = {
        {"a few names, few removals", 3, 200, 1, 1},
        {"a few names, many removals", 3, 200, 3, 2},
        {"crowded small block", 12, 2000, 2, 3},
        {"many doublings", 300, 4000, 1, 4},
        {"many names, half removals", 300, 6000, 2, 5},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<CPGameObject>> nodes;
        for (int i = 0; i < 8; ++i) {
            nodes.push_back(std::make_unique<CPGameObject>(NameOf(static_cast<uint32_t>(i))));
        }
        ChildNameTable table;
        std::map<std::string, CPGameObject*> model;
        std::mt19937 random(c.seed);
        for (int step = 0; step < c.steps; ++step) {
            const std::string name = NameOf(random() % static_cast<uint32_t>(c.names));
            if (static_cast<int>(random() % 4) < c.eraseOne) {
                ChildNameTable::Entry* entry = table.Find(std::string_view(name));
                ASSERT_EQ(entry != nullptr, model.count(name) == 1) << c.what;
                if (entry != nullptr) {
                    table.Erase(entry);
                    model.erase(name);
                }
            } else {
                const uint32_t pick = random() % 9;  // 8: a null entry
                CPGameObject* node = pick < 8 ? nodes[pick].get() : nullptr;
                table.Set(name, node);
                model[name] = node;
            }
            if (step % 50 == 0) {
                ExpectSame(table, model, c.names, c.what);
            }
        }
        ExpectSame(table, model, c.names, c.what);
        table.Clear();
        EXPECT_TRUE(table.Empty()) << c.what;
        EXPECT_EQ(table.Find(std::string_view("n0")), nullptr) << c.what;
    }
}

TEST(ChildNameTable, CountsMoveAsCountedReferences) {
    CPGameObject a("a");
    CPGameObject b("b");
    ChildNameTable table;
    table.Set("x", &a);
    EXPECT_EQ(a.GetRefCount(), 1);
    table.Set("y", &a);
    EXPECT_EQ(a.GetRefCount(), 2);
    table.Set("x", &b);  // the old node is released (its count zeroed), the new one counted
    EXPECT_EQ(a.GetRefCount(), 0);
    EXPECT_EQ(b.GetRefCount(), 1);
    // Growth moves entries without touching counts.
    for (int i = 0; i < 100; ++i) {
        table.Set(NameOf(static_cast<uint32_t>(i + 1000)), nullptr);
    }
    EXPECT_EQ(b.GetRefCount(), 1);
    table.Erase(table.Find(std::string_view("x")));
    EXPECT_EQ(b.GetRefCount(), 0);
    EXPECT_EQ(table.Count("x"), 0u);
    EXPECT_EQ(table.Count("y"), 1u);
    EXPECT_EQ(table.Size(), 101u);
}

}  // namespace
