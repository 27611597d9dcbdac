/*
 * Checks the binary form of VaridomeResults and its nested records, along with grid lookup and the
 * conversion from FitResults. Most tests save a record to a byte vector through MemSink, sometimes
 * alter the bytes, and load them again through MemCursor. Several depend on exact field widths and
 * order, so a change to the stored layout means changing the hand-written bytes and offsets too.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fitting/results/fit_results.h"
#include "fitting/varidome/varidome_results.h"

namespace fitting {
namespace {

std::vector<char> bytesOf(const VaridomeResults& r)
{
    std::vector<char> out;
    xcore::MemSink sink(out);
    r.saveBinary(sink);
    return out;
}

// Sets valid and fastRefined, which the file does not hold, so that a comparison with a loaded
// record has to allow for them.
TrialFitResult resultTrial(double chi2, std::vector<std::pair<std::string, double>> params, int status = 1)
{
    TrialFitResult t;
    t.chi2 = chi2;
    for (auto& [k, v] : params) t.params[k] = v;
    t.status = status;
    t.valid = true;
    t.fastRefined = true;
    return t;
}

VaridomeResults sample()
{
    VaridomeResults r;
    r.minChi2 = 1.5;
    r.chi2Threshold = 1.575;
    r.trialChi2Min = 1.25;
    r.trialChi2Max = 40.0;
    BoundaryResults b;
    b.name = "k+1";
    b.bestFitValue = 2.0;
    b.lowerBound = 1.5;
    b.upperBound = 3.0;
    b.unboundedUpper = true;
    b.trials = {resultTrial(1.5, {{"k+1", 2.0}, {"k-1", 0.5}}), resultTrial(1.6, {{"k+1", 3.0}, {"k-1", 0.7}}, 3)};
    r.boundaries["k+1"] = b;
    // The same record is reused with one trial fewer, so the two boundaries differ in name and
    // list length.
    b.name = "k-1";
    b.trials.pop_back();
    r.boundaries["k-1"] = b;
    GridResults g;
    g.param1 = "k+1";
    g.param2 = "k-1";
    g.gridSteps = 2;
    g.minChi2 = 1.5;
    g.maxChi2 = 40.0;
    g.param1Min = 1.5;
    g.param1Max = 3.0;
    g.param2Min = 0.25;
    g.param2Max = 0.75;
    g.cells = {resultTrial(1.5, {{"k+1", 1.5}}), TrialFitResult{}, resultTrial(40.0, {{"k+1", 3.0}}, 7), TrialFitResult{}};
    // param2Detail stays empty, so the round trip covers both a filled and an empty detail list.
    g.param1Detail = {resultTrial(55.0, {})};
    r.grids.push_back(g);
    r.paramNames = {"k+1", "k-1"};
    r.normalizationScales = {{"k+1", 3.0}, {"k-1", 0.7}};
    r.elapsedSeconds = 12.5;
    r.reservedFlag = true;
    r.gridsComplete = true;
    r.status = 4;
    return r;
}

// Drops the fields the file does not hold, as a fresh record loaded from it has them.
VaridomeResults storedPart(VaridomeResults r)
{
    const auto clearTrials = [](std::vector<TrialFitResult>& trials) {
        for (auto& t : trials) t.valid = t.fastRefined = false;
    };
    for (auto& [k, b] : r.boundaries) clearTrials(b.trials);
    for (auto& g : r.grids) {
        clearTrials(g.cells);
        clearTrials(g.param1Detail);
        clearTrials(g.param2Detail);
    }
    return r;
}

TEST(VaridomeResultsRecord, RoundTripKeepsEveryStoredFieldAndBytes)
{
    const VaridomeResults original = sample();
    const std::vector<char> bytes = bytesOf(original);
    VaridomeResults loaded;
    xcore::MemCursor cursor(bytes);
    ASSERT_TRUE(loaded.loadBinary(cursor, 0));
    EXPECT_FALSE(cursor.failed);
    // The reader must use up the stream exactly; bytes left over would mean that saving and
    // loading disagree about the layout.
    EXPECT_EQ(cursor.pos, bytes.size());
    EXPECT_EQ(loaded, storedPart(original));
    // Saving the loaded record again also catches a stored value that the equality comparison
    // might pass over.
    EXPECT_EQ(bytesOf(loaded), bytes);
}

TEST(VaridomeResultsRecord, MapFillOrderDoesNotChangeBytes)
{
    VaridomeResults a = sample();
    VaridomeResults b = sample();
    // The maps are emptied first so that their keys go in again in the opposite order. The bytes
    // can agree only if the writer does not depend on the iteration order of an unordered map.
    b.boundaries.clear();
    b.normalizationScales.clear();
    b.normalizationScales["k-1"] = 0.7;
    b.normalizationScales["k+1"] = 3.0;
    b.boundaries["k-1"] = a.boundaries["k-1"];
    b.boundaries["k+1"] = a.boundaries["k+1"];
    // Force a different bucket layout too.
    b.normalizationScales.rehash(97);
    b.boundaries["k+1"].trials[0].params.rehash(53);
    EXPECT_EQ(bytesOf(a), bytesOf(b));
}

// The layout written out by hand: chi2, sorted map with length-prefixed keys, status.
TEST(VaridomeResultsRecord, TrialBytesFollowTheLayout)
{
    // The keys are given out of order; the stream must hold them as "", "a", "b". The whole trial
    // takes 8 + 4 + 12 + 13 + 13 + 4 = 54 bytes, with no trace of valid or fastRefined.
    TrialFitResult t = resultTrial(2.5, {{"b", 1.0}, {"a", 2.0}, {"", 4.0}}, 9);
    std::vector<char> out;
    xcore::MemSink sink(out);
    ASSERT_TRUE(t.saveBinary(sink));

    std::vector<char> expected;
    // Appends the value's bytes as they lie in memory, so the argument's type sets the width: 8
    // for a double, 4 for an int32_t.
    const auto put = [&](const auto& v) {
        const char* p = reinterpret_cast<const char*>(&v);
        expected.insert(expected.end(), p, p + sizeof v);
    };
    put(2.5);
    put(std::int32_t{3});
    put(std::int32_t{0});  // empty key: length only
    put(4.0);
    put(std::int32_t{1});
    expected.push_back('a');
    put(2.0);
    put(std::int32_t{1});
    expected.push_back('b');
    put(1.0);
    put(std::int32_t{9});
    EXPECT_EQ(out, expected);
}

TEST(VaridomeResultsRecord, SwappedStreamReadsBack)
{
    // A resultTrial written by a host of the other byte order.
    std::vector<char> bytes;
    const auto putSwapped = [&](const auto& v) {
        const char* p = reinterpret_cast<const char*>(&v);
        // The test comes before the decrement, so the unsigned index runs from the last byte down
        // to 0 and stops without wrapping.
        for (std::size_t i = sizeof v; i-- > 0;) bytes.push_back(p[i]);
    };
    putSwapped(0.125);
    putSwapped(std::int32_t{1});
    putSwapped(std::int32_t{2});
    // Key characters are single bytes and have no byte order, so they go in as they are; only the
    // length before them is swapped.
    bytes.push_back('k');
    bytes.push_back('1');
    putSwapped(-3.0);
    putSwapped(std::int32_t{4});
    TrialFitResult t;
    xcore::MemCursor cursor(bytes);
    // The 1 asks the reader to swap bytes; the other tests pass 0 for streams in the host's own
    // order.
    ASSERT_TRUE(t.loadBinary(cursor, 1));
    EXPECT_EQ(t.chi2, 0.125);
    EXPECT_EQ(t.params.at("k1"), -3.0);
    EXPECT_EQ(t.status, 4);
}

TEST(VaridomeResultsRecord, BoundaryStoredUnderItsKey)
{
    VaridomeResults r;
    BoundaryResults b;
    b.name = "inside";
    // The map key and the record's own name are stored separately and may differ. Loading must
    // file the record under the key and leave the name alone.
    r.boundaries["key"] = b;
    const auto bytes = bytesOf(r);
    VaridomeResults loaded;
    xcore::MemCursor cursor(bytes);
    ASSERT_TRUE(loaded.loadBinary(cursor, 0));
    ASSERT_EQ(loaded.boundaries.count("key"), 1u);
    EXPECT_EQ(loaded.boundaries.at("key").name, "inside");
}

TEST(VaridomeResultsRecord, StoredStatusAboveFourIsRepaired)
{
    struct Case {
        std::int32_t stored;
        bool gridsComplete;
        bool withBoundary;
        int expected;
    };
    // A stored value outside 0 to 4, here 7 or -1, is replaced by what the content supports: 4
    // with complete grids, otherwise 3 with a boundary, otherwise 0. A value inside the range
    // stays even where the content suggests another, as in the last two rows.
    const Case cases[] = {
        {7, true, true, 4}, {7, false, true, 3}, {7, false, false, 0}, {-1, false, true, 3},
        {3, false, false, 3}, {3, true, false, 3}, {0, true, true, 0},
    };
    for (const Case& c : cases) {
        VaridomeResults r;
        r.gridsComplete = c.gridsComplete;
        if (c.withBoundary) r.boundaries["p"].name = "p";
        std::vector<char> bytes = bytesOf(r);
        // The status is the last field of the stream, so overwriting the final four bytes changes
        // nothing else.
        std::memcpy(bytes.data() + bytes.size() - 4, &c.stored, 4);
        VaridomeResults loaded;
        xcore::MemCursor cursor(bytes);
        ASSERT_TRUE(loaded.loadBinary(cursor, 0));
        EXPECT_EQ(loaded.status, c.expected) << "stored " << c.stored << " grids " << c.gridsComplete;
    }
}

TEST(VaridomeResultsRecord, DamagedCountsFailTheRead)
{
    // Offsets of every count in a record with one boundary (one resultTrial, empty map), one grid
    // (no trials), no names and no scales.
    VaridomeResults r;
    r.boundaries["p"].trials.push_back(TrialFitResult{});
    r.grids.emplace_back();
    const std::vector<char> bytes = bytesOf(r);
    // Each sum adds the bytes lying between one count and the next, for example 4 for the trial
    // count and 8 for the trial's chi2 before the map count. The offsets come to 32, 77, 89, 97,
    // 161, 173 and 177. A field added to a record moves every count after it.
    const std::size_t boundaryCount = 32;
    const std::size_t trialCount = boundaryCount + 4 + 5 + 4 + 24 + 8;
    const std::size_t mapCount = trialCount + 4 + 8;
    const std::size_t gridCount = mapCount + 4 + 4;
    const std::size_t cellCount = gridCount + 4 + 8 + 4 + 48;
    // The grid's three empty trial lists take one 4-byte count each, hence 12; only the first of
    // them is damaged below.
    const std::size_t namesCount = cellCount + 12;
    const std::size_t scalesCount = namesCount + 4;
    for (std::size_t offset : {boundaryCount, trialCount, mapCount, gridCount, cellCount, namesCount, scalesCount}) {
        // Two negative counts, and one far larger than this short stream could hold; loadBinary
        // itself must report each of them.
        for (std::int32_t bad : {-1, std::numeric_limits<std::int32_t>::min(), 100000000}) {
            std::vector<char> damaged = bytes;
            std::memcpy(damaged.data() + offset, &bad, 4);
            VaridomeResults loaded;
            xcore::MemCursor cursor(damaged);
            EXPECT_FALSE(loaded.loadBinary(cursor, 0)) << "offset " << offset << " count " << bad;
        }
    }
    // The undamaged stream still reads.
    VaridomeResults loaded;
    xcore::MemCursor cursor(bytes);
    EXPECT_TRUE(loaded.loadBinary(cursor, 0));
    EXPECT_EQ(cursor.pos, bytes.size());
}

TEST(VaridomeResultsRecord, ShortStreamLeavesTheOverrunToTheCursor)
{
    const std::vector<char> bytes = bytesOf(sample());
    // Three bytes are cut from the four of the final status, so everything before it still reads
    // in full.
    const std::vector<char> cut(bytes.begin(), bytes.end() - 3);
    VaridomeResults loaded;
    xcore::MemCursor cursor(cut);
    // The return value alone does not show a short stream; a caller has to check cursor.failed as
    // well.
    EXPECT_TRUE(loaded.loadBinary(cursor, 0));
    EXPECT_TRUE(cursor.failed);
}

TEST(VaridomeResultsRecord, GridLookupChecksBothOrdersPerGrid)
{
    VaridomeResults r;
    r.grids.resize(3);
    r.grids[0].param1 = "x", r.grids[0].param2 = "y";
    r.grids[1].param1 = "b", r.grids[1].param2 = "a";
    r.grids[2].param1 = "a", r.grids[2].param2 = "b";
    // Grids 1 and 2 hold the same pair in opposite orders. A search for the exact order first
    // would return grid 2 here; testing both orders on each grid in turn returns grid 1.
    EXPECT_EQ(r.grid("a", "b"), &r.grids[1]);
    EXPECT_EQ(r.grid("b", "a"), &r.grids[1]);
    // Both names occur, but in no single grid together, so nothing is found.
    EXPECT_EQ(r.grid("a", "x"), nullptr);
}

TEST(VaridomeResultsRecord, TrialFromFitResults)
{
    FitResults fit;
    fit.chi2 = 3.25;
    fit.stopReason = FitResults::StopReason::SmallStep;
    FitResults::ParameterResult p;
    p.name = "k+1";
    p.value = 1.0;
    fit.parameters.push_back(p);
    p.value = 2.0;  // a repeated name keeps the last value
    fit.parameters.push_back(p);
    TrialFitResult t = TrialFitResult::fromFitResults(fit);
    EXPECT_EQ(t.chi2, 3.25);
    EXPECT_EQ(t.status, 4);
    EXPECT_TRUE(t.valid);
    // The fit has no fast report yet, and that must read as not refined.
    EXPECT_FALSE(t.fastRefined);
    EXPECT_EQ(t.params.at("k+1"), 2.0);
    fit.fastReport.emplace();
    fit.fastReport->refined = true;
    EXPECT_TRUE(TrialFitResult::fromFitResults(fit).fastRefined);
}

}  // namespace
}  // namespace fitting
