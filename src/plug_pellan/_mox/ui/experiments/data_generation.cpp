/*
 * Makes artificial measured data for the selected experiment from its simulation and manages the
 * folder of spectra used for it. Mox_GenerateData stores the choice made in the widgets, then
 * takes either the concentration path, which adds labelled noisy traces for the whole series and
 * assigns them to its observables, or the spectral path, which fills in one session command. Both
 * draw on the settings in moxUi().generatedData. Handlers that change data follow up with queued
 * messages, so that the lists and views catch up.
 */
#include "plug_pellan/_mox/ui/experiments/data_generation.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kinetics/model/metadata.h"
#include "kinetics/model/series.h"
#include "oxulib/files/zwildcard.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/strings/tbutil.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/io/exports.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/panels/experiments/generated_data_texts.h"
#include "plug_pellan/_mox/session/edits/decomp_spectra.h"
#include "plug_pellan/_mox/ui/fit/model_fit_commands.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/panel_hooks.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/plots/experiment_autoscale.h"
#include "trace_log/trace_log.h"

namespace {

namespace session = mox::session;

// The session holds no settings of its own for these: the generator uses
// plain Gaussian noise (the drift values matter only to the drift kind), a
// difference spectrum against the last spectrum, and the usual SVD cutoff.
constexpr int kNoiseKind = 0;
constexpr double kDriftCycles = 0.5;
constexpr double kDriftAmplitude = 0.002;
constexpr bool kReferenceIsLast = true;
constexpr double kSvdCutoff = 0.01;

// A fixed id instead of an assigned one: it is how later runs recognise the collection and append
// to it.
constexpr int kCombinedCollection = 10000;
constexpr const char* kCombinedName = "Combined Data Generation";
constexpr int kSpectraFolderTail = 40;



std::string generatedTime() { return "Generated: " + mox::localTimeText(); }

void queueRefresh()
{
    zMsgQueue("type=Mox_UpdateProjectDataList");
    zMsgQueue("type=Mox_ExpValueEdited");
    zMsgQueue("type=Mox_ExpViewRebuild");
}

// Gives a generated trace the properties by which it is later listed. The "wavelength" written
// here is the key that takeWavelengthFromData looks for.
void labelTrace(kinetics::Trace& trace, int experiment, int observable, const std::string& source,
                const std::string& optime)
{
    const kinetics::System& model = theDocument().model;
    kinetics::TraceProperties& p = trace.properties();
    p.stringProperties["name"] = mox::generatedTraceName(model, experiment, observable);
    if (const auto attribute = mox::generatedSeriesAttribute(model, experiment))
        p.doubleProperties[attribute->key] = attribute->value;
    p.stringProperties["optime"] = optime;
    p.stringProperties["source"] = source;
    p.doubleProperties["wavelength"] = moxUi().generatedData.wavelength;
}

// The trace becomes the observable's measured data in the experiment's
// mixing-step domain, or in every step when it has none (each step then
// reads it from its own start time).
void assignTrace(int experiment, int observable, int traceId)
{
    // A negative result means that the experiment has no such domain, and the loop below covers
    // the steps one by one.
    const int domain = mox::mixstepDomain(theDocument().model, experiment);
    if (domain >= 0) {
        theSession().apply(session::SetMixstepDataRef{experiment, domain, observable, traceId, 0.0, true});
        return;
    }
    const int steps = static_cast<int>(experimentAt(experiment).mixsteps.size());
    for (int s = 0; s < steps; ++s)
        theSession().apply(session::SetMixstepDataRef{experiment, s, observable, traceId, 0.0, true});
}

// A project field of the spectral generation, written only when it changes.
void storeSpectralChoice(bool difference, int value)
{
    const auto& project = theDocument().project;
    // `difference` selects the field to compare and, passed on in the command, the field to write.
    // An equal value sends no command.
    if ((difference ? project.generateSpectralDifference : project.generateSpectralData) == value) return;
    theSession().apply(session::SetGenerateSpectralData{difference, value});
}

void setSpectraFolderLabel(int experiment, const std::string& text)
{
    // Set as a property: a path reaches the widget as it is, quotes included.
    const std::string name = fmt::format("SpectraFolder{}", experiment);
    // The widget may be missing when its panel is not built; the text is then simply not set.
    if (ZUI* label = findWidget(name)) label->putS("text", text.c_str());
    zMsgQueue("type=ZUIDirty toZUI=%s", zMsgQuoteValue(name).c_str());
}

// The wavelength of the first assigned trace that records one.
void takeWavelengthFromData(int experiment)
{
    const kinetics::System& model = theDocument().model;
    std::size_t refs = 0;
    // Steps may hold different numbers of references, so the largest count bounds the search:
    // steps with 2 and 3 references are searched up to 3.
    for (const kinetics::Mixstep& step : experimentAt(experiment).mixsteps) refs = std::max(refs, step.dataRefs.size());
    for (int l = 0; l < static_cast<int>(refs); ++l) {
        const std::shared_ptr<const kinetics::Trace> trace = model.getMeasuredTrace(experiment, l);
        if (!trace || trace->columnCount() == 0) continue;
        const auto& doubles = trace->properties().doubleProperties;
        const auto wavelength = doubles.find("wavelength");
        // A stored wavelength of zero counts as not recorded, and the search goes on.
        if (wavelength == doubles.end() || wavelength->second == 0.0) continue;
        moxUi().generatedData.wavelength = static_cast<float>(wavelength->second);
        // Only the panel's display needs refreshing, since the setting itself has just been
        // changed. If no trace qualifies, the earlier wavelength stays.
        if (ZUI* panel = findWidget(fmt::format("Mox_GenDataPanel{}", experiment))) panel->dirty();
        return;
    }
}

}  // namespace

