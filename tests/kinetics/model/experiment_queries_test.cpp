/*
 * Checks the free functions that query or edit an Experiment: step time windows, observables and
 * their trace references, titration and weighting profiles, and summary values. Two builders
 * supply most of the experiments, giving steps and references numbers that encode their position,
 * so an expected value shows which element was touched. The functions take the experiment as an
 * argument and leave results in it or in output parameters, so tests call one and then inspect the
 * fields. Titration tests also go through real files in a temporary folder, because the loader
 * takes a path.
 */
#include "kinetics/model/experiment_queries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <locale>
#include <string>
#include <vector>

#include <unistd.h>

#include "kinetics/fixtures/composite_fixture.h"

namespace {

namespace fs = std::filesystem;
using kinetics::Experiment;
using kinetics::MixstepDataRef;
using kinetics::testing::rowValues;

// Step i gets dilution 1 + i, so durations {2, 3, 5} carry dilutions 1, 2, 3 and a returned
// dilution identifies the step it came from.
Experiment withDurations(const std::vector<double>& durations) {
    Experiment e;
    for (std::size_t i = 0; i < durations.size(); ++i) {
        kinetics::Mixstep step;
        step.index = static_cast<int>(i);
        step.duration = durations[i];
        step.dilution = 1.0 + static_cast<double>(i);
        e.mixsteps.push_back(step);
    }
    return e;
}

// ---- Mixing-step windows ----

TEST(MixstepWindows, StartEndDilutionAndDurations) {
    const Experiment e = withDurations({2, 3, 5});
    // No expected result is -1, so an output the function forgets to write fails the comparison.
    double start = -1, end = -1, dilution = -1;
    // A step starts where the durations before it end: step 1 runs from 2 to 2 + 3 = 5.
    kinetics::mixstepInfo(e, 1, start, end, dilution);
    EXPECT_EQ(start, 2.0);
    EXPECT_EQ(end, 5.0);
    EXPECT_EQ(dilution, 2.0);
    kinetics::mixstepInfo(e, 0, start, end, dilution);
    EXPECT_EQ(start, 0.0);
    EXPECT_EQ(end, 2.0);

    // Index -1 asks for the whole experiment, 2 + 3 + 5 = 10. Other indexes outside the steps,
    // including -2, give 0.
    EXPECT_EQ(kinetics::simulationDuration(e, -1), 10.0);
    EXPECT_EQ(kinetics::simulationDuration(e, 2), 5.0);
    EXPECT_EQ(kinetics::simulationDuration(e, 3), 0.0);
    EXPECT_EQ(kinetics::simulationDuration(e, -2), 0.0);
    EXPECT_EQ(kinetics::simulationDuration(Experiment{}, -1), 0.0);
    EXPECT_EQ(kinetics::simulationDuration(Experiment{}, 0), 0.0);
}

TEST(MixstepWindows, IndexPastTheEndReadsNothingOutside) {
    const Experiment e = withDurations({2, 3});
    double start = -1, end = -1, dilution = -1;
    // Past the last step the window collapses to the total time, 2 + 3 = 5, at both ends. The
    // dilution is 1 and not the last step's 2.
    kinetics::mixstepInfo(e, 7, start, end, dilution);
    EXPECT_EQ(start, 5.0);
    EXPECT_EQ(end, 5.0);
    EXPECT_EQ(dilution, 1.0);
}

TEST(MixstepWindows, EquilibriumBlocks) {
    struct Case {
        std::vector<double> durations;
        int seriesMixstep;
        std::optional<double> eqEnd;
        int step;
        double start;
        double end;
    };
    // From the series step on, each block starts where the previous one ended, plus a gap of 1e-10
    // per boundary. In the last row, step 2 starts after 2 + 3 = 5 and is 10 wide, the eqEnd
    // value, although its own duration is 5. Without eqEnd the rows expect a width of 1, matching
    // the durations.
    const std::vector<Case> cases = {
        {{1, 1, 1}, 1, std::nullopt, 0, 0.0, 1.0},
        {{1, 1, 1}, 1, std::nullopt, 1, 1.0 + 1e-10, 2.0 + 1e-10},
        {{1, 1, 1}, 1, std::nullopt, 2, 2.0 + 2e-10, 3.0 + 2e-10},
        // Blocks of width eqEnd from the first step on; no offset when the series step is 0.
        {{4, 4}, 0, 0.5, 0, 0.0, 0.5},
        {{4, 4}, 0, 0.5, 1, 0.5 + 1e-10, 1.0 + 1e-10},
        // Steps before the series step keep their ordinary window.
        {{2, 3, 5}, 2, 10.0, 1, 2.0, 5.0},
        {{2, 3, 5}, 2, 10.0, 2, 5.0 + 1e-10, 15.0 + 1e-10},
    };
    for (const Case& c : cases) {
        Experiment e = withDurations(c.durations);
        e.seriesMixstep = c.seriesMixstep;
        e.metadata.isEquilibrium = true;
        e.metadata.eqEnd = c.eqEnd;
        double start = -1, end = -1;
        kinetics::eqMixstepInfo(e, c.step, start, end);
        SCOPED_TRACE(testing::Message() << "series step " << c.seriesMixstep << ", step " << c.step);
        // The tolerance is four units in the last place, far below 1e-10 at these magnitudes, so a
        // missing gap still fails.
        EXPECT_DOUBLE_EQ(start, c.start);
        EXPECT_DOUBLE_EQ(end, c.end);
    }
}

// ---- Observables ----

Experiment fourObservables() {
    Experiment e = withDurations({1, 1});
    // Positions 1 and 3 are the ones the tests expect to count as transformed, with the plain
    // observable E between them.
    e.observables = {"A", "svd_1 * B", "E", "svd_2 * F"};
    for (kinetics::Mixstep& step : e.mixsteps) {
        // The trace id is 10 * step + position, so step 1, position 2 holds 12 and a surviving
        // reference reveals where it started.
        for (int j = 0; j < 4; ++j) step.dataRefs.push_back(MixstepDataRef{10 * step.index + j, 0.5, 2.0, 1.0});
    }
    return e;
}

TEST(Observables, CountAddsExtraOnlyOnLegacyEquilibrium) {
    Experiment e = fourObservables();
    // The extra 3 is ignored until the legacy flag is set; then the count is 4 + 3 = 7.
    EXPECT_EQ(kinetics::observablesCount(e, 3), 4);
    e.legacyEquilibrium = true;
    EXPECT_EQ(kinetics::observablesCount(e, 3), 7);
}

TEST(Observables, TransformedCountAndClear) {
    Experiment e = fourObservables();
    // -7 differs from the -1 that is written when nothing is transformed, so an untouched output
    // can be told from that answer.
    int first = -7, last = -7;
    EXPECT_EQ(kinetics::observablesTransformedCount(e, &first, &last), 2);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 3);
    // Both output pointers are optional; the count is the same without them.
    EXPECT_EQ(kinetics::observablesTransformedCount(e, nullptr, nullptr), 2);

