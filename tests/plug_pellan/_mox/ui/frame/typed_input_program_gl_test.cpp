// Typing into the program's fields with real X input (xdotool on an X server
// of the test's own), at full speed and with every frame slowed down as on a
// loaded machine: the saved project shows what arrived where. Skipped
// without a display, Xvfb or xdotool.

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
using moxtest::Dump;
using moxtest::Hand;

// Frames at full speed, and frames of 80 ms, in which several keys and
// clicks arrive together.
constexpr int kFrameSleeps[] = {0, 80};

double rateOf(const Document& d, int reaction)
{
    const kinetics::ParameterInfo* p = mox::getRateParameter(d.model, reaction);
    return p ? p->value : std::nan("");
}

std::string observableOf(const Document& d) { return d.model.experiments.at(0).observables.at(0); }

std::string descriptionOf(const Document& d) { return d.model.experiments.at(0).metadata.description.value_or(""); }

// A = B observing B, its experiment described "old".
class TypedInputProgram : public moxtest::RealInputProgramTest {
protected:
    fs::path project()
    {
        return save("typing.mec", {1.0}, [](Document& d) { d.model.experiments[0].metadata.description = "old"; });
    }
};

struct Field {
    const char* widget;
    const char* typed;
    std::function<bool(const Document&)> saved;
};

const Field kForward{"ReactionRate0-0", "2.5", [](const Document& d) { return rateOf(d, 0) == 2.5; }};
const Field kReverse{"ReactionRate1-0", "0.75", [](const Document& d) { return rateOf(d, 1) == 0.75; }};
const Field kObservable{"Mox_ExperimentObservablesEdit00", "3*B",
                        [](const Document& d) { return observableOf(d) == "3*B"; }};
const Field kNewObservable{"Mox_ExperimentObservablesEdit01", "A",
                           [](const Document& d) {
                               const std::vector<std::string>& all = d.model.experiments.at(0).observables;
                               return all.size() > 1 && all[1] == "A";
                           }};
const Field kDescription{"Mox_ExperimentDesc0", "stopped flow",
                         [](const Document& d) { return descriptionOf(d) == "stopped flow"; }};

// A click into the field, Ctrl+A and the new text typed.
void replaceText(const Hand& hand, const Field& field)
{
    hand.click(field.widget);
    hand.keys({"ctrl+a"});
    hand.type(field.typed);
}

// Text typed and at once left by a click into the next field stays in its
// own field, and the click opens the next one for typing: at full speed and
// with frames so slow that keys and clicks arrive together.
TEST_F(TypedInputProgram, AClickIntoTheNextFieldCommitsTheFirstAndOpensTheSecond)
{
    const fs::path path = project();
    const std::pair<Field, Field> pairs[] = {
        {kForward, kReverse},
        {kForward, kObservable},
        {kDescription, kObservable},
        {kObservable, kNewObservable},
        {kObservable, kForward},
    };
    for (const int sleep : kFrameSleeps) {
        for (const auto& [first, second] : pairs) {
            SCOPED_TRACE(std::string(first.widget) + " then " + second.widget + ", frames sleeping " +
                         std::to_string(sleep) + " ms");
            Dump dump;
            const Document saved = runWithHand(
                path, "",
                [&](const Hand& hand) {
                    replaceText(hand, first);
                    replaceText(hand, second);
                    hand.keys({"Return"});
                },
                sleep, dump);
            EXPECT_TRUE(first.saved(saved)) << first.widget;
            EXPECT_TRUE(second.saved(saved)) << second.widget;
        }
    }
}

double concentrationOfA(const Document& d)
{
    const auto ics = mox::getInitialConditions(d.model, 0, 0);
    return ics.empty() ? std::nan("") : ics[0]->value;
}

