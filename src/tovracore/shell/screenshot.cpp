/*
 * Reads the window's back buffer into a bitmap and saves it as an image file.
 */
#include "tovracore/shell/screenshot.h"

#include <GL/gl.h>

#include "oxulib/gfx/zglfw3tools.h"
#include "oxulib/image/zbitmapdesc.h"
#include "oxulib/image/zgraphfile.h"

bool writeScreenshot(const std::string& path) {
    int w = 0, h = 0;
    zglfwGetFrameBufferSize(w, h);
    if (w <= 0 || h <= 0) return false;
    ZBitmapDesc shot;
    shot.alloc(w, h, 3);
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL steps by the bitmap's own row width, so rows land correctly even where memW differs from
    // w.
    glPixelStorei(GL_PACK_ROW_LENGTH, shot.memW);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, shot.bits);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // glReadPixels delivers the bottom row first.
    zBitmapDescInvertLines(shot);
    return zGraphFileSave(path.c_str(), &shot, 0, 0) != 0;
}
