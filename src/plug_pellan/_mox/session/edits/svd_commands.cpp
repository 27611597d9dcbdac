/*
 * Stores a singular value decomposition as linked records in the trace repository and makes an
 * experiment fit its amplitude vectors. Storing writes the amplitude collection first, then the
 * basis spectra, and joins the two by id. Assigning asks computeSvdAssignment for a plan and
 * writes the plan's observables, data references and metadata into the experiment. It then
 * recompiles and simulates twice, because the amplitude coefficients are updated from the first
 * simulation and the second one has to run with them.
 */
#include "plug_pellan/_mox/session/edits/svd_commands.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "fitting/evaluation/observable_sse.h"
#include "kinetics/data/repository_operations.h"
#include "plug_pellan/_mox/model/experiment_edit.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/spectra/svd_assignment.h"
#include "plug_pellan/_mox/spectra/svd_helpers.h"

namespace mox::session {
namespace {

bool validExperiment(const kinetics::System& model, int experiment)
{
    // The sign is tested as well as the upper end, so an index of -1 is rejected before anything
    // casts it to std::size_t, where it would become a huge value.
    return experiment >= 0 && experiment < static_cast<int>(model.experiments.size());
}

// Keys both collections of a decomposition carry.
kinetics::repo::IntMetadata sharedIntegers(const StoreSvdDecomposition& command)
{
    kinetics::repo::IntMetadata ints;
    ints["spectralMatrixId"] = command.matrixId;
    ints["vsWavelenId"] = command.matrixId;
    ints["plot"] = 1;
    ints["svd"] = 1;
    // The key is left out for a negative id, so a reader has to test for its presence.
    if (command.sourceCollectionId >= 0) ints["sourceCollectionId"] = command.sourceCollectionId;
    return ints;
}

kinetics::repo::DoubleMetadata singularValues(const spectra::SvdDecomposition& d)
{
    kinetics::repo::DoubleMetadata values;
    const std::size_t k = static_cast<std::size_t>(d.componentCount);
    // Bounded by both the component count and the stored values: a count of 3 with two values
    // gives S0 and S1 only.
    for (std::size_t i = 0; i < k && i < d.singularValues.size(); ++i)
        values[fmt::format("S{}", i)] = d.singularValues[i];
    return values;
}

// Simulates at once and keeps the session's state shaped for the model.
void simulateInPlace(ProjectSession& session)
{
    session.simulateNow();
    session.ensureSimulationShape();
}

}  // namespace

StoreSvdDecompositionResult storeSvdDecomposition(kinetics::TraceRepository& repository,
                                                  const StoreSvdDecomposition& command)
{
    const spectra::SvdDecomposition& d = command.decomposition;
    // Returns before the first write, so a refused decomposition leaves no stray traces or spectra
    // behind.
    if (d.componentCount < 1) return {};

    kinetics::repo::IntMetadata amplitudeInts = sharedIntegers(command);
    amplitudeInts["spectralAmplitudesSVD"] = 1;
    // Comes before the basis collection because that one records this id under idU.
    const int amplitudes = kinetics::repo::createCollectionWithTraces(
        repository, std::string(), command.amplitudes, std::move(amplitudeInts),
        {{"optime", command.amplitudesOptime}, {"source", command.amplitudesSource}}, singularValues(d));

    spectra::SpectralCollection basis;
    basis.id = -1;
    // The collection refers to its spectra by repository id, in the order the command lists them.
    for (const spectra::SpectralMatrix& spectrum : command.spectra)
        basis.matrixIds.push_back(repository.addSpectralMatrix(spectrum));
    basis.intMetadata = sharedIntegers(command);
    basis.intMetadata["spectralBasisSVD"] = 1;
    basis.intMetadata["idU"] = amplitudes;
    basis.stringMetadata = {{"optime", command.spectraOptime}, {"source", command.spectraSource}};
    basis.doubleMetadata = singularValues(d);
    const int spectraId = repository.addSpectralCollection(std::move(basis));

    // The back link can only be written now, since the basis id did not exist when the amplitude
    // collection was made. The collection is looked up again by id, and the link is skipped if it
    // isn't found.
    if (kinetics::TraceCollectionInfo* a = repository.getCollection(amplitudes)) a->intMetadata["idVt"] = spectraId;
    repository.addDecomposition(d);
    return {amplitudes, spectraId};
}

StoreSvdDecompositionResult runCommand(ProjectSession& session, StoreSvdDecomposition& command)
{
    const StoreSvdDecompositionResult result = storeSvdDecomposition(*editRepository(session), command);
    // A refused decomposition returns two negative ids, and then the session isn't marked as
    // changed.
    if (result.amplitudesCollectionId >= 0 || result.spectraCollectionId >= 0) session.noteCommandChanged();
    return result;
}

void runCommand(ProjectSession& session, AssignSvdToExperiment& command)
{
    kinetics::System& model = *editModel(session);
    const kinetics::TraceRepository& repository = *editRepository(session);
    // Tested before the first edit, so an unknown collection leaves the experiment as it was.
    if (!repository.getCollection(command.collectionId)) {
        spdlog::error("updateSystemParameterizationForSVDAndSpectra called with invalid collection ID {}",
                      command.collectionId);
        return;
    }
    // The panels pass a checked index; anything else changes nothing.
    if (!validExperiment(model, command.experiment)) return;
    const int e = command.experiment;

    // The observables of an earlier assignment go first, so that the known spectra and the plan
    // are worked out without them.
    mox::clearTransformedObservables(model, e);
    const std::vector<const kinetics::Trace*> known = mox::getKnownObservableSpectra(model, repository, e);
    const xcore::operations::SvdAssignment plan =
        xcore::operations::computeSvdAssignment(model, repository, e, command.collectionId, known);

    // Only status 0 applies the plan. With any other status the steps after this block still run,
    // because the earlier transformed observables are already cleared and the model has to be
    // compiled and simulated without them.
    if (plan.status == 2) {
        spdlog::warn("SVD assignment requires modern decomposition (file may need re-import)");
    } else if (plan.status == 0) {
        kinetics::Experiment& experiment = model.experiments[static_cast<std::size_t>(e)];
        for (const xcore::operations::SvdTransformedObservable& o : plan.observables) {
            experiment.observables.push_back(o.expression);
            // The observable's expression stays in the experiment, but without a trace there is no
            // data reference to set or scale.
            if (o.traceId < 0) continue;
            const double noOffset = 0.0;
            mox::mixstepDataRefsSet(model, e, mox::mixstepDomain(model, e), o.observableIndex, o.traceId, &noOffset);
            // Follows the set call because it scales the reference just made for this observable.
            mox::mixstepDataRefsScale(model, e, o.scale, o.observableIndex);
        }
        kinetics::ExperimentMetadata& md = experiment.metadata;
        md.hasTransformedObservables = plan.hasTransformedObservables;
        md.amplitudesSVD = plan.amplitudesCollectionId != 0;
        md.eigenCountSVD = plan.componentCount;
        // The integer-map entries, not the members of the same names.
        md.intValues["spectraSVD"] = plan.spectraCollectionId;
        md.intValues["spectralData"] = plan.spectralMatrixId;
        // The decomposition's source: what the spectral fit completion, the amplitude
        // overlays and a reopened project look the decomposition up by.
        md.spectralData = plan.spectralMatrixId;
        md.knownSpectraCoefficients = plan.knownSpectra;
    }

    // The observable list has changed, so the model has to be recompiled before it is simulated.
    mox::reparameterizeAndCompile(model);
    simulateInPlace(session);
    // Reads the simulation just made, so it can't move above it. The second simulation brings the
    // session's state up to date with the new coefficients, and the adjusted amplitudes stored
    // below are taken from that state.
    mox::updateSVDAmplitudeCoefficientsModern(model, stateOf(session).simulationState, e);
    simulateInPlace(session);
    model.experiments[static_cast<std::size_t>(e)].metadata.transformedObservableTraces =
        kinetics::adjustedSvdAmplitudes(model, stateOf(session).simulationState, e);
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, SetObservableSpectraId& command)
{
    kinetics::System& model = *editModel(session);
    // An index outside the model returns before the change is noted.
    if (!validExperiment(model, command.experiment)) return;
    model.experiments[static_cast<std::size_t>(command.experiment)].metadata.observableSpectraIds[command.observable] =
        command.spectraId;
    session.noteCommandChanged();
}

void runCommand(ProjectSession& session, SetExperimentSpectralData& command)
{
    kinetics::System& model = *editModel(session);
    if (!validExperiment(model, command.experiment) || !editRepository(session)->getSpectralMatrix(command.matrixId)) return;
    model.experiments[static_cast<std::size_t>(command.experiment)].metadata.spectralData = command.matrixId;
    session.noteCommandChanged();
}

}  // namespace mox::session
