// The file list on a small temporary tree, and the file picker's messages.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "oxulib/messages/zmsg.h"
#include "oxulib/runtime/ztime.h"
#include "oxulib/widgets/support/widgets_fixture.h"

namespace fs = std::filesystem;

namespace {

// A temporary folder removed at the end; `dir` ends with "/".
struct TempTree {
    // Being the fixture's own member, the folder is made before SetUp runs and removed after
    // TearDown, so it exists as long as the widgets that list it.
    std::string dir;
    TempTree() {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/pellan_filelist_XXXXXX";
        dir = std::string(mkdtemp(pattern)) + "/";
    }
    ~TempTree() { fs::remove_all(dir); }
    void file(const std::string& rel) {
        // Missing parents are made first, so a test can name a nested file without calling
        // folder() for each level: "alpha/deep/x.txt" also makes alpha/ and alpha/deep/.
        fs::create_directories(fs::path(dir + rel).parent_path());
        // The unnamed stream closes at the end of the statement, so the one-byte file is complete
        // before the next listing reads the folder.
        std::ofstream(dir + rel) << "x";
    }
    void folder(const std::string& rel) { fs::create_directories(dir + rel); }
};

// The names below a folder line, one level deep, in display order.
std::vector<std::string> namesBelow(ZUIFileList* list, int line) {
    std::vector<std::string> out;
    for (int i = line + 1; i < list->lineCount() && list->lines[i].depth > list->lines[line].depth; ++i) {
        if (list->lines[i].depth == list->lines[line].depth + 1) {
            out.push_back(list->lines[i].path.substr(list->lines[i].nameOffset));
        }
    }
    return out;
}

// The whole path has to match, including case and a folder's closing "/". The result is -1 when
// there is no such line. An index holds only until a folder above it opens or closes, since that
// shifts the lines below.
int lineOf(ZUIFileList* list, const std::string& path) {
    for (int i = 0; i < list->lineCount(); ++i) {
        if (list->lines[i].path == path) return i;
    }
    return -1;
}

class FileListTest : public ::testing::Test {
protected:
    TempTree tree;
    ZUIFileList* list = nullptr;

    void SetUp() override {
        wtest::reset();
        list = dynamic_cast<ZUIFileList*>(wtest::make("ZUIFileList", "files"));
        // A fatal failure here makes gtest skip the test body, so no test runs with a null list.
        ASSERT_NE(list, nullptr);
        list->putS("font", "test");
        list->resize(300.f, 600.f, 0);
        // Upper and lower case are mixed on purpose: plain byte order would put Beta before alpha
        // and Apple before banana only by accident of case. The two dot names must not show up in
        // a listing.
        tree.folder("Beta");
        tree.file("alpha/inner.txt");
        tree.file("alpha/deep/x.txt");
        tree.folder(".hidden");
        tree.file("zeta.txt");
        tree.file("Apple.txt");
        tree.file("banana.csv");
        tree.file(".secret.txt");
    }
    void TearDown() override { wtest::reset(); }

