/*
 * Checks how four solver switches, box, ln, cycle and linear, pull each other on and off, both
 * when one option is set and when a project is loaded. Each table case turns a Switches value into
 * full solver settings, runs one function on them and reads the switches back for comparison. The
 * load-time tests add a model, since its reaction cycles and its path text decide which switches
 * may stay on. The last test runs on a whole document, where the options stored with it matter
 * too.
 */
#include "plug_pellan/_mox/operations/levmar_options.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kinetics/fixtures/simulator_fixture.h"

namespace {

using xcore::operations::applyEQPathLoadConstraints;
using xcore::operations::applyLevmarOptionCascade;
using xcore::operations::applyLoadTimeFitConstraints;
using xcore::operations::applyThermoCycleLoadConstraints;

// box, ln, cycle, linear.
struct Switches {
    // The order matches the option numbers that the cascade takes: 0 is box, 1 ln, 2 cycle and 3
    // linear. They are integers because the cycle switch can hold 2.
    int box = 0, ln = 0, cycle = 0, linear = 0;
    bool operator==(const Switches&) const = default;
};

// GoogleTest finds this by the argument's type, so it must stay in the namespace of Switches. A
// failed comparison then prints the switches by name instead of as raw bytes.
void PrintTo(const Switches& s, std::ostream* os)
{
    *os << "box " << s.box << " ln " << s.ln << " cycle " << s.cycle << " linear " << s.linear;
}

// Sets the four switches and leaves each other setting at its default.
fitting::SolverSettings with(Switches s)
{
    fitting::SolverSettings settings;
    settings.fitLevmarBox = s.box;
    settings.fitLevmarLn = s.ln;
    settings.fitLevmarCycle = s.cycle;
    settings.fitLevmarLinear = s.linear;
    return settings;
}

Switches of(const fitting::SolverSettings& s) { return {s.fitLevmarBox, s.fitLevmarLn, s.fitLevmarCycle, s.fitLevmarLinear}; }

// Returning to A closes the loop; the chain below has the same species but no cycle.
kinetics::System cycleModel() { return kinetics::simtest::makeModel("A = B = C = A", {{1.0}}, {"A"}); }
kinetics::System chainModel() { return kinetics::simtest::makeModel("A = B = C", {{1.0}}, {"A"}); }

TEST(LevmarOptionCascade, FollowsTheSwitchRules)
{
    struct Case {
        const char* name;
        Switches before;
        int option, value;
        Switches after;
    };
    // Cycles and paths need ln, and ln needs box. Turning ln on alone therefore turns box on, but
    // ln itself falls back to 0, as neither cycles nor paths use it: {0, 0, 0, 0} becomes {1, 0,
    // 0, 0}. Turning box off takes the other three with it.
    const Case cases[] = {
        {"cycles on pulls in ln and box", {0, 0, 0, 0}, 2, 1, {1, 1, 1, 0}},
        {"cycles off without paths drops ln, keeps box", {1, 1, 1, 0}, 2, 0, {1, 0, 0, 0}},
        {"cycles off with paths keeps ln", {1, 1, 1, 1}, 2, 0, {1, 1, 0, 1}},
        {"paths on", {0, 0, 0, 0}, 3, 1, {1, 1, 0, 1}},
        {"ln on alone stays off, box on", {0, 0, 0, 0}, 1, 1, {1, 0, 0, 0}},
        {"ln on with cycles", {1, 0, 1, 0}, 1, 1, {1, 1, 1, 0}},
        {"ln off clears cycles and paths", {1, 1, 1, 1}, 1, 0, {1, 0, 0, 0}},
        {"box off clears all four", {1, 1, 1, 1}, 0, 0, {0, 0, 0, 0}},
        {"box on with 2 stores 1", {0, 0, 0, 0}, 0, 2, {1, 0, 0, 0}},
        {"cycles keep the value given", {0, 0, 0, 0}, 2, 2, {1, 1, 2, 0}},
        // The held value ends the cascade before the final rule.
        {"value already held changes nothing", {0, 1, 0, 0}, 2, 0, {0, 1, 0, 0}},
        {"option -1 ignored", {1, 1, 1, 0}, -1, 0, {1, 1, 1, 0}},
        {"option 4 ignored", {1, 1, 1, 0}, 4, 0, {1, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        fitting::SolverSettings s = with(c.before);
        const fitting::SolverSettings untouched = s;
        applyLevmarOptionCascade(s, c.option, c.value);
        EXPECT_EQ(of(s), c.after) << c.name;
        // Nothing but the four switches moves.
        s.fitLevmarBox = untouched.fitLevmarBox;
        s.fitLevmarLn = untouched.fitLevmarLn;
        s.fitLevmarCycle = untouched.fitLevmarCycle;
        s.fitLevmarLinear = untouched.fitLevmarLinear;
        // With the four switches put back, equal JSON texts show that no other setting written
        // there was changed.
        EXPECT_EQ(fitting::solverSettingsToJson(s), fitting::solverSettingsToJson(untouched)) << c.name;
    }
}

TEST(ThermoCycleLoadConstraints, SwitchesFollowTheModelsCycles)
{
    const kinetics::System cycles = cycleModel();
    const kinetics::System chain = chainModel();
    struct Case {
        const char* name;
        const kinetics::System* model;
        bool enable;
        Switches before, after;
    };
    // The model acts only where the cycle switch has to change. Without cycles a 1 goes to 0, and
    // ln goes with it unless paths hold it. With cycles a 0 goes to 1 only if enabling is allowed,
    // and a 1 already there stays even beside box and ln at 0.
    const Case cases[] = {
        {"no cycles: cycle and ln off", &chain, true, {1, 1, 1, 0}, {1, 0, 0, 0}},
        {"no cycles: paths keep ln", &chain, true, {1, 1, 1, 1}, {1, 1, 0, 1}},
        {"no cycles, cycle already off: ln untouched", &chain, true, {0, 1, 0, 0}, {0, 1, 0, 0}},
        {"cycles, not enabled", &cycles, false, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"cycles, enabled", &cycles, true, {0, 0, 0, 1}, {1, 1, 1, 1}},
        {"cycles, an existing 1 is left alone", &cycles, true, {0, 0, 1, 0}, {0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        fitting::SolverSettings s = with(c.before);
        applyThermoCycleLoadConstraints(*c.model, c.enable, s);
        EXPECT_EQ(of(s), c.after) << c.name;
    }
}

TEST(EqPathLoadConstraints, PathSwitchFollowsThePresenceOfPaths)
{
    kinetics::System withPath = chainModel();
    withPath.metadata.pathConstraintsReactionText = "PATH:\nA = B = C";
    kinetics::System unmatched = chainModel();
    // Q is not a species of the chain, so this text matches nothing in the model and must act like
    // no text at all.
    unmatched.metadata.pathConstraintsReactionText = "PATH:\nA = Q";
    const kinetics::System none = chainModel();
    struct Case {
        const char* name;
        const kinetics::System* model;
        Switches before, after;
        bool switchedOn;
    };
    const Case cases[] = {
        {"paths switch on with ln and box", &withPath, {0, 0, 0, 0}, {1, 1, 0, 1}, true},
        {"already on", &withPath, {0, 0, 0, 1}, {0, 0, 0, 1}, false},
        {"no text: off, ln with it", &none, {1, 1, 0, 1}, {1, 0, 0, 0}, false},
        {"no text: cycles keep ln", &none, {1, 1, 1, 1}, {1, 1, 1, 0}, false},
        {"unmatched text counts as none", &unmatched, {1, 1, 0, 1}, {1, 0, 0, 0}, false},
        {"no text, already off", &none, {0, 1, 0, 0}, {0, 1, 0, 0}, false},
    };
    for (const Case& c : cases) {
        fitting::SolverSettings s = with(c.before);
        // The result is true only when this call turns the path switch on, not when it was on
        // already or is turned off.
        EXPECT_EQ(applyEQPathLoadConstraints(*c.model, s), c.switchedOn) << c.name;
        EXPECT_EQ(of(s), c.after) << c.name;
    }
}

TEST(LoadTimeFitConstraints, CyclesSwitchOnOnlyForAFileWithoutSolverSettings)
{
    xcore::document::ProjectDocument document;
    document.model = cycleModel();
    document.model.metadata.pathConstraintsReactionText = "PATH:\nA = B";

    xcore::Settings settings;
    EXPECT_TRUE(applyLoadTimeFitConstraints(document, settings));
    // Both kinds of constraint apply: the model has a cycle, and its path text matches the
    // reaction A = B.
    EXPECT_EQ(of(settings.solver), (Switches{1, 1, 1, 1}));

    // The same file with its stored switches keeps cycles off.
    document.options.putI("fitLevmarCycle", 0);
    xcore::Settings stored;
    EXPECT_TRUE(applyLoadTimeFitConstraints(document, stored));
    // Paths still switch on by themselves and bring ln and box with them, so cycle is the only
    // switch that differs from the first load.
    EXPECT_EQ(of(stored.solver), (Switches{1, 1, 0, 1}));
}

}  // namespace
