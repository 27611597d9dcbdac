/*
 * Answers questions about which experiments belong together by matching each experiment's masterId
 * against the ids of the others. getSeriesExperimentIndices decides membership, order and
 * trimming, and the pointer and count forms are built on its result, so a change there reaches all
 * of them. Templates in the anonymous namespace let the const and non-const overloads share one
 * body. The pointers handed out lead into the model's own vectors, so growing or shrinking those
 * vectors can leave them dangling.
 */
#include "kinetics/series.h"

#include <algorithm>
#include <cstddef>

#include "kinetics/parameter_queries.h"

namespace kinetics {

namespace {

// The return type follows the constness of Model, giving a const pointer for a const model. The
// front() in decltype is never evaluated, so an empty parameter list is fine. Both loops return
// through this one type, so model and experiment parameters must have the same element type.
template <typename Model>
auto findExperimentParameterIn(Model& model, ParameterKind kind, int experiment, int mixstep, int reagentOrIndex)
    -> decltype(&model.parameters.front()) {
    // This branch runs before the index check, so a model-wide parameter is found even with an
    // experiment of -1.
    if (isModelWideKind(kind)) {
        for (auto& p : model.parameters) {
            if (p.kind == kind && p.reaction == reagentOrIndex) return &p;
        }
        return nullptr;
    }
    // Must precede the cast below, which would turn -1 into a huge subscript.
    if (!isValidExperimentIndex(model, experiment)) return nullptr;
    for (auto& p : model.experiments[static_cast<std::size_t>(experiment)].parameters) {
        if (p.kind != kind) continue;
        switch (kind) {
            case ParameterKind::InitialConcentration:
                if (p.mixstep == mixstep && p.reagent == reagentOrIndex) return &p;
                break;
            case ParameterKind::ObservableConstant:
                if (p.constantIndex == reagentOrIndex) return &p;
                break;
            default:
                if (p.mixstep == mixstep) return &p;
                break;
        }
    }
    return nullptr;
}

template <typename Model>
auto masterExperimentsOf(Model& model) {
    // As above, decltype only names the pointer type and does not call front() on an empty list.
    std::vector<decltype(&model.experiments.front())> out;
    for (auto& e : model.experiments) {
        if (e.masterId == -1) out.push_back(&e);
    }
    return out;
}

template <typename Model>
auto seriesExperimentsOf(Model& model, int experiment, bool includeAll) {
    std::vector<decltype(&model.experiments.front())> out;
    // The indices come from a loop over this same vector, so they need no range check.
    for (int index : getSeriesExperimentIndices(model, experiment, includeAll)) {
        out.push_back(&model.experiments[static_cast<std::size_t>(index)]);
    }
    return out;
}

}  // namespace

std::optional<int> findExperimentIndex(const System& model, int id) {
    for (std::size_t i = 0; i < model.experiments.size(); ++i) {
        if (model.experiments[i].id == id) return static_cast<int>(i);
    }
    return std::nullopt;
}

ParameterInfo* findExperimentParameter(System& model, ParameterKind kind, int experiment, int mixstep,
                                       int reagentOrIndex) {
    return findExperimentParameterIn(model, kind, experiment, mixstep, reagentOrIndex);
}

const ParameterInfo* findExperimentParameter(const System& model, ParameterKind kind, int experiment, int mixstep,
                                             int reagentOrIndex) {
    return findExperimentParameterIn(model, kind, experiment, mixstep, reagentOrIndex);
}

// A valid index always yields at least itself. Example: ids 5, 7, 9 with master ids 7, -1, 7.
// Asking for index 0 gives key 7, the scan collects 0, 1, 2, and the swap makes it 1, 0, 2.
std::vector<int> getSeriesExperimentIndices(const System& model, int experiment, bool includeAll) {
    std::vector<int> list;
    if (!isValidExperimentIndex(model, experiment)) return list;
    const Experiment& e = model.experiments[static_cast<std::size_t>(experiment)];
    // A member looks up its master's id and a master its own, so both arrive at the same key. Zero
    // counts as a real master id.
    const int key = e.masterId >= 0 ? e.masterId : e.id;
    for (std::size_t i = 0; i < model.experiments.size(); ++i) {
        const Experiment& other = model.experiments[i];
        if (other.id == key || other.masterId == key) list.push_back(static_cast<int>(i));
    }
    // If no experiment in the list has a master id of -1, the list stays in model order and its
    // first member acts as the head.
    const auto master = std::find_if(
        list.begin(), list.end(), [&](int i) { return model.experiments[static_cast<std::size_t>(i)].masterId == -1; });
    if (master != list.end() && master != list.begin()) std::iter_swap(list.begin(), master);

    // Has to follow the swap, because the metadata of the front entry decides for the whole
    // series.
    if (!includeAll && list.size() >= 2) {
        const ExperimentMetadata& head = model.experiments[static_cast<std::size_t>(list.front())].metadata;
        if (head.isEquilibrium || head.isPulseChase) list.resize(1);
    }
    return list;
}

std::vector<const Experiment*> getSeriesExperiments(const System& model, int experiment, bool includeAll) {
    return seriesExperimentsOf(model, experiment, includeAll);
}

std::vector<Experiment*> getSeriesExperiments(System& model, int experiment, bool includeAll) {
    return seriesExperimentsOf(model, experiment, includeAll);
}

// Counts after trimming: an equilibrium series of four gives 1 without includeAll and 4 with it.
int countSeriesExperiments(const System& model, int experiment, bool includeAll) {
    return static_cast<int>(getSeriesExperimentIndices(model, experiment, includeAll).size());
}

std::vector<const Experiment*> getMasterExperiments(const System& model) {
    return masterExperimentsOf(model);
}

std::vector<Experiment*> getMasterExperiments(System& model) {
    return masterExperimentsOf(model);
}

// With onlyPlotted the master's own expPlot decides; the flags of its members are not looked at.
std::vector<int> getMasterExperimentIndices(const System& model, bool onlyPlotted) {
    std::vector<int> out;
    for (std::size_t i = 0; i < model.experiments.size(); ++i) {
        const Experiment& e = model.experiments[i];
        if (e.masterId == -1 && (!onlyPlotted || e.metadata.expPlot)) out.push_back(static_cast<int>(i));
    }
    return out;
}

// Narrower than getMasterExperiments, which also lists stand-alone experiments; here those give
// false because nothing names their id.
bool isMasterExperiment(const System& model, int experiment) {
    if (!isValidExperimentIndex(model, experiment)) return false;
    const Experiment& e = model.experiments[static_cast<std::size_t>(experiment)];
    if (e.masterId >= 0) return false;
    return std::any_of(model.experiments.begin(), model.experiments.end(),
                       [&](const Experiment& other) { return other.masterId == e.id; });
}

bool isSlaveExperiment(const System& model, int experiment) {
    // The short circuit keeps the subscript from running on an invalid index.
    return isValidExperimentIndex(model, experiment) &&
           model.experiments[static_cast<std::size_t>(experiment)].masterId >= 0;
}

Experiment* getMasterExperiment(System& model, int experiment) {
    if (!isSlaveExperiment(model, experiment)) return nullptr;
    // masterId is an id, not a position, so it needs a lookup by id. The check above has already
    // ruled out an invalid index.
    return getExperimentById(model, model.experiments[static_cast<std::size_t>(experiment)].masterId);
}

}  // namespace kinetics
