// "Mox_Open": opening a project file, asking before replacing a saved one,
// and the cases that must leave the open project alone.

#include <nlohmann/json.hpp>

#include "plug_pellan/_mox/panels/project/open_steps.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "plug_pellan/_mox/ui/support/job_refusal_boxes.h"
#include "plug_pellan/_mox/ui/project/project_ui_fixture.h"

namespace {

using namespace projectui;
namespace fs = std::filesystem;

class ProjectOpenTest : public ProjectCommandsTest {
protected:
    // A saved project of two experiments with a path-constraint text that
    // needs quoting; the live project is then one experiment named "live.mec".
    std::string savedProject(const std::string& name)
    {
        loadProject();
        documentForInPlaceEdits().model.metadata.pathConstraintsReactionText = "A = B; it's \"quoted\"";
        const std::string path = (folder_ / name).string();
        send("type=Mox_Save filespec=" + zMsgQuoteValue(path));
        drain();
        makeLiveProject("/somewhere/live.mec");
        return path;
    }

    void makeLiveProject(const std::string& filename)
    {
        loadProject(filename);
        documentForInPlaceEdits().model.experiments.pop_back();
        documentForInPlaceEdits().model.metadata.reactionText = "A = B (live)";
        documentForInPlaceEdits().project.experimentSelected = 0;
        AppConfig::instance().mox.lastMecLoaded = filename;
    }

    void expectLiveProjectKept(const std::string& filename)
    {
        EXPECT_EQ(theDocument().model.experiments.size(), 1u);
        EXPECT_EQ(theDocument().model.metadata.reactionText, "A = B (live)");
        EXPECT_EQ(theDocument().project.experimentSelected, 0);
        EXPECT_EQ(this->filename(), filename);
        EXPECT_EQ(AppConfig::instance().mox.lastMecLoaded, filename);
    }
};

TEST_F(ProjectOpenTest, OpenLoadsTheFileAndQueuesTheRefreshes)
{
    const std::string path = savedProject("opened.mec");
    send("type=Mox_Open filespec=" + zMsgQuoteValue(path));
    const Queued queued = drain();

    EXPECT_TRUE(boxes(queued).empty());
    EXPECT_EQ(theDocument().model.experiments.size(), 2u);
    EXPECT_EQ(filename(), path);
    EXPECT_EQ(AppConfig::instance().mox.lastMecLoaded, path);
    EXPECT_EQ(AppConfig::instance().mox.modelPath, (folder_ / "*.mec").string());

    const auto paths = ofType(queued, "Mox_UpdateEQPathsForSystem");
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(std::string(paths[0]->getS("text", "")), "A = B; it's \"quoted\"");
    EXPECT_EQ(ofType(queued, "Mox_UpdateThermodynamicCyclesForSystem").size(), 1u);
    const auto dirty = ofType(queued, "Mox_ModelDirty");
    ASSERT_FALSE(dirty.empty());
    for (ZHashTable* m : dirty) EXPECT_EQ(m->getI("modelLoad", 0), 1);
    EXPECT_TRUE(ofType(queued, "Mox_ModelLayoutDefault").empty());
}

// One write of the options file per open, by the model-changed step the open
// queues: the path already parked for the first simulation.
TEST_F(ProjectOpenTest, TheOptionsFileIsWrittenOnceAfterTheOpen)
{
    const std::string path = savedProject("opened.mec");
    const fs::path options = configFolder() / "moxrecent.json";
    fs::remove(options);
    send("type=Mox_Open filespec=" + zMsgQuoteValue(path));
    const Queued queued = drain();
    EXPECT_FALSE(fs::exists(options));

    const auto dirty = ofType(queued, "Mox_ModelDirty");
    ASSERT_FALSE(dirty.empty());
    zMsgDispatchNow(new ZHashTable(*dirty[0]));
    drain();
    ASSERT_TRUE(fs::exists(options));
    std::ifstream in(options);
    const nlohmann::json written = nlohmann::json::parse(in);
    EXPECT_EQ(written["mox"]["extensions"]["Mox_lastMecLoadedRemoved"], path);
    EXPECT_EQ(written["mox"]["modelPath"], (folder_ / "*.mec").string());
}

// Garbage bytes: the box says so and the open project stays as it was.
TEST_F(ProjectOpenTest, UnreadableFileShowsFileErrorAndKeepsTheProject)
{
    makeLiveProject("/somewhere/live.mec");
    const fs::path bad = folder_ / "garbage.mec";
    writeBytes(bad, "\x69\x69\x69\x69 not a project \x01\x02\xff");

    send("type=Mox_Open filespec=" + zMsgQuoteValue(bad.string()));
    const Queued queued = drain();
    const Box shown = expectOneBox(queued, mox::panels::kFileErrorTitle, mox::panels::kFileErrorText, true);
    EXPECT_FALSE(shown.cancelMsg.has_value());
    expectLiveProjectKept("/somewhere/live.mec");
    EXPECT_TRUE(ofType(queued, "Mox_ModelDirty").empty());
    // Not cleared: no selection of "no experiment".
    for (ZHashTable* m : ofType(queued, "Mox_ExperimentSelect"))
        EXPECT_NE(m->getI("expNum", 0), -1);
    // Nor laid out afresh: the network keeps the user's arrangement.
    EXPECT_TRUE(ofType(queued, "Mox_ModelLayoutDefault").empty());
}

// The live project's last fit and its fit function survive every refused
// open: clearing the panels for an open would reset the fit, so nothing is
// cleared before the file has given a project.
TEST_F(ProjectOpenTest, ARefusedOpenKeepsTheLastFit)
{
    const fs::path cut = folder_ / "cut.mec";
    const std::string whole = fileBytes(savedProject("whole.mec"));
    writeBytes(cut, whole.substr(0, whole.size() / 2));
    const fs::path garbage = folder_ / "garbage.mec";
    writeBytes(garbage, "no project here\n");

    makeLiveProject("/somewhere/live.mec");
    xcore::document::ProjectDocument& live = documentForInPlaceEdits();
    live.results.hasLastFit = true;
    live.results.lastFit.chi2 = 0.125;
    live.fitSetup.config.function = 18;
    const struct {
        fs::path path;
        std::string_view text;
    } cases[] = {
        {garbage, mox::panels::kFileErrorText},
        {cut, mox::panels::kCutShortText},
        {folder_, mox::panels::kFolderText},
        {folder_ / "absent.mec", mox::panels::kMissingFileText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        send("type=Mox_Open filespec=" + zMsgQuoteValue(c.path.string()));
        expectOneBox(drain(), mox::panels::kFileErrorTitle, c.text, true);
        expectLiveProjectKept("/somewhere/live.mec");
        EXPECT_TRUE(live.results.hasLastFit);
        EXPECT_EQ(live.results.lastFit.chi2, 0.125);
        EXPECT_EQ(live.fitSetup.config.function, 18);
    }
}

// At start-up a refused project leaves a new one, as a start without a file would.
TEST_F(ProjectOpenTest, ARefusedStartupOpenStartsANewProject)
{
    send("type=Mox_Open startup=1 filespec=" + zMsgQuoteValue(folder_.string()));
    const Queued queued = drain();
    expectOneBox(queued, mox::panels::kFileErrorTitle, mox::panels::kFolderText, true);
    const auto created = ofType(queued, "Mox_NewProject");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0]->getI("no_edit", 0), 1);
}

