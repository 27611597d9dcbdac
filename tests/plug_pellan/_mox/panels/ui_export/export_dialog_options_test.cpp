// The export dialogs' plot options without a window: the keys values are
// remembered under, the order of the value layers, the plot-configuration
// lines, and the marker, line and bound defaults computed from the data.

#include "plug_pellan/_mox/panels/ui_export/export_dialog_options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "kinetics/data/repository_operations.h"
#include "kinetics/data/trace_repository.h"
#include "plug_pellan/_mox/panels/ui_export/export_computed_defaults.h"

namespace {

using namespace mox::panels;

// A key is built as experiment, kind, option. View mode 0 and no view mode give the same key,
// while mode 2 adds ":2" to the experiment. exportExpAfit keeps the experiment but drops the view
// mode, and exportRFit drops both.
TEST(ExportDialogOptions, KeysByKindExperimentAndViewMode)
{
    struct Case {
        const char* option;
        const char* kind;
        ExportKeyContext context;
        const char* expected;
    };
    const std::string longName(100, 'n');
    const Case cases[] = {
        {"linewidth", "exportSim", {7, std::nullopt}, "exp7_exportSim_linewidth"},
        {"linewidth", "exportSim", {7, 0}, "exp7_exportSim_linewidth"},
        {"linewidth", "exportSim", {7, 2}, "exp7:2_exportSim_linewidth"},
        {"x_label", "exportExpAfit", {3, 2}, "exp3_exportExpAfit_x_label"},
        {"x_label", "exportRFit", {3, 2}, "exportRFit_x_label"},
        {"y1", "exportWavelen", {}, "exportWavelen_y1"},
        // Computed defaults are stored per kind, never per experiment.
        {"x0_default", "exportSim", {7, 2}, "exportSim_x0_default"},
        {"x0_default", "exportExpAfit", {7, 0}, "exportExpAfit_x0_default"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(exportOptionKey(c.option, c.kind, c.context), c.expected) << c.option << " " << c.kind;
    // The kind comes first here and the option second, the reverse of exportOptionKey. Both are
    // strings, so swapped arguments would still compile.
    EXPECT_EQ(exportDefaultKey("exportData3", "z_label"), "exportData3_z_label_default");
    // No fixed buffer: long names and kinds are kept whole.
    EXPECT_EQ(exportOptionKey(longName, "exportSim", {12345, 3}), "exp12345:3_exportSim_" + longName);
    EXPECT_EQ(exportDefaultKey(longName, longName), longName + "_" + longName + "_default");

    // Just "exp", digits and an underscore keep a key out of the program options. A view mode
    // (exp7:2), a missing number (exp_x) or a plain kind such as exportSim sends it there,
    // although all of them begin with "exp".
    const std::pair<const char*, bool> program[] = {
        {"exp7_exportSim_linewidth", false}, {"exp12_exportExpAfit_x0", false},
        {"exp7:2_exportSim_linewidth", true}, {"exportData2_x0", true},
        {"exportSim_x0_default", true},      {"exp_x", true},
    };
    for (const auto& [key, expected] : program) EXPECT_EQ(exportKeyGoesToProgramOptions(key), expected) << key;
}

TEST(ExportDialogOptions, TableOrderAndShownOptions)
{
    // Compared position by position, so an option inserted in the middle of the table moves all
    // those after it.
    const char* order[] = {"fontserif", "font_size", "linewidth", "line_brightness", "marker_size",
                           "data_lines", "time_max",  "x_label",   "y_label",         "z_label",
                           "plot_sigma", "x0",        "x1",        "y0",              "y1"};
    for (std::size_t i = 0; i < gExportDialogOptions.size(); ++i) EXPECT_STREQ(gExportDialogOptions[i].name, order[i]);
    for (const ExportKind& kind : gExportKinds) {
        const auto shown = exportDialogShownOptions(kind.dialog);
        // Two dialogs show all 15 options of the table; the others show one fewer.
        const bool withZ = std::string(kind.dialog) == "exportData3Dialog" ||
                           std::string(kind.dialog) == "exportWavelenDialog";
        EXPECT_EQ(shown.size(), withZ ? 15u : 14u) << kind.dialog;
    }
}

// A table as a layer.
ExportOptionLookup layer(std::map<std::string, ExportOptionValue> values)
{
    // The lookup owns its table, moved into the closure, so it stays valid after layer() returns.
    // An empty result means "not here" and lets the next layer answer.
    return [values = std::move(values)](const std::string& key) -> std::optional<ExportOptionValue> {
        const auto it = values.find(key);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

TEST(ExportDialogOptions, ValueLayersHighestFirstAndResetSkipsTheOptionKey)
{
    const ExportDialogOption& width = *findExportDialogOption("linewidth");
    const std::string key = "exp1_exportSim_linewidth";
    const std::string dflt = "exportSim_linewidth_default";
    struct Case {
        std::map<std::string, ExportOptionValue> project, program, installed;
        bool reset;
        std::optional<double> expected;
    };
    // The order is project key, project default, program key, program default, installed default.
    // In the second row the project's default 2 therefore beats the program's own key 3. Installed
    // values are texts, so "5" has to come out as 5.0.
    const Case cases[] = {
        {{{key, 1.0}, {dflt, 2.0}}, {{key, 3.0}, {dflt, 4.0}}, {{dflt, std::string("5")}}, false, 1.0},
        {{{dflt, 2.0}}, {{key, 3.0}, {dflt, 4.0}}, {{dflt, std::string("5")}}, false, 2.0},
        {{}, {{key, 3.0}, {dflt, 4.0}}, {{dflt, std::string("5")}}, false, 3.0},
        {{}, {{dflt, 4.0}}, {{dflt, std::string("5")}}, false, 4.0},
        {{}, {}, {{dflt, std::string("5")}}, false, 5.0},
        {{}, {}, {}, false, std::nullopt},
        // Reset: only the defaults count.
        {{{key, 1.0}, {dflt, 2.0}}, {{key, 3.0}}, {}, true, 2.0},
        {{{key, 1.0}}, {{key, 3.0}}, {{dflt, std::string("5")}}, true, 5.0},
        // A stored 99 is an ordinary value; an integer serves a real option.
        {{{key, 99.0}}, {}, {}, false, 99.0},
        {{{key, std::int32_t{2}}}, {}, {}, false, 2.0},
        // A text that is no number is passed over.
        {{{key, std::string("wide")}}, {{key, 3.0}}, {}, false, 3.0},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const ExportOptionSources sources{layer(c.project), layer(c.program), layer(c.installed)};
        // A reset passes the default key in place of the option key as well as the flag. In the
        // last reset row the stored 1 and 3 are passed over and the installed 5 answers.
        const auto value = exportDialogValue(sources, width, c.reset ? dflt : key, dflt, c.reset);
        // Checked first because the comparison below dereferences both optionals after testing
        // just one of them.
        ASSERT_EQ(value.has_value(), c.expected.has_value()) << "case " << i;
        if (value) {
            // std::get throws if the variant holds another type, so the row with the stored
            // integer 2 also proves the conversion to double.
            EXPECT_EQ(std::get<double>(*value), *c.expected) << "case " << i;
        }
    }

    // Integer options round; texts stay texts.
    EXPECT_EQ(exportValueAs(2.6, ExportOptionKind::Integer), ExportOptionValue{std::int32_t{3}});
    // Blanks around a number are ignored when a text is read as an integer.
    EXPECT_EQ(exportValueAs(std::string(" 14 "), ExportOptionKind::Integer), ExportOptionValue{std::int32_t{14}});
    // For a text option an empty string is a value of its own, not a missing one, so a label can
    // be blank.
    EXPECT_EQ(exportValueAs(std::string(""), ExportOptionKind::Text), ExportOptionValue{std::string()});
}

TEST(ExportDialogOptions, PlotConfigurationPathAndLines)
{
    // The file goes into a subfolder beside the export. Only the last extension is replaced, so
    // x.v2.txt becomes x.v2.cfg, and a name without one gets .cfg added. Spaces, quotes and
    // semicolons stay as they are.
    EXPECT_EQ(plotConfigurationPath("/out/run1-sim.txt"), "/out/Text & cfg files/run1-sim.cfg");
    EXPECT_EQ(plotConfigurationPath("/a b/it's;x.v2.txt"), "/a b/Text & cfg files/it's;x.v2.cfg");
    EXPECT_EQ(plotConfigurationPath("/out/noext"), "/out/Text & cfg files/noext.cfg");

    // Real numbers are written with six significant digits, so 123456789 becomes 1.23457e+08.
    EXPECT_EQ(plotConfigurationLine("linewidth", 1.5), "linewidth 1.5\n");
    EXPECT_EQ(plotConfigurationLine("x1", 1e-7), "x1 1e-07\n");
    EXPECT_EQ(plotConfigurationLine("x0", 123456789.0), "x0 1.23457e+08\n");
    EXPECT_EQ(plotConfigurationLine("font_size", std::int32_t{12}), "font_size 12\n");
    // Everything after the first space is the value, written without quoting or escaping.
    EXPECT_EQ(plotConfigurationLine("x_label", std::string("it's \"t\" \\ ; $(x)")), "x_label it's \"t\" \\ ; $(x)\n");
    // A line break would start a line of its own that the scripts read as a key.
    EXPECT_EQ(plotConfigurationLine("y_label", std::string("two\nlines\r\n")), "y_label two lines  \n");
    // An empty text still writes its key and the space, so the line is not dropped.
    EXPECT_EQ(plotConfigurationLine("z_label", std::string()), "z_label \n");
}

TEST(ExportComputedDefaults, MarkerSizeLineWidthAndBrightnessFromTheData)
{
    // The pairs sit on both sides of each limit: size 3 up to 49 points, 2.5 from 50 to 98, and 2
    // from 99 on.
    const std::pair<int, double> markers[] = {{0, 3}, {49, 3}, {50, 2.5}, {98, 2.5}, {99, 2}, {1000, 2}};
    for (const auto& [points, size] : markers) EXPECT_EQ(getMarkerSizeForDataCount(points), size) << points;

    struct Width {
        double sigma, span, expected;
    };
    // The width follows sigma divided by the span, held between 0.25 and 2. Sigma 0.01 over span 1
    // and 0.005 over 0.5 are the same ratio and both give about 1.524. Without noise the width is
    // 0.75.
    const Width widths[] = {
        {0.0, 1.0, 0.75},      {1e300, 1.0, 2.0},    {1e-9, 1.0, 0.25},
        {0.01, 1.0, 0.01 * 53.8 / 0.353},            {0.005, 0.5, 0.01 * 53.8 / 0.353},
        // No simulated values: no span to measure the noise against.
        {0.01, -2e300, 0.75},  {0.01, 0.0, 0.75},
    };
    for (const Width& w : widths)
        EXPECT_NEAR(getLinewidthForSimExport(w.sigma, w.span), w.expected, 1e-12) << w.sigma << " " << w.span;

    struct Data {
        int points;
        double sigma;
        ExportMarkerDefaults expected;
    };
    // Up to 20 points the line is 1.5 wide whatever the sigma; from 21 on the width comes from the
    // noise, so sigma 0 gives 0.75. The last row meets the upper limit of 2.
    const Data data[] = {
        {10, 0.01, {3.0, 1.5, 1.0}},
        {20, 0.0, {3.0, 1.5, 1.0}},
        {21, 0.0, {3.0, 0.75, 1.0}},
        {60, 0.01, {2.5, 0.01 * 53.8 / 0.353, 0.7}},
        {150, 1e300, {2.0, 2.0, 0.7}},
    };
    for (const Data& d : data) {
        SimulationExportStats stats;
        stats.points = d.points;
        stats.sigma = d.sigma;
        // A span of exactly 1 makes the ratio equal to sigma, so the expected widths can be read
        // off directly.
        stats.minimum = 0.0;
        stats.maximum = 1.0;
        const ExportMarkerDefaults got = exportMarkerDefaults(stats);
        EXPECT_EQ(got.markerSize, d.expected.markerSize) << d.points;
        EXPECT_NEAR(got.linewidth, d.expected.linewidth, 1e-12) << d.points;
        EXPECT_EQ(got.lineBrightness, d.expected.lineBrightness) << d.points;
    }
}

TEST(ExportComputedDefaults, BoundsFromThePlotView)
{
    // Without a plot: the unit square.
    const ExportBounds none = simulationExportBounds(std::nullopt, 0.0);
    EXPECT_EQ(none.x1, 1.0);
    EXPECT_EQ(none.y1, 1.0);

    // The view's bounds are multiplied by its scales: x1 is 2 * 1e-6 and y1 is 1.1 * 10 = 11.
    ExportPlotView view;
    view.x0 = 0.0;
    view.x1 = 2.0;
    view.y0 = -0.1;
    view.y1 = 1.1;
    view.scaleX = 1e-6;
    view.scaleY = 10.0;
    ExportBounds b = simulationExportBounds(view, 0.0);
    EXPECT_DOUBLE_EQ(b.x1, 2e-6);
    EXPECT_DOUBLE_EQ(b.y1, 11.0);
    // The plot's own margin below curves that never go negative is dropped.
    EXPECT_EQ(b.y0, 0.0);
    // The second argument is the lowest curve value. At -0.05 the curves do go negative, so the
    // view's lower bound stays: -0.1 * 10 = -1.
    EXPECT_DOUBLE_EQ(simulationExportBounds(view, -0.05).y0, -1.0);
    // A lower bound the user moved is kept.
    view.orgY0 = -0.2;
    // orgY0 is -0.2 while y0 is -0.1, and that difference marks the bound as moved. It stays at -1
    // although the curves do not go below 0.
    EXPECT_DOUBLE_EQ(simulationExportBounds(view, 0.0).y0, -1.0);

    // Data plots hold single precision.
    ExportPlotView data;
    data.x1 = 0.1;
    data.y1 = 3.0;
    data.scaleX = 3.0;
    // Compared exactly: 0.1 * 3 worked out in double precision would differ from the float product
    // and fail here.
    EXPECT_EQ(dataPlotBounds(data).x1, static_cast<double>(0.1f * 3.0f));

    // The bounds are given as x0, x1, y0, y1, hence 4 for y1. Eight writes are the four bounds,
    // each under its value key and its _default key.
    const auto write = data2ExportBoundDefaults("exportData2", {1, 2, 3, 4});
    ASSERT_EQ(write.options.size(), 8u);
    EXPECT_EQ(write.options[0].key, "exportData2_x0");
    EXPECT_EQ(write.options[7].key, "exportData2_y1_default");
    EXPECT_EQ(std::get<double>(*write.options[7].value), 4.0);
    // The analytic fit keeps the values saved for the experiment.
    EXPECT_EQ(data2ExportBoundDefaults("exportExpAfit", {}).options.size(), 4u);
}

TEST(ExportComputedDefaults, CollectionBoundsOverAllTracesAndRows)
{
    const auto trace = [](std::size_t rows, std::vector<std::pair<double, std::vector<double>>> columns) {
        kinetics::Trace t(rows);
        for (const auto& [time, values] : columns) t.addColumn(time, values);
        return t;
    };
    kinetics::TraceRepository repository;
    // Three traces that each test something: one row with two columns, one without columns, and
    // one with two rows, a negative time and a NaN.
    const int id = kinetics::repo::createCollectionWithTraces(
        repository, "data",
        {trace(1, {{0.5, {2.0}}, {3.0, {4.0}}}), kinetics::Trace(1),
         trace(2, {{-1.0, {1.0, -7.0}}, {2.0, {NAN, 9.0}}})},
        {}, {}, {});
    const ExportBounds b = collectionExportBounds(repository, id);
    // The time range is joined across traces: -1 comes from the last one and 3 from the first.
    EXPECT_EQ(b.x0, -1.0);
    EXPECT_EQ(b.x1, 3.0);
    EXPECT_EQ(b.y0, -7.0);
    // The 9 shares a column with the NaN, so the NaN alone is skipped and not its whole column.
    // The -7 above sits in a second row, so rows after the first count too.
    EXPECT_EQ(b.y1, 9.0);

    const int empty = kinetics::repo::createCollectionWithTraces(repository, "none", {kinetics::Trace(1)}, {}, {}, {});
    const ExportBounds none = collectionExportBounds(repository, empty);
    // With no column to measure, the bounds are 0, unlike simulationExportBounds, which falls back
    // to 1 for its upper bounds.
    EXPECT_EQ(none.x0, 0.0);
    EXPECT_EQ(none.y1, 0.0);
}

}  // namespace
