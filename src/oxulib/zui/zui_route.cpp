// Message routing into the widget tree: addressed, group, sibling and parent
// deliveries, the modal and focus rules, key bindings, and the walk down the
// tree that turns raw mouse messages into widget-level ones.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "oxulib/debug/zassert.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/zui/zui.h"
#include "oxulib/zui/zui_internal.h"
#include "oxulib/zui/zui_route_claims.h"
#include "trace_log/trace_log.h"

namespace {

// Modal key binders, newest first.
std::list<ZUI*>& modalKeyBinders() {
    static std::list<ZUI*> binders;
    return binders;
}

bool used(ZHashTable* msg) { return msg->getD("__used__", 0.0) != 0.0; }

bool isWheel(ZHashTable* msg) {
    return msg->isS("type", "Key") && (msg->isS("which", "wheelforward") || msg->isS("which", "wheelbackward"));
}

// The window point a message carries. A wheel's "x" and "y" are scroll
// amounts, so its point is the mouse position.
bool messagePoint(ZHashTable* msg, float& px, float& py, float dflt, bool needBoth) {
    if (isWheel(msg)) {
        zuiMousePosition(px, py);
        return true;
    }
    const bool hasX = msg->has("x");
    const bool hasY = msg->has("y");
    if (needBoth && !(hasX && hasY)) return false;
    px = msg->getF("x", dflt);
    py = msg->getF("y", dflt);
    return true;
}

// The window origin as the router computes it: the widget's and every
// ancestor's position and translation, the ancestors' scroll.
void routerOrigin(ZUI* w, float& ox, float& oy) {
    ox = w->x + w->translateX;
    oy = w->y + w->translateY;
    for (ZUI* a = w->parent; a; a = a->parent) {
        ox += a->x + a->translateX + a->scrollX;
        oy += a->y + a->translateY + a->scrollY;
    }
}

std::vector<std::string>& claimedPrefixes() {
    static std::vector<std::string> prefixes;
    return prefixes;
}

bool claimedByHandler(const std::string& type) {
    for (const std::string& prefix : claimedPrefixes()) {
        if (type.starts_with(prefix)) return zMsgHasHandler(type.c_str());
    }
    return false;
}

// Where a widget without a name of its own stands: its nearest ancestor with
// one, and the child indexes down from it ("2.0.1"). False for a named widget.
bool placeInTree(const ZUI* w, std::string& anchor, std::string& path) {
    std::vector<int> steps;
    const ZUI* at = w;
    for (; at && at->parent && zuiNameIsGenerated(at->name); at = at->parent) {
        int i = 0;
        for (const ZUI* c = at->parent->headChild; c && c != at; c = c->next) ++i;
        steps.push_back(i);
    }
    if (steps.empty() || !at || zuiNameIsGenerated(at->name)) return false;
    anchor = at->name;
    path.clear();
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) path += (path.empty() ? "" : ".") + std::to_string(*it);
    return true;
}

// The widget of the class that stands now where a held widget stood, which a
// rebuild replaced; null when the place is gone or holds another kind.
ZUI* standIn(ZHashTable* msg) {
    ZUI* at = ZUI::zuiFindByName(msg->getS("pressedAnchor", ""));
    const std::string path = msg->getS("pressedPath", "");
    if (!at || path.empty()) return nullptr;
    for (std::size_t from = 0; at && from <= path.size();) {
        const std::size_t dot = std::min(path.find('.', from), path.size());
        int i = std::atoi(path.substr(from, dot - from).c_str());
        ZUI* c = at->headChild;
        while (c && i-- > 0) c = c->next;
        at = c;
        from = dot + 1;
    }
    return at && msg->isS("pressedClass", at->ZHashTable::getS("class", "")) ? at : nullptr;
}

}  // namespace

void zuiRouteClaimPrefix(const char* prefix) {
    if (prefix && *prefix) claimedPrefixes().emplace_back(prefix);
}

void ZUI::zuiBindKey(const char* key, const char* msgText) {
    globalKeyBindings.putS(key ? key : "", msgText ? msgText : "");
}

void handleZUIBindKey(ZHashTable* msg) {
    const std::string key = msg->getS("key", "");
    const std::string text = msg->getS("sendMsg", "");
    ZUI::zuiBindKey(key.c_str(), text.c_str());
}

void ZUI::modalKeysBind(ZUI* widget) {
    if (widget) modalKeyBinders().push_front(widget);
}

void ZUI::modalKeysUnbind(ZUI* widget) {
    auto& list = modalKeyBinders();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (*it == widget) {
            list.erase(it);
            return;
        }
    }
}

void ZUI::modalKeysUnbindAll(ZUI* widget) { modalKeyBinders().remove(widget); }

void ZUI::modalKeysClear() {
    modalKeyBinders().clear();
    ::zMsgQueue("type=ZUIModalKeysClear");
}

int ZUI::modalKeysCount() { return static_cast<int>(modalKeyBinders().size()); }

