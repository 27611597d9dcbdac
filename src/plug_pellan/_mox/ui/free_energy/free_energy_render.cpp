/*
 * Computes, lays out and draws the free-energy profile from the plot's render callback. Each frame
 * walks the dialog's paths over the view graph into curve points and label entries, composes the
 * label texts, then chooses a font and window positions. These stages fill one FreeEnergyProfile
 * and must run in that order, since each reads what the one before left there. Paths share node
 * and edge tables, so the walk's marks are cleared between them. The finished profile is kept
 * until the next frame or an invalidation.
 */
#include "plug_pellan/_mox/ui/free_energy/free_energy_render.h"

#include <GL/gl.h>

#include <algorithm>
#include <cfloat>
#include <optional>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "kinetics/model/metadata.h"
#include "oxulib/gfx/zglfont.h"
#include "oxulib/gfx/zgltools.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/strings/plot_colors.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/free_energy/free_energy_paths.h"
#include "plug_pellan/_mox/ui/model_view/zui_modelview.h"
#include "plug_pellan/_shared/hermite_cubic.h"

namespace {

using mox::MoxPropertyGraph;
using Node = ZHashTable;

constexpr double kSampleFractions[kSegmentPoints] = {0.0, 0.05, 0.1, 0.15, 0.25, 0.5, 0.75, 0.85, 0.9, 0.95, 1.0};
constexpr float kTailLength = 0.25f;
constexpr float kLabelGap = 5.f;
constexpr int kPathAlpha = 180;
constexpr int kLabelAlpha = 225;
constexpr const char* kPlotName = "moxFreeEnergyDialog/dialogPlot";

// Adds exactly kSegmentPoints points for a cubic with slopes d0 and d1 at its ends. From x 1 to
// 1.5 the first inner sample lies at 1 + 0.05 * 0.5 = 1.025. The ends are pushed as given, so
// neighbouring segments meet in the same point.
void appendSegment(std::vector<FVec2>& points, double x0, double y0, double d0, double x1, double y1, double d1)
{
    constexpr int inner = kSegmentPoints - 2;
    double xs[inner], ys[inner];
    for (int i = 0; i < inner; ++i) xs[i] = x0 + kSampleFractions[i + 1] * (x1 - x0);
    hermite_cubic_value(x0, y0, d0, x1, y1, d1, inner, xs, ys, nullptr, nullptr, nullptr);
    points.push_back({static_cast<float>(x0), static_cast<float>(y0)});
    for (int i = 0; i < inner; ++i) points.push_back({static_cast<float>(xs[i]), static_cast<float>(ys[i])});
    points.push_back({static_cast<float>(x1), static_cast<float>(y1)});
}

struct Walk {
    FreeEnergyProfile& profile;
    MoxPropertyGraph& view;
    const std::vector<double>& energies;
    const MoxPropertyGraph& path;
    int index;
    // Edge key of this path; it must begin with "dG", the prefix clearWalkMarks removes.
    std::string startKey;
    bool firstReaction = true;
    // What this walk marked, cleared before the next path's walk.
    std::vector<ZHashTable*>& touched;

    // Empty for a missing edge, a missing "reactionIndex" or an index beyond the energies.
    std::optional<double> energy(const ZHashTable* edge) const
    {
        const int r = edge ? const_cast<ZHashTable*>(edge)->getI("reactionIndex", -1) : -1;
        if (r < 0 || static_cast<std::size_t>(r) >= energies.size()) return std::nullopt;
        return energies[static_cast<std::size_t>(r)];
    }

