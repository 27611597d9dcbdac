// Series scale factors and offsets in process: switching the constants in
// and out of the members' expressions, moving fitted values into the data
// references, resetting them, and messages that name nothing leaving the
// project alone.

#include "plug_pellan/_mox/ui/experiments/series_scaling.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "kinetics/model/series.h"
#include "plug_pellan/_mox/model/experiment_edit.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"
#include "tovracore/config/support/config_fixtures.h"

namespace {

namespace session = mox::session;

// The handlers run in this process: send delivers a message, takeQueue collects what it posted,
// and count, find and boxes search that collection. A test therefore empties the queue after its
// preparation, so that later counts belong to the message under test alone.
class SeriesScaling : public frametest::FrameTest {
protected:
    // These helpers reach into the live document, so a write through them sends no message. They
    // look the experiment up again at each call, which matters because createSeries adds
    // experiments and may move the existing ones.
    static kinetics::System& model() { return documentForInPlaceEdits().model; }
    static kinetics::Experiment& exp(int e) { return model().experiments[static_cast<std::size_t>(e)]; }
    static kinetics::MixstepDataRef& ref(int e) { return exp(e).mixsteps[0].dataRefs[0]; }
    static bool scaling(int e) { return exp(e).metadata.fitSeriesWithScaling; }
    static bool offsets(int e) { return exp(e).metadata.fitSeriesWithOffset; }
    static bool hasConstant(const std::string& name) { return mox::findParameter(model(), name) != nullptr; }
    static void setConstant(const std::string& name, double value)
    {
        kinetics::ParameterInfo* p = mox::findParameter(model(), name);
        // A missing constant fails the test here and is not created. The failed ASSERT leaves only
        // this helper, and the test itself goes on.
        ASSERT_NE(p, nullptr) << name;
        p->value = value;
    }
    // The two counters are added so that one comparison notices a change in either.
    static std::uint64_t revisions() { return mox::session::stateOf(theSession()).modelRevision + mox::session::stateOf(theSession()).projectRevision; }

    // A series of three (master 0, members 1 and 2), each with measured data
    // for its observable A; master selected.
    void loadSeriesOfThree()
    {
        loadProject(1);
        mox::createSeries(model(), 0, 3, 0, 0, 0);
        ASSERT_EQ(model().experiments.size(), 3u);
        // Data are given after the series is made, when all its members exist.
        giveData();
        // A switch message without exp acts on the selected experiment, so the tests that leave
        // exp out depend on this selection.
        theSession().apply(session::SelectExperiment{0});
    }

    // Masters 0 and 1; a series of two on 0 (member 2), then one of three on
    // 1 (members 3 and 4): the second series' constants are numbered 2 and its
    // members' indices are not consecutive with the master's.
    void loadTwoSeries()
    {
        loadProject(2);
        mox::createSeries(model(), 0, 2, 0, 0, 0);
        mox::createSeries(model(), 1, 3, 0, 0, 0);
        ASSERT_EQ(model().experiments.size(), 5u);
        // The tests address the second series as 1, 3 and 4, so this order is settled before they
        // rely on it.
        ASSERT_EQ(kinetics::getSeriesExperimentIndices(model(), 1, true), (std::vector<int>{1, 3, 4}));
        giveData();
        // With experiment 1 selected, a switch message without exp goes to the second series.
        theSession().apply(session::SelectExperiment{1});
    }

    // Points every experiment at the trace experiment 0 was loaded with. Scale and offset are not
    // set here; tests that need particular values write them afterwards.
    static void giveData()
    {
        const int trace = ref(0).traceId;
        ASSERT_GE(trace, 0);
        for (kinetics::Experiment& e : model().experiments) {
            // resize keeps a first reference that is already there and adds a default one where
            // there was none.
            e.mixsteps[0].dataRefs.resize(1);
            e.mixsteps[0].dataRefs[0].traceId = trace;
        }
    }

    // The first observable of the master and then of its members, in series order, which is also
    // the order of the suffixes a, b and c.
    std::vector<std::string> expressions(int master)
    {
        std::vector<std::string> out;
        for (const kinetics::Experiment* e : kinetics::getSeriesExperiments(model(), master, true))
            out.push_back(e->observables.at(0));
        return out;
    }

