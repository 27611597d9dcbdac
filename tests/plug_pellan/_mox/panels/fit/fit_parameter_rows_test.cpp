// What the fit panel's parameter tables list: constants sorted by name, the
// scale and offset constants grouped by experiment with their "Apply To Data"
// test, the factors applied to measured data, default bounds, editor ranges,
// line counts and the sub-panel switch.

#include "plug_pellan/_mox/panels/fit/fit_parameter_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"
#include "support/special_values.h"

namespace {

namespace panels = mox::panels;
using panels::ConstantKind;

// A scale or offset constant needs its prefix at the start of the name, then digits, then a
// lower-case letter; the digits become the experiment number. A name that falls short of this,
// such as scale_1 or scale_1A, is Standard and not an error.
TEST(FitParameterRows, ClassifiesConstantsByName)
{
    struct Case {
        const char* name;
        ConstantKind kind;
        // The number as written in the name, counted from 1. It is 0 for the kinds that carry no
        // experiment, so svd_0 gives 0 as well.
        int experiment;
    };
    for (const Case& c : std::vector<Case>{
             {"2", ConstantKind::PlainNumber, 0},
             {"1.5e3", ConstantKind::PlainNumber, 0},
             {"scale_1a", ConstantKind::Scale, 1},
             {"scale_12b", ConstantKind::Scale, 12},
             {"scale_1", ConstantKind::Standard, 0},
             {"scale_a", ConstantKind::Standard, 0},
             {"scale_1A", ConstantKind::Standard, 0},
             {"offset_3c", ConstantKind::Offset, 3},
             // The fitter reads the prefix only; so does the table.
             {"offset_2ax", ConstantKind::Offset, 2},
             {"svd_0", ConstantKind::Svd, 0},
             {"svd_", ConstantKind::Standard, 0},
             {"svd_x", ConstantKind::Standard, 0},
             {"myscale_1a", ConstantKind::Standard, 0},
             {"eps", ConstantKind::Standard, 0},
         }) {
        const panels::ConstantClass got = panels::classifyObservableConstant(c.name);
        EXPECT_EQ(got.kind, c.kind) << c.name;
        EXPECT_EQ(got.experimentNumber, c.experiment) << c.name;
    }
}

// A scale is compared with 1 exactly, while an offset is compared with 0.001 within a tolerance.
// NaN counts as neutral in both cases, which a plain "value != neutral" would get wrong, since NaN
// is unequal to everything.
TEST(FitParameterRows, NeutralFactorsNeedNoApplyButton)
{
    struct Case {
        double value;
        bool offset;
        bool differs;
    };
    // The literal 1.0 + 1e-16 is less than half a step above 1, so it is 1.0 before the call sees
    // it; nextafter gives the smallest double that really differs. For offsets, 0.0011 is 1e-4
    // away from 0.001 and already counts as different.
    for (const Case& c : std::vector<Case>{
             {1.0, false, false},
             {1.0 + 1e-16, false, false},  // rounds to 1
             {std::nextafter(1.0, 2.0), false, true},
             {0.5, false, true},
             {0.001, true, false},
             {0.0, true, true},
             {std::nextafter(0.001, 1.0), true, false},  // far below the epsilon
             {0.0011, true, true},
             {kNaN, false, false},
             {kNaN, true, false},
         }) {
        EXPECT_EQ(panels::differsFromNeutral(c.value, c.offset), c.differs) << c.value << " offset=" << c.offset;
    }
}

// Groups come in the order in which their experiment first appears, not by number: scale_2a opens
// the list, so experiment 2 leads. eps is neither scale nor offset and joins no group, and each
// call returns just the one kind its flag asks for.
TEST(FitParameterRows, GroupsFactorConstantsByExperimentInOrderOfAppearance)
{
    // Sized once up front because the list below keeps pointers into it; growing the vector inside
    // the loop could reallocate and leave them dangling.
    std::vector<kinetics::ParameterInfo> storage(6);
    const std::vector<std::pair<const char*, double>> named = {
        {"scale_2a", 1.0}, {"eps", 3.0}, {"scale_1a", 1.0}, {"scale_2b", 1.5}, {"offset_1a", 0.001}, {"offset_1b", 0}};
    std::vector<const kinetics::ParameterInfo*> constants;
    for (std::size_t i = 0; i < named.size(); ++i) {
        storage[i].name = named[i].first;
        storage[i].value = named[i].second;
        constants.push_back(&storage[i]);
    }

    const std::vector<panels::FactorConstantsGroup> scale = panels::factorConstantGroups(constants, false);
    ASSERT_EQ(scale.size(), 2u);
    // The group holds a zero-based index, so the 2 in scale_2a becomes experiment 1.
    EXPECT_EQ(scale[0].experiment, 1);
    // Indices point into the whole constants list, not into the scale constants alone: scale_2a is
    // entry 0 and scale_2b entry 3.
    EXPECT_EQ(scale[0].indices, (std::vector<int>{0, 3}));
    // One factor away from neutral is enough for the group: scale_2a is 1, but scale_2b is 1.5.
    EXPECT_TRUE(scale[0].applyToData);
    // One line for the group, one for each constant, and two more when applyToData is set: 1 + 2 +
    // 2 = 5.
    EXPECT_EQ(scale[0].lines(), 1 + 2 + 2);
    EXPECT_EQ(scale[1].experiment, 0);
    EXPECT_EQ(scale[1].indices, (std::vector<int>{2}));
    EXPECT_FALSE(scale[1].applyToData);
    // scale_1a is 1, so the two extra lines fall away and 1 + 1 = 2 remain.
    EXPECT_EQ(scale[1].lines(), 2);

    const std::vector<panels::FactorConstantsGroup> offset = panels::factorConstantGroups(constants, true);
    ASSERT_EQ(offset.size(), 1u);
    EXPECT_EQ(offset[0].indices, (std::vector<int>{4, 5}));
    // offset_1b at 0 is not neutral (0.001 is).
    EXPECT_TRUE(offset[0].applyToData);
}

// Experiments: 0 alone, 1 the master of 2; two steps each, one observable.
class DataFactors : public testing::Test {
protected:
    // Builds a fresh model and repository for each test. The references start out default-made, so
    // a test sets those it cares about.
    void SetUp() override
    {
        model = kinetics::simtest::makeModel("A = B", {{1.0, 1.0}, {1.0, 1.0}, {1.0, 1.0}}, {"A"});
        // Makes experiment 2 a follower of experiment 1, so that its references are listed in
        // experiment 1's group.
        model.experiments[2].masterId = model.experiments[1].id;
        for (kinetics::Experiment& e : model.experiments)
            for (kinetics::Mixstep& step : e.mixsteps) step.dataRefs.resize(1);
        plain = repository.add(kinetics::Trace(1, 1));
        kinetics::Trace amplitudes(1, 1);
        // This property is what tells the two traces apart: a trace that carries it is taken as
        // SVD amplitudes, and the scale table leaves it out.
        amplitudes.properties().doubleProperties["singularValue"] = 3.0;
        svd = repository.add(std::move(amplitudes));
    }
    // Returns a reference, so tests can assign the whole entry or a single field in place. There
    // is no bounds check: e runs from 0 to 2, step from 0 to 1, and entry 0 exists because SetUp
    // resizes dataRefs.
    kinetics::MixstepDataRef& ref(int e, int step) { return model.experiments[e].mixsteps[step].dataRefs[0]; }

