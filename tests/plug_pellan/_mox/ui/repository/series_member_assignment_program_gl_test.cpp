// A concentration series keeps its members and their data through assignments and retyped
// series values: a single trace dropped on a member goes to that member, retyping keeps the
// data of the members that remain, a collection that shrinks the series keeps the remaining
// members' data on the other observables and their values, a collection that grows it adds
// members without data on the other observables, and a box names the members whose data went
// with them. Rows are dropped with the messages a mouse drag queues; the saved project is read back.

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

using moxtest::DumpRow;
using moxtest::ImportProgramTest;

// The series edit the L cell sends for the given values.
std::string retype(int reagent, const std::vector<double>& values)
{
    std::string line = fmt::format("type=Mox_InitialConcSeriesEdit exp=0 which={} seriesCount={}", reagent,
                                   values.size());
    for (std::size_t i = 0; i < values.size(); ++i) line += fmt::format(" val{}={}", i, values[i]);
    return line + "\n@idle\n";
}

// The row at `i`'s parent in a dump in tree order; rows.size() for a top row.
std::size_t parentRow(const std::vector<DumpRow>& rows, std::size_t i)
{
    for (std::size_t j = i; j-- > 0;)
        if (rows[j].depth < rows[i].depth) return j;
    return rows.size();
}

struct DragEnds {
    std::string row;         // the data list row that is dragged
    std::string observable;  // the observable row it is dropped on
};

// The widgets a drag of the collection named `collection` onto observable `observable` of
// experiment `experiment`'s panel starts and ends on (a series shows its master's panel, for
// every member); empty names when the dump shows none.
DragEnds dragEnds(const std::vector<DumpRow>& rows, const std::string& collection, int experiment, int observable)
{
    DragEnds ends;
    const std::string editor = fmt::format("Mox_ExperimentObservablesEdit{}{}", experiment, observable);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].name == editor && rows[i].visible && ends.observable.empty()) {
            const std::size_t p = parentRow(rows, i);
            if (p < rows.size()) ends.observable = rows[p].name;
        }
        if (rows[i].cls != "ZUIText" || rows[i].text != collection || !rows[i].visible || !ends.row.empty()) continue;
        // A row's texts sit in "subpanel<item>", inside the content panel that is dragged.
        for (std::size_t p = parentRow(rows, i); p < rows.size(); p = parentRow(rows, p)) {
            const std::string& name = rows[p].name;
            if (name.rfind("subpanel", 0) != 0 || name.rfind("subpanel2_", 0) == 0) continue;
            const std::size_t content = parentRow(rows, p);
            if (content < rows.size()) ends.row = rows[content].name;
            break;
        }
    }
    return ends;
}

// What the toolkit queues when the mouse drags the row onto the observable and lets go. The
// drop handler reads the row from the live widget, so its entry text is not repeated here.
std::string dragLines(const DragEnds& ends)
{
    return "type=Mox_RepoDataDragInitHandler fromZUI=" + ends.row + "\n@idle\n" +
           "type=Mox_RepoDataDragAcceptHandler zuiAccept=" + ends.observable +
           " dragAcceptObjectType=repoData fromZUI=" + ends.row + "\n" +
           "type=Mox_RepoDataDragEndHandler cancel=0 fromZUI=" + ends.row + "\n@idle\n";
}

class SeriesDropTest : public ImportProgramTest {
protected:
    // Runs `before` on the project, then drags the collection onto the observable row of
    // experiment `experiment`'s panel (the drop goes to the selected experiment), then `after`;
    // the saved document, copied to `savedAs` when given. The widgets' names are those of a
    // first run that stops before the drag.
    moxtest::Document drop(const fs::path& project, const std::string& before, const std::string& collection,
                           int experiment, int observable, const std::string& after = "",
                           const fs::path& savedAs = {})
    {
        moxtest::Dump dump;
        runDumpAndSave(project, before, dump);
        const DragEnds ends = dragEnds(moxtest::readDumpRows(dumpFile()), collection, experiment, observable);
        EXPECT_FALSE(ends.row.empty()) << collection;
        EXPECT_FALSE(ends.observable.empty()) << experiment << " " << observable;
        // Each drop reads only its own run's boxes.
        fs::remove(stateFolder() / "trace.log");
        moxtest::Document saved = runDumpAndSave(project, before + dragLines(ends) + after, dump);
        if (!savedAs.empty()) fs::copy_file(dir_ / "saved.mec", savedAs, fs::copy_options::overwrite_existing);
        return saved;
    }
};

// The trace of each member's observable, master first; -1 where none.
std::vector<int> memberTraces(const kinetics::System& m, int observable)
{
    std::vector<int> out;
    for (int member : kinetics::getSeriesExperimentIndices(m, 0, false)) {
        const auto& refs = m.experiments[static_cast<std::size_t>(member)].mixsteps.at(0).dataRefs;
        out.push_back(static_cast<int>(refs.size()) > observable ? refs[static_cast<std::size_t>(observable)].traceId
                                                                 : -1);
    }
    return out;
}

// The series reagent's concentration in each member's first step, master first.
std::vector<double> memberValues(const kinetics::System& m, int reagent)
{
    std::vector<double> out;
    for (int member : kinetics::getSeriesExperimentIndices(m, 0, false)) {
        const kinetics::ParameterInfo* c = mox::getInitialCondition(m, member, 0, reagent);
        out.push_back(c ? c->value : -1.0);
    }
    return out;
}

