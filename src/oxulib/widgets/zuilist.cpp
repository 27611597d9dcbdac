// The list and tree widget: one row of ordinary widgets per entry, with
// selection, expansion, check boxes and a caller-defined click message.
//
// A list may hold thousands of entries, so what it costs follows what is in
// view: a row is built when it first comes into view (or is asked for), its
// height is measured then (estimated from rows of the same tag before), and
// only the rows in view are children of the list, laid out, drawn and handed
// messages. The others wait on the list's shelf, a hidden child.

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "oxulib/debug/zassert.h"
#include "oxulib/runtime/ztime.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/widgets/zui_widgets_internal.h"
#include "oxulib/zui/zui_layout_pass.h"

double (*ZUIList::clock)() = &zTimeNow;

namespace {

// Every entry of every list still alive: message addresses are checked here
// before anything reads them.
std::unordered_set<const ListItem*>& liveItems() {
    static std::unordered_set<const ListItem*> set;
    return set;
}

std::uintptr_t addressOf(const ListItem* item) { return reinterpret_cast<std::uintptr_t>(item); }

void removeKey(ZUI* w, const char* key) { w->ZHashTable::bputB(key, -1, nullptr, 0); }

ZUI* lastChild(ZUI* w) {
    ZUI* c = w ? w->headChild : nullptr;
    while (c && c->next) c = c->next;
    return c;
}

// The available height a scrolling pack offers each child.
constexpr float kScrollingH = 1000000.f;

// Moves a widget between the list and its shelf. That changes no size and no
// inherited property: no layout request, and its style stays resolved.
void relink(ZUI* w, ZUI* to) {
    const int request = ZUI::zuiLayoutRequest;
    const int pending = w->stylePending;
    w->attachTo(to);
    ZUI::zuiLayoutRequest = request;
    w->stylePending = pending;
}

// What the per-frame update does for a new widget, done at once for a row
// built during a layout, which must be measured with its font.
void resolveStyles(ZUI* w) {
    if (w->stylePending) {
        w->styleUpdate();
        w->propertiesInherit();
        w->stylePending = 0;
    }
    for (ZUI* c = w->headChild; c; c = c->next) resolveStyles(c);
}

bool fillsWidth(ZUI* w) {
    for (const char* p = w->getS("layout_cellFill", ""); *p; ++p) {
        if (std::tolower(static_cast<unsigned char>(*p)) == 'w') return true;
    }
    return false;
}

// A size query's scan within one layout pass: while no row was built or
// measured since, another query of the pass whose band it covered finds the
// same sums, so it is not walked again (a list of many entries is queried
// once per ancestor in every pass).
struct QueryScan {
    unsigned pass = 0;
    unsigned rowWork = 0;
    float padX = 0.f, padY = 0.f, cellW = 0.f, band = 0.f;
};

std::unordered_map<const ZUIList*, QueryScan>& queryScans() {
    static auto* scans = new std::unordered_map<const ZUIList*, QueryScan>;  // lists may outlive statics
    return *scans;
}

// Rows built or measured, by any list.
unsigned rowWork = 0;

}  // namespace

// The list's area: indents and pads in pixels, the width of every cell and
// the height inside the indents.
struct ZUIList::Geometry {
    float inL, inT, inR, inB;
    float padX, padY;
    float cellW;
    float innerH;
};

// A row or separator in view: its top as an offset below the content's top,
// its height and natural width.
struct ZUIList::Slot {
    ListItem* item;
    ZUI* widget;
    float top;
    float h;
    float naturalW;
    bool fresh;  // not among the list's children before
};

ListItem* ListItem::getParent() {
    if (!list || parentId < 0) return nullptr;
    return list->getListItemFromId(parentId);
}

ZUI* ListItem::getRowPanel() { return list ? list->buildRow(this) : rowPanel; }

std::string getPanelColor(ZUIList* list, ListItem* item) {
    const char* key = "itemPanelColor";
    if (ListItem* parent = item->getParent(); parent && list->getI("itemPanelColorChildren", 0)) {
        key = parent->parentId < 0 || !parent->getParent() ? "itemPanelColorChild1" : "itemPanelColorChild2";
    }
    return list->getS(key, "");
}

