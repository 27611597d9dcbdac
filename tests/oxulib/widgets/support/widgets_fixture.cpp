/*
 * Gives the widget tests a known starting state and short ways to build widgets, run frames and
 * read what was sent. reset() has to run first, because it registers the classes that make()
 * builds from and the "test" font. Sent messages wait in one shared queue: pump() delivers them,
 * while drain() and drainTypes() remove and delete them undelivered, so a test must choose one way
 * for a given message.
 */
#include "oxulib/widgets/support/widgets_fixture.h"

#include "oxulib/gfx/zglfont.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/strings/zstr.h"

namespace wtest {

namespace {
// The font is static because zglFontHash keeps its address without owning it. All 256 characters
// share one advance, so a text's width is its length times 8.
ZGLFont* testFont() {
    static ZGLFont font;
    static bool made = false;
    if (!made) {
        made = true;
        for (int c = 0; c < 256; ++c) font.advance[c] = static_cast<int>(kAdvance);
        font.lineH = static_cast<int>(kLineH);
        font.descender = static_cast<int>(kDescender);
        font.ascender = static_cast<int>(kLineH - kDescender);
        font.tex = 0;
        zglFontHash.putP("test", &font, 0, 1);
    }
    return &font;
}
}  // namespace

// The queue is emptied last, so messages posted while the old widgets die do not reach the next
// test.
void reset() {
    zuiWidgetsRegister();
    testFont();
    // Widgets without a parent die first, then the second sweep takes whatever the name table
    // still yields, before the garbage collection.
    for (int i = 0; i < ZUI::zuiByNameHash.size; ++i) {
        if (auto* w = static_cast<ZUI*>(ZUI::zuiByNameHash.getValp(i))) {
            if (!w->parent) w->die();
        }
    }
    for (int i = 0; i < ZUI::zuiByNameHash.size; ++i) {
        if (auto* w = static_cast<ZUI*>(ZUI::zuiByNameHash.getValp(i))) w->die();
    }
    ZUI::zuiGarbageCollect();
    ZUI::modalStackTop = 0;
    ZUI::focusStackTop = 0;
    ZUI::focusStack[0] = nullptr;
    ZUI::dirtyRectCount = 0;
    ZUI::zuiLayoutRequest = 0;
    ZUI::postLayoutRender = 0;
    ZUI::modalKeysClear();
    ZUI::resetDragAndDrop();
    ZUI::rootW = 800.f;
    ZUI::rootH = 600.f;
    ZUI_SCALING = 1.f;
    zuiHooks = ZUIHooks{};
    dialogsOpen = 0;
    while (ZHashTable* m = zMsgDequeue()) delete m;
}

ZUI* make(const char* cls, const char* name, ZUI* parent) {
    ZUI* w = ZUI::factory(name, cls);
    if (parent) w->attachTo(parent);
    return w;
}

void pump(int steps) {
    for (int i = 0; i < steps; ++i) {
        zMsgDispatch(0.0);
        // The time passed is 1.0 past the toolkit's own clock, so it moves on from test to test.
        ZUI::zuiUpdate(ZUI::zuiTime + 1.0);
    }
}

std::vector<std::string> drain() {
    std::vector<std::string> out;
    while (ZHashTable* m = zMsgDequeue()) {
        char* text = m->dumpToString(1);
        // Values unquoted, so a test can look for "key=value".
        std::string line;
        for (const char* p = text ? text : ""; *p; ++p) {
            if (*p != '\'') line += *p;
        }
        out.push_back(line);
        delete[] text;
        delete m;
    }
    return out;
}

std::vector<std::string> drainTypes() {
    std::vector<std::string> out;
    while (ZHashTable* m = zMsgDequeue()) {
        out.emplace_back(m->getS("type", ""));
        delete m;
    }
    return out;
}

// The caller owns the returned table and must delete it.
ZHashTable* message(const char* text) {
    auto* m = new ZHashTable(16);
    zStrHashSplit(text, m);
    return m;
}

std::string sourceDir() { return PELLAN_SOURCE_DIR; }

}  // namespace wtest
