// zuiChooseFile: the toolkit dialog pumped through the dispatcher, the
// replace question, a replaced chooser, the environment answer, and the
// extension list.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_save_chooser.h"
#include "oxulib/widgets/support/widgets_fixture.h"

namespace fs = std::filesystem;

namespace {

using Reply = std::map<std::string, std::string>;
std::vector<Reply> replies;

// Copies just the keys that are present, so comparing a whole Reply also proves that the others
// were absent, for example that a cancel carries no filespec.
void record(ZHashTable* msg) {
    Reply r;
    for (const char* key : {"type", "filespec", "overwriteExisting", "osx", "extra"}) {
        if (msg->has(key)) r[key] = msg->getS(key, "");
    }
    replies.push_back(r);
}

std::vector<ZUIFileChooserRequest> seen;
// Keeps a copy of each request and answers nothing, so a test can inspect it and reply later
// through zuiChooseFileReply.
void fakeChooser(const ZUIFileChooserRequest& r) { seen.push_back(r); }

// The chooser can be answered by the dialog, by a replacement function or by the environment, and
// SetUp puts all three into a known state. Replies go through the message queue, so tests pump
// before reading them.
class ChooserTest : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override {
        char pattern[] = "/tmp/pellan_chooser_XXXXXX";
        dir = std::string(mkdtemp(pattern)) + "/";
        std::ofstream(dir + "old.txt") << "x";
        fs::create_directories(dir + "spectra");
        wtest::reset();
        const std::string script = ":root = ZUIPanel {\n  !include " + wtest::sourceDir() +
                                   "/src/oxulib/zui/zui_toolkit.zui\n}\n";
        ZUI::zuiExecute(script.c_str());
        ZUI* root = ZUI::zuiFindByName("root");
        ASSERT_NE(root, nullptr);
        root->resize(1000.f, 700.f, 1);
        replies.clear();
        seen.clear();
        // One recorder serves all four types. The order of entries in replies is thus the order in
        // which the messages were handled.
        for (const char* t : {"Opened", "Saved", "Cancelled", "Before"}) zMsgSetHandler(t, record);
        unsetenv("PELLAN_FILE_CHOOSER_ANSWER");
        // A null function selects the built-in dialog. TearDown does this again, because both the
        // replacement and the environment variable would outlive the test.
        zuiSetFileChooser(nullptr);
        wtest::pump();
    }
    void TearDown() override {
        unsetenv("PELLAN_FILE_CHOOSER_ANSWER");
        zuiSetFileChooser(nullptr);
        wtest::reset();
        fs::remove_all(dir);
    }

    // The visible chooser dialogs attached to root.
    static std::vector<ZUIFilePicker*> choosers() {
        std::vector<ZUIFilePicker*> out;
        for (ZUI* c = ZUI::zuiFindByName("root")->headChild; c; c = c->next) {
            // A chooser waiting behind its replace question is hidden and does not count here, so
            // the list shows what a user could currently answer.
            if (auto* p = dynamic_cast<ZUIFilePicker*>(c); p && !p->hidden) out.push_back(p);
        }
        return out;
    }
    static ZUI* messageBox() {
        for (ZUI* c = ZUI::zuiFindByName("root")->headChild; c; c = c->next) {
            if (!c->hidden && std::string(c->getS("localName", "")) == "zuiDialog") return c;
        }
        return nullptr;
    }
    static ZUI* part(ZUI* dialog, const char* local) {
        return ZUI::zuiFindByName((std::string(dialog->name) + "/" + local).c_str());
    }
    static void click(ZUI* button) {
        ASSERT_NE(button, nullptr);
        std::unique_ptr<ZHashTable> down(wtest::message("type=ZUIMouseClickOn dir=D which=L"));
        button->handleMsg(down.get());
        std::unique_ptr<ZHashTable> up(wtest::message("type=ZUIMouseReleaseDrag"));
        button->handleMsg(up.get());
    }
    // Types a name into the one open chooser and presses its OK button.
    static void answer(const std::string& text, const char* button = "fileChooserOK") {
        const std::vector<ZUIFilePicker*> open = choosers();
        ASSERT_EQ(open.size(), 1u);
        // The name is put straight into the text field without key messages. The pumps after the
        // click let the dialog close and its reply reach the recorder.
        open[0]->findTextEditor()->putS("text", text.c_str());
        click(part(open[0], button));
        wtest::pump(3);
    }
};

