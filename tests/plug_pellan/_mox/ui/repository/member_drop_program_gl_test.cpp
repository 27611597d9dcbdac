// One file for each member of a series, by mouse: the row of a file of one column, dragged
// by a hand (xdotool on an X server of the test's own) onto a member's entry in the plot
// legend, goes to that member, and the line under the observables names the member by its
// value; a file of a column per member dropped on an entry still fills them all, and a file
// dropped on the observable's row goes to the series' first member and says where the others
// take theirs. A temperature series and a concentration series of four; the saved project is
// read back and the trace log holds each note. Skipped without a display, Xvfb or xdotool.

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"
#include "kinetics/model/series.h"
#include "plug_pellan/_mox/model/experiment_edit.h"
#include "plug_pellan/_mox/ui/support/real_input.h"
#include "plug_pellan/_mox/ui/support/series_projects.h"

namespace {

namespace fs = std::filesystem;

using moxtest::Document;
using moxtest::DumpRow;
using moxtest::Hand;

constexpr const char* kDropNoteLine = "Mox_ExperimentDropNote0";
constexpr const char* kOneOfFour = "; one file with a column per member assigns all 4";
constexpr const char* kFirstOfFour =
    "; a file dropped on a member's entry under the plot goes to that member, one with a column per member to all 4";

// A = B with rates that depend on temperature, observing B; experiment 0 a series at 288 ... 318 K.
void temperatureSeriesOfFour(Document& d)
{
    constexpr int kTemperatureDependence = 1, kTemperatureSeries = 2;
    d.model = kinetics::simtest::makeModel("A = B", {{3.0}}, {"B"}, kTemperatureDependence);
    d.model.repository = &d.repository;
    d.model.metadata.referenceTemperature = 298.0;
    mox::createSeries(d.model, 0, 4, 0, 0, kTemperatureSeries);
    const double kelvin[] = {288, 298, 308, 318};
    for (int e = 0; e < 4; ++e) {
        kinetics::simtest::setEnvironment(d.model, e, 0, kinetics::ParameterKind::Temperature, kelvin[e]);
        kinetics::simtest::setInitial(d.model, e, 0, {{"A", 1.0}});
    }
}

void concentrationSeriesOfFour(Document& d) { moxtest::makeConcentrationSeries(d, {1, 2, 4, 8}); }

// The traces of the collection imported from the file of that stem, in its order.
std::vector<int> importedTraces(const Document& d, const std::string& stem)
{
    const kinetics::TraceCollectionInfo* c = moxtest::importedCollection(d, stem);
    return c ? c->traceIds : std::vector<int>{};
}

// The text of the named widget in a dump ("<missing>" when it has none).
std::string dumpedText(const std::vector<DumpRow>& rows, const std::string& name)
{
    for (const DumpRow& row : rows)
        if (row.name == name) return row.text;
    return "<missing " + name + ">";
}

// The panel of observable 0's row, which takes drops for the series.
std::string seriesObservableRow(const std::vector<DumpRow>& rows)
{
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].name != "Mox_ExperimentObservablesEdit00") continue;
        for (std::size_t j = i; j-- > 0;)
            if (rows[j].depth < rows[i].depth) return rows[j].name;
    }
    return "";
}

class MemberDropByMouse : public moxtest::RealInputProgramTest {
protected:
    // A file of one time column and a column per name, imported as one entry of the repository.
    std::string importFile(const std::string& stem, const std::vector<std::string>& columns)
    {
        std::string text = "time";
        for (const std::string& c : columns) text += "\t" + c;
        for (int t = 0; t < 3; ++t) {
            text += "\n" + std::to_string(t);
            for (std::size_t k = 0; k < columns.size(); ++k) text += "\t" + std::to_string(t + k + 1);
        }
        const fs::path file = dir_ / (stem + ".txt");
        testsupport::writeFile(file, text + "\n");
        return "@answer " + file.string() +
               "\ntype=Mox_BeginImportData2 importDataType=0\n@idle\ntype=Mox_FinishImportData2\n@idle\n";
    }
};

