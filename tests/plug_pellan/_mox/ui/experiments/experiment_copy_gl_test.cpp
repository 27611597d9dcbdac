// Copying an experiment through the program: the copy saved and read back
// holds every value of the experiment it was copied from. Skipped without a
// display.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <tuple>

#include "kinetics/fixtures/simulator_fixture.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Document;
using moxtest::Dump;

// Each experiment's parameters by (kind, mixing step, reagent).
using Values = std::map<std::tuple<int, int, int>, std::pair<double, bool>>;

// Keying by kind, step and reagent makes the comparison independent of the order in which
// parameters are stored. Only the value and the fit flag are compared; if two parameters shared a
// key, the later one would win.
Values valuesOf(const kinetics::Experiment& e)
{
    Values out;
    for (const kinetics::ParameterInfo& p : e.parameters)
        out[{static_cast<int>(p.kind), p.mixstep, p.reagent}] = {p.value, p.fit};
    return out;
}

class ExperimentCopyProgram : public moxtest::ExperimentsProgramTest {};

TEST_F(ExperimentCopyProgram, TheCopyKeepsAConcentrationTypedIntoTheSource)
{
    const fs::path path = dir_ / "enzyme.mec";
    {
        Document document;
        document.model = kinetics::simtest::makeModel("E + S = ES\nES = E + P", {{2.5}}, {"ES"});
        document.model.repository = &document.repository;
        // S is left out here, so the 100 expected later can only come from the edit message.
        kinetics::simtest::setInitial(document.model, 0, 0, {{"E", 0.5}, {"ES", 0.125}, {"P", 0.25}});
        ASSERT_TRUE(moxtest::writeProjectFile(path, document));
    }
    // Species are numbered in order of appearance in the reactions, E then S, which the test
    // confirms on the saved model.
    const int s = 1;
    Dump dump;
    // The idle between the two messages lets the typed value be handled before the copy is made.
    const Document saved = runDumpAndSave(
        path, "type=Mox_InitialConcEdit ex=0 ic=" + std::to_string(s) + " ms=0 val=100 fitUI=1\n@idle\n" +
                  "type=Mox_CopyExperiment\n",
        dump);
    ASSERT_EQ(saved.model.experiments.size(), 2u);
    ASSERT_EQ(saved.model.species[static_cast<std::size_t>(s)], "S");
    const kinetics::Experiment& source = saved.model.experiments[0];
    const kinetics::Experiment& copy = saved.model.experiments[1];
    const Values values = valuesOf(source);
    // Checked on the source first, because the equality below would also hold if both experiments
    // had lost the edit.
    EXPECT_EQ(values.at({static_cast<int>(kinetics::ParameterKind::InitialConcentration), 0, s}).first, 100.0);
    EXPECT_EQ(values.at({static_cast<int>(kinetics::ParameterKind::InitialConcentration), 0, 0}).first, 0.5);
    EXPECT_EQ(valuesOf(copy), values);
    EXPECT_EQ(copy.mixsteps, source.mixsteps);
    EXPECT_EQ(copy.observables, source.observables);
}

}  // namespace