TEST_F(ChooserTest, OpenShowsAModalDialogAndRepliesLater) {
    zuiChooseFile("Open", (dir + "*.txt").c_str(), 1, "type=Opened", nullptr, false, nullptr);
    // Even with the dialog up, the call itself must not have replied. Callers can rely on the
    // answer arriving later through the queue.
    EXPECT_TRUE(replies.empty());
    const std::vector<ZUIFilePicker*> open = choosers();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(ZUI::modalStackTop, 1);
    EXPECT_EQ(ZUI::modalStack[0], open[0]);
    EXPECT_STREQ(part(open[0], "fileChooserTitle")->getS("text", ""), "Open");
    // Starts in the folder with every file listed (other types allowed).
    EXPECT_EQ(std::string(open[0]->findTextEditor()->getS("text", "")), dir);
    // The "*.txt" in the starting path neither filters the list nor shows up in the name field,
    // which holds just the folder.
    EXPECT_STREQ(open[0]->findFileList()->getS("pattern", ""), "*");

    answer(dir + "old.txt");
    ASSERT_EQ(replies.size(), 1u);
    // An open reply has no overwriteExisting key; the comparison of the whole map would fail if
    // one appeared.
    EXPECT_EQ(replies[0], (Reply{{"type", "Opened"}, {"osx", "1"}, {"filespec", dir + "old.txt"}}));
    EXPECT_TRUE(choosers().empty());
    EXPECT_EQ(ZUI::modalStackTop, 0);
}

TEST_F(ChooserTest, OpenMayChooseAFolderAndCancelRepliesOnlyWithAText) {
    zuiChooseFile("Choose Spectra Folder", dir.c_str(), 1, "type=Opened", nullptr, false, nullptr);
    answer(dir + "spectra");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["filespec"], dir + "spectra");

    struct Case {
        const char* cancelMsg;
        const char* how;
        size_t replies;
    };
    // The rows cover Cancel without and with a message, the Escape key, and OK pressed with
    // nothing typed, which counts as cancelling. Each must close the dialog, and the row without a
    // cancel message must stay silent.
    for (const Case& c : {Case{nullptr, "button", 0}, Case{"type=Cancelled", "button", 1},
                          Case{"type=Cancelled", "escape", 1}, Case{"type=Cancelled", "empty", 1}}) {
        replies.clear();
        zuiChooseFile("Open", dir.c_str(), 1, "type=Opened", c.cancelMsg, false, nullptr);
        const std::string how = c.how;
        if (how == "button") {
            // A valid file name is filled in before Cancel is pressed, so the result shows that
            // the button decides and not the text.
            answer(dir + "old.txt", "fileChooserCancel");
        } else if (how == "escape") {
            std::unique_ptr<ZHashTable> esc(wtest::message("type=Key which=escape"));
            // at() throws when no chooser is open, which fails the test instead of reading past
            // the end of the vector.
            choosers().at(0)->handleMsg(esc.get());
            wtest::pump(3);
        } else {
            answer("");
        }
        EXPECT_TRUE(choosers().empty()) << how;
        EXPECT_EQ(ZUI::modalStackTop, 0) << how;
        ASSERT_EQ(replies.size(), c.replies) << how;
        if (c.replies) {
            EXPECT_EQ(replies[0], (Reply{{"type", "Cancelled"}})) << how;
        }
    }
}