// A built tree row's expander text: row > left column > slot > text.
ZUI* rowExpander(ListItem* item) {
    ZUI* left = item->rowPanel ? item->rowPanel->headChild : nullptr;
    ZUI* slot = left ? left->headChild : nullptr;
    return slot ? slot->headChild : nullptr;
}

void showParentExpander(ZUIList* list, ListItem* item, int show) {
    if (!list->getI("treeView", 0)) return;
    ListItem* parent = item->getParent();
    if (!parent) return;
    parent->plan.expanderShown = show != 0;
    if (!parent->rowPanel || !parent->plan.leftColumn) return;
    if (ZUI* expander = rowExpander(parent)) expander->putI("hidden", show ? 0 : 1);
}

ZUI* getCheckBox(ZUI* list, ListItem* item) {
    if (!list || !item || !item->plan.checkBox) return nullptr;
    ZUI* row = item->getRowPanel();
    return row ? lastChild(row->headChild) : nullptr;
}

ZUIList::~ZUIList() {
    queryScans().erase(this);
    deleteItems();
}

void ZUIList::deleteItems() {
    for (ListItem* item : items) {
        liveItems().erase(item);
        delete item;
    }
    items.clear();
    inView_.clear();
    rowWidgets_.clear();
    arranged_ = false;
}

void ZUIList::init() {
    deleteItems();
    nextItemId = 0;
    selectedItemId = -1;
    itemZuiCreate = nullptr;
    itemRender = nullptr;
    itemRenderWH = nullptr;
}

void ZUIList::factoryInit() {
    ZUIPanel::factoryInit();
    init();
    // The list answers its size queries itself (layoutQueryNonContainer):
    // its children are only the rows in view.
    container = 0;
    setUpdate(1);
    putS("style", "styleGlobal");
    putI("permitScrollY", 1);
    putI("clipToBounds", 1);
    putI("clipMessagesToBounds", 1);
    putS("pack_side", "t");
    putS("pack_fillOpposite", "1");
    putS("layout_cellFill", "wh");
    putS("itemPanelColor", "0xC0C0C0FF");
    putS("itemPanelSelectedColor", "0xC0E0C0FF");
    putI("hilightSelected", 1);
    putI("itemPanelColorChildren", 1);
    putS("itemPanelColorChild1", "0xB0B0B0FF");
    putS("itemPanelColorChild2", "0xA0A0A0FF");
    putD("doubleClickThreshhold", 0.3);
}

bool ZUIList::hasLeftColumn() { return getI("treeView", 0) || getI("itemPanelCheckbox", 0); }

ListItem* ZUIList::addItem(void* userPtr, int tag, int parentId) {
    auto* li = new ListItem();
    li->userPtr = userPtr;
    li->tag = tag;
    li->parentId = parentId;
    li->list = this;
    li->itemId = nextItemId++;
    items.push_back(li);
    liveItems().insert(li);
    const int index = static_cast<int>(items.size()) - 1;
    ZASSERT(index >= 0);
    ZASSERT(index == li->itemId);

    int depth = 0;
    for (ListItem* p = li->getParent(); p && depth <= index; p = p->getParent()) ++depth;

    // The row is built from the settings of now, whenever it is built.
    ListItem::RowPlan& plan = li->plan;
    plan.create = itemZuiCreate;
    if (const char* cls = getS("itemZuiType", nullptr); cls && *cls) plan.contentClass = cls;
    // Without a creator, class or drawing function the row shows the text at
    // the user pointer: copied now, the pointer may not outlive the call.
    plan.textContent = !plan.create && plan.contentClass.empty() && !itemRender;
    if (plan.textContent && userPtr) plan.text = static_cast<const char*>(userPtr);
    plan.indent = static_cast<float>(getI("childIndent", 10) * depth);
    plan.leftColumn = hasLeftColumn();
    plan.checkBox = plan.leftColumn && getI("itemPanelCheckbox", 0);
    plan.separator = parentId == -1;
    if (parentId != -1) showParentExpander(this, li, 1);
    layoutRequest();
    return li;
}

