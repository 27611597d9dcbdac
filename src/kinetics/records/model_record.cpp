/*
 * Turns a System into a flat byte record behind a version number, and back. A fields overload
 * lists a record type's members in order, and the same list runs with a Saver writing to a MemSink
 * or a Loader reading from a MemCursor. Both choose an encoding from the member's static type and
 * call fields again for nested records, so the walk descends from model to experiments to mixing
 * steps. The record has no field tags, so the order of calls is the format. Read failures gather
 * in the cursor's flag, which loadBinary checks before it hands out a model.
 */
#include "kinetics/records/model_record.h"

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include "kinetics/model/experiment_editing.h"
#include "kinetics/records/record_io.h"

namespace kinetics {

namespace {

using xcore::MemCursor;
using xcore::MemSink;

// Experiments are edited with at most this many mixing steps; other code can still make more
// or none, and such a model must stay loadable.
constexpr int kUsualMaxMixsteps = 16;

// Const is stripped before comparing, so one overload binds to the const record a Saver passes and
// to the mutable one a Loader passes. The constraint also keeps the fields overloads apart, since
// they would otherwise have the same signature.
template <class T, class U>
concept Is = std::same_as<std::remove_const_t<T>, U>;

// The fields of each record in record order. Saving and loading walk the same lists, so the two
// cannot drift apart. `ar` is a Saver (const records) or a Loader (mutable records).

void fields(auto& ar, Is<Reaction> auto& r)
{
    // Adding, removing or moving a line in any of these lists shifts the bytes after it, and
    // nothing in the record would reveal that. Such a change needs a new System_BinaryVersion so
    // that older records are refused instead of misread.
    ar(r.reactant0);
    ar(r.reactant1);
    ar(r.product0);
    ar(r.product1);
    ar(r.linkedReaction);
}

void fields(auto& ar, Is<ParameterInfo> auto& p)
{
    // The kind travels as its int32 value, so renumbering the ParameterKind enumerators would
    // change the meaning of stored records even though the layout stays the same.
    ar(p.kind);
    ar(p.experiment);
    ar(p.reagent);
    ar(p.mixstep);
    ar(p.reaction);
    ar(p.constantIndex);
    ar(p.name);
    ar(p.value);
    ar(p.group);
    ar(p.fit);
    ar(p.globalIndex);
    ar(p.vmIndex);
}

// A reaction's place and a state's place on the model view: the same point.
template <class P>
    requires Is<P, ReactionLayout> || Is<P, StatePosition>
void fields(auto& ar, P& p)
{
    ar(p.x);
    ar(p.y);
}

void fields(auto& ar, Is<SystemMetadata> auto& md)
{
    ar(md.reactionText);
    ar(md.preprocessReactionsInputText);
    ar(md.preprocessedLinkedReactionCount);
    ar(md.preprocessedLinkedReactionStride);
    ar(md.rateDependType);
    ar(md.ea_kcal);
    ar(md.referenceTemperature);
    ar(md.referenceVoltage);
    ar(md.referenceConcentration);
    ar(md.reactionLayouts);
    ar(md.statePositions);
    ar(md.stateTransX);
    ar(md.stateTransY);
    ar(md.visualizeModel);
    ar(md.modelFitIcons);
    ar(md.modelReactionNumbers);
    ar(md.modelRepeatReactionUI);
    ar(md.overlayAllExperiments);
    ar(md.plotCombined);
    ar(md.feTemp);
    ar(md.feTrans);
    ar(md.feJoules);
    ar(md.freeEnergyPathOverlap);
    ar(md.freeEnergyLigands);
    ar(md.eqPaths);
    ar(md.freeEnergyReactionText);
    ar(md.thermoCyclesReactionText);
    ar(md.pathConstraintsReactionText);
    // Integer, real, text: not the order of the generic metadata maps.
    ar(md.intValues);
    ar(md.doubleValues);
    ar(md.stringValues);
}

void fields(auto& ar, Is<MixstepDataRef> auto& d)
{
    ar(d.traceId);
    ar(d.timeShift);
    ar(d.scale);
    ar(d.offset);
}

void fields(auto& ar, Is<DataSourceRef> auto& d)
{
    ar(d.kind);
    ar(d.id);
    ar(d.secondaryId);
    ar(d.timeShift);
    ar(d.scale);
    ar(d.offset);
}

void fields(auto& ar, Is<Mixstep> auto& m)
{
    ar(m.index);
    ar(m.duration);
    ar(m.dilution);
    ar(m.dataRefs);
    ar(m.dataSources);
}

void fields(auto& ar, Is<KnownSpectraCoefficients> auto& k)
{
    ar(k.coefficients);
    ar(k.indices);
}

void fields(auto& ar, Is<ExperimentMetadata> auto& md)
{
    ar(md.name);
    ar(md.description);
    ar(md.expPlot);
    ar(md.isEquilibrium);
    ar(md.isPulseChase);
    ar(md.singleMolecule);
    ar(md.seriesType);
    ar(md.eqStart);
    ar(md.eqEnd);
    ar(md.eqStep);
    ar(md.eqSteps);
    ar(md.eqStepsExp);
    ar(md.fitSeriesWithScaling);
    ar(md.fitSeriesWithOffset);
    ar(md.concSeries);
    ar(md.integratorErrorTolerance);
    ar(md.moxFitUseSLERP);
    ar(md.reagentPartialsIntegratorAdjusted);
    ar(md.plotLogX);
    ar(md.minLogscaleExponentX);
    ar(md.plotScaleX);
    ar(md.plotScaleY);
    ar(md.plotX0);
    ar(md.plotX1);
    ar(md.plotY0);
    ar(md.plotY1);
    ar(md.plotResiduals);
    ar(md.plotCombined);
    ar(md.autoScalePlot);
    ar(md.plotSimSteps);
    ar(md.thickLines);
    ar(md.plotSmoothing);
    ar(md.plotTransformedObservablesState);
    ar(md.plottedObservables);
    ar(md.observableColors);
    ar(md.observableSpectraIds);
    ar(md.fitWeight);
    ar(md.fitTimeBegin);
    ar(md.fitTimeEnd);
    ar(md.nDataPointsToFit);
    ar(md.excludeFromGlobalFits);
    ar(md.customWeightingProfile);
    ar(md.customWeightingOverrides);
    ar(md.fitObservables);
    ar(md.hasObservableSpectra);
    ar(md.hasObservableData);
    ar(md.hasTransformedObservables);
    ar(md.spectraSVD);
    ar(md.amplitudesSVD);
    ar(md.eigenCountSVD);
    ar(md.svdCoefsUpdated);
    ar(md.spectralData);
    ar(md.knownSpectraCoefficients);
    ar(md.titrationProfile);
    ar(md.useTitrationProfile);
    ar(md.incrementalTitration);
    ar(md.fixedReagents);
    ar(md.mixstepSelected);
    ar(md.choosingCollectionId);
    ar(md.choosingTraceId);
    // A slot that is no longer used: written absent, read and dropped.
    std::optional<double> reserved;
    // Saving writes only the 4-byte absent flag, because the local is empty. Loading must still go
    // through the optional, since a record may hold a value here: then flag and double, 12 bytes,
    // are consumed and later fields stay aligned.
    ar(reserved);
    ar(md.displayObservableSSE);
    ar(md.preprocessReactionsInputText);
    ar(md.preprocessedLinkedReactionCount);
    ar(md.preprocessedLinkedReactionStride);
    ar(md.intValues);
    ar(md.doubleValues);
    // chi2Normalized has no slot of its own. It travels as an entry of the string map, so this
    // call handles both members together.
    ar.stringsWithChi2(md.stringValues, md.chi2Normalized);
}

void fields(auto& ar, Is<Experiment> auto& e)
{
    // The id has to come before the mixing steps: on loading, the mixsteps call below names the
    // experiment in its warning and needs the value already read.
    ar(e.id);
    ar(e.masterId);
    ar(e.seriesMixstep);
    ar(e.seriesReagent);
    ar(e.legacyEquilibrium);
    // A named call instead of ar(...) because the Loader checks the step count here. The bytes are
    // those of an ordinary vector: a count, then the steps.
    ar.mixsteps(e.id, e.mixsteps);
    ar(e.mixstepGap);
    ar(e.nextMixstepIndex);
    ar(e.mixstepDomain);
    ar(e.observables);
    ar(e.metadata);
    ar(e.parameters);
    ar(e.titrationProfileTrace);
    ar(e.fitWeightingTrace);
    ar(e.dataChanged);
}

// Everything after the version.
void fields(auto& ar, Is<System> auto& s)
{
    // The version is left out on purpose: saveBinary writes it first, and loadBinary must compare
    // it before it can trust this layout.
    ar(s.species);
    ar(s.reactions);
    ar(s.parameters);
    ar(s.nextExperimentId);
    ar(s.metadata);
    ar(s.systemFixedReagents);
    ar(s.experiments);
}

// The three traits below match exact, unqualified types. That is enough here because both archives
// deduce T without const from their parameter. Only vectors with the default allocator and maps
// with the default hash, equality and allocator match.
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class T>
struct IsMap : std::false_type {};
template <class K, class V>
struct IsMap<std::unordered_map<K, V>> : std::true_type {};

// Vectors and maps that have a ready encoder of their own.
template <class T>
constexpr bool kHasIoEncoder =
    std::is_same_v<T, std::vector<std::string>> || std::is_same_v<T, std::vector<bool>> ||
    std::is_same_v<T, std::vector<std::int32_t>> || std::is_same_v<T, std::vector<double>> ||
    std::is_same_v<T, io::StringDoubleMap> || std::is_same_v<T, io::StringStringMap> ||
    std::is_same_v<T, io::IntBoolMap> || std::is_same_v<T, io::IntIntMap>;

// One overload per type in kHasIoEncoder. A type added to that list needs a pair here, and the
// pair must stand above Saver and Loader: for standard library arguments, a later declaration in
// this namespace would not be found when the templates are instantiated.
void saveEncoded(MemSink& sink, const std::vector<std::string>& v) { io::saveStringVector(sink, v); }
void saveEncoded(MemSink& sink, const std::vector<bool>& v) { io::saveBoolVector(sink, v); }
void saveEncoded(MemSink& sink, const std::vector<std::int32_t>& v) { io::saveIntVector(sink, v); }
void saveEncoded(MemSink& sink, const std::vector<double>& v) { io::saveDoubleVector(sink, v); }
void saveEncoded(MemSink& sink, const io::StringDoubleMap& m) { io::saveStringDoubleMap(sink, m); }
void saveEncoded(MemSink& sink, const io::StringStringMap& m) { io::saveStringStringMap(sink, m); }
void saveEncoded(MemSink& sink, const io::IntBoolMap& m) { io::saveIntBoolMap(sink, m); }
void saveEncoded(MemSink& sink, const io::IntIntMap& m) { io::saveIntIntMap(sink, m); }

void loadEncoded(MemCursor& c, bool swap, std::vector<std::string>& v) { io::loadStringVector(c, swap, v); }
void loadEncoded(MemCursor& c, bool swap, std::vector<bool>& v) { io::loadBoolVector(c, swap, v); }
void loadEncoded(MemCursor& c, bool swap, std::vector<std::int32_t>& v) { io::loadIntVector(c, swap, v); }
void loadEncoded(MemCursor& c, bool swap, std::vector<double>& v) { io::loadDoubleVector(c, swap, v); }
void loadEncoded(MemCursor& c, bool swap, io::StringDoubleMap& m) { io::loadStringDoubleMap(c, swap, m); }
void loadEncoded(MemCursor& c, bool swap, io::StringStringMap& m) { io::loadStringStringMap(c, swap, m); }
void loadEncoded(MemCursor& c, bool swap, io::IntBoolMap& m) { io::loadIntBoolMap(c, swap, m); }
void loadEncoded(MemCursor& c, bool swap, io::IntIntMap& m) { io::loadIntIntMap(c, swap, m); }

// Shared by Saver and Loader, which must agree on it. The key is reserved: an ordinary string
// value stored under it comes back as chi2Normalized, not as a map entry.
constexpr const char* kChi2Key = "chi2Normalized";

// Writing archive: each call appends one value to the sink. It keeps no state besides the sink
// reference, so the sink must outlive it.
class Saver {
public:
    explicit Saver(MemSink& sink) : sink_(sink) {}

