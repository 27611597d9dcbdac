// The variable editor: rows of "name = value" for program variables, changed
// by a vertical drag, an option menu or a typed entry.

#include <GL/gl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "oxulib/gfx/zglfont.h"
#include "oxulib/runtime/zvars.h"
#include "oxulib/strings/zstr.h"
#include "oxulib/text/zregexp.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/widgets/zui_widgets_internal.h"

namespace {

// Lowest scroll position. A negative scroll leaves that many blank lines above the first row, so
// the list can be pulled down by up to ten lines.
constexpr int kScrollMin = -10;

// Run by createOptionMenu with $who, $key and $val taken from the table handleMsg fills. The panel
// name varEditOptMenu is repeated in the messages handleMsg queues, so both must change together.
// The buttons reach the variable through SetVar messages; Done also reports back to the editor
// before the menu dies.
const char* const kOptionMenuScript =
    ":varEditOptMenu = ZUIPanel {\n"
    "  parent = root\n"
    "  +panelColor = 0x70709080\n"
    "  +buttonColor = 0x907090e0\n"
    "  +buttonPressedColor = 0x707090FF\n"
    "  +horizLineColor = 0xFFFFFFFF\n"
    "  +textColor = 0xFFFFFFFF\n"
    "  : = ZUIButton {\n"
    "    text = Done\n"
    "    sendMsg = type=ZUIVarEdit_CreateOptionMenuDone toZUI=$who; type=ZUIDie toZUI=varEditOptMenu\n"
    "  }\n"
    "  : = ZUIButton {\n"
    "    text = Reset\n"
    "    sendMsg = type=SetVar key=$key reset=1\n"
    "  }\n"
    "  : = ZUIButton {\n"
    "    text = Neg\n"
    "    sendMsg = type=SetVar key=$key scale=-1\n"
    "  }\n"
    "  : = ZUIButton {\n"
    "    text = +\n"
    "    sendMsg = type=SetVar key=$key delta=+1\n"
    "  }\n"
    "  : = ZUIButton {\n"
    "    text = -\n"
    "    sendMsg = type=SetVar key=$key delta=-1\n"
    "  }\n"
    "  : = ZUIButton {\n"
    "    text = 0\n"
    "    sendMsg = type=SetVar key=$key val=0\n"
    "  }\n"
    "  : = ZUIButton {\n"
    "    text = 1\n"
    "    sendMsg = type=SetVar key=$key val=1\n"
    "  }\n"
    "  : = ZUITextEditor {\n"
    "    text = $val\n"
    "    sendMsg = type=ZUIVarEdit_CreateOptionMenuDirectEntry toZUI=$who key=$key\n"
    "  }\n"
    "}\n";

bool isIntLike(const ZVarPtr* v) { return v->type == zVarTypeINT || v->type == zVarTypeSHORT; }

int lowerCompare(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // The cast keeps bytes above 127 from reaching tolower as negative values, which is
        // undefined behaviour.
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca - cb;
    }
    // When one name is a prefix of the other, the shorter sorts first: "ab" against "abc" gives
    // -1.
    return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

bool varsViewNameCompare(const std::string& a, const std::string& b) { return lowerCompare(a, b) < 0; }

bool varsViewDeclOrderCompare(const std::string& a, const std::string& b) {
    const ZVarPtr* va = zVarsLookup(a.c_str());
    const ZVarPtr* vb = zVarsLookup(b.c_str());
    // Names without a variable go after those with one. Two such names compare as equal, which
    // keeps this a valid ordering for std::stable_sort.
    if (!va || !vb) return va && !vb;
    return va->serialNum < vb->serialNum;
}

}  // namespace

ZUIVarEdit::~ZUIVarEdit() { clearView(); }

void ZUIVarEdit::destruct() { clearView(); }

void ZUIVarEdit::factoryInit() {
    ZUIPanel::factoryInit();
    hoverRow = -1;
    selectedRow = -1;
    optionMenuOpen = 0;
    linearDrag = 0;
    putS("mouseRequest", "over");
    putI("noScissor", 1);
}

// Neither existence nor duplicates are checked. The list holds names rather than pointers and
// looks them up at each use, so a name with no variable yet stays listed and gets a row once the
// lookup succeeds.
void ZUIVarEdit::addVar(const char* varName) {
    if (varName) names.emplace_back(varName);
}

