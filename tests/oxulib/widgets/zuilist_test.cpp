// The list widget: rows built per entry, tree expansion, selection with
// double clicks on an injected clock, check boxes, the lookup that turns a
// queued "listItem=" address back into a live entry, and a long list that
// builds, places and routes to the rows in view only.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/support/widgets_fixture.h"
#include "oxulib/zui/zui_layout_pass.h"

namespace {

double fakeNow = 0.0;

class List : public ::testing::Test {
protected:
    void SetUp() override {
        wtest::reset();
        ZUIList::clock = [] { return fakeNow; };
    }
    void TearDown() override {
        wtest::reset();
        ZUIList::clock = savedClock;
    }
    static ZUIList* makeList(bool tree, bool checkbox) {
        auto* l = static_cast<ZUIList*>(wtest::make("ZUIList", "list"));
        if (tree) l->putI("treeView", 1);
        if (checkbox) l->putI("itemPanelCheckbox", 1);
        return l;
    }
    static void send(ZUI* w, const std::string& text) {
        std::unique_ptr<ZHashTable> m(wtest::message(text.c_str()));
        w->handleMsg(m.get());
    }
    // The value of `key` in the single queued line holding "type=Click".
    static std::string clickValue(const std::vector<std::string>& lines, const std::string& key) {
        for (const std::string& l : lines) {
            if (l.find("type=Click") == std::string::npos) continue;
            const auto at = l.find(" " + key + "=");
            if (at == std::string::npos) return "?";
            const auto start = at + key.size() + 2;
            return l.substr(start, l.find(' ', start) - start);
        }
        return "none";
    }
    static ZUI* expander(ListItem* item) { return item->getRowPanel()->headChild->headChild->headChild; }