ZUI* ZUIList::shelf() {
    ZUI* s = shelfName_.empty() ? nullptr : zuiFindByName(shelfName_.c_str());
    if (s && s->parent == this) return s;
    s = factory(nullptr, "ZUI");
    s->hidden = 1;
    s->layoutIgnore = 1;
    // Far outside the window, so that no search by position finds its rows.
    s->x = s->goalX = -1000000.f;
    relink(s, this);
    shelfName_ = s->name;
    return s;
}

ZUI* ZUIList::buildRow(ListItem* li) {
    if (li->rowPanel) return li->rowPanel;
    ++rowWork;
    const ListItem::RowPlan& plan = li->plan;
    const std::string listName = name ? name : "";
    const std::string rowMsg = fmt::format("type=ZUIList_ItemClicked itemId={} toZUI={}", li->itemId, listName);
    ZUI* row = factory(nullptr, "ZUIPanel");
    row->putS("pack_side", "l");
    row->putS("layout_cellFill", "wh");
    row->putI("pack_fillOpposite", 1);
    const bool selected = li->itemId == selectedItemId && getI("hilightSelected", 0);
    row->putS("panelColor", selected ? getS("itemPanelSelectedColor", "") : getPanelColor(this, li).c_str());
    row->putS("sendMsg", rowMsg.c_str());
    row->putF("layout_indentL", plan.indent);
    // A new widget has nothing to notify of its state: set directly.
    row->hidden = (li->flags & ListItem::kVisible) ? 0 : 1;
    li->rowPanel = row;

    ZUI* content = row;
    if (plan.leftColumn) {
        // Expander and check box side by side, on the label's first line.
        ZUI* left = factory(nullptr, "ZUIPanel");
        left->putS("pack_side", "l");
        left->putS("layout_cellFill", "h");
        left->putS("panelColor", "0");
        left->putF("layout_indentL", 2.f);
        left->putF("layout_padX", 2.f);
        left->attachTo(row);
        if (getI("treeView", 0)) {
            // The slot keeps its width while the expander is hidden, so
            // leaves line up with their expandable siblings.
            ZUI* slot = factory(nullptr, "ZUIPanel");
            slot->putS("panelColor", "0");
            slot->putS("layout_forceW", "R9 s");
            slot->putS("layout_forceH", "R13 s");
            slot->attachTo(left);
            ZUI* expander = factory(nullptr, "ZUIText");
            expander->putI("expanded", 0);
            expander->putS("text", (li->flags & ListItem::kExpanded) ? "-" : "+");
            expander->putS("sendMsg",
                           fmt::format("type=ZUIList_ExpanderClicked toZUI={} itemId={}", listName, li->itemId).c_str());
            expander->hidden = plan.expanderShown ? 0 : 1;
            expander->attachTo(slot);
        }
        if (plan.checkBox) {
            // A check box without a label asks for no size: give it one
            // whose drawn side (h - 2 - zuiCheckExtraH) is 13.
            ZUI* box = factory(nullptr, "ZUICheck");
            box->putS("layout_forceW", "R15 s");
            box->putS("layout_forceH", "R15 s 7 +");
            box->attachTo(left);
        }
        content = factory(nullptr, "ZUIPanel");
        content->putS("pack_side", "t");
        content->putS("layout_cellFill", "wh");
        content->putI("pack_fillOpposite", 1);
        content->putI("clipToBounds", 1);
        content->putS("panelColor", "0");
        content->putS("sendMsg", rowMsg.c_str());
        content->attachTo(row);
    }
    if (plan.create) {
        plan.create(this, li, content);
    } else if (!plan.contentClass.empty()) {
        factory(nullptr, plan.contentClass.c_str())->attachTo(content);
    } else if (plan.textContent) {
        ZUI* text = factory(nullptr, "ZUIText");
        text->putS("text", plan.text.c_str());
        text->attachTo(content);
    }
    std::vector<std::function<void(ListItem*)>> edits = std::move(li->plan.edits);
    li->plan.edits.clear();
    for (const auto& edit : edits) edit(li);

    ZUI* s = shelf();
    if (plan.separator) {
        ZUI* line = factory(nullptr, "ZUILine");
        line->putI("lineEmbossed", 1);
        line->attachTo(s);
        li->separator = line;
        rowWidgets_.insert(line);
    }
    row->attachTo(s);
    rowWidgets_.insert(row);
    return row;
}

