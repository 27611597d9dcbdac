// The reaction-network view through the program, on a five-species mechanism
// with one loop (A, B, C) and a ligand step (C + L = D): the linear layout
// reaches the view while it is hidden, showing it puts "Mox_ModelViewFS" on
// screen, and each layout message followed by a save stores its positions by
// index (and, after "Mox_ModelSavePos", by name) and resets the pan; a
// mechanism edit leaves the species it keeps where they were placed; shown
// with experiment plots, the view has a cell of the plot grid to itself and
// it steps aside while the Varidome views take the area.
// Skipped without a display.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <algorithm>
#include <string>
#include <vector>

#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"
#include "plug_pellan/_mox/ui/support/varidome_fixture.h"
#include "support/screenshot_image.h"

namespace {

namespace fs = std::filesystem;

constexpr double kTol = 1e-5;

// Node order of the graph: A, B, C, L, D and the ligand step's arrow node;
// the species boxes are nodes 0, 1, 2 and 4.
const char* const kSpeciesKeys[] = {"0", "1", "2", "4"};

class ModelViewProgram : public moxtest::ExperimentsProgramTest {
protected:
    static moxtest::Document read(const fs::path& path)
    {
        auto r = mox::readProject(path.string());
        EXPECT_TRUE(r.document.has_value()) << path;
        return r.document ? std::move(*r.document) : moxtest::Document{};
    }

    static kinetics::StatePosition at(const moxtest::Document& d, const std::string& key)
    {
        const auto& positions = d.model.metadata.statePositions;
        const auto it = positions.find(key);
        EXPECT_NE(it, positions.end()) << key;
        return it == positions.end() ? kinetics::StatePosition{NAN, NAN} : it->second;
    }
};

TEST_F(ModelViewProgram, LayoutsStorePositionsAndTheViewShows)
{
    const fs::path project = save("network.mec", {1.0}, [](moxtest::Document& d) {
        d.model = kinetics::simtest::makeModel("A = B\nB = C\nC = A\nC + L = D", {{1.0}}, {"D"});
        d.model.repository = &d.repository;
        kinetics::simtest::setInitial(d.model, 0, 0, {{"A", 1.0}, {"L", 2.0}});
    });
    auto savePath = [&](const char* name) { return dir_ / name; };
    const fs::path shot = dir_ / "network.png";
    const fs::path shownDump = dir_ / "shown.txt";
    const std::string lines = "type=Mox_ModelLayoutLinear\n@idle\ntype=Mox_Save filespec='" +
                              savePath("linear.mec").string() +
                              "'\n@idle\n"
                              "type=Mox_VisualizeModel val=1\n@idle\n@frames 3\n@dump " +
                              shownDump.string() +
                              "\n"
                              "type=Mox_ModelLayoutCircular\n@idle\ntype=Mox_Save filespec='" +
                              savePath("circular.mec").string() +
                              "'\n@idle\n"
                              "type=Mox_ModelLayoutDefault\n@idle\ntype=Mox_ModelSavePos\n@idle\n"
                              "type=ZUIModelView_NudgeOnscreen\n@idle\ntype=Mox_Save filespec='" +
                              savePath("default.mec").string() + "'\n@idle\n@frames 3\n@screenshot " +
                              shot.string() + "\n";
    moxtest::Dump last;
    runDumpAndSave(project, lines, last);

    const moxtest::Dump shown = moxtest::readDump(shownDump);
    ASSERT_TRUE(moxtest::has(shown, "Mox_ModelViewFS"));
    EXPECT_TRUE(moxtest::visible(shown, "Mox_ModelViewFS"));
    const auto [w, h] = testsupport::pngSize(shot);
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);