// Generates traces for the selected experiment's whole series and returns the id of the collection
// that lists them, or -1 when nothing is selected. Queuing the refresh messages is left to the
// caller.
int generateConcentrationData()
{
    const int selected = selectedExperiment();
    if (selected < 0) return -1;
    const std::vector<int> series = kinetics::getSeriesExperimentIndices(theDocument().model, selected, false);
    // The selected experiment's time axis decides the spacing for the whole series.
    const bool logSpacing = experimentAt(selected).metadata.plotLogX.value_or(false);
    const GeneratedDataValues& values = moxUi().generatedData;
    // The point count applies only with a fixed step size; otherwise -1 tells the generator that
    // none was chosen.
    const int points = values.fixedStepsize == 1 ? values.points : -1;
    // Taken once, so that the traces and their collection carry the same text even if the run
    // takes a while.
    const std::string optime = generatedTime();

    // Starts at the largest int so that the first count replaces it. Counts of 200 and 150 end as
    // fewest 150 and most 200.
    int fewest = INT_MAX;
    int most = 0;
    std::vector<std::int32_t> ids;
    for (const int e : series) {
        std::vector<kinetics::Trace> traces = mox::generateFakeMeasuredDataModern(
            theDocument().model, theSession().simulationState(), e, points, values.sigma, values.deadTime,
            logSpacing ? 1 : 0, kNoiseKind, kDriftCycles, kDriftAmplitude);
        const int count = traces.empty() ? 0 : static_cast<int>(traces.front().columnCount());
        fewest = std::min(fewest, count);
        most = std::max(most, count);
        // One experiment has a single count, so it stands for both ends of the range; the
        // collection below passes the true extremes.
        const std::string source =
            mox::generatedDataSource(count, count, values.sigma, values.deadTime, values.wavelength);
        // Labelling has to come before the traces are moved into the session. The position in the
        // list is the observable's index.
        for (int l = 0; l < static_cast<int>(traces.size()); ++l)
            labelTrace(traces[static_cast<std::size_t>(l)], e, l, source, optime);

        if (traces.empty()) {
            // Marked as having data all the same: the panel offers to clear it.
            theSession().apply(session::SetMixstepDataRef{e, -1, -1, -1, 0.0, true});
            continue;
        }
        // The move empties `traces`, so the code below works with the returned ids alone. It
        // relies on them being in the order of the observables.
        const auto added = std::get<session::AddTracesResult>(theSession().apply(session::AddTraces{std::move(traces)}));
        ids.insert(ids.end(), added.ids.begin(), added.ids.end());
        for (int l = 0; l < static_cast<int>(added.ids.size()); ++l)
            assignTrace(e, l, added.ids[static_cast<std::size_t>(l)]);
    }
    // Without this the INT_MAX starting value would show up in the source text.
    if (series.empty()) fewest = 0;

    kinetics::TraceCollectionInfo collection;
    collection.name = experimentAt(selected).metadata.description.value_or("") + " (generated)";
    collection.traceIds = ids;
    collection.stringMetadata["optime"] = optime;
    collection.stringMetadata["source"] =
        mox::generatedDataSource(fewest, most, values.sigma, values.deadTime, values.wavelength);
    collection.intMetadata["concSeries"] = series.size() > 1 ? 1 : 0;
    collection.doubleMetadata["wavelength"] = values.wavelength;
    const int id =
        std::get<session::AddTraceCollectionResult>(theSession().apply(session::AddTraceCollection{collection})).id;
    // Runs once after the last assignment, not once per experiment.
    resetDatafit(1);
    return id;
}

