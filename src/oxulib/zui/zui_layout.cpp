// The layout engine: the instruction language, size queries, placing
// children in their cells, and the pack manager.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <set>
#include <string>
#include <vector>

#include "oxulib/zui/zui.h"
#include "oxulib/zui/zui_internal.h"
#include "oxulib/zui/zui_layout_pass.h"
#include "trace_log/trace_log.h"

namespace {

// Malformed instructions are data: each text is traced once.
void traceBadInstruction(const char* text, const char* why) {
    static std::set<std::string> seen;
    if (seen.insert(text).second) trace("ZUI Error: layout instruction '%s': %s\n", text, why);
}

// ---- the query cache of one layout pass

struct QueryWrite {
    ZUI* widget;
    int what;  // 0 _requestW, 1 _requestH, 2 maxScrollX, 3 maxScrollY, 4 scrollX, 5 scrollY
    float value;
};

struct QueryResult {
    float outW;
    float outH;
    std::vector<QueryWrite> writes;
};

struct QueryKey {
    ZUI* widget;
    float a, b, c, d;
    bool operator==(const QueryKey& o) const {
        return widget == o.widget && a == o.a && b == o.b && c == o.c && d == o.d;
    }
};

struct QueryKeyHash {
    std::size_t operator()(const QueryKey& k) const {
        std::size_t h = std::hash<ZUI*>()(k.widget);
        for (float f : {k.a, k.b, k.c, k.d}) h = h * 1000003u ^ std::hash<float>()(f);
        return h;
    }
};

struct LayoutPass {
    int depth = 0;
    unsigned serial = 0;
    std::unordered_map<QueryKey, QueryResult, QueryKeyHash> cache;
};

LayoutPass& pass() {
    static LayoutPass p;
    return p;
}

// A value it already holds is not written again: the write would mark the
// table changed, and a changed widget is laid out again in the next pass.
void putFloatIfNew(ZUI* w, const char* key, float value) {
    if (w->ZHashTable::getType(key) == zhFLT && w->getF(key, 0.f) == value) return;
    w->putF(key, value);
}

void applyWrite(const QueryWrite& wr) {
    ZUI* w = wr.widget;
    switch (wr.what) {
        case 0: putFloatIfNew(w, "_requestW", wr.value); break;
        case 1: putFloatIfNew(w, "_requestH", wr.value); break;
        case 2: putFloatIfNew(w, "maxScrollX", wr.value); break;
        case 3: putFloatIfNew(w, "maxScrollY", wr.value); break;
        case 4: w->scrollX = wr.value; break;
        case 5: w->scrollY = wr.value; break;
        default: break;
    }
}

// A query's side effects on its own widget, so that a cached answer can
// repeat them. Its descendants need no replay: each is queried again
// directly by its parent's manager before it is laid out, and that last
// query decides what it holds, cached or not.
void queryWrite(ZUI* widget, int what, float value, std::vector<QueryWrite>* record) {
    QueryWrite wr{widget, what, value};
    applyWrite(wr);
    if (record) record->push_back(wr);
}

// A widget's inner margins in pixels.
struct Indents {
    float l, t, r, b;
};

Indents indentsOf(ZUI* widget) {
    return Indents{widget->getF("layout_indentL", 0.f) * ZUI_SCALING, widget->getF("layout_indentT", 0.f) * ZUI_SCALING,
                   widget->getF("layout_indentR", 0.f) * ZUI_SCALING, widget->getF("layout_indentB", 0.f) * ZUI_SCALING};
}

}  // namespace

bool zuiLayoutQueryCache = true;

ZUILayoutPassScope::ZUILayoutPassScope() {
    if (pass().depth++ == 0) {
        pass().cache.clear();
        ++pass().serial;
    }
}

unsigned zuiLayoutPassSerial() { return pass().depth > 0 ? pass().serial : 0; }

ZUILayoutPassScope::~ZUILayoutPassScope() {
    if (--pass().depth == 0) pass().cache.clear();
}

