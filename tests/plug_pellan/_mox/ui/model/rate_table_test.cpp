// The rate table built from the model, and its handlers: link groups kept in
// ratio through the editors' own messages, pKa editors, repeated units and
// the panel in use.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "plug_pellan/_mox/ui/model/rate_table_fixture.h"

namespace {

using ratetest::RateTableTest;

int childCount(ZUI* panel)
{
    int n = 0;
    for (ZUI* c = panel->headChild; c; c = c->next) ++n;
    return n;
}

TEST_F(RateTableTest, RowsFollowTheModelAndTheBoundDisplay)
{
    struct Case {
        const char* what;
        const char* reactions;  // null: no valid model
        bool bounds;
        int rows;
    };
    for (const Case& c : {Case{"no model", nullptr, true, 0}, Case{"one pair", "A = B", false, 2},
                          Case{"one pair with bounds", "A = B", true, 4},
                          Case{"three pairs with bounds", "A = B\nB = C\nC = D", true, 10}}) {
        if (c.reactions) loadModel(c.reactions);
        else mox::session::stateOf(theSession()).modelValid = (0) != 0;
        mox::session::stateOf(theSession()).viewOptions.rateBoundariesDisplay = c.bounds ? 1 : 0;
        EXPECT_EQ(linkedReactionRatesTableCreate(fullPanel, false), c.rows) << c.what;
        // Rows, plus a line above each reaction row with bounds.
        const int panels = c.bounds && c.rows > 1 ? c.rows + (c.rows - 1) / 3 : c.rows;
        EXPECT_EQ(childCount(fullPanel), panels) << c.what;
    }
    // Bound rows and reaction rows share the six columns, so bounds stand under their rates.
    static constexpr float kWeights[] = {0.5f, 7.5f, 0.5f, 3.6f, 0.5f, 3.6f};
    for (ZUI* row = fullPanel->headChild; row; row = row->next) {
        if (std::string(row->getS("class", "")) != "ZUIPanel") continue;
        EXPECT_EQ(row->getI("table_cols", 0), 6);
        for (int c = 0; c < 6; ++c)
            EXPECT_FLOAT_EQ(row->getF(("table_colWeight" + std::to_string(c + 1)).c_str(), 0.f), kWeights[c]);
    }
}

TEST_F(RateTableTest, EditorsWriteTheModelsRatesInPlace)
{
    loadModel("A = B\nB = C");
    EXPECT_EQ(linkedReactionRatesTableCreate(minimalPanel, true), 3);
    for (int r = 0; r < 4; ++r) {
        ZUI* editor = rateEditor(r, 1);
        ASSERT_NE(editor, nullptr) << r;
        EXPECT_EQ(editor->getp("valPtr"), &rate(r).value);
        const std::string message = "type=Mox_RateValueEdit which=" + std::to_string(r);
        EXPECT_STREQ(editor->getS("sendMsgOnEditComplete"), message.c_str());
    }
    EXPECT_EQ(rateEditor(0, 0), nullptr);
    // Tab moves through the editors in table order.
    ASSERT_NE(rateEditor(1, 1)->headChild, nullptr);
    EXPECT_STREQ(rateEditor(1, 1)->headChild->getS("tabToZUI"), "ReactionRate2-1");
}

// Each rate editor names its unit after the number, by its reaction's order;
// the pKa editor of a pH pair names none.
TEST_F(RateTableTest, EditorsNameTheUnitsOfTheirRates)
{
    loadModel("E + S = ES\nES = E + P");
    linkedReactionRatesTableCreate(fullPanel, false);
    const char* units[] = {" 1/(\xB5M s)", " 1/s", " 1/s", " 1/(\xB5M s)"};
    for (int r = 0; r < 4; ++r) {
        ASSERT_NE(rateEditor(r), nullptr) << r;
        EXPECT_STREQ(rateEditor(r)->getS("suffix", ""), units[r]) << r;
    }
    loadModel("E + pH = EH");
    linkedReactionRatesTableCreate(fullPanel, false);
    ASSERT_NE(rateEditor(1), nullptr);
    EXPECT_STREQ(rateEditor(1)->getS("suffix", ""), "");
}

// Editors write through addresses into the parameter list: a new project or
// mechanism must not leave them pointing into the old one.
TEST_F(RateTableTest, SnapshotOfANewModelRebuildsTablesBuiltOnTheOldOne)
{
    loadModel("A = B");
    linkedReactionRatesTableCreate(fullPanel, false);
    // The open of another project: the model replaced, then the snapshot taken.
    loadModel("A = B\nB = C");
    EXPECT_EQ(rateEditor(0)->getp("valPtr"), &rate(0).value);
    EXPECT_NE(rateEditor(3), nullptr);
    // Cleared: the table empties.
    documentForInPlaceEdits().model = kinetics::System{};
    mox::session::stateOf(theSession()).modelValid = (0) != 0;
    saveGroupParameters();
    EXPECT_EQ(childCount(fullPanel), 0);
    // An empty minimal table stays as it is.
    EXPECT_EQ(childCount(minimalPanel), 0);
}

TEST_F(RateTableTest, RebuildGoesToThePanelInUse)
{
    loadModel("A = B");
    for (const int hidden : {0, 1}) {
        fullPanel->killChildren();
        minimalPanel->killChildren();
        moxUi().uiPanel->hidden = hidden;
        send("type=Mox_LinkedReactionRatesTableRebuild");
        EXPECT_EQ(childCount(hidden ? minimalPanel : fullPanel), 2) << hidden;
        EXPECT_EQ(childCount(hidden ? fullPanel : minimalPanel), 0) << hidden;
        EXPECT_NE(rateEditor(0, hidden), nullptr);
    }
}

// A drag on a linked rate's editor: every step moves the group, the drag's
// closing message does not move it again, and the ratios stay exact.
TEST_F(RateTableTest, DraggingALinkedRateKeepsItsGroupInRatio)
{
    loadModel("A = B\nB = C\nC = D");
    // Group 30 is beyond the selector's states: shown as 0, linked all the same.
    setRate(0, 1.2345678912345, 30);
    setRate(3, 0.98765432109876, 30);
    setRate(4, 31.41592653589793, 30);
    setRate(1, 7.0, 0);
    saveGroupParameters();
    linkedReactionRatesTableCreate(fullPanel, false);
    EXPECT_EQ(fullPanel->headChild->next->headChild->next->next->getI("selected", -1), 0);
    const double ratio3 = rate(3).value / rate(0).value;
    const double ratio4 = rate(4).value / rate(0).value;

    ZUI* editor = rateEditor(0);
    drain();
    press(editor);
    for (int step = 1; step <= 300; ++step) {
        dragTo(editor, static_cast<float>(40.0 * std::sin(step * 0.11)));
        EXPECT_EQ(handQueued({"Mox_RateValueEdit"}).size(), 1u);
    }
    const std::vector<double> before = {rate(0).value, rate(3).value, rate(4).value};
    release(editor);
    EXPECT_EQ(handQueued({"Mox_RateValueEdit"}).size(), 1u);
    EXPECT_EQ(before, (std::vector<double>{rate(0).value, rate(3).value, rate(4).value}));
    EXPECT_NEAR(rate(3).value / rate(0).value, ratio3, 1e-12 * ratio3);
    EXPECT_NEAR(rate(4).value / rate(0).value, ratio4, 1e-12 * ratio4);
    EXPECT_EQ(rate(1).value, 7.0);
}

TEST_F(RateTableTest, EditFromZeroRestoresTheGroupFromItsSnapshot)
{
    loadModel("A = B\nB = C");
    setRate(0, 2.0, 3);
    setRate(2, 4.0, 3);
    setRate(3, 8.0, 3);
    saveGroupParameters();
    rate(0).value = 0.0;
    rate(2).value = 0.0;
    rate(3).value = 1.0;
    // The editor already wrote the new value.
    rate(0).value = 1.0;
    send("type=Mox_RateValueEdit which=0 val=1 oldval=0");
    EXPECT_EQ(rate(2).value, 2.0);
    EXPECT_EQ(rate(3).value, 4.0);
    // Editing a rate of group 3 from 1 to 2 doubles the others.
    rate(0).value = 2.0;
    send("type=Mox_RateValueEdit which=0 val=2 oldval=1");
    EXPECT_EQ(rate(2).value, 4.0);
    EXPECT_EQ(rate(3).value, 8.0);
    const std::vector<std::string> types = drainTypes();
    for (const char* expected : {"ZUIDirty", "Mox_UpdateThermodynamicEqProduct", "Mox_UpdatePathsEqProduct",
                                 "Mox_ModelValueEdited"})
        EXPECT_NE(std::find(types.begin(), types.end(), expected), types.end()) << expected;
}

TEST_F(RateTableTest, PHPairShowsAndEditsItsPKa)
{
    loadModel("E + pH = EH\nEH = F");
    setRate(0, 100.0, 0);
    setRate(1, 10.0, 0);
    linkedReactionRatesTableCreate(fullPanel, false);
    ZUI* row = fullPanel->headChild->next;
    EXPECT_STREQ(row->headChild->next->next->getS("text"), "pKa1");
    EXPECT_EQ(rateEditor(0), nullptr);
    ZUI* pKa = rateEditor(1);
    ASSERT_NE(pKa, nullptr);
    EXPECT_DOUBLE_EQ(pKa->getD("val"), 7.0);
    EXPECT_EQ(pKa->getp("valPtr"), nullptr);
    EXPECT_STREQ(pKa->getS("sendMsgOnEditComplete"), "type=Mox_pKaValueEdit which=1");
    // The other pair is a plain one.
    EXPECT_NE(rateEditor(2), nullptr);

    send("type=Mox_pKaValueEdit which=1 val=7 oldval=6");
    EXPECT_DOUBLE_EQ(rate(1).value, 10.0);
    send("type=Mox_pKaValueEdit which=1 val=8 oldval=7");
    EXPECT_DOUBLE_EQ(rate(1).value, 1.0);
    EXPECT_DOUBLE_EQ(rate(0).value, 100.0);
}

// A pKa clicked into and accepted as it stands leaves k_off to the last bit:
// computed back from the logarithm it would drift (checked here first).
TEST_F(RateTableTest, APKaLeftAsItStoodKeepsTheOffRate)
{
    const double kOn = 1.99502345678;
    const double kOff = 0.123456789012345;
    ASSERT_NE(kOn / (std::pow(10.0, std::log10(kOn / kOff * 1e6)) / 1e6), kOff);
    loadModel("E + pH = EH");
    setRate(0, kOn, 0);
    setRate(1, kOff, 0);
    linkedReactionRatesTableCreate(fullPanel, false);
    ZUI* pKa = rateEditor(1);
    ASSERT_NE(pKa, nullptr);
    press(pKa);
    release(pKa);
    drain();
    toWidget(pKa, std::string("type=ZUIVar_EditCallback text=") + pKa->headChild->getS("text", ""));
    EXPECT_EQ(handQueued({"Mox_pKaValueEdit"}).size(), 1u);
    EXPECT_EQ(rate(1).value, kOff);
    EXPECT_EQ(rate(0).value, kOn);

    // A typed pKa still sets k_off from it.
    press(pKa);
    release(pKa);
    drain();
    toWidget(pKa, "type=ZUIVar_EditCallback text=8");
    EXPECT_EQ(handQueued({"Mox_pKaValueEdit"}).size(), 1u);
    EXPECT_DOUBLE_EQ(rate(1).value, kOn / 100.0);
}

TEST_F(RateTableTest, LinkedOffRateRefreshesThePKaEditor)
{
    loadModel("E + pH = EH\nA = B");
    setRate(0, 100.0, 0);
    setRate(1, 10.0, 4);
    setRate(2, 5.0, 4);
    saveGroupParameters();
    linkedReactionRatesTableCreate(fullPanel, false);
    // k+2 doubled: k-1 doubles with it and the pKa drops by log10(2).
    rate(2).value = 10.0;
    send("type=Mox_RateValueEdit which=2 val=10 oldval=5");
    EXPECT_DOUBLE_EQ(rate(1).value, 20.0);
    EXPECT_NEAR(rateEditor(1)->getD("val"), 7.0 - std::log10(2.0), 1e-12);
}

TEST_F(RateTableTest, BadArgumentsChangeNothing)
{
    loadModel("A = B");
    setRate(0, 2.0, 0);
    setRate(1, 3.0, 0);
    for (const char* text : {"type=Mox_RateValueEdit which=-1 val=5 oldval=2",
                             "type=Mox_RateValueEdit which=2 val=5 oldval=2", "type=Mox_pKaValueEdit which=0 val=3",
                             "type=Mox_pKaValueEdit which=7 val=3", "type=Mox_RateLinkChanged which=9 selected=4"}) {
        send(text);
        EXPECT_EQ(rate(0).value, 2.0) << text;
        EXPECT_EQ(rate(1).value, 3.0) << text;
        EXPECT_EQ(rate(0).group, 0) << text;
    }
    // A linked rate whose snapshot is missing moves nothing either.
    rate(0).group = 5;
    rate(1).group = 5;
    send("type=Mox_RateValueEdit which=0 val=4 oldval=2");
    EXPECT_EQ(rate(1).value, 3.0);
}

TEST_F(RateTableTest, RepeatedUnitsShowOnceAndLinkTogether)
{
    // Three units of two pairs, then two pairs of their own.
    loadModel("A = B\nB = C\nC = D\nD = E\nE = F\nF = G\nG = H\nH = I");
    kinetics::SystemMetadata& md = documentForInPlaceEdits().model.metadata;
    md.preprocessedLinkedReactionCount = 3;
    md.preprocessedLinkedReactionStride = 2;
    EXPECT_EQ(linkedReactionRatesTableCreate(fullPanel, false), 5);
    for (const int r : {0, 1, 2, 3, 12, 13, 14, 15}) EXPECT_NE(rateEditor(r), nullptr) << r;
    for (const int r : {4, 8, 11}) EXPECT_EQ(rateEditor(r), nullptr) << r;

    drain();
    send("type=Mox_RateLinkChanged which=0 selected=2");
    for (const int r : {0, 4, 8}) EXPECT_EQ(rate(r).group, 2) << r;
    EXPECT_EQ(rate(12).group, 0);
    EXPECT_EQ(parameterLinkInfo().size(), 3u);
    const std::vector<std::string> types = drainTypes();
    EXPECT_NE(std::find(types.begin(), types.end(), "Mox_LinkedReactionRatesTableRebuild"), types.end());
    EXPECT_NE(std::find(types.begin(), types.end(), "Mox_ModelDirty exp=-2"), types.end());

    md.modelRepeatReactionUI = true;
    EXPECT_EQ(linkedReactionRatesTableCreate(fullPanel, false), 9);
}

}  // namespace
