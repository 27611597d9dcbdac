#pragma once
// The toolkit's drawn widgets: panel, buttons, check boxes, radio buttons,
// tabs, labels, lines, pictures, the colour picker, slider, frame-rate graph
// and plug-in view, plus the drawing walk and the dialogs. One source per
// class. Main thread only.

#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "oxulib/widgets/zui_pointer_anchor.h"
#include "oxulib/zui/zui.h"
#include "primitives/typed_number.h"

// Registers every class of this library with the factory, and the dialog
// message handlers. Called once at start-up by a program (explicitly, so a
// static link keeps every class); repeated calls do nothing more.
void zuiWidgetsRegister();
// Lends the toolkit core the window, mouse, font, colour and drawing
// functions of the graphics layer (needs a GL context to draw).
void zuiWidgetsInstallGraphicsHooks();

// " (keys)" for a widget's "keyBinding" with its '.' separators dropped;
// empty when nothing remains or "keyBindingHidden" is set (a dialog's
// Enter and Escape keys, which need no caption).
std::string zuiKeyBindingLabel(ZUI* widget);

class ZUIPanel : public ZUI {
public:
    void factoryInit() override;
    void render() override;
    // With "scrollIndicator" a thin bar at the right edge, over the children,
    // shows where the view stands in content taller than the panel.
    void recurseRender(int index) override;
    void handleMsg(ZHashTable* msg) override;
    // With "scrollYToContent" the vertical scroll range follows the laid-out
    // children at every layout, and the scroll stays within it. Content
    // above the pointer that grows or shrinks scrolls the panel by as much,
    // so the widget under the pointer stays there; a scroll asked for since
    // the last layout (a panel brought into view) goes first.
    void layout(float w, float h) override;
    void renderBase(float bx, float by, float bw, float bh);
    // "scrollYHome" and "maxScrollY" from the children's extent: the content
    // may scroll up while it reaches below the panel, down while above it;
    // `scrollY` plus `shift` is moved into that range.
    void scrollYFitContent(float shift = 0.f);
    // Asked for only while a view waits for a press to end (scrollYFitContent).
    void update() override;

private:
    // Where the panel's own scrolling (wheel, drag, layout) left `scrollY`.
    float scrollYSeen_ = 0.f;
    ZUIPlacedWidgets placed_;
};

class ZUIButton : public ZUI {
public:
    void factoryInit() override;
    void render() override;
    LayoutCell* layoutQueryNonContainer(float maxW, float maxH, float W, float H, float& outW, float& outH,
                                        int queryOnly) override;
    void handleMsg(ZHashTable* msg) override;
    virtual void checkSendSelectedMsg();

    std::string getText();
    int getSelected(int truth);
    void setSelected(int value, int truth);
    void setPressed(int pressed);
    void handleKeyBinding(ZHashTable* msg);
    void renderButtonBase(float bw, float bh, int square);
    // The check mark, kCheckMarkW wide at display scale 1.
    void renderCheck();
    static constexpr float kCheckMarkW = 14.f;
};

class ZUICheck : public ZUIButton {
public:
    void factoryInit() override;
    void render() override;
    LayoutCell* layoutQueryNonContainer(float maxW, float maxH, float W, float H, float& outW, float& outH,
                                        int queryOnly) override;
    void handleMsg(ZHashTable* msg) override;
    // The key label and its size in "font"; 0 (sizes 0) when there is none.
    int getKeyBindingText(float& outW, float& outH, std::string& label);

protected:
    void renderCheckText(float keyLabelY);
};

class ZUICheckMulti : public ZUICheck {
public:
    void factoryInit() override;
    void dirty(int left = 0, int right = 0, int top = 0, int bottom = 0) override;
    void render() override;
    void handleMsg(ZHashTable* msg) override;
    void checkSendSelectedMsg() override;
    LayoutCell* layoutQueryNonContainer(float maxW, float maxH, float W, float H, float& outW, float& outH,
                                        int queryOnly) override;
    // "stateCount", with 0 or less counting as 2.
    int stateCount();
};