int ZUI::requestExclusiveMouse(int, int on) {
    if (on) {
        std::string motion = zuiFormat("type=ZUIExclusiveMouseDrag toZUI='%s'", name ? name : "");
        // A widget without a name of its own loses it when a rebuild replaces
        // it during the hold: its place lets the router find the new one.
        std::string anchor, path;
        if (placeInTree(this, anchor, path)) {
            motion += zuiFormat(" pressedAnchor='%s' pressedPath=%s pressedClass=%s", anchor.c_str(), path.c_str(),
                                ZHashTable::getS("class", ""));
        }
        const int answer = zuiHooks.requestExclusiveDrag ? zuiHooks.requestExclusiveDrag(motion.c_str()) : 0;
        ZHashTable::putI("mouseExclusiveDrag", answer);
    } else if (getI("mouseExclusiveDrag", 0)) {
        if (zuiHooks.cancelExclusiveDrag) zuiHooks.cancelExclusiveDrag();
    }
    return 1;
}

void ZUI::getMouseLocalXY(float& lx, float& ly) {
    zuiMousePosition(lx, ly);
    lx -= x + translateX;
    ly -= y + translateY;
    for (ZUI* a = parent; a; a = a->parent) {
        lx -= a->x + a->translateX + a->scrollX;
        ly -= a->y + a->translateY + a->scrollY;
    }
}

void ZUI::zuiDispatchTree(ZHashTable* msg) {
    if (!msg || used(msg)) return;
    const std::string type = msg->getS("type", "");
    if (type == "ZUILayout") ++zuiLayoutRequest;

    const std::string to = msg->getS("toZUI", "");
    if (!to.empty()) {
        ZUI* target = zuiFindByName(to.c_str());
        // The rest of a hold goes to the widget a rebuild put in place of the
        // one pressed (the field that click left committed and its panel was
        // built anew): a named one has its name again, one without stands in
        // its place.
        if (!target && type == "ZUIExclusiveMouseDrag") target = standIn(msg);
        if (!target) return;
        msg->putS("__sendDirect__", "1");
        target->dispatch(msg);
        return;
    }
    const std::string group = msg->getS("toZUIGroup", "");
    if (!group.empty()) {
        msg->putS("__sendDirect__", "1");
        const std::string except = msg->getS("exceptToZUI", "");
        // Collected first: a member's handler may create or kill widgets.
        std::vector<ZUI*> members = zuiGroupMembers(group);
        if (!except.empty()) {
            std::erase_if(members, [&](ZUI* w) { return w->name && except == w->name; });
        }
        for (ZUI* w : members) w->dispatch(msg);
        return;
    }
    // From the sender's parent on, each widget `step` leads to, until one
    // uses the message; false when the sender is not found. The next widget
    // is taken before dispatching: a handler may kill the current one.
    const auto sendAlong = [&](ZUI* ZUI::*step) {
        ZUI* from = zuiFindByName(msg->getS("fromZUI", ""));
        if (!from) return false;
        msg->putS("__sendDirect__", "1");
        for (ZUI* w = from->parent; w && !used(msg);) {
            ZUI* following = w->*step;
            w->dispatch(msg);
            w = following;
        }
        return true;
    };
    if (msg->getI("toZUISiblings", 0) && sendAlong(&ZUI::next)) return;
    if (msg->getI("toZUIParents", 0) && sendAlong(&ZUI::parent)) return;
    if (type == "ZUISet") {
        // A key binding or an options file can send one unaddressed: data,
        // not a programming error.
        traceNoFormat("ZUI: unaddressed ZUISet dropped");
        return;
    }
    if (modalStackTop > 0) {
        ZUI* m = modalStack[modalStackTop - 1];
        ZUI* f = focusStackTop > 0 ? focusStack[0] : nullptr;
        if (f && (f == m || f->isMyAncestor(m))) {
            f->dispatch(msg);
            if (used(msg)) return;
            msg->putS("__focusedDispatched__", "1");
        }
        m->dispatch(msg);
        if (used(msg)) return;
    }
    if (type == "ZUIOrderAbove") {
        ZUI* toMove = zuiFindByName(msg->getS("toMove", ""));
        ZUI* reference = msg->has("reference") ? zuiFindByName(msg->getS("reference", "")) : nullptr;
        if (!toMove || (reference && reference->parent != toMove->parent)) return;
        orderAbove(toMove, reference);
        return;
    }
    if (type == "ZUIOrderBelow") {
        ZUI* toMove = zuiFindByName(msg->getS("toMove", ""));
        ZUI* reference = zuiFindByName(msg->getS("reference", ""));
        if (toMove && reference && toMove->parent == reference->parent) orderBelow(toMove, reference);
        return;
    }
    if (modalStackTop > 0 && type != "ZUIShow") return;
    if (focusStackTop > 0 && focusStack[0]) {
        focusStack[0]->dispatch(msg);
        if (used(msg)) return;
        msg->putS("__focusedDispatched__", "1");
    }
    if (type == "ZUIExecuteFile") {
        const std::string file = msg->getS("file", "");
        if (!file.empty()) zuiExecuteFile(file.c_str(), nullptr);
        return;
    }
    if (type == "Key") {
        auto& binders = modalKeyBinders();
        if (!binders.empty()) {
            // Copied: a binder's handler may bind or unbind.
            const std::list<ZUI*> snapshot = binders;
            for (ZUI* b : snapshot) {
                b->handleMsg(msg);
                if (used(msg)) break;
            }
            return;
        }
        const std::string which = msg->getS("which", "");
        if (const char* text = globalKeyBindings.getS(which.c_str())) {
            const std::string copy = text;
            ::zMsgQueue("%s", copy.c_str());
            msg->putS("__used__", "1");
            return;
        }
    }
    // A message without a type (the bare piece before the leading ';' of a
    // notify text, one per "hidden" write) has no receiver: widgets and the
    // plug-in hook act by type only. Walking the whole tree for each made
    // the first layout of a long list quadratic.
    if (type.empty()) return;
    // The layout request is counted above; no widget acts on it.
    if (type == "ZUILayout") return;
    // A plug-in's own message goes to its handler: no widget acts on it, and
    // walking every visible widget for each made an import cost more the more
    // the project held.
    if (claimedByHandler(type)) return;
    if (ZUI* root = zuiFindByName("root")) root->dispatch(msg);
}

