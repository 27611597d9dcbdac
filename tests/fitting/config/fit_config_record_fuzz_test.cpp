// Damaged fit-configuration records: whatever the bytes, reading ends without a
// throw or a crash, sizes nothing beyond what the bytes could hold, and either
// reads the record or leaves the receiver as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "fitting/config/fit_config.h"
#include "support/log_capture.h"

namespace fitting {
namespace {

std::vector<char> seedRecord()
{
    FitConfig c;
    c.fixedParameters = {{"k+1", 1.0}, {"A_e3_m0", 2.0}};
    c.parameterBounds = {{"k-1", {0.0, 5.0}}, {"kq", {1.0, 2.0}}};
    c.experiments.resize(3);
    std::vector<char> bytes;
    xcore::MemSink sink(bytes);
    c.saveBinary(sink);
    return bytes;
}

TEST(FitConfigRecordFuzz, CorruptedRecordsNeverCrashOrGrowBeyondTheirBytes) {
    const std::vector<char> seed = seedRecord();
    std::mt19937 rng(20260316);
    std::uniform_int_distribution<int> byte(0, 255);
    testsupport::LogCapture quiet;
    for (int round = 0; round < 3000; ++round) {
        std::vector<char> bytes = seed;
        const int edits = 1 + round % 8;
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = rng() % bytes.size();
            switch (rng() % 4) {
                case 0: bytes[at] = static_cast<char>(byte(rng)); break;
                case 1: bytes[at] = static_cast<char>(0xFF); break;
                case 2: bytes[at] = static_cast<char>(0x7F); break;
                default: bytes.resize(at); break;
            }
            if (bytes.empty()) break;
        }
        FitConfig receiver;
        receiver.refit = 3;
        receiver.maxIterations = 17;
        const FitConfig before = receiver;
        xcore::MemCursor cursor(bytes);
        bool ok = false;
        ASSERT_NO_THROW(ok = receiver.loadBinary(cursor, static_cast<int>(round % 2)));
        EXPECT_EQ(ok, !cursor.failed);
        EXPECT_EQ(receiver.refit, 3);
        if (!ok) {
            ASSERT_EQ(receiver, before);
        } else {
            // Every entry came from bytes actually present.
            const std::size_t entries =
                receiver.fixedParameters.size() + receiver.parameterBounds.size() + receiver.experiments.size();
            EXPECT_LE(entries * 12, bytes.size());
        }
    }
}

}  // namespace
}  // namespace fitting
