// Text typed with real keys into a value cell that is not a value of it
// leaves the stored value as it was: the saved project still holds it, and
// the cell shows why, readable in its column, in place of the number.
// Skipped without a display, Xvfb or xdotool.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/ui/support/real_input.h"

namespace {

namespace fs = std::filesystem;

using moxtest::Document;
using moxtest::DumpRow;
using moxtest::Hand;

// The widest glyph run a reason can be drawn in: below this many pixels per
// character the column cuts the reason short.
constexpr float kRefusalPixelsPerCharacter = 4.5f;

double refusedCellReverseRate(const Document& d)
{
    const kinetics::ParameterInfo* p = mox::getRateParameter(d.model, 1);
    return p ? p->value : std::nan("");
}

double refusedCellConcentration(const Document& d)
{
    const auto ics = mox::getInitialConditions(d.model, 0, 0);
    return ics.empty() ? std::nan("") : ics[0]->value;
}

// The text editor inside the named cell, as the dump lists it right below.
const DumpRow* refusedCellEditor(const std::vector<DumpRow>& rows, const std::string& cell)
{
    for (std::size_t i = 0; i + 1 < rows.size(); ++i)
        if (rows[i].name == cell && rows[i + 1].depth > rows[i].depth) return &rows[i + 1];
    return nullptr;
}

class TypedRefusalProgram : public moxtest::RealInputProgramTest {
protected:
    // A = B with k-1 fitted to 3.99 and A = 1.
    fs::path project()
    {
        return save("refusal.mec", {1.0}, [](Document& d) {
            for (kinetics::ParameterInfo& p : d.model.parameters)
                if (p.name == "k-1") p.value = 3.99;
        });
    }
};

TEST_F(TypedRefusalProgram, TextThatIsNotAValueOfTheCellLeavesItAndSaysWhy)
{
    const fs::path path = project();
    struct Cell {
        const char* what;
        std::function<std::string(const Hand&)> widget;
        std::function<double(const Document&)> saved;
        double kept;
    };
    const Cell rate{"k-1", [](const Hand&) { return std::string("ReactionRate1-0"); }, refusedCellReverseRate, 3.99};
    const Cell concentration{"[A]", [](const Hand& hand) { return hand.firstShown("ZUIVarSeries"); },
                             refusedCellConcentration, 1.0};
    struct Case {
        const Cell* cell;
        const char* typed;
        const char* says;
    };
    const Case cases[] = {
        {&rate, "abc", "not a number"},
        {&rate, "-5", "at least 0"},
        {&rate, "7abc", "not a number"},
        {&rate, "nan", "not a number"},
        {&rate, "1e300", "at most 1e+15"},
        {&concentration, "-5", "at least 0"},
        {&concentration, "7abc", "not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cell->what) + " typed '" + c.typed + "'");
        moxtest::Dump dump;
        std::string cell;
        const Document saved = runWithHand(
            path, "",
            [&](const Hand& hand) {
                cell = c.cell->widget(hand);
                hand.click(cell);
                hand.keys({"ctrl+a"});
                hand.type(c.typed);
                hand.keys({"Return"});
            },
            0, dump);
        EXPECT_EQ(c.cell->saved(saved), c.cell->kept);
        const std::vector<DumpRow> rows = moxtest::readDumpRows(dumpFile());
        const DumpRow* editor = refusedCellEditor(rows, cell);
        ASSERT_NE(editor, nullptr) << cell;
        EXPECT_TRUE(editor->visible);
        EXPECT_EQ(editor->text, c.says);
        EXPECT_GE(editor->w, kRefusalPixelsPerCharacter * static_cast<float>(editor->text.size()) + 6.f)
            << "the reason is cut short in a cell " << editor->w << " pixels wide";
    }

    // A value the cell takes is still stored as typed.
    moxtest::Dump dump;
    const Document saved = runWithHand(
        path, "",
        [&](const Hand& hand) {
            hand.click(rate.widget(hand));
            hand.keys({"ctrl+a"});
            hand.type("2.5");
            hand.keys({"Return"});
        },
        0, dump);
    EXPECT_EQ(refusedCellReverseRate(saved), 2.5);
}

// The first shown value cell after the shown label `label`.
std::string refusedCellAfter(const Hand& hand, const std::string& label)
{
    bool labelSeen = false;
    for (const DumpRow& row : hand.rows()) {
        if (!row.visible) continue;
        if (!labelSeen) {
            labelSeen = row.cls == "ZUIText" && row.text == label;
            continue;
        }
        if (row.cls == "ZUIVar" || row.cls == "ZUIVarSeries") return row.name;
    }
    ADD_FAILURE() << "no value cell after " << label;
    return "";
}

// The first shown value cell inside the named panel.
std::string refusedCellIn(const Hand& hand, const std::string& panel)
{
    const std::vector<DumpRow>& rows = hand.rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].name != panel) continue;
        for (std::size_t j = i + 1; j < rows.size() && rows[j].depth > rows[i].depth; ++j)
            if (rows[j].visible && (rows[j].cls == "ZUIVar" || rows[j].cls == "ZUIVarSeries")) return rows[j].name;
    }
    ADD_FAILURE() << "no value cell in " << panel;
    return "";
}

