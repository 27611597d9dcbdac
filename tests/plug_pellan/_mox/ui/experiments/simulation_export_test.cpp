// Simulation export and reagent endpoints in process: what is written and
// remembered for each way a message arrives, the file choosers, the
// formatFloat tab switch put back on every way out, forged experiment indices,
// and the endpoint table the panel shows.

#include "plug_pellan/_mox/ui/experiments/simulation_export.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kinetics/model/metadata.h"
#include "oxulib/strings/tbutil.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/io/exports.h"
#include "plug_pellan/_mox/panels/frame/export_failure_text.h"
#include "plug_pellan/_mox/panels/experiments/reagent_endpoints.h"
#include "plug_pellan/_mox/panels/project/save_steps.h"
#include "plug_pellan/_mox/ui/project/project_ui_fixture.h"
#include "tovracore/config/support/config_fixtures.h"

namespace {

using namespace projectui;
namespace fs = std::filesystem;

// Drives the simulation and endpoint export messages through a running session and compares what
// lands on disk, in the message queue and in the widgets. A test starts from a loaded project
// whose experiment 0 is selected and simulated, sends message strings, and then reads files, the
// remembered path or the drained queue. The per-user options and the number-format switch are
// process-wide, so they are reset both before and after a test. Widgets a test makes are collected
// in the fixture, which kills them before the base fixture is taken down.
class SimulationExport : public ProjectCommandsTest {
protected:
    void SetUp() override
    {
        ProjectCommandsTest::SetUp();
        zuiWidgetsRegister();
        // The options object outlives a test, so a path remembered by an earlier one would
        // otherwise show up in remembered().
        AppConfig::instance() = AppConfig{};
        loadProject("/somewhere/kinetics.mec");
        select(0);
        // The endpoint tests read the last simulated values, so a result must exist before the
        // first message. The drain that follows drops what loading, selecting and simulating
        // queued, leaving a test's own drain() with its own messages.
        theSession().simulateNow();
        drain();
        FF_USETABS = 0;
    }
    void TearDown() override
    {
        // The widgets die and are collected while the base fixture still stands; a test therefore
        // must not kill what make() returned.
        for (ZUI* w : widgets_) w->die();
        ZUI::zuiGarbageCollect();
        FF_USETABS = 0;
        ProjectCommandsTest::TearDown();
        AppConfig::instance() = AppConfig{};
    }

    // The index goes through unchecked, so tests can ask for -1, meaning no selection, or for an
    // experiment past the last one.
    static void select(int experiment) { theSession().apply(mox::session::SelectExperiment{experiment}); }
    static std::string remembered() { return AppConfig::instance().mox.outputSimPath; }
    // Gives a reference straight into the model, so it holds only until the list of experiments
    // changes; the index is not checked.
    static kinetics::ExperimentMetadata& metadata(int e) { return documentForInPlaceEdits().model.experiments[e].metadata; }

    // Handlers find their widgets by name, so a test makes them before it sends. The pointer is
    // also kept for TearDown.
    ZUI* make(const char* name, const char* cls = "ZUIPanel")
    {
        ZUI* w = ZUI::factory(name, cls);
        widgets_.push_back(w);
        return w;
    }

    // The texts of a table's cells, in order.
    static std::vector<std::string> cells(ZUI* table)
    {
        std::vector<std::string> out;
        // Walks the sibling list, so a table of name and value columns comes out alternating: A,
        // its endpoint, B, its endpoint.
        for (ZUI* c = table->headChild; c; c = c->next) out.emplace_back(c->getS("text", ""));
        return out;
    }

    static std::string endpoint(int species)
    {
        // Reads experiment 0 whatever is selected. The {:g} format gives at most six significant
        // digits, which is the text both the file and the panel are expected to carry.
        const double value = mox::reagentEndpointValue(theDocument().model, theSession().simulation(), 0, species);
        return fmt::format("{:g}", value);
    }

