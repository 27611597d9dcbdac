// The per-frame step, window reshape, the base widget messages, the modal
// stack and the focus slot, and the dirty-rectangle list.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "oxulib/debug/zassert.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/text/zregexp.h"
#include "oxulib/zui/zui.h"
#include "oxulib/zui/zui_dirty_marks.h"
#include "oxulib/zui/zui_internal.h"
#include "trace_log/trace_log.h"

// Drives the toolkit once per frame: zuiUpdate frees dead widgets, styles the queued ones, updates
// those that asked for it, and lays out from "root" if a layout was requested. Between frames,
// handleMsg turns messages into attribute writes, showing, hiding and death, which mostly just
// leave requests for the next step. Redraw requests gather in a small rectangle list that
// collapses into one all-covering entry when full. Since the stacks, queues and drag slots hold
// bare pointers, zuiForgetWidget must run for a dying widget before it is freed.
double ZUI::zuiTime = 0.0;
double ZUI::zuiLastTime = 0.0;
int ZUI::zuiFrameCounter = 0;
// Raised by whatever needs a new layout and tested only for being nonzero, so many requests in one
// frame cost a single pass.
int ZUI::zuiLayoutRequest = 0;
int ZUI::postLayoutRender = 0;
float ZUI::rootW = 0.f;
float ZUI::rootH = 0.f;
// Slots below modalStackTop are in use; modal and zuiForgetWidget set the ones they vacate to
// null.
ZUI* ZUI::modalStack[ZUI_STACK_SIZE] = {};
int ZUI::modalStackTop = 0;
ZUI* ZUI::focusStack[ZUI_STACK_SIZE] = {};
int ZUI::focusStackTop = 0;
ZUIDirtyRect ZUI::dirtyRects[ZUI_DIRTY_RECTS_MAX] = {};
int ZUI::dirtyRectCount = 0;

namespace {
// The widgets' own redraw requests (`dirty`, `dirtyAll`), counted for the
// frame loop; rectangles added directly (the plug-in's standing mark, drag
// images) are not requests.
unsigned dirtyMarkCount = 0;
// The table key is the pointer's own bytes, so this returns the address of the caller's pointer
// variable. Taking it by reference matters: the address of a by-value parameter would dangle on
// return.
ZUI* const* addressKey(ZUI* const& widget) { return &widget; }

// The widgets waiting for the style pass, in the order they were queued. A
// frame visits these, not every widget: a program holding thousands of
// widgets pays for the new ones only.
struct StyleQueue {
    // May still list widgets that have left `members`; membership decides whether an entry counts.
    std::vector<ZUI*> order;
    std::unordered_set<ZUI*> members;
};
StyleQueue& styleQueue() {
    // Built on first call, so widgets created during static initialisation already find it ready.
    static StyleQueue queue;
    return queue;
}
}  // namespace

void zuiStyleLater(ZUI* widget) {
    widget->stylePending = 1;
    StyleQueue& q = styleQueue();
    // insert reports whether the widget was new, so repeated requests before the next pass queue
    // it once.
    if (q.members.insert(widget).second) q.order.push_back(widget);
}

void ZUI::setUpdate(int update) {
    ZHashTable::putI("update", update);
    ZUI* self = this;
    // The shared table is what zuiUpdate reads. A value of 0 may stay in it and is skipped there.
    zuiWantUpdates.bputI(addressKey(self), sizeof(ZUI*), update);
}

