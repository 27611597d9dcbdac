#pragma once
// The widget tree as text: every live widget (the root's tree, then the other
// widgets without a parent, by name), one per line in child order: two blanks
// per depth, then name, class, visible (1 when neither it nor an ancestor is
// hidden), its "text" (of a text editor, the text it draws), 1 or 0 for
// "selected" and for "disabled", and its rectangle in the window (x, y, w, h,
// blank-separated, y up as the toolkit lays out), tab-separated, with \\, \t
// and \n escaped.

#include <string>

std::string widgetDumpText();
// False when the file cannot be written.
bool writeWidgetDump(const std::string& path);
// The escaping of one field.
std::string widgetDumpEscape(const std::string& text);
