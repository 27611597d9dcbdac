// Conditions no experiment can have are refused in the cell where they are
// typed, with the reason: a temperature at or below 0 K, alone or in a
// series, a titration that runs backwards, one of fewer than two steps. The
// project saved afterwards holds the experiment as it was; conditions that
// can be run are still taken. Skipped without a display.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kinetics/parameters/parameter.h"
#include "kinetics/parameters/parameter_queries.h"
#include "oxulib/messages/zmsg.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"
#include "plug_pellan/_mox/ui/support/widget_dump_reader.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Document;
using moxtest::Dump;
using moxtest::DumpRow;

// A series cell and its text editor, named as the dump names them.
struct SeriesCellNames {
    std::string cell;
    std::string editor;
};

// The series cell that follows the label `label` (the first cell of a
// concentration table when `label` is empty).
SeriesCellNames seriesCellAfter(const std::vector<DumpRow>& rows, const std::string& label)
{
    bool labelSeen = label.empty();
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        if (!labelSeen) {
            labelSeen = rows[i].cls == "ZUIText" && rows[i].text == label;
            continue;
        }
        if (rows[i].cls != "ZUIVarSeries" || !rows[i].visible) continue;
        return {rows[i].name, rows[i + 1].depth > rows[i].depth ? rows[i + 1].name : std::string()};
    }
    return {};
}

double temperatureOf(const Document& d)
{
    const kinetics::ParameterInfo* t =
        mox::getExperimentParameter(d.model, kinetics::ParameterKind::Temperature, 0, 0);
    return t ? t->value : -1.0;
}

class ImpossibleConditionsProgram : public moxtest::ExperimentsProgramTest {
protected:
    // A = B with rates depending on temperature: each step has one.
    fs::path temperatureProject()
    {
        const fs::path plain = save("plain.mec", {4.0});
        Dump dump;
        const Document made = runDumpAndSave(plain, "type=Mox_RateDepend dtype=1 selected=1\n@idle\n", dump);
        const fs::path path = dir_ / "temperature.mec";
        fs::copy_file(dir_ / "saved.mec", path, fs::copy_options::overwrite_existing);
        EXPECT_GT(temperatureOf(made), 0.0);
        return path;
    }

    // The text accepted in the cell's editor, as Enter sends it.
    Document typeInto(const fs::path& project, const SeriesCellNames& at, const std::string& typed, Dump& dump)
    {
        return runDumpAndSave(project,
                              "type=ZUIVar_EditCallback text=" + zMsgQuoteValue(typed) + " fromZUI=" + at.editor +
                                  " toZUI=" + at.cell + "\n@idle\n",
                              dump);
    }
};

TEST_F(ImpossibleConditionsProgram, ATemperatureAtOrBelowZeroKelvinOrABackwardTitrationIsRefusedWhereTyped)
{
    const fs::path project = temperatureProject();
    Dump opened;
    const Document before = runDumpAndSave(project, "", opened);
    const double temperature = temperatureOf(before);
    ASSERT_GT(temperature, 0.0);
    const std::vector<DumpRow> rows = moxtest::readDumpRows(dumpFile());
    const SeriesCellNames kelvin = seriesCellAfter(rows, "Temperature (K)");
    const SeriesCellNames concentration = seriesCellAfter(rows, "");
    ASSERT_FALSE(kelvin.editor.empty());
    ASSERT_FALSE(concentration.editor.empty());
    ASSERT_NE(kelvin.cell, concentration.cell);

    struct Case {
        const SeriesCellNames* at;
        const char* typed;
        const char* says;
    };
    const std::vector<Case> refused = {
        {&kelvin, "0", "above 0"},
        {&kelvin, "-10", "above 0"},
        {&kelvin, "298, 0", "above 0"},
        {&kelvin, "300, -5, 310", "above 0"},
        {&concentration, "@20-0,21", "end below start"},
        {&concentration, "@0-20,1", "at least 2 steps"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(std::string("typed '") + c.typed + "'");
        Dump dump;
        const Document saved = typeInto(project, *c.at, c.typed, dump);
        ASSERT_EQ(saved.model.experiments.size(), 1u);
        EXPECT_FALSE(saved.model.experiments[0].metadata.isEquilibrium);
        EXPECT_EQ(temperatureOf(saved), temperature);
        const kinetics::ParameterInfo* a = mox::getInitialCondition(saved.model, 0, 0, 0);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->value, 1.0);
        EXPECT_EQ(moxtest::text(dump, c.at->editor), c.says);
    }

    // Conditions that can be run are taken.
    Dump dump;
    EXPECT_EQ(temperatureOf(typeInto(project, kelvin, "310.5", dump)), 310.5);
    const Document series = typeInto(project, kelvin, "280, 300", dump);
    ASSERT_EQ(series.model.experiments.size(), 2u);
    EXPECT_EQ(temperatureOf(series), 280.0);
    EXPECT_TRUE(typeInto(project, concentration, "@1-20,21", dump).model.experiments[0].metadata.isEquilibrium);
}

// The activation energy of a temperature-dependent rate is a value cell like
// any other: text typed into it that is no value leaves the energy as it was
// and the cell says why, instead of nothing happening without a word.
TEST_F(ImpossibleConditionsProgram, AnActivationEnergyCellSaysWhyItKeepsItsValue)
{
    const fs::path project = temperatureProject();
    const std::string shown = "type=Mox_rateDependencyDisplay val=1\n@idle\n";
    const auto energyOf = [](const Document& d) {
        const kinetics::ParameterInfo* ea =
            kinetics::getRateCoefficients(d.model, 0, kinetics::CoefficientType::Temperature).second;
        return ea ? ea->value : -1.0;
    };
    Dump dump;
    ASSERT_EQ(energyOf(runDumpAndSave(project, shown + "type=ZUIVar_EditCallback text=50 toZUI=rateCoef0\n@idle\n",
                                      dump)),
              50.0);
    const fs::path withEnergy = dir_ / "energy.mec";
    fs::copy_file(dir_ / "saved.mec", withEnergy, fs::copy_options::overwrite_existing);
    for (const auto& [typed, says] : std::vector<std::pair<std::string, std::string>>{
             {"abc", "not a number"}, {"50kJ", "not a number"}, {"-5", "at least 0"}}) {
        SCOPED_TRACE("typed '" + typed + "'");
        const Document saved = runDumpAndSave(
            withEnergy, shown + "type=ZUIVar_EditCallback text=" + zMsgQuoteValue(typed) + " toZUI=rateCoef0\n@idle\n",
            dump);
        EXPECT_EQ(energyOf(saved), 50.0);
        const std::vector<DumpRow> rows = moxtest::readDumpRows(dumpFile());
        std::string reason;
        for (std::size_t i = 0; i + 1 < rows.size(); ++i)
            if (rows[i].name == "rateCoef0" && rows[i + 1].depth > rows[i].depth) reason = rows[i + 1].text;
        EXPECT_EQ(reason, says);
    }
}

}  // namespace