void zuiForgetWidget(ZUI* widget) {
    // Every list the router or the update reads forgets the widget, wherever
    // it sits: a dead pointer left behind would be dispatched to later.
    int kept = 0;
    // Closes the gaps in place and keeps the order: forgetting A in A B A leaves B with a top of
    // 1, and the two slots above are cleared.
    for (int i = 0; i < ZUI::modalStackTop; ++i) {
        if (ZUI::modalStack[i] != widget) ZUI::modalStack[kept++] = ZUI::modalStack[i];
    }
    for (int i = kept; i < ZUI::modalStackTop; ++i) ZUI::modalStack[i] = nullptr;
    ZUI::modalStackTop = kept;
    if (ZUI::focusStackTop > 0 && ZUI::focusStack[0] == widget) {
        ZUI::focusStack[0] = nullptr;
        ZUI::focusStackTop = 0;
    }
    ZUI* self = widget;
    ZUI::zuiWantUpdates.bputB(addressKey(self), sizeof(ZUI*), nullptr, 0);
    styleQueue().members.erase(widget);
    zuiLayoutForget(widget);
    ZUI::modalKeysUnbindAll(widget);
    if (ZUI::dragZuiSource == widget) ZUI::dragZuiSource = nullptr;
    if (ZUI::dragZuiTarget == widget) ZUI::dragZuiTarget = nullptr;
}

void ZUI::zuiUpdate(double time) {
    ++zuiFrameCounter;
    zuiLastTime = zuiTime;
    zuiTime = time;
    // Freeing comes first, so the style, update and layout passes below work on what is left after
    // the dead are gone.
    zuiGarbageCollect();
    zuiGroupIndexSettle();

    // A widget that died since it was queued has left the members (and the
    // pending flag of one may have been cleared since: it is skipped).
    StyleQueue& styles = styleQueue();
    std::vector<ZUI*> queued;
    // Swapping empties the shared list, so widgets queued while styles are applied go into a fresh
    // one for the next frame instead of growing the vector being walked.
    queued.swap(styles.order);
    for (ZUI* widget : queued) {
        // An address can appear twice if a widget died and a new one was allocated in its place.
        // The first visit erases the membership and the second is skipped.
        if (!styles.members.erase(widget) || !widget->stylePending) continue;
        widget->styleUpdate();
        widget->propertiesInherit();
        widget->stylePending = 0;
    }

    // Walks the table's slots, so a slot without a key is normal. The pointer and the value are
    // stored as raw bytes, and memcpy reads them without assuming alignment. A slot without a
    // value leaves 0 and is skipped.
    for (int i = 0; i < zuiWantUpdates.size; ++i) {
        int keyLen = 0;
        char* key = zuiWantUpdates.getKey(i, &keyLen);
        if (!key || keyLen != static_cast<int>(sizeof(ZUI*))) continue;
        ZUI* widget = nullptr;
        std::memcpy(&widget, key, sizeof widget);
        int value = 0;
        if (char* v = zuiWantUpdates.getValb(i)) std::memcpy(&value, v, sizeof value);
        if (!widget || !value) continue;
        // die removes a widget from this table through zuiForgetWidget, so a dead one here means
        // that step was bypassed.
        if (widget->ZHashTable::getI("dead", 0)) zAssertFail("!widget->getI(\"dead\")", __FILE__, __LINE__, __func__);
        // Only the widget's own hidden flag is looked at; one under a hidden ancestor is still
        // updated.
        if (widget->hidden && !widget->getI("updateWhenHidden", 0)) continue;
        widget->update();
    }

    if (zuiLayoutRequest) {
        if (ZUI* root = zuiFindByName("root")) {
            root->w = rootW;
            root->h = rootH;
            root->layout(rootW, rootH);
        }
        // Cleared after the layout, so requests raised by the layout itself, for example through
        // resize, do not force another pass in the next frame.
        zuiLayoutRequest = 0;
        postLayoutRender = 1;
    }
}

void ZUI::zuiReshape(float newW, float newH) {
    ::zMsgQueue("type=ZUIReshape oldW=%f oldH=%f newW=%f newH=%f", static_cast<double>(rootW),
                static_cast<double>(rootH), static_cast<double>(newW), static_cast<double>(newH));
    // The queued message carries the old size, so the fields change only after it. The layout
    // waits for the next zuiUpdate.
    rootW = newW;
    rootH = newH;
    ++zuiLayoutRequest;
    dirtyAll();
}

