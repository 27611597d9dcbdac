/*
 * Checks the stages on the path from typed reaction text to a model: pattern matching, tokens,
 * macro expansion, parseReactions and parseReactionsInto. Parsed results are compared as plain
 * lists, with a reaction written as four species indices and one link index. Both parameterized
 * macro suites hand their results to one shared check of text, count and stride. The later tests
 * run expansion and parsing together, store the result in a System, and finish with texts of about
 * 100 kilobytes whose expected sizes are computed from the loop counters.
 */
#include "kinetics/model/reaction_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "kinetics/model/regex.h"

namespace kinetics {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

using Tuple = std::tuple<int, int, int, int, int>;

// Flattens reactions so that a table can state expected values and gmock can compare and print
// them. The first four numbers are indices into the species list, with -1 for an empty slot; the
// fifth is the index of the linked reaction or -1. For A = B the result is {0, -1, 1, -1, -1} and
// then {1, -1, 0, -1, -1}.
std::vector<Tuple> tuples(const std::vector<Reaction>& reactions) {
    std::vector<Tuple> out;
    for (const Reaction& r : reactions)
        out.emplace_back(r.reactant0, r.reactant1, r.product0, r.product1, r.linkedReaction);
    return out;
}

// (code, line, column) of every error.
std::vector<Tuple> errorCodes(const std::vector<ParseError>& errors) {
    std::vector<Tuple> out;
    // The two zeros pad an error to the five numbers of Tuple, so that reactions and errors share
    // one type. err() pads the same way, and the two have to stay in step.
    for (const ParseError& e : errors) out.emplace_back(e.code, e.position.line, e.position.column, 0, 0);
    return out;
}

Tuple err(int code, int line, int column) { return {code, line, column, 0, 0}; }

// ------------------------------------------------------------------ Regex

TEST(Regex, MatchesWholeTextOnlyWithEcmaScriptLineBreaks) {
    // The dot stops at a line break, and fullMatch() needs the whole text, so a single line feed
    // or carriage return makes this pattern fail.
    const Regex any("(.*)");
    EXPECT_TRUE(any.fullMatch(""));
    EXPECT_TRUE(any.fullMatch("abc"));
    EXPECT_FALSE(any.fullMatch("a\nb"));
    EXPECT_FALSE(any.fullMatch("a\rb"));  // CR is a line break for "." too
    EXPECT_TRUE(Regex("(?s:.*)").fullMatch("a\nb"));
    EXPECT_TRUE(Regex("\\s*").fullMatch(" \t\r\n"));

    const Regex digits("\\d+");
    EXPECT_FALSE(digits.fullMatch("12a"));  // a prefix match is not enough
    EXPECT_FALSE(digits.fullMatch("a12"));
    EXPECT_TRUE(Regex("^\\d+$").fullMatch("12"));
    EXPECT_FALSE(Regex("^\\d+$").fullMatch("12\n"));  // "$" only at the very end
}

TEST(Regex, ReportsCapturesAndUnsetGroups) {
    const Regex re("(a)|(b)(c)?");
    EXPECT_EQ(re.groupCount(), 3u);
    RegexMatch m;
    ASSERT_TRUE(re.fullMatch("b", m));
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0], "b");
    // The first alternative was not taken, so group 1 is unset. Its text reads as empty, just like
    // a group that matched nothing; matched() is what tells the two apart.
    EXPECT_FALSE(m.matched(1));
    EXPECT_EQ(m[1], "");
    EXPECT_EQ(m[2], "b");
    EXPECT_FALSE(m.matched(3));
    EXPECT_FALSE(m.matched(9));
    // A failed match empties the result object, so captures from the earlier success cannot be
    // taken for new ones.
    EXPECT_FALSE(re.fullMatch("x", m));
    EXPECT_EQ(m.size(), 0u);
}

TEST(Regex, GreedyPrefixPicksLastCandidate) {
    RegexMatch m;
    // The first group takes as much as it can and gives back just enough for the rest to match, so
    // the last of the three candidates is left for group 2. The macro case LastFormOfTheLine shows
    // the same choice: {C=D}2 is expanded and {A=B}1 is not.
    ASSERT_TRUE(Regex("(.*)\\{(\\w)\\}(.*)").fullMatch("{a} {b} {c}", m));
    EXPECT_EQ(m[1], "{a} {b} ");
    EXPECT_EQ(m[2], "c");
}