    e.mixsteps[1].dataRefs.resize(2);  // a step with fewer references than observables
    e.metadata.plotTransformedObservablesState = 2;
    kinetics::clearTransformedObservables(e);
    EXPECT_EQ(e.observables, (std::vector<std::string>{"A", "E"}));
    ASSERT_EQ(e.mixsteps[0].dataRefs.size(), 2u);
    EXPECT_EQ(e.mixsteps[0].dataRefs[0].traceId, 0);
    EXPECT_EQ(e.mixsteps[0].dataRefs[1].traceId, 2);
    // Step 1 was cut to ids 10 and 11. Position 1 is removed, and position 3 has no reference here
    // to remove, which leaves only 10.
    ASSERT_EQ(e.mixsteps[1].dataRefs.size(), 1u);
    EXPECT_EQ(e.mixsteps[1].dataRefs[0].traceId, 10);
    // Comparing with an optional holding false also requires the flag to be set; an empty optional
    // would fail.
    EXPECT_EQ(e.metadata.hasTransformedObservables, std::optional<bool>(false));
    EXPECT_EQ(e.metadata.spectraSVD, std::optional<bool>(false));
    EXPECT_EQ(e.metadata.amplitudesSVD, std::optional<bool>(false));
    EXPECT_EQ(e.metadata.plotTransformedObservablesState, std::optional<int>(0));

