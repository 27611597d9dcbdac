// Project files: in-memory encoding and decoding speed, and saving (fsync
// included) and loading a file against the I/O floor of the same machine
// (fwrite + fsync, fread of the same number of bytes).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "project/document/mec_codec.h"
#include "support/bench_runner.h"

namespace {

using xcore::document::MecCodec;
using xcore::document::MecWriteOptions;
using xcore::document::ProjectDocument;

// 200 traces of 10 000 columns with sigma, a 1000 x 1000 spectral matrix and
// a model of 20 experiments.
const ProjectDocument& project() {
    // Built on the first call and kept for the rest of the run, so every benchmark and the summary
    // encode the same document.
    static const ProjectDocument doc = [] {
        ProjectDocument d;
        // Trace `id` decays at rate `id` over times 0 to 9.999: for id 2, column 1000 lies at time
        // 1.0 and holds exp(-2), about 0.135. The late columns of the high ids underflow to 0, so
        // the data mixes full-length fractions with plain zeros.
        for (int id = 1; id <= 200; ++id) {
            kinetics::Trace t(1, 10000);
            for (int c = 0; c < 10000; ++c) t.addColumn(1e-3 * c, {std::exp(-1e-3 * c * id)});
            // One sigma for each column; the count has to follow the 10000 columns above.
            t.sigma().assign(10000, 0.01);
            d.repository.addWithId(id, std::move(t));
        }
        spectra::SpectralMatrix m;
        m.timeCount = 1000;
        m.wavelengthCount = 1000;
        m.times.resize(1000);
        m.wavelengths.resize(1000);
        // `values` holds timeCount x wavelengthCount entries, so the three sizes have to change
        // together.
        m.values.resize(1000000);
        for (int i = 0; i < 1000; ++i) m.times[i] = i * 0.01, m.wavelengths[i] = 300.0 + i * 0.5;
        // The period 977 does not divide 1000, so successive runs of 1000 values differ: entry 0
        // is 0, entry 1000 is 0.023 (1000 % 977 = 23).
        for (std::size_t i = 0; i < m.values.size(); ++i) m.values[i] = static_cast<double>(i % 977) * 1e-3;
        d.repository.addSpectralMatrixWithId(201, std::move(m));
        // One past the highest id given out by hand above (201), so that the next free id collides
        // with nothing.
        d.repository.nextId = 202;

        d.model.species = {"A", "B", "AB", "C"};
        // Entries are indices into `species`, -1 an empty slot. The first reaction reads A + B to
        // AB and the second is its reverse; the last two are AB to C and back. Reordering the
        // species changes the mechanism.
        d.model.reactions = {{0, 1, 2, -1, -1}, {2, -1, 0, 1, -1}, {2, -1, 3, -1, -1}, {3, -1, 2, -1, -1}};
        for (int e = 0; e < 20; ++e) {
            kinetics::Experiment x;
            x.id = e;
            x.observables = {"AB", "C"};
            kinetics::Mixstep m;
            m.index = 1;
            m.duration = 10.0;
            // Experiment e uses traces 10e + 1 and 10e + 2, so the last one (e = 19) needs 191 and
            // 192, both within the 200 added above. `dataRefs` and `dataSources` have to name the
            // same traces.
            m.dataRefs = {{e * 10 + 1, 0.0, 1.0, 0.0}, {e * 10 + 2, 0.0, 1.0, 0.0}};
            m.dataSources = {{1, e * 10 + 1, -1, 0.0, 1.0, 0.0}, {1, e * 10 + 2, -1, 0.0, 1.0, 0.0}};
            x.mixsteps = {m};
            // One past the only mixstep's index, as `nextExperimentId` below is one past the last
            // experiment id, 19.
            x.nextMixstepIndex = 2;
            d.model.experiments.push_back(std::move(x));
        }
        d.model.nextExperimentId = 20;
        d.model.repository = &d.repository;
        d.options.putI("fitLevmarCycle", 0);
        d.options.putS("spectraFolder", "/data");
        return d;
    }();
    return doc;
}

// Shared by every write here, so that the size of projectBytes() stands for what the timed
// encodings and saves produce.
MecWriteOptions options() {
    MecWriteOptions o;
    o.versionString = "2026.11.22-rc3";
    o.sortKeys = true;
    return o;
}

// Encoded once and reused as decoder input, as payload of the I/O floors and as the size behind
// the throughput figures. None of these means anything without it, hence the abort on failure.
const std::vector<char>& projectBytes() {
    static const std::vector<char> bytes = [] {
        std::vector<char> b;
        if (!MecCodec::writeBytes(project(), options(), b).ok) std::abort();
        return b;
    }();
    return bytes;
}

// An unset or empty TMPDIR falls back to /tmp. The process id keeps simultaneous runs apart:
// process 4321 gets /tmp/pellan_bench_4321_save.mec for "save.mec".
std::string scratchPath(const char* name) {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/pellan_bench_" + std::to_string(::getpid()) + "_" + name;
}

void floorWrite(const std::string& path, const std::vector<char>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    // fsync covers only what the kernel already has, so the stdio buffer must be flushed first;
    // otherwise the tail of the data would miss the sync.
    std::fflush(f);
    ::fsync(::fileno(f));
    std::fclose(f);
}

// The size of `into` sets how many bytes are requested, so the caller has to size it to the file
// beforehand.
void floorRead(const std::string& path, std::vector<char>& into) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) std::abort();
    const std::size_t n = std::fread(into.data(), 1, into.size(), f);
    std::fclose(f);
    benchmark::DoNotOptimize(n);
}

