// "Mox_NewProject": an empty project with the new-project settings, the
// panels told, and the reaction editor opened unless asked not to.

#include "plug_pellan/_mox/ui/support/job_refusal_boxes.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/project/project_ui_fixture.h"
#include "tovracore/config/user_program_options.h"

namespace {

using namespace projectui;

TEST_F(ProjectCommandsTest, NewProjectEmptiesTheProjectAndTellsThePanels)
{
    struct Case {
        const char* message;
        bool opensEditor;
    };
    for (const Case& c : {Case{"type=Mox_NewProject", true}, Case{"type=Mox_NewProject no_edit=1", false}}) {
        SCOPED_TRACE(c.message);
        loadProject("/somewhere/old.mec");
        xcore::Settings changed = mox::session::stateOf(theSession()).settings;
        changed.varidome.exportMultiple = 3.0;
        changed.simulation.integratorErrorTolerance = 1e-4;
        changed.solver.fitLevmarInitialMu = 0.5;
        theSession().replaceSettings(changed);
        mox::session::stateOf(theSession()).viewOptions.putI("continuousSim", 7);
        moxUi().displayVaridome = 1;
        varidomePairCount = 3;
        varidomeViewIndex = 2;

        send(c.message);
        const Queued queued = drain();

        EXPECT_TRUE(theDocument().model.experiments.empty());
        EXPECT_EQ(filename(), "");
        EXPECT_EQ(moxUi().displayVaridome, 0);
        EXPECT_EQ(varidomePairCount, 0);
        EXPECT_EQ(varidomeViewIndex, 0);
        EXPECT_EQ(theViewOptions().getI("continuousSim", -1), xcore::ViewOptions().getI("continuousSim", -1));
        const xcore::Settings& s = mox::session::stateOf(theSession()).settings;
        EXPECT_DOUBLE_EQ(s.varidome.exportMultiple, 1.2);
        EXPECT_EQ(s.varidome.includeNonRateParameters, 0);
        EXPECT_DOUBLE_EQ(s.simulation.integratorErrorTolerance, 1e-9);
        EXPECT_DOUBLE_EQ(s.solver.concentrationBoundaryPercent, 5.0);
        EXPECT_DOUBLE_EQ(s.solver.fitLevmarInitialMu, 1e-4);

        // The live state cleared before the panels were built...
        bool varidomeButtonReset = false;
        bool selectionCleared = false;
        for (const auto& m : queued) {
            varidomeButtonReset |= m->isS("toZUI", "viewVaridome") && m->isS("val", "View Varidome");
            selectionCleared |= m->isS("type", "Mox_ExperimentSelect") && m->getI("expNum", 0) == -1;
        }
        EXPECT_TRUE(varidomeButtonReset);
        EXPECT_TRUE(selectionCleared);
        // ...and the refreshes after them, in order.
        std::vector<std::string> tail{"ZUISet", "ZUISet", "ZUISet", "Mox_UpdateThermodynamicCyclesForSystem",
                                      "Mox_UpdateEQPathsForSystem", "Mox_ModelDirty"};
        if (c.opensEditor) tail.push_back("Mox_EditReaction");
        const std::vector<std::string> all = types(queued);
        ASSERT_GE(all.size(), tail.size());
        EXPECT_EQ(std::vector<std::string>(all.end() - static_cast<std::ptrdiff_t>(tail.size()), all.end()), tail);
        ZHashTable* filenameText = queued[queued.size() - tail.size()].get();
        EXPECT_STREQ(filenameText->getS("toZUI", ""), "modelFilename");
        EXPECT_STREQ(filenameText->getS("val", ""), "<none>");
    }
}

TEST_F(ProjectCommandsTest, NewProjectIsRefusedWithABoxWhileAFitRuns)
{
    loadProject("/somewhere/old.mec");
    mox::session::stateOf(theSession()).fitState = mox::session::Running;
    send("type=Mox_NewProject no_edit=1");
    const Queued queued = drain();
    EXPECT_EQ(moxtest::jobRefusalBoxes(queued), 1);
    EXPECT_EQ(queued.size(), 2u);
    EXPECT_EQ(theDocument().model.experiments.size(), 2u);
    EXPECT_EQ(filename(), "/somewhere/old.mec");
}

}  // namespace
