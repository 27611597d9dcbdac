/*
 * Puts traces, collections and spectra of the data repository onto an experiment's observables. A
 * drop on a widget becomes a Mox_AssignData message; its handler resolves the request to a checked
 * DataRecord, assignRecord picks the route from the record's kind and flags, and the route changes
 * the document through session commands. A plain collection gives one trace to each series member,
 * which may resize the series, and can lead to an offer to copy the recorded series values.
 * Resizing can shift experiment indices, so experiments are followed by id across it.
 */
#include "plug_pellan/_mox/ui/repository/data_assignment.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "kinetics/model/experiment_queries.h"
#include "kinetics/model/series.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/strings/tbutil.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/model/repository_captions.h"
#include "plug_pellan/_mox/model/series_member_names.h"
#include "plug_pellan/_mox/panels/experiments/experiment_selection.h"
#include "plug_pellan/_mox/panels/model/value_units.h"
#include "plug_pellan/_mox/panels/repository/series_drop_note.h"
#include "plug_pellan/_mox/panels/repository/svd_amplitude_holders.h"
#include "plug_pellan/_mox/ui/experiments/drop_note.h"
#include "plug_pellan/_mox/ui/experiments/series_edits.h"
#include "plug_pellan/_mox/ui/fit/model_fit_commands.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/plots/experiment_autoscale.h"
#include "plug_pellan/_mox/ui/plots/legend_drop_target.h"
#include "plug_pellan/_mox/ui/repository/data_list.h"
#include "trace_log/trace_log.h"

