// The reaction-network view without a window: layouts checked against their
// closed forms, box sizes, the nudge on screen, arrow and ligand geometry,
// snapping, hover and press rules, positions kept by index and by name
// through the session, the layout messages reaching the hidden view, and rate
// drags (a live drag sets the rate, a stale editor's message changes nothing).

#include "plug_pellan/_mox/ui/model_view/zui_modelview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/session/commands.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"
#include "plug_pellan/_mox/ui/model_view/model_view_geometry.h"

namespace {

namespace session = mox::session;

// Drives the reaction-network view through its public calls and through messages, then checks what
// it wrote into the document and into its own tables. A test loads reactions into the session's
// document, has the frame build the view, places species, sends a layout message or a synthetic
// mouse event, and reads back positions, pan or rate. Node positions live in the document under
// the node's index as text, so the graph and the document must come from the same reactions. Arrow
// geometry is separate state on the edges and is refreshed by layoutEdgesAndLigands after species
// move.
constexpr float kW = 800.f;
constexpr float kH = 600.f;
// Pixels per model unit, which has to agree with the view's own scale: mouseAt and the drag
// coordinates are computed with it, and the pan cases rest on it too.
constexpr float kScale = 40.f;
constexpr double kTol = 1e-5;

// The mouse hook is a plain function pointer, so its lambda cannot capture anything and reads the
// position from these globals.
int gMouseX = 0;
int gMouseY = 0;

// A position in model units. Both members are NAN when the document has no entry for the key.
struct Point {
    double x;
    double y;
};

class ModelView : public frametest::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        // The old hook is saved before it is replaced, so TearDown can put it back.
        savedMouse_ = zuiHooks.mousePosition;
        zuiHooks.mousePosition = [](int& x, int& y) {
            x = gMouseX;
            y = gMouseY;
        };
        // Stands in for the panel that holds the view. Its size is set by hand, and one test takes
        // the height away to see the layouts refuse to work.
        area_ = widget("modelViewArea", "ZUIPanel");
        area_->x = area_->y = 0.f;
        area_->w = kW;
        area_->h = kH;
        moxUi().pluginPanel = area_;
    }
    void TearDown() override
    {
        // The hook is process-wide. Left in place, it would feed later tests the last mouse
        // position set here.
        zuiHooks.mousePosition = savedMouse_;
        FrameTest::TearDown();
    }

    // The model of these reactions, and the view over it as the frame makes it.
    ZUIModelView* load(const std::string& reactions)
    {
        // The model has to be in the document, and the session told of it, before the view is
        // built, because the graph is made from the current reactions.
        documentForInPlaceEdits().model = kinetics::simtest::makeModel(reactions, {}, {});
        theSession().documentReplaced();
        return rebuild();
    }

    ZUIModelView* rebuild()
    {
        viewModelFSCreate();
        ZUIModelView* view = findModelView();
        EXPECT_NE(view, nullptr);
        if (!view) return nullptr;
        // The size is assigned directly so that the view's centre is at pixel (400, 300), which
        // mouseAt assumes. Emptying the queue afterwards keeps messages from the creation out of
        // what a test later looks for.
        view->w = kW;
        view->h = kH;
        takeQueue();
        return view;
    }

    // Finds a species by name and returns its index in the graph, which is also the number its
    // position is stored under. A missing name records a failure and gives -1.
    static int node(ZUIModelView* view, const std::string& name)
    {
        for (std::size_t i = 0; i < view->modelGraph->nodes.size(); ++i)
            if (name == view->modelGraph->nodes[i]->getS("name", "")) return static_cast<int>(i);
        ADD_FAILURE() << "no node " << name;
        return -1;
    }

    // Reads straight from the document by index text or by species name. NAN for a missing key
    // makes each later EXPECT_NEAR fail, as a comparison with NAN is false, so an unset position
    // cannot pass for zero.
    static Point stored(const std::string& key)
    {
        const auto& positions = theDocument().model.metadata.statePositions;
        const auto it = positions.find(key);
        if (it == positions.end()) return {NAN, NAN};
        return {it->second.x, it->second.y};
    }

    static Point position(ZUIModelView* view, const std::string& name)
    {
        return stored(std::to_string(node(view, name)));
    }

    // Goes through the session like a real edit and changes only the stored position. Arrows keep
    // their former geometry until layoutEdgesAndLigands runs.
    static void place(ZUIModelView* view, const std::string& name, double x, double y)
    {
        theSession().apply(session::SetModelStatePosition{std::to_string(node(view, name)), x, y});
    }

    // The mouse over a model point (the view fills the area at the window's origin).
    static void mouseAt(double x, double y)
    {
        // With no pan, the model origin is at the view's centre: (2.0, 0.1) becomes pixel (480,
        // 304). Rounding to whole pixels limits the precision to 1/80 of a unit.
        gMouseX = static_cast<int>(std::lround(kW / 2 + kScale * x));
        gMouseY = static_cast<int>(std::lround(kH / 2 + kScale * y));
    }

    // Moves the hooked mouse and sends the press with the same coordinates, so both sources agree.
    // The caller owns the table and can read afterwards whether the view marked it as used.
    static void pressAt(ZUIModelView* view, double x, double y, const char* which, ZHashTable& press)
    {
        mouseAt(x, y);
        press.putS("type", "ZUIMouseClickOn");
        press.putS("dir", "D");
        press.putS("which", which);
        press.putI("shift", 0);
        press.putF("localX", static_cast<float>(gMouseX));
        press.putF("localY", static_cast<float>(gMouseY));
        view->handleMsg(&press);
    }

    // Edges are directed: A to B and B to A are two tables, each with its own geometry and
    // reaction index.
    static ZHashTable* edge(ZUIModelView* view, const std::string& from, const std::string& to)
    {
        return view->modelGraph->edge(view->modelGraph->nodes[static_cast<std::size_t>(node(view, from))],
                                      view->modelGraph->nodes[static_cast<std::size_t>(node(view, to))]);
    }

    // The NAN default turns an absent key into a failure, even where the wanted value is zero.
    static void expectPoint(ZHashTable* table, const char* x, const char* y, Point want)
    {
        EXPECT_NEAR(table->getD(x, NAN), want.x, kTol) << x;
        EXPECT_NEAR(table->getD(y, NAN), want.y, kTol) << y;
    }

    ZUI* area_ = nullptr;

