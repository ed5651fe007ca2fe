// The most change events the host's inotify queue holds, or 0 where it can't be read or is too
// large for a test to fill in reasonable time.
#pragma once

#include <fstream>

inline long ChangeQueueLimit() {
    std::ifstream limitFile("/proc/sys/fs/inotify/max_queued_events");
    long limit = 0;
    if (!(limitFile >> limit) || limit <= 0 || limit > 200000) {
        return 0;
    }
    return limit;
}
