// Horizontal and vertical separator lines, plain or embossed.

#include <GL/gl.h>

#include "oxulib/widgets/zui_widgets.h"

// Filling the cell both ways matters because the size query asks for a width of only 1: render
// draws to whatever w and h the layout hands out.
void ZUILine::factoryInit() { putS("layout_cellFill", "wh"); }

LayoutCell* ZUILine::layoutQueryNonContainer(float, float, float, float, float& outW, float& outH, int) {
    outW = 1.f;
    // Embossed lines reserve lineSpaceBot and ignore thickness; plain ones do the reverse. With
    // lineSpaceTop 3 and lineSpaceBot 2, an embossed line asks for 3 + 1 + 2 = 6.
    outH = getF("lineSpaceTop", 0.f) + 1.f +
           (getI("lineEmbossed", 0) ? getF("lineSpaceBot", 0.f) : getF("thickness", 1.f));
    return nullptr;
}

void ZUILine::render() {
    const bool vertical = getI("lineVert", 0) != 0;
    // Lines sit on pixel centres so each covers exactly one row or column.
    if (getI("lineEmbossed", 0)) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glLineWidth(1.f);
        glBegin(GL_LINES);
        if (vertical) {
            // Truncating before adding the half keeps c on a pixel centre for odd widths too: w =
            // 7 gives 3.5, w = 8 gives 4.5.
            const float c = static_cast<float>(static_cast<int>(w / 2.f)) + 0.5f;
            glColor4ub(0, 0, 0, 128);
            glVertex2f(c, 0.f);
            glVertex2f(c, h);
            glColor4ub(255, 255, 255, 128);
            glVertex2f(c + 1.f, 0.f);
            glVertex2f(c + 1.f, h);
        } else {
            // y grows upward, so the light line lies below the dark one: lineSpaceBot 2 puts them
            // at 2.5 and 3.5.
            const float b = getF("lineSpaceBot", 0.f) + 0.5f;
            glColor4ub(255, 255, 255, 128);
            glVertex2f(0.f, b);
            glVertex2f(w, b);
            glColor4ub(0, 0, 0, 128);
            glVertex2f(0.f, b + 1.f);
            glVertex2f(w, b + 1.f);
        }
        glEnd();
        glDisable(GL_BLEND);
        return;
    }
    setupColor("lineColor");
    // The width has to be set before glBegin, since OpenGL rejects glLineWidth inside a begin/end
    // pair.
    glLineWidth(getF("thickness", 1.f));
    glBegin(GL_LINES);
    if (vertical) {
        const float c = static_cast<float>(static_cast<int>(w / 2.f)) + 0.5f;
        glVertex2f(c, 0.f);
        glVertex2f(c, h);
    } else {
        const float c = static_cast<float>(static_cast<int>(h / 2.f)) + 0.5f;
        glVertex2f(0.f, c);
        glVertex2f(w, c);
        glVertex2f(0.f, c + 1.f);
        glVertex2f(w, c + 1.f);
    }
    glEnd();
    // Line width is context-wide state, so a thick line would otherwise carry over into later
    // drawing.
    glLineWidth(1.f);
}
