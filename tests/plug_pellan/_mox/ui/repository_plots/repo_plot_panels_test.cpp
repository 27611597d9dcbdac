// The repository plot panels in process: what a panel holds for 2D and 3D
// data, the list's panels following the repository, the view-mode button
// refusing forged plot numbers, fit windows from shift-clicks kept in the
// collection, the animation switch kept in the collection, log axes and the
// residual and singular-value buttons, and the 3D plots' linked animation keys.

#include "plug_pellan/_mox/ui/repository_plots/repo_plot_panels.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "plug_pellan/_mox/session/repository_view_state.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/repository_plots/linked_animation.h"
#include "plug_pellan/_mox/ui/repository_plots/repo_plot_render.h"
#include "plug_pellan/_mox/ui/support/repo_operations_fixture.h"

namespace {

using repotest::Ints;

// Follows the sibling links from the first child, so the order of the result is the order of the
// child list. The tests compare the whole vector, so a missing, extra or moved button fails them.
std::vector<std::string> buttonTexts(ZUI* plot)
{
    std::vector<std::string> texts;
    for (ZUI* c = plot->headChild; c; c = c->next) texts.emplace_back(c->getS("text", ""));
    return texts;
}

// Matches the caption a button has at the moment and returns the first hit, or null when no child
// has that text. Callers keep the pointer they got, because the caption they searched for may
// change once the button is used.
ZUI* buttonWithText(ZUI* plot, const std::string& text)
{
    for (ZUI* c = plot->headChild; c; c = c->next) {
        if (text == c->getS("text", "")) return c;
    }
    return nullptr;
}

// The decimal form of the widget's address, which is what a view-mode button puts into its message
// as zuiplot.
std::string address(const ZUI* w) { return std::to_string(reinterpret_cast<std::uintptr_t>(w)); }

// Panels built one at a time through panelOf belong to the test, which has to destroy them. Panels
// that come from rebuild() are not recorded here.
class RepoPlotPanels : public repotest::RepoOperationsTest {
protected:
    // The widgets die before the base class tears down, so what the base fixture set up still
    // exists while they go. Reversing the two steps would leave live panels behind in a session
    // already being taken apart.
    void TearDown() override
    {
        for (ZUI* w : made) w->die();
        made.clear();
        RepoOperationsTest::TearDown();
    }

    // Builds a single panel without the list. A null result is not recorded, since TearDown calls
    // die() on each entry. The message queue is emptied afterwards, so that a later search sees
    // what the test step caused and not what the building queued.
    ZUI* panelOf(int id)
    {
        ZUI* panel = createDataPlotUI(id);
        if (panel) made.push_back(panel);
        takeQueue();
        return panel;
    }

    // A 3-D spectra collection: one trace of 4 times by 3 wavelengths.
    int spectra(Ints ints = {{"dimensions", 3}, {"vsWavelength", 1}})
    {
        // Each column is one time and holds three values, one per wavelength. The first wavelength
        // rises 0, 1, 2, 3 while the others stay at 2 and 3, so the data spans 0 to 3, the range
        // the residual test expects on the value scale.
        kinetics::Trace t(3);
        for (int j = 0; j < 4; ++j) t.addColumn(double(j), {1.0 * j, 2.0, 3.0});
        t.rowCoordinates() = {400.0, 500.0, 600.0};
        return collection({t}, std::move(ints));
    }

    // Looks the plot up by name on each call, so after a rebuild it gives the new widget where a
    // kept pointer would be stale. The result is null when there is no such plot.
    static ZUI* plot(int id) { return findWidget(fmt::format("Mox_DataPlot{}", id)); }
    // Dereferences without a check, so the id must name an existing collection.
    static const kinetics::TraceCollectionInfo& info(int id) { return *repo().getCollection(id); }