private:
    void (*savedMouse_)(int&, int&) = nullptr;
};

// "A = B", "C = D" ...: disjoint pairs, the model the default layout puts in a row.
std::string pairs(int count)
{
    // pairs(3) gives "A = B", "C = D" and "E = F". The names stay within the capital letters up to
    // 13 pairs.
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += std::string(1, static_cast<char>('A' + 2 * i)) + " = " +
                std::string(1, static_cast<char>('B' + 2 * i)) + "\n";
    }
    return text;
}

// Q0 = Q1, Q1 = Q2, ...: a chain of n species (species repeat, so not "linear").
std::string chain(int n)
{
    // chain(3) gives "QA = QB" and "QB = QC". The letters last for 26 species.
    auto species = [](int k) { return "Q" + std::string(1, static_cast<char>('A' + k)); };
    std::string text;
    for (int k = 0; k + 1 < n; ++k) text += species(k) + " = " + species(k + 1) + "\n";
    return text;
}

TEST(ModelViewBoxes, HalfSizesFromTheLabel)
{
    struct Case {
        float half;
        bool ligand;
        float want;
    };
    // A label larger than the minimum gets 0.03 added, so 0.41 becomes 0.44. The size is compared
    // before the margin is added: 0.38 would reach 0.41 with it, yet still yields the minimum 0.4.
    // Ligands follow the same rule with a minimum of 0.2.
    const Case cases[] = {{0.f, false, 0.4f},   {0.38f, false, 0.4f}, {0.4f, false, 0.4f},
                          {0.41f, false, 0.44f}, {0.f, true, 0.2f},   {0.3f, true, 0.33f}};
    for (const Case& c : cases) {
        const FVec2 got = modelview::innerBoxHalfSize({c.half, c.half}, c.ligand);
        EXPECT_NEAR(got.x, c.want, 1e-6) << c.half << " ligand " << c.ligand;
        EXPECT_NEAR(got.y, c.want, 1e-6) << c.half << " ligand " << c.ligand;
    }
}