TEST_F(ChooserTest, SaveOverAnExistingFileAsksFirst) {
    const char* ok = "type=Before extra=1; type=Saved extra=2";
    // New file: answered at once; keys go on the last message of the OK text.
    zuiChooseFile("Save File", (dir + "new.txt").c_str(), 0, ok, "type=Cancelled", false, nullptr);
    EXPECT_EQ(std::string(choosers().at(0)->findTextEditor()->getS("text", "")), dir + "new.txt");
    answer(dir + "new.txt");
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0], (Reply{{"type", "Before"}, {"extra", "1"}}));
    // Save replies carry overwriteExisting=1 even when the file is new and no question was asked,
    // so a handler cannot use the key to tell whether a file was there.
    EXPECT_EQ(replies[1], (Reply{{"type", "Saved"}, {"extra", "2"}, {"overwriteExisting", "1"}, {"osx", "1"},
                                 {"filespec", dir + "new.txt"}}));

    // Existing file, the question declined: back to the dialog, no reply.
    replies.clear();
    zuiChooseFile("Save File", dir.c_str(), 0, "type=Saved", "type=Cancelled", false, nullptr);
    answer(dir + "old.txt");
    EXPECT_TRUE(replies.empty());
    ZUI* box = messageBox();
    ASSERT_NE(box, nullptr);
    // The chooser is hidden while its question is open, and the check after Cancel shows it coming
    // back with the typed name still in place.
    EXPECT_TRUE(choosers().empty());
    // This Cancel belongs to the question, not to the save, so the "Cancelled" message must not be
    // sent.
    click(part(box, "dlgCancel"));
    wtest::pump(4);
    EXPECT_TRUE(replies.empty());
    ASSERT_EQ(choosers().size(), 1u);
    EXPECT_EQ(std::string(choosers()[0]->findTextEditor()->getS("text", "")), dir + "old.txt");

    // Asked again and confirmed.
    answer(dir + "old.txt");
    // Looked up again because the first box was closed; the old pointer must not be used any more.
    box = messageBox();
    ASSERT_NE(box, nullptr);
    click(part(box, "dlgOK"));
    wtest::pump(4);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], (Reply{{"type", "Saved"}, {"overwriteExisting", "1"}, {"osx", "1"},
                                 {"filespec", dir + "old.txt"}}));
    EXPECT_EQ(ZUI::modalStackTop, 0);
}

// The longest text a widget or one inside it shows: a message box's message.
std::string longestText(ZUI* widget) {
    // Starts with the widget's own text and replaces it only by a strictly longer one from below.
    // This finds the message as long as it is longer than the title and the button captions.
    std::string best = widget->getS("text", "");
    for (ZUI* c = widget->headChild; c; c = c->next) {
        const std::string inner = longestText(c);
        if (inner.size() > best.size()) best = inner;
    }
    return best;
}

// An export's save: the chosen name is free, but files it derives from it stand there.
TEST_F(ChooserTest, ASaveThatReplacesDerivedFilesNamesThemAllFirst) {
    const std::vector<std::string> derived{dir + "Text & cfg files/new.data.txt", dir + "new.eps"};
    std::vector<std::string> asked;
    // The callback receives the chosen path and returns the existing files that saving would
    // replace. It refers to local variables, which is fine here because the chooser is answered
    // before the test ends.
    zuiChooseSaveFile("Save File", dir.c_str(), "type=Saved", [&](const std::string& path) {
        asked.push_back(path);
        return derived;
    });
    answer(dir + "new.txt");
    // Asked once, with the complete path, before the question appears. Neither file in the list is
    // the chosen one, so the callback alone causes the question.
    EXPECT_EQ(asked, std::vector<std::string>{dir + "new.txt"});
    EXPECT_TRUE(replies.empty());
    ZUI* box = messageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(longestText(box), zuiReplaceQuestion(dir + "new.txt", derived));
    click(part(box, "dlgOK"));
    wtest::pump(4);
    ASSERT_EQ(replies.size(), 1u);
    // The reply names the file the user chose; the derived files appear only in the question.
    EXPECT_EQ(replies[0].at("filespec"), dir + "new.txt");

    // Nothing in the way: no question, even over the chosen name the export never writes.
    replies.clear();
    // old.txt does exist, yet an empty list means no question: with a callback, its answer takes
    // the place of the check on the chosen file.
    zuiChooseSaveFile("Save File", dir.c_str(), "type=Saved", [](const std::string&) {
        return std::vector<std::string>{};
    });
    answer(dir + "old.txt");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(messageBox(), nullptr);
}