void BM_WriteBytes(benchmark::State& state) {
    std::vector<char> out;
    for (auto _ : state) {
        MecCodec::writeBytes(project(), options(), out);
        benchmark::DoNotOptimize(out.data());
    }
    // Throughput comes from iterations times encoded size: 25 iterations of 40 MB count as 1000
    // MB. The size is asked for after the loop, outside the timing.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * projectBytes().size()));
}

void BM_ReadBytes(benchmark::State& state) {
    const auto& bytes = projectBytes();
    for (auto _ : state) {
        auto r = MecCodec::readBytes(bytes);
        if (!r.document) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(r.document);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_SaveFile(benchmark::State& state) {
    // Every iteration saves to the same path, so after the first one the save replaces an existing
    // file.
    const std::string path = scratchPath("save.mec");
    for (auto _ : state)
        if (!MecCodec::writeFile(project(), options(), path).ok) state.SkipWithError("save failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * projectBytes().size()));
    std::remove(path.c_str());
}

void BM_FloorFwriteFsync(benchmark::State& state) {
    const std::string path = scratchPath("floor.bin");
    for (auto _ : state) floorWrite(path, projectBytes());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * projectBytes().size()));
    std::remove(path.c_str());
}

void BM_LoadFile(benchmark::State& state) {
    const std::string path = scratchPath("load.mec");
    // Written just before the loop, so the reads are probably served from the page cache; the
    // figure then shows decoding and copying more than the disk.
    floorWrite(path, projectBytes());
    for (auto _ : state) {
        auto r = MecCodec::readFile(path);
        if (!r.document) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(r.document);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * projectBytes().size()));
    std::remove(path.c_str());
}

void BM_FloorFread(benchmark::State& state) {
    const std::string path = scratchPath("floor_read.bin");
    floorWrite(path, projectBytes());
    // Allocated once outside the loop, so this floor does not pay for new memory in each
    // iteration.
    std::vector<char> into(projectBytes().size());
    for (auto _ : state) floorRead(path, into);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * projectBytes().size()));
    std::remove(path.c_str());
}