TEST(Regex, InvalidPatternThrows) { EXPECT_THROW(Regex("(a"), std::invalid_argument); }

TEST(Regex, LongSubjectDoesNotExhaustStack) {
    const std::string text(200000, 'x');
    RegexMatch m;
    ASSERT_TRUE(Regex("(.*)(x)(.*)").fullMatch(text, m));
    // Group 1 first takes all 200000 characters, then gives one back for (x), and the last group
    // stays empty: 199999 + 1 + 0.
    EXPECT_EQ(m[1].size(), text.size() - 1);
    EXPECT_FALSE(Regex("(.*)\\{(.+)\\}(\\d+)(.*)").fullMatch(text + "{" + text + "}"));
}

// -------------------------------------------------------------- Tokenizer

TEST(Tokenizer, KindsTextsAndPositions) {
    using K = detail::TokenKind;
    detail::Tokenizer t("A1^ +\t=\r{ } ( ) , 12 @\n.b:c 'x\" α");
    struct Expected {
        K kind;
        std::string text;
        // Lines and columns start at 1, offsets at 0. Columns advance by bytes: α at column 10
        // takes two bytes in UTF-8, so the end stands at column 12, offset 34.
        int line, column, offset;
    };
    const std::vector<Expected> expected = {
        {K::Symbol, "A1^", 1, 1, 0},  {K::Plus, "+", 1, 5, 4},       {K::Equals, "=", 1, 7, 6},
        {K::LeftBrace, "{", 1, 9, 8}, {K::RightBrace, "}", 1, 11, 10}, {K::LeftParen, "(", 1, 13, 12},
        {K::RightParen, ")", 1, 15, 14}, {K::Comma, ",", 1, 17, 16},   {K::Number, "12", 1, 19, 18},
        {K::Other, "@", 1, 22, 21},   {K::Newline, "\n", 1, 23, 22},   {K::Symbol, ".b:c", 2, 1, 23},
        {K::Symbol, "'x\"", 2, 6, 28}, {K::Symbol, "α", 2, 10, 32},     {K::End, "", 2, 12, 34},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.text);
        // Peeking before each read checks that peek() does not consume: if it did, next() would
        // return the following token and the comparisons below would no longer line up.
        const detail::Token peeked = t.peek();
        const detail::Token token = t.next();
        EXPECT_EQ(peeked.kind, token.kind);
        EXPECT_EQ(token.kind, e.kind);
        EXPECT_EQ(token.text, e.text);
        EXPECT_EQ(token.position, (SourcePosition{e.line, e.column, e.offset}));
    }
    EXPECT_TRUE(t.atEnd());
}

TEST(Tokenizer, SymbolRules) {
    auto texts = [](std::string_view text) {
        detail::Tokenizer t(text);
        std::vector<std::string> out;
        for (detail::Token k = t.next(); k.kind != detail::TokenKind::End; k = t.next()) out.emplace_back(k.text);
        return out;
    };
    EXPECT_THAT(texts("A^B"), ElementsAre("A^", "B"));  // the label mark ends a name
    // A name takes at most one label mark, at its end. The second ^ is a token by itself, as is a
    // ^ with no name in front.
    EXPECT_THAT(texts("A^^"), ElementsAre("A^", "^"));
    EXPECT_THAT(texts("^A"), ElementsAre("^", "A"));
    // A digit cannot start a name but may continue one, so 2A splits into a number and a name
    // while the next text stays whole.
    EXPECT_THAT(texts("2A"), ElementsAre("2", "A"));
    EXPECT_THAT(texts("x2.5_y!#$?~"), ElementsAre("x2.5_y!#$?~"));
    EXPECT_THAT(texts("A-B*C"), ElementsAre("A", "-", "B", "*", "C"));
    // The counter is an int because an unsigned char cannot exceed 0xff and the loop would never
    // end. Accepting every byte from 0x80 up lets a name begin with a multi-byte UTF-8 letter such
    // as α.
    for (int c = 0x80; c <= 0xff; ++c) EXPECT_TRUE(detail::Tokenizer::isSymbolStartChar(static_cast<unsigned char>(c)));
    for (unsigned char c : std::string_view("0^@-*/ \n+=(),[]")) EXPECT_FALSE(detail::Tokenizer::isSymbolStartChar(c));
}

