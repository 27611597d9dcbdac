// The five Varidome views in process: what "Mox_viewVaridome" builds into them
// for a finished Varidome of two rates, how "Mox_varidomeViewMode" steps the
// layouts (the 3D-alone layout only for complete results, message data outside
// the layouts refused), and the compact 3D area.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/support/varidome_fixture.h"
#include "plug_pellan/_mox/ui/varidome/height_fields.h"
#include "plug_pellan/_mox/ui/varidome/varidome_view_state.h"
#include "plug_pellan/_mox/ui/varidome/varidome_views.h"
#include "plug_pellan/_mox/ui/varidome/zui_varidome.h"
#include "tovracore/config/app_config.h"

namespace {

class VaridomeViews : public frametest::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        zuiWidgetsRegister();
        varidomeWidgetsRegister();
        resetVaridomeViewState();
        AppConfig::instance().mox.varidomeCompact = false;
        moxtest::loadTwoRateVaridomeProject(documentForInPlaceEdits());
        theSession().documentReplaced();
        createVaridomeUI();
    }
    void TearDown() override
    {
        for (const char* name : {"Mox_ZUIVaridomeNorm", "Mox_ZUIVaridome2D", "Mox_ZUIVaridomeChi2",
                                 "Mox_ZUIVaridome3D", "Mox_ZUIVaridomeSingleParam"})
            if (ZUI* v = ZUI::zuiFindByName(name)) v->die();
        ZUI::zuiGarbageCollect();
        AppConfig::instance().mox.varidomeCompact = false;
        resetVaridomeViewState();
        FrameTest::TearDown();
    }
    static ZUIMultiPlots* view(const char* name)
    {
        return dynamic_cast<ZUIMultiPlots*>(ZUI::zuiFindByName(name));
    }
    static bool hidden(const char* name) { return view(name)->getI("hidden", 0) != 0; }
    // A message as the queue hands it over: "type=T key=value ...".
    void send(const std::string& text)
    {
        ZHashTable msg;
        std::string type;
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t end = std::min(text.find(' ', at), text.size());
            const std::string word = text.substr(at, end - at);
            const std::size_t eq = word.find('=');
            msg.putS(word.substr(0, eq).c_str(), word.substr(eq + 1).c_str());
            if (word.substr(0, eq) == "type") type = word.substr(eq + 1);
            at = end + 1;
        }
        if (type == "Mox_viewVaridome") handleMox_viewVaridome(&msg);
        else if (type == "Mox_varidomeViewMode") handleMox_varidomeViewMode(&msg);
        else if (type == "Mox_VaridomeCompact") handleMox_VaridomeCompact(&msg);
    }
};

TEST_F(VaridomeViews, ShowingBuildsEachViewFromTheResults)
{
    for (const char* name : {"Mox_ZUIVaridomeNorm", "Mox_ZUIVaridome2D", "Mox_ZUIVaridomeChi2",
                             "Mox_ZUIVaridome3D", "Mox_ZUIVaridomeSingleParam"}) {
        ASSERT_NE(view(name), nullptr) << name;
        EXPECT_TRUE(hidden(name)) << name;
    }
    send("type=Mox_viewVaridome display=1");
    EXPECT_EQ(moxUi().displayVaridome, 1);
    EXPECT_FALSE(hidden("Mox_ZUIVaridomeChi2"));
    EXPECT_TRUE(hidden("Mox_ZUIVaridome3D"));  // layout 0 shows the profiles
    EXPECT_TRUE(hidden("Mox_ZUIVaridomeSingleParam"));
    EXPECT_EQ(varidomePairCount, 1);

    ZUIMultiPlots* chi2 = view("Mox_ZUIVaridomeChi2");
    ASSERT_EQ(chi2->childCount(), 2);
    for (int i = 0; i < 2; ++i) {
        ZUI* plot = chi2->getPlotFrame(i)->plot();
        EXPECT_EQ(plot->getI("userid", -1), i);
        EXPECT_EQ(plot->getI("permitScaleX", 1), 0);
    }
    EXPECT_STREQ(chi2->getS("yLegend", ""), "minChi2/Chi2");
    EXPECT_STREQ(chi2->getPlotFrame(1)->getS("xlegend", ""), "k-1");
    ZUIMultiPlots* pair = view("Mox_ZUIVaridome2D");
    ASSERT_EQ(pair->childCount(), 2);
    // One 3D area per pair, built with the surfaces of the complete results.
    EXPECT_EQ(view("Mox_ZUIVaridome3D")->childCount(), 1);
    ASSERT_EQ(heightFields().size(), 1u);
    EXPECT_TRUE(heightFields()[0].valid);
    // One normalised plot per forward rate: "k+1", userid 1000 + 1.
    ZUIMultiPlots* norm = view("Mox_ZUIVaridomeNorm");
    ASSERT_EQ(norm->childCount(), 1);
    EXPECT_EQ(norm->getPlotFrame(0)->plot()->getI("userid", 0), 1001);
    EXPECT_STREQ(norm->getPlotFrame(0)->getS("forwardRate", ""), norm->getPlotFrame(0)->plot()->getS("paramName", "-"));

    // Toggle twice leaves the views as they were; a display of 2 hides them.
    send("type=Mox_viewVaridome");
    send("type=Mox_viewVaridome");
    EXPECT_EQ(moxUi().displayVaridome, 1);
    EXPECT_EQ(view("Mox_ZUIVaridome2D")->childCount(), 2);
    send("type=Mox_viewVaridome display=2");
    EXPECT_EQ(moxUi().displayVaridome, 0);
    EXPECT_TRUE(hidden("Mox_ZUIVaridomeChi2"));
}