    // Sends the message, then runs what it queued of the switch messages, as
    // the next dispatch would; everything queued is left in `queued`.
    void sendAndFollow(const std::string& text)
    {
        send(text.c_str());
        std::vector<cycletest::Message> all;
        // A dispatched switch may post further messages, so the queue is drained again until a
        // round brings no switch message.
        for (bool more = true; more;) {
            more = false;
            for (cycletest::Message& m : drain()) {
                const std::string type = m->getS("type", "");
                if (type == "Mox_FitSeriesWithScaling" || type == "Mox_FitSeriesWithOffset") {
                    // release gives the message up to the dispatcher, so that it is not freed a
                    // second time when the drained list goes.
                    zMsgDispatchNow(m.release());
                    more = true;
                } else {
                    all.push_back(std::move(m));
                }
            }
        }
        // The messages of all rounds end up together, without the switch messages already
        // dispatched, so count and find see the outcome of the whole chain.
        queued = std::move(all);
    }

    // How many dialogs with this title are among the collected messages.
    int boxes(const char* title) const { return count("zuiDialogOpen", {{"title", title}}); }
};

TEST_F(SeriesScaling, SwitchTransitions)
{
    // In a constant's name the number is that of the series and the letter the member's place in
    // it, the master being a.
    const std::vector<std::string> scaled{"scale_1a*(A)", "scale_1b*(A)", "scale_1c*(A)"};
    const std::vector<std::string> shifted{"A + offset_1a", "A + offset_1b", "A + offset_1c"};
    const std::vector<std::string> plain{"A", "A", "A"};
    // The messages are sent in order and the other fields describe the state after the last one. A
    // switch message without val counts as off, as in the case that takes the offsets out again.
    struct Case {
        const char* what;
        std::vector<const char*> messages;
        bool scalingOn;
        bool offsetOn;
        // A reference to one of the three lists above, which must therefore outlive the cases.
        const std::vector<std::string>& expressions;
        // Switches that changed something, each followed by a re-simulation.
        int dirty;
    } cases[] = {
        {"scaling on", {"type=Mox_FitSeriesWithScaling val=1"}, true, false, scaled, 1},
        {"offsets on switch scaling off",
         {"type=Mox_FitSeriesWithScaling val=1", "type=Mox_FitSeriesWithOffset val=1"}, false, true, shifted, 2},
        {"scaling on switches offsets off",
         {"type=Mox_FitSeriesWithOffset val=1", "type=Mox_FitSeriesWithScaling val=1"}, true, false, scaled, 2},
        {"scaling off removes its constants",
         {"type=Mox_FitSeriesWithScaling val=1", "type=Mox_FitSeriesWithScaling val=0"}, false, false, plain, 2},
        {"offsets off removes theirs",
         {"type=Mox_FitSeriesWithOffset val=1", "type=Mox_FitSeriesWithOffset"}, false, false, plain, 2},
        {"scaling off while only offsets are on does nothing",
         {"type=Mox_FitSeriesWithOffset val=1", "type=Mox_FitSeriesWithScaling val=0"}, false, true, shifted, 1},
        {"a member stands for its series", {"type=Mox_FitSeriesWithScaling val=1 exp=2"}, true, false, scaled, 1},
        {"twice on wraps once",
         {"type=Mox_FitSeriesWithScaling val=1 exp=1", "type=Mox_FitSeriesWithScaling val=1 exp=0"}, true, false,
         scaled, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh project for each case, so that no switch or constant carries over from the one
        // before.
        loadSeriesOfThree();
        int dirty = 0;
        for (const char* m : c.messages) {
            send(m);
            takeQueue();
            // Summed over the messages of the case. Scaling on and then offsets on gives 1 + 1 =
            // 2, because replacing one kind by the other posts a single message. Scaling on twice
            // gives 1 + 0 = 1.
            dirty += count("Mox_ModelDirty", {{"exp", "-1"}});
            EXPECT_EQ(count("zuiDialogOpen"), 0) << m;
        }
        EXPECT_EQ(dirty, c.dirty);
        EXPECT_EQ(scaling(0), c.scalingOn);
        EXPECT_EQ(offsets(0), c.offsetOn);
        // The flags live on the master.
        for (int member : {1, 2}) EXPECT_FALSE(scaling(member) || offsets(member));
        EXPECT_EQ(expressions(0), c.expressions);
        // A constant exists exactly while its kind is on, so a switch that left unused constants
        // behind would fail here.
        for (const char* suffix : {"a", "b", "c"}) {
            EXPECT_EQ(hasConstant(std::string("scale_1") + suffix), c.scalingOn) << suffix;
            EXPECT_EQ(hasConstant(std::string("offset_1") + suffix), c.offsetOn) << suffix;
        }
    }
}

TEST_F(SeriesScaling, TheValueAlreadySetChangesNothing)
{
    loadSeriesOfThree();
    send("type=Mox_FitSeriesWithScaling val=1");
    takeQueue();
    // Taken after scaling is on, so the four messages below are measured against a settled state.
    const std::uint64_t before = revisions();
    // The second message names a member, whose own flag is false, so it is a repeat only if the
    // master's flag is consulted. The last two ask for offsets to be off, which they are, and must
    // not disturb scaling.
    for (const char* m : {"type=Mox_FitSeriesWithScaling val=1", "type=Mox_FitSeriesWithScaling val=1 exp=1",
                          "type=Mox_FitSeriesWithOffset val=0", "type=Mox_FitSeriesWithOffset"}) {
        send(m);
        EXPECT_TRUE(takeQueue().empty()) << m;
    }
    EXPECT_EQ(revisions(), before);
    EXPECT_EQ(expressions(0), (std::vector<std::string>{"scale_1a*(A)", "scale_1b*(A)", "scale_1c*(A)"}));
}

TEST_F(SeriesScaling, AnEditedExpressionIsReportedAndLeftAsItIs)
{
    struct Case {
        const char* on;
        const char* off;
        const char* edited;
        const char* title;
    } cases[] = {
        {"type=Mox_FitSeriesWithScaling val=1", "type=Mox_FitSeriesWithScaling val=0", "2*scale_1b*(A)",
         "Observable Scaling"},
        {"type=Mox_FitSeriesWithOffset val=1", "type=Mox_FitSeriesWithOffset val=0", "A + offset_1b*2",
         "Observable Offset"},
        // Switching offsets on takes scaling out first: its leftover is reported under the offsets' title.
        {"type=Mox_FitSeriesWithScaling val=1", "type=Mox_FitSeriesWithOffset val=1", "B + scale_1b*(A)",
         "Observable Offset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edited);
        loadSeriesOfThree();
        send(c.on);
        // Member b's expression is changed behind the handler's back, so switching off meets text
        // other than what switching on wrote.
        exp(1).observables[0] = c.edited;
        // Drops what switching on posted, so the single re-simulation counted below belongs to the
        // second message.
        takeQueue();
        send(c.off);
        takeQueue();
        EXPECT_EQ(boxes(c.title), 1);
        const int box = find("zuiDialogOpen");
        ASSERT_GE(box, 0);
        EXPECT_NE(std::string(queued[static_cast<std::size_t>(box)]->getS("initMsg", "")).find(
                      "could not be found for 1 or more observable expressions"),
                  std::string::npos);
        // Only the beginning is compared, because in the third case switching offsets on can add
        // its own term after the edited text.
        EXPECT_EQ(exp(1).observables[0].rfind(c.edited, 0), 0u);
        EXPECT_FALSE(scaling(0) && offsets(0));
        // The leftover does not stop the switch: the other members were changed and the model is
        // simulated again.
        EXPECT_EQ(count("Mox_ModelDirty", {{"exp", "-1"}}), 1);
    }
}

TEST_F(SeriesScaling, ApplyMovesTheFittedFactorsIntoTheDataAndSwitchesTheKindOff)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The second master's series (1, 3, 4): constants _2a, _2b, _2c. Each
    // member starts from a data scale (offset) of its own; the result is
    // start / factor for scale, start - offset for offsets.
    struct Case {
        // The three arrays go by place in the series, so they belong to experiments 1, 3 and 4.
        // For the last member of the scale case 3.0 / 0.5 gives 6.0, and in the offset case 0.1 -
        // (-0.2) gives 0.3.
        const char* what;
        bool offset;
        double fitted[3];
        double start[3];
        double expected[3];
    } cases[] = {
        {"scale", false, {1.0, 2.0, 0.5}, {1.0, 1.0, 3.0}, {1.0, 0.5, 6.0}},
        {"offset", true, {0.3, 0.0, -0.2}, {0.0, 0.0, 0.1}, {-0.3, 0.0, 0.3}},
        {"scale of NaN", false, {1.0, nan, 4.0}, {1.0, 2.0, 2.0}, {1.0, nan, 0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        loadTwoSeries();
        const char* kind = c.offset ? "Offset" : "Scaling";
        send((std::string("type=Mox_FitSeriesWith") + kind + " val=1").c_str());
        takeQueue();
        // Turns a place in the series into an experiment index; the places 0, 1 and 2 are not the
        // indices.
        const std::vector<int> series{1, 3, 4};
        for (int p = 0; p < 3; ++p) {
            setConstant(std::string(c.offset ? "offset_2" : "scale_2") + kinetics::getSeriesSuffix(p), c.fitted[p]);
            (c.offset ? ref(series[p]).offset : ref(series[p]).scale) = c.start[p];
        }
        // The check box carries the master's number in its name. It is made when absent and
        // ticked, so that applying has something to clear.
        ZUI* check = ZUI::zuiFindByName(c.offset ? "seriesOffset1" : "seriesScaling1");
        if (!check) check = make(c.offset ? "seriesOffset1" : "seriesScaling1");
        check->putI("selected", 1);
        // Experiment 0 belongs to the other series and must come out with the value it has now.
        const double untouched = c.offset ? ref(0).offset : ref(0).scale;

        sendAndFollow(std::string("type=Mox_Apply") + (c.offset ? "Offset" : "Scale") + "Factor exp=1");
        for (int p = 0; p < 3; ++p) {
            const double got = c.offset ? ref(series[p]).offset : ref(series[p]).scale;
            // NaN does not equal itself, so it needs its own test. Here it shows that a NaN
            // constant is carried into the data and the member is not skipped.
            if (std::isnan(c.expected[p])) {
                EXPECT_TRUE(std::isnan(got)) << p;
            } else {
                // Compared within rounding, since 0.1 + 0.2 in doubles is not exactly 0.3.
                EXPECT_DOUBLE_EQ(got, c.expected[p]) << p;
            }
        }
        // The other kind and the other series are left alone.
        for (int p = 0; p < 3; ++p) {
            if (c.offset) {
                EXPECT_EQ(ref(series[p]).scale, 1.0) << p;
            } else {
                EXPECT_EQ(ref(series[p]).offset, 0.0) << p;
            }
        }
        EXPECT_EQ(c.offset ? ref(0).offset : ref(0).scale, untouched);
        EXPECT_EQ(check->getI("selected", -1), 0);
        EXPECT_FALSE(c.offset ? offsets(1) : scaling(1));
        EXPECT_EQ(expressions(1), (std::vector<std::string>{"A", "A", "A"}));
        // Moving the factors and switching the kind off happen in separate messages, yet the whole
        // chain asks for only one re-simulation.
        EXPECT_EQ(count("Mox_ModelDirty", {{"exp", "-1"}}), 1);
    }
}

TEST_F(SeriesScaling, NeutralFactorsChangeNoReferenceAndStillSwitchOff)
{
    for (const bool offset : {false, true}) {
        SCOPED_TRACE(offset ? "offsets of 0" : "scales of 1, as they start");
        loadSeriesOfThree();
        send(offset ? "type=Mox_FitSeriesWithOffset val=1" : "type=Mox_FitSeriesWithScaling val=1");
        takeQueue();
        // Scale constants start at 1; offsets start a little off 0, so the fit can move them.
        for (const char* suffix : {"a", "b", "c"}) {
            if (offset) {
                // Set to exactly 0 by hand, because only then does subtracting it leave the data
                // as they are.
                setConstant(std::string("offset_1") + suffix, 0.0);
            } else {
                EXPECT_EQ(mox::findParameter(model(), std::string("scale_1") + suffix)->value, 1.0);
            }
        }
        // Read after the constants are set, so that only the apply message can move it.
        const std::uint64_t before = mox::session::stateOf(theSession()).modelRevision;
        std::vector<kinetics::MixstepDataRef> refs;
        for (int e = 0; e < 3; ++e) refs.push_back(ref(e));

        send(offset ? "type=Mox_ApplyOffsetFactor" : "type=Mox_ApplyScaleFactor");
        // Checked before the posted switch message is delivered: with neutral factors, applying
        // changes nothing itself and leaves the switching off to that message.
        EXPECT_EQ(mox::session::stateOf(theSession()).modelRevision, before);
        takeQueue();
        EXPECT_EQ(count(offset ? "Mox_FitSeriesWithOffset" : "Mox_FitSeriesWithScaling", {{"exp", "0"}}), 1);
        // find gives -1 when no message matches, so the posted switch does not ask for the kind to
        // be on.
        EXPECT_EQ(find(offset ? "Mox_FitSeriesWithOffset" : "Mox_FitSeriesWithScaling", {{"val", "1"}}), -1);
        // send does not follow up posted messages, so the switch is delivered by hand.
        send(offset ? "type=Mox_FitSeriesWithOffset exp=0" : "type=Mox_FitSeriesWithScaling exp=0");
        EXPECT_FALSE(scaling(0) || offsets(0));
        // Whole references are compared, so a change to the trace or to the other factor would
        // show as well.
        for (int e = 0; e < 3; ++e) EXPECT_EQ(ref(e), refs[static_cast<std::size_t>(e)]) << e;
    }
}

TEST_F(SeriesScaling, AMissingConstantSkipsItsMemberWithATraceLine)
{
    loadSeriesOfThree();
    send("type=Mox_FitSeriesWithScaling val=1");
    // Member b's constant is edited away by hand.
    exp(1).observables[0] = "A";
    // Once no expression uses scale_1b, rebuilding the parameters drops it, which the next line
    // makes sure of.
    mox::reparameterizeAndCompile(model());
    ASSERT_FALSE(hasConstant("scale_1b"));
    // The data scales start at 1, so the constants 4.0 and 0.25 must give 1 / 4.0 = 0.25 and 1 /
    // 0.25 = 4.0. Member b between them keeps its 1.
    setConstant("scale_1a", 4.0);
    setConstant("scale_1c", 0.25);
    takeQueue();

    configtest::TraceCapture capture;
    sendAndFollow("type=Mox_ApplyScaleFactor exp=0");
    EXPECT_DOUBLE_EQ(ref(0).scale, 0.25);
    EXPECT_EQ(ref(1).scale, 1.0);
    EXPECT_DOUBLE_EQ(ref(2).scale, 4.0);
    // One line for the skipped member. The members after it are still handled, as the scale of
    // experiment 2 shows.
    EXPECT_EQ(capture.count("scale_1b"), 1);
    EXPECT_FALSE(scaling(0));
    // Switching off meets the expression without its constant.
    EXPECT_EQ(boxes("Observable Scaling"), 1);
    EXPECT_EQ(expressions(0), (std::vector<std::string>{"A", "A", "A"}));

    // Without constants at all every member is skipped and the data stay.
    takeQueue();
    configtest::TraceCapture none;
    sendAndFollow("type=Mox_ApplyOffsetFactor exp=0");
    // The common beginning of the three names matches one line for each member.
    EXPECT_EQ(none.count("offset_1"), 3);
    for (int e = 0; e < 3; ++e) EXPECT_EQ(ref(e).offset, 0.0);
    // No data moved and offsets were already off, so there is no reason to simulate again.
    EXPECT_EQ(count("Mox_ModelDirty"), 0);
}

TEST_F(SeriesScaling, RevertResetsTheWholeSeries)
{
    loadTwoSeries();
    // Scales run from 2.0 to 6.0 and offsets from 0.5 to 4.5, so none is neutral and each
    // experiment can be told from the others.
    for (int e = 0; e < 5; ++e) {
        ref(e).scale = 2.0 + e;
        ref(e).offset = 0.5 + e;
    }
    // The first message names a member and the second the master; both must reach the whole series
    // 1, 3 and 4.
    struct Case {
        const char* message;
        bool offset;
    } cases[] = {{"type=Mox_RevertScaleFactor exp=3", false}, {"type=Mox_RevertOffsetFactor exp=1", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        send(c.message);
        takeQueue();
        for (int e : {1, 3, 4}) EXPECT_EQ(c.offset ? ref(e).offset : ref(e).scale, c.offset ? 0.0 : 1.0) << e;
        // Experiments 0 and 2 form the other series and keep their values, for example a scale of
        // 2.0 + 2 = 4.0 on experiment 2.
        for (int e : {0, 2}) EXPECT_EQ(c.offset ? ref(e).offset : ref(e).scale, c.offset ? 0.5 + e : 2.0 + e) << e;
        EXPECT_EQ(count("Mox_ModelDirty", {{"exp", "-1"}}), 1);
        // Without a hidden panel the minimal interface is not showing, so it is not rebuilt.
        EXPECT_EQ(count("Mox_ToggleUI"), 0);
    }
    // Both kinds were reverted, each on its own.
    for (int e : {1, 3, 4}) {
        EXPECT_EQ(ref(e).scale, 1.0);
        EXPECT_EQ(ref(e).offset, 0.0);
    }
}

TEST_F(SeriesScaling, TheMinimalInterfaceIsRebuiltWhenItShows)
{
    loadSeriesOfThree();
    moxUi().uiPanel = make("moxZUI");
    // A hidden panel is what tells the handlers that the minimal interface is showing.
    moxUi().uiPanel->putI("hidden", 1);
    // One switch and one revert, since both kinds of message have to refresh that interface.
    for (const char* m : {"type=Mox_FitSeriesWithScaling val=1", "type=Mox_RevertScaleFactor exp=0"}) {
        send(m);
        takeQueue();
        EXPECT_EQ(count("Mox_ToggleUI", {{"minimal", "1"}}), 1) << m;
    }
}

TEST_F(SeriesScaling, MessagesNamingNothingChangeNothing)
{
    loadTwoSeries();
    send("type=Mox_FitSeriesWithScaling val=1");
    // Not neutral on purpose: if an apply got through, experiment 3 would go from 3.0 to 3.0 / 2.0
    // = 1.5.
    setConstant("scale_2b", 2.0);
    for (int e = 0; e < 5; ++e) {
        // Neither value is what a revert would write, so a revert that got through would show too.
        ref(e).scale = 3.0;
        ref(e).offset = 0.5;
    }
    takeQueue();
    const std::vector<std::string> before = expressions(1);
    const std::uint64_t revision = revisions();
    // Experiment 2 exists, but apply counts masters and there are only 0 and 1, so exp=2 is
    // refused. For the revert and switch messages the first index out of range is 5.
    for (const char* m : {
             "type=Mox_ApplyScaleFactor exp=2",  // two masters only
             "type=Mox_ApplyScaleFactor exp=-1",
             "type=Mox_ApplyOffsetFactor exp=7",
             "type=Mox_RevertScaleFactor exp=5",
             "type=Mox_RevertScaleFactor exp=-1",
             "type=Mox_RevertOffsetFactor exp=2147483647",
             "type=Mox_FitSeriesWithScaling val=0 exp=5",
             "type=Mox_FitSeriesWithOffset val=1 exp=-1",
             "type=Mox_FitSeriesWithOffset val=1 exp=99",
         }) {
        send(m);
        // An empty queue also rules out a dialog: such a message is dropped without telling the
        // user.
        EXPECT_TRUE(takeQueue().empty()) << m;
    }
    EXPECT_EQ(revisions(), revision);
    // Nothing selected: the switch has no experiment.
    theSession().apply(session::SelectExperiment{-1});
    // Read again because changing the selection may move a counter by itself.
    const std::uint64_t unselected = revisions();
    send("type=Mox_FitSeriesWithOffset val=1");
    EXPECT_TRUE(takeQueue().empty());
    EXPECT_EQ(revisions(), unselected);

    // The state from before the messages: scaling still on for the second series, offsets off.
    EXPECT_TRUE(scaling(1));
    EXPECT_FALSE(offsets(1));
    EXPECT_EQ(expressions(1), before);
    for (int e = 0; e < 5; ++e) {
        EXPECT_EQ(ref(e).scale, 3.0) << e;
        EXPECT_EQ(ref(e).offset, 0.5) << e;
    }
}

}  // namespace