class ZUIRadioButton : public ZUICheck {
public:
    void factoryInit() override;
    void handleMsg(ZHashTable* msg) override;
    void checkSendSelectedMsg() override;
};

class ZUITabButton : public ZUIButton {
public:
    void factoryInit() override;
    void checkSendSelectedMsg() override;
};

class ZUITabPanel : public ZUIPanel {
public:
    void render() override;
    void handleMsg(ZHashTable* msg) override;
};

class ZUIText : public ZUI {
public:
    std::string getText();
    LayoutCell* layoutQueryNonContainer(float maxW, float maxH, float W, float H, float& outW, float& outH,
                                        int queryOnly) override;
    void render() override;
    void handleMsg(ZHashTable* msg) override;
};

class ZUILine : public ZUI {
public:
    void factoryInit() override;
    LayoutCell* layoutQueryNonContainer(float maxW, float maxH, float W, float H, float& outW, float& outH,
                                        int queryOnly) override;
    void render() override;
};

class ZUIPicture : public ZUIPanel {
public:
    void destruct() override;
    void cachePicture();
    LayoutCell* layoutQueryNonContainer(float maxW, float maxH, float W, float H, float& outW, float& outH,
                                        int queryOnly) override;
    void render() override;
};

class ZUIColor : public ZUI {
public:
    int draggingVal = 0;
    int draggingAlpha = 0;

    void factoryInit() override;
    LayoutCell* layoutQueryNonContainer(float maxW, float maxH, float W, float H, float& outW, float& outH,
                                        int queryOnly) override;
    void render() override;
    void handleMsg(ZHashTable* msg) override;
    void sendMsg();
};

class ZUISlider : public ZUIPanel {
public:
    void factoryInit() override;
    LayoutCell* layoutQueryNonContainer(float maxW, float maxH, float W, float H, float& outW, float& outH,
                                        int queryOnly) override;
    void render() override;
    void handleMsg(ZHashTable* msg) override;
    // Reports a changed value ("sendMsg val=..."), as each drawing does.
    void reportValue();
    // Where the handle's centre lies along the slider, 0..1 (not clamped).
    float fraction();
};

class ZUIFPSGraph : public ZUIPanel {
public:
    static constexpr int kMaxSamples = 200;
    int lastFrame = -1;
    float samples[kMaxSamples] = {};
    int sampleCount = 0;

    void factoryInit() override;
    LayoutCell* layoutQueryNonContainer(float maxW, float maxH, float W, float H, float& outW, float& outH,
                                        int queryOnly) override;
    void update() override;
    void render() override;
    // Takes the frame rate once per frame counter value, as each drawing does.
    void takeSample();
    // The drawing factor: "scale", or the largest shown sample when 0.
    float drawScale();
};

class ZUIPluginView : public ZUI {
public:
    void factoryInit() override;
    void update() override;
    void render() override;
    void handleMsg(ZHashTable* msg) override;
    // The export of the plug-in named by "plugin", or null.
    void* pluginExport(const char* exportName);
};

// ---- dialogs and message boxes
extern int dialogsOpen;
void zuiNamedDialog(const char* dialogName, const char* interiorName, const char* title, int modal, const char* okMsg,
                    const char* cancelMsg, const char* dlgParams, const char* controlParams, const char* initMsg,
                    const char* okText, const char* cancelText, int clonedInterior);
void zuiDialog(const char* interiorName, const char* title, int modal, const char* okMsg, const char* cancelMsg,
               const char* dlgParams, const char* controlParams, const char* initMsg, const char* okText,
               const char* cancelText, int clonedInterior);
void zuiMessageBox(const char* title, const char* text, int highlight = 0, const char* okMsg = nullptr,
                   const char* cancelMsg = nullptr, const char* okText = nullptr, const char* cancelText = nullptr,
                   const char* dialogName = nullptr);
// A box of three buttons: OK at the right, then Cancel, then the other one.
// An empty message closes the box only.
struct ZUIBoxButton {
    std::string text;
    std::string msg;
};
void zuiMessageBox3(const char* title, const char* text, const ZUIBoxButton& ok, const ZUIBoxButton& other,
                    const ZUIBoxButton& cancel);
