// Reading a 3D spectra text of 1000 times by 1000 wavelengths (tab separated, CR LF line ends,
// wavelengths descending so that every spectrum is reversed) into a spectral matrix, in MB/s.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include "plug_pellan/_mox/spectra/spectra_import.h"

namespace {

std::string spectraText(int times, int wavelengths)
{
    std::string text = "Generated spectra\r\ntime/w";
    char cell[32];
    for (int w = wavelengths - 1; w >= 0; --w) {
        std::snprintf(cell, sizeof cell, "\t%.1f", 300.0 + 0.5 * w);
        text += cell;
    }
    for (int t = 0; t < times; ++t) {
        std::snprintf(cell, sizeof cell, "\r\n%.6g", 1e-3 * t);
        text += cell;
        for (int w = wavelengths - 1; w >= 0; --w) {
            std::snprintf(cell, sizeof cell, "\t%.6f", std::exp(-1e-3 * t) * std::sin(1e-2 * w) + 1e-3 * t);
            text += cell;
        }
    }
    text += "\r\n";
    return text;
}

void BM_ReadSpectraText1000x1000(benchmark::State& state)
{
    const std::string text = spectraText(1000, 1000);
    for (auto _ : state) {
        mox::SpectraTextImport read = mox::readSpectraText(text, 3);
        if (!read.matrix || read.matrix->values.size() != 1000u * 1000u) {
            state.SkipWithError(read.error.c_str());
            break;
        }
        benchmark::DoNotOptimize(read.matrix->values.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_ReadSpectraText1000x1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
