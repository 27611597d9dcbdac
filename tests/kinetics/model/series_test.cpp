/*
 * Checks how experiments are grouped into series through masterId and what is derived from a
 * series: member lists, master numbering, parameter look-up and variation, error sums, scaling and
 * offset terms, fit time ranges and equilibrium marks. Many calls take the index of some
 * experiment and work out its series from there, so the tests often ask through a member. Two base
 * models are used: one whose master lies between its members, and one with hand-placed parameter
 * records. Tests change their model step by step, so the order of blocks within a test matters.
 */
#include "kinetics/model/series.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kinetics/parameters/parameter_building.h"
#include "kinetics/parameters/parameter_snapshot.h"
#include "kinetics/fixtures/parameter_fixture.h"

namespace kinetics {
namespace {

using testing::addExperiment;
using testing::makeModel;

// Six experiments; the master has id 7 and sits at index 3, its members at 1
// and 5; the others stand alone.
System seriesModel() {
    System model = makeModel({"A", "B"}, {{{0}, {1}}});
    for (int i = 0; i < 6; ++i) addExperiment(model, 1);
    // No experiment sits at index 7, so mixing up an id with an index shows as a failure. With the
    // master between its members, list order and model order differ as well.
    model.experiments[3].id = 7;
    model.experiments[1].masterId = 7;
    model.experiments[5].masterId = 7;
    return model;
}

TEST(Series, ListIsCollectedInModelOrderWithTheMasterFirst) {
    System model = seriesModel();
    // Asking through the master or either member gives the same list: the master, then the members
    // by index, so 3, 1, 5 and not 1, 3, 5.
    for (int i : {1, 3, 5}) {
        EXPECT_EQ(getSeriesExperimentIndices(model, i, true), (std::vector<int>{3, 1, 5})) << i;
        EXPECT_EQ(countSeriesExperiments(model, i, false), 3);
    }
    const auto list = getSeriesExperiments(model, 5, true);
    ASSERT_EQ(list.size(), 3u);
    // The pointers refer to the experiments inside the model, not to copies, so they must not be
    // used after the model is gone.
    EXPECT_EQ(list[0], &model.experiments[3]);
    EXPECT_EQ(list[2], &model.experiments[5]);

    EXPECT_EQ(getSeriesExperimentIndices(model, 0, true), (std::vector<int>{0}));
    // Index 6 is one past the last experiment. An index out of range gives an empty list, not an
    // error.
    EXPECT_TRUE(getSeriesExperiments(std::as_const(model), 6, true).empty());
    EXPECT_TRUE(getSeriesExperimentIndices(model, -1, true).empty());
}

TEST(Series, EquilibriumAndPulseChaseMastersStandForTheirSeries) {
    for (bool pulseChase : {false, true}) {
        System model = seriesModel();
        (pulseChase ? model.experiments[3].metadata.isPulseChase : model.experiments[3].metadata.isEquilibrium) = true;
        // With false as the last argument the list shrinks to the master, even when asked through
        // member 1; true still gives the full series. For an ordinary series both values give
        // three entries.
        EXPECT_EQ(getSeriesExperimentIndices(model, 1, false), (std::vector<int>{3}));
        EXPECT_EQ(countSeriesExperiments(model, 5, true), 3);
    }
    // A stand-alone equilibrium experiment is a list of one either way.
    System model = seriesModel();
    model.experiments[0].metadata.isEquilibrium = true;
    EXPECT_EQ(countSeriesExperiments(model, 0, false), 1);
}

TEST(Series, Masters) {
    System model = seriesModel();
    model.experiments[2].metadata.expPlot = false;

    // Stand-alone experiments are included here, while isMasterExperiment() below also asks for a
    // member and so denies index 0. With true, experiment 2 drops out because its expPlot is off.
    EXPECT_EQ(getMasterExperimentIndices(model, false), (std::vector<int>{0, 2, 3, 4}));
    EXPECT_EQ(getMasterExperimentIndices(model, true), (std::vector<int>{0, 3, 4}));
    const auto masters = getMasterExperiments(model);
    ASSERT_EQ(masters.size(), 4u);
    EXPECT_EQ(masters[2], &model.experiments[3]);

    EXPECT_TRUE(isMasterExperiment(model, 3));
    EXPECT_FALSE(isMasterExperiment(model, 0));
    EXPECT_FALSE(isMasterExperiment(model, 1));
    EXPECT_TRUE(isSlaveExperiment(model, 5));
    EXPECT_FALSE(isSlaveExperiment(model, 3));
    EXPECT_FALSE(isSlaveExperiment(model, 9));

    EXPECT_EQ(getMasterExperiment(model, 5), &model.experiments[3]);
    // A master has no master of its own and gives null, the same answer as an index out of range.
    EXPECT_EQ(getMasterExperiment(model, 3), nullptr);
    EXPECT_EQ(getMasterExperiment(model, -1), nullptr);
}

TEST(Series, FindExperiment) {
    System model = seriesModel();
    EXPECT_EQ(findExperimentIndex(model, 7), 3);
    EXPECT_EQ(findExperimentIndex(model, 3), std::nullopt);
}

TEST(Series, FindExperimentParameter) {
    System model = makeModel({"A", "B"}, {{{0}, {1}}});
    model.metadata.rateDependType = 1;
    addExperiment(model, 2);
    model.experiments[0].observables = {"c*B"};
    rebuildParameters(model, ParameterSnapshot{});
    // An observable constant placed in the experiment, as stored lists may hold it.
    ParameterInfo constant;
    constant.kind = ParameterKind::ObservableConstant;
    constant.constantIndex = 3;
    constant.mixstep = 1;
    constant.name = "q";
    model.experiments[0].parameters.push_back(constant);

    // Rate-type kinds are model-wide: the experiment and mixstep are ignored.
    const ParameterInfo* ea = findExperimentParameter(model, ParameterKind::ActivationEnergy, 99, 5, 1);
    ASSERT_NE(ea, nullptr);
    EXPECT_EQ(ea->name, "k-1_To");
    EXPECT_EQ(findExperimentParameter(model, ParameterKind::RateConstant, -1, 0, 1)->name, "k-1");
    // For rate constants the last argument is a reaction index. The step A = B has the two
    // reactions 0 and 1, so 2 finds nothing.
    EXPECT_EQ(findExperimentParameter(model, ParameterKind::RateConstant, -1, 0, 2), nullptr);

    const ParameterInfo* b =
        findExperimentParameter(std::as_const(model), ParameterKind::InitialConcentration, 0, 1, 1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->mixstep, 1);
    EXPECT_EQ(b->reagent, 1);
    // A temperature belongs to a mixing step and not to a species, so the reagent of -7 is
    // ignored.
    EXPECT_EQ(findExperimentParameter(model, ParameterKind::Temperature, 0, 1, -7)->name, "temperature_e0_m1");
    // The constant was stored with mixstep 1 and is found with 0, because this kind is matched by
    // constantIndex, here 3, and not by the step.
    EXPECT_EQ(findExperimentParameter(model, ParameterKind::ObservableConstant, 0, 0, 3)->name, "q");
    // The model's own observable constant is not searched.
    EXPECT_EQ(findExperimentParameter(model, ParameterKind::ObservableConstant, 0, 0, 0), nullptr);
    EXPECT_EQ(findExperimentParameter(model, ParameterKind::Temperature, 1, 0, 0), nullptr);
}

// ---- Series of one master and two members, with hand-placed parameters ----

constexpr auto kConc = ParameterKind::InitialConcentration;
constexpr auto kTemp = ParameterKind::Temperature;

// Appends without looking for an existing record, so a second call with the same kind, step and
// reagent would leave two. Fields not set here keep their defaults.
ParameterInfo& addParameter(Experiment& e, ParameterKind kind, int mixstep, int reagent, double value) {
    ParameterInfo p;
    p.kind = kind;
    p.mixstep = mixstep;
    p.reagent = reagent;
    p.value = value;
    e.parameters.push_back(p);
    return e.parameters.back();
}

// Species A, B, C; a stand-alone experiment at index 0, then the master (index 1) and
// its members (indices 2 and 3), two mixing steps each. Every experiment gets A = 1 and
// B = 2 at both steps and a temperature of 298 at both steps.
System threeMemberSeries() {
    System model = makeModel({"A", "B", "C"}, {{{0}, {1}}, {{1}, {2}}});
    addExperiment(model, 2);
    // The id is copied out at once, so nothing refers to the returned experiment while more are
    // added.
    const int master = addExperiment(model, 2).id;
    addExperiment(model, 2, master);
    addExperiment(model, 2, master);
    for (Experiment& e : model.experiments) {
        for (int m = 0; m < 2; ++m) {
            // C, species 2, gets no record, which lets the tests below ask for a value that does
            // not exist.
            addParameter(e, kConc, m, 0, 1.0);
            addParameter(e, kConc, m, 1, 2.0);
            addParameter(e, kTemp, m, -1, 298.0);
        }
    }
    return model;
}

// Gives write access to one concentration. The look-up result is dereferenced unchecked, so the
// record must exist; reagent 2 of threeMemberSeries() cannot be asked for here.
ParameterInfo& conc(System& model, int experiment, int mixstep, int reagent) {
    return *findExperimentParameter(model, kConc, experiment, mixstep, reagent);
}

TEST(Series, SeriesParameterValue) {
    System model = threeMemberSeries();
    conc(model, 2, 1, 1).value = 5.0;
    model.parameters.push_back(ParameterInfo{});
    // The kind is left at its default, and the last check of this test finds the record as the
    // rate constant of reaction 1.
    model.parameters.back().reaction = 1;
    model.parameters.back().value = 0.25;

    EXPECT_EQ(seriesParameterValue(model, kConc, 2, 1, 1), 5.0);
    EXPECT_EQ(seriesParameterValue(model, kTemp, 2, 1, 77), 298.0);
    // The value -1.0 stands for a missing record as well as for an experiment index out of range.
    EXPECT_EQ(seriesParameterValue(model, kConc, 2, 1, 2), -1.0);  // no record for C
    EXPECT_EQ(seriesParameterValue(model, kConc, 4, 0, 0), -1.0);
    EXPECT_EQ(seriesParameterValue(model, kConc, -1, 0, 0), -1.0);
    // Model-wide kinds ignore the experiment index.
    EXPECT_EQ(seriesParameterValue(model, ParameterKind::RateConstant, 99, 0, 1), 0.25);
}

TEST(Series, MasterOrdinal) {
    // Masters and stand-alone experiments at 0, 2, 3, 4; the series of id 7 is 3, 1, 5.
    System model = seriesModel();
    model.experiments.push_back(Experiment{});
    model.experiments.back().id = 40;
    model.experiments.back().masterId = 42;  // a member whose master is gone
    using Ordinal = std::optional<std::pair<int, int>>;
    // The first number counts masters and stand-alone experiments from 1. The second is the place
    // in the series: 0 for a stand-alone experiment, 1 for the master, then the members.
    // Experiment 5 is third in 3, 1, 5, and its master is third in 0, 2, 3, 4, hence (3, 3). The
    // member without a master, index 6, adds nothing to the count and gets the number reached so
    // far, 4.
    const std::vector<std::pair<int, Ordinal>> cases = {
        {0, std::pair{1, 0}}, {3, std::pair{3, 1}}, {1, std::pair{3, 2}}, {5, std::pair{3, 3}},
        {2, std::pair{2, 0}}, {4, std::pair{4, 0}}, {6, std::pair{4, 0}}, {7, std::nullopt},
        {-1, std::nullopt},
    };
    for (const auto& [experiment, expected] : cases) {
        EXPECT_EQ(getMasterExperimentOrdinal(model, experiment), expected) << experiment;
    }
    EXPECT_EQ(countSeriesExperiments(model, 0, true), 1);
}

TEST(Series, DirtiedExperimentsAndSeriesSSE) {
    System model = seriesModel();
    for (std::size_t i = 0; i < model.experiments.size(); ++i) {
        // Distinct powers of two let a sum tell which experiments went into it: 42 can only be 8 +
        // 2 + 32, which are the indices 3, 1 and 5.
        model.experiments[i].observableSSE = {static_cast<double>(1 << i), 0.0};
    }
    EXPECT_EQ(seriesExperimentsDirtiedByEdit(model, 5), (std::vector<int>{3, 1, 5}));
    EXPECT_EQ(getSeriesSSE(model, 5), 8.0 + 2.0 + 32.0);
    EXPECT_EQ(seriesExperimentsDirtiedByEdit(model, 0), (std::vector<int>{0}));
    EXPECT_EQ(getSeriesSSE(model, 4), 16.0);
    EXPECT_TRUE(seriesExperimentsDirtiedByEdit(model, 6).empty());
    EXPECT_EQ(getSeriesSSE(model, 6), 0.0);

    // Members of a pulse-chase series are simulated with their master.
    model.experiments[3].metadata.isPulseChase = true;
    // An edit of member 1 now dirties the master instead of the member, and the error sum covers
    // the master alone.
    EXPECT_EQ(seriesExperimentsDirtiedByEdit(model, 1), (std::vector<int>{3}));
    EXPECT_EQ(getSeriesSSE(model, 1), 8.0);
}

TEST(Series, ParameterVaries) {
    System model = threeMemberSeries();
    conc(model, 3, 1, 1).value = 2.5;  // B differs at step 1 in the last member

    struct Case {
        ParameterKind kind;
        int experiment, mixstep, reagent;
        bool varies;
    };
    // A mixstep of -1 asks about all steps together, which is how the third row finds the
    // difference at step 1. False also answers for a reagent without records, a stand-alone
    // experiment, an index out of range and a model-wide kind.
    const Case cases[] = {
        {kConc, 1, 1, 1, true},   {kConc, 2, 1, 1, true},  {kConc, 3, -1, 1, true},
        {kConc, 1, 0, 1, false},  {kConc, 1, -1, 0, false}, {kConc, 1, 1, 2, false},
        {kTemp, 1, -1, 0, false}, {kConc, 0, 1, 1, false},  {kConc, 9, 1, 1, false},
        {ParameterKind::RateConstant, 1, -1, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(seriesParameterVaries(model, c.kind, c.experiment, c.mixstep, c.reagent), c.varies)
            << static_cast<int>(c.kind) << " e" << c.experiment << " m" << c.mixstep << " r" << c.reagent;
    }

    // NaN differs even from NaN; a member without the record is skipped.
    conc(model, 1, 0, 0).value = std::numeric_limits<double>::quiet_NaN();
    conc(model, 2, 0, 0).value = std::numeric_limits<double>::quiet_NaN();
    conc(model, 3, 0, 0).value = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(seriesParameterVaries(model, kConc, 2, 0, 0));
    // With member 2 empty, the master and member 3 are still compared, and A at step 1 is 1.0 in
    // both.
    model.experiments[2].parameters.clear();
    EXPECT_FALSE(seriesParameterVaries(model, kConc, 1, 1, 0));
    // B at step 1 differed in member 3 alone. With those records gone the master has nothing left
    // to differ from.
    model.experiments[3].parameters.clear();
    EXPECT_FALSE(seriesParameterVaries(model, kConc, 1, 1, 1));
}

TEST(Series, EquilibriumSeriesVariesInItsSeriesReagentOnly) {
    System model = threeMemberSeries();  // no value differs at all
    for (int i : {1, 2, 3}) {
        model.experiments[static_cast<std::size_t>(i)].seriesReagent = 1;
        model.experiments[static_cast<std::size_t>(i)].seriesMixstep = 1;
    }
    // The flag on the master is enough, although the questions go through member 3. The values are
    // all equal, so the answer now comes from seriesReagent and seriesMixstep: B varies at step 1,
    // and also when asked with -1, but not at step 0.
    model.experiments[1].metadata.isEquilibrium = true;
    EXPECT_TRUE(seriesParameterVaries(model, kConc, 3, -1, 1));
    EXPECT_TRUE(seriesParameterVaries(model, kConc, 3, 1, 1));
    EXPECT_FALSE(seriesParameterVaries(model, kConc, 3, 0, 1));
    EXPECT_FALSE(seriesParameterVaries(model, kConc, 3, -1, 0));
    EXPECT_FALSE(seriesParameterVaries(model, kTemp, 3, 1, 1));
    EXPECT_EQ(getSeriesExperimentIndices(model, 3, false), (std::vector<int>{1}));
}

TEST(Series, PrimaryParameterPrefersTheLargestVaryingConcentration) {
    System model = threeMemberSeries();
    // A and B both vary at step 0; in the master A is larger, in member 2 B is.
    conc(model, 1, 0, 0).value = 10.0;
    conc(model, 2, 0, 1).value = 20.0;
    // A species has to vary within the series to be a candidate, but the size compared is that in
    // the experiment asked about: the master has A = 10 against B = 2, member 2 has A = 1 against
    // B = 20. The last two fields of the result are the reagent and the step.
    EXPECT_EQ(primarySeriesParameter(model, 1), (SeriesParameter{kConc, 10.0, 0, 0}));
    EXPECT_EQ(primarySeriesParameter(model, 2), (SeriesParameter{kConc, 20.0, 1, 0}));
    // Equal largest values: the first species wins.
    conc(model, 3, 0, 0).value = 20.0;
    EXPECT_EQ(primarySeriesParameter(model, 3), (SeriesParameter{kConc, 20.0, 0, 0}));

    // A stand-alone experiment has nothing to vary against, so it gives no result, like an index
    // out of range.
    EXPECT_EQ(primarySeriesParameter(model, 0), std::nullopt);
    EXPECT_EQ(primarySeriesParameter(model, 4), std::nullopt);
    EXPECT_EQ(primarySeriesParameter(model, -1), std::nullopt);
}

TEST(Series, PrimaryParameterOfEnvironmentSeries) {
    System model = threeMemberSeries();
    EXPECT_EQ(primarySeriesParameter(model, 1), std::nullopt);  // nothing varies

    // Only the temperature of step 1 varies: found by the step scan, reagent -1.
    findExperimentParameter(model, kTemp, 3, 1, 0)->value = 310.0;
    EXPECT_EQ(primarySeriesParameter(model, 3), (SeriesParameter{kTemp, 310.0, -1, 1}));

    // A temperature series names its step and reagent itself.
    for (int i : {1, 2, 3}) {
        Experiment& e = model.experiments[static_cast<std::size_t>(i)];
        e.metadata.seriesType = static_cast<int>(SeriesType::Temperature);
        e.seriesMixstep = 1;
        e.seriesReagent = 2;
    }
    // A concentration varying at step 0 would win the scan; the series type comes first.
    conc(model, 2, 0, 1).value = 7.0;
    // The temperature still varies because of the 310 in member 3, so the named kind is used. The
    // value 298 is that of member 2 itself, while reagent 2 and step 1 come from the series
    // fields.
    EXPECT_EQ(primarySeriesParameter(model, 2), (SeriesParameter{kTemp, 298.0, 2, 1}));
    // When the named kind does not vary, the scan decides.
    findExperimentParameter(model, kTemp, 3, 1, 0)->value = 298.0;
    // What remains is B at step 0, 7.0 in member 2 against 2.0 in the master and member 3.
    EXPECT_EQ(primarySeriesParameter(model, 2), (SeriesParameter{kConc, 7.0, 1, 0}));
    // A voltage series without voltage records falls back to the scan as well.
    for (int i : {1, 2, 3}) model.experiments[static_cast<std::size_t>(i)].metadata.seriesType = 1;
    EXPECT_EQ(primarySeriesParameter(model, 2), (SeriesParameter{kConc, 7.0, 1, 0}));
}

TEST(Series, Suffix) {
    // The letter is position % 26, repeated position / 26 + 1 times: 27 gives the letter b twice,
    // so bb and not ab. A negative position gives an empty text.
    const std::pair<int, const char*> cases[] = {{0, "a"},  {1, "b"},   {25, "z"},   {26, "aa"},
                                                 {27, "bb"}, {51, "zz"}, {52, "aaa"}, {-1, ""}};
    for (const auto& [position, suffix] : cases) EXPECT_EQ(getSeriesSuffix(position), suffix) << position;
}

TEST(Series, RemoveOffsetTerm) {
    struct Case {
        const char* in;
        bool removed;
        const char* out;
    };
    // A term is removed when it ends the text and reads as a plus, offset_, digits and lower-case
    // letters; the blanks around it go too. One call takes one term, so offset_1a stays when
    // offset_2b goes. Without the plus or the digits, with a capital letter or with more text
    // behind it, nothing changes and the result is false.
    const Case cases[] = {
        {"A + B + offset_1a", true, "A + B"},
        {"A+offset_12ab  ", true, "A"},
        {"x + offset_1a + offset_2b", true, "x + offset_1a"},
        {"scale_1b*(A + B) + offset_1b", true, "scale_1b*(A + B)"},
        {"offset_1a", false, "offset_1a"},
        {"A + offset_1A", false, "A + offset_1A"},
        {"A + offset_1a + C", false, "A + offset_1a + C"},
        {"A + offset_a", false, "A + offset_a"},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        EXPECT_EQ(removeSeriesOffsetFromExpression(text), c.removed) << c.in;
        EXPECT_EQ(text, c.out) << c.in;
    }
}

// Keeps one entry per experiment, an empty text where there are no observables, so positions in
// the list match experiment indices.
std::vector<std::string> firstObservables(const System& model) {
    std::vector<std::string> out;
    for (const Experiment& e : model.experiments) out.push_back(e.observables.empty() ? "" : e.observables[0]);
    return out;
}

TEST(Series, ScalingAndOffsetWrapEveryMemberExpression) {
    // The first master of the model and its two members, then an unrelated experiment.
    System model = makeModel({"A", "B"}, {{{0}, {1}}});
    const int master = addExperiment(model, 1).id;
    addExperiment(model, 1, master);
    addExperiment(model, 1, master);
    addExperiment(model, 1);
    for (Experiment& e : model.experiments) e.observables = {"A + B", "B"};

    using V = std::vector<std::string>;
    EXPECT_FALSE(setSeriesScaling(model, 0, true));
    // The tag joins the number of the master with a letter for the place in the series, so the
    // second member of the first master gets 1c. The parentheses make the factor apply to the
    // whole sum.
    EXPECT_EQ(firstObservables(model), (V{"scale_1a*(A + B)", "scale_1b*(A + B)", "scale_1c*(A + B)", "A + B"}));
    EXPECT_EQ(model.experiments[1].observables[1], "scale_1b*(B)");
    EXPECT_TRUE(model.experiments[0].metadata.fitSeriesWithScaling);
    EXPECT_FALSE(model.experiments[1].metadata.fitSeriesWithScaling);

    EXPECT_FALSE(setSeriesOffset(model, 0, true));
    EXPECT_EQ(model.experiments[1].observables[0], "scale_1b*(A + B) + offset_1b");
    EXPECT_FALSE(setSeriesScaling(model, 0, false));
    // Taking off the wrapper also takes the blank behind its closing parenthesis, hence B+ without
    // a gap. Removing the offset does not need that blank, so the next call still restores A + B.
    EXPECT_EQ(model.experiments[1].observables[0], "A + B+ offset_1b");
    EXPECT_EQ(model.experiments[2].observables[1], "B+ offset_1c");
    EXPECT_FALSE(setSeriesOffset(model, 0, false));
    EXPECT_EQ(firstObservables(model), (V{"A + B", "A + B", "A + B", "A + B"}));
    EXPECT_FALSE(model.experiments[0].metadata.fitSeriesWithOffset);

    // Offset first, then scaling: the offset stays outside the wrapper.
    setSeriesOffset(model, 2, true);
    // The offset at the end is recognized and just the part before it is wrapped, so both orders
    // of switching lead to the same text.
    setSeriesScaling(model, 2, true);
    EXPECT_EQ(model.experiments[2].observables[0], "scale_1c*(A + B) + offset_1c");
    // The stand-alone experiment after the series is the second master: tag 2a.
    setSeriesOffset(model, 3, true);
    EXPECT_EQ(model.experiments[3].observables[0], "A + B + offset_2a");
}

TEST(Series, SwitchingToTheCurrentStateOrAgainstUnwrappedTextsReports) {
    System model = makeModel({"A"}, {});
    const int master = addExperiment(model, 1).id;
    addExperiment(model, 1, master);
    for (Experiment& e : model.experiments) e.observables = {"A"};

    EXPECT_FALSE(setSeriesOffset(model, 0, true));
    EXPECT_FALSE(setSeriesOffset(model, 0, true));  // already on: nothing changes
    EXPECT_EQ(model.experiments[1].observables[0], "A + offset_1b");

    model.experiments[1].observables[0] = "A*2";  // edited by hand
    // True reports that at least one text lacked the expected term. The others are still restored:
    // the master loses its offset while the edited text stays as it is.
    EXPECT_TRUE(setSeriesOffset(model, 0, false));
    EXPECT_EQ(model.experiments[0].observables[0], "A");
    EXPECT_EQ(model.experiments[1].observables[0], "A*2");

    // Set at member 1, which is also the index passed below. The flag of the master is off, so
    // that flag alone does not decide whether the call has work to do.
    model.experiments[1].metadata.fitSeriesWithScaling = true;  // flag set, texts unwrapped
    EXPECT_TRUE(setSeriesScaling(model, 1, false));
    EXPECT_EQ(model.experiments[1].observables[0], "A*2");

    // The model has two experiments, so 2 and -1 are out of range. That changes nothing and is not
    // reported as a mismatch.
    EXPECT_FALSE(setSeriesScaling(model, 2, true));
    EXPECT_FALSE(setSeriesOffset(model, -1, true));
    EXPECT_FALSE(setSeriesScaling(model, 0, false));  // already off
}

TEST(Series, FitTimeRangesFollowTheMaster) {
    System model = seriesModel();  // series 3, 1, 5; the rest stand alone
    for (Experiment& e : model.experiments) {
        e.metadata.fitTimeBegin = 9.0;
        e.metadata.fitTimeEnd = 10.0;
    }
    model.experiments[3].metadata.fitTimeBegin = 1.5;
    // An absent end is copied like a value, so both members lose their 10.0.
    model.experiments[3].metadata.fitTimeEnd.reset();
    model.experiments[0].metadata.fitTimeBegin = 4.0;
    syncSeriesFitTimeFromMaster(model);
    for (int i : {1, 5}) {
        EXPECT_EQ(model.experiments[static_cast<std::size_t>(i)].metadata.fitTimeBegin, 1.5);
        EXPECT_EQ(model.experiments[static_cast<std::size_t>(i)].metadata.fitTimeEnd, std::nullopt);
    }
    EXPECT_EQ(model.experiments[0].metadata.fitTimeBegin, 4.0);
    EXPECT_EQ(model.experiments[2].metadata.fitTimeEnd, 10.0);
}

TEST(Series, OnlyMembersOfAnEquilibriumMasterAreMarkedEquilibrium) {
    System model = seriesModel();
    // A second series of a plain master at 0 with its member at 2.
    model.experiments[2].masterId = model.experiments[0].id;
    model.experiments[3].metadata.isEquilibrium = true;
    model.experiments[5].metadata.isEquilibrium = true;
    // The result counts the members newly marked: 1 is, 5 already was. Member 2 stays unmarked
    // because its master, 0, is no equilibrium experiment. A second run has nothing to change and
    // returns 0.
    EXPECT_EQ(markEquilibriumMembers(model), 1);
    std::vector<bool> flags;
    for (const Experiment& e : model.experiments) flags.push_back(e.metadata.isEquilibrium);
    EXPECT_EQ(flags, (std::vector<bool>{false, true, false, true, false, true}));
    EXPECT_EQ(markEquilibriumMembers(model), 0);
}

}  // namespace
}  // namespace kinetics