TEST_F(VaridomeViews, LayoutsStepAndRefuseMessageData)
{
    send("type=Mox_viewVaridome display=1");
    send("type=Mox_varidomeViewMode cmd=DisplayLayout mode=1");
    EXPECT_FALSE(hidden("Mox_ZUIVaridome3D"));
    EXPECT_FALSE(hidden("Mox_ZUIVaridome2D"));
    EXPECT_TRUE(hidden("Mox_ZUIVaridomeChi2"));
    // Complete results: 1 -> 2 shows the 3D view alone.
    send("type=Mox_varidomeViewMode cmd=DisplayLayout toggle=1");
    EXPECT_EQ(varidomeView().viewMode, 2);
    EXPECT_TRUE(hidden("Mox_ZUIVaridomeNorm"));
    EXPECT_STREQ(view("Mox_ZUIVaridome3D")->getS("layoutManual_w", ""), "W");
    // Boundaries only: 1 -> 0, and -1 -> 0.
    documentForInPlaceEdits().varidomeResults.status = 3;
    send("type=Mox_varidomeViewMode cmd=DisplayLayout mode=1");
    send("type=Mox_varidomeViewMode cmd=DisplayLayout toggle=1");
    EXPECT_EQ(varidomeView().viewMode, 0);
    send("type=Mox_varidomeViewMode cmd=DisplayLayout mode=-1");
    EXPECT_FALSE(hidden("Mox_ZUIVaridomeSingleParam"));
    send("type=Mox_varidomeViewMode cmd=DisplayLayout toggle=1");
    EXPECT_EQ(varidomeView().viewMode, 0);
    // Layouts outside -1..3 are message data: ignored.
    for (const char* bad : {"mode=4", "mode=-2", "mode=99999"}) {
        send(std::string("type=Mox_varidomeViewMode cmd=DisplayLayout ") + bad);
        EXPECT_EQ(varidomeView().viewMode, 0) << bad;
    }
    EXPECT_FALSE(hidden("Mox_ZUIVaridomeChi2"));
    send("type=Mox_varidomeViewMode cmd=toggleSide");
    EXPECT_EQ(varidomeView().drawMode, 1);
    send("type=Mox_varidomeViewMode cmd=toggleSide");
    EXPECT_EQ(varidomeView().drawMode, 0);
}

TEST_F(VaridomeViews, CompactAreaHoldsAllPairs)
{
    // Three parameters, three pairs: one area each, or one in all.
    documentForInPlaceEdits().varidomeResults.paramNames = {"k+1", "k-1", "k+2"};
    documentForInPlaceEdits().varidomeResults.grids.clear();
    send("type=Mox_viewVaridome display=1");
    EXPECT_EQ(view("Mox_ZUIVaridome3D")->childCount(), 3);
    takeQueue();
    send("type=Mox_VaridomeCompact val=1");
    EXPECT_TRUE(AppConfig::instance().mox.varidomeCompact);
    takeQueue();
    EXPECT_GE(find("Mox_reset3DView"), 0);
    EXPECT_GE(find("Mox_viewVaridome", {{"display", "1"}}), 0);
    send("type=Mox_viewVaridome display=1");
    EXPECT_EQ(view("Mox_ZUIVaridome3D")->childCount(), 1);
    // The same value again neither resets the camera nor rebuilds.
    send("type=Mox_VaridomeCompact val=1");
    takeQueue();
    EXPECT_EQ(find("Mox_reset3DView"), -1);
    // Fewer than two parameters: no 3D area at all.
    documentForInPlaceEdits().varidomeResults.paramNames = {"k+1"};
    send("type=Mox_viewVaridome display=1");
    EXPECT_EQ(view("Mox_ZUIVaridome3D")->childCount(), 0);
    EXPECT_FALSE(hidden("Mox_ZUIVaridomeSingleParam"));
}

}  // namespace