    // A left press on display line k.
    void clickLine(int k, const char* which = "L") {
        // Local y grows upwards from the bottom edge, while rows are counted from the top,
        // starting at `scroll`. The extra 6 px aims at the middle of a 12 px row. With h 600,
        // scroll 5 and k 7, y is 600 - (2 * 12 + 6) = 570.
        const float y = list->h - (static_cast<float>(k - list->getI("scroll", 0)) * wtest::kLineH + 6.f);
        std::unique_ptr<ZHashTable> m(wtest::message(
            (std::string("type=ZUIMouseClickOn dir=D which=") + which + " localY=" + std::to_string(y)).c_str()));
        list->handleMsg(m.get());
    }
};

TEST_F(FileListTest, FolderListingOrderPatternAndHiddenEntries) {
    struct Case {
        const char* openText;
        const char* pattern;
        std::vector<std::string> names;
    };
    // The last part of the opened path sets the pattern: nothing gives "*", a wildcard is taken as
    // it is, and a plain file name gives "*" plus its extension. Folders are listed whatever the
    // pattern, which is why alpha/ stays under "b*".
    const std::vector<Case> cases = {
        {"", "*", {"alpha/", "Beta/", "Apple.txt", "banana.csv", "zeta.txt"}},
        {"*.txt", "*.txt", {"alpha/", "Beta/", "Apple.txt", "zeta.txt"}},
        {"zeta.txt", "*.txt", {"alpha/", "Beta/", "Apple.txt", "zeta.txt"}},
        {"b*", "b*", {"alpha/", "Beta/", "banana.csv"}},
    };
    for (const Case& c : cases) {
        // The same list serves all the cases, so each call must also replace the lines filtered by
        // the case before.
        list->openPath((tree.dir + c.openText).c_str());
        EXPECT_STREQ(list->getS("pattern", ""), c.pattern) << c.openText;
        const int top = lineOf(list, tree.dir);
        ASSERT_GE(top, 0) << c.openText;
        EXPECT_TRUE(list->lines[top].isOpen);
        // The opened folder becomes the first row drawn, however many lines stand above it.
        EXPECT_EQ(list->getI("scroll", -1), top);
        EXPECT_EQ(namesBelow(list, top), c.names) << c.openText;
        // The chain from the root: one line per level, each opened.
        EXPECT_EQ(list->lines[0].path, "/");
        // The root "/" has one slash and depth 0. The temporary folder's path, "/tmp/", a name and
        // "/", has three slashes and so depth 2.
        EXPECT_EQ(list->lines[top].depth, static_cast<int>(std::count(tree.dir.begin(), tree.dir.end(), '/')) - 1);
    }
    // An open folder with nothing listed says so; its siblings follow it.
    const int beta = lineOf(list, tree.dir + "Beta/");
    list->openFolder(beta);
    // The "(empty)" note belongs to the displayed name alone. The stored path is unchanged, and
    // closing the folder takes the note away.
    EXPECT_EQ(list->lineName(beta), "Beta/  (empty)");
    list->closeFolder(beta);
    EXPECT_EQ(list->lineName(beta), "Beta/");
    EXPECT_EQ(list->lineName(lineOf(list, tree.dir + "alpha/")), "alpha/");
    // The pattern "b*" of the last case is still in force, so banana.csv is the one file of the
    // tree's top level that has a line here.
    EXPECT_EQ(list->lineName(lineOf(list, tree.dir + "banana.csv")), "banana.csv");
    // Reopening lists the folder afresh, without doubled lines.
    const int top = lineOf(list, tree.dir);
    EXPECT_EQ(list->lines[top + 1].nameLen, 6);  // "alpha/" counts its slash
    EXPECT_TRUE(list->lines[top + 1].isDir);
    EXPECT_EQ(list->lines[top + 1].path, tree.dir + "alpha/");
}

TEST_F(FileListTest, OpenPathSelectsTheGivenFile) {
    list->openPath((tree.dir + "zeta.txt").c_str());
    EXPECT_EQ(list->getSelected(), tree.dir + "zeta.txt");
    list->openPath((tree.dir + "alpha/inner.txt").c_str());
    EXPECT_EQ(list->getSelected(), tree.dir + "alpha/inner.txt") << "one selection only";
    EXPECT_TRUE(list->lines[lineOf(list, tree.dir + "alpha/")].isOpen);
    // A name that isn't found clears the selection; the earlier file must not stay selected.
    list->openPath((tree.dir + "missing.txt").c_str());
    EXPECT_EQ(list->getSelected(), "");
}

TEST_F(FileListTest, OpenPathPrefersTheExactCaseThenFallsBack) {
    // The two names differ only in case, so this needs a file system that tells case apart;
    // otherwise both files would land in one folder.
    tree.file("Data/upper.txt");
    tree.file("data/lower.txt");
    list->openPath((tree.dir + "data/lower.txt").c_str());
    EXPECT_TRUE(list->lines[lineOf(list, tree.dir + "data/")].isOpen);
    EXPECT_FALSE(list->lines[lineOf(list, tree.dir + "Data/")].isOpen);
    EXPECT_EQ(list->getSelected(), tree.dir + "data/lower.txt");

    // No exact match: the folder and the file are found without case (the
    // extension stays as it is: it becomes the listing's pattern).
    list->openPath((tree.dir + "ALPHA/INNER.txt").c_str());
    EXPECT_TRUE(list->lines[lineOf(list, tree.dir + "alpha/")].isOpen);
    EXPECT_EQ(list->getSelected(), tree.dir + "alpha/inner.txt");
}

TEST_F(FileListTest, PathsLongerThan255BytesStayWhole) {
    std::string rel;
    // Six parts of 60 letters and a slash make 366 bytes. With the 28 of tree.dir and the 7 of
    // "end.txt" the path has 401, just over the 400 asserted below, so a shorter folder pattern
    // would fail that check. Each single part stays well within the usual limit of 255 bytes for
    // one name.
    for (int i = 0; i < 6; ++i) rel += std::string(60, static_cast<char>('a' + i)) + "/";
    tree.file(rel + "end.txt");
    const std::string full = tree.dir + rel + "end.txt";
    ASSERT_GT(full.size(), 400u);
    list->openPath(full.c_str());
    EXPECT_EQ(list->getSelected(), full);
    const int line = lineOf(list, full);
    ASSERT_GE(line, 0);
    EXPECT_EQ(list->lines[line].path.substr(list->lines[line].nameOffset), "end.txt");

    // A folder click carries the folder and the pattern, whole.
    while (ZHashTable* m = zMsgDequeue()) delete m;
    const int folder = lineOf(list, tree.dir + rel);
    // Scrolling to the folder puts it in the top row, so the click lands inside the widget
    // wherever the line stands in the list.
    list->putI("scroll", folder);
    clickLine(folder);
    // The queue was emptied before the click, so this message is the click's own. Whoever dequeues
    // a message has to delete it, here through the unique_ptr.
    std::unique_ptr<ZHashTable> sel(zMsgDequeue());
    ASSERT_NE(sel, nullptr);
    // Opening "end.txt" left the pattern "*.txt", and a folder's filespec is its path with that
    // pattern appended.
    EXPECT_EQ(std::string(sel->getS("filespec", "")), tree.dir + rel + "*.txt");
}

TEST_F(FileListTest, ClicksOpenCloseAndSelect) {
    list->openPath(tree.dir.c_str());
    while (ZHashTable* m = zMsgDequeue()) delete m;
    const int top = lineOf(list, tree.dir);
    // Folders come first and alpha/ sorts before Beta/, so it is the line right after the opened
    // folder. Clicks on alpha/ change only the lines below it, so this index stays good through
    // the test.
    const int alpha = top + 1;
    clickLine(alpha);  // closed folder: opens
    EXPECT_TRUE(list->lines[alpha].isOpen);
    EXPECT_EQ(namesBelow(list, alpha), (std::vector<std::string>{"deep/", "inner.txt"}));
    clickLine(alpha + 1);  // deep/ opens, a third level
    ASSERT_EQ(list->lines[alpha + 2].path, tree.dir + "alpha/deep/x.txt");
    const int before = list->lineCount();
    clickLine(alpha);  // open folder: closes with every deeper line, up to Beta/
    EXPECT_FALSE(list->lines[alpha].isOpen);
    // The three lines gone are deep/, x.txt inside it, and inner.txt.
    EXPECT_EQ(list->lineCount(), before - 3);
    EXPECT_EQ(list->lines[alpha + 1].path, tree.dir + "Beta/");

    // From here on a typed name takes the place of the pattern in a folder's filespec. The three
    // folder clicks before this line still carry "*".
    list->putS("userEnteredFilename", "typed.txt");
    // Looked up only now, because opening and closing alpha/ moved the lines below it.
    const int zeta = lineOf(list, tree.dir + "zeta.txt");
    clickLine(zeta);
    EXPECT_EQ(list->getSelected(), tree.dir + "zeta.txt");
    clickLine(alpha);  // clears the selection, names the folder with the typed name
    EXPECT_EQ(list->getSelected(), "");

    std::vector<std::string> specs;
    while (ZHashTable* m = zMsgDequeue()) {
        EXPECT_STREQ(m->getS("type", ""), "ZUIFileList_Selected");
        EXPECT_EQ(m->getI("toZUIParents", 0), 1);
        EXPECT_STREQ(m->getS("fromZUI", ""), "files");
        specs.emplace_back(m->getS("filespec", ""));
        delete m;
    }
    const std::string d = tree.dir;
    EXPECT_EQ(specs, (std::vector<std::string>{d + "alpha/*", d + "alpha/deep/*", d + "alpha/*", d + "zeta.txt",
                                               d + "alpha/typed.txt"}));

    // A click below the last line does nothing.
    const int count = list->lineCount();
    clickLine(count + 3);
    EXPECT_EQ(list->lineCount(), count);
    EXPECT_EQ(zMsgQueueDepth(), 0);
}

TEST_F(FileListTest, ScrollByWheelAndRightDragStayWithinTheList) {
    list->openPath(tree.dir.c_str());
    // 3 * 12 + 1 = 37 px, room for three whole rows.
    list->resize(300.f, 3 * wtest::kLineH + 1.f, 0);  // three rows drawn
    const int last = list->lineCount() - 3;           // the last line then stands at the bottom
    // The drag below has to reach 12 without being stopped by the end of the list, which takes at
    // least 16 lines. The tree gives 8 ("/", "tmp/", its own folder and five entries); the others
    // come from the machine's folders beside them.
    ASSERT_GT(last, 12);
    list->putI("scroll", 3);
    auto send = [&](const std::string& text) {
        std::unique_ptr<ZHashTable> m(wtest::message(text.c_str()));
        list->handleMsg(m.get());
    };
    send("type=Key which=wheelforward");
    // The step up from 3 stops at 0 and does not go negative. The two steps back that follow then
    // cover ten lines.
    EXPECT_EQ(list->getI("scroll", -1), 0);
    send("type=Key which=wheelbackward");
    send("type=Key which=wheelbackward");
    EXPECT_EQ(list->getI("scroll", -1), 10);
    // The right press marks where the drag starts, y 10 at scroll 10; the drag to y 45 is measured
    // from there.
    send("type=ZUIMouseClickOn dir=D which=R localY=10");
    // 35 px over 12 px lines: two whole lines.
    send("type=ZUIExclusiveMouseDrag r=1 localY=45");
    EXPECT_EQ(list->getI("scroll", -1), 12);
    send("type=ZUIExclusiveMouseDrag r=1 localY=-300");
    EXPECT_EQ(list->getI("scroll", -1), 0);
    send("type=ZUIExclusiveMouseDrag r=1 localY=100000");
    EXPECT_EQ(list->getI("scroll", -1), last);
    // As many wheel steps as there are lines would run far past the end, so this shows that the
    // wheel obeys the same lower limit as the drag.
    for (int i = 0; i < list->lineCount(); ++i) send("type=Key which=wheelbackward");
    EXPECT_EQ(list->getI("scroll", -1), last);
}

TEST_F(FileListTest, FolderPreconditionsAreChecked) {
    list->openPath(tree.dir.c_str());
    const int top = lineOf(list, tree.dir);
    const int file = lineOf(list, tree.dir + "zeta.txt");
    // A death test runs its statement in a child process, so the list here is unchanged
    // afterwards. The second argument is matched against the error output: opening an open folder
    // and closing a file line must each stop on the named condition.
    EXPECT_DEATH(list->openFolder(top), "isOpen");
    EXPECT_DEATH(list->closeFolder(file), "isDir");
    const int beta = lineOf(list, tree.dir + "Beta/");
    const int count = list->lineCount();
    list->closeFolder(beta);  // closed already: nothing
    EXPECT_EQ(list->lineCount(), count);
}

// ---- the picker

class FilePickerTest : public ::testing::Test {
protected:
    TempTree tree;
    ZUIFilePicker* picker = nullptr;
    ZUIFileList* list = nullptr;
    ZUI* editor = nullptr;

