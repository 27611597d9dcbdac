#pragma once
// Shared between the toolkit core's sources; not part of its interface.

#include <string>

#include "oxulib/zui/zui.h"

// The bound-member code of a key ('F', 'I' or 'S' in the top byte), 0 when not bound.
int zuiBoundCode(const char* key);

// Removes a dying widget from every list the router and the update read.
void zuiForgetWidget(ZUI* widget);

// Sets the widget's stylePending and queues it for the next update's style
// pass, which visits only the queued widgets.
void zuiStyleLater(ZUI* widget);

// printf into a string of any length.
std::string zuiFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The mouse position through the hook, (0, 0) without one.
void zuiMousePosition(float& mx, float& my);
