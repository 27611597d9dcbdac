// Unsaved changes through the program: New, Open, a dropped file and a quit
// ask first and do what the answer says; unchanged projects, @quit, signals
// and automatic test runs are never asked. The saved projects are read back
// and the question and the window title come from the trace log. Skipped
// without a display.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/session/session_fixture.h"
#include "plug_pellan/_mox/ui/support/project_file.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Result;

// An edit the project file keeps: a key of the project options table.
constexpr const char* kEdit = "type=Mox_SetProjectOption key=pellanNote val=edited\n";
// The beginning of the line the trace log gets for the question; questions() counts how often it
// occurs.
constexpr const char* kQuestion = "MessageBox title='Save Changes?'";

// What a saved file holds, as far as these tests tell projects apart.
struct Saved {
    // Stays false for a file that is there but cannot be read as a project, and the other fields
    // then keep their defaults too.
    bool exists = false;
    std::size_t experiments = 0;
    // Set by the presence of the option that kEdit writes, whatever its value.
    bool edited = false;
};

// Tests run a script, then judge by the log and by the files. The number of experiments tells the
// projects apart: 1 in model.mec, 2 in other.mec and 0 in a new one, while the pellanNote option
// tells whether the edit is in them.
class UnsavedChangesProgram : public testsupport::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be asked for
        // here before files are written.
        if (IsSkipped()) return;
        writeProject(project(), 1);
        writeProject(other(), 2);
    }

    fs::path project() const { return dir_ / "model.mec"; }
    fs::path other() const { return dir_ / "other.mec"; }
    fs::path after() const { return dir_ / "after.mec"; }

    // A failed ASSERT_TRUE leaves just this helper; the test is marked as failed but its body goes
    // on.
    static void writeProject(const fs::path& path, int experiments)
    {
        xcore::document::ProjectDocument document;
        mox::session::test::loadEquilibriumProject(document, experiments);
        ASSERT_TRUE(moxtest::writeProjectFile(path, document));
    }

    // A fresh HOME and fresh files for each run of a table.
    void reset()
    {
        // Without this, a run started without -f could open the project of the run before instead
        // of an untitled one.
        fs::remove_all(home_);
        fs::create_directories(home_);
        // after.mec has to be gone because its existence is evidence: in the quit test it shows
        // that the program kept running.
        fs::remove(after());
        writeProject(project(), 1);
        writeProject(other(), 2);
    }

    static Saved read(const fs::path& path)
    {
        Saved saved;
        if (!fs::exists(path)) return saved;
        auto result = mox::readProject(path.string());
        if (!result.document) return saved;
        saved.exists = true;
        saved.experiments = result.document->model.experiments.size();
        saved.edited = result.document->options.has("pellanNote");
        return saved;
    }

    // The lines, then the open project saved to after.mec, then @quit.
    static std::string thenSaveAfter(const std::string& lines, const fs::path& afterPath)
    {
        // Saving under another name reveals which project is open without touching the original.
        // If the given lines end the program, the save is not reached and after.mec does not
        // appear.
        return "@idle\n" + lines + "@idle\ntype=Mox_Save filespec='" + afterPath.string() + "'\n@idle\n@quit\n";
    }

    std::size_t questions() const
    {
        const std::string log = trace();
        std::size_t n = 0;
        // Searching on from at + 1 steps past the match just counted; a log without the question
        // gives 0.
        for (std::size_t at = log.find(kQuestion); at != std::string::npos; at = log.find(kQuestion, at + 1)) ++n;
        return n;
    }
};