    void SetUp() override {
        wtest::reset();
        tree.file("one.txt");
        picker = dynamic_cast<ZUIFilePicker*>(wtest::make("ZUIFilePicker", "picker"));
        ASSERT_NE(picker, nullptr);
        wtest::make("ZUIText", "pickerTitle", picker);
        list = dynamic_cast<ZUIFileList*>(wtest::make("ZUIFileList", "pickerList", picker));
        editor = wtest::make("ZUITextEditor", "pickerEdit", picker);
        // The picker finds its list and editor by class, but addresses its messages to the editor
        // and the title by the names stored here.
        picker->putS("textEditorZUI", "pickerEdit");
        picker->putS("labelTextZUI", "pickerTitle");
        list->putS("font", "test");
        editor->putS("font", "test");
    }
    void TearDown() override { wtest::reset(); }

    // The message goes straight to the picker without passing through the queue, so what next()
    // returns afterwards is what was queued in answer.
    void send(const std::string& text) {
        std::unique_ptr<ZHashTable> m(wtest::message(text.c_str()));
        picker->handleMsg(m.get());
    }
    // The caller owns the message. An empty queue gives a null pointer, which ends the `while
    // (next()) {}` loops that throw away leftovers.
    static std::unique_ptr<ZHashTable> next() { return std::unique_ptr<ZHashTable>(zMsgDequeue()); }
};

TEST_F(FilePickerTest, FindsItsChildrenByClass) {
    EXPECT_EQ(picker->findFileList(), list);
    EXPECT_EQ(picker->findTextEditor(), editor);
    // A picker without children: both searches give null, and a message that needs the editor ends
    // the process instead of being ignored.
    ZUIFilePicker* empty = dynamic_cast<ZUIFilePicker*>(wtest::make("ZUIFilePicker", "bare"));
    EXPECT_EQ(empty->findFileList(), nullptr);
    EXPECT_EQ(empty->findTextEditor(), nullptr);
    EXPECT_DEATH(empty->handleMsg(std::unique_ptr<ZHashTable>(wtest::message("type=ZUIFilePickerTextEnter")).get()),
                 "textedit");
}

TEST_F(FilePickerTest, RepliesCarryTheEditorText) {
    // Quotes and a semicolon could be taken for message syntax, so the reply has to carry this
    // text as a value and not as text to be parsed again.
    const std::string text = tree.dir + "it's; \"odd\".txt";
    editor->putS("text", text.c_str());

    picker->putS("okMsg", "type=Chosen a=1");
    picker->modal(1);
    send("type=ZUIFilePicker_OK");
    auto m = next();
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->getS("type", ""), "Chosen");
    EXPECT_EQ(m->getI("a", 0), 1);
    EXPECT_EQ(std::string(m->getS("filespec", "")), text);
    EXPECT_EQ(picker->hidden, 0) << "okMsg keeps the picker open";