void zuiProgressBox(const char* dialogName, const char* title, const char* text, const char* okMsg,
                    const char* unused = nullptr);
void handlezuiDialogOpen(ZHashTable* msg);
void handlezuiDialogInit(ZHashTable* msg);
void handlezuiMsgBoxInit(ZHashTable* msg);
void handlezuiPredefinedDialogOpen(ZHashTable* msg);
void handlezuiDialogClose(ZHashTable* msg);

// Writes the subtree's chain (name and class per widget) to the trace.
void traceRecurseRenderChain(ZUI* widget);

// One frame as the shell's loop drives it, less event polling and the swap:
// the mouse step, dispatch, the per-frame update, clearing and drawing.
// `now` is the frame clock in seconds.
void zuiRunFrame(double now);

// ---- data widgets: value widget, list, variable editor

struct ZVarPtr;

// v rounded to `digits` significant digits (unchanged for 0 or less).
double zuiVarRoundSignificant(double v, int digits);

class ZUIVar : public ZUIPanel {
public:
    ~ZUIVar() override;
    void factoryInit() override;
    void render() override;
    LayoutCell* layoutQueryNonContainer(float maxW, float maxH, float W, float H, float& outW, float& outH,
                                        int queryOnly) override;
    void handleMsg(ZHashTable* msg) override;
    // Also covers the drag arrow.
    void dirty(int left = 0, int right = 0, int top = 0, int bottom = 0) override;

    // 1 int, 2 float, 3 double, 4 text, 0 none.
    int getType();
    double getDouble();
    // Clamped to "rangeLow".."rangeHigh", stored by type; the clamped value.
    // At or beyond an end marked "rangeLowExclusive" or "rangeHighExclusive"
    // nothing is stored and the value stays as it was.
    double setDouble(double value);
    // The display text; owned by the function, overwritten by the next call.
    const char* getDoubleStr();

    // What a typed entry may hold: "rangeLow" and "rangeHigh" (each end
    // +-1e15 when absent), above "rangeLow" with "rangeLowExclusive", below
    // "rangeHigh" with "rangeHighExclusive", and a whole number in the int
    // range for an int value.
    xcore::NumberRange typedRange();

protected:
    // Gives the inner text editor this widget's style, delivered at once.
    void styleInnerEditor(ZUI* editor);
    // A typed entry refused: the editor stays over the cell saying why, in
    // red, and the cell is laid out wide enough to read it; the value is
    // left as it was. `why` empty takes the mark away again.
    void showRefusal(ZUI* editor, const std::string& why);

private:
    ZVarPtr* zvarOf();
    void openEditor();
};

class ZUIList;
struct ListItem;
// Fills the content panel of a new row (result ignored).
using ZUIListRowCreator = ZUI* (*)(ZUIList* list, ListItem* item, ZUI* contentPanel);

// One entry of a list, owned by it. Its row of widgets is built when it is
// first needed (in view, or asked for with `getRowPanel`); `rowPanel` is null
// until then.
struct alignas(64) ListItem {
    enum : unsigned { kSelectable = 1, kVisible = 2, kExpanded = 4 };
    // What every layout pass reads of every entry, in view or not, comes
    // first and in one cache line: a list of hundreds of entries is walked
    // several times a frame.
    ZUI* rowPanel = nullptr;
    // The line before a top-level row, built with it.
    ZUI* separator = nullptr;
    // Natural sizes as last measured; a height of -1 is not measured yet.
    float rowW = 0.f, rowH = -1.f;
    float separatorW = 0.f, separatorH = -1.f;
    unsigned int flags = kSelectable | kVisible;
    int tag = 0;

    // How the row is built: the list's settings when the entry was added,
    // and the edits asked of it before it was built, in order.
    struct RowPlan {
        bool separator = false;
        bool textContent = false;
        bool leftColumn = false;
        bool checkBox = false;
        bool expanderShown = false;
        float indent = 0.f;
        ZUIListRowCreator create = nullptr;
        std::string contentClass;
        std::string text;
        std::vector<std::function<void(ListItem*)>> edits;
    } plan;

