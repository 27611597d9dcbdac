// The profile's geometry without GL: states, barrier tops and tails of one
// step against the Hermite cubic written out, mass-balanced labels, paths
// side by side without overlap, and the label font chosen by collisions.

#include "plug_pellan/_mox/ui/free_energy/free_energy_render.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fitting/constraints/constraint_ui_data.h"
#include "kinetics/model/reaction_parser.h"
#include "plug_pellan/_mox/model/graph/mox_modelgraph.h"
#include "plug_pellan/_mox/ui/free_energy/free_energy_paths.h"

namespace {

// The path graphs point into the view's node tables, so the view has to live as long as they do.
// Members are destroyed in reverse order, which lets the paths go before the view; keep that order
// when adding fields.
struct Built {
    kinetics::System model;
    std::unique_ptr<mox::MoxPropertyGraph> view;
    FreeEnergyPathSet paths;
    FreeEnergyProfile profile;
};

// Runs the whole chain from reaction text to labelled profile, except for the font layout, which
// needs a window frame and is called by the test that checks it. Energies are indexed by directed
// reaction, forward then reverse for each written line.
Built build(const std::string& reactions, const std::string& text, const std::vector<double>& energies,
            bool overlap = true)
{
    Built b;
    EXPECT_TRUE(kinetics::parseReactionsInto(reactions, b.model).empty());
    b.view = mox::parseSystemToModelViewGraph(b.model, fitting::ConstraintUIData{});
    b.paths = buildFreeEnergyPaths(b.model, *b.view, text);
    // Plain pointers for the walk; b.paths keeps ownership of the graphs.
    std::vector<mox::MoxPropertyGraph*> graphs;
    for (auto& g : b.paths.graphs) graphs.push_back(g.get());
    walkFreeEnergyProfile(b.profile, graphs, *b.view, energies, overlap);
    composeFreeEnergyLabels(b.profile, b.model);
    return b;
}

// Barrier tops sit in the same list as the states but are marked hidden, so skipping them leaves
// one label per state.
std::vector<std::string> shownLabels(const FreeEnergyProfile& p, std::size_t path)
{
    std::vector<std::string> out;
    for (const FeName& e : p.labels[path])
        if (!e.hidden) out.push_back(e.label);
    return out;
}

// Hermite cubic with flat ends, written out.
double flat(double x0, double y0, double x1, double y1, double x)
{
    const double t = (x - x0) / (x1 - x0);
    // The factor t*t*(3-2t) runs from 0 to 1 with zero slope at both ends, so neighbouring
    // segments join smoothly at states and tops. Halfway it is 0.5: from 0 to 10 it gives 5.
    return y0 + (y1 - y0) * t * t * (3.0 - 2.0 * t);
}

TEST(FreeEnergyProfileDrawing, OneStepStatesBarrierAndTails)
{
    // The forward barrier of 10 is climbed from A at 0, and the reverse barrier of 12 is then
    // taken off the top, which puts B at 10 - 12 = -2. States lie one unit apart from x = 1, with
    // each top halfway between.
    Built b = build("A = B", "A = B", {10.0, 12.0});
    const FreeEnergyProfile& p = b.profile;
    ASSERT_EQ(p.labels.size(), 1u);
    const auto& e = p.labels[0];
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].first, 1);
    EXPECT_FLOAT_EQ(e[0].x, 1.f);
    EXPECT_FLOAT_EQ(e[0].y, 0.f);
    EXPECT_EQ(e[1].hidden, 1);
    EXPECT_FLOAT_EQ(e[1].x, 1.5f);
    EXPECT_FLOAT_EQ(e[1].y, 10.f);
    EXPECT_FLOAT_EQ(e[2].x, 2.f);
    EXPECT_FLOAT_EQ(e[2].y, -2.f);
    // The x range ends one unit past the last state at 2, while the highest y is the barrier top.
    EXPECT_DOUBLE_EQ(p.xmax, 3.0);
    EXPECT_DOUBLE_EQ(p.ymax, 10.0);
    EXPECT_EQ(shownLabels(p, 0), (std::vector<std::string>{"A", "B"}));

    // Two segments and two tails of 11 points each.
    const auto& v = p.vertices[0];
    // The points come in blocks of equal length: the climb, the descent, the tail into the first
    // state and the tail out of the last. The offsets below rely on this order.
    ASSERT_EQ(v.size(), 4u * kSegmentPoints);
    for (int k = 0; k < kSegmentPoints; ++k) {
        EXPECT_NEAR(v[k].y, flat(1.0, 0.0, 1.5, 10.0, v[k].x), 1e-5);
        EXPECT_NEAR(v[kSegmentPoints + k].y, flat(1.5, 10.0, 2.0, -2.0, v[kSegmentPoints + k].x), 1e-5);
    }
    // Even spacing would put the fifth of the eleven points at 1.2 instead.
    EXPECT_FLOAT_EQ(v[4].x, 1.125f);  // a quarter of the way: samples crowd towards the ends
    // Each tail reaches a quarter unit beyond its state and ends halfway up to the neighbouring
    // barrier's height: (0 + 10) / 2 = 5 before A and (-2 + 10) / 2 = 4 after B.
    const FVec2 leadIn = v[2 * kSegmentPoints];
    EXPECT_FLOAT_EQ(leadIn.x, 0.75f);
    EXPECT_FLOAT_EQ(leadIn.y, 5.f);
    const FVec2 leadOut = v.back();
    EXPECT_FLOAT_EQ(leadOut.x, 2.25f);
    EXPECT_FLOAT_EQ(leadOut.y, 4.f);
}

