// The drawing walk over the widget tree, the text functions of the widget
// base, the 3D sections, pixel snapshots and the drag overlay.
//
// The walk never pushes GL matrix or attribute levels per tree level: each
// widget's model-view matrix is loaded as the frame's pixel matrix plus the
// widget's summed translation, and nested clips are intersected in software,
// so any depth stays within GL's small stacks (32 model-view matrices and 16
// attribute groups on Mesa). A widget's own `render` must stay balanced.

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "oxulib/debug/zassert.h"
#include "oxulib/gfx/zglfont.h"
#include "oxulib/gfx/zgltexture.h"
#include "oxulib/gfx/zgltools.h"
#include "oxulib/runtime/ztime.h"
#include "oxulib/widgets/zui_widgets.h"
#include "trace_log/trace_log.h"

namespace {

struct ClipBox {
    bool on = false;
    int x = 0, y = 0, w = 0, h = 0;
};

// The state of the walk in progress.
struct Walk {
    GLfloat base[16] = {};  // the frame's pixel matrix
    float tx = 0.f;         // summed translation of the current widget
    float ty = 0.f;
    ClipBox clip;
    GLint viewport[4] = {};  // the frame's window, the box when nothing clips
};
Walk walk;

// Without a clip the box is the whole window again: a widget that narrows
// the box with `scissorIntersect` must not inherit the last clip drawn.
void applyClip(const ClipBox& c) {
    if (c.on) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(c.x, c.y, std::max(c.w, 0), std::max(c.h, 0));
    } else {
        glDisable(GL_SCISSOR_TEST);
        glScissor(walk.viewport[0], walk.viewport[1], walk.viewport[2], walk.viewport[3]);
    }
}

ClipBox intersect(const ClipBox& a, int x, int y, int w, int h) {
    if (!a.on) return ClipBox{true, x, y, w, h};
    ClipBox r;
    r.on = true;
    r.x = std::max(a.x, x);
    r.y = std::max(a.y, y);
    r.w = std::min(a.x + a.w, x + w) - r.x;
    r.h = std::min(a.y + a.h, y + h) - r.y;
    return r;
}

bool onModalStack(const ZUI* wd) {
    for (int i = 0; i < ZUI::modalStackTop; ++i) {
        if (ZUI::modalStack[i] == wd) return true;
    }
    return false;
}

int stackDepth(GLenum which) {
    GLint d = 0;
    glGetIntegerv(which, &d);
    return d;
}

void recurseRenderWidget(ZUI* wd, int index) {
    // 1. A hidden widget draws nothing and does not ease toward its goal.
    if (wd->hidden) return;
    // 2. Easing toward the layout's goal.
    const double k = std::min(6.0 * (ZUI::zuiTime - ZUI::zuiLastTime), 1.0);
    wd->x += static_cast<float>(k * (wd->goalX - wd->x));
    wd->y += static_cast<float>(k * (wd->goalY - wd->y));

    const Walk saved = walk;
    const float ox = walk.tx + std::floor(wd->x + wd->translateX);
    const float oy = walk.ty + std::floor(wd->y + wd->translateY);
    // 3. Dirty test: the widget and its subtree are skipped outside the rectangle.
    if (index >= 0 && index < ZUI::dirtyRectCount) {
        float wx = 0.f;
        float wy = 0.f;
        wd->getWindowXY(wx, wy);
        const ZUIDirtyRect& r = ZUI::dirtyRects[index];
        if (r.x + r.w < static_cast<int>(wx - 0.5f) || static_cast<int>(wd->w + wx + 0.5f) < r.x ||
            r.y + r.h < static_cast<int>(wy - 0.5f) || static_cast<int>(wd->h + wy + 0.5f) < r.y) {
            return;
        }
    }
    // 4. The widget's translation, loaded rather than pushed.
    walk.tx = ox;
    walk.ty = oy;
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(walk.base);
    glTranslatef(ox, oy, 0.f);
    // 5. Clip to the widget's bounds, intersected with the enclosing clip.
    if (wd->getI("clipToBounds", 0)) {
        walk.clip = intersect(walk.clip, static_cast<int>(ox), static_cast<int>(oy), static_cast<int>(wd->w),
                              static_cast<int>(wd->h));
        applyClip(walk.clip);
    }
    // 6. The widget's own drawing, which must leave both stacks as it found them.
    const int mat1 = stackDepth(GL_MODELVIEW_STACK_DEPTH);
    const int att1 = stackDepth(GL_ATTRIB_STACK_DEPTH);
    wd->render();
    const int mat2 = stackDepth(GL_MODELVIEW_STACK_DEPTH);
    const int att2 = stackDepth(GL_ATTRIB_STACK_DEPTH);
    if (mat1 != mat2) {
        trace("matDepth problem: matDepth1=%d, matDepth2=%d, recurseRender chain follows:\n", mat1, mat2);
        traceRecurseRenderChain(wd);
        zAssertFail("matDepth1 == matDepth2", __FILE__, __LINE__, __func__);
    }
    if (att1 != att2) {
        trace("attDepth problem: attDepth1=%d, attDepth2=%d\n", att1, att2);
        traceRecurseRenderChain(wd);
        zAssertFail("attDepth1 == attDepth2", __FILE__, __LINE__, __func__);
    }
    // 7. Children, shifted by the scroll offset.
    walk.tx = ox + wd->scrollX;
    walk.ty = oy + wd->scrollY;
    for (ZUI* c = wd->headChild; c; c = c->next) {
        if (onModalStack(c)) continue;  // drawn last, above everything
        const Walk between = walk;
        c->recurseRender(index);
        walk = between;
        applyClip(walk.clip);
    }
    // 8. Back to the parent's state.
    walk = saved;
    applyClip(walk.clip);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(walk.base);
    glTranslatef(walk.tx, walk.ty, 0.f);
}

