/*
 * Applies small edits and exports to the open project, one runCommand overload per command type.
 * Document values are reached through documentForCommands and session values through stateOf; a
 * document edit then reports itself with noteCommandChanged, while the solver switches and fit
 * options call markUnsavedChanges. Commands that carry optional settings compare first and report
 * nothing when no value differs, whereas plain field writes report on each call. The exports run
 * the other way: they collect addresses of the session's live model, results and settings, hand
 * them to a writer and return the path or success it gives back.
 */
#include "plug_pellan/_mox/session/edits/project_commands.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <cstdio>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "fitting/varidome/text_report.h"
#include "plug_pellan/_mox/io/exports.h"
#include "plug_pellan/_mox/io/fit_report.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/operations/levmar_options.h"
#include "plug_pellan/_mox/operations/varidome.h"

namespace mox::session {
namespace {

// Sets `target` when the option is present and differs; true when it did.
template <class T, class U>
bool storeIfChanged(const std::optional<U>& option, T& target)
{
    // The comparison is made in the option's type U, so a target of another type counts as equal
    // once it converts to the same value. With an int target and a bool option, a stored 2 against
    // true is left at 2 and reported as unchanged.
    if (!option || static_cast<U>(target) == *option) return false;
    target = static_cast<T>(*option);
    return true;
}

}  // namespace

void runCommand(ProjectSession& session, const SetLevmarOption& command)
{
    // `current` refers to the live settings and `next` is a copy. The cascade runs on the copy, so
    // nothing in the session moves until the comparison below has found a difference.
    const fitting::SolverSettings& current = stateOf(session).settings.solver;
    fitting::SolverSettings next = current;
    xcore::operations::applyLevmarOptionCascade(next, command.option, command.value);
    // The command names one option, but the cascade receives the whole settings and can change
    // others with it, so all four flags are compared and passed on. An unchanged set returns here
    // and does not mark the project as unsaved.
    if (next.fitLevmarBox == current.fitLevmarBox && next.fitLevmarLn == current.fitLevmarLn &&
        next.fitLevmarCycle == current.fitLevmarCycle && next.fitLevmarLinear == current.fitLevmarLinear)
        return;
    session.setLevmarConstraints(next.fitLevmarBox, next.fitLevmarLn, next.fitLevmarCycle, next.fitLevmarLinear);
    session.markUnsavedChanges();
}

void runCommand(ProjectSession& session, const SetFitOption& command)
{
    fitting::FitConfig& config = documentForCommands(session).fitSetup.config;
    bool stored = storeIfChanged(command.normalization, config.normalization);
    // The call stands to the left of || so that it runs in any case. With the operands swapped,
    // short-circuiting would skip forceHomogeneous whenever normalization had just been stored.
    stored = storeIfChanged(command.forceHomogeneous, config.forceHomogeneous) || stored;
    if (!stored) return;
    session.noteCommandChanged();
    session.markUnsavedChanges();
}

void runCommand(ProjectSession& session, const SelectExperiment& command)
{
    // Stored as given, also beyond the experiments: readers check the index.
    if (documentForCommands(session).project.experimentSelected == command.experiment) return;
    documentForCommands(session).project.experimentSelected = command.experiment;
    session.noteCommandChanged();
}

ExportFitResultsResult runCommand(ProjectSession& session, const ExportFitResults& command)
{
    // Done before the address of simulationState is handed over, so the export sees the state as
    // this call leaves it.
    session.ensureSimulationShape();
    FitExportInput input;
    // The input borrows: it holds addresses of the session's own objects and is good only for the
    // length of this call. fitResults keeps its default when no last fit is held.
    input.model = editModel(session);
    input.fitConfig = &documentForCommands(session).fitSetup.config;
    // Without a fit held there is nothing to report: nothing is written.
    if (session.document().results.hasLastFit) input.fitResults = editLastFit(session);
    input.constraints = &stateOf(session).constraintUI;
    input.runState = &stateOf(session).fitRun;
    input.simulation = &stateOf(session).simulationState;
    input.settings = &stateOf(session).settings;
    input.fitRunning = jobBusy(stateOf(session).fitState);
    input.autotest = command.autotest;
    input.configName = command.testConfiguration;
    ExportFitResultsResult result;
    result.path = exportFitResults(input, command.fitToModel, command.repo, command.filespec, command.plotcfg);
    // The writer answers with a path alone, so an empty path is read as nothing written.
    result.written = !result.path.empty();
    return result;
}

void runCommand(ProjectSession& session, const ExportSimulation& command)
{
    const std::string filespec = command.filespec;
    std::optional<std::string> plotcfg;
    // An empty text becomes an absent option, so the exporter gets either a non-empty plotcfg or
    // none.
    if (!command.plotcfg.empty()) plotcfg = command.plotcfg;
    SimulationExportState state;
    state.model = editModel(session);
    state.repository = editRepository(session);
    state.boundaryTraces = &stateOf(session).varidomeBoundaryTraces;
    state.forceHomogenousNormalization = documentForCommands(session).fitSetup.config.forceHomogeneous;
    state.settings = &stateOf(session).settings.simulation;
    state.exportSteps = &command.exportOptions;
    // Has to precede the export, which is given simulationState by direct access. `state` only
    // borrows from the session and from the command, and both outlive the call.
    session.ensureSimulationShape();
    exportPellanSimulation(state, stateOf(session).simulationState, session.document().project.experimentSelected, filespec,
                           plotcfg);
}

ExportVaridomeResult runCommand(ProjectSession& session, const ExportVaridome& command)
{
    ExportVaridomeResult result;
    result.pythonAvailable = pythonEnsureAvailable();
    // pythonAvailable is already filled in, so a command with an empty filespec can be used to ask
    // for it without writing a file.
    if (command.filespec.empty()) return result;
    // The path may differ from the filespec that was asked for, so a caller should go by
    // result.path.
    result.path = result.pythonAvailable ? textAndCfgPath(command.filespec) : command.filespec;
    // The name is taken first, so the report's writer never follows a link there.
    std::FILE* reserved = openExportFileAt(result.path, command.filespec, true);
    // A failed reservation returns with `saved` untouched, while `path` still holds the name that
    // was tried. On success the handle is closed at once, because the report writer is given the
    // path and not the open file.
    if (!reserved) return result;
    std::fclose(reserved);
    const fitting::VaridomeSettings& v = stateOf(session).settings.varidome;
    const fitting::SearchLimits limits = xcore::operations::varidomeSearchLimits(session.document(), stateOf(session).settings);
    result.saved = fitting::saveTextReport(*editModel(session), *editVaridomeResults(session), *editLastFit(session),
                                           result.path, v.varidomeSSETolerance, v.exportMultiple,
                                           v.varidomeNonlinearChi2Map != 0,
                                           static_cast<double>(v.varidomeNormPlotTolerance), &limits);
    return result;
}

void runCommand(ProjectSession& session, const SetProjectVersion& command)
{
    documentForCommands(session).project.version = command.version;
    session.noteCommandChanged();
}

// A `which` of 0 selects the spectra folder; any other value selects the titration profile folder.
void runCommand(ProjectSession& session, const SetProjectFolder& command)
{
    // Stored as a hint for the next file chooser; nothing here opens it.
    auto& project = documentForCommands(session).project;
    (command.which == 0 ? project.spectraFolder : project.titrationProfileFolder) = command.folder;
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, const SetGenerateSpectralData& command)
{
    auto& project = documentForCommands(session).project;
    (command.difference ? project.generateSpectralDifference : project.generateSpectralData) = command.value;
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, const RecordSvdProjectIds& command)
{
    auto& project = documentForCommands(session).project;
    // An absent id keeps what the project already stores, so one command can record any subset of
    // the three. The change is noted even when none is present.
    if (command.amplitudesSvd) project.spectralAmplitudesSVD = *command.amplitudesSvd;
    if (command.basisSvd) project.spectralBasisSVD = *command.basisSvd;
    if (command.spectralMatrixId) project.spectralMatrixId = *command.spectralMatrixId;
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, const WriteDocumentOptions& command)
{
    v2::HashTable& options = documentForCommands(session).options;
    for (const DocumentOption& option : command.options) {
        const char* key = option.key.c_str();
        // An entry without a value deletes its key, so one command can mix writes and removals.
        // Entries are handled in order: for a key listed twice, the later entry decides.
        if (!option.value) {
            options.del(key);
            continue;
        }
        // A valueless variant throws here: the options before it stay written.
        std::visit(
            [&](const auto& value) {
                using V = std::decay_t<decltype(value)>;
                // The held type picks the store. Whatever is neither int32_t nor double lands in
                // the putS branch, so a further alternative needs c_str() and size() or a branch
                // of its own.
                if constexpr (std::is_same_v<V, std::int32_t>) options.putI(key, value);
                else if constexpr (std::is_same_v<V, double>) options.putD(key, value);
                else options.putS(key, value.c_str(), static_cast<int>(value.size()));
            },
            *option.value);
    }
    session.noteCommandChanged();
}

WriteProjectFileResult runCommand(ProjectSession& session, const WriteProjectFile& command)
{
    WriteProjectFileResult result;
    if (!command.captured) return result;
    // The outcome is reported through `saved` and the diagnostics; a write is not noted as a
    // change.
    result.saved = mox::writeCapturedDocument(command.path, documentForCommands(session), *command.captured,
                                              command.options, &result.diagnostics);
    return result;
}

void runCommand(ProjectSession& session, const SetFitParamBound& command)
{
    documentForCommands(session).fitSetup.config.setParamBound(command.key, command.value);
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, const SetScaleOffsetBound& command)
{
    fitting::FitConfig& config = documentForCommands(session).fitSetup.config;
    // The keys end in L or U where the fields end in LB or UB. A key outside these four stores
    // nothing, and the note below follows either way.
    if (command.key == "scaleConstantL") config.scaleConstantLB = command.value;
    else if (command.key == "scaleConstantU") config.scaleConstantUB = command.value;
    else if (command.key == "offsetConstantL") config.offsetConstantLB = command.value;
    else if (command.key == "offsetConstantU") config.offsetConstantUB = command.value;
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, const SetSpectraFitOptions& command)
{
    fitting::FitConfig& config = documentForCommands(session).fitSetup.config;
    // `stored` gathers the three outcomes, so several changed options give one note and an
    // unchanged set gives none.
    bool stored = storeIfChanged(command.componentsPerExperiment, config.spectraComponentsPerExperiment);
    stored = storeIfChanged(command.allowNegativeAbsorbance, config.spectraAllowNegativeAbsorbance) || stored;
    stored = storeIfChanged(command.total3D, config.spectraTotal3D) || stored;
    if (stored) session.noteCommandChanged();
}

void runCommand(ProjectSession& session, const ResetFitRun&)
{
    // Puts each field of the run state back to its default. This is session state rather than
    // document content, so no change is noted.
    stateOf(session).fitRun = {};
}

MarkParamsDirtyResult runCommand(ProjectSession& session, const MarkParamsDirty&)
{
    // Only the call that turns the flag from clear to set answers true, so a caller can act once
    // per transition; repeated calls answer false until the flag is cleared.
    if (stateOf(session).paramsDirty != 0) return {false};
    stateOf(session).paramsDirty = 1;
    return {true};
}

void runCommand(ProjectSession& session, const MarkLastFitDirty&)
{
    documentForCommands(session).results.lastFitDirty = 1;
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, const MarkVaridomeDirty&)
{
    // The record's one spare flag, saved with it, marks results computed
    // under state_->settings that have changed since.
    editVaridomeResults(session)->reservedFlag = true;
}

}  // namespace mox::session
