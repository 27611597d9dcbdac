/*
 * Finds parameter records in a model and works on them in place. Lookups hand back pointers into
 * the vectors of the model and its experiments, so a caller edits the live record and must drop
 * the pointer once that vector grows or is rebuilt. The const and mutable overloads forward to
 * shared templates, and a lookup that returns one record stops at the first match, so list order
 * decides between duplicates. The same lists feed the link-group edits and the flat vector for the
 * simulator. The fixed-reagent flags are worked out from the experiments' metadata and stored in
 * the model.
 */
#include "kinetics/parameters/parameter_queries.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "kinetics/model/experiment_queries.h"

namespace kinetics {

namespace {

// The const and mutable forms of the lookups share one body; Model is System or
// const System and the pointers follow its constness.
template <typename Model>
using ParamPtr = decltype(&std::declval<Model&>().parameters.front());

// Gathers matches in list order; no match gives an empty vector. The loop takes references, so the
// addresses are those of the stored records and not of copies.
template <typename Model, typename Pred>
std::vector<ParamPtr<Model>> collect(Model& model, Pred pred) {
    std::vector<ParamPtr<Model>> out;
    for (auto& p : model.parameters) {
        if (pred(p)) out.push_back(&p);
    }
    return out;
}

template <typename Model, typename Pred>
ParamPtr<Model> first(Model& model, Pred pred) {
    for (auto& p : model.parameters) {
        if (pred(p)) return &p;
    }
    return nullptr;
}

// Tells the two coefficients apart by list position alone: the first record of the kind and
// reaction is the amplitude, the next one the exponent. Code that reorders the list must keep that
// order. With a single match the second pointer stays null.
template <typename Model>
auto rateCoefficientsOf(Model& model, int reaction, CoefficientType type) {
    const ParameterKind kind = coefficientTypeToKind(type);
    std::pair<ParamPtr<Model>, ParamPtr<Model>> pair{nullptr, nullptr};
    for (auto& p : model.parameters) {
        if (p.kind != kind || p.reaction != reaction) continue;
        if (!pair.first) {
            pair.first = &p;
        } else {
            pair.second = &p;
            break;
        }
    }
    return pair;
}

// Reaches the experiments only when the model's list lacks the name. A name used in several
// experiments yields the record of the earliest one, whatever its mixing step.
template <typename Model>
ParamPtr<Model> parameterByName(Model& model, std::string_view name) {
    if (auto* p = first(model, [&](const ParameterInfo& q) { return q.name == name; })) return p;
    for (auto& e : model.experiments) {
        for (auto& p : e.parameters) {
            if (p.name == name) return &p;
        }
    }
    return nullptr;
}

template <typename Model>
ParamPtr<Model> parameterByNameAndExperiment(Model& model, std::string_view name, int experiment, int mixstep) {
    const auto matches = [&](const ParameterInfo& p) { return p.name == name && p.mixstep == mixstep; };
    // The mixing step counts here too: a model record with the right name is missed when its
    // mixstep differs from the argument.
    if (experiment < 0) return first(model, matches);
    // An index past the end gives null and does not fall back to the model's list.
    if (!isValidExperimentIndex(model, experiment)) return nullptr;
    for (auto& p : model.experiments[static_cast<std::size_t>(experiment)].parameters) {
        if (matches(p)) return &p;
    }
    return nullptr;
}

bool isInitialConditionAt(const ParameterInfo& p, int experiment, int mixstep) {
    return p.kind == ParameterKind::InitialConcentration && p.experiment == experiment && p.mixstep == mixstep;
}

template <typename Model>
auto initialConditionsOf(Model& model, int experiment, int mixstep) {
    auto out = collect(model, [&](const ParameterInfo& p) { return isInitialConditionAt(p, experiment, mixstep); });
    // The sort is stable, so records with the same reagent keep their list order.
    std::stable_sort(out.begin(), out.end(), [](auto a, auto b) { return a->reagent < b->reagent; });
    return out;
}

template <typename Model>
auto allInitialConditionsOf(Model& model, int experiment) {
    auto out = collect(model, [&](const ParameterInfo& p) {
        return p.kind == ParameterKind::InitialConcentration && p.experiment == experiment;
    });
    // Pairs compare by mixing step first, so (0, 3) comes before (1, 0).
    std::stable_sort(out.begin(), out.end(), [](auto a, auto b) {
        return std::pair(a->mixstep, a->reagent) < std::pair(b->mixstep, b->reagent);
    });
    return out;
}

// Initial concentrations and the environment values of a mixing step.
bool isExperimentLevelKind(ParameterKind kind) {
    // Relies on the numeric order of the kinds: of the codes 2 to 10, the model-wide 4, 6, 8 and
    // 10 drop out and 2, 3, 5, 7 and 9 remain. A kind added inside this range counts as
    // experiment-level unless isModelWideKind lists it.
    const int code = static_cast<int>(kind);
    return code >= static_cast<int>(ParameterKind::InitialConcentration) &&
           code <= static_cast<int>(ParameterKind::SolventCoefficient) && !isModelWideKind(kind);
}

template <typename Model>
ParamPtr<Model> experimentParameterOf(Model& model, ParameterKind kind, int experiment, int mixstep) {
    if (!isExperimentLevelKind(kind)) return nullptr;
    return first(model, [&](const ParameterInfo& p) {
        return p.kind == kind && p.experiment == experiment && p.mixstep == mixstep;
    });
}

// The return type follows the model, so a const System yields a pointer to const. The id is
// compared with the stored one and is not a position in the list.
template <typename Model>
auto experimentById(Model& model, int id) -> decltype(&model.experiments.front()) {
    for (auto& e : model.experiments) {
        if (e.id == id) return &e;
    }
    return nullptr;
}

// Offsets of the environment values behind the observable constants.
constexpr std::size_t kSlotVolt = 0;
constexpr std::size_t kSlotTemp = 1;
constexpr std::size_t kSlotPres = 2;
constexpr std::size_t kSlotSconc = 3;
// An offset must stay below kEnvironmentSlotCount, which sizes this block in buildPVector; with
// five slots, 4 is the last that fits. A larger one would land on the species.
constexpr std::size_t kSlotConc = 4;

}  // namespace

// Negative indices and an empty experiment list both give false, so a caller may index the list
// after this check alone.
bool isValidExperimentIndex(const System& model, int experiment) {
    return experiment >= 0 && static_cast<std::size_t>(experiment) < model.experiments.size();
}

bool isModelWideKind(ParameterKind kind) {
    switch (kind) {
        case ParameterKind::RateConstant:
        case ParameterKind::VoltageCoefficient:
        case ParameterKind::ActivationEnergy:
        case ParameterKind::PressureCoefficient:
        case ParameterKind::SolventCoefficient: return true;
        default: return false;
    }
}

std::vector<ParameterInfo*> getParametersByKind(System& model, ParameterKind kind) {
    return collect(model, [&](const ParameterInfo& p) { return p.kind == kind; });
}

std::vector<const ParameterInfo*> getParametersByKind(const System& model, ParameterKind kind) {
    return collect(model, [&](const ParameterInfo& p) { return p.kind == kind; });
}

int countParametersByKind(const System& model, ParameterKind kind) {
    return static_cast<int>(std::count_if(model.parameters.begin(), model.parameters.end(),
                                          [&](const ParameterInfo& p) { return p.kind == kind; }));
}

std::pair<ParameterInfo*, ParameterInfo*> getRateCoefficients(System& model, int reaction, CoefficientType type) {
    return rateCoefficientsOf(model, reaction, type);
}

std::pair<const ParameterInfo*, const ParameterInfo*> getRateCoefficients(const System& model, int reaction,
                                                                          CoefficientType type) {
    return rateCoefficientsOf(model, reaction, type);
}

// Compares by address first and by content second, so a copy of the amplitude is recognised as
// well. Rate constants are ruled out up front, because they are model-wide but not coefficients.
bool isAmplitudeCoefficient(const System& model, const ParameterInfo& record) {
    if (record.kind == ParameterKind::RateConstant || !isModelWideKind(record.kind)) return false;
    const ParameterInfo* amplitude =
        first(model, [&](const ParameterInfo& p) { return p.kind == record.kind && p.reaction == record.reaction; });
    return amplitude && (amplitude == &record || *amplitude == record);
}

// Matches the reaction index stored in the record, not the record's position, and gives null for a
// reaction without a rate constant; syncUnlabeledReactionGroups skips such reactions.
ParameterInfo* findRateParameter(System& model, int reaction) {
    return first(
        model, [&](const ParameterInfo& p) { return p.kind == ParameterKind::RateConstant && p.reaction == reaction; });
}

const ParameterInfo* findRateParameter(const System& model, int reaction) {
    return first(
        model, [&](const ParameterInfo& p) { return p.kind == ParameterKind::RateConstant && p.reaction == reaction; });
}

ParameterInfo* findParameterByName(System& model, std::string_view name) {
    return parameterByName(model, name);
}

const ParameterInfo* findParameterByName(const System& model, std::string_view name) {
    return parameterByName(model, name);
}

ParameterInfo* findParameterByNameAndExperiment(System& model, std::string_view name, int experiment, int mixstep) {
    return parameterByNameAndExperiment(model, name, experiment, mixstep);
}

const ParameterInfo* findParameterByNameAndExperiment(const System& model, std::string_view name, int experiment,
                                                      int mixstep) {
    return parameterByNameAndExperiment(model, name, experiment, mixstep);
}

std::vector<ParameterInfo*> getInitialConditions(System& model, int experiment, int mixstep) {
    return initialConditionsOf(model, experiment, mixstep);
}

std::vector<const ParameterInfo*> getInitialConditions(const System& model, int experiment, int mixstep) {
    return initialConditionsOf(model, experiment, mixstep);
}

std::vector<ParameterInfo*> getAllInitialConditions(System& model, int experiment) {
    return allInitialConditionsOf(model, experiment);
}

std::vector<const ParameterInfo*> getAllInitialConditions(const System& model, int experiment) {
    return allInitialConditionsOf(model, experiment);
}

ParameterInfo* getExperimentParameter(System& model, ParameterKind kind, int experiment, int mixstep) {
    return experimentParameterOf(model, kind, experiment, mixstep);
}

const ParameterInfo* getExperimentParameter(const System& model, ParameterKind kind, int experiment, int mixstep) {
    return experimentParameterOf(model, kind, experiment, mixstep);
}

int countInitialConditions(const System& model, int experiment, int mixstep) {
    return static_cast<int>(
        std::count_if(model.parameters.begin(), model.parameters.end(),
                      [&](const ParameterInfo& p) { return isInitialConditionAt(p, experiment, mixstep); }));
}

// Keeps the proportions inside a link group. Raising a record from 2 to 6 gives a ratio of 3, so
// another member at 5 becomes 15.
void updateParameterWithGroupRatio(System& model, ParameterInfo& record, double newValue, double oldValue) {
    record.value = newValue;
    // Groups 0 and 1 leave other records alone, and an old value of 0 offers no ratio to divide
    // by; the record itself has already been set.
    if (record.group < 2 || oldValue == 0.0) return;
    const double ratio = newValue / oldValue;
    for (ParameterInfo& p : model.parameters) {
        // The record already holds its new value, so scaling it here would apply the ratio twice.
        if (&p != &record && p.group == record.group) p.value *= ratio;
    }
}

// Visits reactions in index order. With firstGroup 100 and two separate pairs in group 0, the
// first pair gets 100 and the second 101. A repeat run finds both numbers in place and returns
// false.
bool syncUnlabeledReactionGroups(System& model, int firstGroup) {
    if (model.reactions.empty() || model.parameters.empty()) return false;
    int next = firstGroup;
    bool changed = false;
    for (std::size_t i = 0; i < model.reactions.size(); ++i) {
        const int linked = model.reactions[i].linkedReaction;
        if (linked == -1) continue;
        ParameterInfo* p = findRateParameter(model, static_cast<int>(i));
        ParameterInfo* q = findRateParameter(model, linked);
        if (!p || !q) continue;
        // The value is copied whether or not a group changes, so a false result does not mean that
        // the model is unchanged.
        p->value = q->value;
        const int e = q->group;
        const int f = p->group;
        if (e == 0 || e >= 100) {
            // Writes only when the two are not yet together in the number that is due.
            if (e != f || f != next) {
                q->group = next;
                p->group = next;
                changed = true;
            }
            // Advances even when nothing was written; otherwise later pairs would be renumbered on
            // a repeat run.
            ++next;
        } else if (e >= 1 && e <= 99) {
            // A user group takes precedence: if the linked rate is in 5 and the other in 100, the
            // other moves to 5 and no automatic number is used up.
            if (e != f) {
                p->group = e;
                changed = true;
            }
        }
    }
    return changed;
}

bool syncUnlabeledReactionGroups(System& model) {
    return syncUnlabeledReactionGroups(model, 100);
}

// Lays the blocks end to end. With 2 reactions, 1 observable constant and 3 species, the
// environment starts at 3 and the species at 8, the vector has 11 slots, and species 1 sits at 9.
std::vector<double> buildPVector(const System& model, int experiment) {
    const std::size_t reactionCount = model.reactions.size();
    const std::size_t constantCount =
        static_cast<std::size_t>(countParametersByKind(model, ParameterKind::ObservableConstant));
    const std::size_t speciesCount = model.species.size();
    const std::size_t environment = reactionCount + constantCount;
    const std::size_t speciesBase = environment + kEnvironmentSlotCount;
    // The zero fill is what remains for a species without a concentration in mixing step 0 and for
    // rate slots beyond the last rate constant.
    std::vector<double> out(speciesBase + speciesCount, 0.0);

    // Model-wide values by position in the list; a list longer than its block
    // must not spill into the next one.
    std::size_t rate = 0;
    std::size_t constant = 0;
    for (const ParameterInfo& p : model.parameters) {
        // Surplus rate constants are dropped. The observable constants need no such limit, because
        // their block was sized by counting the same list.
        if (p.kind == ParameterKind::RateConstant && rate < reactionCount) {
            out[rate++] = p.value;
        } else if (p.kind == ParameterKind::ObservableConstant) {
            out[reactionCount + constant++] = p.value;
        }
    }

    // Set before the experiment is read, so an environment value without a record keeps its
    // default.
    out[environment + kSlotVolt] = 0.0;
    out[environment + kSlotTemp] = 1.0;
    out[environment + kSlotPres] = 1.0;
    out[environment + kSlotSconc] = 1.0;
    out[environment + kSlotConc] = 1.0;
    if (!isValidExperimentIndex(model, experiment)) return out;

    const Experiment& e = model.experiments[static_cast<std::size_t>(experiment)];
    const int seriesReagent = e.seriesReagent;
    // If the series reagent is not a species index, CONC keeps its default of 1.
    const bool seriesReagentIsSpecies = seriesReagent >= 0 && static_cast<std::size_t>(seriesReagent) < speciesCount;
    bool concFound = false;
    for (const ParameterInfo& p : e.parameters) {
        if (p.mixstep != 0) continue;
        switch (p.kind) {
            case ParameterKind::Voltage: out[environment + kSlotVolt] = p.value; break;
            case ParameterKind::Temperature: out[environment + kSlotTemp] = p.value; break;
            case ParameterKind::Pressure: out[environment + kSlotPres] = p.value; break;
            case ParameterKind::SolventConcentration: out[environment + kSlotSconc] = p.value; break;
            case ParameterKind::InitialConcentration:
                // The first matching record sets CONC, while the species slot below takes the last
                // one, so the two can differ if the reagent has duplicate records.
                if (seriesReagentIsSpecies && !concFound && p.reagent == seriesReagent) {
                    out[environment + kSlotConc] = p.value;
                    concFound = true;
                }
                // Without this test a reagent of -1 would overwrite the CONC slot, and one past
                // the last species would write outside the vector.
                if (p.reagent >= 0 && static_cast<std::size_t>(p.reagent) < speciesCount) {
                    out[speciesBase + static_cast<std::size_t>(p.reagent)] = p.value;
                }
                break;
            default: break;
        }
    }
    return out;
}

Experiment* getExperimentById(System& model, int id) {
    return experimentById(model, id);
}

const Experiment* getExperimentById(const System& model, int id) {
    return experimentById(model, id);
}

// The total is the same with or without mark; only experiments whose own count is above 0 are
// flagged.
int measuredRefsId(System& model, int traceId, bool mark) {
    int total = 0;
    for (Experiment& e : model.experiments) {
        const int refs = measuredRefsId(e, traceId);
        total += refs;
        if (mark && refs > 0) e.dataChanged = true;
    }
    return total;
}

int measuredRefsId(const System& model, int traceId) {
    int total = 0;
    for (const Experiment& e : model.experiments) total += measuredRefsId(e, traceId);
    return total;
}

int spectraRefsId(const System& model, int id) {
    int total = 0;
    for (const Experiment& e : model.experiments) total += observableSpectraRefsId(e, id);
    return total;
}

// Starts with every species fixed and then only clears flags, so a single master or stand-alone
// experiment that lacks a mark settles the matter for that species.
bool computeSystemFixedReagents(System& model) {
    std::vector<bool>& flags = model.systemFixedReagents;
    flags.assign(model.species.size(), true);
    const auto clearAll = [&] {
        flags.assign(model.species.size(), false);
        return false;
    };
    for (const Experiment& e : model.experiments) {
        // An experiment with a master is passed over, so its own marks have no effect on the
        // result.
        if (e.masterId != -1) continue;
        const auto& marks = e.metadata.fixedReagents;
        const bool anyMark = std::any_of(marks.begin(), marks.end(), [](const auto& m) { return m.second; });
        // An experiment with no mixing steps or no set mark rules out every species, so the flags
        // are cleared and the remaining experiments are not read.
        if (model.species.empty() || e.mixsteps.empty() || !anyMark) return clearAll();
        for (std::size_t s = 0; s < model.species.size(); ++s) {
            for (std::size_t m = 0; m < e.mixsteps.size() && flags[s]; ++m) {
                // Marks are keyed by mixing-step position and species name: species "A" in step 1
                // is looked up as "1:A". An absent mark counts as not fixed, and the inner loop
                // then stops for that species.
                const auto it = marks.find(std::to_string(m) + ":" + model.species[s]);
                if (it == marks.end() || !it->second) flags[s] = false;
            }
        }
    }
    // If every experiment was passed over, or there are none, the flags are all still set and the
    // result is true whenever the model has species.
    return std::find(flags.begin(), flags.end(), true) != flags.end();
}

// ---- The same lookups as members of the model ----

Experiment* System::getExperimentById(int id) { return kinetics::getExperimentById(*this, id); }
// The kinetics:: prefix is needed in these members: an unqualified call would find the member of
// the same name first and never reach the free function.
const Experiment* System::getExperimentById(int id) const
{
    return kinetics::getExperimentById(*this, id);
}
int System::measuredRefsId(int traceId, bool mark) { return kinetics::measuredRefsId(*this, traceId, mark); }
int System::measuredRefsId(int traceId) const { return kinetics::measuredRefsId(*this, traceId); }
int System::spectraRefsId(int id) const { return kinetics::spectraRefsId(*this, id); }
bool System::computeSystemFixedReagents() { return kinetics::computeSystemFixedReagents(*this); }

}  // namespace kinetics
