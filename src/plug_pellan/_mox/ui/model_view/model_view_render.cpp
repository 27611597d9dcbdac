// Drawing of the network view: boxes and arrows in model units, then labels
// and step numbers in pixels so that text stays crisp at any scale.

#include <GL/gl.h>
#include <fmt/format.h>

#include <string>

#include "oxulib/gfx/zglfont.h"
#include "oxulib/gfx/zgltools.h"
#include "oxulib/math/fvec.h"
#include "oxulib/strings/plot_colors.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/model_view/model_view_geometry.h"
#include "plug_pellan/_mox/ui/model_view/zui_modelview.h"

namespace {

// Rate-group icons: one cell per group, 3/128 of the picture wide, top three quarters.
constexpr float kIconCell = 0.0234375f;
constexpr float kIconV = 0.75f;
// Half the icon's side in model units, so icons grow with the view: at a scale of 40 the square is
// 0.4 * 40 = 16 pixels wide.
constexpr float kIconHalf = 0.2f;

using modelview::isEdgeNode;
using modelview::isLigand;

// A missing key reads as 0, so an edge without stored geometry is drawn at the model origin rather
// than skipped.
float keyF(ZHashTable* table, const char* key) { return static_cast<float>(table->getD(key, 0.0)); }

// A reaction without a rate parameter counts as group 0, which picks the first icon cell and gets
// no dot.
int rateGroup(const kinetics::System& model, int reaction)
{
    const kinetics::ParameterInfo* rate = mox::getRateParameter(model, reaction);
    return rate ? rate->group : 0;
}

// The first rate of a linked group carries the group's dot.
bool firstOfGroup(const kinetics::System& model, int reaction, int group)
{
    // Only lower indices are searched. With groups 2, 0, 2, reaction 0 has nothing before it and
    // is first, while reaction 2 meets group 2 at r = 0 and is not.
    for (int r = 0; r < reaction; ++r)
        if (rateGroup(model, r) == group) return false;
    return true;
}

}  // namespace

// The null check here covers both passes, which use the graph without testing it again. Labels
// come second so that they land on top of the boxes.
void ZUIModelView::render()
{
    if (!modelGraph) return;
    renderBoxesAndArrows();
    renderLabels();
}

