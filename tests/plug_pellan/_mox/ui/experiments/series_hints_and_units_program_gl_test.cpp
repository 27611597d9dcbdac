// What the window says beside the numbers, through the program: the lines
// under the reagent table and under the step's conditions that say how a
// series and a titration are typed, and the units of the step's
// temperature and of the activation-energy columns. Skipped without a
// display.

#include <gtest/gtest.h>

#include <string>

#include "kinetics/fixtures/simulator_fixture.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"

namespace {

using moxtest::Document;
using moxtest::Dump;
using moxtest::DumpRow;

// The first shown row of the class whose text begins with `start`.
const DumpRow* shownStartingWith(const Dump& dump, const std::string& cls, const std::string& start)
{
    for (const auto& [name, row] : dump)
        if (row.visible && row.cls == cls && row.text.rfind(start, 0) == 0) return &row;
    return nullptr;
}

class SeriesHintsAndUnits : public moxtest::ExperimentsProgramTest {};

TEST_F(SeriesHintsAndUnits, HintsStandUnderTheirTablesAndNumbersNameTheirUnits)
{
    const auto path = save("binding.mec", {1.0}, [](Document& d) {
        d.model = kinetics::simtest::makeModel("P + L = PL", {{1.0}}, {"PL"});
        d.model.repository = &d.repository;
        kinetics::simtest::setInitial(d.model, 0, 0, {{"P", 1.0}, {"L", 5.0}});
    });
    Dump dump;
    // Rates depending on temperature give the step a Temperature row and the
    // model its activation energies.
    runDumpAndSave(path, "type=Mox_RateDepend dtype=1 selected=1\n@idle\ntype=Mox_rateDependencyDisplay val=1\n@idle\n",
                   dump);

    ASSERT_TRUE(dump.count("Mox_ConcentrationsHint00"));
    const DumpRow& hint = dump.at("Mox_ConcentrationsHint00");
    EXPECT_TRUE(hint.visible);
    EXPECT_NE(hint.text.find("1, 2, 4"), std::string::npos) << hint.text;
    EXPECT_NE(hint.text.find("@0-20, 21"), std::string::npos) << hint.text;
    // Under the table: below the last concentration cell (y counts up from the bottom).
    const DumpRow* ligand = nullptr;
    for (const auto& [name, row] : dump)
        if (row.visible && row.cls == "ZUIVarSeries" && row.x < hint.x + hint.w && row.y > hint.y &&
            (!ligand || row.y < ligand->y))
            ligand = &row;
    ASSERT_NE(ligand, nullptr) << "no concentration cell above the hint";
    EXPECT_LE(hint.y + hint.h, ligand->y + 0.5f);

    ASSERT_TRUE(dump.count("Mox_ConditionsHint00")) << "no hint under the step's conditions";
    EXPECT_TRUE(dump.at("Mox_ConditionsHint00").visible);
    const DumpRow* temperature = shownStartingWith(dump, "ZUIText", "Temperature (K)");
    ASSERT_NE(temperature, nullptr) << "the step's temperature without its unit";
    EXPECT_GT(temperature->y, dump.at("Mox_ConditionsHint00").y);

    for (const char* header : {"voltageExponentName", "reverseExponentName"}) {
        ASSERT_TRUE(dump.count(header)) << header;
        EXPECT_EQ(dump.at(header).text, "Ea kJ/mol") << header;
        EXPECT_TRUE(dump.at(header).visible) << header;
    }

}

}  // namespace
