// The list and tree widget: one row of ordinary widgets per entry, with
// selection, expansion, check boxes and a caller-defined click message.

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_set>

#include "oxulib/debug/zassert.h"
#include "oxulib/runtime/ztime.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/widgets/zui_widgets_internal.h"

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

}  // namespace

ListItem* ListItem::getParent() {
    if (!list || parentId < 0) return nullptr;
    return list->getListItemFromId(parentId);
}

std::string getPanelColor(ZUIList* list, ListItem* item) {
    const char* key = "itemPanelColor";
    if (ListItem* parent = item->getParent(); parent && list->getI("itemPanelColorChildren", 0)) {
        key = parent->parentId < 0 || !parent->getParent() ? "itemPanelColorChild1" : "itemPanelColorChild2";
    }
    return list->getS(key, "");
}

void showParentExpander(ZUIList* list, ListItem* item, int show) {
    if (!list->getI("treeView", 0)) return;
    ListItem* parent = item->getParent();
    if (!parent || !parent->rowPanel) return;
    ZUI* left = parent->rowPanel->headChild;
    if (left && left->headChild) left->headChild->putI("hidden", show ? 0 : 1);
}

ZUI* getCheckBox(ZUI* list, ListItem* item) {
    if (!item || !item->rowPanel || !list->getI("itemPanelCheckbox", 0)) return nullptr;
    return lastChild(item->rowPanel->headChild);
}

ZUIList::~ZUIList() { deleteItems(); }

void ZUIList::deleteItems() {
    for (ListItem* item : items) {
        liveItems().erase(item);
        delete item;
    }
    items.clear();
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
    container = 1;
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

    const std::string listName = name ? name : "";
    const std::string rowMsg = fmt::format("type=ZUIList_ItemClicked itemId={} toZUI={}", li->itemId, listName);
    ZUI* row = factory(nullptr, "ZUIPanel");
    row->putS("pack_side", "l");
    row->putS("layout_cellFill", "wh");
    row->putI("pack_fillOpposite", 1);
    row->putS("panelColor", getPanelColor(this, li).c_str());
    row->putS("sendMsg", rowMsg.c_str());
    row->putF("layout_indentL", static_cast<float>(getI("childIndent", 10) * depth));
    li->rowPanel = row;

    ZUI* content = row;
    if (hasLeftColumn()) {
        // A size query leaves out the left column's top indent, so the row
        // adds it: otherwise the expander and check box stacked in the
        // column run 5 pixels past the row's bottom.
        row->putS("layout_forceH", "h 5 s +");
        ZUI* left = factory(nullptr, "ZUIPanel");
        left->putS("pack_side", "t");
        left->putS("layout_cellFill", "h");
        left->putS("panelColor", "0");
        left->putS("layout_forceW", "19");
        left->putF("layout_indentT", 5.f);
        left->putF("layout_padX", 5.f);
        left->attachTo(row);
        ZUI* expander = factory(nullptr, "ZUIText");
        expander->putI("layout_forceH", 10);
        expander->putI("expanded", 0);
        expander->putS("text", "+");
        expander->putS("sendMsg",
                       fmt::format("type=ZUIList_ExpanderClicked toZUI={} itemId={}", listName, li->itemId).c_str());
        expander->putI("hidden", 1);
        expander->attachTo(left);
        if (getI("itemPanelCheckbox", 0)) {
            // A check box without a label asks for no size: drawn at none it
            // spills over the expander and the text. This one gets a box
            // that fits the column (side h - 2 - zuiCheckExtraH = 13); the
            // space above it takes the expander's glyph.
            ZUI* box = factory(nullptr, "ZUICheck");
            box->putS("layout_forceW", "R13 s");
            box->putS("layout_forceH", "R13 s 7 +");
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
    if (itemZuiCreate) {
        itemZuiCreate(this, li, content);
    } else if (const char* cls = getS("itemZuiType", nullptr); cls && *cls) {
        factory(nullptr, cls)->attachTo(content);
    } else if (!itemRender) {
        ZUI* text = factory(nullptr, "ZUIText");
        text->putS("text", userPtr ? static_cast<const char*>(userPtr) : "");
        text->attachTo(content);
    }
    if (parentId != -1) showParentExpander(this, li, 1);
    if (parentId == -1) {
        ZUI* line = factory(nullptr, "ZUILine");
        line->putI("lineEmbossed", 1);
        line->attachTo(this);
    }
    row->attachTo(this);
    return li;
}

void ZUIList::reset() {
    killChildren();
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
        if (hasLeftColumn() && e->rowPanel && e->rowPanel->headChild && e->rowPanel->headChild->headChild) {
            e->rowPanel->headChild->headChild->putS("text", expand ? "-" : "+");
        }
        showChildren(e->itemId, expand, itemId != -1 ? 1 : 0);
    }
    dirty();
    layoutRequest();
}

void ZUIList::checkScrollY() {
    const int minItems = getI("scrollYMinItems", 0);
    if (minItems == 0) return;
    const auto shown = std::count_if(items.begin(), items.end(),
                                     [](const ListItem* e) { return e->rowPanel && !e->rowPanel->hidden; });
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
    if (!item || !item->rowPanel || !hasLeftColumn() || !getI("itemPanelCheckbox", 0)) return;
    if (ZUI* left = item->rowPanel->headChild) left->putI("panelColor", color);
}

void ZUIList::setCheckboxMessages(ListItem* item, const char* selectMsg, const char* unselectMsg, int state) {
    ZUI* cb = getCheckBox(this, item);
    if (!cb) return;
    cb->putS("sendMsgOnSelect", fmt::format("{} listItem={}", selectMsg ? selectMsg : "", addressOf(item)).c_str());
    cb->putS("sendMsgOnUnselect",
             fmt::format("{} listItem={}", unselectMsg ? unselectMsg : "", addressOf(item)).c_str());
    cb->putI("selected", state);
}

void ZUIList::setCheckboxState(ListItem* item, int state, int* binding, int quiet) {
    ZUI* cb = getCheckBox(this, item);
    if (!cb) return;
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

void ZUIList::setCheckboxState(ListItem* item, long long* binding, int quiet) {
    ZUI* cb = getCheckBox(this, item);
    if (!cb || !binding) return;
    setCheckboxState(item, static_cast<int>(*binding & 0xffffffffLL), nullptr, quiet);
    cb->putP("selectedPtr", nullptr);
    cb->putP("selectedPtr64", binding);
}

void ZUIList::setCheckboxShow(ListItem* item, int show) {
    ZUI* cb = getCheckBox(this, item);
    if (!cb) return;
    cb->putI("hidden", show ? 0 : 1);
    cb->dirty();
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

void ZUIList::render() {
    renderBase(0.f, 0.f, w, h);
    if (!itemRender) return;
    for (ListItem* e : items) {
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