    void* userPtr = nullptr;
    int itemId = 0;
    int parentId = -1;
    ZUIList* list = nullptr;

    ListItem* getParent();
    // The row panel, built now when it was not yet; null without a list.
    ZUI* getRowPanel();
};

// Only the rows in view are children of the list: the others wait on a
// hidden child of the list (its shelf), so that drawing, routing and layout
// cost what is visible, whatever the number of entries.
class ZUIList : public ZUIPanel {
public:
    using ItemZuiCreate = ZUIListRowCreator;
    using ItemRender = void (*)(ListItem* item, int selected, float x, float y, float w, float h);
    using ItemRenderWH = void (*)(ListItem* item, float& w, float& h);

    std::vector<ListItem*> items;
    int nextItemId = 0;
    int selectedItemId = -1;
    ItemZuiCreate itemZuiCreate = nullptr;
    ItemRender itemRender = nullptr;
    ItemRenderWH itemRenderWH = nullptr;

    // The clock of double clicks (seconds); zTimeNow by default.
    static double (*clock)();

    ~ZUIList() override;
    void factoryInit() override;
    void init() override;
    void render() override;
    void handleMsg(ZHashTable* msg) override;
    // The list lays out its own rows: heights measured as rows come into
    // view (estimated before), only the rows in view placed.
    void layout(float w, float h) override;
    LayoutCell* layoutQueryNonContainer(float maxW, float maxH, float W, float H, float& outW, float& outH,
                                        int queryOnly) override;
    // Brings the rows of a changed scroll position into view.
    void update() override;

    ListItem* addItem(void* userPtr, int tag, int parentId);
    void reset();
    ListItem* getSelectedListItem();
    ListItem* getListItemFromId(int id);
    void setSelectedListItem(ListItem* item, int scroll);
    void setSelectedUserItem(void* userPtr, int scroll);
    int showChildren(int itemId, int show, int recursive);
    void expandItem(int itemId, int expand);
    void checkScrollY();
    void scrollItemIdToTop(int itemId);
    void setItemColorTag(ListItem* item, int color);
    void setCheckboxMessages(ListItem* item, const char* selectMsg, const char* unselectMsg, int state);
    void setCheckboxState(ListItem* item, int state, int* binding, int quiet);
    void setCheckboxState(ListItem* item, long long* binding, int quiet);
    void setCheckboxShow(ListItem* item, int show);
    void dump() {}

    // The live entry a "listItem=" or "lastSelected=" value names, or null when
    // no list holds it any more (a reset between queueing and handling). The
    // value is never dereferenced before it is found among the live entries.
    static ListItem* liveListItem(const char* decimalAddress);
    // The same, limited to this list's entries.
    ListItem* liveItem(const char* decimalAddress);

    // The entries whose rows are in view, top-down, as last placed.
    const std::vector<ListItem*>& entriesInView() const { return inView_; }

private:
    friend struct ListItem;
    struct Geometry;
    struct Slot;

    void deleteItems();
    bool hasLeftColumn();
    ZUI* buildRow(ListItem* item);
    ZUI* shelf();
    // Runs an edit of an entry's row now, or when the row is built.
    void editRow(ListItem* item, std::function<void(ListItem*)> edit);
    Geometry geometry(float lw, float lh);
    float estimatedHeight(const ListItem* item, bool separator) const;
    void measure(const Geometry& g, ListItem* item, bool separator);
    void scan(const Geometry& g, float top, float bottom, bool remeasure, std::vector<Slot>* inView);
    void arrange(float lw, float lh, bool relayout);
    void placeChildren(std::vector<Slot>& view);

    std::string shelfName_;
    std::unordered_set<const ZUI*> rowWidgets_;
    std::unordered_map<int, float> rowHeightByTag_;
    float lastRowHeight_ = -1.f;
    float separatorHeight_ = -1.f;
    float contentW_ = 0.f;
    float contentH_ = 0.f;
    bool arranged_ = false;
    float arrangedScrollY_ = 0.f;
    float arrangedW_ = 0.f;
    float arrangedH_ = 0.f;
    std::vector<ListItem*> inView_;
};

