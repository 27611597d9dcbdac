// The text entry field: display lines, cursor and selection arithmetic, the
// key table, the clipboard and focus messages.

#include <GL/gl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <string>

#include "oxulib/debug/zassert.h"
#include "oxulib/gfx/zglfont.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/platform/zplatform.h"
#include "oxulib/strings/zstr.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/widgets/zui_widgets_internal.h"

namespace {

// Keeps one text under the "text" key and edits it by byte offsets. linesUpdate cuts the text into
// display lines, stored in one flat list as offset and length pairs, and the conversions between
// offsets, lines and pixels read that list, so a changed text needs new lines before any of them
// is used. A key reaches handleKey while the field is focused, goes through edit when it changes
// the text, then cursorMove scrolls the cursor into view and markPosUpdate works out the
// selection's pixels, which render draws. Accepting or cancelling an entry queues the message
// configured for it.
constexpr int kFar = 2000000000;

// The whole clipboard text: the platform call fills a caller's buffer, so the
// buffer grows until the text fits. Empty with `ok` false when there is none.
std::string clipboardText(bool& ok) {
    std::string buf(16384, '\0');
    for (;;) {
        const int n = zplatformGetTextFromClipboard(buf.data(), static_cast<int>(buf.size()));
        if (n < 0) {
            ok = false;
            return {};
        }
        // A text cut to fit (at a UTF-8 boundary) leaves at most 4 bytes free.
        if (n < static_cast<int>(buf.size()) - 4 || buf.size() > (1u << 30)) {
            ok = true;
            return buf.substr(0, static_cast<std::size_t>(n));
        }
        // The next round asks for the text from its beginning again, so nothing is carried over.
        // With 16384 bytes a result up to 16379 is taken as whole, while 16380 or more is fetched
        // again into 32768.
        buf.assign(buf.size() * 2, '\0');
    }
}

// Splits the configured message into keys first and adds the entry's text afterwards as one value,
// so blanks or equals signs typed by the user are not read as further keys. A non-null oldText,
// even an empty one, marks the message as a cancel.
void queueParsed(const std::string& text, const char* fromZUI, const std::string& current,
                 const char* oldText = nullptr) {
    auto* m = new ZHashTable(16);
    zStrHashSplit(text.c_str(), m);
    m->putS("fromZUI", fromZUI);
    m->putS("text", current.c_str());
    if (oldText) {
        m->putS("oldText", oldText);
        m->putI("fromCancel", 1);
    }
    zMsgQueue(m);
}

}  // namespace

ZUITextEditor::~ZUITextEditor() = default;

void ZUITextEditor::factoryInit() {
    ZUIPanel::factoryInit();
    lines.clear();
    // Zero means that the lines are not built yet. linesUpdate leaves at least one line even for
    // an empty text, so the position methods can take zero as the sign to build them.
    lineCount = 0;
    putI("scaleAlphaMouseOver", 1);
    putI("restoreTextOnCancel", 1);
    putF("viewWindowPixelX", 0.f);
    putF("viewWindowPixelY", 0.f);
    putI("disabled", 0);
    setUpdate(1);
}

std::string ZUITextEditor::text() { return getS("text", ""); }

int ZUITextEditor::isEditting() { return getI("focused", 0); }

void ZUITextEditor::getWH(float& outW, float& outH) {
    outW = w;
    outH = h;
    if (getI("multiline", 0) && outW < 0.f) outW = 0.f;
}

void ZUITextEditor::getXYWH(float& ox, float& oy, float& ow, float& oh) {
    ox = x;
    oy = y;
    getWH(ow, oh);
}

// The area left for text after a margin of 3 pixels on each side, the same 3 that render shifts by
// and the mouse handling subtracts. A change to one needs the others changed too.
void ZUITextEditor::getViewWH(float& outW, float& outH) {
    getWH(outW, outH);
    outW -= 6.f;
    outH -= 6.f;
}

float ZUITextEditor::lineHeight() {
    float cw = 0.f;
    float ch = 0.f;
    float cd = 0.f;
    zglFontGetDimChar('Q', cw, ch, cd, getS("font", ""));
    return ch;
}

float ZUITextEditor::advance(char c) {
    ZGLFont* f = zglFontGet(getS("font", ""));
    return f ? static_cast<float>(f->advance[static_cast<unsigned char>(c)]) : 0.f;
}

