// Writing an exported data table: 10 observables of a simulation on 10 000 shared
// time points, in full precision (the shortest text that reads back exactly)
// against the older 6-digit form. Goal: the full-precision table under 50 ms.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>

#include "support/bench_table.h"
#include "plug_pellan/_mox/io/export_table.h"
#include "support/bench_runner.h"

namespace {

using mox::export_internal::ExportColumnMeta;
using mox::export_internal::ExportConfig;
using mox::export_internal::ExportTableBuilder;

constexpr int kColumns = 10;
constexpr int kLines = 10000;

// Built once, on the first call, which BM_ExportTable makes before its timed loop. The map is
// keyed by the observable's index, 0 to 9.
const std::map<int, kinetics::Trace>& simulatedTraces()
{
    static const std::map<int, kinetics::Trace> traces = [] {
        std::map<int, kinetics::Trace> made;
        for (int observable = 0; observable < kColumns; ++observable) {
            kinetics::Trace trace(1, kLines);
            // Rates run from 0.37 to 3.7. Observable 9, for example, starts at 10 + 0.9 = 10.9 and
            // decays towards 0.9. The exponentials give values with long decimal forms, which is
            // the costly case for full precision.
            const double rate = 0.37 * (observable + 1);
            for (int k = 0; k < kLines; ++k) {
                // Depends on k alone, so all ten traces have identical times, 0 to 9.999, and can
                // share the table's lines.
                const double t = 0.001 * k;
                trace.addColumn(t, {(1.0 + observable) * std::exp(-rate * t) + 0.1 * observable});
            }
            made.emplace(observable, std::move(trace));
        }
        return made;
    }();
    return traces;
}

void BM_ExportTable(benchmark::State& state)
{
    const std::map<int, kinetics::Trace>& traces = simulatedTraces();
    // The first argument is ignored because there is just one experiment. The result points into
    // the static map, so no trace is copied and the pointer stays valid; an unknown observable
    // gives null.
    const mox::export_internal::TraceGetter getTrace = [&traces](int, int observable) -> const kinetics::Trace* {
        const auto it = traces.find(observable);
        return it == traces.end() ? nullptr : &it->second;
    };
    ExportConfig config;
    config.useTabs = true;
    config.cellWidth = 13;
    // 0 selects full precision and 6 the older rounded form.
    config.significantDigits = static_cast<int>(state.range(0));
    std::size_t bytes = 0;
    for (auto _ : state) {
        char* buffer = nullptr;
        std::size_t size = 0;
        std::FILE* file = open_memstream(&buffer, &size);
        // A new builder in each iteration means that adding the columns and opening the memory
        // stream are timed along with the printing.
        ExportTableBuilder builder(config);
        for (int observable = 0; observable < kColumns; ++observable) {
            ExportColumnMeta column;
            column.experimentNumber = 1;
            column.seriesNumber = 1;
            // The number counts from 1, while the index below counts from 0 like the keys of the
            // trace map.
            column.observableNumber = observable + 1;
            column.observableIndex = observable;
            builder.addColumn(column);
        }
        benchmark::DoNotOptimize(builder.print(file, getTrace, false));
        // Closing the stream flushes it and brings buffer and size up to date, so size is read
        // only afterwards. The buffer was allocated by open_memstream and is the caller's to free.
        std::fclose(file);
        bytes = size;
        std::free(buffer);
    }
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
// The minimum time shows up in the name as "/min_time:1.000", which the lookups in benchProgram
// repeat literally.
BENCHMARK(BM_ExportTable)->Arg(0)->Arg(6)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    runner.reporter().setCountersInColumns(true);
    const RecordingReporter& reporter = runner.run();
    const double full = reporter.micros("BM_ExportTable/0/min_time:1.000") / 1e3;
    const double rounded = reporter.micros("BM_ExportTable/6/min_time:1.000") / 1e3;
    std::printf("\nExport table, %d columns x %d lines, tab-separated, into memory\n", kColumns, kLines);
    const benchtable::Table table({-34, 12});
    table.row({"form", "ms"});
    table.row({"full precision (shortest exact)", {full, "%.2f"}});
    table.row({"6 significant digits, %g", {rounded, "%.2f"}});
    // A ratio above 1 means that full precision takes longer than the rounded form.
    std::printf("ratio full / 6-digit %.2f\n", full / rounded);
    std::printf("full precision %.2f ms (goal < 50 ms): %s\n", full, full < 50.0 ? "met" : "NOT met");
    return 0;
}
