#pragma once
// The plan of an SVD assignment: which transformed observables an experiment
// gets from the amplitude collection of a stored decomposition, which amplitude
// trace each one is fitted to, and the known-spectra projection for the new
// observable list. Reads only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kinetics/data/absorbance_records.h"
#include "kinetics/data/trace.h"
#include "kinetics/data/trace_repository.h"
#include "kinetics/model/system.h"

namespace xcore::operations {

struct SvdTransformedObservable {
    std::string expression;
    // Position the observable takes in the experiment's list.
    std::int32_t observableIndex = 0;
    // Amplitude trace it is fitted to; -1 for none.
    std::int32_t traceId = -1;
    double scale = 1.0;
};

struct SvdAssignment {
    // 0 ready, 1 no such trace collection, 2 no usable decomposition for its matrix.
    std::int32_t status = 1;
    std::vector<SvdTransformedObservable> observables;
    bool hasTransformedObservables = false;
    std::int32_t amplitudesCollectionId = -1;
    std::int32_t componentCount = 0;
    // The amplitude collection's "idVt"; 0 when absent.
    std::int64_t spectraCollectionId = 0;
    // The amplitude collection's "vsWavelenId"; -1 when absent.
    std::int32_t spectralMatrixId = -1;
    std::optional<kinetics::KnownSpectraCoefficients> knownSpectra;
};

// The experiment index must be valid.
SvdAssignment computeSvdAssignment(const kinetics::System& model, const kinetics::TraceRepository& repository,
                                   int experiment, int collectionId,
                                   const std::vector<const kinetics::Trace*>& knownSpectra);

}  // namespace xcore::operations