float ZUITextEditor::widthOf(const std::string& t, int offset, int count) {
    ZGLFont* f = zglFontGet(getS("font", ""));
    if (!f) return 0.f;
    float sum = 0.f;
    // The second limit stops at the end of the text when a line length is older than the text it
    // is applied to.
    for (int i = offset; i < offset + count && i < static_cast<int>(t.size()); ++i) {
        sum += static_cast<float>(f->advance[static_cast<unsigned char>(t[static_cast<std::size_t>(i)])]);
    }
    return sum;
}

int ZUITextEditor::isAlphaNum(char c) {
    // std::isalnum is undefined for negative values, which a plain char above 127 can be.
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' ? 1 : 0;
}

// Builds display lines that follow one another without gaps, each length including the line break
// or blank it ends with. A wide multiline field turns "ab\ncd" into the pairs 0,3 and 3,2, and
// "ab\n" into 0,3 and 3,0, the empty last line being where the cursor goes after the break.
void ZUITextEditor::linesUpdate() {
    const std::string t = text();
    const int n = static_cast<int>(t.size());
    lines.clear();
    if (!getI("multiline", 0)) {
        lines = {0, n};
        lineCount = 1;
        return;
    }
    float W = 0.f;
    float H = 0.f;
    getWH(W, H);
    ZGLFont* f = zglFontGet(getS("font", ""));
    int s = 0;
    float xw = 0.f;
    int lastBlank = -1;
    int i = 0;
    // Closes the current line at end and goes back to that place, so characters after a break at a
    // blank are measured again as part of the new line.
    auto push = [&](int end) {
        lines.push_back(s);
        lines.push_back(end - s);
        s = end;
        i = end;
        xw = 0.f;
        lastBlank = -1;
    };
    for (;;) {
        if (i >= n) {
            push(n);
            break;
        }
        const auto c = static_cast<unsigned char>(t[static_cast<std::size_t>(i)]);
        if (c == '\n') {
            push(i + 1);
        } else if (c == '\r') {
            // A carriage return followed by a line feed counts as one break; a lone one breaks the
            // line as well.
            push(i + 1 < n && t[static_cast<std::size_t>(i) + 1] == '\n' ? i + 2 : i + 1);
        } else if (c >= 32 && c <= 126) {
            xw += f ? static_cast<float>(f->advance[c]) : 0.f;
            if (c == ' ') lastBlank = i;
            if (xw >= W) {
                // The blank stays on the upper line. With characters 10 wide and a width of 50,
                // "ab cdef" reaches 50 at the d and is cut into "ab " and "cdef". Without a blank
                // the cut falls before the character that did not fit, or after it when it is the
                // first of its line: each line then takes at least one byte, and the loop ends
                // even at width 0.
                if (lastBlank >= 0) push(lastBlank + 1);
                else push(i == s ? i + 1 : i);
            } else {
                ++i;
            }
        } else {
            // Other control bytes and bytes above 126 add no width here, so they stay on the
            // current line and cannot cause a wrap.
            ++i;
        }
    }
    lineCount = static_cast<int>(lines.size() / 2);
}

// Brings any offset into the text, both ends included. The -1 that cancelFocus stores as the
// cursor becomes 0 here.
int ZUITextEditor::boundStrPos(int pos) {
    const int n = static_cast<int>(text().size());
    return std::clamp(pos, 0, n);
}

void ZUITextEditor::strPosToLineAndChar(int pos, int& line, int& charX) {
    if (lineCount == 0) linesUpdate();
    pos = boundStrPos(pos);
    for (int i = 0; i < lineCount; ++i) {
        const int off = lines[static_cast<std::size_t>(i) * 2];
        const int len = lines[static_cast<std::size_t>(i) * 2 + 1];
        if (pos >= off && pos < off + len) {
            line = i;
            charX = pos - off;
            return;
        }
    }
    // The end of the text lies inside no line and arrives here, as the place after the last
    // character of the last line.
    line = lineCount - 1;
    charX = lines[static_cast<std::size_t>(line) * 2 + 1];
}

