#include "bench_runner.h"

#include <cstdlib>
#include <string_view>

#include <unistd.h>

namespace benchrun {

namespace {

// As the library's own console: colours only on a terminal, so that a saved
// run reads as plain text, and counters after the times.
benchmark::ConsoleReporter::OutputOptions consoleOptions()
{
    const char* term = std::getenv("TERM");
    const bool colour = isatty(STDOUT_FILENO) && term && *term && std::string_view(term) != "dumb";
    return colour ? benchmark::ConsoleReporter::OO_Color : benchmark::ConsoleReporter::OO_None;
}

}  // namespace

Runner::Runner(int argc, char** argv) : original_(argv, argv + argc), reporter_(consoleOptions())
{
    original_.push_back(nullptr);
    benchmark::Initialize(&argc, argv);
    // A mistyped flag would otherwise run everything unfiltered.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) std::exit(1);
}

const RecordingReporter& Runner::run()
{
    run(reporter_);
    return reporter_;
}

void Runner::run(benchmark::BenchmarkReporter& reporter)
{
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}

}  // namespace benchrun

int main(int argc, char** argv)
{
    benchrun::Runner runner(argc, argv);
    return benchProgram(runner);
}
