// The file list (a folder tree filtered by a pattern) and the file picker
// panel that joins it with a text editor.

#include <GL/gl.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "oxulib/debug/zassert.h"
#include "oxulib/files/zfilespec.h"
#include "oxulib/files/zwildcard.h"
#include "oxulib/gfx/zglfont.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/runtime/ztime.h"
#include "oxulib/strings/zstr.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/widgets/zui_widgets_internal.h"

namespace {

bool sameText(const std::string& a, const std::string& b, bool exact) {
    return exact ? a == b : strcasecmp(a.c_str(), b.c_str()) == 0;
}

// The first folder (or any line) from `from` on whose path matches: the exact
// text first, then without case (file names are case-sensitive here).
int findLine(const std::vector<ZUIFileListLine>& lines, int from, const std::string& path, bool dirsOnly) {
    for (bool exact : {true, false}) {
        for (int i = std::max(from, 0); i < static_cast<int>(lines.size()); ++i) {
            if (dirsOnly && !lines[i].isDir) continue;
            if (sameText(lines[i].path, path, exact)) return i;
        }
    }
    return -1;
}

// A message from base text plus keys, as a table: quotes and semicolons in
// the values survive untouched.
void queueWith(ZUI* from, const char* base, std::initializer_list<std::pair<const char*, std::string>> keys) {
    // Not deleted here: the table is handed to the message queue at the end.
    auto* m = new ZHashTable(16);
    zStrHashSplit(base, m);
    for (const auto& [k, v] : keys) m->putS(k, v.c_str());
    if (from && from->name) m->putS("fromZUI", from->name);
    zMsgQueue(m);
}

// The list asks has("userEnteredFilename") to choose between the typed name and its pattern, so
// the key has to go rather than be set to an empty text.
void removeKey(ZUI* w, const char* key) { w->ZHashTable::bputB(key, -1, nullptr, 0); }

// A typed text that names a file to answer with, not a folder or a pattern to show.
bool namesFile(const std::string& text) {
    // The test for an empty text must come first, as back() needs a character. A name that is not
    // on disk yet passes too, so a new file can be answered with; "/tmp/" and "*.png" do not pass.
    return !text.empty() && text.back() != '/' && text.find_first_of("*?") == std::string::npos &&
           !zWildcardFileIsFolder(text.c_str());
}

}  // namespace

// ---- ZUIFileList

ZUIFileList::~ZUIFileList() = default;

// The tree is kept flat: what an open folder holds follows it directly, one depth further in.
// Opening, closing and the "(empty)" note all rest on this order.
void ZUIFileList::factoryInit() { lines.clear(); }

// Redraws on each update, which lets the highlighted row follow the mouse. handleMsg turns updates
// on and off as the list is shown and hidden.
void ZUIFileList::update() { dirty(); }

float ZUIFileList::lineHeight() {
    float cw = 0.f, ch = 0.f, cd = 0.f;
    zglFontGetDimChar('Q', cw, ch, cd, getS("font", ""));
    return ch;
}

std::string ZUIFileList::lineName(int line) const {
    const ZUIFileListLine& l = lines[static_cast<std::size_t>(line)];
    // For "/usr/lib/" the offset is 5 and the name shown is "lib/", with the slash that marks a
    // folder.
    std::string name = l.path.substr(static_cast<std::size_t>(l.nameOffset));
    // Said outright: the lines after an open folder with nothing listed are its siblings.
    const bool nothingBelow = line + 1 >= lineCount() || lines[static_cast<std::size_t>(line) + 1].depth <= l.depth;
    if (l.isDir && l.isOpen && nothingBelow) name += "  (empty)";
    return name;
}

// The rows drawn whole, as render counts them.
int ZUIFileList::visibleRows() {
    // A height of 100 with lines of 16 gives 6 rows. The test on L keeps the loop from running
    // forever when the font has no height.
    const float L = lineHeight();
    int rows = 0;
    for (float y = h; L > 0.f && y > L; y -= L) ++rows;
    return rows;
}

