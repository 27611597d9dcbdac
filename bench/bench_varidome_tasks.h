#pragma once
// The CPU time of every task of one Varidome run without a pool, taken from
// its trace on the calling thread, and the makespan an ideal pool of P
// workers would reach with it: a measure of how the run is scheduled that
// other load on the machine does not disturb.
//
// Tasks are told apart by the trace: each runs from the last record of the
// task before it to its own last record (a boundary's first is its search setup, a
// grid's its setup). The baseline is everything before the first record;
// what follows the last task is the serial tail. The cell callback splits a
// grid into its trials: those seeded from the start cell are its opening
// trials, which the pool runs as tasks of their own.

#include <time.h>

#include <algorithm>
#include <cstddef>
#include <deque>
#include <functional>
#include <queue>
#include <string>
#include <utility>
#include <vector>

namespace varidomemodel {

inline double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

struct TaskTimes {
    double baseline = 0.0;
    double tail = 0.0;
    std::vector<double> boundaries;  // in parameter order
    std::vector<double> grids;       // in pair order (i < j)
    // Per grid, its opening trials (part of its time above).
    std::vector<std::vector<double>> openings;
    // Start-cell neighbours that the growth seeded from another cell.
    int openingMisses = 0;

    double total() const
    {
        double s = baseline + tail;
        for (double t : boundaries) s += t;
        for (double t : grids) s += t;
        return s;
    }
};

// Fed with every trace record of a run on one thread.
class TaskRecorder {
public:
    void begin() { start_ = last_ = threadCpuSeconds(); }

    void record(const std::string& event, const std::vector<std::pair<std::string, std::string>>& fields)
    {
        const double now = threadCpuSeconds();
        closeTrial(now);
        if (!started_) {
            started_ = true;
            times_.baseline = now - start_;
            taskStart_ = now;
        }
        const bool boundary = event == "BOUNDARY_SPEC";
        const bool grid = event == "GRID_SETUP";
        if (boundary || grid) {
            // A new task: the one before ends at its last record.
            close();
            kind_ = boundary ? 1 : 2;
        }
        if (grid) {
            const auto field = [&](const char* name) {
                for (const auto& [key, value] : fields)
                    if (key == name) return std::stoi(value);
                return -1;
            };
            seedI_ = field("seedI");
            seedJ_ = field("seedJ");
            const int n = field("resolution");
            int ring = 0;
            for (int a = seedI_ - 1; a <= seedI_ + 1; ++a)
                for (int b = seedJ_ - 1; b <= seedJ_ + 1; ++b)
                    ring += (a != seedI_ || b != seedJ_) && a >= 0 && b >= 0 && a < n && b < n;
            ringLeft_ = ring;
            times_.openings.emplace_back();
        }
        last_ = now;
    }

    // A grid trial from the cell (pi, pj) begins.
    void cell(int pi, int pj)
    {
        const double now = threadCpuSeconds();
        closeTrial(now);
        trialStart_ = now;
        inTrial_ = true;
        trialOpening_ = pi == seedI_ && pj == seedJ_;
        last_ = now;
    }

    TaskTimes end()
    {
        closeTrial(threadCpuSeconds());
        close();
        times_.tail = threadCpuSeconds() - last_;
        return times_;
    }

private:
    void closeTrial(double now)
    {
        if (!inTrial_) return;
        inTrial_ = false;
        if (!trialOpening_) return;
        times_.openings.back().push_back(now - trialStart_);
        --ringLeft_;
    }

    void close()
    {
        if (kind_ == 2) times_.openingMisses += ringLeft_;
        ringLeft_ = 0;
        if (kind_ == 0) return;
        (kind_ == 1 ? times_.boundaries : times_.grids).push_back(last_ - taskStart_);
        taskStart_ = last_;
        kind_ = 0;
    }