TEST_F(SeriesDropTest, SeriesMembersKeepTheirDataThroughDropsAndRetypedSeries)
{
    int reagent = -1;
    const fs::path project = save("series.mec", {1.0}, [&](moxtest::Document& document) {
        kinetics::System& m = document.model;
        m = kinetics::simtest::makeModel("L = B", {{1.0}}, {"B", "L"});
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
    const fs::path three = dir_ / "three.txt";
    testsupport::writeFile(three, "time\tG\tH\tI\n0\t1\t2\t3\n1\t2\t3\t4\n");
    moxtest::Dump dump;
    const fs::path imported = dir_ / "imported.mec";
    runDumpAndSave(project,
                   importLines(five, 0) + importLines(one, 0) + importLines(three, 0) + "type=Mox_Save filespec='" +
                       imported.string() + "'\n@idle\n",
                   dump);
    const auto traces = moxtest::linesStartingWith(dataListing(imported), "trace ");
    ASSERT_EQ(traces.size(), 9u) << dataListing(imported);
    std::vector<int> t;
    for (const std::string& line : traces) t.push_back(moxtest::idOf(line));
    const int single = t[5];

    // The five traces on the first observable, then on both.
    const fs::path onFirst = dir_ / "first.mec";
    const fs::path onBoth = dir_ / "both.mec";
    ASSERT_EQ(memberTraces(drop(imported, "", "five", 0, 0, "", onFirst).model, 0),
              (std::vector<int>{t[0], t[1], t[2], t[3], t[4]}));
    ASSERT_EQ(memberTraces(drop(onFirst, "", "five", 0, 1, "", onBoth).model, 1),
              (std::vector<int>{t[0], t[1], t[2], t[3], t[4]}));
    // The single trace on the master's second observable only, and a series of three with
    // data on both.
    const fs::path masterOnly = dir_ / "master_only.mec";
    ASSERT_EQ(memberTraces(drop(onFirst, "", "one", 0, 1, "", masterOnly).model, 1),
              (std::vector<int>{single, -1, -1, -1, -1}));
    const fs::path threeOnBoth = dir_ / "three_both.mec";
    drop(onBoth, "", "three", 0, 0, "", threeOnBoth);

    const std::string unassignedBox = "MessageBox title='Data Unassigned' text='The series now has 3 experiments.  "
                                      "The data assigned to the experiments that were removed (Experiment 1d, "
                                      "Experiment 1e) is no longer assigned";
    const std::string selectThird = "type=Mox_ExperimentSelect expNum=2\n@idle\n";
    struct Case {
        const char* name;
        fs::path project;
        std::string before;
        const char* collection;  // dropped on the first observable; none when null
        int experiment;
        std::string after;
        std::vector<int> first;   // per member, master first; -1 none
        std::vector<int> second;  // empty: not checked
        std::vector<double> values;  // the members' L; empty: not checked
        bool box;
    };
    const std::vector<Case> cases = {
        {"single trace dropped on a member", onFirst, selectThird, "one", 0, "",
         {t[0], t[1], single, t[3], t[4]}, {}, {2, 4, 8, 16, 32}, false},
        {"same series retyped", onFirst, "", nullptr, 0, retype(reagent, {2, 4, 8, 16, 32}),
         {t[0], t[1], t[2], t[3], t[4]}, {}, {}, false},
        {"series shortened", onFirst, "", nullptr, 0, retype(reagent, {2, 4, 8}), {t[0], t[1], t[2]}, {}, {},
         true},
        {"series shortened and lengthened again", onBoth, "", nullptr, 0,
         retype(reagent, {2, 4, 8}) + retype(reagent, {2, 4, 8, 16, 32}), {t[0], t[1], t[2], -1, -1},
         {t[0], t[1], t[2], -1, -1}, {2, 4, 8, 16, 32}, true},
        // The observable dropped on takes the new traces: its old ones are replaced, not lost.
        // The members that remain keep their typed values.
        {"three traces on a series with data on that observable only", onFirst, "", "three", 0, "",
         {t[6], t[7], t[8]}, {-1, -1, -1}, {2, 4, 8}, false},
        {"three traces on a series with data on another observable", onBoth, "", "three", 0, "",
         {t[6], t[7], t[8]}, {t[0], t[1], t[2]}, {2, 4, 8}, true},
        {"three traces on a series whose master alone has data on another observable", masterOnly, "", "three", 0,
         "", {t[6], t[7], t[8]}, {single, -1, -1}, {2, 4, 8}, false},
        // Added members are copies of the master but hold no data it held.
        {"five traces on a series of three with data on another observable", threeOnBoth, "", "five", 0, "",
         {t[0], t[1], t[2], t[3], t[4]}, {t[0], t[1], t[2], -1, -1}, {2, 4, 8, 2, 2}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(stateFolder() / "trace.log");
        const moxtest::Document saved = c.collection ? drop(c.project, c.before, c.collection, c.experiment, 0, c.after)
                                                     : runDumpAndSave(c.project, c.before + c.after, dump);
        const kinetics::System& m = saved.model;
        EXPECT_EQ(memberTraces(m, 0), c.first);
        if (!c.second.empty()) EXPECT_EQ(memberTraces(m, 1), c.second);
        if (!c.values.empty()) EXPECT_EQ(memberValues(m, reagent), c.values);
        const std::string log = trace();
        EXPECT_EQ(log.find(unassignedBox) != std::string::npos, c.box) << log;
        EXPECT_EQ(log.find("title='Data Assignment Error'"), std::string::npos) << log;
    }
}

}  // namespace