namespace {

namespace session = mox::session;

constexpr const char* kAssignErrorTitle = "Data Assignment Error";

// Fetched anew on each call, so the functions below see the document as the last session command
// left it.
const kinetics::System& model() { return theDocument().model; }

// A highlighted box with its OK button only.
void showError(const char* title, const char* text) { zuiMessageBox(title, text, 1, nullptr, nullptr, nullptr, ""); }
const kinetics::TraceRepository& repository() { return theDocument().repository; }

// What a request names: a list entry's record or a repository id, checked to exist.
struct DataRecord {
    // One of the kData tags of the list. It decides which repository lookup id belongs to; -1
    // means no record.
    int tag = -1;
    int id = -1;
};

// Looks among the plain collections first, then the spectral ones. Null means the id names
// neither, which the record lookups below also use as their test that a collection exists.
const std::unordered_map<std::string, std::int64_t>* collectionInts(int id)
{
    if (const auto* plain = repository().getCollection(id)) return &plain->intMetadata;
    if (const auto* spectral = repository().getSpectralCollection(id)) return &spectral->intMetadata;
    return nullptr;
}

// A missing collection and a missing key both read as 0, so a flag that was not recorded counts as
// not set.
std::int64_t collectionInt(int id, const char* key)
{
    const auto* ints = collectionInts(id);
    if (!ints) return 0;
    const auto it = ints->find(key);
    return it == ints->end() ? 0 : it->second;
}

// As with collectionInt, a property the trace does not have reads as 0.
std::int64_t traceInt(const kinetics::Trace& t, const char* key)
{
    const auto& ints = t.properties().intProperties;
    const auto it = ints.find(key);
    return it == ints.end() ? 0 : it->second;
}

// A plain non-negative decimal that fits an int; nullopt for anything else.
std::optional<int> parseId(const char* text)
{
    const std::optional<std::uint64_t> value = parsePlainDecimal(text);
    // Tested before the narrowing cast. With a 32-bit int, 2147483647 is accepted, while
    // 2147483648 gives nullopt instead of turning into a negative id.
    if (!value || *value > INT_MAX) return std::nullopt;
    return static_cast<int>(*value);
}

// A list row can outlast the record it was built for, so each kind is looked up in the repository
// again. A row of another kind ends in the log as well, without a box.
std::optional<DataRecord> recordOfEntry(const ListItem* entry)
{
    const int id = dataEntryRepositoryId(entry);
    switch (entry->tag) {
    case kDataTrace:
        if (repository().contains(id)) return DataRecord{kDataTrace, id};
        trace("WARNING: attempt to assign a NULL trace to measured data\n");
        return std::nullopt;
    case kDataCollection:
        if (collectionInts(id)) return DataRecord{kDataCollection, id};
        break;
    case kDataSpectralMatrix:
        if (repository().getSpectralMatrix(id)) return DataRecord{kDataSpectralMatrix, id};
        break;
    default: break;
    }
    trace("Mox_AssignData: the record of list entry %d is gone\n", entry->itemId);
    return std::nullopt;
}

std::optional<DataRecord> recordOfRepositoryId(const char* text)
{
    const std::optional<int> id = parseId(text);
    // Collections are tried before traces, so an id that named both would be taken as the
    // collection. A spectral matrix is not looked up here; it can be requested only through its
    // list row.
    if (id && collectionInts(*id)) return DataRecord{kDataCollection, *id};
    if (id && repository().contains(*id)) return DataRecord{kDataTrace, *id};
    trace("Mox_AssignData: dataId=%s names no trace or collection\n", text);
    return std::nullopt;
}

int observableCount(int experiment)
{
    return kinetics::observablesCount(experimentAt(experiment), static_cast<int>(model().species.size()));
}

// The series is edited through its master; a member names the same series.
int masterIndex(int experiment)
{
    // A negative masterId means the experiment has no other master, so it stands for itself. The
    // same fallback applies when the master's id is not found in the model.
    const int masterId = experimentAt(experiment).masterId;
    if (masterId < 0) return experiment;
    return kinetics::findExperimentIndex(model(), masterId).value_or(experiment);
}

// The observable's reference in the experiment's mixing-step domain, or in every step (each
// then reads the trace from its own start) when it has none.
void setDataRef(int experiment, int observable, int traceId, double timeOrigin)
{
    const int domain = mox::mixstepDomain(model(), experiment);
    if (domain >= 0) {
        theSession().apply(session::SetMixstepDataRef{experiment, domain, observable, traceId, timeOrigin, false});
        return;
    }
    // Without a domain and with three mixing steps, the same trace and time origin are written to
    // steps 0, 1 and 2.
    const int steps = static_cast<int>(experimentAt(experiment).mixsteps.size());
    for (int s = 0; s < steps; ++s)
        theSession().apply(session::SetMixstepDataRef{experiment, s, observable, traceId, timeOrigin, false});
}

// The trace as the user dropped it: the file's row of the list when the file holds only
// this trace, else the trace's own name.
std::string traceLabel(int traceId)
{
    for (const int id : repository().getCollectionsForTrace(traceId)) {
        const kinetics::TraceCollectionInfo* c = repository().getCollection(id);
        // A file with several traces would give all of them the same label, so only a collection
        // of exactly one trace lends its row text.
        if (!c || c->traceIds.size() != 1) continue;
        const std::string source = mox::getSourceForData(model(), repository(), id);
        if (!source.empty()) return source;
    }
    const kinetics::Trace* t = repository().get(traceId);
    if (!t) return "a trace";
    const auto& names = t->properties().stringProperties;
    const auto name = names.find("name");
    return name != names.end() && !name->second.empty() ? name->second : "a trace";
}

// The trace the observable reads in the step the experiment shows; -1 when none.
int assignedTrace(int experiment, int observable)
{
    const kinetics::Experiment& e = experimentAt(experiment);
    const int domain = mox::mixstepDomain(model(), experiment);
    // Without a domain, setDataRef writes the same reference to each step, so step 0 can speak for
    // all of them.
    const std::size_t step = domain >= 0 ? static_cast<std::size_t>(domain) : 0;
    // An experiment without mixing steps ends here, before the index is used.
    if (step >= e.mixsteps.size()) return -1;
    const auto& refs = e.mixsteps[step].dataRefs;
    return observable >= 0 && observable < static_cast<int>(refs.size())
               ? refs[static_cast<std::size_t>(observable)].traceId
               : -1;
}

// The members' values in the panels' font; empty when one has none.
std::vector<mox::SeriesMemberValue> memberValues(const std::vector<int>& members)
{
    std::vector<mox::SeriesMemberValue> values;
    for (const int member : members) {
        const auto value = mox::seriesMemberValue(model(), member, mox::panels::kConcentrationUnit);
        // One member without a value empties the whole list, so the note does not show a partial
        // list in which values could no longer be matched to members.
        if (!value) return {};
        values.push_back(*value);
    }
    return values;
}

// Says what the drop assigned under the experiment's observables (and in the log); a single
// trace is named, with the one it replaced there.
void noteDrop(int experiment, mox::panels::SeriesDrop drop, int traceId, int previous)
{
    // A drop of several traces passes -1 and stays unnamed.
    if (traceId >= 0) {
        drop.traceName = traceLabel(traceId);
        // Dropping the trace that is already there replaces nothing, and a former trace that has
        // left the repository has no name to show.
        if (previous >= 0 && previous != traceId && repository().get(previous))
            drop.replacedName = traceLabel(previous);
    }
    const std::string text = mox::panels::seriesDropText(drop);
    trace("Mox_AssignData: %s\n", text.c_str());
    setDropNote(experiment, text);
}

// One trace went to one experiment (of a series or alone), in place of `previous`.
void noteSingleTrace(int experiment, int traceId, int previous)
{
    // A single trace does not change the size of the series, so the counts before and after are
    // equal. The note also needs the position of the experiment in the series, counted from 0.
    const std::vector<int> series = kinetics::getSeriesExperimentIndices(model(), experiment, false);
    mox::panels::SeriesDrop drop;
    drop.traces = 1;
    drop.membersBefore = static_cast<int>(series.size());
    drop.members = drop.membersBefore;
    for (std::size_t k = 0; k < series.size(); ++k)
        if (series[k] == experiment) drop.member = static_cast<int>(k);
    drop.values = memberValues({experiment});
    noteDrop(experiment, drop, traceId, previous);
}

const char* seriesTypeName(int type)
{
    // Indexed by the seriesType number, 0 to 3. The names are built into sentences with an s
    // added, as in "voltages", so a new entry has to allow that.
    static constexpr const char* kNames[] = {"reagent concentration", "voltage", "temperature",
                                             "solvent concentration"};
    return type >= 0 && type < 4 ? kNames[type] : "series value";
}

// The series value the import recorded with a trace, as text; "bogus" when none.
std::string concentrationText(const kinetics::Trace& t)
{
    const kinetics::TraceProperties& p = t.properties();
    // Stored text comes before the stored number, so a value keeps the form in which it was
    // recorded.
    if (const auto it = p.stringProperties.find("concentration"); it != p.stringProperties.end()) return it->second;
    // 17 significant digits bring a double back exactly when it is read again; 0.1 is written as
    // 0.10000000000000001.
    if (const auto it = p.doubleProperties.find("concentration"); it != p.doubleProperties.end())
        return fmt::format("{:.17g}", it->second);
    // Not a number on purpose: the callers test the text with isNumericValue and so notice that
    // the trace carries no value.
    return "bogus";
}

// Always returns false, so a caller can log, show the box and leave in one statement.
bool refuseCount(int traces, int members)
{
    trace("ERROR: attempt to assign a tracecollection with %d traces to a series with count %d\n", traces, members);
    showError(kAssignErrorTitle,
              "You are assigning multiple data traces, but this experiment is not a series experiment.  Before "
              "assigning this data, you must define this experiment as a series by adding another "
              "concentration, voltage, or temperature value so that the series type is known before data is "
              "assigned.");
    return false;
}

// Brings the master's series to `traces` experiments; false, with nothing changed, when the
// project cannot hold them. The members that remain keep their data on the other observables
// and their series values, added members hold no data there, and a box names the removed ones
// that held any. `observable` takes the new traces.
bool resizeSeries(int& master, int traces, int observable)
{
    const int members = kinetics::countSeriesExperiments(model(), master, true);
    // Asked before anything is touched, since the steps below delete and create experiments one
    // after another and have no way back.
    if (!theSession().refusalForSeriesSize(master, traces).empty()) {
        trace("ERROR: a series of %d experiments would take the project past its limits\n", traces);
        return false;
    }
    const kinetics::Experiment& e = experimentAt(master);
    // Copied out now, because the reference e must not be read once the commands below have
    // changed the experiments.
    const int id = e.id;
    const int mixstep = e.seriesMixstep;
    const int reagent = e.seriesReagent;
    const int type = e.metadata.seriesType.value_or(0);
    int count = members;
    // The assigned observable's old references are replaced, so they are neither kept nor
    // reported.
    std::vector<SeriesMemberData> data = seriesData(master);
    // Sets the saved reference to -1 in each step of each member. The bounds test covers steps
    // that have fewer references than the observable's index.
    for (SeriesMemberData& member : data)
        for (std::vector<kinetics::MixstepDataRef>& refs : member.steps)
            if (observable < static_cast<int>(refs.size())) refs[static_cast<std::size_t>(observable)].traceId = -1;
    const SeriesValues values = seriesValues(master);
    if (traces < members) {
        // Shrinking takes the series down to its master and builds it up again. Going from 5
        // members to 3 deletes the series, sets count to 1 and then creates with 3 - 1 + 1 = 3.
        theSession().apply(session::DeleteSeriesExperiments{master});
        // Members placed before the master move it when they go.
        master = kinetics::findExperimentIndex(model(), id).value_or(master);
        count = 1;
    }
    // Created with the series' own type: adding members one by one would make any series a
    // concentration series.
    if (traces > count) theSession().apply(session::CreateSeries{master, traces - count + 1, reagent, mixstep, type});
    // Runs after the series has its final size and master its current index; data and values were
    // both taken before the first change.
    restoreSeriesData(master, data);
    restoreSeriesValues(master, values);
    resetDatafit(1);
    return true;
}

void offerSeriesValues(int master, int collectionId, int type)
{
    const char* name = seriesTypeName(type);
    const std::string title = fmt::format("Assign {}s?", name);
    const std::string text = fmt::format(
        "The assigned data contains {0} information which is viewable in the Data Repository when 'List Individual "
        "Traces' is selected.\n\nSome of the {0}s in your experiments do not match the values specified in the "
        "data.  Would you like to assign {0} values from the data to the experiment?\n\n",
        name);
    // Names the experiment by id rather than index, because the project can change while the box
    // waits for an answer. The handler turns the id back into an index.
    const std::string yes =
        fmt::format("type=Mox_AssignConcFromData expId={} dataId={}", experimentAt(master).id, collectionId);
    zuiMessageBox(title.c_str(), text.c_str(), 1, yes.c_str(), nullptr, "Yes", "No");
}

// Measured traces lie in the mixing steps, and a new experiment has none until one is
// added: false, with a box, when there is nowhere to put them.
bool hasMixstepsForData(int experiment)
{
    if (!experimentAt(experiment).mixsteps.empty()) return true;
    trace("ERROR: attempt to assign data to an experiment without mixing steps\n");
    showError(kAssignErrorTitle,
              "This experiment has no mixing step to hold the data.  Add one with New Mix, then assign the data "
              "again.");
    return false;
}

bool assignTrace(int traceId, int experiment, int observable)
{
    const kinetics::Trace* t = repository().get(traceId);
    if (!t) {
        trace("WARNING: attempt to assign a NULL trace to measured data\n");
        return false;
    }
    // A trace over time becomes measured data in the mixing steps. One over wavelength is a
    // spectrum, which is set on the observable itself and so needs no mixing step.
    if (traceInt(*t, "vsWavelength") == 0) {
        if (!hasMixstepsForData(experiment)) return false;
        // Read before setDataRef overwrites it, so the note can name the trace that was replaced.
        const int previous = assignedTrace(experiment, observable);
        setDataRef(experiment, observable, traceId, 0.0);
        noteSingleTrace(experiment, traceId, previous);
        return true;
    }
    theSession().apply(session::SetObservableSpectraId{experiment, observable, traceId});
    postAssignSpectra(experiment);
    return true;
}

constexpr const char* kNotSpectraMatrix =
    "Only 3D spectra (absorbances for every time and wavelength) can be fitted by an experiment as a whole; this "
    "entry holds no such matrix.";

bool assignSpectralMatrix(int matrixId, int experiment)
{
    const spectra::SpectralMatrix* m = repository().getSpectralMatrix(matrixId);
    // Both directions need at least two points: a matrix with one time and 300 wavelengths is a
    // single spectrum and is refused, as is an id that is no longer in the repository.
    if (!m || m->timeCount < 2 || m->wavelengthCount < 2) {
        trace("ERROR: spectral matrix %d is no time-by-wavelength matrix; not assigned\n", matrixId);
        showError(kAssignErrorTitle, kNotSpectraMatrix);
        return false;
    }
    theSession().apply(session::SetExperimentSpectralData{experiment, matrixId});
    // The log says where the spectra went, for a drop whose only sign on screen is a caption.
    trace("Mox_AssignData: spectral matrix %d is now the measured spectra of experiment %d\n", matrixId, experiment);
    return true;
}

// The imported spectra give the experiment their matrix; an SVD basis gives it its amplitudes.
bool assignSpectralCollection(int collectionId, int experiment)
{
    // The caller has already found this collection, so the pointer is used without a test. Another
    // caller has to check that first.
    const spectra::SpectralCollection* c = repository().getSpectralCollection(collectionId);
    const auto amplitudes = c->intMetadata.find("idU");
    // Both the flag and the amplitude id have to be present. A collection with only one of them is
    // treated as ordinary spectra further down.
    if (c->intMetadata.count("spectralBasisSVD") != 0 && amplitudes != c->intMetadata.end()) {
        // The id is stored as a 64-bit number, so its range is checked before the cast to int.
        if (amplitudes->second >= 0 && amplitudes->second <= INT_MAX &&
            repository().getCollection(static_cast<int>(amplitudes->second)))
            return assignSVDDataToExperimentObservables(static_cast<int>(amplitudes->second), experiment);
        trace("ERROR: the SVD amplitudes of spectral collection %d are gone; not assigned\n", collectionId);
        showError(kAssignErrorTitle, "The SVD amplitudes of these spectra are no longer in the Data Repository.");
        return false;
    }
    // The experiment takes a single matrix id, so a collection with none or with two gives no
    // clear choice and is refused.
    if (c->matrixIds.size() != 1) {
        trace("ERROR: spectral collection %d holds %zu matrices; not assigned\n", collectionId, c->matrixIds.size());
        showError(kAssignErrorTitle, kNotSpectraMatrix);
        return false;
    }
    return assignSpectralMatrix(c->matrixIds.front(), experiment);
}

bool assignRecord(const DataRecord& data, int experiment, int observable)
{
    if (data.tag == kDataTrace) return assignTrace(data.id, experiment, observable);
    // The flags are tested in this order: spectra over wavelength, then SVD amplitudes, and what
    // is left goes to the series, one trace per member. Of these three only the last uses the
    // observable index.
    if (data.tag == kDataCollection && repository().getCollection(data.id)) {
        if (collectionInt(data.id, "vsWavelength") != 0)
            return assignSpectralDataToExperimentObservables(data.id, experiment);
        if (collectionInt(data.id, "spectralAmplitudesSVD") != 0)
            return assignSVDDataToExperimentObservables(data.id, experiment);
        return assignDataToExperimentObservableSeries(data.id, experiment, observable, 0.0);
    }
    if (data.tag == kDataCollection && repository().getSpectralCollection(data.id))
        return assignSpectralCollection(data.id, experiment);
    if (data.tag == kDataSpectralMatrix) return assignSpectralMatrix(data.id, experiment);
    trace("Error: attempt to assign invalid datatype to experiment measured data\n");
    showError(kAssignErrorTitle, "This entry of the Data Repository cannot be assigned to an experiment.");
    return false;
}

// Data that belong to the experiment as a whole: spectra and SVD amplitudes, which
// make their own observables or none.
bool experimentWide(const DataRecord& data)
{
    // Has to agree with the branches of assignRecord that ignore the observable index. The message
    // handler lets such data through with an index past the last observable, so a route added
    // there may need adding here.
    if (data.tag == kDataSpectralMatrix) return true;
    if (data.tag != kDataCollection) return false;
    if (repository().getSpectralCollection(data.id)) return true;
    return collectionInt(data.id, "vsWavelength") != 0 || collectionInt(data.id, "spectralAmplitudesSVD") != 0;
}

// The record a request names; nullopt when it names none ("none" is set when it names nothing
// on purpose, which only refreshes the list's texts).
std::optional<DataRecord> requestedRecord(ZHashTable* msg, bool& none)
{
    none = false;
    // A dataId is used before a list row, and a row before the selection. A source that is named
    // but cannot be found ends the search; the next one is not tried, since that would assign
    // something the sender did not ask for.
    if (msg->has("dataId")) return recordOfRepositoryId(msg->getS("dataId", ""));
    const char* handle = msg->getS("listitem", "0");
    // A listitem of "0" counts as no row given, the same as a missing key.
    if (std::strcmp(handle, "0") != 0) {
        ListItem* entry = dataListEntryOfHandle(handle);
        if (!entry) {
            trace("Mox_AssignData: listitem=%s names no entry of the list\n", handle);
            return std::nullopt;
        }
        return recordOfEntry(entry);
    }
    ListItem* selected = nullptr;
    if (msg->getI("assignSelected", 0) != 0) getRepoSelection(&selected, nullptr, nullptr);
    if (selected) return recordOfEntry(selected);
    none = true;
    return std::nullopt;
}

void failedCopy()
{
    showError("Operation Failed",
              "The attempt to assign series concentrations from the data to the experiment failed.");
}

}  // namespace

