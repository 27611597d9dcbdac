#pragma once
// Console reporter that also keeps each benchmark's real time per iteration,
// so that a program can print its comparison table after the runs, and the
// printer of those tables.

#include <cmath>
#include <concepts>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

class RecordingReporter : public benchmark::ConsoleReporter {
public:
    explicit RecordingReporter(OutputOptions options = OO_Defaults) : ConsoleReporter(options) {}

    // User counters in columns of their own under a header (as a table that
    // reads them shows them), or else after the times as name=value.
    void setCountersInColumns(bool inColumns)
    {
        output_options_ = static_cast<OutputOptions>(inColumns ? output_options_ | OO_Tabular
                                                               : output_options_ & ~OO_Tabular);
    }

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

namespace benchtable {

// printf into a string, for a cell that holds more than one figure.
std::string format(const char* conversion, ...) __attribute__((format(printf, 1, 2)));

// A table cell: text, a count, or a number in a printf conversion ("%.2f").
struct Cell {
    Cell(const char* text) : text(text) {}
    Cell(std::string text) : text(std::move(text)) {}
    template <std::integral Count>
        requires(!std::same_as<Count, bool>)
    Cell(Count count) : text(std::to_string(count)) {}
    Cell(double value, const char* conversion);
    std::string text;
};

// Columns of fixed widths one space apart (a negative width aligns left); a
// row may stop short of the last columns and may end with a note after its
// last cell. A row without a note ends at its last character, not in blanks.
class Table {
public:
    explicit Table(std::vector<int> widths) : widths_(std::move(widths)) {}
    void row(const std::vector<Cell>& cells, std::string_view note = {}) const;

private:
    std::vector<int> widths_;
};

// The middle of the values (the mean of the two middle ones for an even count), NaN for none.
double median(std::vector<double> values);

// A goal's verdict: "met" or "NOT met", and `unmeasured` when the figure is NaN.
inline const char* verdict(double figure, bool met, const char* unmeasured = "not measured")
{
    return std::isnan(figure) ? unmeasured : met ? "met" : "NOT met";
}

}  // namespace benchtable
