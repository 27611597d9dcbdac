/*
 * Saves results records to bytes and reads them back, checking which fields the bytes carry, which
 * are rebuilt on load and which stay as the receiver had them. The damage tests start from the
 * bytes of populatedResults(), cut or overwrite them, and load them into a fresh sentinel(). A
 * refused load must return false, set the cursor's failed flag and leave the receiver's bytes as
 * they were. countOffsets() repeats the record's layout by hand, and SwappedRecordReadsBack spells
 * it out value by value, so a change of layout has to be carried into both.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "fitting/results/fit_results.h"
#include "fitting/results/fit_results_fixture.h"

namespace fitting {
namespace {

using testing::bytesOf;
using testing::populatedResults;

// Reads in the machine's own byte order, which is what the 0 asks for. The cursor is copied out
// after success and failure alike, so callers can check how far it got and whether it is marked
// failed.
bool load(const std::vector<char>& bytes, FitResults& into, xcore::MemCursor* out = nullptr)
{
    xcore::MemCursor cursor(bytes);
    const bool ok = into.loadBinary(cursor, 0);
    if (out != nullptr) *out = cursor;
    return ok;
}

// A receiver whose state shows whether a failed load touched it.
FitResults sentinel()
{
    FitResults r;
    r.stopReasonDetail = "untouched";
    r.chi2 = -42.0;
    r.parameters.push_back(testing::parameter("keep", 1.0, true));
    // The truncation test compares this side directly as well as the saved bytes, because a byte
    // comparison can only show fields that saveBinary() writes.
    r.parameters[0].atBound = FitResults::BoundSide::Upper;
    r.conditionNumber = 5.0;
    return r;
}

TEST(FitResultsRecord, DefaultRecordIs128BytesAndReloadsUnchanged)
{
    const auto bytes = bytesOf(FitResults{});
    std::vector<char> snapshotBytes;
    xcore::MemSink sink(snapshotBytes);
    kinetics::ParameterSnapshot{}.saveBinary(sink);
    // The fields up to the parameter count take 4 + 4 + 8 + 4 + 5 * 8 + 4 * 4 + 8 + 3 * 4 = 96
    // bytes. The parameter, id and SSE counts add 12, a 4-byte and an 8-byte value add 12, and the
    // two product counts add 8, which makes 128. An absent covariance writes no element count;
    // with one the total would be 132.
    ASSERT_EQ(bytes.size(), 128u + snapshotBytes.size());

    FitResults loaded;
    xcore::MemCursor cursor;
    ASSERT_TRUE(load(bytes, loaded, &cursor));
    // The reader must stop exactly at the end of the record, or whatever is read next from the
    // same cursor would start at the wrong byte.
    EXPECT_EQ(cursor.pos, bytes.size());
    EXPECT_EQ(bytesOf(loaded), bytes);
    EXPECT_FALSE(loaded.covariance.has_value());
    EXPECT_EQ(loaded.covarianceStatus, FitResults::CovarianceStatus::NotComputed);
    EXPECT_TRUE(loaded.parameters.empty());
}

TEST(FitResultsRecord, PopulatedRecordRoundTripsAndRebuildsUnrecordedFields)
{
    const FitResults original = populatedResults();
    const auto bytes = bytesOf(original);
    FitResults loaded;
    ASSERT_TRUE(load(bytes, loaded));
    EXPECT_EQ(bytesOf(loaded), bytes);

    EXPECT_EQ(loaded.spectraFitStamp, 0xdeadbeefu);
    ASSERT_TRUE(loaded.covariance.has_value());
    EXPECT_EQ(*loaded.covariance, *original.covariance);
    // Comparing the vectors with == takes -0.0 and 0.0 for equal, so the sign of the middle
    // diagonal entry (1 * 3 + 1 = 4) needs its own check.
    EXPECT_TRUE(std::signbit((*loaded.covariance)[4]));
    EXPECT_EQ(loaded.covarianceStatus, FitResults::CovarianceStatus::Available);
    EXPECT_EQ(static_cast<int>(loaded.parameters[5].kind), 77);

    // Mixing steps count repeats of (name, experiment); model-level records stay 0.
    ASSERT_EQ(loaded.parameters.size(), 6u);
    EXPECT_EQ(loaded.parameters[3].mixstep, 0);
    EXPECT_EQ(loaded.parameters[4].mixstep, 1);
    EXPECT_EQ(loaded.parameters[0].mixstep, 0);
    // Fitted records walk the diagonal: 0.25 and -0.0 are usable, -1 is not.
    EXPECT_TRUE(loaded.parameters[0].errorAvailable);
    EXPECT_TRUE(loaded.parameters[1].errorAvailable);
    EXPECT_FALSE(loaded.parameters[2].errorAvailable);
    EXPECT_FALSE(loaded.parameters[3].errorAvailable);
    EXPECT_EQ(loaded.snapshot, original.snapshot);
}

TEST(FitResultsRecord, DiagonalEntriesDecideErrorAvailability)
{
    const double nan = std::nan("");
    const double inf = INFINITY;
    struct Case {
        double diagonal;
        bool available;
    };
    // A diagonal entry is a variance, and the error is its square root. Both zeros pass because
    // -0.0 is not less than 0, while -1e-300 is refused however small it is, and NaN and infinity
    // are refused for not being finite.
    for (const Case c : {Case{0.0, true}, Case{-0.0, true}, Case{4.0, true}, Case{-1e-300, false},
                         Case{nan, false}, Case{inf, false}}) {
        FitResults r;
        r.parameters = {testing::parameter("a", 1.0, true)};
        r.covarianceSize = 1;
        r.covariance = std::vector<double>{c.diagonal};
        FitResults loaded;
        ASSERT_TRUE(load(bytesOf(r), loaded));
        EXPECT_EQ(loaded.parameters[0].errorAvailable, c.available) << c.diagonal;
    }
}

TEST(FitResultsRecord, PresentEmptyCovarianceLoadsPresentWithStatusZero)
{
    FitResults r;
    r.covariance = std::vector<double>{};
    // Three rows would need nine entries, yet the empty vector still loads. Presence is recorded
    // apart from the element count, so an empty matrix does not turn into a missing one.
    r.covarianceSize = 3;
    FitResults loaded;
    ASSERT_TRUE(load(bytesOf(r), loaded));
    ASSERT_TRUE(loaded.covariance.has_value());
    EXPECT_TRUE(loaded.covariance->empty());
    EXPECT_EQ(loaded.covarianceSize, 3);
    EXPECT_EQ(loaded.covarianceStatus, FitResults::CovarianceStatus::NotComputed);
}

TEST(FitResultsRecord, UnrecordedFieldsKeepTheReceiversValues)
{
    // loadBinary() does not reset the receiver first. Reusing an object therefore keeps its old
    // traces and analytic settings, and a caller who wants none of them has to load into a fresh
    // object.
    FitResults receiver;
    receiver.analyticType = 5;
    receiver.insensitiveParameters = {"k+3"};
    receiver.fitTraces.emplace(3, kinetics::Trace(2));
    ASSERT_TRUE(load(bytesOf(populatedResults()), receiver));
    EXPECT_EQ(receiver.analyticType, 5);
    EXPECT_EQ(receiver.insensitiveParameters, std::vector<std::string>{"k+3"});
    EXPECT_EQ(receiver.fitTraces.size(), 1u);
}

TEST(FitResultsRecord, SwappedRecordReadsBack)
{
    // Build the big-endian form by swapping every multi-byte value of a small record.
    FitResults r;
    r.stopReason = FitResults::StopReason::Converged;
    r.chi2 = 2.5;
    r.dof = 7;
    std::vector<char> be;
    // The highest byte goes first, so 7 becomes 00 00 00 07.
    auto put4 = [&](std::uint32_t v) {
        for (int i = 3; i >= 0; --i) be.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    auto put8 = [&](double d) {
        // Shifts need an integer, so the bits of the double are copied into one unchanged.
        std::uint64_t v;
        std::memcpy(&v, &d, 8);
        for (int i = 7; i >= 0; --i) be.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    put4(1);
    put4(0);
    put8(2.5);
    put4(7);
    for (int i = 0; i < 5; ++i) put8(0.0);
    for (int i = 0; i < 4; ++i) put4(0);
    put8(0.0);
    // Three 4-byte values stand between the last double and the parameter count. No covariance
    // count follows them, since this record has no covariance.
    put4(0);
    put4(0);
    put4(0);
    put4(0);  // parameters
    put4(0);
    put4(0);
    put4(0);
    put8(0.0);
    put4(0);
    put4(0);
    put4(0);  // snapshot
    FitResults loaded;
    xcore::MemCursor cursor(be);
    ASSERT_TRUE(loaded.loadBinary(cursor, 1));
    // Saving the loaded record again gives the ordinary byte order. Zeros look the same either way
    // round, so 1, 2.5 and 7 prove the swapping, while the zeros prove that the fields have the
    // expected widths and order.
    EXPECT_EQ(bytesOf(loaded), bytesOf(r));
}

TEST(FitResultsRecord, EveryTruncationFailsAndLeavesTheRecordAlone)
{
    const auto bytes = bytesOf(populatedResults());
    const auto before = bytesOf(sentinel());
    // The loop stops one short of the full size, because the complete record is the one length
    // that must load.
    for (std::size_t len = 0; len < bytes.size(); ++len) {
        const std::vector<char> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(len));
        FitResults r = sentinel();
        xcore::MemCursor cursor;
        ASSERT_FALSE(load(cut, r, &cursor)) << len;
        EXPECT_TRUE(cursor.failed);
        ASSERT_EQ(bytesOf(r), before) << len;
        EXPECT_EQ(r.parameters[0].atBound, FitResults::BoundSide::Upper);
    }
}

// Offsets of every count in the populated record, found by walking its layout.
std::vector<std::size_t> countOffsets(const FitResults& r)
{
    std::vector<std::size_t> at;
    std::size_t pos = 4;
    at.push_back(pos);  // stopReasonDetail
    // Skips the text and the 92 fixed bytes around it. With an empty text the covariance count
    // would be at 4 + 92 = 96.
    pos += 4 + r.stopReasonDetail.size() + 8 + 4 + 5 * 8 + 4 * 4 + 8 + 4 + 4 + 4;
    at.push_back(pos);  // covariance vector
    // The covariance must be present: without one the record has no count here, and the
    // dereference would be invalid.
    pos += 4 + 8 * r.covariance->size();
    at.push_back(pos);  // parameter count
    pos += 4;
    for (const auto& p : r.parameters) {
        at.push_back(pos);  // name
        // Three 8-byte and four 4-byte values lie between the two strings, so after a three-letter
        // name the next count is 4 + 3 + 40 = 47 bytes further on.
        pos += 4 + p.name.size() + 3 * 8 + 4 * 4;
        at.push_back(pos);  // ratioMaster
        pos += 4 + p.ratioMaster.size() + 8;
    }
    at.push_back(pos);  // experimentIds
    pos += 4 + 4 * r.experimentIds.size();
    at.push_back(pos);  // experimentSSE
    // An SSE entry takes 12 bytes. The 4 + 8 bytes after the entries hold no count and are stepped
    // over.
    pos += 4 + 12 * r.experimentSSE.size() + 4 + 8;
    at.push_back(pos);  // cycleProducts
    pos += 4 + r.cycleProducts.size();
    at.push_back(pos);  // pathProducts
    pos += 4 + r.pathProducts.size();
    at.push_back(pos);  // snapshot entries
    return at;
}

TEST(FitResultsRecord, CorruptCountsFailCleanly)
{
    const FitResults original = populatedResults();
    const auto bytes = bytesOf(original);
    const auto before = bytesOf(sentinel());
    for (const std::size_t at : countOffsets(original)) {
        // Two counts are negative and two ask for far more than the record holds. 0x10000000
        // entries of 8 bytes make 2^31 bytes, which a signed 32-bit size cannot hold, so a length
        // check done in that width would wrap.
        for (const std::int32_t bad : {-1, INT32_MIN, 0x7fffffff, 0x10000000}) {
            auto damaged = bytes;
            // Strings of odd length can put a count at an unaligned offset, so it is overwritten
            // with memcpy and not through an int pointer.
            std::memcpy(damaged.data() + at, &bad, 4);
            FitResults r = sentinel();
            xcore::MemCursor cursor;
            EXPECT_FALSE(load(damaged, r, &cursor)) << "offset " << at << " count " << bad;
            EXPECT_TRUE(cursor.failed);
            EXPECT_EQ(bytesOf(r), before);
        }
    }
}

// The degrees of freedom plus the fitted parameters are the points the fit counted:
// a record whose sum no 32-bit count holds, or that leaves fewer than none, is damage.
TEST(FitResultsRecord, DataPointCountsNoFitCanMakeAreRefused)
{
    const FitResults original = populatedResults();
    const std::int32_t fitted = original.fittedParameterCount();
    const auto listed = static_cast<std::int32_t>(original.parameters.size());
    // With nothing fitted, 0x7fffffff - fitted would equal 0x7fffffff, and two of the rows below
    // would contradict each other.
    ASSERT_GE(fitted, 1);
    struct Case {
        std::int32_t dof;
        bool read;
    };
    // The upper limit goes by the fitted parameters: dof + fitted may reach 0x7fffffff but not
    // 2^31. The lower limit goes by the listed ones: with six listed, -6 reads and -7 is refused.
    const Case cases[] = {
        {40, true},
        {0x7fffffff - fitted, true},
        {0x7fffffff, false},
        {0x7fffffff - fitted + 1, false},
        {-listed, true},
        {-listed - 1, false},
        {INT32_MIN, false},
    };
    for (const Case& c : cases) {
        FitResults damaged = original;
        damaged.dof = c.dof;
        FitResults r = sentinel();
        xcore::MemCursor cursor;
        EXPECT_EQ(load(bytesOf(damaged), r, &cursor), c.read) << c.dof;
        if (c.read) {
            EXPECT_EQ(r.dof, c.dof);
            EXPECT_LE(r.dataPointCount(), 0x7fffffff);
        } else {
            EXPECT_TRUE(cursor.failed) << c.dof;
            EXPECT_EQ(bytesOf(r), bytesOf(sentinel())) << c.dof;
        }
    }
}

}  // namespace
}  // namespace fitting