    // Draws the steps out of c, which stands at x with free energy g, and goes on from each end
    // state. A node is expanded once per path, yet a step into a visited node is still drawn: in a
    // ring A to B to C to A the closing step gets its curve before the call for A returns at the
    // mark.
    void from(Node* c, double g, int x)
    {
        if (c->getI("dfsVisit", 0)) return;
        c->putI("dfsVisit", 1);
        touched.push_back(c);
        const std::vector<Node*>* next = path.successors(c);
        if (!next) return;
        const std::vector<Node*> successors = *next;
        for (Node* m : successors) {
            // This path's key on the reverse edge means the step was already walked from m to c;
            // drawing it again would only retrace the barrier.
            ZHashTable* back = view.edge(m, c);
            if (back && back->has(startKey.c_str())) continue;
            ZHashTable* step = view.edge(c, m);
            const std::optional<double> forward = energy(step), reverse = energy(back);
            // Without both barriers the end level is unknown, so the step is left out and not
            // followed. Past this line `step` cannot be null, as a null edge has no energy.
            if (!forward || !reverse) continue;
            // With g 0, a forward barrier of 15 and a reverse one of 17, the top is at 15 and the
            // next state at 15 - 17 = -2.
            const double top = g + *forward;
            const double end = top - *reverse;
            step->putI("dGcount", step->getI("dGcount", 0) + 1);
            step->putD(startKey.c_str(), g);
            touched.push_back(step);
            const int r = step->getI("reactionIndex", -1);
            auto& points = profile.vertices.back();
            auto& labels = profile.labels.back();
            appendSegment(points, x, g, 0.0, x + 0.5, top, 0.0);
            if (firstReaction) {
                labels.push_back({r, {}, 1, 0, static_cast<float>(x), static_cast<float>(g)});
                firstReaction = false;
            }
            appendSegment(points, x + 0.5, top, 0.0, x + 1, end, 0.0);
            // Entries run state, top, state, top, state; appendTails relies on a top being second
            // and second to last.
            labels.push_back({r, {}, 0, 1, static_cast<float>(x + 0.5), static_cast<float>(top)});
            labels.push_back({r, {}, 0, 0, static_cast<float>(x + 1), static_cast<float>(end)});
            profile.xmax = std::max(profile.xmax, static_cast<double>(x + 2));
            profile.ymax = std::max(profile.ymax, top);
            from(m, end, x + 1);
        }
    }
};

// Tails rise or fall to half the neighbouring barrier, as if the profile went on.
void appendTails(FreeEnergyProfile& profile)
{
    for (std::size_t i = 0; i < profile.labels.size(); ++i) {
        const auto& l = profile.labels[i];
        if (l.size() < 2) continue;
        auto& points = profile.vertices[i];
        const FeName& s = l.front();
        // A first state at 0 and a first top at 15 give c = 7.5 and a slope of (0 - 7.5) * 4 =
        // -30. The 4 is one over kTailLength, so the two must change together.
        const double c = (l[1].y + s.y) / 2.0;
        appendSegment(points, s.x - kTailLength, c, (s.y - c) * 4.0, s.x, s.y, 0.0);
        const FeName& e = l.back();
        const double h = (l[l.size() - 2].y + e.y) / 2.0;
        appendSegment(points, e.x, e.y, 0.0, e.x + kTailLength, h, (h - e.y) * 4.0);
    }
}

struct Names {
    std::string r0, r1, p0, p1;
};

Names namesOf(const kinetics::System& model, int reaction)
{
    Names n;
    mox::reactionReagentNames(model, reaction, n.r0, n.r1, n.p0, n.p1);
    return n;
}

std::string joined(const std::string& a, const std::string& b) { return b.empty() ? a : a + "+" + b; }

// Holds the last frame's profile. With `reset` false `value` is ignored; with `reset` true and no
// `value` the slot is emptied. The pointer leads into the slot, so do not keep it across a reset.
FreeEnergyProfile* lastProfileSlot(bool reset, std::optional<FreeEnergyProfile> value = std::nullopt)
{
    struct LastProfile {
        std::optional<FreeEnergyProfile> profile;
    };
    std::optional<FreeEnergyProfile>& last = moxUi().state<LastProfile>().profile;
    if (reset) last = std::move(value);
    return last ? &*last : nullptr;
}

bool pathOverlap() { return theDocument().model.metadata.freeEnergyPathOverlap.value_or(1) != 0; }

// Walk and label texts: everything but the layout.
FreeEnergyProfile profileOverView(MoxPropertyGraph& view)
{
    std::vector<MoxPropertyGraph*> paths;
    for (const auto& g : freeEnergyPathSet().graphs) paths.push_back(g.get());
    // With no paths from the dialog, the view graph serves as its own single path and the walk
    // follows its branches too.
    if (paths.empty()) paths.push_back(&view);
    FreeEnergyProfile profile;
    walkFreeEnergyProfile(profile, paths, view, freeEnergies(), pathOverlap());
    composeFreeEnergyLabels(profile, theDocument().model);
    return profile;
}

// Gets the linear mapping from two projected points: if (0, 0) lands at pixel x 40 and (1, 1) at
// 100, a unit is 60 pixels wide. Call it while the plot's own matrices are in force.
LabelFrame glLabelFrame()
{
    float origin[3] = {0.f, 0.f, 0.f}, unit[3] = {1.f, 1.f, 0.f};
    float o[3], u[3];
    zglProjectWorldCoordsOnScreenPlane(origin, o);
    zglProjectWorldCoordsOnScreenPlane(unit, u);
    return {o[0], o[1], u[0] - o[0], u[1] - o[1]};
}

std::string fontName(int index) { return fmt::format("verdana{}", kLabelOpenGLFontSize[index]); }

void glMeasure(const std::string& text, int font, float& w, float& h)
{
    float d = 0.f;
    const std::string name = fontName(font);
    zglFontGetDim(text.c_str(), w, h, d, name.c_str());
    if (w == 0.f && h == 0.f) estimateLabelSize(text, font, w, h);
}

void drawProfile(const FreeEnergyProfile& profile)
{
    for (std::size_t i = 0; i < profile.vertices.size(); ++i) {
        const unsigned char* c = getPlotColorPtr(static_cast<int>(i % 12));
        glColor4ub(c[0], c[1], c[2], kPathAlpha);
        const auto& points = profile.vertices[i];
        // Each block is a strip of its own because the tails come last in the list; a single strip
        // would join the last state to the opening tail.
        for (std::size_t s = 0; s + kSegmentPoints <= points.size(); s += kSegmentPoints) {
            glBegin(GL_LINE_STRIP);
            for (std::size_t k = s; k < s + kSegmentPoints; ++k) glVertex2f(points[k].x, points[k].y);
            glEnd();
        }
    }
}

// Positions are window pixels, so pixel matrices replace the plot's and are popped afterwards. The
// colour index matches drawProfile, which ties each line of labels to its curve.
void printLabels(const FreeEnergyProfile& profile)
{
    const std::string name = fontName(profile.labelFontSizeIndex);
    zglPushBoth();
    zglPixelMatrixFirstQuadrant();
    for (std::size_t i = 0; i < profile.labels.size(); ++i) {
        const unsigned char* c = getPlotColorPtr(static_cast<int>(i % 12));
        glColor4ub(c[0], c[1], c[2], kLabelAlpha);
        for (const FeName& e : profile.labels[i]) {
            if (!e.hidden) zglFontPrint(e.label.c_str(), e.labelWindowX, e.labelWindowY, name.c_str(), 1);
        }
    }
    zglPopBoth();
}

}  // namespace