int ZUITextEditor::lineAndCharToStrPos(int line, int charX) {
    ZASSERT(line >= 0 && line < lineCount);
    auto len = [&](int l) { return lines[static_cast<std::size_t>(l) * 2 + 1]; };
    while (charX < 0 && line > 0) {
        --line;
        charX += len(line);
    }
    while (charX >= len(line) && line < lineCount - 1) {
        charX -= len(line);
        ++line;
    }
    // The last line alone accepts a charX equal to its length, the end of the text. A huge
    // positive charX therefore ends there, and a huge negative one at offset 0.
    if (line == lineCount - 1) charX = std::min(charX, len(line));
    if (charX < 0) charX = 0;
    ZASSERT(line >= 0 && line < lineCount && charX >= 0 && charX <= lines[line * 2 + 1]);
    return lines[static_cast<std::size_t>(line) * 2] + charX;
}

// Gives the place relative to the visible area, with y counted downward from its top and the
// scroll already subtracted. The results go stale when the view scrolls.
void ZUITextEditor::strPosToPixelXY(int pos, float& px, float& py) {
    int line = 0;
    int charX = 0;
    strPosToLineAndChar(pos, line, charX);
    const std::string t = text();
    px = widthOf(t, lines[static_cast<std::size_t>(line) * 2], charX) - getF("viewWindowPixelX", 0.f);
    py = static_cast<float>(line) * lineHeight() - getF("viewWindowPixelY", 0.f);
}

int ZUITextEditor::strPosFromPixelXY(float px, float py) {
    if (lineCount == 0) linesUpdate();
    const std::string t = text();
    const float H = lineHeight();
    const float rows = H > 0.f ? (py + getF("viewWindowPixelY", 0.f)) / H : 0.f;
    // Less than one line above the first still counts as the first line, since the cast below cuts
    // toward zero; a full line or more above gives the start of the text.
    if (rows < 0.f && std::trunc(rows) < 0.f) return 0;
    const int line = static_cast<int>(rows);
    if (line >= lineCount) return static_cast<int>(t.size());
    const int start = lines[static_cast<std::size_t>(line) * 2];
    const int len = lines[static_cast<std::size_t>(line) * 2 + 1];
    if (len == 0) return start;
    const float xp = px + getF("viewWindowPixelX", 0.f);
    if (xp <= 0.f) return start;
    float prev = 0.f;
    for (int k = 1; k <= len; ++k) {
        const float wk = prev + advance(t[static_cast<std::size_t>(start + k - 1)]);
        // Picks the nearer side of the character hit. With advances of 10, an xp of 14 gives start
        // + 1 and 16 gives start + 2. The first character is exempt and gives start + 1; the start
        // of the line is reached with an xp of 0 or less.
        if (wk >= xp) return (xp - prev < wk - xp && k > 1) ? start + k - 1 : start + k;
        prev = wk;
    }
    return start + len;
}

// Moves the cursor by lines and bytes, scrolls until it is visible and stores its pixel place for
// render. Callers that have set "cursor" themselves pass 0, 0 for the scrolling alone. Without a
// visible area it returns at once and leaves "cursor" as it was.
void ZUITextEditor::cursorMove(int bytes, int lineDelta) {
    float vw = 0.f;
    float vh = 0.f;
    getViewWH(vw, vh);
    if (vw <= 0.f || vh <= 0.f) return;
    if (lineCount == 0) linesUpdate();
    int line = 0;
    int charX = 0;
    strPosToLineAndChar(boundStrPos(getI("cursor", 0)), line, charX);
    // Added in a wider type and clamped afterwards, so a caller can pass kFar to mean as far as
    // possible without overflowing an int.
    const long long wanted = static_cast<long long>(line) + lineDelta;
    const int newLine = static_cast<int>(std::clamp<long long>(wanted, 0, lineCount - 1));
    const long long offset = std::clamp<long long>(static_cast<long long>(charX) + bytes, -kFar, kFar);
    const int cursor = lineAndCharToStrPos(newLine, static_cast<int>(offset));
    putI("cursor", cursor);

    float px = 0.f;
    float py = 0.f;
    strPosToPixelXY(cursor, px, py);
    float vx = getF("viewWindowPixelX", 0.f);
    int cl = 0;
    int cc = 0;
    strPosToLineAndChar(cursor, cl, cc);
    if (px > vw) {
        // Leaves the cursor 4 pixels inside the right edge: with a view 100 wide and the cursor at
        // 130, the scroll grows by 34 and the cursor lands at 96.
        vx += px - vw + 4.f;
    } else if (px < 0.f) {
        // Going left scrolls back by half a view, so the text before the cursor shows as well; the
        // smaller of the two values keeps the scroll from falling below 0.
        vx = cc == 0 ? 0.f : vx - std::min(vx, vw / 2.f);
    }
    putF("viewWindowPixelX", vx);
    const float H = lineHeight();
    float vy = getF("viewWindowPixelY", 0.f);
    // The lower edge of the cursor's line within the view. Past the view's height, the scroll
    // grows by just the excess; less than one line height means the line starts above the view,
    // and it becomes the top line.
    const float bottom = static_cast<float>(cl + 1) * H - vy;
    if (bottom > vh) vy += bottom - vh;
    else if (bottom < H) vy = std::max(0.f, static_cast<float>(cl) * H);
    putF("viewWindowPixelY", vy);
    // The place worked out before was relative to the old scroll.
    strPosToPixelXY(cursor, px, py);
    putF("cursorX", px);
    putF("cursorY", py);
}

