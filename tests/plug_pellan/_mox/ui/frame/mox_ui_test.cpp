// The plug-in context: a panel's state lives as long as its context, and goes
// after the session (whose jobs may still read the panels' copies), the state
// made last first; start-up's context starts from defaults.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"

namespace {

struct Destroyed {
    char name;
    bool sessionGone;
};

std::vector<Destroyed>& destroyed()
{
    static std::vector<Destroyed> record;
    return record;
}

template <char Name>
struct Recorder {
    MoxUi* owner = nullptr;
    int value = 0;
    ~Recorder()
    {
        if (owner) destroyed().push_back({Name, owner->session == nullptr});
    }
};

TEST(MoxUi, PanelStateGoesWithItsContextAfterTheSessionLastMadeFirst)
{
    startMoxUi();
    destroyed().clear();
    theSession();
    MoxUi& ui = moxUi();
    auto& a = ui.state<Recorder<'a'>>();
    a.owner = &ui;
    a.value = 5;
    auto& b = ui.state<Recorder<'b'>>();
    b.owner = &ui;
    EXPECT_EQ(&ui.state<Recorder<'a'>>(), &a);
    EXPECT_EQ(ui.state<Recorder<'a'>>().value, 5);

    endMoxUi();
    ASSERT_EQ(destroyed().size(), 2u);
    EXPECT_EQ(destroyed()[0].name, 'b');
    EXPECT_EQ(destroyed()[1].name, 'a');
    EXPECT_TRUE(destroyed()[0].sessionGone);
    EXPECT_EQ(existingMoxUi(), nullptr);
    EXPECT_EQ(existingSession(), nullptr);

    // A context made on first use, then start-up's: everything at its defaults again.
    moxUi().autotest = 1;
    moxUi().generatedData.points = 7;
    moxUi().state<Recorder<'a'>>().value = 9;
    startMoxUi();
    EXPECT_EQ(moxUi().autotest, 0);
    EXPECT_EQ(moxUi().multiThreaded, 1);
    EXPECT_EQ(moxUi().generatedData.points, 100);
    EXPECT_EQ(moxUi().state<Recorder<'a'>>().value, 0);
    EXPECT_EQ(existingSession(), nullptr);
    endMoxUi();
}

}  // namespace
