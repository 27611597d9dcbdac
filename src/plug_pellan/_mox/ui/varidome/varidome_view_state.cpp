/*
 * Hands out the context's single view state and resets it together with the separate pair globals.
 */
#include "plug_pellan/_mox/ui/varidome/varidome_view_state.h"

#include "plug_pellan/_mox/ui/frame/mox_ui.h"

VaridomeViewState& varidomeView() { return moxUi().state<VaridomeViewState>(); }

void resetVaridomeViewState()
{
    varidomeView() = VaridomeViewState{};
    varidomeViewIndex = 0;
    varidomePairCount = 0;
}