// Sets the selection from the cursor after a move. When extending, the first call fixes the anchor
// at before, the cursor's place ahead of the move, and later calls keep it: from offset 5, two
// steps left with shift give 4 to 5, then 3 to 5. Otherwise the anchor is dropped and both marks
// fall on the cursor. It must follow cursorMove, because the pixel places it stores depend on the
// scroll.
void ZUITextEditor::markPosUpdate(int before, int extend) {
    const int cursor = boundStrPos(getI("cursor", 0));
    int beg = cursor;
    int end = cursor;
    if (extend) {
        int anchor = getI("markStart", -1);
        if (anchor == -1) {
            anchor = before;
            putI("markStart", anchor);
        }
        beg = std::min(cursor, anchor);
        end = std::max(cursor, anchor);
    } else {
        putI("markStart", -1);
    }
    putI("markBeg", beg);
    putI("markEnd", end);
    float bx = 0.f, by = 0.f, ex = 0.f, ey = 0.f;
    strPosToPixelXY(beg, bx, by);
    strPosToPixelXY(end, ex, ey);
    putF("markBegX", bx);
    putF("markBegY", by);
    putF("markEndX", ex);
    putF("markEndY", ey);
}

void ZUITextEditor::takeFocus(int pos) {
    // Asked before focus(1), so that it tells the state at entry. A click into a field already
    // being edited must not replace the saved text, which a cancel gives back.
    const bool already = focusStackTop > 0 && focusStack[0] == this;
    focus(1);
    putI("markBeg", pos);
    putI("markEnd", pos);
    putI("cursor", pos);
    putI("dragStart", pos);
    putI("focused", 1);
    linesUpdate();
    cursorMove(0, 0);
    putI("scaleAlphaMouseOver", 0);
    if (!already) putS("takeFocusContents", text().c_str());
    ::zMsgQueue("type=ZUITextEditor_GainFocus fromZUI=%s", name ? name : "");
}

void ZUITextEditor::cancelFocus() {
    focus(0);
    putI("cursor", -1);
    putI("scaleAlphaMouseOver", 1);
    putI("focused", 0);
    dirty();
    ::zMsgQueue("type=ZUITextEditor_LostFocus fromZUI=%s", name ? name : "");
}

// Does nothing unless the matching key is set. A cancel message carries both the current text and
// the text saved when the focus was taken, so callers restore the old text after this call and not
// before.
void ZUITextEditor::sendMsg(const char* extra, int cancel) {
    const char* key = cancel ? "sendMsgOnCancel" : "sendMsg";
    if (!has(key)) return;
    const std::string full = std::string(getS(key, "")) + " " + (extra ? extra : "");
    const std::string old = getS("takeFocusContents", "");
    queueParsed(full, name ? name : "", text(), cancel ? old.c_str() : nullptr);
}

