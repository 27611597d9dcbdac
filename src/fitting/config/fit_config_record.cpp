// The binary record of a fit configuration inside project files.
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include <spdlog/spdlog.h>

#include "fitting/config/fit_config.h"
#include "kinetics/records/record_io.h"

namespace fitting {

namespace {

namespace io = kinetics::io;
using xcore::MemCursor;
using xcore::MemSink;

// The recorded members in record order; save, load and the final move all walk
// this one list.
template <class Config>
auto recordedMembers(Config& c)
{
    // The tuple holds references, const ones for a const configuration, so reading or assigning an
    // element works on the member itself. The record carries no names or tags: moving, inserting
    // or removing an entry shifts every value after it and makes existing project files
    // unreadable. Members not listed here, such as solver and maxFitTime, are neither saved nor
    // changed by a load.
    return std::tie(c.fitDomain, c.algorithm, c.scalingStrategy, c.normalization, c.function, c.data,
                    c.selectedExperiment, c.maxIterations, c.jacobianThreads, c.polynomialDegree,
                    c.verbose, c.jacobianFull, c.useBoxConstraints, c.fitLnRates, c.smallRateScaling,
                    c.useThermodynamicConstraints, c.usePathConstraints, c.forceHomogeneous, c.useSLERP,
                    c.userDefinedRange, c.fitNegativeErrors, c.spectraComponentsPerExperiment,
                    c.spectraAllowNegativeAbsorbance, c.spectraTotal3D,
                    c.finiteDiffScale, c.minParamDelta, c.levmarInitialMu, c.levmarTol1, c.levmarTol2,
                    c.levmarTol3, c.sampleFudge, c.fitTimeBegin, c.fitTimeEnd, c.scaleConstantLB,
                    c.scaleConstantUB, c.offsetConstantLB, c.offsetConstantUB,
                    c.fixedParameters, c.parameterBounds, c.experiments);
}

// weight, excluded, timeBegin, timeEnd.
constexpr std::size_t kExperimentBytes = 8 + 4 + 8 + 8;

// The overload is picked by the member's declared type, so changing that type in the configuration
// can also change the bytes written.
void saveMember(MemSink& sink, std::int32_t v) { io::saveInt(sink, v); }
void saveMember(MemSink& sink, FitConfig::FitDomain v) { io::saveInt(sink, static_cast<int>(v)); }
void saveMember(MemSink& sink, kinetics::normalizeType v) { io::saveInt(sink, static_cast<int>(v)); }
void saveMember(MemSink& sink, bool v) { io::saveBool(sink, v); }
void saveMember(MemSink& sink, double v) { io::saveDouble(sink, v); }
void saveMember(MemSink& sink, const io::StringDoubleMap& v) { io::saveStringDoubleMap(sink, v); }
void saveMember(MemSink& sink, const io::StringDoublePairMap& v) { io::saveStringDoublePairMap(sink, v); }
void saveMember(MemSink& sink, const std::vector<FitConfig::ExperimentConfig>& v)
{
    // The count comes first, then four values per experiment in the order that loadMember reads
    // them and kExperimentBytes adds up.
    io::saveInt(sink, static_cast<int>(v.size()));
    for (const auto& e : v) {
        io::saveDouble(sink, e.weight);
        io::saveBool(sink, e.excluded);
        io::saveDouble(sink, e.timeBegin);
        io::saveDouble(sink, e.timeEnd);
    }
}

// A negative count cannot come from a writer: the record is damaged.
bool negativeCountAhead(MemCursor& cursor, bool swap)
{
    // Peeks through a copy, so the real cursor stays in front of the count and the map loader can
    // read it again. On a negative count the real cursor is marked failed and moved to the end,
    // which makes loadBinary refuse the record.
    MemCursor probe = cursor;
    if (io::loadInt(probe, swap) >= 0) return false;
    cursor.failed = true;
    cursor.pos = cursor.size;
    return true;
}

void loadMember(MemCursor& c, bool s, std::int32_t& v) { v = io::loadInt(c, s); }
// An int32 reference cannot bind to an enum, so the enums need their own overloads. The number is
// cast without a range check, so a value outside the enumerators is kept as it was stored.
void loadMember(MemCursor& c, bool s, FitConfig::FitDomain& v)
{
    v = static_cast<FitConfig::FitDomain>(io::loadInt(c, s));
}
void loadMember(MemCursor& c, bool s, kinetics::normalizeType& v)
{
    v = static_cast<kinetics::normalizeType>(io::loadInt(c, s));
}
void loadMember(MemCursor& c, bool s, bool& v) { v = io::loadBool(c, s); }
void loadMember(MemCursor& c, bool s, double& v) { v = io::loadDouble(c, s); }
void loadMember(MemCursor& c, bool s, io::StringDoubleMap& v)
{
    v.clear();
    if (!negativeCountAhead(c, s)) io::loadStringDoubleMap(c, s, v);
}
void loadMember(MemCursor& c, bool s, io::StringDoublePairMap& v)
{
    v.clear();
    if (!negativeCountAhead(c, s)) io::loadStringDoublePairMap(c, s, v);
}
void loadMember(MemCursor& c, bool s, std::vector<FitConfig::ExperimentConfig>& v)
{
    v.clear();
    const int count = io::loadInt(c, s);
    if (count < 0) {
        c.failed = true;
        c.pos = c.size;
        return;
    }
    // The count is checked against the bytes left before anything is sized.
    if (count == 0 || !xcore::canHold(c, count, kExperimentBytes)) return;
    // Each experiment takes 28 bytes, so a count of 3 needs 84 bytes left to get here. If a read
    // still fails in the loop, the partly filled vector belongs to loadBinary's temporary and is
    // dropped with it.
    v.resize(static_cast<std::size_t>(count));
    for (auto& e : v) {
        e.weight = io::loadDouble(c, s);
        e.excluded = io::loadBool(c, s);
        e.timeBegin = io::loadDouble(c, s);
        e.timeEnd = io::loadDouble(c, s);
    }
}

// Both tuples are passed by value but hold references, so each assignment moves from one
// configuration's member into the other's.
template <class Dst, class Src, std::size_t... I>
void moveMembers(Dst dst, Src src, std::index_sequence<I...>)
{
    ((std::get<I>(dst) = std::move(std::get<I>(src))), ...);
}

}  // namespace

void FitConfig::saveBinary(MemSink& sink) const
{
    // The comma fold runs left to right, so members are written in exactly the order of the list.
    std::apply([&](const auto&... member) { (saveMember(sink, member), ...); }, recordedMembers(*this));
}

bool FitConfig::loadBinary(MemCursor& cursor, int swap)
{
    const bool s = swap != 0;
    // Everything is read into a temporary first, which is what leaves this configuration untouched
    // when the record turns out damaged.
    FitConfig read;
    // The fold does not stop at a failure: the remaining members are still visited, and the failed
    // flag is checked once afterwards.
    std::apply([&](auto&... member) { (loadMember(cursor, s, member), ...); }, recordedMembers(read));
    if (cursor.failed) {
        spdlog::warn("FitConfig::loadBinary: fit configuration record damaged or truncated ({} of {} bytes read)",
                     cursor.pos, cursor.size);
        return false;
    }
    // Assigning the whole temporary instead would reset the unrecorded members to their defaults,
    // so only the listed ones are moved over.
    auto dst = recordedMembers(*this);
    moveMembers(dst, recordedMembers(read), std::make_index_sequence<std::tuple_size_v<decltype(dst)>>{});
    return true;
}

}  // namespace fitting
