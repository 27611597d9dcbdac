// The single-molecule rates table: a header row and, per reaction pair, the
// forward reaction and one switch for each direction, wired to its own rate
// constant and experiment.

#include "plug_pellan/_mox/ui/experiments/single_molecule_rates.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <string>
#include <vector>

#include "kinetics/model/experiment_editing.h"
#include "kinetics/model/metadata.h"
#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"

namespace {

// Builds the table of single-molecule switches straight into a panel and inspects the widgets it
// leaves there. The builder returns the number of rows, header included, or 0 when there is
// nothing to build, and either way it first clears what the panel held. Cells lie in one flat
// child list, three to a row, so the tests reach them by position through children().
class SingleMoleculeRates : public frametest::FrameTest {
protected:
    static std::vector<ZUI*> children(ZUI* panel)
    {
        std::vector<ZUI*> out;
        for (ZUI* c = panel->headChild; c; c = c->next) out.push_back(c);
        return out;
    }
};

TEST_F(SingleMoleculeRates, OnePairGivesTheHeaderAndOneRowOfTwoSwitches)
{
    loadProject(2);  // A = B
    // Set by hand after loading, since the builder gives nothing while the model is not valid.
    mox::session::stateOf(theSession()).modelValid = (1) != 0;
    // Turns on reaction 1, the backward one, and leaves reaction 0 unset, so the expected state of
    // each switch equals its reaction number.
    kinetics::putI(documentForInPlaceEdits().model.experiments[1].metadata, "singleMoleculeRate1", 1);
    ZUI* panel = make("smRates");
    addText(panel, "left over");

    EXPECT_EQ(singleMoleculeRatesTableCreate(1, panel), 2);
    const std::vector<ZUI*> cells = children(panel);
    // Two rows of three cells; the text left over in the panel would have made seven.
    ASSERT_EQ(cells.size(), 6u);
    const char* headers[] = {"Reactions", "k+", "k-"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(cells[i]->getS("text", ""), headers[i]);
        EXPECT_STREQ(cells[i]->getS("style", ""), "styleSubheader");
    }
    EXPECT_EQ(std::string(cells[3]->getS("text", "")).find('A'), 0u);
    EXPECT_EQ(cells[3]->getI("wordWrap", 0), 1);
    for (int r = 0; r < 2; ++r) {
        ZUI* check = cells[4 + r];
        const std::string which = "which=" + std::to_string(r);
        // Each switch names its reaction and experiment in both messages, which differ only in
        // val.
        EXPECT_EQ(std::string(check->getS("sendMsgOnSelect", "")),
                  "type=Mox_SingleMoleculeRate " + which + " val=1 exp=1");
        EXPECT_EQ(std::string(check->getS("sendMsgOnUnselect", "")),
                  "type=Mox_SingleMoleculeRate " + which + " val=0 exp=1");
        // With -1 as the default, a switch that was never given a state fails for both reactions.
        EXPECT_EQ(check->getI("selected", -1), r) << "reaction " << r;
    }
}

TEST_F(SingleMoleculeRates, WithoutReactionsOnlyTheHeader)
{
    kinetics::addExperiment(documentForInPlaceEdits().model);
    mox::session::stateOf(theSession()).modelValid = (1) != 0;
    ZUI* panel = make("smRates");
    EXPECT_EQ(singleMoleculeRatesTableCreate(0, panel), 1);
    EXPECT_EQ(children(panel).size(), 3u);
}

TEST_F(SingleMoleculeRates, NothingIsBuiltWithoutPanelExperimentOrValidModel)
{
    loadProject(1);
    mox::session::stateOf(theSession()).modelValid = (1) != 0;
    EXPECT_EQ(singleMoleculeRatesTableCreate(0, nullptr), 0);

    ZUI* panel = make("smRates");
    // One index below the range and one past its end. The leftover text is added again each time,
    // so an empty panel means that this call cleared it.
    for (const int experiment : {-1, 1}) {
        addText(panel, "left over");
        EXPECT_EQ(singleMoleculeRatesTableCreate(experiment, panel), 0) << experiment;
        EXPECT_TRUE(children(panel).empty()) << experiment;
    }
    // Experiment 0 and the panel are both fine here, so the flag alone stops the build.
    mox::session::stateOf(theSession()).modelValid = (0) != 0;
    EXPECT_EQ(singleMoleculeRatesTableCreate(0, panel), 0);
    EXPECT_TRUE(children(panel).empty());
}

}  // namespace
