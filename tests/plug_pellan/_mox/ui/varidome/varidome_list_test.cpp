// The scatter plots in process over a finished two-rate Varidome: making one
// adds its panel and list row, the refusals give the "Scatter Plot" boxes,
// deleting the selected plot removes panel and row, list clicks are taken only
// for entries the list holds now, and the list takes a fixed height past ten rows.

#include "plug_pellan/_mox/ui/varidome/varidome_list.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "fitting/varidome/scatter_plots.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"
#include "plug_pellan/_mox/ui/support/varidome_fixture.h"

namespace {

namespace session = mox::session;

// Drives the scatter plot code as the program does: a test sends a message, then looks at the
// document, the list's rows, the panels found by name and the messages queued in answer. Plots
// live in the document; rows and panels are built from them, so the tests check both sides.
class VaridomeList : public frametest::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        moxtest::loadTwoRateVaridomeProject(documentForInPlaceEdits());
        // The project was written straight into the document, so the session has to be told that
        // its document changed.
        theSession().documentReplaced();
        list = dynamic_cast<ZUIList*>(widget("varidomeList", "ZUIList"));
        ASSERT_NE(list, nullptr);
        // The three editors must exist before typeNames runs, since it uses the result of its
        // lookup unchecked.
        for (int i = 1; i <= 3; ++i) widget(fmt::format("scatterParam{}", i).c_str(), "ZUITextEditor");
        // Drops whatever the set-up queued, so that a test sees only messages it caused itself.
        takeQueue();
    }
    void TearDown() override
    {
        // The panels are the code's own, outside the widgets the fixture kills.
        varidomeListRemove();
        // Comes last because it kills the fixture's widgets, while the removal above still works
        // on the list.
        FrameTest::TearDown();
    }

    // Stands in for typing into the editors. The array counts from 0 and the editors from 1, so x
    // goes to scatterParam1 and z to scatterParam3.
    static void typeNames(const char* x, const char* y, const char* z)
    {
        const char* names[] = {x, y, z};
        for (int i = 0; i < 3; ++i) ZUI::zuiFindByName(fmt::format("scatterParam{}", i + 1).c_str())->putS("text", names[i]);
    }

    static fitting::ScatterPlotContainer& plots() { return documentForInPlaceEdits().scatterPlots; }

    static bool exists(const std::string& name) { return ZUI::zuiFindByName(name.c_str()) != nullptr; }

    // The row's pointer as a decimal number, the form in which a varidomeListItemClick message
    // names its row in listItem.
    static std::string address(const ListItem* item)
    {
        return std::to_string(reinterpret_cast<std::uintptr_t>(item));
    }

    // The plots' ids in list order.
    std::vector<int> listedIds() const
    {
        std::vector<int> ids;
        // userPtr holds the plot's id itself, cast to a pointer; it must not be dereferenced.
        for (const ListItem* item : list->items) ids.push_back(static_cast<int>(reinterpret_cast<std::intptr_t>(item->userPtr)));
        return ids;
    }

    // The texts of the "Scatter Plot" boxes queued since the last take.
    std::vector<std::string> scatterPlotBoxes()
    {
        // Refills `queued`, so a find() after this call searches the same batch of messages.
        takeQueue();
        std::vector<std::string> texts;
        for (const auto& m : queued) {
            if (!matches(*m, "zuiDialogOpen", {{"title", "Scatter Plot"}})) continue;
            // A box's text is not a field of the message: it sits in a second table encoded inside
            // initMsg, which has to be unpacked first.
            ZHashTable init;
            init.putEncoded(m->getS("initMsg", ""));
            texts.emplace_back(init.getS("text", ""));
        }
        return texts;
    }

    // Adds plots through the session alone, which builds no rows or panels here; a test calls
    // varidomeListCreate afterwards to get them. A failed ASSERT leaves only this helper, and the
    // calling test runs on.
    void makePlots(int n)
    {
        for (int i = 0; i < n; ++i) {
            const session::Result r = theSession().apply(session::AddScatterPlot{{"k+1", "k-1", "k+1"}, "today"});
            ASSERT_TRUE(std::get<session::AddScatterPlotResult>(r).created);
        }
    }

    ZUIList* list = nullptr;
};

