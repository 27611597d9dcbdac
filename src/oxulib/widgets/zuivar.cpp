// The value widget: one number behind a pointer, a program variable or its own
// "val", changed by a vertical drag or typed into a hidden inner editor.

#include <GL/gl.h>
#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

#include "oxulib/debug/zassert.h"
#include "oxulib/gfx/zglfont.h"
#include "oxulib/runtime/zvars.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/widgets/zui_widgets_internal.h"

namespace {

// A refused entry's reason, as the import dialog marks its entries.
constexpr const char* kRefusedTextColor = "0xFF0000FF";

// A bad format text from a script must not end the program: the built-in
// format is used instead.
std::string formatOr(const std::string& custom, const std::string& builtin, double v) {
    if (!custom.empty()) {
        try {
            return fmt::format(fmt::runtime(custom), v);
        } catch (const fmt::format_error&) {
        }
    }
    return fmt::format(fmt::runtime(builtin), v);
}

std::string formatIntOr(const std::string& custom, int v) {
    if (!custom.empty()) {
        try {
            return fmt::format(fmt::runtime(custom), v);
        } catch (const fmt::format_error&) {
        }
    }
    return fmt::format("{}", v);
}

int clampToInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);  // toward zero
}

}  // namespace

double zuiVarRoundSignificant(double v, int digits) {
    if (digits <= 0) return v;
    const std::string f = fmt::format("{{:{}.{}e}}", digits, digits - 1);
    return std::strtod(fmt::format(fmt::runtime(f), v).c_str(), nullptr);
}

ZUIVar::~ZUIVar() = default;

void ZUIVar::factoryInit() {
    ZUIPanel::factoryInit();
    putD("epsilon", 0.001);
    putD("preciseTwiddleFactor", 20.0);
    if (classRegistered("ZUITextEditor")) {
        ZUI* editor = factory(nullptr, "ZUITextEditor");
        editor->attachTo(this);
        // Born hidden: no redraw or visibility notice to queue for a widget
        // never shown (a table of value editors would queue two per editor).
        editor->hidden = 1;
    }
    container = 0;
}

ZVarPtr* ZUIVar::zvarOf() {
    const char* n = getS("zvar", nullptr);
    return (n && *n) ? zVarsLookup(n) : nullptr;
}

int ZUIVar::getType() {
    const char* t = getS("type", nullptr);
    if (t && *t) {
        switch (t[0]) {
            case 'i': return 1;
            case 'f': return 2;
            case 'd': return 3;
            case 's': return 4;
            default: return 0;
        }
    }
    if (ZVarPtr* v = zvarOf()) {
        if (v->type == zVarTypeINT) return 1;
        if (v->type == zVarTypeFLOAT) return 2;
        if (v->type == zVarTypeDOUBLE) return 3;
    }
    zAssertFail("0", __FILE__, __LINE__, __func__);
}

namespace {
void checkZvarType(ZVarPtr* v, int type) {
    if (type == 1) ZASSERT(v->type == zVarTypeINT);
    if (type == 2) ZASSERT(v->type == zVarTypeFLOAT);
    if (type == 3) ZASSERT(v->type == zVarTypeDOUBLE);
}
}  // namespace

double ZUIVar::getDouble() {
    const int type = getType();
    if (type == 0 || type == 4) return 0.0;
    if (void* p = getp("valPtr", nullptr)) {
        if (type == 1) return *static_cast<int*>(p);
        if (type == 2) return *static_cast<float*>(p);
        return *static_cast<double*>(p);
    }
    if (ZVarPtr* v = zvarOf()) {
        checkZvarType(v, type);
        return v->getDouble();
    }
    return getD("val", 0.0);
}

