#include "plug_pellan/_mox/ui/frame/panel_hooks.h"

