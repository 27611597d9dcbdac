// The program options file: building the bytes, parsing them, and a whole
// save (temporary file, sync, rename) and load through the file system, for a
// record as a long-used installation has it. A report in microseconds; no goal.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tovracore/config/app_config.h"
#include "tovracore/config/config_io.h"
#include "trace_log/trace_log.h"
#include "support/bench_runner.h"

namespace {

namespace fs = std::filesystem;

// The trace lines of every save and load would otherwise fill the console and a file.
const bool quiet = [] {
    setTraceLogPathProvider([] { return std::string(); });
    traceLogger()->sinks().clear();
    return true;
}();

AppConfig typicalRecord()
{
    AppConfig c;
    c.startupPlugin = "mox";
    c.extensions["pluginPath_mox"] = std::string("plugins/mox/");
    c.extensions["copyPixels"] = std::int32_t{0};
    MoxConfig& m = c.mox;
    m.lastMecLoaded = "/home/someone/projects/enzyme kinetics/run 12.mec";
    m.modelPath = "/home/someone/projects/enzyme kinetics/*.mec";
    m.rawdataPath = "/home/someone/data/stopped-flow/*.txt";
    m.outputDataPath = "/home/someone/exports/*.txt";
    m.outputFitPath = "/home/someone/exports/fits/*.fit";
    m.outputSimPath = "/home/someone/exports/sims/*.txt";
    m.savedWithVersion = "2026.11.22-rc3";
    for (int i = 0; i < 40; ++i) {
        m.putI("Mox_exportInt" + std::to_string(i), i);
        m.putD("Mox_exportReal" + std::to_string(i), 0.125 * i);
        m.putS("Mox_exportText" + std::to_string(i), "column " + std::to_string(i));
    }
    return c;
}

fs::path scratchFolder()
{
    static const fs::path folder = [] {
        char tmpl[] = "/tmp/pellan-bench-optXXXXXX";
        return fs::path(mkdtemp(tmpl));
    }();
    return folder;
}

void BM_Serialize(benchmark::State& state)
{
    const AppConfig c = typicalRecord();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = ConfigIO::serializeConfig(c);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["file_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Serialize)->Unit(benchmark::kMicrosecond);

void BM_ParseIntoRecord(benchmark::State& state)
{
    const std::string text = ConfigIO::serializeConfig(typicalRecord());
    for (auto _ : state) {
        AppConfig c;
        benchmark::DoNotOptimize(ConfigIO::loadFromJson(text, c));
    }
}
BENCHMARK(BM_ParseIntoRecord)->Unit(benchmark::kMicrosecond);

// The whole save: bytes, temporary file, fsync, rename, folder sync.
void BM_SaveFile(benchmark::State& state)
{
    const AppConfig c = typicalRecord();
    const std::string path = (scratchFolder() / "moxrecent.json").string();
    for (auto _ : state) benchmark::DoNotOptimize(ConfigIO::saveConfig(path, c));
}
BENCHMARK(BM_SaveFile)->Unit(benchmark::kMicrosecond);

void BM_LoadFile(benchmark::State& state)
{
    const std::string path = (scratchFolder() / "moxrecent.json").string();
    ConfigIO::saveConfig(path, typicalRecord());
    for (auto _ : state) {
        AppConfig c;
        benchmark::DoNotOptimize(ConfigIO::loadConfig(path, c));
    }
}
BENCHMARK(BM_LoadFile)->Unit(benchmark::kMicrosecond);

// The first start after an older release: the key = value file, migrated.
void BM_LoadOlderFile(benchmark::State& state)
{
    const fs::path path = scratchFolder() / "older" / "moxrecent.opt";
    fs::create_directories(path.parent_path());
    {
        std::ofstream out(path);
        out << "Mox_modelPath = /home/someone/projects/*.mec\nvaridomeSolid = 1\n";
        for (int i = 0; i < 40; ++i) out << "Mox_exportText" << i << " = column " << i << "\n";
    }
    for (auto _ : state) {
        AppConfig c;
        benchmark::DoNotOptimize(ConfigIO::loadConfig(path.string(), c));
    }
}
BENCHMARK(BM_LoadOlderFile)->Unit(benchmark::kMicrosecond);

}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    runner.run();
    std::error_code ec;
    fs::remove_all(scratchFolder(), ec);
    return quiet ? 0 : 1;
}
