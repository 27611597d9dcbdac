/*
 * Derives the observables' labels and data flags afresh from the model and the trace repository on
 * each call, keeping no state. The row label and the experiment-wide flags rest on the same two
 * per-observable tests, so they agree on what counts as data or a spectrum. The flags then also
 * take in data held by the experiment as a whole.
 */
#include "plug_pellan/_mox/panels/experiments/observable_texts.h"

#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "kinetics/model/metadata.h"
#include "plug_pellan/_mox/model/model_helpers.h"

namespace mox {

namespace {

// The pointer refers into the model's own vector, so it must not be kept across a change to the
// experiments.
const kinetics::Experiment* experimentAt(const kinetics::System& model, int experiment)
{
    if (experiment < 0 || experiment >= static_cast<int>(model.experiments.size())) return nullptr;
    return &model.experiments[static_cast<std::size_t>(experiment)];
}

}  // namespace

std::string observablesHint()
{
    return "Type an expression of species (B, 2*A + B) in the empty row to add an observable. Begin it with > "
           "(>B) for a pulse-chase: the last mixing step is then the chase, started at each time of the earlier "
           "steps, and each point is the expression at the chase's end, plotted at that pulse time. Not with a "
           "series or titration.";
}

bool observableSpectrumExists(const kinetics::System& model, const kinetics::TraceRepository& repository,
                              int experiment, int observable)
{
    const kinetics::Experiment* e = experimentAt(model, experiment);
    if (!e) return false;
    const auto id = e->metadata.observableSpectraIds.find(observable);
    // Id 0 is valid here and a negative one means none. An id whose trace the repository lacks
    // does not count.
    return id != e->metadata.observableSpectraIds.end() && id->second >= 0 && repository.get(id->second) != nullptr;
}

std::string observableCheckText(const kinetics::System& model, const kinetics::TraceRepository& repository,
                                int experiment, int observable)
{
    const bool data = mixstepDataRefsNonEmpty(model, experiment, observable);
    const bool spectrum = observableSpectrumExists(model, repository, experiment, observable);
    // Returning early keeps a bare "S2" from ending in an underscore; with both kinds, observable
    // 1 gives "S2_cs".
    if (!data && !spectrum) return fmt::format("S{}", observable + 1);
    return fmt::format("S{}_{}{}", observable + 1, data ? "c" : "", spectrum ? "s" : "");
}

ObservableDataFlags observableDataFlags(const kinetics::System& model, const kinetics::TraceRepository& repository,
                                        int experiment)
{
    ObservableDataFlags flags;
    const kinetics::Experiment* e = experimentAt(model, experiment);
    if (!e) return flags;
    for (int j = 0; j < static_cast<int>(e->observables.size()); ++j) {
        flags.data = flags.data || mixstepDataRefsNonEmpty(model, experiment, j);
        flags.spectra = flags.spectra || observableSpectrumExists(model, repository, experiment, j);
    }
    // Unlike the per-observable ids, 0 means absent here. This check and the next can set the flag
    // even when the experiment has no observables.
    flags.data = flags.data || kinetics::getI(e->metadata, "observableSpectraId", 0) != 0;
    // Spectra dropped on the experiment are its measured data for a fit of the whole matrix.
    const std::optional<std::int32_t>& spectra = e->metadata.spectralData;
    flags.data = flags.data || (spectra && repository.getSpectralMatrix(*spectra) != nullptr);
    return flags;
}

}  // namespace mox