TEST_F(ModelView, WithoutAFontBoxesTakeTheirMinimumSize)
{
    ZUIModelView* view = load("A + L = B");
    ZHashTable* a = view->modelGraph->nodes[static_cast<std::size_t>(node(view, "A"))];
    ZHashTable* l = view->modelGraph->nodes[static_cast<std::size_t>(node(view, "L"))];
    EXPECT_FLOAT_EQ(a->getF("w2_world_inner", 0.f), 0.4f);
    // The outer box adds 0.15 to the inner half size: 0.4 + 0.15 = 0.55. The arrow test below
    // relies on that figure for where arrows begin and end.
    EXPECT_FLOAT_EQ(a->getF("h2_world", 0.f), 0.55f);
    EXPECT_FLOAT_EQ(l->getF("w2_world_inner", 0.f), 0.2f);
}

// The hidden view takes the layout messages that the widget tree leaves unused.
TEST_F(ModelView, DefaultLayoutPutsSmallLinearModelsInARowAndOthersOnACircle)
{
    struct Case {
        std::string reactions;
        bool row;
    };
    // The first two cases have the same six species; the ligand alone turns the row into a circle.
    // In the third, the species shared by both reactions does so.
    const Case cases[] = {{pairs(3), true}, {"A + L = B\nC = D\nE = F\n", false}, {chain(3), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reactions);
        ZUIModelView* view = load(c.reactions);
        ASSERT_TRUE(view->hidden);
        // A pan is set first so that the check after the layout proves it was removed, not merely
        // never there.
        theSession().apply(session::SetModelViewPan{12.0, 7.0});
        send("type=Mox_ModelLayoutDefault");
        EXPECT_FALSE(theDocument().model.metadata.stateTransX.has_value());
        // Ligands and edge nodes take no place in the row or circle, so k counts the remaining
        // species in node order.
        std::vector<std::string> species;
        for (ZHashTable* n : view->modelGraph->nodes)
            if (!n->getI("ligand", 0) && !n->getI("edgeNode", 0)) species.push_back(n->getS("name", ""));
        const int n = static_cast<int>(species.size());
        for (int k = 0; k < n; ++k) {
            const Point p = position(view, species[static_cast<std::size_t>(k)]);
            if (c.row) {
                // Species stand 3 units apart and are centred on the origin. Six of them run from
                // -7.5 to 7.5.
                EXPECT_NEAR(p.x, k * 3.0 - (n - 1) * 3.0 / 2.0, kTol);
                EXPECT_NEAR(p.y, 0.0, kTol);
            } else {
                // The expected angle repeats the rounded 1.57 and 6.28. Exact values of pi would
                // shift a point by over 0.002 units, far outside the tolerance. For n = 3 and k =
                // 1 the angle is about -0.523, which gives (2.598, -1.499).
                const double a = 1.57 - k * 6.28 / n;
                EXPECT_NEAR(p.x, 3.0 * std::cos(a), kTol);
                EXPECT_NEAR(p.y, 3.0 * std::sin(a), kTol);
            }
        }
    }
}

TEST_F(ModelView, CircleRadiusGrowsByWholeTens)
{
    struct Case {
        int species;
        double radius;
    };
    // The radius is 3 times one plus the whole tens: 9 species give 3, 10 give 6 and 20 give 9.
    // The cases sit on both sides of the first step.
    for (const Case& c : {Case{9, 3.0}, Case{10, 6.0}, Case{20, 9.0}}) {
        SCOPED_TRACE(c.species);
        ZUIModelView* view = load(chain(c.species));
        send("type=Mox_ModelLayoutCircular");
        for (int k = 0; k < c.species; ++k) {
            // A chain has no ligands and names its species in order, so k serves as the node index
            // directly.
            const Point p = stored(std::to_string(k));
            const double a = 1.57 - k * 6.28 / c.species;
            EXPECT_NEAR(p.x, c.radius * std::cos(a), kTol) << k;
            EXPECT_NEAR(p.y, c.radius * std::sin(a), kTol) << k;
        }
        (void)view;
    }
}

