#include "kinetics/records/parameter_snapshot_record.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kinetics/records/record_io.h"

namespace kinetics {

using xcore::MemCursor;
using xcore::MemSink;

namespace {

// Key length, value, group, fit flag and experiment: the smallest an entry can be.
constexpr std::size_t kMinEntryBytes = 4 + 8 + 4 + 4 + 4;

// The k-th entry (from 0) of a key and experiment gets mixing step k; model-wide entries
// (negative experiment) always get 0.
void rebuildMixsteps(std::vector<ParameterSnapshot::Entry>& entries) {
    std::map<std::pair<std::string, std::int32_t>, std::int32_t> seen;
    for (auto& entry : entries) {
        if (entry.experiment < 0) {
            entry.mixstep = 0;
            continue;
        }
        entry.mixstep = seen[{entry.key, entry.experiment}]++;
    }
}

}  // namespace

bool saveBinary(MemSink& sink, const ParameterSnapshot& snapshot) {
    io::saveInt(sink, static_cast<int>(snapshot.entries.size()));
    for (const auto& entry : snapshot.entries) {
        io::saveString(sink, entry.key);
        io::saveDouble(sink, entry.value);
        io::saveInt(sink, entry.group);
        io::saveBool(sink, entry.fit);
        io::saveInt(sink, entry.experiment);
    }
    return true;
}

bool loadBinary(MemCursor& cursor, bool swap, ParameterSnapshot& snapshot) {
    std::vector<ParameterSnapshot::Entry> entries;
    const int count = io::loadInt(cursor, swap);
    // A count the remaining bytes cannot hold is corrupt: nothing is sized from it.
    if (count >= 1 && xcore::canHold(cursor, count, kMinEntryBytes)) {
        entries.resize(static_cast<std::size_t>(count));
        for (auto& entry : entries) {
            entry.key = io::loadString(cursor, swap);
            entry.value = io::loadDouble(cursor, swap);
            entry.group = io::loadInt(cursor, swap);
            entry.fit = io::loadBool(cursor, swap);
            entry.experiment = io::loadInt(cursor, swap);
            if (cursor.failed) break;
        }
    }
    // A short or damaged record would give entries with holes; keep the caller's snapshot.
    if (cursor.failed) return false;
    rebuildMixsteps(entries);
    snapshot.entries = std::move(entries);
    return true;
}

bool ParameterSnapshot::saveBinary(xcore::MemSink& sink) const
{
    return kinetics::saveBinary(sink, *this);
}

bool ParameterSnapshot::loadBinary(xcore::MemCursor& cursor, bool swap)
{
    return kinetics::loadBinary(cursor, swap, *this);
}

}  // namespace kinetics
