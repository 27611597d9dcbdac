#pragma once
// The one main() of the benchmark programs (in bench_runner.cpp, linked into
// each): it reads the command line and calls the program's benchProgram(),
// which registers its runs, times them through Runner::run() and prints its
// comparison table from the recorded times.

#include <vector>

#include <benchmark/benchmark.h>

#include "bench_table.h"

namespace benchrun {

class Runner {
public:
    Runner(int argc, char** argv);

    // The command line as the program was started (the benchmark flags
    // included), for a program that starts itself again (under xvfb-run).
    int argc() const { return static_cast<int>(original_.size()) - 1; }
    char** argv() { return original_.data(); }

    // The reporter run() prints through, to be set up before it runs.
    RecordingReporter& reporter() { return reporter_; }

    // Runs the registered benchmarks once, printing them to the console; the
    // times stay in the returned reporter. The reporter is the program's own
    // when one is given.
    const RecordingReporter& run();
    void run(benchmark::BenchmarkReporter& reporter);

private:
    std::vector<char*> original_;
    RecordingReporter reporter_;
};

}  // namespace benchrun

// Each benchmark program defines this; its result is the exit status.
int benchProgram(benchrun::Runner& runner);