void ZUIList::editRow(ListItem* item, std::function<void(ListItem*)> edit) {
    if (item->rowPanel) edit(item);
    else item->plan.edits.push_back(std::move(edit));
}

void ZUIList::reset() {
    killChildren();  // the shelf with the rows out of view too
    deleteItems();
    nextItemId = 0;
    selectedItemId = -1;
    scrollY = 0.f;
}

ListItem* ZUIList::getListItemFromId(int id) {
    if (id < 0 || id >= static_cast<int>(items.size())) return nullptr;
    return items[static_cast<std::size_t>(id)];
}

ListItem* ZUIList::getSelectedListItem() { return getListItemFromId(selectedItemId); }

void ZUIList::setSelectedListItem(ListItem* item, int scroll) {
    ListItem* previous = getSelectedListItem();
    selectedItemId = -1;
    const bool toggleOff = getI("toggleSelection", 0) && item && item == previous;
    if (item && !toggleOff) {
        selectedItemId = item->itemId;
        if (ListItem* parent = item->getParent(); parent && !(parent->flags & ListItem::kExpanded)) {
            expandItem(parent->itemId, 1);
        }
        if (scroll) {
            scrollY = static_cast<float>(selectedItemId) * getF("scrollYStep", 0.f);
            dirty();
        }
    }
    if (getI("hilightSelected", 0)) {
        if (previous && previous->rowPanel) {
            previous->rowPanel->putS("panelColor", getPanelColor(this, previous).c_str());
            previous->rowPanel->dirty();
        }
        if (item && !toggleOff && item->rowPanel) {
            item->rowPanel->putS("panelColor", getS("itemPanelSelectedColor", ""));
            item->rowPanel->dirty();
        }
    }
}

void ZUIList::setSelectedUserItem(void* userPtr, int scroll) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i]->userPtr == userPtr) setSelectedListItem(items[i], scroll);
    }
}

int ZUIList::showChildren(int itemId, int show, int recursive) {
    // A parent id naming a later entry can close a cycle: bound the descent.
    static int depth = 0;
    if (items.empty()) {
        checkScrollY();
        return 0;
    }
    if (itemId != -1 && show) {
        ListItem* item = getListItemFromId(itemId);
        if (!item || !(item->flags & ListItem::kExpanded)) {
            checkScrollY();
            return 0;
        }
    }
    if (depth <= static_cast<int>(items.size())) {
        ++depth;
        for (std::size_t i = 0; i < items.size(); ++i) {
            ListItem* e = items[i];
            if (e->parentId < 0 || (itemId >= 0 && e->parentId != itemId)) continue;
            if (e->rowPanel) e->rowPanel->putI("hidden", show ? 0 : 1);
            if (show) e->flags |= ListItem::kVisible;
            else e->flags &= ~static_cast<unsigned>(ListItem::kVisible);
            if (recursive) showChildren(e->itemId, show, 1);
        }
        --depth;
    }
    checkScrollY();
    return static_cast<int>(
        std::count_if(items.begin(), items.end(), [](const ListItem* e) { return (e->flags & ListItem::kVisible) != 0; }));
}

void ZUIList::expandItem(int itemId, int expand) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        ListItem* e = items[i];
        if (itemId >= 0 && e->itemId != itemId) continue;
        if (expand) e->flags |= ListItem::kExpanded;
        else e->flags &= ~static_cast<unsigned>(ListItem::kExpanded);
        if (ZUI* expander = e->plan.leftColumn && getI("treeView", 0) ? rowExpander(e) : nullptr) {
            expander->putS("text", expand ? "-" : "+");
        }
        showChildren(e->itemId, expand, itemId != -1 ? 1 : 0);
    }
    dirty();
    layoutRequest();
}