// Every state on a path must hold the same material, so a species bound only in a later step is
// already shown in the earlier labels. In the second case S binds to EI, so the path starts at E+S
// and not at E.
TEST(FreeEnergyProfileDrawing, LabelsAreMassBalanced)
{
    struct Case {
        const char* reactions;
        std::vector<std::string> labels;
    } cases[] = {
        {"E + S = ES\nES = E + P", {"E+S", "ES", "E+P"}},
        {"E = EI\nEI + S = EIS", {"E+S", "EI+S", "EIS"}},
        {"A = B\nB = C\nC + E = D", {"A+E", "B+E", "C+E", "D"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reactions);
        // Eight energies cover four written reactions in both directions, more than the longest
        // case needs. Their values play no part in the expected labels.
        Built b = build(c.reactions, c.reactions, std::vector<double>(8, 1.0));
        ASSERT_EQ(b.profile.labels.size(), 1u);
        EXPECT_EQ(shownLabels(b.profile, 0), c.labels);
    }
}

TEST(FreeEnergyProfileDrawing, PathsWithoutOverlapFollowEachOther)
{
    const char* text = "PATH:\nA = B\nB = C\nPATH:\nC = D\nD = E";
    Built b = build("A = B\nB = C\nC = D\nD = E", text, std::vector<double>(8, 1.0), false);
    ASSERT_EQ(b.profile.labels.size(), 2u);
    // Each path has three states, so the first fills x = 1 to 3 and the second starts one unit on,
    // at 4. With overlap both start at 1.
    EXPECT_FLOAT_EQ(b.profile.labels[0].back().x, 3.f);
    EXPECT_FLOAT_EQ(b.profile.labels[1].front().x, 4.f);
    Built overlapping = build("A = B\nB = C\nC = D\nD = E", text, std::vector<double>(8, 1.0), true);
    EXPECT_FLOAT_EQ(overlapping.profile.labels[1].front().x, 1.f);
}

TEST(FreeEnergyProfileDrawing, LargestFontWhoseLabelsKeepApart)
{
    Built b = build("A = B", "A = B", {10.0, 12.0});
    // 100 pixels per unit: neighbouring states are 100 pixels apart.
    const LabelFrame frame{0.f, 300.f, 100.f, 10.f};
    // At font 0 a label is as wide as the 100 pixels between states, so neighbours leave no gap
    // and the size is rejected. At 40 pixels they stay apart, which makes font 1 the first that
    // fits.
    const auto wideAt14 = [](const std::string&, int font, float& w, float& h) {
        w = font == 0 ? 100.f : 40.f;
        h = 12.f;
    };
    layoutFreeEnergyLabels(b.profile, frame, wideAt14);
    EXPECT_EQ(b.profile.labelFontSizeIndex, 1);
    EXPECT_EQ(kLabelExportFontSize[b.profile.labelFontSizeIndex], 7);
    const FeName& a = b.profile.labels[0][0];
    // Under the lowest state (y = -2), one text line down, clamped to the left edge at x 0.75.
    EXPECT_FLOAT_EQ(a.labelWindowX, 80.f);
    // Ten pixels per unit put the state at 300 - 20 = 280; the text height of 12 and a gap of 5
    // bring the label to 263.
    EXPECT_FLOAT_EQ(a.labelWindowY, 300.f - 20.f - 12.f - 5.f);
    // The same position turned back into profile units: (263 - 300) / 10 = -3.7. The lowest edge
    // lies one more text height down, at -4.9.
    EXPECT_FLOAT_EQ(a.labelWorldY, (a.labelWindowY - 300.f) / 10.f);
    EXPECT_FLOAT_EQ(b.profile.lowestLabelY, (a.labelWindowY - 12.f - 300.f) / 10.f);

    // Labels that always collide take the smallest font.
    layoutFreeEnergyLabels(b.profile, frame, [](const std::string&, int, float& w, float& h) {
        w = 300.f;
        h = 12.f;
    });
    EXPECT_EQ(b.profile.labelFontSizeIndex, kLabelFontSizeCount - 1);
}

}  // namespace
