// The value editors of a project's numbers, through the program: a value that
// is only looked at (clicked into and left by Tab or Enter, as a hand does) is
// saved to the last bit although its cell shows it rounded, and a typed value
// is saved exactly as typed. The saved project is read back with the codec.
// Skipped without a display.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kinetics/model/metadata.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"
#include "project/document/settings_codec.h"

namespace {

namespace fs = std::filesystem;

using moxtest::Document;
using moxtest::DumpRow;

// Far more digits than any cell shows.
constexpr double kForward = 1.99502345678;
constexpr double kReverse = 0.123456789012345;
constexpr double kUpperBound = 3141.59265358979;
constexpr double kConcentration = 1.23456789012;
constexpr double kDuration = 2.718281828459045;
constexpr double kExtinction = 0.000123456789;
constexpr double kIntegratorTolerance = 1.23456789e-9;
constexpr double kFitWeight = 0.987654321;
// Saved as its reciprocal: a power of two keeps both exact.
constexpr double kSseThreshold = 1024.0;
constexpr double kReferenceTemperature = 298.15;

std::uint64_t bitsOf(double v) { return std::bit_cast<std::uint64_t>(v); }

double rateOf(const kinetics::System& model, int reaction)
{
    for (const kinetics::ParameterInfo& p : model.parameters)
        if (p.kind == kinetics::ParameterKind::RateConstant && p.reaction == reaction) return p.value;
    ADD_FAILURE() << "no rate of reaction " << reaction;
    return 0.0;
}

double constantOf(const kinetics::System& model, const std::string& name)
{
    for (const kinetics::ParameterInfo* p : mox::getObservableConstants(model))
        if (p->name == name) return p->value;
    ADD_FAILURE() << "no observable constant " << name;
    return 0.0;
}

double concentrationOf(const Document& d, int experiment)
{
    const kinetics::ParameterInfo* a = mox::getInitialCondition(d.model, experiment, 0, 0);
    if (!a) {
        ADD_FAILURE() << "no concentration of A in experiment " << experiment;
        return 0.0;
    }
    return a->value;
}

xcore::Settings settingsOf(Document& d)
{
    xcore::Settings s;
    xcore::decodeInto(s, d.options);
    return s;
}

// Script lines of a hand on a cell: pressed and released where it stands
// (the cell opens its editor on the number it shows), then the key.
std::string lookAt(const std::string& widget, const char* key)
{
    return moxtest::press(widget) + "@key " + key + "\n@idle\n";
}

// Script lines that clear the open editor and type `text` into it, key by key.
std::string typeInto(const std::string& widget, const std::string& text, const char* key)
{
    std::string lines = moxtest::press(widget);
    for (int i = 0; i < 24; ++i) lines += "@key backspace\n";
    for (const char c : text) lines += fmt::format("@key {}\n", c);
    return lines + "@key " + key + "\n@idle\n";
}

// The first widget of the class after the row whose text is `after`, inside
// the subtree of `within` (the whole dump when empty).
std::string widgetAfter(const std::vector<DumpRow>& rows, const std::string& within, const std::string& after,
                        const std::string& cls)
{
    const std::vector<DumpRow> scope = within.empty() ? rows : moxtest::dumpSubtree(rows, within);
    bool seen = after.empty();
    for (const DumpRow& row : scope) {
        if (!seen) {
            seen = row.text == after;
            continue;
        }
        if (row.cls == cls) return row.name;
    }
    return {};
}

class ValueEditorsProgram : public moxtest::ExperimentsProgramTest {
protected:
    // A = B (or the given mechanism) observing eps*B, with every number of many
    // digits, the bound rows shown; the settings go in as the program saves them.
    fs::path project(const char* reactions = "A = B", int rateDependType = -1)
    {
        const fs::path path = dir_ / "digits.mec";
        Document d;
        d.model = kinetics::simtest::makeModel(reactions, {{kDuration}}, {"eps*B"}, rateDependType);
        d.model.metadata.referenceTemperature = kReferenceTemperature;
        d.model.repository = &d.repository;
        kinetics::simtest::setInitial(d.model, 0, 0, {{"A", kConcentration}});
        kinetics::simtest::setRate(d.model, 0, kForward);
        kinetics::simtest::setRate(d.model, 1, kReverse);
        for (kinetics::ParameterInfo* p : mox::getObservableConstants(d.model))
            if (p->name == "eps") p->value = kExtinction;
        d.fitSetup.config.setParamBound("k+1U", kUpperBound);
        d.fitSetup.hasConfig = true;
        d.model.metadata.stringValues["filename"] = path.string();
        xcore::ViewOptions view;
        view.rateBoundariesDisplay = 1;
        view.rateDependencyDisplay = rateDependType >= 0 ? 1 : 0;
        kinetics::putD(d.model.experiments[0].metadata, "integratorErrorTolerance", kIntegratorTolerance);
        kinetics::putD(d.model.experiments[0].metadata, "fitWeight", kFitWeight);
        xcore::Settings settings;
        settings.varidome.varidomeSSETolerance = kSseThreshold;
        EXPECT_TRUE(mox::saveProjectDocumentWithPackedVars(path.string(), d, view, settings));
        return path;
    }