    // Linear: a row spaced by 3 around x = 0; circular and default (the loop
    // makes the model non-linear): radius 3 from straight above, clockwise.
    const moxtest::Document linear = read(savePath("linear.mec"));
    const moxtest::Document circular = read(savePath("circular.mec"));
    const moxtest::Document byDefault = read(savePath("default.mec"));
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const kinetics::StatePosition row = at(linear, kSpeciesKeys[k]);
        EXPECT_NEAR(row.x, 3.0 * k - 4.5, kTol);
        EXPECT_NEAR(row.y, 0.0, kTol);
        const double a = 1.57 - k * 6.28 / 4;
        for (const moxtest::Document* d : {&circular, &byDefault}) {
            const kinetics::StatePosition p = at(*d, kSpeciesKeys[k]);
            EXPECT_NEAR(p.x, 3.0 * std::cos(a), kTol);
            EXPECT_NEAR(p.y, 3.0 * std::sin(a), kTol);
        }
    }
    EXPECT_FALSE(linear.model.metadata.stateTransX.has_value());
    EXPECT_FALSE(circular.model.metadata.stateTransX.has_value());
    // The circle fits the view: the nudge writes the pan back unchanged.
    EXPECT_EQ(byDefault.model.metadata.stateTransX.value_or(NAN), 0.0);
    EXPECT_EQ(byDefault.model.metadata.stateTransY.value_or(NAN), 0.0);
    // By name as well; the ligand sits beside its step's arrow.
    for (const char* name : {"A", "B", "C", "D"}) {
        SCOPED_TRACE(name);
        const kinetics::StatePosition p = at(byDefault, name);
        EXPECT_GT(std::hypot(p.x, p.y), 2.9);
    }
    const kinetics::StatePosition ligand = at(byDefault, "L");
    const kinetics::StatePosition ligandByIndex = at(byDefault, "3");
    EXPECT_NEAR(ligand.x, ligandByIndex.x, kTol);
    EXPECT_NEAR(ligand.y, ligandByIndex.y, kTol);
}

TEST_F(ModelViewProgram, AMechanismEditKeepsThePlacesOfTheSpeciesItKeeps)
{
    const fs::path project = save("chain.mec", {1.0}, [](moxtest::Document& d) {
        d.model = kinetics::simtest::makeModel("A = B\nB = C", {{1.0}}, {"C"});
        d.model.repository = &d.repository;
        d.model.metadata.reactionText = "A = B\nB = C";
        kinetics::simtest::setInitial(d.model, 0, 0, {{"A", 1.0}});
    });
    // The user's arrangement: a row, where the default for a chain is a circle.
    // The edit puts a new species first, so every kept one changes its number.
    const fs::path placed = dir_ / "placed.mec";
    const std::string text = "D = A = B = C";
    const std::string lines = "type=Mox_VisualizeModel val=1\n@idle\ntype=Mox_ModelLayoutLinear\n@idle\n"
                              "type=Mox_Save filespec='" +
                              placed.string() +
                              "'\n@idle\ntype=Mox_EditReaction\n@idle\n"
                              "type=ZUISet key=text val='" +
                              text + "' toZUI=reactionText\ntype=Mox_ReactionsChanged text='" + text +
                              "'\n@idle\ntype=Mox_ReactionsUpdate\n@idle\n@frames 3\n";
    moxtest::Dump last;
    const moxtest::Document edited = runDumpAndSave(project, lines, last);
    const moxtest::Document before = read(placed);

    const std::vector<std::string>& species = edited.model.species;
    ASSERT_EQ(species, (std::vector<std::string>{"D", "A", "B", "C"}));
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(species[k + 1]);
        const kinetics::StatePosition was = at(before, std::to_string(k));
        const kinetics::StatePosition now = at(edited, std::to_string(k + 1));
        EXPECT_NEAR(now.x, was.x, kTol);
        EXPECT_NEAR(now.y, was.y, kTol);
        // In the row, 3 apart around x = 0.
        EXPECT_NEAR(now.x, 3.0 * k - 3.0, kTol);
        EXPECT_NEAR(now.y, 0.0, kTol);
    }
    // The new species takes its place in the default layout: first on the circle of radius 3, straight above.
    const kinetics::StatePosition added = at(edited, "0");
    EXPECT_NEAR(added.x, 3.0 * std::cos(1.57), kTol);
    EXPECT_NEAR(added.y, 3.0 * std::sin(1.57), kTol);
}