    // With okMsg cleared, OK falls back to sendMsg. Unlike okMsg, this reply also hides the picker
    // and takes it off the modal stack.
    picker->ZHashTable::bputB("okMsg", -1, nullptr, 0);
    picker->putS("sendMsg", "type=Picked");
    send("type=ZUIFilePicker_OK");
    m = next();
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->getS("type", ""), "Picked");
    EXPECT_EQ(std::string(m->getS("filespec", "")), text);
    EXPECT_FALSE(m->has("cancel"));
    EXPECT_EQ(picker->hidden, 1);
    EXPECT_EQ(ZUI::modalStackTop, 0);

    // Without a cancelMsg, Cancel also answers with sendMsg and adds cancel=1, so a receiver must
    // look at that key before it uses the filespec.
    send("type=ZUIFilePicker_Cancel");
    m = next();
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->getS("type", ""), "Picked");
    EXPECT_EQ(m->getI("cancel", 0), 1);
    EXPECT_EQ(std::string(m->getS("filespec", "")), text);

    picker->putS("cancelMsg", "type=Dropped");
    send("type=ZUIFilePicker_Cancel");
    m = next();
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->getS("type", ""), "Dropped");
    // cancelMsg replaces the sendMsg reply; the two are not both sent.
    EXPECT_EQ(next(), nullptr);

    // Escape closes without a reply; the picker not on top of the modal stack stays there.
    picker->hidden = 0;
    ZUI* other = wtest::make("ZUIPanel", "otherModal");
    picker->modal(1);
    other->modal(1);
    send("type=Key which=escape");
    EXPECT_EQ(picker->hidden, 1);
    EXPECT_EQ(ZUI::modalStackTop, 2);
    // cancelOnEscape isn't set in this test, so Escape sends nothing even though both sendMsg and
    // cancelMsg are there.
    EXPECT_EQ(next(), nullptr);
}