// Tells the descendants, not the widget itself. A hidden child is passed over with its whole
// subtree, since nothing under it becomes visible or disappears. One message table serves all the
// receivers.
void ZUI::recurseVisibilityNotify(int visible) {
    ZHashTable show(64);
    ZHashTable hide(64);
    show.putS("type", "ZUINotifyShow");
    hide.putS("type", "ZUINotifyHide");
    struct Walk {
        static void run(ZUI* w, ZHashTable* msg, int visible) {
            for (ZUI* c = w->headChild; c;) {
                // Read before the handler runs, because the handler may unlink the child.
                ZUI* following = c->next;
                if (!c->hidden) {
                    c->handleMsg(msg);
                    run(c, msg, visible);
                }
                c = following;
            }
        }
    };
    Walk::run(this, visible ? &show : &hide, visible);
}

namespace {

// The whole text as one integer (decimal, 0x hexadecimal, leading-zero
// octal, optionally signed), taken as unsigned 32-bit.
bool wholeInteger(const char* text, double& out) {
    if (!*text) return false;
    errno = 0;
    char* end = nullptr;
    // Base 0 lets the prefix choose the base: "0x1F" is 31, "010" is 8 and "-1" becomes
    // 4294967295. "12px" and "1.5" fail because text is left over.
    const long long v = std::strtoll(text, &end, 0);
    if (end == text || *end || errno == ERANGE) return false;
    out = static_cast<double>(static_cast<unsigned int>(v));
    return true;
}

// Tried after wholeInteger, for fractions, exponents and integers too long for it: "1e3" gives
// 1000.
bool wholeNumber(const char* text, double& out) {
    if (!*text) return false;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end) return false;
    out = v;
    return true;
}

}  // namespace

