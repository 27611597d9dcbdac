// Reading a 3D spectra text of 1000 times by 1000 wavelengths (tab separated, CR LF line ends,
// wavelengths descending so that every spectrum is reversed) into a spectral matrix, in MB/s, and
// decomposing the read matrix as the import does (buildSvdDecomposition: at most 10 components,
// cutoff 0.01) against numpy.linalg.svd of the same matrix, run by /usr/bin/python3 as a peer.
// Then long texts of one wavelength per line (25 000, 100 000 and 1 000 000 lines against 8
// times), where the reading must stay linear in the number of lines.
// Goals: reading at least 25 MB/s at every size, the decomposition within 2x of numpy.


#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "support/bench_table.h"
#include "kinetics/data/trace_repository.h"
#include "plug_pellan/_mox/session/edits/decomp_spectra.h"
#include "plug_pellan/_mox/spectra/spectra_import.h"
#include "support/python_peer.h"
#include "support/bench_runner.h"

namespace {

// The benchmark and the summary's own timing both pass these two limits, so they measure the same
// decomposition.
constexpr int kComponents = 10;
constexpr double kCutoff = 0.01;
// The tables print the goals as fixed text (">= 25", "<= 2"), so a change to either goal constant
// must be made there as well.
constexpr double kReadGoalMBps = 25.0;
constexpr double kDecompositionGoalRatio = 2.0;

// Builds a title line, a header line of wavelengths and then one line per time. For 1000
// wavelengths the header runs from 799.5 down to 300.0, and the values in each row follow the same
// descending order.
std::string spectraText(int times, int wavelengths)
{
    std::string text = "Generated spectra\r\ntime/w";
    char cell[32];
    for (int w = wavelengths - 1; w >= 0; --w) {
        std::snprintf(cell, sizeof cell, "\t%.1f", 300.0 + 0.5 * w);
        text += cell;
    }
    for (int t = 0; t < times; ++t) {
        // The line end is written before each row, which also closes the header line; the last row
        // gets its own after the loop.
        std::snprintf(cell, sizeof cell, "\r\n%.6g", 1e-3 * t);
        text += cell;
        for (int w = wavelengths - 1; w >= 0; --w) {
            // The value is a sum of two products of a time factor and a wavelength factor, so the
            // matrix has rank two apart from the rounding to six decimals. Singular values beyond
            // the second come from that rounding.
            std::snprintf(cell, sizeof cell, "\t%.6f", std::exp(-1e-3 * t) * std::sin(1e-2 * w) + 1e-3 * t);
            text += cell;
        }
    }
    text += "\r\n";
    return text;
}

const std::string& theText()
{
    // Generated once and then shared, so the benchmark, the stored matrix and the size in the
    // summary all refer to the same text.
    static const std::string text = spectraText(1000, 1000);
    return text;
}

constexpr int kLineTimes = 8;
constexpr int kLineCounts[] = {25000, 100000, 1000000};

// One wavelength per line under a title line of kLineTimes times, LF line ends.
std::string wavelengthLinesText(int lines)
{
    std::string text = "Long scan\nwave/t";
    // Reserves 92 bytes per line. A line needs at most 89: 9 for the line end and wavelength, and
    // 10 for each of the 8 values when negative. The spare bytes cover the title line, so the text
    // is not moved while it grows.
    text.reserve(std::size_t(lines) * (12 + 10 * kLineTimes));
    char cell[32];
    for (int t = 0; t < kLineTimes; ++t) {
        std::snprintf(cell, sizeof cell, "\t%g", 0.25 * t);
        text += cell;
    }
    for (int w = 0; w < lines; ++w) {
        // The step of 1e-4 matches the four printed decimals, so each line keeps a wavelength of
        // its own; fewer decimals would produce duplicates.
        std::snprintf(cell, sizeof cell, "\n%.4f", 200.0 + 1e-4 * w);
        text += cell;
        for (int t = 0; t < kLineTimes; ++t) {
            std::snprintf(cell, sizeof cell, "\t%.6f", std::exp(-0.25 * t) * std::sin(1e-5 * w) + 0.01 * t);
            text += cell;
        }
    }
    text += "\n";
    return text;
}

const std::string& linesText(int lines)
{
    // Texts are kept by line count, so the benchmark and the summary generate each length once. A
    // std::map does not move its elements on insertion, so references returned earlier stay valid
    // when another length is added.
    static std::map<int, std::string> texts;
    auto it = texts.find(lines);
    if (it == texts.end()) it = texts.emplace(lines, wavelengthLinesText(lines)).first;
    return it->second;
}

void BM_ReadSpectraWavelengthLines(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    // Fetched before the loop, so that generating the text is not counted as reading.
    const std::string& text = linesText(lines);
    for (auto _ : state) {
        mox::SpectraTextImport read = mox::readSpectraText(text, 0);
        // Comparing the wavelength count with the number of generated lines keeps a partial read
        // from being reported as a fast one. If the reader gave no error text, the run is marked
        // "wrong size".
        if (!read.matrix || read.matrix->wavelengthCount != lines) {
            state.SkipWithError(read.error.empty() ? "wrong size" : read.error.c_str());
            break;
        }
        benchmark::DoNotOptimize(read.matrix->values.data());
    }
    // The product is formed in 64 bits: the longest text has over 80 MB, so 27 iterations already
    // exceed the range of a 32-bit int.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}

// The repository holding the read matrix, and the matrix's id in it.
struct StoredMatrix {
    kinetics::TraceRepository repository;
    int id = -1;
};

const StoredMatrix& theStoredMatrix()
{
    // The text is read and stored once, on first use; the benchmark, the summary timing and the
    // numpy peer then work on the same matrix.
    static const StoredMatrix stored = [] {
        StoredMatrix s;
        mox::SpectraTextImport read = mox::readSpectraText(theText(), 3);
        if (read.matrix) s.id = s.repository.addSpectralMatrix(std::move(*read.matrix));
        return s;
    }();
    return stored;
}

void BM_ReadSpectraText1000x1000(benchmark::State& state)
{
    const std::string& text = theText();
    for (auto _ : state) {
        mox::SpectraTextImport read = mox::readSpectraText(text, 3);
        // A result without exactly one million values ends the benchmark, so a short read cannot
        // count as a fast one.
        if (!read.matrix || read.matrix->values.size() != 1000u * 1000u) {
            state.SkipWithError(read.error.c_str());
            break;
        }
        benchmark::DoNotOptimize(read.matrix->values.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}

void BM_DecomposeImported1000x1000(benchmark::State& state)
{
    // Taken before the loop, so reading and storing the text stay out of the decomposition time.
    const StoredMatrix& stored = theStoredMatrix();
    for (auto _ : state) {
        auto command = mox::buildSvdDecomposition(stored.repository, stored.id, kComponents, kCutoff, -1);
        // An empty result, for instance when no matrix was stored, marks the benchmark as failed
        // instead of timing a call that did nothing.
        if (!command) {
            state.SkipWithError("no decomposition");
            break;
        }
        benchmark::DoNotOptimize(command->amplitudes.data());
    }
}

// Processor time of the whole process with all its threads, in milliseconds: 2 s and 500 000 000
// ns give 2500. Time spent waiting for the processor does not count.
double processMillis()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// Best processor time of five, the measure the peer reports.
double bestDecompositionMillis(std::vector<double>* singularValues)
{
    const StoredMatrix& stored = theStoredMatrix();
    double best = INFINITY;
    for (int i = 0; i < 5; ++i) {
        const double start = processMillis();
        auto command = mox::buildSvdDecomposition(stored.repository, stored.id, kComponents, kCutoff, -1);
        // The clock is read before the singular values are collected, so copying them is not part
        // of the time.
        best = std::min(best, processMillis() - start);
        if (!command) return NAN;
        // Cleared on each pass, so the caller ends up with the values of the last run and not with
        // five sets in a row.
        singularValues->clear();
        for (const kinetics::Trace& amplitude : command->amplitudes)
            singularValues->push_back(amplitude.properties().doubleProperties.at("singularValue"));
    }
    return best;
}

// The result counts only if ran is true. The note then carries the peer's numpy line; otherwise it
// gives the reason why there is nothing to compare.
struct PeerResult {
    bool ran = false;
    std::string note;
    double millis = NAN;
    std::vector<double> singularValues;
};

// numpy on the matrix as the decomposition sees it: wavelengths by times, column-major (the
// time-major values as they are stored).
PeerResult runNumpyPeer()
{
    PeerResult r;
    const spectra::SpectralMatrix* matrix = theStoredMatrix().repository.getSpectralMatrix(theStoredMatrix().id);
    if (!matrix) {
        r.note = "not run (the text was not read)";
        return r;
    }
    benchpeer::PeerFolder folder("spectra-import-svd");
    r.note = benchpeer::unavailable(folder);
    if (!r.note.empty()) return r;
    const std::string aPath = folder.file("a.bin");
    const std::string sPath = folder.file("s.bin");
    {
        // The inner block closes the file, and so flushes it, before the peer is started to read
        // it.
        std::ofstream out(aPath, std::ios::binary);
        out.write(reinterpret_cast<const char*>(matrix->values.data()),
                  std::streamsize(matrix->values.size() * sizeof(double)));
    }
    // Wavelengths lie next to each other within one time, so value (w, t) is at w + t * rows,
    // which is column-major for wavelengths by times. The values can be written as stored, without
    // transposing.
    const int rows = matrix->wavelengthCount;
    const int cols = matrix->timeCount;
    const benchpeer::PeerOutput output =
        benchpeer::runPeer(folder, {PELLAN_SVD_PEER, aPath, std::to_string(rows), std::to_string(cols), sPath, "5"});
    r.millis = output.number("svd_ms ");
    r.note = output.line("numpy ", r.note);
    if (output.exitedCleanly && !std::isnan(r.millis)) {
        // Must be sized before the raw read fills it. The economy decomposition has min(rows,
        // cols) values, here 1000, or 8000 bytes; a shorter file fails the read and leaves ran
        // false.
        r.singularValues.resize(std::size_t(std::min(rows, cols)));
        std::ifstream in(sPath, std::ios::binary);
        in.read(reinterpret_cast<char*>(r.singularValues.data()),
                std::streamsize(r.singularValues.size() * sizeof(double)));
        r.ran = bool(in);
        if (!r.ran) r.note = "missing (no singular values came back)";
    } else {
        r.note = output.missing();
    }
    return r;
}

// One row per length of the wavelength-per-line texts: the reading must not slow down with length.
void printLinesSummary(const RecordingReporter& reporter)
{
    std::printf("\nreading one wavelength per line against %d times (mean wall time of the runs above)\n",
                kLineTimes);
    const benchtable::Table table({-28, 12, 12, 12, 12});
    table.row({"lines", "MB", "ms", "MB/s", "goal >= 25"});
    for (const int lines : kLineCounts) {
        const double megabytes = double(linesText(lines).size()) / 1e6;
        // Google Benchmark appends the argument to the name, so the run with 25000 lines is
        // recorded under ".../25000".
        const double ms = reporter.micros("BM_ReadSpectraWavelengthLines/" + std::to_string(lines)) / 1e3;
        // Megabytes over seconds: 2 MB read in 40 ms is 50 MB/s, which meets the goal. The rates
        // of the three lengths should be close to each other if reading is linear.
        const double rate = megabytes / (ms / 1e3);
        table.row({lines, {megabytes, "%.2f"}, {ms, "%.1f"}, {rate, "%.1f"},
                   benchtable::verdict(ms, rate >= kReadGoalMBps, "not run")});
    }
}

void printSummary(const RecordingReporter& reporter)
{
    const double megabytes = double(theText().size()) / 1e6;
    const double readMs = reporter.micros("BM_ReadSpectraText1000x1000") / 1e3;
    const double readRate = megabytes / (readMs / 1e3);
    std::printf("\n3D spectra import of 1000 times x 1000 wavelengths (%.2f MB of text): reading (mean wall time\n"
                "of the runs above) and the decomposition as the import does it (buildSvdDecomposition, %d\n"
                "components, cutoff %g) against numpy.linalg.svd(full_matrices=False); both decomposition\n"
                "times are the best processor time of 5 runs\n",
                megabytes, kComponents, kCutoff);
    const benchtable::Table table({-28, 12, 12, 12});
    table.row({"measure", "value", "goal", "result"});
    table.row({"reading MB/s", {readRate, "%.1f"}, ">= 25", benchtable::verdict(readMs, readRate >= kReadGoalMBps, "not run")});
    printLinesSummary(reporter);

    std::vector<double> ours;
    // Fills the list of singular values as well as returning the time, so it has to run before the
    // comparison below.
    const double oursMs = bestDecompositionMillis(&ours);
    const PeerResult peer = runNumpyPeer();
    table.row({"our decomposition ms", {oursMs, "%.2f"}, "-", "-"});
    // Without a peer only our own time is shown; returning here keeps the missing values out of
    // the ratio and the difference.
    if (!peer.ran) {
        table.row({"numpy svd ms", "-", "-", "-"}, "   numpy peer " + peer.note);
        table.row({"ratio ours / numpy", "-", "<= 2", "not measured (peer missing)"});
        return;
    }
    double diff = 0.0;
    // Ours holds at most 10 values and numpy's 1000, so only the common leading part is compared.
    // Pairing by index relies on both lists having the largest value first.
    for (std::size_t i = 0; i < ours.size() && i < peer.singularValues.size(); ++i)
        diff = std::max(diff, std::abs(ours[i] - peer.singularValues[i]));
    // The largest difference is taken relative to our first singular value; an empty list gives
    // NaN, since front() needs at least one element.
    const double relative = ours.empty() ? NAN : diff / ours.front();
    const double ratio = oursMs / peer.millis;
    table.row({"numpy svd ms", {peer.millis, "%.2f"}, "-", "-"}, "   (" + peer.note + ")");
    table.row({"ratio ours / numpy", {ratio, "%.3f"}, "<= 2",
               benchtable::verdict(ratio, ratio <= kDecompositionGoalRatio, "not run")});
    table.row({"max |ds| / s0", {relative, "%.3e"}}, "   (" + std::to_string(ours.size()) + " kept components)");
}

}  // namespace

int benchProgram(benchrun::Runner& runner)
{
    // The names given here are the keys printSummary uses to find the times.
    benchmark::RegisterBenchmark("BM_ReadSpectraText1000x1000", BM_ReadSpectraText1000x1000)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_DecomposeImported1000x1000", BM_DecomposeImported1000x1000)
        ->Unit(benchmark::kMillisecond);
    auto* lines = benchmark::RegisterBenchmark("BM_ReadSpectraWavelengthLines", BM_ReadSpectraWavelengthLines)
                      ->Unit(benchmark::kMillisecond);
    // Each argument adds one run, which the benchmark reads back with state.range(0).
    for (const int count : kLineCounts) lines->Arg(count);
    // Set before the run, because the reporter prints its rows while the benchmarks are running.
    runner.reporter().setCountersInColumns(true);
    const RecordingReporter& reporter = runner.run();
    printSummary(reporter);
    return 0;
}