    first = last = -7;
    EXPECT_EQ(kinetics::observablesTransformedCount(e, &first, &last), 0);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(last, -1);
}

TEST(Observables, ClearKeepsOtherPlotStates) {
    Experiment e = fourObservables();
    // Clearing turns state 2 into 0, as the previous test shows, but leaves 3 alone and does not
    // fill in an unset state.
    e.metadata.plotTransformedObservablesState = 3;
    kinetics::clearTransformedObservables(e);
    EXPECT_EQ(e.metadata.plotTransformedObservablesState, std::optional<int>(3));
    Experiment unset = fourObservables();
    kinetics::clearTransformedObservables(unset);
    EXPECT_FALSE(unset.metadata.plotTransformedObservablesState.has_value());
}

TEST(Observables, Plotted) {
    struct Case {
        std::optional<bool> hasTransformed;
        std::optional<int> state;
        std::vector<bool> plotted;  // observables 0..3
    };
    // Without the transformed flag everything is plotted, whatever the state. With it, state 0 or
    // unset shows only what lies before the first transformed observable, state 1 shows the run
    // from first to last, and state 2 shows all. Observable 2 is not transformed itself, but it
    // follows the run because it sits between 1 and 3.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, {true, true, true, true}},
        {false, 1, {true, true, true, true}},
        {true, 0, {true, false, false, false}},
        {true, std::nullopt, {true, false, false, false}},
        {true, 1, {false, true, true, true}},
        {true, 2, {true, true, true, true}},
    };
    for (const Case& c : cases) {
        Experiment e = fourObservables();
        e.metadata.hasTransformedObservables = c.hasTransformed;
        e.metadata.plotTransformedObservablesState = c.state;
        for (int o = 0; o < 4; ++o) {
            SCOPED_TRACE(testing::Message() << "state " << c.state.value_or(-1) << ", observable " << o);
            EXPECT_EQ(kinetics::observablePlotted(e, o), c.plotted[static_cast<std::size_t>(o)]);
        }
    }

    // An explicit "not plotted" wins over everything; an explicit "plotted" does not.
    Experiment e = fourObservables();
    // Observable 0 would be visible in state 0, so only its explicit false can hide it. Observable
    // 1 is hidden in state 0 despite its explicit true, and appears once the state is 2.
    e.metadata.plottedObservables[0] = false;
    e.metadata.plottedObservables[1] = true;
    e.metadata.hasTransformedObservables = true;
    e.metadata.plotTransformedObservablesState = 0;
    EXPECT_FALSE(kinetics::observablePlotted(e, 0));
    EXPECT_FALSE(kinetics::observablePlotted(e, 1));
    e.metadata.plotTransformedObservablesState = 2;
    EXPECT_FALSE(kinetics::observablePlotted(e, 0));
    EXPECT_TRUE(kinetics::observablePlotted(e, 1));
}

// ---- Data references ----

TEST(DataRefs, CountAndRemoveById) {
    Experiment e = fourObservables();
    // Id 1 now occurs in both steps, at position 1 of step 0 and position 3 of step 1, so counting
    // and removal must visit all steps.
    e.mixsteps[1].dataRefs[3].traceId = 1;
    EXPECT_EQ(kinetics::measuredRefsId(e, 1), 2);

    // An id with no match returns 0 and must not mark the data as changed.
    EXPECT_EQ(kinetics::measuredRemoveRefsById(e, 99), 0);
    EXPECT_FALSE(e.dataChanged);

    EXPECT_EQ(kinetics::measuredRemoveRefsById(e, 1), 2);
    EXPECT_TRUE(e.dataChanged);
    EXPECT_EQ(kinetics::measuredRefsId(e, 1), 0);
    // Removal only sets the trace id to -1. The entry stays in the list with its shift, scale and
    // offset, so later references keep their positions relative to the observables.
    const MixstepDataRef& cleared = e.mixsteps[1].dataRefs[3];
    EXPECT_EQ(cleared.traceId, -1);
    EXPECT_EQ(cleared.timeShift, 0.5);
    EXPECT_EQ(cleared.scale, 2.0);
    EXPECT_EQ(cleared.offset, 1.0);
}

