#include "kinetics/records/repository_record.h"

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kinetics/records/record_io.h"

namespace kinetics {

using xcore::MemCursor;
using xcore::MemSink;

namespace {

using Int64Map = std::unordered_map<std::string, std::int64_t>;

template <class T, class U>
concept Is = std::same_as<std::remove_const_t<T>, U>;

// Each layout below is one list of fields, walked by the writer and by the reader alike.
struct Writer {
    MemSink& sink;

    void operator()(const std::int32_t& v) { io::saveInt(sink, v); }
    void operator()(const std::int64_t& v) { io::saveInt64(sink, v); }
    void operator()(const double& v) { io::saveDouble(sink, v); }
    void operator()(const bool& v) { io::saveBool(sink, v); }
    void operator()(const std::string& v) { io::saveString(sink, v); }
    void operator()(const std::vector<int>& v) { io::saveIntVector(sink, v); }
    void operator()(const std::vector<double>& v) { io::saveDoubleVector(sink, v); }
    void operator()(const std::vector<bool>& v) { io::saveBoolVector(sink, v); }
    void operator()(const io::StringDoubleMap& v) { io::saveStringDoubleMap(sink, v); }
    void operator()(const io::StringStringMap& v) { io::saveStringStringMap(sink, v); }
    // std::int64_t and long long are distinct types here; the bytes are the same.
    void operator()(const Int64Map& v) { io::saveStringIntMap(sink, io::StringIntMap(v.begin(), v.end())); }
};

struct Reader {
    MemCursor& cursor;
    bool swap;

