// Importing a 20 MB measured-data table held in memory (200 000 CR LF lines: a header line, a
// title line "time A B C D E F G H sigma", then a time column, 8 data columns and the last data
// column's sigma), stage by stage in MB of text per second: the survey, the traces built from the
// mapping, the session commands that store and check them, and the whole import. Goal: at least
// 25 MB/s end to end.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <benchmark/benchmark.h>

#include "support/bench_table.h"
#include "kinetics/data/trace_import.h"
#include "plug_pellan/_mox/panels/data_import/import_finish.h"
#include "plug_pellan/_mox/session/project_session.h"
#include "support/bench_runner.h"

namespace {

constexpr int kLineCount = 200000;  // header and titles included
constexpr int kDataColumns = 8;
constexpr double kGoalMBps = 25.0;

// Noisy exponential decays, one rate per column, sigma of the last one beside it.
std::string measuredText()
{
    std::string text = "Stopped-flow run 12, 25 C, 8 channels\r\ntime";
    for (int c = 0; c < kDataColumns; ++c) text += std::string("\t") + char('A' + c);
    text += "\tsigma\r\n";
    // A data line takes 100 bytes, or 101 from time 10 on, so 104 per line holds the whole text
    // (about 20.1 MB) and the appends never have to move it.
    text.reserve(std::size_t(kLineCount) * 104);
    char cell[32];
    std::uint32_t noise = 12345u;
    // Two of the counted lines are already written, which leaves 199 998 data rows.
    for (int i = 0; i < kLineCount - 2; ++i) {
        const double t = 1e-4 * i;
        std::snprintf(cell, sizeof cell, "%.6f", t);
        text += cell;
        for (int c = 0; c < kDataColumns; ++c) {
            // The unsigned product wraps modulo 2^32 and the start value is fixed, so each run
            // gets the same text. The upper 24 bits scaled to [0, 1) give a jitter from -0.0005 to
            // just under 0.0005.
            noise = noise * 1664525u + 1013904223u;
            const double jitter = 1e-3 * (double(noise >> 8) / double(1u << 24) - 0.5);
            // The rates run from 0.2 for column A to 2.3 for H. The offset of 0.05 is larger than
            // the jitter, so late values, where the decay has died out, stay positive and keep
            // their width.
            std::snprintf(cell, sizeof cell, "\t%.7f", 0.9 * std::exp(-(0.2 + 0.3 * c) * t) + 0.05 + jitter);
            text += cell;
        }
        std::snprintf(cell, sizeof cell, "\t%.7f\r\n", 1e-3 + 1e-4 * double(i % 7));
        text += cell;
    }
    return text;
}

const std::string& theText()
{
    // Built at the first call and shared from then on; the benchmarks make that call before their
    // loops, so it is not timed.
    static const std::string text = measuredText();
    return text;
}

// The pending import as the mapping dialog leaves it when every title is kept.
mox::MeasuredDataImport pendingImport(kinetics::ImportTable table)
{
    mox::MeasuredDataImport pending;
    for (const std::string& title : table.titles) pending.mapping.names.push_back(mox::importNameText(title));
    pending.mapping.averageSigma = table.averageSigma;
    // Columns without an entry of their own get "*", so that the list has one entry per column,
    // ten for this text.
    pending.mapping.averageSigma.resize(table.columnCount, "*");
    // The move comes after the titles, the sigma list and the column count have been read, since
    // the table may not be relied on to hold them afterwards.
    pending.table = std::move(table);
    pending.path = "/data/run12.txt";
    pending.localTime = "Thu Dec 17 09:00:00 2026\n";
    return pending;
}

const mox::MeasuredDataImport& thePending()
{
    // Surveyed once and kept const, so that the trace and session stages start from the same input
    // without the survey in their times.
    static const mox::MeasuredDataImport pending = pendingImport(kinetics::readImportTable(theText()));
    return pending;
}

// A session with its project's repository empty.
struct Project {
    std::unique_ptr<mox::session::ProjectSession> session;
    Project()
    {
        // The completion callback does nothing, as no fit is started here.
        session = std::make_unique<mox::session::ProjectSession>([](const mox::session::FitCompletion&) {});
        session->documentReplaced();
    }
    ~Project() { session.reset(); }
};

// The commands the finish applies; the number of stored traces.
std::size_t storeImport(mox::session::ProjectSession& session, mox::FinishedImport finished)
{
    namespace ms = mox::session;
    // The traces go in first because the session hands out their ids, which the collection and the
    // sigma check both need. A result of another type than the one asked for makes std::get throw.
    const auto added = std::get<ms::AddTracesResult>(session.apply(ms::AddTraces{std::move(finished.traces)}));
    finished.collection.traceIds.assign(added.ids.begin(), added.ids.end());
    const auto collection =
        std::get<ms::AddTraceCollectionResult>(session.apply(ms::AddTraceCollection{std::move(finished.collection)}));
    const auto checked = std::get<ms::ValidateImportedSigmasResult>(
        session.apply(ms::ValidateImportedSigmas{added.ids, false}));
    benchmark::DoNotOptimize(checked.nanCount);
    // A negative collection id counts as nothing stored, so the callers' comparison with 8 fails
    // and the run is reported as an error.
    return collection.id >= 0 ? added.ids.size() : 0;
}

bool importedWhole(const mox::FinishedImport& finished)
{
    // Ten columns must give eight traces: neither the time nor the sigma column becomes a trace of
    // its own.
    return finished.outcome == mox::FinishedImport::Outcome::Imported && finished.traces.size() == kDataColumns;
}

void setTextThroughput(benchmark::State& state)
{
    // Each stage is charged with the full text size, even those that never touch the text, so that
    // their MB/s can be compared with each other and with the whole import.
    const auto bytes = static_cast<std::int64_t>(theText().size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
    state.counters["MB"] = double(bytes) / 1e6;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Survey(benchmark::State& state)
{
    const std::string& text = theText();
    for (auto _ : state) {
        kinetics::ImportTable table = kinetics::readImportTable(text);
        if (!table.ok() || table.columnCount != kDataColumns + 2) {
            state.SkipWithError(table.ok() ? "unexpected column count" : table.error.c_str());
            // SkipWithError only marks the run; leaving a range-based loop takes a break of its
            // own.
            break;
        }
        benchmark::DoNotOptimize(table.lines.data());
    }
    setTextThroughput(state);
}

void BM_BuildTraces(benchmark::State& state)
{
    const mox::MeasuredDataImport& pending = thePending();
    for (auto _ : state) {
        mox::FinishedImport finished = mox::finishMeasuredDataImport(pending);
        if (!importedWhole(finished)) {
            state.SkipWithError("the import did not give 8 traces");
            break;
        }
        benchmark::DoNotOptimize(finished.traces.data());
    }
    setTextThroughput(state);
}

// A fresh project each time (made and torn down outside the timed part).
void BM_SessionCommands(benchmark::State& state)
{
    const mox::FinishedImport finished = mox::finishMeasuredDataImport(thePending());
    if (!importedWhole(finished)) {
        state.SkipWithError("the import did not give 8 traces");
        return;
    }
    for (auto _ : state) {
        auto project = std::make_unique<Project>();
        // storeImport moves the traces out of its argument, so each pass needs a fresh copy, made
        // before the clock starts.
        mox::FinishedImport copy = finished;
        const auto start = std::chrono::steady_clock::now();
        const std::size_t stored = storeImport(*project->session, std::move(copy));
        // The time is taken here, before the project is torn down at the end of the pass.
        state.SetIterationTime(secondsSince(start));
        if (stored != kDataColumns) {
            state.SkipWithError("the session did not store 8 traces");
            break;
        }
    }
    setTextThroughput(state);
}

void BM_EndToEnd(benchmark::State& state)
{
    const std::string& text = theText();
    for (auto _ : state) {
        auto project = std::make_unique<Project>();
        const auto start = std::chrono::steady_clock::now();
        const mox::MeasuredDataImport pending = pendingImport(kinetics::readImportTable(text));
        mox::FinishedImport finished = mox::finishMeasuredDataImport(pending);
        // An incomplete import skips the store and counts as 0 traces, which the check below turns
        // into an error.
        const std::size_t stored = importedWhole(finished) ? storeImport(*project->session, std::move(finished)) : 0;
        state.SetIterationTime(secondsSince(start));
        if (stored != kDataColumns) {
            state.SkipWithError("the import did not store 8 traces");
            break;
        }
    }
    setTextThroughput(state);
}

struct Stage {
    const char* benchmark;
    const char* label;
};
// The first string is the name printSummary looks the time up by. The label "end to end" is also
// compared there to pick the row with the goal, so the two places must change together.
const Stage kStages[] = {
    {"BM_Survey", "survey (readImportTable)"},
    {"BM_BuildTraces", "traces (finishMeasuredDataImport)"},
    {"BM_SessionCommands/manual_time", "session (AddTraces, AddTraceCollection, ValidateImportedSigmas)"},
    {"BM_EndToEnd/manual_time", "end to end"},
};

void printSummary(const RecordingReporter& reporter)
{
    const double megabytes = double(theText().size()) / 1e6;
    std::printf("\nMeasured-data import of %.2f MB (%d CR LF lines, time + %d data columns + sigma), "
                "MB of text per second of each stage (mean wall time of the runs above)\n",
                megabytes, kLineCount, kDataColumns);
    const benchtable::Table table({-66, 10, 10, 10, 10});
    table.row({"stage", "ms", "MB/s", "goal", "result"});
    for (const Stage& stage : kStages) {
        const double ms = reporter.micros(stage.benchmark) / 1e3;
        const double rate = megabytes / (ms / 1e3);
        const bool endToEnd = std::string(stage.label) == "end to end";
        // A missing time is tested first: with NaN the comparison with the goal would be false and
        // a stage that never ran would show as "NOT met".
        const char* result = std::isnan(ms) ? "not run" : !endToEnd ? "-" : rate >= kGoalMBps ? "met" : "NOT met";
        table.row({stage.label, {ms, "%.1f"}, {rate, "%.1f"}, endToEnd ? ">= 25" : "-", result});
    }
}

}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    benchmark::RegisterBenchmark("BM_Survey", BM_Survey)->MinTime(2.0)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_BuildTraces", BM_BuildTraces)->MinTime(2.0)->Unit(benchmark::kMillisecond);
    // UseManualTime makes the library use the times the function sets itself, which keeps the
    // set-up of each project out; BM_EndToEnd depends on it in the same way.
    benchmark::RegisterBenchmark("BM_SessionCommands", BM_SessionCommands)->UseManualTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_EndToEnd", BM_EndToEnd)->UseManualTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);
    runner.reporter().setCountersInColumns(true);
    const RecordingReporter& reporter = runner.run();
    printSummary(reporter);
    return 0;
}