double ZUIVar::setDouble(double value) {
    // An end the value must stay off is not a place to clamp to: a drag
    // stops short of it, where the value last was.
    if (has("rangeLow") && getI("rangeLowExclusive", 0) && !(value > getD("rangeLow", 0.0))) return getDouble();
    if (has("rangeHigh") && getI("rangeHighExclusive", 0) && !(value < getD("rangeHigh", 0.0))) return getDouble();
    if (has("rangeLow")) value = std::max(value, getD("rangeLow", 0.0));
    if (has("rangeHigh")) value = std::min(value, getD("rangeHigh", 0.0));
    const int type = getType();
    if (type == 0 || type == 4) return value;
    const int asInt = clampToInt(value);
    if (void* p = getp("valPtr", nullptr)) {
        if (type == 1) *static_cast<int*>(p) = asInt;
        else if (type == 2) *static_cast<float*>(p) = static_cast<float>(value);
        else *static_cast<double*>(p) = value;
    } else if (ZVarPtr* v = zvarOf()) {
        checkZvarType(v, type);
        v->setFromDouble(type == 1 ? static_cast<double>(asInt) : value);
    } else if (type == 1) {
        putI("val", asInt);
    } else if (type == 2) {
        putF("val", static_cast<float>(value));
    } else {
        putD("val", value);
    }
    return value;
}

const char* ZUIVar::getDoubleStr() {
    // One text per process, overwritten by the next call; no length limit.
    static std::string text;
    const int type = getType();
    const std::string custom = getS("formatString", "");
    double v = getDouble();
    if (type == 1) {
        int i = 0;
        if (void* p = getp("valPtr", nullptr)) i = *static_cast<int*>(p);
        else if (ZVarPtr* zv = zvarOf()) i = clampToInt(zv->getDouble());
        else i = clampToInt(getD("val", 0.0));
        text = formatIntOr(custom, i);
    } else if (type == 2 || type == 3) {
        std::string base = "{:3.2e}";
        const int limit = getI("stdNotationPowLimit", -1);
        if (limit != -1 && (v == 0.0 || std::fabs(std::log10(std::fabs(v))) <= limit)) base = "{:.4f}";
        if (getI("formatShortest", 0)) base = "{:g}";
        v = zuiVarRoundSignificant(v, getI("significantDigits", 0));
        if (type == 2) {
            const auto f = static_cast<float>(v);
            try {
                text = custom.empty() ? fmt::format(fmt::runtime(base), f) : fmt::format(fmt::runtime(custom), f);
            } catch (const fmt::format_error&) {
                text = fmt::format(fmt::runtime(base), f);
            }
        } else {
            text = formatOr(custom, base, v);
        }
    } else if (type == 4) {
        if (void* p = getp("valPtr", nullptr)) text = formatIntOr(custom, *static_cast<int*>(p));
        else text = getS("val", "");
    } else {
        text.clear();
    }
    return text.c_str();
}

LayoutCell* ZUIVar::layoutQueryNonContainer(float, float, float, float, float& outW, float& outH, int) {
    float d = 0.f;
    printSize(getDoubleStr(), outW, outH, d);
    if (has("refusal")) {
        // The reason shown in the editor, inset as the editor draws its text.
        float rw = 0.f;
        float rh = 0.f;
        printSize(getS("refusal", ""), rw, rh, d);
        outW = std::max(outW, rw + 8.f);
    }
    return nullptr;
}

xcore::NumberRange ZUIVar::typedRange() {
    xcore::NumberRange range;
    if (has("rangeLow")) range.low = getD("rangeLow", 0.0);
    if (has("rangeHigh")) range.high = getD("rangeHigh", 0.0);
    range.lowExclusive = getI("rangeLowExclusive", 0) != 0;
    range.highExclusive = getI("rangeHighExclusive", 0) != 0;
    if (getType() == 1) {
        range.whole = true;
        range.low = std::max(range.low, static_cast<double>(INT_MIN));
        range.high = std::min(range.high, static_cast<double>(INT_MAX));
    }
    return range;
}

