// A voltage model's Varidome through the program: A = B over a voltage
// series with its two charges z+1 and z-1 fitted to negative values, and a
// finished 2D Varidome of the two. The search settings say what each
// threshold measures and what it multiplies, as typed into their cells; the
// charge pair's map, which the export draws, is drawn in the window at a small
// and a large window. Skipped without a display.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"
#include "oxulib/messages/zmsg.h"
#include "plug_pellan/_mox/io/support/fake_python.h"
#include "plug_pellan/_mox/model/experiment_edit.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"
#include "support/screenshot_image.h"

namespace {

namespace fs = std::filesystem;
using kinetics::ParameterKind;
using moxtest::DumpRow;

const std::vector<double> kChargeSeriesMillivolts = {-120.0, -100.0, -80.0};
constexpr double kBestZForward = -0.25;
constexpr double kBestZReverse = -0.13;
constexpr double kChargeBestChi2 = 0.5;

double chargeBowlChi2(double zf, double zr)
{
    const double u = (zf - kBestZForward) / 0.01;
    const double w = (zr - kBestZReverse) / 0.01;
    return kChargeBestChi2 * (1.0 + u * u + w * w);
}

fitting::TrialFitResult chargeTrial(double zf, double zr)
{
    fitting::TrialFitResult t;
    t.chi2 = chargeBowlChi2(zf, zr);
    t.params = {{"z+1", zf}, {"z-1", zr}};
    t.valid = true;
    return t;
}

// The two charges' boundaries along each axis and their grid of 5 x 5 cells,
// all of negative values.
fitting::VaridomeResults chargeResults()
{
    fitting::VaridomeResults r;
    r.paramNames = {"z+1", "z-1"};
    r.fittedParamNames = r.paramNames;
    r.minChi2 = kChargeBestChi2;
    r.chi2Threshold = kChargeBestChi2 / static_cast<double>(0.67f);
    for (const char* name : {"z+1", "z-1"}) {
        fitting::BoundaryResults b;
        b.name = name;
        const bool forward = name[1] == '+';
        b.bestFitValue = forward ? kBestZForward : kBestZReverse;
        for (int i = -4; i <= 4; ++i) {
            const double d = 0.004 * i;
            b.trials.push_back(forward ? chargeTrial(kBestZForward + d, kBestZReverse)
                                       : chargeTrial(kBestZForward, kBestZReverse + d));
        }
        b.lowerBound = b.bestFitValue - 0.016;
        b.upperBound = b.bestFitValue + 0.016;
        r.boundaries[name] = b;
    }
    fitting::GridResults g;
    g.param1 = "z+1";
    g.param2 = "z-1";
    g.gridSteps = 5;
    g.param1Min = kBestZForward - 0.016;
    g.param1Max = kBestZForward + 0.016;
    g.param2Min = kBestZReverse - 0.016;
    g.param2Max = kBestZReverse + 0.016;
    g.minChi2 = 1e300;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            const fitting::TrialFitResult t =
                chargeTrial(g.param1Min + 0.008 * i, g.param2Min + 0.008 * j);
            g.minChi2 = std::min(g.minChi2, t.chi2);
            g.maxChi2 = std::max(g.maxChi2, t.chi2);
            g.cells.push_back(t);
        }
    r.trialChi2Min = kChargeBestChi2;
    r.trialChi2Max = g.maxChi2;
    r.grids.push_back(std::move(g));
    r.gridsComplete = true;
    r.status = 4;
    return r;
}

// The box of the pixels of a saturated colour inside the widget: the points
// the plot drew (its grid and frame are grey); empty when there are none.
struct DrawnBox {
    int count = 0;
    int x0 = 1 << 30, x1 = -1, y0 = 1 << 30, y1 = -1;
};

