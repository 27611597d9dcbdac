/*
 * Checks the binary form of a parameter snapshot: an entry count, then key, value, group, fit flag
 * and experiment for each entry, with no gaps between them. populated() and populatedBytes() state
 * the same seven entries, once as objects and once as bytes, so a change to the layout has to be
 * made in both. The tests save and load between these two forms, then damage the bytes and require
 * a failed load to leave its target as it was.
 */
#include "kinetics/records/parameter_snapshot_record.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "kinetics/fixtures/byte_fixture.h"

namespace kinetics {
namespace {

using Entry = ParameterSnapshot::Entry;
using testing_bytes::Bytes;

std::vector<char> save(const ParameterSnapshot& snapshot) {
    std::vector<char> bytes;
    xcore::MemSink sink(bytes);
    // A failed write is reported here but does not stop the test, so the caller goes on to compare
    // whatever bytes reached the buffer.
    EXPECT_TRUE(snapshot.saveBinary(sink));
    return bytes;
}

// A model-wide rate constant, three initial concentrations of one name in experiment 0
// (mixing steps 0, 1, 2), the same name in experiment 1, and an environment value whose
// key already names its mixing step.
ParameterSnapshot populated() {
    ParameterSnapshot s;
    s.entries = {
        {"k+1", 2.5, 100, true, -1, 0},
        {"A", 1e-6, 0, false, 0, 0},
        {"A", -3.25, 7, true, 0, 1},
        {"A", 0.0, 1, false, 0, 2},
        {"A", 4.0, 0, true, 1, 0},
        {"temperature_e5_m1", 298.15, 0, true, 1, 0},
        {"", -1.0, -2, false, -1, 0},
    };
    return s;
}

// The mixing step, last member of an entry, has no field here. The loader derives it from entry
// order, so the three "A" entries of experiment 0 must stay in this sequence to come back as 0, 1,
// 2.
Bytes populatedBytes(bool bigEndian) {
    Bytes b(bigEndian);
    b.i32(7);
    b.str("k+1").f64(2.5).i32(100).i32(1).i32(-1);
    b.str("A").f64(1e-6).i32(0).i32(0).i32(0);
    b.str("A").f64(-3.25).i32(7).i32(1).i32(0);
    b.str("A").f64(0.0).i32(1).i32(0).i32(0);
    b.str("A").f64(4.0).i32(0).i32(1).i32(1);
    b.str("temperature_e5_m1").f64(298.15).i32(0).i32(1).i32(1);
    b.str("").f64(-1.0).i32(-2).i32(0).i32(-1);
    return b;
}

TEST(ParameterSnapshotRecord, EmptySnapshotIsAZeroCount) {
    const std::vector<char> expected{0, 0, 0, 0};
    EXPECT_EQ(save(ParameterSnapshot{}), expected);

    // Starting from a filled snapshot shows that loading replaces the old entries instead of
    // adding to them.
    ParameterSnapshot read = populated();
    xcore::MemCursor cursor(expected);
    EXPECT_TRUE(read.loadBinary(cursor, false));
    EXPECT_TRUE(read.entries.empty());
    EXPECT_EQ(cursor.pos, 4u);
    EXPECT_FALSE(cursor.failed);
}

TEST(ParameterSnapshotRecord, OneEntryByteForByte) {
    ParameterSnapshot s;
    s.entries = {{"ab", 1.0, 2, true, -1, 0}};
    // Without padding, 4 bytes of count, 6 of key, 8 of value and three integers of 4 make 30. The
    // mixing step is not among them.
    const std::vector<unsigned char> raw{
        0x01, 0x00, 0x00, 0x00,                          // count
        0x02, 0x00, 0x00, 0x00, 'a', 'b',                // key
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F,  // value 1.0
        0x02, 0x00, 0x00, 0x00,                          // group
        0x01, 0x00, 0x00, 0x00,                          // fit
        0xFF, 0xFF, 0xFF, 0xFF,                          // experiment -1
    };
    EXPECT_EQ(save(s), std::vector<char>(raw.begin(), raw.end()));
}

TEST(ParameterSnapshotRecord, PopulatedSnapshotMatchesFixtureAndRoundTrips) {
    const std::vector<char> fixture = populatedBytes(false).get();
    EXPECT_EQ(save(populated()), fixture);

    ParameterSnapshot read;
    xcore::MemCursor cursor(fixture);
    ASSERT_TRUE(loadBinary(cursor, false, read));
    EXPECT_EQ(cursor.pos, fixture.size());
    EXPECT_EQ(read, populated());
    EXPECT_EQ(save(read), fixture);
}

TEST(ParameterSnapshotRecord, BigEndianRecordReadsWithSwap) {
    // Numbers are stored high byte first here, so the load must be told to swap; the characters of
    // a key keep their order.
    const std::vector<char> fixture = populatedBytes(true).get();
    ParameterSnapshot read;
    xcore::MemCursor cursor(fixture);
    ASSERT_TRUE(loadBinary(cursor, true, read));
    EXPECT_EQ(read, populated());
}

TEST(ParameterSnapshotRecord, MixstepsAreRebuiltFromOrderNotStored) {
    // Stored mixing steps do not survive; the k-th entry of a key and experiment gets k.
    ParameterSnapshot s;
    // Experiment 2 holds "c" at positions 0, 2 and 5, which get 0, 1 and 2 whatever stands between
    // them. "d" and experiment 3 start counts of their own. Entries of experiment -1 are not
    // counted: "c" occurs twice there and gets 0 both times.
    s.entries = {
        {"c", 1, 0, true, 2, 9},  {"c", 2, 0, true, -1, 4}, {"c", 3, 0, true, 2, 9},
        {"c", 4, 0, true, 3, 9},  {"d", 5, 0, true, 2, 9},  {"c", 6, 0, true, 2, 0},
        {"c", 7, 0, true, -1, 1},
    };
    const std::vector<char> bytes = save(s);
    ParameterSnapshot read;
    xcore::MemCursor cursor(bytes);
    ASSERT_TRUE(loadBinary(cursor, false, read));
    std::vector<int> mixsteps;
    for (const Entry& e : read.entries) mixsteps.push_back(e.mixstep);
    EXPECT_EQ(mixsteps, (std::vector<int>{0, 0, 1, 0, 0, 2, 0}));
}

TEST(ParameterSnapshotRecord, LenientFieldsAndConsecutiveRecords) {
    // A fit flag of 2 reads as true; a negative count is no entries. The cursor stops
    // right after each record, so records can follow one another.
    Bytes b;
    b.i32(1).str("x").f64(0.5).i32(0).i32(2).i32(-1);
    b.i32(-3);
    b.i32(0);
    ParameterSnapshot first, second, third;
    xcore::MemCursor cursor(b.get());
    ASSERT_TRUE(loadBinary(cursor, false, first));
    ASSERT_TRUE(loadBinary(cursor, false, second));
    ASSERT_TRUE(loadBinary(cursor, false, third));
    // The first record takes 29 bytes and each bare count 4, so the cursor ends at 37.
    EXPECT_EQ(cursor.pos, b.get().size());
    ASSERT_EQ(first.entries.size(), 1u);
    EXPECT_TRUE(first.entries[0].fit);
    EXPECT_TRUE(second.entries.empty());
    EXPECT_TRUE(third.entries.empty());
}

TEST(ParameterSnapshotRecord, DamagedRecordsFailAndLeaveTheSnapshotAlone) {
    const std::vector<char> full = populatedBytes(false).get();
    struct Case {
        const char* what;
        std::vector<char> bytes;
    };
    std::vector<Case> cases;
    Bytes hugeCount;
    hugeCount.i32(0x7FFFFFFF).str("k").f64(1).i32(0).i32(1).i32(-1);
    cases.push_back({"count beyond the bytes", hugeCount.get()});
    Bytes hugeKey;
    hugeKey.i32(1).i32(1 << 30).raw({'k'});
    cases.push_back({"key length beyond the bytes", hugeKey.get()});
    // The full record has 4 + 7 * 24 bytes plus 24 key characters, 196 in all, so every length
    // from 0 to 195 is tried. Length 196 must stay out, since the whole record loads.
    for (std::size_t n = 0; n < full.size(); ++n)
        cases.push_back({"truncated", std::vector<char>(full.begin(), full.begin() + static_cast<long>(n))});

    for (const Case& c : cases) {
        ParameterSnapshot target;
        target.entries = {{"keep", 3.0, 5, false, 1, 1}};
        const ParameterSnapshot before = target;
        xcore::MemCursor cursor(c.bytes);
        EXPECT_FALSE(loadBinary(cursor, false, target)) << c.what << " " << c.bytes.size();
        EXPECT_TRUE(cursor.failed) << c.what;
        EXPECT_LE(cursor.pos, c.bytes.size()) << c.what;
        EXPECT_EQ(target, before) << c.what << " " << c.bytes.size();
    }
}

TEST(ParameterSnapshotRecord, RandomDamageNeverCrashes) {
    const std::vector<char> full = populatedBytes(false).get();
    std::mt19937 rng(20240611u);
    int loaded = 0;
    for (int round = 0; round < 5000; ++round) {
        std::vector<char> bytes = full;
        // Zero flips are allowed, so some rounds keep an undamaged record that loads.
        const int flips = std::uniform_int_distribution<int>(0, 4)(rng);
        for (int f = 0; f < flips; ++f) {
            const std::size_t at = std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(rng);
            bytes[at] = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng));
        }
        // Cutting comes after the flips because size() - 1 above would wrap around on an empty
        // buffer.
        if (rng() % 2 == 0) bytes.resize(std::uniform_int_distribution<std::size_t>(0, bytes.size())(rng));
        const bool swap = rng() % 4 == 0;

        ParameterSnapshot target;
        target.entries = {{"keep", 3.0, 5, false, 1, 1}};
        const ParameterSnapshot before = target;
        xcore::MemCursor cursor(bytes);
        const bool ok = loadBinary(cursor, swap, target);
        ASSERT_LE(cursor.pos, bytes.size());
        ASSERT_EQ(ok, !cursor.failed);
        if (!ok) {
            ASSERT_EQ(target, before) << round;
            continue;
        }
        ++loaded;
        // Whatever was read is a well-formed snapshot: writing and reading it again is stable.
        const std::vector<char> again = save(target);
        ParameterSnapshot reread;
        xcore::MemCursor cursor2(again);
        ASSERT_TRUE(loadBinary(cursor2, false, reread));
        ASSERT_EQ(reread.entries.size(), target.entries.size());
        // Bytes are compared instead of entries, since a damaged value can be a NaN, which is not
        // equal to itself. The reference is the rewritten record, not the damaged one: a fit flag
        // of 2, for example, is written back as 1.
        ASSERT_EQ(save(reread), again);
    }
    // The loop must exercise both outcomes to mean anything.
    EXPECT_GT(loaded, 100);
    EXPECT_LT(loaded, 4900);
}

}  // namespace
}  // namespace kinetics