void ZUI::dispatch(ZHashTable* msg) {
    if (used(msg)) return;
    if (focusStackTop > 0 && focusStack[0] == this && msg->getI("__focusedDispatched__", 0)) return;
    if (hidden && !msg->getI("__sendDirect__", 0)) return;
    if (getI("clipMessagesToBounds", 0)) {
        float px = -1.f;
        float py = -1.f;
        messagePoint(msg, px, py, -1.f, false);
        if (px >= 0.f) {
            float ox = 0.f;
            float oy = 0.f;
            routerOrigin(this, ox, oy);
            if (!(ox <= px && px < ox + w && oy <= py && py < oy + h)) return;
        }
    }
    if (!msg->has("__sendDirect__")) {
        ZUI* c = headChild;
        while (c && c->next) c = c->next;
        while (c) {
            ZUI* before = c->prev;
            c->dispatch(msg);
            if (used(msg)) return;
            c = before;
        }
    }
    if (used(msg)) return;
    float px = 0.f;
    float py = 0.f;
    bool inside = false;
    bool positioned = messagePoint(msg, px, py, 0.f, true);
    if (positioned) {
        float ox = 0.f;
        float oy = 0.f;
        routerOrigin(this, ox, oy);
        const float lx = px - ox;
        const float ly = py - oy;
        inside = lx >= 0.f && lx < w && ly >= 0.f && ly < h;
        msg->putF("localX", lx);
        msg->putF("localY", ly);
        msg->putI("on", inside ? 1 : 0);
    }
    const std::string type = msg->getS("type", "");
    if (type == "MouseClick") {
        ZHashTable copy(64);
        copy.copyFrom(*msg);
        if (inside) {
            ZHashTable::putI("mouseWasInside", 1);
            copy.putS("type", "ZUIMouseClickOn");
        } else {
            copy.putS("type", "ZUIMouseClickOutside");
        }
        copy.putS("__serial__", "-1");
        handleMsg(&copy);
        if (!ZHashTable::getI("dead", 0) && copy.getD("__used__", 0.0) != 0.0) msg->putS("__used__", "1");
    } else if (type == "ZUIMouseMove" || type == "ZUIExclusiveMouseDrag") {
        ZHashTable copy(64);
        copy.copyFrom(*msg);
        if (msg->getI("releaseDrag", 0)) {
            copy.putS("type", "ZUIMouseReleaseDrag");
            const std::string dbl = msg->getS("doubleClick", "");
            const std::string alt = msg->getS("alt", "");
            if (msg->has("doubleClick")) copy.putS("doubleClick", dbl.c_str());
            if (msg->has("alt")) copy.putS("alt", alt.c_str());
        }
        copy.putS("__serial__", "-1");
        handleMsg(&copy);
        if (ZHashTable::getI("dead", 0)) return;
        if (copy.getD("__used__", 0.0) != 0.0) msg->putS("__used__", "1");
        const int dragging = type == "ZUIExclusiveMouseDrag" ? 1 : 0;
        const int was = getI("mouseWasInside", 0);
        // The pointer crossed the edge: remember the side, then tell the widget.
        const auto crossed = [&](int nowInside, const char* note) {
            ZHashTable::putI("mouseWasInside", nowInside);
            ZHashTable crossing(64);
            crossing.putS("type", note);
            crossing.putI("dragging", dragging);
            crossing.putS("__serial__", "-1");
            handleMsg(&crossing);
        };
        if (inside && !was) crossed(1, "ZUIMouseEnter");
        else if (!inside && was) crossed(0, "ZUIMouseLeave");
    } else {
        handleMsg(msg);
    }
}