// Chooses the action by the message's "type"; an unknown type does nothing. Hiding and showing
// require toZUI or toZUIGroup, so an unaddressed message cannot switch whatever widgets receive
// it.
void ZUI::handleMsg(ZHashTable* msg) {
    const std::string type = msg->getS("type", "");
    const bool addressed = msg->has("toZUI") || msg->has("toZUIGroup");
    if (type == "ZUINotifyHiddenChanged") {
        for (ZUI* a = parent; a; a = a->parent) {
            // Under a hidden ancestor the change makes no visible difference, so the descendants
            // are not told.
            if (a->hidden) return;
        }
        recurseVisibilityNotify(hidden ? 0 : 1);
    } else if (type == "ZUISet") {
        const std::string key = msg->getS("key", "");
        if (key.empty()) return;
        const std::string val = msg->getS("val", "");
        const bool toggle = msg->has("toggle");
        const bool delta = msg->has("delta");
        const bool scale = msg->has("scale");
        double parsed = 0.0;
        const bool number = wholeInteger(val.c_str(), parsed) || wholeNumber(val.c_str(), parsed);
        // Text that is no number is stored as a string, unless toggle, delta or scale asks for
        // arithmetic on the current value.
        if (!toggle && !delta && !scale && !number) {
            putS(key.c_str(), val.c_str());
            return;
        }
        const double current = getD(key.c_str(), 0.0);
        double result = parsed;
        // toggle goes before delta, and delta before scale. The cast drops the fraction, so a
        // current 0.5 counts as 0 and toggles to 1.
        if (toggle) result = static_cast<long long>(current) == 0 ? 1.0 : 0.0;
        else if (delta) result = current + msg->getD("delta", 0.0);
        else if (scale) result = current * msg->getD("scale", 0.0);
        // The limits apply to plain values too: a current 5 with delta 3 and max 6 gives 6. min
        // comes last, so it wins if the two conflict.
        if (msg->has("max")) result = std::min(result, msg->getD("max", 0.0));
        if (msg->has("min")) result = std::max(result, msg->getD("min", 0.0));
        putD(key.c_str(), result);
    } else if (type == "ZUISetI") {
        const std::string key = msg->getS("key", "");
        if (!key.empty()) putI(key.c_str(), msg->getI("val", 0));
    } else if (type == "ZUISetS") {
        const std::string key = msg->getS("key", "");
        if (!key.empty()) {
            const std::string val = msg->getS("val", "");
            putS(key.c_str(), val.c_str());
        }
    } else if (type == "ZUIHide") {
        if (!addressed) return;
        hidden = 1;
        // The factory's notify-hidden text names ZUIDirty and ZUINotifyHiddenChanged for this
        // widget, so this call must follow the change of `hidden`.
        checkNotifyMsg("hidden");
        ++zuiLayoutRequest;
    } else if (type == "ZUIShow") {
        if (!addressed) return;
        hidden = 0;
        checkNotifyMsg("hidden");
        if (msg->getI("modal", 0)) {
            // A modal show must name a single widget, as a group would push several onto the modal
            // stack.
            if (!msg->has("toZUI")) zAssertFail("msg->has(\"toZUI\") && modal show must be addressed", __FILE__,
                                                __LINE__, __func__);
            modal(1);
        }
        ++zuiLayoutRequest;
    } else if (type == "ZUIMoveNear") {
        const std::string who = msg->getS("who", "");
        const std::string where = msg->getS("where", "");
        moveNear(who.c_str(), where.c_str(), msg->getF("x", 0.f), msg->getF("y", 0.f));
    } else if (type == "ZUIDie") {
        die();
    } else if (type == "ZUIDirty") {
        dirty(0, 0, 0, 0);
    } else if (type == "ZUIDirtyAll") {
        dirtyAll();
    } else if (type == "ZUIStyleChanged") {
        std::string styleName;
        if (msg->has("which")) {
            styleName = msg->getS("which", "");
        } else {
            if (!msg->has("toZUI")) {
                zAssertFail("must provide either a stylename or a toZUI for ZUIStyleChanged!", __FILE__, __LINE__,
                            __func__);
            }
            if (!has("style")) return;
            styleName = getS("style", "");
        }
        ZUI* style = zuiFindByName(styleName.c_str());
        // With "which", the message may reach widgets of other styles; those that do not use the
        // named style leave here.
        if (!style || std::strcmp(getS("style", ""), styleName.c_str()) != 0) return;
        ZRegExp pattern("font|color|Color");
        for (int i = 0; i < style->size; ++i) {
            char* key = style->getKey(i);
            if (!key || !pattern.test(key)) continue;
            const std::string k = key;
            const std::string v = style->getS(k.c_str(), "");
            // Overwrites the widget's own value under the same key, so local font and color
            // settings give way to the style's.
            putS(k.c_str(), v.c_str());
        }
    }
}

void handleZUIDumpAtMouse(ZHashTable* msg) {
    ZUI* root = ZUI::zuiFindByName("root");
    if (!root) return;
    float mx = 0.f;
    float my = 0.f;
    zuiMousePosition(mx, my);
    ZUI* hit = root->findByCoord(mx, my);
    if (!hit) return;
    hit->putD("debugFlash", ZUI::zuiTime);
    char* dump = hit->dumpToString();
    if (ZUI* to = ZUI::zuiFindByName(msg->getS("sendTo", ""))) to->putS("text", dump);
    // The dump is an array owned by the caller, so it is freed here even when no "sendTo" widget
    // was found.
    delete[] dump;
}

// Pushes or pops this widget. Pops must mirror the pushes, as the widget on top has to be the one
// leaving. A push onto a full stack is traced and dropped.
void ZUI::modal(int push) {
    if (push) {
        if (modalStackTop >= ZUI_STACK_SIZE) {
            trace("ZUI: modal stack full, '%s' not pushed\n", name ? name : "");
            return;
        }
        modalStack[modalStackTop++] = this;
        return;
    }
    --modalStackTop;
    if (modalStackTop < 0) zAssertFail("ZUI::modalStackTop >= 0", __FILE__, __LINE__, __func__);
    if (modalStack[modalStackTop] != this) {
        zAssertFail("ZUI::modalStack[ZUI::modalStackTop] == this", __FILE__, __LINE__, __func__);
    }
    modalStack[modalStackTop] = nullptr;
}