std::string getPanelColor(ZUIList* list, ListItem* item);
void showParentExpander(ZUIList* list, ListItem* item, int show);
ZUI* getCheckBox(ZUI* list, ListItem* item);

// A panel of "name = value" rows for program variables, changed by dragging.
class ZUIVarEdit : public ZUIPanel {
public:
    int hoverRow = -1;
    int selectedRow = -1;
    float dragStartX = 0.f, dragStartY = 0.f;
    float dragMouseX = 0.f, dragMouseY = 0.f;
    double dragStartVal = 0.0;
    int scrollAtPress = 0;
    int optionMenuOpen = 0;
    int linearDrag = 0;
    std::vector<std::string> names;

    ~ZUIVarEdit() override;
    void destruct() override;
    void render() override;
    void factoryInit() override;
    void handleMsg(ZHashTable* msg) override;

    void addVar(const char* name);
    void addVarsByRegExp(const char* pattern);
    void clearView();
    void sortViewByName();
    void sortViewByDeclOrder();
    // The variable of the list entry at the index, or null.
    ZVarPtr* getSelectedVar(int index);
    float getLineH();
    void createOptionMenu(ZHashTable* vars);

    // Names whose variable was deleted take no row, both when drawing and
    // when the mouse is mapped to rows.
    // The list index of the row under the local y, or -1 above/below them.
    int listIndexAt(float localY);
    // Rows with a live variable.
    int rowCount();

private:
    void clampScroll(int scroll);
};

// The text entry field: one line or several wrapped lines, with a cursor,
// selection, word motion, the clipboard and focus handling.
class ZUITextEditor : public ZUIPanel {
public:
    double blinkTime = 0.0;
    unsigned int blinkOn = 0;
    int lineCount = 0;
    // Per display line: first byte and length (line breaks included). Grows
    // with the text: no limit on the number of lines.
    std::vector<int> lines;

    ~ZUITextEditor() override;
    void factoryInit() override;
    void render() override;
    LayoutCell* layoutQueryNonContainer(float maxW, float maxH, float W, float H, float& outW, float& outH,
                                        int queryOnly) override;
    void update() override;
    void handleMsg(ZHashTable* msg) override;

    std::string text();
    int isEditting();
    void getWH(float& outW, float& outH);
    void getXYWH(float& ox, float& oy, float& ow, float& oh);
    void getViewWH(float& outW, float& outH);
    void linesUpdate();
    void strPosToLineAndChar(int pos, int& line, int& charX);
    int lineAndCharToStrPos(int line, int charX);
    int boundStrPos(int pos);
    void strPosToPixelXY(int pos, float& px, float& py);
    int strPosFromPixelXY(float px, float py);
    void cursorMove(int bytes, int lineDelta);
    void markPosUpdate(int before, int extend);
    void takeFocus(int pos);
    void cancelFocus();
    void sendMsg(const char* extra, int cancel);
    static int isAlphaNum(char c);

private:
    float lineHeight();
    float advance(char c);
    float widthOf(const std::string& t, int offset, int count);
    // Replaces the bytes beg..end with `inserted`; the cursor goes after it.
    void edit(int beg, int end, const std::string& inserted, int before);
    void handleKey(ZHashTable* msg);
};

// ---- plots: 2D plot and 3D plot

#include "oxulib/gfx/zviewpoint.h"

// Drawing callbacks of the plots (pointers held in properties).
using ZUIPlotRangedCallback = void (*)(int userid, float left, float bottom, float right, float top, float pixelW,
                                       float pixelH);
using ZUIPlotUnrangedCallback = void (*)(int userid);

// A 2D plot: maps a data range onto the widget, draws the grid, calls the
// drawing callback in data coordinates; pans, zooms and box-zooms.
class ZUIPlot : public ZUIPanel {
public:
    void factoryInit() override;
    void render() override;
    LayoutCell* layoutQueryNonContainer(float maxW, float maxH, float W, float H, float& outW, float& outH,
                                        int queryOnly) override;
    void handleMsg(ZHashTable* msg) override;

