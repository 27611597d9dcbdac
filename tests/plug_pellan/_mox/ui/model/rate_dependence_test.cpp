// The rate-dependence table and its handlers: the type switches, exponents
// and their links, reference values and the activation-energy unit.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "plug_pellan/_mox/ui/model/rate_dependence.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "plug_pellan/_mox/ui/model/rate_table_fixture.h"

namespace {

using kinetics::CoefficientType;

class RateDependenceTest : public ratetest::RateTableTest {
protected:
    void SetUp() override
    {
        RateTableTest::SetUp();
        mox::session::stateOf(theSession()).viewOptions.rateDependencyDisplay = 1;
    }

    static kinetics::ParameterInfo* exponent(int reaction, CoefficientType type)
    {
        return kinetics::getRateCoefficients(documentForInPlaceEdits().model, reaction, type).second;
    }

    // Every row of the table has five cells.
    int tableRows() const
    {
        int cells = 0;
        for (ZUI* c = dependencePanel->headChild; c; c = c->next) ++cells;
        EXPECT_EQ(cells % 5, 0);
        return cells / 5;
    }
};

TEST_F(RateDependenceTest, TableFollowsTheTypeSwitches)
{
    loadModel("A = B\nB = C");
    struct Step {
        const char* message;
        int type;
        int rows;
        const char* title;
    };
    // Header, two pairs, the references of the type, and for temperature the unit switch.
    for (const Step& s : {Step{"dtype=0 selected=1", 0, 5, "Charge"}, Step{"dtype=1 selected=1", 1, 5, "Ea kJ/mol"},
                          Step{"dtype=3 selected=1", 3, 5, "m"}, Step{"dtype=2 selected=1", 2, 4, "Volume"},
                          Step{"dtype=2 selected=0", -1, 0, nullptr}, Step{"dtype=9 selected=1", -1, 0, nullptr}}) {
        drain();
        send((std::string("type=Mox_RateDepend ") + s.message).c_str());
        EXPECT_EQ(theDocument().model.metadata.rateDependType, s.type) << s.message;
        EXPECT_EQ(tableRows(), s.rows) << s.message;
        if (!s.title) continue;
        // Both exponent columns, forward and reverse, carry the title with its unit.
        for (const char* header : {"voltageExponentName", "reverseExponentName"})
            EXPECT_STREQ(named(header)->getS("text"), s.title) << header;
        takeQueue();
        const std::string check = "rateDepend" + std::to_string(s.type);
        EXPECT_GE(find("ZUISet", {{"toZUI", check.c_str()}, {"key", "selected"}, {"val", "1"}}), 0) << s.message;
        // Pressure builds no exponents: its cells stay empty.
        ZUI* fwd = named("rateCoef0");
        const kinetics::ParameterInfo* exp0 = exponent(0, static_cast<CoefficientType>(s.type));
        EXPECT_EQ(fwd != nullptr, exp0 != nullptr) << s.message;
        if (fwd && exp0) {
            EXPECT_EQ(fwd->getp("valPtr"), &exp0->value);
        }
        // The rate table was rebuilt on the new parameters.
        EXPECT_EQ(rateEditor(0)->getp("valPtr"), &rate(0).value) << s.message;
    }
}

TEST_F(RateDependenceTest, HiddenDisplayLeavesTheTableEmpty)
{
    loadModel("A = B", 0);
    send("type=Mox_rateDependencyDisplay val=0");
    EXPECT_EQ(tableRows(), 0);
    EXPECT_EQ(dependencePanel->hidden, 1);
    send("type=Mox_rateDependencyDisplay val=1");
    EXPECT_EQ(dependencePanel->hidden, 0);
    // Header, the pair, reference voltage and temperature.
    EXPECT_EQ(tableRows(), 4);
}

TEST_F(RateDependenceTest, LinkedExponentsKeepTheirRatio)
{
    loadModel("A = B\nB = C", 1);
    const int code = 64;
    for (const int r : {0, 3})
        send(("type=Mox_RateCoefLinkChanged which=" + std::to_string(r) + " ctype=64 selected=6").c_str());
    EXPECT_EQ(exponent(0, CoefficientType::Temperature)->group, 6);
    exponent(0, CoefficientType::Temperature)->value = 10.0;
    exponent(3, CoefficientType::Temperature)->value = 30.0;
    saveGroupParameters();
    // The editor wrote 20 in place of 10.
    exponent(0, CoefficientType::Temperature)->value = 20.0;
    send(("type=Mox_RateCoefValueEdit which=0 ctype=" + std::to_string(code) + " val=20 oldval=10").c_str());
    EXPECT_EQ(exponent(3, CoefficientType::Temperature)->value, 60.0);
    send("type=Mox_RateCoefValueEdit which=0 ctype=64 val=20 oldval=10 twiddleComplete=1");
    EXPECT_EQ(exponent(3, CoefficientType::Temperature)->value, 60.0);
    // An exponent of a type the model does not have, or of no reaction.
    for (const char* text : {"type=Mox_RateCoefValueEdit which=0 ctype=16 val=5 oldval=20",
                             "type=Mox_RateCoefValueEdit which=7 ctype=64 val=5 oldval=20",
                             "type=Mox_RateCoefLinkChanged which=7 ctype=64 selected=3"}) {
        drain();
        send(text);
        EXPECT_TRUE(drain().empty()) << text;
    }
    EXPECT_EQ(exponent(3, CoefficientType::Temperature)->value, 60.0);
}

TEST_F(RateDependenceTest, KilojoulesAndKilocaloriesConvertOnceEachWay)
{
    loadModel("A = B", 1);
    exponent(0, CoefficientType::Temperature)->value = 10.0;
    exponent(1, CoefficientType::Temperature)->value = 20.0;
    send("type=Mox_rateDependencyDisplay val=1");
    for (int i = 0; i < 2; ++i) send("type=Mox_EaUnitKCal val=1");
    EXPECT_DOUBLE_EQ(exponent(0, CoefficientType::Temperature)->value, 10.0 / 4.184);
    EXPECT_DOUBLE_EQ(exponent(1, CoefficientType::Temperature)->value, 20.0 / 4.184);
    takeQueue();
    for (const char* header : {"voltageExponentName", "reverseExponentName"})
        EXPECT_EQ(count("ZUISet", {{"toZUI", header}, {"val", "Ea kcal/mol"}}), 1) << header;
    for (int i = 0; i < 2; ++i) send("type=Mox_EaUnitKCal val=0");
    EXPECT_NEAR(exponent(0, CoefficientType::Temperature)->value, 10.0, 1e-12);
    EXPECT_NEAR(exponent(1, CoefficientType::Temperature)->value, 20.0, 1e-12);
    EXPECT_FALSE(theDocument().model.metadata.ea_kcal.value_or(true));
}

TEST_F(RateDependenceTest, ReferenceEditsRescaleOnlyWhenTheyChange)
{
    struct Case {
        const char* message;
        std::optional<double> kelvin;
    };
    for (const Case& c : {Case{"type=Mox_ReferenceTemperature val=298", std::nullopt},
                          Case{"type=Mox_ReferenceTemperature val=310", 310.0}}) {
        loadModel("A = B", 1);
        send(c.message);
        EXPECT_EQ(theDocument().model.metadata.referenceTemperature, c.kelvin) << c.message;
    }
    loadModel("A = B", 0);
    send("type=Mox_ReferenceVoltage val=-100");
    EXPECT_FALSE(theDocument().model.metadata.referenceVoltage.has_value());
    send("type=Mox_ReferenceVoltage val=-50");
    EXPECT_EQ(theDocument().model.metadata.referenceVoltage, -50.0);
    send("type=Mox_ReferenceConcentration val=2");
    EXPECT_EQ(theDocument().model.metadata.referenceConcentration, 2.0);
}

// The line under the rate table says why its values moved, and only while
// that is so: no line when no rate depends on the reference, none once the
// rates were built for another dependence. A reference sent by a script
// shows in its cell too.
TEST_F(RateDependenceTest, TheRateTableSaysWhenAReferenceRescaledItsRates)
{
    loadModel("A = B", 0);
    send("type=Mox_rateDependencyDisplay val=1");
    const auto note = [] { return named("rateRescaleNote0"); };
    send("type=Mox_ReferenceVoltage val=0");
    EXPECT_EQ(note(), nullptr);
    exponent(0, CoefficientType::Voltage)->value = 0.5;
    send("type=Mox_ReferenceVoltage val=-20.5");
    ASSERT_NE(note(), nullptr);
    EXPECT_EQ(note()->parent, fullPanel);
    EXPECT_STREQ(note()->getS("text"), "rate constants rescaled to the reference of -20.5 mV");
    ASSERT_NE(named("referenceVoltage"), nullptr);
    EXPECT_EQ(named("referenceVoltage")->getD("val"), -20.5);
    send("type=Mox_ReferenceTemperature val=310");
    ASSERT_NE(note(), nullptr);
    EXPECT_STREQ(note()->getS("text"), "rate constants rescaled to the reference of 310 K");
    ASSERT_NE(named("referenceTemperature"), nullptr);
    EXPECT_EQ(named("referenceTemperature")->getD("val"), 310.0);
    send("type=Mox_RateDepend dtype=1 selected=1");
    EXPECT_EQ(note(), nullptr);
}

}  // namespace