void ZUIList::checkScrollY() {
    const int minItems = getI("scrollYMinItems", 0);
    if (minItems == 0) return;
    // A row not built yet is shown as its entry's visible bit says.
    const auto shown = std::count_if(items.begin(), items.end(), [](const ListItem* e) {
        return e->rowPanel ? !e->rowPanel->hidden : (e->flags & ListItem::kVisible) != 0;
    });
    if (shown < minItems) {
        if (has("layout_forceH")) {
            removeKey(this, "layout_forceH");
            layoutRequest();
        }
    } else if (!has("layout_forceH")) {
        putI("layout_forceH",
             std::max(static_cast<int>(h), static_cast<int>(static_cast<float>(minItems - 1) * getF("scrollYStep", 0.f))));
        layoutRequest();
    }
}

void ZUIList::scrollItemIdToTop(int itemId) {
    scrollY = static_cast<float>(itemId) * getF("scrollYStep", 0.f);
    dirty();
}

void ZUIList::setItemColorTag(ListItem* item, int color) {
    if (!item || !item->plan.checkBox) return;
    editRow(item, [color](ListItem* it) {
        if (ZUI* left = it->rowPanel->headChild) left->putI("panelColor", color);
    });
}

namespace {

void applyCheckboxState(ZUI* cb, int state, int* binding, int quiet) {
    cb->putP("selectedPtr64", nullptr);
    if (binding) {
        cb->putP("selectedPtr", binding);
        state = *binding;
    } else {
        cb->putI("selected", state);
    }
    if (quiet) cb->putI(state ? "sentSelectedMsg" : "sentUnselectedMsg", 1);
    cb->dirty();
}

}  // namespace

// The check-box edits of a row not built yet wait for it: the bindings they
// name must live as long as the entry, as for a built row.
void ZUIList::setCheckboxMessages(ListItem* item, const char* selectMsg, const char* unselectMsg, int state) {
    if (!item || !item->plan.checkBox) return;
    const std::string onSelect = fmt::format("{} listItem={}", selectMsg ? selectMsg : "", addressOf(item));
    const std::string onUnselect = fmt::format("{} listItem={}", unselectMsg ? unselectMsg : "", addressOf(item));
    editRow(item, [this, onSelect, onUnselect, state](ListItem* it) {
        ZUI* cb = getCheckBox(this, it);
        cb->putS("sendMsgOnSelect", onSelect.c_str());
        cb->putS("sendMsgOnUnselect", onUnselect.c_str());
        cb->putI("selected", state);
    });
}

void ZUIList::setCheckboxState(ListItem* item, int state, int* binding, int quiet) {
    if (!item || !item->plan.checkBox) return;
    editRow(item, [this, state, binding, quiet](ListItem* it) {
        applyCheckboxState(getCheckBox(this, it), state, binding, quiet);
    });
}

void ZUIList::setCheckboxState(ListItem* item, long long* binding, int quiet) {
    if (!item || !item->plan.checkBox || !binding) return;
    editRow(item, [this, binding, quiet](ListItem* it) {
        ZUI* cb = getCheckBox(this, it);
        applyCheckboxState(cb, static_cast<int>(*binding & 0xffffffffLL), nullptr, quiet);
        cb->putP("selectedPtr", nullptr);
        cb->putP("selectedPtr64", binding);
    });
}

void ZUIList::setCheckboxShow(ListItem* item, int show) {
    if (!item || !item->plan.checkBox) return;
    editRow(item, [this, show](ListItem* it) {
        ZUI* cb = getCheckBox(this, it);
        cb->putI("hidden", show ? 0 : 1);
        cb->dirty();
    });
}

