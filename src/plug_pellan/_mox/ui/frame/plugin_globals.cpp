#include "plug_pellan/_mox/ui/frame/plugin_globals.h"

#include "oxulib/zui/zui.h"

ZUI* gPluginPanel = nullptr;
ZUI* gUIPanel = nullptr;
int chevronTex = 0;
int ratioGroupTex = 0;
int fixedConstantTex = 0;
int gAutotest = 0;
int gMultiThreaded = 1;
int gAnimating = 0;
int bDisplayVaridome = 0;

int rateTableSuffix() { return gUIPanel && gUIPanel->hidden ? 1 : 0; }

namespace {
bool twiddling = false;
}

bool isTwiddling() { return twiddling; }
void setTwiddling(bool value) { twiddling = value; }
