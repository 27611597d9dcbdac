/*
 * Turns the live widgets into text, one line each, and can write it to a file. widgetDumpText
 * walks the tree under "root" first, then the trees of the other parentless widgets in the name
 * table. dumpTree does each walk and hands visibility down from parent to child.
 */
#include "tovracore/shell/widget_dump.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/zui/zui.h"

namespace {

// The qualified call uses the table's own getI, bypassing any version a widget class defines.
bool isDead(ZUI* w) { return w->ZHashTable::getI("dead", 0) != 0; }

// A text editor draws its display lines, built from its text at its last
// edit: what they hold, read as its drawing reads them (all of the text
// before they are first built, which its first drawing does).
std::string shownText(ZUI* w) {
    const std::string text = w->getS("text", "");
    auto* editor = dynamic_cast<ZUITextEditor*>(w);
    if (!editor || editor->lineCount == 0) return text;
    std::string shown;
    const int size = static_cast<int>(text.size());
    for (int i = 0; i < editor->lineCount; ++i) {
        // Lines are stored as pairs, offset then length, so line i is at 2i and 2i + 1. Both are
        // checked against the current text, which may be shorter than when the lines were built:
        // with size 10, offset 8 and length 5, two characters are taken.
        const int off = editor->lines[static_cast<std::size_t>(i) * 2];
        if (off > size) break;
        const int count = std::min(editor->lines[static_cast<std::size_t>(i) * 2 + 1], size - off);
        shown.append(text, static_cast<std::size_t>(off), static_cast<std::size_t>(std::max(count, 0)));
    }
    return shown;
}

void dumpTree(ZUI* w, int depth, bool ancestorsVisible, std::string& out) {
    // Leaves out the children of a dead widget as well.
    if (isDead(w)) return;
    const bool visible = ancestorsVisible && !w->hidden;
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    out += widgetDumpEscape(w->name ? w->name : "");
    out += '\t';
    out += widgetDumpEscape(w->ZHashTable::getS("class", ""));
    out += '\t';
    out += visible ? '1' : '0';
    out += '\t';
    out += widgetDumpEscape(shownText(w));
    out += '\t';
    out += w->getI("selected", 0) ? '1' : '0';
    out += '\t';
    out += w->getI("disabled", 0) ? '1' : '0';
    float wx = 0.f, wy = 0.f;
    w->getWindowXY(wx, wy);
    char rect[96];
    std::snprintf(rect, sizeof rect, "\t%.1f %.1f %.1f %.1f\n", static_cast<double>(wx), static_cast<double>(wy),
                  static_cast<double>(w->w), static_cast<double>(w->h));
    out += rect;
    for (ZUI* c = w->headChild; c; c = c->next) dumpTree(c, depth + 1, visible, out);
}

}  // namespace

std::string widgetDumpEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // The backslash is escaped too, so a literal "\t" in a text differs from a real tab.
        if (c == '\\') out += "\\\\";
        else if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

std::string widgetDumpText() {
    std::string out;
    ZUI* root = ZUI::zuiFindByName("root");
    if (root) dumpTree(root, 0, true, out);
    std::vector<ZUI*> others;
    for (int i = 0; i < ZUI::zuiByNameHash.size; ++i) {
        auto* w = static_cast<ZUI*>(ZUI::zuiByNameHash.getValp(i));
        // Widgets with a parent are skipped here because they belong to their parent's walk.
        if (w && w != root && !w->parent && !isDead(w)) others.push_back(w);
    }
    // Makes the order independent of the slots in the hash table.
    std::sort(others.begin(), others.end(), [](ZUI* a, ZUI* b) {
        return std::string(a->name ? a->name : "") < std::string(b->name ? b->name : "");
    });
    for (ZUI* w : others) dumpTree(w, 0, true, out);
    return out;
}

bool writeWidgetDump(const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << widgetDumpText();
    // Closing first flushes the buffer, so a write that fails only then also returns false.
    out.close();
    return static_cast<bool>(out);
}
