// A new reference voltage, temperature or solvent concentration re-expresses
// the dependent rate constants, and the rate table says so; the opposite
// change brings the values back. Every road: the panel's message as a script
// sends it, a value typed into the reference cell, the cell dragged; the
// saved project read back, then opened again and changed back. Skipped
// without a display.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kinetics/parameters/parameter_building.h"
#include "kinetics/parameters/parameter_queries.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"
#include "plug_pellan/_mox/ui/support/real_input.h"

namespace {

namespace fs = std::filesystem;
using kinetics::CoefficientType;
using moxtest::Document;
using moxtest::Dump;

// The constants of the rescaling: kJ/(mol K) and kJ/(mol mV).
constexpr double kR = 0.008314462;
constexpr double kFaraday = 0.0964853365;
// Reference temperature and voltage of a model that sets none (concentration: 0).
constexpr double kT0 = 298.0;
constexpr double kV0 = -100.0;

// A = B: k+1 = 50 and k-1 = 2, with these exponents of the dependence type.
struct Model {
    int type;
    CoefficientType coefficient;
    double forward;
    double reverse;
};
constexpr Model kVoltage{0, CoefficientType::Voltage, 0.5, 1.0};
constexpr Model kTemperature{1, CoefficientType::Temperature, 50.0, 20.0};
// The reverse rate does not depend on the solvent: it stays as it was.
constexpr Model kSolvent{3, CoefficientType::Solvent, 2.0, 0.0};
constexpr double kRates[] = {50.0, 2.0};

double rateOf(const Document& d, int reaction)
{
    const kinetics::ParameterInfo* p = mox::getRateParameter(d.model, reaction);
    return p ? p->value : std::nan("");
}

// +1 for the forward reaction, -1 for the reverse.
double sign(int reaction) { return reaction % 2 == 0 ? 1.0 : -1.0; }

// ln(k_new / k_old) for a rate of exponent x, as the model's k(V, T) is kept.
using LogFactor = std::function<double(double x, int reaction)>;

LogFactor voltageTo(double v)
{
    return [v](double z, int r) { return sign(r) * z * kFaraday * (v - kV0) / (kR * kT0); };
}
LogFactor arrheniusTo(double t)
{
    return [t](double ea, int) { return -ea / kR * (1.0 / t - 1.0 / kT0); };
}
// A voltage-dependent rate at the reference voltage kV0 under a new reference temperature.
LogFactor voltageRateAtTemperature(double t)
{
    return [t](double z, int r) { return sign(r) * z * kFaraday * kV0 * (1.0 / t - 1.0 / kT0) / kR; };
}
LogFactor solventTo(double s)
{
    return [s](double m, int) { return m * s / (kR * kT0); };
}

// The script lines of a vertical drag of the value cell, step by step, as the
// pointer carries it (dy pixels from where the button went down).
std::string drag(const std::string& cell, const std::vector<double>& dy)
{
    std::string lines = "type=ZUIMouseClickOn dir=D which=L localX=5 localY=0 toZUI=" + cell + "\n@idle\n";
    for (const double y : dy)
        lines += "type=ZUIExclusiveMouseDrag localX=5 localY=" + std::to_string(y) + " toZUI=" + cell + "\n@idle\n";
    return lines + "type=ZUIMouseReleaseDrag toZUI=" + cell + "\n@idle\n";
}

// The drag of a cell of `from` to `to`: the cell moves its value by the
// factor exp(dy / 50), in three steps.
std::string dragFromTo(const std::string& cell, double from, double to)
{
    const double dy = 50.0 * std::log(to / from);
    return drag(cell, {dy / 3.0, 2.0 * dy / 3.0, dy});
}

std::string typed(const std::string& cell, const std::string& text)
{
    return "type=ZUIVar_EditCallback text=" + text + " toZUI=" + cell + "\n@idle\n";
}

struct Road {
    const char* name;
    Model model;
    std::string change;
    std::string back;
    // What the saved model holds afterwards: the reference changed and its value.
    std::function<std::optional<double>(const Document&)> reference;
    double value;
    LogFactor logFactor;
    const char* note;
    const char* backNote;
};

std::optional<double> voltage(const Document& d) { return d.model.metadata.referenceVoltage; }
std::optional<double> temperature(const Document& d) { return d.model.metadata.referenceTemperature; }
std::optional<double> concentration(const Document& d) { return d.model.metadata.referenceConcentration; }

const char* const kTo0mV = "rate constants rescaled to the reference of 0 mV";
const char* const kTo100mV = "rate constants rescaled to the reference of -100 mV";
const char* const kTo310K = "rate constants rescaled to the reference of 310 K";
const char* const kTo298K = "rate constants rescaled to the reference of 298 K";

std::vector<Road> roads()
{
    const char* v = "referenceVoltage";
    const char* t = "referenceTemperature";
    const char* c = "referenceConcentration";
    return {
        {"message, voltage", kVoltage, "type=Mox_ReferenceVoltage val=0\n",
         "type=Mox_ReferenceVoltage val=-100\n", voltage, 0.0, voltageTo(0.0), kTo0mV, kTo100mV},
        {"typed, voltage", kVoltage, typed(v, "0"), typed(v, "-100"), voltage, 0.0, voltageTo(0.0),
         kTo0mV, kTo100mV},
        {"dragged, voltage", kVoltage, dragFromTo(v, -100.0, -50.0), dragFromTo(v, -50.0, -100.0),
         voltage, -50.0, voltageTo(-50.0), "rate constants rescaled to the reference of -50 mV", kTo100mV},
        {"message, temperature", kTemperature, "type=Mox_ReferenceTemperature val=310\n",
         "type=Mox_ReferenceTemperature val=298\n", temperature, 310.0, arrheniusTo(310.0), kTo310K, kTo298K},
        {"typed, temperature", kTemperature, typed(t, "310"), typed(t, "298"), temperature, 310.0,
         arrheniusTo(310.0), kTo310K, kTo298K},
        {"dragged, temperature", kTemperature, dragFromTo(t, 298.0, 310.0),
         dragFromTo(t, 310.0, 298.0), temperature, 310.0, arrheniusTo(310.0), kTo310K, kTo298K},
        {"message, temperature of voltage-dependent rates", kVoltage,
         "type=Mox_ReferenceTemperature val=310\n", "type=Mox_ReferenceTemperature val=298\n", temperature, 310.0,
         voltageRateAtTemperature(310.0), kTo310K, kTo298K},
        {"message, solvent concentration", kSolvent, "type=Mox_ReferenceConcentration val=2\n",
         "type=Mox_ReferenceConcentration val=0\n", concentration, 2.0, solventTo(2.0),
         "rate constants rescaled to the reference of 2", "rate constants rescaled to the reference of 0"},
        {"typed, solvent concentration", kSolvent, typed(c, "2"), typed(c, "0"), concentration, 2.0,
         solventTo(2.0), "rate constants rescaled to the reference of 2",
         "rate constants rescaled to the reference of 0"},
    };
}

void makeDependent(Document& d, const Model& m)
{
    d.model.metadata.rateDependType = m.type;
    kinetics::distributeParameters(d.model, kinetics::buildParameters(d.model));
    for (int r = 0; r < 2; ++r) {
        kinetics::simtest::setRate(d.model, r, kRates[r]);
        kinetics::getRateCoefficients(d.model, r, m.coefficient).second->value = r == 0 ? m.forward : m.reverse;
    }
}

class ReferenceRescaleProgram : public moxtest::ExperimentsProgramTest {
protected:
    fs::path project(const Model& m)
    {
        return save("reference.mec", {1.0}, [&](Document& d) { makeDependent(d, m); });
    }