    double (*savedClock)() = ZUIList::clock;
};

TEST_F(List, EmptyListHasNoSelectionAndNoRows) {
    ZUIList* l = makeList(true, false);
    EXPECT_EQ(l->getSelectedListItem(), nullptr);
    EXPECT_EQ(l->showChildren(-1, 0, 0), 0);
    EXPECT_EQ(l->showChildren(3, 1, 0), 0);
    send(l, "type=ZUIList_ItemClicked itemId=4");  // no such entry: ignored
    send(l, "type=ZUIList_ExpanderClicked itemId=4");
    EXPECT_EQ(l->selectedItemId, -1);
}

TEST_F(List, TreeRowsIndentColourAndSeparators) {
    ZUIList* l = makeList(true, false);
    l->putI("childIndent", 7);
    const char* names[] = {"top", "child", "grandchild", "orphan", "top2"};
    ListItem* top = l->addItem(const_cast<char*>(names[0]), 0, -1);
    ListItem* child = l->addItem(const_cast<char*>(names[1]), 0, top->itemId);
    ListItem* grand = l->addItem(const_cast<char*>(names[2]), 0, child->itemId);
    ListItem* orphan = l->addItem(const_cast<char*>(names[3]), 0, 99);
    ListItem* top2 = l->addItem(const_cast<char*>(names[4]), 0, -1);

    struct Row {
        ListItem* item;
        float indent;
        const char* colour;
    };
    for (const Row& r : {Row{top, 0.f, "0xC0C0C0FF"}, Row{child, 7.f, "0xB0B0B0FF"},
                         Row{grand, 14.f, "0xA0A0A0FF"}, Row{orphan, 0.f, "0xC0C0C0FF"}, Row{top2, 0.f, "0xC0C0C0FF"}}) {
        SCOPED_TRACE(static_cast<const char*>(r.item->userPtr));
        EXPECT_EQ(r.item->getRowPanel()->getF("layout_indentL", -1.f), r.indent);
        EXPECT_STREQ(r.item->rowPanel->getS("panelColor", ""), r.colour);
        // Content: a text of the user pointer, in the content panel after the left column.
        ZUI* content = r.item->rowPanel->headChild->next;
        ASSERT_NE(content, nullptr);
        EXPECT_STREQ(content->headChild->getS("text", ""), static_cast<const char*>(r.item->userPtr));
    }
    // Laid out, the rows (all in view) are the list's children after its
    // hidden shelf: a separator precedes each top-level row only; the orphan
    // touched no expander.
    l->layout(300.f, 400.f);
    std::vector<std::string> classes;
    for (ZUI* c = l->headChild; c; c = c->next) {
        if (!c->hidden) classes.emplace_back(c->getS("class", ""));
    }
    EXPECT_EQ(classes, (std::vector<std::string>{"ZUILine", "ZUIPanel", "ZUIPanel", "ZUIPanel", "ZUIPanel", "ZUILine",
                                                 "ZUIPanel"}));
    EXPECT_EQ(expander(top)->hidden, 0);
    EXPECT_EQ(expander(child)->hidden, 0);
    EXPECT_EQ(expander(grand)->hidden, 1);
    EXPECT_EQ(expander(top2)->hidden, 1);

    // Hiding all children leaves the top-level count.
    EXPECT_EQ(l->showChildren(-1, 0, 0), 2);
    EXPECT_EQ(grand->rowPanel->hidden, 1);

    // Expanding the top shows its whole expanded line only.
    send(l, "type=ZUIList_ExpanderClicked itemId=0");
    EXPECT_STREQ(expander(top)->getS("text", ""), "-");
    EXPECT_EQ(child->rowPanel->hidden, 0);
    EXPECT_EQ(grand->rowPanel->hidden, 1);  // child itself is collapsed
    send(l, "type=ZUIList_ExpanderClicked itemId=0");
    EXPECT_STREQ(expander(top)->getS("text", ""), "+");
    EXPECT_EQ(child->rowPanel->hidden, 1);

    // Selecting a child of a collapsed parent expands the parent.
    l->setSelectedListItem(grand, 0);
    EXPECT_STREQ(expander(child)->getS("text", ""), "-");
    EXPECT_EQ(grand->rowPanel->hidden, 0);
}

TEST_F(List, ToggleSelectionClicksAndDoubleClicks) {
    ZUIList* l = makeList(false, false);
    l->putI("toggleSelection", 1);
    l->putS("clickMsg", "type=Click");
    ListItem* a = l->addItem(nullptr, 0, -1);
    ListItem* b = l->addItem(nullptr, 0, -1);
    const std::string addrA = std::to_string(reinterpret_cast<std::uintptr_t>(a));

    struct Step {
        double t;
        int id;
        const char* doubleClick;
        const char* isSelected;
        int selectedAfter;
    };
    const Step steps[] = {
        {1.00, 0, "0", "1", 0},   // fresh list: no previous click time
        {1.10, 0, "1", "0", -1},  // second click within 0.3 s toggles off
        {1.20, 0, "0", "1", 0},   // A was not selected before this click
        {1.25, 1, "0", "1", 1},   // B right after A: not a double click
        {2.00, 1, "0", "0", -1},  // too late for a double click
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.t);
        fakeNow = s.t;
        send(l, "type=ZUIList_ItemClicked itemId=" + std::to_string(s.id));
        const auto lines = wtest::drain();
        EXPECT_EQ(clickValue(lines, "doubleClick"), s.doubleClick);
        EXPECT_EQ(clickValue(lines, "isSelected"), s.isSelected);
        EXPECT_EQ(l->selectedItemId, s.selectedAfter);
        EXPECT_EQ(clickValue(lines, "itemId"), std::to_string(s.id));
    }
    EXPECT_STREQ(a->getRowPanel()->getS("panelColor", ""), "0xC0C0C0FF");
    EXPECT_STREQ(b->getRowPanel()->getS("panelColor", ""), "0xC0C0C0FF");

    fakeNow = 3.0;
    send(l, "type=ZUIList_ItemClicked itemId=0");
    EXPECT_STREQ(a->rowPanel->getS("panelColor", ""), "0xC0E0C0FF");
    wtest::drain();
    fakeNow = 3.1;
    send(l, "type=ZUIList_ItemClicked itemId=1");
    const auto lines = wtest::drain();
    EXPECT_EQ(clickValue(lines, "lastSelected"), addrA);
    EXPECT_STREQ(a->rowPanel->getS("panelColor", ""), "0xC0C0C0FF");

    // An entry that is not selectable ignores clicks.
    b->flags &= ~static_cast<unsigned>(ListItem::kSelectable);
    l->setSelectedListItem(nullptr, 0);
    send(l, "type=ZUIList_ItemClicked itemId=1");
    EXPECT_EQ(l->selectedItemId, -1);
}

