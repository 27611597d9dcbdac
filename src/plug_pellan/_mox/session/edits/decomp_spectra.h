#pragma once
// Singular value decomposition of a stored spectral matrix into the two
// repository collections the data panels show: one amplitude trace per
// component (the time side) and one basis spectrum per component (the
// wavelength side), with the decomposition record itself.

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "kinetics/data/trace_repository.h"
#include "plug_pellan/_mox/session/commands.h"

namespace mox {
namespace session {
class ProjectSession;
}

// The current local time as the standard ctime text, line break included.
std::string localTimeText();

// Lag-1 autocorrelation of values[0..count): the sum over i >= 1 of
// (x_i - m)(x_{i-1} - m) over the sum over i >= 1 of (x_i - m)^2, m the mean
// of all values. NaN for fewer than 2 values; the denominator goes to
// *denominator when given.
double lag1Autocorrelation(const double* values, int count, double* denominator = nullptr);

// The store command for the decomposition of a stored matrix (at most
// maxComponents components, none from the first singular value below cutoff
// on); nothing when the matrix is missing, empty or malformed, or the solver
// keeps no component.
std::optional<session::StoreSvdDecomposition> buildSvdDecomposition(const kinetics::TraceRepository& repository,
                                                                     int matrixId, int maxComponents, double cutoff,
                                                                     int sourceCollectionId);

// The same for a matrix not stored yet, for the id it is to get; its "source" text names the
// products. A decomposition made off the main thread before the matrix is stored.
std::optional<session::StoreSvdDecomposition> buildSvdDecomposition(const spectra::SpectralMatrix& matrix,
                                                                     int matrixId, int maxComponents, double cutoff,
                                                                     int sourceCollectionId);
// The same for a job that can be cancelled: nothing once `cancelled` is set, at once, without
// waiting for the solver, which takes the matrix's values along.
std::optional<session::StoreSvdDecomposition> buildSvdDecompositionUnlessCancelled(
    spectra::SpectralMatrix& matrix, int matrixId, int maxComponents, double cutoff, int sourceCollectionId,
    const std::atomic<bool>& cancelled);

// The most components a decomposition keeps: 10, or the model's species count when larger.
int svdComponentLimit(int speciesCount);

// Decomposes a stored matrix with at most max(10, species count) components,
// stores it through StoreSvdDecomposition and records the ids as the project's
// latest decomposition through RecordSvdProjectIds. Both ids are -1 when nothing
// was stored.
void decompSpectraToRepoFromMatrix(session::ProjectSession& session, int matrixId, int& amplitudesCollectionId,
                                   int& spectraCollectionId, double cutoff, int sourceCollectionId);

// Stores a decomposition built for matrix `matrixId` (its ids put in) as
// decompSpectraToRepoFromMatrix stores one.
void storeBuiltSvdDecomposition(session::ProjectSession& session, session::StoreSvdDecomposition command, int matrixId,
                           int sourceCollectionId, int& amplitudesCollectionId, int& spectraCollectionId);

// Decomposes and stores a matrix: (matrix id, cutoff, source collection id) to
// (amplitude collection id, basis collection id), -1 each when nothing was stored.
using SpectraDecomposer = std::function<std::pair<int, int>(int matrixId, double cutoff, int sourceCollectionId)>;

// A decomposer that stores straight into the repository and records no project ids.
SpectraDecomposer repositoryDecomposer(kinetics::TraceRepository& repository, int speciesCount);

}  // namespace mox