ListItem* ZUIList::liveListItem(const char* decimalAddress) {
    if (!decimalAddress || *decimalAddress < '0' || *decimalAddress > '9') return nullptr;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(decimalAddress, &end, 10);
    if (errno != 0 || value == 0 || (*end != '\0' && *end != ' ')) return nullptr;
    // Only compared as a key here; read once it is known to be live.
    const auto it = liveItems().find(reinterpret_cast<const ListItem*>(static_cast<std::uintptr_t>(value)));
    return it != liveItems().end() ? const_cast<ListItem*>(*it) : nullptr;
}

ListItem* ZUIList::liveItem(const char* decimalAddress) {
    ListItem* item = liveListItem(decimalAddress);
    return item && item->list == this ? item : nullptr;
}

// ---- layout: the list packs its rows from the top as a scrolling pack of
// side "t" with "pack_fillOpposite" does, but measures and places only the
// rows in view.

ZUIList::Geometry ZUIList::geometry(float lw, float lh) {
    Geometry g{};
    g.inL = getF("layout_indentL", 0.f) * ZUI_SCALING;
    g.inT = getF("layout_indentT", 0.f) * ZUI_SCALING;
    g.inR = getF("layout_indentR", 0.f) * ZUI_SCALING;
    g.inB = getF("layout_indentB", 0.f) * ZUI_SCALING;
    g.padX = getF("layout_padX", 0.f) * ZUI_SCALING;
    g.padY = getF("layout_padY", 0.f) * ZUI_SCALING;
    g.cellW = lw - (g.inL + g.inR) - 2.f * g.padX;
    g.innerH = lh - (g.inT + g.inB);
    return g;
}

float ZUIList::estimatedHeight(const ListItem* item, bool separator) const {
    if (separator) return separatorHeight_ >= 0.f ? separatorHeight_ : 1.f;
    if (const auto it = rowHeightByTag_.find(item->tag); it != rowHeightByTag_.end()) return it->second;
    if (lastRowHeight_ >= 0.f) return lastRowHeight_;
    const float step = const_cast<ZUIList*>(this)->getF("scrollYStep", 0.f);
    return step > 0.f ? step : 20.f;
}

void ZUIList::measure(const Geometry& g, ListItem* item, bool separator) {
    ++rowWork;
    ZUI* w = separator ? item->separator : item->rowPanel;
    resolveStyles(w);
    float nw = 0.f;
    float nh = 0.f;
    zuiQueryChild(w, g.cellW, kScrollingH - 2.f * g.padY, nw, nh);
    if (separator) {
        item->separatorW = nw;
        item->separatorH = separatorHeight_ = nh;
    } else {
        item->rowW = nw;
        item->rowH = lastRowHeight_ = rowHeightByTag_[item->tag] = nh;
    }
}

// Walks the rows top-down (a separator before each top-level row), summing
// their heights: as last measured, or estimated. Rows that meet the band
// [top, bottom) below the content's top are built and measured (again when
// `remeasure`) and, when they still meet it, collected in `inView`. Leaves
// the content's natural size in contentW_ and contentH_.
void ZUIList::scan(const Geometry& g, float top, float bottom, bool remeasure, std::vector<Slot>* inView) {
    float t = g.padY;
    float widest = 0.f;
    bool any = false;
    for (ListItem* e : items) {
        for (const bool separator : {true, false}) {
            if (separator && !e->plan.separator) continue;
            ZUI* w = separator ? e->separator : e->rowPanel;
            if (w ? !w->canLayout() : !separator && !(e->flags & ListItem::kVisible)) continue;
            const float& measured = separator ? e->separatorH : e->rowH;
            float h = measured >= 0.f ? measured : estimatedHeight(e, separator);
            if (inView && t < bottom && t + h > top) {
                if (!w) {
                    buildRow(e);
                    w = separator ? e->separator : e->rowPanel;
                    if (!w->canLayout()) continue;
                }
                // A row that fills the width and was laid out at the cell's
                // width and its measured height, untouched since, measures the same.
                const auto current = [&] {
                    return !separator && fillsWidth(w) && zuiLayoutIsCurrent(w, g.cellW, measured);
                };
                if (measured < 0.f || (remeasure && !current())) measure(g, e, separator);
                h = measured;
                if (t < bottom && t + h > top) {
                    inView->push_back(Slot{e, w, t, h, separator ? e->separatorW : e->rowW, false});
                }
            }
            if (measured >= 0.f) widest = std::max(widest, separator ? e->separatorW : e->rowW);
            t += h + g.padY;
            any = true;
        }
    }
    contentW_ = any ? widest + 2.f * g.padX : 0.f;
    contentH_ = any ? t : 0.f;
}

