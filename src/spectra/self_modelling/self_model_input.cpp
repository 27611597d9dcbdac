/*
 * Builds the self-modelling input by two routes, from a stored decomposition or from a pair of
 * trace collections, both ending in the same row-major layout. Each route checks counts and sizes
 * first and returns empty before allocating, then copies the k basis vectors, multiplies the
 * factors back into a rank-k data matrix and records its minimum last. The repository is only
 * read.
 */
#include "spectra/self_modelling/self_model_input.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include <fmt/format.h>

#include "kinetics/data/trace_repository.h"
#include "spectra/self_modelling/self_model.h"

namespace spectra {

namespace {

void setMinimum(SelfModelInput& in)
{
    // Starting from the largest double leaves that value in place for empty data; a NaN never
    // compares less, so it is passed over.
    in.dataMinimum = std::numeric_limits<double>::max();
    for (double v : in.data)
        in.dataMinimum = std::min(in.dataMinimum, v);
}

// A trace without the property counts as shown; only a stored 0 switches it off.
bool plotOff(const kinetics::Trace& trace)
{
    const auto& props = trace.properties().intProperties;
    const auto it = props.find("plot");
    return it != props.end() && it->second == 0;
}

} // namespace

// Defined here, where self_model.h has completed SelfModelResult: unique_ptr needs the full type
// to delete it, and the header only declares it.
SelfModelTaskArgs::SelfModelTaskArgs() = default;
SelfModelTaskArgs::~SelfModelTaskArgs() = default;
SelfModelTaskArgs::SelfModelTaskArgs(SelfModelTaskArgs&&) noexcept = default;
SelfModelTaskArgs& SelfModelTaskArgs::operator=(SelfModelTaskArgs&&) noexcept = default;

std::optional<SelfModelInput> buildSelfModelInput(int decompositionId, int components,
                                                  const kinetics::TraceRepository& repository)
{
    const SvdDecomposition* d = repository.getDecomposition(decompositionId);
    if (d == nullptr || d->componentCount <= 0 || d->singularValues.empty() || components <= 0 ||
        components > d->componentCount)
        return std::nullopt;
    const std::size_t k = std::size_t(components);
    const std::size_t n = std::size_t(d->componentCount);
    // Clamped before the conversion, because a negative count would wrap to a huge size_t.
    const std::size_t W = std::size_t(std::max(d->rows, 0));
    const std::size_t T = std::size_t(std::max(d->cols, 0));
    // A record short of its factors is unusable rather than read past.
    if (d->singularValues.size() < k || d->u.size() < W * k || d->vt.size() < n * T)
        return std::nullopt;

    SelfModelInput in;
    in.componentCount = components;
    in.spectralPointCount = d->rows;
    in.timeCount = d->cols;
    in.spectralAxis = d->times;
    in.timeAxis = d->wavelengths;
    in.basis.resize(k * W);
    for (std::size_t p = 0; p < k; ++p)
        for (std::size_t j = 0; j < W; ++j)
            in.basis[p * W + j] = d->u[j + p * W];
    in.data.assign(T * W, 0.0);
    for (std::size_t t = 0; t < T; ++t)
        for (std::size_t j = 0; j < W; ++j) {
            double sum = 0.0;
            // The stride in vt is the stored count n, not k: with n = 3, component 1 at time 4 is
            // vt[1 + 4 * 3] = vt[13], even when k is 2.
            for (std::size_t p = 0; p < k; ++p)
                sum += d->singularValues[p] * d->u[j + p * W] * d->vt[p + t * n];
            in.data[t * W + j] = sum;
        }
    setMinimum(in);
    return in;
}

std::optional<SelfModelInput> buildSelfModelInputFromLegacy(int uCollectionId, int vtCollectionId,
                                                            const kinetics::TraceRepository& repository)
{
    const kinetics::TraceCollectionInfo* uInfo = repository.getCollection(uCollectionId);
    if (uInfo == nullptr || repository.getCollection(vtCollectionId) == nullptr)
        return std::nullopt;
    const std::vector<const kinetics::Trace*> uTraces = repository.getTracesInCollection(uCollectionId);
    const std::vector<const kinetics::Trace*> vtTraces = repository.getTracesInCollection(vtCollectionId);
    if (uTraces.empty() || vtTraces.empty())
        return std::nullopt;
    // Counting stops at the first trace switched off, so plot values 1, 1, 0, 1 give k = 2 and the
    // fourth trace is ignored.
    std::size_t k = 0;
    while (k < uTraces.size() && !plotOff(*uTraces[k]))
        ++k;
    const std::size_t W = uTraces.front()->columnCount();
    const std::size_t T = vtTraces.front()->columnCount();
    if (k == 0 || vtTraces.size() < k || W == 0 || T == 0)
        return std::nullopt;
    // Checked before any getData call, since the loops below read row 0 of each used trace up to W
    // or T; longer traces are cut to that length.
    for (std::size_t p = 0; p < k; ++p)
        if (uTraces[p]->rowCount() == 0 || uTraces[p]->columnCount() < W || vtTraces[p]->rowCount() == 0 ||
            vtTraces[p]->columnCount() < T)
            return std::nullopt;

    SelfModelInput in;
    in.componentCount = int(k);
    in.spectralPointCount = int(W);
    in.timeCount = int(T);
    in.spectralAxis = uTraces.front()->time();
    in.timeAxis = vtTraces.front()->time();
    in.basis.resize(k * W);
    std::vector<double> sigma(k, 1.0);
    for (std::size_t p = 0; p < k; ++p) {
        for (std::size_t w = 0; w < W; ++w)
            in.basis[p * W + w] = uTraces[p]->getData(w, 0);
        // Names count from zero, S0 for the first trace; a missing entry leaves the factor at 1.
        const auto entry = uInfo->doubleMetadata.find(fmt::format("S{}", p));
        if (entry != uInfo->doubleMetadata.end())
            sigma[p] = entry->second;
    }
    in.data.assign(T * W, 0.0);
    for (std::size_t t = 0; t < T; ++t)
        for (std::size_t w = 0; w < W; ++w) {
            double sum = 0.0;
            for (std::size_t p = 0; p < k; ++p)
                sum += sigma[p] * in.basis[p * W + w] * vtTraces[p]->getData(t, 0);
            in.data[t * W + w] = sum;
        }
    setMinimum(in);
    return in;
}

} // namespace spectra
