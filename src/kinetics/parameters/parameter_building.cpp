/*
 * Builds a fresh parameter list for a model and shares it out between the model and its
 * experiments, keeping values from a snapshot where a key matches and using defaults elsewhere.
 * Builder appends rate constants, observable constants, initial concentrations, then the
 * environment values and coefficients of the rate dependence. The first three steps share a
 * running global index, so each relies on the counts left by the one before. Per-experiment
 * parameters follow series order, and a new member's initial concentrations start from its
 * master's entries. Building can also write fixed-reagent flags into experiment metadata.
 */
#include "kinetics/parameters/parameter_building.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "kinetics/model/metadata.h"
#include "kinetics/parameters/parameter_queries.h"
#include "kinetics/model/reaction_names.h"
#include "kinetics/model/series.h"
#include "kinetics/data/trace_import.h"

namespace kinetics {

namespace {

using Entry = ParameterSnapshot::Entry;

// Defaults of new parameters.
constexpr double kForwardRate = 10.0;
constexpr double kReverseRate = 1.0;
constexpr double kConstant = 1.0;
constexpr double kOffsetConstant = 0.001;
constexpr double kLeadingSpecies = 1.0;
constexpr double kLeadingPH = 1e-7;
constexpr double kTemperature = 298.0;
constexpr double kFirstVoltage = -100.0;
constexpr double kLaterVoltage = 100.0;
constexpr double kSolventConcentration = 0.0;
constexpr double kAmplitude = 1.0;
constexpr double kExponent = 0.0;

// Snapshot entries by key; a key given twice takes the later entry.
class SnapshotIndex {
public:
    // Keeps pointers to the snapshot's entries instead of copies, so the snapshot must outlive the
    // index and stay unchanged.
    explicit SnapshotIndex(const ParameterSnapshot& snapshot) {
        // Set before reserve, which sizes the table by it; filling then does not rehash.
        map_.max_load_factor(1.0f);
        map_.reserve(snapshot.entries.size());
        for (const Entry& e : snapshot.entries) map_[e.key] = &e;
    }

    const Entry* find(std::string_view key) const {
        const auto it = map_.find(key);
        return it == map_.end() ? nullptr : it->second;
    }

private:
    std::unordered_map<std::string_view, const Entry*> map_;
};

// Experiments in series order: each master or stand-alone experiment in model
// order, followed by its members.
struct SeriesSlot {
    int experiment = 0;
    int head = 0;
    // Position in the series list; 0 for the head.
    int position = 0;
};

std::vector<SeriesSlot> seriesOrder(const System& model) {
    std::vector<SeriesSlot> order;
    for (int m : getMasterExperimentIndices(model, false)) {
        // Passing true keeps the members of equilibrium and pulse-chase series, which would
        // otherwise get no initial concentrations or environment values. If experiment 2 is a
        // member of 0 and 1 stands alone, the order is 0, 2, 1.
        const std::vector<int> list = getSeriesExperimentIndices(model, m, true);
        for (std::size_t j = 0; j < list.size(); ++j) {
            order.push_back({list[j], list.front(), static_cast<int>(j)});
        }
    }
    return order;
}

class Builder {
public:
    Builder(System& model, const ParameterSnapshot& snapshot)
        : model_(model), index_(snapshot), order_(seriesOrder(model)) {}

    // The sequence fixes the index layout: with 4 reactions and 2 constants, rates take global
    // indices 0 to 3, constants 4 and 5, and initial concentrations start at 6. Dependence
    // parameters keep -1. Call it once per Builder, since it moves the result out.
    std::vector<ParameterInfo> run() {
        addRateConstants();
        addObservableConstants();
        addInitialConcentrations();
        addDependence();
        return std::move(out_);
    }

private:
    int reactionCount() const { return static_cast<int>(model_.reactions.size()); }

    Experiment& experimentAt(int index) { return model_.experiments[static_cast<std::size_t>(index)]; }

    void addRateConstants() {
        for (int r = 0; r < reactionCount(); ++r) {
            ParameterInfo p;
            p.kind = ParameterKind::RateConstant;
            p.reaction = r;
            p.name = makeRateName(r);
            p.globalIndex = r;
            p.vmIndex = r;
            // The lookup goes by the reaction's unique key, not by p.name, which is made from the
            // index r alone.
            if (const Entry* e = index_.find(makeReactionUniqueKey(model_, r))) {
                takeAll(p, *e);
            } else {
                // Even indices are forward reactions, odd ones their reverses: reaction 2 starts
                // at 10.0, reaction 3 at 1.0.
                p.value = r % 2 == 0 ? kForwardRate : kReverseRate;
            }
            out_.push_back(std::move(p));
        }
        nextGlobal_ = reactionCount();
    }

