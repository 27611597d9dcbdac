/*
 * Checks the text report written from a VaridomeResults. One hand-built record goes through
 * saveTextReport and is compared byte for byte with a stored file; the narrower tests look for
 * single lines in the string from formatTextReport. The fixture and its search limits are shared,
 * so changing a number there changes the expected text in several tests. The last two tests cover
 * saves that must fail and the order in which fitSetSort leaves equal keys.
 */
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

// Gives a trial that counts as computed: status 1 and valid set. A name listed twice keeps its
// last value.
TrialFitResult reportTrial(double chi2, std::vector<std::pair<std::string, double>> params)
{
    TrialFitResult t;
    t.chi2 = chi2;
    t.status = 1;
    t.valid = true;
    for (auto& [k, v] : params) t.params[k] = v;
    return t;
}

// Two rates, k-1 a reverse rate; a 3 x 3 grid with uncomputed cells; one reportTrial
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
    // The tests pass the factor 1.1, so the cutoff is 1.1 x 2.0 = 2.2. The first three trials are
    // within it and give k+1 the range 0.8 to 1.25; the fourth, at 4.0, is outside.
    f.trials = {reportTrial(2.0, {{"k+1", 1.0}, {"k-1", 0.5}}), reportTrial(2.1, {{"k+1", 0.8}, {"k-1", 0.45}}),
                reportTrial(2.05, {{"k+1", 1.25}, {"k-1", 0.55}}), reportTrial(4.0, {{"k+1", 0.5}, {"k-1", 0.3}})};
    BoundaryResults& b = r.boundaries["k-1"];
    b.name = "k-1";
    b.bestFitValue = 0.5;
    // A chi2 of 2.2 lies exactly on the cutoff, so the comparison must include equality for k-1's
    // upper bound to come out as 0.6.
    b.trials = {reportTrial(2.02, {{"k+1", 1.0}, {"k-1", 0.48}}), reportTrial(2.2, {{"k+1", 1.1}, {"k-1", 0.6}}),
                reportTrial(2.5, {{"k+1", 0.9}})};
    GridResults g;
    g.param1 = "k+1";
    g.param2 = "k-1";
    g.gridSteps = 3;
    g.param1Min = 0.5, g.param1Max = 1.5;
    g.param2Min = 0.25, g.param2Max = 0.75;
    // Zero marks a cell to be left uncomputed, which leaves five computed cells. The lowest, 2 at
    // index 4, is the centre of the 3 x 3 grid, where k+1 = 1.0 and k-1 = 0.5 match the best fit.
    const double chi2[9] = {0, 4, 0, 2.5, 2, 3, 0, 8, 0};
    for (double c : chi2) g.cells.push_back(c > 0 ? reportTrial(c, {}) : TrialFitResult{});
    r.grids.push_back(g);
    return r;
}

// Binary mode keeps line endings as they were written. A file that cannot be opened gives an empty
// string, so a missing reference file shows up as a mismatch.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The run searched k-1 from 0.48 (the user's bound) and k+1 between 0.001
// and 10 times its best fit.
SearchLimits fixtureLimits()
{
    SearchLimits limits;
    limits.minFactor = 0.001;
    limits.maxFactor = 10.0;
    // The lower limit 0.48 is above the 0.45 that a trial of the k+1 search holds for k-1, so the
    // reported bound can lie below the range of k-1's own search.
    limits.userBounds["k-1"] = {0.48, 0.9};
    return limits;
}

TEST(VaridomeTextReport, FixtureMatchesTheWorkedFile)
{
    const kinetics::System model = vdtest::twoRateModel(1.0, 0.5);
    const std::string path = ::testing::TempDir() + "varidome_report.txt";
    const SearchLimits limits = fixtureLimits();
    // Asserted, because after a failed save the comparison below would say nothing about the
    // report's content.
    ASSERT_TRUE(saveTextReport(model, fixture(), FitResults{}, path, 1.0, 1.1, true, 1.2, &limits));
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
    // With no boundaries and no grids both table sections stay empty, but the normalized table
    // still prints its heading from the three fitted names, each padded to 13 characters.
    const std::string tail = "1D TABLES\n2D TABLES\n\n\nNORMALIZED FWDRATE TABLES\n"
                             "Normalized fitted params vs k+1\n"
                             "=========================================================================\n"
                             "k+1          k-1          obs          \n\n\n";
    // Without this check a shorter text would make the unsigned subtraction below wrap around.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_NE(text.find("parameter    best-fit     lower        upper        \n\nFits within"), std::string::npos);

    // Linear map: 1 - (t - min) / (max - min) with t = 1.5 * 2.
    r.trialChi2Min = 2.0;
    // With the range 2 to 4, t = 3 lies halfway: 1 - (3 - 2) / (4 - 2) = 0.5. Passing false for
    // the map flag selects this linear form.
    r.trialChi2Max = 4.0;
    EXPECT_NE(formatTextReport(model, r, FitResults{}, 1.0, 1.5, false, 1.2).find("CHI2YELLOW 0.5\n"),
              std::string::npos);
}

