// The plug-in's Python messages: a failed check opens the unavailability box
// once and recolours the status button; the box's Download button opens the
// download page of the web site.

#include "plug_pellan/_mox/ui/frame/python_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plug_pellan/_mox/io/python_bridge.h"
#include "plug_pellan/_mox/ui/dialogs/help_links.h"
#include "plug_pellan/_mox/ui/frame/support/frame_fixture.h"

namespace {

using cycletest::Message;

// Filled by recordPage and shared by the whole test binary, so a test that reads it clears it
// first.
std::vector<std::string> opened;
void recordPage(const char* address) { opened.emplace_back(address); }

class PythonMessages : public cycletest::SessionFrameTest {
protected:
    void SetUp() override
    {
        SessionFrameTest::SetUp();
        // The Python search state lives outside the fixture, so it is reset before the bridge is
        // installed and again in TearDown; otherwise one test's failed check could decide what the
        // next one sees.
        mox::pythonForgetSearch();
        installPythonBridge();
    }
    void TearDown() override
    {
        mox::pythonForgetSearch();
        // The bridge is given an empty UI and empty folders while the base fixture still stands,
        // so nothing installed in SetUp outlasts the session.
        mox::setPythonBridgeUi({});
        mox::setPythonBridgeFolders({}, {});
        SessionFrameTest::TearDown();
    }

    // Both fields must match. A message lacking one reads as "", which never equals the non-empty
    // values asked for here.
    int countTitled(const std::vector<Message>& queued, const std::string& type, const std::string& title)
    {
        int n = 0;
        for (const Message& m : queued)
            if (std::string(m->getS("type", "")) == type && std::string(m->getS("title", "")) == title) ++n;
        return n;
    }
};

TEST_F(PythonMessages, AFailedCheckShowsTheBoxOnceAndUpdatesTheButton)
{
    send("type=Python_CheckComplete available=0");
    std::vector<Message> queued = drain();
    EXPECT_EQ(countTitled(queued, "zuiDialogOpen", "Python Plotting Unavailable"), 1);
    int updates = 0;
    for (const Message& m : queued) {
        if (std::string(m->getS("type", "")) == "zuiDialogOpen") {
            EXPECT_STREQ(m->getS("okMsg", ""), "type=Mox_OpenPythonDownloadPage");
        }
        if (std::string(m->getS("type", "")) == "Python_UpdateStatusButton") ++updates;
    }
    EXPECT_EQ(updates, 1);

    // The first drain emptied the queue, so the count below covers only what this second failure
    // adds.
    send("type=Python_CheckComplete available=0");
    queued = drain();
    EXPECT_EQ(countTitled(queued, "zuiDialogOpen", "Python Plotting Unavailable"), 0);
    EXPECT_EQ(mox::pythonIsAvailable(), 0);
}

TEST_F(PythonMessages, DownloadOpensTheDownloadPage)
{
    opened.clear();
    const WebPageOpener previous = setWebPageOpener(recordPage);
    send("type=Mox_OpenPythonDownloadPage");
    // Restored before the expectation, so a failed comparison cannot leave the recorder installed
    // for later tests.
    setWebPageOpener(previous);
    EXPECT_EQ(opened, std::vector<std::string>{std::string(kDefaultWebSiteAddress) + "/downloads"});
}

}  // namespace
