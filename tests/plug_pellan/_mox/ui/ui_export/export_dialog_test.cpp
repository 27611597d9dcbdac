// The export dialogs in process, on the plug-in's own layout script and
// option file: every key the dialogs read has an installed default, the
// simulation dialog's computed values from generated data, labels holding
// quotes, backslashes and semicolons through the plot-configuration file and
// the export message, what is remembered where, Reset, and the proposed path.

#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/ui_export/export_dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kinetics/fixtures/simulator_fixture.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/ui/experiments/data_generation.h"
#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"
#include "plug_pellan/_mox/ui/support/layout_scripts.h"
#include "tovracore/config/app_config.h"

namespace {

namespace fs = std::filesystem;
using mox::panels::ExportOptionValue;

// Over kDuration the exponent is 1.5 x 2.0 = 3, so A falls from 1 to exp(-3), about 0.050, and the
// curve spans about 0.950. The expected line width below is derived from that span.
constexpr double kRate = 1.5;
constexpr double kDuration = 2.0;
const std::string kSource = PELLAN_SOURCE_DIR;

// Option widgets are named by dialog and option, as in "exportDialog/x1", so the same option can
// exist in several dialogs. The result is null where a dialog does not show the option, which the
// defaults test relies on.
ZUI* child(const std::string& dialog, const char* option)
{
    return ZUI::zuiFindByName((dialog + "/" + option).c_str());
}

// Only for options of the simulation dialog whose widget is a ZUIVar; the cast result is used
// unchecked. Labels are read from their text attribute and radio groups through getRadioValFromUI
// instead.
double value(const char* option) { return dynamic_cast<ZUIVar*>(child("exportDialog", option))->getDouble(); }

// A file that cannot be opened gives an empty string, so a missing configuration shows up as a
// failed comparison in the test.
std::string readAll(const fs::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ExportDialog : public frametest::FrameTest {
protected:
    // The layout scripts run after the base fixture is up, because they create the dialog widgets
    // that the tests look up. The queue is emptied last so that a test sees only messages it
    // caused itself.
    void SetUp() override
    {
        FrameTest::SetUp();
        moxtest::executeLayoutScripts();
        setExportOptionDefaultsFile(kSource + "/src/plug_pellan/_mox/ui/data/export_options.cfg");
        takeQueue();
    }
    // Undoes SetUp in reverse order, the base fixture last.
    void TearDown() override
    {
        setExportOptionDefaultsFile("");
        moxtest::removeLayoutScriptWidgets();
        FrameTest::TearDown();
    }

    // A = B (A -> B at kRate) observing A from A = 1, simulated and selected,
    // with `points` generated values of noise sigma 0.01 assigned.
    void load(int points)
    {
        xcore::document::ProjectDocument& document = documentForInPlaceEdits();
        document.model = kinetics::simtest::makeModel("A = B", {{kDuration}}, {"A"});
        // With the back rate at zero the decay has the closed form A = exp(-kRate t), from which
        // the expected span is calculated.
        kinetics::simtest::setRate(document.model, 0, kRate);
        kinetics::simtest::setRate(document.model, 1, 0.0);
        ASSERT_TRUE(mox::setInitialCondition(document.model, 0, 0, 0, 1.0));
        document.model.repository = &document.repository;
        // The proposed export name comes from this path: run1.mec with the suffix -sim becomes
        // run1-sim.txt.
        document.model.metadata.stringValues["filename"] = "/projects/run1.mec";
        // The model was edited in place, so the session is told of the replaced document before an
        // experiment is selected and simulated.
        theSession().documentReplaced();
        theSession().apply(mox::session::SelectExperiment{0});
        theSession().simulateNow();
        moxUi().generatedData.points = points;
        // Single precision, so the expected line width has to start from the same 0.01f widened to
        // double.
        moxUi().generatedData.sigma = 0.01f;
        send("type=Mox_GenerateData");
        theSession().simulateNow();
        takeQueue();
    }

    // Opens the simulation dialog as the experiments panel does and delivers
    // the texts it queued for the editors.
    void open(const char* message = "type=Mox_ExportDialog dlgName=exportDialog expType=exportSim "
                                    "exportHandler=Mox_ExportSim dlgTitle='Export Simulation' "
                                    "pathKey=Mox_outputSimPath fileSuf=-sim")
    {
        send(message);
        deliverTexts();
    }

    // Plays the part of the message loop for editor texts: a label is only in its editor once the
    // queued ZUITextEditor_SetText has been handled. Needed after each open or Reset whose labels
    // are checked. Taking the queue also discards every other message waiting in it.
    void deliverTexts()
    {
        for (const auto& m : takeQueue()) {
            if (std::string(m->getS("type", "")) != "ZUITextEditor_SetText") continue;
            ZUI* editor = ZUI::zuiFindByName(m->getS("toZUI", ""));
            ASSERT_NE(editor, nullptr);
            editor->handleMsg(m.get());
        }
    }

    // The project's option keys are built from the experiment's id, not its index, as in
    // exp<id>_exportSim_x1.
    static int experimentId() { return theDocument().model.experiments[0].id; }
};

TEST_F(ExportDialog, EveryKeyTheDialogsReadHasItsInstalledDefault)
{
    // Written as int, double or string to suit each option's kind, since the installed value is
    // converted to that kind before it is compared. An option that a dialog shows but this table
    // lacks makes at() throw and so fails the test; a new option needs its entry here.
    const std::map<std::string, ExportOptionValue> decided = {
        {"fontserif", 0},        {"font_size", 12},  {"linewidth", 1.5},     {"line_brightness", 1.0},
        {"marker_size", 3.0},    {"data_lines", 0},  {"time_max", 0.0},      {"x_label", std::string()},
        {"y_label", std::string()}, {"z_label", std::string()}, {"plot_sigma", 0}, {"x0", 0.0},
        {"x1", 0.0},             {"y0", 0.0},        {"y1", 0.0},
    };
    const mox::panels::ExportOptionSources sources = exportOptionSources();
    for (const mox::panels::ExportKind& kind : mox::panels::gExportKinds) {
        SCOPED_TRACE(kind.kind);
        ASSERT_NE(ZUI::zuiFindByName(kind.dialog), nullptr);
        for (const char* fixed : {"dialogTitle", "exportButton", "resetButton"})
            EXPECT_NE(child(kind.dialog, fixed), nullptr) << fixed;
        const auto shown = mox::panels::exportDialogShownOptions(kind.dialog);
        for (const mox::panels::ExportDialogOption& option : mox::panels::gExportDialogOptions) {
            // The shown list holds pointers into gExportDialogOptions, so membership is decided by
            // address. The loop variable must stay a reference, as a copy would never be found.
            const bool isShown = std::find(shown.begin(), shown.end(), &option) != shown.end();
            // Checked both ways: a shown option must have its widget, and one that is not shown
            // must have none.
            EXPECT_EQ(child(kind.dialog, option.name) != nullptr, isShown) << option.name;
            if (!isShown) continue;
            const std::string key = mox::panels::exportDefaultKey(kind.kind, option.name);
            const auto found = sources.installed(key);
            // Stops the test here, because the next check dereferences the optional.
            ASSERT_TRUE(found.has_value()) << key;
            EXPECT_EQ(mox::panels::exportValueAs(*found, option.kind), decided.at(option.name)) << key;
        }
    }
}

// Runs the same curve with few and with many points. Only marker size, line width and brightness
// may change; font size and labels stay the same in both cases.
TEST_F(ExportDialog, SimulationDefaultsFollowThePointCountAndNoise)
{
    // y span of A = exp(-kRate t) over the step; sigma / span x 53.8 / 0.353.
    const double span = 1.0 - std::exp(-kRate * kDuration);
    const double sigma = static_cast<double>(0.01f);
    struct Case {
        int points;
        double marker, linewidth, brightness;
    };
    // For 60 points the width is 0.01 / 0.9502 x 53.8 / 0.353, about 1.604, while 10 points keep
    // the plain defaults.
    const Case cases[] = {{10, 3.0, 1.5, 1.0}, {60, 2.5, sigma / span * 53.8 / 0.353, 0.7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        load(c.points);
        open();
        EXPECT_EQ(value("marker_size"), c.marker);
        // The tolerance is relative, 0.2 % of the width or about 0.003, because the closed-form
        // span only approximates one taken from simulated points.
        EXPECT_NEAR(value("linewidth"), c.linewidth, 2e-3 * c.linewidth);
        EXPECT_EQ(value("line_brightness"), c.brightness);
        EXPECT_EQ(value("font_size"), 12.0);
        EXPECT_EQ(child("exportDialog", "x_label")->getS("text", ""), std::string("Time (s)"));
        EXPECT_EQ(child("exportDialog", "y_label")->getS("text", ""), std::string("Concentration (uM)"));
        EXPECT_EQ(child("exportDialog", "dialogTitle")->getS("text", ""), std::string("Export Simulation"));
        EXPECT_FALSE(ZUI::zuiFindByName("exportDialog")->hidden);
        // The dialog is closed and its messages dropped so that the next case starts from a fresh
        // opening.
        send("type=zuiDialogClose dialogName=exportDialog");
        takeQueue();
    }
}

// Follows one export from edited widgets through the chooser's answer to the configuration file,
// the queued messages and the remembered options, then reopens, resets and cancels. The steps
// build on each other, so their order matters.
TEST_F(ExportDialog, ChosenFileWritesTheConfigurationAndSendsTheExportUnchanged)
{
    load(10);
    open();
    // The user's edits: serif, lines, sigma bars, awkward labels, a bound.
    const std::string xLabel = "t' \"s\" \\ ; $(rm) `x`";
    child("exportDialog", "x_label")->putS("text", xLabel.c_str());
    // The file has one line per option, so the line break must come out as a blank: "A B".
    child("exportDialog", "y_label")->putS("text", "A\nB");
    setRadioUIToVal(child("exportDialog", "fontserif"), 1);
    setRadioUIToVal(child("exportDialog", "data_lines"), 1);
    child("exportDialog", "plot_sigma")->putI("selected", 1);
    dynamic_cast<ZUIVar*>(child("exportDialog", "x1"))->setDouble(99.0);

    // The export button's message, as the button sends it, then the chooser's answer.
    const std::string choose = child("exportDialog", "exportButton")->getS("sendMsg", "");
    // The blank and the quotes in the folder name test that the path survives the messages
    // unchanged.
    const fs::path out = fs::path(home_) / "out 'q'";
    fs::create_directories(out);
    const std::string filespec = (out / "run1-sim.txt").string();
    auto* chosen = new ZHashTable(8);
    // The answer keeps the fields of the button's message, such as the dialog and the export
    // handler; only the type is replaced and the chosen path added.
    chosen->putEncoded(choose.c_str());
    EXPECT_STREQ(chosen->getS("type", ""), "Mox_ExportChooseFile");
    chosen->putS("type", "Mox_ExportFileWasChosen");
    chosen->putS("filespec", filespec.c_str());
    zMsgDispatchNow(chosen);

    // The configuration goes into a subfolder beside the chosen file and keeps its stem, run1-sim,
    // with the extension .cfg.
    const fs::path cfg = out / "Text & cfg files" / "run1-sim.cfg";
    // The x label appears as typed, without quoting or escapes. x1 is the edited 99, while y1 was
    // never touched and shows its computed default of 1.
    EXPECT_EQ(readAll(cfg), "fontserif 1\nfont_size 12\nlinewidth 1.5\nline_brightness 1\nmarker_size 3\n"
                            "data_lines 1\ntime_max 0\nx_label " + xLabel + "\ny_label A B\nplot_sigma 1\n"
                            "x0 0\nx1 99\ny0 0\ny1 1\n");
    takeQueue();
    // Exactly two messages in this order: the export with both paths, then the closing of the
    // dialog.
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_TRUE(matches(*queued[0], "Mox_ExportSim", {{"filespec", filespec.c_str()}, {"plotcfg", cfg.c_str()}}));
    EXPECT_TRUE(matches(*queued[1], "zuiDialogClose", {{"dialogName", "exportDialog"}}));

    // Remembered for this experiment in the project only.
    const std::string key = "exp" + std::to_string(experimentId()) + "_exportSim_x_label";
    EXPECT_STREQ(documentForInPlaceEdits().options.getS(key.c_str(), ""), xLabel.c_str());
    EXPECT_EQ(documentForInPlaceEdits().options.getD(("exp" + std::to_string(experimentId()) + "_exportSim_x1").c_str(), 0), 99.0);
    EXPECT_FALSE(AppConfig::instance().mox.has(key));

    // Opened again: the remembered values; Reset: the defaults again.
    open();
    EXPECT_EQ(child("exportDialog", "x_label")->getS("text", ""), xLabel);
    EXPECT_EQ(value("x1"), 99.0);
    EXPECT_EQ(getRadioValFromUI(child("exportDialog", "fontserif")), 1);
    send("type=Mox_ExportDialogReset dlgName=exportDialog expType=exportSim");
    deliverTexts();
    EXPECT_EQ(child("exportDialog", "x_label")->getS("text", ""), std::string("Time (s)"));
    EXPECT_EQ(value("x1"), 1.0);
    EXPECT_EQ(getRadioValFromUI(child("exportDialog", "fontserif")), 0);
    EXPECT_EQ(getRadioValFromUI(child("exportDialog", "data_lines")), 0);
    // The fallback of 1 makes a missing attribute fail the check instead of passing as unselected.
    EXPECT_EQ(child("exportDialog", "plot_sigma")->getI("selected", 1), 0);

    // A cancelled chooser writes nothing.
    send("type=Mox_ExportFileWasChosen exportHandler=Mox_ExportSim dlgName=exportDialog expType=exportSim");
    // Without a filespec the message counts as cancelled, so neither an export nor a close is
    // queued.
    EXPECT_TRUE(takeQueue().empty());
}

// Unlike the simulation export, whose keys carry the experiment's id and stay in the project, this
// kind is stored under exportRFit_font_size in both the program options and the project.
TEST_F(ExportDialog, SharedKindsReachTheProgramOptions)
{
    load(10);
    open("type=Mox_ExportDialog dlgName=exportData2Dialog expType=exportRFit exportHandler=Mox_ExportRepoFitResults "
         "dlgTitle='Export Fit' pathKey=Mox_outputDataPath fileSuf=-rfit");
    dynamic_cast<ZUIVar*>(child("exportData2Dialog", "font_size"))->setDouble(17);
    saveDialogValues("exportData2Dialog", "exportRFit", nullptr);
    EXPECT_EQ(AppConfig::instance().mox.getI("exportRFit_font_size", 0), 17);
    EXPECT_EQ(documentForInPlaceEdits().options.getI("exportRFit_font_size", 0), 17);
}

TEST_F(ExportDialog, ProposesTheProjectNameInTheRememberedFolder)
{
    load(10);
    // Static, so that the chooser below can fill it without a capture.
    static ZUIFileChooserRequest request;
    // The previous chooser is put back further down. The checks in between are EXPECTs, so a
    // failed one does not skip that.
    const ZUIFileChooser previous = zuiSetFileChooser([](const ZUIFileChooserRequest& r) { request = r; });
    const char* message = "type=Mox_ExportChooseFile dlgName=exportDialog expType=exportSim "
                          "exportHandler=Mox_ExportSim pathKey=Mox_outputSimPath fileSuf=-sim fileExt=''";
    send(message);
    // No folder remembered: the user's home, not the program's own folder.
    EXPECT_EQ(request.path, std::string(std::getenv("HOME")) + "/run1-sim.txt");
    EXPECT_EQ(request.openMode, 0);
    AppConfig::instance().mox.outputSimPath = "/data/exports/*.txt";
    send(message);
    EXPECT_EQ(request.path, "/data/exports/run1-sim.txt");
    zuiSetFileChooser(previous);

    // Decodes the message that the chooser would send on acceptance; it must name the handler,
    // dialog and export type, since the answer is handled from these fields.
    auto answer = std::make_unique<ZHashTable>(8);
    answer->putEncoded(request.okMsg.c_str());
    EXPECT_STREQ(answer->getS("type", ""), "Mox_ExportFileWasChosen");
    EXPECT_STREQ(answer->getS("exportHandler", ""), "Mox_ExportSim");
    EXPECT_STREQ(answer->getS("dlgName", ""), "exportDialog");
    EXPECT_STREQ(answer->getS("expType", ""), "exportSim");
}

}  // namespace