int experimentAmplitudesCollection(int experiment)
{
    if (!validExperiment(experiment)) return -1;
    const kinetics::ExperimentMetadata& md = experimentAt(experiment).metadata;
    // The amplitudes are found in two hops: the experiment's spectraSVD names a spectral
    // collection, and that collection's idU names the amplitudes. A missing link, an id out of int
    // range or a collection that is gone gives -1.
    if (!md.amplitudesSVD.value_or(false)) return -1;
    // The basis spectra name the amplitude collection they were decomposed with.
    const auto basis = md.intValues.find("spectraSVD");
    if (basis == md.intValues.end() || basis->second < 0 || basis->second > INT_MAX) return -1;
    const auto* spectra = repository().getSpectralCollection(static_cast<int>(basis->second));
    if (!spectra) return -1;
    const auto amplitudes = spectra->intMetadata.find("idU");
    if (amplitudes == spectra->intMetadata.end() || amplitudes->second < 0 || amplitudes->second > INT_MAX) return -1;
    const int id = static_cast<int>(amplitudes->second);
    return repository().getCollection(id) ? id : -1;
}

// Gives the collection's traces to the series members in order, trace i to member i, after
// bringing the series to the number of traces if it differs. The checks come first, so a refusal
// leaves the document as it was. A lone trace dropped on a series is the exception and goes to one
// member only.
bool assignDataToExperimentObservableSeries(int collectionId, int experiment, int observable, double timeOrigin)
{
    const kinetics::TraceCollectionInfo* collection = repository().getCollection(collectionId);
    if (!collection) {
        trace("ERROR: assignDataToExperimentObservableSeries called with invalid collection ID %d\n", collectionId);
        return false;
    }
    if (!validExperiment(experiment)) return false;
    if (observable < 0 || observable >= observableCount(experiment)) {
        trace("ERROR: attempt to assign data to an undefined observable\n");
        showError("Undefined Observable", "Please define the observable before attempting to map data to it.");
        return false;
    }
    if (!hasMixstepsForData(experiment)) return false;
    // A copy, so the list stays fixed while the commands below change the document.
    const std::vector<int> traceIds = collection->traceIds;
    const int traces = static_cast<int>(traceIds.size());
    // The size of the series is judged from its master, even when the drop was made on another
    // member.
    int master = masterIndex(experiment);
    const int members = static_cast<int>(kinetics::getSeriesExperimentIndices(model(), master, false).size());
    if (traces < 1) return refuseCount(traces, members);
    // One trace is one member's data: it goes to the experiment it was dropped on, and
    // the series keeps its members.
    if (traces == 1 && members > 1) {
        // Checked before the reference is written, so a trace that is gone does not displace the
        // one the observable reads now.
        if (!repository().get(traceIds.front())) {
            trace("WARNING: assigning a NULL trace to measured data\n");
            return false;
        }
        const int previous = assignedTrace(experiment, observable);
        setDataRef(experiment, observable, traceIds.front(), timeOrigin);
        noteSingleTrace(experiment, traceIds.front(), previous);
        return true;
    }

    const kinetics::Experiment& e = experimentAt(master);
    // Taken as a copy because it is still needed after resizeSeries, when e may no longer be read.
    const std::optional<std::int32_t> seriesType = e.metadata.seriesType;
    // Without a series type there is nothing to build new members from, so only a matching count
    // goes on, such as one trace for one experiment.
    if (!seriesType && traces != members) return refuseCount(traces, members);
    if (seriesType && traces != members) {
        // These kinds of experiment are not resized to fit the data; they accept only a collection
        // whose count already matches.
        if (*seriesType == -1 || e.metadata.isEquilibrium || e.metadata.isPulseChase)
            return refuseCount(traces, members);
        // A domain of -1 shows every step, the series' step among them.
        if (e.mixstepDomain >= 0 && e.seriesMixstep != e.mixstepDomain) {
            trace("ERROR: attempt to assign a tracecollection with %d traces to a series with count %d defined on a "
                  "different mixstep.\n",
                  traces, members);
            showError(kAssignErrorTitle,
                      "The data you are assigning has a different number of traces than the series you've defined "
                      "on a different mixing step.  Remove the existing series, or assign data that matches the "
                      "count of that series.");
            return false;
        }
        // Passes master by reference: its index can change when members placed before it are
        // deleted.
        if (!resizeSeries(master, traces, observable)) return false;
    }
    const int type = seriesType.value_or(0);

    // Read again, because resizing may have replaced the members and their indices.
    const std::vector<int> series = kinetics::getSeriesExperimentIndices(model(), master, false);
    // The loop below uses one index for both lists, so the counts have to be equal before the
    // first reference is written.
    if (static_cast<int>(series.size()) != traces) {
        trace("ERROR: the series of experiment %d has %zu experiments for %d traces; nothing assigned\n", master,
              series.size(), traces);
        showError(kAssignErrorTitle, "The series could not be brought to the number of traces you are assigning.");
        return false;
    }
    // A one-trace file on an experiment alone replaces what the observable read.
    const int previous = traces == 1 ? assignedTrace(series.front(), observable) : -1;
    bool mismatch = false;
    bool allNumbers = true;
    for (int i = 0; i < traces; ++i) {
        const int member = series[static_cast<std::size_t>(i)];
        const int traceId = traceIds[static_cast<std::size_t>(i)];
        const kinetics::Trace* t = repository().get(traceId);
        // A reference to no trace would only dangle: the member keeps what it has.
        if (!t) {
            trace("WARNING: assigning a NULL trace to measured data\n");
            continue;
        }
        const std::string text = concentrationText(*t);
        double value = 0.0;
        if (isNumericValue(text.c_str(), &value)) {
            const auto parameter = kinetics::primarySeriesParameter(model(), member);
            // With no series parameter, -1 stands in for the shown value, so a recorded 5 counts
            // as a mismatch.
            const double shown = parameter ? parameter->value : -1.0;
            // Small rounding differences are ignored: 10 against 10.000001 agrees, 10 against
            // 10.0001 does not.
            if (std::fabs(value - shown) >= 1e-5) {
                std::printf("For series member %d, the data indicates series value %g (%s) but the exp shows %g\n", i,
                            value, text.c_str(), shown);
                mismatch = true;
            }
        } else {
            // One trace without a number is enough to drop the offer below, since
            // handleMox_AssignConcFromData would refuse the whole copy because of it.
            allNumbers = false;
        }
        setDataRef(member, observable, traceId, timeOrigin);
    }
    mox::panels::SeriesDrop drop;
    drop.traces = traces;
    drop.membersBefore = members;
    drop.members = static_cast<int>(series.size());
    drop.values = memberValues(series);
    noteDrop(master, drop, traces == 1 ? traceIds.front() : -1, previous);
    // The offer needs several traces, a number with each trace found, and at least one number that
    // differs from the experiment's.
    if (traces > 1 && mismatch && allNumbers) offerSeriesValues(master, collectionId, type);
    return true;
}

