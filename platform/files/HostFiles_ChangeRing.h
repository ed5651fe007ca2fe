// Tells whether anything was queued on a descriptor (the layer's inotify queue) without a system
// call, through a poll request in an io_uring.
//
// The ring keeps its completion work for its creating thread (IORING_SETUP_DEFER_TASKRUN) and
// flags pending work in memory it shares with us (IORING_SETUP_TASKRUN_FLAG). An event queued on
// the watched descriptor wakes the armed poll inside the very system call that made the change,
// and the kernel sets that flag before the call returns, whichever process or thread made it.
// Reading the flag and the completion queue is therefore as good as asking the queue itself,
// from any thread, and nothing arrives asynchronously: no signal, no interrupted call, no work
// run behind the program's back. The poll fires once; only the creating thread may collect it and
// arm the next (the ring refuses others), so the owner makes the ring on the main thread. Until it
// is re-armed the ring is simply not quiet, and readers look at the queue themselves.
//
// Linux only; Open fails where the host has no io_uring (or forbids it) and the caller reads the
// queue at each look instead. Not thread-safe: the owner serialises every call.
#pragma once

#include <cstdint>

namespace HostFiles {

class ChangeRing {
public:
    ChangeRing() = default;
    ~ChangeRing();
    ChangeRing(const ChangeRing&) = delete;
    ChangeRing& operator=(const ChangeRing&) = delete;

    // Sets up the ring and arms a poll on watched. False when the host gives no ring.
    bool Open(int watched);
    void Close();
    bool IsOpen() const { return ring_ >= 0; }

    // Nothing was queued on the descriptor since the poll was armed: no system call.
    bool Quiet() const;
    // After the caller has read the descriptor empty: collects a fired poll and arms the next.
    // On the creating thread only. False (and the ring closed) when the ring failed.
    bool Rearm();
    // Whether the calling thread made the ring (and so may re-arm it).
    bool OnOwnerThread() const;

private:
    bool Submit();
    void Collect();

    int ring_ = -1;
    int watched_ = -1;
    bool armed_ = false;
    uint64_t opening_ = 0;  // this ring's number, 0 while closed
    void* rings_ = nullptr;  // the shared submission and completion rings, one mapping
    uint64_t ringsSize_ = 0;
    void* entries_ = nullptr;  // the submission entries
    uint64_t entriesSize_ = 0;
    // Into the shared mapping.
    uint32_t* sqTail_ = nullptr;
    uint32_t* sqMask_ = nullptr;
    uint32_t* sqArray_ = nullptr;
    uint32_t* sqFlags_ = nullptr;
    uint32_t* cqHead_ = nullptr;
    uint32_t* cqTail_ = nullptr;
    uint32_t* cqMask_ = nullptr;
    void* cqes_ = nullptr;
};

}  // namespace HostFiles