// Taking focus replaces the holder without notifying it. Releasing returns 0 if this widget held
// the focus; otherwise the slot is untouched and the result is 1.
int ZUI::focus(int take) {
    if (take) {
        focusStack[0] = this;
        focusStackTop = 1;
        return 1;
    }
    if (focusStackTop > 0 && focusStack[0] == this) {
        focusStack[0] = nullptr;
        focusStackTop = 0;
        return 0;
    }
    return 1;
}

namespace {

struct DirtySpan {
    int begin;
    int end;
};

// One axis of a dirty mark: the widget's extent and margins, held inside the
// window (a start below 1 counts from 0).
DirtySpan dirtySpan(int position, int before, int after, float size, int limit) {
    int begin = position - before;
    if (begin < 1) begin = 0;
    if (begin > limit) begin = limit;
    // Position 10, margins 2 and 3, size 20 and limit 100 give 8 to 34; the extra unit covers a
    // fractional edge. The end is measured from the clamped start, so a widget at -5 without
    // margins gives 0 to 21: a cut-off start makes the span larger, not shorter.
    int end = begin + before + after + static_cast<int>(size + 1.f);
    if (end > limit) end = limit;
    if (end < begin) end = begin;
    return {begin, end};
}

}  // namespace

void ZUI::dirty(int left, int right, int top, int bottom) {
    ++dirtyMarkCount;
    float wx = 0.f;
    float wy = 0.f;
    getWindowXY(wx, wy);
    const DirtySpan x = dirtySpan(static_cast<int>(wx - 0.5f), left, right, w, static_cast<int>(rootW));
    // y grows upwards, so the bottom margin lies before the position and the top margin after it.
    const DirtySpan y = dirtySpan(static_cast<int>(wy - 0.5f), bottom, top, h, static_cast<int>(rootH));
    dirtyRectAdd(x.begin, y.begin, x.end - x.begin, y.end - y.begin);
}

void ZUI::dirtyRectAdd(int rx, int ry, int rw, int rh) {
    if (rw <= 0 || rh <= 0) return;
    bool marked[ZUI_DIRTY_RECTS_MAX] = {};
    for (int i = 0; i < dirtyRectCount; ++i) {
        const ZUIDirtyRect& d = dirtyRects[i];
        // A new rectangle inside an existing one adds nothing. Existing ones inside the new one
        // are marked and squeezed out below; partly overlapping ones are kept side by side.
        if (d.x <= rx && d.x + d.w >= rx + rw && d.y <= ry && d.y + d.h >= ry + rh) return;
        if (rx <= d.x && rx + rw >= d.x + d.w && ry <= d.y && ry + rh >= d.y + d.h) marked[i] = true;
    }
    int kept = 0;
    for (int i = 0; i < dirtyRectCount; ++i) {
        if (!marked[i]) dirtyRects[kept++] = dirtyRects[i];
    }
    dirtyRectCount = kept;
    // A full list is replaced by one rectangle covering everything, which redraws more but loses
    // no mark.
    if (dirtyRectCount >= ZUI_DIRTY_RECTS_MAX) {
        dirtyAll();
        return;
    }
    dirtyRects[dirtyRectCount++] = ZUIDirtyRect{rx, ry, rw, rh};
}

void ZUI::dirtyAll() {
    ++dirtyMarkCount;
    // The extent is a fixed large square, so while it is listed dirtyRectAdd absorbs any rectangle
    // within it and the list stays at one entry.
    dirtyRects[0] = ZUIDirtyRect{0, 0, 100000, 100000};
    dirtyRectCount = 1;
}

// Nothing here resets the count, so a difference between two readings shows that a redraw was
// requested in between.
unsigned zuiDirtyMarks() { return dirtyMarkCount; }
