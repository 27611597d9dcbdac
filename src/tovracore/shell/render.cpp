/*
 * Sets up the matrices, prepares the back buffer and has the widget tree draw itself into it. The
 * preparation depends on useDirtyRects and copyPixels: the previous picture is copied in, the
 * buffer is cleared, or, in dirty-rectangle mode with copyPixels at 0, it is left as it is.
 */
#include "tovracore/shell/render.h"

#include <GL/gl.h>
#include <sys/utsname.h>

#include "oxulib/zui/zui.h"
#include "tovracore/config/app_config.h"
#include "trace_log/trace_log.h"
#include "tovracore/shell/shell_state.h"

std::string systemInfoText() {
    struct utsname names = {};
    if (uname(&names) != 0) return "System info: unavailable\n";
    return std::string("System info:\n  version = ") + names.version + "\n  release = " + names.release +
           "\n  machine = " + names.machine + "\n\n";
}

namespace {

void decideCopyPixels() {
    if (const std::optional<int> option = AppConfig::instance().getExtension<int>("copyPixels")) {
        copyPixels = *option;
    } else {
        static bool traced = false;
        if (!traced) traceNoFormat(systemInfoText().c_str());
        traced = true;
        copyPixels = useDirtyRects;
    }
    trace("copyPixels has been set to %d\n", copyPixels);
}

// The kept picture: the front buffer over the whole viewport into the back buffer.
void copyFrontToBack() {
    GLint vp[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, vp);
    glPushMatrix();
    glLoadIdentity();
    // With the modelview reset here and the projection already reset by render, this is the
    // viewport's lower left corner, where the copied pixels land.
    glRasterPos2f(-1.f, -1.f);
    glReadBuffer(GL_FRONT);
    glDrawBuffer(GL_BACK);
    glCopyPixels(vp[0], vp[1], vp[2], vp[3], GL_COLOR);
    glReadBuffer(GL_BACK);
    glPopMatrix();
}

}  // namespace

void render() {
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Together these map coordinates 0 to 1 onto -1 to 1: 0.5 becomes 0.5 * 2 - 1 = 0.
    glTranslatef(-1.f, -1.f, 0.f);
    glScalef(2.f, 2.f, 1.f);
    glDisable(GL_DEPTH_TEST);
    // Here -1 means not yet decided.
    if (copyPixels == -1 && useDirtyRects) decideCopyPixels();
    if (copyPixels != 0 && copyPixels != -1) {
        copyFrontToBack();
    } else if (!useDirtyRects) {
        // A full redraw starts from a clean buffer: after a swap the back
        // buffer's content is undefined.
        glClearColor(0.f, 0.f, 0.f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    ZUI::zuiRenderTree(nullptr);
}
