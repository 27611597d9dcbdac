#pragma once
// A fresh plug-in context for one test: made in place of any earlier one, so
// the session, the panels' state and the flags start as a new start-up has
// them, and destroyed with the helper.

#include "plug_pellan/_mox/ui/frame/mox_ui.h"

namespace moxtest {

class FreshMoxUi {
public:
    FreshMoxUi() { startMoxUi(); }
    ~FreshMoxUi() { endMoxUi(); }
    FreshMoxUi(const FreshMoxUi&) = delete;
    FreshMoxUi& operator=(const FreshMoxUi&) = delete;
};

}  // namespace moxtest
