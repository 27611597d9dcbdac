// "Mox_Save" and "Mox_SaveAs": where a save goes, what it asks first, what a
// written file and a failed write change.

#include <unistd.h>

#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "plug_pellan/_mox/panels/project/save_steps.h"
#include "plug_pellan/_mox/ui/project/project_files.h"
#include "plug_pellan/_mox/ui/project/project_ui_fixture.h"

namespace {

using namespace projectui;
namespace fs = std::filesystem;

std::size_t experimentsIn(const fs::path& file)
{
    const auto read = mox::readProject(file.string());
    return read.document ? read.document->model.experiments.size() : 0;
}

TEST_F(ProjectCommandsTest, NeverSavedProjectAsksForAFileStartingInTheProjectFolder)
{
    loadProject();
    AppConfig::instance().mox.modelPath = (folder_ / "*.mec").string();
    send("type=Mox_Save");
    Queued queued = drain();
    ASSERT_EQ(types(queued), std::vector<std::string>{"Mox_SaveAs"});

    send("type=Mox_SaveAs");
    documentForInPlaceEdits().model.metadata.stringValues["filename"] = "/elsewhere/kinetics run.mec";
    send("type=Mox_SaveAs");
    ASSERT_EQ(chooserRequests().size(), 2u);
    EXPECT_EQ(chooserRequests()[0].path, (folder_ / "*.mec").string());
    EXPECT_EQ(chooserRequests()[1].path, (folder_ / "kinetics run.mec").string());
    for (const ZUIFileChooserRequest& r : chooserRequests()) {
        EXPECT_EQ(r.openMode, 0);
        EXPECT_EQ(r.okMsg, "type=Mox_Save fromSaveAs=1");
    }
}

TEST_F(ProjectCommandsTest, SaveWritesTheFileAndAdoptsItsPath)
{
    loadProject();
    // Quotes, a semicolon and a backslash survive every message on the way.
    const std::string path = (folder_ / "it's; \"a\\b\" run.mec").string();
    send("type=Mox_Save fromSaveAs=1 filespec=" + zMsgQuoteValue(path));
    const Queued queued = drain();

    EXPECT_TRUE(boxes(queued).empty());
    EXPECT_EQ(experimentsIn(path), 2u);
    EXPECT_EQ(filename(), path);
    const std::string pattern = (folder_ / "*.mec").string();
    EXPECT_EQ(AppConfig::instance().mox.lastMecLoaded, path);
    EXPECT_EQ(AppConfig::instance().mox.modelPath, pattern);
    EXPECT_EQ(mox::session::stateOf(theSession()).programOptions.lastMecLoaded, path);
    EXPECT_EQ(mox::session::stateOf(theSession()).programOptions.modelPath, pattern);
    EXPECT_NE(fileBytes(configFolder() / "moxrecent.json").find("run.mec"), std::string::npos);

    const auto sets = ofType(queued, "ZUISet");
    ASSERT_EQ(sets.size(), 1u);
    auto* set = sets[0];
    EXPECT_STREQ(set->getS("toZUI"), "modelFilename");
    EXPECT_EQ(std::string(set->getS("val")), path);
    EXPECT_EQ(ofType(queued, "ZUILayout").size(), 1u);

    // Save again under its own name: no question, same file.
    send("type=Mox_Save");
    EXPECT_TRUE(boxes(drain()).empty());
    EXPECT_EQ(experimentsIn(path), 2u);
    // Replaced from outside since: the save asks first and leaves the other file
    // until the user says to overwrite it.
    writeBytes(path, "stale");
    send("type=Mox_Save");
    EXPECT_FALSE(boxes(drain()).empty());
    EXPECT_EQ(fileBytes(path), "stale");
    send("type=Mox_Save overwriteChanged=1");
    EXPECT_TRUE(boxes(drain()).empty());
    EXPECT_EQ(experimentsIn(path), 2u);
}

// A change made while the project is written (after the save's first check,
// before the new file replaces the old) is caught right before the rename: the
// other program's file stays, no temporary is left, and the save asks as when
// it found the change first; Overwrite then writes the project. By Save and by
// Save As onto the project's own name.
TEST_F(ProjectCommandsTest, AChangeMadeWhileTheProjectIsWrittenIsNotReplaced)
{
    loadProject();
    const std::string path = (folder_ / "run.mec").string();
    send("type=Mox_Save fromSaveAs=1 filespec=" + zMsgQuoteValue(path));
    ASSERT_TRUE(boxes(drain()).empty());
    ASSERT_EQ(experimentsIn(path), 2u);
    const std::string saveAsOwnName = "type=Mox_Save fromSaveAs=1 overwriteExisting=1 filespec=" + zMsgQuoteValue(path);
    for (const std::string& save : {std::string("type=Mox_Save"), saveAsOwnName}) {
        SCOPED_TRACE(save);
        int checks = 0;
        setBeforeReplaceCheck([&] {
            ++checks;
            writeBytes(path, "changed meanwhile");
        });
        send(save);
        setBeforeReplaceCheck({});
        EXPECT_EQ(checks, 1);
        const Box asked =
            expectOneBox(drain(), mox::panels::kChangedOnDiskTitle, mox::panels::changedOnDiskText(path), false);
        EXPECT_EQ(fileBytes(path), "changed meanwhile");
        for (const auto& entry : fs::directory_iterator(folder_))
            EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();

        send(asked.okMsg);
        EXPECT_TRUE(boxes(drain()).empty());
        EXPECT_EQ(experimentsIn(path), 2u);
    }
}

TEST_F(ProjectCommandsTest, ReplacingAFileFromSaveAsAsksOnceAndTheAnswerSavesTheRememberedPath)
{
    loadProject();
    // Longer than any fixed path buffer: the remembered path must not be cut.
    fs::path deep = folder_;
    for (char c : {'a', 'b', 'c'}) deep /= std::string(100, c);
    fs::create_directories(deep);
    const std::string path = (deep / "existing.mec").string();
    ASSERT_GT(path.size(), 300u);
    writeBytes(path, "old bytes");

    send("type=Mox_Save fromSaveAs=1 filespec=" + zMsgQuoteValue(path));
    const Box asked = expectOneBox(drain(), mox::panels::kOverwriteTitle, mox::panels::kOverwriteText, false);
    EXPECT_EQ(asked.cancelMsg, "type=Mox_SaveAs");
    EXPECT_EQ(fileBytes(path), "old bytes");
    EXPECT_EQ(filename(), "");

    send(asked.okMsg);
    EXPECT_TRUE(boxes(drain()).empty());
    EXPECT_EQ(experimentsIn(path), 2u);
    EXPECT_EQ(filename(), path);

    // The save panel's own answer has already confirmed the replace.
    send("type=Mox_Save fromSaveAs=1 overwriteExisting=1 osx=1 filespec=" + zMsgQuoteValue(path));
    EXPECT_TRUE(boxes(drain()).empty());
}

// A write that fails leaves the file on disk, the project's name and the
// remembered paths as they were, and says so.
TEST_F(ProjectCommandsTest, FailedSaveChangesNothing)
{
    loadProject();
    const std::string original = (folder_ / "original.mec").string();
    send("type=Mox_Save filespec=" + zMsgQuoteValue(original));
    drain();
    const std::string before = fileBytes(original);
    ASSERT_FALSE(before.empty());

    struct Case {
        const char* name;
        std::string target;
        fs::path readOnlyFolder;
        // The system's reason the box ends with.
        const char* reason;
    };
    std::vector<Case> cases{{"missing folder", (folder_ / "absent" / "new.mec").string(), {},
                             "cannot open file: No such file or directory"}};
    // Permission bits do not stop root.
    if (geteuid() != 0) {
        const fs::path locked = folder_ / "locked";
        fs::create_directories(locked);
        writeBytes(locked / "there.mec", "kept as it was");
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        cases.push_back({"folder not writable", (locked / "there.mec").string(), locked,
                         "cannot open file: Permission denied"});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string existing = fs::exists(c.target) ? fileBytes(c.target) : std::string();
        send("type=Mox_Save fromSaveAs=1 overwriteExisting=1 filespec=" + zMsgQuoteValue(c.target));
        const Queued queued = drain();
        expectOneBox(queued, mox::panels::kSaveFailureTitle,
                     std::string(mox::panels::kSaveFailureText) + "\n\nReason: " + c.reason, true);
        EXPECT_TRUE(ofType(queued, "ZUISet").empty());
        EXPECT_EQ(filename(), original);
        EXPECT_EQ(AppConfig::instance().mox.lastMecLoaded, original);
        EXPECT_EQ(AppConfig::instance().mox.modelPath, (folder_ / "*.mec").string());
        EXPECT_EQ(mox::session::stateOf(theSession()).programOptions.lastMecLoaded, original);
        if (!existing.empty()) {
            EXPECT_EQ(fileBytes(c.target), existing);
        }
        if (!c.readOnlyFolder.empty()) fs::permissions(c.readOnlyFolder, fs::perms::owner_all);
    }
    EXPECT_EQ(fileBytes(original), before);
}

// The project's own file replaced by a folder of that name: Save says so, and the
// folder and what it holds stay.
TEST_F(ProjectCommandsTest, SavingOverAFolderSaysThePathIsAFolder)
{
    loadProject();
    const fs::path path = folder_ / "became-folder.mec";
    send("type=Mox_Save filespec=" + zMsgQuoteValue(path.string()));
    drain();
    ASSERT_TRUE(fs::is_regular_file(path));
    fs::remove(path);
    fs::create_directories(path);
    writeBytes(path / "inside.txt", "kept");

    for (const char* request : {"type=Mox_Save", "type=Mox_Save fromSaveAs=1 overwriteExisting=1 filespec="}) {
        SCOPED_TRACE(request);
        const std::string message = std::string(request).ends_with('=') ? request + zMsgQuoteValue(path.string())
                                                                         : std::string(request);
        send(message);
        expectOneBox(drain(), mox::panels::kSaveFailureTitle, mox::panels::saveTargetIsFolderText(path.string()),
                     true);
        EXPECT_TRUE(fs::is_directory(path));
        EXPECT_EQ(fileBytes(path / "inside.txt"), "kept");
        EXPECT_EQ(filename(), path.string());
    }
}

TEST_F(ProjectCommandsTest, InvalidObservableBlocksTheSave)
{
    loadProject();
    documentForInPlaceEdits().model.experiments[0].observables = {"A +* ("};
    const std::string path = (folder_ / "blocked.mec").string();
    send("type=Mox_Save filespec=" + zMsgQuoteValue(path));
    expectOneBox(drain(), mox::panels::kObservableErrorTitle, mox::panels::kObservableErrorText, true);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(filename(), "");
}

TEST_F(ProjectCommandsTest, SaveWhileVaridomeRunsAsksAndOkSavesTheSameFile)
{
    loadProject();
    mox::session::stateOf(theSession()).varidomeState = mox::session::Running;
    const std::string path = (folder_ / "partial 'varidome'.mec").string();
    send("type=Mox_Save filespec=" + zMsgQuoteValue(path));
    const Box asked =
        expectOneBox(drain(), mox::panels::kVaridomeActiveTitle, mox::panels::kVaridomeActiveText, true);
    EXPECT_EQ(asked.cancelMsg, "");
    EXPECT_FALSE(fs::exists(path));

    const auto ok = parsed(asked.okMsg);
    EXPECT_EQ(std::string(ok->getS("filespec", "")), path);
    send(asked.okMsg);
    EXPECT_TRUE(boxes(drain()).empty());
    EXPECT_EQ(experimentsIn(path), 2u);
}

}  // namespace