    template <class T>
    void operator()(const T& v)
    {
        // The order of the branches matters. The ready-encoder test must precede the vector and
        // map tests, because a type such as std::vector<double> satisfies both; the encoder then
        // writes its numbers as one block instead of one by one.
        if constexpr (std::is_same_v<T, std::int32_t>) io::saveInt(sink_, v);
        else if constexpr (std::is_same_v<T, std::int64_t>) io::saveInt64(sink_, v);
        else if constexpr (std::is_same_v<T, double>) io::saveDouble(sink_, v);
        else if constexpr (std::is_same_v<T, bool>) io::saveBool(sink_, v);
        else if constexpr (std::is_same_v<T, std::string>) io::saveString(sink_, v);
        else if constexpr (std::is_same_v<T, ParameterKind>) io::saveInt(sink_, static_cast<std::int32_t>(v));
        else if constexpr (std::is_same_v<T, Trace>) v.saveBinary(sink_);
        else if constexpr (kHasIoEncoder<T>) saveEncoded(sink_, v);
        else if constexpr (IsOptional<T>::value) {
            // An optional is a 4-byte flag, followed by the value only when present: an absent
            // double takes 4 bytes, a present one 12.
            io::saveBool(sink_, v.has_value());
            if (v) (*this)(*v);
        } else if constexpr (IsVector<T>::value) {
            io::saveInt(sink_, static_cast<std::int32_t>(v.size()));
            for (const auto& entry : v) (*this)(entry);
        } else if constexpr (IsMap<T>::value) {
            io::saveInt(sink_, static_cast<std::int32_t>(v.size()));
            // The iteration order of an unordered_map is unspecified, so entries are taken through
            // io::sortedEntries and not straight from the map.
            for (const auto* entry : io::sortedEntries(v)) {
                (*this)(entry->first);
                (*this)(entry->second);
            }
        } else {
            // Anything left must be a record with a fields overload. A member of an unsupported
            // type, such as float, stops the build here instead of being written wrongly.
            fields(*this, v);
        }
    }

