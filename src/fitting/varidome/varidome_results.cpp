// Binary form of the Varidome records: host byte order, maps sorted by key so
// that equal content gives equal bytes. Counts come from untrusted files and
// are checked against the remaining bytes before anything is sized from them.
#include "fitting/varidome/varidome_results.h"

#include <cstddef>

#include "fitting/results/fit_results.h"
#include "kinetics/records/record_io.h"

namespace fitting {

namespace io = kinetics::io;
using xcore::MemCursor;
using xcore::MemSink;

namespace {

// Smallest stored sizes, used to bound counts read from a file.
constexpr std::size_t kMinText = 4;
// The smallest entry is an empty key, which still takes its 4 bytes, and one double: 4 + 8 = 12.
// None of these minimums may exceed what the matching save function writes for an empty record, or
// readCount would refuse a valid file.
constexpr std::size_t kMinMapEntry = kMinText + 8;
constexpr std::size_t kMinTrial = 8 + 4 + 4;
constexpr std::size_t kMinBoundary = kMinText + 3 * 8 + 2 * 4 + 4;
// Two names, gridSteps, six doubles and three empty trial lists: 8 + 4 + 48 + 12 = 72 bytes.
// Adding a field to the saved grid means raising this sum with it.
constexpr std::size_t kMinGrid = 2 * kMinText + 4 + 6 * 8 + 3 * 4;

// Reads a count; false (cursor marked failed) when it is negative or more
// elements than the rest of the stream can hold. A short stream reads as 0.
bool readCount(MemCursor& cursor, bool swap, std::size_t minElemSize, std::size_t& count)
{
    const int stored = io::loadInt(cursor, swap);
    count = 0;
    if (stored < 0) {
        cursor.failed = true;
        // Moving to the end leaves nothing to read, so a caller that carries on cannot take stray
        // bytes for data.
        cursor.pos = cursor.size;
        return false;
    }
    if (!xcore::canHold(cursor, stored, minElemSize)) return false;
    count = static_cast<std::size_t>(stored);
    return true;
}

// Counts are stored as a signed int, the form readCount expects, so a container must not hold more
// than 2147483647 elements.
void saveCount(MemSink& sink, std::size_t count)
{
    io::saveInt(sink, static_cast<int>(count));
}

void saveDoubleMap(MemSink& sink, const std::unordered_map<std::string, double>& map)
{
    saveCount(sink, map.size());
    for (const auto* entry : io::sortedEntries(map)) {
        io::saveString(sink, entry->first);
        io::saveDouble(sink, entry->second);
    }
}

bool loadDoubleMap(MemCursor& cursor, bool swap, std::unordered_map<std::string, double>& map)
{
    map.clear();
    std::size_t count = 0;
    if (!readCount(cursor, swap, kMinMapEntry, count)) return false;
    for (std::size_t i = 0; i < count; ++i) {
        // The key needs a statement of its own: an assignment evaluates its right side first, so a
        // single expression would read the value's bytes before the key's. A key that occurs twice
        // keeps the later value.
        std::string key = io::loadString(cursor, swap);
        map[std::move(key)] = io::loadDouble(cursor, swap);
    }
    return true;
}

void saveTrials(MemSink& sink, const std::vector<TrialFitResult>& trials)
{
    saveCount(sink, trials.size());
    for (const auto& trial : trials) trial.saveBinary(sink);
}

bool loadTrials(MemCursor& cursor, bool swap, std::vector<TrialFitResult>& trials)
{
    std::size_t count = 0;
    if (!readCount(cursor, swap, kMinTrial, count)) return false;
    // Resizing is bounded by the count check above. Elements already in the vector are reused, and
    // loadBinary leaves their valid and fastRefined flags as they were.
    trials.resize(count);
    for (auto& trial : trials) {
        if (!trial.loadBinary(cursor, swap ? 1 : 0)) return false;
    }
    return true;
}

}  // namespace

// The trial is marked valid whatever the stop reason; callers that care how the fit ended must
// look at status. If two parameters share a name, the later value stays in params.
TrialFitResult TrialFitResult::fromFitResults(const FitResults& results)
{
    TrialFitResult trial;
    trial.chi2 = results.chi2;
    trial.status = static_cast<std::int32_t>(results.stopReason);
    trial.valid = true;
    trial.fastRefined = results.fastReport && results.fastReport->refined;
    for (const auto& p : results.parameters) trial.params[p.name] = p.value;
    return trial;
}

// valid and fastRefined are not written, so a trial loaded into a fresh record has both false even
// if they were true when saved.
bool TrialFitResult::saveBinary(MemSink& sink) const
{
    io::saveDouble(sink, chi2);
    saveDoubleMap(sink, params);
    io::saveInt(sink, status);
    return true;
}

bool TrialFitResult::loadBinary(MemCursor& cursor, int swap)
{
    const bool s = swap != 0;
    chi2 = io::loadDouble(cursor, s);
    if (!loadDoubleMap(cursor, s, params)) return false;
    status = io::loadInt(cursor, s);
    return true;
}

bool BoundaryResults::saveBinary(MemSink& sink) const
{
    io::saveString(sink, name);
    io::saveDouble(sink, bestFitValue);
    io::saveDouble(sink, lowerBound);
    io::saveDouble(sink, upperBound);
    io::saveBool(sink, unboundedLower);
    io::saveBool(sink, unboundedUpper);
    saveTrials(sink, trials);
    return true;
}

bool BoundaryResults::loadBinary(MemCursor& cursor, int swap)
{
    const bool s = swap != 0;
    name = io::loadString(cursor, s);
    bestFitValue = io::loadDouble(cursor, s);
    lowerBound = io::loadDouble(cursor, s);
    upperBound = io::loadDouble(cursor, s);
    unboundedLower = io::loadBool(cursor, s);
    unboundedUpper = io::loadBool(cursor, s);
    return loadTrials(cursor, s, trials);
}

// Each trial list carries its own count, so gridSteps is stored as a plain number and does not
// size cells on loading.
bool GridResults::saveBinary(MemSink& sink) const
{
    io::saveString(sink, param1);
    io::saveString(sink, param2);
    io::saveInt(sink, gridSteps);
    for (double v : {minChi2, maxChi2, param1Min, param1Max, param2Min, param2Max}) io::saveDouble(sink, v);
    saveTrials(sink, cells);
    saveTrials(sink, param1Detail);
    saveTrials(sink, param2Detail);
    return true;
}

bool GridResults::loadBinary(MemCursor& cursor, int swap)
{
    const bool s = swap != 0;
    param1 = io::loadString(cursor, s);
    param2 = io::loadString(cursor, s);
    gridSteps = io::loadInt(cursor, s);
    for (double* v : {&minChi2, &maxChi2, &param1Min, &param1Max, &param2Min, &param2Max})
        *v = io::loadDouble(cursor, s);
    // The lists are read in the order they were saved, and the first damaged count stops the
    // chain, leaving the later lists untouched.
    return loadTrials(cursor, s, cells) && loadTrials(cursor, s, param1Detail) &&
           loadTrials(cursor, s, param2Detail);
}

// The baseline fields, fittedParamNames, cancelled and errorText stay out of the file. The order
// of the writes is the format itself: loadBinary has no tags to go by and must read in the same
// order.
bool VaridomeResults::saveBinary(MemSink& sink) const
{
    for (double v : {minChi2, chi2Threshold, trialChi2Min, trialChi2Max}) io::saveDouble(sink, v);
    saveCount(sink, boundaries.size());
    for (const auto* entry : io::sortedEntries(boundaries)) {
        io::saveString(sink, entry->first);
        entry->second.saveBinary(sink);
    }
    saveCount(sink, grids.size());
    for (const auto& g : grids) g.saveBinary(sink);
    io::saveStringVector(sink, paramNames);
    saveDoubleMap(sink, normalizationScales);
    io::saveDouble(sink, elapsedSeconds);
    io::saveBool(sink, reservedFlag);
    io::saveBool(sink, gridsComplete);
    io::saveInt(sink, status);
    return true;
}

bool VaridomeResults::loadBinary(MemCursor& cursor, int swap)
{
    const bool s = swap != 0;
    for (double* v : {&minChi2, &chi2Threshold, &trialChi2Min, &trialChi2Max}) *v = io::loadDouble(cursor, s);

    boundaries.clear();
    std::size_t count = 0;
    // An entry is at least its map key plus an empty boundary, 4 + 40 = 44 bytes, because the key
    // is stored as well as the boundary's own name.
    if (!readCount(cursor, s, kMinText + kMinBoundary, count)) return false;
    for (std::size_t i = 0; i < count; ++i) {
        std::string key = io::loadString(cursor, s);
        BoundaryResults boundary;
        if (!boundary.loadBinary(cursor, swap)) return false;
        boundaries[std::move(key)] = std::move(boundary);
    }

    if (!readCount(cursor, s, kMinGrid, count)) return false;
    grids.resize(count);
    for (auto& g : grids) {
        if (!g.loadBinary(cursor, swap)) return false;
    }

    // These names are not in the file, so any left from earlier use of the record would not belong
    // to the loaded run.
    fittedParamNames.clear();
    paramNames.clear();
    if (!readCount(cursor, s, kMinText, count)) return false;
    paramNames.reserve(count);
    for (std::size_t i = 0; i < count; ++i) paramNames.push_back(io::loadString(cursor, s));
    if (!loadDoubleMap(cursor, s, normalizationScales)) return false;
    elapsedSeconds = io::loadDouble(cursor, s);
    reservedFlag = io::loadBool(cursor, s);
    gridsComplete = io::loadBool(cursor, s);
    // Going through unsigned lets one comparison catch negative values too: -1 becomes 4294967295,
    // which is above 4. The status is then derived from the loaded content, which is why
    // gridsComplete and boundaries have to be read first.
    const auto stored = static_cast<std::uint32_t>(io::loadInt(cursor, s));
    if (stored > 4)
        status = gridsComplete ? 4 : (!boundaries.empty() ? 3 : 0);
    else
        status = static_cast<std::uint8_t>(stored);
    return true;
}

const GridResults* VaridomeResults::grid(const std::string& a, const std::string& b) const
{
    for (const auto& g : grids) {
        if ((g.param1 == a && g.param2 == b) || (g.param1 == b && g.param2 == a)) return &g;
    }
    return nullptr;
}

GridResults* VaridomeResults::grid(const std::string& a, const std::string& b)
{
    // Casting const away is allowed here because this overload is only called on a non-const
    // record, which owns the grid found.
    return const_cast<GridResults*>(static_cast<const VaridomeResults&>(*this).grid(a, b));
}

}  // namespace fitting
