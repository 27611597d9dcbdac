// The class registry and factory, names, the tree links, finding widgets,
// deferred death and cloning. Also the toolkit's shared static state and the
// core's registrations, kept in the source that every user of the factory
// links, so that static linking never drops them.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "oxulib/debug/zassert.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/zui/zui.h"
#include "oxulib/zui/zui_internal.h"
#include "oxulib/zui/zui_name_lookups.h"
#include "trace_log/trace_log.h"

// Creates widgets by class name, keeps the live ones findable under unique names and links them
// into a tree of sibling lists. Registrars fill the class tables first; the factory then looks up
// a creator, names the new widget and queues it for styling, and attachTo hangs it under a parent.
// Changes to the tree only raise zuiLayoutRequest, and the layout itself runs later in zuiUpdate.
// Death has two steps: die unlinks a widget and puts it on the deadHead list, and
// zuiGarbageCollect frees it, so pointers held during the current frame stay valid until then.
float ZUI_SCALING = 1.0f;
int useDirtyRects = 0;
int drawDirtyRects = 0;
ZUIHooks zuiHooks;

ZHashTable* ZUI::factoryTablePtrs = nullptr;
ZHashTable* ZUI::factoryTableSize = nullptr;
ZHashTable* ZUI::factoryTableSuperclass = nullptr;
// Maps a registered name to its widget. registerAs and die give up a name by storing null under
// it, so a null result means the name is free.
ZHashTable ZUI::zuiByNameHash(64);
ZHashTable ZUI::zuiWantUpdates(64);
ZHashTable ZUI::globalKeyBindings(64);
// Head of the list of widgets waiting to be freed, chained through their `next` members, which is
// why a widget must leave its siblings before it joins.
ZUI* ZUI::deadHead = nullptr;
// While nonzero, zuiReportError also collects its lines in zuiErrorMsg, and the factory answers an
// unknown class with a plain ZUI instead of asserting.
int ZUI::zuiErrorTrapping = 0;
char* ZUI::zuiErrorMsg = nullptr;
int ZUI::nameCounter = 0;
ZUI* ZUI::dragZuiSource = nullptr;
ZUI* ZUI::dragZuiTarget = nullptr;

// The core's own class and handlers.
ZUI_REGISTER_CLASS(ZUI, "NONE");
ZMsgRegister zuiRegisterDumpAtMouse("ZUIDumpAtMouse", handleZUIDumpAtMouse);
ZMsgRegister zuiRegisterBindKey("ZUIBindKey", handleZUIBindKey);

// Every toolkit source's registration objects, named from this source (which
// any user of the toolkit links: it holds the factory and ZUI's vtable), so
// that a static link keeps them; a class named only in a script would
// otherwise be missing. A new widget source adds its ZUI_REGISTER_CLASS
// object (and its ZMsgRegister objects) here.
[[maybe_unused]] __attribute__((used)) static const void* const zuiLinkedRegistrations[] = {
    &zuiRegistration_ZUI,
    &zuiRegisterDumpAtMouse,
    &zuiRegisterBindKey,
};

// Formats twice: the first pass only measures, the second writes. A va_list is used up by one
// pass, hence the copy. The buffer has one extra byte for the terminator, which the final resize
// cuts off: "%d" with 42 measures 2, allocates 3 and returns length 2. A formatting error or an
// empty result gives an empty string.
std::string zuiFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out(n > 0 ? static_cast<std::size_t>(n) + 1 : 1, '\0');
    if (n > 0) std::vsnprintf(out.data(), out.size(), format, args);
    va_end(args);
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

// Without a mousePosition hook the position reads as 0, 0.
void zuiMousePosition(float& mx, float& my) {
    int ix = 0;
    int iy = 0;
    if (zuiHooks.mousePosition) zuiHooks.mousePosition(ix, iy);
    mx = static_cast<float>(ix);
    my = static_cast<float>(iy);
}