// Covers the selected experiment alone, not its series, and leaves the generation itself to the
// session command.
void generateSpectralData()
{
    const int selected = selectedExperiment();
    if (selected < 0) return;
    const kinetics::SimulationState& state = theSession().simulationState();
    double start = 0.0;
    double end = 0.0;
    // The simulation state can hold fewer experiments than the model. Without a simulated trace
    // both times stay 0.
    if (selected < static_cast<int>(state.experiments.size())) {
        const kinetics::Trace& simulated = state.experiments[static_cast<std::size_t>(selected)].observables;
        if (simulated.columnCount() > 0) {
            start = simulated.getTime(0);
            end = simulated.getTime(simulated.columnCount() - 1);
        }
    }
    const auto& project = theDocument().project;
    session::GenerateCompositeSpectra command;
    command.experiment = selected;
    const GeneratedDataValues& values = moxUi().generatedData;
    // The dead time delays the start and leaves the end: a simulation from 0 to 1 with a dead time
    // of 0.1 gives 0.1 to 1.
    command.startTime = start + values.deadTime;
    command.endTime = end;
    command.timeCount = values.points;
    command.noiseSigma = values.sigma;
    // Read from the project, so the caller must have stored the choice before it gets here.
    command.subtractReference = project.generateSpectralDifference != 0;
    command.referenceIsLast = kReferenceIsLast;
    command.gaussFolder = project.spectraFolder;
    command.svdCutoff = kSvdCutoff;
    theSession().apply(std::move(command));
}

// Clears the data and nothing more; resetting the fit and refreshing the views is the caller's
// part.
void clearDataForExperiment(int experiment) { theSession().apply(session::ClearExperimentData{experiment}); }

void handleMox_GenerateDataPanel(ZHashTable* msg)
{
    const bool show = msg->getI("show", 0) != 0;
    // The choice goes into the view options as well as to the widget, so it is kept apart from the
    // one panel that is changed below.
    changeViewOptions([show](xcore::ViewOptions& view) { view.Mox_GenerateDataPanel = show ? 1 : 0; });
    const int selected = selectedExperiment();
    if (selected >= 0) {
        if (ZUI* panel = findWidget(fmt::format("Mox_GenDataPanel{}", selected))) panel->putI("hidden", show ? 0 : 1);
        // On opening, the wavelength is taken over from data the experiment already has.
        if (show) takeWavelengthFromData(selected);
    }
    // Showing or hiding the panel changes the space it needs.
    ZUI::layoutRequest();
}

void handleMox_genDataFixedStepsize(ZHashTable* msg)
{
    int& fixedStepsize = moxUi().generatedData.fixedStepsize;
    // A missing value keeps the present setting. Other non-zero numbers become 1, because
    // generateConcentrationData compares with exactly 1.
    fixedStepsize = msg->getI("val", fixedStepsize) != 0 ? 1 : 0;
}

void handleMox_GenerateData(ZHashTable*)
{
    const int selected = selectedExperiment();
    if (selected < 0) return;
    ZUI* spectral = findWidget(fmt::format("SpectralData{}", selected));
    // A missing check box counts as not selected, which leads to the concentration path.
    const bool spectra = spectral && spectral->getI("selected", 0) != 0;
    // Kept with the project, so that the rebuild below shows the choice made.
    storeSpectralChoice(false, spectra ? 1 : 0);
    if (spectra) {
        ZUI* difference = findWidget(fmt::format("SpectralDifference{}", selected));
        // Has to be stored before the call below, which reads this field back from the project.
        storeSpectralChoice(true, difference && difference->getI("selected", 0) != 0 ? 1 : 0);
        generateSpectralData();
    } else {
        generateConcentrationData();
    }
    queueRefresh();
}

void handleMox_AddSimulationDataForExperiment(ZHashTable*)
{
    if (selectedExperiment() < 0) return;
    const int generated = generateConcentrationData();
    const kinetics::TraceRepository& repository = theDocument().repository;
    // Looked up by the id just returned; if there is no such collection, the id list stays empty.
    const kinetics::TraceCollectionInfo* made = repository.getCollection(generated);
    // Copied, because adding a collection below may change the repository that `made` points into.
    const std::vector<std::int32_t> ids = made ? made->traceIds : std::vector<std::int32_t>{};

    // Created on first use only. Later runs append to it, so it gathers the traces of several
    // experiments beside their own collections.
    if (!repository.containsCollection(kCombinedCollection)) {
        kinetics::TraceCollectionInfo combined;
        combined.id = kCombinedCollection;
        combined.name = kCombinedName;
        combined.stringMetadata["optime"] = generatedTime();
        combined.stringMetadata["source"] = kCombinedName;
        combined.doubleMetadata["wavelength"] = moxUi().generatedData.wavelength;
        combined.intMetadata["exportDataLines"] = 1;
        combined.intMetadata["plot"] = 1;
        theSession().apply(session::AddTraceCollection{combined});
    }
    theSession().apply(session::AppendCollectionTraces{kCombinedCollection, ids});
    resetDatafit(1);
    queueRefresh();
}