LayoutCell* ZUITextEditor::layoutQueryNonContainer(float, float, float, float, float& outW, float& outH, int) {
    float tw = 0.f;
    float th = 0.f;
    float td = 0.f;
    printSize(text().c_str(), tw, th, td);
    float cw = 0.f;
    float ch = 0.f;
    float cd = 0.f;
    // The height comes from a fixed letter, so an empty field is still one line high.
    zglFontGetDimChar('Q', cw, ch, cd, getS("font", ""));
    outW = tw + 8.f;
    outH = ch + cd + 4.f;
    return nullptr;
}

void ZUITextEditor::update() {
    if (getI("focused", 0) && zuiTime - blinkTime > 0.15) {
        blinkOn = blinkOn ? 0u : 1u;
        blinkTime = zuiTime;
        dirty();
    }
}

// Replaces the bytes from beg to end; equal ends insert, and an empty inserted deletes. In
// "hello", 1 to 3 replaced by "X" gives "hXlo" with the cursor at 2. The selection is collapsed
// afterwards.
void ZUITextEditor::edit(int beg, int end, const std::string& inserted, int before) {
    const std::string t = text();
    beg = std::clamp(beg, 0, static_cast<int>(t.size()));
    end = std::clamp(end, beg, static_cast<int>(t.size()));
    const std::string next = t.substr(0, static_cast<std::size_t>(beg)) + inserted + t.substr(static_cast<std::size_t>(end));
    putS("text", next.c_str());
    linesUpdate();
    // Placed directly, so an editor without a size yet still types in order.
    putI("cursor", beg + static_cast<int>(inserted.size()));
    cursorMove(0, 0);
    markPosUpdate(before, 0);
}

