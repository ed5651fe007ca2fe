// A node's box list: a list with room for one box takes a pooled slot and gives it back when
// it grows or goes, and the boxes survive every change of storage.
#include "core/CPBox.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

CPBox BoxNumber(int i) { return CPBox(D3DXVECTOR3(static_cast<float>(i), 0, 0), D3DXVECTOR3(1, 1, 1)); }

TEST(BoxList, BoxesSurviveGrowingAndShrinking) {
    const size_t sizes[] = {1, 2, 1, 5, 0, 1, 9, 1};
    CPBoxList list;
    for (const size_t size : sizes) {
        while (list.size() < size) {
            list.push_back(BoxNumber(static_cast<int>(list.size())));
        }
        list.resize(size, BoxNumber(-1));
        list.shrink_to_fit();
        ASSERT_EQ(list.size(), size);
        for (size_t i = 0; i < size; ++i) {
            EXPECT_EQ(list[i].Centre.x, static_cast<float>(i)) << "size " << size;
        }
    }
}

TEST(BoxList, AFreedSingleSlotIsTakenAgain) {
    if (!SingleSlotAllocator<CPBox>::Pool::Enabled) {
        GTEST_SKIP() << "every list has its own allocation in this build";
    }
    const CPBox* first = nullptr;
    {
        CPBoxList list(1, BoxNumber(1));
        first = list.data();
    }
    CPBoxList again(1, BoxNumber(2));
    EXPECT_EQ(again.data(), first);
    EXPECT_EQ(again[0].Centre.x, 2.0f);
}

}  // namespace