float ZUI::layoutParseInstruction(const char* text, float W, float H, float w, float h, bool scale) {
    if (!text || !*text) return 0.f;
    std::vector<float> stack;
    bool scaleFlag = scale;
    // The last plain number or S prefix: 0 none, 1 plain at the first
    // character, 2 plain elsewhere, 3 S prefix.
    int lastKind = 0;
    bool reading = false;
    double intPart = 0.0;
    double frac = 0.0;
    double fracScale = 1.0;
    bool decimal = false;
    bool negative = false;
    bool digits = false;
    auto finish = [&] {
        if (!reading) return;
        double v = intPart + frac;
        if (negative) v = -v;
        stack.push_back(static_cast<float>(v));
        reading = false;
    };
    auto start = [&](int kind, bool neg) {
        reading = true;
        intPart = frac = 0.0;
        fracScale = 1.0;
        decimal = false;
        negative = neg;
        digits = false;
        if (kind) lastKind = kind;
    };
    auto pop2 = [&](float& a, float& b) {
        if (stack.size() < 2) return false;
        b = stack.back();
        stack.pop_back();
        a = stack.back();
        stack.pop_back();
        return true;
    };
    for (std::size_t i = 0; text[i]; ++i) {
        const char c = text[i];
        if (c == ' ') {
            finish();
            continue;
        }
        if (reading) {
            if (std::isdigit(static_cast<unsigned char>(c))) {
                digits = true;
                if (decimal) {
                    fracScale /= 10.0;
                    frac += (c - '0') * fracScale;
                } else {
                    intPart = intPart * 10.0 + (c - '0');
                }
            } else if (c == '.') {
                if (decimal) {
                    traceBadInstruction(text, "second decimal point");
                    return 0.f;
                }
                decimal = true;
            } else if (c == '-') {
                negative = true;
            }
            continue;
        }
        const char nextC = text[i + 1];
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
            start(i == 0 ? 1 : 2, false);
            --i;  // read the first character as part of the number
            continue;
        }
        if (c == '-' && (std::isdigit(static_cast<unsigned char>(nextC)) || nextC == '.')) {
            start(i == 0 ? 1 : 2, true);
            continue;
        }
        float a = 0.f;
        float b = 0.f;
        bool ok = true;
        switch (c) {
            case 'W': stack.push_back(W); break;
            case 'H': stack.push_back(H); break;
            case 'w': stack.push_back(w); break;
            case 'h': stack.push_back(h); break;
            case 'R': start(0, false); break;
            case 'S':
                start(3, false);
                scaleFlag = true;
                break;
            case '+': ok = pop2(a, b); if (ok) stack.push_back(a + b); break;
            case '-': ok = pop2(a, b); if (ok) stack.push_back(a - b); break;
            case '*': ok = pop2(a, b); if (ok) stack.push_back(a * b); break;
            case '/': ok = pop2(a, b); if (ok) stack.push_back(a / b); break;
            case '^': ok = pop2(a, b); if (ok) stack.push_back(std::max(a, b)); break;
            case 'v': ok = pop2(a, b); if (ok) stack.push_back(std::min(a, b)); break;
            case '<': ok = pop2(a, b); if (ok) stack.push_back(b < a ? 1.f : 0.f); break;
            case '>': ok = pop2(a, b); if (ok) stack.push_back(a < b ? 1.f : 0.f); break;
            case '?': {
                if (stack.size() < 3) {
                    ok = false;
                    break;
                }
                const float t = stack.back();
                stack.pop_back();
                pop2(a, b);
                stack.push_back(t != 0.f ? b : a);
                break;
            }
            case 's':
                if (stack.empty()) ok = false;
                else stack.back() *= ZUI_SCALING;
                break;
            default:
                traceBadInstruction(text, "unknown character");
                return 0.f;
        }
        if (!ok) {
            traceBadInstruction(text, "missing operand");
            return 0.f;
        }
    }
    finish();
    (void)digits;
    if (stack.empty()) return 0.f;
    float result = std::floor(stack.back());
    if (scaleFlag && (lastKind == 1 || lastKind == 3)) result *= ZUI_SCALING;
    return result;
}