void zuiReportError(const char* line) {
    std::string text = line ? line : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    traceNoFormat(text.c_str());
    if (!ZUI::zuiErrorTrapping) return;
    const std::size_t old = ZUI::zuiErrorMsg ? std::strlen(ZUI::zuiErrorMsg) : 0;
    // The two extra bytes hold the newline and the terminator: "ab\n" plus "cd" needs 3 + 2 + 2 =
    // 7. The result goes into a separate pointer because a failed realloc leaves the old block
    // valid, so the text gathered so far survives.
    char* grown = static_cast<char*>(std::realloc(ZUI::zuiErrorMsg, old + text.size() + 2));
    if (!grown) return;
    std::memcpy(grown + old, text.c_str(), text.size());
    grown[old + text.size()] = '\n';
    grown[old + text.size() + 1] = 0;
    ZUI::zuiErrorMsg = grown;
}

ZUIClassRegistrar::ZUIClassRegistrar(ZUI::Creator create, int objectSize, const char* className,
                                     const char* superName) {
    ZUI::factoryRegisterClass(create, objectSize, className, superName);
}

ZUI::ZUI() : ZUIHash(64) {}

ZUI::~ZUI() {
    zuiGroupIndexLeave(this);
    zuiLayoutForget(this);
    std::free(name);
    std::free(registeredName_);
}

void ZUI::factoryRegisterClass(Creator create, int objectSize, const char* className, const char* superName) {
    // The tables are made on first use because registrars can run during static initialisation,
    // whose order across source files is not fixed. A plain static table might not be constructed
    // yet when the first class arrives.
    if (!factoryTablePtrs) {
        factoryTablePtrs = new ZHashTable(64);
        factoryTableSize = new ZHashTable(64);
        factoryTableSuperclass = new ZHashTable(64);
    }
    factoryTablePtrs->putP(className, reinterpret_cast<void*>(create), 0, 1);
    factoryTableSize->putI(className, objectSize);
    // "NONE" ends the superclass chain; classIsA stops there.
    factoryTableSuperclass->putS(className, superName ? superName : "NONE");
}

// A class counts as registered only with both a creator and a nonzero object size, the same test
// the factory makes.
int ZUI::classRegistered(const char* className) {
    return className && factoryTablePtrs && factoryTablePtrs->getp(className) && factoryTableSize->getI(className, 0);
}

ZUI* ZUI::factory(const char* newName, const char* className) {
    if (!factoryTablePtrs) zAssertFail("factoryTablePtrs", __FILE__, __LINE__, __func__);
    const char* cls = className ? className : "";
    // The creator looked up once: every widget of a large table passes here.
    auto create = reinterpret_cast<Creator>(factoryTablePtrs->getp(cls));
    if (!create || !factoryTableSize->getI(cls, 0)) {
        if (!zuiErrorTrapping) {
            trace("ZUI Error: Factory failed to find type=%s\n", cls);
            zAssertFail("factoryTablePtrs->getp(className) && ZUI widget not found.", __FILE__, __LINE__, __func__);
        }
        // With trapping on, the error is recorded and a base ZUI stands in, so the caller still
        // gets a widget to work with. `cls` changes too, so the widget's "class" entry names what
        // was really built.
        zuiReportError(zuiFormat("ZUI Error: Factory failed to find type=%s", cls).c_str());
        cls = "ZUI";
        create = reinterpret_cast<Creator>(factoryTablePtrs->getp(cls));
    }
    ZUI* widget = create();
    // The ZHashTable:: prefix calls the table's own putS directly, past any version in a derived
    // class. cloneMe reads this entry back to choose the class of a copy.
    widget->ZHashTable::putS("class", cls);
    widget->registerAs(newName);
    widget->factoryInit();
    zuiStyleLater(widget);
    // What appending the notice to an empty one gives; most classes set none
    // of their own, and every widget passes here.
    static constexpr char kHiddenNotice[] = ";type=ZUIDirty toZUI=$this; type=ZUINotifyHiddenChanged toZUI=$this";
    // factoryInit has run by now and may have set a notice of its own, which must be kept, so the
    // standard one is appended to it. The + 1 drops the leading semicolon, which the append
    // supplies itself.
    if (widget->ZHashTable::has("notify-hidden")) widget->appendNotifyMsg("hidden", kHiddenNotice + 1);
    else widget->ZHashTable::putS("notify-hidden", kHiddenNotice);
    return widget;
}

