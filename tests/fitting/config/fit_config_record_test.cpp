/*
 * Pins the binary record of FitConfig. The bytes from saveBinary must equal those that
 * expectedRecord builds by hand, and loadBinary must read such bytes back in either byte order.
 * The tests feed saved, handmade or damaged bytes to a MemCursor and then compare the receiver. A
 * successful read replaces the recorded members and keeps the others; a failed read sets the
 * cursor's failed flag and changes nothing in the receiver.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "fitting/config/fit_config.h"
#include "kinetics/fixtures/byte_fixture.h"
#include "support/log_capture.h"

namespace fitting {
namespace {

using testing_bytes::Bytes;

// A configuration in which every recorded member differs from its default.
FitConfig sample()
{
    FitConfig c;
    c.fitDomain = FitConfig::CurrentExperiment;
    c.algorithm = 2;
    c.scalingStrategy = 2;
    c.normalization = kinetics::normalizeType::SigmaAvg;
    c.function = 18;
    c.data = 2;
    c.selectedExperiment = 3;
    c.maxIterations = 77;
    c.jacobianThreads = 4;
    c.polynomialDegree = 5;
    c.verbose = true;
    c.jacobianFull = false;
    c.useBoxConstraints = true;
    c.fitLnRates = true;
    c.smallRateScaling = true;
    c.useThermodynamicConstraints = true;
    c.usePathConstraints = true;
    c.forceHomogeneous = true;
    c.useSLERP = false;
    c.userDefinedRange = true;
    c.fitNegativeErrors = true;
    c.spectraComponentsPerExperiment = true;
    c.spectraAllowNegativeAbsorbance = false;
    c.spectraTotal3D = true;
    c.finiteDiffScale = 0.25;
    c.minParamDelta = 1e-9;
    c.levmarInitialMu = 0.5;
    c.levmarTol1 = 1e-3;
    c.levmarTol2 = 2e-3;
    c.levmarTol3 = 3e-3;
    c.sampleFudge = 2.5;
    c.fitTimeBegin = 0.125;
    c.fitTimeEnd = 9.5;
    c.scaleConstantLB = 0.8;
    c.scaleConstantUB = 1.2;
    c.offsetConstantLB = -0.2;
    c.offsetConstantUB = 0.3;
    // As numbers 2 comes before 10, but as text "k10" comes before "k2", so this pair shows which
    // order the writer uses.
    c.fixedParameters = {{"k2", 2.0}, {"k10", 10.0}};
    c.parameterBounds = {{"b", {1.0, 2.0}}};
    c.experiments = {{0.5, true, 1.0, 2.0}};
    return c;
}

// The record as the format defines it, written field by field.
Bytes expectedRecord(bool bigEndian)
{
    Bytes b(bigEndian);
    // Ten integers open the record, in the order domain, algorithm, scaling, normalization,
    // function, data, selected experiment, iterations, threads and degree. Moving one breaks the
    // reading of records already written.
    for (int v : {1, 2, 2, 2, 18, 2, 3, 77, 4, 5}) b.i32(v);
    // Each flag takes a full four-byte integer. The zeros in places 2, 9 and 13 are jacobianFull,
    // useSLERP and spectraAllowNegativeAbsorbance, which sample() switches off because their
    // default is on.
    for (int v : {1, 0, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 0, 1}) b.i32(v);
    for (double v : {0.25, 1e-9, 0.5, 1e-3, 2e-3, 3e-3, 2.5, 0.125, 9.5, 0.8, 1.2, -0.2, 0.3}) b.f64(v);
    // Names in byte order: "k10" before "k2".
    b.i32(2).str("k10").f64(10.0).str("k2").f64(2.0);
    b.i32(1).str("b").f64(1.0).f64(2.0);
    // One experiment takes 28 bytes after the count: weight (8), excluded as an integer (4), begin
    // and end time (8 each).
    b.i32(1).f64(0.5).i32(1).f64(1.0).f64(2.0);
    return b;
}

std::vector<char> save(const FitConfig& c)
{
    std::vector<char> bytes;
    xcore::MemSink sink(bytes);
    c.saveBinary(sink);
    return bytes;
}

TEST(FitConfigRecord, LayoutIsExactAndReadsBackInBothByteOrders) {
    const FitConfig c = sample();
    const std::vector<char> bytes = save(c);
    EXPECT_EQ(bytes, expectedRecord(false).get());

    for (bool big : {false, true}) {
        SCOPED_TRACE(big);
        // The big-endian record has to come from the fixture, since saveBinary takes no byte order
        // and the check above shows that it writes the expectedRecord(false) form.
        const std::vector<char> record = expectedRecord(big).get();
        xcore::MemCursor cursor(record);
        FitConfig read;
        EXPECT_TRUE(read.loadBinary(cursor, big ? 1 : 0));
        EXPECT_FALSE(cursor.failed);
        // The cursor must stop exactly at the end, so that data placed behind a record would be
        // read from the right position.
        EXPECT_EQ(cursor.pos, record.size());
        EXPECT_EQ(read, c);
    }
}

TEST(FitConfigRecord, DefaultRoundTripKeepsUnrecordedMembersOfTheReceiver) {
    FitConfig receiver;
    receiver.solver = 2;
    receiver.fastAccuracy = {1e-6, 1e-7};
    receiver.maxFitTime = 30;
    receiver.refit = 4;
    receiver.fastLnRates = true;
    receiver.columnScaling = true;
    receiver.varidomeTrial = true;
    receiver.fitConcentrationBoundaryPercent = 12;
    receiver.fastDecreaseTolerance = 7e-9;
    receiver.maxIterations = 9;  // recorded: overwritten
    // An entry that the record lacks must disappear: the maps are replaced, not merged.
    receiver.fixedParameters["gone"] = 1;

    const std::vector<char> bytes = save(FitConfig{});
    xcore::MemCursor cursor(bytes);
    ASSERT_TRUE(receiver.loadBinary(cursor, 0));

    // Starts from defaults because the saved record is a default one: it resets maxIterations from
    // 9 and empties fixedParameters. Just the members outside the record are set again below.
    FitConfig expected;
    expected.solver = 2;
    expected.fastAccuracy = {1e-6, 1e-7};
    expected.maxFitTime = 30;
    expected.refit = 4;
    expected.fastLnRates = true;
    expected.columnScaling = true;
    expected.varidomeTrial = true;
    expected.fitConcentrationBoundaryPercent = 12;
    expected.fastDecreaseTolerance = 7e-9;
    EXPECT_EQ(receiver, expected);
}

TEST(FitConfigRecord, MapsGiveTheSameBytesInAnyInsertionOrder) {
    FitConfig a;
    FitConfig b;
    // The empty name and the byte 0xFF make sure the ordering also covers names that are not plain
    // text.
    const std::vector<std::string> names = {"k+1", "k-1", "A_e0_m0", "\xff", "", "kq", "k+10"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        a.fixedParameters[names[i]] = static_cast<double>(i);
        a.parameterBounds[names[i]] = {-1.0 * i, 1.0 * i};
    }
    for (std::size_t i = names.size(); i-- > 0;) {
        b.parameterBounds[names[i]] = {-1.0 * i, 1.0 * i};
        b.fixedParameters[names[i]] = static_cast<double>(i);
    }
    // More buckets can change the iteration order of the hash map, so bytes written straight from
    // iteration could differ here.
    b.fixedParameters.rehash(64);
    EXPECT_EQ(save(a), save(b));
}

TEST(FitConfigRecord, RepeatedNameKeepsTheLastValue) {
    // Built by hand because a saved map cannot contain the same name twice.
    Bytes b;
    for (int v : {2, 1, 0, 0, 0, 0, 0, 500, 1, 3}) b.i32(v);
    for (int i = 0; i < 14; ++i) b.i32(0);
    for (int i = 0; i < 13; ++i) b.f64(1.0);
    b.i32(2).str("k").f64(1.0).str("k").f64(2.0);
    b.i32(0).i32(0);
    FitConfig c;
    xcore::MemCursor cursor(b.get());
    ASSERT_TRUE(c.loadBinary(cursor, 0));
    EXPECT_EQ(c.fixedParameters.size(), 1u);
    EXPECT_EQ(c.fixedParameters.at("k"), 2.0);
}

TEST(FitConfigRecord, EveryTruncationFailsAndLeavesTheReceiverUnchanged) {
    const std::vector<char> bytes = save(sample());
    FitConfig receiver;
    receiver.maxIterations = 42;
    receiver.fixedParameters["keep"] = 1;
    const FitConfig before = receiver;
    testsupport::LogCapture quiet;
    // Tries each proper prefix, from no bytes to one byte short. The receiver is shared by all
    // rounds, so a partial write in one of them would still be visible in the comparison.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        xcore::MemCursor cursor(bytes.data(), n);
        EXPECT_FALSE(receiver.loadBinary(cursor, 0)) << n;
        EXPECT_TRUE(cursor.failed) << n;
        ASSERT_EQ(receiver, before) << n;
    }
}

TEST(FitConfigRecord, CorruptCountsFailWithoutSizingAnything) {
    // Offsets of the three counts in a record with empty maps and no experiments.
    const std::size_t fixedAt = 10 * 4 + 14 * 4 + 13 * 8;
    // The fixed part is 40 + 56 + 104 = 200 bytes and an empty map is just its four-byte count,
    // which puts the three counts at 200, 204 and 208.
    const std::size_t boundsAt = fixedAt + 4;
    const std::size_t experimentsAt = boundsAt + 4;
    testsupport::LogCapture quiet;
    for (std::size_t at : {fixedAt, boundsAt, experimentsAt}) {
        // Even a count of 1 must fail. Behind the count at 200 there are eight bytes left, too few
        // for a name and its double, and behind the one at 208 there are none.
        for (std::int32_t count : {-1, std::numeric_limits<std::int32_t>::min(), 1, 1 << 20,
                                   std::numeric_limits<std::int32_t>::max()}) {
            SCOPED_TRACE(testing::Message() << at << " " << count);
            std::vector<char> bytes = save(FitConfig{});
            std::memcpy(bytes.data() + at, &count, 4);
            FitConfig receiver;
            // The fields before the count are intact, so a reader that stored them as it went
            // would overwrite this 11 before noticing the bad count.
            receiver.polynomialDegree = 11;
            xcore::MemCursor cursor(bytes);
            EXPECT_FALSE(receiver.loadBinary(cursor, 0));
            EXPECT_TRUE(cursor.failed);
            EXPECT_EQ(receiver.polynomialDegree, 11);
        }
    }
}

}  // namespace
}  // namespace fitting
