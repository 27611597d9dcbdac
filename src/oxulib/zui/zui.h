#pragma once
// ZUI: the widget toolkit's core. Every widget is a property table (its
// ZHashTable base) with a few bound members that layout and drawing read
// directly, linked into a tree, created by class name, laid out by pack,
// border and table managers, steered by messages and built from .zui
// scripts. Nothing here needs a window: what the core wants from the
// graphics and input layer goes through `zuiHooks`.
// Main thread only.

#include <cstdarg>

#include "oxulib/table/zhashtable.h"

struct ZStr;
class ZUI;

inline constexpr int ZUI_STACK_SIZE = 16;
inline constexpr int ZUI_DIRTY_RECTS_MAX = 64;

extern float ZUI_SCALING;
extern int useDirtyRects;
extern int drawDirtyRects;

// What the graphics and input layer lends the core. Null entries fall back:
// mouse at (0, 0), no exclusive drag, fonts traced and skipped, the viewport
// as large as the tree (rootW x rootH), colours only remembered.
struct ZUIHooks {
    void (*mousePosition)(int& x, int& y) = nullptr;
    // Starts an exclusive drag whose motion message is the text; its answer.
    int (*requestExclusiveDrag)(const char* motionMsg) = nullptr;
    void (*cancelExclusiveDrag)() = nullptr;
    void (*fontLoad)(const char* name, const char* file, float size, int firstChar, int lastChar) = nullptr;
    void (*viewportSize)(int& w, int& h) = nullptr;
    // The current drawing colour (0xRRGGBBAA) and whether it blends.
    void (*setColor)(unsigned int rgba, int blend) = nullptr;
    // The drawing walk of one widget and its subtree (index: dirty rectangle,
    // -1 for all); without it nothing is drawn.
    void (*recurseRender)(ZUI* widget, int index) = nullptr;
    // A new texture holding the widget's pixels (-1 without one), and freeing it.
    int (*snapshotTexture)(ZUI* widget) = nullptr;
    void (*deleteTexture)(int texture) = nullptr;
    // The clock of the drag return animation, zTimeNow without one.
    double (*timeNow)() = nullptr;
};
extern ZUIHooks zuiHooks;

// The rectangle a layout manager hands to one child.
struct LayoutCell {
    float x = 0.f;
    float y = 0.f;
    float availW = 0.f;
    float availH = 0.f;
    float w = 0.f;
    float h = 0.f;
};

struct ZUIDirtyRect {
    int x, y, w, h;
};

class ZUIHash : public ZHashTable {
public:
    // A widget's usual properties fit one block (under the allocator's
    // large-request size, which would sort every freed small block first).
    explicit ZUIHash(int initialSize = 64) : ZHashTable(initialSize) { poolRecords(992); }
};

class ZUI : public ZUIHash {
public:
    // ---- bound members (the first fifteen are properties under their names)
    float x = 0.f, y = 0.f, w = 0.f, h = 0.f;
    int layoutManual = 0;
    int layoutIgnore = 0;
    int hidden = 0;
    int container = 0;
    char* name = nullptr;
    float scrollX = 0.f, scrollY = 0.f;
    float translateX = 0.f, translateY = 0.f;
    float goalX = 0.f, goalY = 0.f;
    int stylePending = 0;
    ZUI* parent = nullptr;
    ZUI* headChild = nullptr;
    ZUI* next = nullptr;
    ZUI* prev = nullptr;
    // The last child, kept by the tree operations (attachTo, detachFrom,
    // orderAbove, orderBelow) so that appending a child does not walk them all.
    ZUI* tailChild = nullptr;

    ZUI();
    ~ZUI() override;
    ZUI(const ZUI&) = delete;
    ZUI& operator=(const ZUI&) = delete;

    // ---- virtual operations
    virtual void destruct() {}
    virtual void beginDragAndDrop(float localX, float localY);
    virtual void updateDragAndDrop();
    virtual void endDragAndDrop();
    virtual void dirty(int left = 0, int right = 0, int top = 0, int bottom = 0);
    virtual void recurseRender(int index);
    virtual void render() {}
    virtual void factoryInit() {}
    virtual void init();
    virtual ZUI* cloneMe(const char* newName);
    // Natural size of a widget that lays out no children; 0 = nothing said.
    virtual LayoutCell* layoutQueryNonContainer(float maxW, float maxH, float W, float H, float& outW, float& outH,
                                                int queryOnly);
    virtual void layout(float w, float h);
    virtual void update() {}
    virtual void handleMsg(ZHashTable* msg);

    // ---- properties
    static ZHashTable zuiVarLookup;
    void* findKey(const char* key, int* outLen = nullptr, int* outType = nullptr);
    void* findBinKey(const char* key, int* outLen = nullptr, int* outType = nullptr);
    void* getVar(const char* key, char* outTypeLetter = nullptr);
    int has(const char* key);