TEST_F(ProjectOpenTest, ReplacingASavedProjectAsksFirst)
{
    const std::string path = savedProject("it's the other.mec");
    send("type=Mox_Open confirmReplace=1 filespec=" + zMsgQuoteValue(path));
    const Box asked = expectOneBox(
        drain(), mox::panels::kReplaceProjectTitle,
        "Open it's the other.mec and close the current project? Any unsaved changes will be lost.", false);
    EXPECT_EQ(asked.okText, "Open");
    EXPECT_EQ(asked.cancelMsg, "");
    expectLiveProjectKept("/somewhere/live.mec");

    send(asked.okMsg);
    drain();
    EXPECT_EQ(theDocument().model.experiments.size(), 2u);
    EXPECT_EQ(filename(), path);
}

TEST_F(ProjectOpenTest, ReplacingANeverSavedProjectOpensAtOnce)
{
    const std::string path = savedProject("direct.mec");
    documentForInPlaceEdits().model.metadata.stringValues["filename"] = "";
    send("type=Mox_Open confirmReplace=1 filespec=" + zMsgQuoteValue(path));
    EXPECT_TRUE(boxes(drain()).empty());
    EXPECT_EQ(theDocument().model.experiments.size(), 2u);
}

TEST_F(ProjectOpenTest, MissingFileOrRunningFitChangesNothing)
{
    const std::string path = savedProject("present.mec");
    send("type=Mox_Open filespec=" + zMsgQuoteValue((folder_ / "absent.mec").string()));
    expectOneBox(drain(), mox::panels::kFileErrorTitle, mox::panels::kMissingFileText, true);
    expectLiveProjectKept("/somewhere/live.mec");

    for (int state : {mox::session::Running, mox::session::CancelRequested}) {
        mox::session::stateOf(theSession()).fitState = state;
        send("type=Mox_Open filespec=" + zMsgQuoteValue(path));
        EXPECT_EQ(moxtest::jobRefusalBoxes(drain()), 1);
        expectLiveProjectKept("/somewhere/live.mec");
    }
    mox::session::stateOf(theSession()).fitState = mox::session::Idle;
    mox::session::stateOf(theSession()).varidomeState = mox::session::Running;
    send("type=Mox_Open filespec=" + zMsgQuoteValue(path));
    EXPECT_EQ(moxtest::jobRefusalBoxes(drain()), 1);
    expectLiveProjectKept("/somewhere/live.mec");
}

TEST_F(ProjectOpenTest, OpenWithoutAFileAsksForOneInTheProjectFolder)
{
    AppConfig::instance().mox.modelPath = (folder_ / "*.mec").string();
    send("type=Mox_Open");
    ASSERT_EQ(chooserRequests().size(), 1u);
    EXPECT_EQ(chooserRequests()[0].path, (folder_ / "*.mec").string());
    EXPECT_EQ(chooserRequests()[0].openMode, 1);
    EXPECT_EQ(chooserRequests()[0].okMsg, "type=Mox_Open");
}

}  // namespace