bool assignSVDDataToExperimentObservables(int collectionId, int experiment)
{
    if (!validExperiment(experiment)) return false;
    // Amplitudes describe one experiment, so a count other than 1 is refused before the command is
    // applied.
    if (kinetics::countSeriesExperiments(model(), experiment, false) != 1) {
        trace("ERROR: attempt to assign svd amp vectors to a series experiment\n");
        showError("Data Assign Error", "You cannot assign SVD Amplitude Vectors to a concentration series experiment.");
        return false;
    }
    // Applied before the check for observables, which looks at the experiment as the command
    // leaves it.
    updateSystemParameterizationForSVDAndSpectra(collectionId, experiment);
    // Without species observables no amplitude has an observable to be fitted
    // as, and the plot would show nothing of the drop.
    if (mox::panels::amplitudesLackObservables(experimentAt(experiment))) {
        trace("assignSVDDataToExperimentObservables: experiment %d has no species observables for the amplitudes\n",
              experiment);
        showError(mox::panels::kAmplitudesNotHeldTitle, mox::panels::amplitudesNotHeldText(model(), experiment).c_str());
        return false;
    }
    return true;
}

bool assignSpectralDataToExperimentObservables(int collectionId, int experiment)
{
    const kinetics::TraceCollectionInfo* collection = repository().getCollection(collectionId);
    if (!collection) {
        trace("ERROR: assignSpectralDataToExperimentObservables called with invalid collection ID %d\n", collectionId);
        return false;
    }
    if (!validExperiment(experiment)) return false;
    const std::vector<int> traceIds = collection->traceIds;
    const kinetics::Experiment& e = experimentAt(experiment);
    const int observables = static_cast<int>(e.observables.size());
    const int transformed = kinetics::observablesTransformedCount(e, nullptr, nullptr);
    // Transformed observables get no spectrum. With 5 observables, 2 of them transformed, and 4
    // traces, observables 0 to 2 receive traces 0 to 2 and the fourth trace is left over. With
    // only 2 traces, observable 2 keeps what it had.
    const int plain = observables - transformed;
    for (int j = 0; j < plain && j < static_cast<int>(traceIds.size()); ++j)
        theSession().apply(session::SetObservableSpectraId{experiment, j, traceIds[static_cast<std::size_t>(j)]});
    postAssignSpectra(experiment);
    return true;
}

