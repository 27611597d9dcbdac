#pragma once
// Encoders and decoders of the values that binary records are made of.
// Writers append in host byte order; readers zero their value first and then read through
// xcore::readEndian, so a short read leaves the cursor's failure flag set and the rest zero.
// Maps are written in ascending key order so that equal content gives equal bytes.

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "primitives/binary_io.h"

namespace kinetics::io {

// Pointers to the entries of a map in ascending key order (text keys byte-wise as unsigned
// values, shorter prefix first; integer keys by signed value).
template <class Map>
std::vector<const typename Map::value_type*> sortedEntries(const Map& map)
{
    std::vector<const typename Map::value_type*> entries;
    entries.reserve(map.size());
    for (const auto& entry : map) entries.push_back(&entry);
    // std::char_traits<char> compares as unsigned char, which is the order records need.
    std::sort(entries.begin(), entries.end(),
              [](const auto* a, const auto* b) { return a->first < b->first; });
    return entries;
}

void saveInt(xcore::MemSink& sink, int value);
void saveUInt(xcore::MemSink& sink, unsigned int value);
void saveInt64(xcore::MemSink& sink, long long value);
void saveDouble(xcore::MemSink& sink, double value);
void saveBool(xcore::MemSink& sink, bool value);
void saveString(xcore::MemSink& sink, const std::string& value);

int loadInt(xcore::MemCursor& cursor, bool swap);
unsigned int loadUInt(xcore::MemCursor& cursor, bool swap);
long long loadInt64(xcore::MemCursor& cursor, bool swap);
double loadDouble(xcore::MemCursor& cursor, bool swap);
bool loadBool(xcore::MemCursor& cursor, bool swap);
std::string loadString(xcore::MemCursor& cursor, bool swap);

void saveIntVector(xcore::MemSink& sink, const std::vector<int>& values);
void saveDoubleVector(xcore::MemSink& sink, const std::vector<double>& values);
void saveStringVector(xcore::MemSink& sink, const std::vector<std::string>& values);
void saveBoolVector(xcore::MemSink& sink, const std::vector<bool>& values);

void loadIntVector(xcore::MemCursor& cursor, bool swap, std::vector<int>& values);
void loadDoubleVector(xcore::MemCursor& cursor, bool swap, std::vector<double>& values);
void loadStringVector(xcore::MemCursor& cursor, bool swap, std::vector<std::string>& values);
void loadBoolVector(xcore::MemCursor& cursor, bool swap, std::vector<bool>& values);

void saveOptionalInt(xcore::MemSink& sink, const std::optional<int>& value);
void saveOptionalInt64(xcore::MemSink& sink, const std::optional<long long>& value);
void saveOptionalDouble(xcore::MemSink& sink, const std::optional<double>& value);
void saveOptionalBool(xcore::MemSink& sink, const std::optional<bool>& value);
void saveOptionalString(xcore::MemSink& sink, const std::optional<std::string>& value);

std::optional<int> loadOptionalInt(xcore::MemCursor& cursor, bool swap);
std::optional<long long> loadOptionalInt64(xcore::MemCursor& cursor, bool swap);
std::optional<double> loadOptionalDouble(xcore::MemCursor& cursor, bool swap);
std::optional<bool> loadOptionalBool(xcore::MemCursor& cursor, bool swap);
std::optional<std::string> loadOptionalString(xcore::MemCursor& cursor, bool swap);

using StringIntMap = std::unordered_map<std::string, long long>;
using StringDoubleMap = std::unordered_map<std::string, double>;
using StringStringMap = std::unordered_map<std::string, std::string>;
using StringDoublePairMap = std::unordered_map<std::string, std::pair<double, double>>;
using IntBoolMap = std::unordered_map<int, bool>;
using IntIntMap = std::unordered_map<int, int>;
using IntDoubleMap = std::unordered_map<int, double>;

void saveStringIntMap(xcore::MemSink& sink, const StringIntMap& map);
void saveStringDoubleMap(xcore::MemSink& sink, const StringDoubleMap& map);
void saveStringStringMap(xcore::MemSink& sink, const StringStringMap& map);
void saveStringDoublePairMap(xcore::MemSink& sink, const StringDoublePairMap& map);
void saveIntBoolMap(xcore::MemSink& sink, const IntBoolMap& map);
void saveIntIntMap(xcore::MemSink& sink, const IntIntMap& map);
void saveIntDoubleMap(xcore::MemSink& sink, const IntDoubleMap& map);

void loadStringIntMap(xcore::MemCursor& cursor, bool swap, StringIntMap& map);
void loadStringDoubleMap(xcore::MemCursor& cursor, bool swap, StringDoubleMap& map);
void loadStringStringMap(xcore::MemCursor& cursor, bool swap, StringStringMap& map);
void loadStringDoublePairMap(xcore::MemCursor& cursor, bool swap, StringDoublePairMap& map);
void loadIntBoolMap(xcore::MemCursor& cursor, bool swap, IntBoolMap& map);
void loadIntIntMap(xcore::MemCursor& cursor, bool swap, IntIntMap& map);
void loadIntDoubleMap(xcore::MemCursor& cursor, bool swap, IntDoubleMap& map);

// A string-to-double, a string-to-string and a string-to-int64 map, in that order.
void saveMetadataMaps(xcore::MemSink& sink, const StringDoubleMap& doubles,
                      const StringStringMap& strings, const StringIntMap& ints);
void loadMetadataMaps(xcore::MemCursor& cursor, bool swap, StringDoubleMap& doubles,
                      StringStringMap& strings, StringIntMap& ints);

}  // namespace kinetics::io