TEST_F(FilePickerTest, ListAndEditorFollowEachOther) {
    send("type=ZUIFilePicker_SetPath path='" + tree.dir + "one.txt'");
    EXPECT_EQ(list->getSelected(), tree.dir + "one.txt");
    auto m = next();
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->getS("type", ""), "ZUITextEditor_SetText");
    EXPECT_STREQ(m->getS("toZUI", ""), "pickerEdit");
    EXPECT_EQ(std::string(m->getS("text", "")), tree.dir + "one.txt");

    const std::string quoted = tree.dir + "a'b.txt";
    // The quote in the name would end the quoted value early, so it is escaped for the message and
    // must come back plain in the editor's text.
    send("type=ZUIFileList_Selected filespec='" + std::string(escapeQuotes(quoted.c_str())) + "'");
    m = next();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::string(m->getS("text", "")), quoted);

    send("type=ZUIFilePickerTextChange text='/somewhere/name.dat'");
    // Only the part after the last "/" is kept for the list. When the text ends in "/" there is no
    // name, and the key is removed rather than set empty, so a folder click goes back to using the
    // pattern.
    EXPECT_STREQ(list->getS("userEnteredFilename", ""), "name.dat");
    send("type=ZUIFilePickerTextChange text='/somewhere/'");
    EXPECT_FALSE(list->has("userEnteredFilename"));

    send("type=ZUIFilePickerTextEnter text='" + tree.dir + "'");
    EXPECT_TRUE(list->lines[lineOf(list, tree.dir)].isOpen);
    EXPECT_EQ(editor->getI("focused", 0), 1);

    while (next()) {}
    send("type=ZUIFilePicker_SetTitle text='Pick one'");
    // The title is changed by a queued ZUISet message that writes the key "text" of the widget
    // named by labelTextZUI.
    m = next();
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->getS("type", ""), "ZUISet");
    EXPECT_STREQ(m->getS("key", ""), "text");
    EXPECT_STREQ(m->getS("val", ""), "Pick one");
    EXPECT_STREQ(m->getS("toZUI", ""), "pickerTitle");
}

