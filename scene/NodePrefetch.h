// Prefetching for walks over many scene nodes. A node's children lie scattered over the heap,
// so a walk that stops for each one's memory in turn spends most of its time waiting; asking
// for the next sibling's lines while the current one is worked on hides that wait. Only hints:
// nothing is read, and a null node asks for nothing. Always inlined (see core/Prefetch.h).
#pragma once

#include "scene/CPGameObject.h"

#include <cstddef>

namespace NodePrefetch {

constexpr size_t kLine = 64;

// The line of every kLine-th byte from `from` up to `to`: every line of a node or slot, which
// start on a line. Unlike core/Prefetch.h's PrefetchLines it does not round down first, so a
// span the compiler knows becomes a fixed row of hints.
[[gnu::always_inline]] inline void Range(const void* from, const void* to) {
    const char* p = static_cast<const char*>(from);
    const char* end = static_cast<const char*>(to);
    for (; p < end; p += kLine) {
        __builtin_prefetch(p);
    }
}

// What batching and the quadtree's hand-over read: the children, render object, kind and flags.
[[gnu::always_inline]] inline void ForFrame(const CPGameObject* node) {
    if (node != nullptr) {
        Range(node, node->FrameLinesEnd());
    }
}

// What a ray pick reads: that and the collision bounds and boxes' list.
[[gnu::always_inline]] inline void ForPick(const CPGameObject* node) {
    if (node != nullptr) {
        Range(node, &node->CollisionBoxes + 1);
    }
}

// What a transform update reads and writes: everything up to the box's bounds and matrices.
[[gnu::always_inline]] inline void ForTransform(const CPGameObject* node) {
    if (node != nullptr) {
        Range(node, &node->Box.Transform);
    }
}

// What a transform update of the node's first collision box touches, once the node's own
// lines are on their way or in.
[[gnu::always_inline]] inline void Boxes(const CPGameObject* node) {
    if (node != nullptr && !node->CollisionBoxes.empty()) {
        Range(node->CollisionBoxes.data(), &node->CollisionBoxes.front().Transform);
    }
}

}  // namespace NodePrefetch