// The last line stays at the bottom: the list never scrolls past its end.
void ZUIFileList::scrollTo(int line) {
    putI("scroll", std::max(0, std::min(line, lineCount() - std::max(visibleRows(), 1))));
}

int ZUIFileList::lineAt(float localY) {
    const float L = lineHeight();
    if (L <= 0.f) return -1;
    // Local y grows upwards while rows count down from the top. With h = 100, lines of 16 and a
    // press at y = 60, the row is 40 / 16 = 2 below the scroll position. A press under the last
    // line gives -1.
    const int line = getI("scroll", 0) + static_cast<int>((h - localY) / L);
    return line >= 0 && line < lineCount() ? line : -1;
}

bool ZUIFileList::sorter(const ZUIFileListLine& a, const ZUIFileListLine& b) {
    // Folders go before files; within each group only the names are compared, as the paths of one
    // folder's entries share their start.
    if (a.isDir != b.isDir) return a.isDir > b.isDir;
    const char* an = a.path.c_str() + a.nameOffset;
    const char* bn = b.path.c_str() + b.nameOffset;
    const int c = strcasecmp(an, bn);
    // Names equal but for case keep one order.
    return c != 0 ? c < 0 : std::strcmp(an, bn) < 0;
}

// Works only on a closed folder, else its entries would be listed twice; openPath calls
// closeFolder first for that reason. It lists one level, and the folders found start closed.
void ZUIFileList::openFolder(int line) {
    ZASSERT(line >= 0 && line < lineCount());
    ZASSERT(lines[line].isDir);
    ZASSERT(!lines[line].isOpen);
    lines[line].isOpen = 1;
    // Path and depth are taken as copies, since the insertion at the end can move the lines in
    // memory.
    const std::string folder = lines[line].path;
    const int depth = lines[line].depth + 1;
    std::vector<ZUIFileListLine> found;
    auto add = [&](const char* entryName, bool dir) {
        if (entryName[0] == '.') return;  // ".", ".." and hidden entries
        ZUIFileListLine l;
        l.depth = depth;
        l.isDir = dir ? 1 : 0;
        // Folder paths always end in a slash, so a child's path is plain joining: "/usr/" and
        // "lib" make "/usr/lib/". The slash counts in nameLen as well.
        l.path = folder + entryName + (dir ? "/" : "");
        l.nameLen = static_cast<int>(std::strlen(entryName)) + (dir ? 1 : 0);
        l.nameOffset = static_cast<int>(l.path.size()) - l.nameLen;
        found.push_back(std::move(l));
    };
    const std::string pattern = getS("pattern", "*");
    // With "*" one listing gives both folders and files.
    const bool onePass = pattern == "*";
    {
        // Folders are listed with "*" whatever the pattern is, so that a filter such as "*.png"
        // still leaves a way down the tree.
        ZWildcard all((folder + "*").c_str());
        while (all.next()) {
            const std::string full = all.getFullName();
            if (zWildcardFileIsHidden(full.c_str())) continue;
            const bool dir = zWildcardFileIsFolder(full.c_str()) != 0;
            if (dir || onePass) add(all.getName(), dir);
        }
    }
    if (!onePass) {
        ZWildcard files((folder + pattern).c_str());
        while (files.next()) {
            const std::string full = files.getFullName();
            // A folder whose name fits the pattern was already added by the first pass, so it is
            // left out here.
            if (!zWildcardFileIsFolder(full.c_str()) && !zWildcardFileIsHidden(full.c_str())) {
                add(files.getName(), false);
            }
        }
    }
    // Only the new entries are sorted, before they go in right behind their folder. Sorting the
    // whole list would tear children from their parents.
    std::sort(found.begin(), found.end(), sorter);
    lines.insert(lines.begin() + line + 1, std::make_move_iterator(found.begin()),
                 std::make_move_iterator(found.end()));
}