LayoutCell* ZUI::layoutQueryNonContainer(float, float, float, float, float&, float&, int) { return nullptr; }

LayoutCell* ZUI::layoutQuery(float maxW, float maxH, float W, float H, float& outW, float& outH, int queryOnly) {
    LayoutPass& p = pass();
    const bool cached = queryOnly && p.depth > 0 && zuiLayoutQueryCache;
    const QueryKey key{this, maxW, maxH, W, H};
    if (cached) {
        auto it = p.cache.find(key);
        if (it != p.cache.end()) {
            for (const QueryWrite& wr : it->second.writes) applyWrite(wr);
            outW = it->second.outW;
            outH = it->second.outH;
            return nullptr;
        }
    }
    std::vector<QueryWrite> own;
    std::vector<QueryWrite>* record = cached ? &own : nullptr;

    // Copied only when set: the writes below may move the table's entries.
    const char* fw = getS("layout_forceW", "");
    const std::string forceW = *fw ? fw : "";
    const char* fh = getS("layout_forceH", "");
    const std::string forceH = *fh ? fh : "";
    const int scrollXOn = getI("permitScrollX", 0);
    const int scrollYOn = getI("permitScrollY", 0);
    float requestW = 0.f;
    float requestH = 0.f;
    const bool forced = !forceW.empty() || !forceH.empty();
    if (forced) {
        if (queryOnly) {
            float natW = 0.f;
            float natH = 0.f;
            LayoutCell* none = layoutDispatch(maxW, maxH, W, H, natW, natH, 1);
            delete[] none;
            requestW = natW;
            requestH = natH;
            queryWrite(this, 0, requestW, record);
            queryWrite(this, 1, requestH, record);
        } else {
            requestW = getF("_requestW", 0.f);
            requestH = getF("_requestH", 0.f);
        }
        if (!forceW.empty()) maxW = layoutParseInstruction(forceW.c_str(), W, H, requestW, requestH, true);
        if (!forceH.empty()) maxH = layoutParseInstruction(forceH.c_str(), W, H, requestW, requestH, true);
    }
    outW = outH = 0.f;
    if (scrollXOn) maxW = std::max(maxW, 10000.f);
    LayoutCell* cells = layoutDispatch(maxW, maxH, W, H, outW, outH, queryOnly);
    if (!forceW.empty()) outW = layoutParseInstruction(forceW.c_str(), W, H, requestW, requestH, true);
    if (!forceH.empty()) outH = layoutParseInstruction(forceH.c_str(), W, H, requestW, requestH, true);
    outW = std::min(maxW, outW);
    outH = std::min(maxH, outH);
    // A panel kept to its content sets its range from its laid-out children
    // (ZUIPanel::layout); the query's size says nothing of them.
    if (scrollYOn && !getI("scrollYToContent", 0)) {
        const float ms = std::max(outH - H, requestH - outH);
        queryWrite(this, 3, ms, record);
        if (ms <= 0.f) queryWrite(this, 5, getF("scrollYHome", 0.f), record);
    }
    if (scrollXOn) {
        const float ms = std::max(outW - W, requestW - outW);
        queryWrite(this, 2, ms, record);
        if (ms <= 0.f) queryWrite(this, 4, getF("scrollXHome", 0.f), record);
    }
    if (cached) p.cache.emplace(key, QueryResult{outW, outH, std::move(own)});
    return cells;
}

