// The export, data-generation and endpoint sub-panels of an experiment panel
// on widgets without a window: the toggles as the view options and the
// observables allow, the sub-panels built hidden, the clear buttons as the
// experiment's data and spectra allow, the spectral options and the folder label.

#include "plug_pellan/_mox/ui/experiments/experiment_sub_panels.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"
#include "kinetics/model/metadata.h"
#include "plug_pellan/_mox/model/experiment_edit.h"
#include "plug_pellan/_mox/ui/experiments/data_generation.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"
#include "plug_pellan/_mox/ui/support/widget_lookup.h"

namespace {

// The first widget under `root` (depth first) showing that text.
ZUI* withText(ZUI* root, const std::string& text)
{
    // Only descendants are compared, not the root itself. A widget is tested before its own
    // children, so an outer match wins over a deeper one, and null means that no text was exactly
    // equal.
    for (ZUI* c = root->headChild; c; c = c->next) {
        // A widget marked dead may still be linked in the tree, so it is passed over together with
        // everything below it.
        if (c->getI("dead", 0) != 0) continue;
        if (text == c->getS("text", "")) return c;
        if (ZUI* found = withText(c, text)) return found;
    }
    return nullptr;
}

// Fixture that keeps at most one experiment panel alive. A test loads a model, sets options or
// data, and then calls build, because the panel's widgets are checked as they were created.
class ExperimentSubPanels : public frametest::FrameTest {
protected:
    void TearDown() override
    {
        // The panel is null in a test that never built one. Otherwise it is marked dead and
        // collected before the base class tears down what is left.
        if (panel_) panel_->die();
        ZUI::zuiGarbageCollect();
        FrameTest::TearDown();
    }

    // A -> B with these observables in one experiment of one step.
    static void load(const std::vector<std::string>& observables)
    {
        xcore::document::ProjectDocument& document = documentForInPlaceEdits();
        document.model = kinetics::simtest::makeModel("A = B", {{1.0}}, observables);
        // The assignment above also replaces the model's repository pointer, so it is set again
        // before the session is told of the new document.
        document.model.repository = &document.repository;
        theSession().documentReplaced();
    }

    ZUI* build()
    {
        // Loops build repeatedly under the same widget names. The old panel has to be collected
        // first, or a lookup by name could still find a widget from the previous case.
        if (panel_) panel_->die();
        ZUI::zuiGarbageCollect();
        panel_ = ZUI::factory("Mox_ExperimentPanel0", "ZUIPanel");
        experimentSubPanelsCreate(panel_, 0);
        return panel_;
    }