// The open modal widgets of the tree under `start`, oldest first, each over
// everything drawn before it: a floating panel later in the tree must not
// cover a dialog that holds the input. Each is drawn where the walk would
// have put it, under its ancestors' clips.
void renderModals(ZUI* start, int index) {
    for (int i = 0; i < ZUI::modalStackTop; ++i) {
        ZUI* m = ZUI::modalStack[i];
        if (!m || m == start) continue;
        std::vector<ZUI*> chain;  // the ancestors, start first
        bool shown = !m->hidden;
        for (ZUI* a = m->parent; a && shown; a = a->parent) {
            shown = !a->hidden;
            chain.insert(chain.begin(), a);
            if (a == start) break;
        }
        if (!shown || chain.empty() || chain.front() != start) continue;
        const Walk saved = walk;
        for (ZUI* a : chain) {
            const float ox = walk.tx + std::floor(a->x + a->translateX);
            const float oy = walk.ty + std::floor(a->y + a->translateY);
            if (a->getI("clipToBounds", 0)) {
                walk.clip = intersect(walk.clip, static_cast<int>(ox), static_cast<int>(oy), static_cast<int>(a->w),
                                      static_cast<int>(a->h));
            }
            walk.tx = ox + a->scrollX;
            walk.ty = oy + a->scrollY;
        }
        applyClip(walk.clip);
        m->recurseRender(index);
        walk = saved;
        applyClip(walk.clip);
    }
}

void traceChain(ZUI* wd, int level) {
    std::string indent(static_cast<std::size_t>(level + 1), ' ');
    trace("%s%s %s\n", indent.c_str(), wd->name ? wd->name : "", wd->getS("class", "unknown"));
    for (ZUI* c = wd->headChild; c; c = c->next) traceChain(c, level + 1);
}

// The offscreen target of dirty-rectangle drawing: the window's back buffer
// is not promised to survive a swap, so the kept pixels live in a texture.
struct Offscreen {
    GLuint fbo = 0;
    GLuint color = 0;
    int w = 0;
    int h = 0;
};
Offscreen offscreen;

void offscreenFree() {
    if (offscreen.fbo) glDeleteFramebuffers(1, &offscreen.fbo);
    if (offscreen.color) glDeleteTextures(1, &offscreen.color);
    offscreen = Offscreen{};
}

bool offscreenReady(int vw, int vh) {
    if (offscreen.fbo && offscreen.w == vw && offscreen.h == vh) return true;
    offscreenFree();
    if (vw <= 0 || vh <= 0) return false;
    glGenTextures(1, &offscreen.color);
    glBindTexture(GL_TEXTURE_2D, offscreen.color);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, vw, vh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &offscreen.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, offscreen.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, offscreen.color, 0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) {
        offscreenFree();
        return false;
    }
    offscreen.w = vw;
    offscreen.h = vh;
    // A new target holds nothing yet: everything must be drawn.
    ZUI::dirtyAll();
    return true;
}

