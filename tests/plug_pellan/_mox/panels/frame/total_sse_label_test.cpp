// The total-SSE display label from the normalisation kinds of the observables.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plug_pellan/_mox/panels/frame/total_sse_label.h"

namespace {

using mox::panels::totalSseDisplayLabel;

TEST(TotalSseLabel, NamesOneKindOrCallsSeveralMixed)
{
    struct Case {
        // An entry of -1 names no kind and is skipped, so {3, -1} still counts as one kind. 0 is a
        // kind of its own and reads "None", and 9 lies outside the known kinds. With no kind left,
        // the label ends in the blank after the number.
        std::vector<std::int32_t> kinds;
        const char* label;
    };
    const std::vector<Case> cases = {
        {{1, 1}, "2.5 Sigma"},
        {{1, 2}, "2.5 Mixed Sigma"},
        {{-1, -1}, "2.5 "},
        {{}, "2.5 "},
        {{-1, 6, -1, 6}, "2.5 MaxData"},
        {{0}, "2.5 None"},
        {{3, -1}, "2.5 SigmaAvgExternal"},
        {{9}, "2.5 Invalid"},
        {{4, 5}, "2.5 Mixed Sigma"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(totalSseDisplayLabel(2.5, c.kinds), c.label);
    }
}

TEST(TotalSseLabel, CollectsTheKindsOverEveryExperiment)
{
    kinetics::System model;
    // Experiment 1 has no kinds at first and adds nothing; the two others agree on 2, so the label
    // is not mixed.
    model.experiments.resize(3);
    model.experiments[0].observableSSENormalizeTypes = {2, -1};
    model.experiments[2].observableSSENormalizeTypes = {2};
    EXPECT_EQ(totalSseDisplayLabel(0.125, model), "0.125 SigmaAvg");
    model.experiments[1].observableSSENormalizeTypes = {1};
    EXPECT_EQ(totalSseDisplayLabel(1e-7, model), "1e-07 Mixed Sigma");
    // A whole spectral matrix's SSE is named for what it sums, not by its observables' kinds.
    model.experiments[1].wholeSpectraSSE = 0.5;
    // Experiment 1 now counts as whole spectra and its kind 1 drops out. That leaves 2 alone, so
    // the label goes from mixed back to SigmaAvg.
    EXPECT_EQ(totalSseDisplayLabel(0.625, model), "0.625 SigmaAvg + whole spectra");
    model.experiments[0].wholeSpectraSSE = 0.5;
    model.experiments[2].wholeSpectraSSE = 0.5;
    // With all three experiments summed as whole spectra no kind remains, and the " + " goes too.
    EXPECT_EQ(totalSseDisplayLabel(1.5, model), "1.5 whole spectra");
}

}  // namespace
