// A live graph of the frame rate.

#include <GL/gl.h>

#include <algorithm>

#include "oxulib/runtime/ztime.h"
#include "oxulib/widgets/zui_widgets.h"

// Draws recent frame rates as a row of vertical lines: updates keep marking the widget for
// redrawing, and each render stores a sample, finds the scale and then draws. The sample must come
// first, as scale and lines both read the stored ones.
void ZUIFPSGraph::factoryInit() {
    ZUIPanel::factoryInit();
    putI("maxCount", 100);
    putF("maxScale", 0.f);
    setUpdate(1);
}

LayoutCell* ZUIFPSGraph::layoutQueryNonContainer(float, float, float, float, float& outW, float& outH, int) {
    outW = 100.f;
    outH = 30.f;
    return nullptr;
}

void ZUIFPSGraph::update() { dirty(); }

void ZUIFPSGraph::takeSample() {
    // Several renders in one frame store a single sample.
    if (zTimeFrameCount == lastFrame) return;
    lastFrame = zTimeFrameCount;
    const int n = std::clamp(getI("maxCount", 100), 1, kMaxSamples);
    ++sampleCount;
    // Once full, the samples move down one place and the new one goes last: with a maxCount of 100
    // that is index 99.
    if (sampleCount >= n) {
        std::copy(samples + 1, samples + kMaxSamples, samples);
        samples[kMaxSamples - 1] = 0.f;
    }
    sampleCount = std::min(sampleCount, n - 1);
    samples[sampleCount] = static_cast<float>(zTimeFPS);
}

float ZUIFPSGraph::drawScale() {
    // A "scale" other than 0 fixes the height: at 60, a widget 30 high draws a rate of 60 to its
    // top.
    float s = getF("scale", 0.f);
    if (s == 0.f) {
        for (int i = 0; i < sampleCount; ++i) s = std::max(s, samples[i]);
    }
    return s;
}

void ZUIFPSGraph::render() {
    takeSample();
    ZUIPanel::render();
    glLineWidth(1.f);
    const float s = drawScale();
    const bool keepClip = getI("clipToWindow", 0) != 0;
    if (!keepClip) {
        glPushAttrib(GL_ENABLE_BIT);
        glDisable(GL_SCISSOR_TEST);
    }
    // Heights scale so the largest sample fills the widget exactly.
    const float factor = s > 0.f ? h / s : 0.f;
    setupColor("fpsGraphColor");
    glBegin(GL_LINES);
    for (int i = 0; i < sampleCount; ++i) {
        const float x = static_cast<float>(i) + 0.5f;
        glVertex2f(x, 0.f);
        glVertex2f(x, samples[i] * factor);
    }
    glEnd();
    setupColor("fpsGridColor");
    glBegin(GL_LINES);
    for (float y : {15.f, 30.f, 45.f}) {
        glVertex2f(0.f, y + 0.5f);
        glVertex2f(w, y + 0.5f);
    }
    glEnd();
    if (!keepClip) glPopAttrib();
}