void ZUIVar::showRefusal(ZUI* editor, const std::string& why) {
    if (why.empty()) {
        if (!has("refusal")) return;
        ZHashTable::putP("refusal", nullptr, 0, 1);
        if (editor) editor->putS("textEditTextColor", getS("varTextColorEditMode", ""));
        layoutRequest();
        return;
    }
    putS("refusal", why.c_str());
    if (editor) {
        editor->putS("textEditTextColor", kRefusedTextColor);
        editor->putS("text", why.c_str());
        // Over the cell as when typing, and never narrower than the reason
        // (an entry can arrive at an editor never opened, which has no size).
        float rw = 0.f;
        float rh = 0.f;
        float rd = 0.f;
        printSize(why.c_str(), rw, rh, rd);
        if (!editor->getI("layoutManual", 0)) {
            editor->layoutIgnore = 1;
            editor->x = editor->goalX = 0.f;
            editor->y = editor->goalY = -3.f;
            editor->h = h + 6.f;
        }
        editor->w = std::max({editor->w, w, rw + 8.f});
        // The editor draws its display lines, still those of the typed text,
        // scrolled to where its cursor was: the reason is drawn whole from
        // its first letter only with lines of its own.
        if (auto* text = dynamic_cast<ZUITextEditor*>(editor)) {
            text->putF("viewWindowPixelX", 0.f);
            text->putF("viewWindowPixelY", 0.f);
            text->linesUpdate();
        }
        editor->putI("hidden", 0);
        editor->dirty();
    }
    // The column grows to the reason's width.
    layoutRequest();
}

void ZUIVar::dirty(int left, int right, int top, int bottom) {
    ZUI::dirty(left, right, top, bottom);
    float wx = 0.f;
    float wy = 0.f;
    getWindowXY(wx, wy);
    const float sx = getF("startX", 0.f);
    const float sy = getF("startY", 0.f);
    const float my = getF("mouseY", 0.f);
    int rh = static_cast<int>(std::fabs(my - sy)) + 8;
    if (my <= sy) rh += 2;
    dirtyRectAdd(static_cast<int>(sx + wx - 8.f), static_cast<int>(std::min(sy, my) + wy - 2.f), 16, rh);
}

void ZUIVar::render() {
    ZUIPanel::render();
    setupColor(getI("disabled", 0) ? "varTextColorDisabled" : "varTextColor");
    const std::string font = getS("font", "");
    if (!getI("inEditMode", 0) && (!headChild || headChild->hidden)) {
        // "suffix" names the value's unit after the number; the editor shows the number alone.
        const std::string text = fmt::format("{}{}{}", getS("prefix", ""), getDoubleStr(), getS("suffix", ""));
        float tw = 0.f;
        float th = 0.f;
        float td = 0.f;
        zglFontGetDim(text.c_str(), tw, th, td, font.c_str());
        // The baseline sits the descender above the line's bottom, as a label's
        // does, with the line centred in the box.
        const float tx = getI("formatCenter", 0) ? (w - tw) / 2.f : 0.f;
        const float ty = std::floor((h - th) / 2.f + td);
        zglFontPrint(text.c_str(), tx, ty, font.c_str());
    }
    if (getI("dragging", 0) && !getI("disableDrag", 0)) {
        glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_SCISSOR_BIT | GL_CURRENT_BIT);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glLineWidth(2.f);
        const float sx = getF("startX", 0.f);
        const float sy = getF("startY", 0.f);
        const float my = getF("mouseY", 0.f);
        const float d = my > sy ? -5.f : 5.f;
        for (int pass = 0; pass < 2; ++pass) {
            const float ox = pass ? -1.f : 0.f;
            const float oy = pass ? 1.f : 0.f;
            if (pass) setupColor("varArrowColor");
            else setColorI(0x000000FFu);
            glBegin(GL_LINES);
            glVertex2f(sx + ox, sy + oy);
            glVertex2f(sx + ox, my + oy);
            glVertex2f(sx + ox, my + oy);
            glVertex2f(sx - 5.f + ox, my + d + oy);
            glVertex2f(sx + ox, my + oy);
            glVertex2f(sx + 5.f + ox, my + d + oy);
            glEnd();
        }
        glPopAttrib();
    }
}

