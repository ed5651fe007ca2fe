// The io_uring is driven by its raw system calls: three of them, a poll request at a time, do
// not call for a library.
#include "platform/files/HostFiles_ChangeRing.h"

#include <linux/io_uring.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace HostFiles {
namespace {

// Every ring opened gets a number; a thread holds the number of the ring it opened, which takes
// submissions and collections from it alone. A thread's own, so a later thread never inherits it.
std::atomic<uint64_t> openings{0};
thread_local uint64_t ownedRing = 0;

constexpr uint64_t PollTag = 1;

uint32_t LoadAcquire(const uint32_t* at) { return __atomic_load_n(at, __ATOMIC_ACQUIRE); }
void StoreRelease(uint32_t* at, uint32_t value) { __atomic_store_n(at, value, __ATOMIC_RELEASE); }

int Enter(int ring, unsigned submit, unsigned flags) {
    for (;;) {
        const long result = syscall(__NR_io_uring_enter, ring, submit, 0u, flags, nullptr, 0ul);
        if (result >= 0 || errno != EINTR) {
            return static_cast<int>(result);
        }
    }
}

}  // namespace

ChangeRing::~ChangeRing() { Close(); }

#if defined(IORING_SETUP_DEFER_TASKRUN) && defined(IORING_SETUP_TASKRUN_FLAG) && defined(IORING_SQ_TASKRUN)

bool ChangeRing::Open(int watched) {
    Close();
    io_uring_params params{};
    params.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN | IORING_SETUP_TASKRUN_FLAG;
    const long ring = syscall(__NR_io_uring_setup, 2u, &params);
    if (ring < 0) {
        return false;
    }
    ring_ = static_cast<int>(ring);
    if ((params.features & IORING_FEAT_SINGLE_MMAP) == 0) {
        Close();  // kernels that old have no deferred task work either
        return false;
    }
    const uint64_t sqSize = params.sq_off.array + params.sq_entries * sizeof(uint32_t);
    const uint64_t cqSize = params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe);
    ringsSize_ = sqSize > cqSize ? sqSize : cqSize;
    void* rings = mmap(nullptr, ringsSize_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, ring_, IORING_OFF_SQ_RING);
    if (rings == MAP_FAILED) {
        Close();
        return false;
    }
    rings_ = rings;
    entriesSize_ = params.sq_entries * sizeof(io_uring_sqe);
    void* entries = mmap(nullptr, entriesSize_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, ring_, IORING_OFF_SQES);
    if (entries == MAP_FAILED) {
        Close();
        return false;
    }
    entries_ = entries;
    char* base = static_cast<char*>(rings_);
    sqTail_ = reinterpret_cast<uint32_t*>(base + params.sq_off.tail);
    sqMask_ = reinterpret_cast<uint32_t*>(base + params.sq_off.ring_mask);
    sqArray_ = reinterpret_cast<uint32_t*>(base + params.sq_off.array);
    sqFlags_ = reinterpret_cast<uint32_t*>(base + params.sq_off.flags);
    cqHead_ = reinterpret_cast<uint32_t*>(base + params.cq_off.head);
    cqTail_ = reinterpret_cast<uint32_t*>(base + params.cq_off.tail);
    cqMask_ = reinterpret_cast<uint32_t*>(base + params.cq_off.ring_mask);
    cqes_ = base + params.cq_off.cqes;
    watched_ = watched;
    opening_ = ++openings;
    ownedRing = opening_;
    if (!Submit()) {
        Close();
        return false;
    }
    return true;
}

bool ChangeRing::Quiet() const {
    // The flag is set when the poll's wake-up queues its work, the completion posted when that
    // work runs: before it is collected one of the two shows.
    return armed_ && (LoadAcquire(sqFlags_) & IORING_SQ_TASKRUN) == 0 && LoadAcquire(cqTail_) == LoadAcquire(cqHead_);
}

bool ChangeRing::Rearm() {
    if (!OnOwnerThread()) {
        return false;
    }
    if ((LoadAcquire(sqFlags_) & IORING_SQ_TASKRUN) != 0 && Enter(ring_, 0, IORING_ENTER_GETEVENTS) < 0) {
        Close();
        return false;
    }
    // The work run above either fired the poll (a completion) or, the queue having been read
    // empty meanwhile, left it armed.
    Collect();
    if (!IsOpen()) {
        return false;
    }
    if (!armed_ && !Submit()) {
        Close();
        return false;
    }
    return true;
}

bool ChangeRing::OnOwnerThread() const { return IsOpen() && ownedRing == opening_; }

bool ChangeRing::Submit() {
    const uint32_t tail = *sqTail_;
    const uint32_t index = tail & *sqMask_;
    io_uring_sqe& entry = static_cast<io_uring_sqe*>(entries_)[index];
    std::memset(&entry, 0, sizeof(entry));
    entry.opcode = IORING_OP_POLL_ADD;
    entry.fd = watched_;
    entry.poll32_events = POLLIN;
    entry.user_data = PollTag;
    sqArray_[index] = index;
    StoreRelease(sqTail_, tail + 1);
    if (Enter(ring_, 1, 0) != 1) {
        return false;
    }
    armed_ = true;
    // A queue that was not empty fires the poll at once: the next look sees its completion.
    Collect();
    return IsOpen();
}

void ChangeRing::Collect() {
    uint32_t head = *cqHead_;
    const uint32_t tail = LoadAcquire(cqTail_);
    bool failed = false;
    for (; head != tail; ++head) {
        const io_uring_cqe& completion = static_cast<const io_uring_cqe*>(cqes_)[head & *cqMask_];
        if (completion.user_data == PollTag) {
            armed_ = false;
            failed = failed || completion.res < 0;
        }
    }
    StoreRelease(cqHead_, head);
    if (failed) {
        Close();  // a poll the host refuses would fire forever
    }
}

#else

bool ChangeRing::Open(int) { return false; }
bool ChangeRing::Quiet() const { return false; }
bool ChangeRing::Rearm() { return false; }
bool ChangeRing::OnOwnerThread() const { return false; }
bool ChangeRing::Submit() { return false; }
void ChangeRing::Collect() {}

#endif

void ChangeRing::Close() {
    if (entries_ != nullptr) {
        munmap(entries_, entriesSize_);
        entries_ = nullptr;
    }
    if (rings_ != nullptr) {
        munmap(rings_, ringsSize_);
        rings_ = nullptr;
    }
    if (ring_ >= 0) {
        close(ring_);
        ring_ = -1;
    }
    armed_ = false;
    watched_ = -1;
    opening_ = 0;
}

}  // namespace HostFiles