    // The id is unused when saving; the parameter exists so that the Experiment list can make the
    // same call on either archive.
    void mixsteps(std::int32_t, const std::vector<Mixstep>& steps) { (*this)(steps); }

    void stringsWithChi2(const io::StringStringMap& strings, const std::optional<std::string>& chi2)
    {
        if (!chi2) {
            io::saveStringStringMap(sink_, strings);
            return;
        }
        // The caller's map is const, so the extra entry goes into a copy. insert_or_assign lets
        // the optional win over an entry already stored under that key.
        io::StringStringMap copy = strings;
        copy.insert_or_assign(kChi2Key, *chi2);
        io::saveStringStringMap(sink_, copy);
    }

private:
    MemSink& sink_;
};

// The fewest bytes an entry of type T can take in the record: the size of a default entry,
// whose lists are empty and whose optionals are absent.
template <class T>
std::size_t minimalSize()
{
    // Worked out once per type by saving a default entry into a scratch buffer, so the size
    // follows the field lists without upkeep. An empty string gives 4 (its length), an int64 gives
    // 8.
    static const std::size_t size = [] {
        std::vector<char> bytes;
        MemSink sink(bytes);
        Saver saver(sink);
        saver(T{});
        return bytes.size();
    }();
    return size;
}

// Reading archive, the mirror of Saver: its branches must test types in the same order and consume
// the same bytes. A failed read does not stop the walk through a field list; it only ends the
// entry loops early, and loadBinary throws the result away.
class Loader {
public:
    Loader(MemCursor& cursor, bool swap) : cursor_(cursor), swap_(swap) {}