// Copies the kept pixels to the window: one textured quad, which the
// software renderer draws faster than a framebuffer blit.
void copyOffscreenToWindow() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT | GL_SCISSOR_BIT);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, offscreen.color);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(walk.base);
    const float w = static_cast<float>(offscreen.w);
    const float h = static_cast<float>(offscreen.h);
    glBegin(GL_QUADS);
    glTexCoord2f(0.f, 0.f);
    glVertex2f(0.f, 0.f);
    glTexCoord2f(1.f, 0.f);
    glVertex2f(w, 0.f);
    glTexCoord2f(1.f, 1.f);
    glVertex2f(w, h);
    glTexCoord2f(0.f, 1.f);
    glVertex2f(0.f, h);
    glEnd();
    glPopAttrib();
}

void outlineDirtyRects() {
    const unsigned int r = 200u + static_cast<unsigned int>(std::rand() % 50);
    const unsigned int g = 200u + static_cast<unsigned int>(std::rand() % 50);
    const unsigned int b = 200u + static_cast<unsigned int>(std::rand() % 50);
    zglColorI(static_cast<int>((r << 24) | (g << 16) | (b << 8) | 0xffu));
    for (int i = 0; i < ZUI::dirtyRectCount; ++i) {
        const ZUIDirtyRect& d = ZUI::dirtyRects[i];
        glBegin(GL_LINE_LOOP);
        glVertex2f(static_cast<float>(d.x) + 0.5f, static_cast<float>(d.y) + 0.5f);
        glVertex2f(static_cast<float>(d.x + d.w) - 0.5f, static_cast<float>(d.y) + 0.5f);
        glVertex2f(static_cast<float>(d.x + d.w) - 0.5f, static_cast<float>(d.y + d.h) - 0.5f);
        glVertex2f(static_cast<float>(d.x) + 0.5f, static_cast<float>(d.y + d.h) - 0.5f);
        glEnd();
    }
}