void handleMox_ClearData(ZHashTable*)
{
    const int selected = selectedExperiment();
    if (selected < 0) return;
    clearDataForExperiment(selected);
    // Comes after the data are gone, so that the fit is set up without them.
    resetDatafit(1);
    changeViewOptions([](xcore::ViewOptions& view) { view.Mox_GenerateDataPanel = 0; });
    zMsgQueue("type=Mox_ExpViewRebuild");
    zMsgQueue("type=Mox_ModelDirty exp=%d", selected);
    panelHooks().updateDataRepositoryItemText();
}

void handleMox_SpectraFolder(ZHashTable*)
{
    if (selectedExperiment() < 0) return;
    const std::string& folder = theDocument().project.spectraFolder;
    // The choice comes back as a Mox_SetSpectraFolder message with the path under "filespec".
    zuiChooseFile("Choose Spectra Folder", folder.empty() ? "." : folder.c_str(), 1, "type=Mox_SetSpectraFolder",
                  nullptr);
}

void handleMox_SetSpectraFolder(ZHashTable* msg)
{
    const int selected = selectedExperiment();
    if (selected < 0) return;
    const std::string path = msg->getS("filespec", "");
    // An empty or missing path changes neither the project nor the label.
    if (path.empty() || !zWildcardFileExists(path.c_str())) {
        trace("Mox_SetSpectraFolder: no such folder: %s\n", path.c_str());
        return;
    }
    // The same command stores the titration profile folder under 1; 0 is the spectra folder.
    theSession().apply(session::SetProjectFolder{0, path});
    setSpectraFolderLabel(selected, getTail(path.c_str(), kSpectraFolderTail, true));
}

void handleMox_ClearSpectra(ZHashTable*)
{
    const int selected = selectedExperiment();
    if (selected < 0) return;
    theSession().apply(session::SetProjectFolder{0, std::string()});
    const kinetics::Experiment& e = experimentAt(selected);
    const bool knownSpectraShown = e.metadata.plotTransformedObservablesState.value_or(0) == 3;
    // This and the plot state are read before the spectra are cleared, since the steps below need
    // to know how things stood until then.
    const int amplitudes = panelHooks().experimentAmplitudesCollection(selected);

    theSession().apply(session::ClearExperimentSpectra{selected});
    // The plot was scaled to the known spectra, so its ranges have to be worked out again once
    // they are gone.
    if (knownSpectraShown) updateAutoScaleValues(selected, true, true, true);
    setSpectraFolderLabel(selected, "Choose Folder for Gaussian Definitions");
    zMsgQueue("type=Mox_ExpViewRebuild");
    // The SVD observables were built with the known spectra just forgotten.
    if (amplitudes >= 0) panelHooks().updateSystemParameterizationForSVDAndSpectra(amplitudes, selected);
    panelHooks().updateDataRepositoryItemText();
}

void handleMox_ExportSimulation(ZHashTable*)
{
    const int selected = selectedExperiment();
    if (selected < 0) return;
    // In plot state 3 the view shows known spectra rather than a simulation, so the user is sent
    // to the Data Repository instead.
    if (experimentAt(selected).metadata.plotTransformedObservablesState.value_or(0) == 3) {
        zuiMessageBox("Export Known Spectra",
                      "To export known spectra, select and export the corresponding data in the Data Repository.");
    } else if (mox::pythonEnsureAvailable()) {
        // With Python available the general export dialog opens; without it the branch below goes
        // straight to choosing a file.
        zMsgQueue("type=Mox_ExportDialog dlgName=exportDialog expType=exportSim exportHandler=Mox_ExportSim "
                  "dlgTitle='Export Simulation' pathKey=Mox_outputSimPath fileSuf=-sim");
    } else {
        zMsgQueue("type=Mox_ExportSimChooseFile");
    }
}

namespace {

// The names must match the strings sent by the panels, and by the folder chooser above for
// Mox_SetSpectraFolder.
const ZMsgRegister registerDataGeneration{
    {"Mox_GenerateDataPanel", handleMox_GenerateDataPanel},
    {"Mox_genDataFixedStepsize", handleMox_genDataFixedStepsize},
    {"Mox_GenerateData", handleMox_GenerateData},
    {"Mox_AddSimulationDataForExperiment", handleMox_AddSimulationDataForExperiment},
    {"Mox_ClearData", handleMox_ClearData},
    {"Mox_SpectraFolder", handleMox_SpectraFolder},
    {"Mox_SetSpectraFolder", handleMox_SetSpectraFolder},
    {"Mox_ClearSpectra", handleMox_ClearSpectra},
    {"Mox_ExportSimulation", handleMox_ExportSimulation},
};

}  // namespace