void walkFreeEnergyProfile(FreeEnergyProfile& profile, const std::vector<MoxPropertyGraph*>& paths,
                           MoxPropertyGraph& view, const std::vector<double>& energies, bool overlap)
{
    // The whole graph once; later only what the previous path marked (the
    // same result for a fraction of the work on a large network).
    dfsClear(view);
    std::vector<ZHashTable*> touched;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // xmax starts at -1e10, so the first path begins at 1 either way. Two steps from there end
        // at state 3 and set xmax to 4, where the next path begins without overlap.
        const int startX = overlap ? 1 : static_cast<int>(std::max(profile.xmax, 1.0));
        // Added before the check for an empty path, so that labels[i] and vertices[i] still belong
        // to paths[i].
        profile.labels.emplace_back();
        profile.vertices.emplace_back();
        // A "dfsVisit" left by the previous path would stop this walk at a species both contain.
        clearWalkMarks(touched);
        touched.clear();
        if (paths[i]->nodes.empty()) continue;
        Walk walk{profile, view, energies, *paths[i], static_cast<int>(i), fmt::format("dG0-{}", i), true, touched};
        walk.from(paths[i]->nodes.front(), 0.0, startX);
    }
    appendTails(profile);
}

void composeFreeEnergyLabels(FreeEnergyProfile& profile, const kinetics::System& model)
{
    for (auto& entries : profile.labels) {
        if (entries.empty()) continue;
        std::set<std::string> seen;
        std::vector<std::pair<std::string, std::size_t>> extras;
        const Names start = namesOf(model, entries.front().reaction);
        seen.insert({start.r0, start.r1, start.p0, start.p1});
        for (std::size_t j = 1; j < entries.size(); ++j) {
            if (entries[j].hidden) continue;
            const Names n = namesOf(model, entries[j].reaction);
            for (const std::string* r : {&n.r0, &n.r1}) {
                if (!r->empty() && seen.insert(*r).second) extras.emplace_back(*r, j);
            }
            // Recorded so that a species made by one step and used by a later one does not count
            // as an extra.
            seen.insert({n.p0, n.p1});
        }
        for (std::size_t j = 0; j < entries.size(); ++j) {
            FeName& e = entries[j];
            if (e.hidden) continue;
            const Names n = namesOf(model, e.reaction);
            std::string text = e.first ? joined(n.r0, n.r1) : joined(n.p0, n.p1);
            for (const auto& [name, at] : extras) {
                // Strictly later only: at entry `at` the step has already taken the species up.
                if (at > j) text += "+" + name;
            }
            e.label = std::move(text);
        }
    }
}