void ZUIFileList::closeFolder(int line) {
    ZASSERT(line >= 0 && line < lineCount());
    ZASSERT(lines[line].isDir);
    // A closed folder is left as it is, so callers need not ask first.
    if (!lines[line].isOpen) return;
    int end = line + 1;
    while (end < lineCount() && lines[end].depth > lines[line].depth) ++end;
    // Takes out everything deeper, folders opened further down included: after a folder at depth
    // 1, lines at depths 2, 3, 2 and 1 lose the first three.
    lines.erase(lines.begin() + line + 1, lines.begin() + end);
    lines[line].isOpen = 0;
}

// Sets the pattern from the path, opens the folders leading to it from "/" down, and marks the
// line whose path is the given text.
void ZUIFileList::openPath(const char* path) {
    const std::string given = path ? path : "";
    ZFileSpec fileSpec(given.c_str(), 1);
    fileSpec.makeAbsolute(1);
    const std::string abs = fileSpec.get();
    const std::string file = fileSpec.getFile(1);
    if (file.find_first_of("*?") != std::string::npos) putS("pattern", file.c_str());
    else if (*fileSpec.getExt()) putS("pattern", (std::string("*.") + fileSpec.getExt()).c_str());
    else putS("pattern", "*");

    // "/" and every leading folder of the path.
    std::vector<std::string> chain{"/"};
    const std::size_t lastSlash = abs.rfind('/');
    if (lastSlash != std::string::npos) {
        std::string acc = "/";
        std::size_t pos = 0;
        // "/home/me/a.txt" adds "/home/" and "/home/me/". What follows the last slash is not taken
        // as a folder, and the empty pieces from a leading or doubled slash are passed over.
        while (pos < lastSlash) {
            const std::size_t next = abs.find('/', pos);
            if (next == std::string::npos || next > lastSlash) break;
            if (next > pos) {
                acc += abs.substr(pos, next - pos) + "/";
                chain.push_back(acc);
            }
            pos = next + 1;
        }
    }
    // The root line is made once and then kept. As "/" is also the first link of the chain, the
    // loop below closes and reopens it, which drops the old tree and reads it afresh.
    if (lines.empty()) {
        lines.reserve(100);
        ZUIFileListLine root;
        root.nameLen = 1;
        root.isDir = 1;
        root.path = "/";
        lines.push_back(root);
    }
    int last = 0;
    for (const std::string& folder : chain) {
        const int i = findLine(lines, last, folder, true);
        // A folder that is not listed, such as a hidden one, is passed over, and the search for
        // the next goes on from the same place.
        if (i < 0) continue;
        // Closing first meets openFolder's condition and makes it read the folder again with the
        // new pattern.
        closeFolder(i);
        openFolder(i);
        // The deepest folder reached ends up as the top row.
        putI("scroll", i);
        last = i;
    }
    // At most one line carries the mark, and getSelected returns the first it meets, so the old
    // marks go before a new one is set.
    for (auto& l : lines) l.selected = 0;
    const int sel = findLine(lines, last, given, false);
    if (sel >= 0) lines[sel].selected = 1;
    dirty();
}

std::string ZUIFileList::getSelected() const {
    for (const auto& l : lines) {
        if (l.selected) return l.path;
    }
    return "";
}

