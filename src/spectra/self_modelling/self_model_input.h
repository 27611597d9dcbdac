#pragma once
// What self-modelling works on: k spectral basis vectors and the rank-k data
// matrix, built from a stored SVD decomposition (or from the legacy pair of U
// and Vt trace collections), and the arguments of one background run.

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "kinetics/data/absorbance_records.h"

namespace kinetics {
class TraceRepository;
}

namespace spectra {

struct SelfModelResult;

struct SelfModelInput {
    // k rows of W values, row-major.
    std::vector<double> basis;
    // T rows of W values, row-major: row t is the spectrum at time t.
    std::vector<double> data;
    std::vector<double> spectralAxis; // W values
    std::vector<double> timeAxis;     // T values
    std::int32_t componentCount = 0;     // k
    std::int32_t spectralPointCount = 0; // W
    std::int32_t timeCount = 0;          // T
    // Smallest value of data; the largest finite double when data is empty.
    double dataMinimum = std::numeric_limits<double>::max();
};

// The first `components` components of the decomposition; empty when it does
// not exist, keeps nothing, or holds fewer components.
std::optional<SelfModelInput> buildSelfModelInput(int decompositionId, int components,
                                                  const kinetics::TraceRepository& repository);

// k is the number of leading U traces before the first with "plot" 0; the
// singular values are the U collection's "S<p>" entries (1 when absent). Empty
// when a collection is missing or empty, the first U trace has "plot" 0, the
// Vt collection holds fewer than k traces, or a trace is shorter than the
// first of its collection.
std::optional<SelfModelInput> buildSelfModelInputFromLegacy(int uCollectionId, int vtCollectionId,
                                                            const kinetics::TraceRepository& repository);

// Owned by one background task: input and settings moved in, the ids echoed in
// its completion message, and the result once the task has run.
struct SelfModelTaskArgs {
    SelfModelTaskArgs();
    ~SelfModelTaskArgs();
    SelfModelTaskArgs(SelfModelTaskArgs&&) noexcept;
    SelfModelTaskArgs& operator=(SelfModelTaskArgs&&) noexcept;

    SelfModelInput input;
    SelfModelConfig config;
    std::int32_t sourceId = -1;
    std::int32_t decompId = -1;
    std::unique_ptr<SelfModelResult> result;
};

} // namespace spectra
