// The fit panel's option switches in process: normalisation, the spectra
// switches, the fitter and its constraint switches, and the sums of squares
// refreshed after a weighting change.

#include "plug_pellan/_mox/ui/fit/fit_options.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <string>

#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"

namespace {

// Sends the option messages and checks two things: the state they change, in the document's fit
// configuration or the session's solver settings, and the follow-up messages they queue. A message
// that repeats the current value must leave the queue empty or the configuration's revision number
// as it was. For the constraint switches, setSwitches gives the starting state directly and
// checksSet turns the queued check box updates into short texts that can be compared in order.
struct Switches {
    // In the order of the message's `which` numbers: 0 is box, 1 ln, 2 cycle and 3 linear.
    int box = 0, ln = 0, cycle = 0, linear = 0;
};

class FitOptions : public frametest::FrameTest {
protected:
    static void setSwitches(Switches s) { theSession().setLevmarConstraints(s.box, s.ln, s.cycle, s.linear); }
    static std::string selectedText(ZHashTable& m)
    {
        return std::string(m.getS("toZUI", "")) + "=" + m.getS("val", "");
    }
    // The check boxes set by the queued messages, as "levmarBox=1".
    std::vector<std::string> checksSet()
    {
        std::vector<std::string> out;
        // Empties the queue, so it is called once after a send; a second call would find nothing.
        for (const auto& m : takeQueue()) {
            // Anything but a check box update fails here, so a comparison with an empty list also
            // means that nothing else was queued.
            EXPECT_TRUE(m->isS("type", "ZUISet") && m->isS("key", "selected")) << m->getS("type", "");
            out.push_back(selectedText(*m));
        }
        return out;
    }
};

TEST_F(FitOptions, NormalisationWithTheCurrentValueChangesNothing)
{
    fitting::FitConfig& config = documentForInPlaceEdits().fitSetup.config;
    // With this flag set, val=1 would not be the current state; val=0 below is what sets it.
    config.forceHomogeneous = false;
    const std::uint64_t revision = mox::session::stateOf(theSession()).fitConfigRevision;
    send("type=Mox_FitNormalize val=1");
    EXPECT_TRUE(takeQueue().empty());
    EXPECT_EQ(mox::session::stateOf(theSession()).fitConfigRevision, revision);

    send("type=Mox_FitNormalize val=0");
    EXPECT_TRUE(config.forceHomogeneous);
    EXPECT_EQ(static_cast<int>(config.normalization), 0);
    // The sums of squares are refreshed before the model is marked dirty, and the comparison holds
    // that order.
    EXPECT_EQ(drainTypes(), (std::vector<std::string>{"Mox_UpdateChi2Computation", "Mox_ModelDirty exp=-2"}));

    // The same value a second time: neither of the two messages may come again.
    send("type=Mox_FitNormalize val=0");
    EXPECT_TRUE(takeQueue().empty());
}

TEST_F(FitOptions, SpectraSwitchesChangeOnlyTheirOwnOption)
{
    fitting::FitConfig& config = documentForInPlaceEdits().fitSetup.config;
    // The three options start opposite to the values sent below, so each message has a visible
    // effect and an unwanted one shows as well.
    config.spectraComponentsPerExperiment = false;
    config.spectraAllowNegativeAbsorbance = true;
    config.spectraTotal3D = false;
    send("type=Mox_FitSpectraTotal3D val=1");
    send("type=Mox_FitSpectraAllowNegativeAbsorbance val=0");
    EXPECT_TRUE(config.spectraTotal3D);
    EXPECT_FALSE(config.spectraAllowNegativeAbsorbance);
    // Not sent yet, so still false after its two neighbours have changed.
    EXPECT_FALSE(config.spectraComponentsPerExperiment);
    // Taken after the first changes, so that the repeat of val=1 is measured alone.
    const std::uint64_t revision = mox::session::stateOf(theSession()).fitConfigRevision;
    send("type=Mox_FitSpectraTotal3D val=1");
    EXPECT_EQ(mox::session::stateOf(theSession()).fitConfigRevision, revision);
    send("type=Mox_FitSpectraComponentsPerExperiment val=1");
    EXPECT_TRUE(config.spectraComponentsPerExperiment);
}

// Cycle needs ln and ln needs box: turning cycle on from all off moves three switches, and turning
// box off takes the other two with it. Linear moves alone. Turning on a box that is already on
// moves nothing, so its list is empty.
TEST_F(FitOptions, ACascadeUpdatesEveryCheckItMovedAndNoOther)
{
    struct Case {
        Switches before;
        const char* message;
        std::vector<std::string> checks;
    } cases[] = {
        {{0, 0, 0, 0}, "type=Mox_FitLevmarOption which=2 val=1", {"levmarBox=1", "levmarLn=1", "levmarCycle=1"}},
        {{1, 1, 1, 0}, "type=Mox_FitLevmarOption which=0 val=0", {"levmarBox=0", "levmarLn=0", "levmarCycle=0"}},
        {{1, 1, 1, 1}, "type=Mox_FitLevmarOption which=3 val=0", {"levmarLinear=0"}},
        {{1, 0, 0, 0}, "type=Mox_FitLevmarOption which=0 val=1", {}},
    };
    for (const Case& c : cases) {
        setSwitches(c.before);
        // Drops whatever is queued so far, leaving only what the message itself causes.
        takeQueue();
        send(c.message);
        EXPECT_EQ(checksSet(), c.checks) << c.message;
    }
}

TEST_F(FitOptions, ConstraintSwitchOutsideZeroToThreeIsIgnored)
{
    setSwitches({0, 0, 0, 0});
    // The last message has no `which` at all. It must not be read as 0, which would turn the box
    // switch on; that is why the box switch is the one checked.
    for (const char* message : {"type=Mox_FitLevmarOption which=4 val=1", "type=Mox_FitLevmarOption which=-1 val=1",
                                "type=Mox_FitLevmarOption val=1"}) {
        send(message);
        EXPECT_TRUE(takeQueue().empty()) << message;
        EXPECT_EQ(mox::session::stateOf(theSession()).settings.solver.fitLevmarBox, 0) << message;
    }
}

TEST_F(FitOptions, AutomaticTestModeIgnoresFitterAndConstraintSwitches)
{
    moxUi().autotest = 1;
    // The session's own setters still work in this mode, so they can prepare the state; only the
    // messages are ignored.
    setSwitches({0, 0, 0, 0});
    theSession().setFitter(1);
    // Both messages ask for a value other than the current one, so either would show if it were
    // obeyed.
    send("type=Mox_FitUseLevmar val=0");
    send("type=Mox_FitLevmarOption which=0 val=1");
    EXPECT_EQ(mox::session::stateOf(theSession()).settings.solver.fitWhichFitter, 1);
    EXPECT_EQ(mox::session::stateOf(theSession()).settings.solver.fitLevmarBox, 0);
    EXPECT_TRUE(takeQueue().empty());
}

TEST_F(FitOptions, TheFitterShowsTheRateBoundaryColumnsOnlyForLevenbergMarquardt)
{
    theSession().setFitter(1);
    mox::session::stateOf(theSession()).viewOptions.rateBoundariesDisplay = 1;
    ZUI* table = make("ratesDynamicTablePanel");
    // A marker row: it can only disappear if the table's panel is emptied for a rebuild.
    ZUI::factory("staleRow", "ZUI")->attachTo(table);
    // This fitter is already chosen, so nothing is queued.
    send("type=Mox_FitUseLevmar val=1");
    EXPECT_TRUE(takeQueue().empty());

    send("type=Mox_FitUseLevmar val=0");
    EXPECT_EQ(mox::session::stateOf(theSession()).settings.solver.fitWhichFitter, 0);
    takeQueue();
    // The boundary display's own switch is hidden first, ahead of any other message.
    EXPECT_EQ(find("ZUIHide", {{"toZUI", "rateBoundariesDisplay"}}), 0);
    // The table is built again from an emptied panel.
    EXPECT_EQ(ZUI::zuiFindByName("staleRow"), nullptr);

    send("type=Mox_FitUseLevmar val=1");
    takeQueue();
    EXPECT_EQ(find("ZUIShow", {{"toZUI", "rateBoundariesDisplay"}}), 0);
}

TEST_F(FitOptions, SumsOfSquaresRefreshRedrawsEachExperimentsResiduals)
{
    loadProject(2);
    send("type=Mox_UpdateChi2Computation");
    takeQueue();
    EXPECT_EQ(count("Mox_ResidualPlotUpdate"), 2);
    // One message for each of the two experiments, in the order of their indices.
    EXPECT_EQ(find("Mox_ResidualPlotUpdate", {{"expIndex", "0"}}), 0);
    EXPECT_EQ(find("Mox_ResidualPlotUpdate", {{"expIndex", "1"}}), 1);
}

}  // namespace