void ZUITextEditor::handleKey(ZHashTable* msg) {
    dirty();
    const std::string which = msg->getS("which", "");
    const bool shift = msg->getI("shift", 0) != 0;
    const bool ctrl = msg->getI("ctrl", 0) != 0;
    const bool disabled = getI("disabled", 0) != 0;
    // This copy stays as it was at entry: the cases below index into it, and the end of the method
    // compares the new text with it.
    const std::string t = text();
    const int n = static_cast<int>(t.size());
    const int before = boundStrPos(getI("cursor", 0));
    // Marks left from an older text are kept inside this one.
    const int mBeg = std::clamp(getI("markBeg", before), 0, n);
    const int mEnd = std::clamp(getI("markEnd", before), mBeg, n);
    const bool selection = mBeg != mEnd;
    auto mark = [&]() { markPosUpdate(before, shift ? 1 : 0); };
    auto at = [&](int i) { return t[static_cast<std::size_t>(i)]; };
    const int code = which.empty() ? 0 : zMsgTranslateCharacter(which.c_str());

    if (which == "left" || which == "right") {
        if (ctrl && which == "left") {
            // Back over what is not a word, then over the word itself: in "foo bar" from offset 7
            // the loops stop at the blank and the cursor goes to 4.
            int i = before - 1;
            while (i >= 0 && !isAlphaNum(at(i))) --i;
            while (i >= 0 && isAlphaNum(at(i))) --i;
            putI("cursor", before == 0 ? 0 : i + 1);
            cursorMove(0, 0);
        } else if (ctrl) {
            int p = before;
            // Over the rest of the current word, then over the gap, to the start of the next word:
            // in "foo bar" from 1 to 4.
            if (p < n && isAlphaNum(at(p))) {
                while (p < n && isAlphaNum(at(p))) ++p;
            }
            while (p < n && !isAlphaNum(at(p))) ++p;
            putI("cursor", p);
            cursorMove(0, 0);
        } else {
            cursorMove(which == "left" ? -1 : 1, 0);
        }
        mark();
    } else if (which == "up" || which == "down") {
        cursorMove(0, which == "up" ? -1 : 1);
        mark();
    } else if (which == "pageup" || which == "pagedown") {
        const float H = lineHeight();
        const int pageLines = H > 0.f ? static_cast<int>(h / H) : 0;
        cursorMove(0, which == "pageup" ? -pageLines : pageLines);
        mark();
    } else if (which == "home" || which == "end") {
        if (ctrl) cursorMove(0, which == "home" ? -kFar : kFar);
        int line = 0;
        int charX = 0;
        strPosToLineAndChar(getI("cursor", 0), line, charX);
        const int start = lines[static_cast<std::size_t>(line) * 2];
        int target = start;
        if (which == "end") {
            target = start + lines[static_cast<std::size_t>(line) * 2 + 1];
            // The line's length includes its break, but End stops in front of it. For "ab\r\n" the
            // target goes from 4 to 3 and then to 2, so the line feed has to be tested first.
            if (target > start && at(target - 1) == '\n') --target;
            if (target > start && at(target - 1) == '\r') --target;
        }
        putI("cursor", target);
        cursorMove(0, 0);
        mark();
    } else if (which == "delete" || which == "ctrl_x" || which == "cmd_x") {
        // A disabled field still takes the key as its own and leaves the text alone.
        if (!disabled) {
            const bool cut = which != "delete";
            if (cut && selection) zplatformCopyToClipboard(t.data() + mBeg, mEnd - mBeg);
            if (!selection && before < n) {
                edit(before, before + 1, "", before);
            } else {
                if (cut && !selection) zplatformCopyToClipboard("", 0);
                edit(mBeg, mEnd, "", before);
            }
        }
    } else if (which == "ctrl_a" || which == "cmd_a") {
        // Everything selected, the cursor at the end: what is typed next replaces it.
        putI("cursor", n);
        cursorMove(0, 0);
        // An anchor left from an earlier selection would be kept by markPosUpdate; once cleared,
        // the anchor becomes the 0 passed to it.
        putI("markStart", -1);
        markPosUpdate(0, 1);
    } else if (which == "ctrl_c" || which == "cmd_c") {
        zplatformCopyToClipboard(t.data() + std::min(mBeg, n), std::max(0, std::min(mEnd, n) - std::min(mBeg, n)));
    } else if (which == "ctrl_v" || which == "cmd_v") {
        if (!disabled) {
            bool ok = false;
            const std::string pasted = clipboardText(ok);
            // The selection is replaced only when the clipboard gave a text; otherwise it stays as
            // it was.
            if (ok) edit(mBeg, mEnd, pasted, before);
        }
    } else if (code == 8) {
        if (!disabled) {
            if (selection) edit(mBeg, mEnd, "", before);
            else if (before > 0) edit(before - 1, before, "", before);
        }
    } else if (code == 9) {
        const char* key = shift ? "tabToZUIBack" : "tabToZUI";
        std::string target = getS(key, "");
        // The field's own target comes first, then its parent's. With neither, the key is used up
        // without effect and the focus stays here.
        if (target.empty() && parent) target = parent->getS(key, "");
        if (target.empty()) {
            zuiMsgMarkUsed(msg);
            return;
        }
        cancelFocus();
        sendMsg("fromEnter=1", 0);
        ::zMsgQueue("type=ZUITakeFocus toZUI=%s", target.c_str());
    } else if ((code == 10 || code == 13) && which.size() == 1) {
        // "enterAccepts": the text wraps over lines but is one entry, which Enter accepts.
        if (getI("multiline", 0) && !shift && !getI("enterAccepts", 0)) {
            if (!disabled) edit(mBeg, mEnd, "\n", before);
        } else {
            cancelFocus();
            sendMsg("fromEnter=1", 0);
        }
    } else if (code == 27) {
        cancelFocus();
        // Sent before the text is put back, so the message still carries what was typed.
        sendMsg("fromEscape=1", 1);
        if (getI("restoreTextOnCancel", 0)) putS("text", getS("takeFocusContents", ""));
    } else if (which.size() == 1 && static_cast<unsigned char>(which[0]) >= 32 &&
               static_cast<unsigned char>(which[0]) <= 126) {
        if (!disabled) edit(mBeg, mEnd, which, before);
    } else {
        return;  // not ours: passed on
    }
    zuiMsgMarkUsed(msg);
    const std::string after = text();
    // Compares whole texts, so a key that only moves the cursor sends nothing, while an Escape
    // that restores a different text does.
    if (after != t && has("sendMsgOnChange")) {
        auto* m = new ZHashTable(16);
        zStrHashSplit(getS("sendMsgOnChange", ""), m);
        m->putS("text", after.c_str());
        m->putS("fromZUI", name ? name : "");
        ::zMsgQueue(m);
    }
}

