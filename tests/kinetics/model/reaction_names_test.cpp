/*
 * Checks the names and texts derived from a reaction model: rate names, reaction texts and keys,
 * pH pairs, reserved words and the constants found in observable expressions. Most models are
 * parsed from short reaction texts, and a few are filled by hand to reach states such as empty
 * slots. A reaction line yields two neighbouring entries, forward at an even index and reverse
 * right after it, and many expected indexes rest on that. Symbol extraction works on one
 * expression, while the collection tests combine the results over experiments and series.
 */
#include "kinetics/model/reaction_names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "kinetics/model/reaction_parser.h"

namespace kinetics {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Parses text into a new model and expects an empty error list. A parse error is reported but does
// not stop the test, so later failures may only be its consequence.
System modelOf(std::string_view text) {
    System model;
    EXPECT_THAT(parseReactionsInto(text, model), IsEmpty());
    return model;
}

// A masterId of -1 marks an experiment that stands alone or leads a series; otherwise it holds the
// id of the master.
Experiment experiment(int id, int masterId, std::vector<std::string> observables) {
    Experiment e;
    e.id = id;
    e.masterId = masterId;
    e.observables = std::move(observables);
    return e;
}

// Rates count from zero and pair up: index 18 is the forward rate of the tenth pair, k+10, and 19
// is its reverse, k-10. Both functions must agree.
TEST(ReactionNames, RateNames) {
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "k+1"}, {1, "k-1"}, {2, "k+2"}, {3, "k-2"}, {5, "k-3"}, {18, "k+10"}, {19, "k-10"}};
    for (const auto& [index, name] : cases) {
        EXPECT_EQ(rateName(index), name);
        EXPECT_EQ(makeRateName(index), name);
    }
}

TEST(ReactionNames, ReactionTexts) {
    System model = modelOf("A + B = D\nE = F");
    // The second text line starts at index 2, and the reverse entry swaps the two sides. The flag
    // only controls the spaces around the signs.
    EXPECT_EQ(reactionToString(model, 0, true), "A + B = D");
    EXPECT_EQ(reactionToString(model, 0, false), "A+B=D");
    EXPECT_EQ(reactionToString(model, 1, true), "D = A + B");
    EXPECT_EQ(reactionToString(model, 2, true), "E = F");
    EXPECT_EQ(reactionToString(model, 3, false), "F=E");
    EXPECT_EQ(reactionToString(model, -1, true), "");
    EXPECT_EQ(reactionToString(model, 4, true), "");

    // Slots without a valid species are left out with their separator.
    model.reactions.push_back(Reaction{0, 99, 2, -1, -1});
    // The first two slots are the left side and the next two the right side. An empty third slot
    // takes the equals sign with it, while the fourth brings its own plus, which gives "A + B".
    model.reactions.push_back(Reaction{0, -1, -1, 1, -1});
    EXPECT_EQ(reactionToString(model, 4, true), "A = D");
    EXPECT_EQ(reactionToString(model, 5, true), "A + B");

    EXPECT_EQ(reagentName(model, 2), "D");
    EXPECT_EQ(reagentName(model, -1), "");
    // The five species A, B, D, E and F have indexes 0 to 4, so 5 is the first one past the end.
    EXPECT_EQ(reagentName(model, 5), "");
}

TEST(ReactionNames, ReagentUse) {
    const System model = modelOf("A + B = D\nD = E");
    EXPECT_TRUE(reagentIsUsedByReaction(model, 2, 1));
    EXPECT_FALSE(reagentIsUsedByReaction(model, 0, 2));
    EXPECT_FALSE(reagentIsUsedByReaction(model, 0, 4));
    EXPECT_FALSE(reagentIsUsedByReaction(model, 0, -1));
    // -1 marks an empty slot, not a species.
    EXPECT_FALSE(reagentIsUsedByReaction(model, -1, 2));
    // D stands on one side or the other of both lines, so their forward and reverse entries are
    // found in index order.
    EXPECT_THAT(getReactionsUsingReagent(model, 2), ElementsAre(0, 1, 2, 3));
    EXPECT_THAT(getReactionsUsingReagent(model, 3), ElementsAre(2, 3));
    EXPECT_THAT(getReactionsUsingReagent(model, -1), IsEmpty());
    EXPECT_THAT(getReactionsUsingReagent(model, 7), IsEmpty());
}

