// Data assigned to an experiment takes effect however its project came to be: started new
// with its mechanism typed in and an experiment added, saved and opened again, cleared with
// Clear Model and typed anew, or given a second new experiment. Through the program: a time
// course of 121 points is imported by the test script and assigned to the observable, the
// experiment's plot counts the points at once, "Fit This Experiment" fits them, and the saved
// project, read back with `pellan-project`, holds the data reference and the fit. Skipped
// without a display.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "plug_pellan/_mox/ui/support/import_program.h"

namespace {

namespace fs = std::filesystem;

using moxtest::ImportProgramTest;
using moxtest::linesStartingWith;

// E + S = ES, ES = E + P as one chain: a script line holds no line break.
constexpr const char* kMechanism = "E + S = ES = E + P";
// k+1, k-1, k+2, k-2 in the rate table's order, and the start: E = 0.1, S = 1.
constexpr double kRates[4] = {5.0, 1.0, 2.0, 0.5};
constexpr double kEnzyme = 0.1;
constexpr double kSubstrate = 1.0;

// S(t) at 0, 0.1, ..., 12 s, integrated here by classic Runge-Kutta with a step of 1e-4 s.
std::vector<double> substrateCourse()
{
    using State = std::array<double, 4>;  // E, S, ES, P
    auto rates = [](const State& c) {
        const double bind = kRates[0] * c[0] * c[1] - kRates[1] * c[2];
        const double release = kRates[2] * c[2] - kRates[3] * c[0] * c[3];
        return State{release - bind, -bind, bind - release, release};
    };
    auto step = [](const State& c, const State& d, double h) {
        State out;
        for (std::size_t i = 0; i < 4; ++i) out[i] = c[i] + h * d[i];
        return out;
    };
    State c{kEnzyme, kSubstrate, 0.0, 0.0};
    constexpr double h = 1e-4;
    std::vector<double> course{c[1]};
    for (int point = 1; point <= 120; ++point) {
        for (int i = 0; i < 1000; ++i) {
            const State k1 = rates(c);
            const State k2 = rates(step(c, k1, h / 2));
            const State k3 = rates(step(c, k2, h / 2));
            const State k4 = rates(step(c, k3, h));
            for (std::size_t j = 0; j < 4; ++j) c[j] += h / 6 * (k1[j] + 2 * k2[j] + 2 * k3[j] + k4[j]);
        }
        course.push_back(c[1]);
    }
    return course;
}

// A new experiment, selected, with a mixing step of 12 s that starts from the enzyme and
// substrate and observes S, as the experiments panel's widgets set it up.
std::string experimentAdded(int experiment)
{
    return fmt::format("type=Mox_NewExperiment\n@idle\ntype=Mox_NewMixingStep\n@idle\n"
                       "type=ZUIVar_EditCallback toZUI=Mox_MixstepDuration{0}0 text=12\n@idle\n"
                       "type=Mox_ObservableExpressionChanged which=0 text='S'\n@idle\n"
                       "type=Mox_InitialConcEdit ex={0} ic=0 ms=0 val={1} fitUI=1\n"
                       "type=Mox_InitialConcEdit ex={0} ic=1 ms=0 val={2} fitUI=1\n@idle\n",
                       experiment, kEnzyme, kSubstrate);
}

// The reaction editor is open: the mechanism typed and accepted, the rate constants typed
// into the rate table, then an experiment added.
std::string typedMechanism()
{
    std::string lines = fmt::format("type=ZUISet key=text val='{0}' toZUI=reactionText\n"
                                    "type=Mox_ReactionsChanged text='{0}'\n@idle\ntype=Mox_ReactionsUpdate\n@idle\n",
                                    kMechanism);
    for (int r = 0; r < 4; ++r)
        lines += fmt::format("type=ZUIVar_EditCallback toZUI=ReactionRate{}-0 text={}\n@idle\n", r, kRates[r]);
    return lines + experimentAdded(0);
}

struct Origin {
    const char* name;
    // What the script does before the data is imported, given a scratch folder.
    std::string (*lines)(const fs::path&);
    int experiment;
};

std::string startedNew(const fs::path&) { return "type=Mox_NewProject\n@idle\n" + typedMechanism(); }

std::string savedAndOpened(const fs::path& folder)
{
    const std::string file = (folder / "first.mec").string();
    return startedNew(folder) + "type=Mox_Save filespec='" + file + "'\n@idle\ntype=Mox_Open filespec='" + file +
           "'\n@idle\n";
}

std::string openedThenCleared(const fs::path& folder)
{
    return savedAndOpened(folder) + "@answer OK\ntype=Mox_ClearModel\n@idle\ntype=Mox_EditReaction\n@idle\n" +
           typedMechanism();
}

std::string withAnotherExperiment(const fs::path& folder)
{
    return startedNew(folder) + experimentAdded(1);
}

TEST_F(ImportProgramTest, AssignedDataIsFittedWhereverTheProjectCameFrom)
{
    std::string table = "time\tS\n";
    const std::vector<double> course = substrateCourse();
    for (std::size_t i = 0; i < course.size(); ++i) table += fmt::format("{:g}\t{:.10g}\n", 0.1 * i, course[i]);
    const fs::path data = dir_ / "course.txt";
    testsupport::writeFile(data, table);

    const std::vector<Origin> origins = {{"new", startedNew, 0},
                                         {"opened", savedAndOpened, 0},
                                         {"cleared", openedThenCleared, 0},
                                         {"new experiment", withAnotherExperiment, 1}};
    for (const Origin& origin : origins) {
        SCOPED_TRACE(origin.name);
        const fs::path saved = dir_ / "saved.mec";
        const fs::path assigned = dir_ / "assigned.txt";
        fs::remove(saved);
        // Each row starts as a first run: no project to reopen, no earlier log.
        fs::remove_all(configFolder());
        fs::remove(stateFolder() / "trace.log");
        const std::string script =
            "@idle\n" + origin.lines(dir_) + importLines(data, 0) +
            fmt::format("type=Mox_AssignData assignSelected=1 experimentIndex={} observableIndex=0\n@idle\n@dump {}\n"
                        "type=Mox_PerformModelFit domain=1\n@idle\ntype=Mox_Save filespec='{}'\n@idle\n@quit\n",
                        origin.experiment, assigned.string(), saved.string());
        const testsupport::Result r = run(script);
        EXPECT_EQ(r.status, 0) << r.err;

        // The plot counts the assigned points at once, and the fit finds them.
        const moxtest::Dump dump = moxtest::readDump(assigned);
        const std::string counts = moxtest::text(dump, fmt::format("Mox_ExperimentPlotSSE{}", origin.experiment));
        EXPECT_NE(counts.find("data=121"), std::string::npos) << counts;
        EXPECT_EQ(trace().find("title='Nothing to Fit'"), std::string::npos);

        const std::string listing = dataListing(saved);
        const auto traces = linesStartingWith(listing, "trace ");
        ASSERT_EQ(traces.size(), 1u) << listing;
        EXPECT_NE(traces[0].find(" points 121 "), std::string::npos) << traces[0];
        const std::string id = traces[0].substr(6, traces[0].find(' ', 6) - 6);
        const auto refs = linesStartingWith(listing, fmt::format("ref {} ", origin.experiment));
        EXPECT_FALSE(refs.empty()) << listing;
        if (!refs.empty()) EXPECT_EQ(refs[0].substr(refs[0].rfind(' ') + 1), id) << refs[0];

        // The data are the mechanism's own curve at the typed constants: the fit stays at them.
        const std::string info = projectTool("info", saved);
        const std::size_t chi2 = info.find("last fit: chi2 ");
        EXPECT_NE(chi2, std::string::npos) << info;
        if (chi2 != std::string::npos) EXPECT_LT(std::atof(info.c_str() + chi2 + 15), 1e-12) << info;
    }
}

}  // namespace