void ZUITextEditor::handleMsg(ZHashTable* msg) {
    const std::string type = msg->getS("type", "");
    if (type == "ZUIEnable" || type == "ZUIDisable") {
        // Only a message addressed to a widget or a group switches the field; one without an
        // addressee is dropped here.
        if (!msg->has("toZUI") && !msg->has("toZUIGroup")) return;
        putI("disabled", type == "ZUIDisable" ? 1 : 0);
        layoutRequest();
    }
    const float H = lineHeight();
    if (type == "ZUIMouseClickOutside") {
        if (!getI("focused", 0)) {
            ZUIPanel::handleMsg(msg);
            return;
        }
        if (getI("acceptEditOnClickOutside", 0)) {
            sendMsg("fromClickOutside=1", 0);
        } else if (getI("cancelEditOnClickOutside", 0)) {
            sendMsg("fromClickOutside=1", 1);
            if (getI("restoreTextOnCancel", 0)) putS("text", getS("takeFocusContents", ""));
        }
        cancelFocus();
        return;
    }
    if (type == "ZUITakeFocus") {
        takeFocus(static_cast<int>(text().size()));
        zuiMsgMarkUsed(msg);
    } else if (type == "ZUIMouseClickOn" && zuiMsgLeftDown(msg)) {
        dirty();
        zuiMsgMarkUsed(msg);
        if (lineCount == 0) linesUpdate();
        // localY grows upward while text positions grow downward from the top. With a height of
        // 30, a click at localY 25 is 2 pixels below the top margin.
        const int p = strPosFromPixelXY(msg->getF("localX", 0.f) - 3.f, h - msg->getF("localY", 0.f) - 3.f);
        takeFocus(p);
        markPosUpdate(p, 0);
        requestExclusiveMouse(0, 1);
    } else if (type == "ZUIMouseClickOn" && zuiMsgIs(msg, "dir", "D") && zuiMsgIs(msg, "which", "R") &&
               !getI("disableTextScroll", 0)) {
        dirty();
        zuiMsgMarkUsed(msg);
        requestExclusiveMouse(0, 1);
        putI("scrollStart", getI("textScrollY", 0));
        putF("scrollStartPix", msg->getF("localY", 0.f));
    } else if (type == "ZUIExclusiveMouseDrag" && msg->getI("r", 0)) {
        dirty();
        zuiMsgMarkUsed(msg);
        int s = getI("scrollStart", 0) +
                (H > 0.f ? static_cast<int>((msg->getF("localY", 0.f) - getF("scrollStartPix", 0.f)) / H) : 0);
        s = std::max(0, std::min(s, lineCount - 1));
        putI("textScrollY", s);
        // Remembers that the release has to switch the mouse-over scaling on again. A focused
        // field has it off already and must keep it off.
        if (!getI("focused", 0)) putI("tempDisableAlphaScale", 1);
        putI("scaleAlphaMouseOver", 0);
    } else if (type == "ZUIExclusiveMouseDrag" && msg->getI("l", 0)) {
        dirty();
        zuiMsgMarkUsed(msg);
        const int before = boundStrPos(getI("cursor", 0));
        const int p = strPosFromPixelXY(msg->getF("localX", 0.f) - 3.f, h - msg->getF("localY", 0.f) - 3.f);
        const int start = getI("dragStart", p);
        putI("markBeg", std::min(p, start));
        putI("markEnd", std::max(p, start));
        putI("cursor", p);
        linesUpdate();
        cursorMove(0, 0);
        // The first drag after a press finds no anchor and takes the cursor the press had placed;
        // later ones keep that anchor.
        markPosUpdate(before, 1);
    } else if (type == "ZUIMouseReleaseDrag") {
        dirty();
        zuiMsgMarkUsed(msg);
        // The release of a left press finds this editor without the focus when
        // the press went to the one it replaced (the field left by that click
        // committed, and its owner built the panel anew): the click ends here.
        if (!getI("focused", 0) && zuiMsgIs(msg, "which", "L")) {
            if (lineCount == 0) linesUpdate();
            const int p = strPosFromPixelXY(msg->getF("localX", 0.f) - 3.f, h - msg->getF("localY", 0.f) - 3.f);
            takeFocus(p);
            markPosUpdate(p, 0);
        }
        requestExclusiveMouse(0, 0);
        // Drops the anchor but not the marks, so the selection survives the release and the next
        // drag starts an anchor of its own.
        putI("markStart", -1);
        if (getI("tempDisableAlphaScale", 0)) {
            putI("scaleAlphaMouseOver", 1);
            putI("tempDisableAlphaScale", 0);
        }
    } else if (type == "ZUITextEditor_LinesUpdate") {
        dirty();
        zuiMsgMarkUsed(msg);
        linesUpdate();
        markPosUpdate(0, 0);
    } else if (type == "ZUITextEditor_SetText") {
        dirty();
        zuiMsgMarkUsed(msg);
        putS("text", msg->getS("text", ""));
        // Must come before cursorMove, which builds lines only when there are none and would
        // otherwise work on those of the previous text.
        linesUpdate();
        cursorMove(kFar, 0);
        markPosUpdate(0, 0);
    } else if (type == "ZUIResized") {
        // A new width can break the lines elsewhere, so the old scroll no longer fits; cursorMove
        // then scrolls from 0 to the cursor.
        putF("viewWindowPixelX", 0.f);
        putF("viewWindowPixelY", 0.f);
        dirty();
        linesUpdate();
        cursorMove(0, 0);
        markPosUpdate(0, 0);
    } else if (type == "Key" && getI("focused", 0)) {
        handleKey(msg);
    }
    if (!zuiMsgUsed(msg)) ZUIPanel::handleMsg(msg);
}