// The key lists species by name with -1 for the left side and 1 for the right. Swapping A and B
// therefore changes nothing, while the reverse reaction flips the signs.
TEST(ReactionNames, UniqueKeys) {
    const System ab = modelOf("A + B = D");
    const System ba = modelOf("B + A = D");
    EXPECT_EQ(makeReactionUniqueKey(ab, 0), "A-1B-1D1");
    EXPECT_EQ(makeReactionUniqueKey(ab, 1), "A1B1D-1");
    EXPECT_EQ(makeReactionUniqueKey(ba, 0), "A-1B-1D1");
    EXPECT_EQ(makeReactionUniqueKey(ba, 1), "A1B1D-1");
    EXPECT_EQ(makeReactionUniqueKey(ab, 2), "");
    EXPECT_EQ(makeReactionUniqueKey(ab, -1), "");
    // Byte order: upper case sorts before lower case.
    EXPECT_EQ(makeReactionUniqueKey(modelOf("a + Z = c + B"), 0), "B1Z-1a-1c1");
}

// Either reaction of a pair must report the same two indexes, with the one consuming pH first. A
// query with 4 or 5 gives 4 and 5, whichever slot pH occupies.
TEST(ReactionNames, PHReactions) {
    const System reactant1 = modelOf("X = Y\nY = Z\nA + pH = B");
    EXPECT_EQ(isPHReaction(reactant1, 4), (PHReactionInfo{true, 4, 5}));
    EXPECT_EQ(isPHReaction(reactant1, 5), (PHReactionInfo{true, 4, 5}));
    EXPECT_EQ(isPHReaction(reactant1, 0), PHReactionInfo{});
    EXPECT_EQ(isPHReaction(reactant1, 6), PHReactionInfo{});

    const System product0 = modelOf("X = Y\nY = Z\npH = B");  // reaction 5: B = pH
    EXPECT_EQ(isPHReaction(product0, 5), (PHReactionInfo{true, 4, 5}));
    EXPECT_EQ(isPHReaction(product0, 4), (PHReactionInfo{true, 4, 5}));

    EXPECT_EQ(isPHReaction(modelOf("A = PH"), 0), PHReactionInfo{});  // case-sensitive

    // Only the first species named pH counts.
    System twice;
    // Indexes 0 and 2 share a name. Reactions 0 and 1 use index 2, the later one, so they do not
    // count as pH reactions.
    twice.species = {"pH", "A", "pH"};
    twice.reactions = {Reaction{2, -1, 1, -1, -1}, Reaction{1, -1, 2, -1, -1}, Reaction{0, -1, 1, -1, -1}};
    EXPECT_EQ(isPHReaction(twice, 0), PHReactionInfo{});
    // Reaction 2 has no partner in the list.
    EXPECT_EQ(isPHReaction(twice, 2), PHReactionInfo{});
}

// A second argument of zero has no usable logarithm, so the value is 0 and the error passes
// through unchanged. Otherwise the error is scaled by the slope of log10: 1.0 / (0.005 * ln 10)
// equals 200 / ln 10.
TEST(ReactionNames, PHDisplayValue) {
    EXPECT_EQ(phFitDisplayValue(3.0, 0.0, 0.25), std::make_pair(0.0, 0.25));
    const auto [value, error] = phFitDisplayValue(5.0, 5e-3, 1.0);
    EXPECT_NEAR(value, 9.0, 1e-12);
    EXPECT_NEAR(error, 200.0 / std::log(10.0), 1e-12);
}

