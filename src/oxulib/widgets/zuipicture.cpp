// A picture loaded from an image file into a texture, kept until the file
// name changes.

#include <GL/gl.h>

#include <string>

#include "oxulib/gfx/zglgfiletools.h"
#include "oxulib/image/zbitmapdesc.h"
#include "oxulib/widgets/zui_widgets.h"

// Loads the named image into a texture when the name changes and draws it stretched over the
// widget. Both the size query and render() call cachePicture() first, so whichever runs first does
// the loading; the properties then carry the texture, the picture size and the used share of the
// texture.
void ZUIPicture::cachePicture() {
    const std::string file = getS("filename", "");
    const std::string last = getS("lastLoadedFilename", "");
    if (file == last || file.empty()) return;
    if (const int old = getI("tex", 0)) {
        const GLuint id = static_cast<GLuint>(old);
        glDeleteTextures(1, &id);
    }
    ZBitmapDesc desc;
    const int tex = zglGenTexture(file.c_str(), &desc, 1);
    putI("pictureW", desc.w);
    putI("pictureH", desc.h);
    // A picture 300 wide in a texture 512 wide uses 300 / 512 = 0.586 of it, and render() stops
    // there to leave out the padding.
    putF("texW", desc.memW ? static_cast<float>(desc.w) / static_cast<float>(desc.memW) : 0.f);
    putF("texH", desc.memH ? static_cast<float>(desc.h) / static_cast<float>(desc.memH) : 0.f);
    putI("tex", tex);
    // Recorded whatever the load returned, so a zero texture is not tried again each frame.
    putS("lastLoadedFilename", file.c_str());
}

void ZUIPicture::destruct() {
    if (const int tex = getI("tex", 0)) {
        const GLuint id = static_cast<GLuint>(tex);
        glDeleteTextures(1, &id);
        // Zeroing the property keeps a second call from deleting the same texture again.
        putI("tex", 0);
    }
}

LayoutCell* ZUIPicture::layoutQueryNonContainer(float, float, float, float, float& outW, float& outH, int) {
    cachePicture();
    outW = getF("pictureW", 0.f);
    outH = getF("pictureH", 0.f);
    return nullptr;
}

void ZUIPicture::render() {
    cachePicture();
    setupColor("pictureColor");
    const int tex = getI("tex", 0);
    if (!tex) return;
    glPushAttrib(GL_ENABLE_BIT);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(tex));
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const float tw = getF("texW", 1.f);
    const float th = getF("texH", 1.f);
    glBegin(GL_QUADS);
    glTexCoord2f(0.f, 0.f);
    glVertex2f(0.f, 0.f);
    glTexCoord2f(tw, 0.f);
    glVertex2f(w, 0.f);
    glTexCoord2f(tw, th);
    glVertex2f(w, h);
    glTexCoord2f(0.f, th);
    glVertex2f(0.f, h);
    glEnd();
    glPopAttrib();
}
