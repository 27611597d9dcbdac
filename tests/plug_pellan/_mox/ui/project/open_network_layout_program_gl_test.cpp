// The network's node places across an open, through the program, with the
// network view hidden: a file refused by the open chooser leaves the open
// project's arrangement as the user left it, and a project that stores no
// places gets its default ones as it opens, so a save right after stores them.
// The saved projects are read back. Skipped without a display.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>

#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"

namespace {

namespace fs = std::filesystem;
using Places = std::map<std::string, kinetics::StatePosition>;

class OpenNetworkLayoutProgram : public moxtest::ExperimentsProgramTest {
protected:
    // A = B, B = C observing C, with these places (and a pan, when there are any) stored and
    // the network view off.
    fs::path network(const std::string& name, const Places& places)
    {
        return save(name, {1.0}, [&](moxtest::Document& d) {
            d.model = kinetics::simtest::makeModel("A = B\nB = C", {{1.0}}, {"C"});
            d.model.repository = &d.repository;
            kinetics::simtest::setInitial(d.model, 0, 0, {{"A", 1.0}});
            d.model.metadata.visualizeModel = false;
            for (const auto& [key, p] : places) d.model.metadata.statePositions[key] = p;
            if (!places.empty()) {
                d.model.metadata.stateTransX = 12.0;
                d.model.metadata.stateTransY = -7.0;
            }
        });
    }

    // Runs the lines on the opened project and saves; the places the saved file holds.
    Places placesAfter(const fs::path& project, const std::string& lines, moxtest::Document* saved = nullptr)
    {
        const fs::path path = dir_ / "saved.mec";
        const testsupport::Result r = run("@idle\n" + lines + "type=Mox_Save filespec='" + path.string() +
                                              "'\n@idle\n@quit\n",
                                          {"-f=" + project.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        auto read = mox::readProject(path.string());
        EXPECT_TRUE(read.document.has_value());
        if (!read.document) return {};
        const auto& positions = read.document->model.metadata.statePositions;
        const Places places(positions.begin(), positions.end());
        if (saved) *saved = std::move(*read.document);
        return places;
    }
};

TEST_F(OpenNetworkLayoutProgram, ARefusedOpenKeepsTheUsersArrangement)
{
    // Nothing a layout would make: a bent row, moved off the centre.
    const Places arranged = {{"0", {-4.25, 1.5}}, {"1", {0.5, -2.0}}, {"2", {6.0, 3.75}}};
    const fs::path project = network("arranged.mec", arranged);
    const fs::path corrupt = dir_ / "corrupt.mec";
    testsupport::writeFile(corrupt, "not a project at all\n");

    moxtest::Document saved;
    const Places kept =
        placesAfter(project, "@answer " + corrupt.string() + "\n@answer OK\ntype=Mox_Open\n@idle\n@frames 3\n", &saved);

    EXPECT_NE(trace().find("MessageBox title='File Error'"), std::string::npos);
    for (const auto& [key, p] : arranged) {
        SCOPED_TRACE(key);
        const auto it = kept.find(key);
        ASSERT_NE(it, kept.end());
        EXPECT_EQ(it->second.x, p.x);
        EXPECT_EQ(it->second.y, p.y);
    }
    EXPECT_EQ(saved.model.metadata.stateTransX.value_or(NAN), 12.0);
    EXPECT_EQ(saved.model.metadata.stateTransY.value_or(NAN), -7.0);
}

TEST_F(OpenNetworkLayoutProgram, AProjectWithoutPlacesStoresItsDefaultLayoutWhenSavedRightAfterOpening)
{
    const Places stored = placesAfter(network("bare.mec", {}), "");

    // B takes part in both steps, so the three species go round a circle of radius 3, the
    // first straight above the centre, the others clockwise.
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const auto it = stored.find(std::to_string(k));
        ASSERT_NE(it, stored.end());
        const double a = 1.57 - k * 6.28 / 3;
        EXPECT_NEAR(it->second.x, 3.0 * std::cos(a), 1e-5);
        EXPECT_NEAR(it->second.y, 3.0 * std::sin(a), 1e-5);
    }
}

}  // namespace