    void addObservableConstants() {
        const std::vector<std::string> names = collectObservableConstants(model_);
        constantCount_ = static_cast<int>(names.size());
        for (int q = 0; q < constantCount_; ++q) {
            ParameterInfo p;
            p.kind = ParameterKind::ObservableConstant;
            p.constantIndex = q;
            p.name = names[static_cast<std::size_t>(q)];
            p.globalIndex = nextGlobal_;
            p.vmIndex = nextGlobal_;
            ++nextGlobal_;
            // A name that is a decimal number is that number, held.
            if (isNumericField(p.name)) {
                // The snapshot is not asked, so an old entry cannot override the number in the
                // name. The constant still takes up an index.
                p.value = readLeadingNumber(p.name);
                p.fit = false;
            } else if (const Entry* e = index_.find(p.name)) {
                takeAll(p, *e);
            } else {
                // offset_1b starts at 0.001, scale_1b at 1.0.
                p.value = p.name.rfind("offset_", 0) == 0 ? kOffsetConstant : kConstant;
            }
            out_.push_back(std::move(p));
        }
    }

    void addInitialConcentrations() {
        // vmIndex depends on the species alone, so all experiments and mixing steps share these
        // slots, while globalIndex counts on. With 3 species, the first species of the second
        // mixing step has the same vmIndex as in the first step but a globalIndex 3 higher.
        const int speciesBase = reactionCount() + constantCount_ + kEnvironmentSlotCount;
        for (const SeriesSlot& slot : order_) {
            for (std::size_t m = 0; m < experimentAt(slot.experiment).mixsteps.size(); ++m) {
                for (std::size_t s = 0; s < model_.species.size(); ++s) {
                    const std::string& species = model_.species[s];
                    ParameterInfo p;
                    p.kind = ParameterKind::InitialConcentration;
                    p.experiment = slot.experiment;
                    p.mixstep = static_cast<int>(m);
                    p.reagent = static_cast<int>(s);
                    p.name = species;
                    p.globalIndex = nextGlobal_++;
                    p.vmIndex = speciesBase + static_cast<int>(s);
                    if (const Entry* e = findInitialConcentration(slot, m, species)) {
                        takeAll(p, *e);
                    } else {
                        // Without an entry the concentration is held and, except for the first two
                        // species of the first mixing step, stays at 0.0.
                        p.fit = false;
                        const bool isPH = species == "pH";
                        if (m == 0 && s < 2) p.value = isPH ? kLeadingPH : kLeadingSpecies;
                        // A new pH is held by default: it is a buffer, not a reagent.
                        if (isPH) markFixedReagent(experimentAt(slot.experiment), m, species);
                    }
                    out_.push_back(std::move(p));
                }
            }
        }
    }

    static void markFixedReagent(Experiment& e, std::size_t mixstep, const std::string& species) {
        // The key holds the step's position, not its own index: pH in the first step sets
        // fixedReagentMix0pH to 1.
        putI(e.metadata, fmt::format("fixedReagentMix{}{}", mixstep, species), 1);
    }

    // A new series member starts from its head's value at the same mixing-step
    // position.
    const Entry* findInitialConcentration(const SeriesSlot& slot, std::size_t m, const std::string& species) {
        const Experiment& e = experimentAt(slot.experiment);
        if (const Entry* found = index_.find(initialConcentrationKey(species, e.id, e.mixsteps[m].index))) return found;
        if (slot.position == 0) return nullptr;
        const Experiment& head = experimentAt(slot.head);
        // A member may have more mixing steps than its head; the extra ones have nothing to
        // inherit.
        if (m >= head.mixsteps.size()) return nullptr;
        // Uses the head's own step number: if the head lost its step 0, position 0 reads the key
        // ending in _m1. The caller takes over the fit flag and link group along with the value.
        return index_.find(initialConcentrationKey(species, head.id, head.mixsteps[m].index));
    }

    void addDependence() {
        // The cases match CoefficientType: 0 voltage, 1 temperature, 3 solvent. Solvent dependence
        // adds a temperature per step as well. Type 2 and other values add nothing.
        switch (model_.metadata.rateDependType) {
            case 0:
                addEnvironment(ParameterKind::Voltage,
                               [](std::size_t m) { return m == 0 ? kFirstVoltage : kLaterVoltage; });
                addCoefficients(ParameterKind::VoltageCoefficient, true);
                break;
            case 1:
                addEnvironment(ParameterKind::Temperature, [](std::size_t) { return kTemperature; });
                addCoefficients(ParameterKind::ActivationEnergy, false);
                break;
            case 3:
                addEnvironment(ParameterKind::Temperature, [](std::size_t) { return kTemperature; });
                addEnvironment(ParameterKind::SolventConcentration, [](std::size_t) { return kSolventConcentration; });
                addCoefficients(ParameterKind::SolventCoefficient, false);
                break;
            default: break;
        }
    }