    // The data x (an exponent on a log axis when raw) under widget pixel x.
    float mapCoordX(float wx, int raw);
    float mapCoordY(float wy, int raw);
    void sendMouseMsg(const char* text, float wx, float wy, int shift, int ctrl, int alt);
    // The drawn range (exponents on log axes) and the data size of a pixel,
    // pan included; 0 when the widget has no area.
    int getRange(float& left, float& bottom, float& right, float& top, float& pixelW, float& pixelH);
    // Pixels around the data area when "labelsOutside" is set (0 otherwise):
    // the y numbers left of it, the x numbers below, the y title above.
    // "labelsAlignWith" names a plot stacked with this one: both take the
    // wider left margin, so their x match.
    struct Margins {
        float left = 0.f;
        float bottom = 0.f;
        float top = 0.f;
    };
    Margins labelMargins();

private:
    Margins ownMargins();
    void startDrag(ZHashTable* msg);
    void restoreRange();
};

// Draws sin(10 x) in red across the range: a sample ranged callback.
void plotCallback(int userid, float left, float bottom, float right, float top, float pixelW, float pixelH);

class ZUIPlot3d;
// A number or title of the 3D legend, at its window position, with the screen direction that
// points away from its axis.
struct Plot3dLabel {
    std::string text;
    float x = 0.f, y = 0.f;
    float outX = 0.f, outY = -1.f;
    bool title = false;
    int axis = 0;        // which legend axis, so that crowded numbers can be thinned per axis
    bool atEnd = false;  // a title beyond the axis's end rather than beside it
};
using ZUIPlot3dAnimCallback = void (*)(ZUIPlot3d* plot, ZHashTable* msg);

// A 3D plot of data in a box, with a legend, preset views, a camera and
// animation frames stepped by the arrow keys.
class ZUIPlot3d : public ZUIPanel {
public:
    ZViewpoint viewpoint;
    float viewAngleX = 0.f;
    float viewAngleY = 0.f;

    ZUIPlot3d();
    void factoryInit() override;
    void render() override;
    LayoutCell* layoutQueryNonContainer(float maxW, float maxH, float W, float H, float& outW, float& outH,
                                        int queryOnly) override;
    void handleMsg(ZHashTable* msg) override;

    void stepAnimation(int n);
    void getSceneScaledDimsWithBorder(FVec3& centre, FVec3& half, FVec3& scale, float& left, float& right,
                                      float& bottom, float& top, float& nearZ, float& farZ, float border);
    void getSceneDimsWithBorder(FVec3& centre, FVec3& half, float& left, float& right, float& bottom, float& top,
                                float& nearZ, float& farZ, float border);
    // Draws the box, axes and ticks; the texts are gathered in window pixels for drawLegendTexts.
    void drawLegendAxes(std::vector<Plot3dLabel>& labels);
    // The gathered texts in the widget's own font, after the 3D drawing.
    void drawLegendTexts(const std::vector<Plot3dLabel>& labels, float windowX, float windowY);
    // The room a side of the legend needs for its widest number, in pixels.
    float legendMargin();
    void sendMouseMsg(const char* text, float wx, float wy, int shift, int ctrl, int alt);
    // The plotted ranges: x, y, and z (exponents on a log z axis), each
    // swapped when inverted and widened when empty.
    void getRanges(float& x0, float& x1, float& y0, float& y1, float& z0, float& z1);
};

// An empty or inverted range made drawable: swapped when inverted; v..v
// becomes v - d .. v + d with d = max(|v|, 1) / 2.
void plot3dWidenRange(float& low, float& high);
// Tick rule of one legend axis; the range is widened first.
void legendTickValues(float low, float high, float& first, float& step, float& count);
void getAnglesForViewmode(int mode, float& angleX, float& angleY);
// One axis from start to end with count ticks from firstOffset along it; its numbers and its
// title (when given: beside its middle, or beyond its end) are added to `labels` at their
// window positions, marked with `axis`.
void zglLegendScale(FVec3 start, FVec3 end, FVec3 tick, float firstValue, float firstOffset, float step, float count,
                    const char* label, int logFlag, int axis, bool titleAtEnd, std::vector<Plot3dLabel>& labels);