BENCHMARK(BM_WriteBytes)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ReadBytes)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SaveFile)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FloorFwriteFsync)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_LoadFile)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FloorFread)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Median of a few timed runs, in seconds.
double medianSeconds(const std::function<void()>& run, int repeats = 7) {
    // The median keeps a single slow run, such as a first one with cold caches, from deciding the
    // figure.
    std::vector<double> t;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(t.begin(), t.end());
    // With 7 runs this is index 3, the fourth fastest; an even count takes the upper of the two
    // middle values. `repeats` must be at least 1.
    return t[t.size() / 2];
}

void printSummary() {
    // Asking for the bytes first builds the project and its encoding before any of the timings
    // below starts.
    const auto& bytes = projectBytes();
    const double mb = static_cast<double>(bytes.size()) / 1e6;
    std::vector<char> out;
    const double enc = medianSeconds([&] { MecCodec::writeBytes(project(), options(), out); });
    const double dec = medianSeconds([&] { benchmark::DoNotOptimize(MecCodec::readBytes(bytes)); });
    const std::string savePath = scratchPath("sum_save.mec");
    const std::string floorPath = scratchPath("sum_floor.bin");
    // The order matters: this leaves the file that the load reads further down, and floorWrite
    // leaves the one for floorRead.
    const double save = medianSeconds([&] { MecCodec::writeFile(project(), options(), savePath); });
    const double fw = medianSeconds([&] { floorWrite(floorPath, bytes); });
    const double load = medianSeconds([&] { benchmark::DoNotOptimize(MecCodec::readFile(savePath)); });
    std::vector<char> into(bytes.size());
    const double fr = medianSeconds([&] { floorRead(floorPath, into); });
    // The loaded project has to live in new memory; this floor pays for that too.
    const double frFresh = medianSeconds([&] {
        // The vector zero-fills its storage, so allocation and first touch of the pages are both
        // in the time.
        std::vector<char> fresh(bytes.size());
        floorRead(floorPath, fresh);
    });
    std::remove(savePath.c_str());
    std::remove(floorPath.c_str());

    std::printf("\nProject files, %.1f MB (medians of 7 runs)\n", mb);
    const benchtable::Table table({-28, 8, 6, -20, -3});
    table.row({"measure", "time ms", "MB/s", "goal", "met"});
    table.row({"writeBytes (memory)", {enc * 1e3, "%.1f"}, {mb / enc, "%.0f"}, ">= 500 MB/s", mb / enc >= 500 ? "yes" : "no"});
    table.row({"readBytes (memory)", {dec * 1e3, "%.1f"}, {mb / dec, "%.0f"}, ">= 500 MB/s", mb / dec >= 500 ? "yes" : "no"});
    // The goal is a ratio of times: 0.3 s against a floor of 0.2 s prints 1.50x and meets it, and
    // exactly 2x still does.
    table.row({"save file (safe, fsync)", {save * 1e3, "%.1f"}, {mb / save, "%.0f"},
               {save / fw, "<= 2x floor (%.2fx)"}, save <= 2 * fw ? "yes" : "no"});
    table.row({"floor fwrite + fsync", {fw * 1e3, "%.1f"}, {mb / fw, "%.0f"}, "", ""});
    // Judged against the floor with the reused buffer; the ratio to the new-memory floor is
    // printed in the last row without a verdict.
    table.row({"load file", {load * 1e3, "%.1f"}, {mb / load, "%.0f"}, {load / fr, "<= 2x floor (%.2fx)"},
               load <= 2 * fr ? "yes" : "no"});
    table.row({"floor fread", {fr * 1e3, "%.1f"}, {mb / fr, "%.0f"}, "", ""});
    table.row({"floor fread into new memory", {frFresh * 1e3, "%.1f"}, {mb / frFresh, "%.0f"},
               {load / frFresh, "load at %.2fx"}, ""});
}

}  // namespace

int benchProgram(benchrun::Runner& runner) {
    runner.run();
    // The summary takes its own timings after the registered benchmarks. A missed goal shows only
    // in the table; the exit value stays 0.
    printSummary();
    return 0;
}
