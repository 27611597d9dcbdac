#pragma once
// Console reporter that also keeps each benchmark's real time per iteration,
// so that a program can print its comparison table after the runs.

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const double micros = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e6;
            std::string name = run.benchmark_name();
            micros_[name] = micros;
            // Also under the name without its minimum time, as the summaries ask for it.
            const std::size_t minTime = name.find("/min_time:");
            if (minTime != std::string::npos) micros_[name.erase(minTime, name.find('/', minTime + 1) - minTime)] = micros;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Microseconds per iteration of the named benchmark; NaN when it did not run.
    double micros(const std::string& name) const
    {
        const auto it = micros_.find(name);
        return it == micros_.end() ? NAN : it->second;
    }

private:
    std::map<std::string, double> micros_;
};