// ---- file list, file picker and the file chooser

// One entry of a file list: a folder ("/"-terminated path) or a file.
struct ZUIFileListLine {
    int depth = 0;
    int nameOffset = 0;
    int nameLen = 0;
    int isDir = 0;
    int isOpen = 0;
    int selected = 0;
    // Whole path, any length.
    std::string path;
};

// A folder tree of the file system; files filtered by "pattern".
class ZUIFileList : public ZUIPanel {
public:
    // Display order: each open folder is followed by its contents.
    std::vector<ZUIFileListLine> lines;

    ~ZUIFileList() override;
    void factoryInit() override;
    void update() override;
    void render() override;
    void handleMsg(ZHashTable* msg) override;

    int lineCount() const { return static_cast<int>(lines.size()); }
    void openPath(const char* path);
    void openFolder(int line);
    void closeFolder(int line);
    // The first selected path, or "".
    std::string getSelected() const;
    // The name a line shows: an open folder with nothing listed says "(empty)".
    std::string lineName(int line) const;
    // Folders first, then names without case.
    static bool sorter(const ZUIFileListLine& a, const ZUIFileListLine& b);

private:
    float lineHeight();
    int lineAt(float localY);
    int visibleRows();
    void scrollTo(int line);
};

// A panel joining a ZUIFileList and a ZUITextEditor (direct children) into a
// file dialog steered by messages.
class ZUIFilePicker : public ZUIPanel {
public:
    ~ZUIFilePicker() override;
    void handleMsg(ZHashTable* msg) override;
    ZUIFileList* findFileList();
    ZUITextEditor* findTextEditor();
    // Leaves the modal state when on top of it, and hides.
    void close();

private:
    void answerOk();
    void cancel();
};

// The allowed file types of an extension list (split at " ,;", "*." and one
// "." dropped); empty for no restriction.
std::vector<std::string> OXUNormalizedExtensions(const char* extensions);

// One call of zuiChooseFile as a chooser receives it.
struct ZUIFileChooserRequest {
    int id = 0;
    std::string title;
    // The start path; one that is null, empty or relative lies in the user's
    // home ($HOME; "./" or the path as given when that is unset).
    std::string path;
    int openMode = 1;
    std::string okMsg;
    std::string cancelMsg;
    bool hasCancel = false;
    std::vector<std::string> extensions;
};
using ZUIFileChooser = void (*)(const ZUIFileChooserRequest& request);

// Shows a chooser and returns at once; the answer comes later as a queued
// message: open "<ok> osx=1 filespec='<path>'", save "<ok> overwriteExisting=1
// osx=1 filespec='<path>'" (after confirming a replace), cancel "<cancel>".
// PELLAN_FILE_CHOOSER_ANSWER (a path, or "cancel") answers at once, without
// a dialog. An answer that is a bare name or relative path lies in the folder
// the chooser starts in. The title, flag and last text are accepted and not used.
void zuiChooseFile(const char* title, const char* path, int openMode, const char* okMsg, const char* cancelMsg,
                   bool flag = false, const char* unused = nullptr);
// Replaces the chooser (null: the toolkit dialog); the previous one.
ZUIFileChooser zuiSetFileChooser(ZUIFileChooser chooser);
// The toolkit dialog: a clone of the script's "zuiFileChooser" picker.
void zuiChooseFileDialog(const ZUIFileChooserRequest& request);
// True while a dialog of zuiChooseFileDialog waits for its answer.
bool zuiFileChooserDialogOpen();
// Queues the answer to a request: the path (null or empty: cancel; relative:
// in the request's start folder). A save answer is sent as already confirmed.
void zuiChooseFileReply(const ZUIFileChooserRequest& request, const char* path);