TEST_F(List, StaleListItemAfterResetIsNotFound) {
    ZUIList* l = makeList(false, true);
    ZUIList* other = static_cast<ZUIList*>(wtest::make("ZUIList", "other"));
    ListItem* item = l->addItem(nullptr, 5, -1);
    l->setCheckboxMessages(item, "type=Sel", "type=Unsel", 0);
    ZUI* cb = getCheckBox(l, item);
    ASSERT_NE(cb, nullptr);
    const std::string onSelect = cb->getS("sendMsgOnSelect", "");
    const std::string value = onSelect.substr(onSelect.find("listItem=") + 9);
    EXPECT_EQ(value, std::to_string(reinterpret_cast<std::uintptr_t>(item)));

    EXPECT_EQ(ZUIList::liveListItem(value.c_str()), item);
    EXPECT_EQ(l->liveItem(value.c_str()), item);
    EXPECT_EQ(other->liveItem(value.c_str()), nullptr);
    for (const char* bad : {"", "0", "abc", "-5", "12x", "99999999999999999999999"}) {
        EXPECT_EQ(ZUIList::liveListItem(bad), nullptr) << bad;
    }

    l->reset();
    EXPECT_EQ(ZUIList::liveListItem(value.c_str()), nullptr);
    EXPECT_EQ(l->headChild, nullptr);
    EXPECT_EQ(l->nextItemId, 0);
    ListItem* fresh = l->addItem(nullptr, 0, -1);
    EXPECT_EQ(fresh->itemId, 0);
}

TEST_F(List, CheckboxBindingsAndQuietState) {
    ZUIList* l = makeList(false, true);
    ListItem* item = l->addItem(nullptr, 0, -1);
    auto* cb = static_cast<ZUIButton*>(getCheckBox(l, item));
    ASSERT_NE(cb, nullptr);
    cb->putS("sendMsgOnSelect", "type=Sel");
    cb->putS("sendMsgOnUnselect", "type=Unsel");

    long long word = (7LL << 32) | 1LL;
    l->setCheckboxState(item, &word, 1);
    EXPECT_EQ(cb->getSelected(1), 1);
    cb->checkSendSelectedMsg();
    for (const std::string& t : wtest::drainTypes()) EXPECT_NE(t, "Sel");

    int bound = 0;
    l->setCheckboxState(item, 1, &bound, 0);  // the binding decides, not the state
    EXPECT_EQ(cb->getSelected(1), 0);
    EXPECT_EQ(cb->getp("selectedPtr64", nullptr), nullptr);

    l->setCheckboxShow(item, 0);
    EXPECT_EQ(cb->hidden, 1);

    // Without check boxes the operations do nothing.
    ZUIList* plain = static_cast<ZUIList*>(wtest::make("ZUIList", "plain"));
    ListItem* p = plain->addItem(nullptr, 0, -1);
    EXPECT_EQ(getCheckBox(plain, p), nullptr);
    plain->setCheckboxState(p, 1, nullptr, 0);
    plain->setCheckboxMessages(p, "a", "b", 1);
}

