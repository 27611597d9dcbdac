// The file list opening a folder of 10 000 files: listing, sorting and
// inserting the lines (the chain of folders above it is listed afresh too,
// as every openPath does). Goal: under 100 ms. Headless: no drawing.

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "oxulib/widgets/zui_widgets.h"
#include "support/bench_runner.h"

namespace {

constexpr int kFiles = 10000;

struct Folder {
    std::string dir;
    Folder() {
        char pattern[] = "/tmp/pellan_bench_filelist_XXXXXX";
        dir = std::string(mkdtemp(pattern)) + "/";
        for (int i = 0; i < kFiles; ++i) {
            // Mixed case, so the order is not the listing order.
            char name[32];
            std::snprintf(name, sizeof name, "%cfile_%05d.dat", (i % 2) ? 'A' : 'b', (i * 7919) % kFiles);
            std::ofstream(dir + name);
        }
    }
    ~Folder() { std::filesystem::remove_all(dir); }
};

void BM_OpenFolderOf10kFiles(benchmark::State& state) {
    static Folder folder;
    zuiWidgetsRegister();
    auto* list = dynamic_cast<ZUIFileList*>(ZUI::factory("benchFileList", "ZUIFileList"));
    for (auto _ : state) {
        list->openPath(folder.dir.c_str());
        benchmark::DoNotOptimize(list->lines.data());
    }
    state.counters["lines"] = static_cast<double>(list->lineCount());
    list->die();
    ZUI::zuiGarbageCollect();
}
BENCHMARK(BM_OpenFolderOf10kFiles)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    runner.run();
    return 0;
}