void ZUIFileList::handleMsg(ZHashTable* msg) {
    // The panel sees each message first, whatever the list then does with it.
    ZUIPanel::handleMsg(msg);
    const std::string type = msg->getS("type", "");
    if (type == "ZUIFileList_OpenPath") {
        openPath(msg->getS("text", ""));
    } else if (type == "ZUINotifyShow" || type == "ZUINotifyHide") {
        setUpdate(type == "ZUINotifyShow" ? 1 : 0);
    } else if (type == "ZUIMouseClickOn" && zuiMsgLeftDown(msg)) {
        const int line = lineAt(msg->getF("localY", 0.f));
        if (line >= 0) {
            // A second press on the same file soon after the first opens it; a
            // press handled in the frame after the first is soon, however slow that frame.
            const double now = zTimeNow();
            // The defaults lie far in the past, so the first press of all does not count as a
            // second one.
            const bool soon = now - getD("lastClickTime", -1e9) < getD("doubleClickThreshhold", 0.5) ||
                              zTimeFrameCount - getI("lastClickFrame", -10) <= 1;
            // Has to be worked out before the marks are cleared below, as it asks whether this
            // line was already selected.
            const bool again = !lines[line].isDir && lines[line].selected && soon;
            putD("lastClickTime", now);
            putI("lastClickFrame", zTimeFrameCount);
            for (auto& l : lines) l.selected = 0;
            if (!lines[line].isDir) lines[line].selected = 1;
            else if (lines[line].isOpen) closeFolder(line);
            else openFolder(line);
            // The index still holds after the folder was toggled, since opening and closing only
            // change lines behind it.
            std::string fileSpec = lines[line].path;
            if (lines[line].isDir) fileSpec += has("userEnteredFilename") ? getS("userEnteredFilename", "") : getS("pattern", "*");
            if (again) queueWith(this, "type=ZUIFileList_Selected toZUIParents=1 open=1", {{"filespec", fileSpec}});
            else queueWith(this, "type=ZUIFileList_Selected toZUIParents=1", {{"filespec", fileSpec}});
        }
        zuiMsgMarkUsed(msg);
        dirty();
    } else if (type == "ZUIMouseClickOn" && zuiMsgIs(msg, "dir", "D") && zuiMsgIs(msg, "which", "R")) {
        // Keeps where the drag began. Each drag message reckons from this start and not from the
        // one before, so rounding to whole lines does not add up.
        putF("startMouseY", msg->getF("localY", 0.f));
        putI("startScroll", getI("scroll", 0));
        requestExclusiveMouse(0, 1);
        zuiMsgMarkUsed(msg);
    } else if (type == "ZUIExclusiveMouseDrag" && msg->getI("r", 0)) {
        const int L = static_cast<int>(lineHeight());
        const int dragged = static_cast<int>(msg->getF("localY", 0.f) - getF("startMouseY", 0.f));
        // Dragging up moves further down the list: 40 units with lines of 16 are two lines.
        scrollTo(getI("startScroll", 0) + (L > 0 ? dragged / L : 0));
        zuiMsgMarkUsed(msg);
        dirty();
    } else if (type == "ZUIMouseReleaseDrag" && getI("mouseExclusiveDrag", 0)) {
        // Without this the list would keep the mouse after a right drag.
        requestExclusiveMouse(0, 0);
    } else if (type == "Key" && zuiMsgIs(msg, "which", "wheelforward")) {
        // Going back only needs the lower limit; going forward uses scrollTo for the end of the
        // list.
        putI("scroll", std::max(0, getI("scroll", 0) - 5));
        zuiMsgMarkUsed(msg);
        dirty();
    } else if (type == "Key" && zuiMsgIs(msg, "which", "wheelbackward")) {
        scrollTo(getI("scroll", 0) + 5);
        zuiMsgMarkUsed(msg);
        dirty();
    }
}