// Laid out, every row holds its expander and check box on one line: the box has
// a size, lies inside its row and its column, and a click on it reaches it.
TEST_F(List, CheckBoxRowsHoldTheirBoxAndTakeClicks) {
    ZUI* root = wtest::make("ZUIPanel", "root");
    root->putS("*font", "test");
    ZUIList* l = makeList(true, true);
    l->attachTo(root);
    l->layoutManual = 1;
    l->putS("layoutManual_w", "R300");
    l->putS("layoutManual_h", "R400");
    static char names[][8] = {"parent", "child", "leaf"};
    ListItem* parent = l->addItem(names[0], 0, -1);
    ListItem* child = l->addItem(names[1], 0, parent->itemId);
    ListItem* leaf = l->addItem(names[2], 0, -1);
    l->expandItem(parent->itemId, 1);
    ZUI::layoutRequest();
    wtest::pump();
    ASSERT_EQ(expander(parent)->hidden, 0);
    for (ListItem* item : {parent, child, leaf}) {
        SCOPED_TRACE(static_cast<const char*>(item->userPtr));
        ZUI* row = item->rowPanel;
        ZUI* column = row->headChild;
        ZUI* box = getCheckBox(l, item);
        ASSERT_NE(box, nullptr);
        const float side = box->h - 2.f - static_cast<float>(box->getI("zuiCheckExtraH", 0));  // as drawn
        ASSERT_GT(side, 0.f);
        ASSERT_GT(box->w, 0.f);
        float rx = 0.f, ry = 0.f, cx = 0.f, cy = 0.f, bx = 0.f, by = 0.f;
        row->getWindowXY(rx, ry);
        column->getWindowXY(cx, cy);
        box->getWindowXY(bx, by);
        EXPECT_GE(by, ry);
        EXPECT_LE(by + box->h, ry + row->h);
        EXPECT_LE(bx + side, cx + column->w);
        if (!expander(item)->hidden) {
            float ex = 0.f, ey = 0.f;
            expander(item)->getWindowXY(ex, ey);
            // On the box's line, left of it.
            EXPECT_LE(ex + expander(item)->w, bx);
            EXPECT_LT(ey, by + box->h);
            EXPECT_GT(ey + expander(item)->h, by);
        }
        ZHashTable* click = zMsgQueue("type=MouseClick which=L dir=D x=%d y=%d", static_cast<int>(bx + side / 2.f),
                                      static_cast<int>(by + box->h / 2.f));
        ASSERT_NE(click, nullptr);
        wtest::pump();
        EXPECT_EQ(static_cast<ZUIButton*>(box)->getSelected(1), 1);
    }
}

// A content widget that counts the messages it is handed.
struct CountingContent : ZUI {
    static inline long seen = 0;
    void handleMsg(ZHashTable* msg) override {
        ++seen;
        ZUI::handleMsg(msg);
    }
};

// Messages handed to the rows' content while a tree list of `entries` is
// built, laid out and its notices dispatched.
long contentMessagesForList(int entries) {
    wtest::reset();
    if (!ZUI::classRegistered("CountingContent")) {
        ZUI::factoryRegisterClass([]() -> ZUI* { return new CountingContent(); },
                                  static_cast<int>(sizeof(CountingContent)), "CountingContent", "ZUI");
    }
    ZUI* root = wtest::make("ZUIPanel", "root");
    auto* l = static_cast<ZUIList*>(wtest::make("ZUIList", "list", root));
    l->putI("treeView", 1);
    l->putI("itemPanelCheckbox", 1);
    l->putS("itemZuiType", "CountingContent");
    int parent = -1;
    for (int i = 0; i < entries; ++i) {
        ListItem* item = l->addItem(nullptr, 0, i % 10 == 0 ? -1 : parent);
        if (i % 10 == 0) parent = item->itemId;
    }
    CountingContent::seen = 0;
    ZUI::layoutRequest();
    wtest::pump(3);
    return CountingContent::seen;
}

// The notices of a first layout reach each row's widgets directly: four
// times the entries may cost about four times the deliveries, never the
// square (a broadcast per notice would visit every row each time).
TEST_F(List, NoticesOfALongListGrowLinearly) {
    const long small = contentMessagesForList(40);
    const long large = contentMessagesForList(160);
    ASSERT_GT(small, 0);
    EXPECT_LT(large, 6 * small) << small << " then " << large;
}

TEST_F(List, ChildMessagesAndFixedHeightForManyRows) {
    ZUIList* l = makeList(true, false);
    l->putI("scrollYMinItems", 3);
    l->putF("scrollYStep", 20.f);
    ListItem* top = l->addItem(nullptr, 0, -1);
    for (int i = 0; i < 3; ++i) l->addItem(nullptr, 0, top->itemId);
    l->checkScrollY();
    EXPECT_EQ(l->getI("layout_forceH", 0), 40);
    send(l, "type=ZUIList_HideChildren itemId=0");
    EXPECT_FALSE(l->has("layout_forceH"));
    l->expandItem(top->itemId, 1);
    send(l, "type=ZUIList_ShowChildren itemId=0 hideOthers=1");
    EXPECT_EQ(l->getListItemFromId(3)->getRowPanel()->hidden, 0);
    EXPECT_TRUE(l->has("layout_forceH"));
}

