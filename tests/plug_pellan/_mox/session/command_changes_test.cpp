// Every command moves only the revision counters its row names, and an edit
// that finds something to change moves all of them, once.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include <gtest/gtest.h>

#include "kinetics/model/reaction_parser.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "plug_pellan/_mox/session/command_changes.h"
#include "plug_pellan/_mox/session/project_session.h"
#include "session_fixture.h"

namespace mox::session {
namespace {

using Counters = std::array<std::uint64_t, 6>;

Counters revisionCounters(const ProjectSession& s)
{
    return {s.modelRevision(),    s.repositoryRevision(), s.fitConfigRevision(),
            s.fitResultsRevision(), stateOf(s).varidomeRevision, stateOf(s).projectRevision};
}

constexpr std::array<std::uint32_t, 6> kPartOfCounter{RevisesModel,      RevisesRepository, RevisesFitConfiguration,
                                                       RevisesFitResults, RevisesVaridome,   RevisesProjectOptions};

// The parts whose counter moved, and whether any moved more than once.
struct Moved {
    std::uint32_t parts = RevisesNothing;
    bool twice = false;
};

Moved movedBetween(const Counters& before, const Counters& after)
{
    Moved moved;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (after[i] != before[i]) moved.parts |= kPartOfCounter[i];
        if (after[i] > before[i] + 1) moved.twice = true;
    }
    return moved;
}

Moved applyAndSee(ProjectSession& s, Command command)
{
    const Counters before = revisionCounters(s);
    s.apply(std::move(command));
    return movedBetween(before, revisionCounters(s));
}

template <std::size_t... I>
void applyEveryDefaultCommand(std::index_sequence<I...>)
{
    (
        [] {
            using T = std::variant_alternative_t<I, CommandVariant>;
            SCOPED_TRACE(I);
            testsupport::SessionHost host;
            test::loadEquilibriumProject(host.document, 2);
            ProjectSession& s = *host.session;
            stateOf(s).modelValid = (true) != 0;
            const Moved moved = applyAndSee(s, Command(T{}));
            s.cancelActiveFit();
            s.cancelActiveVaridome();
            s.joinWorker();
            s.joinVaridomeWorker();
            s.joinSimulationWorker();
            EXPECT_EQ(moved.parts & ~commandChanges<T>.revises, 0u)
                << "command " << I << " moved counters outside its row";
        }(),
        ...);
}

// Whatever a command's fields say, with or without something to change, it
// moves no counter its row does not name.
TEST(CommandChanges, NoCommandMovesACounterOutsideItsRow)
{
    applyEveryDefaultCommand(std::make_index_sequence<std::variant_size_v<CommandVariant>>{});
}

// A command that changes something moves every counter of its row, each once,
// and leaves unsaved changes where its row says so.
TEST(CommandChanges, AnEditThatChangesSomethingMovesExactlyItsRow)
{
    struct Case {
        const char* name;
        Command command;
    };
    UpdateReactions reactions;
    reactions.parse = kinetics::parseReactions("A = B\nB = C");
    reactions.reactionText = "A = B\nB = C";
    const Case cases[] = {
        {"rate", SetRateValue{0, 3.0}},
        {"reactions", reactions},
        {"reference temperature", SetReferenceTemperature{310.0}},
        {"description", SetExperimentDescription{0, "changed"}},
        {"transformed plot state", SetExperimentTransformedPlotState{0, 1}},
        {"plot extents", SetExperimentPlotExtents{0, 2.0}},
        {"mixing step", AddMixingStep{0, 1.0, 1.0, 0}},
        {"mixing step duration", SetMixstepDuration{0, 0, 3.0}},
        {"series", CreateSeries{0, 3, 0, 0, 0}},
        {"experiment", AddExperiment{}},
        {"select experiment", SelectExperiment{1}},
        {"project option", WriteDocumentOptions{{DocumentOption{"note", std::string("x")}}}},
        {"fit option", SetFitOption{1, {}}},
        {"fit parameter bound", SetFitParamBound{"maxK", 10.0}},
        {"last fit stale", MarkLastFitDirty{}},
        {"model view pan", SetModelViewPan{3.0, 4.0}},
        {"remove traces", RemoveTraces{{0}}},
        {"equilibrium paths", RebuildEqPaths{}},
        // Moved where the job or the document's replacement moves them.
        {"reset fit", ResetFit{true}},
        {"clear Varidome", ClearVaridome{}},
        {"new project", NewProject{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::SessionHost host;
        test::loadEquilibriumProject(host.document, 2);
        ProjectSession& s = *host.session;
        const CommandChanges row = changesOf(c.command);
        ASSERT_NE(row.revises, 0u);
        const Moved moved = applyAndSee(s, c.command);
        EXPECT_EQ(moved.parts, row.revises);
        EXPECT_FALSE(moved.twice);
        // The switches the panels send again mark real changes themselves.
        if (row.marksUnsaved) EXPECT_TRUE(s.hasUnsavedChanges());
    }
}

// An edit that names nothing there is moves no counter, though it counts as
// an edit for the unsaved mark, as before.
TEST(CommandChanges, AnEditThatFindsNothingToChangeMovesNoCounter)
{
    testsupport::SessionHost host;
    test::loadEquilibriumProject(host.document, 1);
    ProjectSession& s = *host.session;
    const Command nothing[] = {
        SetExperimentDescription{5, "none"}, AddMixingStep{7, 1.0, 1.0, 0}, SetMixstepDuration{-1, 0, 3.0},
        SetExperimentTransformedPlotState{4, 1}, RemoveTraces{{}},
    };
    for (const Command& command : nothing) {
        SCOPED_TRACE(command.index());
        EXPECT_EQ(applyAndSee(s, command).parts, 0u);
    }
}

}  // namespace
}  // namespace mox::session
