/*
 * Sends project, solver, fit-option, save and run-flag commands to a session and checks what was
 * stored as well as which change counters moved. The usual path is to prepare the document or
 * settings directly, take a snapshot of six revision counters, apply a command and compare a
 * second snapshot with the expected one. Settings notifications are counted separately through a
 * signal connected in the fixture. Tables of cases run in order on one session, so a case may
 * build on what earlier ones left behind.
 */
#include "plug_pellan/_mox/session/edits/project_commands.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <array>
#include <filesystem>
#include <memory>
#include <cstdint>
#include <limits>
#include <string>
#include <variant>

#include <gtest/gtest.h>
#include <unistd.h>

#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/session/edits/constraint_commands.h"
#include "plug_pellan/_mox/session/session_fixture.h"

namespace mox::session {
namespace {

// box, ln, cycle, linear.
struct ProjectSwitches {
    // Kept as int and not bool, so that a 2 stored without clamping would fail the comparison with
    // 1.
    int box = 0, ln = 0, cycle = 0, linear = 0;
    bool operator==(const ProjectSwitches&) const = default;
};

// GoogleTest finds this through the argument's namespace and uses it in failure messages, which
// would otherwise show the raw bytes of the struct.
void PrintTo(const ProjectSwitches& s, std::ostream* os)
{
    *os << "box " << s.box << " ln " << s.ln << " cycle " << s.cycle << " linear " << s.linear;
}

using Revisions = std::array<std::uint64_t, 6>;

// Every test gets a new host and session. The document and state are reachable directly, so a test
// can prepare values without going through the commands it checks.
class ProjectCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The handler counts notifications and ignores the settings passed to it.
        connection = stateOf(session()).settingsChanged.connect([this](const xcore::Settings&) { ++emitted; });
    }

    ProjectSession& session() { return *host.session; }
    xcore::document::ProjectDocument& document() { return host.document; }
    fitting::FitConfig& config() { return host.document.fitSetup.config; }

    // The order of this list is what the index constants below refer to: 0 model, 1 repository, 2
    // fit configuration, 3 fit results, 4 varidome, 5 project. A change of order must be made in
    // both places.
    Revisions revisions()
    {
        const ProjectSession& s = session();
        return {s.modelRevision(), s.repositoryRevision(), s.fitConfigRevision(),
                s.fitResultsRevision(), stateOf(s).varidomeRevision, stateOf(s).projectRevision};
    }
    // The revisions with one counter moved by `by`.
    Revisions moved(Revisions r, int which, int by = 1)
    {
        // Works on a copy, so the snapshot passed in stays usable. With `which` 5, {4, 0, 2, 1, 0,
        // 7} becomes {4, 0, 2, 1, 0, 8}; comparing whole arrays also proves that the other five
        // counters stood still.
        r[static_cast<std::size_t>(which)] += static_cast<std::uint64_t>(by);
        return r;
    }
    static constexpr int kFitConfig = 2, kFitResults = 3, kProject = 5;

    // Writes the fields directly, so that a case can start from any combination without setting
    // off the cascade under test.
    void setSwitches(ProjectSwitches s)
    {
        fitting::SolverSettings& solver = stateOf(session()).settings.solver;
        solver.fitLevmarBox = s.box;
        solver.fitLevmarLn = s.ln;
        solver.fitLevmarCycle = s.cycle;
        solver.fitLevmarLinear = s.linear;
    }
    ProjectSwitches switches()
    {
        const fitting::SolverSettings& s = stateOf(session()).settings.solver;
        return {s.fitLevmarBox, s.fitLevmarLn, s.fitLevmarCycle, s.fitLevmarLinear};
    }

    testsupport::SessionHost host;
    int emitted = 0;
    // Declared last and so destroyed first, before the counter that the handler increments.
    Signal<const xcore::Settings&>::Connection connection;
};