// A fresh level of both matrix stacks, loaded with the identity; the
// model-view matrix is current afterwards.
void pushIdentityMatrices() {
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

// Back to the levels below pushIdentityMatrices().
void popMatrices() {
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

}  // namespace

void traceRecurseRenderChain(ZUI* widget) {
    if (!widget) return;
    traceChain(widget, 0);
    char* dump = widget->dumpToString();
    trace(" zui dump for top of recurse:\n%s\n", dump ? dump : "");
    delete[] dump;
}

void zuiRecurseRenderHook(ZUI* widget, int index) { recurseRenderWidget(widget, index); }

void ZUI::zuiRenderTree(ZUI* start) {
    if (!start) start = zuiFindByName("root");
    if (!start) return;
    GLint vp[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, vp);

    // 1.
    glPushAttrib(0xFFFFF);
    glDisable(GL_LIGHTING);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_FOG);
    glDisable(GL_SCISSOR_TEST);
    // 2. One unit is one window pixel, origin at the lower left.
    pushIdentityMatrices();
    glTranslatef(-1.f, -1.f, 0.f);
    if (vp[2] != 0 && vp[3] != 0) glScalef(2.f / static_cast<float>(vp[2]), 2.f / static_cast<float>(vp[3]), 1.f);
    walk = Walk{};
    glGetFloatv(GL_MODELVIEW_MATRIX, walk.base);
    std::copy(vp, vp + 4, walk.viewport);
    applyClip(walk.clip);
    // 3.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    // 4.
    const bool perRect = useDirtyRects && !postLayoutRender && offscreenReady(vp[2], vp[3]);
    if (!perRect) {
        if (useDirtyRects) {
            // The kept pixels are refreshed whole, so they stay current.
            if (offscreenReady(vp[2], vp[3])) {
                glBindFramebuffer(GL_FRAMEBUFFER, offscreen.fbo);
                glClearColor(0.f, 0.f, 0.f, 1.f);
                glClear(GL_COLOR_BUFFER_BIT);
                start->recurseRender(-1);
                renderModals(start, -1);
                dirtyRectCount = 0;
                copyOffscreenToWindow();
            } else {
                start->recurseRender(-1);
                renderModals(start, -1);
            }
        } else {
            start->recurseRender(-1);
            renderModals(start, -1);
        }
        postLayoutRender = 0;
    } else {
        glBindFramebuffer(GL_FRAMEBUFFER, offscreen.fbo);
        for (int i = 0; i < dirtyRectCount; ++i) {
            const ZUIDirtyRect& d = dirtyRects[i];
            walk.clip = ClipBox{true, d.x, d.y, d.w, d.h};
            applyClip(walk.clip);
            start->recurseRender(i);
            renderModals(start, i);
        }
        walk.clip = ClipBox{};
        applyClip(walk.clip);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(walk.base);
        copyOffscreenToWindow();
        if (drawDirtyRects) outlineDirtyRects();
        dirtyRectCount = 0;
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(walk.base);
    // 5.
    renderDragAndDrop();
    // 6.
    glPopAttrib();
    popMatrices();
}

void ZUI::scissorIntersect(int sx, int sy, int sw, int sh) {
    GLint box[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    const int left = std::max(box[0], sx);
    const int bottom = std::max(box[1], sy);
    const int width = std::min(box[0] + box[2], sx + sw) - left;
    const int height = std::min(box[1] + box[3], sy + sh) - bottom;
    glScissor(left, bottom, std::max(width, 0), std::max(height, 0));
}

void ZUI::print(const char* text, float px, float py, int count) {
    const std::string font = getS("font", "");
    float cw = 0.f;
    float ch = 0.f;
    float cd = 0.f;
    zglFontGetDimChar('W', cw, ch, cd, font.c_str());
    zglFontPrint(text ? text : "", px, py - ch + cd, font.c_str(), 0, nullptr, count);
}

void ZUI::printSize(const char* text, float& outW, float& outH, float& outD, int count) {
    const std::string font = getS("font", "");
    outW = outH = outD = 0.f;
    zglFontGetDim(text ? text : "", outW, outH, outD, font.c_str(), nullptr, count);
}

void ZUI::printWordWrap(const char* text, float px, float py, float width, float height, float* outW,
                        float* outH) {
    const std::string font = getS("font", "");
    const bool measure = outW || outH;
    float cw = 0.f;
    float lineH = 0.f;
    float desc = 0.f;
    zglFontGetDimChar('W', cw, lineH, desc, font.c_str());
    float cy = height - py - lineH;
    float widest = 0.f;
    int lines = 0;
    const std::string copy = text ? text : "";
    auto emit = [&](std::size_t from, std::size_t to) {
        const std::string line = copy.substr(from, to - from);
        if (measure) {
            float lw = 0.f, lh = 0.f, ld = 0.f;
            zglFontGetDim(line.c_str(), lw, lh, ld, font.c_str());
            widest = std::max(widest, lw);
        } else {
            zglFontPrint(line.c_str(), px, cy + desc, font.c_str());
        }
        ++lines;
        cy -= lineH;
    };
    std::size_t start = 0;
    std::size_t lastBlank = std::string::npos;
    float lineW = 0.f;
    // Ends the line before the character at `at`, which is not drawn.
    auto breakDropping = [&](std::size_t at) {
        emit(start, at);
        start = at + 1;
        lineW = 0.f;
        lastBlank = std::string::npos;
    };
    std::size_t i = 0;
    while (i < copy.size()) {
        const char c = copy[i];
        if (c == '\n') {
            breakDropping(i++);
            continue;
        }
        float adv = 0.f, ah = 0.f, ad = 0.f;
        zglFontGetDimChar(c, adv, ah, ad, font.c_str());
        lineW += adv;
        if (c == ' ') {
            if (lineW > width) {
                // The overflowing blank is dropped.
                breakDropping(i++);
                continue;
            }
            lastBlank = i;
        } else if (lineW > width) {
            if (lastBlank != std::string::npos) {
                emit(start, lastBlank);
                start = lastBlank + 1;
                i = start;
            } else if (i > start) {
                emit(start, i);
                start = i;
            } else {
                // A single character wider than the line: it stands alone.
                emit(start, i + 1);
                start = i + 1;
                i = start;
            }
            lineW = 0.f;
            lastBlank = std::string::npos;
            continue;
        }
        ++i;
    }
    emit(start, copy.size());
    if (outW) *outW = widest;
    if (outH) *outH = static_cast<float>(lines) * lineH;
}

void ZUI::begin3d(int setViewport) {
    pushIdentityMatrices();
    if (setViewport) {
        putI("setViewport", 1);
        glPushAttrib(GL_VIEWPORT_BIT);
        float wx = 0.f;
        float wy = 0.f;
        getWindowXY(wx, wy);
        glViewport(static_cast<int>(wx), static_cast<int>(wy), static_cast<int>(w), static_cast<int>(h));
    }
}

void ZUI::end3d() {
    if (getI("setViewport", 0)) {
        ZHashTable::putP("setViewport", nullptr, 0, 1);
        glPopAttrib();
    }
    popMatrices();
}

void ZUI::pixelsToTexture(int texture) {
    const int pw = static_cast<int>(w);
    const int ph = static_cast<int>(h);
    if (pw <= 0 || ph <= 0) return;
    float wx = 0.f;
    float wy = 0.f;
    getWindowXY(wx, wy);
    std::vector<unsigned char> pixels(static_cast<std::size_t>(pw) * ph * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(static_cast<int>(wx), static_cast<int>(wy), pw, ph, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, pw, ph, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
}

void ZUI::renderDragAndDrop() {
    // A source that died took the drag with it: free the image.
    if (!dragZuiSource) {
        if (dragTextureId != -1) resetDragAndDrop();
        return;
    }
    float mx = 0.f;
    float my = 0.f;
    if (zuiHooks.mousePosition) {
        int ix = 0, iy = 0;
        zuiHooks.mousePosition(ix, iy);
        mx = static_cast<float>(ix);
        my = static_cast<float>(iy);
    }
    if (dragZuiTarget) {
        float tx = 0.f, ty = 0.f;
        dragZuiTarget->getWindowXY(tx, ty);
        const int x = static_cast<int>(tx), y = static_cast<int>(ty);
        const int w = static_cast<int>(dragZuiTarget->w), h = static_cast<int>(dragZuiTarget->h);
        dirtyRectAdd(x, y, w, h);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColor4ub(255, 255, 255, 200);
        glLineWidth(2.f);
        glBegin(GL_LINE_LOOP);
        glVertex2f(static_cast<float>(x + 2), static_cast<float>(y + 2));
        glVertex2f(static_cast<float>(x + w - 3), static_cast<float>(y + 2));
        glVertex2f(static_cast<float>(x + w - 3), static_cast<float>(y + h - 3));
        glVertex2f(static_cast<float>(x + 2), static_cast<float>(y + h - 3));
        glEnd();
        glLineWidth(1.f);
    }
    if (dragTextureId == -1) return;
    float px = 0.f, py = 0.f;
    if (cancelTime < 0.0) {
        px = mx - dragOffsetX;
        py = my - dragOffsetY;
    } else {
        float hx = 0.f, hy = 0.f;
        dragZuiSource->getWindowXY(hx, hy);
        hx += dragOffsetX;
        hy += dragOffsetY;
        float vx = hx - static_cast<float>(cancelX);
        float vy = hy - static_cast<float>(cancelY);
        const float d = std::sqrt(vx * vx + vy * vy);
        if (d > 0.f) {
            vx /= d;
            vy /= d;
        }
        const double t = (zuiHooks.timeNow ? zuiHooks.timeNow() : zTimeNow()) - cancelTime;
        const float s = static_cast<float>(1000.0 * t + 5000.0 * t * t);
        if (d <= s) {
            resetDragAndDrop();
            return;
        }
        px = static_cast<float>(cancelX) + s * vx - dragOffsetX;
        py = static_cast<float>(cancelY) + s * vy - dragOffsetY;
    }
    const float sw = dragZuiSource->w;
    const float sh = dragZuiSource->h;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(dragTextureId));
    if (dragZuiTarget) glColor4ub(255, 255, 255, 220);
    else glColor4ub(255, 200, 200, 128);
    zglTexRect(px, py, px + sw, py + sh, 0.f, 0.f, 1.f, 1.f);
    glDisable(GL_TEXTURE_2D);
    dirtyRectAdd(static_cast<int>(px), static_cast<int>(py), static_cast<int>(sw), static_cast<int>(sh));
}