bool overlaps(const moxtest::DumpRow& a, const moxtest::DumpRow& b)
{
    // Half a pixel of slack for cells that meet on a fractional edge.
    constexpr float kSlack = 0.5f;
    return a.x + a.w > b.x + kSlack && b.x + b.w > a.x + kSlack && a.y + a.h > b.y + kSlack &&
           b.y + b.h > a.y + kSlack;
}

TEST_F(ModelViewProgram, TheNetworkHasACellOfItsOwnBesideThePlots)
{
    struct Case {
        int experiments;
        int width;
        int height;
    };
    for (const Case c : {Case{1, 1024, 700}, Case{3, 1024, 700}, Case{1, 1600, 1000}, Case{3, 1600, 1000}}) {
        const std::string name =
            std::to_string(c.experiments) + "_" + std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE(name);
        const fs::path project = save(name + ".mec", {1.0}, [&c](moxtest::Document& d) {
            d.model = kinetics::simtest::makeModel("A = B", std::vector<std::vector<double>>(c.experiments, {1.0}),
                                                   {"B"});
            d.model.repository = &d.repository;
            for (int e = 0; e < c.experiments; ++e) {
                kinetics::simtest::setInitial(d.model, e, 0, {{"A", 1.0}});
                d.model.experiments[static_cast<std::size_t>(e)].metadata.expPlot = true;
            }
        });
        rememberWindowSize(c.width, c.height);
        const fs::path shot = dir_ / (name + ".png");
        const fs::path dumpFile = dir_ / (name + ".txt");
        moxtest::Dump last;
        runDumpAndSave(project,
                       "type=WindowPos_Load\n@frames 3\n"
                       "type=ZUISet key=selected val=1 toZUI=toggleExperimentEditor\n@idle\n"
                       "type=Mox_VisualizeModel val=1\n@idle\n@frames 5\n@screenshot " +
                           shot.string() + "\n@dump " + dumpFile.string() + "\n",
                       last);

        const std::vector<moxtest::DumpRow> rows = moxtest::readDumpRows(dumpFile);
        const moxtest::DumpRow* network = nullptr;
        const moxtest::DumpRow* area = nullptr;
        std::vector<const moxtest::DumpRow*> plots;
        for (const moxtest::DumpRow& row : rows) {
            if (row.name == "Mox_ModelViewFS") network = &row;
            if (row.name == "pluginPanel") area = &row;
            if (row.visible && row.name.rfind("Mox_ExperimentPlotPanel", 0) == 0) plots.push_back(&row);
        }
        ASSERT_NE(network, nullptr);
        ASSERT_NE(area, nullptr);
        ASSERT_TRUE(network->visible);
        ASSERT_EQ(static_cast<int>(plots.size()), c.experiments);
        for (const moxtest::DumpRow* plot : plots)
            EXPECT_FALSE(overlaps(*network, *plot))
                << plot->name << " at " << plot->x << " " << plot->y << " " << plot->w << " x " << plot->h
                << " under the network at " << network->x << " " << network->y << " " << network->w << " x "
                << network->h;
        // A cell as large as a plot's, inside the plot area.
        EXPECT_GE(network->w, plots.front()->w - 1.f);
        EXPECT_GE(network->h, plots.front()->h - 1.f);
        EXPECT_GE(network->x, area->x - 0.5f);
        EXPECT_LE(network->x + network->w, area->x + area->w + 0.5f);
        EXPECT_GE(network->y, area->y - 0.5f);
        EXPECT_LE(network->y + network->h, area->y + area->h + 0.5f);

        // The species' names (dark grey) show in the network's cell.
        const testsupport::Screenshot s(shot);
        ASSERT_TRUE(s.ok());
        ASSERT_EQ(s.width(), c.width);
        ASSERT_EQ(s.height(), c.height);
        const int x0 = static_cast<int>(network->x), x1 = static_cast<int>(network->x + network->w);
        const int top = c.height - static_cast<int>(network->y + network->h);
        const int bottom = c.height - static_cast<int>(network->y);
        int names = 0;
        for (int y = std::max(top, 0); y < std::min(bottom, c.height); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, c.width); ++x) {
                const unsigned char* p = s.at(x, y);
                names += p[0] <= 60 && p[1] <= 60 && p[2] <= 60;
            }
        EXPECT_GT(names, 20) << "no species name drawn in the network's cell";
    }
}