TEST_F(VaridomeList, MakingAPlotAddsItsPanelAndARowAndTheRowShowsAndSwitchesIt)
{
    // The blanks round the second name are deliberate: the plot must store it trimmed, as "k-1".
    typeNames("k+1", " k-1 ", "k+1");
    send("type=Mox_GenParamScatterPlot");
    ASSERT_EQ(plots().plots.size(), 1u);
    const fitting::ScatterPlot& plot = *plots().plots.front();
    EXPECT_EQ(plot.params[1], "k-1");
    EXPECT_FALSE(plot.createdAt.empty());
    EXPECT_EQ(scatterPlotBoxes(), std::vector<std::string>{});
    // Searches the batch that scatterPlotBoxes has just taken, so no further take may come between
    // the two.
    EXPECT_GE(find("varidomeListUIUpdate"), 0);

    const std::string id = std::to_string(plot.id);
    ASSERT_TRUE(exists("Mox_VaridomePlotPanel_" + id));
    EXPECT_EQ(std::string(ZUI::zuiFindByName(("Mox_VaridomePlotLabel_" + id).c_str())->getS("text", "")), plot.name);
    ZUI* plot3d = ZUI::zuiFindByName(("Mox_VaridomePlot_" + id).c_str());
    ASSERT_NE(plot3d, nullptr);
    EXPECT_STREQ(plot3d->getS("class", ""), "ZUIPlot3d");
    EXPECT_STREQ(plot3d->getS("z-label", ""), "k+1");
    EXPECT_STREQ(plot3d->getS("sendMsgOnLClick", ""), ("type=Mox_VaridomePlotClicked left=1 vdId=" + id).c_str());
    // Both rates stay positive along the valleys: y and z start at 0.
    EXPECT_GT(plot.yMin, 0.0);
    EXPECT_LT(plot3d->getF("y0", 1.f), 0.f);
    // The fallback of 1 differs from the expected 0, so a z0 that was never set fails instead of
    // passing by chance.
    EXPECT_EQ(plot3d->getF("z0", 1.f), 0.f);
    EXPECT_EQ(plot3d->getF("x1", 0.f), static_cast<float>(plot.xMax));

    ASSERT_EQ(listedIds(), std::vector<int>{plot.id});
    ListItem* item = list->items.front();
    ZUI* row = item->getRowPanel();
    ASSERT_NE(row, nullptr);
    ZUI* box = getCheckBox(list, item);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getI("selected", 0), 1);
    EXPECT_STREQ(box->getS("sendMsgOnUnselect", ""), ("type=Mox_VaridomePlotVisible id=" + id + " show=0").c_str());
    // The icon draws this plot's points, not repository data.
    ZUI* icon = nullptr;
    std::vector<std::string> texts;
    // Walks the row's whole widget tree with an explicit stack, gathering the text of each ZUIText
    // and the ZUIPlot3d that serves as icon. The visiting order doesn't matter, as the texts are
    // only searched.
    std::vector<ZUI*> stack{row};
    while (!stack.empty()) {
        ZUI* w = stack.back();
        stack.pop_back();
        if (std::string(w->getS("class", "")) == "ZUIPlot3d") icon = w;
        if (std::string(w->getS("class", "")) == "ZUIText") texts.emplace_back(w->getS("text", ""));
        for (ZUI* c = w->headChild; c; c = c->next) stack.push_back(c);
    }
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->getI("userid", -1), plot.id);
    EXPECT_EQ(icon->getp("unrangedCallback"), reinterpret_cast<void*>(varidomePlotTinyCallback));
    // The two fallbacks differ, so the comparison also fails when neither plot has a y0.
    EXPECT_EQ(icon->getF("y0", 1.f), plot3d->getF("y0", 2.f));
    // The local time text ends in a line end, which the row leaves out.
    std::string stamp = plot.createdAt;
    while (!stamp.empty() && stamp.back() == '\n') stamp.pop_back();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Created: " + stamp), texts.end());

    // Empties the queue first, so the count of one below covers the unticking alone.
    takeQueue();
    // Sends the message stored on the check box, just as unticking it would, so the stored text is
    // tested along with its handler.
    send(box->getS("sendMsgOnUnselect", ""));
    EXPECT_EQ(plots().plots.front()->visible, 0);
    EXPECT_EQ(takeQueue().size(), 1u);
    // find() gives a position in the batch; 0 in a batch of one means the layout request is the
    // only answer.
    EXPECT_EQ(find("Mox_PlotsLayout"), 0);
}

