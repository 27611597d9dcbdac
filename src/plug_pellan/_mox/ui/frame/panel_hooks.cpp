#include "plug_pellan/_mox/ui/frame/panel_hooks.h"

PanelHooks& panelHooks()
{
    // Built on first use: the families' registrations run during static
    // initialisation, in no fixed order.
    static PanelHooks hooks;
    return hooks;
}
