/*
 * Compares a widget's stored text with the new one and writes it just when they differ.
 */
#include "plug_pellan/_mox/ui/frame/widget_writes.h"

#include <string>

#include "oxulib/zui/zui.h"

void putTextIfNew(ZUI* widget, const char* key, std::string_view text)
{
    if (!widget) return;
    const char* now = widget->getS(key, nullptr);
    if (now && std::string_view(now) == text) return;
    widget->putS(key, std::string(text).c_str());
}