void ZUIFileList::render() {
    ZUIPanel::render();
    const std::string font = getS("font", "");
    float stepW = 0.f, L = 0.f, d = 0.f;
    zglFontGetDim("+ ", stepW, L, d, font.c_str());
    // Rows are found by dividing by L and the loop steps by it, so nothing can be listed without a
    // line height.
    if (L <= 0.f) return;
    float fw = 0.f, fh = 0.f, descent = 0.f;
    zglFontGetDimChar('Q', fw, fh, descent, font.c_str());
    setupColor("fileListFolderColor");
    // Each colour is picked up from currentColor before the next setupColor replaces it.
    const unsigned int folderColor = currentColor;
    setupColor("fileListFileColor");
    const unsigned int fileColor = currentColor;
    setupColor("fileListSelectedColor");
    const unsigned int selectedColor = currentColor;
    setupColor("fileListMouseColor");
    const unsigned int mouseColor = currentColor;
    float mx = 0.f, my = 0.f;
    getMouseLocalXY(mx, my);
    const int scroll = getI("scroll", 0);
    const int mouseLine = scroll + static_cast<int>((h - my) / L);
    float y = h;
    // Stops once the space left is no more than a line, the same count as visibleRows, on which
    // scrollTo depends.
    for (int i = std::max(scroll, 0); i < lineCount() && y > L; ++i, y -= L) {
        const ZUIFileListLine& l = lines[i];
        // The row alone is not enough: a mouse beside the list still gives a row number.
        if (i == mouseLine && containsLocal(mx, my)) {
            setColorI(mouseColor);
            glBegin(GL_QUADS);
            glVertex2f(0.f, y);
            glVertex2f(w, y);
            glVertex2f(w, y - L);
            glVertex2f(0.f, y - L);
            glEnd();
        }
        // Only folders move on past their sign, so a file's name starts below the "+" of the
        // folders beside it.
        float x = static_cast<float>(l.depth) * stepW;
        // The baseline lies one descent above the row's lower edge: a row from 100 down to 84 with
        // a descent of 4 prints at 88.
        const float ty = y - L + descent;
        if (l.isDir) {
            setColorI(folderColor);
            zglFontPrint(l.isOpen ? "- " : "+ ", x, ty, font.c_str());
            x += stepW;
        }
        setColorI(l.selected ? selectedColor : (l.isDir ? folderColor : fileColor));
        zglFontPrint(lineName(i).c_str(), x, ty, font.c_str());
    }
}

// ---- ZUIFilePicker

ZUIFilePicker::~ZUIFilePicker() = default;

// Looks only at direct children and gives null when there is no list; callers check for that.
ZUIFileList* ZUIFilePicker::findFileList() {
    for (ZUI* c = headChild; c; c = c->next) {
        if (c->isS("class", "ZUIFileList")) return dynamic_cast<ZUIFileList*>(c);
    }
    return nullptr;
}

ZUITextEditor* ZUIFilePicker::findTextEditor() {
    for (ZUI* c = headChild; c; c = c->next) {
        if (c->isS("class", "ZUITextEditor")) return dynamic_cast<ZUITextEditor*>(c);
    }
    return nullptr;
}

void ZUIFilePicker::close() {
    // Ends the modal state only when this picker is on top, so that another widget's is not ended
    // in its place. The picker is hidden, not deleted, and can be shown again.
    if (modalStackTop > 0 && modalStack[modalStackTop - 1] == this) modal(0);
    hidden = 1;
    dirty();
}

void ZUIFilePicker::answerOk() {
    ZUI* e = zuiFindByName(getS("textEditorZUI", ""));
    const std::string text = e ? e->getS("text", "") : "";
    // With "okMsg" the picker stays open after answering; with "sendMsg" it closes itself. When
    // both are set only "okMsg" goes out, and with neither nothing happens.
    if (has("okMsg")) {
        queueWith(this, getS("okMsg", ""), {{"filespec", text}});
    } else if (has("sendMsg")) {
        queueWith(this, getS("sendMsg", ""), {{"filespec", text}});
        close();
    }
}

void ZUIFilePicker::cancel() {
    ZUI* e = zuiFindByName(getS("textEditorZUI", ""));
    // "cancelMsg" goes out as it stands and leaves the picker open. "sendMsg" is also the answer
    // for OK, so here it carries cancel=1 to tell the two apart.
    if (has("cancelMsg")) {
        zMsgQueue("%s", getS("cancelMsg", ""));
    } else if (has("sendMsg")) {
        queueWith(this, getS("sendMsg", ""), {{"cancel", "1"}, {"filespec", e ? e->getS("text", "") : ""}});
        close();
    }
}