void ZUIVarEdit::addVarsByRegExp(const char* pattern) {
    ZRegExp re(pattern ? pattern : "");
    int index = -1;
    ZVarPtr* v = nullptr;
    while (zVarsEnum(index, v)) {
        if (v && v->name && re.test(v->name)) names.emplace_back(v->name);
    }
}

void ZUIVarEdit::clearView() { names.clear(); }

void ZUIVarEdit::sortViewByName() {
    // Names that differ only in case compare equal, and the stable sort leaves them in their
    // previous order.
    if (names.size() >= 2) std::stable_sort(names.begin(), names.end(), varsViewNameCompare);
}

void ZUIVarEdit::sortViewByDeclOrder() {
    if (names.size() >= 2) std::stable_sort(names.begin(), names.end(), varsViewDeclOrderCompare);
}

// The index counts entries of names, not visible rows. Null means either an index out of range,
// including the -1 for "no row", or a name with no variable, so callers test one result for both.
ZVarPtr* ZUIVarEdit::getSelectedVar(int index) {
    if (index < 0 || index >= static_cast<int>(names.size())) return nullptr;
    return zVarsLookup(names[static_cast<std::size_t>(index)].c_str());
}

// Drawing, hit testing and right-button scrolling share this height as their row step; they must
// agree or clicks land on the wrong row.
float ZUIVarEdit::getLineH() {
    float cw = 0.f;
    float ch = 0.f;
    float cd = 0.f;
    zglFontGetDim("W", cw, ch, cd, getS("font", ""));
    return ch;
}

// Counts just the names that resolve at this moment, because render gives the others no row.
int ZUIVarEdit::rowCount() {
    int n = 0;
    for (const std::string& s : names) {
        if (zVarsLookup(s.c_str())) ++n;
    }
    return n;
}

// Turns a local y into an index into names, or -1. Local y grows upward, so the distance from the
// top is h - localY. With h 100, a line height of 10, scroll 2 and localY 75, the row is 2 + 2 =
// 4.
int ZUIVarEdit::listIndexAt(float localY) {
    const float lineH = getLineH();
    if (lineH <= 0.f) return -1;
    int row = getI("scroll", 0) + static_cast<int>((h - localY) / lineH);
    // A point below the last row picks the last row; a point in the blank lines above the first
    // gives a negative row and so -1.
    row = std::min(row, rowCount() - 1);
    if (row < 0) return -1;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!zVarsLookup(names[i].c_str())) continue;
        // Counts down over resolving names, as render does. For names a, (unresolved), b, row 1
        // passes a, skips the second and returns index 2.
        if (row-- == 0) return static_cast<int>(i);
    }
    return -1;
}

void ZUIVarEdit::clampScroll(int scroll) {
    scroll = std::max(scroll, kScrollMin);
    // Scrolling stops with five rows left: 20 rows allow at most 15. With fewer than five the
    // limit is negative, so 3 rows give -2 and start at least two lines down.
    scroll = std::min(scroll, rowCount() - 5);
    putI("scroll", scroll);
}

void ZUIVarEdit::createOptionMenu(ZHashTable* vars) { zuiExecute(kOptionMenuScript, vars); }

void ZUIVarEdit::render() {
    ZUIPanel::render();
    glDisable(GL_BLEND);
    const float lineH = getLineH();
    const int scroll = getI("scroll", 0);
    const std::string font = getS("font", "");
    float y = h - lineH;
    // Moves the first row down one line for each step of negative scroll, matching the row
    // arithmetic in listIndexAt.
    for (int s = scroll; s < 0 && y >= 0.f; ++s) y -= lineH;
    int row = 0;
    for (std::size_t i = 0; i < names.size() && y > 0.f; ++i) {
        ZVarPtr* v = zVarsLookup(names[i].c_str());
        if (!v) continue;
        // The row counter advances for resolving names even when they are scrolled off, so scroll
        // counts rows, while i remains the index that selectedRow is compared with.
        if (row++ < scroll) continue;
        const std::string text = isIntLike(v) ? fmt::format("{} = {}", names[i], static_cast<long long>(v->getDouble()))
                                              : fmt::format("{} = {:.2e}", names[i], v->getDouble());
        setupColor(static_cast<int>(i) == selectedRow ? "selectedTextColor" : "textColor");
        zglFontPrint(text.c_str(), 12.f, y, font.c_str());
        y -= lineH;
    }
    if (selectedRow >= 0 && !optionMenuOpen) {
        glLineWidth(1.f);
        glDisable(GL_LINE_SMOOTH);
        setColorI(0xFF0000FFu);
        // The barbs trail the tip against the direction of the drag. Dragging from y 100 to 140
        // puts the tip at 140 and the barb ends at 135.
        const float d = dragMouseY > dragStartY ? -5.f : 5.f;
        glBegin(GL_LINES);
        glVertex2f(dragStartX, dragStartY);
        glVertex2f(dragStartX, dragMouseY);
        glVertex2f(dragStartX, dragMouseY);
        glVertex2f(dragStartX - 5.f, dragMouseY + d);
        glVertex2f(dragStartX, dragMouseY);
        glVertex2f(dragStartX + 5.f, dragMouseY + d);
        glEnd();
    }
}

