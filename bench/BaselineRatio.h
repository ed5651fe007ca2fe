// Measures engine code against another program of the same work in the same program.
//
// What the other side is decides the counter's name (RatioKind): "x_baseline" only for a
// plain program doing the same work, "x_floor" for a lower bound that does less, "x_bullet"
// for Bullet on the same scene, "x_scan" for a brute-force scan, "x_physics" for the race
// frame over its own physics update. bench/README.md gives each benchmark's kind.
//
// Both sides are timed on the thread's CPU clock, so time the thread spends pre-empted by
// other programs on a shared machine counts on neither side. The two sides run interleaved,
// in alternating order so neither always finds the caches warmed by the other, and the ratio
// is taken per iteration: the ratio (e.g. "x_baseline") is the median of the per-iteration
// ratios engine / other side, which one disturbed iteration cannot move; "baseline_us" (or
// "floor_us", ...) is the other side's mean CPU time per iteration. The benchmark's own time is the engine's CPU time (register with
// ->UseManualTime()).
//
// Reading the CPU clock is a system call: a few hundred nanoseconds, 1.5 us on a virtual
// machine. Its cost, calibrated at the start of each run as the median of back-to-back
// reads, is taken off every interval. When one side's iteration takes less than about
// sixteen reads, so that the read's jitter would show, each timed sample runs a small batch
// of calls of one side; the library still counts every call as an iteration, and the last
// batch is cut to the run's count, so iteration counts and items per second mean what they
// did.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <utility>
#include <vector>

// What the engine is measured against.
enum class RatioKind {
    Baseline,  // a plain program doing the same work
    Floor,     // a lower bound that does less than the engine
    Bullet,    // Bullet on the same scene
    Scan,      // a brute-force scan (shows what a structure buys; no goal)
    Physics,   // the engine's own physics update inside the same frame
};