    char* getS(const char* key, const char* dflt = nullptr);
    int getI(const char* key, int dflt = 0);
    unsigned int getU(const char* key, unsigned int dflt = 0);
    S64 getL(const char* key, S64 dflt = 0);
    float getF(const char* key, float dflt = 0.f);
    double getD(const char* key, double dflt = 0.0);
    void* getp(const char* key, void* dflt = nullptr);
    int isS(const char* key, const char* text);

    // Not supported on widgets: a programming error.
    [[noreturn]] int geti(const char* key, int dflt = 0);
    [[noreturn]] unsigned int getu(const char* key, unsigned int dflt = 0);
    [[noreturn]] S64 getl(const char* key, S64 dflt = 0);
    [[noreturn]] float getf(const char* key, float dflt = 0.f);
    [[noreturn]] double getd(const char* key, double dflt = 0.0);
    [[noreturn]] void putB(const char* key, const void* bytes, int count);

    void putS(const char* key, const char* text, int len = -1);
    void putI(const char* key, int value);
    void putF(const char* key, float value);
    void putU(const char* key, unsigned int value);
    void putL(const char* key, S64 value);
    void putP(const char* key, void* ptr, int owned = 0, int removeIfNull = 1);
    void putD(const char* key, double value);
    void putKeyStr(const char* key, const char* format, ...) __attribute__((format(printf, 3, 4)));

    void setNotifyMsg(const char* key, const char* text);
    char* getNotifyMsg(const char* key);
    void appendNotifyMsg(const char* key, const char* text);
    void checkNotifyMsg(const char* key);

