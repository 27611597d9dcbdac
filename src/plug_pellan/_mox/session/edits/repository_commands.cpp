/*
 * Edits the measured data in the project's repository: traces, trace collections and spectral
 * records are looked up by id and changed in place, mostly through their keyed metadata. Edits of
 * the stored data or of a trace's weighting end in noteCommandChanged, while animation, plot
 * ranges, plot flags and fit time limits change without a note. Where a trace's sigma data
 * changes, the experiments that read it are marked through the model as well. Spectral fit results
 * go through a cycle tied together by a stamp: RemoveSpectraFitResults archives or deletes the
 * current set, and RestoreSpectraFitResults deletes what is current and brings back the archived
 * set with the requested stamp.
 */
#include "plug_pellan/_mox/session/edits/repository_commands.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fitting/evaluation/observable_sse.h"
#include "kinetics/data/repository_operations.h"
#include "kinetics/data/trace_import.h"
#include "primitives/format_float.h"

namespace mox::session {
namespace {

// Written by both StoreFitSigma and SetTraceSigmaNormalizeType, so the later of the two decides
// the type a trace carries.
constexpr const char* kSigmaTypeKey = "sigmaNormalizeTypeForFit";
// The stamp that holds the result collections of one fit together: archiving copies it to
// collections that lack it, and restoring selects by it.
constexpr const char* kFitUtcKey = "spectraFitUTC";

// Marks every experiment that reads the trace as measured data; true when any did.
bool markReferringExperiments(ProjectSession& session, int traceId)
{
    return editModel(session)->measuredRefsId(traceId, true) > 0;
}

// Stamps compare as the 32-bit values they were written as.
std::int32_t fitStamp(const kinetics::TraceRepository& repository, int collectionId)
{
    // A collection without the key reads as 0, which RemoveSpectraFitResults takes as having no
    // stamp.
    return static_cast<std::int32_t>(kinetics::repo::collectionInteger(repository, collectionId, kFitUtcKey, 0));
}

void writeFitTime(kinetics::TraceCollectionInfo& collection, const char* key, double value)
{
    // The limit is kept twice, as a number and as text under the same key. The two must change
    // together, which is why clearing the limits erases both.
    collection.doubleMetadata[key] = value;
    // Fixed notation with six decimals, the same under every locale.
    collection.stringMetadata[key] = xcore::formatFloat(value, 0, 'f', 0, false);
}

// Deletes a result collection together with its members.
void deleteWithMembers(kinetics::TraceRepository& repository, int id)
{
    // The id is tried as a trace collection first and as a spectral one second; an id that is
    // neither does nothing.
    if (const kinetics::TraceCollectionInfo* collection = repository.getCollection(id)) {
        // The loop edits the repository, so it walks a copy of the member ids and not the
        // collection's own list.
        const std::vector<int> members = collection->traceIds;
        for (int member : members) repository.remove(member);
        repository.removeCollection(id);
    } else if (const spectra::SpectralCollection* spectral = repository.getSpectralCollection(id)) {
        const std::vector<std::int32_t> members = spectral->matrixIds;
        for (std::int32_t member : members) repository.removeSpectralMatrix(member);
        repository.removeSpectralCollection(id);
    }
}

}  // namespace

void runCommand(ProjectSession& session, StoreFitSigma& command)
{
    kinetics::TraceRepository& repository = *editRepository(session);
    bool marked = false;
    for (const FitSigmaEntry& entry : command.entries) {
        if (kinetics::Trace* trace = repository.get(entry.traceId)) {
            trace->properties().doubleProperties["sigmaAvgAFit"] = entry.sigmaAvg;
            trace->properties().intProperties[kSigmaTypeKey] = entry.normalizeType;
        }
        // Not short-circuited on `marked`, because the call itself does the marking and has to run
        // for each entry. It goes by trace id and so also runs when the repository lookup above
        // found nothing.
        if (markReferringExperiments(session, entry.traceId)) marked = true;
    }
    // Family entries store their values but mark no experiment. For a trace in both lists the two
    // sigmas sit under separate keys, but the type is shared and this later pass wins: type 1
    // above and 2 here leaves 2.
    for (const FitSigmaEntry& entry : command.familyEntries) {
        if (kinetics::Trace* trace = repository.get(entry.traceId)) {
            trace->properties().doubleProperties["sigmaAvgAFitFamily"] = entry.sigmaAvg;
            trace->properties().intProperties[kSigmaTypeKey] = entry.normalizeType;
        }
    }
    if (marked) session.noteCommandChanged();
}

void runCommand(ProjectSession& session, RemoveTraces& command)
{
    kinetics::TraceRepository& repository = *editRepository(session);
    std::vector<int> holders;
    // The holders have to be gathered before the removal, while the repository can still tell
    // which collections the traces belong to. Each is listed once: removing traces 4 and 5 from
    // collection 9 gives a single 9.
    if (command.dropEmptiedCollections) {
        for (std::int32_t id : command.traceIds) {
            for (int c : repository.getCollectionsForTrace(id))
                if (std::find(holders.begin(), holders.end(), c) == holders.end()) holders.push_back(c);
        }
    }
    for (std::int32_t id : command.traceIds) {
        repository.remove(id);
        kinetics::repo::cleanupAfterTraceDelete(repository, id);
    }
    for (int c : holders) {
        // Only collections that held one of the removed traces are candidates, so one that was
        // empty beforehand stays. Each is looked up again by id, and a missing one is accepted,
        // because the deletions have run in between.
        const kinetics::TraceCollectionInfo* collection = repository.getCollection(c);
        if (collection && collection->traceIds.empty()) repository.removeCollection(c);
    }
    if (!command.traceIds.empty()) session.noteCommandChanged();
}

void runCommand(ProjectSession& session, SetCollectionFitTimeLimits& command)
{
    kinetics::TraceCollectionInfo* collection = editRepository(session)->getCollection(command.collectionId);
    if (!collection) return;
    // `clear` takes precedence: any begin or end sent along with it is ignored.
    if (command.clear) {
        for (const char* key : {"fitTimeBegin", "fitTimeEnd"}) {
            collection->doubleMetadata.erase(key);
            collection->stringMetadata.erase(key);
        }
        return;
    }
    // Each limit is optional, and an absent one leaves the stored limit as it is.
    if (command.begin) writeFitTime(*collection, "fitTimeBegin", *command.begin);
    if (command.end) writeFitTime(*collection, "fitTimeEnd", *command.end);
}

void runCommand(ProjectSession& session, SetSpectraAnimation& command)
{
    // Spectra animate in a trace collection or a spectral one.
    for (std::int32_t id : command.collectionIds)
        kinetics::repo::setCollectionInteger(*editRepository(session), id, "animate", command.animate);
}

SvdComponentPlotVisibilityResult runCommand(ProjectSession& session, SetSvdComponentPlotVisibility& command)
{
    kinetics::TraceRepository& repository = *editRepository(session);
    const kinetics::TraceCollectionInfo* plain = repository.getCollection(command.collectionId);
    const spectra::SpectralCollection* spectral = repository.getSpectralCollection(command.collectionId);
    if (!plain && !spectral) return {};

    // At least one of the pointers is set here. Should both be, the trace collection's metadata is
    // used.
    const auto& ints = plain ? plain->intMetadata : spectral->intMetadata;
    const auto flag = [&](const char* key) {
        const auto it = ints.find(key);
        return it != ints.end() && it->second != 0;
    };
    const auto partnerOf = [&](const char* key) -> std::int64_t {
        const auto it = ints.find(key);
        return it == ints.end() ? -1 : it->second;
    };
    std::int64_t partner = -1;
    // The flag found on the collection decides which link is followed, and the basis flag wins if
    // both are set. A collection with neither flag has no partner to look for.
    if (flag("spectralBasisSVD")) partner = partnerOf("idU");
    else if (flag("spectralAmplitudesSVD")) partner = partnerOf("idVt");
    else return {};
    // The -1 of a missing link is caught here too. The link is held in 64 bits, so its range is
    // checked before narrowing: 4294967301 would otherwise come out as 5 and name some other
    // collection.
    if (partner < 0 || partner > INT32_MAX) return {};
    const int partnerId = static_cast<int>(partner);

    // `component` is a zero-based position among the partner's members, so three traces accept 0
    // to 2. When this test fails, the partner is still tried as a spectral collection below.
    if (const kinetics::TraceCollectionInfo* amplitudes = repository.getCollection(partnerId);
        amplitudes && command.component >= 0 &&
        command.component < static_cast<int>(amplitudes->traceIds.size())) {
        kinetics::Trace* trace = repository.get(amplitudes->traceIds[static_cast<std::size_t>(command.component)]);
        if (!trace) return {};
        trace->properties().intProperties["plot"] = command.plot;
        return {true};
    }
    const spectra::SpectralCollection* basis = repository.getSpectralCollection(partnerId);
    if (!basis || command.component < 0 || command.component >= static_cast<int>(basis->matrixIds.size())) return {};
    spectra::SpectralMatrix* matrix =
        repository.getSpectralMatrix(basis->matrixIds[static_cast<std::size_t>(command.component)]);
    if (!matrix) return {};
    // Spectral members are matrices, so the flag goes into the matrix's own metadata instead of
    // trace properties. True is returned only after a flag has been stored.
    matrix->intMetadata["plot"] = command.plot;
    return {true};
}

void runCommand(ProjectSession& session, SetCollectionPlot& command)
{
    // The table holds pointers to the command's optionals: in the loop *value is the optional and
    // **value its number. A field that was not given keeps its stored value.
    const std::pair<const char*, const std::optional<double>*> fields[] = {
        {"x0", &command.x0},
        {"x1", &command.x1},
        {"y0", &command.y0},
        {"y1", &command.y1},
        {"z0", &command.z0},
        {"z1", &command.z1},
        {"minLogscaleExponentX", &command.minLogscaleExponentX},
        {"minLogscaleExponentZ", &command.minLogscaleExponentZ},
    };
    if (kinetics::TraceCollectionInfo* collection = editRepository(session)->getCollection(command.collectionId)) {
        for (const auto& [key, value] : fields)
            if (*value) collection->doubleMetadata[key] = **value;
    } else if (spectra::SpectralCollection* spectral =
                   editRepository(session)->getSpectralCollection(command.collectionId)) {
        // A spectral plot has a wavelength range only.
        if (command.x0) spectral->doubleMetadata["x0"] = *command.x0;
        if (command.x1) spectral->doubleMetadata["x1"] = *command.x1;
    }
}

void runCommand(ProjectSession& session, SetTraceSigmaNormalizeType& command)
{
    bool changed = false;
    for (std::int32_t id : command.traceIds) {
        kinetics::Trace* trace = editRepository(session)->get(id);
        if (!trace) continue;
        auto& ints = trace->properties().intProperties;
        // A trace without a stored type is weighted by the best type it supports,
        // so any choice is stored, None included.
        const auto it = ints.find(kSigmaTypeKey);
        if (it != ints.end() && it->second == command.normalizeType) continue;
        ints[kSigmaTypeKey] = command.normalizeType;
        // The returned count is ignored: unlike StoreFitSigma, this command notes the change even
        // when no experiment reads the trace.
        editModel(session)->measuredRefsId(id, true);
        changed = true;
    }
    if (changed) session.noteCommandChanged();
}

AddTracesResult runCommand(ProjectSession& session, AddTraces& command)
{
    // The ids come back in the order of the command's traces, so ids[k] belongs to traces[k].
    AddTracesResult result;
    // Moved in: a long import is not held twice.
    for (kinetics::Trace& trace : command.traces) result.ids.push_back(editRepository(session)->add(std::move(trace)));
    // Moving the elements out leaves the vector's size alone, so empty() still tells whether there
    // was anything to add.
    if (!command.traces.empty()) session.noteCommandChanged();
    return result;
}

AddTraceCollectionResult runCommand(ProjectSession& session, AddTraceCollection& command)
{
    kinetics::TraceRepository& repository = *editRepository(session);
    const std::int32_t wanted = command.collection.id;
    int id = -1;
    // A negative id lets the repository choose one. Zero or above asks for exactly that id and
    // gets -1 back if it can't be had.
    if (wanted < 0) {
        id = repository.addCollection(command.collection);
    } else {
        // An id in use is refused here rather than by the repository's exception.
        if (repository.containsCollection(wanted)) return {-1};
        try {
            repository.addCollectionWithId(wanted, command.collection);
            id = wanted;
        } catch (const std::exception&) {
            return {-1};
        }
    }
    if (id >= 0) session.noteCommandChanged();
    return {id};
}

void runCommand(ProjectSession& session, AppendCollectionTraces& command)
{
    kinetics::TraceCollectionInfo* collection = editRepository(session)->getCollection(command.collectionId);
    if (!collection || command.traceIds.empty()) return;
    // The ids are appended in the given order, without comparing them to those already listed.
    collection->traceIds.insert(collection->traceIds.end(), command.traceIds.begin(), command.traceIds.end());
    session.noteCommandChanged();
}

AddSpectralMatrixResult runCommand(ProjectSession& session, AddSpectralMatrix& command)
{
    // The matrix is handed over by move, so the caller must not rely on command.matrix afterwards,
    // whatever id comes back. A negative id is not noted as a change.
    const int id = editRepository(session)->addSpectralMatrix(std::move(command.matrix));
    if (id >= 0) session.noteCommandChanged();
    return {id};
}

AddSpectralCollectionResult runCommand(ProjectSession& session, AddSpectralCollection& command)
{
    const int id = editRepository(session)->addSpectralCollection(std::move(command.collection));
    if (id >= 0) session.noteCommandChanged();
    return {id};
}

void runCommand(ProjectSession& session, LinkSvdCollections& command)
{
    spectra::SpectralCollection* collection = editRepository(session)->getSpectralCollection(command.spectralCollectionId);
    if (!collection) return;
    // SetSvdComponentPlotVisibility follows links under these same two keys, where a negative
    // value counts as no link.
    collection->intMetadata["idU"] = command.idU;
    collection->intMetadata["idVt"] = command.idVt;
    session.noteCommandChanged();
}

ValidateImportedSigmasResult runCommand(ProjectSession& session, ValidateImportedSigmas& command)
{
    ValidateImportedSigmasResult result;
    for (std::int32_t id : command.traceIds) {
        kinetics::Trace* trace = editRepository(session)->get(id);
        if (!trace) continue;
        const kinetics::SigmaValidation v = kinetics::validateSigma(*trace, command.checkOnly, false);
        // The counts are summed over the traces that were found, so they do not tell which trace
        // they came from.
        result.nanCount += v.nanCount;
        result.outlierCount += v.outlierCount;
    }
    return result;
}

void runCommand(ProjectSession& session, ProcessImportedTraces& command)
{
    for (std::int32_t id : command.traceIds) {
        kinetics::Trace* trace = editRepository(session)->get(id);
        if (!trace) continue;
        // Kind 1 is the only value tested; every other one goes to processITC, so a further kind
        // needs its own branch.
        if (command.kind == 1) kinetics::processSMH(*trace);
        else kinetics::processITC(*trace);
    }
}

RemoveSpectraFitResultsResult runCommand(ProjectSession& session, RemoveSpectraFitResults& command)
{
    kinetics::TraceRepository& repository = *editRepository(session);
    RemoveSpectraFitResultsResult result;
    // The ids arrive as a separate list, so archiving or deleting inside the loop does not disturb
    // the iteration.
    const std::vector<int> ids = kinetics::repo::spectraFitResultCollectionIds(repository, command.sourceId, false);
    for (int id : ids) {
        result.collectionIds.push_back(id);
        if (command.archive) {
            // The first nonzero stamp becomes fitUtc, and later collections without a stamp
            // receive it, so that a restore by stamp finds them. Stamps 500, 0, 700 give fitUtc
            // 500: the second collection is set to 500 and the third keeps 700. When deleting,
            // fitUtc is not filled in.
            const std::int32_t stamp = fitStamp(repository, id);
            if (stamp != 0) {
                if (result.fitUtc == 0) result.fitUtc = stamp;
            } else if (result.fitUtc != 0) {
                kinetics::repo::setCollectionInteger(repository, id, kFitUtcKey, result.fitUtc);
            }
            repository.setArchived(id, true);
        } else {
            deleteWithMembers(repository, id);
        }
    }
    if (!ids.empty()) session.noteCommandChanged();
    return result;
}

void runCommand(ProjectSession& session, RestoreSpectraFitResults& command)
{
    kinetics::TraceRepository& repository = *editRepository(session);
    const std::vector<int> current = kinetics::repo::spectraFitResultCollectionIds(repository, 0, false);
    // The current set is recognised by the stamp of its first collection. If it is the one asked
    // for, nothing is deleted or unarchived.
    if (!current.empty() && fitStamp(repository, current.front()) == command.fitUtc) return;

    // The current results are deleted with their members, not archived. A named variable is needed
    // because the overload takes its command by non-const reference; it notes its own change, so
    // `restored` below covers the unarchiving alone.
    RemoveSpectraFitResults remove{0, false};
    runCommand(session, remove);

    bool restored = false;
    for (int id : kinetics::repo::spectraFitResultCollectionIds(repository, 0, true)) {
        // The listing asked for with true can hold collections that are not archived, hence the
        // first test. Archived sets with another stamp stay archived.
        if (!kinetics::repo::collectionArchived(repository, id) || fitStamp(repository, id) != command.fitUtc)
            continue;
        repository.setArchived(id, false);
        restored = true;
    }
    if (restored) session.noteCommandChanged();
}

ComputeObservedSSEResult runCommand(ProjectSession& session, ComputeObservedSSE& command)
{
    kinetics::System& model = *editModel(session);
    if (command.experiment < 0 || command.experiment >= static_cast<int>(model.experiments.size())) return {};
    // Has to come before the computation: simulationState.experiments is indexed below with the
    // model's experiment index, and only the model's own list has been range-checked.
    session.ensureSimulationShape();
    const std::size_t e = static_cast<std::size_t>(command.experiment);
    ComputeObservedSSEResult result;
    // Type 7: each observable takes the normalisation its measured trace asks for.
    kinetics::computeSSEPerObservable(model.experiments[e], stateOf(session).simulationState.experiments[e], 7,
                                      &result.normalization, model, command.experiment);
    session.noteCommandChanged();
    return result;
}

}  // namespace mox::session
