// Readers of the older project formats. The text reader on projects carrying
// 2, 4, 8 and 10 MB of measured-data rows, in MB/s (goal: at least 20 MB/s and
// linear time). The older binary reader on 100 traces of 10 000 columns against
// the current-format reader on the same data (goal: within 2x).

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "support/bench_table.h"
#include "kinetics/table/hash_table.h"
#include "project/document/mec_codec.h"
#include "project/document/text_format/text_reader.h"
#include "support/bench_runner.h"

namespace {

// The cnt line has to stand before the data block, but the number of rows is known only once they
// are written, so the rows grow in a string of their own and the pieces are joined at the end.
std::string textProject(std::size_t megabytes) {
    std::string head =
        "model {\n reactions {\n A + B = P\n }\n kplus {\n1.5\n }\n}\n"
        "experiment {\n name = e\n initial_concentrations {\n A = 1\n B = 2\n }\n observables {\n O = P\n }\n}\n"
        "empirical_data {\n exp = e\n obs = xS1\n";
    std::string rows;
    std::size_t count = 0;
    const std::size_t target = megabytes << 20;
    char line[64];
    // The target counts units of 2^20 bytes, and the last row may run past it. A row takes 27
    // bytes with its line end (count 1 gives "1.000000e-03, 5.000001e-01"), so 2 MB needs 77 673
    // rows.
    while (rows.size() < target) {
        const int n = std::snprintf(line, sizeof line, "%.6e, %.6e\n", count * 1e-3, 0.5 + count * 1e-7);
        rows.append(line, static_cast<std::size_t>(n));
        ++count;
    }
    return head + " cnt = " + std::to_string(count) + "\n data {\n" + rows + " }\n}\n";
}

void BM_TextReader(benchmark::State& state) {
    // Built before the loop, so the time covers the reading and the release of each pass's result,
    // which goes out of scope inside the loop.
    const std::string text = textProject(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        xcore::document::MecReadResult result;
        xcore::document::readV1Text(std::span<const char>(text.data(), text.size()), result);
        if (!result.document) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
    state.counters["bytes"] = static_cast<double>(text.size());
}
// The sizes become part of the run names, such as BM_TextReader/2, by which benchProgram looks up
// the times: its list of sizes must match this one.
BENCHMARK(BM_TextReader)->Arg(2)->Arg(4)->Arg(8)->Arg(10)->Unit(benchmark::kMillisecond);

constexpr int kTraces = 100;
constexpr int kColumns = 10000;

// Just enough of the older binary writer for a repository of plain traces.
class OlderWriter {
public:
    explicit OlderWriter(bool big) : big_(big) {}
    void i32(std::int32_t v) { put(&v, 4); }
    void f64(double v) { put(&v, 8); }
    void table(v2::HashTable& t) {
        const std::vector<std::uint8_t> packed = v2::pack(t);
        const auto n = static_cast<std::int32_t>(packed.size());
        const char* p = reinterpret_cast<const char*>(&n);
        bytes.insert(bytes.end(), p, p + 4);  // the packed block and its length keep the host's order
        bytes.insert(bytes.end(), packed.begin(), packed.end());
    }
    std::vector<char> bytes;

private:
    // Reverses a value's bytes for the big-endian file, which presupposes a little-endian host:
    // there i32(1) gives 00 00 00 01 with big_ set and 01 00 00 00 without.
    void put(const void* v, std::size_t n) {
        const char* p = static_cast<const char*>(v);
        for (std::size_t i = 0; i < n; ++i) bytes.push_back(big_ ? p[n - 1 - i] : p[i]);
    }
    bool big_;
};

std::vector<char> olderFile(bool big) {
    OlderWriter w(big);
    auto compat = [&] { w.i32(big ? 1 : 0); w.i32(20080627); w.i32(8); w.i32(4); };
    // All four bytes are equal, so this word looks the same in either byte order.
    w.i32(0x69696969);
    for (int i = 0; i < 8; ++i) w.i32(0);  // 32-byte build text
    compat();
    w.i32(20141021);
    v2::HashTable options(16);
    w.table(options);
    w.i32(0);  // no program variables
    w.i32(1);
    compat();
    w.i32(20090628);
    v2::HashTable props(16);
    w.table(props);
    w.i32(kTraces + 1);
    w.i32(kTraces);
    for (int id = 0; id < kTraces; ++id) {
        w.i32(20090324);
        w.i32(1);
        w.i32(kColumns);
        // The times of all columns come first, then the values, a decay whose rate grows with the
        // id: at column 1000 (time 1.0) trace 0 holds exp(-1) = 0.368 and trace 1 exp(-2) = 0.135.
        // These numbers alone take 160 000 bytes a trace, 16 MB in all.
        for (int c = 0; c < kColumns; ++c) w.f64(c * 1e-3);
        for (int c = 0; c < kColumns; ++c) w.f64(std::exp(-c * 1e-3 * (1 + id)));
        v2::HashTable t(16);
        t.putI("id", id);
        w.table(t);
    }
    w.i32(0);  // no collections
    for (int i = 0; i < 4; ++i) w.i32(0);  // model, fit configuration, Varidome, last fit
    return w.bytes;
}

// The same document in the current format.
std::vector<char> currentFile() {
    // Derived from the little-endian older file by reading and rewriting it, so that both formats
    // carry the same traces. If that read fails, the bytes stay empty.
    const xcore::document::MecReadResult read = xcore::document::MecCodec::readBytes(olderFile(false));
    std::vector<char> bytes;
    if (read.document) xcore::document::MecCodec::writeBytes(*read.document, {}, bytes);
    return bytes;
}

void readAll(benchmark::State& state, const std::vector<char>& bytes) {
    for (auto _ : state) {
        xcore::document::MecReadResult result = xcore::document::MecCodec::readBytes(bytes);
        // The trace count is checked on each pass, so that a reader which stops early does not
        // pass for a fast one; the values are not compared.
        if (!result.document || result.document->repository.traces.size() != kTraces)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

// The file is made while the call's arguments are evaluated, ahead of the timed loop.
void BM_OlderBinary(benchmark::State& state) { readAll(state, olderFile(state.range(0) != 0)); }
BENCHMARK(BM_OlderBinary)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CurrentFormat(benchmark::State& state) { readAll(state, currentFile()); }
BENCHMARK(BM_CurrentFormat)->Unit(benchmark::kMillisecond);

}  // namespace

int benchProgram(benchrun::Runner& runner) {
    runner.reporter().setCountersInColumns(true);
    const RecordingReporter& reporter = runner.run();
    std::printf("\nText reader throughput (goal >= 20 MB/s)\n");
    const benchtable::Table text({-8, 12, 10});
    text.row({"MB", "ms", "MB/s"});
    for (int mb : {2, 4, 8, 10}) {
        const double us = reporter.micros("BM_TextReader/" + std::to_string(mb));
        // Generated again just for its size, header included; 2 MB read in 50 000 us would show as
        // 40 MB/s.
        const double size = static_cast<double>(textProject(static_cast<std::size_t>(mb)).size()) / (1 << 20);
        text.row({std::to_string(mb), {us / 1e3, "%.1f"}, {size / (us / 1e6), "%.1f"}});
    }
    // Divisor of both ratios below, which compare whole read times of the same traces and not
    // MB/s; up to 2.00 meets the goal.
    const double current = reporter.micros("BM_CurrentFormat");
    std::printf("\nOlder binary reader, %d traces x %d columns (goal: within 2x of the current format)\n", kTraces,
                kColumns);
    const benchtable::Table binary({-26, 8, 10, 8});
    binary.row({"file", "MB", "ms", "ratio"});
    binary.row({"current format", {currentFile().size() / 1048576.0, "%.1f"}, {current / 1e3, "%.1f"}, "1.00"});
    for (int big : {0, 1}) {
        const double us = reporter.micros("BM_OlderBinary/" + std::to_string(big));
        binary.row({big ? "older binary, big-endian" : "older binary, little-endian",
                    {olderFile(big != 0).size() / 1048576.0, "%.1f"}, {us / 1e3, "%.1f"}, {us / current, "%.2f"}});
    }
    return 0;
}