    // Points to the panel of the latest build, which die and the garbage collector dispose of, so
    // the pointer is never deleted here.
    ZUI* panel_ = nullptr;
};

TEST_F(ExperimentSubPanels, TogglesFollowViewOptionsAndObservables)
{
    // Without observables, the export and generation toggles are disabled and stay unselected even
    // with their options on, while Endpoints still follows its option.
    struct Case {
        const char* what;
        std::vector<std::string> observables;
        int viewOption;
        // selected, disabled of "Export Sim", "Gen/Clear Data", "Endpoints"
        std::vector<std::pair<int, int>> toggles;
    } cases[] = {
        {"observables, options off", {"A"}, 0, {{0, 0}, {0, 0}, {0, 0}}},
        {"observables, options on", {"A"}, 1, {{1, 0}, {1, 0}, {1, 0}}},
        {"no observables, options on", {}, 1, {{0, 1}, {0, 1}, {1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load(c.observables);
        // The options are set before build so that the toggles are created from them.
        mox::session::stateOf(theSession()).viewOptions.Mox_ExportSimPanel = c.viewOption;
        mox::session::stateOf(theSession()).viewOptions.Mox_GenerateDataPanel = c.viewOption;
        mox::session::stateOf(theSession()).viewOptions.Mox_EndpointPanel = c.viewOption;
        ZUI* panel = build();
        const char* texts[] = {"Export Sim", "Gen/Clear Data", "Endpoints"};
        const char* types[] = {"Mox_ExportSimPanel", "Mox_GenerateDataPanel", "Mox_EndpointPanel"};
        // The texts, message types and expected pairs share one index, so their order has to stay
        // the same in all three.
        for (int i = 0; i < 3; ++i) {
            ZUI* button = withText(panel, texts[i]);
            ASSERT_NE(button, nullptr) << texts[i];
            EXPECT_EQ(button->getI("toggle", 0), 1);
            EXPECT_EQ(button->getI("selected", 0), c.toggles[i].first) << texts[i];
            EXPECT_EQ(button->getI("disabled", 0), c.toggles[i].second) << texts[i];
            // Selecting and unselecting send the same type, and only show=1 tells them apart. For
            // the first button that is "type=Mox_ExportSimPanel show=1" against
            // "type=Mox_ExportSimPanel".
            EXPECT_EQ(std::string(button->getS("sendMsgOnSelect", "")), std::string("type=") + types[i] + " show=1");
            EXPECT_EQ(std::string(button->getS("sendMsgOnUnselect", "")), std::string("type=") + types[i]);
        }
        // Hidden whatever the toggles show.
        for (const char* name : {"Mox_ExportSimPanel0", "Mox_GenDataPanel0", "Mox_EndpointPanel0"}) {
            // The names looked up here end in the experiment's index. The generation panel is
            // called Mox_GenDataPanel0, although its toggle sends Mox_GenerateDataPanel.
            ASSERT_NE(named(name), nullptr) << name;
            EXPECT_EQ(named(name)->getI("hidden", 0), 1) << name;
            EXPECT_EQ(named(name)->parent, panel) << name;
        }
        EXPECT_EQ(named("Mox_EndpointPanelTable0")->parent, named("Mox_EndpointPanel0"));
    }
}

TEST_F(ExperimentSubPanels, ClearButtonsFollowDataAndSpectra)
{
    struct Case {
        const char* what;
        bool data;
        int experimentSpectraId;  // 0: unset
        bool spectrum;            // observable 0's spectrum names a trace
        bool deletedSpectrum;     // observable 0's spectrum names a trace that is gone
        bool clearData, clearSpectra;
    } cases[] = {
        {"nothing", false, 0, false, false, false, false},
        {"measured data", true, 0, false, false, true, false},
        {"spectra id only", false, 7, false, false, true, false},
        {"a spectrum", false, 0, true, false, false, true},
        {"a deleted spectrum", false, 0, false, true, false, false},
    };
    // An experiment-wide spectra id enables Clear Data and not Clear Spectra. The latter needs an
    // observable whose spectrum names a trace that exists, so an id alone is not enough.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load({"A", "B"});
        kinetics::Experiment& e = documentForInPlaceEdits().model.experiments[0];
        kinetics::TraceRepository& repository = documentForInPlaceEdits().repository;
        // The trace is added in every case, but only the data and spectrum cases refer to it, so a
        // stored trace that nothing uses must not enable a button.
        const int id = repository.add(kinetics::Trace(1));
        if (c.data) {
            ASSERT_TRUE(mox::mixstepDataRefsSet(documentForInPlaceEdits().model, 0, 0, 1, id, nullptr));
        }
        // Zero stands for unset, so the key is not written at all in those cases.
        if (c.experimentSpectraId) kinetics::putI(e.metadata, "observableSpectraId", c.experimentSpectraId);
        if (c.spectrum) e.metadata.observableSpectraIds[0] = id;
        // An id 50 above the one just added plays the part of a trace that has been removed.
        if (c.deletedSpectrum) e.metadata.observableSpectraIds[0] = id + 50;
        build();
        ZUI* generation = named("Mox_GenDataPanel0");
        // The table says whether a button is usable while the widget stores whether it is
        // disabled, hence the swapped 0 and 1.
        EXPECT_EQ(withText(generation, "Clear Data")->getI("disabled", 0), c.clearData ? 0 : 1);
        EXPECT_EQ(withText(generation, "Clear Spectra")->getI("disabled", 0), c.clearSpectra ? 0 : 1);
        EXPECT_EQ(std::string(withText(generation, "Generate")->getS("sendMsg", "")), "type=Mox_GenerateData");
    }
}

TEST_F(ExperimentSubPanels, GenerationFieldsAndSpectralOptions)
{
    load({"A"});
    // The long folder has 6 + 50 + 6 = 62 characters, and its label keeps the last 43 behind three
    // dots: 37 of the x's and "/gauss". The short one is shown whole, with its apostrophe intact.
    struct Case {
        const char* what;
        int generateSpectralData;
        std::string folder;
        std::string label;
    } cases[] = {
        {"no folder, spectral data off", 0, "", "<no spectral-components folder chosen>"},
        {"short folder, spectral data on", 1, "/data/it's", "/data/it's"},
        {"long folder", 0, "/data/" + std::string(50, 'x') + "/gauss", "..." + std::string(37, 'x') + "/gauss"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        documentForInPlaceEdits().project.generateSpectralData = c.generateSpectralData;
        documentForInPlaceEdits().project.spectraFolder = c.folder;
        build();
        ZUI* check = named("SpectralData0");
        ASSERT_NE(check, nullptr);
        // A default of -1 makes a missing attribute fail, where 0 would pass as an unchecked box.
        EXPECT_EQ(check->getI("selected", -1), c.generateSpectralData);
        ZUI* folder = named("SpectraFolder0");
        ASSERT_NE(folder, nullptr);
        EXPECT_EQ(std::string(folder->getS("text", "")), c.label);
        // The check shows and hides the options panel that holds the label.
        ZUI* options = folder->parent;
        EXPECT_EQ(options->getI("hidden", -1), c.generateSpectralData ? 0 : 1);
        EXPECT_EQ(named("SpectralDifference0")->parent, options);
        // The message addresses the options panel by the name it was given when built, so the name
        // is read from the widget and not written out here.
        EXPECT_EQ(std::string(check->getS("sendMsgOnSelect", "")), std::string("type=ZUIShow toZUI=") + options->name);
        EXPECT_EQ(std::string(check->getS("sendMsgOnUnselect", "")), std::string("type=ZUIHide toZUI=") + options->name);
    }

    // The editors write the generator's values.
    ZUI* generation = named("Mox_GenDataPanel0");
    ZUI* fixed = withText(generation, "Fixed stepsize count");
    ZUI* own = withText(generation, "Simulation steps");
    EXPECT_EQ(fixed->getI("selected", -1), 1);
    EXPECT_EQ(own->getI("selected", -1), 0);
    EXPECT_EQ(std::string(own->getS("sendMsgOnSelect", "")), "type=Mox_genDataFixedStepsize val=0");
    std::vector<void*> bound;
    // All the variable editors in the row are collected, so the comparison fails on a second
    // editor as well as on one bound to another field.
    for (ZUI* c = fixed->parent->headChild; c; c = c->next) {
        if (c->isS("class", "ZUIVar")) bound.push_back(c->getp("valPtr"));
    }
    EXPECT_EQ(bound, std::vector<void*>{&moxUi().generatedData.points});
    // Labels are matched exactly, so the trailing space in "Sigma " and "DeadTime " is part of the
    // text.
    ZUI* sigmaLabel = withText(generation, "Sigma ");
    ASSERT_NE(sigmaLabel, nullptr);
    // The editor is the widget right after its label, and it holds the address of the generator's
    // field, so the order of the two widgets matters to this check.
    EXPECT_EQ(sigmaLabel->next->getp("valPtr"), static_cast<void*>(&moxUi().generatedData.sigma));
    EXPECT_EQ(withText(generation, "DeadTime ")->next->getp("valPtr"), static_cast<void*>(&moxUi().generatedData.deadTime));
    EXPECT_EQ(withText(generation, "Wavelength")->next->getp("valPtr"), static_cast<void*>(&moxUi().generatedData.wavelength));
}

}  // namespace