TEST_F(ModelView, LayoutsSkipAParentWithoutHeight)
{
    ZUIModelView* view = load(pairs(1));
    // The height is removed only after loading, so the view itself exists and the layout message
    // alone meets the empty parent.
    area_->h = 0.f;
    send("type=Mox_ModelLayoutLinear");
    EXPECT_TRUE(theDocument().model.metadata.statePositions.empty());
    (void)view;
}

TEST_F(ModelView, NudgeCorrectsFromTheUncorrectedBox)
{
    struct Case {
        double left;
        double right;
        double panX;
    };
    // Leftmost centre 30 pixels off the left: moved 80 right. Wider than the
    // view (-200 and 1000 pixels): both corrections, which cancel.
    const Case cases[] = {{-10.75, 0.0, 80.0}, {-15.0, 15.0, 0.0}, {-2.0, 2.0, 0.0}};
    // The pixel is 400 + 40 * x, so -10.75 lies at -30 and a shift of 80 leaves a margin of 50. In
    // the wide case the left side asks for +250 and the right for -250. Had the right side been
    // measured after the left correction, the sum would be -250 and not 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        ZUIModelView* view = load(pairs(1));
        place(view, "A", c.left, 0.0);
        place(view, "B", c.right, 0.0);
        send("type=ZUIModelView_NudgeOnscreen");
        const kinetics::SystemMetadata& md = theDocument().model.metadata;
        // The pan is written even when nothing needs to move: -2 and 2 lie at pixels 320 and 480,
        // and the result is a stored zero, not an absent value.
        ASSERT_TRUE(md.stateTransX.has_value());
        EXPECT_NEAR(*md.stateTransX, c.panX, 1e-4);
        EXPECT_NEAR(md.stateTransY.value_or(NAN), 0.0, 1e-4);
    }
}

TEST_F(ModelView, RecenterMovesTheBoxCentreToTheOrigin)
{
    ZUIModelView* view = load(pairs(1));
    place(view, "A", 1.0, 2.0);
    place(view, "B", 5.0, 4.0);
    theSession().apply(session::SetModelViewPan{3.0, 3.0});
    send("type=Mox_ModelLayoutRecenter");
    // The box spans 1 to 5 in x and 2 to 4 in y, so its centre (3, 3) is subtracted from both
    // species: A goes to (-2, -1) and B to (2, 1). The old pan is dropped as well, since it would
    // displace the centred network.
    EXPECT_NEAR(position(view, "A").x, -2.0, kTol);
    EXPECT_NEAR(position(view, "A").y, -1.0, kTol);
    EXPECT_NEAR(position(view, "B").x, 2.0, kTol);
    EXPECT_FALSE(theDocument().model.metadata.stateTransX.has_value());
}