void ZUITextEditor::render() {
    if (lineCount == 0) linesUpdate();
    ZUIPanel::render();
    const float H = lineHeight();
    glPushMatrix();
    glTranslatef(3.f, -3.f, 0.f);
    const bool scissor = !getI("noScissor", 0);
    if (scissor) {
        glPushAttrib(GL_SCISSOR_BIT | GL_ENABLE_BIT);
        glEnable(GL_SCISSOR_TEST);
        GLint vp[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, vp);
        float wx = 0.f;
        float wy = 0.f;
        getWindowXY(wx, wy);
        scissorIntersect(vp[0] + static_cast<int>(wx) + 2, vp[1] + static_cast<int>(wy) + 3,
                         static_cast<int>(std::ceil(w)) - 6, static_cast<int>(std::ceil(h)) - 6);
    }
    if (getI("focused", 0)) {
        setupColor("textEditMarkColor");
        const float bx = getF("markBegX", 0.f);
        const float by = getF("markBegY", 0.f);
        const float ex = getF("markEndX", 0.f);
        const float ey = getF("markEndY", 0.f);
        // Takes top and bottom as distances below the field's upper edge and turns them into
        // upward coordinates.
        auto quad = [&](float x0, float x1, float top, float bottom) {
            glBegin(GL_QUADS);
            glVertex2f(x0, h - bottom);
            glVertex2f(x1, h - bottom);
            glVertex2f(x1, h - top);
            glVertex2f(x0, h - top);
            glEnd();
        };
        if (by == ey) {
            quad(bx + 1.f, ex + 1.f, by, by + H);
        } else {
            quad(bx, w, by, by + H);
            if (ey - by > H) quad(0.f, w, by + H, ey);
            quad(0.f, ex, ey, ey + H);
        }
        setupColor("textEditCursorColor");
        scaleAlpha(blinkOn == 1 ? 0.9f : 0.1f);
        const float cx = getF("cursorX", 0.f);
        const float cy = getF("cursorY", 0.f);
        quad(cx, cx + 2.f, cy, cy + H);
        glDisable(GL_BLEND);
    }
    setupColor(getI("disabled", 0) ? "textEditTextColorDisabled" : "textEditTextColor");
    // Scrolls the text only. The marks and the cursor above are drawn first because their places
    // already have the scroll subtracted.
    glTranslatef(-getF("viewWindowPixelX", 0.f), getF("viewWindowPixelY", 0.f), 0.f);
    const std::string t = text();
    for (int i = 0; i < lineCount; ++i) {
        const int off = lines[static_cast<std::size_t>(i) * 2];
        const int size = static_cast<int>(t.size());
        // The lines can be older than the text: a line starting past its end stops the drawing,
        // and a count reaching past it is cut below.
        if (off > size) break;
        const int count = std::min(lines[static_cast<std::size_t>(i) * 2 + 1], size - off);
        print(t.c_str() + off, 0.f, h - static_cast<float>(i) * H, count);
    }
    if (scissor) glPopAttrib();
    glPopMatrix();
}