    kinetics::System model;
    kinetics::TraceRepository repository;
    // Trace ids as returned by the repository; -1 stands until SetUp fills them.
    int plain = -1;
    int svd = -1;
};

// A scale reference is listed when its scale is not exactly 1 and its trace is found and holds no
// SVD amplitudes. Unlike the neutral test for constants, NaN and a value as small as 1e-7 are
// listed here.
TEST_F(DataFactors, ListsScaledReferencesWithTheirTraces)
{
    // In these braces the first value is the trace id, the third the scale and the fourth the
    // offset.
    ref(0, 0) = {plain, 0.0, 2.0, 0.0};
    ref(0, 1) = {plain, 0.0, 1.0, 0.0};  // exactly 1: not listed
    ref(1, 0) = {plain, 0.0, kNaN, 0.0};
    ref(2, 0) = {svd, 0.0, 0.5, 0.0};  // SVD amplitudes: never listed
    // No trace has this id. The reference gives no row, but its id is reported in missingTraces.
    ref(2, 1) = {9999, 0.0, 0.25, 0.0};
    ref(1, 1) = {plain, 0.0, 1e-7, 0.0};

    const panels::DataFactorRows rows = panels::dataFactorRows(model, repository, false);
    EXPECT_EQ(rows.missingTraces, (std::vector<int>{9999}));
    // Both references of experiment 2 drop out, so the second group holds the two rows of
    // experiment 1 itself.
    ASSERT_EQ(rows.groups.size(), 2u);
    EXPECT_EQ(rows.groups[0].experiment, 0);
    // The ordinal counts from 1 and is the number used in the row names, while experiment is the
    // zero-based index.
    EXPECT_EQ(rows.groups[0].ordinal, 1);
    ASSERT_EQ(rows.groups[0].rows.size(), 1u);
    EXPECT_EQ(rows.groups[0].rows[0].name, "scale_1a");
    EXPECT_EQ(rows.groups[0].rows[0].value, "2");
    EXPECT_EQ(rows.groups[1].experiment, 1);
    EXPECT_EQ(rows.groups[1].ordinal, 2);
    ASSERT_EQ(rows.groups[1].rows.size(), 2u);
    EXPECT_EQ(rows.groups[1].rows[0].name, "scale_2a");
    EXPECT_EQ(rows.groups[1].rows[0].value, "nan");
    EXPECT_EQ(rows.groups[1].rows[1].value, "1e-07");
    // Each group takes one line, its rows, and two more: 4 for the first and 5 for the second, 9
    // together.
    EXPECT_EQ(rows.lines(), (1 + 1 + 2) + (1 + 2 + 2));
}

// Offsets are listed whenever they are not 0, with no look at the trace: the unknown id 9999 and
// the SVD trace both give rows, and nothing is reported as missing.
TEST_F(DataFactors, ListsOffsetReferencesWithoutTraceCheck)
{
    ref(0, 0) = {plain, 0.0, 2.0, 0.0};  // scaled only
    ref(2, 1) = {9999, 0.0, 1.0, -0.25};
    ref(2, 0) = {svd, 0.0, 1.0, 0.125};

    const panels::DataFactorRows rows = panels::dataFactorRows(model, repository, true);
    EXPECT_TRUE(rows.missingTraces.empty());
    ASSERT_EQ(rows.groups.size(), 1u);
    // Both offsets belong to experiment 2, yet the group is that of its master, experiment 1.
    EXPECT_EQ(rows.groups[0].experiment, 1);
    ASSERT_EQ(rows.groups[0].rows.size(), 2u);
    // The number 2 is the master's ordinal. The follower's reference keeps the letter b even
    // though experiment 1 has no offset row of its own.
    EXPECT_EQ(rows.groups[0].rows[0].name, "offset_2b");
    // Rows follow the order of the steps, not the order of assignment above: step 0 holds 0.125
    // and step 1 holds -0.25.
    EXPECT_EQ(rows.groups[0].rows[0].value, "0.125");
    EXPECT_EQ(rows.groups[0].rows[1].value, "-0.25");

    // For measured data the neutral offset is 0, not the 0.001 used for constants. With both
    // offsets back at 0 the group itself disappears, so no empty heading is counted in lines().
    ref(2, 1).offset = 0.0;
    ref(2, 0).offset = 0.0;
    EXPECT_TRUE(panels::dataFactorRows(model, repository, true).groups.empty());
    EXPECT_EQ(panels::dataFactorRows(model, repository, true).lines(), 0);
}

// A default range runs from 0 to 1000 times the value: 2 gives 0 to 2000, and -0.5 gives -500 to
// 0. A value of 0 has no magnitude to scale, so the limit is 1e15, on both sides for an offset and
// only upwards for other names.
TEST(FitParameterRows, DefaultBoundsOnlyWhereNoneAreStored)
{
    fitting::FitConfig config;
    struct Case {
        const char* name;
        double value;
        double lower;
        double upper;
    };
    for (const Case& c : std::vector<Case>{
             {"eps", 2.0, 0.0, 2000.0},
             {"offset_1a", -0.5, -500.0, 0.0},
             {"k", 0.0, 0.0, 1e15},
             {"offset_2a", 0.0, -1e15, 1e15},
         }) {
        const auto bounds = panels::missingConstantBounds(config, c.name, c.value);
        ASSERT_TRUE(bounds) << c.name;
        EXPECT_EQ(bounds->first, c.lower) << c.name;
        EXPECT_EQ(bounds->second, c.upper) << c.name;
    }
    // A stored -1 is a bound like any other.
    config.setParamBound("epsL", -1.0);
    EXPECT_FALSE(panels::missingConstantBounds(config, "eps", 2.0));
    // Bounds are stored under the name plus L or U. Either one alone is enough to suppress the
    // defaults, so a half-set pair is not overwritten.
    config.setParamBound("zU", 5.0);
    EXPECT_FALSE(panels::missingConstantBounds(config, "z", 2.0));
}

// The constant's value splits the range: the upper-bound editor runs from the value to 1e15, the
// lower-bound editor from a floor up to the value. The floor is 0 unless the last argument allows
// negative values.
TEST(FitParameterRows, BoundEditorsReachBelowZeroOnlyForNegativeConstants)
{
    const panels::EditorRange upper = panels::boundEditorRange(2.0, true, false);
    EXPECT_EQ(upper.low, 2.0);
    EXPECT_EQ(upper.high, 1e15);
    const panels::EditorRange lower = panels::boundEditorRange(2.0, false, false);
    EXPECT_EQ(lower.low, 0.0);
    EXPECT_EQ(lower.high, 2.0);
    const panels::EditorRange negative = panels::boundEditorRange(-0.5, false, true);
    // The default lower bound for -0.5 is -500, so the editor has to reach further down than that
    // or it could not hold its own default.
    EXPECT_LT(negative.low, -500.0);
    EXPECT_EQ(negative.high, -0.5);
}

// The expected counts are written as sums to show their parts. With two standard constants the
// full panel gives 2 + 1 + 3 = 6 lines and the reduced one 2 + 1 = 3; bounds raise the share of
// each constant from one line to four, so 8 + 1 + 3 = 12.
TEST(FitParameterRows, LineCounts)
{
    struct Case {
        panels::FitStatusShape shape;
        int lines;
    };
    // The shape's fields are allPlain, standardCount, withBounds and fullPanel. With no standard
    // constants a single line remains even in the full panel, and with allPlain set there is none.
    for (const Case& c : std::vector<Case>{
             {{true, 0, false, true}, 0},
             {{false, 0, false, true}, 1},
             {{false, 2, false, true}, 2 + 1 + 3},
             {{false, 2, false, false}, 2 + 1},
             {{false, 2, true, true}, 8 + 1 + 3},
         }) {
        EXPECT_EQ(panels::fitStatusLines(c.shape), c.lines)
            << c.shape.allPlain << c.shape.standardCount << c.shape.withBounds << c.shape.fullPanel;
    }
    // A second count of 0 adds nothing, not even the fixed lines. A count of 4 adds 4 + 8 lines
    // when the last argument is true and 3 when it is false.
    EXPECT_EQ(panels::observableConstantsLines(6, 0, true), 6);
    EXPECT_EQ(panels::observableConstantsLines(6, 4, true), 6 + 4 + 8);
    EXPECT_EQ(panels::observableConstantsLines(6, 4, false), 6 + 3);
}

// The result is a list of messages whose order matters: first the option is stored, then the
// minimal layout is adjusted, then the panel is shown or hidden.
TEST(FitParameterRows, SubpanelToggleRecordsOnlyAChange)
{
    // Old and new state are equal, so no option is written and no layout adjusted, but the show
    // message is still sent so that the panel matches the state.
    const panels::SubpanelToggle same = panels::subpanelToggle(1, 1, "ocScaleSelect", "zui-7", true);
    EXPECT_FALSE(same.changed);
    EXPECT_EQ(same.messages, (std::vector<std::string>{"type=ZUIShow toZUI=zui-7"}));

    const panels::SubpanelToggle off = panels::subpanelToggle(1, 0, "ocScaleSelect", "zui-7", false);
    EXPECT_TRUE(off.changed);
    EXPECT_EQ(off.messages, (std::vector<std::string>{"type=Mox_SetProjectOption key=ocScaleSelect val=0",
                                                      "type=ZUIHide toZUI=zui-7"}));

    // The last argument adds the layout message, and only together with a change: the first call
    // above passes true as well and does not get it.
    const panels::SubpanelToggle minimal = panels::subpanelToggle(0, 1, "ocScaleSelect", "zui-7", true);
    EXPECT_EQ(minimal.messages,
              (std::vector<std::string>{"type=Mox_SetProjectOption key=ocScaleSelect val=1",
                                        "type=Mox_AdjustMinimalUIForPanelToggle panel=zui-7 show=1",
                                        "type=ZUIShow toZUI=zui-7"}));
}

// Each key is set in just one place, so every lookup has to fall through the places before it. The
// default of 7 is returned when none has the key.
TEST(FitParameterRows, SubpanelOptionReadsViewOptionThenProjectThenOptionsTable)
{
    xcore::ViewOptions view;
    xcore::document::ProjectDocument document;
    view.putI("ocScaleSelect", 1);
    document.project.experimentSelected = 4;
    document.options.putI("ocStdSelect", 0);
    EXPECT_EQ(panels::subpanelOption(view, document, "ocScaleSelect", 7), 1);
    EXPECT_EQ(panels::subpanelOption(view, document, "experimentSelected", 7), 4);
    // A stored 0 counts as found; treating it as absent would return 7 and reopen a panel that was
    // switched off.
    EXPECT_EQ(panels::subpanelOption(view, document, "ocStdSelect", 7), 0);
    EXPECT_EQ(panels::subpanelOption(view, document, "nothingSelect", 7), 7);
}

}  // namespace