    // Opens the project, runs `first`, dumps and saves, then `second`, dumps
    // and saves again (when given); the documents saved.
    std::vector<Document> runAndSave(const fs::path& project, const std::string& first, const std::string& second,
                                     std::vector<Dump>& dumps)
    {
        std::string script = "@idle\ntype=Mox_rateDependencyDisplay val=1\n@idle\n@dump " + dumpAt(0) + "\n";
        const std::vector<std::string> steps = second.empty() ? std::vector<std::string>{first}
                                                              : std::vector<std::string>{first, second};
        for (std::size_t i = 0; i < steps.size(); ++i)
            script += steps[i] + "@idle\n@dump " + dumpAt(i + 1) + "\ntype=Mox_Save filespec='" + savedAt(i + 1) +
                      "'\n@idle\n";
        const testsupport::Result r = run(script + "@quit\n", {"-f=" + project.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("ssert"), std::string::npos) << r.err;
        std::vector<Document> saved;
        dumps.clear();
        dumps.push_back(moxtest::readDump(dumpAt(0)));
        for (std::size_t i = 1; i <= steps.size(); ++i) {
            dumps.push_back(moxtest::readDump(dumpAt(i)));
            auto read = mox::readProject(savedAt(i));
            EXPECT_TRUE(read.document.has_value()) << savedAt(i);
            saved.push_back(read.document ? std::move(*read.document) : Document{});
        }
        return saved;
    }

    std::string dumpAt(std::size_t i) const { return (dir_ / ("dump_" + std::to_string(i) + ".txt")).string(); }
    std::string savedAt(std::size_t i) const { return (dir_ / ("saved_" + std::to_string(i) + ".mec")).string(); }
};

// The line under the rate table; empty when none is shown.
std::string noteIn(const Dump& dump)
{
    return moxtest::visible(dump, "rateRescaleNote0") ? dump.at("rateRescaleNote0").text : "";
}

void expectOriginalRates(const Document& d)
{
    for (int r = 0; r < 2; ++r) EXPECT_NEAR(rateOf(d, r), kRates[r], kRates[r] * 4e-15) << "rate " << r;
}

TEST_F(ReferenceRescaleProgram, EveryRoadRescalesSaysSoAndTheOppositeChangeRestores)
{
    for (const Road& road : roads()) {
        SCOPED_TRACE(road.name);
        const fs::path original = project(road.model);
        std::vector<Dump> dumps;
        const std::vector<Document> saved = runAndSave(original, road.change, road.back, dumps);
        ASSERT_EQ(saved.size(), 2u);
        ASSERT_EQ(dumps.size(), 3u);
        EXPECT_EQ(noteIn(dumps[0]), "");

        // The model's k(V, T) kept: each rate re-expressed at the new reference.
        const Document& changed = saved[0];
        EXPECT_EQ(road.reference(changed), road.value);
        for (int r = 0; r < 2; ++r) {
            const double x = r == 0 ? road.model.forward : road.model.reverse;
            const double expected = kRates[r] * std::exp(road.logFactor(x, r));
            EXPECT_NEAR(rateOf(changed, r), expected, expected * 1e-12) << "rate " << r;
        }
        EXPECT_NE(rateOf(changed, 0), kRates[0]);
        EXPECT_EQ(noteIn(dumps[1]), road.note);

        // Changed back in the same run: the values as they were, and the table says so.
        expectOriginalRates(saved[1]);
        EXPECT_EQ(noteIn(dumps[2]), road.backNote);

        // The saved project opened again holds the rescaled values with their
        // reference: changed back there, the original values come back.
        const fs::path reopened = dir_ / "changed.mec";
        fs::copy_file(savedAt(1), reopened, fs::copy_options::overwrite_existing);
        const std::vector<Document> again = runAndSave(reopened, road.back, "", dumps);
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(noteIn(dumps[0]), "");
        expectOriginalRates(again[0]);
        EXPECT_EQ(noteIn(dumps[1]), road.backNote);
    }
}

// The reference voltage typed by hand into its cell (real keys on an X
// server of the test's own), then typed back.
class ReferenceTypedByHand : public moxtest::RealInputProgramTest {};

TEST_F(ReferenceTypedByHand, TheRatesFollowAndTheTableSaysSo)
{
    const fs::path path = save("reference.mec", {1.0}, [](Document& d) { makeDependent(d, kVoltage); });
    const auto typeInto = [](const std::string& text) {
        return [text](const moxtest::Hand& hand) {
            hand.click("referenceVoltage");
            hand.keys({"ctrl+a"});
            hand.type(text);
            hand.keys({"Return"});
        };
    };
    const std::string shown = "type=Mox_rateDependencyDisplay val=1\n@idle\n";
    Dump dump;
    const Document changed = runWithHand(path, shown, typeInto("0"), 0, dump);
    EXPECT_EQ(changed.model.metadata.referenceVoltage, 0.0);
    for (int r = 0; r < 2; ++r) {
        const double expected = kRates[r] * std::exp(voltageTo(0.0)(r == 0 ? kVoltage.forward : kVoltage.reverse, r));
        EXPECT_NEAR(rateOf(changed, r), expected, expected * 1e-12) << "rate " << r;
    }
    EXPECT_EQ(noteIn(dump), kTo0mV);

    const fs::path reopened = dir_ / "changed.mec";
    fs::copy_file(dir_ / "saved.mec", reopened, fs::copy_options::overwrite_existing);
    const Document back = runWithHand(reopened, shown, typeInto("-100"), 0, dump);
    EXPECT_EQ(back.model.metadata.referenceVoltage, -100.0);
    expectOriginalRates(back);
    EXPECT_EQ(noteIn(dump), kTo100mV);
}

}  // namespace