namespace baseline_ratio {

// The ratio's counter name and the other side's time counter name.
inline const char* RatioCounter(RatioKind kind) {
    switch (kind) {
        case RatioKind::Floor: return "x_floor";
        case RatioKind::Bullet: return "x_bullet";
        case RatioKind::Scan: return "x_scan";
        case RatioKind::Physics: return "x_physics";
        case RatioKind::Baseline: break;
    }
    return "x_baseline";
}

inline const char* OtherSideCounter(RatioKind kind) {
    switch (kind) {
        case RatioKind::Floor: return "floor_us";
        case RatioKind::Bullet: return "bullet_us";
        case RatioKind::Scan: return "scan_us";
        case RatioKind::Physics: return "physics_us";
        case RatioKind::Baseline: break;
    }
    return "baseline_us";
}

// The calling thread's CPU time in nanoseconds.
inline int64_t CpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

template <class T>
T Median(std::vector<T> values) {
    if (values.empty()) {
        return T{};
    }
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// What one read adds to an interval timed between two reads: the median of back-to-back
// reads.
inline double ReadCostNanoseconds() {
    std::vector<int64_t> gaps(301);
    for (int warm = 0; warm < 16; ++warm) {
        benchmark::DoNotOptimize(CpuNanoseconds());
    }
    for (int64_t& gap : gaps) {
        const int64_t first = CpuNanoseconds();
        gap = CpuNanoseconds() - first;
    }
    return static_cast<double>(Median(gaps));
}

// An interval between two reads, the read's own cost taken off; never zero or less, so a
// ratio stays finite.
inline double Interval(int64_t start, int64_t end, double readCost) {
    return std::max(static_cast<double>(end - start) - readCost, 1.0);
}

// Ratios and sums of one run.
struct Tally {
    RatioKind kind = RatioKind::Baseline;
    std::vector<double> ratios;
    double engineNs = 0.0;
    double baselineNs = 0.0;

    void Add(benchmark::State& state, double engine, double baseline) {
        ratios.push_back(engine / baseline);
        engineNs += engine;
        baselineNs += baseline;
        state.SetIterationTime(engine * 1e-9);
    }

    void Report(benchmark::State& state) const {
        const double iterations = static_cast<double>(state.iterations());
        if (iterations > 0 && !ratios.empty() && baselineNs > 0.0) {
            state.counters[OtherSideCounter(kind)] = baselineNs / iterations * 1e-3;
            state.counters[RatioCounter(kind)] = Median(ratios);
        }
    }
};

// The shortest a timed sample of one side may be, as a multiple of the read's cost.
constexpr double SampleReads = 16.0;
constexpr double ShortestSampleNs = 5000.0;
constexpr int64_t LargestBatch = 4096;
// Iterations timed one call at a time before the batch size is chosen.
constexpr int ProbeRounds = 5;

}  // namespace baseline_ratio

// How RunAgainstBaselineWith runs the two sides.
struct RatioRounds {
    // What the other side is; it names the counters.
    RatioKind kind = RatioKind::Baseline;
    // Iterations of a pass (0: the run is one pass). Between passes, with the library's
    // timers paused and outside both sides' times, the caller's nextPass() runs, e.g. to
    // start the scene again on fresh worlds; the ratios of all passes make one median.
    int64_t passIterations = 0;
    // Timed samples each side runs in a row before the other side's same samples. Each pair
    // of samples still gives one ratio; more than one in a row keeps a side's data from being
    // pushed out of the caches by the other side before every sample.
    int64_t samplesInARow = 1;
};

// Runs work (the engine) and baseline once per iteration of the benchmark, as rounds says.
template <class Work, class Baseline, class NextPass>
void RunAgainstBaselineWith(benchmark::State& state, const RatioRounds& rounds, Work&& work, Baseline&& baseline,
                            NextPass&& nextPass) {
    using namespace baseline_ratio;
    const double readCost = ReadCostNanoseconds();
    const double shortest = std::max(SampleReads * readCost, ShortestSampleNs);
    const int64_t inARow = std::max<int64_t>(rounds.samplesInARow, 1);
    Tally tally;
    tally.kind = rounds.kind;
    std::vector<double> probeWork;
    std::vector<double> probeBaseline;
    std::vector<double> took[2];  // work's samples, baseline's samples
    int64_t chosen = 1;           // the batch size once the probe rounds are done
    int64_t batch = 1;            // calls in a timed sample
    int64_t calls = 1;            // calls of each side this round
    int64_t done = 0;
    bool baselineFirst = false;
    while (state.KeepRunningBatch(calls)) {
        baselineFirst = !baselineFirst;
        for (int k = 0; k < 2; ++k) {
            const bool runBaseline = (k == 0) == baselineFirst;
            std::vector<double>& samples = took[runBaseline ? 1 : 0];
            samples.clear();
            for (int64_t left = calls; left > 0;) {
                const int64_t count = std::min(batch, left);
                const int64_t start = CpuNanoseconds();
                if (runBaseline) {
                    for (int64_t i = 0; i < count; ++i) {
                        baseline();
                    }
                } else {
                    for (int64_t i = 0; i < count; ++i) {
                        work();
                    }
                }
                samples.push_back(Interval(start, CpuNanoseconds(), readCost));
                left -= count;
            }
        }
        for (size_t i = 0; i < took[0].size(); ++i) {
            tally.Add(state, took[0][i], took[1][i]);
        }
        done += calls;
        if (static_cast<int>(probeWork.size()) < ProbeRounds) {
            probeWork.push_back(took[0][0]);
            probeBaseline.push_back(took[1][0]);
            if (static_cast<int>(probeWork.size()) == ProbeRounds) {
                const double shorter = std::max(std::min(Median(probeWork), Median(probeBaseline)), 1.0);
                chosen = std::clamp(static_cast<int64_t>(shortest / shorter) + 1, int64_t{1}, LargestBatch);
                batch = chosen;
            }
        }
        if (rounds.passIterations > 0 && done % rounds.passIterations == 0 && done < state.max_iterations) {
            state.PauseTiming();
            nextPass();
            state.ResumeTiming();
        }
        // Never past the run's count (repetitions must run equal counts, and the library
        // checks that they do), nor past the pass's end.
        int64_t room = state.max_iterations - done;
        if (rounds.passIterations > 0) {
            room = std::min(room, rounds.passIterations - done % rounds.passIterations);
        }
        const int64_t wanted = static_cast<int>(probeWork.size()) < ProbeRounds ? 1 : chosen * inARow;
        calls = std::max<int64_t>(std::min(wanted, room), 1);
    }
    tally.Report(state);
}

// Runs work (the engine) and baseline once per iteration of the benchmark.
template <class Work, class Baseline>
void RunAgainstBaseline(benchmark::State& state, Work&& work, Baseline&& baseline) {
    RunAgainstBaselineWith(state, RatioRounds{}, std::forward<Work>(work), std::forward<Baseline>(baseline), [] {});
}

// The same against another kind of program (a floor, Bullet, a scan).
template <class Work, class Other>
void RunAgainst(benchmark::State& state, RatioKind kind, Work&& work, Other&& other) {
    RatioRounds rounds;
    rounds.kind = kind;
    RunAgainstBaselineWith(state, rounds, std::forward<Work>(work), std::forward<Other>(other), [] {});
}

// The engine's work holds the baseline's: work() runs once per iteration, and
// innerNanoseconds() then gives the CPU time of the part of it that is the baseline, timed
// inside it with baseline_ratio::CpuNanoseconds (one read's cost already taken off, e.g.
// through baseline_ratio::Interval). extraReads is how many reads the inner timing made
// during work(); their cost is taken off the work's time. Meant for iterations long against
// a read (a whole frame).
template <class Work, class Inner>
void RunAgainstInnerBaseline(benchmark::State& state, Work&& work, Inner&& innerNanoseconds, int extraReads,
                             RatioKind kind = RatioKind::Baseline) {
    using namespace baseline_ratio;
    const double readCost = ReadCostNanoseconds();
    Tally tally;
    tally.kind = kind;
    for (auto _ : state) {
        const int64_t start = CpuNanoseconds();
        work();
        const double whole = Interval(start, CpuNanoseconds(), readCost * (1.0 + extraReads));
        tally.Add(state, whole, std::max(static_cast<double>(innerNanoseconds()), 1.0));
    }
    tally.Report(state);
}