void ZUIVarEdit::handleMsg(ZHashTable* msg) {
    const std::string type = msg->getS("type", "");
    const char* self = name ? name : "";
    const float lx = msg->getF("localX", 0.f);
    const float ly = msg->getF("localY", 0.f);
    const bool down = zuiMsgIs(msg, "dir", "D");
    if (type == "Key" && (zuiMsgIs(msg, "which", "wheelforward") || zuiMsgIs(msg, "which", "wheelbackward"))) {
        if (containsLocal(lx, ly)) {
            clampScroll(getI("scroll", 0) + (zuiMsgIs(msg, "which", "wheelforward") ? -2 : 2));
            // The rows have moved under a resting pointer, so the hovered row is worked out again.
            hoverRow = listIndexAt(ly);
            zuiMsgMarkUsed(msg);
        }
    } else if (type == "ZUIMouseMove") {
        hoverRow = listIndexAt(ly);
    } else if (type == "ZUIMouseClickOn" && down && msg->getI("ctrl", 0) && msg->getI("shift", 0)) {
        // This case must precede the plain left press, which would otherwise take the click and
        // start a drag. It changes the step of linear drags, not the value: left doubles it, right
        // halves it.
        if (ZVarPtr* v = getSelectedVar(listIndexAt(ly))) {
            if (zuiMsgIs(msg, "which", "L")) v->linIncrement *= 2.0;
            else if (zuiMsgIs(msg, "which", "R")) v->linIncrement /= 2.0;
        }
    } else if (type == "ZUIMouseClickOn" && zuiMsgLeftDown(msg)) {
        selectedRow = listIndexAt(ly);
        if (ZVarPtr* v = getSelectedVar(selectedRow)) {
            const bool shift = msg->getI("shift", 0) != 0;
            const bool ctrl = msg->getI("ctrl", 0) != 0;
            if (shift && !ctrl) {
                linearDrag = 0;
                // Shift alone opens the menu through a queued message to this same widget. No drag
                // starts, and selectedRow stays set so the row remains highlighted.
                zMsgQueue("type=ZUIVarEdit_CreateOptionMenu key=%s val=%lf toZUI=%s", v->name, v->getDouble(), self);
            } else {
                linearDrag = ctrl && !shift ? 1 : 0;
                dragStartX = dragMouseX = lx;
                dragStartY = dragMouseY = ly;
                // An exponential drag multiplies the starting value, so one that starts at exactly
                // 0 can't leave it. The 0.4 lets an integer at 0 grow: it passes 1 once the factor
                // exceeds 2.5.
                dragStartVal = v->getDouble() + (isIntLike(v) ? 0.4 : 0.0);
                requestExclusiveMouse(0, 1);
            }
        }
        zuiMsgMarkUsed(msg);
        return;
    } else if (type == "ZUIMouseReleaseDrag") {
        // Ends both kinds of drag. With no row selected, as is usual after a right-button scroll,
        // no change is announced.
        if (ZVarPtr* v = getSelectedVar(selectedRow)) {
            zMsgQueue("type=ZUIVarEdit_VarDoneChange key=%s val=%lf", v->name, v->getDouble());
        }
        requestExclusiveMouse(0, 0);
        selectedRow = -1;
        zuiMsgMarkUsed(msg);
        return;
    } else if (type == "ZUIExclusiveMouseDrag" && msg->getI("l", 0)) {
        dragMouseX = lx;
        dragMouseY = ly;
        if (ZVarPtr* v = getSelectedVar(selectedRow)) {
            // Both forms start from the value at the press, so rounding doesn't build up and
            // returning to the start height restores it. Linear: start 10, increment 0.5 and 20
            // pixels up give 20. Exponential: start 2, expIncrement 100 and 69 pixels up give
            // about 4.
            const double next = (v->adjustMode || linearDrag)
                                    ? (ly - dragStartY) * v->linIncrement + dragStartVal
                                    : dragStartVal * std::exp((ly - dragStartY) / v->expIncrement);
            if (has("sendMsg")) zMsgQueue("%s", getS("sendMsg", ""));
            else zMsgQueue("type=ZUIVarEdit_VarChanging key=%s val=%lf", v->name, v->getDouble());
            v->setFromDouble(next);
        }
    } else if (type == "ZUIMouseClickOn" && down && zuiMsgIs(msg, "which", "R")) {
        dragStartX = lx;
        dragStartY = ly;
        scrollAtPress = getI("scroll", 0);
        requestExclusiveMouse(0, 1);
        zuiMsgMarkUsed(msg);
        return;
    } else if (type == "ZUIExclusiveMouseDrag" && msg->getI("r", 0)) {
        const float lineH = getLineH();
        // Measured from the scroll at the press, so the rows follow the mouse: three full lines
        // upward add 3. Movement of less than a line has no effect.
        if (lineH > 0.f) clampScroll(scrollAtPress + static_cast<int>((ly - dragStartY) / lineH));
    } else if (type == "ZUIVarEdit_Clear") {
        clearView();
    } else if (type == "ZUIVarEdit_Add") {
        if (msg->has("regexp")) addVarsByRegExp(msg->getS("regexp", ""));
        else if (msg->has("name")) addVar(msg->getS("name", ""));
    } else if (type == "ZUIVarEdit_Sort") {
        if (zuiMsgIs(msg, "which", "name")) sortViewByName();
        else if (zuiMsgIs(msg, "which", "order")) sortViewByDeclOrder();
    } else if (type == "ZUIVarEdit_CreateOptionMenu") {
        ZHashTable vars(8);
        vars.putS("who", self);
        vars.putS("key", msg->getS("key", ""));
        // The menu's text field starts with a value rounded to three significant digits: 1234
        // appears as 1.23e+03.
        vars.putS("val", fmt::format("{:.2e}", static_cast<float>(msg->getD("val", 0.0))).c_str());
        createOptionMenu(&vars);
        optionMenuOpen = 1;
        // The y offset is negative for rows below the top one: a line height of 12, scroll 2 and
        // hoverRow 5 give -36.
        zMsgQueue("type=ZUIMoveNear toZUI=varEditOptMenu who=%s where=T x=4 y=%f", self,
                  static_cast<double>(getLineH() * static_cast<float>(getI("scroll", 0) - hoverRow)));
        zMsgQueue("type=ZUISetModal val=1 toZUI=varEditOptMenu");
    } else if (type == "ZUIVarEdit_CreateOptionMenuDone") {
        // Sent by the menu's Done button. Clearing selectedRow as well removes the highlight and
        // keeps render from drawing the drag arrow once the menu flag is off.
        optionMenuOpen = 0;
        selectedRow = -1;
    } else if (type == "ZUIVarEdit_CreateOptionMenuDirectEntry") {
        if (ZUI* editor = zuiFindByName(msg->getS("fromZUI", ""))) {
            // The text is read from the editor that sent the message. strtod stops at the first
            // character it can't use, so "12abc" gives 12 and text with no leading number gives 0.
            zMsgQueue("type=SetVar key=%s val=%f", msg->getS("key", ""), std::strtod(editor->getS("text", ""), nullptr));
        }
    } else if (type == "ZUIVarEdit_ResetAll") {
        for (const std::string& s : names) {
            if (ZVarPtr* v = zVarsLookup(s.c_str())) v->resetDefault();
        }
    }
    // Presses that start a drag or open the menu, and drag releases, return earlier; the other
    // messages also reach the panel's own handling, even when a branch above has acted on them.
    ZUIPanel::handleMsg(msg);
}