// A text row built later shows the text its entry was added with, though
// the caller's string is gone by then.
TEST_F(List, RowTextIsTakenWhenTheEntryIsAdded) {
    ZUIList* l = makeList(false, false);
    ListItem* item = nullptr;
    {
        std::string transient = "entry text";
        item = l->addItem(transient.data(), 0, -1);
        transient.assign(transient.size(), 'x');
    }
    EXPECT_STREQ(item->getRowPanel()->headChild->getS("text", ""), "entry text");
}

// ---- long lists: only the rows in view are built, placed and routed to

class LongList : public List {
protected:
    ZUI* root = nullptr;

    // A list of pw x ph placed on a root, filled with `count` entries in
    // folders of ten (a top-level entry, tag 0, and nine children, tag 1),
    // all shown.
    ZUIList* place(int count, float pw, float ph, bool checkbox = true) {
        root = wtest::make("ZUIPanel", "root");
        root->putS("*font", "test");
        ZUIList* l = makeList(true, checkbox);
        l->attachTo(root);
        l->layoutManual = 1;
        l->putS("layoutManual_w", ("R" + std::to_string(static_cast<int>(pw))).c_str());
        l->putS("layoutManual_h", ("R" + std::to_string(static_cast<int>(ph))).c_str());
        l->putS("layout_forceH", ("R" + std::to_string(static_cast<int>(ph))).c_str());
        int parent = -1;
        for (int i = 0; i < count; ++i) {
            ListItem* item = l->addItem(nullptr, i % 10 == 0 ? 0 : 1, i % 10 == 0 ? -1 : parent);
            if (i % 10 == 0) parent = item->itemId;
        }
        wtest::pump();
        return l;
    }
    // The list's children that are drawn (the shelf is hidden), in order.
    static std::vector<ZUI*> drawn(ZUIList* l) {
        std::vector<ZUI*> out;
        for (ZUI* c = l->headChild; c; c = c->next) {
            if (!c->hidden) out.push_back(c);
        }
        return out;
    }
    static int built(ZUIList* l) {
        return static_cast<int>(std::count_if(l->items.begin(), l->items.end(),
                                              [](const ListItem* e) { return e->rowPanel != nullptr; }));
    }
    // Each drawn child meets the list's area and follows the one above it
    // without a gap; the children cover the whole area when `full`.
    static void expectStackedInView(ZUIList* l, bool full) {
        const std::vector<ZUI*> kids = drawn(l);
        ASSERT_FALSE(kids.empty());
        for (std::size_t i = 0; i < kids.size(); ++i) {
            const float bottom = kids[i]->y + l->scrollY;
            EXPECT_LT(bottom, l->h) << i;
            EXPECT_GT(bottom + kids[i]->h, 0.f) << i;
            if (i > 0) {
                EXPECT_FLOAT_EQ(kids[i - 1]->y, kids[i]->y + kids[i]->h) << i;
            }
        }
        if (full) {
            EXPECT_GE(kids.front()->y + kids.front()->h + l->scrollY, l->h);
            EXPECT_LE(kids.back()->y + l->scrollY, 0.f);
        }
    }
};

