// Batch fit file names and the exact lines of the results file.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <utility>

#include "plug_pellan/_mox/model/batch_fit_files.h"

namespace {

// An accepted name is exactly four digits, a dot, two digits, a dot and a non-empty rest, which
// may itself contain dots. The digits are read as decimal numbers, so "0007.02.dat" gives trial 7
// and experiment 2, and zeros are valid numbers rather than a sign of failure. Every other form
// must give nullopt.
TEST(BatchFitFiles, TrialAndExperimentFromTheName)
{
    using Parsed = std::optional<std::pair<int, int>>;
    struct Case {
        const char* name;
        Parsed expected;
    };
    const Case cases[] = {
        {"0007.02.dat", std::pair{7, 2}},
        {"0001.01.x", std::pair{1, 1}},
        {"9999.99.a.b.c", std::pair{9999, 99}},
        {"0000.00.x", std::pair{0, 0}},
        // The rest must hold at least one character.
        {"0001.01.", std::nullopt},
        {"001.01.x", std::nullopt},
        {"00001.01.x", std::nullopt},
        {"0001.1.x", std::nullopt},
        {"0001-01.x", std::nullopt},
        {"0001.01-x", std::nullopt},
        {"a001.01.x", std::nullopt},
        {" 0001.01.x", std::nullopt},
        // A name, not a path.
        {"dir/0001.01.x", std::nullopt},
        {"0001.01.x\ny", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mox::parseBatchFileName(c.name), c.expected);
    }
}

// Builds a fit of three parameters in which k1 and c are marked as fitted and k2 is not. The
// expected texts below therefore have no k2 column, which shows that unfitted parameters are
// skipped without disturbing the order of the rest.
fitting::FitResults results(double chi2, int dof, bool scaledBySigma)
{
    fitting::FitResults r;
    r.chi2 = chi2;
    r.dof = dof;
    r.errorsScaledBySigma = scaledBySigma;
    r.parameters.resize(3);
    r.parameters[0].name = "k1";
    r.parameters[0].value = 2.0;
    r.parameters[0].error = 0.1;
    r.parameters[0].wasFit = true;
    r.parameters[1].name = "k2";
    r.parameters[1].value = 5.0;
    r.parameters[1].error = 1.0;
    r.parameters[2].name = "c";
    r.parameters[2].value = 1e-7;
    r.parameters[2].error = 3e-9;
    r.parameters[2].wasFit = true;
    return r;
}

TEST(BatchFitFiles, HeaderNamesTheFittedParametersInOrder)
{
    // Each fitted parameter adds two cells, its name and "err". Every cell is followed by a tab,
    // the last one included, so the line ends in a tab and a newline.
    EXPECT_EQ(mox::batchResultsHeader(results(8.0, 2, false)), "trial\tchi2\tchi2fit\tk1\terr\tc\terr\t\n");
    // Without parameters the three fixed columns remain.
    EXPECT_EQ(mox::batchResultsHeader(fitting::FitResults{}), "trial\tchi2\tchi2fit\t\n");
}

// An error is multiplied by sqrt(chi2 / dof) only if that exceeds 1 and the fit has not scaled it
// already. A discarded fit keeps its trial and both chi2 cells, while each value and error becomes
// N/A, so its seven cells still line up with the header.
TEST(BatchFitFiles, LinesScaleErrorsWhenAcceptedAndHoldNAWhenDiscarded)
{
    struct Case {
        const char* what;
        // Padded with zeros to at least four digits; longer numbers are written whole.
        int trial;
        double chi2;
        int dof;
        bool scaledBySigma;
        bool accepted;
        const char* expected;
    };
    const Case cases[] = {
        // sqrt(8 / 2) = 2 doubles the errors.
        {"scaled", 3, 8.0, 2, false, true, "0003\t0.5\t8\t2\t0.2\t1e-07\t6e-09\t\n"},
        // chi2 / dof below 1: never shrunk.
        {"below one", 12, 1.0, 4, false, true, "0012\t0.5\t1\t2\t0.1\t1e-07\t3e-09\t\n"},
        // Errors the fit scaled already are not scaled twice.
        {"already scaled", 1, 8.0, 2, true, true, "0001\t0.5\t8\t2\t0.1\t1e-07\t3e-09\t\n"},
        // 0 / 0: no scale at all.
        {"exact fit without degrees of freedom", 1, 0.0, 0, false, true, "0001\t0.5\t0\t2\t0.1\t1e-07\t3e-09\t\n"},
        {"discarded", 3, 8.0, 2, false, false, "0003\t0.5\t8\tN/A\tN/A\tN/A\tN/A\t\n"},
        {"five digits", 12345, 8.0, 2, false, false, "12345\t0.5\t8\tN/A\tN/A\tN/A\tN/A\t\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The 0.5 lands in the chi2 column, and the chi2 inside the results lands under chi2fit.
        EXPECT_EQ(mox::batchResultsLine(c.trial, 0.5, results(c.chi2, c.dof, c.scaledBySigma), c.accepted),
                  c.expected);
    }
    // A constant the data do not determine has no error to scale, and never 0.
    fitting::FitResults undetermined = results(8.0, 2, false);
    // Only c loses its error: k1 is still doubled from 0.1 to 0.2 on the same line.
    undetermined.parameters[2].error = std::nan("");
    EXPECT_EQ(mox::batchResultsLine(3, 0.5, undetermined, true), "0003\t0.5\t8\t2\t0.2\t1e-07\tNaN\t\n");
}

}  // namespace
