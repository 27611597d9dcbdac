#pragma once
// Project load, clear and save: joins the live document, the view options and
// the settings to the project codec.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "fitting/varidome/varidome_results.h"
#include "project/document/mec_codec.h"
#include "project/document/project_document.h"
#include "project/document/settings_codec.h"
#include "project/document/view_options.h"

namespace mox {

struct LoadProjectResult {
    bool ok = false;
    std::int32_t experimentSelected = -1;
    bool hasSettings = false;
    bool hasFitConfig = false;
    // Experiments whose known-spectra projection was recomputed, ascending.
    std::vector<std::int32_t> knownSpectraExperiments;
    // The codec's diagnostics, so the caller can say why a file failed.
    std::vector<xcore::document::MecDiagnostic> diagnostics;
};

// Called after an install brought Varidome results with a boundary.
using VaridomeSyncCallback = std::function<void(const fitting::VaridomeResults&)>;

// Reads a file into a fresh document without touching anything live; the
// diagnostics also go to the log.
xcore::document::MecReadResult readProject(const std::string& path);
// The same for the bytes of a project file read earlier; `path` names them in the log.
xcore::document::MecReadResult readProjectBytes(std::span<const std::uint8_t> bytes, const std::string& path);

// Reads and, only when the whole file was read, installs it. On failure the
// document, view options, settings and selection are unchanged.
LoadProjectResult loadProject(const std::string& path, xcore::document::ProjectDocument& live,
                              xcore::ViewOptions& viewOptions, xcore::Settings& settings,
                              const VaridomeSyncCallback& syncVaridome = {});

// Moves a read document's parts into the live one.
void installDocumentIntoTarget(xcore::document::ProjectDocument&& source, xcore::document::ProjectDocument& target,
                               xcore::ViewOptions& viewOptions, xcore::Settings& settings,
                               const VaridomeSyncCallback& syncVaridome = {});

void clearProject(xcore::document::ProjectDocument& live, xcore::ViewOptions& viewOptions,
                  xcore::Settings& settings);

// Saving at the byte level: the program-variables table comes already packed
// (empty writes none), since the headless core has no table of its own for
// it. The shell saves through the table forms of io/tables, which pack the
// base library's tables and call these.

// The document to write and its write options. The capture writes the
// measured data of `document` in place (through `options`), so it is written
// before `document` changes.
xcore::document::ProjectDocument captureDocumentForSaveWithPackedVars(
    const xcore::document::ProjectDocument& document, const xcore::ViewOptions& viewOptions,
    const xcore::Settings& settings, std::span<const std::uint8_t> zvarsPacked,
    xcore::document::MecWriteOptions& options);

// Stores the captured options table in the live document and writes the file
// safely with sorted keys. `diagnostics`, when given, receives the codec's
// reports.
bool writeCapturedDocument(const std::string& path, xcore::document::ProjectDocument& live,
                           const xcore::document::ProjectDocument& captured, xcore::document::MecWriteOptions options,
                           std::vector<xcore::document::MecDiagnostic>* diagnostics = nullptr);

// Captures and writes.
bool saveProjectDocumentWithPackedVars(const std::string& path, xcore::document::ProjectDocument& live,
                                       const xcore::ViewOptions& viewOptions, const xcore::Settings& settings,
                                       std::span<const std::uint8_t> zvarsPacked = {},
                                       std::vector<xcore::document::MecDiagnostic>* diagnostics = nullptr);

// The program's version text written into every saved project.
std::string getVersionString();

}  // namespace mox