void ZUIVar::styleInnerEditor(ZUI* editor) {
    if (!has("style")) return;
    const std::string style = getS("style", "");
    editor->putS("style", style.c_str());
    ZHashTable m(8);
    m.putS("type", "ZUIStyleChanged");
    m.putS("which", style.c_str());
    m.putS("toZUI", editor->name ? editor->name : "");
    editor->handleMsg(&m);
}

void ZUIVar::openEditor() {
    ZUI* editor = headChild;
    ZASSERT(headChild);
    showRefusal(editor, "");
    putD("startVal", getDouble());
    putI("inEditMode", 1);
    editor->layoutIgnore = 1;
    editor->x = editor->goalX = 0.f;
    editor->y = editor->goalY = -3.f;
    editor->w = w;
    editor->h = h + 6.f;
    styleInnerEditor(editor);
    editor->putS("panelColor", getS("varPanelColorEditMode", ""));
    editor->putS("panelFrame", getS("varPanelFrameEditMode", ""));
    editor->putS("textEditTextColor", getS("varTextColorEditMode", ""));
    editor->putS("textEditMarkColor", getS("varTextEditMarkColor", "0xFF0000FF"));
    editor->putI("hidden", 0);
    editor->dirty();
    const char* self = name ? name : "";
    editor->putKeyStr("sendMsg", "type=ZUIVar_EditCallback toZUI=%s", self);
    editor->putKeyStr("sendMsgOnCancel", "type=ZUIVar_EditCancelCallback toZUI=%s", self);
    const std::string shown = getDoubleStr();
    editor->putS("text", shown.c_str());
    zuiVarRememberShownText(this, shown.c_str());
    editor->putI("acceptEditOnClickOutside", 1);
    zMsgQueue("type=ZUITakeFocus toZUI=%s", editor->name ? editor->name : "");
}

namespace {

// A left button held on the value: a vertical drag from here changes it.
void holdFrom(ZUIVar* v, ZHashTable* msg) {
    v->dirty();
    v->putD("startVal", v->getDouble());
    v->putF("startX", msg->getF("localX", 0.f));
    v->putF("startY", msg->getF("localY", 0.f));
    v->putF("mouseX", msg->getF("localX", 0.f));
    v->putF("mouseY", msg->getF("localY", 0.f));
    v->putI("dragging", 1);
    v->putI("wasDragged", 0);
    v->focus(1);
}

}  // namespace

