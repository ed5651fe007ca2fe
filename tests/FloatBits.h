// Floats compared bit for bit in tests: signed zeros and NaN payloads told apart.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

namespace FloatBits {

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

inline uint32_t Bits(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

}  // namespace FloatBits