void estimateLabelSize(const std::string& text, int font, float& w, float& h)
{
    const float em = static_cast<float>(kLabelOpenGLFontSize[std::clamp(font, 0, kLabelFontSizeCount - 1)]);
    w = 0.6f * em * static_cast<float>(text.size());
    h = 1.2f * em;
}

// Tries the fonts from large to small and moves to the next as soon as two neighbours come too
// close. A refused try needs no undoing, because the next one sets the position of each shown
// label again.
void layoutFreeEnergyLabels(FreeEnergyProfile& profile, const LabelFrame& frame, const LabelMeasure& measure)
{
    float maxX = FLT_MIN, labelY = FLT_MAX;
    bool any = false;
    for (const auto& entries : profile.labels) {
        for (const FeName& e : entries) {
            if (e.hidden) continue;
            any = true;
            maxX = std::max(maxX, e.x);
            labelY = std::min(labelY, e.y);
        }
    }
    if (!any) maxX = 0.f;
    const auto windowX = [&](float x) { return frame.originX + x * frame.pixelsPerUnitX; };
    const auto windowY = [&](float y) { return frame.originY + y * frame.pixelsPerUnitY; };
    const auto worldX = [&](float wx) { return (wx - frame.originX) / frame.pixelsPerUnitX; };
    const auto worldY = [&](float wy) { return (wy - frame.originY) / frame.pixelsPerUnitY; };
    const float left = windowX(0.75f);
    const float right = windowX(maxX + kTailLength);
    const float sy = windowY(labelY);
    for (int k = 0; k < kLabelFontSizeCount; ++k) {
        const bool lastFont = k == kLabelFontSizeCount - 1;
        float lowest = FLT_MAX;
        bool collided = false;
        for (std::size_t i = 0; i < profile.labels.size() && !collided; ++i) {
            const FeName* previous = nullptr;
            float previousW = 0.f;
            for (FeName& e : profile.labels[i]) {
                if (e.hidden) continue;
                float w = 0.f, h = 0.f;
                measure(e.label, k, w, h);
                float wx = std::max(left, windowX(e.x) - w / 2.f);
                // Applied after the left limit, so the right edge wins when a label is wider than
                // the whole span.
                if (wx + w > right) wx = right - w;
                // Window y grows upwards. With sy 200 and h 16.8, path 0 sits at 200 - 16.8 - 5 =
                // 178.2 and path 1 at 161.4.
                const float wy = sy - h * static_cast<float>(i + 1) - kLabelGap;
                e.labelWindowX = wx;
                e.labelWindowY = wy;
                e.labelWorldX = worldX(wx);
                e.labelWorldY = worldY(wy);
                lowest = std::min(lowest, worldY(wy - h));
                // A label ending at 93.6 with the next one starting at 97 leaves 3.4 pixels, under
                // the gap of 5, so the font is refused. The last font skips this test, which is
                // why the loop is sure to reach its return.
                if (previous && !lastFont && wy == previous->labelWindowY &&
                    wx - (previous->labelWindowX + previousW) < kLabelGap) {
                    collided = true;
                    break;
                }
                previous = &e;
                previousW = w;
            }
        }
        if (collided) continue;
        profile.labelFontSizeIndex = k;
        profile.lowestLabelY = lowest;
        return;
    }
}

