#pragma once
// Unaddressed messages whose type starts with a claimed prefix and has a
// handler registered (zMsgSetHandler) go to that handler only: the walk
// through the widget tree skips them (a focused or modal widget still sees
// them first). For a plug-in whose widgets act on none of its own messages,
// or reach the widget through that handler. Static initialisation or main
// thread.

void zuiRouteClaimPrefix(const char* prefix);
