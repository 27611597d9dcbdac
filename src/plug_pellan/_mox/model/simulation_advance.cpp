/*
 * Moves each experiment's status forward after simulation results came in, and keeps SSE values
 * and labels in step. One pass over the experiments turns Adopted into Current, or back into Dirty
 * when new SVD amplitudes call for another run, and counts what is still pending. SSE is
 * recomputed where a result was adopted or data changed. Whole-spectra SSE and the total follow
 * the pass because they build on its results.
 */
#include "plug_pellan/_mox/model/simulation_advance.h"

#include <algorithm>

#include "fitting/evaluation/observable_sse.h"
#include "kinetics/model/experiment_queries.h"
#include "kinetics/model/series.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/model/model_view.h"
#include "plug_pellan/_mox/operations/settle_svd.h"

namespace mox {

using Status = kinetics::ExperimentState::Status;

void setSimulationStatus(kinetics::SimulationState& state, int experiment, Status status)
{
    if (experiment < 0 || experiment >= static_cast<int>(state.experiments.size())) return;
    state.experiments[static_cast<std::size_t>(experiment)].status = status;
}

std::string normalizeTypeToString(int type)
{
    static const char* const names[] = {"None", "Sigma", "SigmaAvg", "SigmaAvgExternal",
                                        "SigmaAvgAFit", "SigmaAvgAFitFamily", "MaxData"};
    // The table index is the type number, so 0 gives "None", 6 gives "MaxData", and -1 or 7 gives
    // "Invalid".
    return type >= 0 && type <= 6 ? names[type] : "Invalid";
}

namespace {

// SSE and normalisation label of one experiment.
void updateSSE(kinetics::System& model, const kinetics::SimulationState& state, int i, int type,
               SimulationAdvance& advance)
{
    kinetics::computeSSEPerObservable(model, state, i, type);
    model.experiments[static_cast<std::size_t>(i)].metadata.chi2Normalized = experimentSseLabel(model, i);
    advance.sseUpdated[static_cast<std::size_t>(i)] = true;
}

}  // namespace

SimulationAdvance advanceSimulationStates(kinetics::System& model, kinetics::SimulationState& state,
                                          const fitting::FitConfig& config)
{
    SimulationAdvance advance;
    const std::size_t n = model.experiments.size();
    advance.settled.assign(n, false);
    advance.sseUpdated.assign(n, false);
    // Without forceHomogeneous the type is 7, one past the last value normalizeTypeToString can
    // name.
    const int type = config.forceHomogeneous ? static_cast<int>(config.normalization) : 7;

    // The state may hold fewer experiments than the model; those beyond it keep false in both
    // vectors.
    const std::size_t count = std::min(n, state.experiments.size());
    for (std::size_t u = 0; u < count; ++u) {
        const int i = static_cast<int>(u);
        kinetics::Experiment& e = model.experiments[u];
        Status& status = state.experiments[u].status;
        const bool refresh = e.dataChanged;
        // Cleared before any branch can continue, so one data change causes one refresh.
        e.dataChanged = false;
        if (status != Status::Current) ++advance.unsettledCount;

        // Series members settle on their own path: Adopted becomes Current without SVD work, and
        // neither settled nor pendingCount records it.
        if (e.masterId >= 0) {
            const bool adopted = status == Status::Adopted;
            if (adopted) status = Status::Current;
            if (!adopted && !refresh) continue;
            if (e.metadata.isEquilibrium || e.metadata.isPulseChase) continue;
            updateSSE(model, state, i, type, advance);
            continue;
        }
        // Only a Dirty experiment that can be simulated counts as pending; one with invalid
        // observables or no reagents falls through to the plain refresh at the end.
        if (status == Status::Dirty && observablesValid(model, i) && !reagentsEmpty(model, i)) {
            ++advance.pendingCount;
            if (refresh) updateSSE(model, state, i, type, advance);
            continue;
        }
        if (status == Status::Adopted) {
            if (kinetics::observablesTransformedCount(e, nullptr, nullptr) > 0) {
                // The mark means the coefficients were already solved. Two rounds result: the
                // first solves them, sets the mark and goes back to Dirty; after the next
                // simulation the mark is found, cleared, and the experiment becomes Current.
                if (e.metadata.svdCoefsUpdated.value_or(false)) {
                    e.metadata.svdCoefsUpdated.reset();
                } else if (e.metadata.amplitudesSVD.value_or(false) &&
                           xcore::operations::settleSvdAmplitudes(model, state, {i})) {
                    status = Status::Dirty;
                    ++advance.pendingCount;
                }
            }
            // Tested again because the SVD step above may have set the status to Dirty.
            if (status == Status::Adopted) {
                status = Status::Current;
                advance.settled[u] = true;
                updateSSE(model, state, i, type, advance);
            } else if (refresh) {
                updateSSE(model, state, i, type, advance);
            }
            continue;
        }
        if (refresh) updateSSE(model, state, i, type, advance);
    }

    if (std::find(advance.sseUpdated.begin(), advance.sseUpdated.end(), true) != advance.sseUpdated.end()) {
        // A matrix the fit takes whole is measured as the fit measures it.
        kinetics::computeWholeSpectraSSE(model, state, config);
        for (std::size_t u = 0; u < n; ++u)
            if (advance.sseUpdated[u] || model.experiments[u].wholeSpectraSSE)
                model.experiments[u].metadata.chi2Normalized = experimentSseLabel(model, static_cast<int>(u));
    }
    // Masters only, since getSeriesSSE covers a series through its master and adding members would
    // count them twice.
    for (std::size_t u = 0; u < n; ++u)
        if (model.experiments[u].masterId < 0) advance.totalSSE += kinetics::getSeriesSSE(model, static_cast<int>(u));
    return advance;
}

}  // namespace mox
