// Prefetch hints for walks that would otherwise wait on memory they are about to read.
//
// GCC takes a prefetch for no effect at all, so a function made of nothing but loads and
// prefetches counts as pure to it, and a call to a pure function whose result is unused is
// dropped, hints and all: such a helper must be written out inside its caller. PrefetchLines,
// and the helpers that loop or are called from far apart, are [[gnu::always_inline]]; the
// frame's few-line helpers are inlined by the compiler as they are (forcing them made the
// frame's loop slower). After changing one, `objdump -d` of its file still shows the hints.
#pragma once

#include <cstdint>

// Every line holding a byte of [first, last). Only hints: nothing is read, nothing faults.
[[gnu::always_inline]] inline void PrefetchLines(const void* first, const void* last) {
    constexpr uintptr_t Line = 64;
    for (uintptr_t p = reinterpret_cast<uintptr_t>(first) & ~(Line - 1); p < reinterpret_cast<uintptr_t>(last);
         p += Line) {
        __builtin_prefetch(reinterpret_cast<const void*>(p));
    }
}