TEST_F(ProjectCommands, LevmarOptionRunsTheCascadeAndStoresOnlyChanges)
{
    struct Case {
        const char* name;
        ProjectSwitches before;
        SetLevmarOption command;
        ProjectSwitches after;
        int emits;
    };
    // The command holds a selector (0 box, 1 ln, 2 cycle) and a value. From all zeros, {2, 1}
    // turns on cycle and brings box and ln with it, giving {1, 1, 1, 0}. {1, 1} gives only {1, 0,
    // 0, 0}, because ln follows cycle and falls back to 0. However many switches change, there is
    // one notification, and none when the result equals what was held.
    const Case cases[] = {
        {"cycles on", {0, 0, 0, 0}, {2, 1}, {1, 1, 1, 0}, 1},
        {"cycles off: ln follows, box stays", {1, 1, 1, 0}, {2, 0}, {1, 0, 0, 0}, 1},
        {"ln on alone: only box changes", {0, 0, 0, 0}, {1, 1}, {1, 0, 0, 0}, 1},
        {"ln on with box already on: nothing", {1, 0, 0, 0}, {1, 1}, {1, 0, 0, 0}, 0},
        {"box off: all four off", {1, 1, 1, 1}, {0, 0}, {0, 0, 0, 0}, 1},
        {"box on with 2 stores 1", {0, 0, 0, 0}, {0, 2}, {1, 0, 0, 0}, 1},
        {"cycles on with 2 is clamped to 1", {0, 0, 0, 0}, {2, 2}, {1, 1, 1, 0}, 1},
        {"value already held: nothing", {1, 1, 1, 0}, {2, 1}, {1, 1, 1, 0}, 0},
    };
    for (const Case& c : cases) {
        setSwitches(c.before);
        // Cleared after the switches are set, so that only notifications from the command itself
        // are counted.
        emitted = 0;
        const Revisions before = revisions();
        session().apply(c.command);
        EXPECT_EQ(switches(), c.after) << c.name;
        EXPECT_EQ(emitted, c.emits) << c.name;
        // Solver switches belong to the settings and move none of the six counters; the signal is
        // the only notice of a change.
        EXPECT_EQ(revisions(), before) << c.name;
    }
}

// Every project or option command that takes an index or a selector, sent -1 and
// one past its range.
TEST_F(ProjectCommands, IndicesOutOfRangeFollowTheirRules)
{
    // Two experiments, so index 2 is the first one past the end.
    test::loadEquilibriumProject(document(), 2);
    session().apply(RebuildEqPaths{"PATH:\nA = B", true, false});
    document().project.experimentSelected = 0;
    // The switches start on because the solver cases send 0: a bad index wrongly taken for one of
    // these three would turn something off.
    setSwitches({1, 1, 1, 0});

    struct Case {
        const char* name;
        Command command;
        // -1: no counter moves.
        int movedCounter;
        std::int32_t selectedAfter;
    };
    // Solver selectors out of range are ignored, while experiment values are stored as given.
    // Selecting 0 moves nothing only because 0 is already selected.
    const Case cases[] = {
        {"solver option -1", SetLevmarOption{-1, 0}, -1, 0},
        {"solver option 4", SetLevmarOption{4, 0}, -1, 0},
        // Any experiment value is stored, also one past the end.
        {"select -1", SelectExperiment{-1}, kProject, -1},
        {"select one past the end", SelectExperiment{2}, kProject, 2},
        {"select the current one", SelectExperiment{0}, -1, 0},
    };
    for (const Case& c : cases) {
        // Reset for each case, since the previous one may have left -1 or 2 behind.
        document().project.experimentSelected = 0;
        emitted = 0;
        const Revisions before = revisions();
        session().apply(c.command);
        EXPECT_EQ(revisions(), c.movedCounter < 0 ? before : moved(before, c.movedCounter)) << c.name;
        EXPECT_EQ(document().project.experimentSelected, c.selectedAfter) << c.name;
        EXPECT_EQ(switches(), (ProjectSwitches{1, 1, 1, 0})) << c.name;
        EXPECT_EQ(emitted, 0) << c.name;
    }

    // A folder selector other than 0 names the titration-profile folder.
    for (int which : {-1, 2}) {
        // Emptied first, so that a path stored in the wrong field would show.
        document().project.spectraFolder.clear();
        session().apply(SetProjectFolder{which, "/data/titrations"});
        EXPECT_EQ(document().project.titrationProfileFolder, "/data/titrations") << which;
        EXPECT_TRUE(document().project.spectraFolder.empty()) << which;
    }

    // The path helper takes an index too.
    for (int index : {-1, 1}) {
        const Revisions before = revisions();
        session().apply(SavePathConstraintProduct{index});
        EXPECT_EQ(revisions(), before) << index;
        // No product was added to the model for either index, and no counter moved.
        EXPECT_TRUE(document().model.metadata.eqPaths.empty()) << index;
    }
}