    std::vector<ZUI*> made;
};

TEST_F(RepoPlotPanels, PanelsHoldTheirTextsPlotAndButtons)
{
    const int twoD = collection({named("a", 50), named("b", 120)});
    ASSERT_TRUE(panelOf(twoD));
    EXPECT_STREQ(findWidget(fmt::format("Mox_DataPlotLabel{}", twoD))->getS("text", ""), "run");
    EXPECT_STREQ(findWidget(fmt::format("Mox_DataPlotExpDesc{}", twoD))->getS("text", ""), "(no experiments)");
    // Traces of different length are listed one by one, here 50 and 120 points.
    EXPECT_STREQ(findWidget(fmt::format("Mox_DataPlotStats{}", twoD))->getS("text", ""), "data=50,120");
    ZUI* p = plot(twoD);
    ASSERT_TRUE(p);
    EXPECT_STREQ(p->getS("class", ""), "ZUIPlot");
    // The plot carries its collection's id as userid.
    EXPECT_EQ(p->getI("userid", -1), twoD);
    EXPECT_EQ(p->getp("unrangedCallback"), reinterpret_cast<void*>(dataPlotCallback));
    EXPECT_EQ(buttonTexts(p), (std::vector<std::string>{">", "Log"}));

    // View mode 2 is the one captioned "Wave", and the stored animate flag must show as a selected
    // "Anim" button. Both come from the collection's metadata at the time the panel is built.
    const int threeD = spectra({{"dimensions", 3}, {"vsWavelength", 1}, {"viewmode", 2}, {"animate", 1}});
    ASSERT_TRUE(panelOf(threeD));
    p = plot(threeD);
    EXPECT_STREQ(p->getS("class", ""), "ZUIPlot3d");
    EXPECT_EQ(p->getp("unrangedCallback"), reinterpret_cast<void*>(dataPlot3dCallback));
    EXPECT_EQ(buttonTexts(p), (std::vector<std::string>{">", "Anim", "Wave", "Log"}));
    EXPECT_EQ(buttonWithText(p, "Anim")->getI("selected", 0), 1);
    EXPECT_EQ(p->getI("viewmode", -1), 2);
    // Times come first, then wavelengths: 4 columns of 3 values.
    EXPECT_STREQ(findWidget(fmt::format("Mox_DataPlotStats{}", threeD))->getS("text", ""), "data=4x3");

    // Spectra not against wavelength take the 2D button group.
    const int flat = spectra({{"dimensions", 3}});
    ASSERT_TRUE(panelOf(flat));
    EXPECT_EQ(buttonTexts(plot(flat)), (std::vector<std::string>{">", "Log"}));

    // A stored view mode without a name starts in the first one.
    const int odd = spectra({{"dimensions", 3}, {"vsWavelength", 1}, {"viewmode", 7}});
    ASSERT_TRUE(panelOf(odd));
    EXPECT_EQ(buttonTexts(plot(odd)), (std::vector<std::string>{">", "Anim", "Ortho", "Log"}));
    EXPECT_EQ(plot(odd)->getI("viewmode", -1), 0);
    // A negative mode falls back to the first name as well, like the 7 above.
    EXPECT_STREQ(viewModeName(-1), "Ortho");

    // Spectral collections: imported spectra in 3D with the buttons of spectra, the spectra of a
    // decomposition or a fit flat over their wavelengths.
    const int spectral3d = spectralCollection({{"dimensions", 3}});
    ASSERT_TRUE(panelOf(spectral3d));
    EXPECT_STREQ(plot(spectral3d)->getS("class", ""), "ZUIPlot3d");
    EXPECT_EQ(plot(spectral3d)->getp("unrangedCallback"), reinterpret_cast<void*>(dataPlot3dCallback));
    EXPECT_EQ(buttonTexts(plot(spectral3d)), (std::vector<std::string>{">", "Anim", "Ortho", "Log"}));
    EXPECT_STREQ(findWidget(fmt::format("Mox_DataPlotStats{}", spectral3d))->getS("text", ""), "data=2x1");
    const int spectral2d = spectralCollection({{"spectralBasisSVD", 1}});
    ASSERT_TRUE(panelOf(spectral2d));
    EXPECT_STREQ(plot(spectral2d)->getS("class", ""), "ZUIPlot");
    EXPECT_EQ(plot(spectral2d)->getp("unrangedCallback"), reinterpret_cast<void*>(dataPlotCallback));
    EXPECT_EQ(buttonTexts(plot(spectral2d)), (std::vector<std::string>{">", "Log"}));
    // Over the wavelengths: one at 500.
    EXPECT_LE(plot(spectral2d)->getD("x0", 0.0), 500.0);
    EXPECT_GE(plot(spectral2d)->getD("x1", 0.0), 500.0);

    // No panel for an id naming nothing; a collection hidden from the grid starts hidden.
    EXPECT_EQ(createDataPlotUI(4711), nullptr);
    EXPECT_EQ(createZUIPlotForCollection(4711, "", 0, 0, 0), nullptr);
    EXPECT_EQ(createZUIPlotForTrace(4711, "", 0), nullptr);
    // The panel is still built when the plot flag is 0. It merely carries the hidden mark, so it
    // can be found and shown later.
    ZUI* hidden = panelOf(collection({named("h")}, {{"plot", 0}}));
    EXPECT_EQ(hidden->getI("hidden", 0), 1);
}

// Goes through the list's own building and removal, not through panelOf, so nothing is left for
// the fixture to destroy. A collection without traces gets no panel.
TEST_F(RepoPlotPanels, TheListBuildsAPanelPerNonEmptyCollectionAndRemovesThem)
{
    const int full = collection({named("a")});
    const int empty = collection({});
    rebuild();
    EXPECT_TRUE(findWidget(fmt::format("Mox_DataPlotPanel{}", full)));
    EXPECT_FALSE(findWidget(fmt::format("Mox_DataPlotPanel{}", empty)));
    viewDataRemove();
    ZUI::zuiGarbageCollect();
    EXPECT_FALSE(findWidget(fmt::format("Mox_DataPlotPanel{}", full)));
}

TEST_F(RepoPlotPanels, ViewModeActsOnlyOnTheLivePlotsOwnNumber)
{
    const int id = spectra();
    // The second live plot supplies an address that is a real 3D plot but belongs to another
    // collection.
    const int other = spectra();
    panelOf(id);
    panelOf(other);
    ZUI* mode = buttonWithText(plot(id), "Ortho");
    ASSERT_TRUE(mode);
    // What the button itself sends works.
    EXPECT_EQ(std::string(mode->getS("sendMsg", "")),
              fmt::format("type=Mox_Plot3DViewMode tcId={} zuiplot={} buttonName={}", id, address(plot(id)), mode->name));

    // Apart from plain wrong numbers, the list holds the other plot's address, the right address
    // with a digit appended and the right address after a space. A number parsed leniently, or
    // checked just for being some live plot, would let one of these through. The value is quoted
    // in the message because one of them begins with a space.
    for (const std::string forged : {std::string("0"), std::string("12345"), std::string("abc"), std::string("-1"),
                                     address(plot(other)), address(plot(id)) + "0", std::string(" ") + address(plot(id))}) {
        send(fmt::format("type=Mox_Plot3DViewMode tcId={} zuiplot='{}' buttonName={}", id, forged, mode->name).c_str());
        // The mode lives twice, in the view state kept per collection and on the plot widget, and
        // neither may move.
        EXPECT_EQ(moxUi().repositoryView.collectionState(id).viewMode, 0) << forged;
        EXPECT_EQ(plot(id)->getI("viewmode", -1), 0) << forged;
    }
    // Here the plot's address is right but the collection does not exist, and no message may be
    // queued in answer.
    send(fmt::format("type=Mox_Plot3DViewMode tcId=999 zuiplot={}", address(plot(id))).c_str());
    EXPECT_TRUE(takeQueue().empty());

    // Three clicks go once round the modes: 0 to 1, 1 to 2, and from 2 back to 0.
    for (const int expected : {1, 2, 0}) {
        send(fmt::format("type=Mox_Plot3DViewMode tcId={} zuiplot={} buttonName={}", id, address(plot(id)), mode->name)
                 .c_str());
        EXPECT_EQ(plot(id)->getI("viewmode", -1), expected);
        // Taken in each round, so the caption change and the plot reset found below belong to this
        // click and not to the one before.
        takeQueue();
        EXPECT_EQ(find("ZUISet", {{"key", "text"}, {"val", viewModeName(expected)}, {"toZUI", mode->name}}), 0);
        EXPECT_GE(find("ZUIPlot_Reset", {{"toZUI", plot(id)->name}}), 0);
    }
}

TEST_F(RepoPlotPanels, ShiftClicksSetTheCollectionsFitWindow)
{
    const int id = collection({named("a", 10)});
    panelOf(id);
    // This reference is read until the end of the test and shows what the handlers write into the
    // collection. The test creates no further collection after taking it.
    const auto& md = info(id);
    // A left click sets the beginning and a right click the end. With no log axis, x is the time
    // itself, so 2.5 is stored unchanged and the end stays unset.
    send(fmt::format("type=Mox_DataPlotClicked left=1 repoId={} x=2.5 shift=1 ctrl=0", id).c_str());
    EXPECT_DOUBLE_EQ(md.doubleMetadata.at("fitTimeBegin"), 2.5);
    EXPECT_FALSE(md.doubleMetadata.count("fitTimeEnd"));
    EXPECT_GE(takeQueue().size(), 1u);
    EXPECT_GE(find("ZUIDirty", {{"toZUI", plot(id)->name}}), 0);

    // On a log axis the click's x is an exponent: x = 2 is t = 100.
    plot(id)->putI("plotLogX", 1);
    // The fromZUI entry names the clicked plot, whose plotLogX flag was just set, and 10 to the
    // power of 2 gives the stored 100. The beginning set earlier must survive.
    send(fmt::format("type=Mox_DataPlotClicked right=1 repoId={} x=2 shift=1 ctrl=0 fromZUI={}", id, plot(id)->name)
             .c_str());
    EXPECT_DOUBLE_EQ(md.doubleMetadata.at("fitTimeEnd"), 100.0);
    EXPECT_DOUBLE_EQ(md.doubleMetadata.at("fitTimeBegin"), 2.5);

    // Ctrl together with shift removes both ends whichever button was pressed, and the x of the
    // click is not stored.
    send(fmt::format("type=Mox_DataPlotClicked left=1 repoId={} x=1 shift=1 ctrl=1", id).c_str());
    EXPECT_FALSE(md.doubleMetadata.count("fitTimeBegin"));
    EXPECT_FALSE(md.doubleMetadata.count("fitTimeEnd"));

    // A click naming a collection that is gone is taken and changes nothing.
    auto* gone = new ZHashTable(16);
    gone->putEncoded("type=Mox_DataPlotClicked left=1 repoId=9999 x=1 shift=1 ctrl=0");
    // Called directly instead of through send, so that the message is still at hand to show its
    // used mark. The test allocated the message and deletes it itself.
    handleMox_DataPlotClicked(gone);
    EXPECT_STREQ(gone->getS("__used__", ""), "1");
    delete gone;
    EXPECT_FALSE(md.doubleMetadata.count("fitTimeBegin"));

    // While a fit runs clicks are swallowed.
    mox::session::stateOf(theSession()).fitState = mox::session::Running;
    // The window was cleared above, so a beginning of 3 turning up would show that the click got
    // through. The state goes back to Idle before the check.
    send(fmt::format("type=Mox_DataPlotClicked left=1 repoId={} x=3 shift=1 ctrl=0", id).c_str());
    mox::session::stateOf(theSession()).fitState = mox::session::Idle;
    EXPECT_FALSE(md.doubleMetadata.count("fitTimeBegin"));
}

// The same clicks addressed by expId, where the window is kept in the experiment's metadata as
// optional values instead of map entries.
TEST_F(RepoPlotPanels, ShiftClickOnAnExperimentPlotSetsItsFitWindow)
{
    loadProject(1);
    const int experimentId = theDocument().model.experiments[0].id;
    // The message below names no plot, yet its x = 2 has to be read as 100. The log flag therefore
    // comes from this widget, found by its name.
    ZUI* experimentPlot = make("Mox_ExperimentPlot0");
    experimentPlot->putI("plotLogX", 1);
    send(fmt::format("type=Mox_DataPlotClicked right=1 expId={} x=2 shift=1 ctrl=0", experimentId).c_str());
    const kinetics::ExperimentMetadata& md = theDocument().model.experiments[0].metadata;
    ASSERT_TRUE(md.fitTimeEnd.has_value());
    EXPECT_DOUBLE_EQ(*md.fitTimeEnd, 100.0);
    send(fmt::format("type=Mox_DataPlotClicked left=1 expId={} x=0 shift=1 ctrl=1", experimentId).c_str());
    EXPECT_FALSE(md.fitTimeEnd.has_value());
    // The window is empty at this point, so an unknown experiment id must not end up setting the
    // first experiment's end.
    send("type=Mox_DataPlotClicked right=1 expId=777 x=2 shift=1 ctrl=0");
    EXPECT_FALSE(md.fitTimeEnd.has_value());
}

TEST_F(RepoPlotPanels, AnimationIsKeptInTheCollection)
{
    const int a = spectra();
    const int b = spectra();
    send(fmt::format("type=Mox_SpectraAnimate tcId={} val=1", a).c_str());
    EXPECT_EQ(info(a).intMetadata.at("animate"), 1);
    EXPECT_EQ(moxUi().animating, 1);
    send(fmt::format("type=Mox_SpectraAnimate tcId={} val=1", b).c_str());
    send(fmt::format("type=Mox_SpectraAnimate tcId={} val=0", a).c_str());
    EXPECT_EQ(info(a).intMetadata.at("animate"), 0);
    EXPECT_EQ(moxUi().animating, 1) << "b still animates";
    send(fmt::format("type=Mox_SpectraAnimate tcId={} val=0", b).c_str());
    EXPECT_EQ(moxUi().animating, 0);
    send("type=Mox_SpectraAnimate tcId=5151 val=1");
    EXPECT_EQ(moxUi().animating, 0);
}

TEST_F(RepoPlotPanels, AnimationKeysOfOne3dPlotStepTheOthersWhileLinked)
{
    const int a = spectra();
    const int b = spectra();
    const int flat = spectra({{"dimensions", 3}});
    const int twoD = collection({named("a")});
    rebuild();
    // The spectra without vsWavelength lack an "Anim" button, but as a 3D plot they carry the
    // animation callback all the same. The 2D plot checked afterwards has none.
    for (const int id : {a, b, flat}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(plot(id)->getp("animCallback"), reinterpret_cast<void*>(plot3dAnimCallback));
        // Set by hand so that the wrap can be checked: with 4 frames, one step down from frame 0
        // lands on frame 3.
        plot(id)->putI("numFrames", 4);
    }
    EXPECT_EQ(plot(twoD)->getp("animCallback"), nullptr);

    ASSERT_TRUE(dynamic_cast<ZUIPlot3d*>(plot(a)));
    // Stands for plot a passing on a key it has handled itself. The sender is looked up on each
    // call, since the rebuild further down replaces the widgets.
    const auto key = [&](const char* which) {
        auto* sender = dynamic_cast<ZUIPlot3d*>(plot(a));
        ZHashTable msg;
        msg.putS("type", "KeyDown");
        msg.putS("which", which);
        msg.putI("animSync", 1);
        plot3dAnimCallback(sender, &msg);
    };
    const auto frames = [&] {
        return std::vector<int>{plot(a)->getI("frameIndex", 0), plot(b)->getI("frameIndex", 0),
                                plot(flat)->getI("frameIndex", 0)};
    };
    // The sender has stepped already; only the others take the key.
    key("down");
    EXPECT_EQ(frames(), (std::vector<int>{0, 3, 3}));
    // Pausing travels the same way as stepping: b freezes, while a, as the sender, is left as it
    // was.
    key("ctrl_p");
    EXPECT_EQ(plot(b)->getI("freezeAnim", 0), 1);
    EXPECT_EQ(plot(a)->getI("freezeAnim", 0), 0);

    // With linking switched off the key must reach no other plot, so the frames stay at 3. The
    // setting is switched back on for the rest of the test.
    mox::session::stateOf(theSession()).settings.simulation.linkedSpectraAnimation = 0;
    key("up");
    EXPECT_EQ(frames(), (std::vector<int>{0, 3, 3}));
    mox::session::stateOf(theSession()).settings.simulation.linkedSpectraAnimation = 1;

    // A plot gone since the list was built is passed over; the next build lists only live plots.
    plot(flat)->die();
    ZUI::zuiGarbageCollect();
    key("up");
    // Frame 3 plus one wraps to 0. Plot b is still frozen from ctrl_p, and the key steps it
    // nevertheless. The default of -1 tells a real 0 from a missing value.
    EXPECT_EQ(plot(b)->getI("frameIndex", -1), 0);
    rebuild();
    ZUI::zuiGarbageCollect();
    // The rebuild made new widgets, so the frame count has to be set again, and stepping down
    // starts once more from frame 0.
    plot(b)->putI("numFrames", 4);
    key("down");
    EXPECT_EQ(plot(b)->getI("frameIndex", -1), 3);
}

TEST_F(RepoPlotPanels, LogResidualAndScaleButtons)
{
    const int id = spectra();
    panelOf(id);
    // With dim3=1 the log switch acts on the value axis: logZ changes in the view state and on the
    // widget, while logX stays off.
    send(fmt::format("type=Mox_PlotDataLog plotLog=1 plotName={} tcId={} dim3=1", plot(id)->name, id).c_str());
    EXPECT_TRUE(moxUi().repositoryView.collectionState(id).logZ);
    EXPECT_FALSE(moxUi().repositoryView.collectionState(id).logX);
    EXPECT_EQ(plot(id)->getI("plotLogZ", 0), 1);
    send(fmt::format("type=Mox_PlotDataLog plotLog=0 plotName={} tcId={} dim3=1", plot(id)->name, id).c_str());
    EXPECT_FALSE(moxUi().repositoryView.collectionState(id).logZ);
    EXPECT_EQ(info(id).intMetadata.count("logZ"), 0u) << "the stored flag only sets up new plots";

    // A reconstruction gets the residual button; it toggles the view state, and the value
    // scale with it: residuals of -0.002 to 0.004 beside data of 0 to 3.
    const int observed = spectra();
    panelOf(observed);
    const int observedTrace = repo().getCollection(observed)->traceIds[0];
    // Differs from the observed spectra by +0.004 at the first wavelength, by -0.002 at the second
    // and not at all at the third. Reconstruction minus data therefore runs from -0.002 to 0.004.
    kinetics::Trace near(3);
    for (int j = 0; j < 4; ++j) near.addColumn(double(j), {1.0 * j + 0.004, 2.0 - 0.002, 3.0});
    near.rowCoordinates() = {400.0, 500.0, 600.0};
    // The link to the data is the id of a trace, not the id of its collection.
    const int recon = collection({near}, {{"dimensions", 3}, {"vsWavelength", 1}, {"reconstructed", 1},
                                          {"observedSpectraId", observedTrace}});
    panelOf(recon);
    // The plot leaves a border of 5 percent of the span at both ends. A range of 0 to 3 becomes
    // -0.15 to 3.15, and -0.002 to 0.004 becomes -0.0023 to 0.0043.
    const auto expectValueRange = [&](double lo, double hi) {
        const double border = 0.05 * (hi - lo);
        EXPECT_NEAR(plot(recon)->getD("y0", 0.0), lo - border, 1e-6);
        EXPECT_NEAR(plot(recon)->getD("y1", 0.0), hi + border, 1e-6);
    };
    // This is the range of the observed data. The reconstruction's own values run from 0.004 to
    // 3.004, which the tolerance of 1e-6 would reject.
    expectValueRange(0.0, 3.0);
    ZUI* residual = buttonWithText(plot(recon), "Recons");
    ASSERT_TRUE(residual);
    send(fmt::format("type=Mox_PlotSpectraResidual tcId={} buttonName={}", recon, residual->name).c_str());
    takeQueue();
    EXPECT_EQ(find("ZUISet", {{"val", "Residual"}, {"toZUI", residual->name}}), 0);
    expectValueRange(-0.002, 0.004);
    EXPECT_NEAR(plot(recon)->getD("x1", 0.0), plot(observed)->getD("x1", 0.0), 1e-6) << "time stays the data's";
    // The same message again toggles back, so the caption and the value range must both return.
    send(fmt::format("type=Mox_PlotSpectraResidual tcId={} buttonName={}", recon, residual->name).c_str());
    takeQueue();
    EXPECT_EQ(find("ZUISet", {{"val", "Recons"}}), 0);
    expectValueRange(0.0, 3.0);

    kinetics::Trace u = named("u");
    // The factor by which the curve is multiplied once scaling is on.
    u.properties().doubleProperties["singularValue"] = 10.0;
    const int amplitudes = collection({u}, {{"spectralAmplitudesSVD", 1}});
    panelOf(amplitudes);
    const double unscaledTop = plot(amplitudes)->getD("y1", 0.0);
    ZUI* scale = buttonWithText(plot(amplitudes), "Unscaled");
    ASSERT_TRUE(scale);
    send(fmt::format("type=Mox_PlotSVScaleMode tcId={} buttonName={}", amplitudes, scale->name).c_str());
    EXPECT_TRUE(moxUi().repositoryView.collectionState(amplitudes).singularValueScale);
    takeQueue();
    EXPECT_GE(find("ZUISet", {{"val", "SV Scale"}}), 0);
    // Switching the scale changes the state and queues a request to fit the axes. The test checks
    // that the request is there and then sends the message itself.
    const int autoscale = find("Mox_RepoAutoscale", {{"tcId", std::to_string(amplitudes).c_str()}});
    ASSERT_GE(autoscale, 0);
    // The autoscale it asks for fits the scaled curve, which the plot then draws.
    send(fmt::format("type=Mox_RepoAutoscale tcId={}", amplitudes).c_str());
    ASSERT_GT(unscaledTop, 0.0);
    // The limits grow with the curve, so the top must be ten times the unscaled one.
    EXPECT_NEAR(plot(amplitudes)->getD("y1", 0.0), 10.0 * unscaledTop, 1e-3 * unscaledTop);
    send(fmt::format("type=Mox_PlotSVScaleMode tcId={} buttonName={}", amplitudes, scale->name).c_str());
    send(fmt::format("type=Mox_RepoAutoscale tcId={}", amplitudes).c_str());
    EXPECT_NEAR(plot(amplitudes)->getD("y1", 0.0), unscaledTop, 1e-6);
}

TEST(RepoPlotRender, TimeRampStaysWithinTheRamp)
{
    struct Case {
        double t, x0, x1;
        float expected;
    };
    // The ramp is 1 - (t - x0) / (x1 - x0), held within 0 and 1: 2.5 in 0..10 gives 0.75. An empty
    // range gives the middle, 0.5. A reversed one works by the same formula, so 0 in 5..1 gives
    // -0.25 and is raised to 0. The last case divides by 1e-300, and a quotient of 1e300 does not
    // fit a float, yet the result must be 0.
    for (const Case c : {Case{0, 0, 10, 1.f}, Case{10, 0, 10, 0.f}, Case{2.5, 0, 10, 0.75f}, Case{-5, 0, 10, 1.f},
                         Case{50, 0, 10, 0.f}, Case{3, 3, 3, 0.5f}, Case{3, 5, 1, 0.5f}, Case{0, 5, 1, 0.f}, Case{1, 0, 1e-300, 0.f}}) {
        EXPECT_FLOAT_EQ(repoplot::timeRampValue(c.t, c.x0, c.x1), c.expected) << c.t << " in " << c.x0 << ".." << c.x1;
    }
}

TEST(RepoPlotRender, PointSizesAndThumbnailIds)
{
    // The size drops in steps, and 19 and 20 lie on the two sides of one of them.
    EXPECT_FLOAT_EQ(repoplot::pointSizeBase(19), 10.f);
    EXPECT_FLOAT_EQ(repoplot::pointSizeBase(20), 8.f);
    EXPECT_FLOAT_EQ(repoplot::pointSizeBase(150), 5.f);
    EXPECT_FLOAT_EQ(repoplot::pointSizeBase(1500), 1.5f);
    // Two numbers share one int: the collection's id sits above bit 16, and the low 16 bits, all
    // set here, stand for the whole collection.
    const int userid = repoplot::thumbnailUserid(12, repoplot::kWholeCollection);
    EXPECT_EQ(userid >> 16, 12);
    EXPECT_EQ(userid & 0xFFFF, 0xFFFF);
}

}  // namespace
