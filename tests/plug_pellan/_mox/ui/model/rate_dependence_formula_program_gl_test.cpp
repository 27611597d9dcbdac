// Under the rate-dependence table the program states the formula of the type
// in use, changes it with the type and hides it once no type is in use.
// Skipped without a display.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kinetics/parameters/parameter_building.h"
#include "plug_pellan/_mox/panels/model/rate_dependence_formula.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"

namespace {

namespace fs = std::filesystem;
using kinetics::CoefficientType;

// A project is saved with a dependence type already set, and a single program run then switches
// the type by script, writing a widget dump after each step. The dumps are read once the program
// has ended, and the formula line in each is compared with what rateDependenceFormula returns in
// this process for the same type.
class RateDependenceFormulaProgram : public moxtest::ExperimentsProgramTest {};

TEST_F(RateDependenceFormulaProgram, TheLineFollowsTheTypeInUse)
{
    // The type is set before buildParameters reads the model, so the parameters saved are those of
    // voltage dependence.
    const fs::path path = save("formula.mec", {1.0}, [](moxtest::Document& d) {
        d.model.metadata.rateDependType = 0;
        kinetics::distributeParameters(d.model, kinetics::buildParameters(d.model));
    });
    struct Step {
        const char* message;
        const char* expected;  // empty: the line is hidden
    };
    // The steps keep only c_str() pointers, so these strings need names that outlive the array.
    const std::string voltage = mox::panels::rateDependenceFormula(CoefficientType::Voltage);
    const std::string temperature = mox::panels::rateDependenceFormula(CoefficientType::Temperature);
    const std::string solvent = mox::panels::rateDependenceFormula(CoefficientType::Solvent);
    // The empty first message tests the line as it stands after loading, before any switch.
    const Step steps[] = {
        {"", voltage.c_str()},
        {"type=Mox_RateDepend dtype=1 selected=1", temperature.c_str()},
        {"type=Mox_RateDepend dtype=3 selected=1", solvent.c_str()},
        {"type=Mox_RateDepend dtype=3 selected=0", ""},
    };
    std::string script = "@idle\ntype=Mox_rateDependencyDisplay val=1\n@idle\n";
    // The idle between message and dump lets the program act on the switch before its widgets are
    // written out.
    for (std::size_t i = 0; i < std::size(steps); ++i)
        script += std::string(steps[i].message) + "\n@idle\n@dump " + (dir_ / ("dump_" + std::to_string(i))).string() +
                  "\n";
    const testsupport::Result r = run(script + "@quit\n", {"-f=" + path.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(steps[i].message);
        const moxtest::Dump dump = moxtest::readDump((dir_ / ("dump_" + std::to_string(i))).string());
        const bool shown = moxtest::visible(dump, "rateDependFormula");
        EXPECT_EQ(shown, *steps[i].expected != '\0');
        if (shown) {
            EXPECT_EQ(dump.at("rateDependFormula").text, steps[i].expected);
        }
    }
}

}  // namespace