    template <class T>
    void operator()(T& v)
    {
        if constexpr (std::is_same_v<T, std::int32_t>) v = io::loadInt(cursor_, swap_);
        else if constexpr (std::is_same_v<T, std::int64_t>) v = io::loadInt64(cursor_, swap_);
        else if constexpr (std::is_same_v<T, double>) v = io::loadDouble(cursor_, swap_);
        else if constexpr (std::is_same_v<T, bool>) v = io::loadBool(cursor_, swap_);
        else if constexpr (std::is_same_v<T, std::string>) v = io::loadString(cursor_, swap_);
        else if constexpr (std::is_same_v<T, ParameterKind>) v = static_cast<ParameterKind>(io::loadInt(cursor_, swap_));
        else if constexpr (std::is_same_v<T, Trace>) v = Trace::loadBinary(cursor_, swap_);
        else if constexpr (kHasIoEncoder<T>) loadEncoded(cursor_, swap_, v);
        else if constexpr (IsOptional<T>::value) {
            // Reset first, so that an absent flag leaves the target empty even if it held a value
            // before the call.
            v.reset();
            if (!io::loadBool(cursor_, swap_)) return;
            typename T::value_type value{};
            (*this)(value);
            v = std::move(value);
        } else if constexpr (IsVector<T>::value) {
            loadEntries(io::loadInt(cursor_, swap_), v);
        } else if constexpr (IsMap<T>::value) {
            v.clear();
            using Key = typename T::key_type;
            using Value = typename T::mapped_type;
            // The smallest entry is the smallest key plus the smallest value: a string key with an
            // int64 value needs at least 4 + 8 = 12 bytes.
            const int count = usableCount(io::loadInt(cursor_, swap_), minimalSize<Key>() + minimalSize<Value>());
            // Passing the count check does not prove that the entries fit, since real ones can be
            // larger than the minimum. The loop therefore also stops once the cursor has failed.
            for (int i = 0; i < count && !cursor_.failed; ++i) {
                Key key{};
                Value value{};
                (*this)(key);
                (*this)(value);
                // If a record repeats a key, the later value replaces the earlier one.
                v.insert_or_assign(std::move(key), std::move(value));
            }
        } else {
            fields(*this, v);
        }
    }

