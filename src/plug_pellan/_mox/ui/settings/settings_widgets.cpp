/*
 * Hands bindings to the widgets they name; a value goes as a pointer, so the editor works on the
 * caller's own variable, which must outlive that use.
 */
#include "plug_pellan/_mox/ui/settings/settings_widgets.h"

#include <string>

#include "oxulib/zui/zui.h"

void applySettingsBindings(const std::vector<mox::panels::SettingsWidgetBinding>& bindings)
{
    for (const mox::panels::SettingsWidgetBinding& binding : bindings) {
        ZUI* widget = ZUI::zuiFindByName(std::string(binding.widget).c_str());
        if (!widget) continue;
        if (binding.value)
            widget->putP("valPtr", binding.value);
        else
            widget->putI("selected", binding.selected);
        widget->dirty();
    }
}