// Makes the rows in view the list's own children, in order after the shelf
// (and any widget the list did not build), and puts the others on the shelf.
void ZUIList::placeChildren(std::vector<Slot>& view) {
    std::vector<ZUI*> current;
    for (ZUI* c = headChild; c; c = c->next) {
        if (rowWidgets_.count(c)) current.push_back(c);
    }
    bool same = current.size() == view.size();
    for (std::size_t i = 0; same && i < view.size(); ++i) same = current[i] == view[i].widget;
    if (same) return;
    std::unordered_set<const ZUI*> keep;
    for (Slot& s : view) {
        s.fresh = s.widget->parent != this;
        keep.insert(s.widget);
    }
    ZUI* waiting = shelf();
    for (ZUI* c : current) {
        if (!keep.count(c)) relink(c, waiting);
    }
    // Appended in order: those already in place move to the end too.
    for (const Slot& s : view) relink(s.widget, this);
}

// Lays out the list at (lw, lh): the rows in view are built, measured and
// placed; with `relayout` (a layout pass) each of them is laid out again,
// otherwise (a scroll) only those that come into view or change size.
void ZUIList::arrange(float lw, float lh, bool relayout) {
    ZUILayoutPassScope scope;
    const Geometry g = geometry(lw, lh);
    const bool forced = *getS("layout_forceW", "") || *getS("layout_forceH", "");
    std::vector<Slot> view;
    // The scroll rule of a scrolling panel may send the view home: then the
    // rows of the new view are measured too (a second round at most).
    for (int round = 0; round < 3; ++round) {
        const float scroll = scrollY;
        view.clear();
        scan(g, scroll - g.inT, scroll - g.inT + lh, relayout, &view);
        if (forced) {
            // The natural size a query would store, with the rows just measured.
            putF("_requestW", contentW_ + g.inL + g.inR);
            putF("_requestH", contentH_ + g.inT + g.inB);
        }
        float ow = 0.f;
        float oh = 0.f;
        delete[] layoutQuery(lw, lh, parent ? parent->w : w, parent ? parent->h : h, ow, oh, 0);
        if (scrollY == scroll) break;
    }
    placeChildren(view);
    inView_.clear();
    for (const Slot& s : view) {
        ZUI* e = s.widget;
        const float cw = fillsWidth(e) ? g.cellW : std::min(s.naturalW, g.cellW);
        const float ch = s.h;
        const bool resized = e->w != cw || e->h != ch;
        e->resize(cw, ch, 0);
        if (relayout || resized || s.fresh) zuiLayoutChild(e, cw, ch);
        const bool moved = e->x != g.inL + g.padX || e->y != g.inB + g.innerH - s.top - ch;
        e->move(g.inL + g.padX, g.inB + g.innerH - s.top - ch);
        e->goalX = e->x;
        e->goalY = e->y;
        if (relayout || resized || moved || s.fresh) e->dirty(0, 0, 0, 0);
        if (e == s.item->rowPanel) inView_.push_back(s.item);
    }
    arranged_ = true;
    arrangedScrollY_ = scrollY;
    arrangedW_ = lw;
    arrangedH_ = lh;
    dirty(0, 0, 0, 0);
    if (relayout) postLayoutRender = 1;
}

void ZUIList::layout(float lw, float lh) { arrange(lw, lh, true); }