LayoutCell* ZUI::layoutDispatch(float maxW, float maxH, float W, float H, float& outW, float& outH, int queryOnly) {
    if (!container || !headChild) return layoutQueryNonContainer(maxW, maxH, W, H, outW, outH, queryOnly);
    // The manager places the children inside the indents, so the indents
    // belong to the size this container asks of its parent: left out, an
    // indented panel nested in another is cut at its right and bottom.
    const Indents in = indentsOf(this);
    const float innerW = std::max(0.f, maxW - (in.l + in.r));
    const float innerH = std::max(0.f, maxH - (in.t + in.b));
    outW = outH = 0.f;
    const char* manager = getS("layout", "pack");
    LayoutCell* cells = nullptr;
    if (std::strcmp(manager, "border") == 0) cells = layoutBorder(innerW, innerH, outW, outH, queryOnly);
    else if (std::strcmp(manager, "table") == 0) cells = layoutTable(innerW, innerH, outW, outH, queryOnly);
    else cells = layoutPack(innerW, innerH, outW, outH, queryOnly);
    outW += in.l + in.r;
    outH += in.t + in.b;
    if (cells) {
        // Every cell stays within the inner area.
        int k = 0;
        for (ZUI* c = headChild; c; c = c->next) {
            if (!c->canLayout()) continue;
            cells[k].availW = std::min(cells[k].availW, innerW);
            cells[k].availH = std::min(cells[k].availH, innerH);
            ++k;
        }
    }
    return cells;
}

namespace {

// Sets a pair of the widget's coordinates; a change is told to the widget
// with the old and new values, named by the pair's letters.
void setPair(ZUI* e, float& a, float& b, float na, float nb, const char* type, char nameA, char nameB) {
    if (a == na && b == nb) return;
    e->zMsgQueue("type=%s old%c=%f old%c=%f new%c=%f new%c=%f toZUI='%s'", type, nameA, static_cast<double>(a), nameB,
                 static_cast<double>(b), nameA, static_cast<double>(na), nameB, static_cast<double>(nb),
                 e->name ? e->name : "");
    a = na;
    b = nb;
}

void setSize(ZUI* e, float nw, float nh) { setPair(e, e->w, e->h, nw, nh, "ZUIResized", 'W', 'H'); }

void setPosition(ZUI* e, float nx, float ny) { setPair(e, e->x, e->y, nx, ny, "ZUIMoved", 'X', 'Y'); }

bool containsLetter(const char* text, char lower) {
    for (const char* p = text; *p; ++p) {
        if (std::tolower(static_cast<unsigned char>(*p)) == lower) return true;
    }
    return false;
}

}  // namespace