// 2000 entries in a list 200 pixels high: the rows in view are built and are
// the list's children, stacked from its top; scrolled, the rows of the new
// view come in (the first one where the row heights put it) and take
// clicks; scrolled back, the first rows return as they were.
TEST_F(LongList, BuildsPlacesAndRoutesTheRowsInViewOnly) {
    ZUIList* l = place(2000, 300.f, 200.f);
    const int first = built(l);
    EXPECT_GT(first, 3);
    EXPECT_LT(first, 30);
    EXPECT_EQ(static_cast<int>(l->entriesInView().size()), first);
    expectStackedInView(l, true);
    ListItem* top = l->items[0];
    ZUI* topRow = top->rowPanel;
    ASSERT_NE(topRow, nullptr);
    EXPECT_EQ(topRow->parent, l);
    EXPECT_EQ(drawn(l).front(), top->separator);
    EXPECT_GT(l->getF("maxScrollY", 0.f), 0.f);

    // Rows of a tag have one height (a top-level row shows its expander), as
    // have separators: a folder is a separator, a top-level row and nine
    // children.
    const float topH = topRow->h;
    const float childH = l->items[1]->rowPanel->h;
    const float lineH = top->separator->h;
    const float folderH = lineH + topH + 9.f * childH;
    const float scroll = 37.f * folderH + lineH + topH + 3.5f * childH;  // halfway down entry 374
    l->putF("scrollY", scroll);
    wtest::pump();
    ASSERT_FALSE(l->entriesInView().empty());
    EXPECT_EQ(l->entriesInView().front()->itemId, 374);
    expectStackedInView(l, true);
    EXPECT_EQ(topRow->parent == l, false);  // waits on the shelf
    EXPECT_LT(built(l), 2 * first + 2);

    ListItem* target = l->entriesInView()[2];
    float rx = 0.f, ry = 0.f;
    target->rowPanel->getWindowXY(rx, ry);
    ASSERT_NE(zMsgQueue("type=MouseClick which=L dir=D x=%d y=%d", static_cast<int>(rx + 150.f),
                        static_cast<int>(ry + target->rowPanel->h / 2.f)),
              nullptr);
    wtest::pump(2);
    EXPECT_EQ(l->selectedItemId, target->itemId);

    const int before = built(l);
    l->putF("scrollY", 0.f);
    wtest::pump();
    EXPECT_EQ(built(l), before);
    EXPECT_EQ(top->rowPanel, topRow);
    EXPECT_EQ(topRow->parent, l);
    expectStackedInView(l, true);
}

// The list packs its rows as the pack manager packs the same widgets in a
// panel with the list's settings (pads, indents, a hidden row, an orphan).
TEST_F(LongList, PlacesRowsAsThePackManagerDoes) {
    ZUIList* l = place(0, 300.f, 400.f);
    for (const auto& [key, value] : {std::pair{"layout_padX", 3.f}, {"layout_padY", 2.f}, {"layout_indentL", 4.f},
                                     {"layout_indentT", 6.f}, {"layout_indentR", 2.f}, {"layout_indentB", 1.f}}) {
        l->putF(key, value);
    }
    ListItem* a = l->addItem(nullptr, 0, -1);
    l->addItem(nullptr, 0, a->itemId);
    ListItem* hiddenChild = l->addItem(nullptr, 0, a->itemId);
    l->addItem(nullptr, 0, 99);
    l->addItem(nullptr, 0, -1);
    l->setCheckboxShow(hiddenChild, 0);
    hiddenChild->getRowPanel()->putI("hidden", 1);
    ZUI::layoutRequest();
    wtest::pump();
    struct Rect {
        ZUI* w;
        float x, y, w_, h;
    };
    std::vector<Rect> placed;
    for (ZUI* c : drawn(l)) placed.push_back(Rect{c, c->x, c->y, c->w, c->h});
    ASSERT_EQ(placed.size(), 6u);  // two separators, four rows

    ZUI* ref = wtest::make("ZUIPanel", "reference", root);
    ref->layoutManual = 1;
    for (const char* key : {"layoutManual_w", "layoutManual_h", "layout_padX", "layout_padY", "layout_indentL",
                            "layout_indentT", "layout_indentR", "layout_indentB"}) {
        ref->putS(key, l->getS(key, ""));
    }
    ref->putS("pack_side", "t");
    ref->putS("pack_fillOpposite", "1");
    ref->putI("permitScrollY", 1);
    for (const Rect& r : placed) r.w->attachTo(ref);
    ref->layout(300.f, 400.f);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(placed[i].x, placed[i].w->x);
        EXPECT_FLOAT_EQ(placed[i].y, placed[i].w->y);
        EXPECT_FLOAT_EQ(placed[i].w_, placed[i].w->w);
        EXPECT_FLOAT_EQ(placed[i].h, placed[i].w->h);
    }
}