TEST(ReplaceQuestion, NamesTheChosenFileAloneOrEveryFileRelativeToItsFolder) {
    // The short wording applies when the chosen file is the only one replaced. Otherwise every
    // file is listed, in singular or plural form: paths under /out/ lose that prefix, and
    // /elsewhere/x keeps its full path.
    EXPECT_EQ(zuiReplaceQuestion("/out/run.txt", {"/out/run.txt"}),
              "\"run.txt\" already exists. Do you want to replace it?");
    EXPECT_EQ(zuiReplaceQuestion("/out/run.txt", {"/out/Text & cfg files/run.data.txt"}),
              "Saving \"run.txt\" replaces a file that already exists:\n\nText & cfg files/run.data.txt\n\n"
              "Do you want to replace it?");
    EXPECT_EQ(zuiReplaceQuestion("/out/run.txt", {"/out/run.txt", "/out/run.info.txt", "/elsewhere/x"}),
              "Saving \"run.txt\" replaces 3 files that already exist:\n\nrun.txt\nrun.info.txt\n/elsewhere/x\n\n"
              "Do you want to replace them?");
}

TEST_F(ChooserTest, SaveToAFolderMovesTheDialogAndBareNamesLieInIt) {
    zuiChooseFile("Save File", dir.c_str(), 0, "type=Saved", "type=Cancelled", false, nullptr);
    // Naming an existing folder in a save is navigation, not an answer. The dialog stays open
    // without a reply and shows that folder opened in the list.
    answer(dir + "spectra/");
    EXPECT_TRUE(replies.empty());
    ASSERT_EQ(choosers().size(), 1u);
    ZUIFileList* list = choosers()[0]->findFileList();
    bool open = false;
    // The flag stays true once any row matches, so the position of the folder in the list does not
    // matter. Folder rows carry a trailing slash in their path.
    for (const auto& l : list->lines) open |= l.path == dir + "spectra/" && l.isOpen;
    EXPECT_TRUE(open);
    answer(dir + "spectra/out.csv");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["filespec"], dir + "spectra/out.csv");

    // A bare typed name lies in the folder the dialog shows, not the working folder.
    replies.clear();
    zuiChooseFile("Save File", (dir + "spectra/").c_str(), 0, "type=Saved", nullptr, false, nullptr);
    answer("bare.csv");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["filespec"], dir + "spectra/bare.csv");
}

TEST_F(ChooserTest, PathsWithQuotesAndSemicolonsArriveWhole) {
    // The name holds a space, both kinds of quotes and a semicolon, which also separates messages
    // in the text of a reply. The path must still arrive as one value.
    const std::string odd = dir + "it's; \"x\".txt";
    std::ofstream(odd) << "x";
    zuiChooseFile("Open", dir.c_str(), 1, "type=Opened", nullptr, false, nullptr);
    answer(odd);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["filespec"], odd);
}