    void operator()(std::int32_t& v) { v = io::loadInt(cursor, swap); }
    void operator()(std::int64_t& v) { v = io::loadInt64(cursor, swap); }
    void operator()(double& v) { v = io::loadDouble(cursor, swap); }
    void operator()(bool& v) { v = io::loadBool(cursor, swap); }
    void operator()(std::string& v) { v = io::loadString(cursor, swap); }
    void operator()(std::vector<int>& v) { io::loadIntVector(cursor, swap, v); }
    void operator()(std::vector<double>& v) { io::loadDoubleVector(cursor, swap, v); }
    void operator()(std::vector<bool>& v) { io::loadBoolVector(cursor, swap, v); }
    void operator()(io::StringDoubleMap& v) { io::loadStringDoubleMap(cursor, swap, v); }
    void operator()(io::StringStringMap& v) { io::loadStringStringMap(cursor, swap, v); }
    void operator()(Int64Map& v)
    {
        io::StringIntMap read;
        io::loadStringIntMap(cursor, swap, read);
        v = Int64Map(read.begin(), read.end());
    }
};

// Plain and spectral collections share one entry layout.
template <class Io, class C>
    requires Is<C, TraceCollectionInfo> || Is<C, spectra::SpectralCollection>
void fields(Io& io, C& c)
{
    io(c.id);
    io(c.name);
    if constexpr (Is<C, TraceCollectionInfo>)
        io(c.traceIds);
    else
        io(c.matrixIds);
    io(c.archived);
    io(c.doubleMetadata);
    io(c.stringMetadata);
    io(c.intMetadata);
}

template <class Io, Is<spectra::SvdDecomposition> D>
void fields(Io& io, D& d)
{
    io(d.id);
    io(d.sourceId);
    io(d.rows);
    io(d.cols);
    io(d.componentCount);
    io(d.u);
    io(d.singularValues);
    io(d.vt);
    io(d.times);
    io(d.wavelengths);
    io(d.selected);
    io(d.maxComponents);
    io(d.cutoff);
}

template <class Io, Is<spectra::SpectralMatrix> M>
void fields(Io& io, M& m)
{
    io(m.id);
    io(m.timeCount);
    io(m.wavelengthCount);
    io(m.times);
    io(m.wavelengths);
    io(m.values);
    io(m.doubleMetadata);
    io(m.stringMetadata);
    io(m.intMetadata);
}

template <class Io, Is<spectra::SelfModelDecomposition> S>
void fields(Io& io, S& s)
{
    io(s.id);
    io(s.decompositionId);
    io(s.sourceId);
    fields(io, s.concentrations);
    fields(io, s.spectra);
    io(s.transform);
    io(s.objective);
    io(s.iterations);
    io(s.converged);
    auto& c = s.config;
    io(c.negativeSpectraWeight);
    io(c.negativeConcentrationWeight);
    io(c.conditionWeight);
    io(c.lengthWeight);
    io(c.negativeSpectraDataLimit);
    io(c.negativeConcentrationDataLimit);
    io(c.gradientTolerance);
    io(c.gradientStep);
    io(c.maxIterations);
    io(s.createdUtc);
}

template <class T>
void saveEntry(MemSink& sink, const T& value)
{
    Writer writer{sink};
    fields(writer, value);
}

// Every entry other than a trace carries its own id first.
template <class T>
std::pair<int, T> loadEntry(MemCursor& cursor, bool swap)
{
    T value;
    Reader reader{cursor, swap};
    fields(reader, value);
    const int id = value.id;
    return {id, std::move(value)};
}

// The smallest entry is a default one: every vector and map empty.
template <class T>
std::size_t minEntryBytes()
{
    static const std::size_t size = [] {
        std::vector<char> bytes;
        MemSink sink(bytes);
        if constexpr (std::is_same_v<T, Trace>) {
            io::saveInt(sink, 0);
            Trace().saveBinary(sink);
        } else {
            saveEntry(sink, T());
        }
        return bytes.size();
    }();
    return size;
}

// Count, then the entries in ascending id order.
template <class Map, class SaveEntry>
void saveSection(MemSink& sink, const Map& map, SaveEntry saveOne)
{
    io::saveInt(sink, static_cast<int>(map.size()));
    for (const auto* entry : io::sortedEntries(map)) saveOne(entry->first, entry->second);
}

template <class Map>
void saveSection(MemSink& sink, const Map& map)
{
    saveSection(sink, map, [&](int, const auto& value) { saveEntry(sink, value); });
}

// Count, then entries each stored under the id `loadOne` returns with it; the entry read last
// wins. A count the remaining bytes cannot hold is refused before anything is read, and reading
// stops at the first short read, since such a load is discarded.
template <class Map, class LoadEntry>
void loadSection(MemCursor& cursor, bool swap, Map& map, LoadEntry loadOne)
{
    using T = typename Map::mapped_type;
    const int count = io::loadInt(cursor, swap);
    if (count < 1 || !xcore::canHold(cursor, count, minEntryBytes<T>())) return;
    for (int i = 0; i < count && !cursor.failed; ++i) {
        auto entry = loadOne(cursor, swap);
        map.insert_or_assign(entry.first, std::move(entry.second));
    }
}

template <class Map>
void loadSection(MemCursor& cursor, bool swap, Map& map)
{
    loadSection(cursor, swap, map, loadEntry<typename Map::mapped_type>);
}

// A trace entry whose record has an unknown version cannot be stepped over: what follows it
// would be read out of step.
bool nextTraceReadable(const MemCursor& cursor, bool swap)
{
    MemCursor peek = cursor;
    return io::loadInt(peek, swap) == Trace::kRecordVersion;
}

// Older records hold no creation order: collections first, then spectral collections not
// already listed, each id once.
std::vector<int> rebuiltCreationOrder(const TraceRepository& repository)
{
    std::vector<int> order;
    std::unordered_set<int> seen;
    for (const auto* ids : {&repository.collectionOrder, &repository.spectralCollectionOrder})
        for (int id : *ids)
            if (seen.insert(id).second) order.push_back(id);
    return order;
}

template <class Map>
void raiseAbove(std::int64_t& largest, const Map& map)
{
    for (const auto& entry : map) largest = std::max<std::int64_t>(largest, entry.first);
}

// Keeps later additions clear of every id the record stored, also when it stored a smaller
// counter. Saturates at the largest int32.
void raiseNextId(TraceRepository& repository)
{
    std::int64_t largest = std::numeric_limits<std::int64_t>::min();
    raiseAbove(largest, repository.traces);
    raiseAbove(largest, repository.collections);
    raiseAbove(largest, repository.decompositions);
    raiseAbove(largest, repository.selfModelDecompositions);
    raiseAbove(largest, repository.spectralMatrices);
    raiseAbove(largest, repository.spectralCollections);
    if (largest < repository.nextId) return;
    repository.nextId = static_cast<std::int32_t>(
        std::min<std::int64_t>(largest + 1, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

bool saveBinary(MemSink& sink, const TraceRepository& repository)
{
    io::saveInt(sink, kRepositoryRecordVersion);
    io::saveInt(sink, repository.nextId);
    saveSection(sink, repository.traces, [&](int id, const Trace& trace) {
        io::saveInt(sink, id);
        trace.saveBinary(sink);
    });
    io::saveIntVector(sink, repository.collectionOrder);
    saveSection(sink, repository.collections);
    saveSection(sink, repository.decompositions);
    saveSection(sink, repository.selfModelDecompositions);
    saveSection(sink, repository.spectralMatrices);
    io::saveIntVector(sink, repository.spectralCollectionOrder);
    saveSection(sink, repository.spectralCollections);
    io::saveIntVector(sink, repository.creationOrder);
    return true;
}

bool loadBinary(MemCursor& cursor, bool swap, TraceRepository& repository)
{
    const int version = io::loadInt(cursor, swap);
    if (version != kRepositoryRecordVersion && version != kRepositoryRecordVersionNoCreationOrder)
        return false;

    // Read into a fresh repository so that a failed load leaves the caller's untouched.
    TraceRepository loaded;
    loaded.nextId = io::loadInt(cursor, swap);
    loadSection(cursor, swap, loaded.traces, [](MemCursor& c, bool s) {
        const int id = io::loadInt(c, s);
        if (!nextTraceReadable(c, s)) {
            c.failed = true;
            return std::pair<int, Trace>(id, Trace());
        }
        return std::pair<int, Trace>(id, Trace::loadBinary(c, s));
    });
    io::loadIntVector(cursor, swap, loaded.collectionOrder);
    loadSection(cursor, swap, loaded.collections);
    loadSection(cursor, swap, loaded.decompositions);
    loadSection(cursor, swap, loaded.selfModelDecompositions);
    loadSection(cursor, swap, loaded.spectralMatrices);
    io::loadIntVector(cursor, swap, loaded.spectralCollectionOrder);
    loadSection(cursor, swap, loaded.spectralCollections);
    if (version == kRepositoryRecordVersion)
        io::loadIntVector(cursor, swap, loaded.creationOrder);
    else
        loaded.creationOrder = rebuiltCreationOrder(loaded);
    if (cursor.failed) return false;

    raiseNextId(loaded);
    repository = std::move(loaded);
    return true;
}

bool TraceRepository::saveBinary(xcore::MemSink& sink) const { return kinetics::saveBinary(sink, *this); }

bool TraceRepository::loadBinary(xcore::MemCursor& cursor, bool swap)
{
    return kinetics::loadBinary(cursor, swap, *this);
}

}  // namespace kinetics