TEST_F(ProjectCommands, FitAndSpectraOptionsBumpOnceWhenSomethingChanged)
{
    struct Case {
        const char* name;
        Command command;
        bool bumps;
    };
    // The order matters. {2, nullopt} changes the normalisation; {6, true} changes two fields but
    // bumps once; the same command again finds equal values and bumps nothing. A field given as
    // nullopt is left alone.
    const Case cases[] = {
        {"fit: nothing given", SetFitOption{}, false},
        {"fit: equal values", SetFitOption{0, false}, false},
        {"fit: normalisation", SetFitOption{2, std::nullopt}, true},
        {"fit: both", SetFitOption{6, true}, true},
        {"fit: same again", SetFitOption{6, true}, false},
        {"spectra: nothing given", SetSpectraFitOptions{}, false},
        {"spectra: equal values", SetSpectraFitOptions{false, true, false}, false},
        {"spectra: all three", SetSpectraFitOptions{true, false, true}, true},
        {"spectra: one", SetSpectraFitOptions{std::nullopt, true, std::nullopt}, true},
    };
    for (const Case& c : cases) {
        const Revisions before = revisions();
        session().apply(c.command);
        EXPECT_EQ(revisions(), c.bumps ? moved(before, kFitConfig) : before) << c.name;
    }
    // The end state after all cases. The second spectra option was turned off by "all three" and
    // on again by "one", which left its neighbours on, so all three are true here.
    EXPECT_EQ(config().normalization, kinetics::normalizeType::MaxData);
    EXPECT_TRUE(config().forceHomogeneous);
    EXPECT_TRUE(config().spectraComponentsPerExperiment);
    EXPECT_TRUE(config().spectraAllowNegativeAbsorbance);
    EXPECT_TRUE(config().spectraTotal3D);
}