// Follows superclass names upwards, counting a class as its own base. The name is compared before
// the table is consulted, so two equal names match even if unregistered. For "ZUI" against another
// name, the walk goes from "ZUI" to "NONE" and returns 0. The step limit ends the walk should the
// registrations form a loop.
int ZUI::classIsA(const char* className, const char* baseName) {
    if (!className || !baseName) return 0;
    std::string cls = className;
    for (int step = 0; step <= 32; ++step) {
        if (cls == baseName) return 1;
        if (cls == "NONE" || !factoryTableSuperclass) return 0;
        const char* super = factoryTableSuperclass->getS(cls.c_str());
        if (!super) return 0;
        cls = super;
    }
    return 0;
}

// A null name counts as generated.
bool zuiNameIsGenerated(const char* name) {
    return !name || std::strncmp(name, kGeneratedNamePrefix, std::strlen(kGeneratedNamePrefix)) == 0;
}

void ZUI::registerAs(const char* newName) {
    // Any holder makes the name taken, including this widget itself, so a widget must not be
    // registered again under the name it already has.
    if (newName && *newName && zuiByNameHash.getp(newName)) {
        zAssertFail("zuiByNameHash.getp(newName) == 0 && duplicate name exists", __FILE__, __LINE__, __func__);
    }
    // The old entry is cleared only while it still points here, so that a name since given to
    // another widget is not taken from it.
    if (registeredName_ && zuiByNameHash.getp(registeredName_) == this) {
        zuiByNameHash.putP(registeredName_, nullptr, 0, 1);
    }
    // Every unnamed widget passes here: no printf for the generated name.
    std::string chosen = newName && *newName ? newName : kGeneratedNamePrefix + std::to_string(++nameCounter);
    if (zuiByNameHash.getp(chosen.c_str())) {
        zAssertFail("zuiByNameHash.getS(newName) == 0", __FILE__, __LINE__, __func__);
    }
    zuiByNameHash.putP(chosen.c_str(), this, 0, 1);
    zuiGroupIndexJoin(this);
    std::free(name);
    // `name` and registeredName_ are separate copies with separate frees. die goes by the
    // registered one, so a later change to `name` cannot leave a stale entry in the hash.
    name = strdup(chosen.c_str());
    std::free(registeredName_);
    registeredName_ = strdup(chosen.c_str());
}

namespace {
// Counts zuiFindByName calls with a non-null argument, found or not. Direct reads of
// zuiByNameHash, as in registerAs, are not counted.
unsigned long nameLookupCount = 0;
}  // namespace

unsigned long zuiNameLookups() { return nameLookupCount; }

// A plain name is a single hash lookup. With a slash, the part before it is a registered name and
// the rest is a localName sought among that widget's descendants: "panel/ok" finds "panel", then a
// descendant whose localName is "ok". Only the first slash splits, so "a/b/c" looks for the
// localName "b/c" under "a".
ZUI* ZUI::zuiFindByName(const char* wanted) {
    if (!wanted) return nullptr;
    ++nameLookupCount;
    const char* slash = std::strchr(wanted, '/');
    if (!slash) return static_cast<ZUI*>(zuiByNameHash.getp(wanted));
    const std::string first(wanted, static_cast<std::size_t>(slash - wanted));
    const char* rest = slash + 1;
    ZUI* top = static_cast<ZUI*>(zuiByNameHash.getp(first.c_str()));
    if (!top) return nullptr;
    // Direct children of `top` are all tested before anything deeper. Below them the last pushed
    // subtree goes first: if children A and B each hold an "ok", the one under B is returned.
    // `top` itself is not compared.
    std::vector<ZUI*> stack{top};
    while (!stack.empty()) {
        ZUI* w = stack.back();
        stack.pop_back();
        for (ZUI* c = w->headChild; c; c = c->next) {
            if (std::strcmp(c->getS("localName", ""), rest) == 0) return c;
            stack.push_back(c);
        }
    }
    return nullptr;
}

