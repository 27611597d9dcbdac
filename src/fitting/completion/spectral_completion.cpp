/*
 * Turns the spectral experiments of a fit into component spectra and reconstructed absorbance, and
 * packs these as a change to the data repository. A selection picks the experiments, a solver step
 * finds their component spectra, and a builder collects new records and archive marks in a delta
 * without touching the repository. A separate apply step checks that delta and writes it. New IDs
 * count up from the repository's nextId at build time, so the delta must be applied before
 * anything else advances that counter. Callers that want plain traces instead pass a solution and
 * its selection to the update and reconstruction functions.
 */
#include "fitting/completion/spectral_completion.h"

#include <algorithm>
#include <cstddef>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "fitting/config/fit_domain.h"
#include "fitting/evaluation/fit_simulator.h"
#include "kinetics/model/experiment_queries.h"
#include "kinetics/model/series.h"

namespace fitting {

namespace {

// The index is a position in system.experiments, not an experiment ID, and is not range-checked,
// so callers must pass one that came from a lookup in the same system.
const kinetics::Experiment& experimentAt(const kinetics::System& system, int index)
{
    return system.experiments[static_cast<std::size_t>(index)];
}

// A self-model collection is ruled out first, whatever else it carries. After that a header needs
// a non-zero spectraFitResults, while for a member collection the mere presence of spectraFitId is
// enough, even with value 0.
bool isSpectraFitResultCollection(const std::unordered_map<std::string, std::int64_t>& meta)
{
    const auto self = meta.find("selfModel");
    if (self != meta.end() && self->second != 0) return false;
    const auto header = meta.find("spectraFitResults");
    return (header != meta.end() && header->second != 0) || meta.count("spectraFitId") != 0;
}

// The fallback applies only to a missing key; a stored 0 is returned as 0.
std::int64_t intOr(const std::unordered_map<std::string, std::int64_t>& meta, const char* key, std::int64_t fallback)
{
    const auto it = meta.find(key);
    return it == meta.end() ? fallback : it->second;
}

// The selection works with positions but the fit domain is built from experiment IDs, so each
// position is translated here.
FitDomain domainOf(const kinetics::System& system, const std::vector<int>& indices)
{
    std::vector<int> ids;
    for (int i : indices) ids.push_back(experimentAt(system, i).id);
    return FitDomain::fromExperimentIds(system, ids);
}

// Yields either one result for all indices or one result per index in the same order; callers tell
// the cases apart by comparing the result count with the index count. The solution's shared flag
// reports what was actually done, which can differ from the configuration after a failed
// simultaneous solve.
SpectralFitSolution solveWith(const FitSimulator& simulator, const SimulationResults& simulation,
                              const std::vector<int>& indices, const FitConfig& config)
{
    spectra::ComponentSpectraSolverConfig solverConfig;
    solverConfig.allowNegativeAbsorbance = config.spectraAllowNegativeAbsorbance;
    solverConfig.componentsPerExperiment = config.spectraComponentsPerExperiment;

    SpectralFitSolution solution;
    solution.shared = !config.spectraComponentsPerExperiment;
    bool done = false;
    // A simultaneous solve needs at least two experiments. With a single one the individual solve
    // below runs instead and shared stays true, since one set of spectra covers the whole
    // selection either way.
    if (solution.shared && indices.size() >= 2) {
        spectra::ComponentSpectraResult together =
            simulator.solveComponentSpectraSimultaneous(indices, simulation, solverConfig);
        if (together.error.empty()) {
            solution.results.push_back(std::move(together));
            done = true;
        } else {
            // The error text is kept as the message while the fit goes on with individual solves,
            // so a non-empty message means fallback, not that results are absent.
            solution.message = together.error;
            solution.shared = false;
        }
    }
    if (!done) {
        for (int index : indices) {
            solution.results.push_back(simulator.solveComponentSpectra(index, simulation, solverConfig));
        }
    }
    // A simultaneous result adds its one sum of squares; individual results are added up over the
    // experiments.
    for (const auto& r : solution.results) solution.totalSse += r.sumOfSquares;
    return solution;
}

// Stores one spectrum as a matrix with a single time row at 0. The wavelength count comes from the
// axis, not from the spectrum, so both must have the same length.
spectra::SpectralMatrix spectrumMatrix(int id, const std::vector<double>& wavelengths, std::vector<double> spectrum)
{
    spectra::SpectralMatrix m;
    m.id = id;
    m.times = {0.0};
    m.wavelengths = wavelengths;
    m.values = std::move(spectrum);
    m.timeCount = 1;
    m.wavelengthCount = static_cast<std::int32_t>(wavelengths.size());
    m.intMetadata["vsWavelength"] = 1;
    return m;
}

}  // namespace

// An aborted fit does not trigger a refresh even when its results are valid.
bool shouldRefreshModelFit(bool valid, bool aborted) { return valid && !aborted; }

// Fills indices and ids in step, so entry k of both means the same experiment, in the order of the
// fit results. IDs the system no longer knows are dropped.
SpectralFitSelection selectSpectralFitExperiments(const kinetics::System& system, const FitResults& results)
{
    SpectralFitSelection selection;
    for (int id : results.experimentIds) {
        const auto index = kinetics::findExperimentIndex(system, id);
        if (index && kinetics::isSpectraFitExperiment(experimentAt(system, *index))) {
            selection.indices.push_back(*index);
            selection.ids.push_back(id);
        }
    }
    // Only experiments without a master are listed, and the sign tells whether the experiment took
    // part in the spectral fit. With IDs 4 (spectral), 7 (not spectral) and 9 (masterId 4),
    // masters becomes {4, -7}.
    for (int id : results.experimentIds) {
        const kinetics::Experiment* e = system.getExperimentById(id);
        if (e == nullptr || e->masterId >= 0) continue;
        const bool spectral = std::find(selection.ids.begin(), selection.ids.end(), id) != selection.ids.end();
        selection.masters.push_back(spectral ? id : -id);
    }
    return selection;
}

// Solves without building any repository records. The indices are positions in the system, and the
// simulator's domain is limited to those experiments.
SpectralFitSolution solveSpectralFitCompletion(const kinetics::System& system,
                                               const kinetics::TraceRepository& repository,
                                               const SimulationResults& simulation, const std::vector<int>& indices,
                                               const FitConfig& config)
{
    const FitSimulator simulator(system, &repository, domainOf(system, indices));
    return solveWith(simulator, simulation, indices, config);
}

// Reads the repository but leaves it unchanged. Without a selected spectral experiment the delta
// comes back with hasSpectralFits false and nothing to archive, so earlier results stay current.
RepositoryDelta buildSpectralFitRepositoryDelta(const kinetics::System& system,
                                                const kinetics::TraceRepository& repository,
                                                const FitOutcome& outcome, const FitConfig& config,
                                                const SpectralFitSelection& selection,
                                                const SpectralCompletionLabels& labels)
{
    RepositoryDelta delta;
    delta.hasSpectralFits = !selection.indices.empty();
    if (!delta.hasSpectralFits) return delta;

    // Archive the current result collections, in creation order.
    for (int id : repository.collectionIdsInCreationOrder(false)) {
        const auto* plain = repository.getCollection(id);
        const auto* spectral = repository.getSpectralCollection(id);
        // Plain and spectral collections share one ID list; the plain one is looked at first, and
        // the spectral one supplies the metadata otherwise.
        const auto& meta = plain != nullptr ? plain->intMetadata : spectral->intMetadata;
        if (!isSpectraFitResultCollection(meta)) continue;
        const auto stamp = static_cast<std::int32_t>(intOr(meta, "spectraFitUTC", 0));
        // The first non-zero stamp becomes previousUtc and also stands in for later collections
        // that have none. Stamps 0, 50, 0, 70 are archived as 0, 50, 50, 70: the first stays 0
        // because nothing was known yet.
        if (delta.previousUtc == 0) delta.previousUtc = stamp;
        delta.archives.push_back({id, stamp != 0 ? stamp : delta.previousUtc});
    }

    const FitSimulator simulator(system, &repository, domainOf(system, selection.indices));
    const SpectralFitSolution solution = solveWith(simulator, outcome.simulation, selection.indices, config);
    delta.totalSse = solution.totalSse;
    delta.message = solution.message;

    // IDs are handed out in sequence, with each matrix numbered before the collection that lists
    // it. If nextId is 100 and one experiment has two components, the header is 100, the component
    // matrices 101 and 102, their collection 103, the reconstructed matrix 104 and its collection
    // 105.
    int next = repository.nextId;
    const int header = next++;
    kinetics::TraceCollectionInfo info;
    info.id = header;
    info.intMetadata["spectraFitResults"] = 1;
    info.intMetadata["spectraFitUTC"] = labels.utc;
    // Taken from the solution rather than the configuration, so a fallback to individual solves is
    // recorded as per-experiment.
    info.intMetadata["fitSpectraComponentsPerExperiment"] = solution.shared ? 0 : 1;
    info.intMetadata["fitSpectraTotal3D"] = config.spectraTotal3D ? 1 : 0;
    info.intMetadata["expCount"] = static_cast<std::int64_t>(selection.masters.size());
    info.intMetadata["spectraExpCount"] = static_cast<std::int64_t>(selection.ids.size());
    for (std::size_t k = 0; k < selection.masters.size(); ++k) {
        info.intMetadata["exp" + std::to_string(k) + "_id"] = selection.masters[k];
    }
    info.stringMetadata["source"] = labels.source;
    info.stringMetadata["op"] = labels.op;
    delta.collections.push_back(std::move(info));

    // Component collections.
    const std::size_t resultCount = solution.results.size();
    // Two or more experiments behind one result means the spectra belong to all of them, and no
    // expId is written. A single experiment gives one result for one index, so it counts as
    // per-experiment even when shared is true.
    const bool sharedByMany = resultCount == 1 && solution.shared && selection.indices.size() >= 2;
    const bool perExperiment = resultCount == selection.indices.size();
    // Remembers each component collection's ID and its spectra in observable order, which the
    // reconstruction below needs after the collection itself has been moved into the delta.
    struct Components {
        int id;
        std::vector<std::vector<double>> spectra;
    };
    std::vector<Components> components;
    for (std::size_t r = 0; r < resultCount; ++r) {
        const std::size_t position = resultCount == 1 ? 0 : r;
        if (position >= selection.indices.size()) break;
        const int E = selection.indices[position];
        const kinetics::Experiment& experiment = experimentAt(system, E);
        const spectra::ComponentSpectraSolverInput input = simulator.buildComponentSpectraInput(E, outcome.simulation);
        const std::vector<std::vector<double>>& solved = solution.results[r].spectra;
        // Outside the many-experiment case the leading entries of the solved list, one per known
        // spectrum, are skipped, because known spectra are filled in from their slots. With one
        // known spectrum and three solved entries, the unknown slots receive entries 1 and 2. The
        // minimum keeps the start within the list.
        std::size_t used = sharedByMany ? 0 : std::min(input.knownSpectra.size(), solved.size());

        // The solve's own observable list, so that each spectrum lands on its observable.
        std::vector<std::vector<double>> list;
        for (const ComponentObservable& slot : simulator.componentSpectraObservables(E)) {
            if (slot.knownSpectrum != nullptr) {
                std::vector<double> spectrum;
                // The known spectrum is read at the solver's wavelengths, so that it shares one
                // axis with the solved spectra beside it.
                for (double w : input.wavelengths) spectrum.push_back(slot.knownSpectrum->getElemSLERP(w, 0));
                list.push_back(std::move(spectrum));
            } else if (used < solved.size()) {
                // A slot left over once the solved spectra run out adds nothing. The list is then
                // shorter than the slots, and the size check before reconstruction skips the
                // experiment.
                list.push_back(solved[used++]);
            }
        }

        spectra::SpectralCollection collection;
        for (const auto& spectrum : list) {
            delta.spectralMatrices.push_back(spectrumMatrix(next, input.wavelengths, spectrum));
            collection.matrixIds.push_back(next++);
        }
        collection.id = next++;
        collection.intMetadata["spectraFitId"] = header;
        collection.intMetadata["componentSpectra"] = 1;
        collection.intMetadata["plot"] = 1;
        collection.intMetadata["spectraFitUTC"] = labels.utc;
        if (perExperiment) collection.intMetadata["expId"] = experiment.id;
        collection.stringMetadata["optime"] = labels.componentsOptime;
        collection.stringMetadata["source"] = "SpectraFit: Components";
        components.push_back({collection.id, std::move(list)});
        delta.spectralCollections.push_back(std::move(collection));
    }

    // Reconstructed absorbance, one per selected experiment.
    for (std::size_t k = 0; k < selection.indices.size(); ++k) {
        // One component set serves every experiment; otherwise set k belongs to experiment k, and
        // an experiment beyond the last set gets no reconstruction. The pointer stays valid
        // because components no longer grows here.
        const Components* P = components.size() == 1 ? &components[0]
                              : k < components.size() ? &components[k]
                                                      : nullptr;
        if (P == nullptr) continue;
        const int index = selection.indices[k];
        const kinetics::Experiment& experiment = experimentAt(system, index);
        const spectra::ComponentSpectraSolverInput input =
            simulator.buildComponentSpectraInput(index, outcome.simulation);
        std::vector<std::vector<double>> profile;
        const auto u = static_cast<std::size_t>(index);
        // An experiment without a simulated state leaves the profile empty and is skipped below.
        if (u < outcome.simulation.states.size()) {
            const kinetics::Trace& simulated = outcome.simulation.states[u].observables;
            const std::vector<ComponentObservable> slots = simulator.componentSpectraObservables(index);
            for (double t : input.times) {
                std::vector<double> row;
                // One row per spectral time, with columns in the same slot order that was used to
                // collect the component spectra. Column s must pair with spectrum s for the
                // reconstruction to be right.
                for (const ComponentObservable& slot : slots)
                    row.push_back(simulated.getElemLERP(t, static_cast<std::size_t>(slot.observable)));
                profile.push_back(std::move(row));
            }
        }
        // Reconstruction needs as many concentration columns as spectra. No ID has been taken yet
        // at this point, so skipping leaves no gap in the numbering.
        if (profile.empty() || P->spectra.empty() || profile.front().size() != P->spectra.size()) continue;
        const auto values = spectra::reconstructSpectra(profile, P->spectra);
        if (values.empty()) continue;

        spectra::SpectralMatrix m;
        m.id = next++;
        m.times = input.times;
        m.wavelengths = input.wavelengths;
        m.timeCount = static_cast<std::int32_t>(input.times.size());
        m.wavelengthCount = static_cast<std::int32_t>(input.wavelengths.size());
        // The matrix record is time-major.
        for (const auto& row : values) m.values.insert(m.values.end(), row.begin(), row.end());

        // An experiment without spectral data gets -1 here, and sourceCollection then stays -1 as
        // well. Otherwise the first collection in creation order that lists the observed data, as
        // a trace or as a matrix, is recorded as its source.
        const int observedId = experiment.metadata.spectralData.value_or(-1);
        int sourceCollection = -1;
        for (int id : repository.collectionIdsInCreationOrder(true)) {
            const auto* plain = repository.getCollection(id);
            const auto* spectral = repository.getSpectralCollection(id);
            const bool holds =
                (plain != nullptr && std::count(plain->traceIds.begin(), plain->traceIds.end(), observedId) > 0) ||
                (spectral != nullptr &&
                 std::count(spectral->matrixIds.begin(), spectral->matrixIds.end(), observedId) > 0);
            if (observedId >= 0 && holds) {
                sourceCollection = id;
                break;
            }
        }

        spectra::SpectralCollection collection;
        collection.id = next++;
        collection.matrixIds = {m.id};
        auto& meta = collection.intMetadata;
        meta["spectraFitId"] = header;
        meta["reconstructed"] = 1;
        meta["dimensions"] = 3;
        meta["plot"] = 1;
        meta["observedSpectraId"] = observedId;
        meta["sourceCollectionId"] = sourceCollection;
        // Links the reconstruction to the component collection it was computed from; with shared
        // components several reconstructions carry the same ID here.
        meta["postulatedComponentsId"] = P->id;
        meta["expId"] = experiment.id;
        meta["spectraFitUTC"] = labels.utc;
        meta["displayResidual"] = labels.displayResidual;
        meta["viewmode"] = labels.viewmode;
        meta["logZ"] = labels.logZ;
        collection.stringMetadata["optime"] = labels.reconstructedOptime;
        collection.stringMetadata["source"] = "SpectraFit: Reconstructed";
        delta.spectralMatrices.push_back(std::move(m));
        delta.spectralCollections.push_back(std::move(collection));
    }
    return delta;
}

// Throws std::invalid_argument if an archive target is missing or a new ID cannot be used. The
// delta is spent afterwards, since its spectral collections are moved into the repository.
void applySpectralFitRepositoryDelta(kinetics::TraceRepository& repository, RepositoryDelta& delta)
{
    // Check everything first so that a refused delta changes nothing.
    for (const auto& a : delta.archives) {
        if (!repository.containsCollection(a.collectionId) && !repository.containsSpectralCollection(a.collectionId)) {
            throw std::invalid_argument("spectral fit results do not fit the data repository: no collection " +
                                        std::to_string(a.collectionId) + " to archive");
        }
    }
    std::set<int> fresh;
    // A new ID must not lie below nextId, must be unused by every kind of record tested here, and
    // must not occur twice within the delta. Inserting into fresh catches the last case, such as a
    // matrix and a collection both numbered 101.
    auto claim = [&](int id) {
        const bool taken = repository.contains(id) || repository.containsCollection(id) ||
                           repository.containsDecomposition(id) || repository.containsSelfModelDecomposition(id) ||
                           repository.containsSpectralMatrix(id) || repository.containsSpectralCollection(id);
        if (id < repository.nextId || taken || !fresh.insert(id).second) {
            throw std::invalid_argument("spectral fit results do not fit the data repository: ID " +
                                        std::to_string(id) + " is not free");
        }
    };
    for (const auto& c : delta.collections) claim(c.id);
    for (const auto& m : delta.spectralMatrices) claim(m.id);
    for (const auto& c : delta.spectralCollections) claim(c.id);

    // The stamp is written along with the archive mark, so a collection that had none takes over
    // the one inherited when the delta was built.
    for (const auto& a : delta.archives) {
        if (auto* plain = repository.getCollection(a.collectionId)) {
            plain->intMetadata["spectraFitUTC"] = a.utc;
        } else if (auto* spectral = repository.getSpectralCollection(a.collectionId)) {
            spectral->intMetadata["spectraFitUTC"] = a.utc;
        }
        repository.setArchived(a.collectionId, true);
    }
    for (const auto& c : delta.collections) repository.addCollectionWithId(c.id, c);
    for (const auto& m : delta.spectralMatrices) repository.addSpectralMatrixWithId(m.id, m);
    for (auto& c : delta.spectralCollections) {
        const int id = c.id;
        repository.addSpectralCollectionWithId(id, std::move(c));
    }
}

// Each spectrum becomes a trace with a single row and one column per wavelength. A spectrum
// shorter than the axis is padded with 0, and values beyond the axis are ignored.
std::vector<kinetics::Trace> componentSpectraToModernTraces(const std::vector<std::vector<double>>& spectra,
                                                            const std::vector<double>& wavelengths)
{
    std::vector<kinetics::Trace> traces;
    for (const auto& spectrum : spectra) {
        kinetics::Trace trace(1, wavelengths.size());
        for (std::size_t j = 0; j < wavelengths.size(); ++j) {
            trace.addColumn(wavelengths[j], {j < spectrum.size() ? spectrum[j] : 0.0});
        }
        trace.properties().intProperties["vsWavelength"] = 1;
        traces.push_back(std::move(trace));
    }
    return traces;
}

// The solution must come from this same selection, because results are matched to experiments by
// position. A single result takes its wavelength axis from the first selected experiment, and a
// result whose experiment has no observed trace is left out.
std::vector<ComponentSpectraUpdate> prepareComponentSpectraUpdates(const kinetics::System& system,
                                                                   const kinetics::TraceRepository& repository,
                                                                   const SpectralFitSelection& selection,
                                                                   const SpectralFitSolution& solution)
{
    std::vector<ComponentSpectraUpdate> updates;
    const std::size_t count = solution.results.size();
    for (std::size_t r = 0; r < count; ++r) {
        const std::size_t position = count == 1 ? 0 : r;
        if (position >= selection.indices.size()) break;
        const kinetics::Experiment& e = experimentAt(system, selection.indices[position]);
        const kinetics::Trace* observed = repository.get(e.metadata.spectralData.value_or(-1));
        if (observed == nullptr) continue;
        ComponentSpectraUpdate update;
        // The time axis of the observed spectral trace supplies the wavelengths here.
        update.spectra = componentSpectraToModernTraces(solution.results[r].spectra, observed->time());
        // Set only when results and experiments match one to one. One result for two experiments
        // leaves experimentId at its default, while one result for one experiment sets it.
        if (count == selection.indices.size()) update.experimentId = e.id;
        updates.push_back(std::move(update));
    }
    return updates;
}

// Returns at most one reconstruction per selected experiment; those without a target, a result or
// observed spectra are skipped. Output positions can therefore differ from selection positions, so
// use the experiment ID in each entry.
std::vector<SpectralFitReconstruction> reconstructSpectralFitCompletion(const kinetics::System& system,
                                                                        const kinetics::TraceRepository& repository,
                                                                        const SimulationResults& simulation,
                                                                        const SpectralFitSelection& selection,
                                                                        const SpectralFitSolution& solution,
                                                                        const std::vector<int>& targetIds)
{
    std::vector<SpectralFitReconstruction> out;
    if (solution.results.empty() || targetIds.empty()) return out;
    const FitSimulator simulator(system, &repository, domainOf(system, selection.indices));
    for (std::size_t k = 0; k < selection.indices.size(); ++k) {
        // A single target ID is used for all experiments. Otherwise targets go by position: with
        // targets {12, 15} and three experiments, the third gets -1 and is skipped.
        const int target = targetIds.size() == 1 ? targetIds[0] : k < targetIds.size() ? targetIds[k] : -1;
        if (target < 0) continue;
        // A lone result is applied to each experiment; otherwise result k belongs to experiment k.
        const std::size_t r = solution.results.size() == 1 ? 0 : k;
        if (r >= solution.results.size()) continue;
        const int index = selection.indices[k];
        const spectra::ComponentSpectraSolverInput input = simulator.buildComponentSpectraInput(index, simulation);
        if (input.observedSpectra.empty()) continue;
        kinetics::Trace reconstruction = spectra::reconstructSpectraTrace(input, solution.results[r]);
        if (reconstruction.columnCount() == 0) continue;
        const kinetics::Experiment& e = experimentAt(system, index);
        out.push_back({target, e.id, e.metadata.spectralData.value_or(-1), std::move(reconstruction)});
    }
    return out;
}

}  // namespace fitting