TEST_F(MemberDropByMouse, EachFileDroppedOnAMembersLegendEntryGoesToThatMember)
{
    struct Drop {
        std::string file;    // the stem of the file whose row is dragged
        int member;          // the legend entry it is dropped on (from 0); -1: the observable's row
        std::string note;    // the line under the observables after the drop
    };
    struct Case {
        const char* name;
        std::function<void(Document&)> make;
        std::vector<Drop> drops;
        std::vector<std::string> traces;  // the file each member reads at the end, master first
    };
    const std::string uM = " \xB5M";
    const std::vector<Case> cases = {
        {"temperature series of four",
         temperatureSeriesOfFour,
         {{"f3", 2, std::string("f3 to member 3 of 4, T = 308 K") + kOneOfFour},
          {"f1", 0, std::string("f1 to member 1 of 4, T = 288 K") + kFirstOfFour},
          {"f4", 3, std::string("f4 to member 4 of 4, T = 318 K") + kOneOfFour},
          {"f2", 1, std::string("f2 to member 2 of 4, T = 298 K") + kOneOfFour},
          {"f5", 1, std::string("f5 to member 2 of 4, T = 298 K, in place of f2") + kOneOfFour}},
         {"f1", "f5", "f3", "f4"}},
        {"concentration series of four",
         concentrationSeriesOfFour,
         {{"f2", 1, "f2 to member 2 of 4, L = 2" + uM + kOneOfFour},
          {"f4", 3, "f4 to member 4 of 4, L = 8" + uM + kOneOfFour},
          {"f3", 2, "f3 to member 3 of 4, L = 4" + uM + kOneOfFour},
          {"f1", 0, "f1 to member 1 of 4, L = 1" + uM + kFirstOfFour},
          // The series itself: its first member, as before.
          {"f5", -1, "f5 to member 1 of 4, L = 1" + uM + ", in place of f1" + kFirstOfFour}},
         {"f5", "f2", "f3", "f4"}},
        // A file of a column per member is the series' own, wherever it is dropped.
        {"a file of four columns on the third member's entry",
         temperatureSeriesOfFour,
         {{"four", 2, "4 traces to the 4 members, T = 288 ... 318 K"}},
         {"four#0", "four#1", "four#2", "four#3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(stateFolder() / "trace.log");
        std::string before;
        for (int k = 1; k <= 5; ++k) before += importFile("f" + std::to_string(k), {"S"});
        before += importFile("four", {"A", "B", "C", "D"});
        before += "type=ZUISet key=selected val=1 toZUI=toggleDataRepository\n"
                  "type=ZUISet key=selected val=1 toZUI=toggleExperimentEditor\n@idle\n";
        std::vector<std::function<void(const Hand&)>> hands;
        for (const Drop& d : c.drops) {
            hands.push_back([d](const Hand& hand) {
                const std::string target =
                    d.member < 0 ? seriesObservableRow(hand.rows()) : "Mox_ObsSSE00" + std::to_string(d.member);
                ASSERT_NE(hand.widget(target), nullptr) << target;
                hand.drag(hand.firstShown("ZUIText", d.file), target);
            });
        }
        const fs::path saved = dir_ / "saved.mec";
        fs::remove(saved);
        const fs::path project = save("series.mec", {3.0}, c.make);
        const auto dumps = runHands({"-f=" + project.string()},
                                    "@idle\ntype=ZUIShow toZUI=moxExperimentSection\n@idle\n" + before, hands, {},
                                    "type=Mox_Save filespec='" + saved.string() + "'\n@idle\n");
        ASSERT_EQ(dumps.size(), c.drops.size() + 1);
        const std::string log = trace();
        for (std::size_t i = 0; i < c.drops.size(); ++i) {
            SCOPED_TRACE(c.drops[i].file);
            EXPECT_EQ(dumpedText(dumps[i + 1], kDropNoteLine), c.drops[i].note);
            EXPECT_NE(log.find("Mox_AssignData: " + c.drops[i].note + "\n"), std::string::npos) << log;
        }
        const auto read = mox::readProject(saved.string());
        ASSERT_TRUE(read.document.has_value());
        std::vector<int> expected;
        for (const std::string& name : c.traces) {
            const std::size_t hash = name.find('#');
            const std::vector<int> ids = importedTraces(*read.document, name.substr(0, hash));
            const std::size_t k = hash == std::string::npos ? 0 : std::stoul(name.substr(hash + 1));
            expected.push_back(k < ids.size() ? ids[k] : -2);
        }
        EXPECT_EQ(moxtest::seriesMemberTraces(read.document->model), expected);
        EXPECT_EQ(log.find("title='Data Assignment Error'"), std::string::npos) << log;
    }
}

}  // namespace