TEST_F(UnsavedChangesProgram, NewOpenAndADroppedFileAskAndDoWhatTheAnswerSays)
{
    const std::string otherFile = "'" + other().string() + "'";
    struct Request {
        const char* name;
        std::string line;
        // What the project becomes when the request goes on.
        std::size_t experimentsAfter;
    };
    // The dropped file differs from Open by confirmReplace=1, which must not add a second question
    // of its own; the check for 'Replace Open Project?' below covers that.
    const Request requests[] = {
        {"new", "type=Mox_NewProject no_edit=1\n", 0},
        {"open", "type=Mox_Open filespec=" + otherFile + "\n", 2},
        {"dropped file", "type=Mox_Open confirmReplace=1 filespec=" + otherFile + "\n", 2},
    };
    for (const Request& request : requests) {
        // Held as std::string so that the comparisons with == below compare the text and not
        // pointers.
        for (const std::string answer : {"Cancel", "Don't Save", "Save"}) {
            SCOPED_TRACE(std::string(request.name) + ", " + answer);
            reset();
            // The edit comes first and makes the project unsaved; the answer is then lined up
            // ahead of the request that raises the question.
            const Result r = run(thenSaveAfter(std::string(kEdit) + "@idle\n@answer " + answer + "\n" + request.line,
                                               after()),
                                 {"-f=" + project().string()});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(questions(), 1u);
            EXPECT_EQ(trace().find("Replace Open Project?"), std::string::npos);
            const Saved original = read(project());
            const Saved now = read(after());
            // The checks below compare the contents of after.mec, and a missing file would give
            // misleading defaults.
            ASSERT_TRUE(now.exists);
            if (answer == "Cancel") {
                // The edited project is still open.
                EXPECT_EQ(now.experiments, 1u);
                EXPECT_TRUE(now.edited);
                EXPECT_FALSE(original.edited);
            } else {
                // For example, Open answered with Save leaves after.mec with 2 experiments and no
                // note, while model.mec now holds the note. With Don't Save, model.mec stays
                // without it.
                EXPECT_EQ(now.experiments, request.experimentsAfter);
                EXPECT_FALSE(now.edited);
                EXPECT_EQ(original.edited, answer == "Save");
            }
        }
    }
}

// The program starts without -f, so the project has no file name and the answer Save leads on to
// the Save As panel. That is why the script gives two answers: one for the question, one for the
// panel.
TEST_F(UnsavedChangesProgram, SavingAnUntitledProjectGoesOnOnlyWhenTheSaveAsPanelChoseAFile)
{
    const fs::path chosen = dir_ / "chosen.mec";
    // The cancelled case has to come first: reset() does not remove chosen.mec, and a file left by
    // the other case would make read(chosen).edited true.
    for (const bool choose : {false, true}) {
        SCOPED_TRACE(choose ? "file chosen" : "save panel cancelled");
        reset();
        const std::string answer = choose ? chosen.string() : std::string("cancel");
        const Result r = run(thenSaveAfter(std::string(kEdit) + "@idle\n@answer Save\n@answer " + answer +
                                               "\ntype=Mox_NewProject no_edit=1\n",
                                           after()));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(questions(), 1u);
        // When the panel is cancelled, chosen.mec does not exist and read() gives edited as false.
        EXPECT_EQ(read(chosen).edited, choose);
        // Without a save the edited project stays open.
        EXPECT_EQ(read(after()).edited, !choose);
    }
}

TEST_F(UnsavedChangesProgram, QuittingAsksLikeNewAndOpen)
{
    struct Case {
        const char* answer;
        // Seen from outside by after.mec, which the script saves after the quit request.
        bool keepsRunning;
        bool saved;
    };
    // The project has a file name here, so Save writes model.mec straight away and the program
    // ends; only Cancel lets the script go on to its own save and @quit.
    const Case cases[] = {{"Cancel", true, false}, {"Don't Save", false, false}, {"Save", false, true}};
    // QuitApp is what Alt+X (and the window's close button) sends.
    for (const std::string quit : {"type=QuitApp\n", "type=Key which=alt_x\n"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(quit + c.answer);
            reset();
            const Result r = run(thenSaveAfter(std::string(kEdit) + "@idle\n@answer " + c.answer + "\n" + quit,
                                               after()),
                                 {"-f=" + project().string()});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(questions(), 1u);
            EXPECT_EQ(fs::exists(after()), c.keepsRunning);
            EXPECT_EQ(read(project()).edited, c.saved);
            // Holds for Cancel as well, since that run goes on to the @quit at the end of its
            // script.
            EXPECT_NE(trace().find("Leaving main..."), std::string::npos);
        }
    }
}