TEST_F(VaridomeList, RefusalsGiveTheScatterPlotBoxesAndMakeNothing)
{
    struct Case {
        int status;
        const char* names[3];
        std::string text;
    };
    const std::string notReady = "You must complete at least 1D Varidome to generate parameter scatter plots.";
    // Each case has one reason for refusal. Status 2 fails with three good names; at status 4 the
    // names are looked at, and the box gives the position counted from 1: 'K' is parameter 2, the
    // empty name parameter 3.
    const std::vector<Case> cases = {
        {2, {"k+1", "k-1", "k+1"}, notReady},
        {4, {"k+1", "K", "k-1"},
         "You specified 'K' for parameter 2, but that parameter is not included in the Varidome calculations."},
        {4, {"k+1", "k-1", ""},
         "You specified '' for parameter 3, but that parameter is not included in the Varidome calculations."},
    };
    for (const Case& c : cases) {
        documentForInPlaceEdits().varidomeResults.status = c.status;
        typeNames(c.names[0], c.names[1], c.names[2]);
        send("type=Mox_GenParamScatterPlot");
        EXPECT_EQ(scatterPlotBoxes(), std::vector<std::string>{c.text}) << c.names[1];
        EXPECT_TRUE(plots().plots.empty());
        EXPECT_TRUE(list->items.empty());
    }
    // Status 4 alone is not enough: with no boundaries left, good names still get the not-ready
    // text.
    documentForInPlaceEdits().varidomeResults.boundaries.clear();
    documentForInPlaceEdits().varidomeResults.status = 4;
    typeNames("k+1", "k-1", "k+1");
    send("type=Mox_GenParamScatterPlot");
    EXPECT_EQ(scatterPlotBoxes(), std::vector<std::string>{notReady});
    EXPECT_TRUE(plots().plots.empty());
}

TEST_F(VaridomeList, DeletingTheSelectedPlotRemovesItsPanelAndRow)
{
    makePlots(2);
    varidomeListCreate(0);
    const int first = plots().plots[0]->id;
    const int second = plots().plots[1]->id;
    // The first take clears old messages, the send runs the update, and the second take collects
    // what the update queued for the checks below.
    takeQueue();
    send("type=varidomeListUIUpdate");
    takeQueue();
    EXPECT_GE(find("ZUIShow", {{"toZUIGroup", "varidomePlotListUI"}}), 0);
    EXPECT_GE(find("ZUIHide", {{"toZUI", "delVaridomePlot"}}), 0);

    // Without a selection the button does nothing.
    send("type=Mox_DelVaridomePlot");
    EXPECT_EQ(plots().plots.size(), 2u);
    EXPECT_EQ(listedIds(), (std::vector<int>{first, second}));

    // The click must move the highlight to exactly one plot; the panel colours, held by each
    // panel's first child, must follow it.
    send(("type=varidomeListItemClick listItem=" + address(list->items[1])).c_str());
    EXPECT_EQ(plots().byId(second)->highlighted, 1);
    EXPECT_EQ(plots().byId(first)->highlighted, 0);
    EXPECT_STREQ(ZUI::zuiFindByName(fmt::format("Mox_VaridomePlotPanel_{}", second).c_str())->headChild->getS("panelColor", ""),
                 "dataFrameSelected");
    EXPECT_STREQ(ZUI::zuiFindByName(fmt::format("Mox_VaridomePlotPanel_{}", first).c_str())->headChild->getS("panelColor", ""),
                 "dataFrameNormal");
    takeQueue();
    EXPECT_GE(find("ZUIShow", {{"toZUI", "delVaridomePlot"}}), 0);

    // The list does its own selection on a click; here the test does it.
    list->setSelectedListItem(list->items[1], 0);
    send("type=Mox_DelVaridomePlot");
    EXPECT_EQ(plots().plots.size(), 1u);
    EXPECT_EQ(plots().byId(second), nullptr);
    EXPECT_FALSE(exists(fmt::format("Mox_VaridomePlotPanel_{}", second)));
    EXPECT_TRUE(exists(fmt::format("Mox_VaridomePlotPanel_{}", first)));
    EXPECT_EQ(listedIds(), std::vector<int>{first});

    // A click on the plot itself selects its row.
    send(fmt::format("type=Mox_VaridomePlotClicked left=1 vdId={}", first).c_str());
    ASSERT_NE(list->getSelectedListItem(), nullptr);
    EXPECT_EQ(list->getSelectedListItem(), list->items[0]);
    EXPECT_EQ(plots().byId(first)->highlighted, 1);

    list->setSelectedListItem(list->items[0], 0);
    send("type=Mox_DelVaridomePlot");
    EXPECT_TRUE(plots().plots.empty());
    EXPECT_TRUE(list->items.empty());
    takeQueue();
    // With the last plot gone, the update hides the whole group that it showed while there were
    // plots.
    send("type=varidomeListUIUpdate");
    takeQueue();
    EXPECT_GE(find("ZUIHide", {{"toZUIGroup", "varidomePlotListUI"}}), 0);
}

