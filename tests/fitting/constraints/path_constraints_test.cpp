/*
 * Follows path constraints from the user's text to the rows of a linear system. The text is parsed
 * into paths of reaction steps, prepared together with the targets saved in the model's metadata,
 * and turned into one row per usable path over the logarithms of the rate constants. The last test
 * covers the data shown to the user, where cycles and paths carry products of equilibrium
 * constants. Pair i holds reactions 2i (forward) and 2i + 1 (backward) throughout, which explains
 * the indices, columns and rate lists expected here.
 */
#include "fitting/constraints/path_constraints.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fitting/constraints/constraint_ui_data.h"
#include "fitting/constraints/cycle_fixture.h"
#include "support/log_capture.h"

namespace {

using fitting::ReactionCycle;

// The part of a parsed path that differs between cases, with a defaulted comparison so that whole
// result vectors can be compared at once.
struct PathView {
    std::vector<std::int32_t> reactions;
    std::vector<std::int32_t> signs;
    std::string description;
    bool operator==(const PathView&) const = default;
};

// The fields left out of the view are checked on the way: a freshly parsed path has no species
// steps and a product of 1, since saved targets come in only at preparation.
std::vector<PathView> view(const std::vector<ReactionCycle>& paths)
{
    std::vector<PathView> out;
    for (const auto& p : paths) {
        EXPECT_TRUE(p.speciesSteps.empty());
        EXPECT_EQ(p.product, 1.0);
        out.push_back({p.reactions, p.signs, p.description});
    }
    return out;
}

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of the type it prints.
void PrintTo(const PathView& p, std::ostream* os)
{
    *os << p.description << " [";
    for (auto r : p.reactions) *os << r << ' ';
    *os << "| ";
    for (auto s : p.signs) *os << s << ' ';
    *os << ']';
}

// Pairs 0 A=B, 1 B=C, 2 A+B=C, 3 B+C=D.
kinetics::System pathModel()
{
    return cycletest::model({"A=B", "B=C", "A+B=C", "B+C=D"});
}

TEST(PathConstraints, Grammar)
{
    const auto m = pathModel();
    const PathView ab{{0}, {1}, "A=B"};
    // A step run backwards keeps the forward reaction index of its pair and shows its direction
    // only in the sign. Reaction 1 is therefore not expected here.
    const PathView ba{{0}, {-1}, "B=A"};
    struct Case {
        const char* name;
        const char* text;
        std::vector<PathView> expected;
    };
    // An empty expected list means the text is dropped quietly: malformed sections give neither a
    // path nor an error. Indices are twice the pair number, so B+C=D, pair 3, appears as 6.
    const Case cases[] = {
        {"marker and one line", "PATH:\nA = B", {ab}},
        {"backwards", "PATH:\nB = A", {ba}},
        {"no marker", "A = B", {ab}},
        {"text before the first marker, two sections", "notes\nPATH:\nA = B\nPATH:\nB = A", {ab, ba}},
        {"marker on the line of the step", "PATH: A = B", {ab}},
        {"invalid second section dropped", "PATH:\nA = B\nPATH:\nA =", {ab}},
        {"three names in a state", "PATH:\nA + B + C = D", {}},
        {"empty name", "PATH:\nA + = B", {}},
        {"no equals sign", "PATH:\nA", {}},
        {"empty", "", {}},
        {"blank", " \n\t\r\n", {}},
        {"only markers", "PATH:\nPATH:", {}},
        {"chain", "A = B = C", {{{0, 2}, {1, 1}, "A=B=C"}}},
        {"two lines form one path", "PATH:\nA = B\nB + C = D", {{{0, 6}, {1, 1}, "A=B;B+C=D"}}},
        {"species order within a state", "PATH:\nB + A = C", {{{4}, {1}, "A+B=C"}}},
        {"reverse of a bimolecular step", "C = A + B", {{{4}, {-1}, "C=A+B"}}},
        {"blank lines and carriage returns", "PATH:\r\n\r\n  A = B \r\n\r\n", {ab}},
        {"text before the marker is ignored", "A = B\nPATH:\nC = B", {{{2}, {-1}, "C=B"}}},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(view(fitting::parsePathsFromText(c.text, m, error)), c.expected) << c.name;
        EXPECT_EQ(error, "") << c.name;
    }
}

// One unmatched step in any well-formed section gives no paths at all, and
// the error names the step as written.
TEST(PathConstraints, UnmatchedStepsEmptyTheResult)
{
    const auto m = pathModel();
    struct Case {
        const char* text;
        const char* step;
        const char* why;
    };
    // In the chain A = B = D the first step exists and only the second is reported. A = C fails
    // although both species are known and linked through B, because a step has to match a single
    // reaction.
    const Case cases[] = {
        {"PATH:\nA = B\nPATH:\nA = X", "\"A = X\"", "no species is named \"X\""},
        {"PATH:\nA = B = D", "\"B = D\"", "no reaction"},
        {"PATH:\nB+Y = C", "\"B+Y = C\"", "\"Y\""},
        {"PATH:\nA = C", "\"A = C\"", "no reaction"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_TRUE(fitting::parsePathsFromText(c.text, m, error).empty()) << c.text;
        EXPECT_NE(error.find(c.step), std::string::npos) << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;

        // The prepared result keeps the text for the user and applies nothing.
        const auto prepared = fitting::preparePathConstraints(c.text, m);
        EXPECT_TRUE(prepared.paths.empty());
        EXPECT_TRUE(prepared.products.empty());
        EXPECT_EQ(prepared.text, c.text);
        EXPECT_EQ(prepared.error, error);
    }
}

TEST(PathConstraints, PreparedPathsTakeSavedTargets)
{
    auto m = pathModel();
    // Saved targets are keyed by the path description without spaces. An entry that matches no
    // current path is ignored.
    m.metadata.eqPaths["A=B"] = 4.0;
    m.metadata.eqPaths["no longer a path"] = 9.0;
    const auto prepared = fitting::preparePathConstraints("PATH:\nA = B\nPATH:\nB = C", m);
    ASSERT_EQ(prepared.paths.size(), 2u);
    EXPECT_EQ(prepared.paths[0].product, 4.0);
    EXPECT_EQ(prepared.paths[1].product, 1.0);
    // The saved target of 4 goes into the path itself, while the separate list of products still
    // holds 1 for both paths.
    EXPECT_EQ(prepared.products, (std::vector<double>{1.0, 1.0}));
    EXPECT_EQ(prepared.text, "PATH:\nA = B\nPATH:\nB = C");
    EXPECT_TRUE(prepared.error.empty());

    EXPECT_EQ(fitting::preparePathConstraints("  \n", m).text, "");
    // Text that yields no path but is not blank is kept.
    EXPECT_EQ(fitting::preparePathConstraints("A + B + C = D", m).text, "A + B + C = D");
}

// One bounded parameter per reaction, in reaction order. The parameter list and the two arrays
// must grow together, since entry i of each refers to reaction i; constraint column i then belongs
// to that reaction too.
fitting::FitParameterVector fittedRates(const kinetics::System& m)
{
    fitting::FitParameterVector v;
    v.lnRates = v.bounded = true;
    for (std::size_t i = 0; i < m.reactions.size(); ++i) {
        fitting::FitParameter p;
        p.name = fitting::formatRateName(static_cast<int>(i));
        p.value = 1.0;
        p.constraint = fitting::ConstraintType::Bounded;
        p.fitIndex = static_cast<std::int32_t>(i);
        v.parameters.push_back(p);
        v.fittingArray.push_back(0.0);
        v.fitToParam.push_back(i);
    }
    return v;
}

TEST(PathConstraints, BuildRowsFromTheModelsText)
{
    auto m = pathModel();
    const auto v = fittedRates(m);
    // Without any path text the system is 0 by 0, not 0 rows over the 8 reactions.
    auto c = fitting::buildPathConstraints(m, v);
    EXPECT_EQ(c.rows, 0);
    EXPECT_EQ(c.cols, 0);

    m.metadata.pathConstraintsReactionText = "PATH:\nA = B\nPATH:\nC = B";
    m.metadata.eqPaths["A=B"] = 4.0;
    c = fitting::buildPathConstraints(m, v);
    ASSERT_EQ(c.rows, 2);
    EXPECT_EQ(c.cols, 8);
    // A row states that the sum of signed ln k+ - ln k- equals the logarithm of the target. The
    // second path has no saved target, so its default of 1 gives ln 1 = 0.
    EXPECT_DOUBLE_EQ(c.b[0], std::log(4.0));
    EXPECT_EQ(c.b[1], 0.0);
    EXPECT_EQ(c.labels, (std::vector<std::string>{"A=B", "C=B"}));
    // The matrix is stored row by row, 8 entries each. A=B puts 1 and -1 in columns 0 and 1; C=B
    // runs pair 1 backwards, so columns 2 and 3 hold -1 and 1.
    EXPECT_EQ(std::vector<double>(c.A.begin(), c.A.begin() + 8), (std::vector<double>{1, -1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(std::vector<double>(c.A.begin() + 8, c.A.end()), (std::vector<double>{0, 0, -1, 1, 0, 0, 0, 0}));

    // A saved target of 0 gives no row.
    m.metadata.eqPaths["C=B"] = 0.0;
    {
        // The enclosing block ends this capture before the next one below begins.
        testsupport::LogCapture log;
        // A zero target has no finite logarithm. Only that path is left out, and A=B keeps its
        // row.
        EXPECT_EQ(fitting::buildPathConstraints(m, v).rows, 1);
        EXPECT_TRUE(cycletest::logged(log, "'C=B' skipped"));
    }

    // An unmatched step applies nothing and says why.
    m.metadata.pathConstraintsReactionText = "PATH:\nA = B\nPATH:\nA = Q";
    testsupport::LogCapture log;
    c = fitting::buildPathConstraints(m, v);
    // The valid first section gives no row either: one unmatched step discards the whole text.
    EXPECT_EQ(c.rows, 0);
    EXPECT_TRUE(cycletest::logged(log, "\"A = Q\""));
}

TEST(ConstraintUIData, CyclesPathsAndProducts)
{
    auto m = cycletest::model({"A=B", "B=C", "C=A", "C=D"});
    // Constants alternate forward and backward, so the four pairs have equilibrium constants 2, 3,
    // 5 and 7. The loop uses the first three: 2 * 3 * 5 = 30.
    cycletest::addRateConstants(m, {2, 1, 3, 1, 5, 1, 7, 1});
    m.metadata.pathConstraintsReactionText = "PATH:\nA = B = C = D";

    const auto data = fitting::buildConstraintUI(m);
    ASSERT_EQ(data.cycles.size(), 1u);
    EXPECT_EQ(data.cycles[0].description, "B=C=A=B");
    // Every reverse constant 1: K = k+.
    EXPECT_DOUBLE_EQ(data.cycleProducts[0], 30.0);
    ASSERT_EQ(data.paths.size(), 1u);
    // The path takes pairs 0, 1 and 3: 2 * 3 * 7 = 42.
    EXPECT_DOUBLE_EQ(data.pathProducts[0], 42.0);

    // Work on a copy, so that the original can still show that setting up the cycles again resets
    // their products to 1 and leaves the paths alone.
    fitting::ConstraintUIData fresh = data;
    fresh.initCycles(m);
    EXPECT_EQ(fresh.cycleProducts, (std::vector<double>{1.0}));
    EXPECT_EQ(fresh.paths, data.paths);
    // One call refreshes both product lists from a flat list of rate constants, again forward
    // before backward in each pair.
    fresh.updateProducts({2, 3, 5, 7, 11, 13, 17, 19});
    // Products of k+ / k-: the cycle B=C=A=B, the path A = B = C = D.
    EXPECT_DOUBLE_EQ(fresh.cycleProducts[0], 5.0 / 7.0 * (11.0 / 13.0) * (2.0 / 3.0));
    EXPECT_DOUBLE_EQ(fresh.pathProducts[0], 2.0 / 3.0 * (5.0 / 7.0) * (17.0 / 19.0));

    // No loops: cycles emptied, paths untouched.
    const auto chain = cycletest::model({"A=B", "B=C", "C=D"});
    fresh.initCycles(chain);
    EXPECT_TRUE(fresh.cycles.empty());
    EXPECT_TRUE(fresh.cycleProducts.empty());
    EXPECT_EQ(fresh.paths.size(), 1u);
    fresh.clear();
    EXPECT_TRUE(fresh.paths.empty() && fresh.pathProducts.empty());

    // This model has no path text, so building from it gives no paths.
    const auto none = fitting::buildConstraintUI(chain);
    EXPECT_TRUE(none.paths.empty());
    EXPECT_TRUE(none.pathProducts.empty());
}

}  // namespace