// Children are asked before the widget's own bounds are tested, so the deepest match wins, earlier
// siblings win over later ones, and a child reaching outside its parent can still be hit.
ZUI* ZUI::findByCoord(float wx, float wy) {
    for (ZUI* c = headChild; c; c = c->next) {
        if (ZUI* hit = c->findByCoord(wx, wy)) return hit;
    }
    // getLocalXY changes its arguments in place, so it works on copies.
    float lx = wx;
    float ly = wy;
    getLocalXY(lx, ly);
    return containsLocal(lx, ly) ? this : nullptr;
}

ZUI* ZUI::findByCoordWithAttribute(float wx, float wy, const char* key, const char* value, int includeHidden) {
    // A hidden widget rules out its whole subtree, not just itself, unless includeHidden is set.
    if (hidden && !includeHidden) return nullptr;
    for (ZUI* c = headChild; c; c = c->next) {
        if (ZUI* hit = c->findByCoordWithAttribute(wx, wy, key, value, includeHidden)) return hit;
    }
    float lx = wx;
    float ly = wy;
    getLocalXY(lx, ly);
    if (containsLocal(lx, ly) && value && std::strcmp(getS(key, "key"), value) == 0) return this;
    return nullptr;
}

// Walks up from the parent, so a widget is not its own ancestor.
int ZUI::isMyAncestor(ZUI* other) {
    for (ZUI* a = parent; a; a = a->parent) {
        if (a == other) return 1;
    }
    return 0;
}

int ZUI::childCount() {
    int n = 0;
    for (ZUI* c = headChild; c; c = c->next) ++n;
    return n;
}

int ZUI::isMyChild(const char* childName) {
    return headChild && name && childName && std::strcmp(name, childName) == 0;
}

// Appends the widget as the last child, leaving its former parent first. It is queued for styling
// again because the style pass also runs propertiesInherit, whose outcome can depend on the new
// parent.
void ZUI::attachTo(ZUI* newParent) {
    if (!newParent) zAssertFail("_parent", __FILE__, __LINE__, __func__);
    if (parent) detachFrom();
    parent = newParent;
    next = nullptr;
    if (!newParent->headChild) {
        prev = nullptr;
        newParent->headChild = this;
    } else {
        ZUI* last = newParent->tailChild;
        // tailChild is a shortcut that is checked before use: it must still belong to this parent
        // and have no successor. Otherwise the end is found by walking from headChild.
        if (!last || last->parent != newParent || last->next) {
            last = newParent->headChild;
            while (last->next) last = last->next;
        }
        last->next = this;
        prev = last;
    }
    newParent->tailChild = this;
    zuiStyleLater(this);
    ++zuiLayoutRequest;
}