void ZUIVar::handleMsg(ZHashTable* msg) {
    const std::string type = msg->getS("type", "");
    const char* self = name ? name : "";
    const bool draggable = !getI("disabled", 0) && getType() != 4;
    if (type == "ZUIMouseClickOn" && zuiMsgLeftDown(msg)) {
        if (draggable) {
            requestExclusiveMouse(0, 1);
            holdFrom(this, msg);
        }
        zuiMsgMarkUsed(msg);
        return;
    }
    if (type == "ZUIExclusiveMouseDrag") {
        if (getI("disableDrag", 0)) return;
        // The press went to the cell this one replaced (a field left by that
        // click committed, and the table was built anew): the hold starts
        // here, where the pointer is, and not at a start this cell never had;
        // not before the cell is laid out, when its coordinates mean nothing.
        if (!getI("dragging", 0)) {
            zuiMsgMarkUsed(msg);
            if (draggable && w > 0.f && h > 0.f) holdFrom(this, msg);
            return;
        }
        dirty();
        const double y = msg->getD("localY", 0.0);
        const double startY = getD("startY", 0.0);
        // A click whose hand slid sideways is still a click: it neither rounds
        // the value nor moves a 0 to "epsilon".
        if (y == startY && !getI("wasDragged", 0)) {
            putF("mouseX", msg->getF("localX", 0.f));
            zuiMsgMarkUsed(msg);
            return;
        }
        double next = getD("startVal", 0.0);  // back at the start: the value as it was
        if (y != startY) {
            double s = next;
            if (s == 0.0) s = y < startY ? -getD("epsilon", 0.001) : getD("epsilon", 0.001);
            if (getType() == 1 && getD("rangeLow", 0.0) * getD("rangeHigh", 0.0) < 0.0) {
                next = s + (y - startY) / 10.0;
            } else {
                double k = getI("alwaysPrecise", 0) ? 1000.0 : 50.0;
                if (msg->getI("alt", 0)) k *= getD("preciseTwiddleFactor", 1.0);
                next = s * std::exp((y - startY) / k);
            }
            next = zuiVarRoundSignificant(next, getI("significantDigits", 0));
        }
        const double old = getDouble();
        setDouble(next);
        putI("wasDragged", 1);
        putF("mouseX", msg->getF("localX", 0.f));
        putF("mouseY", static_cast<float>(y));
        // Values travel in round-trip form: a receiver keeping linked values in
        // ratio divides by them.
        if (has("sendMsgOnVarChanging")) {
            zMsgQueue("%s key=%s oldval=%.17g val=%.17g", getS("sendMsgOnVarChanging", ""), self, old, getDouble());
        }
        zuiMsgMarkUsed(msg);
        dirty();
        return;
    }
    if (type == "ZUIMouseReleaseDrag" || type == "ZUITakeFocus") {
        dirty();
        if (getI("wasDragged", 0)) {
            const double old = getD("startVal", 0.0);
            putD("startVal", getDouble());
            if (has("sendMsgOnEditComplete")) {
                zMsgQueue("%s key=%s val=%.17g oldval=%.17g twiddleComplete=1", getS("sendMsgOnEditComplete", ""), self,
                          getDouble(), old);
            }
        } else {
            openEditor();
        }
        putI("dragging", 0);
        requestExclusiveMouse(0, 0);
        focus(0);
        zuiMsgMarkUsed(msg);
        return;
    }
    if (type == "ZUIVar_EditCallback") {
        dirty();
        const double old = getDouble();
        const bool edited = !zuiVarEnteredShownText(this, msg);
        // Text that is not a number of this cell changes nothing: the cell
        // says why where the number was typed.
        const xcore::TypedNumber typed =
            edited ? xcore::readTypedNumber(msg->getS("text", ""), typedRange()) : xcore::TypedNumber{true, old, {}};
        if (!typed.ok) {
            showRefusal(headChild, typed.refusal);
            putI("inEditMode", 0);
            zuiMsgMarkUsed(msg);
            return;
        }
        showRefusal(headChild, "");
        const double v = edited ? setDouble(typed.value) : old;
        zuiVarForgetShownText(this);
        if (has("sendMsgOnEditComplete")) {
            zMsgQueue("%s changed=%d key=%s val=%.17g oldval=%.17g", getS("sendMsgOnEditComplete", ""),
                      std::fabs(v - old) >= 1e-10 ? 1 : 0, self, v, old);
        }
        putI("inEditMode", 0);
        if (headChild) headChild->putI("hidden", 1);
        zuiMsgMarkUsed(msg);
        return;
    }
    if (type == "ZUIVar_EditCancelCallback") {
        dirty();
        showRefusal(headChild, "");
        if (headChild) headChild->putI("hidden", 1);
        putI("inEditMode", 0);
        zuiVarForgetShownText(this);
        // Typing stores nothing: a value still at its start is left as it
        // is, unclamped.
        const double start = getD("startVal", 0.0);
        if (getDouble() != start) setDouble(start);
        zuiMsgMarkUsed(msg);
        return;
    }
    if (type == "Key" && zuiMsgIs(msg, "which", "escape") && getI("dragging", 0)) {
        putI("dragging", 0);
        requestExclusiveMouse(0, 0);
        const double old = getDouble();
        setDouble(getD("startVal", 0.0));
        focus(0);
        if (has("sendMsgOnEditComplete") && !has("noMsgOnEscape")) {
            zMsgQueue("%s changed=0 key=%s val=%.17g oldval=%.17g fromEscape=1", getS("sendMsgOnEditComplete", ""),
                      self, getDouble(), old);
        }
        zuiMsgMarkUsed(msg);
        return;
    }
    ZUIPanel::handleMsg(msg);
}
