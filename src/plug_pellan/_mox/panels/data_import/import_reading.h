#pragma once
// Reading and surveying a measured-data file, either at once on the main thread or, for a file
// too large to read in a moment, as a job on another thread: it reads in chunks, counts the
// bytes read for the progress box and stops between chunks once cancelled. Cancelling leaves
// nothing behind; the main thread takes the outcome only after the job has ended.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "kinetics/data/trace_import.h"
#include "plug_pellan/_mox/panels/data_import/import_survey.h"
#include "plug_pellan/_mox/session/commands.h"
#include "plug_pellan/_mox/spectra/spectra_import.h"

namespace mox {

// Files from this size on are read off the main thread, with a progress box and its Cancel.
inline constexpr std::uint64_t kBackgroundImportBytes = 4u << 20;
// A measured-data file larger than this is refused unread.
inline constexpr std::uint64_t kMaxImportFileBytes = std::uint64_t(1) << 30;

// The whole file as it is on disk (the survey unifies the line ends itself); without it, why it
// could not be read (a file that is not regular or is too large is refused unread). `bytesRead` counts while reading; `cancelled`, when set, ends the reading at
// the next chunk with neither bytes nor a reason.
struct ImportFileBytes {
    std::optional<std::string> bytes;
    std::string reason;
};
ImportFileBytes readImportFileBytes(const std::string& path, std::atomic<std::uint64_t>* bytesRead = nullptr,
                                    const std::atomic<bool>* cancelled = nullptr);

// What reading a file for an import gives: the survey of a table (kinds 0 and 2), or the
// spectral matrix of 3D spectra (kind 1), or why it could not be read.
struct ImportReadOutcome {
    std::string readError;                   // the file could not be read: the system's reason
    std::optional<ImportSurvey> survey;      // kinds 0 and 2
    std::string spectraProblem;              // kind 1: why the bytes are no text
    std::optional<SpectraTextImport> spectra;  // kind 1, when they are
    // Kind 1 read as a job: the matrix's decomposition, made there too (nothing when it keeps no
    // component); `decomposed` tells it was made.
    bool decomposed = false;
    std::optional<session::StoreSvdDecomposition> decomposition;
};

// Surveys bytes read for an import of the given kind; 3D spectra stop early once `cancelled` is set.
ImportReadOutcome surveyImportBytes(std::string bytes, kinetics::ImportDataKind kind, int spectraTimeExponent,
                                    const std::atomic<bool>* cancelled = nullptr);

// One reading job, shared by the thread that reads and the main thread that shows its progress.
struct ImportReading {
    std::string path;
    kinetics::ImportDataKind kind = kinetics::ImportDataKind::Standard;
    int spectraTimeExponent = 0;
    std::uint64_t byteCount = 0;  // the file's size when the reading began
    // Kind 1: the decomposition's most components (none when 0) and cutoff.
    int svdComponents = 0;
    double svdCutoff = 0.0;

    std::atomic<bool> cancelled{false};
    std::atomic<std::uint64_t> bytesRead{0};
    std::atomic<bool> surveying{false};
    std::atomic<bool> decomposing{false};
    std::atomic<bool> done{false};
    // Written by the job before it sets `done`; read by the main thread after.
    ImportReadOutcome outcome;
};

// The job: reads, surveys (and decomposes 3D spectra) unless cancelled, and sets `done` last.
// A cancel is seen within a line of the survey; the decomposition is not waited for.
void runImportReading(ImportReading& reading);
// The job for 3D spectra already read (`outcome.spectra`, turned round before they were
// stored): only their decomposition, as runImportReading makes it, then `done`.
void runSpectraDecomposition(ImportReading& reading);

// The progress box's text: "Reading run.txt: 40 % of 96.0 MB", then "Surveying run.txt ...",
// for 3D spectra then "Decomposing run.txt ...".
std::string importReadingText(const ImportReading& reading);

}  // namespace mox