TEST_F(ModelView, ArrowsRunBetweenBoxBoundariesOffsetToTheirLeft)
{
    ZUIModelView* view = load("A + L = B");
    place(view, "A", 0.0, 0.0);
    place(view, "B", 4.0, 0.0);
    view->layoutEdgesAndLigands();
    // Boxes of half size 0.55 at which arrows stop; offset 0.07 to the left.
    ZHashTable* forward = edge(view, "A", "B");
    // The other points are measured from the arrow's ends: the head point lies 0.21 back from the
    // tip and 0.14 further out, the fit icon 0.28 along and 0.21 out, and the ligand 0.42 out from
    // the middle.
    expectPoint(forward, "x0", "y0", {0.55, 0.07});
    expectPoint(forward, "x1", "y1", {3.45, 0.07});
    expectPoint(forward, "x_arrow", "y_arrow", {3.24, 0.21});
    expectPoint(forward, "x_fiticon", "y_fiticon", {0.83, 0.28});
    expectPoint(forward, "x_reactn", "y_reactn", {1.18, 0.28});
    expectPoint(forward, "x_mid", "y_mid", {2.0, 0.07});
    expectPoint(forward, "x_ligand", "y_ligand", {2.0, 0.49});
    // The layout also writes the ligand's place into the document, so L follows its arrow and not
    // a position of its own.
    EXPECT_NEAR(position(view, "L").x, 2.0, kTol);
    EXPECT_NEAR(position(view, "L").y, 0.49, kTol);

    ZHashTable* reverse = edge(view, "B", "A");
    expectPoint(reverse, "x0", "y0", {3.45, -0.07});
    expectPoint(reverse, "x1", "y1", {0.55, -0.07});
    expectPoint(reverse, "x_arrow", "y_arrow", {0.76, -0.21});
    // Both fit icons share x = 0.83, so the reverse arrow's icon sits near its tip, at A, and not
    // near its start.
    expectPoint(reverse, "x_fiticon", "y_fiticon", {0.83, -0.28});
    // These are stored zeros: a missing key would read as NAN and fail.
    expectPoint(reverse, "x_reactn", "y_reactn", {0.0, 0.0});

    // A 3-4-5 direction leaves A through its upper side.
    place(view, "B", 3.0, 4.0);
    view->layoutEdgesAndLigands();
    // The direction is (0.6, 0.8), so the line reaches the upper side y = 0.55 at x = 0.55 * 0.6 /
    // 0.8 = 0.4125. The left offset is 0.07 * (-0.8, 0.6) = (-0.056, 0.042), which gives (0.3565,
    // 0.592).
    expectPoint(forward, "x0", "y0", {0.55 * 0.75 - 0.056, 0.55 + 0.042});
}

TEST_F(ModelView, DraggedNodeSnapsToANeighbourOnEachAxis)
{
    ZUIModelView* view = load("A = B\nB = C");
    place(view, "A", -3.0, 0.0);
    place(view, "B", 0.0, 0.0);
    place(view, "C", 3.0, 1.0);
    ZHashTable press(16);
    // The press has to come first: it records B's index as the moving node, while the drag message
    // names no node.
    pressAt(view, 0.0, 0.0, "L", press);
    EXPECT_EQ(view->getI("moving-state", -1), node(view, "B"));
    EXPECT_TRUE(press.getI("__used__", 0));

    ZHashTable drag(16);
    drag.putS("type", "ZUIExclusiveMouseDrag");
    drag.putI("l", 1);
    // This is model point (2.7, 5.0) in pixels. The axes snap separately, so x can be caught by C
    // while y stays free.
    drag.putF("localX", kW / 2 + kScale * 2.7f);
    drag.putF("localY", kH / 2 + kScale * 5.0f);
    view->handleMsg(&drag);
    // x within 0.5 of C's 3 takes it exactly; y is 4 away from everything.
    EXPECT_NEAR(position(view, "B").x, 3.0, kTol);
    EXPECT_NEAR(position(view, "B").y, 5.0, kTol);

    // Equal distances: the earlier neighbour wins.
    place(view, "A", -0.3, 0.0);
    place(view, "C", 0.3, 0.0);
    // The point (0, 2) lies 0.3 from both A and C in x, so only the node order decides. In y both
    // are 2 away, beyond the snap range.
    const FVec2 snapped = view->findSnapToNeighborPos({0.f, 2.f}, node(view, "B"));
    EXPECT_NEAR(snapped.x, -0.3, 1e-6);
    EXPECT_NEAR(snapped.y, 2.0, 1e-6);
}

