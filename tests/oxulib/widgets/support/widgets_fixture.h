#pragma once
// Shared set-up of the widget tests: the classes registered, a fixed-metrics
// font without a texture ("test": advance 8, line height 12, descender 3),
// the toolkit's shared state reset between tests, and the frame loop's
// message pump.

#include <string>
#include <vector>

#include "oxulib/widgets/zui_widgets.h"

namespace wtest {

inline constexpr float kAdvance = 8.f;
inline constexpr float kLineH = 12.f;
inline constexpr float kDescender = 3.f;

// Registers the classes and the test font once, then resets the tree and the queue.
void reset();
// A widget of a class under a name, attached to `parent` when given.
ZUI* make(const char* cls, const char* name, ZUI* parent = nullptr);
// Dispatches the queue as the frame loop does (routing through the tree first),
// then runs the per-frame update; `steps` times.
void pump(int steps = 1);
// Takes the queued messages out unhandled, as "type" plus "key=value" texts.
std::vector<std::string> drain();
// Only the types of the queued messages, in order (the queue is emptied).
std::vector<std::string> drainTypes();
// A message table from key=value text.
ZHashTable* message(const char* text);
// The source folder, for the toolkit's script and the demo.
std::string sourceDir();

}  // namespace wtest
