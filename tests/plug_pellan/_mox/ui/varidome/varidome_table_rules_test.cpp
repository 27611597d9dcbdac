// The boundary table's rules without a window: status texts, bound texts,
// the export multiple from the threshold editor, the plain-text table, the
// one-rebuild-per-frame gate and the ranges dialog's rows.

#include "plug_pellan/_mox/ui/varidome/varidome_table_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "fitting/results/result_texts.h"
#include "plug_pellan/_mox/ui/support/varidome_fixture.h"
#include "plug_pellan/_mox/ui/varidome/varidome_colors.h"

namespace {

// The run time is appended only to the two finished kinds and only when it is above 0. A partial
// run keeps its plain text even at 3725 s, and kind 0 yields an empty string.
TEST(VaridomeTableRules, StatusTextsByKindAndRunTime)
{
    struct Case {
        int kind;
        double seconds;
        const char* text;
    };
    // 3725 s is 3600 + 2 * 60 + 5, hence 1h2m5s; at 65 s the hour part is left out instead of
    // being printed as 0h.
    const Case cases[] = {
        {1, 3725.0, "(Varidome is complete.  Time: 1h2m5s)"},
        {1, 0.0, "(Varidome is complete.)"},
        {2, 65.0, "(1D Varidome is complete.  Time: 1m5s)"},
        {2, 0.0, "(1D Varidome is complete.)"},
        {3, 3725.0, "(2D Varidome is partially complete.)"},
        {0, 3725.0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(varidomeStatusText(c.kind, c.seconds), c.text) << c.kind << " " << c.seconds;
}

// The leading pair sums both kinds of work: 3 of 3 boundaries and 2 of 3 grids make 5 of 6. Unlike
// the finished status, the time is printed even when it comes to 0s, as for 0.2 s.
TEST(VaridomeTableRules, ProgressCountsBoundariesAndGridsWithTheTimeRun)
{
    struct Case {
        int boundariesDone, boundaries, gridsDone, grids;
        double seconds;
        const char* text;
    };
    const Case cases[] = {
        {0, 2, 0, 1, 0.2, "Computing: 0 of 3 done (boundaries 0 of 2, grids 0 of 1).  Time: 0s"},
        {2, 2, 0, 1, 23.0, "Computing: 2 of 3 done (boundaries 2 of 2, grids 0 of 1).  Time: 23s"},
        {3, 3, 2, 3, 3725.0, "Computing: 5 of 6 done (boundaries 3 of 3, grids 2 of 3).  Time: 1h2m5s"},
        // A 1D run names only its boundaries.
        {1, 2, 0, 0, 65.0, "Computing: 1 of 2 done (boundaries 1 of 2).  Time: 1m5s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(varidomeProgressText(c.boundariesDone, c.boundaries, c.gridsDone, c.grids, c.seconds), c.text);
}

// The count adds up every place that holds a refined fit, and a count of 0 gives an empty text, so
// an unrefined run shows no message.
TEST(VaridomeTableRules, RefinedFitsAreCountedOverBoundariesGridsAndBaseline)
{
    fitting::VaridomeResults r = moxtest::twoRateVaridomeResults();
    EXPECT_EQ(varidomeRefinedText(varidomeRefinedFitCount(r)), "");
    // One boundary trial, one grid cell, one detail fit for each of the grid's two parameters and
    // the baseline make 1 + 1 + 2 + 1 = 5. A place left out of the count would show up as a
    // smaller number.
    r.boundaries.at("k+1").trials[0].fastRefined = true;
    r.grids[0].cells[3].fastRefined = true;
    fitting::TrialFitResult detail = moxtest::varidomeTrial(2.0, 1.0);
    detail.fastRefined = true;
    r.grids[0].param1Detail.push_back(detail);
    r.grids[0].param2Detail.push_back(detail);
    r.baselineFastRefined = true;
    EXPECT_EQ(varidomeRefinedText(varidomeRefinedFitCount(r)), "Fast: 5 fits refined with Modern (accuracy check)");
}

TEST(VaridomeTableRules, BoundsAtTheSearchLimitAreMarkedAndTheTableNamesItsThreshold)
{
    // The mark follows the flag, not the size of the number, and a unit goes between the value and
    // the mark.
    EXPECT_EQ(varidomeBoundCellText(534.0, 53.4, true), "534 (search limit)");
    EXPECT_EQ(varidomeBoundCellText(0.0534, 53.4, false), "0.0534");
    EXPECT_EQ(varidomeBoundCellText(534.0, 53.4, true, "1/s"), "534 1/s (search limit)");
    // The threshold in the words of the data file, not the run's chi2 limit.
    EXPECT_EQ(boundaryBoundsTitle(1.2),
              "Bounds at minChi2/Chi2 threshold: 0.8333 (range of each parameter over the fits of every search)");
    // The title has to contain the very text that the results code writes for this threshold, here
    // 1 / 1.2 = 0.8333, so a change of format in one place alone fails here.
    EXPECT_NE(boundaryBoundsTitle(1.2).find(fitting::varidomeThresholdText(1.2)), std::string::npos);
}

TEST(VaridomeTableRules, OnlyComputedResultsGoStaleAndOnlyOnce)
{
    fitting::VaridomeResults none;
    EXPECT_FALSE(varidomeGoesStale(none)) << "nothing computed yet";
    fitting::VaridomeResults r = moxtest::twoRateVaridomeResults();
    EXPECT_TRUE(varidomeGoesStale(r));
    // Boundaries and grids count separately: either one left is enough for the results to go
    // stale.
    r.boundaries.clear();
    EXPECT_TRUE(varidomeGoesStale(r)) << "the grids still stand";
    // Starts again from full results, so that only the flag can be the reason for the refusal.
    r = moxtest::twoRateVaridomeResults();
    r.reservedFlag = true;
    EXPECT_FALSE(varidomeGoesStale(r)) << "already marked";
}

TEST(VaridomeTableRules, ExportMultipleFollowsTheEditorOnlyOnARealChange)
{
    // 0.95 against 1/0.95 is no change.
    EXPECT_FALSE(exportMultipleForFraction(0.95, 1.0 / 0.95));
    // The stored value is a multiple while the editor gives a fraction. 0.9505 is 0.0005 away from
    // the stored 0.95 and still counts as unchanged; 0.9 does not, and comes back as 1 / 0.9 =
    // 1.111.
    EXPECT_FALSE(exportMultipleForFraction(0.9505, 1.0 / 0.95));
    const std::optional<double> changed = exportMultipleForFraction(0.9, 1.0 / 0.95);
    // Stops the test on an empty optional, because dereferencing one is undefined.
    ASSERT_TRUE(changed);
    EXPECT_NEAR(*changed, 1.0 / 0.9, 1e-12);
    // A message without a usable fraction would make every trial fall outside.
    EXPECT_FALSE(exportMultipleForFraction(0.0, 1.2));
    EXPECT_FALSE(exportMultipleForFraction(-0.5, 1.2));
    // NaN compares false with everything, so a plain test for zero or less would let it through.
    EXPECT_FALSE(exportMultipleForFraction(std::nan(""), 1.2));
}

// The result is the passed limit itself when both it and the results' own threshold are usable,
// and 0 otherwise; 0 stands for having no threshold to name.
TEST(VaridomeTableRules, TitleThresholdNeedsBothLimitsPositiveAndFinite)
{
    fitting::VaridomeResults r = moxtest::twoRateVaridomeResults();
    EXPECT_EQ(boundaryTitleThreshold(r, 0.67), 0.67);
    EXPECT_EQ(boundaryTitleText(0.67), "Varidome Results: plots computed for 0.67 Chi2 Limit.");
    EXPECT_EQ(boundaryTitleThreshold(r, 0.0), 0.0);
    EXPECT_EQ(boundaryTitleThreshold(r, INFINITY), 0.0);
    r.chi2Threshold = 0.0;
    EXPECT_EQ(boundaryTitleThreshold(r, 0.67), 0.0);
}

// One parameter with trials from 0.00012344 to 456.78 within the boundary,
// one far outside it, and one without trials.
fitting::VaridomeResults wideBoundResults()
{
    fitting::VaridomeResults r;
    // Three names but a boundary for the first only, so the table has to cope with parameters that
    // have no entry in the map.
    r.paramNames = {"k+1", "k-1", "k+2"};
    fitting::BoundaryResults b;
    b.name = "k+1";
    // Only the first element spells out std::pair: the list's element type is deduced from it and
    // the other braces convert to that type. Without it the loop does not compile.
    for (const auto& [value, chi2] : {std::pair{0.00012344, 1.1}, {2.0, 1.0}, {456.78, 1.15}, {1.2e6, 50.0}}) {
        fitting::TrialFitResult t;
        t.params = {{"k+1", value}};
        t.chi2 = chi2;
        t.valid = true;
        b.trials.push_back(t);
    }
    r.boundaries = {{"k+1", b}};
    r.elapsedSeconds = 90.0;
    return r;
}

// The whole text is compared, so tabs, blank lines and digits are all fixed. Bounds carry four
// significant digits (0.00012344 becomes 0.0001234), 90 s is also given as 1.5 minutes, and k-1
// and k+2, which have no trials, get no row.
TEST(VaridomeTableRules, PlainTextTableLinesAndRows)
{
    fitting::VaridomeResults r = wideBoundResults();
    r.minChi2 = 0.0;
    BoundaryTableTextInput input;
    input.description = "Fitter      : GSL.\n";
    input.exportMultiple = 1.2;
    // The results' minimum is 0: the last fit's chi2 stands in.
    input.bestChi2 = varidomeBestChi2(r, 12.5);
    input.paramCount = 3;
    EXPECT_EQ(varidomeBoundaryTableText(r, input),
              "Fitter      : GSL.\n\n"
              "Varidome Time  : 90.00 seconds (1.5 minutes)\n"
              "Chi2 Boundary  : 1.200\n"
              "bestFit.chi2   : 12.500\n"
              "\nPARAM-BOUNDARIES\n"
              "k+1-MIN\t0.0001234\t0\n"
              "k+1-MAX\t456.8\t0\n");

    // A wider boundary takes in the far trial; no parameters end the text at the section name.
    input.exportMultiple = 60.0;
    EXPECT_NE(varidomeBoundaryTableText(r, input).find("k+1-MAX\t1.2e+06\t0\n"), std::string::npos);
    input.paramCount = 0;
    const std::string empty = varidomeBoundaryTableText(r, input);
    // 18 is the length of the section line with its two line breaks. A shorter text would wrap the
    // unsigned subtraction and make substr throw.
    EXPECT_EQ(empty.substr(empty.size() - 18), "\nPARAM-BOUNDARIES\n");
}

TEST(VaridomeTableRules, TableNamesComeFromTheFirstSourceThatGivesAny)
{
    xcore::document::ProjectDocument doc;
    moxtest::loadTwoRateVaridomeProject(doc);
    // A copy, so the entries added below stay out of the document's own last fit.
    fitting::FitResults fit = doc.results.lastFit;
    fitting::FitResults::ParameterResult concentration;
    concentration.name = "A0";
    concentration.wasFit = true;
    concentration.kind = kinetics::ParameterKind::InitialConcentration;
    fit.parameters.push_back(concentration);
    // A repeated entry must not give a second row, and the fitted concentration above must give
    // none.
    fit.parameters.push_back(fit.parameters[0]);
    EXPECT_EQ(boundaryTableParamNames(&fit, doc.model, doc.varidomeResults), (std::vector<std::string>{"k+1", "k-1"}));

    // Without a last fit the results' names are the last resort when the model fits nothing.
    for (auto& p : doc.model.parameters) p.fit = false;
    // Cut down to one name so that the answer can be told apart from the two names the fit gave.
    doc.varidomeResults.paramNames = {"k-1"};
    EXPECT_EQ(boundaryTableParamNames(nullptr, doc.model, doc.varidomeResults), (std::vector<std::string>{"k-1"}));
}

// The argument is the frame number. The first request in a frame builds, the second asks for one
// later rebuild, and further ones rely on that rebuild; a new number starts the sequence again.
TEST(VaridomeTableRules, OneRebuildPerFrameAndOneDeferredForTheRest)
{
    OncePerFrameGate gate;
    EXPECT_EQ(gate.request(7), OncePerFrameGate::Build);
    EXPECT_EQ(gate.request(7), OncePerFrameGate::Defer);
    EXPECT_EQ(gate.request(7), OncePerFrameGate::Covered);
    EXPECT_EQ(gate.request(7), OncePerFrameGate::Covered);
    EXPECT_EQ(gate.request(8), OncePerFrameGate::Build);
    EXPECT_EQ(gate.request(8), OncePerFrameGate::Defer);
}

TEST(VaridomeTableRules, RangesRowsOnePerGroupAnyGroupNumberGroupOneExcluded)
{
    xcore::document::ProjectDocument doc;
    moxtest::loadTwoRateVaridomeProject(doc);
    kinetics::System& model = doc.model;
    // Returns the index of the new parameter rather than a pointer, since later insertions may
    // move the vector's elements. The dialog's rows are indices too.
    const auto add = [&](const char* name, kinetics::ParameterKind kind, int group, bool fit) {
        kinetics::ParameterInfo p;
        p.name = name;
        p.kind = kind;
        p.group = group;
        p.fit = fit;
        p.value = 1.0;
        model.parameters.push_back(p);
        return static_cast<int>(model.parameters.size()) - 1;
    };
    using K = kinetics::ParameterKind;
    // The rates are looked up by kind, so the test does not depend on where the fixture puts them.
    std::vector<int> rates;
    for (int i = 0; i < static_cast<int>(model.parameters.size()); ++i)
        if (model.parameters[i].kind == K::RateConstant) rates.push_back(i);
    ASSERT_EQ(rates.size(), 2u);
    // Shared groups are numbered from 100: far past any small fixed table.
    model.parameters[rates[1]].group = 250;
    const int c1 = add("c1", K::ObservableConstant, 0, true);
    const int c2 = add("c2", K::ObservableConstant, 0, true);
    add("linked", K::ObservableConstant, 250, true);
    const int shared1 = add("s1", K::ObservableConstant, 100000, true);
    add("s2", K::ObservableConstant, 100000, true);
    add("fixed", K::ObservableConstant, 1, true);
    add("notFitted", K::ObservableConstant, 0, false);
    add("voltage", K::Voltage, 0, true);
    const int solvent = add("solvent", K::SolventConcentration, 7, true);

    // Group 0 means unshared, so c1 and c2 each get a row. A shared group is represented by its
    // first member: rates[1] stands for "linked" and s1 for s2. Group 1, unfitted parameters and
    // the voltage are left out.
    EXPECT_EQ(rangesDialogParameters(model, true), (std::vector<int>{rates[0], rates[1], c1, c2, shared1, solvent}));
    // With false only rate constants remain, so the observable constants and the solvent drop out.
    EXPECT_EQ(rangesDialogParameters(model, false), (std::vector<int>{rates[0], rates[1]}));

    // Each row adds 21 to a base of 146: 146 + 3 * 21 = 209.
    EXPECT_EQ(rangesDialogHeight(0), 146);
    EXPECT_EQ(rangesDialogHeight(3), 209);
}

// A usable minimum survives when the maximum beside it is replaced: {0.5, 1e13} becomes 0.5 to 20.
TEST(VaridomeTableRules, StoredRangesTakeDefaultsOnlyWhereUnsetOrImplausible)
{
    struct Case {
        fitting::UserParamBounds stored;
        double min;
        double max;
    };
    const Case cases[] = {
        {{0.0, 0.0}, 0.002, 20.0},
        {{0.5, 8.0}, 0.5, 8.0},
        {{-1.0, 1e12}, 0.002, 20.0},
        {{0.5, 1e13}, 0.5, 20.0},
    };
    for (const Case& c : cases) {
        // The defaults are written into the entry in place, so each case works on a copy.
        fitting::UserParamBounds entry = c.stored;
        applyRangeDefaults(entry, 0.002, 20.0);
        EXPECT_EQ(entry.min, c.min);
        EXPECT_EQ(entry.max, c.max);
    }
    // A freshly constructed entry counts as unset and takes the default, but a default of 1e20 is
    // itself capped at 1e14.
    fitting::UserParamBounds huge;
    applyRangeDefaults(huge, 1.0, 1e20);
    EXPECT_EQ(huge.max, 1e14);
}

}  // namespace