// An observable's expression typed and left by a click into a value cell, as
// a hand clicks (the pointer slides a pixel while the button is down): the
// commit builds the panels anew between the press and the release, and the
// new cell still opens for the keys typed next, its value untouched by the
// slide. The rate cell keeps its name over the rebuild, a concentration cell
// gets a new one.
TEST_F(TypedInputProgram, AClickIntoAValueCellRightAfterAnExpressionOpensIt)
{
    const fs::path path = project();
    struct Cell {
        const char* what;
        std::function<std::string(const Hand&)> widget;
        std::function<double(const Document&)> saved;
    };
    const Cell cells[] = {
        {"k+", [](const Hand&) { return std::string(kForward.widget); },
         [](const Document& d) { return rateOf(d, 0); }},
        {"[A]", [](const Hand& hand) { return hand.firstShown("ZUIVarSeries"); }, concentrationOfA},
    };
    for (const int sleep : kFrameSleeps) {
        for (const Cell& cell : cells) {
            for (int attempt = 0; attempt < 5; ++attempt) {
                SCOPED_TRACE(std::string(cell.what) + ", frames sleeping " + std::to_string(sleep) + " ms, attempt " +
                             std::to_string(attempt));
                Dump dump;
                const Document saved = runWithHand(
                    path, "",
                    [&](const Hand& hand) {
                        replaceText(hand, kObservable);
                        hand.handClick(cell.widget(hand));
                        hand.keys({"ctrl+a"});
                        hand.type("2.5");
                        hand.keys({"Return"});
                    },
                    sleep, dump);
                EXPECT_TRUE(kObservable.saved(saved));
                EXPECT_EQ(cell.saved(saved), 2.5);
            }
        }
    }
}

// Enter accepts a field of one entry, a value cell or an observable's
// expression wrapped over lines, as leaving it does; Ctrl+A selects what it
// holds, so the typed text replaces it. The script saves without a click
// anywhere else.
TEST_F(TypedInputProgram, EnterAcceptsAFieldOfOneEntryAndCtrlASelectsAll)
{
    const fs::path path = project();
    for (const Field& f : {kForward, kObservable, kDescription}) {
        SCOPED_TRACE(f.widget);
        Dump dump;
        const Document saved = runWithHand(
            path, "",
            [&](const Hand& hand) {
                replaceText(hand, f);
                hand.keys({"Return"});
            },
            0, dump);
        EXPECT_TRUE(f.saved(saved));
    }
}

// The reaction editor takes every key typed into it at full speed and with
// slow frames, Enter breaking its lines; its status follows the text at every
// edit, down to the empty text, and the typed mechanism is the one accepted.
TEST_F(TypedInputProgram, TheReactionEditorTakesEveryKeyAndItsStatusFollowsTheText)
{
    const fs::path path = project();
    for (const int sleep : kFrameSleeps) {
        SCOPED_TRACE(sleep);
        Dump cleared;
        runWithHand(
            path, "type=Mox_EditReaction\n@idle\n",
            [](const Hand& hand) {
                hand.keys({"ctrl+a"});
                hand.type("A+B+C=D", 0);
                hand.keys({"ctrl+a", "BackSpace"});
            },
            sleep, cleared);
        EXPECT_EQ(moxtest::text(cleared, "reactionText"), "");
        EXPECT_EQ(moxtest::text(cleared, "reactionParseErrorText").find_first_not_of(' '), std::string::npos)
            << moxtest::text(cleared, "reactionParseErrorText");
        EXPECT_TRUE(cleared["reactionUpdateButton"].disabled);

        Dump typed;
        const Document saved = runWithHand(
            path, "type=Mox_EditReaction\n@idle\n",
            [](const Hand& hand) {
                hand.keys({"ctrl+a"});
                hand.type("A+B+C=D", 0);
                for (int i = 0; i < 4; ++i) hand.keys({"BackSpace"});
                hand.type("=C", 0);
                hand.keys({"Return"});
                hand.type("C+D=E");
                hand.click("reactionUpdateButton");
            },
            sleep, typed);
        EXPECT_EQ(saved.model.metadata.reactionText, "A + B = C\nC + D = E");
    }
}

}  // namespace
