// The cycle editor's state without widgets: the text of a cycle read from each
// pair's forward record (a step against a pair written the other way
// included), rotation and reversal returning to the start, saved cycles found
// again by their reaction pairs whatever their start and direction, the
// automatic pick, and the redundancy marks of a square with its diagonal.

#include "plug_pellan/_mox/model/cycle_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fitting/constraints/path_constraints.h"
#include "fitting/constraints/thermodynamic_cycles.h"
#include "kinetics/fixtures/simulator_fixture.h"

namespace {

using fitting::ReactionCycle;

ReactionCycle cycleOf(std::vector<std::int32_t> reactions, std::vector<std::int32_t> signs)
{
    ReactionCycle c;
    c.reactions = std::move(reactions);
    c.signs = std::move(signs);
    return c;
}

// Pair 2 is written A = C, so the loop B -> C -> A -> B runs it backwards (reaction 5).
kinetics::System triangleWithBackwardPair() { return kinetics::simtest::makeModel("A = B\nB = C\nA = C", {}, {}); }

TEST(CycleSelection, StepTextFollowsEachStepsDirectionOverThePairsForwardRecord)
{
    const kinetics::System model = triangleWithBackwardPair();
    ReactionCycle loop = cycleOf({2, 5, 0}, {1, -1, 1});
    mox::rebuildDescription(loop, model);
    EXPECT_EQ(loop.description, "B=C=A=B");
    // The text must name the model's own reactions, so the saved section reads back.
    const auto parsed = fitting::parsePathsFromText("PATH:\n" + loop.description, model);
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(mox::cyclePairSet(parsed[0]), mox::cyclePairSet(loop));
    EXPECT_EQ(parsed[0].signs, loop.signs);

    // Every cycle the search lists reads as the search itself writes it.
    for (const char* text : {"A = B\nB = C\nA = C", "A = B\nB = C\nC = A\nC + E = D", "B = A\nC = B\nA = C\nC = D\nD = A"}) {
        const kinetics::System m = kinetics::simtest::makeModel(text, {}, {});
        for (const ReactionCycle& c : fitting::findThermodynamicCycles(m)) {
            EXPECT_EQ(mox::cycleStepText(c, m), c.description) << text;
        }
    }
}

TEST(CycleSelection, RotationsAndReversalsComeBackToTheStart)
{
    const kinetics::System model = triangleWithBackwardPair();
    ReactionCycle start = cycleOf({2, 5, 0}, {1, -1, 1});
    mox::rebuildDescription(start, model);

    ReactionCycle c = start;
    const std::vector<std::string> rotations = {"C=A=B=C", "A=B=C=A", "B=C=A=B"};
    for (const std::string& expected : rotations) {
        mox::rotateCycle(c, model);
        EXPECT_EQ(c.description, expected);
    }
    EXPECT_EQ(c, start);

    mox::reverseCycle(c, model);
    EXPECT_EQ(c.description, "B=A=C=B");
    // Directed steps follow the direction: A -> C is pair 2 forward now.
    EXPECT_EQ(c.reactions, (std::vector<std::int32_t>{1, 4, 3}));
    EXPECT_EQ(c.signs, (std::vector<std::int32_t>{-1, 1, -1}));
    mox::reverseCycle(c, model);
    EXPECT_EQ(c, start);

    ReactionCycle empty;
    empty.description = "kept";
    mox::rotateCycle(empty, model);
    mox::reverseCycle(empty, model);
    EXPECT_EQ(empty.description, "kept");
}

TEST(CycleSelection, SavedCyclesAreFoundByTheirPairsWithTheirOrientation)
{
    kinetics::System model = kinetics::simtest::makeModel("A = B\nB = C\nC = A\nC + E = D", {}, {});
    mox::CycleEditorState fresh;
    fresh.init(model);
    ASSERT_EQ(fresh.cycles.size(), 1u);
    EXPECT_EQ(fresh.selection, std::vector<int>{0});
    EXPECT_EQ(mox::cyclesSelectionText(fresh.cycles, fresh.selection), "\nPATH:\nB=C=A=B");

    struct Case {
        const char* saved;
        const char* restored;
    };
    const Case cases[] = {
        {"\nPATH:\nC=A=B=C", "C=A=B=C"},   // rotated
        {"\nPATH:\nB=A=C=B", "B=A=C=B"},   // reversed
        {"\nPATH:\nX=Y=X", "B=C=A=B"},     // unknown: the automatic pick
        {"\nPATH:\nA=B=C=A\nPATH:\nB=C=A=B", "A=B=C=A"},  // the same loop twice is selected once
    };
    for (const Case& c : cases) {
        model.metadata.thermoCyclesReactionText = c.saved;
        mox::CycleEditorState state;
        state.init(model);
        ASSERT_EQ(state.selection, std::vector<int>{0}) << c.saved;
        EXPECT_EQ(state.cycles[0].description, c.restored) << c.saved;
        // The steps agree with the text: rebuilding it changes nothing.
        EXPECT_EQ(mox::cycleStepText(state.cycles[0], model), c.restored) << c.saved;
    }

    // A rotated selection saved and opened again keeps its steps.
    model.metadata.thermoCyclesReactionText.reset();
    mox::CycleEditorState edited;
    edited.init(model);
    mox::rotateCycle(edited.cycles[0], model);
    model.metadata.thermoCyclesReactionText = mox::cyclesSelectionText(edited.cycles, edited.selection);
    mox::CycleEditorState reopened;
    reopened.init(model);
    EXPECT_EQ(reopened.cycles, edited.cycles);
}

TEST(CycleSelection, RedundancyFollowsTheSelection)
{
    // A square with a diagonal: two triangles and the square, any one the sum
    // of the other two. (The search drops the square, since the diagonal
    // unbalances it; the editor's marks must hold for any list.)
    const kinetics::System model = kinetics::simtest::makeModel("A = B\nB = C\nC = D\nD = A\nA = C", {}, {});
    std::vector<ReactionCycle> listed = {cycleOf({0, 2, 9}, {1, 1, -1}), cycleOf({8, 4, 6}, {1, 1, 1}),
                                         cycleOf({0, 2, 4, 6}, {1, 1, 1, 1})};
    for (ReactionCycle& c : listed) mox::rebuildDescription(c, model);
    EXPECT_EQ(listed[0].description, "A=B=C=A");
    EXPECT_EQ(listed[1].description, "A=C=D=A");
    mox::CycleEditorState state;
    state.init(listed, model);
    ASSERT_EQ(state.cycles.size(), 3u);
    ASSERT_EQ(state.selection.size(), 2u);
    const int left = 3 - state.selection[0] - state.selection[1];
    EXPECT_EQ(state.redundant, [&] {
        std::vector<char> r(3, 0);
        r[static_cast<std::size_t>(left)] = 1;
        return r;
    }());

    state.toggleSelection(state.selection[0]);
    EXPECT_EQ(state.selection.size(), 1u);
    EXPECT_EQ(state.redundant, std::vector<char>(3, 0));
    state.toggleSelection(left);
    EXPECT_EQ(state.selection.back(), left);
    EXPECT_EQ(std::count(state.redundant.begin(), state.redundant.end(), 1), 1);

    // Out of range changes nothing.
    const auto before = state.selection;
    state.toggleSelection(-1);
    state.toggleSelection(3);
    EXPECT_EQ(state.selection, before);

    state.selection.clear();
    state.updateRedundancy();
    EXPECT_EQ(mox::cyclesSelectionText(state.cycles, state.selection), "");
    state.autopick();
    EXPECT_EQ(state.selection.size(), 2u);
}

}  // namespace