void ZUI::layout(float lw, float lh) {
    ZUILayoutPassScope scope;
    const Indents in = indentsOf(this);
    const float innerW = lw - (in.l + in.r);
    const float innerH = lh - (in.t + in.b);
    const float parentW = parent ? parent->w : w;
    const float parentH = parent ? parent->h : h;
    float scratchW = 0.f;
    float scratchH = 0.f;
    // The query takes the whole size, as a parent's query does; its manager
    // works inside the indents.
    LayoutCell* cells = layoutQuery(lw, lh, parentW, parentH, scratchW, scratchH, 0);
    const bool scrollY = getI("permitScrollY", 0) != 0;
    int k = 0;
    bool reported = false;
    for (ZUI* e = headChild; e; e = e->next) {
        // A hidden manual child keeps its last geometry: showing it asks for
        // a layout (a "hidden" write does), which places it before it draws. A
        // project holding many hidden panels pays nothing for them here.
        if (e->layoutManual && e->hidden) continue;
        if (e->layoutManual && zuiLayoutManualIsCurrent(e, innerW, innerH)) {
            // Its instructions, its subtree and the area are as they were.
        } else if (e->layoutManual) {
            const std::string iw = e->getS("layoutManual_w", "");
            const std::string ih = e->getS("layoutManual_h", "");
            const std::string ix = e->getS("layoutManual_x", "");
            const std::string iy = e->getS("layoutManual_y", "");
            const float mw = layoutParseInstruction(iw.c_str(), innerW, innerH, innerW, innerH, true);
            const float mh = layoutParseInstruction(ih.c_str(), innerW, innerH, innerW, innerH, true);
            const float mx = layoutParseInstruction(ix.c_str(), innerW, innerH, mw, mh, true);
            const float my = layoutParseInstruction(iy.c_str(), innerW, innerH, mw, mh, true);
            e->x = mx;
            e->y = my;
            setSize(e, mw, mh);
            zuiLayoutChild(e, mw, mh);
            zuiLayoutNoteManual(e, innerW, innerH);
        } else if (e->canLayout()) {
            if (!cells) {
                // A plain widget given children (for instance by a script
                // naming an unknown class) leaves them where they are.
                if (!reported) trace("ZUI Error: '%s' lays out no children\n", name ? name : "");
                reported = true;
            } else {
                const LayoutCell& cell = cells[k];
                float cw = cell.w;
                float ch = cell.h;
                const char* fill = e->getS("layout_cellFill", "");
                if (containsLetter(fill, 'w')) cw = cell.availW;
                if (containsLetter(fill, 'h')) ch = cell.availH;
                cw = std::min(cw, cell.availW);
                if (!scrollY) ch = std::min(ch, cell.availH);
                setSize(e, cw, ch);
                zuiLayoutChild(e, cw, ch);
                std::string align = e->getS("layout_cellAlign", "");
                for (char& c : align) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                const float aw = cell.availW;
                const float ah = cell.availH;
                float dx = 0.f;
                float dy = ah - std::min(ah, ch);
                if (align == "nw") dy = ah - ch;
                else if (align == "n") { dx = (aw - cw) / 2.f; dy = ah - ch; }
                else if (align == "ne") { dx = aw - cw; dy = ah - ch; }
                else if (align == "w") dy = (ah - ch) / 2.f;
                else if (align == "c") { dx = (aw - cw) / 2.f; dy = (ah - ch) / 2.f; }
                else if (align == "e") { dx = aw - cw; dy = (ah - ch) / 2.f; }
                else if (align == "sw") dy = 0.f;
                else if (align == "s") { dx = (aw - cw) / 2.f; dy = 0.f; }
                else if (align == "se") { dx = aw - cw; dy = 0.f; }
                setPosition(e, cell.x + in.l + dx, cell.y + in.b + dy);
            }
            ++k;
        }
        e->goalX = e->x;
        e->goalY = e->y;
        e->dirty(0, 0, 0, 0);
    }
    delete[] cells;
    dirty(0, 0, 0, 0);
    postLayoutRender = 1;
}

std::vector<ZUI*> zuiLayoutChildren(ZUI* widget) {
    std::vector<ZUI*> out;
    for (ZUI* c = widget->headChild; c; c = c->next) {
        if (c->canLayout()) out.push_back(c);
    }
    return out;
}

void zuiQueryChild(ZUI* child, float a, float b, float& outW, float& outH) {
    outW = outH = 0.f;
    LayoutCell* none = child->layoutQuery(a, b, a, b, outW, outH, 1);
    delete[] none;
}

