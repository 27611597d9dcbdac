// The texts of the experiments panel without a window: the series text of a
// reagent's concentration editor (purges, held values, series lists,
// titration ranges and their step-count migration, pH), the step-condition
// series lists, the mixing-step headings, and which reagents an expanded
// reaction chain hides.

#include "plug_pellan/_mox/panels/experiments/experiment_texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"
#include "kinetics/model/metadata.h"
#include "kinetics/model/series.h"
#include "plug_pellan/_mox/model/experiment_edit.h"

namespace {

using kinetics::ParameterKind;
using kinetics::System;
using kinetics::simtest::speciesIndex;

// One experiment of three mixing steps (durations 1, 0.5 and 2).
System threeSteps(const char* reactions = "ATP + pH = C", int rateDependType = -1)
{
    return kinetics::simtest::makeModel(reactions, {{1.0, 0.5, 2.0}}, {"C"}, rateDependType);
}

void setConcentration(System& model, int experiment, int mixstep, const char* species, double value)
{
    kinetics::ParameterInfo* p = kinetics::findExperimentParameter(model, ParameterKind::InitialConcentration,
                                                                   experiment, mixstep, speciesIndex(model, species));
    ASSERT_NE(p, nullptr);
    p->value = value;
}

// Experiment 0 becomes the master of a series over `values` of the parameter.
void makeSeries(System& model, ParameterKind kind, int type, const char* species, int mixstep,
                const std::vector<double>& values)
{
    const int reagent = species ? speciesIndex(model, species) : 0;
    mox::createSeries(model, 0, static_cast<int>(values.size()), reagent, mixstep, type);
    const std::vector<int> members = kinetics::getSeriesExperimentIndices(model, 0, true);
    ASSERT_EQ(members.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        kinetics::ParameterInfo* p = kinetics::findExperimentParameter(model, kind, members[i], mixstep, reagent);
        ASSERT_NE(p, nullptr);
        p->value = values[i];
    }
}

void concentrationSeries(System& model, const char* species, int mixstep, const std::vector<double>& values)
{
    makeSeries(model, ParameterKind::InitialConcentration, 0, species, mixstep, values);
}

void flag(System& model, const std::string& key) { kinetics::putI(model.experiments[0].metadata, key, 1); }

// The reagent's concentration in the step (NaN: as built), metadata flags set
// on the experiment, and a series over the reagent in a step.
struct Case {
    const char* what;
    const char* species;
    int mixstep;
    double value;
    std::vector<std::string> flags;
    std::vector<double> series;
    int seriesStep;
    const char* text;
};

constexpr double kAsBuilt = std::numeric_limits<double>::quiet_NaN();

TEST(ReagentSeriesText, ShowsPurgesHeldValuesListsAndRanges)
{
    const std::vector<double> none;
    const std::vector<double> list{1, 2, 5};
    const std::vector<Case> cases{
        {"plain value", "ATP", 0, 3.0, {}, none, 0, ""},
        {"purge", "ATP", 1, 50.0, {"purgeReagentMix1ATP"}, none, 0, "%50"},
        {"held purge", "ATP", 1, 50.0, {"purgeReagentMix1ATP", "purgeReagentMix1ATPHold"}, none, 0, "[%50]"},
        {"purge of a fixed reagent", "ATP", 1, 50.0, {"purgeReagentMix1ATP", "fixedReagentMix1ATP"}, none, 0,
         "[%50]"},
        {"purge flag of another step", "ATP", 1, 50.0, {"purgeReagentMix2ATP"}, none, 0, ""},
        {"fixed constant", "ATP", 0, 2.5, {"fixedReagentMix0ATP"}, none, 0, "[2.5]"},
        {"series list", "ATP", 0, kAsBuilt, {}, list, 0, "1,2,5"},
        {"held series list", "ATP", 0, kAsBuilt, {"fixedReagentMix0ATP"}, list, 0, "[1,2,5]"},
        {"series of another step", "ATP", 0, kAsBuilt, {}, list, 1, ""},
        // A reagent held in one step but varied in another is no constant.
        {"held here, varied elsewhere", "ATP", 0, kAsBuilt, {"fixedReagentMix0ATP"}, list, 1, ""},
        // A new pH is held by default: a buffer, shown as its pH.
        {"pH held by default", "pH", 0, 0.1, {}, none, 0, "[7]"},
        // A purge shows the stored percentage, also for pH.
        {"pH purge", "pH", 1, 20.0, {"purgeReagentMix1pH"}, none, 0, "[%20]"},
    };
    for (const Case& c : cases) {
        System model = threeSteps();
        if (!c.series.empty()) concentrationSeries(model, c.species, c.seriesStep, c.series);
        if (!std::isnan(c.value)) setConcentration(model, 0, c.mixstep, c.species, c.value);
        for (const std::string& key : c.flags) flag(model, key);
        EXPECT_EQ(mox::reagentSeriesText(model, 0, c.mixstep, speciesIndex(model, c.species)), c.text) << c.what;
    }

    System pH = threeSteps();
    concentrationSeries(pH, "pH", 0, {0.1, 1.0});
    kinetics::del(pH.experiments[0].metadata, "fixedReagentMix0pH");
    EXPECT_EQ(mox::reagentSeriesText(pH, 0, 0, speciesIndex(pH, "pH")), "7,6");
}

// An equilibrium series over ATP in step 0 from 0 to 100.
System titration(const char* species = "ATP", double start = 0.0, double end = 100.0)
{
    System model = threeSteps();
    concentrationSeries(model, species, 0, {start, end});
    kinetics::ExperimentMetadata& md = model.experiments[0].metadata;
    md.isEquilibrium = true;
    md.eqStart = start;
    md.eqEnd = end;
    return model;
}

TEST(ReagentSeriesText, TitrationRangeMigratesTheStepWidthToACount)
{
    struct RangeCase {
        std::optional<double> eqStep;
        std::optional<int> eqSteps;
        const char* text;
        int storedSteps;
    };
    for (const RangeCase& c : std::vector<RangeCase>{
             {10.0, std::nullopt, "@0-100,11", 11},
             {30.0, std::nullopt, "@0-100,5", 5},
             {0.0, std::nullopt, "@0-100,10", 10},
             {std::nullopt, std::nullopt, "@0-100,10", 10},
             // A stored count wins over an older width, which then stays.
             {10.0, 4, "@0-100,4", 4},
         }) {
        System model = titration();
        kinetics::ExperimentMetadata& md = model.experiments[0].metadata;
        md.eqStep = c.eqStep;
        md.eqSteps = c.eqSteps;
        EXPECT_EQ(mox::reagentSeriesText(model, 0, 0, speciesIndex(model, "ATP")), c.text);
        EXPECT_EQ(md.eqSteps, c.storedSteps);
        EXPECT_EQ(md.eqStep, c.eqSteps ? c.eqStep : std::nullopt);
    }

    // Held, the range is bracketed; other reagents of the titration show nothing.
    System held = titration();
    flag(held, "fixedReagentMix0ATP");
    EXPECT_EQ(mox::reagentSeriesText(held, 0, 0, speciesIndex(held, "ATP")), "[@0-100,10]");
    EXPECT_EQ(mox::reagentSeriesText(held, 0, 0, speciesIndex(held, "C")), "");
}

TEST(ReagentSeriesText, PHTitrationRunsFromTheHighConcentration)
{
    // 10 uM is pH 5, 0.1 uM pH 7.
    System model = titration("pH", 0.1, 10.0);
    kinetics::del(model.experiments[0].metadata, "fixedReagentMix0pH");
    model.experiments[0].metadata.eqSteps = 3;
    EXPECT_EQ(mox::reagentSeriesText(model, 0, 0, speciesIndex(model, "pH")), "@5-7,3");
}

TEST(ReagentSeriesText, ListsAreNeverCut)
{
    System model = threeSteps();
    std::vector<double> values;
    std::string expected;
    for (int i = 0; i < 60; ++i) {
        values.push_back(100000.0 + i);
        expected += (i ? "," : "") + std::to_string(100000 + i);
    }
    concentrationSeries(model, "ATP", 0, values);
    const std::string text = mox::reagentSeriesText(model, 0, 0, speciesIndex(model, "ATP"));
    EXPECT_GT(text.size(), 255u);
    EXPECT_EQ(text, expected);
}

TEST(ReagentSeriesText, IndicesOutOfRangeGiveNothing)
{
    System model = threeSteps();
    setConcentration(model, 0, 0, "ATP", 4.0);
    flag(model, "fixedReagentMix0ATP");
    const int atp = speciesIndex(model, "ATP");
    EXPECT_EQ(mox::reagentSeriesText(model, 0, 0, atp), "[4]");
    EXPECT_EQ(mox::reagentSeriesText(model, 1, 0, atp), "");
    EXPECT_EQ(mox::reagentSeriesText(model, -1, 0, atp), "");
    EXPECT_EQ(mox::reagentSeriesText(model, 0, 7, atp), "");
    EXPECT_EQ(mox::reagentSeriesText(model, 0, 0, 3), "");
    EXPECT_EQ(mox::reagentSeriesText(model, 0, 0, -1), "");
}

TEST(StepParameterSeriesText, ListsAVaryingCondition)
{
    // Voltage dependence gives each step a voltage.
    System model = threeSteps("A = B", 0);
    EXPECT_EQ(mox::stepParameterSeriesText(model, ParameterKind::Voltage, 0, 1), "");
    makeSeries(model, ParameterKind::Voltage, 1, nullptr, 1, {0, 50, 100});
    EXPECT_EQ(mox::stepParameterSeriesText(model, ParameterKind::Voltage, 0, 1), "0,50,100");
    EXPECT_EQ(mox::stepParameterSeriesText(model, ParameterKind::Voltage, 0, 0), "");
    EXPECT_EQ(mox::stepParameterSeriesText(model, ParameterKind::Temperature, 0, 1), "");
    EXPECT_EQ(mox::stepParameterSeriesText(model, ParameterKind::Voltage, 9, 1), "");
}

TEST(MixstepLabelText, StartsEachStepAtTheSumOfEarlierDurations)
{
    const System model = threeSteps();
    EXPECT_EQ(mox::mixstepLabelText(model, 0, 0), "Mixing step 1 [ t=0 ]");
    EXPECT_EQ(mox::mixstepLabelText(model, 0, 1), "Mixing step 2 [ t=1 ]");
    EXPECT_EQ(mox::mixstepLabelText(model, 0, 2), "Mixing step 3 [ t=1.5 ]");
}

TEST(ReagentIsUsedByNonChainReaction, HidesReagentsOfTheRepeatedCopiesOnly)
{
    // Ten reaction pairs S<i> = T<i>; T5 also appears in pair 9.
    std::string text;
    for (int i = 0; i < 10; ++i) text += "S" + std::to_string(i) + " = T" + std::to_string(i == 9 ? 5 : i) + "\n";
    System model = kinetics::simtest::makeModel(text, {{1.0}}, {"S0"});
    const auto shown = [&](const std::string& name) {
        return mox::reagentIsUsedByNonChainReaction(model, speciesIndex(model, name));
    };
    const std::vector<std::string> all{"S0", "T0", "S1", "T1", "S2", "T2", "S7", "T7", "S8", "T8", "S9", "T5"};
    for (const std::string& name : all) EXPECT_TRUE(shown(name)) << name << " without a chain";

    // Four copies of two pairs: pairs 2 to 7 are the copies after the first.
    model.metadata.preprocessedLinkedReactionCount = 4;
    model.metadata.preprocessedLinkedReactionStride = 2;
    for (const char* name : {"S0", "T0", "S1", "T1", "S8", "T8", "S9", "T5"}) EXPECT_TRUE(shown(name)) << name;
    for (const char* name : {"S2", "T2", "S4", "T4", "S7", "T7"}) EXPECT_FALSE(shown(name)) << name;

    model.metadata.preprocessedLinkedReactionCount = 0;
    EXPECT_TRUE(shown("S4"));
}

}  // namespace