// ------------------------------------------------------------------ Parser

struct ParseCase {
    // Becomes part of the generated test name, so GoogleTest needs it to be unique within its
    // table and made of ASCII letters, digits or underscores.
    const char* name;
    std::string text;
    // Expected names in index order. Names read before an error stay in the list even when their
    // step is dropped, so the indices of later reactions count them too.
    std::vector<std::string> species;
    std::vector<Tuple> reactions;
    std::vector<Tuple> errors;  // (code, line, column)
};

// GoogleTest finds this overload by argument type, so it has to live in the namespace of
// ParseCase. Without it, failure messages would not show the case name as the value.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, SpeciesReactionsAndErrors) {
    const ParseCase& c = GetParam();
    const ParseResult r = parseReactions(c.text);
    EXPECT_THAT(r.species, ElementsAreArray(c.species));
    EXPECT_THAT(tuples(r.reactions), ElementsAreArray(c.reactions));
    EXPECT_THAT(errorCodes(r.errors), ElementsAreArray(c.errors));
}

// In ThirdReagent, A and B are already recorded when D at column 9 exceeds the limit of two, so
// they remain as species while the step gives no reaction. Steps finished earlier on the line are
// kept: A = B = C + D + E still yields A = B. After an error the rest of the line is skipped.
// Twins follow the last typed reaction: for A^ + B = D, reaction 2 repeats reaction 0 with the
// unlabelled A, species 3, and carries the index 0 as its link.
INSTANTIATE_TEST_SUITE_P(
    Reactions, ParseTable,
    ::testing::Values(
        ParseCase{"Empty", "", {}, {}, {}},
        ParseCase{"BlankLines", "\n  \n\t\r\n \n", {}, {}, {}},
        ParseCase{"OneStep", "A = B", {"A", "B"}, {{0, -1, 1, -1, -1}, {1, -1, 0, -1, -1}}, {}},
        ParseCase{"TwoPerSide", "A + B = C + D", {"A", "B", "C", "D"}, {{0, 1, 2, 3, -1}, {2, 3, 0, 1, -1}}, {}},
        ParseCase{"Chain",
                  "A = B = D",
                  {"A", "B", "D"},
                  {{0, -1, 1, -1, -1}, {1, -1, 0, -1, -1}, {1, -1, 2, -1, -1}, {2, -1, 1, -1, -1}},
                  {}},
        ParseCase{"TwoStepsOnOneLine",
                  "A = B D = E",
                  {"A", "B", "D", "E"},
                  {{0, -1, 1, -1, -1}, {1, -1, 0, -1, -1}, {2, -1, 3, -1, -1}, {3, -1, 2, -1, -1}},
                  {}},
        ParseCase{"DanglingPlusDropped", "A + = B", {"A", "B"}, {{0, -1, 1, -1, -1}, {1, -1, 0, -1, -1}}, {}},
        ParseCase{"SpeciesInOrderOfFirstAppearance",
                  "E + S = ES\nES = E + P\r\n",
                  {"E", "S", "ES", "P"},
                  {{0, 1, 2, -1, -1}, {2, -1, 0, 1, -1}, {2, -1, 0, 3, -1}, {0, 3, 2, -1, -1}},
                  {}},
        ParseCase{"Utf8Names",
                  "α + é = αé",
                  {"α", "é", "αé"},
                  {{0, 1, 2, -1, -1}, {2, -1, 0, 1, -1}},
                  {}},
        ParseCase{"ThirdReagent", "A + B + D = E", {"A", "B"}, {}, {err(2, 1, 9)}},
        ParseCase{"ThirdReagentOnRightAfterPair",
                  "A = B = C + D + E",
                  {"A", "B", "C", "D"},
                  {{0, -1, 1, -1, -1}, {1, -1, 0, -1, -1}},
                  {err(2, 1, 17)}},
        ParseCase{"ReservedWord", "log = B", {}, {}, {err(1, 1, 1)}},
        ParseCase{"ReservedWordIsCaseSensitive", "Log = volt", {"Log", "volt"},
                  {{0, -1, 1, -1, -1}, {1, -1, 0, -1, -1}}, {}},
        ParseCase{"NoLeftSide", "= B", {}, {}, {err(6, 1, 1)}},
        ParseCase{"MissingEquals", "A B", {"A"}, {}, {err(3, 1, 3)}},
        ParseCase{"MissingEqualsAtEnd", "A +", {"A"}, {}, {err(3, 1, 4)}},
        ParseCase{"NoRightSideAtEnd", "A = ", {"A"}, {}, {err(6, 1, 5)}},
        ParseCase{"LeadingDigit", "2A = B", {}, {}, {err(6, 1, 1)}},
        ParseCase{"DigitOnRight", "A = 2B", {"A"}, {}, {err(6, 1, 5)}},
        ParseCase{"LabelThenName", "A^B = C", {"A^"}, {}, {err(3, 1, 3)}},
        ParseCase{"TabCountsOneColumn", "\tA + B + C = D", {"A", "B"}, {}, {err(2, 1, 10)}},
        ParseCase{"ColumnsCountBytes", "α + é + ß = x", {"α", "é"}, {}, {err(2, 1, 11)}},
        ParseCase{"UnexpandedAtSign",
                  "A = B@C = D",
                  {"A", "B"},
                  {{0, -1, 1, -1, -1}, {1, -1, 0, -1, -1}},
                  {err(6, 1, 6)}},
        ParseCase{"ErrorLineSkippedNextLineParsed",
                  "A B C\n  log = C\nX = Y\nA + = 5",
                  {"A", "X", "Y"},
                  {{1, -1, 2, -1, -1}, {2, -1, 1, -1, -1}},
                  {err(3, 1, 3), err(1, 2, 3), err(6, 4, 7)}},
        // The token after a lone left side is the line feed: the error stands at
        // it and the next line is still parsed.
        ParseCase{"MissingEqualsAtLineEnd",
                  "A\nlog = C\nB = C",
                  {"A", "B", "C"},
                  {{1, -1, 2, -1, -1}, {2, -1, 1, -1, -1}},
                  {err(3, 1, 2), err(1, 2, 1)}},
        ParseCase{"MissingRightSideAtLineEnd",
                  "A =\nB = C",
                  {"A", "B", "C"},
                  {{1, -1, 2, -1, -1}, {2, -1, 1, -1, -1}},
                  {err(6, 1, 4)}},
        ParseCase{"UnexpandedChainOnOneOfTwoLines",
                  "{E=P}3\nA = B",
                  {"A", "B"},
                  {{0, -1, 1, -1, -1}, {1, -1, 0, -1, -1}},
                  {err(6, 1, 1)}},
        ParseCase{"ErrorColumnsInExpandedText",
                  "{X(i) = X(i+1)}2\n\tlog = A",
                  {"X1", "X2", "X3"},
                  {{0, -1, 1, -1, -1}, {1, -1, 0, -1, -1}, {1, -1, 2, -1, -1}, {2, -1, 1, -1, -1}},
                  {err(1, 3, 2)}},
        ParseCase{"LabelledTwin",
                  "A^ + B = D",
                  {"A^", "B", "D", "A"},
                  {{0, 1, 2, -1, -1}, {2, -1, 0, 1, -1}, {3, 1, 2, -1, 0}, {2, -1, 3, 1, 1}},
                  {}},
        ParseCase{"TwinsReuseExistingNamesAndComeLast",
                  "A = B\nA^ = B^\nB = C",
                  {"A", "B", "A^", "B^", "C"},
                  {{0, -1, 1, -1, -1},
                   {1, -1, 0, -1, -1},
                   {2, -1, 3, -1, -1},
                   {3, -1, 2, -1, -1},
                   {1, -1, 4, -1, -1},
                   {4, -1, 1, -1, -1},
                   {0, -1, 1, -1, 2},
                   {1, -1, 0, -1, 3}},
                  {}},
        ParseCase{"TwinsAlsoWithErrors",
                  "A^ = B\nlog = C",
                  {"A^", "B", "A"},
                  {{0, -1, 1, -1, -1}, {1, -1, 0, -1, -1}, {2, -1, 1, -1, 0}, {1, -1, 2, -1, 1}},
                  {err(1, 2, 1)}}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

TEST(ReactionParser, ErrorMessagesContextsAndTexts) {
    // The five lines start at offsets 0, 13, 27, 35 and 39, and the expected positions follow from
    // that: E in the second line is at 13 + 8 = 21, which is column 9.
    const ParseResult r = parseReactions("Alpha = Beta\nC + D + E = F\nlog = A\nA B\n= B");
    ASSERT_EQ(r.errors.size(), 4u);

    EXPECT_EQ(r.errors[0].code, 2);
    EXPECT_EQ(r.errors[0].position, (SourcePosition{2, 9, 21}));
    EXPECT_EQ(r.errors[0].message, "Maximum 2 reagents per side");
    // The window runs from offset 11 up to but not including 41, so it begins with the final a of
    // Beta and ends with the blank after the = of the last line.
    EXPECT_EQ(r.errors[0].context, "a C + D + E = F log = A A B = ");  // offset -10 .. +20, line feeds as blanks
    EXPECT_EQ(r.errors[0].toString(), "line 2, column 9: Maximum 2 reagents per side");

    EXPECT_EQ(r.errors[1].message, "'log' is a reserved word");
    EXPECT_EQ(r.errors[1].toString(), "line 3, column 1: 'log' is a reserved word");
    EXPECT_EQ(r.errors[2].message, "Expected '=' after reactants");
    EXPECT_EQ(r.errors[2].position, (SourcePosition{4, 3, 37}));
    EXPECT_EQ(r.errors[3].message, "Expected reagent name");
    EXPECT_EQ(r.errors[3].position, (SourcePosition{5, 1, 39}));
    EXPECT_EQ(r.errors[3].context, "g = A A B = B");  // clipped at the end of the text

    const ParseResult start = parseReactions("2A = B");
    ASSERT_EQ(start.errors.size(), 1u);
    EXPECT_EQ(start.errors[0].context, "2A = B");  // clipped at the start
    EXPECT_EQ(SourcePosition({12, 3, 40}).toString(), "line 12, column 3");
}

// ------------------------------------------------------------------ Macros

struct MacroCase {
    const char* name;
    std::string text;
    // The whole text after expansion, including what surrounds the macro. When it is absent, count
    // and stride are not compared and can stay at their defaults.
    std::optional<std::string> expanded;  // absent: not expanded
    // For a chain this is the typed number, even in {E=P}0, whose text still holds the one step E
    // = P. For a range it is last - first + 1.
    int count = 0;
    int stride = 0;
};

void PrintTo(const MacroCase& c, std::ostream* os) { *os << c.name; }

// Serves both macro forms. The assertion leaves this function when just one side has a value, so
// the dereferences below run only when both do.
void expectExpansion(const std::optional<detail::MacroExpansion>& got, const MacroCase& c) {
    ASSERT_EQ(got.has_value(), c.expanded.has_value());
    if (!got) return;
    EXPECT_EQ(got->text, *c.expanded);
    EXPECT_EQ(got->count, c.count);
    EXPECT_EQ(got->stride, c.stride);
}

class ChainMacro : public ::testing::TestWithParam<MacroCase> {};
TEST_P(ChainMacro, Expands) { expectExpansion(detail::expandChainReaction(GetParam().text), GetParam()); }

// The first P keeps its bare name and numbering starts with the second, so {E=P}3 ends at P2. Line
// breaks are accepted inside the braces, but a line feed or carriage return after the form leaves
// the text alone. Overflow uses 4294967299, which is 2^32 + 3, so a count cut to 32 bits would
// pass as 3. A body with (i) is the other form and is refused here.
INSTANTIATE_TEST_SUITE_P(
    Macros, ChainMacro,
    ::testing::Values(MacroCase{"Three", "{E=P}3", "E = P = P1 = P2", 3, 1},
                      MacroCase{"Blanks", "{ E = P }2", "E = P = P1", 2, 1},
                      MacroCase{"LineBreaksInsideBraces", "{\nE =\tP\n}2", "E = P = P1", 2, 1},
                      MacroCase{"One", "{E=P}1", "E = P", 1, 1},
                      MacroCase{"Zero", "{E=P}0", "E = P", 0, 1},
                      MacroCase{"PrefixAndSuffix", "S + {E=P}2 + Q", "S + E = P = P1 + Q", 2, 1},
                      MacroCase{"LastFormOfTheLine", "{A=B}1 {C=D}2", "{A=B}1 C = D = D1", 2, 1},
                      MacroCase{"TwoLines", "{E=P}3\nA = B", std::nullopt},
                      MacroCase{"CarriageReturnEndsLine", "{E=P}3\r", std::nullopt},
                      MacroCase{"TooMany", "{E=P}1001", std::nullopt},
                      MacroCase{"Overflow", "{E=P}4294967299", std::nullopt},
                      MacroCase{"RepeatForm", "{X(i) = X(i+1)}3", std::nullopt},
                      MacroCase{"RepeatFormWithoutNext", "{X(i) = Y}3", std::nullopt},
                      MacroCase{"NoCount", "{E=P}", std::nullopt},
                      MacroCase{"Plain", "A = B", std::nullopt}),
    [](const ::testing::TestParamInfo<MacroCase>& info) { return info.param.name; });

class RepeatMacro : public ::testing::TestWithParam<MacroCase> {};
TEST_P(RepeatMacro, Expands) { expectExpansion(detail::expandRepeatedReaction(GetParam().text), GetParam()); }

// Each copy puts its number in place of (i) and the following number in place of (i+1). A plain
// count starts at 1, a range at its first number: (i=2,4) gives 4 - 2 + 1 = 3 copies, X2 = X3 to
// X4 = X5. Both (i) and (i+1) are needed, and a single copy is refused, whether typed as 1 or as
// the range 3,3. In RangeOverflow the upper bound is one more than the largest signed 32-bit
// integer.
INSTANTIATE_TEST_SUITE_P(
    Macros, RepeatMacro,
    ::testing::Values(
        MacroCase{"Count", "{X(i) = X(i+1)}3", "X1 = X2\nX2 = X3\nX3 = X4", 3, 1},
        MacroCase{"Range", "{X(i) = X(i+1)}(i=2,4)", "X2 = X3\nX3 = X4\nX4 = X5", 3, 1},
        MacroCase{"SeveralPerName", "{K(i)(i) = K(i+1)}2", "K11 = K2\nK22 = K3", 2, 1},
        MacroCase{"BodyOverLines",
                  "A = B\n{X(i) + E = EX(i)\nEX(i) = X(i+1) + E}2\nC = D",
                  "A = B\nX1 + E = EX1\nEX1 = X2 + E\nX2 + E = EX2\nEX2 = X3 + E\nC = D", 2, 2},
        MacroCase{"AtSignsBecomeLineBreaks", "A = B@C = D\n{X(i) = X(i+1)}2", "A = B\nC = D\nX1 = X2\nX2 = X3",
                  2, 1},
        MacroCase{"NoNext", "{X(i) = Y}3", std::nullopt},
        MacroCase{"NoIndex", "{X = X(i+1)}3", std::nullopt},
        MacroCase{"OneRepetition", "{X(i) = X(i+1)}1", std::nullopt},
        MacroCase{"EmptyRange", "{X(i) = X(i+1)}(i=3,3)", std::nullopt},
        MacroCase{"ReversedRange", "{X(i) = X(i+1)}(i=4,2)", std::nullopt},
        MacroCase{"RangeOverflow", "{X(i) = X(i+1)}(i=2147483646,2147483648)", std::nullopt},
        MacroCase{"TooMany", "{X(i) = X(i+1)}1002", std::nullopt},
        MacroCase{"RangeTooLong", "{X(i) = X(i+1)}(i=0,1001)", std::nullopt},
        MacroCase{"ChainFormUnchanged", "{E=P}3\nA@B", std::nullopt}),
    [](const ::testing::TestParamInfo<MacroCase>& info) { return info.param.name; });

TEST(MacroLimits, AThousandSteps) {
    // Together with the TooMany cases this fixes the limits from both sides: the repeat form takes
    // 1001 copies but not 1002, the chain form 1000 but not 1001.
    const auto most = detail::expandRepeatedReaction("{X(i) = X(i+1)}1001");
    ASSERT_TRUE(most);
    EXPECT_EQ(most->count, 1001);
    EXPECT_EQ(std::count(most->text.begin(), most->text.end(), '\n'), 1000);
    EXPECT_TRUE(most->text.ends_with("\nX1001 = X1002"));

    const auto range = detail::expandRepeatedReaction("{X(i) = X(i+1)}(i=0,1000)");
    ASSERT_TRUE(range);
    EXPECT_EQ(range->count, 1001);
    EXPECT_TRUE(range->text.starts_with("X0 = X1\n"));

    const auto chain = detail::expandChainReaction("{E=P}1000");
    ASSERT_TRUE(chain);
    EXPECT_EQ(chain->count, 1000);
    EXPECT_TRUE(chain->text.ends_with(" = P998 = P999"));
}

TEST(ReactionParser, MacroCounts) {
    const ParseResult chain = parseReactions("{E=P}3");
    EXPECT_THAT(chain.species, ElementsAre("E", "P", "P1", "P2"));
    EXPECT_EQ(chain.reactions.size(), 6u);
    EXPECT_EQ(chain.preprocessedLinkedReactionCount, 3);
    EXPECT_EQ(chain.preprocessedLinkedReactionStride, 1);
    EXPECT_THAT(chain.errors, IsEmpty());

    const ParseResult repeat = parseReactions("{X(i) + E = EX(i)\nEX(i) = X(i+1) + E}2");
    // Indices follow the first appearance in the expanded text. It begins X1 + E = EX1 and goes on
    // with EX1 = X2 + E, so EX1 comes before X2.
    EXPECT_THAT(repeat.species, ElementsAre("X1", "E", "EX1", "X2", "EX2", "X3"));
    EXPECT_EQ(repeat.reactions.size(), 8u);
    EXPECT_EQ(repeat.preprocessedLinkedReactionCount, 2);
    EXPECT_EQ(repeat.preprocessedLinkedReactionStride, 2);

    const ParseResult three = parseReactions("{X(i) = X(i+1)}3");
    EXPECT_THAT(three.species, ElementsAre("X1", "X2", "X3", "X4"));
    EXPECT_EQ(three.reactions.size(), 6u);
    EXPECT_EQ(three.preprocessedLinkedReactionCount, 3);
    EXPECT_EQ(three.preprocessedLinkedReactionStride, 1);
    EXPECT_THAT(three.errors, IsEmpty());

    const ParseResult big = parseReactions("{X(i) = X(i+1)}1001");
    EXPECT_EQ(big.reactions.size(), 2002u);
    EXPECT_EQ(big.preprocessedLinkedReactionCount, 1001);
    const ParseResult tooBig = parseReactions("{X(i) = X(i+1)}1002");
    // One copy too many: the text stays as typed, no count is reported, and the parser then fails
    // on the opening brace at column 1.
    EXPECT_FALSE(tooBig.preprocessedLinkedReactionCount);
    EXPECT_THAT(errorCodes(tooBig.errors), ElementsAre(err(6, 1, 1)));

    // Both forms expand: the chain's count and stride win.
    const ParseResult both = parseReactions("{X(i) = X(i+1)}(i=1,2) {E=P}3");
    // The repeat form gives X1 = X2 and X2 = X3, and the chain adds E = P = P1 = P2. With neither
    // + nor = between X3 and E, a new step starts there.
    EXPECT_THAT(both.species, ElementsAre("X1", "X2", "X3", "E", "P", "P1", "P2"));
    EXPECT_EQ(both.preprocessedLinkedReactionCount, 3);
    EXPECT_EQ(both.preprocessedLinkedReactionStride, 1);
    EXPECT_THAT(both.errors, IsEmpty());

    const ParseResult plain = parseReactions("A = B");
    // Without a macro the count and stride are empty rather than zero, which keeps this apart from
    // {E=P}0, where the expander reports a count of 0.
    EXPECT_FALSE(plain.preprocessedLinkedReactionCount);
    EXPECT_FALSE(plain.preprocessedLinkedReactionStride);
}

// ------------------------------------------------------------- Into model

TEST(ReactionParser, ParseIntoAppliesOnlyCleanTexts) {
    System model;
    EXPECT_THAT(parseReactionsInto("{E=P}2", model), IsEmpty());
    EXPECT_THAT(model.species, ElementsAre("E", "P", "P1"));
    EXPECT_EQ(model.reactions.size(), 4u);
    EXPECT_EQ(model.metadata.reactionText, "{E=P}2");  // as typed, not expanded
    EXPECT_EQ(model.metadata.preprocessedLinkedReactionCount, 2);
    EXPECT_EQ(model.metadata.preprocessedLinkedReactionStride, 1);

    // The first line is valid by itself, but one error keeps the whole text out: species,
    // reactions, stored text and count all remain those of {E=P}2.
    const std::vector<ParseError> errors = parseReactionsInto("A = B\nC + D + F = G", model);
    EXPECT_THAT(errorCodes(errors), ElementsAre(err(2, 2, 9)));
    EXPECT_THAT(model.species, ElementsAre("E", "P", "P1"));
    EXPECT_EQ(model.reactions.size(), 4u);
    EXPECT_EQ(model.metadata.reactionText, "{E=P}2");
    EXPECT_EQ(model.metadata.preprocessedLinkedReactionCount, 2);

    // A text without errors replaces the species and reactions instead of adding to them, and it
    // clears the count and stride left by {E=P}2.
    EXPECT_THAT(parseReactionsInto("A^ = B", model), IsEmpty());
    EXPECT_THAT(model.species, ElementsAre("A^", "B", "A"));
    EXPECT_THAT(tuples(model.reactions), ElementsAre(Tuple{0, -1, 1, -1, -1}, Tuple{1, -1, 0, -1, -1},
                                                     Tuple{2, -1, 1, -1, 0}, Tuple{1, -1, 2, -1, 1}));
    EXPECT_EQ(model.metadata.reactionText, "A^ = B");
    EXPECT_FALSE(model.metadata.preprocessedLinkedReactionCount);
    EXPECT_FALSE(model.metadata.preprocessedLinkedReactionStride);
}

TEST(ReactionParser, ReservedWords) {
    // Case and length both have to match: log is reserved, but Log, logs and lo are not.
    for (std::string_view word : {"log", "ln", "pow", "exp", "VOLT", "TEMP", "PRES", "CONC", "SCONC", "DERIV"})
        EXPECT_TRUE(isParserReservedWord(word)) << word;
    for (std::string_view word : {"", "Log", "logs", "lo", "volt", "k1", "DERIV "})
        EXPECT_FALSE(isParserReservedWord(word)) << word;
}

// ------------------------------------------------------------- Long texts

TEST(ReactionParser, HundredKilobyteTexts) {
    // Many lines, with a repeat form at the end that the pattern must reach
    // across the whole text.
    std::string lines;
    // Counts the lines. A line such as S0 + E = ES0 = P0 + E adds three new names and two steps,
    // while E is shared, hence 3n + 1 names and 4n reactions before the repeat form adds 4 and 6.
    int n = 0;
    while (lines.size() < 100 * 1024) {
        lines += "S" + std::to_string(n) + " + E = ES" + std::to_string(n) + " = P" + std::to_string(n) + " + E\n";
        ++n;
    }
    const ParseResult many = parseReactions(lines + "{X(i) = X(i+1)}3");
    EXPECT_THAT(many.errors, IsEmpty());
    EXPECT_EQ(many.preprocessedLinkedReactionCount, 3);
    EXPECT_EQ(many.species.size(), 1u + 3u * static_cast<unsigned>(n) + 4u);
    EXPECT_EQ(many.reactions.size(), 4u * static_cast<unsigned>(n) + 6u);
    EXPECT_EQ(many.species.back(), "X4");

    // One line: a long chain with a chain form at its end.
    std::string line = "A0";
    // Number of the next name, so after the loop the chain holds A0 to A(m-1), which is m species.
    // The form adds E, P and P1, and m + 3 species in one chain have m + 2 steps between them.
    int m = 1;
    while (line.size() < 100 * 1024) line += " = A" + std::to_string(m++);
    const ParseResult one = parseReactions(line + " = {E=P}2");
    EXPECT_THAT(one.errors, IsEmpty());
    EXPECT_EQ(one.preprocessedLinkedReactionCount, 2);
    EXPECT_EQ(one.species.size(), static_cast<unsigned>(m) + 3u);
    EXPECT_EQ(one.reactions.size(), 2u * static_cast<unsigned>(m + 2));

    // Unbalanced braces throughout: nothing expands, every line reports.
    std::string braces;
    int k = 0;
    for (; braces.size() < 100 * 1024; ++k) braces += "{A" + std::to_string(k) + "(i) = B}\n";
    const ParseResult broken = parseReactions(braces);
    EXPECT_FALSE(broken.preprocessedLinkedReactionCount);
    // No line has a count after its brace, so the text is parsed as typed. Parsing starts afresh
    // after each line feed, which gives one error per line.
    EXPECT_EQ(broken.errors.size(), static_cast<unsigned>(k));
}

}  // namespace
}  // namespace kinetics