LayoutCell* ZUI::layoutPack(float maxW, float maxH, float& outW, float& outH, int queryOnly) {
    const float availH = getI("permitScrollY", 0) ? 1000000.f : maxH;
    const char* sideText = getS("pack_side", "");
    char side = static_cast<char>(std::toupper(static_cast<unsigned char>(sideText[0])));
    if (side != 'L' && side != 'R' && side != 'T' && side != 'B') side = 'L';
    const std::vector<ZUI*> kids = zuiLayoutChildren(this);
    const int n = static_cast<int>(kids.size());
    const float padX = getF("layout_padX", 0.f) * ZUI_SCALING;
    const float padY = getF("layout_padY", 0.f) * ZUI_SCALING;
    const bool stretchLast = getI("pack_fillLast", 0) && !queryOnly;
    const bool fillOpposite = getI("pack_fillOpposite", 0) != 0;
    const bool horizontal = side == 'L' || side == 'R';
    const char* sizeToMax = getS("layout_sizeToMax", "");
    const bool sizeW = containsLetter(sizeToMax, 'w');
    const bool sizeH = containsLetter(sizeToMax, 'h');
    auto sizeToMaxApply = [&] {
        if (sizeW) outW = maxW;
        if (sizeH) outH = horizontal ? availH : maxH;
    };
    if (n == 0) {
        outW = horizontal ? 0.f : padX;
        outH = horizontal ? padY : 0.f;
        sizeToMaxApply();
        return nullptr;
    }
    auto* cells = new LayoutCell[static_cast<std::size_t>(n)];
    std::vector<int> lineOf(static_cast<std::size_t>(n));  // the row or column of each child
    std::vector<float> lines(static_cast<std::size_t>(n) + 1, 0.f);  // row heights or column widths
    // The measuring pass is the same along either axis: a child takes the room
    // left on its line and starts a new line when it does not fit there (rows
    // always wrap, columns only with pack_wrapFlow).
    const float padAlong = horizontal ? padX : padY;
    const float fullLine = horizontal ? maxW - padX : availH - padY;
    const float across = horizontal ? availH - 2.f * padY : maxW - 2.f * padX;
    const bool wraps = horizontal || getI("pack_wrapFlow", 0) != 0;
    auto measure = [&](ZUI* kid, float along, float& alongSize, float& acrossSize) {
        if (horizontal) zuiQueryChild(kid, along, across, alongSize, acrossSize);
        else zuiQueryChild(kid, across, along, acrossSize, alongSize);
    };
    float rem = fullLine;
    int line = 0;
    int place = 0;
    for (int k = 0; k < n; ++k) {
        float avail = rem - padAlong;
        float alongSize = 0.f;
        float acrossSize = 0.f;
        measure(kids[k], avail, alongSize, acrossSize);
        if (alongSize > avail) {
            float base = avail;
            if (place > 0 && wraps) {
                ++line;
                place = 0;
                base = fullLine;
            }
            measure(kids[k], base - padAlong, alongSize, acrossSize);
            avail = base;
        }
        lines[line] = std::max(lines[line], acrossSize);
        cells[k].w = horizontal ? alongSize : acrossSize;
        cells[k].h = horizontal ? acrossSize : alongSize;
        (horizontal ? cells[k].availW : cells[k].availH) = stretchLast && k == n - 1 ? avail : alongSize;
        lineOf[k] = line;
        rem = avail - alongSize;
        ++place;
    }
    // The placing pass, likewise: lines run down from the top (rows) or right
    // from the left (columns); along a line the children run from the packing
    // side, forward from the left or bottom, backward from the right or top.
    const float padAcross = horizontal ? padY : padX;
    const bool forward = side == 'L' || side == 'B';
    const float alongEnd = horizontal ? maxW : maxH;
    const float alongStart = forward ? padAlong : alongEnd;
    const int lastLine = lineOf[n - 1];
    float alongOut = 0.f;
    float acrossOut = padAcross;
    float acrossPos = horizontal ? availH : padX;
    float alongPos = alongStart;
    for (int k = 0; k < n; ++k) {
        const int l = lineOf[k];
        if (k == 0 || l != lineOf[k - 1]) {
            if (l == lastLine && !queryOnly && fillOpposite) lines[l] = across;
            if (horizontal) acrossPos -= lines[l] + padY;
            else if (k > 0) acrossPos += lines[lineOf[k - 1]] + padX;
            acrossOut += lines[l] + padAcross;
            alongPos = alongStart;
        }
        const float size = horizontal ? cells[k].availW : cells[k].availH;
        if (!forward) alongPos -= size + padAlong;
        cells[k].x = horizontal ? alongPos : acrossPos;
        cells[k].y = horizontal ? acrossPos : alongPos;
        (horizontal ? cells[k].availH : cells[k].availW) = lines[l];
        alongOut = std::max(alongOut, forward ? alongPos + size + padAlong : alongEnd - alongPos + padAlong);
        if (forward) alongPos += size + padAlong;
    }
    outW = horizontal ? alongOut : acrossOut;
    outH = horizontal ? acrossOut : alongOut;
    sizeToMaxApply();
    if (queryOnly) {
        delete[] cells;
        return nullptr;
    }
    return cells;
}