namespace {
// Needs c->parent to be set, since removing the first or last child updates the parent's headChild
// or tailChild. It leaves c->parent alone, so the order functions can relink within the same
// parent.
void unlinkChild(ZUI* c) {
    if (c->prev) c->prev->next = c->next;
    else c->parent->headChild = c->next;
    if (c->next) c->next->prev = c->prev;
    else c->parent->tailChild = c->prev;
    c->next = c->prev = nullptr;
}
// Links c next to ref on the side `ahead` points to; `end` is the parent's
// child at that end, which c becomes when ref was there.
void linkBeside(ZUI* c, ZUI* ref, ZUI* ZUI::*ahead, ZUI* ZUI::*behind, ZUI* ZUI::*end) {
    // Traced for linkAfter(X, A) in the list A B: X.prev = A, X.next = B, B.prev = X, and last
    // A.next = X. A's own link must change last, because the lines before it still read B through
    // it. With no B, tailChild becomes X. X's parent is not set here, so it must already be the
    // parent of A.
    c->*behind = ref;
    c->*ahead = ref->*ahead;
    if (ref->*ahead) (ref->*ahead)->*behind = c;
    else ref->parent->*end = c;
    ref->*ahead = c;
}
void linkAfter(ZUI* c, ZUI* ref) { linkBeside(c, ref, &ZUI::next, &ZUI::prev, &ZUI::tailChild); }
void linkBefore(ZUI* c, ZUI* ref) { linkBeside(c, ref, &ZUI::prev, &ZUI::next, &ZUI::headChild); }
// Searches forwards from `a` only; equal widgets, or a `b` that is not a later sibling, give
// false.
bool comesBefore(ZUI* a, ZUI* b) {
    for (ZUI* s = a->next; s; s = s->next) {
        if (s == b) return true;
    }
    return false;
}
}  // namespace

ZUI* ZUI::detachFrom() {
    ZUI* former = parent;
    if (!former) return nullptr;
    // Unlinking comes before `parent` is cleared because unlinkChild reaches the parent through
    // it. The widget stays alive and registered, and can be attached again.
    unlinkChild(this);
    parent = nullptr;
    ++zuiLayoutRequest;
    return former;
}

// Moves the widget to just after the reference, but only if it now stands before it. In A B C,
// putting A above B gives B A C, while C above A changes nothing. A null reference means the last
// sibling, so A ends up last.
ZUI* ZUI::orderAbove(ZUI* widget, ZUI* reference) {
    if (!widget || !widget->parent) return widget ? widget->parent : nullptr;
    ZUI* p = widget->parent;
    if (!reference) {
        reference = p->headChild;
        while (reference->next) reference = reference->next;
    }
    if (reference == widget || reference->parent != p) return p;
    if (comesBefore(widget, reference)) {
        unlinkChild(widget);
        linkAfter(widget, reference);
        ++zuiLayoutRequest;
    }
    return p;
}

// The mirror of orderAbove: in A B C, putting C below A gives C A B. Here a null reference changes
// nothing.
ZUI* ZUI::orderBelow(ZUI* widget, ZUI* reference) {
    if (!widget) return nullptr;
    ZUI* p = widget->parent;
    if (!reference || !p || reference == widget || reference->parent != p) return p;
    if (comesBefore(reference, widget)) {
        unlinkChild(widget);
        linkBefore(widget, reference);
        ++zuiLayoutRequest;
    }
    return p;
}

// The message is queued before the fields change because it carries the old position. An unchanged
// position sends nothing, and a move does not request a layout.
void ZUI::move(float nx, float ny) {
    if (nx == x && ny == y) return;
    zMsgQueue("type=ZUIMoved oldX=%f oldY=%f newX=%f newY=%f toZUI='%s'", x, y, nx, ny, name ? name : "");
    x = nx;
    y = ny;
}

// Passing 0 for requestLayout changes the size without asking for another layout pass.
void ZUI::resize(float nw, float nh, int requestLayout) {
    if (nw == w && nh == h) return;
    zMsgQueue("type=ZUIResized oldW=%f oldH=%f newW=%f newH=%f toZUI='%s'", w, h, nw, nh, name ? name : "");
    w = nw;
    h = nh;
    if (requestLayout) ++zuiLayoutRequest;
}

