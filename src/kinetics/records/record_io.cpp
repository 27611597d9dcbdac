/*
 * Encodes and decodes the basic values that larger records are built from: scalars, strings,
 * vectors, optionals and maps. Scalars have fixed widths, and variable-length data starts with an
 * int32 count or length. Each load function must consume exactly what its save partner wrote,
 * since the bytes carry no type marks. Loaders check a count against the bytes left before sizing
 * anything from it, and they report trouble only through the cursor, so callers must look at its
 * failure flag after reading.
 */
#include "kinetics/records/record_io.h"

#include <cstdint>

namespace kinetics::io {

using xcore::MemCursor;
using xcore::MemSink;

// saveBlock copies int and double vectors straight from memory, so these widths are part of the
// record format. A platform where they differ must not compile.
static_assert(sizeof(int) == 4 && sizeof(long long) == 8 && sizeof(double) == 8);

namespace {

// The value starts at zero, so a read that stores nothing yields 0 and not an indeterminate value.
// Swapping works on the whole sizeof(T) bytes of the one element.
template <class T>
T readScalar(MemCursor& cursor, bool swap)
{
    T value{};
    xcore::readEndian(cursor, &value, sizeof(T), 1, swap ? 1 : 0);
    return value;
}

// Counts are stored as signed 32-bit numbers, so a container or string must not exceed 2147483647
// elements.
int writtenCount(std::size_t size)
{
    return static_cast<int>(size);
}

// Vectors of plain numbers are one count and one block.
template <class T>
void saveBlock(MemSink& sink, const std::vector<T>& values)
{
    // Three doubles take 4 + 3 * 8 = 28 bytes. The block goes out in the host's byte order; a
    // reader on a machine with the other order has to pass swap.
    saveInt(sink, writtenCount(values.size()));
    sink.write(values.data(), values.size() * sizeof(T));
}

template <class T>
void loadBlock(MemCursor& cursor, bool swap, std::vector<T>& values)
{
    // Cleared before the count is judged, so an empty or refused list leaves no old values behind.
    values.clear();
    const int count = loadInt(cursor, swap);
    if (count < 1 || !xcore::canHold(cursor, count, sizeof(T))) return;
    values.resize(static_cast<std::size_t>(count));
    // The element size is passed separately from the element count so that bytes are swapped
    // within each number, not across the block.
    xcore::readEndian(cursor, values.data(), sizeof(T), values.size(), swap ? 1 : 0);
}

template <class T, class Save>
void saveOptional(MemSink& sink, const std::optional<T>& value, Save save)
{
    // The same layout as the optional branch of the model record's Saver: a 4-byte flag, then the
    // value if there is one.
    saveBool(sink, value.has_value());
    if (value) save(sink, *value);
}

// T appears only in the return type, so callers must name it. Any nonzero flag counts as present.
template <class T, class Load>
std::optional<T> loadOptional(MemCursor& cursor, bool swap, Load load)
{
    if (loadInt(cursor, swap) == 0) return std::nullopt;
    return load(cursor, swap);
}

template <class Map, class SaveEntry>
void saveMap(MemSink& sink, const Map& map, SaveEntry saveEntry)
{
    saveInt(sink, writtenCount(map.size()));
    for (const auto* entry : sortedEntries(map)) saveEntry(entry->first, entry->second);
}

// `minEntryBytes` is the smallest size an entry can have in the record; a count that the
// remaining bytes cannot hold is refused before anything is read.
template <class Map, class LoadKey, class LoadValue>
void loadMap(MemCursor& cursor, bool swap, Map& map, std::size_t minEntryBytes, LoadKey loadKey,
             LoadValue loadValue)
{
    // An empty or refused count leaves the map empty, not as it was.
    map.clear();
    const int count = loadInt(cursor, swap);
    if (count < 1 || !xcore::canHold(cursor, count, minEntryBytes)) return;
    // The loop does not watch the failure flag. It is still bounded, since the count was measured
    // against the bytes left, but entries read after a failure mean nothing and the caller must
    // check the cursor.
    for (int i = 0; i < count; ++i) {
        // Key and value are read in separate statements because C++ does not fix the order in
        // which function arguments are evaluated, and the key comes first in the record.
        auto key = loadKey(cursor, swap);
        auto value = loadValue(cursor, swap);
        // When a key is repeated, the last entry wins.
        map.insert_or_assign(std::move(key), std::move(value));
    }
}

// An empty string is just its 4-byte length, so no stored string can be smaller.
constexpr std::size_t kMinString = 4;

}  // namespace

void saveInt(MemSink& sink, int value) { sink.writeValue(static_cast<std::int32_t>(value)); }
void saveUInt(MemSink& sink, unsigned int value) { sink.writeValue(static_cast<std::uint32_t>(value)); }
void saveInt64(MemSink& sink, long long value) { sink.writeValue(static_cast<std::int64_t>(value)); }
void saveDouble(MemSink& sink, double value) { sink.writeValue(value); }
// A flag takes a full 4 bytes, which the minimum entry sizes below count on.
void saveBool(MemSink& sink, bool value) { saveInt(sink, value ? 1 : 0); }

void saveString(MemSink& sink, const std::string& value)
{
    // No terminator is stored, so "abc" takes 4 + 3 = 7 bytes, and zero bytes inside the text
    // survive because the length decides where it ends.
    saveInt(sink, writtenCount(value.size()));
    sink.write(value.data(), value.size());
}

int loadInt(MemCursor& cursor, bool swap) { return readScalar<std::int32_t>(cursor, swap); }
unsigned int loadUInt(MemCursor& cursor, bool swap) { return readScalar<std::uint32_t>(cursor, swap); }
long long loadInt64(MemCursor& cursor, bool swap) { return readScalar<std::int64_t>(cursor, swap); }
double loadDouble(MemCursor& cursor, bool swap) { return readScalar<double>(cursor, swap); }
bool loadBool(MemCursor& cursor, bool swap) { return loadInt(cursor, swap) != 0; }

std::string loadString(MemCursor& cursor, bool swap)
{
    const int length = loadInt(cursor, swap);
    // An empty string returns before canHold is asked, so one at the end of the data is not taken
    // for a truncated record.
    if (length < 1 || !xcore::canHold(cursor, length, 1)) return {};
    std::string text(static_cast<std::size_t>(length), '\0');
    // Swap is off whatever the caller passed, as single bytes have no byte order. Only the length
    // above is swapped.
    xcore::readEndian(cursor, text.data(), 1, text.size(), 0);
    return text;
}

void saveIntVector(MemSink& sink, const std::vector<int>& values) { saveBlock(sink, values); }
void saveDoubleVector(MemSink& sink, const std::vector<double>& values) { saveBlock(sink, values); }

void saveStringVector(MemSink& sink, const std::vector<std::string>& values)
{
    saveInt(sink, writtenCount(values.size()));
    for (const auto& value : values) saveString(sink, value);
}

void saveBoolVector(MemSink& sink, const std::vector<bool>& values)
{
    saveInt(sink, writtenCount(values.size()));
    // std::vector<bool> has no array of bool to copy as a block, so flags go out one by one: five
    // of them take 4 + 5 * 4 = 24 bytes.
    for (bool value : values) saveBool(sink, value);
}

void loadIntVector(MemCursor& cursor, bool swap, std::vector<int>& values) { loadBlock(cursor, swap, values); }
void loadDoubleVector(MemCursor& cursor, bool swap, std::vector<double>& values)
{
    loadBlock(cursor, swap, values);
}

void loadStringVector(MemCursor& cursor, bool swap, std::vector<std::string>& values)
{
    values.clear();
    const int count = loadInt(cursor, swap);
    // Text lengths are unknown at this point, so the count is tested against the 4 bytes each
    // string needs at least. loadString then checks each length itself.
    if (count < 1 || !xcore::canHold(cursor, count, kMinString)) return;
    values.resize(static_cast<std::size_t>(count));
    for (auto& value : values) value = loadString(cursor, swap);
}

void loadBoolVector(MemCursor& cursor, bool swap, std::vector<bool>& values)
{
    values.clear();
    const int count = loadInt(cursor, swap);
    if (count < 1 || !xcore::canHold(cursor, count, 4)) return;
    values.assign(static_cast<std::size_t>(count), false);
    // Indexed because the elements of std::vector<bool> are proxies, to which a plain auto& loop
    // variable cannot bind.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = loadBool(cursor, swap);
}

void saveOptionalInt(MemSink& sink, const std::optional<int>& value) { saveOptional(sink, value, saveInt); }
void saveOptionalInt64(MemSink& sink, const std::optional<long long>& value)
{
    saveOptional(sink, value, saveInt64);
}
void saveOptionalDouble(MemSink& sink, const std::optional<double>& value)
{
    saveOptional(sink, value, saveDouble);
}
void saveOptionalBool(MemSink& sink, const std::optional<bool>& value) { saveOptional(sink, value, saveBool); }
void saveOptionalString(MemSink& sink, const std::optional<std::string>& value)
{
    saveOptional(sink, value, saveString);
}

std::optional<int> loadOptionalInt(MemCursor& cursor, bool swap)
{
    return loadOptional<int>(cursor, swap, loadInt);
}
std::optional<long long> loadOptionalInt64(MemCursor& cursor, bool swap)
{
    return loadOptional<long long>(cursor, swap, loadInt64);
}
std::optional<double> loadOptionalDouble(MemCursor& cursor, bool swap)
{
    return loadOptional<double>(cursor, swap, loadDouble);
}
std::optional<bool> loadOptionalBool(MemCursor& cursor, bool swap)
{
    return loadOptional<bool>(cursor, swap, loadBool);
}
std::optional<std::string> loadOptionalString(MemCursor& cursor, bool swap)
{
    return loadOptional<std::string>(cursor, swap, loadString);
}

void saveStringIntMap(MemSink& sink, const StringIntMap& map)
{
    // Despite the map's name the values are written as 64-bit integers, so the loader must use
    // loadInt64.
    saveMap(sink, map, [&](const std::string& k, long long v) { saveString(sink, k); saveInt64(sink, v); });
}

void saveStringDoubleMap(MemSink& sink, const StringDoubleMap& map)
{
    saveMap(sink, map, [&](const std::string& k, double v) { saveString(sink, k); saveDouble(sink, v); });
}

void saveStringStringMap(MemSink& sink, const StringStringMap& map)
{
    saveMap(sink, map, [&](const std::string& k, const std::string& v) { saveString(sink, k); saveString(sink, v); });
}

void saveStringDoublePairMap(MemSink& sink, const StringDoublePairMap& map)
{
    saveMap(sink, map, [&](const std::string& k, const std::pair<double, double>& v) {
        saveString(sink, k);
        saveDouble(sink, v.first);
        saveDouble(sink, v.second);
    });
}

void saveIntBoolMap(MemSink& sink, const IntBoolMap& map)
{
    saveMap(sink, map, [&](int k, bool v) { saveInt(sink, k); saveBool(sink, v); });
}

void saveIntIntMap(MemSink& sink, const IntIntMap& map)
{
    saveMap(sink, map, [&](int k, int v) { saveInt(sink, k); saveInt(sink, v); });
}

void saveIntDoubleMap(MemSink& sink, const IntDoubleMap& map)
{
    saveMap(sink, map, [&](int k, double v) { saveInt(sink, k); saveDouble(sink, v); });
}

void loadStringIntMap(MemCursor& cursor, bool swap, StringIntMap& map)
{
    // The smallest entry is an empty key and an int64: 4 + 8 = 12 bytes.
    loadMap(cursor, swap, map, kMinString + 8, loadString, loadInt64);
}

void loadStringDoubleMap(MemCursor& cursor, bool swap, StringDoubleMap& map)
{
    loadMap(cursor, swap, map, kMinString + 8, loadString, loadDouble);
}

void loadStringStringMap(MemCursor& cursor, bool swap, StringStringMap& map)
{
    loadMap(cursor, swap, map, 2 * kMinString, loadString, loadString);
}

void loadStringDoublePairMap(MemCursor& cursor, bool swap, StringDoublePairMap& map)
{
    // The smallest entry is an empty key and two doubles, 4 + 16 = 20 bytes. Named locals fix the
    // reading order of the pair.
    loadMap(cursor, swap, map, kMinString + 16, loadString, [](MemCursor& c, bool s) {
        const double first = loadDouble(c, s);
        const double second = loadDouble(c, s);
        return std::pair<double, double>(first, second);
    });
}

void loadIntBoolMap(MemCursor& cursor, bool swap, IntBoolMap& map)
{
    // Key and flag take 4 bytes each, so an entry is exactly 8.
    loadMap(cursor, swap, map, 8, loadInt, loadBool);
}

void loadIntIntMap(MemCursor& cursor, bool swap, IntIntMap& map)
{
    loadMap(cursor, swap, map, 8, loadInt, loadInt);
}

void loadIntDoubleMap(MemCursor& cursor, bool swap, IntDoubleMap& map)
{
    loadMap(cursor, swap, map, 12, loadInt, loadDouble);
}

void saveMetadataMaps(MemSink& sink, const StringDoubleMap& doubles, const StringStringMap& strings,
                      const StringIntMap& ints)
{
    // The order is reals, texts, integers, and loadMetadataMaps must follow it. The maps carry no
    // marks to tell them apart, so a different order would decode one map's bytes as another's.
    saveStringDoubleMap(sink, doubles);
    saveStringStringMap(sink, strings);
    saveStringIntMap(sink, ints);
}

void loadMetadataMaps(MemCursor& cursor, bool swap, StringDoubleMap& doubles, StringStringMap& strings,
                      StringIntMap& ints)
{
    loadStringDoubleMap(cursor, swap, doubles);
    loadStringStringMap(cursor, swap, strings);
    loadStringIntMap(cursor, swap, ints);
}

}  // namespace kinetics::io