TEST_F(ChooserTest, AReplacedChooserGetsTheRequestAndRepliesThroughTheToolkit) {
    // The setter returns the function it replaces, and null stands for the built-in dialog. The
    // last line of the test checks the same on the way back.
    EXPECT_EQ(zuiSetFileChooser(fakeChooser), nullptr);
    zuiChooseFile("Export Data", "/a/run-sim.txt", 0, "type=Saved", nullptr, true, "ignored");
    zuiChooseFile("Open", "/data/run.csv", 1, "type=Opened", "type=Cancelled", false, nullptr);
    EXPECT_TRUE(choosers().empty());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].path, "/a/run-sim.txt");
    EXPECT_EQ(seen[0].openMode, 0);
    EXPECT_FALSE(seen[0].hasCancel);
    // The extension comes from the starting path, "run-sim.txt" giving "txt"; the list passed in
    // the call does not show up in the request.
    EXPECT_TRUE(seen[0].extensions.size() == 1 && seen[0].extensions[0] == "txt");
    // Distinct ids keep two requests apart while both are still unanswered.
    EXPECT_NE(seen[0].id, seen[1].id);
    EXPECT_EQ(seen[1].path, "/data/run.csv");
    EXPECT_EQ(seen[1].extensions, (std::vector<std::string>{"csv"}));

    // Five calls give four replies, since the second has no cancel text to send. A request is not
    // used up by an answer: the other one is answered three times, and "d.csv" joins the folder of
    // "/data/run.csv" to give "/data/d.csv".
    zuiChooseFileReply(seen[0], "/a/b.txt");
    zuiChooseFileReply(seen[0], nullptr);  // no Cancel text: nothing
    zuiChooseFileReply(seen[1], "/a/c.txt");
    zuiChooseFileReply(seen[1], "");
    // A bare name lies in the folder the chooser started in.
    zuiChooseFileReply(seen[1], "d.csv");
    wtest::pump();
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_EQ(replies[0], (Reply{{"type", "Saved"}, {"overwriteExisting", "1"}, {"osx", "1"}, {"filespec", "/a/b.txt"}}));
    EXPECT_EQ(replies[1], (Reply{{"type", "Opened"}, {"osx", "1"}, {"filespec", "/a/c.txt"}}));
    EXPECT_EQ(replies[2], (Reply{{"type", "Cancelled"}}));
    EXPECT_EQ(replies[3], (Reply{{"type", "Opened"}, {"osx", "1"}, {"filespec", "/data/d.csv"}}));
    EXPECT_EQ(zuiSetFileChooser(nullptr), fakeChooser);
}

// A start without a folder, or with a relative one, would lie in the working
// folder (the program's own tree): it lies in the user's home instead.
TEST_F(ChooserTest, StartsWithoutAnAbsoluteFolderLieInTheHome) {
    const char* saved = std::getenv("HOME");
    // Copied because the setenv calls below may invalidate the pointer from getenv. Afterwards the
    // pointer only tells whether HOME was set at all.
    const std::string savedHome = saved ? saved : "";
    zuiSetFileChooser(fakeChooser);
    struct Case {
        const char* home;
        const char* path;
        std::string start;
    };
    const std::vector<Case> cases = {
        {"/home/u", nullptr, "/home/u/"},
        {"/home/u/", "", "/home/u/"},
        {"/home/u", ".", "/home/u/"},
        {"/home/u", "./", "/home/u/"},
        {"/home/u", "model-fit.txt", "/home/u/model-fit.txt"},
        {"/home/u", "./*.txt", "/home/u/*.txt"},
        {"/home/u", "data/run.csv", "/home/u/data/run.csv"},
        {"/home/u", "/srv/x.txt", "/srv/x.txt"},
        {"", "model-fit.txt", "model-fit.txt"},
        {"", nullptr, "./"},
    };
    for (const Case& c : cases) {
        seen.clear();
        setenv("HOME", c.home, 1);
        zuiChooseFile("t", c.path, 0, "type=Saved", nullptr, false, nullptr);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].path, c.start) << "HOME=" << c.home << " path=" << (c.path ? c.path : "(null)");
    }
    if (saved) setenv("HOME", savedHome.c_str(), 1);
    else unsetenv("HOME");

    // The dialog itself opens there.
    zuiSetFileChooser(nullptr);
    setenv("HOME", dir.c_str(), 1);
    zuiChooseFile("Save", "report.txt", 0, "type=Saved", nullptr, false, nullptr);
    // HOME is put back before the checks, because a failing ASSERT returns at once and would leave
    // the changed value to later tests.
    if (saved) setenv("HOME", savedHome.c_str(), 1);
    else unsetenv("HOME");
    const std::vector<ZUIFilePicker*> open = choosers();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(std::string(open[0]->findTextEditor()->getS("text", "")), dir + "report.txt");
}

