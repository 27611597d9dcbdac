#pragma once
// Decoding of the flat key/value metadata tables of the older project formats
// into the typed model and experiment metadata.

#include <cstdint>
#include <cstring>
#include <string>

#include "kinetics/model/metadata.h"
#include "kinetics/table/hash_table.h"
#include "project/document/legacy/decode_error.h"

namespace xcore::document {

// Both throw DecodeError("invalid table value size") on a number whose stored
// size does not fit its type. Texts are read whole.
void decodeMetadata(v2::HashTable& table, kinetics::SystemMetadata& metadata);
void decodeMetadata(v2::HashTable& table, kinetics::ExperimentMetadata& metadata);

// The number under `key` as a double; `dflt` when absent or not a number.
double systemNumber(v2::HashTable& table, const std::string& key, double dflt);

bool parseReactionLayoutKey(const std::string& key, int& reaction, char& axis);
bool parseStatePositionKey(const std::string& key, std::string& state, char& axis);
bool parseEqPathKey(const std::string& key, std::string& path);
bool systemKnownKey(const char* key);

bool extractIndexedInt(const std::string& key, const std::string& prefix, const std::string& suffix, int& index,
                       int& value, v2::HashTable& table);

// Key of a walked entry, without the NUL that text keys carry.
std::string walkKey(const v2::HashWalk& walk);
// A text value up to its first NUL; empty for other types.
std::string textValue(const v2::HashRecord& rec);

// Copies one entry into the integer, double or text map by its stored type;
// other types are dropped. A size that does not fit the type throws.
template <typename Ints, typename Reals, typename Texts>
void storeEntryByType(const v2::HashRecord& rec, const std::string& key, Ints& ints, Reals& reals, Texts& texts) {
    const auto& b = rec.valueBytes;
    auto need = [&](std::size_t n) {
        if (b.size() != n) throw DecodeError("invalid table value size");
    };
    auto load = [&](auto v) {
        std::memcpy(&v, b.data(), sizeof v);
        return v;
    };
    switch (rec.type) {
        case v2::zhSTR: texts[key] = textValue(rec); break;
        case v2::zhS32: need(4); ints[key] = load(std::int32_t{}); break;
        case v2::zhU32: need(4); ints[key] = load(std::uint32_t{}); break;
        case v2::zhS64: need(8); ints[key] = load(std::int64_t{}); break;
        case v2::zhFLT: need(4); reals[key] = load(float{}); break;
        case v2::zhDBL: need(8); reals[key] = load(double{}); break;
        default: break;
    }
}

}  // namespace xcore::document