TEST(DataRefs, ClearMixstepDataRefs) {
    struct Case {
        int observable;
        int step;
        std::vector<std::vector<bool>> reset;  // [step][position]
    };
    // -1 selects every observable or every step. Position 3 is never reset, even by the row that
    // selects everything, because only three observables remain.
    const std::vector<Case> cases = {
        {-1, -1, {{true, true, true, false}, {true, true, true, false}}},
        {1, -1, {{false, true, false, false}, {false, true, false, false}}},
        {-1, 1, {{false, false, false, false}, {true, true, true, false}}},
        {2, 0, {{false, false, true, false}, {false, false, false, false}}},
        // No such step or observable: nothing is reset.
        {-1, 5, {{false, false, false, false}, {false, false, false, false}}},
        {3, -1, {{false, false, false, false}, {false, false, false, false}}},
    };
    for (const Case& c : cases) {
        Experiment e = fourObservables();
        e.observables.pop_back();  // position 3 lies beyond the observable count
        kinetics::clearMixstepDataRefs(e, c.observable, c.step);
        // The flag is set even in the rows where nothing is reset, unlike removal by id, which
        // needs a match.
        EXPECT_TRUE(e.dataChanged);
        for (std::size_t m = 0; m < 2; ++m) {
            for (std::size_t j = 0; j < 4; ++j) {
                SCOPED_TRACE(testing::Message() << "case (" << c.observable << ", " << c.step << ") step " << m
                                                << " position " << j);
                const MixstepDataRef& ref = e.mixsteps[m].dataRefs[j];
                if (c.reset[m][j]) {
                    // A reset replaces the whole reference with a default one, including shift,
                    // scale and offset, whereas removal by id keeps those.
                    EXPECT_EQ(ref, MixstepDataRef{});
                } else {
                    // The cast is needed because the sum is a std::size_t and brace initialisation
                    // rejects narrowing to int.
                    EXPECT_EQ(ref, (MixstepDataRef{static_cast<int>(10 * m + j), 0.5, 2.0, 1.0}));
                }
            }
        }
    }
}

TEST(DataRefs, SpectraReferences) {
    Experiment e;
    // The map goes from observable to spectra id. Removing id 7 erases the entries for 0 and 2,
    // leaving 1 -> 8, so a second removal finds nothing.
    e.metadata.observableSpectraIds = {{0, 7}, {1, 8}, {2, 7}};
    EXPECT_EQ(kinetics::observableSpectraRefsId(e, 7), 2);
    EXPECT_EQ(kinetics::observableSpectraRemoveRefsById(e, 7), 2);
    EXPECT_EQ(kinetics::observableSpectraRefsId(e, 7), 0);
    EXPECT_EQ(kinetics::observableSpectraRemoveRefsById(e, 7), 0);
    EXPECT_EQ(e.metadata.observableSpectraIds.size(), 1u);
    EXPECT_EQ(e.metadata.observableSpectraIds.at(1), 8);
}

// ---- Titration profile ----

