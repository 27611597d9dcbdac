#pragma once
// The plug-in's drawing in process on the shared test window: the session
// frame fixture, the toolkit's graphics hooks, the plug-in's plot-frame
// classes, the legend font at scale 1, and a dark root panel to draw on.

#include <gtest/gtest.h>

#include "oxulib/gfx/support/gl_window.h"
#include "oxulib/gfx/zglfont.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/ui/frame/support/frame_fixture.h"
#include "plug_pellan/_mox/ui/varidome/zui_varidome.h"

namespace moxtest {

class PlotSceneTest : public cycletest::SessionFrameTest {
protected:
    ZUI* root = nullptr;

    void SetUp() override
    {
        SessionFrameTest::SetUp();
        PELLAN_REQUIRE_GL_WINDOW();
        zuiWidgetsInstallGraphicsHooks();
        varidomeWidgetsRegister();
        gltest::resetState();
        zglFontLoad("controls", "verdana.ttf", 10.f, 32, 126);
        ZUI_SCALING = 1.f;
        root = widget("root", "ZUIPanel");
        root->putS("panelColor", "0x202020ff");
    }
};

// Drawing in window pixels, read back as the primitives GL would rasterise.
template <class Scene>
class WindowPixelScene : public Scene {
protected:
    void SetUp() override
    {
        Scene::SetUp();
        if (this->IsSkipped()) return;
        gltest::useWindowPixels();
    }
    void TearDown() override
    {
        if (!this->IsSkipped()) gltest::resetState();
        Scene::TearDown();
    }
};

}  // namespace moxtest
