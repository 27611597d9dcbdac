#pragma once
// Synthetic spectral data of one experiment from its simulation: each model
// observable gets a component spectrum, the simulated observables weight those
// spectra over a grid of wavelengths and times, Gaussian noise is added, and
// the result is stored as a spectral matrix, decomposed and linked.

#include <cstdint>

#include "kinetics/data/trace_repository.h"
#include "kinetics/model/system.h"
#include "kinetics/simulation/simulation_state.h"
#include "plug_pellan/_mox/session/edits/decomp_spectra.h"
#include "primitives/rng.h"

namespace mox {

struct CompositeSpectraResult {
    std::int32_t componentCollectionId = -1;
    std::int32_t dataMatrixId = -1;
    std::int32_t amplitudesCollectionId = -1;
    std::int32_t spectraCollectionId = -1;
    // False: nothing was stored and the ids carry no meaning.
    bool generated = false;
};

// Names of the component-spectrum sources, in the order they are tried.
inline constexpr const char* kUserAssignedSpectra = "User-Assigned Spectra";
inline constexpr const char* kGaussianDefinitions = "Gaussian Definitions";
inline constexpr const char* kProgramDefaults = "Program Defaults";

// The main thread's generator of the noise (main thread only).
xcore::Rng& compositeSpectraRng();

// The noise comes from `rng` (compositeSpectraRng() on the main thread); an
// empty decomposer stores the decomposition straight into the repository. The
// experiment index must be valid; a negative time count counts as 0.
CompositeSpectraResult generateAndStoreCompositeSpectra(const kinetics::System& model,
                                                        kinetics::TraceRepository& repository,
                                                        const kinetics::SimulationState& state, int experiment,
                                                        double startTime, double endTime, int timeCount,
                                                        double noiseSigma, bool subtractReference,
                                                        bool referenceIsLast, const char* gaussFolder,
                                                        double svdCutoff, xcore::Rng& rng,
                                                        const SpectraDecomposer& decompose);

}  // namespace mox
