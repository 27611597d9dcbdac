#pragma once
// Completion of a model fit over spectral experiments: the component spectra
// are solved once more at the fitted parameters and turned into repository
// entries (a header collection, component-spectra collections, reconstructed
// matrices), with the previous result collections archived. Building reads the
// model and the repository and returns a plain value; applying writes it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fitting/config/fit_config.h"
#include "fitting/driver/fit_outcome.h"
#include "kinetics/data/absorbance_records.h"
#include "kinetics/data/trace.h"
#include "kinetics/data/trace_repository.h"
#include "kinetics/model/system.h"
#include "spectra/components/component_spectra.h"

namespace fitting {

struct SpectralFitSelection {
    // Positions in the model's experiment list, in the fit's order.
    std::vector<int> indices;
    std::vector<int> ids;
    // Every fitted series master or stand-alone experiment; negated when it is
    // not a spectral-fit experiment.
    std::vector<int> masters;
};

struct SpectralFitSolution {
    std::vector<spectra::ComponentSpectraResult> results;
    // One solution shared by all selected experiments.
    bool shared = false;
    // Why a simultaneous solve failed; empty otherwise.
    std::string message;
    double totalSse = 0.0;
};

struct SpectralCompletionLabels {
    std::int32_t utc = 0;
    std::string source;
    std::string op;
    std::string componentsOptime;
    std::string reconstructedOptime;
    std::int32_t displayResidual = 0;
    std::int32_t viewmode = 0;
    std::int32_t logZ = 0;
};

struct RepositoryDelta {
    struct Archive {
        std::int32_t collectionId = -1;
        std::int32_t utc = 0;
    };
    std::vector<Archive> archives;
    std::vector<kinetics::TraceCollectionInfo> collections;
    std::vector<spectra::SpectralMatrix> spectralMatrices;
    std::vector<spectra::SpectralCollection> spectralCollections;
    std::int32_t previousUtc = 0;
    bool hasSpectralFits = false;
    double totalSse = 0.0;
    std::string message;
};

struct ComponentSpectraUpdate {
    std::vector<kinetics::Trace> spectra;
    std::optional<int> experimentId;
};

struct SpectralFitReconstruction {
    int targetId = -1;
    int experimentId = -1;
    int observedSpectraId = -1;
    kinetics::Trace reconstruction;
};

bool shouldRefreshModelFit(bool valid, bool aborted);

SpectralFitSelection selectSpectralFitExperiments(const kinetics::System& system, const FitResults& results);

SpectralFitSolution solveSpectralFitCompletion(const kinetics::System& system,
                                               const kinetics::TraceRepository& repository,
                                               const SimulationResults& simulation, const std::vector<int>& indices,
                                               const FitConfig& config);

// Ids are taken from the repository's next id, without gaps: the header, each
// component collection after its matrices, each reconstruction's matrix and
// collection. The repository is not changed.
RepositoryDelta buildSpectralFitRepositoryDelta(const kinetics::System& system,
                                                const kinetics::TraceRepository& repository,
                                                const FitOutcome& outcome, const FitConfig& config,
                                                const SpectralFitSelection& selection,
                                                const SpectralCompletionLabels& labels);

// All or nothing: a delta whose archive ids are unknown or whose new ids are
// not free (it was built from another state of the repository) is refused with
// std::invalid_argument before anything changes. Moves the spectral collections
// out of the delta.
void applySpectralFitRepositoryDelta(kinetics::TraceRepository& repository, RepositoryDelta& delta);

// One row per spectrum, one column per wavelength (0 past the spectrum's end),
// integer property "vsWavelength" = 1.
std::vector<kinetics::Trace> componentSpectraToModernTraces(const std::vector<std::vector<double>>& spectra,
                                                            const std::vector<double>& wavelengths);

// One update per result whose experiment has its observed spectra in the
// repository, on their wavelengths; the experiment id is set when there is one
// result per selected experiment.
std::vector<ComponentSpectraUpdate> prepareComponentSpectraUpdates(const kinetics::System& system,
                                                                   const kinetics::TraceRepository& repository,
                                                                   const SpectralFitSelection& selection,
                                                                   const SpectralFitSolution& solution);
// One reconstruction per selected experiment with a non-negative target id (the
// only one, or the one at the experiment's position), observed spectra and a
// non-empty reconstruction.
std::vector<SpectralFitReconstruction> reconstructSpectralFitCompletion(const kinetics::System& system,
                                                                        const kinetics::TraceRepository& repository,
                                                                        const SimulationResults& simulation,
                                                                        const SpectralFitSelection& selection,
                                                                        const SpectralFitSolution& solution,
                                                                        const std::vector<int>& targetIds);

}  // namespace fitting
