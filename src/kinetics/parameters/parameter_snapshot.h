#pragma once
// Parameter snapshots: values, link groups and fit flags carried across
// rebuilds of the parameter list, fit runs, fit history and reverts.
//
// A name snapshot keys each entry by the parameter's name and tells
// experiment-level parameters apart by experiment and mixstep. A serialisation
// snapshot keys each entry by a key that survives the reordering and renumbering
// of reactions, with experiment -1 and mixstep 0 on every entry; the parameter
// builder reads that form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kinetics/parameters/parameter.h"
#include "kinetics/model/system.h"
#include "primitives/binary_io.h"

namespace fitting {
struct FitResults;
}

namespace kinetics {

struct ParameterSnapshot {
    struct Entry {
        // Parameter name or serialisation key.
        std::string key;
        double value = 0.0;
        std::int32_t group = 0;
        bool fit = true;
        // -1 for model-wide entries.
        std::int32_t experiment = -1;
        // Mixing-step position, 0 for model-wide entries.
        std::int32_t mixstep = 0;

        bool operator==(const Entry&) const = default;
    };

    // Insertion order; lookups are linear.
    std::vector<Entry> entries;

    // The first entry with the key (and both indices), or null.
    Entry* find(std::string_view key);
    const Entry* find(std::string_view key) const;
    Entry* find(std::string_view key, int experiment, int mixstep);
    const Entry* find(std::string_view key, int experiment, int mixstep) const;

    std::optional<double> value(std::string_view key) const;
    std::optional<double> value(std::string_view key, int experiment, int mixstep) const;

    // One name-keyed entry per parameter result, in order, with link group 0.
    static ParameterSnapshot from(const fitting::FitResults& results);

    // The binary record (defined with the record code): see parameter_snapshot_record.h.
    bool saveBinary(xcore::MemSink& sink) const;
    bool loadBinary(xcore::MemCursor& cursor, bool swap);

    bool operator==(const ParameterSnapshot&) const = default;
};

// Name snapshot: the model's list (experiment -1, mixstep 0), then every
// experiment's list (experiment = its position, mixstep = the record's).
ParameterSnapshot saveParameters(const System& model);

// Writes value, group and fit of every record an entry finds; returns how many
// were written. Entries with an experiment past the end are skipped.
int restoreParameters(System& model, const ParameterSnapshot& snapshot);

// Name entries of the model-list records of one kind.
ParameterSnapshot saveParametersByKind(const System& model, ParameterKind kind);

// The key under which a record survives a rebuild: reactions by their
// order-independent key, initial concentrations by experiment id and mixing-step
// index, everything else by name.
std::string getParameterSerializationKey(const System& model, const ParameterInfo& record);

// Serialisation snapshot of the model's list, then of every experiment's list.
ParameterSnapshot saveParametersForSerialization(const System& model);

}  // namespace kinetics