// Follows the setting of observable spectra, from a single trace or a whole collection: it marks
// the experiment as having them, applies its SVD amplitudes again if it uses any, and then brings
// the plot scaling up to date with the result.
void postAssignSpectra(int experiment)
{
    if (!validExperiment(experiment)) return;
    // A result of -1 means the experiment does not use SVD amplitudes or they cannot be found; the
    // step that applies them is then left out.
    const int amplitudes = experimentAmplitudesCollection(experiment);
    theSession().apply(session::SetExperimentHasObservableSpectra{experiment, true});
    if (amplitudes >= 0) updateSystemParameterizationForSVDAndSpectra(amplitudes, experiment);
    updateAutoScaleValues(experiment, false, true, true);
}

void updateSystemParameterizationForSVDAndSpectra(int collectionId, int experiment)
{
    theSession().apply(session::AssignSvdToExperiment{collectionId, experiment});
}

// At the start of a drag, acts as if the dragged row had been clicked, so that its data can be
// previewed. A handle that no longer names a row is logged and nothing is queued.
void handleMox_RepoDataDragInitHandler(ZHashTable* msg)
{
    ZUI* emitter = findWidget(msg->getS("fromZUI", ""));
    if (!emitter) return;
    const char* handle = emitter->getS("dragEmitObject", "");
    ListItem* entry = dataListEntryOfHandle(handle);
    if (!entry) {
        trace("Mox_RepoDataDragInitHandler: dragEmitObject=%s names no entry of the list\n", handle);
        return;
    }
    // A trace row takes the answer from its parent, the collection it is listed under; any other
    // row answers for itself.
    const ListItem* collection = entry->tag == kDataTrace ? entry->getParent() : entry;
    const bool overWavelength = collection && collection->tag == kDataCollection &&
                                collectionInt(dataEntryRepositoryId(collection), "vsWavelength") != 0;
    // The upper 32 bits of the handle are sent as listBuild, so a handle of 0x700000003 sends 7.
    // The experiment preview is switched off for data over wavelength.
    zMsgQueue("type=dataItemClick listBuild=%llu itemId=%d experimentPreview=%d",
              static_cast<unsigned long long>(dataListHandle(entry) >> 32), entry->itemId, overWavelength ? 0 : 1);
}

