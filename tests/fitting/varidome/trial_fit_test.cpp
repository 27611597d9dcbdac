/*
 * Runs classifyTrialSolve over a table of stop codes, iteration counts, messages and the
 * unsupported flag, and checks the status and return value that come out.
 */
#include <gtest/gtest.h>

#include "fitting/varidome/trial_fit.h"

namespace fitting {
namespace {

TEST(VaridomeTrialClassification, StopCodesMarksAndIterations)
{
    struct Case {
        int stop;
        int iterations;
        const char* message;
        bool unsupported;
        int status;
        int returnValue;
    };
    // In these rows status 7 returns 16 whatever the iteration count, and status 6 returns -1. The
    // other statuses return the iterations, except that the overflow mark turns the 3 iterations
    // of an unsupported trial into 16.
    const Case cases[] = {
        {0, 5, "", false, 7, 16},   {4, 5, "", false, 7, 16},   {7, 5, "", false, 7, 16},
        {5, 5, "", false, 1, 5},    {6, 5, "", false, 1, 5},    {1, 5, "", false, 3, 5},
        {2, 5, "", false, 4, 5},    {3, 5, "", false, 2, 5},    {8, 5, "", false, 6, -1},
        // Exactly 16 iterations is not an overflow: the stop code decides.
        {3, 16, "", false, 2, 16},  {5, 16, "", false, 1, 16},
        // The overflow mark fails the trial unless it was aborted or unsupported.
        {5, 3, "callback-overflow", false, 7, 16}, {8, 3, "callback-overflow", false, 6, -1},
        {5, 3, "callback-overflow", true, 9, 16},
        {5, 3, "", true, 9, 3},
    };
    for (const Case& c : cases) {
        SolveReport report;
        // The table holds plain integers, so it also pins the numeric values of SolveStop.
        report.stop = static_cast<SolveStop>(c.stop);
        report.iterations = c.iterations;
        report.message = c.message;
        const TrialClassification got = classifyTrialSolve(report, c.unsupported);
        EXPECT_EQ(got.status, c.status) << "stop " << c.stop << " " << c.message;
        EXPECT_EQ(got.fitReturnValue, c.returnValue) << "stop " << c.stop << " " << c.message;
    }
}

}  // namespace
}  // namespace fitting