void ZUIFilePicker::handleMsg(ZHashTable* msg) {
    const std::string type = msg->getS("type", "");
    const std::string editorName = getS("textEditorZUI", "");
    // Works through the queue, so the field does not hold the text yet when this returns. A double
    // click needs it at once and writes into the editor directly.
    auto setEditor = [&](const std::string& text) {
        queueWith(this, "type=ZUITextEditor_SetText", {{"text", text}, {"toZUI", editorName}});
    };
    // Escape in the name field is the picker's Escape.
    const bool escape = (type == "Key" && zuiMsgIs(msg, "which", "escape")) ||
                        (type == "ZUIFilePickerTextEnter" && msg->getI("fromEscape", 0));
    // OK, Cancel and Escape are sorted out first, because Escape in the name field arrives as
    // ZUIFilePickerTextEnter and would otherwise be taken for an entered path.
    if (type == "ZUIFilePicker_OK") {
        answerOk();
        zuiMsgMarkUsed(msg);
    } else if (type == "ZUIFilePicker_Cancel" || (escape && getI("cancelOnEscape", 0))) {
        cancel();
        zuiMsgMarkUsed(msg);
    } else if (escape) {
        // Without cancelOnEscape the picker just closes and sends no answer.
        close();
        zuiMsgMarkUsed(msg);
    } else if (type == "ZUIFilePicker_SetPath") {
        const std::string path = msg->getS("path", "");
        if (ZUIFileList* list = findFileList()) {
            list->openPath(path.c_str());
            // A name typed earlier belongs to the old path and would otherwise be added to the
            // next folder clicked.
            removeKey(list, "userEnteredFilename");
        }
        setEditor(path);
    } else if (type == "ZUIFileList_Selected") {
        const std::string fileSpec = msg->getS("filespec", "");
        ZUITextEditor* textedit = findTextEditor();
        if (msg->getI("open", 0) && textedit) {
            // A double-clicked file: the name field holds it at once, then the answer goes.
            textedit->putS("text", fileSpec.c_str());
            textedit->linesUpdate();
            answerOk();
        } else {
            setEditor(fileSpec);
        }
        zuiMsgMarkUsed(msg);
    } else if (type == "ZUIFilePickerTextChange") {
        // Keeps the file part while it is typed: after "/tmp/a.txt", a click on "/usr/" offers
        // "/usr/a.txt".
        if (ZUIFileList* list = findFileList()) {
            ZFileSpec fileSpec(msg->getS("text", ""), 1);
            const std::string file = fileSpec.getFile(1);
            if (file.empty()) removeKey(list, "userEnteredFilename");
            else list->putS("userEnteredFilename", file.c_str());
        }
        zuiMsgMarkUsed(msg);
    } else if (type == "ZUIFilePickerTextEnter") {
        ZUITextEditor* textedit = findTextEditor();
        // This message comes from the name field, so the picker must have one among its children.
        ZASSERT(textedit);
        const std::string text = msg->getS("text", "");
        // Enter on a file name answers as OK does; a folder or a pattern is shown in the list.
        if (msg->getI("fromEnter", 0) && namesFile(text)) {
            answerOk();
        } else {
            if (ZUIFileList* list = findFileList()) list->openPath(text.c_str());
            // Focus goes back to the name field, with the length of its text as the position, so
            // that typing can go on after the folder is shown.
            textedit->takeFocus(static_cast<int>(textedit->text().size()));
        }
        zuiMsgMarkUsed(msg);
    } else if (type == "ZUIFilePicker_SetTitle") {
        queueWith(this, "type=ZUISet key=text", {{"val", msg->getS("text", "")}, {"toZUI", getS("labelTextZUI", "")}});
    }
}
