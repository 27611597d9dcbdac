// Assigning imported data through the program: a file of three traces imported by the test
// script and saved, then assigned by repository id to a lone experiment (one trace; the three
// refused with their box), to the master of a three-member series and to a five-member series
// that shrinks to three; copying series values from traces without values is refused. The
// saved project is read back and listed by `pellan-project data`.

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


TEST_F(ImportProgramTest, ImportedDataIsAssignedByIdToALoneExperimentAndAcrossSeries)
{
    // 0 alone, 1 a series of 3 (members at 3 and 4), 2 a series of 5 (members at 5 to 8); member
    // k of each series starts with A = k + 1.
    int seriesIds[2] = {-1, -1};
    const fs::path project = save("series.mec", {1.0}, [&](moxtest::Document& document) {
        kinetics::System& m = document.model;
        m = kinetics::simtest::makeModel("A = B", {{1.0}, {1.0}, {1.0}}, {"B"});
        m.repository = &document.repository;
        const int a = kinetics::simtest::speciesIndex(m, "A");
        mox::createSeries(m, 1, 3, a, 0, 0);
        mox::createSeries(m, 2, 5, a, 0, 0);
        for (int master : {0, 1, 2}) {
            const std::vector<int> members = kinetics::getSeriesExperimentIndices(m, master, false);
            for (std::size_t k = 0; k < members.size(); ++k)
                mox::setInitialCondition(m, members[k], 0, a, static_cast<double>(k + 1));
        }
        seriesIds[0] = m.experiments[1].id;
        seriesIds[1] = m.experiments[2].id;
    });
    const fs::path file = dir_ / "three.txt";
    testsupport::writeFile(file, "time\tA\tB\tC\n0\t1\t2\t3\n0.5\t1.5\t2.5\t3.5\n1\t2\t3\t4\n");
    moxtest::Dump dump;
    const fs::path imported = dir_ / "imported.mec";
    runDumpAndSave(project, importLines(file, 0) + "type=Mox_Save filespec='" + imported.string() + "'\n@idle\n",
                   dump);
    const std::string before = dataListing(imported);
    const auto collections = linesStartingWith(before, "collection ");
    const auto traces = linesStartingWith(before, "trace ");
    ASSERT_EQ(collections.size(), 1u) << before;
    ASSERT_EQ(traces.size(), 3u) << before;
    const int collection = idOf(collections[0]);
    const int a = idOf(traces[0]);

    const std::string assign = "type=Mox_AssignData observableIndex=0 experimentIndex=";
    const moxtest::Document saved = runDumpAndSave(
        imported,
        fmt::format("{0}0 dataId={1}\n{0}0 dataId={2}\n@idle\n{0}1 dataId={2}\n@idle\n{0}2 dataId={2}\n@idle\n"
                    "type=Mox_AssignConcFromData expId={3} dataId={2}\n@idle\n",
                    assign, a, collection, seriesIds[0]),
        dump);
    const std::string listing = savedListing();

    // The lone experiment keeps the one trace; the collection was refused with its box.
    EXPECT_NE(listing.find(fmt::format("ref 0 0 0 {}\n", a)), std::string::npos) << listing;
    const std::string log = trace();
    expectInOrder(log, {"MessageBox title='Data Assignment Error' text='You are assigning multiple data traces, but "
                        "this experiment is not a series experiment.",
                        "MessageBox title='Operation Failed' text='The attempt to assign series concentrations from "
                        "the data to the experiment failed.'"});
    EXPECT_EQ(log.find("title='Assign "), std::string::npos);

    // Series member i holds trace i; the five-member series is down to three.
    const kinetics::System& m = saved.model;
    EXPECT_EQ(m.experiments.size(), 7u);
    const int species = kinetics::simtest::speciesIndex(m, "A");
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        const int master = kinetics::findExperimentIndex(m, seriesIds[s]).value_or(-1);
        ASSERT_GE(master, 0);
        const std::vector<int> members = kinetics::getSeriesExperimentIndices(m, master, false);
        ASSERT_EQ(members.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            const auto& refs = m.experiments[static_cast<std::size_t>(members[i])].mixsteps.at(0).dataRefs;
            ASSERT_FALSE(refs.empty()) << i;
            EXPECT_EQ(refs[0].traceId, idOf(traces[i])) << i;
        }
        // The refused copy left the series values as they were.
        if (s == 0) {
            for (std::size_t i = 0; i < 3; ++i)
                EXPECT_EQ(mox::getInitialCondition(m, members[i], 0, species)->value, static_cast<double>(i + 1));
        }
    }
}

}  // namespace
