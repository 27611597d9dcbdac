/*
 * Carries a project between a file and the live document. A load reads the file into a document of
 * its own, then installs that document by moving its parts out one by one; a save captures the
 * live state with the settings and view options merged into an options table, then hands the
 * capture to the codec. The order of steps in the install matters, because later steps read what
 * earlier ones placed in the target, and a part of the source can't be read again once moved.
 */
#include "plug_pellan/_mox/io/mox_loadsave.h"

#include <optional>
#include <utility>

#include <spdlog/spdlog.h>

#include "fitting/config/solver_settings.h"
#include "kinetics/model/series.h"
#include "primitives/program_identity.h"
#include "plug_pellan/_mox/spectra/svd_helpers.h"

namespace mox {

namespace {

// Zero is the only severity logged as information; every other value becomes a warning.
void logDiagnostics(const std::string& path, const std::vector<xcore::document::MecDiagnostic>& diagnostics) {
    for (const auto& d : diagnostics) {
        if (d.severity != 0)
            spdlog::warn("{}: [{}] {} (offset {})", path, d.code, d.message, d.offset);
        else
            spdlog::info("{}: [{}] {} (offset {})", path, d.code, d.message, d.offset);
    }
}

}  // namespace

std::string getVersionString() { return std::string(xcore::kProgramVersion); }

xcore::document::MecReadResult readProject(const std::string& path) {
    xcore::document::MecReadResult result = xcore::document::MecCodec::readFile(path);
    logDiagnostics(path, result.diagnostics);
    return result;
}

xcore::document::MecReadResult readProjectBytes(std::span<const std::uint8_t> bytes, const std::string& path) {
    xcore::document::MecReadResult result = xcore::document::MecCodec::readBytes(bytes);
    logDiagnostics(path, result.diagnostics);
    return result;
}

void installDocumentIntoTarget(xcore::document::ProjectDocument&& source, xcore::document::ProjectDocument& target,
                               xcore::ViewOptions& viewOptions, xcore::Settings& settings,
                               const VaridomeSyncCallback& syncVaridome) {
    // Settings are decoded first because the tolerance below is worked out from settings.solver.
    // The options table is read again further down, so it must stay whole until its own move.
    xcore::decodeInto(settings, source.options);

    // Stays empty unless the completed configuration uses solver 1 or 2, and is then passed on
    // empty to populateFitTraces.
    std::optional<double> traceTolerance;
    {
        // The solver settings are combined into a separate configuration, so the source's own is
        // still unmodified when it is moved later.
        const fitting::FitConfig completed = fitting::withSolverSettings(source.fitSetup.config, settings.solver);
        if (completed.solver == 1 || completed.solver == 2) traceTolerance = completed.integratorTolerance;
    }

    // The model moves before the fit results because the fit traces are filled from target.model.
    target.model = std::move(source.model);
    // Titrations saved with the flag on the master alone would never simulate.
    if (const int marked = kinetics::markEquilibriumMembers(target.model))
        spdlog::info("{} equilibrium series members marked as the master", marked);
    if (const int synced = kinetics::syncHiddenMemberObservables(target.model))
        spdlog::info("{} titration or chase members given the master's observables", synced);

    if (!source.varidomeResults.boundaries.empty()) {
        target.varidomeResults = std::move(source.varidomeResults);
        // The callback gets the target's results, since the source's have just been moved away. A
        // caller may pass no callback.
        if (syncVaridome) syncVaridome(target.varidomeResults);
    }

    target.scatterPlots = std::move(source.scatterPlots);

    if (source.results.hasLastFit) {
        // The fit read is the project's fit: exported, shown and saved again as one.
        target.results.hasLastFit = true;
        target.results.lastFit = std::move(source.results.lastFit);
        target.results.lastFitDirty = source.results.lastFitDirty;
        target.results.lastFitDomain = source.results.lastFitDomain;
        // Needs both the installed model and the moved fit, so it can't run earlier.
        target.results.lastFit.populateFitTraces(target.model, traceTolerance);
    }

    target.fitSetup.userBounds = std::move(source.fitSetup.userBounds);
    target.fitSetup.userBoundsEnabled = source.fitSetup.userBoundsEnabled;

    // Decoding the options may overwrite the selected experiment, so the target's value is put
    // back afterwards. With 2 selected live and 0 in the file, the install leaves 2, and
    // loadProject sets 0 as its last step.
    const std::int32_t keptSelection = target.project.experimentSelected;
    xcore::decodeInto(target, source.options);
    target.project.experimentSelected = keptSelection;

    // Without a configuration of its own, the file's fit setup is decoded from the options table,
    // which therefore can't have been moved yet.
    if (source.fitSetup.hasConfig)
        target.fitSetup.config = std::move(source.fitSetup.config);
    else
        xcore::decodeInto(target.fitSetup.config, source.options);

    viewOptions.fromHashTable(source.options);
    // Last use of the source's options: every decode above has finished.
    target.options = std::move(source.options);

    target.repository = std::move(source.repository);
    // The moved model must refer to the repository it now lives beside, as the source document may
    // be destroyed after the call.
    target.model.repository = &target.repository;
}

LoadProjectResult loadProject(const std::string& path, xcore::document::ProjectDocument& live,
                              xcore::ViewOptions& viewOptions, xcore::Settings& settings,
                              const VaridomeSyncCallback& syncVaridome) {
    LoadProjectResult result;
    spdlog::info("Begin loading file {} ...", path);

    xcore::document::MecReadResult read = readProject(path);
    result.diagnostics = std::move(read.diagnostics);
    if (read.document) {
        // Both values are copied out now because the install moves the document's contents away.
        result.hasFitConfig = read.document->fitSetup.hasConfig;
        result.experimentSelected = read.document->project.experimentSelected;
        installDocumentIntoTarget(std::move(*read.document), live, viewOptions, settings, syncVaridome);
    } else {
        spdlog::info("modelLoad() failed.");
        return result;
    }
    const int count = static_cast<int>(live.model.experiments.size());
    for (int i = 0; i < count; ++i) {
        // Runs on the live document after the install, since the projection needs the model
        // together with its final repository.
        if (hasSVDDecomposition(live.model, live.repository, i)) {
            computeKnownSpectraProjection(live.model, live.repository, i);
            result.knownSpectraExperiments.push_back(i);
        }
    }
    // The file's options now sit in the live document, and the presence of this key tells whether
    // they carried settings.
    result.hasSettings = live.options.has("fitLevmarCycle");
    spdlog::info("modelLoad() completed.");

    result.ok = true;
    live.project.experimentSelected = result.experimentSelected;
    return result;
}

void clearProject(xcore::document::ProjectDocument& live, xcore::ViewOptions&, xcore::Settings& settings) {
    live.model = kinetics::System();
    // The kept repository stays the one the new model's data references name.
    live.model.repository = &live.repository;
    live.fitSetup.userBounds.clear();
    live.fitSetup.userBoundsEnabled = false;
    live.varidomeResults = fitting::VaridomeResults();
    live.scatterPlots.clear();
    // The settings live outside the document, so replacing the model doesn't touch them and they
    // need their own reset.
    xcore::applyPreset(settings);
}

xcore::document::ProjectDocument captureDocumentForSaveWithPackedVars(
    const xcore::document::ProjectDocument& document, const xcore::ViewOptions& viewOptions,
    const xcore::Settings& settings, std::span<const std::uint8_t> zvarsPacked,
    xcore::document::MecWriteOptions& options) {
    // The document is const, so the view options are added to a copy of its table and its own
    // options stay as they are.
    v2::HashTable table(64);
    table.copyFrom(document.options);
    xcore::document::ProjectDocument captured = xcore::document::captureForSave(
        document, settings, std::move(table), [&](v2::HashTable& t) { viewOptions.toHashTable(t); },
        xcore::document::RepositoryCapture::Shared);
    options.versionString = getVersionString();
    // The packed bytes are copied, so the caller's span need not outlive this call.
    options.zvarsTable.assign(zvarsPacked.begin(), zvarsPacked.end());
    // A borrowed pointer: the document must stay alive and in place until the writer has finished
    // with these options.
    options.repository = &document.repository;
    // Left empty, the user bounds are packed once, by the writer, from the capture's copy.
    options.userBoundsTable.clear();
    return captured;
}

bool writeCapturedDocument(const std::string& path, xcore::document::ProjectDocument& live,
                           const xcore::document::ProjectDocument& captured, xcore::document::MecWriteOptions options,
                           std::vector<xcore::document::MecDiagnostic>* diagnostics) {
    // The capture is const and still has to be written, so the live document gets a copy of its
    // table. This happens before the write, so the live options are replaced even when writing
    // fails.
    v2::HashTable liveOptions(64);
    liveOptions.copyFrom(captured.options);
    live.options = std::move(liveOptions);

    options.sortKeys = true;
    xcore::document::MecWriteResult written = xcore::document::MecCodec::writeFile(captured, options, path);
    logDiagnostics(path, written.diagnostics);
    // Moved out only after logging, which still needs the list. The result flag is not affected.
    if (diagnostics) *diagnostics = std::move(written.diagnostics);
    return written.ok;
}

bool saveProjectDocumentWithPackedVars(const std::string& path, xcore::document::ProjectDocument& live,
                                       const xcore::ViewOptions& viewOptions, const xcore::Settings& settings,
                                       std::span<const std::uint8_t> zvarsPacked,
                                       std::vector<xcore::document::MecDiagnostic>* diagnostics) {
    xcore::document::MecWriteOptions options;
    // The capture fills the write options, including the pointer to live.repository. Writing
    // replaces only live.options, so that pointer stays good throughout.
    const xcore::document::ProjectDocument captured =
        captureDocumentForSaveWithPackedVars(live, viewOptions, settings, zvarsPacked, options);
    return writeCapturedDocument(path, live, captured, std::move(options), diagnostics);
}

}  // namespace mox
