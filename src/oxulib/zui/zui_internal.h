#pragma once
// Shared between the toolkit core's sources; not part of its interface.

#include <string>
#include <vector>

#include "oxulib/zui/zui.h"

// The bound-member code of a key ('F', 'I' or 'S' in the top byte), 0 when not bound.
int zuiBoundCode(const char* key);

// Widgets made without a name get one of this prefix and a count; such a
// name does not outlive the widget's rebuild.
inline constexpr const char* kGeneratedNamePrefix = "zui-";
bool zuiNameIsGenerated(const char* name);

// Removes a dying widget from every list the router and the update read.
void zuiForgetWidget(ZUI* widget);

// Drops what the layout remembers of a widget that dies or is freed.
void zuiLayoutForget(const ZUI* widget);

// The index of the registered widgets by "group" (zui_group_index.cpp):
// a widget joins when registered, leaves when it dies or is freed, and is
// marked whenever its "group" key may have been written.
void zuiGroupIndexJoin(ZUI* widget);
void zuiGroupIndexLeave(ZUI* widget);
void zuiGroupIndexMarkStale(ZUI* widget);
// The registered widgets whose "group" is `group`, in registration order.
std::vector<ZUI*> zuiGroupMembers(const std::string& group);
// Files the widgets marked since (the frame's update does, so that the first
// group message after many new widgets does not pay for them all).
void zuiGroupIndexSettle();

// Sets the widget's stylePending and queues it for the next update's style
// pass, which visits only the queued widgets.
void zuiStyleLater(ZUI* widget);

// printf into a string of any length.
std::string zuiFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The mouse position through the hook, (0, 0) without one.
void zuiMousePosition(float& mx, float& my);