TEST(ReactionNames, EquilibriumTolerance) {
    struct Case {
        std::optional<double> a, b;
        double expected;
    };
    // With the second argument unset, the results fit 1000 times the first, capped at 1e-4: 1e-9
    // gives 1e-6 and 1.0 gives 1e-4. With it set to 0.5, a first value of 1e-6 is used as it is,
    // but 1e-4 yields 0.5.
    const std::vector<Case> cases = {
        {1e-4, 0.5, 0.5}, {1e-6, 0.5, 1e-6},        {std::nullopt, 0.5, 0.5},          {1e-8, std::nullopt, 1e-5},
        {1.0, std::nullopt, 1e-4}, {1e-9, std::nullopt, 1e-6}, {std::nullopt, std::nullopt, 1e-5},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(equilibriumTolerance(c.a, c.b), c.expected);
}

// The reference value is returned whether or not the dependency is active. The first block checks
// the built-in references, the second the ones set in the metadata.
TEST(ReactionNames, RateDependencies) {
    System model;
    EXPECT_EQ(getVoltageDependency(model), (RateDependency{false, -100.0}));
    EXPECT_EQ(getTemperatureDependency(model), (RateDependency{false, 298.0}));
    EXPECT_EQ(getPressureDependency(model), (RateDependency{false, 1.0}));
    EXPECT_EQ(getSolventDependency(model), (RateDependency{false, 0.0}));

    model.metadata.referenceVoltage = -50.0;
    model.metadata.referenceTemperature = 310.0;
    model.metadata.referenceConcentration = 55.5;
    // The order matters: the position of a getter is the rateDependType that activates it, and
    // references follows the same order. Pressure keeps 1.0 because no reference was set for it.
    const std::vector<RateDependency (*)(const System&)> getters = {
        getVoltageDependency, getTemperatureDependency, getPressureDependency, getSolventDependency};
    const std::vector<double> references = {-50.0, 310.0, 1.0, 55.5};
    for (int type = 0; type < 4; ++type) {
        model.metadata.rateDependType = type;
        for (int g = 0; g < 4; ++g)
            EXPECT_EQ(getters[g](model), (RateDependency{g == type, references[g]})) << type << " " << g;
    }
}

TEST(ReactionNames, ReservedWordsAndSymbolChars) {
    // Words match whole and by case, so "Exp" and "expo" are ordinary names.
    for (std::string_view word : kReservedWords) EXPECT_TRUE(isReservedWord(word)) << word;
    for (std::string_view word : {"", "Exp", "expo", "k1", "VOLT2", "sconc"}) EXPECT_FALSE(isReservedWord(word));

    // The zero byte is not part of this view, as its length ends before the terminator, so the
    // loop expects 0 to be invalid.
    const std::string_view symbolChars =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!\"#$'.:?^_~";
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(isValidSymbolChar(static_cast<unsigned char>(c)), symbolChars.find(static_cast<char>(c)) !=
                                                                        std::string_view::npos)
            << c;
}

TEST(ReactionNames, ExtractSymbols) {
    const std::vector<std::string> species = {"A", "B"};
    // The result is sorted, not in reading order. A and B::2 refer to species and exp is a
    // function, so they drop out; A::3x stays because its suffix is not a plain number.
    EXPECT_THAT(extractSymbolsFromInstruction("k1*A + B::2 + exp(kq) + A::3x", species),
                ElementsAre("A::3x", "k1", "kq"));
    // A qualified reference at the end is dropped; one to a non-species is a constant.
    EXPECT_THAT(extractSymbolsFromInstruction("kq*Z::2 + A::12", species), ElementsAre("Z::2", "kq"));
    // A number counts as a symbol here. Since ^ may be part of a name, B^ is a constant distinct
    // from the species B.
    EXPECT_THAT(extractSymbolsFromInstruction("2.5*B^ + ln(B)/TEMP", species), ElementsAre("2.5", "B^"));
    EXPECT_THAT(extractSymbolsFromInstruction("", species), IsEmpty());
}

// Constants are gathered in reading order, without repeats, unlike the sorted result for a single
// expression. Scaling names are held back and put at the end.
TEST(ReactionNames, ObservableConstants) {
    System model = modelOf("A = B");
    model.experiments.push_back(experiment(1, -1, {"k1*A + B::2 + exp(kq) + A::3x"}));
    EXPECT_THAT(collectObservableConstants(model), ElementsAre("k1", "kq", "A::3x"));

    model.experiments.clear();
    // A member listed before its master; the series is walked master first.
    model.experiments.push_back(experiment(5, 7, {"c_member*A + scale_1a*(B)"}));
    // Id 7 leads the series, so its constants come before c_member from the entry listed above it,
    // and scale_1b comes before scale_1a. c_shared occurs again in experiment 8 but is listed
    // once.
    model.experiments.push_back(experiment(7, -1, {"scale_1b*(A) + c_master*A + c_shared", "c_master + c_2"}));
    model.experiments.push_back(experiment(8, -1, {"c_shared + c_last*c_last + scale_12a"}));
    EXPECT_THAT(collectObservableConstants(model),
                ElementsAre("c_master", "c_shared", "c_2", "c_member", "c_last", "scale_1b", "scale_1a", "scale_12a"));

    // A member counts only when its own index and its master's are selected.
    EXPECT_THAT(collectObservableConstants(model, {true, false, true}),
                ElementsAre("c_shared", "c_last", "scale_12a"));
    // Selecting the master alone leaves out its member, so c_member and scale_1a are missing.
    EXPECT_THAT(collectObservableConstants(model, {false, true, false}),
                ElementsAre("c_master", "c_shared", "c_2", "scale_1b"));
    EXPECT_THAT(collectObservableConstants(model, {false, false, false}), IsEmpty());
}

// Only scale_ followed by digits and a single letter is moved to the end. scale_1ab has two
// letters and scale_x has no digit, so both keep their place, while scale_3c moves behind kobs.
TEST(ReactionNames, OnlyExactScalingNamesGoLast) {
    System model = modelOf("A = B");
    model.experiments.push_back(experiment(0, -1, {"scale_1ab*A + scale_x*B + scale_3c + kobs"}));
    EXPECT_THAT(collectObservableConstants(model), ElementsAre("scale_1ab", "scale_x", "kobs", "scale_3c"));
}

}  // namespace
}  // namespace kinetics