    // The names of the cells without one of their own, from a run that builds
    // the same widgets in the same order.
    std::vector<DumpRow> rowsOfOpened(const fs::path& path)
    {
        moxtest::Dump dump;
        runDumpAndSave(path, "", dump);
        return moxtest::readDumpRows(dumpFile());
    }
};

struct Cell {
    const char* what;
    std::string widget;
    const char* key;
    double written;
    std::function<double(Document&)> saved;
};

TEST_F(ValueEditorsProgram, AValueLookedAtIsSavedWhole)
{
    const fs::path path = project();
    const std::vector<DumpRow> rows = rowsOfOpened(path);
    const std::string concentration = widgetAfter(rows, "Mox_MixstepPanel00", "", "ZUIVarSeries");
    const std::string extinction = widgetAfter(rows, "", "eps", "ZUIVar");
    const std::string weight = widgetAfter(rows, "", "Global Fit Weight  ", "ZUIVar");
    ASSERT_FALSE(concentration.empty());
    ASSERT_FALSE(extinction.empty());
    ASSERT_FALSE(weight.empty());

    const std::vector<Cell> cells = {
        // Tab leaves k+1 for k-1, whose editor Escape closes unchanged.
        {"k+1", "ReactionRate0-0", "tab\n@idle\n@key escape", kForward, [](Document& d) { return rateOf(d.model, 0); }},
        {"k-1", "ReactionRate1-0", "enter", kReverse, [](Document& d) { return rateOf(d.model, 1); }},
        {"upper bound of k+1", "k+1U0", "enter", kUpperBound,
         [](Document& d) { return d.fitSetup.config.getParamBound("k+1U", -1.0); }},
        {"concentration of A", concentration, "tab\n@idle\n@key escape", kConcentration,
         [](Document& d) { return concentrationOf(d, 0); }},
        {"time of the step", "Mox_MixstepDuration00", "enter", kDuration,
         [](Document& d) { return d.model.experiments[0].mixsteps[0].duration; }},
        {"observable constant", extinction, "enter", kExtinction, [](Document& d) { return constantOf(d.model, "eps"); }},
        {"integrator tolerance", "integratorErrorTol0", "enter", kIntegratorTolerance,
         [](Document& d) { return d.model.experiments[0].metadata.integratorErrorTolerance.value_or(0.0); }},
        {"global fit weight", weight, "enter", kFitWeight,
         [](Document& d) { return d.model.experiments[0].metadata.fitWeight.value_or(0.0); }},
        {"Varidome SSE threshold", "varidomeSSEThreshold", "enter", kSseThreshold,
         [](Document& d) { return settingsOf(d).varidome.varidomeSSETolerance; }},
    };
    for (const Cell& cell : cells) {
        SCOPED_TRACE(cell.what);
        moxtest::Dump dump;
        Document saved = runDumpAndSave(path, lookAt(cell.widget, cell.key), dump);
        const double value = cell.saved(saved);
        EXPECT_EQ(bitsOf(value), bitsOf(cell.written)) << fmt::format("{} saved as {}", cell.written, value);
    }
}

TEST_F(ValueEditorsProgram, ATypedValueIsSavedAsTyped)
{
    const fs::path path = project();
    const std::vector<DumpRow> rows = rowsOfOpened(path);
    const std::string concentration = widgetAfter(rows, "Mox_MixstepPanel00", "", "ZUIVarSeries");
    ASSERT_FALSE(concentration.empty());

    // Each typed text read here, independently of the program, as a number.
    struct Typed {
        const char* what;
        std::string widget;
        const char* text;
        std::function<double(Document&)> saved;
    };
    const std::vector<Typed> typed = {
        {"k+1", "ReactionRate0-0", "3.14159265358979", [](Document& d) { return rateOf(d.model, 0); }},
        {"time of the step", "Mox_MixstepDuration00", "0.000123456789123",
         [](Document& d) { return d.model.experiments[0].mixsteps[0].duration; }},
        {"concentration of A", concentration, "9.87654321098765", [](Document& d) { return concentrationOf(d, 0); }},
    };
    for (const Typed& t : typed) {
        SCOPED_TRACE(t.what);
        moxtest::Dump dump;
        Document saved = runDumpAndSave(path, typeInto(t.widget, t.text, "enter"), dump);
        EXPECT_EQ(bitsOf(t.saved(saved)), bitsOf(std::strtod(t.text, nullptr))) << t.saved(saved);
    }
}

// A pH pair shows its pKa in place of k-1; the pKa looked at leaves k-1 to the
// last bit, where computing it back from the logarithm would not (checked
// here first).
TEST_F(ValueEditorsProgram, APKaLookedAtKeepsTheOffRateWhole)
{
    ASSERT_NE(kForward / (std::pow(10.0, std::log10(kForward / kReverse * 1e6)) / 1e6), kReverse);
    const fs::path path = project("A + pH = B");
    moxtest::Dump dump;
    Document saved = runDumpAndSave(path, lookAt("ReactionRate1-0", "enter"), dump);
    ASSERT_EQ(dump.count("ReactionRate1-0"), 1u);
    EXPECT_EQ(bitsOf(rateOf(saved.model, 1)), bitsOf(kReverse)) << rateOf(saved.model, 1);
    EXPECT_EQ(bitsOf(rateOf(saved.model, 0)), bitsOf(kForward)) << rateOf(saved.model, 0);
}

// The reference temperature of temperature-dependent rates, looked at: its
// cell shows 298, and a stored 298 would rescale every rate from 298.15.
TEST_F(ValueEditorsProgram, AReferenceTemperatureLookedAtRescalesNothing)
{
    constexpr int kTemperatureDependence = 1;
    const fs::path path = project("A = B", kTemperatureDependence);
    const std::vector<DumpRow> rows = rowsOfOpened(path);
    const std::string reference = widgetAfter(rows, "", "Reference Temperature:", "ZUIVar");
    ASSERT_FALSE(reference.empty());
    moxtest::Dump dump;
    Document saved = runDumpAndSave(path, lookAt(reference, "enter"), dump);
    const double stored = saved.model.metadata.referenceTemperature.value_or(0.0);
    EXPECT_EQ(bitsOf(stored), bitsOf(kReferenceTemperature)) << stored;
    EXPECT_EQ(bitsOf(rateOf(saved.model, 0)), bitsOf(kForward)) << rateOf(saved.model, 0);
    EXPECT_EQ(bitsOf(rateOf(saved.model, 1)), bitsOf(kReverse)) << rateOf(saved.model, 1);
}

// A list typed into a concentration cell makes a series whose members take
// the typed values exactly; looking at the series afterwards (its text shows
// them rounded) changes none of them.
TEST_F(ValueEditorsProgram, ASeriesTakesItsTypedValuesAndKeepsThemWhenLookedAt)
{
    const fs::path path = project();
    const std::vector<DumpRow> rows = rowsOfOpened(path);
    const std::string concentration = widgetAfter(rows, "Mox_MixstepPanel00", "", "ZUIVarSeries");
    ASSERT_FALSE(concentration.empty());

    const char* first = "1.23456789012";
    const char* second = "2.50000000001";
    moxtest::Dump dump;
    Document typed = runDumpAndSave(path, typeInto(concentration, fmt::format("{},{}", first, second), "enter"), dump);
    ASSERT_EQ(typed.model.experiments.size(), 2u);
    EXPECT_EQ(bitsOf(concentrationOf(typed, 0)), bitsOf(std::strtod(first, nullptr))) << concentrationOf(typed, 0);
    EXPECT_EQ(bitsOf(concentrationOf(typed, 1)), bitsOf(std::strtod(second, nullptr))) << concentrationOf(typed, 1);

    // The saved series opened again: the cell shows its text in its own editor,
    // which a click focuses and Enter leaves.
    const fs::path series = dir_ / "series.mec";
    fs::copy_file(dir_ / "saved.mec", series, fs::copy_options::overwrite_existing);
    const std::vector<DumpRow> seriesRows = rowsOfOpened(series);
    const std::string cell = widgetAfter(seriesRows, "Mox_MixstepPanel00", "", "ZUIVarSeries");
    const std::string text = widgetAfter(seriesRows, cell, "", "ZUITextEditor");
    ASSERT_FALSE(text.empty());
    Document looked = runDumpAndSave(series, lookAt(text, "enter"), dump);
    ASSERT_EQ(looked.model.experiments.size(), 2u);
    EXPECT_EQ(bitsOf(concentrationOf(looked, 0)), bitsOf(std::strtod(first, nullptr))) << concentrationOf(looked, 0);
    EXPECT_EQ(bitsOf(concentrationOf(looked, 1)), bitsOf(std::strtod(second, nullptr))) << concentrationOf(looked, 1);
}

}  // namespace
