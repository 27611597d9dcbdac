#include "plug_pellan/_mox/panels/data_import/import_reading.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "plug_pellan/_mox/session/edits/decomp_spectra.h"

namespace mox {

ImportFileBytes readImportFileBytes(const std::string& path, std::atomic<std::uint64_t>* bytesRead,
                                    const std::atomic<bool>* cancelled)
{
    ImportFileBytes result;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        result.reason = std::strerror(errno);
        return result;
    }
    std::string bytes;
    // Reserved from the size, so a large file is not grown through copies of itself.
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(path, sizeError);
    if (!sizeError) bytes.reserve(static_cast<std::size_t>(size));
    char buffer[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes.append(buffer, got);
        if (bytesRead) bytesRead->fetch_add(got, std::memory_order_relaxed);
        if (cancelled && cancelled->load(std::memory_order_relaxed)) {
            std::fclose(file);
            return {};
        }
    }
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    if (failed) {
        result.reason = std::strerror(error ? error : EIO);
        return result;
    }
    result.bytes = std::move(bytes);
    return result;
}

ImportReadOutcome surveyImportBytes(std::string bytes, kinetics::ImportDataKind kind, int spectraTimeExponent)
{
    ImportReadOutcome outcome;
    if (kind != kinetics::ImportDataKind::Spectra3D) {
        outcome.survey = surveyOwnedImportText(std::move(bytes), kind);
        return outcome;
    }
    outcome.spectraProblem = importTextEncodingProblem(bytes);
    if (outcome.spectraProblem.empty()) outcome.spectra = readSpectraText(bytes, spectraTimeExponent);
    return outcome;
}

namespace {

// The decomposition of a matrix just read, made for the id the matrix is yet to get.
void decomposeReadSpectra(ImportReading& reading)
{
    ImportReadOutcome& outcome = reading.outcome;
    if (reading.svdComponents <= 0 || reading.cancelled.load() || !outcome.spectra || !outcome.spectra->matrix) return;
    reading.decomposing.store(true);
    spectra::SpectralMatrix& matrix = *outcome.spectra->matrix;
    matrix.stringMetadata["source"] = reading.path.empty() ? "Unknown" : reading.path;
    outcome.decomposition = buildSvdDecomposition(matrix, -1, reading.svdComponents, reading.svdCutoff, -1);
    outcome.decomposed = true;
}

}  // namespace

void runImportReading(ImportReading& reading)
{
    ImportFileBytes file = readImportFileBytes(reading.path, &reading.bytesRead, &reading.cancelled);
    if (!reading.cancelled.load()) {
        if (!file.bytes) {
            reading.outcome.readError = file.reason;
        } else {
            reading.surveying.store(true);
            reading.outcome = surveyImportBytes(std::move(*file.bytes), reading.kind, reading.spectraTimeExponent);
            decomposeReadSpectra(reading);
        }
    }
    reading.done.store(true, std::memory_order_release);
}

std::string importReadingText(const ImportReading& reading)
{
    const std::string name = std::filesystem::path(reading.path).filename().string();
    if (reading.decomposing.load()) return fmt::format("Decomposing {} ...", name);
    if (reading.surveying.load()) return fmt::format("Surveying {} ...", name);
    const double total = static_cast<double>(std::max<std::uint64_t>(reading.byteCount, 1));
    const double share = std::min(1.0, static_cast<double>(reading.bytesRead.load()) / total);
    return fmt::format("Reading {}: {:.0f} % of {:.1f} MB", name, 100.0 * share, static_cast<double>(reading.byteCount) / 1e6);
}

}  // namespace mox
