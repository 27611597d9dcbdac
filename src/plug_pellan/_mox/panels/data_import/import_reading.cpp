/*
 * Reads a file into memory, surveys its bytes as a table or as spectra, and can decompose a
 * spectral matrix, with one ImportReading holding the input, progress and outcome.
 * runImportReading goes through these stages in order and raises an atomic flag for surveying and
 * for decomposing, which importReadingText turns into a status line. Cancellation is checked
 * between stages and after each chunk read. done is stored last with release order, so a thread
 * that loads it with acquire order and finds it true also sees the finished outcome.
 */
#include "plug_pellan/_mox/panels/data_import/import_reading.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "plug_pellan/_mox/session/edits/decomp_spectra.h"
#include "project/io/regular_file.h"

namespace mox {

ImportFileBytes readImportFileBytes(const std::string& path, std::atomic<std::uint64_t>* bytesRead,
                                    const std::atomic<bool>* cancelled)
{
    ImportFileBytes result;
    // Checked again here, since the file may have been replaced since it was chosen.
    const pellan::io::RegularFile file = pellan::io::openRegularFile(path);
    if (!file.isOpen()) {
        result.reason = file.error() != 0 ? std::strerror(file.error()) : "not a regular file";
        return result;
    }
    if (file.size() > kMaxImportFileBytes) {
        result.reason = "the file is too large";
        return result;
    }
    const int fd = file.fd();
    // As much as the file held when opened, never more: a file that grows meanwhile is not followed.
    const std::uint64_t size = file.size();
    std::string bytes(static_cast<std::size_t>(size), '\0');
    constexpr std::uint64_t kChunk = 1 << 16;
    std::uint64_t done = 0;
    // Reading in chunks lets progress and cancellation take effect along the way: 150000 bytes
    // take two chunks of 65536 and one of 18928.
    while (done < size) {
        const long long got = pellan::io::readFully(fd, bytes.data() + done, std::min(kChunk, size - done));
        if (got < 0) {
            // An errno of 0 falls back to EIO, so a failed read is not described as a success.
            result.reason = std::strerror(errno ? errno : EIO);
            return result;
        }
        if (got == 0) break;
        done += static_cast<std::uint64_t>(got);
        if (bytesRead) bytesRead->fetch_add(static_cast<std::uint64_t>(got), std::memory_order_relaxed);
        // A cancelled read returns neither bytes nor a reason, so the caller must look at the
        // cancel flag before treating missing bytes as an error.
        if (cancelled && cancelled->load(std::memory_order_relaxed)) return {};
    }
    // If the file shrank and the loop ended early, this cuts off the zero-filled tail that was not
    // read.
    bytes.resize(static_cast<std::size_t>(done));
    result.bytes = std::move(bytes);
    return result;
}

ImportReadOutcome surveyImportBytes(std::string bytes, kinetics::ImportDataKind kind, int spectraTimeExponent,
                                    const std::atomic<bool>* cancelled)
{
    ImportReadOutcome outcome;
    if (kind != kinetics::ImportDataKind::Spectra3D) {
        outcome.survey = surveyOwnedImportText(std::move(bytes), kind);
        return outcome;
    }
    outcome.spectraProblem = importTextEncodingProblem(bytes);
    // The text is parsed only if its encoding raised no problem; otherwise spectra stays unset and
    // spectraProblem tells why.
    if (outcome.spectraProblem.empty()) outcome.spectra = readSpectraText(bytes, spectraTimeExponent, cancelled);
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
    outcome.decomposition =
        buildSvdDecompositionUnlessCancelled(matrix, -1, reading.svdComponents, reading.svdCutoff, -1, reading.cancelled);
    // The flag is read again because a cancel can arrive during the build, and its result must
    // then not count as a finished decomposition.
    outcome.decomposed = !reading.cancelled.load();
}

}  // namespace

void runImportReading(ImportReading& reading)
{
    ImportFileBytes file = readImportFileBytes(reading.path, &reading.bytesRead, &reading.cancelled);
    // Tested before the bytes, so that a cancelled read does not end up as a read error with an
    // empty reason.
    if (!reading.cancelled.load()) {
        if (!file.bytes) {
            reading.outcome.readError = file.reason;
        } else {
            reading.surveying.store(true);
            reading.outcome = surveyImportBytes(std::move(*file.bytes), reading.kind, reading.spectraTimeExponent,
                                                &reading.cancelled);
            decomposeReadSpectra(reading);
        }
    }
    reading.done.store(true, std::memory_order_release);
}

// Runs the decomposition stage alone, on a matrix already in the outcome; without one it just
// marks the reading done.
void runSpectraDecomposition(ImportReading& reading)
{
    decomposeReadSpectra(reading);
    reading.done.store(true, std::memory_order_release);
}

std::string importReadingText(const ImportReading& reading)
{
    const std::string name = std::filesystem::path(reading.path).filename().string();
    // The flags stay raised once set, so the latest stage is tested first: during a decomposition
    // after a survey both are true.
    if (reading.decomposing.load()) return fmt::format("Decomposing {} ...", name);
    if (reading.surveying.load()) return fmt::format("Surveying {} ...", name);
    // A byteCount of 0 is taken as 1 to avoid dividing by zero, and the share is capped in case
    // more bytes arrive than were announced. 5000000 of 20000000 bytes shows "25 % of 20.0 MB".
    const double total = static_cast<double>(std::max<std::uint64_t>(reading.byteCount, 1));
    const double share = std::min(1.0, static_cast<double>(reading.bytesRead.load()) / total);
    return fmt::format("Reading {}: {:.0f} % of {:.1f} MB", name, 100.0 * share, static_cast<double>(reading.byteCount) / 1e6);
}

}  // namespace mox