TEST_F(ProjectCommands, BoundsAlwaysBumpTheFitConfiguration)
{
    // The last letter of the key picks the side and the rest is the parameter name: "k+1L" sets
    // the lower bound of k+1. The side not given gets its default, 0.0 below or 1e15 above.
    session().apply(SetFitParamBound{"k+1L", 0.5});
    session().apply(SetFitParamBound{"k-1U", 40.0});
    EXPECT_EQ(config().parameterBounds.at("k+1"), (std::pair<double, double>{0.5, 1e15}));
    EXPECT_EQ(config().parameterBounds.at("k-1"), (std::pair<double, double>{0.0, 40.0}));

    struct Case {
        const char* key;
        // The field the key should reach; null means that no field may change.
        double fitting::FitConfig::*member;
    };
    const Case cases[] = {
        {"scaleConstantL", &fitting::FitConfig::scaleConstantLB},
        {"scaleConstantU", &fitting::FitConfig::scaleConstantUB},
        {"offsetConstantL", &fitting::FitConfig::offsetConstantLB},
        {"offsetConstantU", &fitting::FitConfig::offsetConstantUB},
        {"scaleConstantLB", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const fitting::FitConfig before = config();
        const Revisions revisionsBefore = revisions();
        session().apply(SetScaleOffsetBound{c.key, 0.25});
        // The expected configuration is a full copy with at most one field altered, so a write to
        // any other field is caught as well. Unknown keys such as "scaleConstantLB" change
        // nothing, yet the counter still moves.
        fitting::FitConfig expected = before;
        if (c.member) expected.*c.member = 0.25;
        EXPECT_EQ(config(), expected) << c.key;
        EXPECT_EQ(revisions(), moved(revisionsBefore, kFitConfig)) << c.key;
    }
}

TEST_F(ProjectCommands, ProjectFieldsAreStoredAndBumpTheProject)
{
    auto& project = document().project;
    // The flag in the last two commands picks the field: false stores 3 in generateSpectralData,
    // true stores 4 in generateSpectralDifference.
    const Command commands[] = {SetProjectVersion{"2026.11"}, SetProjectFolder{0, "/d/spectra"},
                                SetGenerateSpectralData{false, 3}, SetGenerateSpectralData{true, 4}};
    for (const Command& command : commands) {
        const Revisions before = revisions();
        session().apply(command);
        EXPECT_EQ(revisions(), moved(before, kProject)) << command.index();
    }
    // Starts from the defaults and is compared as a whole, so every field that no command named
    // must still hold its default.
    xcore::document::ProjectDocument::ProjectState expected;
    expected.version = "2026.11";
    expected.spectraFolder = "/d/spectra";
    expected.generateSpectralData = 3;
    expected.generateSpectralDifference = 4;
    EXPECT_EQ(project, expected);

    // Only the ids given are stored; none given still bumps.
    session().apply(RecordSvdProjectIds{7, std::nullopt, 9});
    EXPECT_EQ(project.spectralAmplitudesSVD, 7);
    // This id was not given, so it keeps its default of 0.
    EXPECT_EQ(project.spectralBasisSVD, 0);
    EXPECT_EQ(project.spectralMatrixId, 9);
    const Revisions before = revisions();
    session().apply(RecordSvdProjectIds{});
    EXPECT_EQ(revisions(), moved(before, kProject));
    EXPECT_EQ(project.spectralAmplitudesSVD, 7);
    EXPECT_EQ(project.spectralMatrixId, 9);
}

TEST_F(ProjectCommands, DocumentOptionsAreWrittenAndRemovedInOrder)
{
    v2::HashTable& options = document().options;
    // Present beforehand, so that its removal by the command can be seen.
    options.putS("gone", "x");
    const Revisions before = revisions();
    // An entry with an empty value removes its key, and entries take effect in list order. "late"
    // is removed and then written, so it ends as 7; "brief" is written and then removed, so it is
    // absent. All eight entries together move the project counter once.
    session().apply(WriteDocumentOptions{{{"i", std::int32_t{42}},
                                          {"d", 2.5},
                                          {"s", std::string("a b")},
                                          {"gone", {}},
                                          {"late", {}},
                                          {"late", std::int32_t{7}},
                                          {"brief", 1.0},
                                          {"brief", {}}}});
    EXPECT_EQ(options.getI("late"), 7);
    EXPECT_FALSE(options.has("brief"));
    EXPECT_EQ(options.getI("i"), 42);
    EXPECT_EQ(options.getD("d"), 2.5);
    EXPECT_STREQ(options.getS("s"), "a b");
    EXPECT_FALSE(options.has("gone"));
    EXPECT_EQ(revisions(), moved(before, kProject));
}

// A save writes the capture and adopts its options table; it marks nothing,
// and a path it cannot write or a missing capture answers not saved.
TEST_F(ProjectCommands, ProjectFileWriteAdoptsTheCapturedOptions)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("write-project-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    document().options.putI("kept", 5);
    // Set only in the view options and not in the document's table, so finding it there later
    // proves that the captured options were adopted.
    stateOf(session()).viewOptions.uiSection_Varidome = 1;
    // Gives the test a starting point without unsaved changes; the snapshot after it must still
    // hold once both writes are done.
    session().markChangesSaved();
    const Revisions before = revisions();

    // The command is built before the capture because the capture call takes the command's own
    // options table. Both then travel to the session in one move.
    const auto write = [&](const std::string& path) {
        WriteProjectFile command{path, nullptr, {}};
        command.captured = std::make_shared<const xcore::document::ProjectDocument>(
            mox::captureDocumentForSaveWithPackedVars(document(), stateOf(session()).viewOptions, stateOf(session()).settings, {},
                                                      command.options));
        return std::get<WriteProjectFileResult>(session().apply(std::move(command)));
    };

    // The parent folder does not exist, so the write fails, and the result must also say why.
    const WriteProjectFileResult refused = write((dir / "missing" / "p.mec").string());
    EXPECT_FALSE(refused.saved);
    EXPECT_FALSE(refused.diagnostics.empty());

    const std::string path = (dir / "p.mec").string();
    EXPECT_TRUE(write(path).saved);
    EXPECT_EQ(document().options.getI("kept"), 5);
    EXPECT_EQ(document().options.getI("uiSection_Varidome"), 1);
    EXPECT_FALSE(session().hasUnsavedChanges());
    EXPECT_EQ(revisions(), before);

    // Reads the file back, to show that the options reached the disk and not only the open
    // document.
    xcore::document::MecReadResult read = mox::readProject(path);
    ASSERT_TRUE(read.document);
    EXPECT_EQ(read.document->options.getI("kept"), 5);
    EXPECT_EQ(read.document->options.getI("uiSection_Varidome"), 1);

    // This path was written successfully a moment ago, so the refusal can only come from the
    // missing capture.
    EXPECT_FALSE(std::get<WriteProjectFileResult>(session().apply(WriteProjectFile{path, nullptr, {}})).saved);
    std::filesystem::remove_all(dir);
}

TEST_F(ProjectCommands, RunAndDirtyFlags)
{
    // Each field gets a value other than its cleared one, so that a field left out of the reset
    // would show.
    stateOf(session()).fitRun.started = true;
    stateOf(session()).fitRun.spectraFitStamp = 12;
    stateOf(session()).fitRun.accepted = true;
    stateOf(session()).fitRun.startTime = 3.5;
    // This snapshot covers the reset and the params and varidome marks below; none of them may
    // move a counter.
    Revisions before = revisions();
    session().apply(ResetFitRun{});
    EXPECT_FALSE(stateOf(session()).fitRun.started);
    EXPECT_EQ(stateOf(session()).fitRun.spectraFitStamp, 0u);
    EXPECT_FALSE(stateOf(session()).fitRun.accepted);
    EXPECT_EQ(stateOf(session()).fitRun.startTime, 0.0);

    // Only the first mark changes the flag. The second finds it already at 1 and reports no
    // change.
    EXPECT_TRUE(std::get<MarkParamsDirtyResult>(session().apply(MarkParamsDirty{})).changed);
    EXPECT_FALSE(std::get<MarkParamsDirtyResult>(session().apply(MarkParamsDirty{})).changed);
    EXPECT_EQ(stateOf(session()).paramsDirty, 1);

    session().apply(MarkVaridomeDirty{});
    EXPECT_TRUE(session().varidomeResults()->reservedFlag);
    EXPECT_EQ(revisions(), before);

    // Unlike the marks before it, this one moves a counter, that of the fit results. The old
    // snapshot can be reused because it was just shown to be current.
    session().apply(MarkLastFitDirty{});
    EXPECT_EQ(document().results.lastFitDirty, 1);
    EXPECT_EQ(revisions(), moved(before, kFitResults));
}

}  // namespace
}  // namespace mox::session
