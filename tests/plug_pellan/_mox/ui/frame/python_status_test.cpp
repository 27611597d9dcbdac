// The Python status button and box follow the bridge's state.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plug_pellan/_mox/ui/frame/python_messages.h"
#include "plug_pellan/_mox/ui/frame/support/frame_fixture.h"

namespace {

using cycletest::Message;

class PythonStatus : public cycletest::SessionFrameTest {};

TEST_F(PythonStatus, TheButtonTakesTheColourOfTheState)
{
    send("type=Python_UpdateStatusButton");  // nothing without the button
    // The first message ran with no such widget and only had to be survived; from here on the
    // handler has a button to colour.
    ZUI* button = widget("pythonStatusButton", "ZUIButton");
    send("type=Python_UpdateStatusButton");
    // The state depends on the machine running the test, so the expected colour is worked out from
    // it rather than fixed. Checking, for example, must give "buttonYellow" and
    // "buttonYellowPressed"; a state other than Ready or Checking gives red.
    const PythonState state = pythonDependencyState();
    const std::string colour = button->getS("buttonColor", "");
    const std::string expected = state == PythonState::Ready      ? "buttonGreen"
                                 : state == PythonState::Checking ? "buttonYellow"
                                                                  : "buttonRed";
    EXPECT_EQ(colour, expected);
    EXPECT_EQ(std::string(button->getS("buttonPressedColor", "")), expected + "Pressed");
}

TEST_F(PythonStatus, TheBoxOffersTheDownloadOnlyWhenPythonIsMissing)
{
    send("type=Mox_ShowPythonStatus");
    const std::vector<Message> queued = drain();
    // Borrowed from queued, which must outlive it; with several dialogs the last one wins.
    const ZHashTable* open = nullptr;
    for (const Message& m : queued)
        if (std::string(m->getS("type", "")) == "zuiDialogOpen") open = m.get();
    ASSERT_NE(open, nullptr);
    EXPECT_STREQ(const_cast<ZHashTable*>(open)->getS("title", ""), "Python Status");
    // In the other states okMsg may be empty or absent: both read as "".
    const bool missing = pythonDependencyState() == PythonState::Unavailable;
    EXPECT_EQ(std::string(const_cast<ZHashTable*>(open)->getS("okMsg", "")),
              missing ? "type=Mox_OpenPythonDownloadPage" : "");
}

}  // namespace