TEST_F(ModelView, TheArrowUnderTheMouseWinsOverTheBox)
{
    ZUIModelView* view = load("A = B");
    place(view, "A", 0.0, 0.0);
    place(view, "B", 4.0, 0.0);
    view->layoutEdgesAndLigands();
    struct Case {
        Point mouse;
        int reaction;  // -1: none
    };
    // The forward arrow runs at y = 0.07 and the reverse at -0.07, so 0.1 and -0.1 pick one each.
    // The last point is level with the forward arrow but far past its end at 3.45, which shows
    // that the distance is taken to the segment and not to an endless line.
    const Case cases[] = {{{2.0, 0.1}, 0}, {{2.0, -0.1}, 1}, {{2.0, 1.0}, -1}, {{6.0, 0.07}, -1}};
    for (const Case& c : cases) {
        mouseAt(c.mouse.x, c.mouse.y);
        ZHashTable* found = view->findMouseOverReaction();
        // The default -2 tells an edge without a reaction index from no edge at all, which counts
        // as -1.
        EXPECT_EQ(found ? found->getI("reactionIndex", -2) : -1, c.reaction) << c.mouse.x << "," << c.mouse.y;
    }
    // Inside A's box and 0.2 from the forward arrow.
    mouseAt(0.35, 0.075);
    view->highlightMousedItem();
    EXPECT_EQ(view->getp("mousedReactionEdge"), edge(view, "A", "B"));
    EXPECT_EQ(view->getp("mousedReagentNode"), nullptr);
    // Still inside A's box, but about 0.6 from the nearest arrow end, so the box is taken and the
    // earlier arrow highlight has to be cleared.
    mouseAt(0.0, -0.3);
    view->highlightMousedItem();
    EXPECT_EQ(view->getp("mousedReactionEdge"), nullptr);
    EXPECT_EQ(view->getp("mousedReagentNode"), view->modelGraph->nodes[static_cast<std::size_t>(node(view, "A"))]);

    // A right press on empty background neither pans nor is taken.
    ZHashTable press(16);
    pressAt(view, -5.0, 5.0, "R", press);
    EXPECT_FALSE(press.getI("__used__", 0));
    EXPECT_FALSE(view->has("dragStartX"));
}

TEST_F(ModelView, RightDragOnABoxPans)
{
    ZUIModelView* view = load("A = B");
    place(view, "A", 0.0, 0.0);
    place(view, "B", 4.0, 0.0);
    ZHashTable press(16);
    pressAt(view, 0.0, 0.0, "R", press);
    EXPECT_TRUE(press.getI("__used__", 0));
    ZHashTable drag(16);
    drag.putS("type", "ZUIExclusiveMouseDrag");
    drag.putI("l", 0);
    // The pan is kept in pixels, not model units: the press was at (400, 300), the drag ends at
    // (430, 280), and the difference is stored as it is.
    drag.putF("localX", kW / 2 + 30.f);
    drag.putF("localY", kH / 2 - 20.f);
    view->handleMsg(&drag);
    EXPECT_NEAR(theDocument().model.metadata.stateTransX.value_or(NAN), 30.0, 1e-4);
    EXPECT_NEAR(theDocument().model.metadata.stateTransY.value_or(NAN), -20.0, 1e-4);
}

TEST_F(ModelView, PositionsAreKeptByIndexAndByNameAcrossARebuild)
{
    ZUIModelView* view = load("A = B\nB = C");
    place(view, "A", 1.0, 1.0);
    place(view, "B", 2.0, 2.0);
    place(view, "C", 3.0, 3.0);
    // Saving copies each position to the species name and leaves the index entry in place, so both
    // lookups must agree.
    send("type=Mox_ModelSavePos");
    for (const auto& [name, x] : {std::pair<std::string, double>{"A", 1.0}, {"B", 2.0}, {"C", 3.0}}) {
        EXPECT_NEAR(stored(name).x, x, kTol) << name;
        EXPECT_NEAR(position(view, name).x, x, kTol) << name;
    }

    // The reactions change: C is gone, D is new and takes its default place.
    documentForInPlaceEdits().model = kinetics::simtest::makeModel("A = B\nB = D", {}, {});
    // Only names are carried over, because an index may mean another species once the reactions
    // change.
    documentForInPlaceEdits().model.metadata.statePositions = {{"A", {1.0, 1.0}}, {"B", {2.0, 2.0}}, {"C", {3.0, 3.0}}};
    theSession().documentReplaced();
    // The graph must be rebuilt before the layout, or the indices would still refer to the old
    // reactions.
    view = rebuild();
    send("type=Mox_ModelLayoutDefault restore=1");
    EXPECT_NEAR(position(view, "A").x, 1.0, kTol);
    EXPECT_NEAR(position(view, "B").y, 2.0, kTol);
    // With three species and no ligands, D's node index is also its place on the circle, so the
    // default position follows from the circular formula.
    const int d = node(view, "D");
    const double a = 1.57 - d * 6.28 / 3;
    EXPECT_NEAR(position(view, "D").x, 3.0 * std::cos(a), kTol);
    EXPECT_NEAR(position(view, "D").y, 3.0 * std::sin(a), kTol);
}

