// A task: work that runs over time, stepped once per frame by the host while it is listed
// in the scheduler and running.
//
// Running and Finished are separate on purpose: CPScheduler::KillAllTasks only sets
// Finished, so a killed task keeps Running until the frame loop stops it, and cannot be
// added again before that.
#pragma once

#include "core/CPObject.h"
#include "core/CPtr.h"

#include <cstdint>

class CPTask : public CPObject {
public:
    static constexpr int32_t DefaultPriority = 5000;

    // False when the task is already running (nothing changes); otherwise clears Finished,
    // sets Running and returns true.
    virtual bool Start();
    // Empty in every task and called by nothing; kept so derived tasks keep their places.
    virtual void HookA() {}
    // One step of work; reads FrameTime.
    virtual void Update() = 0;
    virtual void HookB() {}
    // Sets Finished and clears Running.
    virtual void Stop();
    // A classification of the task; nothing in the engine dispatches on it.
    virtual int GetKind() const = 0;
    // A new copy of the task for tasks that can be duplicated; null otherwise.
    virtual CPtr<CPTask> Clone();

    bool Running = false;
    bool Finished = false;
    // Smaller values are stepped first.
    int32_t Priority = DefaultPriority;
    // The number of the latest walk of a task list that met the task (0: none). A walk takes a
    // number never used before, so asking whether it met a task already is one comparison.
    uint64_t LastWalk = 0;

    // A number for a new walk; never 0 and never given out twice in a run. Shared by every
    // host of the process, so a task that outlives one host is never taken for met by the
    // next one's walks; 64 bits do not wrap.
    static uint64_t NewWalk() { return ++walks; }

private:
    static inline uint64_t walks = 0;
};