TEST(VaridomeTextReport, TitlesSayWhatTheBoundariesAndTheListMeasure)
{
    const kinetics::System model = vdtest::twoRateModel(1.0, 0.5);
    const VaridomeResults r = fixture();
    const SearchLimits limits = fixtureLimits();
    // The titles print the threshold as minChi2/Chi2, so the factor 1.1 appears as 1 / 1.1 =
    // 0.9091.
    const std::string text = formatTextReport(model, r, FitResults{}, 1.0, 1.1, true, 1.2, &limits);
    // Both name the same threshold; the list's k-1 of 0.45 (from the k+1
    // search) is inside the bounds, which take in the fits of every search.
    EXPECT_NE(text.find("\nPARAM-BOUNDARIES at minChi2/Chi2 threshold: 0.9091 (range of each parameter over the fits "
                        "of every search)\n"),
              std::string::npos);
    EXPECT_NE(text.find("\nk-1          0.5          0.45         0.6          \n"), std::string::npos);
    EXPECT_NE(text.find("\nFits within minChi2/Chi2 threshold: 0.9091 (fits of every parameter's search, the others "
                        "free)\n"),
              std::string::npos);
    // The last column is the trial's own ratio: 2.0 / 2.1 = 0.95238.
    EXPECT_NE(text.find("\n0.8          0.45         0.95238      \n"), std::string::npos);

    struct Case {
        const char* what;
        SearchLimits limits;
        const char* note;  // empty: no note line
    };
    // The factors give k+1 the limits 0.8 to 1.2 and k-1 the limits 0.4 to 0.6, while the bounds
    // found are 0.8 to 1.25 and 0.45 to 0.6. Only a bound lying on its limit is marked, so 1.25,
    // which is past 1.2, is not.
    SearchLimits byFactors;
    byFactors.minFactor = 0.8;  // 0.8 x 1 = k+1's lower bound
    byFactors.maxFactor = 1.2;  // 1.2 x 0.5 = k-1's upper bound
    // Here k+1 meets both of its limits, while k-1 meets only the upper one: its lower bound 0.45
    // stays above 0.4.
    SearchLimits bothUser;
    bothUser.userBounds = {{"k+1", {0.8, 1.25}}, {"k-1", {0.4, 0.6}}};
    SearchLimits wide;
    wide.minFactor = 0.001;
    wide.maxFactor = 10.0;
    for (const Case& c : {Case{"factors", byFactors, "k+1 lower, k-1 upper"},
                          Case{"user bounds", bothUser, "k+1 lower, k+1 upper, k-1 upper"},
                          Case{"within the range", wide, ""}, Case{"limits unknown", SearchLimits{}, ""}}) {
        SCOPED_TRACE(c.what);
        const std::string marked = formatTextReport(model, r, FitResults{}, 1.0, 1.1, true, 1.2, &c.limits);
        const std::string prefix = "Bounds at the search limit (the region goes on beyond them): ";
        if (*c.note == '\0') {
            EXPECT_EQ(marked.find(prefix), std::string::npos);
            // Nothing between the table and the list's title.
            EXPECT_NE(marked.find("0.6          \n\nFits within"), std::string::npos);
        } else {
            // The note stands as a paragraph of its own, with one blank line on each side, between
            // the boundary table and the list of fits.
            EXPECT_NE(marked.find("0.6          \n\n" + prefix + c.note + "\n\nFits within"), std::string::npos);
        }
    }
    // Without the run's limits nothing is marked.
    EXPECT_EQ(formatTextReport(model, r, FitResults{}, 1.0, 1.1, true, 1.2).find("search limit"), std::string::npos);
}

TEST(VaridomeTextReport, LongCellsAreNotCut)
{
    const kinetics::System model = vdtest::twoRateModel(1.0, 0.5);
    VaridomeResults r = fixture();
    // The name has 26 characters, twice the column width. It must be printed whole, even though
    // the next heading then follows it without a space.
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
    TrialFitResult a = reportTrial(1, {}), x = reportTrial(1.25, {}), y = reportTrial(0.8, {}), b = reportTrial(1, {});
    // The vector holds pointers, so the comparison below can tell a from b although their keys are
    // equal. A stable sort would give y, a, b, x and fail here.
    std::vector<const TrialFitResult*> v = {&a, &x, &y, &b};
    fitSetSort(v, [](const TrialFitResult& t) { return t.chi2; });
    EXPECT_EQ(v, (std::vector<const TrialFitResult*>{&y, &b, &a, &x}));
}

}  // namespace
}  // namespace fitting
