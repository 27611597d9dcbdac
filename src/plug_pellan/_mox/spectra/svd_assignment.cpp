/*
 * Works out what giving an experiment the SVD components of an amplitude collection would add to
 * it, without applying anything. The collection's metadata leads to the decomposition, its traces'
 * plot flags decide which components count, and the expressions built from those are paired with
 * the traces they are fitted to. The known-spectra projection comes last because it is solved for
 * the observable list with the new expressions already in it.
 */
#include "plug_pellan/_mox/spectra/svd_assignment.h"

#include "spectra/amplitudes/known_spectra_projection.h"
#include "spectra/amplitudes/transformed_observables.h"

namespace xcore::operations {

SvdAssignment computeSvdAssignment(const kinetics::System& model, const kinetics::TraceRepository& repository,
                                   int experiment, int collectionId,
                                   const std::vector<const kinetics::Trace*>& knownSpectra)
{
    SvdAssignment plan;
    const kinetics::TraceCollectionInfo* collection = repository.getCollection(collectionId);
    if (!collection) return plan;

    const auto vsWavelen = collection->intMetadata.find("vsWavelenId");
    const std::int64_t matrixId = vsWavelen == collection->intMetadata.end() ? -1 : vsWavelen->second;
    // The metadata value is wider than the repository's int ids, so its range is checked before
    // the cast; otherwise a large value could be cut down to the id of another matrix.
    const spectra::SvdDecomposition* decomposition =
        matrixId < 0 || matrixId > INT32_MAX ? nullptr
                                             : repository.findDecompositionBySource(static_cast<int>(matrixId));
    if (!decomposition) {
        plan.status = 2;
        return plan;
    }

    const kinetics::Experiment& e = model.experiments[static_cast<std::size_t>(experiment)];
    spectra::TransformedObservableConfig config = spectra::buildObservableConfig(e, *decomposition);
    const std::vector<int>& members = collection->traceIds;
    // Member i of the collection stands for component i. A trace without a "plot" property counts
    // as plotted; plot 0, or an id that yields no trace, switches the component off.
    for (std::size_t i = 0; i < members.size() && i < config.componentSelected.size(); ++i) {
        const kinetics::Trace* trace = repository.get(members[i]);
        bool enabled = false;
        if (trace) {
            const auto& ints = trace->properties().intProperties;
            const auto plot = ints.find("plot");
            enabled = plot == ints.end() || plot->second != 0;
        }
        config.componentSelected[i] = enabled;
    }

    const spectra::TransformedObservablesResult built = spectra::buildTransformedObservables(config);
    // Numbering goes on from the existing observables: with 3 in the experiment, the first two
    // built get 3 and 4. These positions hold only if the expressions are appended in this order.
    std::int32_t n = static_cast<std::int32_t>(e.observables.size());
    for (const spectra::TransformedObservable& o : built.observables) {
        SvdTransformedObservable planned;
        planned.expression = o.expression;
        planned.observableIndex = n++;
        if (o.componentIndex >= 0 && o.componentIndex < static_cast<std::int32_t>(members.size())) {
            planned.traceId = members[static_cast<std::size_t>(o.componentIndex)];
            planned.scale = o.scale;
        }
        plan.observables.push_back(std::move(planned));
    }

    plan.hasTransformedObservables = !plan.observables.empty();
    plan.amplitudesCollectionId = collection->id;
    plan.componentCount = static_cast<std::int32_t>(members.size());
    const auto idVt = collection->intMetadata.find("idVt");
    plan.spectraCollectionId = idVt == collection->intMetadata.end() ? 0 : idVt->second;
    plan.spectralMatrixId = static_cast<std::int32_t>(matrixId);

    kinetics::Experiment copy = e;
    for (const SvdTransformedObservable& o : plan.observables) copy.observables.push_back(o.expression);
    const spectra::KnownSpectraProjection projection = spectra::solveKnownSpectraProjection(
        spectra::buildProjectionInput(copy, *decomposition, knownSpectra), spectra::SVDSolverConfig{false, 1e-12});
    // A failed projection leaves knownSpectra empty while the status still becomes 0, so status
    // alone does not tell that coefficients exist.
    if (projection.success) {
        kinetics::KnownSpectraCoefficients coefficients;
        coefficients.coefficients = projection.coefficients;
        coefficients.indices = projection.indices;
        plan.knownSpectra = std::move(coefficients);
    }
    plan.status = 0;
    return plan;
}

}  // namespace xcore::operations