TEST_F(ModelViewProgram, TheVaridomeViewsHideTheNetworkUntilTheyClose)
{
    const fs::path project = save("vd.mec", {2.0}, [](moxtest::Document& d) {
        moxtest::loadThreeRateVaridomeProject(d);
        d.model.metadata.visualizeModel = true;
    });
    const fs::path before = dir_ / "before.txt", during = dir_ / "during.txt", after = dir_ / "after.txt";
    moxtest::Dump last;
    runDumpAndSave(project,
                   "@frames 3\n@dump " + before.string() +
                       "\ntype=Mox_viewVaridome display=1\n@idle\n@frames 3\n@dump " + during.string() +
                       "\ntype=Mox_viewVaridome display=0\n@idle\n@frames 3\n@dump " + after.string() + "\n",
                   last);
    const moxtest::Dump views = moxtest::readDump(during);
    ASSERT_TRUE(moxtest::visible(views, "Mox_ZUIVaridomeNorm"));
    EXPECT_FALSE(moxtest::visible(views, "Mox_ModelViewFS")) << "the network shows through the Varidome views";
    EXPECT_TRUE(moxtest::visible(moxtest::readDump(before), "Mox_ModelViewFS"));
    EXPECT_TRUE(moxtest::visible(moxtest::readDump(after), "Mox_ModelViewFS"));
}

// Project files written before the network switch existed do not hold it: the box is ticked,
// so the network is shown, and one click on the box hides it and stores the switch off.
TEST_F(ModelViewProgram, AProjectWithoutTheSwitchShowsItsNetworkAndTheBoxTurnsItOff)
{
    const fs::path project = save("no_switch.mec", {1.0}, [](moxtest::Document& d) {
        d.model = kinetics::simtest::makeModel("A = B", {{1.0}}, {"B"});
        d.model.repository = &d.repository;
        kinetics::simtest::setInitial(d.model, 0, 0, {{"A", 1.0}});
        d.model.experiments.front().metadata.expPlot = true;
        d.model.metadata.visualizeModel.reset();
    });
    const fs::path opened = dir_ / "opened.txt";
    moxtest::Dump last;
    const moxtest::Document saved =
        runDumpAndSave(project,
                       "type=ZUISet key=selected val=1 toZUI=toggleExperimentEditor\n@idle\n@frames 3\n@dump " +
                           opened.string() + "\ntype=Mox_VisualizeModel val=0\n@idle\n@frames 3\n",
                       last);
    const moxtest::Dump before = moxtest::readDump(opened);
    ASSERT_TRUE(before.count("modelVisual"));
    EXPECT_TRUE(before.at("modelVisual").selected);
    EXPECT_TRUE(moxtest::visible(before, "Mox_ModelViewFS")) << "a ticked box over a hidden network";
    EXPECT_FALSE(moxtest::visible(last, "Mox_ModelViewFS"));
    EXPECT_EQ(saved.model.metadata.visualizeModel, std::optional<bool>(false));
}

}  // namespace
