/*
 * Sets up the demo widgets, steps them on a clock computed from the frame number and reads the
 * drawn picture back into an image file. Loading must come before the frames and needs a current
 * GL context, as do the frames and the screenshot. The widgets are looked up by name each time, so
 * no pointers are held between calls.
 */
#include "tools/zui_demo/zui_demo_scene.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "oxulib/gfx/zgltexture.h"
#include "oxulib/image/zbitmapdesc.h"
#include "oxulib/image/zgraphfile.h"
#include "oxulib/runtime/ztime.h"
#include "oxulib/table/zhashtable.h"
#include "oxulib/widgets/zui_widgets.h"

namespace {

// Three 16-pixel cells side by side in a 64 by 16 texture: grey, green, red.
int makeStateStrip() {
    const int w = 64, h = 16;
    // Zero-filled, so the 16 columns right of the cells stay transparent.
    std::vector<unsigned char> px(static_cast<std::size_t>(w) * h * 4, 0);
    const unsigned char cells[3][3] = {{150, 150, 150}, {60, 200, 60}, {220, 60, 60}};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < 48; ++x) {
            unsigned char* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
            // Column 37 falls in cell 2 at offset 5, so it takes the red fill; offsets 0 and 15
            // are the dark border.
            const int c = x / 16;
            const bool border = x % 16 == 0 || x % 16 == 15 || y == 0 || y == 15;
            p[0] = border ? 20 : cells[c][0];
            p[1] = border ? 20 : cells[c][1];
            p[2] = border ? 20 : cells[c][2];
            p[3] = 255;
        }
    }
    const int tex = zglGenTexture();
    // The upload goes to the bound texture, so zglGenTexture has to leave the new one bound.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return tex;
}

}  // namespace

std::string zuiDemoDefaultScript() { return std::string(PELLAN_SOURCE_DIR) + "/src/tools/zui_demo/demo.zui"; }
std::string zuiDemoDefaultToolkit() {
    return std::string(PELLAN_SOURCE_DIR) + "/src/oxulib/zui/zui_toolkit.zui";
}

int zuiDemoLoad(const std::string& script, const std::string& toolkit) {
    // Classes and hooks go in before the script runs, since the script creates the widgets.
    zuiWidgetsRegister();
    zuiWidgetsInstallGraphicsHooks();
    ZHashTable vars(8);
    const std::size_t slash = script.find_last_of('/');
    vars.putS("dir", slash == std::string::npos ? "." : script.substr(0, slash).c_str());
    vars.putS("toolkit", toolkit.c_str());
    ZUI::zuiExecuteFile(script.c_str(), &vars);
    if (ZUI* multi = ZUI::zuiFindByName("multiCheck")) {
        multi->putI("textureID", makeStateStrip());
        // Only 48 of the 64 columns hold cells, hence 0.75 of the width.
        multi->putF("textureAspectW", 48.f / 64.f);
        multi->putF("textureAspectH", 1.f);
    }
    return ZUI::zuiFindByName("root") != nullptr;
}

void zuiDemoFrame(int frame) {
    zTimeFrameCount = frame;
    // Swings between 25 and 55 and depends on nothing but the frame number.
    zTimeFPS = 40.0 + 15.0 * std::sin(0.7 * frame);
    // The image square spans the widget's larger side; shrink it to a box
    // beside the text.
    if (ZUI* multi = ZUI::zuiFindByName("multiCheck")) {
        // A widget 200 wide and 40 high gets 40 / 200 = 0.2; one at least as high as wide gets 1,
        // as does one with no size yet.
        const float side = std::max(multi->w, multi->h);
        const float scale = side > 0.f ? multi->h / side : 1.f;
        multi->putF("scaleX", scale);
        multi->putF("scaleY", scale);
    }
    zuiRunFrame(0.5 * frame + 1.0);
}

int zuiDemoScreenshot(const std::string& path) {
    GLint vp[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, vp);
    if (vp[2] <= 0 || vp[3] <= 0) return 0;
    ZBitmapDesc shot;
    shot.alloc(vp[2], vp[3], 3);
    glFinish();
    // RGB rows need not be a multiple of four bytes: 5 pixels take 15, which the default alignment
    // would pad to 16. The row length then follows the bitmap's own stride.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, shot.memW);
    glReadBuffer(GL_BACK);
    glReadPixels(vp[0], vp[1], vp[2], vp[3], GL_RGB, GL_UNSIGNED_BYTE, shot.bits);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // GL returns the bottom row first, while the image file wants the top one first.
    zBitmapDescInvertLines(shot);
    return zGraphFileSave(path.c_str(), &shot, 0, 0);
}