// Rows in view are measured once and kept while nothing in them is written:
// a row whose text or size setting changes is measured and placed again (the
// list's natural width and the rows below follow), exactly as when every
// pass measures every row in view.
TEST_F(LongList, ARowWrittenSinceItWasLaidOutIsMeasuredAgain) {
    struct Seen {
        float requestW;
        std::vector<float> rows;  // y and h of each drawn child
        bool operator==(const Seen&) const = default;
    };
    const auto seen = [](ZUIList* l) {
        Seen s{l->getF("_requestW", -1.f), {}};
        for (ZUI* c : drawn(l)) s.rows.insert(s.rows.end(), {c->y, c->h});
        return s;
    };
    // The text widget of a top-level row: row > content > text.
    const auto textOf = [](ListItem* e) { return e->rowPanel->headChild->next->headChild; };
    static const char* const texts[] = {"ab", "cd", "ef"};
    std::vector<Seen> runs[2];
    for (const bool reuse : {false, true}) {
        wtest::reset();
        zuiLayoutReuse = reuse;
        ZUIList* l = place(0, 300.f, 200.f, false);
        for (const char* t : texts) l->addItem(const_cast<char*>(t), 0, -1);
        ZUI::layoutRequest();
        wtest::pump();
        runs[reuse].push_back(seen(l));
        textOf(l->items[0])->putS("text", "abcdefghijklmnop");
        ZUI::layoutRequest();
        wtest::pump();
        runs[reuse].push_back(seen(l));
        textOf(l->items[1])->putS("layout_forceH", "R40");
        ZUI::layoutRequest();
        wtest::pump();
        runs[reuse].push_back(seen(l));
    }
    zuiLayoutReuse = true;
    ASSERT_EQ(runs[1].size(), 3u);
    EXPECT_EQ(runs[1], runs[0]);
    // 14 more characters of 8 pixels; a row 40 high pushes the third row down.
    EXPECT_FLOAT_EQ(runs[1][1].requestW - runs[1][0].requestW, 14.f * wtest::kAdvance);
    ASSERT_EQ(runs[1][2].rows.size(), 12u);  // three separators and three rows
    EXPECT_GT(runs[1][2].rows[7], 39.f);
    EXPECT_LT(runs[1][2].rows[10], runs[1][1].rows[10]);
}

// What is asked of a row before it is built reaches it when it is built,
// exactly as on a row built before the same calls.
TEST_F(LongList, EditsOfARowNotBuiltYetApplyWhenItIsBuilt) {
    ZUIList* l = place(200, 300.f, 100.f);
    ListItem* near = l->items[1];
    ListItem* far = l->items[151];
    ASSERT_NE(near->rowPanel, nullptr);
    ASSERT_EQ(far->rowPanel, nullptr);
    long long words[2] = {1, 1};
    int k = 0;
    for (ListItem* item : {near, far}) {
        l->setCheckboxMessages(item, "type=Sel", "type=Unsel", 0);
        l->setCheckboxState(item, &words[k++], 1);
        l->setItemColorTag(item, 0x11223344);
        l->expandItem(item->itemId, 1);
    }
    l->setCheckboxShow(far, 0);
    l->setCheckboxShow(near, 0);
    l->setSelectedListItem(far, 0);
    l->showChildren(l->items[150]->itemId, 0, 0);  // far's own row hides
    EXPECT_EQ(far->rowPanel, nullptr);

    ZUI* farRow = far->getRowPanel();
    ASSERT_NE(farRow, nullptr);
    ZUI* boxes[2] = {getCheckBox(l, near), getCheckBox(l, far)};
    for (const char* key : {"selected", "sentSelectedMsg", "sentUnselectedMsg", "hidden"}) {
        EXPECT_EQ(boxes[0]->getI(key, -1), boxes[1]->getI(key, -1)) << key;
    }
    EXPECT_EQ(boxes[1]->getp("selectedPtr64", nullptr), &words[1]);
    EXPECT_EQ(static_cast<ZUIButton*>(boxes[1])->getSelected(1), 1);
    EXPECT_EQ(std::string(boxes[1]->getS("sendMsgOnSelect", "")),
              "type=Sel listItem=" + std::to_string(reinterpret_cast<std::uintptr_t>(far)));
    EXPECT_EQ(near->rowPanel->headChild->getI("panelColor", 0), farRow->headChild->getI("panelColor", 0));
    EXPECT_STREQ(expander(far)->getS("text", ""), "-");
    EXPECT_STREQ(farRow->getS("panelColor", ""), "0xC0E0C0FF");
    EXPECT_EQ(farRow->hidden, 1);
}

}  // namespace
