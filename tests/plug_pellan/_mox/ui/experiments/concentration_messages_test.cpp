// Initial concentrations, series and titrations in process: series edits by
// size and flags, equilibrium titrations, the pH forms, voltage, temperature
// and solvent series, the titration switches, and forged messages that must
// leave the project as it was.

#include "plug_pellan/_mox/ui/experiments/concentration_messages.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kinetics/model/labels.h"
#include "kinetics/model/metadata.h"
#include "kinetics/model/series.h"
#include "plug_pellan/_mox/model/experiment_edit.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/panels/experiments/experiment_selection.h"
#include "plug_pellan/_mox/ui/experiments/series_edits.h"
#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"

namespace {

namespace session = mox::session;
using kinetics::ParameterKind;

// Sends the messages of the concentration and series editors to a session in process, then checks
// the model, the session's revisions, the queued messages and the printed log. Tests start from
// loadSeries, which builds a small project, selects its first experiment and empties the queue.
// After a message, takeQueue must run before count or find, since these look at what was last
// taken. Where a test needs voltage, temperature or solvent values, it sets the rate dependence in
// the model and reparameterizes before sending.
class ConcentrationMessages : public frametest::FrameTest {
protected:
    // Changes made through this reference go straight into the document and do not pass through
    // the session's apply, which is how the tests set up a state before sending the message under
    // test.
    static kinetics::System& model() { return documentForInPlaceEdits().model; }
    static int experiments() { return static_cast<int>(model().experiments.size()); }
    static void select(int experiment) { theSession().apply(session::SelectExperiment{experiment}); }
    // The index is not checked here. Tests call this again after each edit rather than keep the
    // reference, because an edit can add or remove experiments.
    static kinetics::ExperimentMetadata& metadata(int e) { return model().experiments[e].metadata; }

    // Initial concentration of a species in step 0 of every experiment, in model order.
    static std::vector<double> concentrations(int species)
    {
        // A missing parameter is reported as -1, so a comparison with the expected list fails with
        // readable values and no null pointer is followed. The length of the list also tells how
        // many experiments there are.
        std::vector<double> out;
        for (int e = 0; e < experiments(); ++e) {
            const kinetics::ParameterInfo* p = mox::getInitialCondition(model(), e, 0, species);
            out.push_back(p ? p->value : -1.0);
        }
        return out;
    }

    // Reads a parameter of the given kind in step 0 of every experiment, in model order, with -1
    // where the experiment has no such parameter.
    static std::vector<double> stepValues(ParameterKind kind)
    {
        std::vector<double> out;
        for (int e = 0; e < experiments(); ++e) {
            const kinetics::ParameterInfo* p = mox::getExperimentParameter(model(), kind, e, 0);
            out.push_back(p ? p->value : -1.0);
        }
        return out;
    }

    // One experiment, selected, made the master of a series of A with these
    // values (none: left alone).
    void loadSeries(const std::vector<double>& values)
    {
        loadProject(1);
        // A single value leaves a plain experiment that is no series. Three values, such as {1, 2,
        // 5}, make a master at index 0 and members at 1 and 2.
        if (values.size() > 1) mox::createSeries(model(), 0, static_cast<int>(values.size()), 0, 0, 0);
        // A failed ASSERT leaves only this helper, not the test that called it, so the test would
        // go on with a project half set up.
        for (int e = 0; e < static_cast<int>(values.size()); ++e)
            ASSERT_TRUE(mox::setInitialCondition(model(), e, 0, 0, values[e]));
        select(0);
        // Messages queued by the setup are taken here, so later counts see only what the tested
        // message caused.
        takeQueue();
    }

    std::uint64_t revisions() const
    {
        // The three counters are added up because the tests only ask whether anything moved: an
        // equal sum before and after a message means that no part of the project was marked as
        // changed.
        const session::ProjectSession& s = theSession();
        return mox::session::stateOf(s).modelRevision + mox::session::stateOf(s).projectRevision + mox::session::stateOf(s).repositoryRevision;
    }

