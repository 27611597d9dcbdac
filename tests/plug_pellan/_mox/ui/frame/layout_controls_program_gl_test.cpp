// The layout's controls pressed through the program as a user would (a click
// on the named widget, a value typed into an editor): each reaches its
// handler, seen in the saved project, the options file, the trace log or the
// widget dump. Skipped without a display.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "kinetics/model/metadata.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Document;
using moxtest::press;

constexpr double kTol = 1e-5;

class LayoutControlsProgram : public moxtest::ExperimentsProgramTest {
protected:
    static Document read(const fs::path& path)
    {
        auto r = mox::readProject(path.string());
        EXPECT_TRUE(r.document.has_value()) << path;
        return r.document ? std::move(*r.document) : Document{};
    }

    std::string saveAs(const std::string& name) const
    {
        return "type=Mox_Save filespec='" + (dir_ / name).string() + "'\n@idle\n";
    }
};

// The network view's buttons on A = B (nodes A and B; its default layout is
// the linear one): each button's layout or pan in the project saved after it.
TEST_F(LayoutControlsProgram, NetworkLayoutButtonsLayTheViewOut)
{
    const fs::path project = save("network.mec", {1.0});
    moxtest::Dump dump;
    runDumpAndSave(project,
                   "type=ZUIModelView_NudgeOnscreen\n@idle\n" + saveAs("nudged.mec") + press("networkLayoutRecenter") + saveAs("recentred.mec") +
                       press("networkLayoutCircular") + saveAs("circular.mec") + press("networkLayoutLinear") +
                       saveAs("linear.mec") + press("networkLayoutCircular") + press("resetLayout") +
                       saveAs("reset.mec") + press("networkSavePositions") + saveAs("named.mec"),
                   dump);

    ASSERT_TRUE(moxtest::has(dump, "resetLayout"));
    EXPECT_FALSE(dump.at("resetLayout").disabled) << "a valid model enables the reset";

    // Nudging the view on screen writes the pan; recentring resets it.
    EXPECT_TRUE(read(dir_ / "nudged.mec").model.metadata.stateTransX.has_value());
    EXPECT_FALSE(read(dir_ / "recentred.mec").model.metadata.stateTransX.has_value());

    struct Case {
        const char* file;
        double x0, y0, x1, y1;  // nodes A and B
    };
    // Circular: radius 3, the first node straight above the centre, angles in
    // the layout's own 1.57 and 6.28; linear: spaced by 3 around x = 0.
    const double a1 = 1.57 - 6.28 / 2;
    for (const Case& c : {Case{"circular.mec", 3 * std::cos(1.57), 3 * std::sin(1.57), 3 * std::cos(a1),
                               3 * std::sin(a1)},
                          Case{"linear.mec", -1.5, 0, 1.5, 0}, Case{"reset.mec", -1.5, 0, 1.5, 0}}) {
        SCOPED_TRACE(c.file);
        const auto& positions = read(dir_ / c.file).model.metadata.statePositions;
        ASSERT_TRUE(positions.count("0") && positions.count("1"));
        EXPECT_NEAR(positions.at("0").x, c.x0, kTol);
        EXPECT_NEAR(positions.at("0").y, c.y0, kTol);
        EXPECT_NEAR(positions.at("1").x, c.x1, kTol);
        EXPECT_NEAR(positions.at("1").y, c.y1, kTol);
    }

    // Remembered by species name as well.
    EXPECT_EQ(read(dir_ / "reset.mec").model.metadata.statePositions.count("A"), 0u);
    const auto& named = read(dir_ / "named.mec").model.metadata.statePositions;
    ASSERT_TRUE(named.count("A") && named.count("B"));
    EXPECT_NEAR(named.at("A").x, -1.5, kTol);
    EXPECT_NEAR(named.at("B").x, 1.5, kTol);
}

