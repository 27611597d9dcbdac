/*
 * Groups a model's experiments into series and answers questions about them. A series is a master,
 * whose masterId is -1, plus the experiments whose masterId equals the master's id;
 * getSeriesExperimentIndices resolves this on each call, and most other functions build on its
 * list. That list puts the master first, and the position in it decides the letter in names such
 * as scale_1b. Parameter lookups feed the test for what varies across a series, which in turn
 * feeds the choice of its primary parameter. The remaining functions rewrite observable
 * expressions or copy settings from master to members.
 */
#include "kinetics/model/series.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "kinetics/model/experiment_queries.h"
#include "kinetics/parameters/parameter_queries.h"
#include "kinetics/model/regex.h"

namespace kinetics {

namespace {

// One body serves both const and mutable models, the return type following the model's constness.
// The meaning of reagentOrIndex depends on the kind: a reaction for model-wide kinds, a species
// for initial concentrations, a constant's index for observable constants, and it is ignored for
// other kinds. The first matching record wins, and null means there is none.
template <typename Model>
auto findExperimentParameterIn(Model& model, ParameterKind kind, int experiment, int mixstep, int reagentOrIndex)
    -> decltype(&model.parameters.front()) {
    // Model-wide records are looked up before the experiment index is checked, so for these kinds
    // experiment and mixstep have no effect and may even be out of range.
    if (isModelWideKind(kind)) {
        for (auto& p : model.parameters) {
            if (p.kind == kind && p.reaction == reagentOrIndex) return &p;
        }
        return nullptr;
    }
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

// Selects by masterId alone, so an experiment without any members counts as a master here, unlike
// in isMasterExperiment.
template <typename Model>
auto masterExperimentsOf(Model& model) {
    std::vector<decltype(&model.experiments.front())> out;
    for (auto& e : model.experiments) {
        if (e.masterId == -1) out.push_back(&e);
    }
    return out;
}

template <typename Model>
auto seriesExperimentsOf(Model& model, int experiment, bool includeAll) {
    std::vector<decltype(&model.experiments.front())> out;
    for (int index : getSeriesExperimentIndices(model, experiment, includeAll)) {
        out.push_back(&model.experiments[static_cast<std::size_t>(index)]);
    }
    return out;
}

const Experiment& at(const System& model, int index) {
    return model.experiments[static_cast<std::size_t>(index)];
}

// The name tag of the experiment at a position of the series list: the master's ordinal
// followed by the position's suffix, as in 1b.
std::string seriesTag(int ordinal, int position) {
    return std::to_string(ordinal) + getSeriesSuffix(position);
}

// Sets the experiment's flag; false when the index is invalid or the flag is already so.
bool switchFlag(System& model, int experiment, bool ExperimentMetadata::*flag, bool on) {
    if (!isValidExperimentIndex(model, experiment)) return false;
    // A reference into the metadata, so the assignment below changes the model itself.
    bool& value = model.experiments[static_cast<std::size_t>(experiment)].metadata.*flag;
    if (value == on) return false;
    value = on;
    return true;
}

// Applies `edit` (expression, tag) to every observable expression of the experiment's series.
template <typename Edit>
void editSeriesExpressions(System& model, int experiment, Edit edit) {
    // An invalid index gives no ordinal, but it also gives an empty list, so the fallback 0 never
    // reaches a tag.
    const auto ordinal = getMasterExperimentOrdinal(model, experiment);
    const int n = ordinal ? ordinal->first : 0;
    // The full list is used even for equilibrium and pulse-chase series, so hidden members are
    // edited too and the letters follow the list order, with the master as a.
    const std::vector<Experiment*> list = getSeriesExperiments(model, experiment, true);
    for (std::size_t p = 0; p < list.size(); ++p) {
        const std::string tag = seriesTag(n, static_cast<int>(p));
        for (std::string& expression : list[p]->observables) edit(expression, tag);
    }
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

// Returns -1.0 when no record exists, so callers that must tell this from a stored -1.0 need
// findExperimentParameter.
double seriesParameterValue(const System& model, ParameterKind kind, int experiment, int mixstep,
                            int reagentOrIndex) {
    const ParameterInfo* p = findExperimentParameter(model, kind, experiment, mixstep, reagentOrIndex);
    return p ? p->value : -1.0;
}

// Any member may be passed to get its whole series. The result is empty only for an invalid index;
// an experiment without a series yields just itself.
std::vector<int> getSeriesExperimentIndices(const System& model, int experiment, bool includeAll) {
    std::vector<int> list;
    if (!isValidExperimentIndex(model, experiment)) return list;
    const Experiment& e = model.experiments[static_cast<std::size_t>(experiment)];
    // Master and members share one key, the master's id. With ids 7, 8, 9 and masterIds -1, 7, 7,
    // each of the three resolves to key 7 and the same list.
    const int key = e.masterId >= 0 ? e.masterId : e.id;
    for (std::size_t i = 0; i < model.experiments.size(); ++i) {
        const Experiment& other = model.experiments[i];
        if (other.id == key || other.masterId == key) list.push_back(static_cast<int>(i));
    }
    const auto master = std::find_if(
        list.begin(), list.end(), [&](int i) { return model.experiments[static_cast<std::size_t>(i)].masterId == -1; });
    // A swap, not a rotation: if the master sits at index 2 of 0, 1, 2, the list becomes 2, 1, 0.
    // The member it displaces takes the master's old place, which also changes the suffix letters.
    if (master != list.end() && master != list.begin()) std::iter_swap(list.begin(), master);

    if (!includeAll && list.size() >= 2) {
        const ExperimentMetadata& head = model.experiments[static_cast<std::size_t>(list.front())].metadata;
        // The flags are read from the head, so asking through a member of such a series still
        // returns the master alone.
        if (head.isEquilibrium || head.isPulseChase) list.erase(list.begin() + 1, list.end());
    }
    return list;
}

std::vector<const Experiment*> getSeriesExperiments(const System& model, int experiment, bool includeAll) {
    return seriesExperimentsOf(model, experiment, includeAll);
}

std::vector<Experiment*> getSeriesExperiments(System& model, int experiment, bool includeAll) {
    return seriesExperimentsOf(model, experiment, includeAll);
}

int countSeriesExperiments(const System& model, int experiment, bool includeAll) {
    return static_cast<int>(getSeriesExperimentIndices(model, experiment, includeAll).size());
}

std::vector<int> seriesExperimentsDirtiedByEdit(const System& model, int experiment) {
    // Members of an equilibrium or pulse-chase series are simulated with their master, so
    // the list without includeAll is exactly what goes stale.
    std::vector<int> out;
    for (const Experiment* e : getSeriesExperiments(model, experiment, false)) {
        out.push_back(*findExperimentIndex(model, e->id));
    }
    return out;
}

// Sums over the reduced list, so an equilibrium or pulse-chase series contributes its master's
// value only, while other series add up each member.
double getSeriesSSE(const System& model, int experiment) {
    double sum = 0.0;
    for (int index : seriesExperimentsDirtiedByEdit(model, experiment)) sum += totalSSE(at(model, index));
    return sum;
}

std::vector<const Experiment*> getMasterExperiments(const System& model) {
    return masterExperimentsOf(model);
}

std::vector<Experiment*> getMasterExperiments(System& model) {
    return masterExperimentsOf(model);
}

std::vector<int> getMasterExperimentIndices(const System& model, bool onlyPlotted) {
    std::vector<int> out;
    for (std::size_t i = 0; i < model.experiments.size(); ++i) {
        const Experiment& e = model.experiments[i];
        if (e.masterId == -1 && (!onlyPlotted || e.metadata.expPlot)) out.push_back(static_cast<int>(i));
    }
    return out;
}

// Requires at least one experiment that points here, so a standalone experiment is neither master
// nor slave.
bool isMasterExperiment(const System& model, int experiment) {
    if (!isValidExperimentIndex(model, experiment)) return false;
    const Experiment& e = model.experiments[static_cast<std::size_t>(experiment)];
    if (e.masterId >= 0) return false;
    return std::any_of(model.experiments.begin(), model.experiments.end(),
                       [&](const Experiment& other) { return other.masterId == e.id; });
}

bool isSlaveExperiment(const System& model, int experiment) {
    return isValidExperimentIndex(model, experiment) &&
           model.experiments[static_cast<std::size_t>(experiment)].masterId >= 0;
}

// Null for an experiment that is itself a master or stands alone, not only for an invalid index.
Experiment* getMasterExperiment(System& model, int experiment) {
    if (!isSlaveExperiment(model, experiment)) return nullptr;
    return getExperimentById(model, model.experiments[static_cast<std::size_t>(experiment)].masterId);
}

// The pair holds the master's number, counted from 1 in model order, and the position within the
// series, also from 1, or 0 when there is no series. With masterIds -1, 7, -1, 9 and ids 7, 8, 9,
// 10, index 3 has its head at index 2, two masters are counted up to there, and the result is (2,
// 2). Suffix positions start at 0 instead, so this member's tag is 2b.
std::optional<std::pair<int, int>> getMasterExperimentOrdinal(const System& model, int experiment) {
    if (!isValidExperimentIndex(model, experiment)) return std::nullopt;
    const Experiment& e = at(model, experiment);
    int head = experiment;
    // If no experiment has the master's id, counting stops at the experiment itself.
    if (e.masterId >= 0) head = findExperimentIndex(model, e.masterId).value_or(experiment);

    int ordinal = 0;
    for (int i = 0; i <= head; ++i) {
        if (at(model, i).masterId == -1) ++ordinal;
    }
    int position = 0;
    const std::vector<int> list = getSeriesExperimentIndices(model, experiment, true);
    if (list.size() >= 2) {
        position = 1 + static_cast<int>(std::find(list.begin(), list.end(), experiment) - list.begin());
    }
    return std::pair{ordinal, position};
}

// Compares each member with the head of the series, one mixstep at a time, and stops at the first
// difference. Passing -1 as mixstep covers all of the head's mixsteps.
bool seriesParameterVaries(const System& model, ParameterKind kind, int experiment, int mixstep,
                           int reagentOrIndex) {
    const std::vector<int> list = getSeriesExperimentIndices(model, experiment, true);
    if (list.size() < 2) return false;
    const Experiment& first = at(model, list.front());
    // An equilibrium series is decided by its declared reagent and mixstep without comparing
    // values, so no other parameter is reported as varying.
    if (first.metadata.isEquilibrium) {
        return kind == ParameterKind::InitialConcentration && reagentOrIndex == first.seriesReagent &&
               (mixstep == -1 || mixstep == first.seriesMixstep);
    }
    // One record serves the whole model: nothing to compare.
    if (isModelWideKind(kind)) return false;

    const int begin = mixstep == -1 ? 0 : mixstep;
    // The range is half open: mixstep 2 gives 2 to 3, and -1 with three mixsteps gives 0 to 3.
    const int end = mixstep == -1 ? static_cast<int>(first.mixsteps.size()) : mixstep + 1;
    for (int i = begin; i < end; ++i) {
        const ParameterInfo* reference = findExperimentParameter(model, kind, list.front(), i, reagentOrIndex);
        // A record absent from the head or from a member is skipped and does not count as a
        // difference.
        if (!reference) continue;
        for (std::size_t j = 1; j < list.size(); ++j) {
            const ParameterInfo* other = findExperimentParameter(model, kind, list[j], i, reagentOrIndex);
            // NaN differs from everything, itself included.
            if (other && !(other->value == reference->value)) return true;
        }
    }
    return false;
}

// Tries the declared series type first, then searches the mixsteps in order. The first mixstep in
// which something varies settles the answer, and the values come from the experiment passed in,
// not from its master.
std::optional<SeriesParameter> primarySeriesParameter(const System& model, int experiment) {
    if (!isValidExperimentIndex(model, experiment)) return std::nullopt;
    const Experiment& e = at(model, experiment);

    static constexpr std::array<ParameterKind, 3> kEnvironmentKinds{
        ParameterKind::Voltage, ParameterKind::Temperature, ParameterKind::SolventConcentration};
    const int type = e.metadata.seriesType.value_or(0);
    // Types 1, 2 and 3 select voltage, temperature and solvent concentration through type - 1. An
    // absent type becomes 0 and goes straight to the search, as does a declared kind that does not
    // actually vary.
    if (type >= 1 && type <= 3) {
        const ParameterKind kind = kEnvironmentKinds[static_cast<std::size_t>(type - 1)];
        if (seriesParameterVaries(model, kind, experiment, e.seriesMixstep, e.seriesReagent)) {
            return SeriesParameter{kind, seriesParameterValue(model, kind, experiment, e.seriesMixstep, e.seriesReagent),
                                   e.seriesReagent, e.seriesMixstep};
        }
    }

    const int speciesCount = static_cast<int>(model.species.size());
    for (int i = 0; i < static_cast<int>(e.mixsteps.size()); ++i) {
        std::optional<SeriesParameter> largest;
        for (int j = 0; j < speciesCount; ++j) {
            if (!seriesParameterVaries(model, ParameterKind::InitialConcentration, experiment, i, j)) continue;
            const double c = seriesParameterValue(model, ParameterKind::InitialConcentration, experiment, i, j);
            // The strict comparison keeps the lower species index on a tie. If species 0 and 3
            // vary with 2.0 and 5.0 here, species 3 is chosen.
            if (!largest || c > largest->value) largest = SeriesParameter{ParameterKind::InitialConcentration, c, j, i};
        }
        // Within one mixstep a varying concentration takes precedence over the environment kinds,
        // which are tried only when no species varies.
        if (largest) return largest;
        for (ParameterKind kind : kEnvironmentKinds) {
            if (seriesParameterVaries(model, kind, experiment, i, 0)) {
                return SeriesParameter{kind, seriesParameterValue(model, kind, experiment, i, 0), -1, i};
            }
        }
    }
    return std::nullopt;
}

// Past z the letter is repeated rather than carried: 0 gives a, 25 gives z, 26 gives aa and 27
// gives bb. The expression patterns below accept this form as [a-z]+.
std::string getSeriesSuffix(int position) {
    if (position < 0) return {};
    const auto count = static_cast<std::size_t>(position / 26 + 1);
    return std::string(count, static_cast<char>('a' + position % 26));
}

// Strips one trailing offset term with any tag, so "k*ES + offset_1a" becomes "k*ES". The term
// must be last and something must precede it; otherwise the expression is left alone and the
// result is false.
bool removeSeriesOffsetFromExpression(std::string& expression) {
    static const Regex offsetTerm(R"(^(.*\S)\s*\+\s*offset_\d+[a-z]+\s*$)");
    RegexMatch match;
    if (!offsetTerm.fullMatch(expression, match)) return false;
    // The capture is a view into expression itself, so it is copied to a new string before the
    // assignment overwrites those bytes.
    expression = std::string(match[1]);
    return true;
}

// Returns true only when switching off met an expression that lacks the scale wrapper; such
// expressions stay unchanged. False also covers an invalid index and a flag already in the
// requested state.
bool setSeriesScaling(System& model, int experiment, bool on) {
    // This check keeps a repeated call with the same value from nesting a second scale factor
    // around the expressions.
    if (!switchFlag(model, experiment, &ExperimentMetadata::fitSeriesWithScaling, on)) return false;

    // The greedy group runs to the last parenthesis that still lets the rest match, so
    // scale_1a*((a+b)*c) yields (a+b)*c with its inner pair intact.
    static const Regex scaled(R"(^\s*scale_\d+[a-z]+\s*\*\s*\(\s*(.+)\s*\)\s*(\+\s*offset_\d+[a-z]+)?\s*$)");
    bool unwrapped = false;
    editSeriesExpressions(model, experiment, [&](std::string& expression, const std::string& tag) {
        if (on) {
            // The offset is taken off and put back outside the parentheses so that it is not
            // scaled: "ES + offset_1b" becomes "scale_1b*(ES) + offset_1b".
            const bool hadOffset = removeSeriesOffsetFromExpression(expression);
            expression = "scale_" + tag + "*(" + expression + ")";
            if (hadOffset) expression += " + offset_" + tag;
            return;
        }
        RegexMatch match;
        if (!scaled.fullMatch(expression, match)) {
            // Despite its name, this is set when an expression did not match and so was not
            // unwrapped.
            unwrapped = true;
            return;
        }
        // An unset offset group reads as empty. With an offset, the blanks before the plus are
        // dropped, giving "ES+ offset_1b", which removeSeriesOffsetFromExpression still
        // recognises.
        expression = std::string(match[1]) + std::string(match[2]);
    });
    return unwrapped;
}

// The term is appended at the very end, outside any scale wrapper, which is where both patterns
// look for it. Returns true when switching off found an expression without an offset term.
bool setSeriesOffset(System& model, int experiment, bool on) {
    if (!switchFlag(model, experiment, &ExperimentMetadata::fitSeriesWithOffset, on)) return false;

    bool missing = false;
    editSeriesExpressions(model, experiment, [&](std::string& expression, const std::string& tag) {
        if (on) {
            expression += " + offset_" + tag;
        } else if (!removeSeriesOffsetFromExpression(expression)) {
            missing = true;
        }
    });
    return missing;
}

void syncSeriesFitTimeFromMaster(System& model) {
    for (int m : getMasterExperimentIndices(model, false)) {
        // The list holds at least the master m, so front() exists even for a standalone
        // experiment, and the loop from 1 touches only members.
        const std::vector<Experiment*> list = getSeriesExperiments(model, m, true);
        for (std::size_t j = 1; j < list.size(); ++j) {
            list[j]->metadata.fitTimeBegin = list.front()->metadata.fitTimeBegin;
            list[j]->metadata.fitTimeEnd = list.front()->metadata.fitTimeEnd;
        }
    }
}

// Returns how many members were newly marked, so a second call on the same model returns 0.
int markEquilibriumMembers(System& model) {
    int marked = 0;
    for (int m : getMasterExperimentIndices(model, false)) {
        const std::vector<Experiment*> list = getSeriesExperiments(model, m, true);
        if (!list.front()->metadata.isEquilibrium) continue;
        for (std::size_t j = 1; j < list.size(); ++j) {
            if (list[j]->metadata.isEquilibrium) continue;
            list[j]->metadata.isEquilibrium = true;
            ++marked;
        }
    }
    return marked;
}

// Copies the master's observables to the members that the reduced series list leaves out, and
// returns how many members changed.
int syncHiddenMemberObservables(System& model) {
    int synced = 0;
    for (int m : getMasterExperimentIndices(model, false)) {
        const std::vector<Experiment*> list = getSeriesExperiments(model, m, true);
        const Experiment& master = *list.front();
        if (!master.metadata.isEquilibrium && !master.metadata.isPulseChase) continue;
        for (std::size_t j = 1; j < list.size(); ++j) {
            Experiment& member = *list[j];
            if (member.observables == master.observables) continue;
            member.observables = master.observables;
            // Grows dataRefs to at least one entry per observable and never shrinks it, so
            // existing references survive when the master has fewer observables.
            for (Mixstep& step : member.mixsteps)
                if (step.dataRefs.size() < member.observables.size()) step.dataRefs.resize(member.observables.size());
            ++synced;
        }
    }
    return synced;
}

}  // namespace kinetics
