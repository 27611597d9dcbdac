#include "plug_pellan/_mox/panels/experiments/plot_label_texts.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "kinetics/data/measured_trace.h"
#include "kinetics/data/repository_operations.h"
#include "kinetics/model/experiment_queries.h"
#include "kinetics/model/series.h"
#include "plug_pellan/_mox/model/data_source_texts.h"
#include "plug_pellan/_mox/panels/plots/pulse_chase_plot.h"

namespace mox {

namespace {

constexpr std::array<const char*, 4> kStateNames = {"Species Only", "SVD Only", "Species + SVD", "Species Spectra"};

bool nameHas(int state, const char* word) { return transformedPlotStateName(state).find(word) != std::string::npos; }

// The source of a transformed observable: the collection its amplitudes were
// decomposed from, as the repository names it; a later mixing step wins.
std::string transformedSource(const kinetics::System& model, const kinetics::TraceRepository& repository,
                              const kinetics::Experiment& experiment, int observable)
{
    std::string source;
    for (const kinetics::Mixstep& step : experiment.mixsteps) {
        if (observable >= static_cast<int>(step.dataRefs.size())) continue;
        const int traceId = step.dataRefs[static_cast<std::size_t>(observable)].traceId;
        if (traceId < 0) continue;
        const std::vector<int> collections = repository.getCollectionsForTrace(traceId);
        if (collections.empty()) continue;
        const int collection = collections.front();
        if (kinetics::repo::collectionInteger(repository, collection, "spectralAmplitudesSVD", 0) == 0) continue;
        const int decomposed = kinetics::repo::svdSourceCollectionId(repository, collection);
        if (!repository.containsCollection(decomposed) && !repository.containsSpectralCollection(decomposed)) continue;
        source = collectionSourceText(model, repository, decomposed);
    }
    return source;
}

enum class PlotAxis { Time, pH, Concentration, PulseTime, TimeAndPulseTime };

// A pulse-chase plot shows its chase observables at their pulse times, the others
// at their times: the axis names what the plotted ones need.
PlotAxis pulseChaseAxis(const kinetics::Experiment& experiment)
{
    const int ordinary = static_cast<int>(experiment.observables.size()) -
                         kinetics::observablesTransformedCount(experiment, nullptr, nullptr);
    bool chase = false;
    bool other = false;
    for (int i = 0; i < ordinary; ++i) {
        if (!observableMarkedPlotted(experiment, i)) continue;
        const std::string& text = experiment.observables[static_cast<std::size_t>(i)];
        if (text.find_first_not_of(" \t") == std::string::npos) continue;
        (panels::isChaseObservable(experiment, i) ? chase : other) = true;
    }
    if (!chase) return PlotAxis::Time;
    return other ? PlotAxis::TimeAndPulseTime : PlotAxis::PulseTime;
}

PlotAxis plotXAxis(const kinetics::System& model, const kinetics::Experiment& experiment)
{
    if (experiment.metadata.isPulseChase && !experiment.metadata.isEquilibrium) return pulseChaseAxis(experiment);
    if (!experiment.metadata.isEquilibrium) return PlotAxis::Time;
    if (experiment.metadata.mixstepSelected.value_or(-1) < experiment.seriesMixstep) return PlotAxis::Time;
    const int reagent = experiment.seriesReagent;
    const bool pH = reagent >= 0 && reagent < static_cast<int>(model.species.size()) &&
                    model.species[static_cast<std::size_t>(reagent)] == "pH";
    return pH ? PlotAxis::pH : PlotAxis::Concentration;
}

std::string axisPrefix(const kinetics::System& model, const kinetics::Experiment& experiment)
{
    switch (plotXAxis(model, experiment)) {
    case PlotAxis::Time: return "(TIME) ";
    case PlotAxis::pH: return "(pH) ";
    case PlotAxis::PulseTime: return "(PULSE TIME) ";
    case PlotAxis::TimeAndPulseTime: return "(TIME, PULSE TIME) ";
    default: return "(CONC.) ";
    }
}

}  // namespace

bool observableMarkedPlotted(const kinetics::Experiment& experiment, int observable)
{
    const auto& map = experiment.metadata.plottedObservables;
    const auto entry = map.find(observable);
    return entry == map.end() || entry->second;
}

std::string experimentPlotLabelText(const kinetics::System& model, const kinetics::TraceRepository& repository,
                                    int experiment)
{
    if (experiment < 0 || experiment >= static_cast<int>(model.experiments.size())) return {};
    const kinetics::Experiment& e = model.experiments[static_cast<std::size_t>(experiment)];

    const auto ordinal = kinetics::getMasterExperimentOrdinal(model, experiment);
    const std::string description = e.metadata.description.value_or("");
    std::string text = description.empty() ? "(no description)" : description;

    std::size_t references = 0;
    for (const kinetics::Mixstep& step : e.mixsteps) references = std::max(references, step.dataRefs.size());
    const int ordinary =
        static_cast<int>(e.observables.size()) - kinetics::observablesTransformedCount(e, nullptr, nullptr);

    // The first source of a plotted observable is final; those of unplotted
    // ones stand in, the later replacing the earlier, until one comes.
    std::string source;
    bool final = false;
    for (int i = 0; i < static_cast<int>(references) && !final; ++i) {
        const std::shared_ptr<const kinetics::Trace> measured = kinetics::getMeasuredTrace(model, experiment, i);
        if (!measured || measured->columnCount() == 0) continue;
        std::string candidate;
        bool unplotted = false;
        if (i < ordinary) {
            const auto& texts = measured->properties().stringProperties;
            const auto it = texts.find("source");
            if (it != texts.end()) candidate = it->second;
            unplotted = !observableMarkedPlotted(e, i);
        } else {
            candidate = transformedSource(model, repository, e, i);
        }
        // An empty source names nothing and does not hold a later one back.
        if (candidate.empty()) continue;
        // The extension stays: it tells a reader which of several files of a run it was.
        if (guessIsFilenameWithPath(candidate)) candidate = fileNameOfPath(candidate, true);
        if (candidate.rfind("TODO", 0) == 0) continue;
        source = candidate;
        final = !unplotted;
    }
    if (!source.empty()) text += " / " + source;
    return fmt::format("Exp {}. {}{}", ordinal ? ordinal->first : 0, axisPrefix(model, e), text);
}

int nextTransformedPlotState(int state, bool transformed, bool spectra)
{
    const int count = static_cast<int>(kStateNames.size());
    auto advance = [count](int s) { return (s + 1) % count; };
    int s = advance(((state % count) + count) % count);
    // States 0 and 3 name no SVD and 0 to 2 no spectra, so both loops end.
    if (!transformed)
        while (nameHas(s, "SVD")) s = advance(s);
    if (!spectra)
        while (nameHas(s, "Spectra")) s = advance(s);
    return s;
}

std::string transformedPlotStateName(int state)
{
    if (state < 0 || state >= static_cast<int>(kStateNames.size())) return {};
    return kStateNames[static_cast<std::size_t>(state)];
}

namespace {

// Whether the expression is one species or a sum of species ("A", "E + ES"):
// a concentration. A species name never holds a '+' (the reaction text
// splits there).
bool isSpeciesSum(const kinetics::System& model, const std::string& expression)
{
    // A chase observable's mark is no part of its expression.
    std::size_t at = expression.rfind('>', 0) == 0 ? 1 : 0;
    while (true) {
        const std::size_t plus = expression.find('+', at);
        const std::string term = expression.substr(at, plus == std::string::npos ? std::string::npos : plus - at);
        const std::size_t first = term.find_first_not_of(" \t");
        if (first == std::string::npos) return false;
        const std::string name = term.substr(first, term.find_last_not_of(" \t") - first + 1);
        if (std::find(model.species.begin(), model.species.end(), name) == model.species.end()) return false;
        if (plus == std::string::npos) return true;
        at = plus + 1;
    }
}

}  // namespace

PlotAxisTitles experimentPlotAxisTitles(const kinetics::System& model, int experiment)
{
    // The plots' font holds the codes 1..255: the micro sign is its one byte.
    const std::string concentration = "Concentration (\xB5M)";
    PlotAxisTitles titles{"Time (s)", concentration};
    if (experiment < 0 || experiment >= static_cast<int>(model.experiments.size())) return titles;
    const kinetics::Experiment& e = model.experiments[static_cast<std::size_t>(experiment)];
    // What the plot shows: the species observables unless only SVD amplitudes
    // are asked for, and the amplitudes when the state names them.
    const int amplitudes = kinetics::observablesTransformedCount(e, nullptr, nullptr);
    const int state = e.metadata.plotTransformedObservablesState.value_or(kPlotSpeciesOnly);
    const bool amplitudesShown = amplitudes > 0 && (state == kPlotSvdOnly || state == kPlotSpeciesAndSvd);
    const bool othersShown = amplitudes == 0 || state != kPlotSvdOnly;
    bool concentrations = false;
    bool signals = false;
    if (othersShown) {
        const int ordinary = static_cast<int>(e.observables.size()) - amplitudes;
        for (int i = 0; i < ordinary; ++i) {
            const std::string& text = e.observables[static_cast<std::size_t>(i)];
            if (text.find_first_not_of(" \t") == std::string::npos) continue;
            (isSpeciesSum(model, text) ? concentrations : signals) = true;
        }
    }
    if (signals || (concentrations && amplitudesShown)) titles.y = "Signal";
    else if (!concentrations && amplitudes > 0) titles.y = "SVD amplitude";
    const PlotAxis axis = plotXAxis(model, e);
    if (axis == PlotAxis::pH) titles.x = "pH";
    if (axis == PlotAxis::Concentration) titles.x = concentration;
    if (axis == PlotAxis::PulseTime) titles.x = "Pulse time (s)";
    if (axis == PlotAxis::TimeAndPulseTime) titles.x = "Time or pulse time (s)";
    return titles;
}

}  // namespace mox
