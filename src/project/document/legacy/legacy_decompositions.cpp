/*
 * Two passes over the experiments of a loaded model. The first reassembles a singular value
 * decomposition from a collection of amplitude traces over time and, where one is named, a second
 * collection over wavelength, then hands it to the repository. The second finds a decomposition by
 * the experiment's spectral data id, gathers the traces assigned to its observables and stores the
 * solved projection in the metadata. Decompositions added by the first pass are there for the
 * second only if it runs afterwards.
 */
#include "project/document/legacy/legacy_decompositions.h"

#include <algorithm>
#include <string>

#include "spectra/amplitudes/known_spectra_projection.h"

namespace xcore::document {

namespace {

// The wavelength side: from a spectral collection when one has the id, else
// from a collection of traces against wavelength.
void fillWavelengthSide(spectra::SvdDecomposition& d, const kinetics::TraceRepository& repository, int s, int k) {
    // A spectral collection with members wins: this branch returns even when its first matrix is
    // missing or has no wavelengths, and the trace collection below is then not tried.
    if (const spectra::SpectralCollection* sc = repository.getSpectralCollection(s); sc && !sc->matrixIds.empty()) {
        const spectra::SpectralMatrix* first = repository.getSpectralMatrix(sc->matrixIds[0]);
        if (!first || first->wavelengthCount < 1) return;
        const std::size_t nw = static_cast<std::size_t>(first->wavelengthCount);
        d.wavelengths.assign(first->wavelengths.begin(),
                             first->wavelengths.begin() + static_cast<long>(std::min(nw, first->wavelengths.size())));
        d.u.assign(static_cast<std::size_t>(k) * nw, 0.0);
        // u holds k runs of nw values, one run per component. The zero fill stays in place for a
        // missing matrix, for components beyond the stored ids and for the tail of a short row.
        for (int j = 0; j < k && static_cast<std::size_t>(j) < sc->matrixIds.size(); ++j) {
            const spectra::SpectralMatrix* m = repository.getSpectralMatrix(sc->matrixIds[static_cast<std::size_t>(j)]);
            if (!m) continue;
            const std::size_t cols = std::min({nw, static_cast<std::size_t>(std::max(m->wavelengthCount, 0)),
                                               m->values.size()});
            // Row 0 of a row-major time x wavelength matrix.
            for (std::size_t w = 0; w < cols; ++w) d.u[static_cast<std::size_t>(j) * nw + w] = m->values[w];
        }
        d.rows = static_cast<std::int32_t>(nw);
        return;
    }
    const kinetics::TraceCollectionInfo* c = repository.getCollection(s);
    if (!c || c->traceIds.empty()) return;
    const kinetics::Trace* first = repository.get(c->traceIds[0]);
    if (!first || first->time().empty()) return;
    const std::size_t nw = first->time().size();
    // These traces run against wavelength, so their time axis supplies the wavelengths.
    d.wavelengths = first->time();
    d.u.assign(static_cast<std::size_t>(k) * nw, 0.0);
    for (int j = 0; j < k && static_cast<std::size_t>(j) < c->traceIds.size(); ++j) {
        const kinetics::Trace* t = repository.get(c->traceIds[static_cast<std::size_t>(j)]);
        if (!t) continue;
        const std::size_t n = std::min(nw, t->data().size());
        for (std::size_t w = 0; w < n; ++w) d.u[static_cast<std::size_t>(j) * nw + w] = t->data()[w];
    }
    d.rows = static_cast<std::int32_t>(nw);
}

}  // namespace

void rebuildDecompositions(kinetics::System& model, kinetics::TraceRepository& repository,
                           std::vector<v2::HashTable>& experimentTables) {
    const std::size_t count = std::min(model.experiments.size(), experimentTables.size());
    for (std::size_t i = 0; i < count; ++i) {
        v2::HashTable& T = experimentTables[i];
        const int a = T.getI("amplitudesSVD", -1);
        const int s = T.getI("spectraSVD", -1);
        const int dId = T.getI("spectralData", -1);
        int e = T.getI("eigenCountSVD", 0);
        if (a < 0 || dId < 0 || repository.getDecomposition(dId)) continue;
        const kinetics::TraceCollectionInfo* amplitudes = repository.getCollection(a);
        if (!amplitudes || amplitudes->traceIds.empty()) continue;
        const int members = static_cast<int>(amplitudes->traceIds.size());
        // A count of 0, or none at all, means all amplitude traces, and the metadata is updated to
        // match. With 5 traces, 0 gives k = 5, 3 gives 3 and 8 is cut to 5; a negative count skips
        // the experiment.
        if (e == 0) {
            e = members;
            model.experiments[i].metadata.eigenCountSVD = e;
        }
        if (e < 0) continue;
        const int k = std::min(e, members);
        const kinetics::Trace* first = repository.get(amplitudes->traceIds[0]);
        if (!first || first->time().empty()) continue;
        const std::size_t nt = first->time().size();

        spectra::SvdDecomposition d;
        d.id = -1;
        d.sourceId = dId;
        d.componentCount = k;
        d.cols = static_cast<std::int32_t>(nt);
        d.times = first->time();
        d.maxComponents = spectra::SvdDecompConfig{}.maxComponents;
        d.cutoff = spectra::SvdDecompConfig{}.cutoff;
        d.singularValues.assign(static_cast<std::size_t>(k), 0.0);
        d.vt.assign(nt * static_cast<std::size_t>(k), 0.0);
        for (int j = 0; j < k; ++j) {
            const kinetics::Trace* t = repository.get(amplitudes->traceIds[static_cast<std::size_t>(j)]);
            if (!t) continue;
            const auto sv = t->properties().doubleProperties.find("singularValue");
            // A trace without the property gets 1.0, while a trace that cannot be found keeps the
            // 0.0 set above.
            d.singularValues[static_cast<std::size_t>(j)] = sv == t->properties().doubleProperties.end() ? 1.0 : sv->second;
            const std::size_t n = std::min(nt, t->data().size());
            // vt is nested the other way round from u, with k values per time point: for k = 3,
            // component 1 at time 2 lands at 2 * 3 + 1 = 7.
            for (std::size_t x = 0; x < n; ++x) d.vt[x * static_cast<std::size_t>(k) + static_cast<std::size_t>(j)] = t->data()[x];
        }
        // Without a spectra id the decomposition is still added, just with no wavelength side
        // filled in.
        if (s >= 0) fillWavelengthSide(d, repository, s, k);
        if (k > 0 && !d.singularValues.empty()) repository.addDecomposition(std::move(d));
    }
}

void projectKnownSpectra(kinetics::System& model, const kinetics::TraceRepository& repository) {
    for (kinetics::Experiment& e : model.experiments) {
        const spectra::SvdDecomposition* d = repository.findDecompositionBySource(e.metadata.spectralData.value_or(-1));
        if (!d || d->componentCount < 1 || d->singularValues.empty() || e.observables.empty()) continue;
        std::vector<const kinetics::Trace*> known;
        bool any = false;
        for (std::size_t j = 0; j < e.observables.size(); ++j) {
            // Skipped observables take no slot in known, but the id lookup uses the original
            // position. For A, svd_1, B the list gets two entries, and B is looked up under 2.
            if (e.observables[j].find("svd_") != std::string::npos) continue;
            const kinetics::Trace* t = nullptr;
            if (auto it = e.metadata.observableSpectraIds.find(static_cast<std::int32_t>(j));
                it != e.metadata.observableSpectraIds.end())
                t = repository.get(it->second);
            any = any || t != nullptr;
            // Null is pushed too, so that entry i keeps standing for the i-th observable that was
            // not skipped.
            known.push_back(t);
        }
        if (!any) continue;
        const spectra::KnownSpectraProjectionInput input = spectra::buildProjectionInput(e, *d, known);
        spectra::KnownSpectraProjection projection = spectra::solveKnownSpectraProjection(input, {false, 1e-12});
        // A failed solve leaves the coefficients already in the metadata as they were.
        if (!projection.success) continue;
        e.metadata.knownSpectraCoefficients =
            kinetics::KnownSpectraCoefficients{std::move(projection.coefficients), std::move(projection.indices)};
    }
}

}  // namespace xcore::document