LayoutCell* ZUIList::layoutQueryNonContainer(float maxW, float maxH, float, float, float& outW, float& outH,
                                             int queryOnly) {
    const Geometry g = geometry(maxW, maxH);
    if (queryOnly) {
        // The natural height is cut at maxH: measuring the rows of the first
        // maxH pixels makes it exact; the rest stays estimated.
        QueryScan& last = queryScans()[this];
        const unsigned pass = zuiLayoutPassSerial();
        const bool same = pass != 0 && last.pass == pass && last.rowWork == rowWork && last.padX == g.padX &&
                          last.padY == g.padY && last.cellW == g.cellW && maxH <= last.band;
        if (!same) {
            std::vector<Slot> top;
            scan(g, 0.f, maxH, false, &top);
            last = QueryScan{pass, rowWork, g.padX, g.padY, g.cellW, maxH};
        }
    }
    // Laid out, the rows fill the width, as with "pack_fillOpposite".
    outW = queryOnly ? contentW_ + g.inL + g.inR : maxW;
    outH = contentH_ + g.inT + g.inB;
    return nullptr;
}

void ZUIList::update() {
    if (arranged_ && (scrollY != arrangedScrollY_ || w != arrangedW_ || h != arrangedH_)) arrange(w, h, false);
}

void ZUIList::render() {
    renderBase(0.f, 0.f, w, h);
    if (!itemRender) return;
    for (ListItem* e : inView_) {
        if (!(e->flags & ListItem::kVisible)) continue;
        float ix = scrollX;
        float iy = scrollY;
        float iw = 0.f;
        float ih = 0.f;
        if (ZUI* row = e->rowPanel) {
            ix += row->x + row->translateX;
            iy += row->y + row->translateY;
            iw = row->w;
            ih = row->h;
        }
        if (itemRenderWH) itemRenderWH(e, iw, ih);
        itemRender(e, e->itemId == selectedItemId ? 1 : 0, ix, iy, iw - 2.f, ih - 2.f);
    }
}

void ZUIList::handleMsg(ZHashTable* msg) {
    const std::string type = msg->getS("type", "");
    if (type == "ZUIList_ItemClicked") {
        ListItem* item = getListItemFromId(msg->getI("itemId", -1));
        if (!item || !(item->flags & ListItem::kSelectable)) return;
        ListItem* previous = getSelectedListItem();
        setSelectedListItem(item, 0);
        if (has("clickMsg")) {
            const double last = getD("lastClickTime", 0.0);
            const double now = clock();
            putD("lastClickTime", now);
            const int doubleClick =
                last != 0.0 && item == previous && now - last < getD("doubleClickThreshhold", 0.3) ? 1 : 0;
            const int isSelected = !getI("toggleSelection", 0) ? 1 : (selectedItemId != -1 ? 1 : 0);
            const std::string text =
                fmt::format("{} listItem={} lastSelected={} itemId={} doubleClick={} isSelected={}",
                            getS("clickMsg", ""), addressOf(item), addressOf(previous), item->itemId, doubleClick,
                            isSelected);
            zMsgQueue("%s", text.c_str());
        }
        return;
    }
    if (type == "ZUIList_ExpanderClicked") {
        if (ListItem* item = getListItemFromId(msg->getI("itemId", -1))) {
            expandItem(item->itemId, (item->flags & ListItem::kExpanded) ? 0 : 1);
        }
    } else if (type == "ZUIList_ShowChildren") {
        if (msg->getI("hideOthers", 0)) {
            for (ListItem* e : items) {
                if (e->parentId == -1) continue;
                if (e->rowPanel) e->rowPanel->putI("hidden", 1);
                e->flags &= ~static_cast<unsigned>(ListItem::kVisible);
            }
            checkScrollY();
        }
        showChildren(msg->getI("itemId", -1), 1, 0);
    } else if (type == "ZUIList_HideChildren") {
        const int id = msg->getI("itemId", -1);
        for (ListItem* e : items) {
            if (e->parentId < 0 || (id >= 0 && e->parentId != id)) continue;
            if (e->rowPanel) e->rowPanel->putI("hidden", 1);
            e->flags &= ~static_cast<unsigned>(ListItem::kVisible);
        }
        checkScrollY();
    }
    ZUIPanel::handleMsg(msg);
}