TEST_F(VaridomeList, ClicksNamingNoEntryOfTheListChangeNothing)
{
    makePlots(2);
    varidomeListCreate(0);
    // A row of another list is a real ListItem at a valid address, so only a check that this list
    // holds it can turn it away.
    ZUIList* other = dynamic_cast<ZUIList*>(widget("otherList", "ZUIList"));
    ListItem* foreign = other->addItem(nullptr, 0, -1);
    const std::uint64_t revision = mox::session::stateOf(theSession()).varidomeRevision;
    takeQueue();
    // Values that must all be refused: empty, zero, negative, not a number, 2 to the power 64 (one
    // more than 64 bits can hold), a good address with a trailing letter, another list's row, and
    // the address of the list itself, which is no row.
    for (const std::string& value :
         {std::string(), std::string("0"), std::string("-1"), std::string("abc"), std::string("18446744073709551616"),
          address(list->items[0]) + "x", address(foreign), std::to_string(reinterpret_cast<std::uintptr_t>(list))}) {
        send(("type=varidomeListItemClick listItem=" + value).c_str());
        EXPECT_TRUE(takeQueue().empty()) << value;
    }
    // The same message without its listItem field, then plot clicks with an id that neither of the
    // two plots has and with no id at all.
    send("type=varidomeListItemClick");
    for (const char* click : {"type=Mox_VaridomePlotClicked vdId=99", "type=Mox_VaridomePlotClicked"}) send(click);
    EXPECT_TRUE(takeQueue().empty());
    // An unchanged revision shows that the refused clicks did not even count as an edit of the
    // Varidome state.
    EXPECT_EQ(mox::session::stateOf(theSession()).varidomeRevision, revision);
    for (const auto& plot : plots().plots) EXPECT_EQ(plot->highlighted, 0);
    EXPECT_EQ(list->getSelectedListItem(), nullptr);
}

// Tests both sides of the limit: ten rows leave layout_forceH unset, the eleventh sets it to 400,
// and deleting one must remove the field again, not merely change its value.
TEST_F(VaridomeList, MoreThanTenRowsGiveTheListAFixedHeight)
{
    makePlots(10);
    varidomeListCreate(0);
    EXPECT_EQ(list->items.size(), 10u);
    EXPECT_FALSE(list->has("layout_forceH"));

    makePlots(1);
    // The eleventh plot came through the session alone, so the rows are removed and built anew to
    // include it.
    varidomeListRemove();
    varidomeListCreate(0);
    EXPECT_EQ(list->items.size(), 11u);
    EXPECT_EQ(list->getI("layout_forceH", 0), 400);

    // Back to ten: the height is the layout's again.
    list->setSelectedListItem(list->items[10], 0);
    send("type=Mox_DelVaridomePlot");
    EXPECT_EQ(list->items.size(), 10u);
    EXPECT_FALSE(list->has("layout_forceH"));
}

}  // namespace