DrawnBox colouredPixelsIn(const testsupport::Screenshot& s, const DumpRow& w)
{
    DrawnBox box;
    const int top = s.height() - static_cast<int>(w.y + w.h);
    for (int y = std::max(0, top); y < std::min(s.height(), top + static_cast<int>(w.h)); ++y)
        for (int x = std::max(0, static_cast<int>(w.x)); x < std::min(s.width(), static_cast<int>(w.x + w.w)); ++x) {
            const unsigned char* p = s.at(x, y);
            if (std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) <= 120) continue;
            ++box.count;
            box.x0 = std::min(box.x0, x);
            box.x1 = std::max(box.x1, x);
            box.y0 = std::min(box.y0, y);
            box.y1 = std::max(box.y1, y);
        }
    return box;
}

class VaridomeChargeMaps : public moxtest::ExperimentsProgramTest {
protected:
    fakepython::ScopedEnv pythonSearch_{"PELLAN_DISABLE_PYTHON_SEARCH", "1"};
    fakepython::ScopedEnv pythonHome_{"PELLAN_PYTHON_HOME", std::nullopt};

    fs::path project()
    {
        const fs::path path = dir_ / "charges.mec";
        moxtest::Document d;
        d.model = kinetics::simtest::makeModel("A = B", {{3.0}}, {"B"}, 0);
        d.model.repository = &d.repository;
        mox::createSeries(d.model, 0, static_cast<int>(kChargeSeriesMillivolts.size()), 0, 0, 1);
        kinetics::simtest::setRate(d.model, 0, 2.0);
        kinetics::simtest::setRate(d.model, 1, 1.0);
        for (kinetics::ParameterInfo& p : d.model.parameters)
            if (p.kind == ParameterKind::VoltageCoefficient) {
                p.fit = true;
                p.value = p.name.find('+') != std::string::npos ? kBestZForward : kBestZReverse;
            }
        for (std::size_t e = 0; e < d.model.experiments.size(); ++e) {
            const int index = static_cast<int>(e);
            kinetics::simtest::setInitial(d.model, index, 0, {{"A", 1.0}});
            kinetics::simtest::setEnvironment(d.model, index, 0, ParameterKind::Voltage, kChargeSeriesMillivolts[e]);
        }
        d.results.hasLastFit = true;
        d.results.lastFit.chi2 = kChargeBestChi2;
        for (const auto& [name, value] : {std::pair{"z+1", kBestZForward}, {"z-1", kBestZReverse}}) {
            fitting::FitResults::ParameterResult p;
            p.name = name;
            p.value = p.initialValue = value;
            p.wasFit = true;
            p.kind = ParameterKind::VoltageCoefficient;
            d.results.lastFit.parameters.push_back(p);
        }
        d.varidomeResults = chargeResults();
        d.model.metadata.stringValues["filename"] = path.string();
        EXPECT_TRUE(mox::saveProjectDocumentWithPackedVars(path.string(), d, xcore::ViewOptions{}, xcore::Settings{}));
        return path;
    }
};

std::string typedInto(const std::vector<DumpRow>& rows, const std::string& cell, const std::string& text)
{
    // The cell's text editor, as the dump lists it right below the cell.
    for (std::size_t i = 0; i + 1 < rows.size(); ++i)
        if (rows[i].name == cell && rows[i + 1].depth > rows[i].depth)
            return "type=ZUIVar_EditCallback text=" + zMsgQuoteValue(text) + " fromZUI=" + rows[i + 1].name +
                   " toZUI=" + cell + "\n@idle\n";
    ADD_FAILURE() << "no editor in " << cell;
    return {};
}

