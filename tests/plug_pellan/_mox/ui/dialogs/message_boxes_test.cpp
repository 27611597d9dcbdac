// Message boxes opened by message, and the tutorial's skip switch kept in the
// program options file.

#include "plug_pellan/_mox/ui/dialogs/message_boxes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>

#include "plug_pellan/_mox/ui/dialogs/dialog_widgets_fixture.h"
#include "support/fresh_home.h"
#include "tovracore/config/app_config.h"
#include "tovracore/config/user_program_options.h"

namespace {

using MessageBoxes = dialogtest::DialogWidgets;

TEST_F(MessageBoxes, ShowsTitleAndTextWithoutButtonMessages)
{
    struct Case {
        const char* msg;
        const char* title;
        const char* panelColor;
    };
    const Case cases[] = {
        {"type=Mox_MessageBox msgTitle='Fit' msgText='Nothing is selected for fitting.' errColor=1", "Fit",
         "panelColor=zuiMessageDlgHilight"},
        {"type=Mox_MessageBox msgTitle='Note' msgText='Nothing is selected for fitting.'", "Note",
         "panelColor=zuiMessageDlgDefault"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.msg);
        dialogtest::send(c.msg);
        auto sent = dialogtest::drain();
        // drain() takes the message out without dispatching it, so no box opens here. It keeps
        // redraw notices too, so a size of one means that nothing else was queued.
        ASSERT_EQ(sent.size(), 1u);
        ZHashTable& open = *sent[0];
        EXPECT_STREQ(open.getS("type", ""), "zuiDialogOpen");
        EXPECT_STREQ(open.getS("title", ""), c.title);
        EXPECT_STREQ(open.getS("dlgParams", ""), c.panelColor);
        EXPECT_NE(std::string(open.getS("initMsg", "")).find("Nothing is selected for fitting."), std::string::npos);
        // has() tells an absent key from an empty one, which getS with an empty default could not.
        EXPECT_FALSE(open.has("okMsg"));
        EXPECT_FALSE(open.has("cancelMsg"));
    }
}

// The handler saves to the options file, so each test gets its own home folder, and the global
// AppConfig is reset on both sides to keep one test's switch out of the next.
class TutorialOK : public testsupport::FreshHome {
protected:
    void SetUp() override
    {
        FreshHome::SetUp();
        zuiWidgetsRegister();
        AppConfig::instance() = AppConfig{};
    }
    void TearDown() override
    {
        // Null when the test has already ended the widget itself, which keeps die() from running
        // twice on it.
        if (check_) check_->die();
        ZUI::zuiGarbageCollect();
        AppConfig::instance() = AppConfig{};
        FreshHome::TearDown();
    }
    bool savedSkip() const
    {
        // Read from disk on each call. A missing file or key makes parse() or at() throw, so the
        // test fails instead of taking it for false.
        std::ifstream in(configFolder() / "moxrecent.json");
        std::stringstream text;
        text << in.rdbuf();
        return nlohmann::json::parse(text.str()).at("mox").at("skipTutorial").get<bool>();
    }

    ZUI* check_ = nullptr;
};

TEST_F(TutorialOK, KeepsTheSkipSwitchAndSavesTheOptions)
{
    // The message carries no widget, so the handler can only reach the check box by this name; the
    // spelling matters.
    check_ = ZUI::factory("skipTotorial", "ZUICheck");
    check_->putI("selected", 1);
    dialogtest::send("type=Mox_TutorialOK");
    EXPECT_TRUE(AppConfig::instance().mox.skipTutorial);
    EXPECT_TRUE(savedSkip());

    // Off after on: false is also the starting value, so it proves something only once true has
    // been stored.
    check_->putI("selected", 0);
    dialogtest::send("type=Mox_TutorialOK");
    EXPECT_FALSE(AppConfig::instance().mox.skipTutorial);
    EXPECT_FALSE(savedSkip());

    // Without the switch: off.
    check_->putI("selected", 1);
    // Stores true first, so that the false below must come from the missing check box and not from
    // the save before.
    dialogtest::send("type=Mox_TutorialOK");
    check_->die();
    check_ = nullptr;
    dialogtest::send("type=Mox_TutorialOK");
    EXPECT_FALSE(AppConfig::instance().mox.skipTutorial);
    EXPECT_FALSE(savedSkip());
}

}  // namespace
