#pragma once
// The one measured-data import waiting for its column mapping: the surveyed file and the titles
// and average sigmas the dialog edits. The plug-in owns it; beginning a new import replaces it,
// and finishing, cancelling, clearing or refusing releases it. Main thread only.

#include <optional>
#include <string>
#include <vector>

#include "kinetics/data/trace_import.h"
#include "plug_pellan/_mox/panels/data_import/import_survey.h"
#include "plug_pellan/_mox/session/commands.h"
#include "plug_pellan/_mox/spectra/spectra_import.h"

struct PendingImport {
    kinetics::ImportDataKind kind = kinetics::ImportDataKind::Standard;
    mox::ImportSurvey survey;                // the table (lines, block, header) as surveyed
    std::string path;                        // the file's path
    std::string reimportSource;              // source text of re-imported repository data; empty otherwise
    std::vector<std::string> titles;         // one per column, rewritten by name edits
    std::vector<std::string> averageSigma;   // one per column, "*" for none, rewritten by sigma edits
};

// The pending import; null when none is pending.
PendingImport* pendingImport();
// Makes `import` the pending one, dropping any earlier one.
PendingImport& beginPendingImport(PendingImport import);
// Drops the pending import; false when none was pending.
bool releasePendingImport();

// A 3D spectra file read and waiting while the user checks which axis is time: stored once the
// box is answered with Import, dropped by Cancel or by another import.
struct PendingSpectra {
    std::string path;
    mox::SpectraTextImport read;  // its matrix set
    bool swapped = false;
    // Read behind the progress box: a decomposition still to be made is made there too.
    bool readInBackground = false;
    // The decomposition made with the reading (empty when it kept no component); `decomposed`
    // tells it was made, and a swap drops it, since it belongs to the matrix as first read.
    bool decomposed = false;
    std::optional<mox::session::StoreSvdDecomposition> decomposition;
};
PendingSpectra* pendingSpectra();
PendingSpectra& beginPendingSpectra(PendingSpectra spectra);
bool releasePendingSpectra();

// How the import of a file last begun ended, for a caller that did not watch it (a batch fit's
// import without its dialog): stored as traces, refused (and why), or neither yet.
struct ImportOutcomeNote {
    std::string path;
    bool imported = false;
    std::string reason;  // why it was refused; empty while it has not ended
};
const ImportOutcomeNote& lastImportOutcome();
// A new import of `path` began: nothing known of it yet.
void noteImportBegun(const std::string& path);
void noteImportStored();
void noteImportRefused(const std::string& reason);
