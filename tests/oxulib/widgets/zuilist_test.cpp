// The list widget: rows built per entry, tree expansion, selection with
// double clicks on an injected clock, check boxes, and the lookup that turns
// a queued "listItem=" address back into a live entry.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/support/widgets_fixture.h"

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
    static ZUI* expander(ListItem* item) { return item->rowPanel->headChild->headChild; }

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
        EXPECT_EQ(r.item->rowPanel->getF("layout_indentL", -1.f), r.indent);
        EXPECT_STREQ(r.item->rowPanel->getS("panelColor", ""), r.colour);
        // Content: a text of the user pointer, in the content panel after the left column.
        ZUI* content = r.item->rowPanel->headChild->next;
        ASSERT_NE(content, nullptr);
        EXPECT_STREQ(content->headChild->getS("text", ""), static_cast<const char*>(r.item->userPtr));
    }
    // A separator precedes each top-level row only; the orphan touched no expander.
    std::vector<std::string> classes;
    for (ZUI* c = l->headChild; c; c = c->next) classes.emplace_back(c->getS("class", ""));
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
    EXPECT_STREQ(a->rowPanel->getS("panelColor", ""), "0xC0C0C0FF");
    EXPECT_STREQ(b->rowPanel->getS("panelColor", ""), "0xC0C0C0FF");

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

// Laid out, every row holds its stacked expander and check box: the box has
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
            EXPECT_GE(ey, by + box->h);
            EXPECT_LE(ey + expander(item)->h, ry + row->h);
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
    EXPECT_EQ(l->getListItemFromId(3)->rowPanel->hidden, 0);
    EXPECT_TRUE(l->has("layout_forceH"));
}

}  // namespace
