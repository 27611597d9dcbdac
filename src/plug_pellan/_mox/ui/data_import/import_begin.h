#pragma once
// Beginning a measured-data import: the file is read and surveyed and becomes the pending
// import that the mapping dialog shows, or, for 3D spectra, is stored at once as a spectral
// matrix with its decomposition. Main thread only.

#include <string>

#include <optional>

#include "kinetics/data/absorbance_records.h"
#include "kinetics/data/trace_import.h"
#include "plug_pellan/_mox/panels/data_import/import_reading.h"

class ZHashTable;
struct PendingSpectra;

// The session has no setting of its own for the time exponent of 3D spectra.
inline constexpr int kSpectraTimeExponent = 0;

// What "Mox_BeginImportData2" asks for once it has a file.
struct ImportRequest {
    kinetics::ImportDataKind kind = kinetics::ImportDataKind::Standard;
    std::string path;
    std::string reimportSource;
    bool noImportUI = false;
    double wavelength = 0.0;
    // The file is read (and 3D spectra decomposed) behind the progress box.
    bool readInBackground = false;
    // 3D spectra whose axes the box already showed: stored as they stand.
    bool axesConfirmed = false;
};

// The import goes on from the file's survey: 3D spectra are stored, a table becomes the pending
// import and its dialog, a refusal or an unreadable file is told.
void continueImport(const ImportRequest& request, mox::ImportReadOutcome outcome);

// Stores a 3D spectra matrix read from `path` under a collection of its own (with the file's
// header when it has one), decomposes it and links the decomposition to that collection. The
// collection's id.
// `decomposition`, when given, is the one already made for the matrix (empty when it kept no
// component); otherwise the matrix is decomposed here.
int importSpectra(spectra::SpectralMatrix matrix, const std::string& header, const std::string& path,
                  std::optional<mox::session::StoreSvdDecomposition>* decomposition = nullptr);

// Stores pending 3D spectra whose axes the box showed (perhaps turned round). A decomposition
// still to be made is made as for the file as read: behind the progress box when the file was
// read there, otherwise at once.
void storeConfirmedSpectra(PendingSpectra spectra);

void handleMox_BeginImportData2(ZHashTable* msg);