    // A series edit of experiment 0 with the rest of the message given.
    static void seriesEdit(const std::string& rest)
    {
        // The text is appended after exp=0, so it has to supply the reagent, the count and the
        // values itself.
        send(("type=Mox_InitialConcSeriesEdit exp=0 " + rest).c_str());
    }
};

TEST_F(ConcentrationMessages, SeriesEditsBySizeAndFlags)
{
    // Each row gives the series of A before the message, the message, and the values and flags
    // expected after it. A single value dissolves a series only if nothing else varies over it:
    // {1, 2, 5} becomes {4} when A alone varies, but {4, 4, 4} when B varies too.
    struct Case {
        const char* what;
        std::vector<double> before;  // series of A; one value: a plain experiment
        double bBefore;              // B in every experiment, or -1 for 0 in the master and 3 in members
        const char* message;
        std::vector<double> aAfter;
        // The flags expected in the master's metadata after the edit.
        bool fixed, purge;
        // Whether the edit should announce a change. Giving B the single value 0 that it already
        // has changes nothing, so that row expects no message.
        bool dirty;
    } cases[] = {
        {"one to three", {1}, 0, "which=0 seriesCount=3 val0=1 val1=2 val2=5", {1, 2, 5}, false, false, true},
        {"three to one, the only varying reagent", {1, 2, 5}, 0, "which=0 seriesCount=1 val0=4", {4}, false, false,
         true},
        {"three to one of a reagent that does not vary", {1, 2, 5}, 0, "which=1 seriesCount=1 val0=0", {1, 2, 5},
         false, false, false},
        {"one value where another reagent varies too", {1, 2, 5}, -1, "which=0 seriesCount=1 val0=4", {4, 4, 4},
         false, false, true},
        {"new values, same size", {1, 2, 5}, 0, "which=0 seriesCount=3 val0=3 val1=6 val2=9", {3, 6, 9}, false,
         false, true},
        {"held fixed", {1}, 0, "which=0 seriesCount=1 isFixedConcentration=1 val0=5", {5}, true, false, true},
        {"purged", {1}, 0, "which=0 seriesCount=1 isPurge=1 val0=0", {0}, false, true, true},
        {"fixed list", {1}, 0, "which=0 seriesCount=2 isFixedConcentration=1 val0=1 val1=2", {1, 2}, true, false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        loadSeries(c.before);
        if (c.bBefore < 0) {
            // Starting at 1 leaves the master's B alone, so B differs between master and members
            // and keeps the series alive when A is given one value.
            for (int e = 1; e < experiments(); ++e) ASSERT_TRUE(mox::setInitialCondition(model(), e, 0, 1, 3.0));
        }
        seriesEdit(c.message);
        // This also checks the number of experiments: {4} demands that the members are gone, {4,
        // 4, 4} that all three remain.
        EXPECT_EQ(concentrations(0), c.aAfter);
        for (int e = 1; e < experiments(); ++e) EXPECT_EQ(model().experiments[e].masterId, model().experiments[0].id);
        // The default of 0 makes a flag that was never written count as off, the same as one
        // written as 0.
        EXPECT_EQ(kinetics::getI(metadata(0), "fixedReagentMix0A", 0), c.fixed ? 1 : 0);
        EXPECT_EQ(kinetics::getI(metadata(0), "purgeReagentMix0A", 0), c.purge ? 1 : 0);
        takeQueue();
        // The count must be exactly one, so an edit that announces the same change twice fails as
        // well.
        EXPECT_EQ(count("Mox_ModelDirty", {{"exp", "0"}}), c.dirty ? 1 : 0);
    }
}

TEST_F(ConcentrationMessages, AResizeRebuildsThePanelsAndResetsTheFit)
{
    loadSeries({1});
    // The log goes to standard output, so it is captured around each edit by itself. That keeps
    // the lines of the first edit out of the text searched for the second.
    testing::internal::CaptureStdout();
    seriesEdit("which=0 seriesCount=3 val0=1 val1=2 val2=5");
    const std::string out = testing::internal::GetCapturedStdout();
    // The fragments are looked for one by one, so their order is not checked. The line for exp2 is
    // split around the quoted name, which leaves the name itself open.
    for (const char* line : {"Mox_InitialConcSeriesEdit...", "destroySeries(1)/createSeries(3)",
                             "set series exp2 '", "' to 5", "clear/create modelUI (didReparam=1)"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_NE(out.find("ICSE "), std::string::npos);
    // Each message counts once: the next edit's lines carry the next number.
    const std::size_t at = out.find("ICSE ");
    // The number is the three characters after the five of "ICSE ". If it reads 004, the next edit
    // must print 005; the test does not assume a starting value, because earlier messages in the
    // same process may have counted already.
    const std::string number = out.substr(at + 5, 3);
    testing::internal::CaptureStdout();
    seriesEdit("which=0 seriesCount=1 val0=1");
    const std::string next = testing::internal::GetCapturedStdout();
    EXPECT_NE(next.find("ICSE " + fmt::format("{:03d}", std::stoi(number) + 1) + ": "), std::string::npos) << next;
    // The single value equals the master's own, yet it still dissolves the series of three.
    EXPECT_EQ(experiments(), 1);
}

TEST_F(ConcentrationMessages, EquilibriumIsBuiltThenOnlyRetuned)
{
    // Two steps, the first selected: the titration is of step 1, its domain the last step.
    loadSeries({1});
    theSession().apply(session::AddMixingStep{0, 1.0, 2.0, 0});
    // No domain is set before the edit, so the value 1 found below, the index of the second and
    // last step, comes from building the titration.
    ASSERT_EQ(mox::mixstepDomain(model(), 0), -1);
    seriesEdit("which=0 seriesCount=2 isEquilibrium=1 val0=0 val1=100 start=0 end=100 steps=11");
    // The titration is held by two experiments, one for each end of the range. The 11 steps are
    // only a number in the master's metadata and add no experiments.
    ASSERT_EQ(experiments(), 2);
    const kinetics::Experiment& master = model().experiments[0];
    EXPECT_TRUE(master.metadata.isEquilibrium);
    EXPECT_EQ(master.metadata.eqStart, 0.0);
    EXPECT_EQ(master.metadata.eqEnd, 100.0);
    EXPECT_EQ(master.metadata.eqSteps, 11);
    EXPECT_EQ(master.mixstepDomain, 1);
    EXPECT_EQ(master.seriesMixstep, 0);
    // The master carries the start value 0 and the single member the end value 100.
    EXPECT_EQ(concentrations(0), (std::vector<double>{0, 100}));
    takeQueue();
    // A titration disables the control that shows all mixing steps. The search gives a negative
    // result when no queued message matches.
    EXPECT_GE(find("ZUISet", {{"key", "disabled"}, {"val", "1"}, {"toZUI", "Mox_MixstepShowAll0"}}), 0);

    // The same reagent and step: the member stays, only the range changes.
    const int member = model().experiments[1].id;
    seriesEdit("which=0 seriesCount=2 isEquilibrium=1 val0=1 val1=50 start=1 end=50 steps=5");
    ASSERT_EQ(experiments(), 2);
    // Comparing ids and not just the count shows that the member was kept, and not deleted and
    // replaced by another.
    EXPECT_EQ(model().experiments[1].id, member);
    EXPECT_EQ(metadata(0).eqEnd, 50.0);
    EXPECT_EQ(metadata(0).eqSteps, 5);

    // Another reagent: a new titration.
    seriesEdit("which=1 seriesCount=2 isEquilibrium=1 val0=0 val1=10 start=0 end=10 steps=3");
    ASSERT_EQ(experiments(), 2);
    // A new id proves that the old member was removed and another was made, although the count is
    // two both times.
    EXPECT_NE(model().experiments[1].id, member);
    EXPECT_EQ(model().experiments[0].seriesReagent, 1);
    EXPECT_EQ(concentrations(1), (std::vector<double>{0, 10}));

    // A plain series of the titrated reagent ends the titration.
    seriesEdit("which=1 seriesCount=3 val0=1 val1=2 val2=3");
    ASSERT_EQ(experiments(), 3);
    EXPECT_FALSE(metadata(0).isEquilibrium);
    // The step count must be gone altogether, not merely zero, once the experiment is no longer a
    // titration.
    EXPECT_FALSE(metadata(0).eqSteps.has_value());
    takeQueue();
    // Ending the titration gives the control back; this message mirrors the one with the value 1
    // checked after it was built.
    EXPECT_GE(find("ZUISet", {{"key", "disabled"}, {"val", "0"}, {"toZUI", "Mox_MixstepShowAll0"}}), 0);
}

TEST_F(ConcentrationMessages, PHFormsStoreConcentrations)
{
    // The stored concentration is 10 to the power of (6 - pH): pH 6 gives 1, pH 7 gives 0.1 and pH
    // 5 gives 10.
    struct Case {
        const char* what;
        const char* message;
        std::vector<double> after;
    } cases[] = {
        {"single pH 7", "type=Mox_InitialConcEditpH ex=0 ic=0 ms=0 val=7 fitUI=-1", {0.1}},
        {"pH series 6 and 7", "type=Mox_InitialConcSeriesEditpH exp=0 which=0 seriesCount=2 val0=6 val1=7", {1, 0.1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        loadSeries({1});
        send(c.message);
        const std::vector<double> after = concentrations(0);
        // The sizes must agree before the loop below, which indexes both lists with the same
        // counter.
        ASSERT_EQ(after.size(), c.after.size());
        // The values come from a power of ten, so they are compared within a small tolerance and
        // not exactly.
        for (std::size_t i = 0; i < after.size(); ++i) EXPECT_NEAR(after[i], c.after[i], 1e-12);
    }
    // A pH range runs backwards in concentration: pH 5 to 7 is 10 down to 0.1.
    loadSeries({1});
    send("type=Mox_InitialConcSeriesEditpH exp=0 which=0 seriesCount=2 isEquilibrium=1 val0=5 val1=7 start=5 end=7 "
         "steps=3");
    // The low end comes from end=7 and the high end from start=5, since a higher pH means a lower
    // concentration. If a bound was not set, the default of -1 makes the check fail without
    // throwing.
    EXPECT_NEAR(metadata(0).eqStart.value_or(-1), 0.1, 1e-12);
    EXPECT_NEAR(metadata(0).eqEnd.value_or(-1), 10.0, 1e-12);
}

TEST_F(ConcentrationMessages, SingleEditsReachTheWholeSeriesAndTheirFitFlags)
{
    loadSeries({1, 2, 5});
    send("type=Mox_InitialConcEdit ex=0 ic=0 ms=0 val=7 oldval=1 fitUI=1");
    // One single edit overwrites all three differing values, not just the master's 1.
    EXPECT_EQ(concentrations(0), (std::vector<double>{7, 7, 7}));
    takeQueue();
    // The value went from 1 to 7, both nonzero, so the row keeps its fit box and the view need not
    // be rebuilt.
    EXPECT_EQ(count("Mox_ExpViewRebuild"), 0);
    // The row had a fit box and the value became 0: it must be rebuilt without.
    send("type=Mox_InitialConcEdit ex=0 ic=0 ms=0 val=0 oldval=7 fitUI=1");
    takeQueue();
    // Going from 7 to 0 changes what the row has to show, which costs exactly one rebuild.
    EXPECT_EQ(count("Mox_ExpViewRebuild"), 1);

    // Every member is held, whether the concentration varies over the series (A) or not (B):
    // each member's concentration is fitted on its own.
    loadSeries({1, 2, 5});
    for (int e = 0; e < 3; ++e) {
        // Both species are set to be fitted in every experiment first; without that, a flag found
        // off below would prove nothing.
        for (int species : {0, 1}) ASSERT_TRUE(mox::setInitialConditionFit(model(), e, 0, species, true));
    }
    send("type=Mox_HoldInitialConcFixedChanged fixed=1 exp=0 ms=0 r=0");
    std::vector<bool> fit;
    for (int e = 0; e < 3; ++e) fit.push_back(mox::getInitialCondition(model(), e, 0, 0)->fit);
    EXPECT_EQ(fit, (std::vector<bool>{false, false, false}));
    send("type=Mox_HoldInitialConcFixedChanged fixed=1 exp=0 ms=0 r=1");
    // The list is emptied before it is filled with the flags of B, otherwise it would hold six
    // entries and the comparison would fail.
    fit.clear();
    for (int e = 0; e < 3; ++e) fit.push_back(mox::getInitialCondition(model(), e, 0, 1)->fit);
    EXPECT_EQ(fit, (std::vector<bool>{false, false, false}));
}

TEST_F(ConcentrationMessages, VoltageTemperatureAndSolventSeries)
{
    // The series type and the rate dependence type are numbered differently: voltage is 1 and 0,
    // temperature 2 and 1, solvent concentration 3 and 3. Each row therefore has to name both.
    struct Case {
        int seriesType;
        int rateDependType;
        ParameterKind kind;
    } cases[] = {
        {1, 0, ParameterKind::Voltage},
        {2, 1, ParameterKind::Temperature},
        {3, 3, ParameterKind::SolventConcentration},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seriesType);
        // Besides loading one experiment this selects it, and the single edit further down carries
        // no exp field to name one.
        loadSeries({1});
        model().metadata.rateDependType = c.rateDependType;
        // The new rate dependence needs this call before the parameter of that kind can be looked
        // up; the check below makes sure it exists before a message tries to edit it.
        mox::reparameterizeAndCompile(model());
        ASSERT_NE(mox::getExperimentParameter(model(), c.kind, 0, 0), nullptr);
        const std::string type = std::to_string(c.seriesType);
        send(("type=Mox_VoltageOrTemperatureSeriesEdit exp=0 seriesType=" + type + " seriesCount=3 val0=10 val1=20 "
              "val2=30")
                 .c_str());
        ASSERT_EQ(experiments(), 3);
        EXPECT_EQ(stepValues(c.kind), (std::vector<double>{10, 20, 30}));
        // The type is read from a member, not the master, to show that it is written across the
        // series.
        EXPECT_EQ(metadata(1).seriesType.value_or(0), c.seriesType);
        // The single editor sets the value on the whole series.
        send(("type=Mox_VoltageOrTemperatureEdit ms=0 seriesType=" + type + " val=12.5 oldval=10").c_str());
        // The varying values 10, 20 and 30 are all replaced by one, so after this the parameter no
        // longer varies over the series.
        EXPECT_EQ(stepValues(c.kind), (std::vector<double>{12.5, 12.5, 12.5}));
        // Back to one value: the varying parameter was the only one.
        send(("type=Mox_VoltageOrTemperatureSeriesEdit exp=0 seriesType=" + type + " seriesCount=1 val0=4").c_str());
        // 12.5 everywhere varies no more: a single value is nothing to do.
        EXPECT_EQ(experiments(), 3);
    }
}

// A series whose quantity stopped varying when its rate dependence went over
// to another kind takes the kind of values typed in for one per member; a
// series whose own quantity still varies keeps its type.
TEST_F(ConcentrationMessages, ValuesOfAnotherKindRetypeASeriesLeftBehind)
{
    // Each row builds a series of one kind, switches the rate dependence, types values and names
    // the type and label expected. In the first two rows the old quantity went away with the
    // switch, so the typed kind wins. In the third A still varies as 1, 2, 3, so the series stays
    // a concentration series.
    struct Case {
        const char* what;
        // Apart from -1 this is a rate dependence type, not a series type: 1 builds a temperature
        // series, which is series type 2, and 0 a voltage series, type 1.
        int builtAs;    // -1: a concentration series of A
        int switchTo;   // rate dependence type when the values are typed
        const char* typed;
        int seriesType;
        const char* label;
    } cases[] = {
        {"temperature series, then voltage values", 1, 0,
         "type=Mox_VoltageOrTemperatureSeriesEdit exp=0 seriesType=1 seriesCount=3 val0=-100 val1=0 val2=100", 1,
         "Volt"},
        {"voltage series, then concentrations", 0, 1,
         "type=Mox_InitialConcSeriesEdit exp=0 which=0 seriesCount=3 val0=1 val1=2 val2=5", 0, "Conc"},
        {"concentration series, then voltage values", -1, 0,
         "type=Mox_VoltageOrTemperatureSeriesEdit exp=0 seriesType=1 seriesCount=3 val0=-100 val1=0 val2=100", 0,
         "Conc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.builtAs < 0) {
            loadSeries({1, 2, 3});
        } else {
            loadSeries({1});
            model().metadata.rateDependType = c.builtAs == 1 ? 1 : 0;
            mox::reparameterizeAndCompile(model());
            // The same numbers serve for temperature and voltage; what matters here is that they
            // differ, so that the quantity really varies over the series.
            send(fmt::format("type=Mox_VoltageOrTemperatureSeriesEdit exp=0 seriesType={} seriesCount=3 val0=280 "
                             "val1=290 val2=300",
                             c.builtAs == 1 ? 2 : 1)
                     .c_str());
        }
        ASSERT_EQ(experiments(), 3);
        // The switch is made behind the message handlers, so the series still has its old type
        // when the new values arrive.
        model().metadata.rateDependType = c.switchTo;
        mox::reparameterizeAndCompile(model());
        send(c.typed);
        ASSERT_EQ(experiments(), 3);
        // Every member must agree with the master. A type that is not set counts as 0, the
        // concentration type.
        for (int e = 0; e < 3; ++e) EXPECT_EQ(metadata(e).seriesType.value_or(0), c.seriesType) << e;
        EXPECT_EQ(kinetics::seriesTypeName(model(), 0, true), c.label);
    }
}

// Saves the values of a series, makes its members again as plain copies, and puts the values back
// by position. This is run for concentrations, voltages and temperatures, since each is stored in
// another kind of parameter.
TEST_F(ConcentrationMessages, MembersMadeAgainGetTheSeriesValuesOfTheirPlaces)
{
    struct Case {
        int seriesType;
        int rateDependType;  // -1: left alone
        ParameterKind kind;
    } cases[] = {
        {0, -1, ParameterKind::InitialConcentration},
        {1, 0, ParameterKind::Voltage},
        {2, 1, ParameterKind::Temperature},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seriesType);
        loadSeries({1});
        const std::string values = "seriesCount=3 val0=10 val1=20 val2=30";
        if (c.rateDependType < 0) {
            seriesEdit("which=0 " + values);
        } else {
            model().metadata.rateDependType = c.rateDependType;
            mox::reparameterizeAndCompile(model());
            send(("type=Mox_VoltageOrTemperatureSeriesEdit exp=0 seriesType=" + std::to_string(c.seriesType) + " " +
                  values)
                     .c_str());
        }
        // The concentration row reads the values of A by species; the other rows look the
        // parameter up by its kind.
        const auto read = [&] { return c.rateDependType < 0 ? concentrations(0) : stepValues(c.kind); };
        ASSERT_EQ(read(), (std::vector<double>{10, 20, 30}));
        // The values are taken while all three experiments exist, so the record has one place more
        // than the series made again below.
        const SeriesValues before = seriesValues(0);
        const kinetics::Experiment& master = model().experiments[0];
        // The reagent and step are taken from the master before the members are deleted, so the
        // new series is set up like the old one, only with two experiments instead of three.
        const session::CreateSeries remake{0, 2, master.seriesReagent, master.seriesMixstep, c.seriesType};
        // Members made again as copies of the master, two of the three places kept.
        theSession().apply(session::DeleteSeriesExperiments{0});
        theSession().apply(remake);
        // The new member starts with the master's 10, which shows that the 20 checked below comes
        // from the restore and not from making the series.
        ASSERT_EQ(read(), (std::vector<double>{10, 10}));
        // Place 0 gets 10 and place 1 gets 20. The third saved value, 30, has no experiment to go
        // to and is dropped.
        restoreSeriesValues(0, before);
        EXPECT_EQ(read(), (std::vector<double>{10, 20}));
    }
}

TEST_F(ConcentrationMessages, TitrationSwitchesChangeOnlyOnAChange)
{
    loadSeries({1});
    send("type=Mox_TitrationProfile exp=0 val=1");
    EXPECT_TRUE(metadata(0).useTitrationProfile.value_or(false));
    takeQueue();
    EXPECT_EQ(count("ZUIShow", {{"toZUIGroup", "titrationProfile"}}), 1);
    // The switch is announced as a change to the experiment once, in addition to showing its group
    // of widgets.
    EXPECT_EQ(count("Mox_ModelDirty", {{"exp", "0"}}), 1);
    send("type=Mox_TitrationProfile exp=0 val=1");
    takeQueue();
    // Sending the value already held queues nothing at all. Each take replaces what the one before
    // collected, so the messages of the first switch are not seen here.
    EXPECT_TRUE(queued.empty());

    send("type=Mox_IncrementalTitration exp=0 val=1");
    EXPECT_TRUE(metadata(0).incrementalTitration.value_or(false));
    send("type=Mox_IncrementalTitration exp=0 val=0");
    // The default is the opposite of the expected value, so the check passes only if false was
    // actually stored.
    EXPECT_FALSE(metadata(0).incrementalTitration.value_or(true));
}

TEST_F(ConcentrationMessages, ForgedMessagesChangeNothing)
{
    // Besides indices out of range, the list has a message with no reagent, an equilibrium with no
    // start, end or steps, and series types 0 and 4, which the voltage and temperature editor does
    // not handle. In the row with exp=2 the experiment does exist, but it is a member and not a
    // master.
    const char* messages[] = {
        "type=Mox_InitialConcSeriesEdit exp=0 which=0 seriesCount=0 val0=3",
        "type=Mox_InitialConcSeriesEdit exp=0 which=2 seriesCount=3 val0=1 val1=2 val2=3",
        "type=Mox_InitialConcSeriesEdit exp=0 which=-1 seriesCount=3 val0=1 val1=2 val2=3",
        "type=Mox_InitialConcSeriesEdit exp=0 seriesCount=3 val0=1 val1=2 val2=3",
        "type=Mox_InitialConcSeriesEdit exp=2 which=0 seriesCount=3 val0=1 val1=2 val2=3",
        "type=Mox_InitialConcSeriesEdit exp=0 which=0 seriesCount=2 isEquilibrium=1 val0=1 val1=2",
        "type=Mox_VoltageOrTemperatureSeriesEdit exp=0 seriesType=0 seriesCount=3 val0=1 val1=2 val2=3",
        "type=Mox_VoltageOrTemperatureSeriesEdit exp=0 seriesType=4 seriesCount=3 val0=1 val1=2 val2=3",
        "type=Mox_VoltageOrTemperatureEdit ms=0 seriesType=7 val=3",
        "type=Mox_HoldInitialConcFixedChanged fixed=1 exp=0 ms=5 r=0",
        "type=Mox_HoldInitialConcFixedChanged fixed=1 exp=9 ms=0 r=0",
        "type=Mox_HoldInitialConcFixedChanged fixed=1 exp=0 ms=0 r=4",
        "type=Mox_InitialConcEdit ex=0 ic=7 ms=0 val=3 fitUI=1",
        "type=Mox_InitialConcEdit ex=0 ic=0 ms=3 val=3 fitUI=1",
        "type=Mox_InitialConcEditpH ex=0 ic=9 ms=0 val=7",
        "type=Mox_InitialConcEditpH ex=-1 ic=0 ms=0 val=7",
        "type=Mox_IncrementalTitration exp=3 val=1",
        "type=Mox_TitrationProfile exp=-1 val=1",
        "type=Mox_SetTitrationProfile filespec=''",
        "type=Mox_SetTitrationProfile filespec='/no/such/profile.txt'",
    };
    for (const char* message : messages) {
        SCOPED_TRACE(message);
        // The project is loaded afresh for every message, so one that did change something could
        // not hide or cause the failure of another.
        loadSeries({1, 2, 5});
        const std::uint64_t before = revisions();
        send(message);
        // Comparing the revisions also catches a change that leaves the values of A as they were.
        EXPECT_EQ(revisions(), before);
        EXPECT_EQ(concentrations(0), (std::vector<double>{1, 2, 5}));
        takeQueue();
        EXPECT_EQ(count("Mox_ModelDirty"), 0);
    }

    // A member is never edited as a master, even when it is selected.
    loadSeries({1, 2, 5});
    select(1);
    // Taken after the selection, so that selecting the member cannot be mistaken for an effect of
    // the edit.
    const std::uint64_t before = revisions();
    send("type=Mox_InitialConcSeriesEdit exp=1 which=0 seriesCount=1 val0=3");
    EXPECT_EQ(revisions(), before);
    EXPECT_EQ(experiments(), 3);

    // An equilibrium is built only on an experiment alone in its series.
    loadSeries({1, 2, 5});
    // Experiment 0 is already the master of three here, so the call reports failure and leaves
    // both the members and the metadata as they were.
    EXPECT_FALSE(createEquilibrium(0, 0, 10, 3, 0, 0));
    EXPECT_EQ(experiments(), 3);
    EXPECT_FALSE(metadata(0).isEquilibrium);
}

TEST_F(ConcentrationMessages, SeriesBeyondTheLimitIsRefusedWithABox)
{
    // 250 experiments: a series of 7 fits exactly, one of 8 does not.
    loadProject(250);
    select(0);
    takeQueue();
    const std::string eight = "which=0 seriesCount=8 val0=1 val1=2 val2=3 val3=4 val4=5 val5=6 val6=7 val7=8";
    const std::uint64_t before = revisions();
    seriesEdit(eight);
    EXPECT_EQ(experiments(), 250);
    // The limit is checked before anything is touched: no part of the series is built and then
    // taken back.
    EXPECT_EQ(revisions(), before);
    takeQueue();
    EXPECT_EQ(count("zuiDialogOpen", {{"title", "Too Many Experiments"}}), 1);
    EXPECT_EQ(count("Mox_ModelDirty"), 0);

    seriesEdit("which=0 seriesCount=7 val0=1 val1=2 val2=3 val3=4 val4=5 val5=6 val6=7");
    // The edited experiment becomes the master and counts as one of the seven, so six are added
    // and 250 becomes 256, the limit. A series of eight would make 257.
    EXPECT_EQ(experiments(), mox::kMaxExperiments);
}

TEST_F(ConcentrationMessages, PulseChaseRefusesASeries)
{
    loadSeries({1});
    // With pulse chase on, neither kind of series edit may add experiments.
    theSession().apply(session::SetExperimentPulseChase{0, true});
    const int before = experiments();
    seriesEdit("which=0 seriesCount=3 val0=1 val1=2 val2=5");
    send("type=Mox_VoltageOrTemperatureSeriesEdit exp=0 seriesType=1 seriesCount=2 val0=1 val1=2");
    EXPECT_EQ(experiments(), before);
    takeQueue();
    // The queue is taken only once after both messages, so each of the two refusals must have
    // opened its own box.
    EXPECT_EQ(count("zuiDialogOpen", {{"title", "Conflict"}}), 2);
}

}  // namespace
