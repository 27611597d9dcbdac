#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "fake_trials.h"
#include "fitting/varidome/text_report.h"

namespace fitting {
namespace {

TrialFitResult trial(double chi2, std::vector<std::pair<std::string, double>> params)
{
    TrialFitResult t;
    t.chi2 = chi2;
    t.status = 1;
    t.valid = true;
    for (auto& [k, v] : params) t.params[k] = v;
    return t;
}

// Two rates, k-1 a reverse rate; a 3 x 3 grid with uncomputed cells; one trial
// without k-1 (read from the baseline) and two trials with equal sort keys.
VaridomeResults fixture()
{
    VaridomeResults r;
    r.paramNames = {"k+1", "k-1"};
    r.fittedParamNames = {"k+1", "k-1"};
    r.minChi2 = 2.0;
    r.chi2Threshold = 2.1;
    r.trialChi2Min = 2.0;
    r.trialChi2Max = 8.0;
    r.baselineParams = {{"k+1", 1.0, true, 0, -1, 0}, {"k-1", 0.5, true, 0, -1, 0}};
    BoundaryResults& f = r.boundaries["k+1"];
    f.name = "k+1";
    f.bestFitValue = 1.0;
    f.trials = {trial(2.0, {{"k+1", 1.0}, {"k-1", 0.5}}), trial(2.1, {{"k+1", 0.8}, {"k-1", 0.45}}),
                trial(2.05, {{"k+1", 1.25}, {"k-1", 0.55}}), trial(4.0, {{"k+1", 0.5}, {"k-1", 0.3}})};
    BoundaryResults& b = r.boundaries["k-1"];
    b.name = "k-1";
    b.bestFitValue = 0.5;
    b.trials = {trial(2.02, {{"k+1", 1.0}, {"k-1", 0.48}}), trial(2.2, {{"k+1", 1.1}, {"k-1", 0.6}}),
                trial(2.5, {{"k+1", 0.9}})};
    GridResults g;
    g.param1 = "k+1";
    g.param2 = "k-1";
    g.gridSteps = 3;
    g.param1Min = 0.5, g.param1Max = 1.5;
    g.param2Min = 0.25, g.param2Max = 0.75;
    const double chi2[9] = {0, 4, 0, 2.5, 2, 3, 0, 8, 0};
    for (double c : chi2) g.cells.push_back(c > 0 ? trial(c, {}) : TrialFitResult{});
    r.grids.push_back(g);
    return r;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(VaridomeTextReport, FixtureMatchesTheWorkedFile)
{
    const kinetics::System model = vdtest::twoRateModel(1.0, 0.5);
    const std::string path = ::testing::TempDir() + "varidome_report.txt";
    ASSERT_TRUE(saveTextReport(model, fixture(), FitResults{}, path, 1.0, 1.1, true, 1.2));
    EXPECT_EQ(readFile(path), readFile(std::string(PELLAN_TEST_DATA) + "/varidome/text_report_two_rates.txt"));
    std::remove(path.c_str());
}

TEST(VaridomeTextReport, EmptyResultsAndOtherSettings)
{
    const kinetics::System model = vdtest::twoRateModel(1.0, 0.5);
    VaridomeResults r;
    r.fittedParamNames = {"k+1", "k-1", "obs"};
    const std::string text = formatTextReport(model, r, FitResults{}, 1.0, 1.5, true, 1.2);
    // trialChi2Min 0 with the nonlinear map: 1000000, in exponent form.
    EXPECT_NE(text.find("CHI2YELLOW 1e+06\n"), std::string::npos);
    const std::string tail = "1D TABLES\n2D TABLES\n\n\nNORMALIZED FWDRATE TABLES\n"
                             "Normalized fitted params vs k+1\n"
                             "=========================================================================\n"
                             "k+1          k-1          obs          \n\n\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_NE(text.find("parameter    best-fit     lower        upper        \n\nFits within"), std::string::npos);

    // Linear map: 1 - (t - min) / (max - min) with t = 1.5 * 2.
    r.trialChi2Min = 2.0;
    r.trialChi2Max = 4.0;
    EXPECT_NE(formatTextReport(model, r, FitResults{}, 1.0, 1.5, false, 1.2).find("CHI2YELLOW 0.5\n"),
              std::string::npos);
}

TEST(VaridomeTextReport, LongCellsAreNotCut)
{
    const kinetics::System model = vdtest::twoRateModel(1.0, 0.5);
    VaridomeResults r = fixture();
    r.fittedParamNames = {"a_very_long_parameter_name"};
    const std::string text = formatTextReport(model, r, FitResults{}, 1.0, 1.1, true, 1.2);
    EXPECT_NE(text.find("a_very_long_parameter_nameminChi2/Chi2 \n"), std::string::npos);
}

TEST(VaridomeTextReport, UnwritablePathFails)
{
    const kinetics::System model = vdtest::twoRateModel(1.0, 0.5);
    EXPECT_FALSE(saveTextReport(model, fixture(), FitResults{}, "/nonexistent-dir/report.txt", 1, 1.1, true, 1.2));
    // A full device fails the write or the close instead of reporting success.
    if (access("/dev/full", W_OK) == 0) {
        EXPECT_FALSE(saveTextReport(model, fixture(), FitResults{}, "/dev/full", 1, 1.1, true, 1.2));
    }
}

TEST(VaridomeTextReport, QuicksortLeavesTiesWhereItsStepsPutThem)
{
    // Keys 1 (a), 1.25, 0.8, 1 (b): the partition swaps b forward past a.
    TrialFitResult a = trial(1, {}), x = trial(1.25, {}), y = trial(0.8, {}), b = trial(1, {});
    std::vector<const TrialFitResult*> v = {&a, &x, &y, &b};
    fitSetSort(v, [](const TrialFitResult& t) { return t.chi2; });
    EXPECT_EQ(v, (std::vector<const TrialFitResult*>{&y, &b, &a, &x}));
}

}  // namespace
}  // namespace fitting
