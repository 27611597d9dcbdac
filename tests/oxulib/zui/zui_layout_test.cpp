// Layout numbers worked out by hand from the rules: the instruction language,
// pack sides and fills, cell alignment, manual placement, border regions,
// table columns, and the cost of nested forced or overflowing containers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oxulib/zui/support/zui_test_widgets.h"
#include "oxulib/zui/zui.h"
#include "oxulib/zui/zui_layout_pass.h"

namespace {

struct Pos {
    float x, y, w, h;
    bool operator==(const Pos& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};
std::ostream& operator<<(std::ostream& os, const Pos& p) {
    return os << "(" << p.x << "," << p.y << " " << p.w << "x" << p.h << ")";
}

class ZuiLayout : public ::testing::Test {
protected:
    void SetUp() override { zuiTestReset(); }
    void TearDown() override {
        zuiLayoutQueryCache = true;
        zuiTestReset();
    }

    static ZUI* panel(const char* props, ZUI* parent = nullptr) {
        ZUI* p = ZUI::factory(nullptr, "ZUITestPanel");
        p->putEncoded(props);
        if (parent) p->attachTo(parent);
        return p;
    }
    static ZUI* box(ZUI* parent, float w, float h, const char* props = "") {
        ZUI* b = ZUI::factory(nullptr, "ZUITestBox");
        b->putF("testW", w);
        b->putF("testH", h);
        b->putEncoded(props);
        b->attachTo(parent);
        return b;
    }
    static std::vector<Pos> laidOut(ZUI* p, float w, float h) {
        p->w = w;
        p->h = h;
        p->layout(w, h);
        std::vector<Pos> out;
        for (ZUI* c = p->headChild; c; c = c->next) out.push_back(Pos{c->x, c->y, c->w, c->h});
        return out;
    }
    static std::pair<float, float> query(ZUI* p, float w, float h) {
        float ow = 0, oh = 0;
        delete[] p->layoutQuery(w, h, w, h, ow, oh, 1);
        return {ow, oh};
    }
};

TEST_F(ZuiLayout, Instructions) {
    ZUI_SCALING = 2.f;
    struct Case {
        const char* text;
        float want;
    } cases[] = {
        {"5 3 <", 1}, {"5 3 >", 0}, {"0 7 1 ?", 7}, {"W 2 /", 150}, {"120", 240}, {"120 W +", 840},
        {"120 2 /", 60}, {"R300", 300}, {"S120", 240}, {"W R5 -", 295}, {"12px", 24}, {"5-3", -106},
        {"3 4 ^", 4}, {"3 4 v", 3}, {"2.7", 4}, {"W 7 /", 42}, {"-5 3 +", -2}, {"-5", -10}, {"h w -", 10}, {"", 0},
        {"1 2 3 4 5 6 7 8 9 10 11 12 13 + + + + + + + + + + + +", 91},
        // Malformed texts are worth 0, never fatal.
        {"5 x", 0}, {"1.2.3", 0}, {"+", 0}, {"1 ?", 0},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(ZUI::layoutParseInstruction(c.text, 300, 200, 20, 30, true), c.want) << c.text;
    }
}

TEST_F(ZuiLayout, HorizontalPackRowsWrapDownwardFromTheTop) {
    // A query answer never exceeds the width offered, so only a child with
    // a forced width can overflow a row and wrap.
    ZUI* p = panel("layout_padX=5");
    for (const char* w : {"R50", "R60", "R70"}) box(p, 1, 1, (std::string("layout_forceH=R20 layout_forceW=") + w).c_str());
    EXPECT_EQ(laidOut(p, 300, 100), (std::vector<Pos>{{5, 80, 50, 20}, {60, 80, 60, 20}, {125, 80, 70, 20}}));
    EXPECT_EQ(query(p, 300, 100), std::make_pair(200.f, 20.f));
    EXPECT_EQ(laidOut(p, 120, 100), (std::vector<Pos>{{5, 80, 50, 20}, {5, 60, 60, 20}, {5, 40, 70, 20}}));
    p->putS("pack_side", "right");
    EXPECT_EQ(laidOut(p, 300, 100), (std::vector<Pos>{{245, 80, 50, 20}, {180, 80, 60, 20}, {105, 80, 70, 20}}));
    EXPECT_EQ(query(p, 300, 100), std::make_pair(200.f, 20.f));
    p->putS("pack_side", "?");  // unknown: packs as L
    EXPECT_EQ(laidOut(p, 300, 100)[1], (Pos{60, 80, 60, 20}));
}

TEST_F(ZuiLayout, VerticalPacksAndWrapFlow) {
    ZUI* p = panel("pack_side=T layout_padY=5");
    for (float h : {20.f, 30.f, 40.f}) box(p, 50, h);
    EXPECT_EQ(laidOut(p, 100, 200), (std::vector<Pos>{{0, 175, 50, 20}, {0, 140, 50, 30}, {0, 95, 50, 40}}));
    EXPECT_EQ(query(p, 100, 200), std::make_pair(50.f, 110.f));
    p->putS("pack_side", "B");
    EXPECT_EQ(laidOut(p, 100, 200), (std::vector<Pos>{{0, 5, 50, 20}, {0, 30, 50, 30}, {0, 65, 50, 40}}));
    EXPECT_EQ(query(p, 100, 200), std::make_pair(50.f, 110.f));
    // Without wrapFlow a column never wraps: the last child overflows below.
    ZUI* q = panel("pack_side=T");
    for (const char* h : {"R20", "R30", "R40"}) box(q, 1, 1, (std::string("layout_forceW=R50 layout_forceH=") + h).c_str());
    EXPECT_EQ(laidOut(q, 100, 60)[2], (Pos{0, -30, 50, 40}));
    q->putS("pack_wrapFlow", "1");
    EXPECT_EQ(laidOut(q, 100, 60)[2], (Pos{50, 20, 50, 40}));
}

TEST_F(ZuiLayout, CellAlignmentInAFilledCell) {
    struct Case {
        const char* align;
        float x, y;
    } cases[] = {{"", 0, 80}, {"c", 125, 40}, {"SE", 250, 0}, {"n", 125, 80}, {"e", 250, 40},
                 {"sw", 0, 0}, {"NW", 0, 80}, {"w", 0, 40}, {"s", 125, 0}, {"ne", 250, 80}};
    for (const Case& c : cases) {
        zuiTestReset();
        ZUI* p = panel("pack_fillOpposite=1 pack_fillLast=1");
        box(p, 50, 20, (std::string("layout_cellAlign=") + (*c.align ? c.align : "none")).c_str());
        EXPECT_EQ(laidOut(p, 300, 100)[0], (Pos{c.x, c.y, 50, 20})) << c.align;
    }
    ZUI* p = panel("pack_fillOpposite=1");
    box(p, 50, 20);
    box(p, 60, 20, "layout_cellFill=WH");
    EXPECT_EQ(laidOut(p, 300, 100)[1], (Pos{50, 0, 60, 100}));
}

TEST_F(ZuiLayout, ManualPlacementAtScalingTwo) {
    ZUI_SCALING = 2.f;
    ZUI* p = panel("layout_indentL=10 layout_indentB=5");
    ZUI* m = box(p, 1, 1, "layoutManual_x='W 2 /' layoutManual_w=100 layoutManual_y=S10 layoutManual_h=R30");
    m->layoutManual = 1;
    laidOut(p, 300, 100);
    // Inner size 300 - 20 by 100 - 10; no indent is added to manual children.
    EXPECT_EQ((Pos{m->x, m->y, m->w, m->h}), (Pos{140, 20, 200, 30}));
    EXPECT_FLOAT_EQ(m->goalX, 140);
}

TEST_F(ZuiLayout, ForcedSizesScrollingAndSizeToMax) {
    ZUI* p = panel("");
    ZUI* f = panel("layout_forceW='w 10 +' layout_forceH=R40", p);
    box(f, 70, 25);
    laidOut(p, 300, 200);
    EXPECT_FLOAT_EQ(f->getF("_requestW"), 70);
    EXPECT_FLOAT_EQ(f->getF("_requestH"), 25);
    EXPECT_EQ((Pos{f->x, f->y, f->w, f->h}), (Pos{0, 160, 80, 40}));
    ZUI* s = panel("permitScrollY=1 scrollYHome=3");
    box(s, 10, 500);
    s->scrollY = 99;
    EXPECT_EQ(query(s, 100, 50), std::make_pair(10.f, 50.f));
    EXPECT_FLOAT_EQ(s->getF("maxScrollY"), 0);  // max(50 - 50, 0 - 50)
    EXPECT_FLOAT_EQ(s->scrollY, 3);
    ZUI* x = panel("permitScrollX=1 layout_sizeToMax=w");
    box(x, 10, 10);
    EXPECT_EQ(query(x, 100, 50).first, 10000.f);
}

TEST_F(ZuiLayout, BorderRegions) {
    ZUI* p = panel("layout=border");
    box(p, 100, 20, "border_side=n");
    box(p, 100, 100, "border_side=c");
    box(p, 100, 30, "border_side=s");
    box(p, 80, 10);  // no side: as "n", stacked under the first
    box(p, 80, 10, "border_side=zz");  // unknown: as "n"
    const auto pos = laidOut(p, 300, 200);
    EXPECT_EQ(pos[0], (Pos{0, 180, 100, 20}));
    EXPECT_EQ(pos[3], (Pos{0, 170, 80, 10}));
    EXPECT_EQ(pos[4], (Pos{0, 160, 80, 10}));
    EXPECT_EQ(pos[1], (Pos{0, 60, 100, 100}));  // directly under the top band
    EXPECT_EQ(pos[2], (Pos{0, 0, 100, 30}));
    EXPECT_EQ(query(p, 300, 200), std::make_pair(100.f, 170.f));

    ZUI* corners = panel("layout=border layout_padX=5");
    box(corners, 30, 10, "border_side=nw");
    box(corners, 40, 12, "border_side=nw");
    box(corners, 50, 10, "border_side=ne");
    box(corners, 20, 10, "border_side=se");
    box(corners, 20, 15, "border_side=w");
    box(corners, 20, 15, "border_side=e");
    const auto c = laidOut(corners, 300, 100);
    EXPECT_EQ(c[0], (Pos{5, 90, 30, 10}));
    EXPECT_EQ(c[1], (Pos{40, 88, 40, 12}));
    EXPECT_EQ(c[2], (Pos{245, 90, 50, 10}));
    EXPECT_EQ(c[3], (Pos{275, 0, 20, 10}));
    EXPECT_EQ(c[4], (Pos{5, 73, 20, 15}));  // 100 - top 12 - mid 15
    EXPECT_EQ(c[5], (Pos{275, 73, 20, 15}));
    EXPECT_EQ(query(corners, 300, 100), std::make_pair(135.f, 37.f));
}

TEST_F(ZuiLayout, TableColumnsRowsAndWeights) {
    ZUI* t = panel("layout=table table_cols=3");
    for (int i = 0; i < 7; ++i) box(t, 10, 10);
    const auto pos = laidOut(t, 300, 100);
    EXPECT_EQ(pos[6], (Pos{0, 70, 10, 10}));  // third row, first column
    EXPECT_EQ(pos[5], (Pos{20, 80, 10, 10}));

    ZUI* w = panel("layout=table table_cols=2 table_colWeight1=1 table_colWeight2=3");
    box(w, 10, 10);
    box(w, 10, 10, "layout_cellFill=w");
    const auto wp = laidOut(w, 400, 100);
    EXPECT_EQ(wp[1], (Pos{100, 90, 300, 10}));

    struct Case {
        float a, b, wantA, wantB;
    } shrink[] = {{300, 300, 200, 200}, {50, 60, 50, 60}};
    for (const Case& c : shrink) {
        ZUI* s = panel("layout=table table_cols=2");
        box(s, c.a, 10, "layout_cellFill=w");
        box(s, c.b, 10, "layout_cellFill=w");
        const auto sp = laidOut(s, 400, 100);
        EXPECT_FLOAT_EQ(sp[1].x, c.wantA);
        EXPECT_FLOAT_EQ(sp[1].w, c.wantB);
    }

    ZUI* empty = panel("layout=table table_cols=2 layout_padX=4 layout_padY=3");
    ZUI* hiddenKid = box(empty, 10, 10);
    hiddenKid->hidden = 1;
    EXPECT_EQ(query(empty, 300, 100), std::make_pair(12.f, 3.f));

    // Rows keep the first query's height plus the pad; both counts given but
    // too few cells add rows; neither count lays out one column.
    ZUI* pads = panel("layout=table table_cols=1 table_rows=1 layout_padY=4");
    box(pads, 10, 10);
    box(pads, 10, 10);
    EXPECT_EQ(query(pads, 100, 100), std::make_pair(10.f, 4 * 3 + 14 * 2.f));
    ZUI* none = panel("layout=table");
    box(none, 10, 10);
    box(none, 10, 10);
    EXPECT_EQ(laidOut(none, 100, 100)[1], (Pos{0, 80, 10, 10}));
}

// The leaf's place in window pixels (the root at the origin).
Pos windowBox(ZUI* w) {
    Pos p{0, 0, w->w, w->h};
    for (ZUI* at = w; at; at = at->parent) {
        p.x += at->x;
        p.y += at->y;
    }
    return p;
}

TEST_F(ZuiLayout, NestedIndentedContainersAreSizedToHoldTheirIndents) {
    // Each case hangs one panel from a root of 400 x 300 (pack L, no pads,
    // so the panel sits in the top-left corner at its queried size) and
    // holds a 40 x 20 leaf somewhere inside. Sizes by hand: a container
    // asks for its children's size plus its own indents, and its children
    // lie inside the indents.
    struct Case {
        const char* what;
        float scaling;
        ZUI* (*build)(ZUI* root);  // returns the leaf
        float panelW, panelH;
        Pos leaf;
    } cases[] = {
        // 40 + 7 by 20; the leaf at x 7, top at 300.
        {"left only", 1,
         [](ZUI* r) { return box(panel("layout_indentL=7", r), 40, 20); }, 47, 20, {7, 280, 40, 20}},
        // 40 + 3 + 7 by 20 + 5 + 11; panel at y 300 - 36 = 264, leaf at
        // (3, 264 + 11).
        {"all sides", 1,
         [](ZUI* r) {
             return box(panel("layout_indentL=3 layout_indentT=5 layout_indentR=7 layout_indentB=11", r), 40, 20);
         },
         50, 36, {3, 275, 40, 20}},
        // Side R with padX 2: the children need 2 + 40 + 2 = 44, plus 8 at
        // the right; the leaf ends 2 short of the inner width 44.
        {"right side, right indent", 1,
         [](ZUI* r) { return box(panel("pack_side=R layout_padX=2 layout_indentR=8", r), 40, 20); }, 52, 20,
         {2, 280, 40, 20}},
        // Side B: 20 + 1 + 9 high, panel at y 270, leaf 9 above its bottom.
        {"bottom side, top and bottom", 1,
         [](ZUI* r) { return box(panel("pack_side=B layout_indentT=1 layout_indentB=9", r), 40, 20); }, 40, 30,
         {0, 279, 40, 20}},
        // Inner 50 x 36 (the one-level case above) plus 2 on each side:
        // 54 x 40 at y 260; inner panel at (2, 262); leaf at (2 + 3, 262 + 11).
        {"two levels, all sides", 1,
         [](ZUI* r) {
             ZUI* outer = panel("layout_indentL=2 layout_indentT=2 layout_indentR=2 layout_indentB=2", r);
             return box(panel("layout_indentL=3 layout_indentT=5 layout_indentR=7 layout_indentB=11", outer), 40,
                        20);
         },
         54, 40, {5, 273, 40, 20}},
        // Innermost: pack L, padX 2 -> 44 x 20, plus 1 all round -> 46 x 22.
        // Middle: plus 5 left and right -> 56 x 22. Outer: side T, padY 4
        // -> 56 x (22 + 4 + 4), plus 6 top and bottom -> 56 x 42 at y 258.
        // Middle at y 258 + 6 + 4 = 268, innermost at x 5, leaf at
        // (5 + 1 + 2, 268 + 1).
        {"three levels, pads between", 1,
         [](ZUI* r) {
             ZUI* outer = panel("pack_side=T layout_padY=4 layout_indentT=6 layout_indentB=6", r);
             ZUI* middle = panel("layout_indentL=5 layout_indentR=5", outer);
             return box(panel("layout_padX=2 layout_indentL=1 layout_indentT=1 layout_indentR=1 layout_indentB=1",
                              middle),
                        40, 20);
         },
         56, 42, {8, 269, 40, 20}},
        // Border, 4 all round: an "n" panel with indentL 10 (50 x 20) over an
        // "s" box of 30 x 10 -> 50 x 30, plus 8 -> 58 x 38 at y 262. The "n"
        // panel at the top of the inner area, (4, 262 + 4 + 10); the leaf
        // 10 to its right.
        {"border, indented band", 1,
         [](ZUI* r) {
             ZUI* outer =
                 panel("layout=border layout_indentL=4 layout_indentT=4 layout_indentR=4 layout_indentB=4", r);
             ZUI* top = panel("border_side=n layout_indentL=10", outer);
             box(outer, 30, 10, "border_side=s");
             return box(top, 40, 20);
         },
         58, 38, {14, 276, 40, 20}},
        // Table of two columns, 3 left and right, 2 top and bottom: a panel
        // with 5 left and top (45 x 25) beside a 20 x 10 box -> 65 x 25,
        // plus indents -> 71 x 29 at y 271. The panel at (3, 273); the leaf
        // 5 to its right at its bottom.
        {"table, indented cell", 1,
         [](ZUI* r) {
             ZUI* outer = panel(
                 "layout=table table_cols=2 layout_indentL=3 layout_indentR=3 layout_indentT=2 layout_indentB=2", r);
             ZUI* cell = panel("layout_indentL=5 layout_indentT=5", outer);
             box(outer, 20, 10);
             return box(cell, 40, 20);
         },
         71, 29, {8, 273, 40, 20}},
        // Indents are scaled: 3 and 2 at scaling 2 are 6 and 4.
        {"scaled", 2,
         [](ZUI* r) { return box(panel("layout_indentL=3 layout_indentB=2", r), 40, 20); }, 46, 24,
         {6, 280, 40, 20}},
        // A forced size is the whole panel: the filled leaf gets the forced
        // 100 x 50 less the indents, 94 x 44, 6 from the left and top.
        {"forced size", 1,
         [](ZUI* r) {
             ZUI* outer = panel("layout_forceW=R100 layout_forceH=R50 layout_indentL=6 layout_indentT=6 "
                                "pack_fillLast=1 pack_fillOpposite=1",
                                r);
             return box(outer, 40, 20, "layout_cellFill=wh");
         },
         100, 50, {6, 250, 94, 44}},
    };
    for (const Case& c : cases) {
        zuiTestReset();
        ZUI_SCALING = c.scaling;
        ZUI* root = panel("");
        ZUI* leaf = c.build(root);
        laidOut(root, 400, 300);
        ZUI* top = root->headChild;
        EXPECT_EQ((Pos{top->x, top->y, top->w, top->h}), (Pos{0, 300 - c.panelH, c.panelW, c.panelH})) << c.what;
        EXPECT_EQ(windowBox(leaf), c.leaf) << c.what;
        EXPECT_EQ(query(top, 400, 300), std::make_pair(c.panelW, c.panelH)) << c.what;
    }
}

TEST_F(ZuiLayout, ScrollExtentReachesTheBottomIndent) {
    // Natural height 100 + 5 + 5 = 110 in a forced 50: 60 to scroll.
    ZUI* s = panel("permitScrollY=1 layout_forceH=R50 layout_indentT=5 layout_indentB=5");
    box(s, 40, 100);
    EXPECT_EQ(query(s, 400, 300), std::make_pair(40.f, 50.f));
    EXPECT_FLOAT_EQ(s->getF("_requestH"), 110);
    EXPECT_FLOAT_EQ(s->getF("maxScrollY"), 60);
}

// A chain of containers, each forcing its width from the size it is given
// and holding one overflowing box besides the next level.
ZUI* nested(int depth) {
    ZUI* top = ZUI::factory(nullptr, "ZUITestPanel");
    ZUI* at = top;
    for (int d = 0; d < depth; ++d) {
        ZUI* next = ZUI::factory(nullptr, "ZUITestPanel");
        next->putS(d % 2 ? "layout_forceW" : "layout_forceH", d % 2 ? "W 2 /" : "R300");
        next->putS("permitScrollY", d % 3 == 0 ? "1" : "0");
        next->attachTo(at);
        ZUI* wide = ZUI::factory(nullptr, "ZUITestBox");
        wide->putF("testW", 5000.f);
        wide->putF("testH", 7.f);
        wide->attachTo(at);
        at = next;
    }
    ZUI* leaf = ZUI::factory(nullptr, "ZUITestBox");
    leaf->putF("testW", 30.f);
    leaf->putF("testH", 10.f);
    leaf->attachTo(at);
    return top;
}

void collect(ZUI* w, std::vector<float>& out) {
    out.insert(out.end(), {w->x, w->y, w->w, w->h, w->scrollX, w->scrollY, w->getF("_requestW", -1),
                           w->getF("_requestH", -1), w->getF("maxScrollY", -1)});
    for (ZUI* c = w->headChild; c; c = c->next) collect(c, out);
}

TEST_F(ZuiLayout, NestedForcedAndOverflowingContainersCostPolynomialTimeWithIdenticalResults) {
    std::vector<float> withCache;
    std::vector<float> without;
    for (bool cache : {true, false}) {
        zuiTestReset();
        zuiLayoutQueryCache = cache;
        ZUI* top = nested(12);
        top->w = 800;
        top->h = 600;
        top->layout(800, 600);
        collect(top, cache ? withCache : without);
    }
    EXPECT_EQ(withCache, without);

    zuiLayoutQueryCache = true;
    std::vector<int> cost;
    for (int depth : {8, 16, 32}) {
        zuiTestReset();
        ZUI* top = nested(depth);
        top->w = 800;
        top->h = 600;
        ZUITestBox::queries = 0;
        top->layout(800, 600);
        cost.push_back(ZUITestBox::queries);
    }
    // Doubling the depth at most quadruples the work (plus slack for the constant).
    EXPECT_LE(cost[1], 4 * cost[0] + 16);
    EXPECT_LE(cost[2], 4 * cost[1] + 16);
}

TEST_F(ZuiLayout, LongPacksNeedNoFixedArrays) {
    ZUI* p = panel("pack_side=T permitScrollY=1");
    for (int i = 0; i < 700; ++i) box(p, 10, 2);
    const auto pos = laidOut(p, 100, 100);
    EXPECT_FLOAT_EQ(pos[699].y, 100.f - 700 * 2);  // a column starts from maxH, not the scroll height
}

// Across passes a child laid out at the size it had, with nothing written in
// its subtree since, is left as it is; whatever was written (a table key, a
// bound member, a child taken away, the parent's size) is laid out again, and
// every pass ends exactly as a full layout would.
TEST_F(ZuiLayout, APassLaysOutAgainOnlyWhatWasWrittenSinceTheLast) {
    // A root of 40 manual panels side by side (W 40 / wide each), each packing
    // three boxes from the top.
    struct Tree {
        ZUI* root;
        std::vector<ZUI*> panels;
        std::vector<ZUI*> boxes;
    };
    const auto build = [] {
        Tree t{panel(""), {}, {}};
        for (int i = 0; i < 40; ++i) {
            ZUI* p = panel("pack_side=t layoutManual_w='W 40 /' layoutManual_h=H layoutManual_y=0", t.root);
            p->putS("layoutManual_x", ("W 40 / " + std::to_string(i) + " *").c_str());
            p->layoutManual = 1;
            t.panels.push_back(p);
            for (int k = 0; k < 3; ++k) t.boxes.push_back(box(p, 10.f + k, 5.f + i));
        }
        return t;
    };
    // Each change and the box queries it may cost with reuse: one panel's
    // boxes, or all of them.
    struct Step {
        const char* what;
        void (*change)(Tree&);
        int least, most;
    };
    const std::vector<Step> steps = {
        {"first layout", [](Tree&) {}, 120, 1000},
        {"nothing written", [](Tree&) {}, 0, 0},
        {"a box's size", [](Tree& t) { t.boxes[5]->putF("testH", 50.f); }, 1, 6},
        {"a bound member", [](Tree& t) { t.boxes[7]->hidden = 1; }, 1, 6},
        {"a panel's pad", [](Tree& t) { t.panels[3]->putF("layout_padY", 4.f); }, 1, 6},
        {"a panel's place", [](Tree& t) { t.panels[8]->putS("layoutManual_y", "10"); }, 0, 6},
        {"a child taken away", [](Tree& t) { t.boxes[13]->detachFrom(); }, 1, 6},
        {"a child moved by hand", [](Tree& t) { t.boxes[20]->y = 3.f; }, 1, 6},
        {"a panel moved by hand", [](Tree& t) { t.panels[9]->x = 1.f; }, 0, 6},
        {"the parent's size", [](Tree& t) { t.root->w = 720.f; }, 120, 1000},
    };
    std::vector<std::vector<float>> runs[2];
    std::vector<int> queries;
    for (const bool reuse : {false, true}) {
        zuiTestReset();
        zuiLayoutSetReusableTest([](const ZUI*) { return true; }, nullptr);
        zuiLayoutReuse = reuse;
        Tree t = build();
        t.root->w = 800.f;
        t.root->h = 600.f;
        for (const Step& step : steps) {
            step.change(t);
            ZUITestBox::queries = 0;
            t.root->layout(t.root->w, t.root->h);
            if (reuse) queries.push_back(ZUITestBox::queries);
            std::vector<float> out;
            collect(t.root, out);
            for (ZUI* b : t.boxes) collect(b, out);
            runs[reuse].push_back(out);
        }
    }
    zuiLayoutReuse = true;
    zuiLayoutSetReusableTest(nullptr, nullptr);
    ASSERT_EQ(queries.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(runs[1][i], runs[0][i]) << steps[i].what;
        EXPECT_GE(queries[i], steps[i].least) << steps[i].what;
        EXPECT_LE(queries[i], steps[i].most) << steps[i].what;
    }
}

}  // namespace
