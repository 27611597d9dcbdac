// The reaction editor's texts: the canonical mechanism text, the status of a
// mechanism being typed, and free-energy texts of "PATH:" sections checked
// against the model.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"
#include "kinetics/model/reaction_parser.h"
#include "plug_pellan/_mox/model/reaction_text.h"

namespace {

using mox::ReactionTextVerdict;

// One line "A0 = A1 = ... = An": n reaction pairs.
std::string chain(int pairs)
{
    std::string text = "A0";
    for (int i = 1; i <= pairs; ++i) text += " = A" + std::to_string(i);
    return text;
}

TEST(ReactionText, MechanismStatusFollowsTheParse)
{
    struct Case {
        std::string text;
        ReactionTextVerdict verdict;
        std::string status;
        const char* color;
    };
    const std::vector<Case> cases = {
        {"A = B", ReactionTextVerdict::Usable, "Reactants: 2 Reactions: 1", "white"},
        // A syntax error names its line, what the parser expected and the token it met.
        {"A + B + C = D", ReactionTextVerdict::SyntaxError,
         "Syntax Error in line 1: Maximum 2 reagents per side at 'C'", "yellow"},
        {"A = B\nA B = C", ReactionTextVerdict::SyntaxError,
         "Syntax Error in line 2: Expected '=' after reactants at 'B'", "yellow"},
        {"A = B\n\nC =\nD = E", ReactionTextVerdict::SyntaxError,
         "Syntax Error in line 3: Expected reagent name at the line's end", "yellow"},
        {"A = B\nlog = C", ReactionTextVerdict::SyntaxError, "Syntax Error in line 2: 'log' is a reserved word",
         "yellow"},
        // An arrow is answered with how this program writes an irreversible step.
        {"A = B -> C", ReactionTextVerdict::SyntaxError,
         "Syntax Error in line 1: Expected reagent name at '-'. For an irreversible step write A = B = C and hold k- "
         "at 0",
         "yellow"},
        {"A > B", ReactionTextVerdict::SyntaxError,
         "Syntax Error in line 1: Expected '=' after reactants at '>'. For an irreversible step write A = B = C and "
         "hold k- at 0",
         "yellow"},
        {"A <-> B", ReactionTextVerdict::SyntaxError,
         "Syntax Error in line 1: Expected '=' after reactants at '<'. For an irreversible step write A = B = C and "
         "hold k- at 0",
         "yellow"},
        {"  \n", ReactionTextVerdict::Incomplete, "Mechanism Incomplete", "white"},
        {chain(500), ReactionTextVerdict::Usable, "Reactants: 501 Reactions: 500", "white"},
        {chain(501), ReactionTextVerdict::TooMany, "Error: Too many reactions (501)", "yellow"},
    };
    for (const Case& c : cases) {
        const mox::ReactionTextCheck check = mox::checkMechanismText(kinetics::parseReactions(c.text));
        EXPECT_EQ(check.verdict, c.verdict) << c.text.substr(0, 40);
        EXPECT_EQ(check.status(), c.status) << c.text.substr(0, 40);
        EXPECT_STREQ(check.color(), c.color) << c.text.substr(0, 40);
    }
    EXPECT_TRUE(mox::checkMechanismText(kinetics::parseReactions("{X(i) = X(i+1)}3")).repeated);
    EXPECT_FALSE(mox::checkMechanismText(kinetics::parseReactions("A = B")).repeated);
}

TEST(ReactionText, CanonicalTextIsOneSpacedLinePerTypedPair)
{
    EXPECT_EQ(mox::canonicalReactionText(kinetics::parseReactions("A+B=C")), "A + B = C");
    EXPECT_EQ(mox::canonicalReactionText(kinetics::parseReactions("E+S=ES=E+P\n")), "E + S = ES\nES = E + P");
}

TEST(ReactionText, CanonicalTextOfALabelledMechanismLeavesTheTwinsOut)
{
    const kinetics::ParseResult first = kinetics::parseReactions("A^ + B = C = D^");
    // The parser appends an unlabelled twin for each of the two labelled pairs.
    ASSERT_EQ(first.reactions.size(), 8u);
    const std::string text = mox::canonicalReactionText(first);
    EXPECT_EQ(text, "A^ + B = C\nC = D^");
    // Read again, the text gives the same reactions: no pair is added twice.
    const kinetics::ParseResult again = kinetics::parseReactions(text);
    EXPECT_EQ(again.reactions, first.reactions);
    EXPECT_EQ(mox::canonicalReactionText(again), text);
}

TEST(ReactionText, FreeEnergyTextIsCheckedSectionBySection)
{
    const kinetics::System model = kinetics::simtest::makeModel("A = B\nB + C = D", {}, {});
    // The reaction parser alone refuses the markers.
    ASSERT_FALSE(kinetics::parseReactions("PATH:\nA = B").errors.empty());
    struct Case {
        const char* text;
        ReactionTextVerdict verdict;
        std::string status;
    };
    for (const Case& c : {
             Case{"PATH:\nA = B", ReactionTextVerdict::Usable, "Reactants: 2 Reactions: 1"},
             Case{"PATH:\nA = B\nB + C = D\n", ReactionTextVerdict::Usable, "Reactants: 4 Reactions: 2"},
             Case{"PATH:\nA = B\nPATH:\nD = C + B", ReactionTextVerdict::Usable, "Reactants: 4 Reactions: 2"},
             Case{"A = B", ReactionTextVerdict::Usable, "Reactants: 2 Reactions: 1"},
             Case{"PATH:\nA = B\nPATH:\nX + Y = Z", ReactionTextVerdict::Missing, "Error: X + Y = Z"},
             // A name the model lacks never stands for an empty slot.
             Case{"PATH:\nA + X = B", ReactionTextVerdict::Missing, "Error: A + X = B"},
             Case{"PATH:\nA = C", ReactionTextVerdict::Missing, "Error: A = C"},
             Case{"PATH:\nA + B + C = D", ReactionTextVerdict::SyntaxError,
                  "Syntax Error in line 2: Maximum 2 reagents per side at 'C'"},
             // Lines count through the whole text, not from the section's marker.
             Case{"PATH:\nA = B\nPATH:\n\nD = = C", ReactionTextVerdict::SyntaxError,
                  "Syntax Error in line 5: Expected reagent name at '='"},
             Case{"PATH:\n\nPATH:\n", ReactionTextVerdict::Incomplete, "Mechanism Incomplete"},
         }) {
        const mox::ReactionTextCheck check = mox::freeEnergyTextMatchesModel(c.text, model);
        EXPECT_EQ(check.verdict, c.verdict) << c.text;
        EXPECT_EQ(check.status(), c.status) << c.text;
    }
}

TEST(ReactionText, FreeEnergyTextOfMoreThanFiveHundredPairsIsRefused)
{
    const kinetics::System model = kinetics::simtest::makeModel(chain(501), {}, {});
    EXPECT_EQ(mox::freeEnergyTextMatchesModel("PATH:\n" + chain(500), model).verdict, ReactionTextVerdict::Usable);
    EXPECT_EQ(mox::freeEnergyTextMatchesModel("PATH:\n" + chain(501), model).status(),
              "Error: Too many reactions (501)");
}

}  // namespace