namespace {

struct FreeEnergyLevels {
    std::vector<double> energies;
};

}  // namespace

std::vector<double>& freeEnergies() { return moxUi().state<FreeEnergyLevels>().energies; }

const FreeEnergyProfile* lastFreeEnergyProfile() { return lastProfileSlot(false); }
FreeEnergyProfile* mutableLastFreeEnergyProfile() { return lastProfileSlot(false); }
void invalidateFreeEnergyProfile() { lastProfileSlot(true); }

FreeEnergyProfile computeFreeEnergyProfile(const LabelFrame& frame, const LabelMeasure& measure)
{
    ZUIModelView* view = findModelView();
    if (!view || !view->modelGraph) return {};
    FreeEnergyProfile profile = profileOverView(*view->modelGraph);
    layoutFreeEnergyLabels(profile, frame, measure);
    return profile;
}

void freeEnergyPlotCallback(int)
{
    // Pairs with glPopAttrib at the end; an early return added in between would have to pop as
    // well.
    glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_COLOR_BUFFER_BIT | GL_HINT_BIT | GL_POINT_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_POINT_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glLineWidth(2.f);
    FreeEnergyProfile profile = computeFreeEnergyProfile(glLabelFrame(), glMeasure);
    drawProfile(profile);
    // With no step drawn the limits are still -1e10 and must not reach the plot as a range.
    if (profile.drewStep()) {
        if (ZUI* plot = findWidget(kPlotName)) {
            const float x1 = static_cast<float>(profile.xmax);
            const float y1 = static_cast<float>(1.2 * profile.ymax);
            // This frame was drawn over the old range: a new one needs one more
            // frame, else the names below the wells stay cut off until the mouse moves.
            const bool moved = plot->getF("x1", 0.f) != x1 || plot->getF("y0", 0.f) != profile.lowestLabelY ||
                               plot->getF("y1", 0.f) != y1;
            // lowestLabelY depends on the pixels per unit, and so on the range set here; the
            // values may need several frames to settle.
            plot->putF("x1", x1);
            plot->putF("y0", profile.lowestLabelY);
            plot->putF("y1", y1);
            if (moved) zMsgQueue("type=ZUIDirty toZUI=moxFreeEnergyDialog");
        }
    }
    printLabels(profile);
    glPopAttrib();
    // Comes last because the move empties `profile`, which printLabels still reads.
    lastProfileSlot(true, std::move(profile));
}
