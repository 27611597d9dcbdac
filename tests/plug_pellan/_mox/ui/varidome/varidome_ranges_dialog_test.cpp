// The parameter-ranges dialog over a finished two-rate Varidome: its rows and
// height, the defaults and the boundary ranges written into the document's
// map, stored ranges kept, and the refusal during a run.

#include "plug_pellan/_mox/ui/varidome/varidome_ranges_dialog.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"
#include "plug_pellan/_mox/ui/support/varidome_fixture.h"

namespace {

namespace session = mox::session;

// Drives the ranges dialog by sending its message to a hand-built panel and reading back three
// places: the table's child widgets, the user bounds in the document, and the message queue. The
// widgets carry just the names the handler looks up, so no real layout is loaded. The tests share
// the session's document, and they either plant values in it before a message or compare it
// afterwards. Messages queued by a handler become searchable with `find` once `takeQueue` has
// collected them.
class VaridomeRangesDialog : public frametest::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        moxtest::loadTwoRateVaridomeProject(documentForInPlaceEdits());
        theSession().documentReplaced();
        dialog = widget("moxVaridomeRangesDialog", "ZUIPanel");
        table = child("dialogTable", "ZUIPanel");
        multiples = child("chi2Multiples", "ZUIButton");
        // Drops whatever the setup queued, so a later look at the queue sees the test's own
        // messages.
        takeQueue();
    }
    void TearDown() override
    {
        // Put back before the base class tears down, so a state of Running set by a test cannot
        // reach the shared teardown or the next test.
        mox::session::stateOf(theSession()).varidomeState = session::Idle;
        FrameTest::TearDown();
    }

    ZUI* child(const char* localName, const char* cls)
    {
        ZUI* w = ZUI::factory(nullptr, cls);
        w->putS("localName", localName);
        w->attachTo(dialog);
        return w;
    }

    // Cells come in sibling order, three to a row: 0 to 2 are the heads, 3 to 5 the name, minimum
    // and maximum of k+1, and 6 to 8 those of the second rate.
    std::vector<ZUI*> cells() const
    {
        std::vector<ZUI*> out;
        for (ZUI* c = table->headChild; c; c = c->next) out.push_back(c);
        return out;
    }

    // Returns a reference into the document's map, so tests can compare addresses and write
    // through it. `at` throws if the handler has made no entry for the name.
    static fitting::UserParamBounds& stored(const char* name) { return documentForInPlaceEdits().fitSetup.userBounds.at(name); }

    ZUI* dialog = nullptr;
    ZUI* table = nullptr;
    ZUI* multiples = nullptr;
};

TEST_F(VaridomeRangesDialog, OneRowPerRateWithDefaultRangesBoundToTheMap)
{
    send("type=Mox_varidomeSetParamBounds");
    const std::vector<ZUI*> c = cells();
    ASSERT_EQ(c.size(), 9u);
    EXPECT_STREQ(c[0]->getS("text", ""), "Name");
    EXPECT_STREQ(c[2]->getS("text", ""), "MaxValue");
    EXPECT_EQ(c[0]->getI("layout_forceW", 0), 160);
    EXPECT_STREQ(c[3]->getS("text", ""), "k+1");
    EXPECT_EQ(c[3]->getI("layout_forceH", 0), 17);

    // Value 2 times the search multiples 0.001 and 10.
    EXPECT_DOUBLE_EQ(stored("k+1").min, 0.002);
    EXPECT_DOUBLE_EQ(stored("k+1").max, 20.0);
    ZUI* minEditor = c[4];
    ZUI* maxEditor = c[5];
    // Addresses are compared, not values: the editor must point at the map's own entry, because an
    // edit is written there directly.
    EXPECT_EQ(minEditor->getp("valPtr"), &stored("k+1").min);
    EXPECT_EQ(maxEditor->getp("valPtr"), &stored("k+1").max);
    // The fitted value 2 divides the two editors: the minimum may run from 0 to 2, the maximum
    // from 2 to 1e15.
    EXPECT_DOUBLE_EQ(minEditor->getD("rangeLow", -1.0), 0.0);
    EXPECT_DOUBLE_EQ(minEditor->getD("rangeHigh", 0.0), 2.0);
    EXPECT_DOUBLE_EQ(maxEditor->getD("rangeLow", 0.0), 2.0);
    EXPECT_DOUBLE_EQ(maxEditor->getD("rangeHigh", 0.0), 1e15);

    // Three rows, heads included, at 21 each plus a fixed 125 give 188.
    EXPECT_EQ(dialog->getI("layoutManual_h", 0), 3 * 21 + 125);
    EXPECT_EQ(multiples->getI("disabled", -1), 0);
    takeQueue();
    EXPECT_GE(find("ZUISet", {{"key", "hidden"}, {"val", "0"}, {"toZUI", "moxVaridomeRangesDialog"},
                              {"__countdown__", "1"}}), 0);
}