// Every kind of value cell, typed into by real keys, shows the whole reason
// it refuses the entry with, from its first letter (the editor draws it
// anew, not in the lines of the text typed), inside the window, at a narrow
// window and a wide one.
TEST_F(TypedRefusalProgram, EveryKindOfCellShowsTheWholeReasonInTheWindow)
{
    const fs::path path = project();
    // A = B as a path whose product of equilibrium constants the fit holds.
    const fs::path withPath = save("path.mec", {1.0}, [](Document& d) {
        d.model.metadata.pathConstraintsReactionText = "PATH:\nA = B";
    });
    const std::string temperature = "type=Mox_RateDepend dtype=1 selected=1\n@idle\n";
    const std::string energies = temperature + "type=Mox_rateDependencyDisplay val=1\n@idle\n";
    const std::string charges =
        "type=Mox_RateDepend dtype=0 selected=1\n@idle\ntype=Mox_rateDependencyDisplay val=1\n@idle\n";
    const auto named = [](const char* name) { return [name](const Hand&) { return std::string(name); }; };
    const auto after = [](const char* label) { return [label](const Hand& hand) { return refusedCellAfter(hand, label); }; };
    struct Kind {
        const char* what;
        std::string before;
        std::function<std::string(const Hand&)> cell;
        const char* typed;
        const char* says;
        const fs::path* project = nullptr;
    };
    const Kind kinds[] = {
        {"rate", "", named("ReactionRate1-0"), "abc", "not a number"},
        {"concentration", "", [](const Hand& hand) { return hand.firstShown("ZUIVarSeries"); }, "-5", "at least 0"},
        {"step temperature", temperature, after("Temperature (K)"), "-1", "above 0"},
        {"activation energy", energies, named("rateCoef0"), "x", "not a number"},
        {"charge", charges, named("rateCoef0"), "abcd", "not a number"},
        {"reference temperature", energies, named("referenceTemperature"), "0", "at least 0.1"},
        {"dilution", "type=Mox_NewMixingStep\n@idle\n", after("Dilution"), "2", "at most 1"},
        {"tolerance", "", named("integratorErrorTol0"), "1", "at most 0.0001"},
        {"Varidome setting", "type=ZUIShow toZUI=moxVaridomeSection\n@idle\n", named("varidomeSSEThreshold"), "1",
         "below 1"},
        {"free-energy temperature", "type=Mox_freeEnergy initLigands=1\n@idle\n", named("freeEnergyTemperature"),
         "0", "above 0"},
        {"path product of K", "type=ZUIShow toZUI=moxFitSection\n@idle\n",
         [](const Hand& hand) { return refusedCellIn(hand, "pathConstraintsPanel"); }, "-1", "above 0", &withPath},
    };
    for (const int width : {1024, 1600}) {
        for (const Kind& k : kinds) {
            SCOPED_TRACE(std::string(k.what) + " typed '" + k.typed + "', window " + std::to_string(width) +
                         " pixels wide");
            rememberWindowSize(width, 1900);
            moxtest::Dump dump;
            std::string cell;
            runWithHand(
                k.project ? *k.project : path, k.before,
                [&](const Hand& hand) {
                    cell = k.cell(hand);
                    hand.click(cell);
                    hand.keys({"ctrl+a"});
                    hand.type(k.typed);
                    hand.keys({"Return"});
                },
                0, dump);
            const std::vector<DumpRow> rows = moxtest::readDumpRows(dumpFile());
            const DumpRow* editor = refusedCellEditor(rows, cell);
            ASSERT_NE(editor, nullptr) << cell;
            EXPECT_TRUE(editor->visible);
            EXPECT_EQ(editor->text, k.says);
            EXPECT_GE(editor->w, kRefusalPixelsPerCharacter * static_cast<float>(std::string(k.says).size()) + 6.f)
                << "the reason is cut short in a cell " << editor->w << " pixels wide";
            EXPECT_GE(editor->x, 0.f);
            EXPECT_LE(editor->x + editor->w, static_cast<float>(width)) << "the reason runs out of the window";
        }
    }
}

}  // namespace