namespace {

// Asked "Overwrite File?" about a file of the user's in a shared sticky folder;
// before the answer another user puts a link there to a file of the user's:
// the write judges the name as it is then and refuses the link.
TEST_F(ProjectCommandsTest, ALinkPutThereAfterTheOverwriteQuestionIsRefusedAtTheWrite)
{
    if (::geteuid() != 0) GTEST_SKIP() << "another user's link is made with lchown, which needs root";
    loadProject();
    const fs::path shared = folder_ / "shared";
    fs::create_directories(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const fs::path chosen = shared / "project.mec";
    writeBytes(chosen.string(), "asked about");
    send("type=Mox_Save fromSaveAs=1 filespec=" + zMsgQuoteValue(chosen.string()));
    const std::vector<Box> asked = boxes(drain());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, mox::panels::kOverwriteTitle);

    const fs::path mine = folder_ / "mine.mec";
    writeBytes(mine.string(), "mine");
    fs::remove(chosen);
    fs::create_symlink(mine, chosen);
    ASSERT_EQ(::lchown(chosen.c_str(), 12345, 12345), 0);
    send(asked[0].okMsg);
    const std::vector<Box> shown = boxes(drain());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, mox::panels::kSaveFailureTitle);
    EXPECT_NE(shown[0].text.find("\"" + chosen.string() + "\" is a symbolic link of another user"), std::string::npos)
        << shown[0].text;
    EXPECT_EQ(fileBytes(mine), "mine");
    EXPECT_TRUE(fs::is_symlink(chosen));
    EXPECT_NE(filename(), chosen.string());
}

}  // namespace