TEST_F(UnsavedChangesProgram, AProjectWithoutUnsavedChangesIsNeverAsked)
{
    // Opened, opened again, edited and saved, made new, then Alt+X.
    const Result r = run("@idle\ntype=Mox_Open filespec='" + other().string() + "'\n@idle\n" + kEdit +
                             "@idle\ntype=Mox_Save\n@idle\ntype=Mox_NewProject no_edit=1\n@idle\n"
                             "type=Key which=alt_x\n@frames 100000\n@quit\n",
                         {"-f=" + project().string()});
    EXPECT_EQ(r.status, 0) << r.err;
    // The New and the Alt+X both follow the save, so this also shows that saving clears the
    // unsaved state.
    EXPECT_EQ(questions(), 0u);
    // Mox_Save without a filespec has to write to the project opened last, other.mec, and not to
    // the one given by -f.
    EXPECT_TRUE(read(other()).edited);
    EXPECT_EQ(trace().find("PELLAN_SCRIPT line"), std::string::npos);
}

TEST_F(UnsavedChangesProgram, QuitFromTheScriptOrASignalNeverAsks)
{
    // The edit is still unsaved at @quit, so a question would be due if this way out asked at all.
    Result r = run(std::string("@idle\n") + kEdit + "@idle\n@quit\n", {"-f=" + project().string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(questions(), 0u);

    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        reset();
        // The dump, written after the edit, says when to send the signal.
        const fs::path edited = dir_ / "edited.txt";
        fs::remove(edited);
        // start() returns while the program is still running, which run() would not allow. The
        // huge frame count keeps the program busy until the signal comes, long before the script
        // could reach its own @quit.
        const testsupport::Child child =
            start(std::string("@idle\n") + kEdit + "@idle\n@dump " + edited.string() + "\n@frames 100000000\n@quit\n",
                  PELLAN_PROGRAM, {}, {"-f=" + project().string()});
        // Bounds the wait, so a program that does not get as far as the dump fails the test after
        // two minutes instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!fs::exists(edited) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // An EXPECT and not an ASSERT, so that the child is still signalled and waited for when
        // the dump did not appear.
        EXPECT_TRUE(fs::exists(edited));
        kill(child.pid, sig);
        r = wait(child);
        // Status 0 after the signal means the program went through its normal end; the log line
        // below confirms it.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(questions(), 0u);
        EXPECT_NE(trace().find("Leaving main..."), std::string::npos);
    }
}

TEST_F(UnsavedChangesProgram, AnAutomaticTestRunChangesTheProjectAndQuitsWithoutAsking)
{
    const fs::path project = dir_ / "one_master.mec";
    // Works on a copy, so the run's changes cannot reach the shared test data. The local variable
    // hides the fixture's project().
    fs::copy_file(fs::path(PELLAN_TEST_DATA) / "autotest/one_master.mec", project);
    const Result r = run("@idle\n@quit\n", {"-f=" + project.string(), "-t", "-o=" + (dir_ / "out").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    // The starred title proves that the run did change the project; without that, the absence of a
    // question would say nothing.
    EXPECT_NE(trace().find(" - *one_master.mec'"), std::string::npos);
    EXPECT_EQ(questions(), 0u);
    EXPECT_NE(trace().find("Leaving main..."), std::string::npos);
}

TEST_F(UnsavedChangesProgram, WindowTitleNamesTheProjectAndMarksUnsavedChanges)
{
    const Result r = run(std::string("@idle\n") + kEdit + "@idle\ntype=Mox_Save\n@idle\n@quit\n",
                         {"-f=" + project().string()});
    EXPECT_EQ(r.status, 0) << r.err;
    // Order matters here: the plain title on opening, the option being set, the starred title, and
    // the plain title again once saved.
    expectInOrder(trace(), {"Window title 'Pellan ", " - model.mec'\n", "Setting projectOption pellanNote",
                            " - *model.mec'\n", " - model.mec'\n"});

    // With the home emptied there is no earlier project to reopen, so a start without -f has to
    // show an untitled one.
    reset();
    run("@idle\n@quit\n");
    EXPECT_NE(trace().find(" - Untitled'\n"), std::string::npos);
}

// A section shown by a click: the box is ticked and sends what its layout says.
std::string showSection(const char* toggle, const char* messages)
{
    // The ticking of the box and the messages go out as two script lines with no @idle between
    // them; messages may itself hold several, separated by semicolons.
    return std::string("type=ZUISet key=selected val=1 toZUI=") + toggle + "\n" + messages + "\n";
}

// Each action is followed by a request for a new project, which serves as the probe: the question
// must come exactly when the action counts as a change.
TEST_F(UnsavedChangesProgram, LookingSelectingAndCancelledDialogsLeaveNoQuestionEditsAsk)
{
    struct Action {
        const char* name;
        std::string lines;
        // Drives both checks below: true expects one question and a starred title in the log,
        // false expects neither.
        bool changes;
    };
    const Action actions[] = {
        {"Experiments shown",
         showSection("toggleExperimentEditor", "type=ZUIShow toZUI=moxExperimentSection; type=Mox_PlotsLayout"), false},
        {"Fit shown", showSection("toggleDataFitEditor", "type=ZUIShow toZUI=moxFitSection"), false},
        {"Varidome shown",
         showSection("toggleVaridomeEditor", "type=ZUIShow toZUI=moxVaridomeSection; type=Mox_PlotsLayout"), false},
        {"repository shown",
         showSection("toggleDataRepository", "type=ZUIShow toZUI=moxRepositorySection; type=Mox_PlotsLayout"), false},
        {"experiment selected", "type=Mox_ExperimentSelect expNum=0\n", false},
        {"chi2 colour map",
         "type=Mox_VaridomeNonlinearChi2Map val=0\n@idle\ntype=Mox_VaridomeNonlinearChi2Map val=1\n", false},
        {"polynomial degree", "type=Mox_PolynomialDegree repo=0 val=5\n", false},
        {"Varidome viewed", "type=Mox_viewVaridome display=1\n", false},
        {"Save As cancelled", "@answer cancel\ntype=Mox_SaveAs\n", false},
        {"import cancelled", "@answer cancel\ntype=Mox_BeginImportData2 importDataType=0\n", false},
        // A click into the rate's cell and Tab out: the value was only looked at.
        {"rate looked at", "type=ZUIMouseClickOn dir=D which=L toZUI=ReactionRate0-0\n"
                           "type=ZUIMouseReleaseDrag toZUI=ReactionRate0-0\n@idle\n@key tab\n", false},
        {"project option", kEdit, true},
        {"excluded from global fits", "type=Mox_ExcludeFromGlobalFits val=1\n", true},
        {"Varidome user bounds", "type=Mox_varidomeUserBounds val=1\n", true},
    };
    for (const Action& action : actions) {
        SCOPED_TRACE(action.name);
        reset();
        // An answer is given just for the actions that should raise the question. Cancel is
        // enough, as the check is whether it was asked and not what follows.
        const std::string answer = action.changes ? "@answer Cancel\n" : "";
        const Result r = run("@idle\n" + action.lines + "@idle\n" + answer +
                                 "type=Mox_NewProject no_edit=1\n@idle\n@quit\n",
                             {"-f=" + project().string()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(questions(), action.changes ? 1u : 0u);
        // Searches the whole log, so an action that marks the title for a moment and then clears
        // it again is caught as well.
        EXPECT_EQ(trace().find(" - *model.mec'") != std::string::npos, action.changes);
    }
}

TEST_F(UnsavedChangesProgram, AProjectSavedWithItsExperimentsShownOpensUnchanged)
{
    const Result saving =
        run("@idle\n" +
                showSection("toggleExperimentEditor", "type=ZUIShow toZUI=moxExperimentSection; type=Mox_PlotsLayout") +
                "@idle\ntype=Mox_Save filespec='" + after().string() + "'\n@idle\n@quit\n",
            {"-f=" + project().string()});
    ASSERT_EQ(saving.status, 0) << saving.err;
    // The second run says nothing unless the first one really produced a project that can be read.
    ASSERT_TRUE(read(after()).exists);

    // Clears what the saving run left in the home, so the section can be shown only because the
    // project file says so.
    fs::remove_all(home_);
    fs::create_directories(home_);
    // The frames let the opened project settle before the new one is asked for; a change made by
    // showing its section would then bring up the question.
    const Result r = run("@idle\n@frames 5\ntype=Mox_NewProject no_edit=1\n@idle\n@quit\n", {"-f=" + after().string()});
    EXPECT_EQ(r.status, 0) << r.err;
    // Confirms that after.mec was the project in the window, which gives the two checks for
    // absence below their meaning.
    EXPECT_NE(trace().find(" - after.mec'"), std::string::npos);
    EXPECT_EQ(trace().find(" - *after.mec'"), std::string::npos);
    EXPECT_EQ(questions(), 0u);
}

}  // namespace
