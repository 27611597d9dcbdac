#include "plug_pellan/_mox/ui/frame/mox_ui.h"

#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/session/project_session.h"

namespace {

// The one place the plug-in's state hangs from.
std::unique_ptr<MoxUi> current;

}  // namespace

MoxUi::MoxUi() = default;

MoxUi::~MoxUi()
{
    session.reset();
    // Taken out first: a destructor that reaches for a panel's state meets an empty store.
    std::vector<Slot> states = std::move(states_);
    while (!states.empty()) states.pop_back();
}

MoxUi& moxUi()
{
    if (!current) current = std::make_unique<MoxUi>();
    return *current;
}

MoxUi* existingMoxUi() { return current.get(); }

void startMoxUi()
{
    current.reset();
    current = std::make_unique<MoxUi>();
}

void endMoxUi() { current.reset(); }

int rateTableSuffix()
{
    const ZUI* panel = moxUi().uiPanel;
    return panel && panel->hidden ? 1 : 0;
}

bool isTwiddling() { return moxUi().twiddling; }
void setTwiddling(bool value) { moxUi().twiddling = value; }