void handleMox_RepoDataDragEndHandler(ZHashTable*) { zMsgQueue("type=Mox_ClearDataPreview"); }

// Turns a drop into a Mox_AssignData message and does not touch the document itself. Both widgets
// are looked up by name again, since either may have gone while the drag was under way.
void handleMox_RepoDataDragAcceptHandler(ZHashTable* msg)
{
    ZUI* target = findWidget(msg->getS("zuiAccept", ""));
    ZUI* emitter = findWidget(msg->getS("fromZUI", ""));
    if (!target || !emitter) {
        trace("Mox_RepoDataDragAcceptHandler: zuiAccept=%s fromZUI=%s name no live widgets; nothing assigned\n",
              msg->getS("zuiAccept", ""), msg->getS("fromZUI", ""));
        return;
    }
    // The row the live emitter stands for now, not the text that travelled with the drop.
    if (!emitter->has("dragEmitObject")) {
        trace("Mox_RepoDataDragAcceptHandler: %s emits no data row\n", msg->getS("fromZUI", ""));
        return;
    }
    const std::string handle = emitter->getS("dragEmitObject", "");
    // A member's legend entry names its member; the observable rows stand for the selected experiment.
    const int experiment = legendEntryMember(target).value_or(selectedExperiment());
    // Negative when the legend entry's member no longer exists or no experiment is selected.
    // Queuing it would only be refused later, with a less helpful log line.
    if (experiment < 0) {
        trace("Mox_RepoDataDragAcceptHandler: %s names a series member that is gone; nothing assigned\n",
              msg->getS("zuiAccept", ""));
        return;
    }
    // A target without an observableIndex sends 0. The preview is cleared by the message queued
    // after this one.
    zMsgQueue("type=Mox_AssignData experimentIndex=%d observableIndex=%d listitem=%s", experiment,
              target->getI("observableIndex", 0), zMsgQuoteValue(handle).c_str());
    zMsgQueue("type=Mox_ClearDataPreview");
}

