/*
 * Builds a noisy wavelength-by-time data set for one experiment and stores it in the trace
 * repository together with its component spectra and decomposition. Spectra come from the first
 * source that can serve every model observable, and are then brought onto one wavelength grid.
 * Each time point sums those spectra, weighted by the simulated observables, and adds noise; a
 * reference time may then be subtracted. Storing starts only once the spectra are settled, so a
 * failure there leaves the repository unchanged. The decomposition comes last, because it needs
 * the ids of the stored matrix and collection.
 */
#include "plug_pellan/_mox/session/edits/composite_generator.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "kinetics/model/experiment_queries.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/spectra/gaussian_spectra.h"

namespace mox {
namespace {

// Position j holds the spectrum of observable j, and the weighting later relies on that order. The
// source text ends up in the metadata of the stored component collection.
struct ComponentSpectra {
    std::vector<SpectrumData> spectra;
    std::string source;
};

// Every model observable has a known spectrum trace; stops at the first without.
std::optional<ComponentSpectra> userAssigned(const kinetics::Experiment& e, const kinetics::TraceRepository& repository,
                                             int observables)
{
    // With zero observables the loop does not run, so the caller gets an engaged but empty result
    // and tries no other source.
    ComponentSpectra out{{}, kUserAssignedSpectra};
    for (int j = 0; j < observables; ++j) {
        const auto id = e.metadata.observableSpectraIds.find(j);
        if (id == e.metadata.observableSpectraIds.end()) return std::nullopt;
        const kinetics::Trace* trace = repository.get(id->second);
        if (!trace || trace->rowCount() == 0 || trace->columnCount() == 0) return std::nullopt;
        SpectrumData s;
        // The trace's time axis serves as the wavelength axis, and only row 0 is read as the
        // spectrum.
        s.wavelengths = trace->time();
        s.values.reserve(trace->columnCount());
        for (std::size_t c = 0; c < trace->columnCount(); ++c) s.values.push_back(trace->getData(c, 0));
        out.spectra.push_back(std::move(s));
    }
    return out;
}

// NotUsable lets the caller go on to the next source, while Failed ends the generation without
// trying another.
enum class Outcome { Made, NotUsable, Failed };

// One definition file per observable in the folder; a band of no width fails.
Outcome fromDefinitions(const std::string& folder, int observables, ComponentSpectra& out)
{
    std::error_code error;
    // The error_code overload reports a file system error as "does not exist" instead of throwing,
    // so an unreadable path also leads on to the defaults.
    if (folder.empty() || !std::filesystem::exists(folder, error)) return Outcome::NotUsable;
    out = {{}, kGaussianDefinitions};
    // File numbers start at 1: observable 0 reads S1.gauss. One missing file rejects the whole
    // folder, even if earlier ones were read.
    for (int j = 1; j <= observables; ++j) {
        const std::optional<std::vector<GaussianBand>> bands =
            readGaussianDefinitionFile(fmt::format("{}/S{}.gauss", folder, j));
        if (!bands) return Outcome::NotUsable;
        std::optional<SpectrumData> s = genGaussianPDF(*bands);
        if (!s) return Outcome::Failed;
        out.spectra.push_back(std::move(*s));
    }
    return Outcome::Made;
}

Outcome fromDefaults(int observables, ComponentSpectra& out)
{
    if (observables > static_cast<int>(kDefaultBands.size())) return Outcome::NotUsable;
    // Assigning afresh drops any spectra that a partly read definition folder left in the same
    // object.
    out = {{}, kProgramDefaults};
    for (int j = 0; j < observables; ++j) {
        std::optional<SpectrumData> s = genGaussianPDF({kDefaultBands[static_cast<std::size_t>(j)]});
        if (!s) return Outcome::Failed;
        out.spectra.push_back(std::move(*s));
    }
    return Outcome::Made;
}

// The common grid and every spectrum's values on it, spectrum after spectrum.
void resample(const std::vector<SpectrumData>& spectra, std::vector<double>& grid,
              std::vector<std::vector<double>>& values)
{
    values.clear();
    const bool shared = !spectra.empty() && std::all_of(spectra.begin(), spectra.end(), [&](const SpectrumData& s) {
        return s.wavelengths == spectra.front().wavelengths;
    });
    // Exactly equal wavelength lists keep their values as they are, with no interpolation.
    if (shared) {
        grid = spectra.front().wavelengths;
        for (const SpectrumData& s : spectra) values.push_back(s.values);
        return;
    }
    grid.clear();
    if (spectra.empty()) return;
    // The first wavelength is taken as the lowest and the last as the highest, so each spectrum
    // must be non-empty and in ascending order.
    double low = spectra.front().wavelengths.front();
    double high = spectra.front().wavelengths.back();
    std::size_t count = 0;
    for (const SpectrumData& s : spectra) {
        low = std::min(low, s.wavelengths.front());
        high = std::max(high, s.wavelengths.back());
        count = std::max(count, s.wavelengths.size());
    }
    // The grid spans all spectra and has as many points as the longest one. Spectra over 300-400
    // and 350-500 with at most 5 points give 300, 350, 400, 450, 500.
    grid.resize(count);
    for (std::size_t l = 0; l < count; ++l)
        // A one-point grid sits at its low end.
        grid[l] = count > 1 ? low + static_cast<double>(l) * (high - low) / static_cast<double>(count - 1) : low;
    for (const SpectrumData& s : spectra) {
        // One row with a column per wavelength lets the trace be read at any grid point, so every
        // result has count values and shares index l with the grid.
        kinetics::Trace trace(1, s.wavelengths.size());
        for (std::size_t c = 0; c < s.wavelengths.size(); ++c) trace.addColumn(s.wavelengths[c], {s.values[c]});
        trace.polyFit();
        std::vector<double> v(count);
        for (std::size_t l = 0; l < count; ++l) v[l] = trace.getElemSLERP(grid[l], 0);
        values.push_back(std::move(v));
    }
}

}  // namespace

xcore::Rng& compositeSpectraRng()
{
    // One generator lives for the whole program and keeps its state, so successive runs continue
    // its sequence rather than repeat the same noise.
    static xcore::Rng rng;
    return rng;
}

CompositeSpectraResult generateAndStoreCompositeSpectra(const kinetics::System& model,
                                                        kinetics::TraceRepository& repository,
                                                        const kinetics::SimulationState& state, int experiment,
                                                        double startTime, double endTime, int timeCount,
                                                        double noiseSigma, bool subtractReference,
                                                        bool referenceIsLast, const char* gaussFolder,
                                                        double svdCutoff, xcore::Rng& rng,
                                                        const SpectraDecomposer& decompose)
{
    CompositeSpectraResult result;
    const kinetics::Experiment& e = model.experiments[static_cast<std::size_t>(experiment)];
    // Transformed observables are left out of the count, which is floored at 0.
    const int N = std::max(
        0, static_cast<int>(e.observables.size()) - kinetics::observablesTransformedCount(e, nullptr, nullptr));

    ComponentSpectra components;
    if (std::optional<ComponentSpectra> user = userAssigned(e, repository, N)) {
        components = std::move(*user);
    } else {
        Outcome made = fromDefinitions(gaussFolder ? gaussFolder : "", N, components);
        if (made == Outcome::NotUsable) made = fromDefaults(N, components);
        if (made != Outcome::Made) return result;
    }

    std::vector<double> grid;
    std::vector<std::vector<double>> spectra;
    resample(components.spectra, grid, spectra);
    const std::size_t W = grid.size();
    const std::size_t T = static_cast<std::size_t>(std::max(timeCount, 0));
    const std::string optime = "GenSpectra: " + localTimeText();
    const std::int64_t expId = e.id;

    spectra::SpectralCollection componentCollection;
    for (std::size_t m = 0; m < spectra.size(); ++m) {
        spectra::SpectralMatrix component;
        component.values = spectra[m];
        // A component is a spectrum at a single time, so its matrix has one row of W values.
        component.times = {0.0};
        component.wavelengths = grid;
        component.timeCount = 1;
        component.wavelengthCount = static_cast<std::int32_t>(W);
        component.doubleMetadata["refConcentration"] = 1.0;
        component.stringMetadata["name"] = fmt::format("comp{}", m + 1);
        component.intMetadata["vsWavelength"] = 1;
        componentCollection.matrixIds.push_back(repository.addSpectralMatrix(std::move(component)));
    }
    componentCollection.intMetadata = {{"speciesSpectra", 1}, {"vsWavelength", 1}, {"expId", expId}};
    componentCollection.stringMetadata = {{"optime", optime}, {"source", components.source}};
    result.componentCollectionId = repository.addSpectralCollection(std::move(componentCollection));

    std::vector<double> times(T);
    // Both ends are included: 0 to 1 with 5 times gives steps of 0.25. A single time sits at
    // startTime, and the zero step avoids dividing by zero.
    const double dt = T > 1 ? (endTime - startTime) / static_cast<double>(T - 1) : 0.0;
    for (std::size_t k = 0; k < T; ++k) times[k] = startTime + static_cast<double>(k) * dt;

    // Time-major: the value at wavelength l and time k is element k * W + l.
    std::vector<double> values(T * W);
    std::vector<double> weights(spectra.size());
    for (std::size_t k = 0; k < T; ++k) {
        for (std::size_t m = 0; m < spectra.size(); ++m)
            weights[m] = mox::getSimulatedObservable(state, experiment, static_cast<int>(m), times[k]);
        for (std::size_t l = 0; l < W; ++l) {
            // One draw per element in storage order, even when sigma is 0, so the generator always
            // advances by T * W draws.
            double v = noiseSigma * static_cast<double>(rng.gaussian());
            for (std::size_t m = 0; m < spectra.size(); ++m) v += weights[m] * spectra[m][l];
            values[k * W + l] = v;
        }
    }
    if (subtractReference && T > 0) {
        const std::size_t r = referenceIsLast ? T - 1 : 0;
        for (std::size_t k = 0; k < T; ++k) {
            // The reference row must keep its values until all other rows have used them; it is
            // zeroed only after the loop. With T = 3, W = 2 and the last time as reference, r is 2
            // and the row is elements 4 and 5.
            if (k == r) continue;
            for (std::size_t l = 0; l < W; ++l) values[k * W + l] -= values[r * W + l];
        }
        std::fill_n(values.begin() + static_cast<std::ptrdiff_t>(r * W), W, 0.0);
    }

    const std::string source = fmt::format("Generated, Sigma={:g}", noiseSigma);
    spectra::SpectralMatrix data;
    data.values = std::move(values);
    data.times = times;
    data.wavelengths = grid;
    data.timeCount = static_cast<std::int32_t>(T);
    data.wavelengthCount = static_cast<std::int32_t>(W);
    data.stringMetadata = {{"name", "vsW"}, {"source", source}, {"optime", optime}};
    data.intMetadata = {{"dimensions", 3}, {"vsWavelength", 1}, {"plot", 1}, {"expId", expId}, {"generated", 1}};
    result.dataMatrixId = repository.addSpectralMatrix(std::move(data));

    spectra::SpectralCollection dataCollection;
    dataCollection.matrixIds = {result.dataMatrixId};
    dataCollection.intMetadata = {{"dimensions", 3}, {"vsWavelength", 1}, {"generated", 1}, {"expId", expId}};
    dataCollection.stringMetadata = {{"source", source}, {"optime", optime}};
    const int dataCollectionId = repository.addSpectralCollection(std::move(dataCollection));

    // Either way the matrix and its collection are already stored, since the decomposer receives
    // only their ids.
    const SpectraDecomposer store =
        decompose ? decompose : repositoryDecomposer(repository, static_cast<int>(model.species.size()));
    const auto [amplitudes, basis] = store(result.dataMatrixId, svdCutoff, dataCollectionId);
    result.amplitudesCollectionId = amplitudes;
    result.spectraCollectionId = basis;
    // The decomposition ids exist only now, so they are written into the stored copies, on both
    // the collection and the matrix.
    for (auto* ints : {&repository.getSpectralCollection(dataCollectionId)->intMetadata,
                       &repository.getSpectralMatrix(result.dataMatrixId)->intMetadata}) {
        (*ints)["idU"] = amplitudes;
        (*ints)["idVt"] = basis;
    }
    result.generated = true;
    return result;
}

}  // namespace mox