// What the picker answers to the name field's Enter and Escape and to a
// double-click in its list, as the chooser sets it up (sendMsg, cancelOnEscape).
TEST_F(FilePickerTest, EnterEscapeAndDoubleClickAnswer) {
    tree.folder("sub");
    struct Case {
        const char* what;
        std::string message;
        int cancelOnEscape;
        // Written as "ok " and the filespec, or as "cancel", the form the loop below builds from
        // the queued messages.
        std::string reply;  // "" for none
        int hiddenAfter;
    };
    const std::string file = tree.dir + "one.txt";
    // Only fromEnter=1 or open=1 on a file accepts it; the same text without the flag, as when
    // focus is lost, does nothing. A folder or a pattern keeps the picker open. Escape closes it
    // in each case here, and cancelOnEscape decides only whether a cancel reply is sent.
    const std::vector<Case> cases = {
        {"Enter on a file", "type=ZUIFilePickerTextEnter fromEnter=1 text='" + file + "'", 1, "ok " + file, 1},
        {"Enter on a folder", "type=ZUIFilePickerTextEnter fromEnter=1 text='" + tree.dir + "sub'", 1, "", 0},
        {"Enter on a pattern", "type=ZUIFilePickerTextEnter fromEnter=1 text='" + tree.dir + "*.txt'", 1, "", 0},
        {"focus lost", "type=ZUIFilePickerTextEnter text='" + file + "'", 1, "", 0},
        {"Escape in the field", "type=ZUIFilePickerTextEnter fromEscape=1 text='" + file + "'", 1, "cancel", 1},
        {"Escape in the field, no reply", "type=ZUIFilePickerTextEnter fromEscape=1 text='" + file + "'", 0, "", 1},
        {"Escape key", "type=Key which=escape", 1, "cancel", 1},
        {"double-click on a file", "type=ZUIFileList_Selected open=1 filespec='" + file + "'", 1, "ok " + file, 1},
        {"single click on a file", "type=ZUIFileList_Selected filespec='" + file + "'", 1, "", 0},
    };
    for (const Case& c : cases) {
        while (next()) {}
        // An earlier case may have hidden the picker, and hiddenAfter has meaning only if each
        // case starts with it shown.
        picker->hidden = 0;
        picker->putS("sendMsg", "type=Picked");
        picker->putI("cancelOnEscape", c.cancelOnEscape);
        editor->putS("text", file.c_str());  // as the list's first click leaves it
        send(c.message);
        std::string reply;
        while (auto m = next()) {
            // Messages meant for other widgets can share the queue, so those of another type are
            // passed over and don't count as a reply.
            if (!m->isS("type", "Picked")) continue;
            reply = m->getI("cancel", 0) ? "cancel" : std::string("ok ") + m->getS("filespec", "");
        }
        EXPECT_EQ(reply, c.reply) << c.what;
        EXPECT_EQ(picker->hidden, c.hiddenAfter) << c.what;
    }
}