void ZUI::moveNear(const char* otherName, const char* where, float dx, float dy) {
    ZUI* other = zuiFindByName(otherName);
    if (!other) return;
    float ax = 0.f;
    float ay = 0.f;
    other->getWindowXY(ax, ay);
    // Window y grows upwards. With the other widget at y 100 and 20 high, and this one 30 high,
    // 'T' gives 120 (resting on its top edge) and 'B' gives 70 (ending at its lower edge). Any
    // other value keeps 100.
    if (where && where[0] == 'T') ay += other->h;
    else if (where && where[0] == 'B') ay -= h;
    ax += dx;
    ay += dy;
    int vw = static_cast<int>(rootW);
    int vh = static_cast<int>(rootH);
    if (zuiHooks.viewportSize) zuiHooks.viewportSize(vw, vh);
    // The offsets are already added, so the clamp has the last word. It holds the origin point
    // within the viewport, not the widget's full extent.
    if (ax < 0.f) ax = 0.f;
    if (ay < 0.f) ay = 0.f;
    if (ax > static_cast<float>(vw)) ax = static_cast<float>(vw);
    if (ay > static_cast<float>(vh)) ay = static_cast<float>(vh);
    // Local coordinates of the parent's content: the point less the
    // ancestors' offsets, which is where this widget's own x and y live.
    float lx = ax;
    float ly = ay;
    getLocalXY(lx, ly);
    lx += x;
    ly += y;
    move(lx, ly);
}

void ZUI::die() {
    // A second death would put the widget on the dead list twice.
    if (ZHashTable::getI("dead", 0)) return;
    // An immortal widget is only detached: it keeps its name and its children, and survives even
    // when its parent dies.
    if (getI("immortal", 0)) {
        detachFrom();
        return;
    }
    for (ZUI* c = headChild; c;) {
        // The successor is read first because die reuses c->next for the dead list.
        ZUI* following = c->next;
        c->die();
        c = following;
    }
    zuiForgetWidget(this);
    // The registered name, not the member: a renamed widget must not stay
    // reachable after it is freed.
    if (registeredName_ && zuiByNameHash.getp(registeredName_) == this) {
        zuiByNameHash.putP(registeredName_, nullptr, 0, 1);
        zuiGroupIndexLeave(this);
    }
    ZHashTable::putI("dead", 1);
    // Detaching must come before `next` is overwritten, or the siblings would be cut off from each
    // other.
    if (parent) detachFrom();
    next = deadHead;
    prev = nullptr;
    deadHead = this;
}

void ZUI::killChildren() {
    for (ZUI* c = headChild; c;) {
        ZUI* following = c->next;
        c->die();
        c = following;
    }
}

void ZUI::zuiGarbageCollect() {
    ZUI* w = deadHead;
    // The list is taken over before anything is destroyed, so a widget that dies during destruct
    // starts a new list and is freed by the next call.
    deadHead = nullptr;
    while (w) {
        ZUI* following = w->next;
        w->destruct();
        delete w;
        w = following;
    }
}

void ZUI::init() {
    ZHashTable::init(64);
    zuiGroupIndexMarkStale(this);  // a clear is not a reported write
    factoryInit();
}

ZUI* ZUI::cloneMe(const char* newName) {
    const std::string cls = getS("class", "ZUI");
    ZUI* copy = factory(newName, cls.c_str());
    // The factory's default attributes are cleared first; otherwise those the source lacks would
    // remain in the copy. Members outside the table are copied by hand, and position and size are
    // not among them.
    copy->ZHashTable::clear(64);
    zuiGroupIndexMarkStale(copy);
    copy->ZHashTable::copyFrom(*this);
    copy->layoutManual = layoutManual;
    copy->layoutIgnore = layoutIgnore;
    copy->hidden = hidden;
    copy->container = container;
    return copy;
}

// Copies the subtree depth first. Only the top copy takes newName; descendants pass null and get
// generated names, since names must be unique. Appending in source order keeps the sibling order,
// and the result is returned without a parent.
ZUI* ZUI::clone(ZUI* source, const char* newName) {
    if (!source) return nullptr;
    ZUI* copy = source->cloneMe(newName);
    if (!copy) {
        if (source->headChild) zAssertFail("_parent", __FILE__, __LINE__, __func__);
        return nullptr;
    }
    for (ZUI* c = source->headChild; c; c = c->next) {
        ZUI* child = clone(c, nullptr);
        if (!child) zAssertFail("_parent", __FILE__, __LINE__, __func__);
        child->attachTo(copy);
    }
    return copy;
}
