/*
 * Copies value, link group and fit flag out of parameter records into keyed entries and writes
 * them back. saveParameters and restoreParameters form one path, keyed by name plus experiment
 * position and mixing step. saveParametersForSerialization forms the other: there the key alone
 * must identify the record, so it is built from reactions, experiment ids and step indices that
 * outlast a change of order. Restoring goes through the lookups of parameter_queries.h and edits
 * the model's live records.
 */
#include "kinetics/parameters/parameter_snapshot.h"

#include <cstddef>

#include "kinetics/parameters/parameter_queries.h"
#include "kinetics/model/reaction_names.h"

namespace kinetics {

namespace {

// The pointer leads into the entries vector, so adding an entry may invalidate it. With duplicate
// keys the earliest entry wins.
template <typename Snapshot, typename Pred>
auto firstEntry(Snapshot& snapshot, Pred pred) -> decltype(&snapshot.entries.front()) {
    for (auto& entry : snapshot.entries) {
        if (pred(entry)) return &entry;
    }
    return nullptr;
}

// Ignores experiment and mixing step, so in a name snapshot it may return an entry of whichever
// experiment comes first.
template <typename Snapshot>
auto findByKey(Snapshot& snapshot, std::string_view key) {
    return firstEntry(snapshot, [&](const ParameterSnapshot::Entry& e) { return e.key == key; });
}

template <typename Snapshot>
auto findByKeyAt(Snapshot& snapshot, std::string_view key, int experiment, int mixstep) {
    return firstEntry(snapshot, [&](const ParameterSnapshot::Entry& e) {
        return e.key == key && e.experiment == experiment && e.mixstep == mixstep;
    });
}

// Experiment and mixing step come from the caller, not from the record, because the two snapshot
// forms fill them differently. The values must follow the field order of Entry.
void addEntry(ParameterSnapshot& snapshot, std::string key, const ParameterInfo& p, int experiment, int mixstep) {
    snapshot.entries.push_back({std::move(key), p.value, p.group, p.fit, experiment, mixstep});
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The amplitude's key when the record's name marks it as the amplitude, else the
// exponent's.
std::string coefficientKey(const System& model, const ParameterInfo& record, std::string_view amplitudeMark) {
    // Goes by the record's name, whereas getRateCoefficients goes by list order. The moves spare a
    // string copy, which returning a structured binding would otherwise make.
    auto [amplitude, exponent] = coefficientSnapshotKeys(record.kind, makeReactionUniqueKey(model, record.reaction));
    return contains(record.name, amplitudeMark) ? std::move(amplitude) : std::move(exponent);
}

}  // namespace

ParameterSnapshot::Entry* ParameterSnapshot::find(std::string_view key) {
    return findByKey(*this, key);
}

const ParameterSnapshot::Entry* ParameterSnapshot::find(std::string_view key) const {
    return findByKey(*this, key);
}

ParameterSnapshot::Entry* ParameterSnapshot::find(std::string_view key, int experiment, int mixstep) {
    return findByKeyAt(*this, key, experiment, mixstep);
}

const ParameterSnapshot::Entry* ParameterSnapshot::find(std::string_view key, int experiment, int mixstep) const {
    return findByKeyAt(*this, key, experiment, mixstep);
}

// An empty result means that the key is missing, which keeps it apart from a stored value of 0.
std::optional<double> ParameterSnapshot::value(std::string_view key) const {
    const Entry* e = find(key);
    return e ? std::optional<double>(e->value) : std::nullopt;
}

std::optional<double> ParameterSnapshot::value(std::string_view key, int experiment, int mixstep) const {
    const Entry* e = find(key, experiment, mixstep);
    return e ? std::optional<double>(e->value) : std::nullopt;
}

ParameterSnapshot saveParameters(const System& model) {
    ParameterSnapshot snapshot;
    for (const ParameterInfo& p : model.parameters) addEntry(snapshot, p.name, p, -1, 0);
    for (std::size_t e = 0; e < model.experiments.size(); ++e) {
        for (const ParameterInfo& p : model.experiments[e].parameters) {
            // Stores the position in the experiment list and not the id, so the snapshot fits only
            // while the experiments keep their order.
            addEntry(snapshot, p.name, p, static_cast<int>(e), p.mixstep);
        }
    }
    return snapshot;
}

int restoreParameters(System& model, const ParameterSnapshot& snapshot) {
    int written = 0;
    // Entries are applied in order, so if two find the same record the later one stands and both
    // are counted.
    for (const ParameterSnapshot::Entry& entry : snapshot.entries) {
        ParameterInfo* target =
            entry.experiment < 0 ? findParameterByName(model, entry.key)
                                 : findParameterByNameAndExperiment(model, entry.key, entry.experiment, entry.mixstep);
        if (!target) continue;
        target->value = entry.value;
        target->group = entry.group;
        target->fit = entry.fit;
        ++written;
    }
    return written;
}

// Experiments' lists are not read, so a kind held only there gives an empty snapshot.
ParameterSnapshot saveParametersByKind(const System& model, ParameterKind kind) {
    ParameterSnapshot snapshot;
    for (const ParameterInfo& p : model.parameters) {
        if (p.kind == kind) addEntry(snapshot, p.name, p, -1, 0);
    }
    return snapshot;
}

std::string getParameterSerializationKey(const System& model, const ParameterInfo& record) {
    switch (record.kind) {
        case ParameterKind::RateConstant: return makeReactionUniqueKey(model, record.reaction);
        case ParameterKind::InitialConcentration: {
            // A record that names no existing experiment or mixing step falls back to its plain
            // name, which also keeps the indexing below in range.
            if (!isValidExperimentIndex(model, record.experiment)) return record.name;
            const Experiment& e = model.experiments[static_cast<std::size_t>(record.experiment)];
            if (record.mixstep < 0 || static_cast<std::size_t>(record.mixstep) >= e.mixsteps.size()) {
                return record.name;
            }
            // Uses the experiment's id and the step's own index instead of their positions, so the
            // key still fits after experiments are reordered.
            return initialConcentrationKey(record.name, e.id,
                                           e.mixsteps[static_cast<std::size_t>(record.mixstep)].index);
        }
        case ParameterKind::VoltageCoefficient: return coefficientKey(model, record, "_Vo");
        case ParameterKind::ActivationEnergy: return coefficientKey(model, record, "_To");
        case ParameterKind::SolventCoefficient: return coefficientKey(model, record, "_Co");
        default: return record.name;
    }
}

ParameterSnapshot saveParametersForSerialization(const System& model) {
    ParameterSnapshot snapshot;
    for (const ParameterInfo& p : model.parameters) {
        // Every entry gets -1 and 0, so a lookup with a real experiment index finds nothing here;
        // use the lookup by key alone.
        addEntry(snapshot, getParameterSerializationKey(model, p), p, -1, 0);
    }
    for (const Experiment& e : model.experiments) {
        for (const ParameterInfo& p : e.parameters)
            addEntry(snapshot, getParameterSerializationKey(model, p), p, -1, 0);
    }
    return snapshot;
}

}  // namespace kinetics