// Two presses on one file line make the open request; presses on two lines do not.
TEST_F(FilePickerTest, ASecondPressOnTheSameFileOpensIt) {
    list->resize(300.f, 600.f, 0);
    list->openPath(tree.dir.c_str());
    const int one = lineOf(list, tree.dir + "one.txt");
    const int top = lineOf(list, tree.dir);
    ASSERT_GE(one, 0);
    // Gives the `open` flag of the message a press sends, or -1 if it sends none. It takes one
    // message per press, so the queue has to be empty before the first.
    auto press = [&](int k) {
        const float y = list->h - (static_cast<float>(k - list->getI("scroll", 0)) * wtest::kLineH + 6.f);
        std::unique_ptr<ZHashTable> m(
            wtest::message(("type=ZUIMouseClickOn dir=D which=L localY=" + std::to_string(y)).c_str()));
        list->handleMsg(m.get());
        auto sel = next();
        return sel ? sel->getI("open", 0) : -1;
    };
    while (next()) {}
    EXPECT_EQ(press(one), 0);
    EXPECT_EQ(press(one), 1);
    // Past the time: the press in the next frame still counts, one two frames later does not.
    list->putD("doubleClickThreshhold", 0.0);
    // The threshold of 0 leaves the frame count to decide. Two frames on, the press counts as a
    // first one; it also starts a new pair, so the press one frame later opens the file.
    zTimeFrameCount += 2;
    EXPECT_EQ(press(one), 0);
    zTimeFrameCount += 1;
    EXPECT_EQ(press(one), 1);
    // The folder comes last because pressing it closes it, which removes the line that `one`
    // points to. Its own index doesn't move.
    EXPECT_EQ(press(top), 0);  // a folder line never opens as a file
    EXPECT_EQ(press(top), 0);
}

}  // namespace
