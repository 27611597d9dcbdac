// Which session commands leave unsaved changes behind, and what clears them.

#include <filesystem>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "plug_pellan/_mox/session/project_session.h"
#include "session_fixture.h"

namespace mox::session {
namespace {

TEST(UnsavedChanges, EditsMarkThemWhileNavigationSimulationAndBookkeepingDoNot)
{
    testsupport::SessionHost host;
    ProjectSession& s = *host.session;
    test::loadEquilibriumProject(host.document, 2);
    // The loader writes to the document directly, which does not set the flag, so the commands
    // below start from a false one.
    ASSERT_FALSE(s.hasUnsavedChanges());

    // Nothing the file keeps as a person's work.
    s.apply(SelectExperiment{1});
    s.apply(MarkSimulationDirty{-1});
    s.apply(RefreshSSENormalization{});
    s.apply(SetModelViewPan{3.0, 4.0});
    s.apply(SetProjectVersion{"1.0"});
    s.apply(SetModelFilename{"/p/a.mec"});
    s.apply(SetCollectionPlot{-1, 0.0, 1.0});  // a plot's ranges, taken from its data
    s.apply(ClearProject{});
    EXPECT_FALSE(s.hasUnsavedChanges());

    struct Case {
        const char* name;
        Command command;
    };
    const Case edits[] = {
        {"description", SetExperimentDescription{0, "changed"}},
        {"option", WriteDocumentOptions{{DocumentOption{"note", std::string("x")}}}},
        {"rate", SetRateValue{0, 2.0}},
        {"parameters edited in place", MarkParamsDirty{}},
    };
    for (const Case& edit : edits) {
        SCOPED_TRACE(edit.name);
        // Cleared for each case; otherwise the flag left by the edit before would let a command
        // pass that marks nothing.
        s.markChangesSaved();
        // The table is const, so apply is given a copy of the command.
        s.apply(Command(edit.command));
        EXPECT_TRUE(s.hasUnsavedChanges());
    }
}

TEST(UnsavedChanges, NewAndASuccessfulOpenClearThemAFailedOpenKeepsThem)
{
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "unsaved_changes_open.mec";
    {
        // The writer's session lives only in this block; the file it leaves is opened below by a
        // separate session.
        testsupport::SessionHost writer;
        test::loadEquilibriumProject(writer.document);
        ASSERT_TRUE(mox::saveProjectDocumentWithPackedVars(file.string(), writer.document,
                                                           stateOf(*writer.session).viewOptions, stateOf(*writer.session).settings));
    }
    testsupport::SessionHost host;
    ProjectSession& s = *host.session;

    // The flag is set by hand first, because a step can only be seen to clear it, or to keep it,
    // if it was true before.
    s.markUnsavedChanges();
    // A failed open leaves the flag true, so unsaved work is not reported as saved.
    s.apply(OpenProject{"/nonexistent/none.mec", 0});
    EXPECT_TRUE(s.hasUnsavedChanges());
    s.apply(OpenProject{file.string(), 0});
    EXPECT_FALSE(s.hasUnsavedChanges());

    s.markUnsavedChanges();
    s.apply(NewProject{});
    EXPECT_FALSE(s.hasUnsavedChanges());
    std::filesystem::remove(file);
}

TEST(UnsavedChanges, ASettingsEditCountsOnlyWhenAValueTheFileKeepsMoved)
{
    testsupport::SessionHost host;
    ProjectSession& s = *host.session;
    // The file keeps the concentration bounds but not the polynomial degree.
    xcore::Settings before = stateOf(s).settings;
    // The snapshot in before is a copy, so the setters do not touch it. The bound is rewritten
    // with the value it already has and the degree goes up by 1; neither counts, the first because
    // nothing moved, the second because the file does not keep it.
    s.setConcentrationBoundaryPercent(stateOf(s).settings.solver.concentrationBoundaryPercent);
    s.setPolynomialDegree(stateOf(s).settings.solver.fitPolynomialDegree + 1);
    s.markUnsavedIfSettingsChanged(before);
    EXPECT_FALSE(s.hasUnsavedChanges());

    // Taken again, so that the comparison sees the bound's step of 1.0 alone and not the earlier
    // change of degree.
    before = stateOf(s).settings;
    s.setConcentrationBoundaryPercent(stateOf(s).settings.solver.concentrationBoundaryPercent + 1.0);
    s.markUnsavedIfSettingsChanged(before);
    EXPECT_TRUE(s.hasUnsavedChanges());
}

TEST(UnsavedChanges, SwitchesThePanelsSendAgainMarkOnlyWhenTheyMoveAStoredValue)
{
    testsupport::SessionHost host;
    ProjectSession& s = *host.session;
    test::loadEquilibriumProject(host.document, 2);
    struct Case {
        const char* name;
        Command same;
        Command moved;
    };
    // An unset option counts as false, so sending false for it must not count as a change.
    const bool excluded = host.document.model.experiments[0].metadata.excludeFromGlobalFits.value_or(false);
    const bool userBounds = host.document.fitSetup.userBoundsEnabled;
    const int box = stateOf(s).settings.solver.fitLevmarBox;
    // Each same command repeats the value just read from the state and each moved one flips it: a
    // box of 0 goes to 1, and any other value goes to 0.
    const Case cases[] = {
        {"excluded from global fits", SetSeriesExcludedFromGlobalFits{0, excluded},
         SetSeriesExcludedFromGlobalFits{0, !excluded}},
        {"Varidome user bounds", SetVaridomeUserBounds{userBounds, {}, false},
         SetVaridomeUserBounds{!userBounds, {}, false}},
        {"bounded fit", SetLevmarOption{0, box}, SetLevmarOption{0, box != 0 ? 0 : 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.markChangesSaved();
        // The repeat has to come first: once the moved command has run, the old value would itself
        // be a change.
        s.apply(Command(c.same));
        EXPECT_FALSE(s.hasUnsavedChanges());
        s.apply(Command(c.moved));
        EXPECT_TRUE(s.hasUnsavedChanges());
    }
}

}  // namespace
}  // namespace mox::session