    // Environment values follow their name; their link group is not carried over.
    template <typename DefaultValue>
    void addEnvironment(ParameterKind kind, DefaultValue defaultValue) {
        for (const SeriesSlot& slot : order_) {
            const Experiment& e = experimentAt(slot.experiment);
            for (std::size_t m = 0; m < e.mixsteps.size(); ++m) {
                ParameterInfo p;
                p.kind = kind;
                p.experiment = slot.experiment;
                p.mixstep = static_cast<int>(m);
                // The name carries the step's own index, while p.mixstep holds its position. After
                // step 0 is deleted, the new first step is named with _m1 but has mixstep 0, and a
                // missing voltage there defaults to -100.0.
                p.name = environmentParameterName(kind, e.id, e.mixsteps[m].index);
                if (const Entry* found = index_.find(p.name)) {
                    takeValueAndFit(p, *found);
                } else {
                    p.value = defaultValue(m);
                }
                out_.push_back(std::move(p));
            }
        }
    }

    // Amplitude and exponent per reaction. Only voltage coefficients carry their
    // link group over.
    void addCoefficients(ParameterKind kind, bool keepGroup) {
        for (int r = 0; r < reactionCount(); ++r) {
            // Names and keys are paired by position, amplitude then exponent, so both functions
            // must keep that order.
            auto [amplitudeName, exponentName] = coefficientParameterNames(kind, makeRateName(r));
            const auto [amplitudeKey, exponentKey] = coefficientSnapshotKeys(kind, makeReactionUniqueKey(model_, r));
            addCoefficient(kind, r, std::move(amplitudeName), amplitudeKey, kAmplitude, keepGroup);
            addCoefficient(kind, r, std::move(exponentName), exponentKey, kExponent, keepGroup);
        }
    }

    void addCoefficient(ParameterKind kind, int reaction, std::string name, const std::string& key, double defaultValue,
                        bool keepGroup) {
        ParameterInfo p;
        p.kind = kind;
        p.reaction = reaction;
        p.name = std::move(name);
        if (const Entry* e = index_.find(key)) {
            if (keepGroup) {
                takeAll(p, *e);
            } else {
                takeValueAndFit(p, *e);
            }
        } else {
            p.value = defaultValue;
        }
        out_.push_back(std::move(p));
    }

    static void takeValueAndFit(ParameterInfo& p, const Entry& e) {
        p.value = e.value;
        p.fit = e.fit;
    }

    static void takeAll(ParameterInfo& p, const Entry& e) {
        takeValueAndFit(p, e);
        p.group = e.group;
    }

    System& model_;
    SnapshotIndex index_;
    std::vector<SeriesSlot> order_;
    std::vector<ParameterInfo> out_;
    // Next free global index; addRateConstants sets it just past the rates.
    int nextGlobal_ = 0;
    // Filled by addObservableConstants, numeric names included; addInitialConcentrations needs it
    // to place the species slots.
    int constantCount_ = 0;
};

}  // namespace

// Leaves the model's parameter lists alone, but needs a mutable model because a new pH sets a flag
// in experiment metadata.
std::vector<ParameterInfo> buildParameters(System& model, const ParameterSnapshot& snapshot) {
    return Builder(model, snapshot).run();
}

std::vector<ParameterInfo> buildParameters(System& model) {
    return buildParameters(model, ParameterSnapshot{});
}

void distributeParameters(System& model, std::vector<ParameterInfo> parameters) {
    model.parameters.clear();
    for (Experiment& e : model.experiments) e.parameters.clear();
    for (ParameterInfo& p : parameters) {
        // A per-experiment parameter with an invalid experiment index goes to the model list
        // instead of being dropped. Observable constants from the builder land there too, as their
        // experiment stays -1.
        const bool toExperiment = !isModelWideKind(p.kind) && isValidExperimentIndex(model, p.experiment);
        auto& owner =
            toExperiment ? model.experiments[static_cast<std::size_t>(p.experiment)].parameters : model.parameters;
        owner.push_back(std::move(p));
    }
}

void rebuildParameters(System& model, const ParameterSnapshot& snapshot) {
    // The new list is complete before the old ones are cleared. Current values are not read from
    // the model, so those meant to persist must be in the snapshot.
    distributeParameters(model, buildParameters(model, snapshot));
}

}  // namespace kinetics