struct TitrationProfile : ::testing::Test {
    void SetUp() override {
        // Process id and test name make the folder unique, so tests running in parallel do not
        // overwrite or delete each other's files.
        dir = fs::path(::testing::TempDir()) /
              ("titration_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    // GoogleTest calls this even after a failed ASSERT has ended the test body, so the folder does
    // not stay behind.
    void TearDown() override { fs::remove_all(dir); }

    std::string write(const std::string& name, const std::string& text) {
        const fs::path path = dir / name;
        // Binary mode keeps the bytes as given. The temporary stream closes at the end of the
        // statement, so the file is complete before its path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    fs::path dir;
};

TEST_F(TitrationProfile, ReadsPairsAndNormalises) {
    Experiment e;
    // Numbers pair up across tabs, spaces and line breaks. The final 7 has no partner and is
    // dropped, leaving x 0, 10, 20 and y 0, 5, 10, each scaled to 0, 0.5, 1.
    const std::string path = write("tp.txt", "0 0\n10\t5\n 20 10 7\n");
    ASSERT_TRUE(kinetics::loadTitrationProfile(e, path));
    ASSERT_TRUE(e.titrationProfileTrace);
    const kinetics::Trace& p = *e.titrationProfileTrace;
    EXPECT_EQ(p.rowCount(), 1u);
    EXPECT_EQ(p.time(), (std::vector<double>{0.0, 0.5, 1.0}));
    EXPECT_EQ(rowValues(p), (std::vector<double>{0.0, 0.5, 1.0}));
    EXPECT_EQ(p.properties().stringProperties.at("source"), path);
    EXPECT_EQ(p.properties().stringProperties.at("name"), "TP");
}

TEST_F(TitrationProfile, EqualValuesNormaliseToZero) {
    Experiment e;
    // Every x is 3, so the range is zero and cannot be divided by; all x become 0. The y values 1,
    // 5, 9 still scale normally: (5 - 1) / 8 = 0.5.
    ASSERT_TRUE(kinetics::loadTitrationProfile(e, write("tp.txt", "3 1 3 5 3 9")));
    EXPECT_EQ(e.titrationProfileTrace->time(), (std::vector<double>{0.0, 0.0, 0.0}));
    EXPECT_EQ(rowValues(*e.titrationProfileTrace), (std::vector<double>{0.0, 0.5, 1.0}));
}

TEST_F(TitrationProfile, StopsAtTheFirstIncompletePair) {
    Experiment e;
    // Reading ends at the word, so the valid pair 7 8 after it is not picked up. The x values 1
    // and 3 become 0 and 1.
    ASSERT_TRUE(kinetics::loadTitrationProfile(e, write("tp.txt", "1 2\n3 4\nfive 6\n7 8\n")));
    EXPECT_EQ(e.titrationProfileTrace->time(), (std::vector<double>{0.0, 1.0}));
}

TEST_F(TitrationProfile, UnreadableOrEmptyFilesKeepThePreviousProfile) {
    Experiment e;
    ASSERT_TRUE(kinetics::loadTitrationProfile(e, write("good.txt", "0 0 1 1")));
    // None of these yields one complete pair. The binary entry passes its length explicitly,
    // because its leading zero byte would otherwise end the string at once.
    const std::vector<std::string> bad = {
        (dir / "missing.txt").string(),
        dir.string(),  // a folder
        write("empty.txt", ""),
        write("blank.txt", " \n\t\n"),
        write("text.txt", "x y\n1 2\n"),
        write("lone.txt", "42\n"),
        write("binary.txt", std::string("\0\x01\xff\x7f", 4)),
    };
    for (const std::string& path : bad) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(kinetics::loadTitrationProfile(e, path));
        ASSERT_TRUE(e.titrationProfileTrace);
        // The source path shows which file the stored profile came from, so this proves the failed
        // load did not replace it.
        EXPECT_EQ(e.titrationProfileTrace->properties().stringProperties.at("source"), (dir / "good.txt").string());
    }
}

// A global locale whose decimal separator is a comma must not change how files read.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The group size is the character with value 3, not the digit '3'.
    std::string do_grouping() const override { return "\3"; }
};

TEST_F(TitrationProfile, NumbersReadTheSameInAnyLocale) {
    const std::string path = write("tp.txt", "0.5 1.5\n2.5 4.5\n1e1 -1.5e0\n");
    // The locale takes ownership of the facet through its reference count, so no delete is needed.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    Experiment e;
    const bool loaded = kinetics::loadTitrationProfile(e, path);
    // Restored before any ASSERT, since a failing one returns from the test and would leave the
    // comma locale active for later tests.
    std::locale::global(previous);
    ASSERT_TRUE(loaded);
    // x 0.5, 2.5, 10 over range 9.5; y 1.5, 4.5, -1.5 over range 6.
    const kinetics::Trace& p = *e.titrationProfileTrace;
    ASSERT_EQ(p.columnCount(), 3u);
    EXPECT_DOUBLE_EQ(p.time()[1], 2.0 / 9.5);
    EXPECT_DOUBLE_EQ(p.time()[2], 1.0);
    // Scaling starts from the smallest y, here the last one: (1.5 + 1.5) / 6 = 0.5, and -1.5
    // itself becomes 0.
    EXPECT_DOUBLE_EQ(p.getData(0, 0), 0.5);
    EXPECT_DOUBLE_EQ(p.getData(1, 0), 1.0);
    EXPECT_DOUBLE_EQ(p.getData(2, 0), 0.0);
}

TEST_F(TitrationProfile, MapsThroughTheProfile) {
    Experiment e;
    EXPECT_EQ(kinetics::getTitrationProfileLERP(e, 10, 20, 12.5), 12.5);  // no profile
    e.titrationProfileTrace = kinetics::Trace(1);
    EXPECT_EQ(kinetics::getTitrationProfileLERP(e, 10, 20, 12.5), 12.5);  // profile without columns

    // Profile 0 -> 0, 0.5 -> 0.8, 1 -> 1.
    ASSERT_TRUE(kinetics::loadTitrationProfile(e, write("tp.txt", "0 0 1 0.8 2 1")));
    // 12.5 lies 0.25 of the way from 10 to 20. Halfway along the first profile segment that gives
    // 0.4, hence 10 + 0.4 * 10 = 14. With the ends swapped, 17.5 is also 0.25 of the way, giving
    // 20 - 4 = 16.
    EXPECT_DOUBLE_EQ(kinetics::getTitrationProfileLERP(e, 10, 20, 12.5), 14.0);
    EXPECT_DOUBLE_EQ(kinetics::getTitrationProfileLERP(e, 10, 20, 20), 20.0);
    EXPECT_DOUBLE_EQ(kinetics::getTitrationProfileLERP(e, 10, 20, 17.5), 19.0);
    // Reversed ends run the profile backwards.
    EXPECT_DOUBLE_EQ(kinetics::getTitrationProfileLERP(e, 20, 10, 17.5), 16.0);
}

TEST_F(TitrationProfile, EqualEndsStayFinite) {
    Experiment e;
    ASSERT_TRUE(kinetics::loadTitrationProfile(e, write("tp.txt", "0 0 1 0.8 2 1")));
    // Equal ends leave no width to divide by, so times below, at and above them must all map to 5.
    for (double t : {4.0, 5.0, 6.0}) {
        const double mapped = kinetics::getTitrationProfileLERP(e, 5, 5, t);
        EXPECT_TRUE(std::isfinite(mapped));
        EXPECT_EQ(mapped, 5.0);
    }
}

// ---- Fit-weighting profile ----

TEST(FitWeightingProfile, ConstantWeights) {
    Experiment e;
    // After the experiment come amplitude, decay rate, offset, window start, window end and point
    // count. With rate and offset 0 every weight is 1.
    kinetics::buildFitWeightingProfile(e, 1, 0, 0, 0, 10, 100);
    ASSERT_TRUE(e.fitWeightingTrace);
    const kinetics::Trace& p = *e.fitWeightingTrace;
    ASSERT_EQ(p.columnCount(), 100u);
    EXPECT_EQ(p.rowCount(), 1u);
    for (std::size_t i = 0; i < 100; ++i) {
        // 100 points make 99 intervals, so the last point lands on the window's end.
        EXPECT_DOUBLE_EQ(p.time()[i], 10.0 * static_cast<double>(i) / 99.0);
        EXPECT_EQ(p.getData(i, 0), 1.0);
    }
    EXPECT_EQ(p.time().back(), 10.0);
}

TEST(FitWeightingProfile, DecayOverTheSpan) {
    Experiment e;
    kinetics::buildFitWeightingProfile(e, 2, 1, 0.5, 5, 15, 3);
    const kinetics::Trace& p = *e.fitWeightingTrace;
    EXPECT_EQ(p.time(), (std::vector<double>{5, 10, 15}));
    EXPECT_DOUBLE_EQ(p.getData(0, 0), 2.5);
    // The decay runs over the fraction of the window, not the raw time: 10 is halfway through 5 to
    // 15, so the exponent is -0.5 and the weight about 1.713.
    EXPECT_DOUBLE_EQ(p.getData(1, 0), 2 * std::exp(-0.5) + 0.5);
    EXPECT_DOUBLE_EQ(p.getData(2, 0), 2 * std::exp(-1.0) + 0.5);

    // An empty or reversed window spans 1.
    kinetics::buildFitWeightingProfile(e, 1, 1, 0, 3, 3, 2);
    // The window 3 to 3 is treated as 3 to 4, which avoids a zero span and puts the last point at
    // exp(-1).
    EXPECT_EQ(e.fitWeightingTrace->time(), (std::vector<double>{3, 4}));
    EXPECT_DOUBLE_EQ(e.fitWeightingTrace->getData(1, 0), std::exp(-1.0));
}

TEST(FitWeightingProfile, FewerThanTwoPointsStayFinite) {
    Experiment e;
    kinetics::buildFitWeightingProfile(e, 2, 1, 0.5, 5, 15, 1);
    ASSERT_EQ(e.fitWeightingTrace->columnCount(), 1u);
    // One point has no interval to divide by; it sits at the window's start with the undecayed
    // weight 2 + 0.5.
    EXPECT_EQ(e.fitWeightingTrace->time()[0], 5.0);
    EXPECT_EQ(e.fitWeightingTrace->getData(0, 0), 2.5);

    // A zero or negative count replaces the earlier one-point trace with one that has its row but
    // no columns.
    for (int n : {0, -3}) {
        kinetics::buildFitWeightingProfile(e, 2, 1, 0.5, 5, 15, n);
        ASSERT_TRUE(e.fitWeightingTrace);
        EXPECT_EQ(e.fitWeightingTrace->columnCount(), 0u);
        EXPECT_EQ(e.fitWeightingTrace->rowCount(), 1u);
    }
}

// ---- SSE and spectra fits ----

TEST(ExperimentSummary, TotalSSE) {
    Experiment e;
    EXPECT_EQ(kinetics::totalSSE(e), 0.0);
    // These values and their sum are exact in binary, so plain equality is enough.
    e.observableSSE = {1.0, 2.5, 0.25};
    EXPECT_EQ(kinetics::totalSSE(e), 3.75);
}

TEST(ExperimentSummary, SpectraFitExperiment) {
    struct Case {
        std::optional<int> spectralData;
        int masterId;
        bool equilibrium;
        bool pulseChase;
        bool expected;
    };
    // Spectral data must be set and not negative; 0 counts. A master id of 2 does no harm by
    // itself, but combined with equilibrium or pulse-chase it makes the answer false.
    const std::vector<Case> cases = {
        {std::nullopt, -1, false, false, false}, {-1, -1, false, false, false}, {0, -1, false, false, true},
        {4, 2, false, false, true},              {4, -1, true, false, true},    {4, 2, true, false, false},
        {4, 2, false, true, false},
    };
    for (const Case& c : cases) {
        Experiment e;
        e.metadata.spectralData = c.spectralData;
        e.masterId = c.masterId;
        e.metadata.isEquilibrium = c.equilibrium;
        e.metadata.isPulseChase = c.pulseChase;
        // -99 only marks an unset value in failure messages, keeping it apart from the row that
        // really holds -1.
        SCOPED_TRACE(testing::Message() << c.spectralData.value_or(-99) << " master " << c.masterId);
        EXPECT_EQ(kinetics::isSpectraFitExperiment(e), c.expected);
    }
}

}  // namespace