// The entry point for all assignments, whether from a drop, a repository id or the selected row.
// It checks the request, leaves the work to assignRecord and queues the refreshes only if that
// reports success.
void handleMox_AssignData(ZHashTable* msg)
{
    bool none = false;
    const std::optional<DataRecord> data = requestedRecord(msg, none);
    if (!data) {
        // A request that names nothing just refreshes the list's texts. One that names something
        // missing has already been logged and does nothing more.
        if (none) updateDataRepositoryItemText();
        return;
    }
    const int experiment = msg->getI("experimentIndex", 0);
    // A missing index becomes -1 and is refused below rather than falling on observable 0.
    const int observable = msg->has("observableIndex") ? msg->getI("observableIndex", -1) : -1;
    if (experiment < 0 || observable < 0 || !validExperiment(experiment)) {
        trace("ERROR: invalid paramters in Mox_AssignData\n");
        return;
    }
    const int observables = observableCount(experiment);
    // With 3 observables, indices 0 to 2 are accepted, 3 shows the box and 4 is only logged. Data
    // for the experiment as a whole pass with any index that is not negative.
    if (observable >= observables && !experimentWide(*data)) {
        trace("ERROR: invalid observable index in Mox_AssignData\n");
        // The empty row under the observables takes drops too; beyond it only a sender goes.
        if (observable == observables)
            showError("Undefined Observable", "Please define the observable before attempting to map data to it.");
        return;
    }
    // Kept because the assignment may resize the series and move the experiment. The index sent
    // with Mox_ModelDirty is looked up from this id afterwards.
    const int id = experimentAt(experiment).id;
    if (assignRecord(*data, experiment, observable)) {
        resetDatafit(1);
        zMsgQueue("type=Mox_ExpViewRebuild");
        zMsgQueue("type=Mox_ModelDirty exp=%d", kinetics::findExperimentIndex(model(), id).value_or(experiment));
    }
    // Runs after a refused assignment too, since a route can change the document before it reports
    // failure.
    updateDataRepositoryItemText();
}

