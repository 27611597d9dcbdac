// A concentration series keeps its members and their data through assignments and retyped
// series values: a single trace dropped on a member goes to that member, retyping keeps the
// data of the members that remain, and a box names the members whose data went with them.
// The saved project is read back.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kinetics/fixtures/simulator_fixture.h"
#include "kinetics/model/series.h"
#include "plug_pellan/_mox/model/experiment_edit.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/ui/support/import_program.h"

namespace {

namespace fs = std::filesystem;

using moxtest::idOf;
using moxtest::ImportProgramTest;
using moxtest::linesStartingWith;


// The series edit the L cell sends for the given values.
std::string retype(int reagent, const std::vector<double>& values)
{
    std::string line = fmt::format("type=Mox_InitialConcSeriesEdit exp=0 which={} seriesCount={}", reagent,
                                   values.size());
    for (std::size_t i = 0; i < values.size(); ++i) line += fmt::format(" val{}={}", i, values[i]);
    return line + "\n@idle\n";
}

TEST_F(ImportProgramTest, SeriesMembersKeepTheirDataThroughDropsAndRetypedSeries)
{
    int reagent = -1;
    const fs::path project = save("series.mec", {1.0}, [&](moxtest::Document& document) {
        kinetics::System& m = document.model;
        m = kinetics::simtest::makeModel("L = B", {{1.0}}, {"B"});
        m.repository = &document.repository;
        reagent = kinetics::simtest::speciesIndex(m, "L");
        mox::createSeries(m, 0, 5, reagent, 0, 0);
        const std::vector<int> members = kinetics::getSeriesExperimentIndices(m, 0, false);
        const double values[] = {2, 4, 8, 16, 32};
        for (std::size_t k = 0; k < members.size(); ++k) mox::setInitialCondition(m, members[k], 0, reagent, values[k]);
    });
    const fs::path five = dir_ / "five.txt";
    testsupport::writeFile(five, "time\tA\tB\tC\tD\tE\n0\t1\t2\t3\t4\t5\n1\t2\t3\t4\t5\t6\n");
    const fs::path one = dir_ / "one.txt";
    testsupport::writeFile(one, "time\tF\n0\t7\n1\t8\n");
    moxtest::Dump dump;
    const fs::path imported = dir_ / "imported.mec";
    runDumpAndSave(project,
                   importLines(five, 0) + importLines(one, 0) + "type=Mox_Save filespec='" + imported.string() +
                       "'\n@idle\n",
                   dump);
    const std::string listing = dataListing(imported);
    const auto collections = linesStartingWith(listing, "collection ");
    const auto traces = linesStartingWith(listing, "trace ");
    ASSERT_EQ(collections.size(), 2u) << listing;
    ASSERT_EQ(traces.size(), 6u) << listing;
    const int collectionOfFive = idOf(collections[0]);
    const int collectionOfOne = idOf(collections[1]);
    std::vector<int> t;
    for (const std::string& line : traces) t.push_back(idOf(line));
    const int single = t[5];

    const std::string assignFive =
        fmt::format("type=Mox_AssignData observableIndex=0 experimentIndex=0 dataId={}\n@idle\n", collectionOfFive);
    const std::string unassignedBox = "MessageBox title='Data Unassigned' text='The series now has 3 experiments.  "
                                      "The data assigned to the experiments that were removed (Experiment 1d, "
                                      "Experiment 1e) is no longer assigned";
    struct Case {
        const char* name;
        std::string script;
        std::vector<int> expected;  // per member, master first; -1 none
        bool box;
    };
    const std::vector<Case> cases = {
        {"single trace dropped on a member",
         assignFive +
             fmt::format("type=Mox_AssignData observableIndex=0 experimentIndex=2 dataId={}\n@idle\n", collectionOfOne),
         {t[0], t[1], single, t[3], t[4]}, false},
        {"same series retyped", assignFive + retype(reagent, {2, 4, 8, 16, 32}), {t[0], t[1], t[2], t[3], t[4]}, false},
        {"series shortened", assignFive + retype(reagent, {2, 4, 8}), {t[0], t[1], t[2]}, true},
        {"series shortened and lengthened again",
         assignFive + retype(reagent, {2, 4, 8}) + retype(reagent, {2, 4, 8, 16, 32}), {t[0], t[1], t[2], -1, -1},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case reads only its own run's boxes.
        fs::remove(stateFolder() / "trace.log");
        const moxtest::Document saved = runDumpAndSave(imported, c.script, dump);
        const kinetics::System& m = saved.model;
        const std::vector<int> members = kinetics::getSeriesExperimentIndices(m, 0, false);
        EXPECT_EQ(members.size(), c.expected.size());
        if (members.size() != c.expected.size()) continue;
        for (std::size_t i = 0; i < members.size(); ++i) {
            const auto& refs = m.experiments[static_cast<std::size_t>(members[i])].mixsteps.at(0).dataRefs;
            EXPECT_EQ(refs.empty() ? -1 : refs[0].traceId, c.expected[i]) << "member " << i;
        }
        const std::string log = trace();
        EXPECT_EQ(log.find(unassignedBox) != std::string::npos, c.box) << log;
        EXPECT_EQ(log.find("title='Data Assignment Error'"), std::string::npos) << log;
    }
}

}  // namespace
