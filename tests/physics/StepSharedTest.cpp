// The step's lane-wise box tests against their scalar forms: they must decide alike for every
// input, NaN and infinities included, since a different decision changes the results.
#include "physics/RbStepShared.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

constexpr float Inf = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

struct Box {
    RbVector Lower;
    RbVector Upper;
};

// Boxes that touch, miss, share a face or a corner, are empty, infinite or NaN.
std::vector<Box> TestBoxes() {
    std::vector<Box> boxes = {
        {RbVec(0, 0, 0), RbVec(1, 1, 1)},          {RbVec(1, 1, 1), RbVec(2, 2, 2)},
        {RbVec(0.5f, -1, 0.25f), RbVec(0.5f, 3, 0.25f)},  // a line along y
        {RbVec(-2, -2, -2), RbVec(-1, -1, -1)},    {RbVec(1, 0, 0), RbVec(0, 1, 1)},  // empty in x
        {RbVec(Inf, Inf, Inf), RbVec(-Inf, -Inf, -Inf)},  // a record without corners
        {RbVec(-Inf, -Inf, -Inf), RbVec(Inf, Inf, Inf)},  // everything
        {RbVec(NaN, 0, 0), RbVec(1, 1, 1)},        {RbVec(0, 0, 0), RbVec(1, 1, NaN)},
        {RbVec(0, 0, -0.0f), RbVec(0, 0, 0.0f)},   {RbVec(0.999f, 0.999f, 0.999f), RbVec(5, 5, 5)},
    };
    uint32_t seed = 7;
    auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f * 4.0f - 2.0f;
    };
    for (int i = 0; i < 200; ++i) {
        const RbVector a = RbVec(next(), next(), next());
        const RbVector b = RbVec(next(), next(), next());
        boxes.push_back({RbStep::MinV(a, b), RbStep::MaxV(a, b)});
    }
    return boxes;
}

TEST(StepShared, LinesTouchedDecidesAsBoxesTouchLineByLine) {
    const std::vector<Box> boxes = TestBoxes();
    for (size_t first = 0; first < boxes.size(); first += 3) {
        // One to four lines in the lanes; the rest left empty.
        const int count = 1 + static_cast<int>(first % 4);
        RbStep::LineLanes lines;
        RbStep::ClearLines(&lines);
        for (int k = 0; k < count; ++k) {
            const Box& line = boxes[(first + static_cast<size_t>(k) * 5) % boxes.size()];
            RbStep::SetLine(&lines, k, line.Lower, line.Upper);
        }
        for (const Box& candidate : boxes) {
            int expected = 0;
            for (int k = 0; k < count; ++k) {
                const Box& line = boxes[(first + static_cast<size_t>(k) * 5) % boxes.size()];
                if (RbStep::BoxesTouch(candidate.Lower, candidate.Upper, line.Lower, line.Upper)) {
                    expected |= 1 << k;
                }
            }
            EXPECT_EQ(RbStep::LinesTouched(lines, candidate.Lower, candidate.Upper), expected);
        }
    }
}

}  // namespace