    void mixsteps(std::int32_t experimentId, std::vector<Mixstep>& steps)
    {
        const int count = io::loadInt(cursor_, swap_);
        // The range check only logs. A count of 17 still loads 17 steps, and a count of 0 or below
        // gives an empty list through loadEntries.
        if (count < 1 || count > kUsualMaxMixsteps) {
            spdlog::warn("kinetics::loadBinary: experiment {} has {} mixing steps (usually 1 to {}); "
                         "kept as stored",
                         experimentId, count, kUsualMaxMixsteps);
        }
        loadEntries(count, steps);
    }

    void stringsWithChi2(io::StringStringMap& strings, std::optional<std::string>& chi2)
    {
        io::loadStringStringMap(cursor_, swap_, strings);
        // Undoes what the Saver did: the entry moves to the optional and leaves the map, so saving
        // again does not find it twice. Without the entry, chi2 keeps the value it had on entry.
        const auto it = strings.find(kChi2Key);
        if (it == strings.end()) return;
        chi2 = std::move(it->second);
        strings.erase(it);
    }

private:
    // A count below 1 means none. A count that the remaining bytes cannot hold is corrupt: the
    // cursor fails and nothing is sized from it.
    int usableCount(int count, std::size_t minEntryBytes)
    {
        // canHold is asked only about positive counts, so an empty list at the very end of the
        // record does not mark the cursor as failed. With 100 bytes left and 12 per entry, a count
        // of 8 passes and 9 is refused.
        return count >= 1 && xcore::canHold(cursor_, count, minEntryBytes) ? count : 0;
    }

    template <class T>
    void loadEntries(int storedCount, std::vector<T>& list)
    {
        list.clear();
        const int count = usableCount(storedCount, minimalSize<T>());
        // Reserving is bounded because usableCount has already measured the count against the
        // bytes left.
        list.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count && !cursor_.failed; ++i) {
            T entry{};
            (*this)(entry);
            // An entry cut short by a failure is still appended. That does no harm to callers of
            // loadBinary, which returns no model in that case.
            list.push_back(std::move(entry));
        }
    }

    // Held by reference, so a failure inside any nested read is visible to the loops above and to
    // loadBinary.
    MemCursor& cursor_;
    bool swap_;
};

}  // namespace

bool saveBinary(MemSink& sink, const System& system)
{
    io::saveInt(sink, System_BinaryVersion);
    Saver saver(sink);
    fields(saver, system);
    return true;
}

std::optional<System> loadBinary(MemCursor& cursor, bool swap)
{
    const int version = io::loadInt(cursor, swap);
    // On a mismatch nothing past the version is read. A wrong swap setting is caught here as well,
    // because the version number's bytes do not read the same in reverse.
    if (version != System_BinaryVersion) {
        spdlog::warn("kinetics::loadBinary: version mismatch: got {}, expected {}", version,
                     System_BinaryVersion);
        return std::nullopt;
    }
    System system;
    Loader loader(cursor, swap);
    fields(loader, system);
    // A damaged or short record would give a model with holes; give none instead. The cursor
    // keeps its failure flag for callers that tell a truncated record from an unreadable one.
    if (cursor.failed) {
        spdlog::warn("kinetics::loadBinary: model record damaged or truncated ({} of {} bytes read)",
                     cursor.pos, cursor.size);
        return std::nullopt;
    }
    // Runs only after the failure check, so it works on completely read experiments.
    for (Experiment& e : system.experiments) dropMissingMixstepDomain(e);
    return system;
}

}  // namespace kinetics