TEST_F(ChooserTest, TheEnvironmentAnswerRepliesWithoutADialog) {
    // Installed to show which source comes first: with the variable set, neither this function nor
    // the dialog may be used, as the two checks after the loop confirm.
    zuiSetFileChooser(fakeChooser);
    struct Case {
        const char* answer;
        int openMode;
        Reply reply;
    };
    // The word "cancel" is taken as a refusal and not as a path. Any path is returned as given,
    // with overwriteExisting added only in save mode.
    const std::vector<Case> cases = {
        {"/data/p.mox", 1, {{"type", "Opened"}, {"osx", "1"}, {"filespec", "/data/p.mox"}}},
        {"/data/p.mox", 0, {{"type", "Saved"}, {"overwriteExisting", "1"}, {"osx", "1"}, {"filespec", "/data/p.mox"}}},
        {"cancel", 1, {{"type", "Cancelled"}}},
    };
    for (const Case& c : cases) {
        replies.clear();
        setenv("PELLAN_FILE_CHOOSER_ANSWER", c.answer, 1);
        const int before = zMsgQueueDepth();
        zuiChooseFile("t", dir.c_str(), c.openMode, c.openMode ? "type=Opened" : "type=Saved", "type=Cancelled",
                      false, nullptr);
        // Exactly one message is waiting as soon as the call returns, but its handler does not run
        // before the pump, so callers see the same order of events as with the dialog.
        EXPECT_EQ(zMsgQueueDepth(), before + 1) << "queued at once";
        wtest::pump();
        ASSERT_EQ(replies.size(), 1u) << c.answer;
        EXPECT_EQ(replies[0], c.reply) << c.answer;
    }
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(choosers().empty());
}

TEST_F(ChooserTest, WithoutTheDialogScriptItAnswersCancel) {
    // Marking root as dead is followed by a collection so that the chooser's template can no
    // longer be found. The caller must then get its cancel message instead of waiting for a dialog
    // that cannot open, and nothing may stay on the modal stack.
    ZUI::zuiFindByName("root")->die();
    ZUI::zuiGarbageCollect();
    zuiChooseFile("Open", dir.c_str(), 1, "type=Opened", "type=Cancelled", false, nullptr);
    wtest::pump();
    EXPECT_EQ(replies, (std::vector<Reply>{{{"type", "Cancelled"}}}));
    EXPECT_EQ(ZUI::modalStackTop, 0);
}

TEST(NormalizedExtensions, SplitsTrimsAndDropsWildcards) {
    struct Case {
        const char* text;
        std::vector<std::string> types;
    };
    // Text is split at semicolons and commas, trimmed, and empty pieces are dropped. Leading "*."
    // pairs go first, then a single dot: "*.*.dat" loses two pairs and gives "dat", "*.*" keeps
    // its last star, and "..tsv" keeps its second dot. Null gives an empty list.
    const std::vector<Case> cases = {
        {"*.txt; .csv,*.*.dat", {"txt", "csv", "dat"}},
        {"   ", {}},
        {"", {}},
        {nullptr, {}},
        {" *.mox\n;;", {"mox"}},
        {"..tsv", {".tsv"}},
        {"*.*", {"*"}},
        {"png", {"png"}},
    };
    for (const Case& c : cases) EXPECT_EQ(OXUNormalizedExtensions(c.text), c.types) << (c.text ? c.text : "null");
}

}  // namespace