    // Sends message text from this widget ("fromZUI", "$this" for "toZUI").
    void zMsgQueue(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void zMsgQueueV(const char* format, va_list args);

    void styleUpdate();
    void propertiesInherit();
    static void propertiesRunInheritOnAll();

    // ---- colours
    static ZHashTable colorPaletteHash;
    static unsigned int currentColor;  // the last colour set, 0xRRGGBBAA
    static int currentBlend;
    static void setColorI(unsigned int rgba);
    static void setColorS(const char* paletteName);
    static void scaleAlpha(float factor);
    static unsigned int byteOrderReverse(unsigned int value);
    void setupColor(const char* key);
    unsigned int getColorI(const char* key);

    // ---- geometry
    void getXY(float& outX, float& outY) const { outX = x; outY = y; }
    void getWH(float& outW, float& outH) const { outW = w; outH = h; }
    void getXYWH(float& ox, float& oy, float& ow, float& oh) const { ox = x; oy = y; ow = w; oh = h; }
    void getWindowXY(float& wx, float& wy);
    void getLocalXY(float& lx, float& ly);
    bool containsLocal(float lx, float ly) const { return lx >= 0.f && lx < w && ly >= 0.f && ly < h; }
    // New text (new[]): the table dump and the parent's name.
    char* dumpToString();

    // ---- class registry and tree
    using Creator = ZUI* (*)();
    static ZHashTable* factoryTablePtrs;
    static ZHashTable* factoryTableSize;
    static ZHashTable* factoryTableSuperclass;
    static void factoryRegisterClass(Creator create, int objectSize, const char* className, const char* superName);
    static int classRegistered(const char* className);
    static ZUI* factory(const char* name, const char* className);
    static int classIsA(const char* className, const char* baseName);
    void registerAs(const char* newName);

    static ZHashTable zuiByNameHash;
    static ZHashTable zuiWantUpdates;
    static ZUI* deadHead;
    static int zuiErrorTrapping;
    static char* zuiErrorMsg;  // malloc'ed, collected reports while trapping
    static int nameCounter;

    static ZUI* zuiFindByName(const char* name);
    ZUI* findByCoord(float wx, float wy);
    ZUI* findByCoordWithAttribute(float wx, float wy, const char* key, const char* value, int includeHidden);
    int isMyAncestor(ZUI* other);
    int childCount();
    int isMyChild(const char* childName);

    void attachTo(ZUI* newParent);
    ZUI* detachFrom();
    static ZUI* orderAbove(ZUI* widget, ZUI* reference);
    static ZUI* orderBelow(ZUI* widget, ZUI* reference);
    static void layoutRequest() { ++zuiLayoutRequest; }
    void move(float nx, float ny);
    void resize(float nw, float nh, int requestLayout);
    void moveNear(const char* otherName, const char* where, float dx, float dy);

    void die();
    void killChildren();
    static void zuiGarbageCollect();
    static ZUI* clone(ZUI* source, const char* newName);

    // ---- frame state, update, base messages
    static double zuiTime;
    static double zuiLastTime;
    static int zuiFrameCounter;
    static int zuiLayoutRequest;
    static int postLayoutRender;
    static float rootW;
    static float rootH;
    static ZUI* modalStack[ZUI_STACK_SIZE];
    static int modalStackTop;
    static ZUI* focusStack[ZUI_STACK_SIZE];
    static int focusStackTop;
    static ZUI* dragZuiSource;
    static ZUI* dragZuiTarget;
    static float dragOffsetX;
    static float dragOffsetY;
    static int dragTextureId;
    static double cancelTime;
    static int cancelX;
    static int cancelY;
    // Deletes the drag image, clears the source, ends a return animation.
    static void resetDragAndDrop();

    void setUpdate(int update);
    static void zuiUpdate(double time);
    static void zuiReshape(float newW, float newH);
    void recurseVisibilityNotify(int visible);
    void modal(int push);
    int focus(int take);

    // ---- dirty rectangles
    static ZUIDirtyRect dirtyRects[ZUI_DIRTY_RECTS_MAX];
    static int dirtyRectCount;
    static void dirtyRectAdd(int rx, int ry, int rw, int rh);
    static void dirtyAll();

    // ---- routing
    static ZHashTable globalKeyBindings;
    static void zuiDispatchTree(ZHashTable* msg);
    void dispatch(ZHashTable* msg);
    static void zuiBindKey(const char* key, const char* msgText);
    static void modalKeysBind(ZUI* widget);
    static void modalKeysUnbind(ZUI* widget);
    static void modalKeysUnbindAll(ZUI* widget);
    static void modalKeysClear();
    static int modalKeysCount();
    int requestExclusiveMouse(int unused, int on);
    void getMouseLocalXY(float& lx, float& ly);

    // ---- layout
    bool canLayout() const { return !hidden && !layoutManual && !layoutIgnore; }
    LayoutCell* layoutQuery(float maxW, float maxH, float W, float H, float& outW, float& outH, int queryOnly);
    LayoutCell* layoutDispatch(float maxW, float maxH, float W, float H, float& outW, float& outH, int queryOnly);
    LayoutCell* layoutPack(float maxW, float maxH, float& outW, float& outH, int queryOnly);
    LayoutCell* layoutBorder(float maxW, float maxH, float& outW, float& outH, int queryOnly);
    LayoutCell* layoutTable(float maxW, float maxH, float& outW, float& outH, int queryOnly);
    static float layoutParseInstruction(const char* text, float W, float H, float w, float h, bool scale);

    // ---- scripts
    static void zuiExecuteFile(const char* path, ZHashTable* vars = nullptr);
    static void zuiExecute(const char* text, ZHashTable* vars = nullptr);
    static void zuiExecute(ZStr* lines, ZHashTable* vars = nullptr);
    static void zuiSetErrorTrap(int on);

    // ---- drawing: defined by the widget library (oxulib/widgets), which
    // links GL and the fonts; a headless program never calls them.
    static void zuiRenderTree(ZUI* start);
    static void renderDragAndDrop();
    void scissorIntersect(int sx, int sy, int sw, int sh);
    void print(const char* text, float px, float py, int count = -1);
    void printSize(const char* text, float& outW, float& outH, float& outD, int count = -1);
    void printWordWrap(const char* text, float px, float py, float width, float height, float* outW = nullptr,
                       float* outH = nullptr);
    void begin3d(int setViewport);
    void end3d();
    void pixelsToTexture(int texture);

    // The bound member at a position of the bound-member table.
    void* boundMember(int index);

private:
    // The name the registry holds, which a write to "name" does not change.
    char* registeredName_ = nullptr;
};

// Registers a widget class at static initialisation. The object is a global
// (not static) so that the core can name it and keep it linked.
struct ZUIClassRegistrar {
    ZUIClassRegistrar(ZUI::Creator create, int objectSize, const char* className, const char* superName);
};
#define ZUI_REGISTER_CLASS(Class, SuperName)                                                  \
    static ZUI* zuiCreate_##Class() { return new Class(); }                                   \
    ZUIClassRegistrar zuiRegistration_##Class(&zuiCreate_##Class, static_cast<int>(sizeof(Class)), #Class, \
                                              SuperName)

// The factory's report lines go to the trace and, while trapping, to zuiErrorMsg.
void zuiReportError(const char* line);

// Handlers registered for their message types.
void handleZUIDumpAtMouse(ZHashTable* msg);
void handleZUIBindKey(ZHashTable* msg);

// Script text helpers (in place; return the new start).
char* zuiTrimChars(char* text, const char* chars);
char* zuiEscapeDecode(char* text);
char* zuiTrimQuotes(char* text);