TEST_F(VaridomeRangesDialog, StoredRangesStayUntilDefaultsOrBoundariesReplaceThem)
{
    // Differs from the defaults 0.002 and 20, so a handler that refilled existing entries would be
    // noticed.
    documentForInPlaceEdits().fitSetup.userBounds["k+1"] = {0.5, 9.0};
    send("type=Mox_varidomeSetParamBounds");
    EXPECT_DOUBLE_EQ(stored("k+1").min, 0.5);
    EXPECT_DOUBLE_EQ(stored("k+1").max, 9.0);

    send("type=Mox_varidomeSetParamBounds defaults=1");
    EXPECT_DOUBLE_EQ(stored("k+1").min, 0.002);
    EXPECT_DOUBLE_EQ(stored("k+1").max, 20.0);
    // Still nine after the dialog was filled a second time: the rows are replaced, not appended.
    EXPECT_EQ(cells().size(), 9u);

    // Within 1/0.9 of the best chi2 the profile trials reach k+1 in [1.8, 2.2].
    theSession().setVaridomeExportMultiple(1.0 / 0.9);
    send("type=Mox_varidomeSetParamBounds useChi2Threshold=1");
    EXPECT_NEAR(stored("k+1").min, 1.8, 1e-12);
    EXPECT_NEAR(stored("k+1").max, 2.2, 1e-12);
    EXPECT_NEAR(stored("k-1").min, 0.9, 1e-12);
    EXPECT_NEAR(stored("k-1").max, 1.1, 1e-12);
}

// The editors write in place: their completion message, and defaults or
// boundary ranges that replace stored ones, are what tell the project it changed.
TEST_F(VaridomeRangesDialog, EditsAndReplacedRangesMarkTheProjectChanged)
{
    // The mark is cleared before each send, so the answer belongs to that one message.
    const auto sendAndReadMark = [&](const std::string& message) {
        theSession().markChangesSaved();
        send(message.c_str());
        return theSession().hasUnsavedChanges();
    };
    EXPECT_FALSE(sendAndReadMark("type=Mox_varidomeSetParamBounds")) << "ranges filled in are no edit";
    const std::string edited = cells()[4]->getS("sendMsgOnEditComplete", "");
    ASSERT_FALSE(edited.empty());

    struct Case {
        std::string completion;
        bool marks;
    };
    // What decides is whether val differs from oldval: the last case marks the project although it
    // says changed=0, and the third has no changed key at all.
    for (const Case& c : {Case{" changed=0 val=2 oldval=2", false}, Case{" changed=1 val=1 oldval=2", true},
                          Case{" val=3 oldval=2 twiddleComplete=1", true},
                          Case{" changed=0 val=3 oldval=2 fromEscape=1", true}}) {
        SCOPED_TRACE(c.completion);
        EXPECT_EQ(sendAndReadMark(edited + c.completion), c.marks);
    }

    // The completion messages above carried values but wrote none into the map, so the stored
    // ranges still equal the defaults.
    EXPECT_FALSE(sendAndReadMark("type=Mox_varidomeSetParamBounds defaults=1")) << "already the defaults";
    stored("k+1").max = 9.0;
    EXPECT_TRUE(sendAndReadMark("type=Mox_varidomeSetParamBounds defaults=1"));
    EXPECT_DOUBLE_EQ(stored("k+1").max, 20.0);
    theSession().setVaridomeExportMultiple(1.0 / 0.9);
    EXPECT_TRUE(sendAndReadMark("type=Mox_varidomeSetParamBounds useChi2Threshold=1"));
}

TEST_F(VaridomeRangesDialog, RefusedDuringARunAndBoundaryRangesNeedCompleteBoundaries)
{
    mox::session::stateOf(theSession()).varidomeState = session::Running;
    send("type=Mox_varidomeSetParamBounds");
    EXPECT_TRUE(cells().empty());
    EXPECT_TRUE(takeQueue().empty());
    mox::session::stateOf(theSession()).varidomeState = session::Idle;

    // With this status the dialog still opens, but the button for boundary ranges is disabled. The
    // fallback 0 makes a missing key fail the check.
    documentForInPlaceEdits().varidomeResults.status = 2;
    send("type=Mox_varidomeSetParamBounds");
    EXPECT_EQ(multiples->getI("disabled", 0), 1);
}

TEST_F(VaridomeRangesDialog, NoQualifyingParameterLeavesTheSmallestDialog)
{
    // Puts each parameter in group 1, which leaves none to list: just the three heads remain, and
    // the height is 21 + 125 = 146.
    for (kinetics::ParameterInfo& p : documentForInPlaceEdits().model.parameters) p.group = 1;
    send("type=Mox_varidomeSetParamBounds");
    EXPECT_EQ(cells().size(), 3u);
    EXPECT_EQ(dialog->getI("layoutManual_h", 0), 146);
}

}  // namespace