    TaskTimes times_;
    double start_ = 0.0;
    double last_ = 0.0;
    double taskStart_ = 0.0;
    bool started_ = false;
    int kind_ = 0;
    int seedI_ = -1;
    int seedJ_ = -1;
    int ringLeft_ = 0;
    bool inTrial_ = false;
    bool trialOpening_ = false;
    double trialStart_ = 0.0;
};

// Pool of `workers` taking tasks first in, first out; `ready(id)` returns the
// tasks that the end of task `id` releases, in their queue order.
inline double listSchedule(const std::vector<double>& cost, std::deque<std::size_t> queue, unsigned workers,
                           const std::function<std::vector<std::size_t>(std::size_t)>& ready)
{
    using Running = std::pair<double, std::size_t>;  // end time, task
    std::priority_queue<Running, std::vector<Running>, std::greater<>> running;
    double now = 0.0;
    for (;;) {
        while (running.size() < workers && !queue.empty()) {
            running.emplace(now + cost[queue.front()], queue.front());
            queue.pop_front();
        }
        if (running.empty()) return now;
        const auto [end, id] = running.top();
        running.pop();
        now = end;
        for (std::size_t next : ready(id)) queue.push_back(next);
    }
}

// Boundaries, a barrier, then the grids.
inline double phasedMakespan(const TaskTimes& t, unsigned workers)
{
    const auto phase = [workers](const std::vector<double>& cost) {
        std::deque<std::size_t> all;
        for (std::size_t k = 0; k < cost.size(); ++k) all.push_back(k);
        return listSchedule(cost, all, workers, [](std::size_t) { return std::vector<std::size_t>{}; });
    };
    return t.baseline + phase(t.boundaries) + phase(t.grids) + t.tail;
}

// Each grid queued as soon as its two boundaries have ended; with
// `openings`, its opening trials first, then the rest of the grid once they
// have all ended.
inline double overlappedMakespan(const TaskTimes& t, unsigned workers, bool openings = false)
{
    const std::size_t n = t.boundaries.size();
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t i = 0; i + 1 < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) pairs.emplace_back(i, j);
    if (pairs.size() != t.grids.size()) return phasedMakespan(t, workers);
    if (openings && t.openings.size() != t.grids.size()) return phasedMakespan(t, workers);
    // Ids: the boundaries, the grids (without their opening trials), then the opening trials.
    std::vector<double> cost = t.boundaries;
    std::vector<std::vector<std::size_t>> openingIds(pairs.size());
    std::vector<std::size_t> owner;  // grid of each opening trial
    for (std::size_t g = 0; g < pairs.size(); ++g) {
        double rest = t.grids[g];
        if (openings)
            for (double x : t.openings[g]) rest -= x;
        cost.push_back(rest);
    }
    for (std::size_t g = 0; g < pairs.size() && openings; ++g) {
        for (double x : t.openings[g]) {
            openingIds[g].push_back(cost.size());
            owner.push_back(g);
            cost.push_back(x);
        }
    }
    const std::size_t firstOpening = n + pairs.size();
    std::vector<char> done(n, 0), queued(pairs.size(), 0);
    std::vector<std::size_t> left(pairs.size(), 0);
    std::deque<std::size_t> first;
    for (std::size_t k = 0; k < n; ++k) first.push_back(k);
    const auto ready = [&](std::size_t id) {
        std::vector<std::size_t> next;
        if (id >= firstOpening) {
            const std::size_t g = owner[id - firstOpening];
            if (--left[g] == 0) next.push_back(n + g);
            return next;
        }
        if (id >= n) return next;
        done[id] = 1;
        for (std::size_t g = 0; g < pairs.size(); ++g) {
            if (queued[g] || !done[pairs[g].first] || !done[pairs[g].second]) continue;
            queued[g] = 1;
            left[g] = openingIds[g].size();
            if (openingIds[g].empty()) next.push_back(n + g);
            for (std::size_t o : openingIds[g]) next.push_back(o);
        }
        return next;
    };
    return t.baseline + listSchedule(cost, first, workers, ready) + t.tail;
}

}  // namespace varidomemodel
