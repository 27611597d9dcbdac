// The reaction-network view through the program, on a five-species mechanism
// with one loop (A, B, C) and a ligand step (C + L = D): the linear layout
// reaches the view while it is hidden, showing it puts "Mox_ModelViewFS" on
// screen, and each layout message followed by a save stores its positions by
// index (and, after "Mox_ModelSavePos", by name) and resets the pan; a
// mechanism edit leaves the species it keeps where they were placed.
// Skipped without a display.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"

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

}  // namespace