void ZUIModelView::renderBoxesAndArrows()
{
    const FVec2 p = pan();
    const float s = scale();
    const kinetics::System& model = theDocument().model;
    // Smoothing, blending, widths and the hint are ours only: what draws next
    // (the Varidome points) must look the same with or without the network.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_LINE_BIT | GL_POINT_BIT | GL_HINT_BIT);
    glPushMatrix();
    // The pan is in pixels, so it must be applied outside the scale. A model x of 2 at scale 40,
    // in a view 400 wide with a pan of 10, lands at 200 + 10 + 80 = 290. renderLabels repeats this
    // sum by hand and has to stay in step with it.
    glTranslatef(w / 2.f + p.x, h / 2.f + p.y, 0.f);
    glScalef(s, s, 1.f);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_POINT_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);

    const float alpha = theSession().settings().plotStyle.modelViewAlpha;
    auto* moused = static_cast<ZHashTable*>(getp("mousedReagentNode"));
    for (int i = 0; i < nodeCount(); ++i) {
        ZHashTable* node = nodeAt(i);
        if (isEdgeNode(node)) continue;
        const FVec2 q = getNodePos(i);
        const float hw = keyF(node, "w2_world_inner");
        const float hh = keyF(node, "h2_world_inner");
        // The box under the mouse turns opaque; a ligand keeps the common alpha even then.
        glColor4f(1.f, 1.f, 1.f, node == moused && !isLigand(node) ? 1.f : alpha);
        zglRoundedRect(q.x - hw, q.y - hh, q.x + hw, q.y + hh, 0.15f, 1);
    }

    auto* emphasised = static_cast<ZHashTable*>(getp("mousedReactionEdge"));
    // The edge under the mouse wins; the one chosen through the rate panel stands in only when
    // there is none.
    if (!emphasised) emphasised = static_cast<ZHashTable*>(getp("ratePanelEditReactionEdge"));
    const bool fitIcons = model.metadata.modelFitIcons.value_or(false);
    // Line width is in pixels and is not affected by glScalef, unlike the boxes.
    glLineWidth(3.f);
    for (ZHashTable* from : modelGraph->nodes) {
        if (isEdgeNode(from)) continue;
        const auto* neighbours = modelGraph->successors(from);
        if (!neighbours) continue;
        for (ZHashTable* to : *neighbours) {
            if (isEdgeNode(to)) continue;
            ZHashTable* edge = modelGraph->edge(from, to);
            if (!edge) continue;
            const int cycle = edge->getI("cycle", -1);
            // White takes precedence over the cycle colour, and grey is left for edges in no
            // cycle.
            if (edge == emphasised || edge->getI("hilight", 0) != 0) {
                glColor4ub(255, 255, 255, 255);
            } else if (cycle != -1) {
                FVec4 colour;
                // Colours repeat after twelve cycles: cycle 13 gets the same one as cycle 1.
                getPlotColorFVec4(cycle % 12, colour, 0.8f);
                glColor4f(colour.x, colour.y, colour.z, colour.w);
            } else {
                glColor4ub(80, 80, 80, 255);
            }
            // GL_LINES takes vertices in pairs, so the tip (x1, y1) is given twice: once to end
            // the shaft and once to start the single barb of the head.
            glBegin(GL_LINES);
            glVertex2f(keyF(edge, "x0"), keyF(edge, "y0"));
            glVertex2f(keyF(edge, "x1"), keyF(edge, "y1"));
            glVertex2f(keyF(edge, "x1"), keyF(edge, "y1"));
            glVertex2f(keyF(edge, "x_arrow"), keyF(edge, "y_arrow"));
            glEnd();

            if (!fitIcons) continue;
            const int reaction = edge->getI("reactionIndex", -1);
            const int group = rateGroup(model, reaction);
            const FVec2 c{keyF(edge, "x_fiticon"), keyF(edge, "y_fiticon")};
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(moxUi().ratioGroupTex));
            // The dot is drawn before texturing is enabled, so it stays plain grey, and before the
            // icon, which then covers its middle. Its size is in pixels and does not follow the
            // scale.
            if (group >= 2 && firstOfGroup(model, reaction, group)) {
                glColor4f(0.4f, 0.4f, 0.4f, 1.f);
                glPointSize(18.f);
                glBegin(GL_POINTS);
                glVertex2f(c.x, c.y);
                glEnd();
            }
            glColor4f(1.f, 1.f, 1.f, 1.f);
            glEnable(GL_TEXTURE_2D);
            // Group 2 spans u from 0.046875 to 0.0703125, the third cell.
            const float u0 = static_cast<float>(group) * kIconCell;
            zglTexRect(c.x - kIconHalf, c.y - kIconHalf, c.x + kIconHalf, c.y + kIconHalf, u0, 0.f, u0 + kIconCell,
                       kIconV);
            // The next edge's lines must be drawn untextured.
            glDisable(GL_TEXTURE_2D);
        }
    }
    glPopMatrix();
    glPopAttrib();
}

void ZUIModelView::renderLabels()
{
    const FVec2 p = pan();
    const float s = scale();
    const bool numbers = theDocument().model.metadata.modelReactionNumbers.value_or(false);
    float wx = 0.f;
    float wy = 0.f;
    getWindowXY(wx, wy);
    glPushMatrix();
    zglPixelMatrixFirstQuadrant();
    // There is no glScalef in this pass: positions are multiplied by s one by one, so the glyphs
    // keep their pixel size.
    glTranslatef(wx + w / 2.f + p.x, wy + h / 2.f + p.y, 0.f);
    for (int i = 0; i < nodeCount(); ++i) {
        ZHashTable* node = nodeAt(i);
        if (isEdgeNode(node)) continue;
        const FVec2 q = getNodePos(i);
        glColor4ub(40, 40, 40, 255);
        // The node's "w" and "h" are pixel sizes, subtracted after scaling to centre the label on
        // the box.
        zglFontPrint(modelview::nodeLabel(node).c_str(), s * q.x - keyF(node, "w") / 2.f,
                     s * q.y - keyF(node, "h") / 2.f, modelview::nodeFont(node), 1);
        if (!numbers) continue;
        const auto* neighbours = modelGraph->successors(node);
        if (!neighbours) continue;
        glColor4ub(47, 70, 242, 255);
        for (ZHashTable* to : *neighbours) {
            if (isEdgeNode(to)) continue;
            ZHashTable* edge = modelGraph->edge(node, to);
            // Only the forward edge carries a number, so the reverse direction does not print the
            // step again.
            if (!edge || !edge->getI("forward", 0)) continue;
            // Two consecutive reaction indices share a step: 4 and 5 both give 3 by integer
            // division.
            const std::string step = fmt::format("{}", edge->getI("reactionIndex", 0) / 2 + 1);
            float tw = 0.f;
            float th = 0.f;
            float descent = 0.f;
            zglFontGetDim(step.c_str(), tw, th, descent, "verbold");
            zglFontPrint(step.c_str(), s * keyF(edge, "x_reactn") - tw / 2.f, s * keyF(edge, "y_reactn") - th / 2.f,
                         "verbold");
        }
    }
    glPopMatrix();
}