// Copies the series values recorded with a collection's traces to the experiment, as offered after
// an assignment. The values are collected into one edit message first, so a failure on the way
// leaves the series untouched.
void handleMox_AssignConcFromData(ZHashTable* msg)
{
    const std::optional<int> experimentId = parseId(msg->getS("expId", ""));
    const std::optional<int> collectionId = parseId(msg->getS("dataId", ""));
    // The box may have stayed open while the project changed, so the id is resolved to the index
    // the experiment has now.
    const std::optional<int> experiment =
        experimentId ? kinetics::findExperimentIndex(model(), *experimentId) : std::nullopt;
    const kinetics::TraceCollectionInfo* collection =
        collectionId ? repository().getCollection(*collectionId) : nullptr;
    if (!experiment || !collection) {
        trace("Mox_AssignConcFromData: expId=%s dataId=%s name no experiment and collection\n", msg->getS("expId", ""),
              msg->getS("dataId", ""));
        failedCopy();
        return;
    }
    const int members = kinetics::countSeriesExperiments(model(), *experiment, false);
    // Each member needs a trace at its own position. Extra traces are allowed and ignored.
    if (static_cast<int>(collection->traceIds.size()) < members) {
        trace("Mox_AssignConcFromData: %zu traces for %d series members\n", collection->traceIds.size(), members);
        failedCopy();
        return;
    }
    std::string values;
    for (int i = 0; i < members; ++i) {
        const kinetics::Trace* t = repository().get(collection->traceIds[static_cast<std::size_t>(i)]);
        // A trace that is gone is left out and the numbering keeps its place: with the second of
        // three missing, only val0 and val2 are sent.
        if (!t) continue;
        const std::string text = concentrationText(*t);
        if (!isNumericValue(text.c_str())) {
            trace("Mox_AssignConcFromData: trace %d carries no series value (%s)\n", i, text.c_str());
            failedCopy();
            return;
        }
        // Values of 1, 5 and 10 become "val0=1 val1=5 val2=10 ".
        values += fmt::format("val{}={} ", i, text);
    }
    const kinetics::Experiment& e = experimentAt(*experiment);
    const int type = e.metadata.seriesType.value_or(-1);
    // Type 0, reagent concentration, has its own edit message. Other types share the second one,
    // and so does -1, which stands for a series without a type.
    zMsgQueue("type=%s exp=%d seriesType=%d which=%d seriesCount=%d %s",
              type == 0 ? "Mox_InitialConcSeriesEdit" : "Mox_VoltageOrTemperatureSeriesEdit", *experiment, type,
              e.seriesReagent, members, values.c_str());
}

// The end of a drag and an accepted drop both queue this, so it can run twice for one drop. The
// second run only sets the same empty choice again.
void handleMox_ClearDataPreview(ZHashTable*)
{
    const int experiment = selectedExperiment();
    // Without a selected experiment there is no preview choice to take back.
    if (experiment >= 0)
        theSession().apply(session::SetExperimentDataChoice{experiment, std::nullopt, std::nullopt});
}

// Constructed at static initialisation, which ties the message names to their handlers.
const ZMsgRegister registerDataAssignment{
    {"Mox_RepoDataDragInitHandler", handleMox_RepoDataDragInitHandler},
    {"Mox_RepoDataDragEndHandler", handleMox_RepoDataDragEndHandler},
    {"Mox_RepoDataDragAcceptHandler", handleMox_RepoDataDragAcceptHandler},
    {"Mox_AssignData", handleMox_AssignData},
    {"Mox_AssignConcFromData", handleMox_AssignConcFromData},
    {"Mox_ClearDataPreview", handleMox_ClearDataPreview},
};