// Under the search settings one line per threshold names what it measures
// and the multiple of minChi2 it stands for, as the project opens and as
// each cell is typed into.
TEST_F(VaridomeChargeMaps, EachThresholdSaysWhatItMeasuresAndWhatItMultiplies)
{
    const fs::path file = project();
    const std::string show = "type=ZUISet key=selected val=1 toZUI=toggleVaridomeEditor\n@idle\n";
    moxtest::Dump opened;
    runDumpAndSave(file, show, opened);
    const std::vector<DumpRow> rows = moxtest::readDumpRows(dumpFile());
    ASSERT_TRUE(moxtest::visible(opened, "varidomeThresholdNote"));
    EXPECT_EQ(opened.at("varidomeThresholdNote").text,
              "SSE threshold 0.67 (minChi2/Chi2): a run keeps the fits up to Chi2 = minChi2 / 0.67 = 1.493 x "
              "minChi2.\nColour boundary 0.8333 (minChi2/Chi2): the table's bounds and the colour band at Chi2 = "
              "minChi2 / 0.8333 = 1.2 x minChi2.");

    struct Case {
        const char* cell;
        const char* typed;
        const char* line;
    };
    const Case cases[] = {
        {"varidomeSSEThreshold", "0.5",
         "SSE threshold 0.5 (minChi2/Chi2): a run keeps the fits up to Chi2 = minChi2 / 0.5 = 2 x minChi2."},
        {"paramBoundsThreshold", "0.75",
         "Colour boundary 0.75 (minChi2/Chi2): the table's bounds and the colour band at Chi2 = minChi2 / 0.75 = "
         "1.333 x minChi2."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell);
        moxtest::Dump typed;
        runDumpAndSave(file, show + typedInto(rows, c.cell, c.typed), typed);
        EXPECT_NE(typed.at("varidomeThresholdNote").text.find(c.line), std::string::npos)
            << typed.at("varidomeThresholdNote").text;
    }
}

// The export draws a map of each grid the data file lists ("z-1 vs z+1"); the
// window draws the same pair's trials and cells, inside the ranges of their
// negative charges, at both window sizes.
TEST_F(VaridomeChargeMaps, TheChargePairsMapIsDrawnInTheWindowAsInTheExport)
{
    const fs::path file = project();
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1024, 700}, {1600, 1000}}) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        SCOPED_TRACE(size);
        rememberWindowSize(w, h);
        const fs::path shot = dir_ / ("maps_" + size + ".png");
        const fs::path layout = dir_ / ("maps_" + size + ".txt");
        const fs::path data = dir_ / ("charges_" + size + ".txt");
        const testsupport::Result r =
            run("@idle\ntype=WindowPos_Load\n@frames 3\n@idle\n"
                "type=ZUISet key=selected val=1 toZUI=toggleVaridomeEditor\n@idle\n"
                "type=Mox_viewVaridome display=1\n@idle\n"
                "type=Mox_varidomeViewMode cmd=DisplayLayout mode=1\n@idle\n@frames 3\n@screenshot " +
                    shot.string() + "\n@dump " + layout.string() + "\ntype=Mox_exportVaridome filespec='" +
                    data.string() + "'\n@idle\n@quit\n",
                {"-f=" + file.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(testsupport::readFile(data).find("z-1 vs z+1"), std::string::npos);

        const testsupport::Screenshot picture(shot);
        ASSERT_TRUE(picture.ok());
        const std::vector<DumpRow> rows = moxtest::readDumpRows(layout);
        std::vector<DumpRow> plots;
        for (const DumpRow& row : moxtest::dumpSubtree(rows, "Mox_ZUIVaridome2D"))
            if (row.visible && row.cls == "ZUIPlot") plots.push_back(row);
        ASSERT_EQ(plots.size(), 2u) << "the trials and the cells of the pair";
        // The points spread over near half the plot or more: its ranges hold them all,
        // not a corner of them.
        for (const DumpRow& plot : plots) {
            const DrawnBox drawn = colouredPixelsIn(picture, plot);
            ASSERT_GT(drawn.count, 50);
            EXPECT_GT(drawn.x1 - drawn.x0, 0.45f * plot.w);
            EXPECT_GT(drawn.y1 - drawn.y0, 0.45f * plot.h);
        }
    }
}

}  // namespace