TEST_F(ModelView, RateDragSetsTheRateAndAStaleEditorChangesNothing)
{
    ZUIModelView* view = load("A = B");
    kinetics::simtest::setRate(documentForInPlaceEdits().model, 0, 2.0);
    place(view, "A", 0.0, 0.0);
    place(view, "B", 4.0, 0.0);
    view->layoutEdgesAndLigands();

    ZHashTable press(16);
    // The point lies just beside the forward arrow, reaction 0, so the left press opens an editor
    // on that rate and moves no box.
    pressAt(view, 2.0, 0.1, "L", press);
    ZUI* editor = view->dragValueZUI;
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->parent, view);
    EXPECT_DOUBLE_EQ(editor->getD("val", 0.0), 2.0);
    EXPECT_FLOAT_EQ(editor->x, static_cast<float>(gMouseX));
    EXPECT_FLOAT_EQ(editor->w, 90.f);
    EXPECT_FLOAT_EQ(editor->h, 20.f);
    takeQueue();
    EXPECT_NE(find("Mox_ZuiControlPanelTop", {{"zui", "modelEditContainerPanel"}}), -1);

    // 50 pixels up multiply the rate by e.
    ZHashTable drag(16);
    drag.putS("type", "ZUIExclusiveMouseDrag");
    drag.putF("localX", 0.f);
    // The editor is 20 high, so 10 is its middle and the remaining 50 are the distance dragged.
    // The rate goes from 2 to 2e, about 5.437.
    drag.putF("localY", 10.f + 50.f);
    editor->handleMsg(&drag);
    int rateEdits = 0;
    // The drag only queues its edit. Dispatching that one message by hand applies the rate, and
    // the count shows that a single drag step produces a single edit.
    for (cycletest::Message& m : drain()) {
        if (std::string(m->getS("type", "")) != "Mox_RateValueEdit") continue;
        ++rateEdits;
        zMsgDispatchNow(m.release());
    }
    EXPECT_EQ(rateEdits, 1);
    // The name is copied now because the editor is gone by the time the stale messages need it.
    const std::string editorName = editor->name;
    const double expected = 2.0 * std::exp(1.0);
    EXPECT_NEAR(mox::getRateParameter(theDocument().model, 0)->value, expected, expected * 1e-3);
    EXPECT_EQ(view->getp("ratePanelEditReactionEdge"), edge(view, "A", "B"));

    // The edit ends; the editor leaves the view and dies with it.
    send(("type=ZUIModelView_StopDragValueAdjust toZUI=" + std::string(view->name)).c_str());
    // Ending the edit detaches the editor without destroying it; removing the view is what makes
    // its name impossible to find.
    EXPECT_EQ(editor->parent, nullptr);
    viewModelRemove();
    EXPECT_EQ(ZUI::zuiFindByName(editorName.c_str()), nullptr);
    ZUI::zuiGarbageCollect();

    const double before = mox::getRateParameter(theDocument().model, 0)->value;
    // One message names the destroyed editor and the other a name that was not created here.
    // Neither the final nor the running form of the edit may bring in the value 99.
    send(("type=Mox_RateValueEdit which=0 twiddleComplete=1 fromGraph=1 val=99 dragZUI=" + editorName).c_str());
    send("type=Mox_RateValueEdit which=0 twiddle=1 fromGraph=1 val=99 dragZUI=12345");
    EXPECT_DOUBLE_EQ(mox::getRateParameter(theDocument().model, 0)->value, before);
}

}  // namespace
