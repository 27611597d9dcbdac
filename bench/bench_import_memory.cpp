// The memory a measured-data import adds to the program: a 49 MB table file (a header line, a
// title line "time A B C D E F G H sigma", then a time column, 8 data columns and the last data
// column's sigma, LF line ends) read, surveyed, turned into traces and stored in a project's
// repository as the program does it, the pending table held until the traces are stored. The
// peak resident size the import adds (VmHWM after it against VmRSS before, the peak reset just
// before) is compared with the file's size. Goal: at most 4 times the file's size.

#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "plug_pellan/_mox/panels/data_import/import_finish.h"
#include "plug_pellan/_mox/panels/data_import/import_reading.h"
#include "plug_pellan/_mox/session/project_session.h"
#include "support/bench_runner.h"
#include "support/bench_table.h"
#include "support/resident_memory.h"

namespace {

namespace fs = std::filesystem;
namespace ms = mox::session;

constexpr std::uint64_t kFileBytes = 49'000'000;
constexpr int kDataColumns = 8;
constexpr double kGoalRatio = 4.0;

// Written line by line, so that making the file leaves no peak of its own.
void writeTable(const fs::path& path)
{
    std::ofstream out(path, std::ios::binary);
    out << "Stopped-flow run 12, 25 C, 8 channels\ntime";
    for (int c = 0; c < kDataColumns; ++c) out << '\t' << char('A' + c);
    out << "\tsigma\n";
    char line[256];
    std::uint32_t noise = 12345u;
    for (int i = 0; static_cast<std::uint64_t>(out.tellp()) < kFileBytes; ++i) {
        const double t = 1e-4 * i;
        int at = std::snprintf(line, sizeof line, "%.6f", t);
        for (int c = 0; c < kDataColumns; ++c) {
            noise = noise * 1664525u + 1013904223u;
            const double jitter = 1e-3 * (double(noise >> 8) / double(1u << 24) - 0.5);
            at += std::snprintf(line + at, sizeof line - at, "\t%.7f", 0.9 * std::exp(-(0.2 + 0.3 * c) * t) + jitter);
        }
        std::snprintf(line + at, sizeof line - at, "\t%.7f\n", 1e-3 + 1e-4 * double(i % 7));
        out << line;
    }
}

using benchmemory::resetPeak;
using benchmemory::statusBytes;

struct Measurement {
    std::uint64_t fileBytes = 0;
    std::uint64_t addedBytes = 0;
    std::size_t traces = 0;
};

Measurement& theMeasurement()
{
    static Measurement m;
    return m;
}

// A session with its project's repository empty.
struct Project {
    std::unique_ptr<ms::ProjectSession> session;
    Project()
    {
        session = std::make_unique<ms::ProjectSession>([](const ms::FitCompletion&) {});
        session->documentReplaced();
    }
};

// The import as the program makes it, from the file to the stored, checked traces.
std::size_t importFile(const fs::path& path, ms::ProjectSession& session)
{
    mox::ImportFileBytes file = mox::readImportFileBytes(path.string());
    if (!file.bytes) return 0;
    mox::ImportReadOutcome read =
        mox::surveyImportBytes(std::move(*file.bytes), kinetics::ImportDataKind::Standard, 0);
    if (!read.survey || !read.survey->error.empty()) return 0;

    mox::MeasuredDataImport pending;
    for (const std::string& title : read.survey->titles) pending.mapping.names.push_back(mox::importNameText(title));
    pending.mapping.averageSigma = read.survey->table.averageSigma;
    pending.table = std::move(read.survey->table);
    pending.path = path.string();
    pending.localTime = "Thu Dec 17 09:00:00 2026\n";
    mox::FinishedImport finished = mox::finishMeasuredDataImport(pending);
    if (finished.outcome != mox::FinishedImport::Outcome::Imported) return 0;

    const auto added = std::get<ms::AddTracesResult>(session.apply(ms::AddTraces{std::move(finished.traces)}));
    finished.collection.traceIds.assign(added.ids.begin(), added.ids.end());
    session.apply(ms::AddTraceCollection{std::move(finished.collection)});
    session.apply(ms::ValidateImportedSigmas{added.ids, false});
    return added.ids.size();
}

void BM_ImportMemory(benchmark::State& state)
{
    const fs::path folder = fs::temp_directory_path() / fmt::format("pellan_bench_import_memory_{}", ::getpid());
    fs::create_directories(folder);
    const fs::path path = folder / "run12.txt";
    writeTable(path);
    Measurement& m = theMeasurement();
    m.fileBytes = fs::file_size(path);
    for (auto _ : state) {
        auto project = std::make_unique<Project>();
        malloc_trim(0);
        if (!resetPeak()) {
            state.SkipWithError("the peak resident size cannot be reset");
            break;
        }
        const std::uint64_t before = statusBytes("VmRSS");
        m.traces = importFile(path, *project->session);
        m.addedBytes = statusBytes("VmHWM") - before;
        if (m.traces != kDataColumns) state.SkipWithError("the import did not store 8 traces");
    }
    fs::remove_all(folder);
    state.counters["file_MB"] = double(m.fileBytes) / 1e6;
    state.counters["added_MB"] = double(m.addedBytes) / 1e6;
}

}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    benchmark::RegisterBenchmark("BM_ImportMemory", BM_ImportMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
    runner.reporter().setCountersInColumns(true);
    runner.run();
    const Measurement& m = theMeasurement();
    const double ratio = m.fileBytes ? double(m.addedBytes) / double(m.fileBytes) : NAN;
    std::printf("\nMemory a measured-data import adds (peak resident size), table of %.1f MB\n",
                double(m.fileBytes) / 1e6);
    const benchtable::Table table({-40, 12, 12, 10, 10});
    table.row({"import", "added MB", "x file", "goal", "result"});
    table.row({"read, survey, traces, store", {double(m.addedBytes) / 1e6, "%.1f"}, {ratio, "%.2f"}, "<= 4",
               m.traces != kDataColumns ? "not run" : ratio <= kGoalRatio ? "met" : "NOT met"});
    return 0;
}
