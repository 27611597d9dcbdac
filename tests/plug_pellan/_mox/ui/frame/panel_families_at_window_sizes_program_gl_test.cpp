// Every panel family through the program at a small, a middle and a large
// window, as a user opens it: the column's sections one at a time, the
// dialogs over the view, the Varidome views and the concentration dialogs.
// Each view is shot and dumped; the dump shows whether anything reaches past
// the column, a dialog past the window, or a dialog's control past its
// dialog. PELLAN_KEEP_PROGRAM_TESTS keeps the screenshots to look at.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "plug_pellan/_mox/ui/support/experiments_program.h"
#include "support/screenshot_image.h"

namespace {

namespace fs = std::filesystem;
using moxtest::DumpRow;

// Width and height in pixels. The same pair sets the remembered window size, is written into the
// file names of the shots, and is the size the screenshot must have.
struct WindowSize {
    int w;
    int h;
};
// Each size costs a separate run of the program. A display that refuses one of them makes the size
// assertions in check fail; the size is not skipped.
const std::vector<WindowSize> kSizes = {{800, 600}, {1024, 700}, {1600, 1000}};

// A view of a family: the lines that show it, the dialog it opens over the
// view (empty for a section of the column), the lines that close it, and
// texts of the column that must be drawn within their own width.
struct FamilyView {
    // Becomes part of the screenshot and dump file names, so it must be unique within one showAll
    // list. With a duplicate, the later view would overwrite the earlier one's files and both
    // checks would read the same picture.
    std::string name;
    std::string show;
    std::string dialog;
    // Runs after the screenshot and the dump. All views of a list share one program run, so a
    // dialog not closed here would still stand over the next view.
    std::string close;
    std::vector<std::string> texts = {};
};

const char* const kSections[] = {"toggleProjectEditor",  "toggleModelEditor",      "toggleDataFitEditor",
                                 "toggleVaridomeEditor", "toggleExperimentEditor", "toggleDataRepository"};

std::string sectionOnly(const std::string& open)
{
    // Sends a line for all six toggles, not just the wanted one, so the result does not depend on
    // what the view before left open. "toggleModelEditor" gives val=1 for the second and val=0 for
    // the other five; an empty string matches none and closes them all.
    std::string lines;
    for (const char* s : kSections)
        lines += "type=ZUISet key=selected val=" + std::string(open == s ? "1" : "0") + " toZUI=" + s + "\n";
    return lines + "@idle\n";
}

FamilyView section(const std::string& name, const std::string& toggle, const std::string& more = "",
                   const std::vector<std::string>& texts = {})
{
    // The extra lines run once the section is open. There are no closing lines, so whatever they
    // switch on stays on for the views that follow, unless those switch it off.
    return {name, sectionOnly(toggle) + more, "", "", texts};
}

FamilyView dialog(const std::string& name, const std::string& show, const std::string& panel)
{
    // Suits dialogs that zuiDialogClose can close by their panel name. Those hidden by another
    // message are written out as plain FamilyView entries in the lists.
    return {name, sectionOnly("") + show, panel, "type=zuiDialogClose dialogName=" + panel + "\n@idle\n"};
}

bool inside(const DumpRow& inner, const DumpRow& outer, float slack = 0.5f)
{
    // Each edge may stick out by the slack, which absorbs fractions of a pixel in the layout: with
    // the default, a control at x -0.4 in a box at 0 passes and one at -0.6 fails.
    return inner.x >= outer.x - slack && inner.y >= outer.y - slack && inner.x + inner.w <= outer.x + outer.w + slack &&
           inner.y + inner.h <= outer.y + outer.h + slack;
}

// Light text pixels right of the widget, in its rows, up to the next widget
// beside it or else `right` (short of the column's scroll indicator): text
// drawn past the widget's width.
int lightPastRightEdge(const testsupport::Screenshot& s, const std::vector<DumpRow>& rows, const DumpRow& w,
                       int right)
{
    const float end = w.x + w.w;
    // Only widgets that share rows with this one and start at or after its right edge pull the
    // limit in, so their own text is not counted. The widget itself starts before its edge and
    // drops out. A neighbour standing directly at the edge leaves no columns to scan, and the
    // result is 0.
    for (const DumpRow& o : rows)
        if (o.visible && o.w > 0.f && o.x >= end && o.y < w.y + w.h && w.y < o.y + o.h)
            right = std::min(right, static_cast<int>(o.x));
    int light = 0;
    // The dump measures y upwards from the window's bottom, the picture downwards from its top. In
    // a picture 700 high, a widget at y 600 with height 20 covers picture rows 80 to 99.
    const int top = s.height() - static_cast<int>(w.y + w.h);
    // The column scrolls, so a widget may lie partly or wholly outside the picture. The rows are
    // clamped to it, and a widget wholly outside counts no pixels.
    for (int y = std::max(0, top); y < std::min(s.height(), top + static_cast<int>(w.h)); ++y)
        for (int x = static_cast<int>(end) + 1; x < right; ++x) light += s.brightness(x, y) > 450;
    return light;
}

bool overlap(const DumpRow& a, const DumpRow& b)
{
    // The comparisons are strict, so rectangles that merely touch do not overlap: a column from 0
    // to 440 and a view starting at 440 pass.
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

class PanelFamiliesAtWindowSizes : public moxtest::ExperimentsProgramTest {
protected:
    fs::path shot(const std::string& view, const WindowSize& s) const
    {
        // Used both when the script is written and when the result is checked, so the two agree on
        // the path, such as model_800x600.png.
        return dir_ / (view + "_" + std::to_string(s.w) + "x" + std::to_string(s.h) + ".png");
    }
    fs::path layout(const std::string& view, const WindowSize& s) const
    {
        return dir_ / (view + "_" + std::to_string(s.w) + "x" + std::to_string(s.h) + ".txt");
    }

    // Opens the project at each size, shows each view in turn and checks it.
    void showAll(const fs::path& project, const std::vector<FamilyView>& views)
    {
        for (const WindowSize& size : kSizes) {
            SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
            // Must come before the run, as the program takes its window size from the saved place
            // when it starts.
            rememberWindowSize(size.w, size.h);
            std::string script = "@idle\n";
            // The screenshot and the dump are taken back to back in the same state, because check
            // looks up pixels of the one by the widget rectangles of the other.
            for (const FamilyView& v : views)
                script += v.show + "@idle\n@frames 3\n@screenshot " + shot(v.name, size).string() + "\n@dump " +
                          layout(v.name, size).string() + "\n" + v.close;
            const testsupport::Result r = run(script + "@quit\n", {"-f=" + project.string()});
            // A failed run leaves this method, so the larger sizes are not tried. A fatal failure
            // inside check only ends that view, and the others are still checked.
            ASSERT_EQ(r.status, 0) << r.err;
            // The missing first letter lets the search match both "Assert" and "assert", so a
            // reported assertion fails the test even when the exit status is 0.
            EXPECT_EQ(r.err.find("ssert"), std::string::npos) << r.err;
            for (const FamilyView& v : views) check(v, size);
        }
    }

    void check(const FamilyView& v, const WindowSize& size)
    {
        SCOPED_TRACE(v.name);
        const testsupport::Screenshot picture(shot(v.name, size));
        ASSERT_TRUE(picture.ok());
        // The size must match exactly, since the pixel rows and columns scanned below are computed
        // from the dump's coordinates.
        ASSERT_EQ(picture.width(), size.w);
        ASSERT_EQ(picture.height(), size.h);
        // The layout is read twice: as a list, for walking subtrees and neighbours, and by name,
        // for single lookups.
        const std::vector<DumpRow> rows = moxtest::readDumpRows(layout(v.name, size));
        const moxtest::Dump byName = moxtest::readDump(layout(v.name, size));
        const DumpRow& column = byName.at("moxZUIScrollable");
        const DumpRow& view = byName.at("pluginPanel");
        // The quick-edit interface hides the column's content and gives the view the window.
        if (moxtest::visible(byName, "moxZUI")) EXPECT_FALSE(overlap(column, view));
        // The column's controls keep within its width (its height scrolls).
        for (const DumpRow& w : moxtest::dumpSubtree(rows, "moxZUI")) {
            if (!w.visible || w.w <= 0.f) continue;
            EXPECT_TRUE(w.x >= column.x - 0.5f && w.x + w.w <= column.x + column.w + 0.5f)
                << w.name << " " << w.cls << " x " << w.x << " w " << w.w;
        }
        for (const std::string& name : v.texts) {
            // A hidden text would have no light pixels beside it and pass without being tested, so
            // visibility is required first.
            ASSERT_TRUE(moxtest::visible(byName, name)) << name;
            EXPECT_EQ(lightPastRightEdge(picture, rows, byName.at(name), static_cast<int>(column.x + column.w) - 6), 0)
                << name << " runs past its width: " << byName.at(name).text;
        }
        if (v.dialog.empty()) return;
        ASSERT_TRUE(moxtest::visible(byName, v.dialog));
        const DumpRow& box = byName.at(v.dialog);
        // A stand-alone row for the whole window, so that the dialog can go through the same test
        // as its controls. The initialisers are positional and must follow the order of DumpRow's
        // fields; the last four are x, y, width and height.
        const DumpRow window{"", true, "", "", 0, false, false, 0.f, 0.f, float(size.w), float(size.h)};
        EXPECT_TRUE(inside(box, window)) << "the dialog at " << box.x << "," << box.y << " " << box.w << "x"
                                         << box.h;
        for (const DumpRow& w : moxtest::dumpSubtree(rows, v.dialog)) {
            if (!w.visible || w.w <= 0.f || w.h <= 0.f) continue;
            EXPECT_TRUE(inside(w, box)) << w.name << " " << w.cls << " at " << w.x << "," << w.y << " " << w.w << "x"
                                        << w.h;
        }
    }
};

TEST_F(PanelFamiliesAtWindowSizes, AFittedProjectWithItsVaridome)
{
    const fs::path project = dir_ / "two_masters_vd.mec";
    fs::create_directories(dir_);
    // The program opens a copy in the test's own folder, which leaves the shared test data alone.
    // The folder has to exist first, since copy_file does not create it.
    fs::copy_file(fs::path(PELLAN_TEST_DATA) / "autotest" / "two_masters_vd.mec", project);
    const std::string varidome = "type=Mox_viewVaridome display=1\n@idle\n";
    const std::string varidomeOff = "type=Mox_viewVaridome display=0\n@idle\n";
    // The order matters: "varidome" switches the display on and leaves it on, "varidome_3d" only
    // changes its mode, and "varidome_ranges" switches it off before opening its dialog.
    showAll(project,
            {
                section("project", "toggleProjectEditor"),
                section("model", "toggleModelEditor"),
                dialog("reaction_editor", "type=Mox_EditReaction\n@idle\n", "editReactionDlg"),
                section("experiments", "toggleExperimentEditor"),
                section("repository", "toggleDataRepository"),
                section("fit", "toggleDataFitEditor", "", {"g_fitResultTitle"}),
                section("varidome", "toggleVaridomeEditor",
                        varidome + "type=Mox_varidomeViewMode cmd=DisplayLayout mode=0\n@idle\n"),
                section("varidome_3d", "toggleVaridomeEditor",
                        "type=Mox_varidomeViewMode cmd=DisplayLayout mode=2\n@idle\n"),
                {"varidome_ranges", varidomeOff + sectionOnly("") + "type=Mox_varidomeSetParamBounds\n@idle\n",
                 "moxVaridomeRangesDialog", "type=ZUIHide toZUI=moxVaridomeRangesDialog\n@idle\n"},
                dialog("simulation_export", "type=Mox_ExportSimulation\n@idle\n", "exportDialog"),
                dialog("free_energy", "type=Mox_freeEnergy initLigands=1\n@idle\n", "moxFreeEnergyDialog"),
                dialog("cycles", "type=Mox_EditCycles\n@idle\n", "cyclesDlg"),
                dialog("batch_edit", "type=Mox_batchEditRateConstants\n@idle\n", "batchEditDialog"),
                {"tutorial", sectionOnly("") + "type=ZUIShow toZUI=moxTutorial\n@idle\n", "moxTutorial",
                 "type=ZUIHide toZUI=moxTutorial\n@idle\n"},
            });
}

// A concentration series in the repository, fitted with two exponentials,
// beside an experiment with a concentration series of its own.
TEST_F(PanelFamiliesAtWindowSizes, AConcentrationSeriesWithItsAnalyticFit)
{
    const fs::path project = save("series.mec", {1.0}, [](moxtest::Document& d) {
        kinetics::TraceCollectionInfo c;
        c.name = "two phases";
        for (const double conc : {1.0, 2.0, 4.0, 8.0, 16.0}) {
            kinetics::Trace t(1, 200);
            for (int i = 0; i < 200; ++i) {
                const double s = 6.0 * i / 199.0;
                // A fast phase whose amplitude and rate both grow with concentration, plus a slow
                // one of fixed amplitude 0.3 and rate 1, over an offset of 0.05. At concentration
                // 4 the fast phase has amplitude 0.9 and rate 18, and the signal levels off near
                // 1.25.
                t.addColumn(s, {0.05 + (0.5 + 0.1 * conc) * (1 - std::exp(-(10.0 + 2.0 * conc) * s)) +
                                0.3 * (1 - std::exp(-s))});
            }
            t.properties().stringProperties["name"] = "c" + std::to_string(static_cast<int>(conc));
            t.properties().doubleProperties["concentration"] = conc;
            // The trace is moved into the repository here, so its name and concentration must be
            // set before. The collection keeps only the returned id.
            c.traceIds.push_back(d.repository.add(std::move(t)));
        }
        c.intMetadata["concSeries"] = 1;
        d.repository.addCollection(std::move(c));
    });
    const fs::path data = dir_ / "trace.txt";
    testsupport::writeFile(data, "time\tB\n0\t0\n0.5\t0.4\n1\t0.6\n2\t0.8\n");
    // Time-resolved spectra: a band at 500 nm that decays, 20 times by 30 wavelengths.
    std::string spectraText = "time/w";
    for (int k = 0; k < 30; ++k) spectraText += "\t" + std::to_string(420 + 5 * k);
    for (int j = 0; j < 20; ++j) {
        spectraText += "\n" + std::to_string(0.1 * j);
        // The peak is where 5k is 80, at k = 16, which is 420 + 80 = 500 nm. Each time step
        // multiplies the band by exp(-0.2), leaving about 2% of it in the last of the 20 rows.
        for (int k = 0; k < 30; ++k)
            spectraText += "\t" + std::to_string(std::exp(-j * 0.2 - std::pow((5.0 * k - 80.0) / 30.0, 2)));
    }
    const fs::path spectra = dir_ / "spectra.txt";
    testsupport::writeFile(spectra, spectraText + "\n");
    std::string twoExponentials = "type=Mox_ShowRawDataFitting set=1\n@idle\n";
    // Sets all 17 choices explicitly, 3 to on and the rest to off, so no other one stays selected
    // when the fit is updated and performed.
    for (int code = 1; code <= 17; ++code)
        twoExponentials += "type=ZUISet key=selected val=" + std::string(code == 3 ? "1" : "0") + " toZUI=rd_ft" +
                           std::to_string(code) + "\n";
    twoExponentials += "type=Mox_UpdateAnalyticFit repo=1\n@idle\ntype=Mox_PerformAnalyticFit repo=1\n@idle\n";
    // "repository_fit_results" relies on the fit performed by the view before it and only brings
    // its panel into view. In the import views the @answer line naming the file comes before the
    // message that starts the import.
    showAll(project,
            {
                section("experiments_series", "toggleExperimentEditor",
                        "type=Mox_InitialConcSeriesEdit exp=0 which=0 seriesCount=3 isEquilibrium=0 val0=1 val1=2 "
                        "val2=4\n@idle\n"),
                section("repository_analytic_fit", "toggleDataRepository", twoExponentials),
                section("repository_fit_results", "toggleDataRepository",
                        "type=Mox_ZuiControlPanelTop zui=rd_fitResultPanel\n@idle\n", {"rd_fitResultTitle"}),
                section("observable_analytic_fit", "toggleDataFitEditor",
                        "type=ZUISet key=whichObservable val=0 toZUI=observableOptionsPanel\n"
                        "type=ZUIShow toZUI=observableOptionsPanel\n@idle\n"),
                {"amplitude_vs_concentration", sectionOnly("") + "type=Mox_AmpVsConcDialog repo=1\n@idle\n",
                 "ampmoxPlotDialog", "type=ZUIHide toZUI=ampmoxPlotDialog\n@idle\n"},
                {"rate_vs_concentration", sectionOnly("") + "type=Mox_RateVsConcDialog repo=1\n@idle\n",
                 "moxPlotDialog", "type=ZUIHide toZUI=moxPlotDialog\n@idle\n"},
                {"data_import", sectionOnly("") + "@answer " + data.string() +
                                    "\ntype=Mox_BeginImportData2 importDataType=0\n@idle\n",
                 "importMapperDlg2", "type=Mox_CancelImportData2\n@idle\n"},
                // Spectra are imported without the column dialog, as read from the box of their axes.
                section("repository_spectra", "toggleDataRepository",
                        "@answer " + spectra.string() +
                            "\ntype=Mox_BeginImportData2 importDataType=1\n@idle\n@key enter\n@idle\n"
                            "type=Mox_PlotsLayout\n@idle\n",
                        {"repoShowData2d", "repoShowSpectra3d", "repoShowSpectraSVD"}),
                dialog("data_export",
                       "type=Mox_ExportDialog dlgName=exportData2Dialog expType=exportData2 "
                       "exportHandler=Mox_ExportDataWithFilename dlgTitle='Export 2D Data' "
                       "pathKey=Mox_outputDataPath fileSuf=-data\n@idle\n",
                       "exportData2Dialog"),
                dialog("colour_picker", "type=zuiPredefinedDialogOpen dialogName=moxColorPicker\n@idle\n",
                       "moxColorPicker"),
                {"minimal_ui", sectionOnly("") + "type=Mox_ToggleUI minimal=1\n@idle\n", "moxMinimalUI",
                 "type=Mox_ToggleUI minimal=0\n@idle\n"},
            });
}

}  // namespace