namespace {

// A step condition's label names its unit; a solvent's concentration has
// none of the program's, and other kinds make no row.
TEST(StepConditionLabel, NamesTheUnit)
{
    using kinetics::ParameterKind;
    struct Case {
        ParameterKind kind;
        const char* label;
    };
    for (const Case& c : {Case{ParameterKind::Voltage, "Voltage (mV)"}, Case{ParameterKind::Temperature, "Temperature (K)"},
                          Case{ParameterKind::SolventConcentration, "Concentration"},
                          Case{ParameterKind::RateConstant, ""}})
        EXPECT_EQ(mox::stepConditionLabel(c.kind), c.label);
}

// Under the concentrations both forms are named; under the conditions, which
// are never titrated, the list alone.
TEST(SeriesEntryHint, NamesTheFormsEachTableTakes)
{
    const std::string concentrations = mox::seriesEntryHint(mox::SeriesEntryCells::Concentrations);
    const std::string conditions = mox::seriesEntryHint(mox::SeriesEntryCells::Conditions);
    for (const std::string& hint : {concentrations, conditions})
        EXPECT_NE(hint.find(mox::kSeriesEntryExample), std::string::npos) << hint;
    EXPECT_NE(concentrations.find("@start-end, steps"), std::string::npos);
    EXPECT_NE(concentrations.find(mox::kTitrationEntryExample), std::string::npos);
    EXPECT_EQ(conditions.find('@'), std::string::npos);
}

}  // namespace