// The fit section's batch button asks for the first trial file; the
// polynomial degree editors of both analytic panels set the degree the next
// polynomial fit takes, and a new degree refits a chosen polynomial; the
// observable panel names its observable and keeps its start values out of the
// way until asked for.
TEST_F(LayoutControlsProgram, FitControlsReachTheirHandlers)
{
    const fs::path project = save("fit.mec", {1.0});
    const fs::path badTrial = dir_ / "trial one.txt";
    testsupport::writeFile(badTrial, "0\t0\n");
    const fs::path opened = dir_ / "opened.txt";
    moxtest::Dump dump;
    Document saved = runDumpAndSave(
        project,
        "type=ZUIShow toZUI=moxFitSection\n@idle\n@answer " + badTrial.string() + "\n" + press("batchFit") +
            "type=Mox_ShowObservableOptions which=0\n@idle\n@dump " + opened.string() +
            "\n"
            "type=ZUIShow toZUI=rawDataFittingPanel\n@idle\n"
            "type=ZUIVar_EditCallback text=7 toZUI=rd_polynomialDegree\n@idle\n"
            "type=ZUIHide toZUI=rawDataFittingPanel\n"
            "type=ZUISet key=selected val=0 toZUI=ft1\ntype=ZUISet key=selected val=1 toZUI=ft9\n"
            "type=Mox_UpdateAnalyticFit repo=0\n@idle\n" +
            press("performAnalyticFit") + saveAs("seven.mec") +
            "type=ZUIVar_EditCallback text=5 toZUI=polynomialDegree\n@idle\n" + press("showAnalyticFitStatus"),
        dump);

    EXPECT_NE(trace().find("MessageBox title='Batch Error' text='The filename '" + badTrial.string() +
                           "' does not conform to the batch data naming convention."),
              std::string::npos)
        << trace();

    // A polynomial of degree d has the coefficients a0 to ad.
    const Document seven = read(dir_ / "seven.mec");
    ASSERT_TRUE(seven.results.hasLastFit);
    EXPECT_EQ(seven.fitSetup.config.function, 9);
    EXPECT_EQ(seven.results.lastFit.parameters.size(), 8u);
    ASSERT_TRUE(saved.results.hasLastFit);
    EXPECT_EQ(saved.results.lastFit.parameters.size(), 6u);

    const moxtest::Dump atOpen = moxtest::readDump(opened);
    EXPECT_EQ(moxtest::text(atOpen, "plotOptionsObsName"), "S1");
    EXPECT_TRUE(moxtest::visible(atOpen, "observableOptionsPanel"));
    ASSERT_TRUE(moxtest::has(atOpen, "showAnalyticFitStatus"));
    EXPECT_FALSE(atOpen.at("showAnalyticFitStatus").selected);
    EXPECT_FALSE(moxtest::visible(atOpen, "analyticFitParamsPanel"));
    EXPECT_TRUE(dump.at("showAnalyticFitStatus").selected);
    EXPECT_TRUE(moxtest::visible(dump, "analyticFitParamsPanel"));
}

// The experiment's weighting-profile switch and a coefficient editor, and the
// Varidome display checks: the project and the options file keep what they set.
TEST_F(LayoutControlsProgram, WeightingProfileAndVaridomeChecksKeepTheirSetting)
{
    const fs::path project = save("profile.mec", {2.0});
    moxtest::Dump dump;
    Document saved = runDumpAndSave(
        project,
        press("fitWeightProfile0") + "type=ZUIVar_EditCallback text=0.25 toZUI=fitWeightProfile_b0\n@idle\n"
        "type=ZUIShow toZUI=moxVaridomeSection\n@idle\n" + press("varidomeBoundaryFeatures"),
        dump);

    const kinetics::Experiment& e = saved.model.experiments.at(0);
    EXPECT_EQ(e.metadata.customWeightingProfile.value_or(0), 1);
    EXPECT_EQ(kinetics::getD(e.metadata, "customWeightingProfile_b", -1.0), 0.25);
    ASSERT_TRUE(e.fitWeightingTrace.has_value());
    EXPECT_GT(e.fitWeightingTrace->columnCount(), 0);
    EXPECT_TRUE(moxtest::visible(dump, "fitWeightProfilePanel0"));

    const nlohmann::json options = nlohmann::json::parse(testsupport::readFile(configFolder() / "moxrecent.json"));
    EXPECT_TRUE(options.at("mox").value("insertBoundaryFeatures", false)) << options;
}

// The nonlinear chi2 colour map is a setting of the session the project file
// does not keep: switching it changes the session but leaves nothing to save,
// so New asks nothing (the project is saved first, as in a person's session).
TEST_F(LayoutControlsProgram, TheNonlinearMapCheckChangesTheSession)
{
    const fs::path project = save("map.mec", {1.0});
    for (const bool pressed : {false, true}) {
        SCOPED_TRACE(pressed ? "pressed" : "untouched");
        fs::remove(stateFolder() / "trace.log");
        const testsupport::Result r =
            run("@idle\ntype=ZUIShow toZUI=moxVaridomeSection\n@idle\n"
                // Kept hidden by the experiments panel; shown here to be pressed.
                "type=ZUISet key=hidden val=0 toZUI=nlchi2\n@idle\n" + saveAs("clean.mec") +
                    (pressed ? press("nlchi2") : std::string()) + "@dump " + dumpFile().string() +
                    "\n@answer Cancel\ntype=Mox_NewProject\n@idle\n@quit\n",
                {"-f=" + project.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        const moxtest::Dump dump = moxtest::readDump(dumpFile());
        ASSERT_TRUE(moxtest::has(dump, "nlchi2"));
        // The map starts on.
        EXPECT_EQ(dump.at("nlchi2").selected, !pressed);
        EXPECT_EQ(trace().find("MessageBox title='Save Changes?'"), std::string::npos) << trace();
    }
}

// Drawn as built, the switch of an experiment without a profile sends nothing:
// its "off" would build a profile the user never asked for.
TEST_F(LayoutControlsProgram, AnUntouchedWeightingSwitchBuildsNoProfile)
{
    const fs::path project = save("untouched.mec", {2.0});
    moxtest::Dump dump;
    const Document saved = runDumpAndSave(project, "@frames 5\n", dump);
    ASSERT_TRUE(moxtest::visible(dump, "fitWeightProfile0"));
    EXPECT_FALSE(moxtest::visible(dump, "fitWeightProfilePanel0"));
    const kinetics::Experiment& e = saved.model.experiments.at(0);
    EXPECT_FALSE(e.fitWeightingTrace.has_value() && e.fitWeightingTrace->columnCount() > 0);
}

}  // namespace