    // Without quoting, a blank or a quote in the temporary folder's name could split the message
    // into further fields.
    std::string quoted(const fs::path& p) const { return zMsgQuoteValue(p.string()); }

private:
    std::vector<ZUI*> widgets_;
};

TEST_F(SimulationExport, WritesTheSelectedSimulationAndRemembersItsFolderOnceWritten)
{
    // The table is named after the chosen file; the folder is remembered with
    // the chosen extension, also when the chosen file was new.
    struct Case {
        // For figure.eps the numbers go to figure.txt while *.eps is remembered; plain has no
        // extension, so it gets .txt in both places.
        const char* chosen;
        const char* table;
        const char* pattern;
    } cases[] = {
        {"run.txt", "run.txt", "*.txt"},
        {"figure.eps", "figure.txt", "*.eps"},
        {"plain", "plain.txt", "*.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        // A folder of its own per case, named after the stem (run.txt goes into run), so that the
        // path remembered by the case before cannot pass for this one.
        const fs::path folder = folder_ / fs::path(c.chosen).stem();
        fs::create_directories(folder);
        send("type=Mox_ExportSim filespec=" + quoted(folder / c.chosen));
        ASSERT_TRUE(fs::exists(folder / c.table));
        // rfind with position 0 looks at the start alone, so this is a starts-with test: the
        // header has a tab after each column, also after the last.
        EXPECT_EQ(fileBytes(folder / c.table).rfind("Time\tS1\t\n", 0), 0u);
        EXPECT_EQ(remembered(), (folder / c.pattern).string());
        expectExportFinishedBox(drain(), folder);
    }
    // Kept in the per-user options file.
    EXPECT_NE(fileBytes(configFolder() / "moxrecent.json").find((folder_ / "plain" / "*.txt").string()),
              std::string::npos);
}

TEST_F(SimulationExport, TablesBesideThePlotConfigurationRememberTheChosenFolder)
{
    const fs::path folder = folder_ / "withcfg";
    // The plot configuration lies one level below the chosen file, which lets the test tell the
    // two folders apart: the table follows the configuration, while Histograms and the remembered
    // path follow the chosen file.
    const fs::path cfgFolder = folder / mox::kTextAndCfgFolder;
    fs::create_directories(cfgFolder);
    send("type=Mox_ExportSim filespec=" + quoted(folder / "run.eps") + " plotcfg=" + quoted(cfgFolder / "run.cfg"));
    EXPECT_TRUE(fs::exists(cfgFolder / "run.txt"));
    EXPECT_FALSE(fs::exists(folder / "run.txt"));
    EXPECT_TRUE(fs::is_directory(folder / "Histograms"));
    EXPECT_EQ(remembered(), (folder / "*.eps").string());
    // Written to the subfolder of the chosen folder, and said so.
    const std::vector<Box> shown = boxes(drain());
    ASSERT_EQ(shown.size(), 1u);
    // The leading line break pins the file to the start of its own line, with the subfolder as a
    // relative path.
    EXPECT_NE(shown[0].text.find("\n" + std::string(mox::kTextAndCfgFolder) + "/run.txt"), std::string::npos)
        << shown[0].text;
}

TEST_F(SimulationExport, NothingWrittenLeavesTheRememberedFolder)
{
    // A value none of the cases could produce, so any write to the remembered path shows.
    AppConfig::instance().mox.outputSimPath = "/before/*.txt";
    // Without a file, without a selected experiment, and with a folder no one
    // can write below.
    writeBytes(folder_ / "notafolder", "x");
    // In the last case a plain file stands where a folder is needed, so nothing can be created
    // below it. That is the one case expected to raise a box; the others end without a word.
    struct Case {
        const char* what;
        int selected;
        std::string message;
        bool failureBox;
    } cases[] = {
        {"empty filespec", 0, "type=Mox_ExportSim filespec=''", false},
        {"no filespec", 0, "type=Mox_ExportSim", false},
        {"no experiment selected", -1, "type=Mox_ExportSim filespec=" + quoted(folder_ / "none.txt"), false},
        {"stale selection", 7, "type=Mox_ExportSim filespec=" + quoted(folder_ / "none.txt"), false},
        {"unwritable", 0, "type=Mox_ExportSim filespec=" + quoted(folder_ / "notafolder" / "x.txt"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        select(c.selected);
        // Set again for each case, because the switch must be back at 0 also when the handler
        // returns early without writing.
        FF_USETABS = 1;
        send(c.message);
        EXPECT_EQ(FF_USETABS, 0);
        if (c.failureBox)
            // The box names the file that stands where the folder should be.
            expectOneBox(drain(), mox::panels::kExportFailureTitle,
                         mox::panels::exportFailureText((folder_ / "notafolder" / "x.txt").string()), true);
        else
            EXPECT_TRUE(boxes(drain()).empty());
        EXPECT_EQ(remembered(), "/before/*.txt");
        EXPECT_FALSE(fs::exists(folder_ / "none.txt"));
    }
    // The options file must not even exist, so none of the cases saved the options.
    EXPECT_FALSE(fs::exists(configFolder() / "moxrecent.json"));
}

TEST_F(SimulationExport, EndpointFileIsTheSelectedExperimentsEndpoints)
{
    AppConfig::instance().mox.outputSimPath = "/before/*.txt";
    const fs::path target = folder_ / "ends.txt";
    // Starts switched on, so the 0 after the send shows that the handler put it back and not that
    // it was never set.
    FF_USETABS = 1;
    send("type=Mox_ExportEndpoints filespec=" + quoted(target));
    EXPECT_EQ(FF_USETABS, 0);
    EXPECT_EQ(fileBytes(target),
              mox::reagentEndpointsText(theDocument().model, theSession().simulation(), 0));
    // The comparison above follows the shared text function; this one spells the format out, so a
    // change in that function is noticed too. There is no header, just one name, tab and value per
    // species.
    EXPECT_EQ(fileBytes(target), "A\t" + endpoint(0) + "\nB\t" + endpoint(1) + "\n");
    expectOneBox(drain(), mox::panels::kExportFinishedTitle, "Written to " + folder_.string() + ":\nends.txt", false);
    // The endpoint export starts from the simulation folder but never moves it.
    EXPECT_EQ(remembered(), "/before/*.txt");

    // Not written: the failure box naming the file in the way, and the tab switch still put back.
    writeBytes(folder_ / "notafolder", "x");
    FF_USETABS = 1;
    send("type=Mox_ExportEndpoints filespec=" + quoted(folder_ / "notafolder" / "ends.txt"));
    EXPECT_EQ(FF_USETABS, 0);
    expectOneBox(drain(), mox::panels::kExportFailureTitle,
                 mox::panels::exportFailureText((folder_ / "notafolder" / "ends.txt").string()), true);

    // No file: back to the chooser, nothing written.
    FF_USETABS = 1;
    send("type=Mox_ExportEndpoints filespec=''");
    EXPECT_EQ(FF_USETABS, 0);
    // The whole queue is compared, so an empty file name leads to the chooser message and to no
    // box.
    EXPECT_EQ(types(drain()), std::vector<std::string>{"Mox_ExportEndpointsAs"});

    // No experiment selected: nothing at all.
    select(-1);
    FF_USETABS = 1;
    send("type=Mox_ExportEndpoints filespec=" + quoted(folder_ / "none.txt"));
    // Without a selection even the missing file name does not lead to the chooser, unlike the case
    // above.
    send("type=Mox_ExportEndpoints");
    EXPECT_EQ(FF_USETABS, 0);
    EXPECT_TRUE(drain().empty());
    EXPECT_FALSE(fs::exists(folder_ / "none.txt"));
}

TEST_F(SimulationExport, TabSwitchIsPutBackWhenTheExportThrows)
{
    try {
        // The guard is made before the switch is set and lives inside the try block, so its
        // destructor runs while the exception unwinds, before the check below.
        const FloatTabsReset tabsOff;
        FF_USETABS = 1;
        throw std::runtime_error("export failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(FF_USETABS, 0);
}

TEST_F(SimulationExport, ChoosersStartInTheSimulationFolderWithTheProjectName)
{
    // The folder is taken from the remembered pattern and its *.dat is dropped: with the project
    // kinetics.mec this gives /exports/kinetics-sim.txt. The endpoints' extension comes from
    // fileExt, or is txt without one.
    AppConfig::instance().mox.outputSimPath = "/exports/*.dat";
    send("type=Mox_ExportSimChooseFile");
    send("type=Mox_ExportEndpointsAs fileExt=csv");
    send("type=Mox_ExportEndpointsAs");
    ASSERT_EQ(chooserRequests().size(), 3u);
    const ZUIFileChooserRequest& sim = chooserRequests()[0];
    EXPECT_EQ(sim.title, "Export Simulation");
    EXPECT_EQ(sim.path, "/exports/kinetics-sim.txt");
    EXPECT_EQ(sim.openMode, 0);
    EXPECT_EQ(sim.okMsg, "type=Mox_ExportSim");
    EXPECT_EQ(chooserRequests()[1].title, "Export Endpoints");
    EXPECT_EQ(chooserRequests()[1].path, "/exports/kinetics-end.csv");
    EXPECT_EQ(chooserRequests()[1].okMsg, "type=Mox_ExportEndpoints");
    EXPECT_EQ(chooserRequests()[2].path, "/exports/kinetics-end.txt");

    select(-1);
    send("type=Mox_ExportSimChooseFile");
    send("type=Mox_ExportEndpointsAs");
    // Still the three requests from before, so neither chooser opened without a selected
    // experiment.
    EXPECT_EQ(chooserRequests().size(), 3u);
}

TEST_F(SimulationExport, AxisLabelsGoToTheNamedExperimentAndForgedIndicesAreTraced)
{
    // Experiment 0 is the selected one, so a label that arrives in experiment 1 must have followed
    // ei and not the selection.
    send("type=Mox_exportSimEPSAxis1Label ei=1 text='Time (ms)'");
    // The text holds both kinds of quote and something that reads like a message of its own; it
    // must be stored whole and start nothing.
    send("type=Mox_exportSimEPSAxis2Label ei=1 text=" + zMsgQuoteValue("it's \"A\"; type=Mox_NewExperiment"));
    EXPECT_EQ(kinetics::getS(metadata(1), "exportSimEPSAxis1Label", "-"), "Time (ms)");
    EXPECT_EQ(kinetics::getS(metadata(1), "exportSimEPSAxis2Label", "-"), "it's \"A\"; type=Mox_NewExperiment");
    EXPECT_EQ(kinetics::getS(metadata(0), "exportSimEPSAxis1Label", "-"), "-");

    // The revision shows any model change, also one outside the two labels that are compared at
    // the end.
    const std::uint64_t revision = mox::session::stateOf(theSession()).modelRevision;
    // The project has experiments 0 and 1, so 2 is the first index past the end. The rest are
    // negative, not numeric, partly numeric, empty and absent.
    for (const char* ei : {"ei=2", "ei=-1", "ei=abc", "ei=1x", "ei=''", ""}) {
        SCOPED_TRACE(ei);
        // A fresh capture for each index, so the expected 2 is one trace line from each of the two
        // sends.
        configtest::TraceCapture capture;
        send(fmt::format("type=Mox_exportSimEPSAxis1Label {} text=forged", ei));
        send(fmt::format("type=Mox_exportSimEPSAxis2Label {} text=forged", ei));
        EXPECT_EQ(capture.count("label: no experiment"), 2);
    }
    EXPECT_EQ(mox::session::stateOf(theSession()).modelRevision, revision);
    for (int e : {0, 1})
        for (const char* key : {"exportSimEPSAxis1Label", "exportSimEPSAxis2Label"})
            EXPECT_NE(kinetics::getS(metadata(e), key, ""), "forged");
}

TEST_F(SimulationExport, EndpointTableFollowsTheSimulationWhileItIsNotHiddenItself)
{
    // The names end in the experiment's index, so these two belong to experiment 0.
    ZUI* panel = make("Mox_EndpointPanel0");
    ZUI* table = make("Mox_EndpointPanelTable0");
    panel->putI("hidden", 1);
    send("type=Mox_EndpointPanel show=1");
    EXPECT_EQ(panel->getI("hidden", 1), 0);
    EXPECT_EQ(theViewOptions().Mox_EndpointPanel, 1);
    EXPECT_EQ(cells(table), (std::vector<std::string>{"A", endpoint(0), "B", endpoint(1)}));

    // Hidden, the panel keeps its table and the table still follows.
    send("type=Mox_EndpointPanel");
    EXPECT_EQ(panel->getI("hidden", 0), 1);
    EXPECT_EQ(theViewOptions().Mox_EndpointPanel, 0);
    kinetics::Trace& c = mox::session::editSimulation(theSession()).experiments[0].concentrations;
    // The new column comes one time unit after the last one and so becomes the endpoint: 0.125 for
    // A and 0.875 for B.
    c.addColumn(c.getLastTime() + 1.0, {0.125, 0.875});
    send("type=Mox_UpdateEndpoints");
    EXPECT_EQ(cells(table), (std::vector<std::string>{"A", "0.125", "B", "0.875"}));

    // A table hidden itself, or no experiment selected: left as it is.
    c.addColumn(c.getLastTime() + 1.0, {0.5, 0.5});
    // The values just added differ from those shown, so an unwanted refresh would show. The table
    // is unhidden again before the selection goes, so that each reason is tried alone.
    table->putI("hidden", 1);
    send("type=Mox_UpdateEndpoints");
    table->putI("hidden", 0);
    select(-1);
    send("type=Mox_UpdateEndpoints");
    send("type=Mox_EndpointPanel show=1");
    EXPECT_EQ(cells(table), (std::vector<std::string>{"A", "0.125", "B", "0.875"}));
    EXPECT_EQ(theViewOptions().Mox_EndpointPanel, 0);
}

TEST_F(SimulationExport, ExportPanelTogglesTheSelectedExperimentsPanel)
{
    // Panel 1 with experiment 1 selected shows that the selection picks the panel, since 0 would
    // also pass with a fixed index.
    ZUI* panel = make("Mox_ExportSimPanel1");
    panel->putI("hidden", 1);
    select(1);
    send("type=Mox_ExportSimPanel show=1");
    EXPECT_EQ(panel->getI("hidden", 1), 0);
    EXPECT_EQ(theViewOptions().Mox_ExportSimPanel, 1);
    send("type=Mox_ExportSimPanel");
    EXPECT_EQ(panel->getI("hidden", 0), 1);
    EXPECT_EQ(theViewOptions().Mox_ExportSimPanel, 0);
    select(-1);
    // Asks to show the panel, but without a selection both the panel and the view option stay
    // hidden.
    send("type=Mox_ExportSimPanel show=1");
    EXPECT_EQ(panel->getI("hidden", 0), 1);
    EXPECT_EQ(theViewOptions().Mox_ExportSimPanel, 0);
}

}  // namespace