// The Time row of each step from the titrated one on says where the points are taken;
// the titrated step names the titrant an earlier step gives too, with its amount.
TEST(TitrationStepHint, SaysWhereThePointsAreTakenAndWhatAnEarlierStepGives)
{
    System model = threeSteps();
    concentrationSeries(model, "ATP", 1, {0.0, 100.0});
    model.experiments[0].metadata.isEquilibrium = true;
    setConcentration(model, 0, 0, "ATP", 0.0);
    const std::string taken = "Each titration point is the state at the end of this step's Time";
    EXPECT_EQ(mox::titrationStepHint(model, 0, 0), "");
    for (const int step : {1, 2}) EXPECT_EQ(mox::titrationStepHint(model, 0, step).find(taken), 0u) << step;
    EXPECT_EQ(mox::titrationStepHint(model, 0, 1).find("also given"), std::string::npos);
    EXPECT_EQ(mox::titrationStepHint(model, 0, 3), "");
    EXPECT_EQ(mox::titrationStepHint(model, 5, 1), "");

    setConcentration(model, 0, 0, "ATP", 2.5);
    const std::string titrated = mox::titrationStepHint(model, 0, 1);
    EXPECT_NE(titrated.find("ATP is also given in step 1 (2.5 \xB5M): each titrant value adds to what is left of it."),
              std::string::npos)
        << titrated;
    EXPECT_EQ(mox::titrationStepHint(model, 0, 2).find("also given"), std::string::npos);

    // A series that is no titration has no such row.
    System series = threeSteps();
    concentrationSeries(series, "ATP", 1, {1.0, 2.0});
    EXPECT_EQ(mox::titrationStepHint(series, 0, 1), "");
}
