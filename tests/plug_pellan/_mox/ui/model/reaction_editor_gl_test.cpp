// The reaction editor and its rate files run through the program: message
// lines from a script, the dialog read from widget dumps, the saved project
// read back. Skipped without a display.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "kinetics/fixtures/simulator_fixture.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/ui/support/project_file.h"
#include "plug_pellan/_mox/ui/support/widget_dump_reader.h"
#include "support/program_run.h"
#include "support/screenshot_image.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Result;

// Compares the bytes rather than the values: 0.0 and -0.0 count as different here, and two NaNs of
// one bit pattern as equal, the reverse of what == says.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Builds the mechanism on one line, so it can go into a script message: chain(2) is "A0 = A1 =
// A2", two pairs over three species.
std::string chain(int pairs)
{
    std::string text = "A0";
    for (int i = 1; i <= pairs; ++i) text += " = A" + std::to_string(i);
    return text;
}

// save, dump and type only return script text. Nothing happens until runScript hands the joined
// lines to the program, so the files they name can be read only after it returns.
class ReactionEditorProgram : public testsupport::ProgramTest {
protected:
    // A = B and B = C, rates k+1 = 2.5e-7, k-1 = 1/3, k+2 = 4, k-2 = 5; no experiment, so that
    // no simulation of a large mechanism holds the script up.
    fs::path writeProject()
    {
        // The name is fixed, so a second call within one test overwrites the first project.
        const fs::path path = dir_ / "model.mec";
        xcore::document::ProjectDocument document;
        document.model = kinetics::simtest::makeModel("A = B\nB = C", {}, {});
        // The model only points to its repository. The document owns both, and it lives until the
        // project is written.
        document.model.repository = &document.repository;
        // Each pair takes two indices, forward then reverse: pair i has its rates at 2i and 2i +
        // 1. 1/3 has no exact decimal form, which makes it the value that shows up a lossy text
        // round trip.
        for (const auto& [reaction, value] : {std::pair{0, 2.5e-7}, {1, 1.0 / 3.0}, {2, 4.0}, {3, 5.0}})
            kinetics::simtest::setRate(document.model, reaction, value);
        document.model.metadata.reactionText = "A = B\nB = C";
        EXPECT_TRUE(moxtest::writeProjectFile(path, document));
        return path;
    }

    std::string save(const fs::path& path) { return "type=Mox_Save filespec='" + path.string() + "'\n@idle\n"; }
    // Has no @idle of its own, so the dump shows the widgets as they stand at that point. It
    // belongs after a piece that ends in @idle.
    std::string dump(const fs::path& path) { return "@dump " + path.string() + "\n"; }
    // The text typed into the editor, and its live check as the editor sends it.
    static std::string type(const std::string& text)
    {
        // Two messages are needed: the first fills the widget, the second carries the same text to
        // the check. The text goes between single quotes unescaped and on one script line, so it
        // must hold neither a quote nor a line break.
        return "type=ZUISet key=text val='" + text + "' toZUI=reactionText\ntype=Mox_ReactionsChanged text='" + text +
               "'\n@idle\n";
    }

    void runScript(const fs::path& project, const std::string& lines)
    {
        // The leading @idle lets the project settle before the first message, and @quit ends the
        // run. A nonzero exit is recorded with the program's error output, but the test goes on to
        // its own checks.
        const Result r = run("@idle\n" + lines + "@idle\n@quit\n", {"-f=" + project.string()});
        EXPECT_EQ(r.status, 0) << r.err;
    }

    // An unreadable project fails the test here and gives an empty model, so the caller's checks
    // run on without touching a missing document.
    static kinetics::System readModel(const fs::path& path)
    {
        auto read = mox::readProject(path.string());
        EXPECT_TRUE(read.document.has_value()) << path;
        return read.document ? std::move(read.document->model) : kinetics::System{};
    }
    static double rate(const kinetics::System& model, int reaction)
    {
        // A rate the model does not have becomes NaN, which is unequal to every expected value, so
        // a missing reaction fails the check instead of crashing the test.
        const kinetics::ParameterInfo* p = mox::getRateParameter(model, reaction);
        return p ? p->value : std::nan("");
    }
};

// The other file's rates 7 to 10 are imported between the export and its import back. Without that
// step, an import that did nothing would still leave the expected rates in the restored project.
TEST_F(ReactionEditorProgram, RateFilesKeepEveryValueAndImportAllOrNothing)
{
    const fs::path project = writeProject();
    const fs::path exported = dir_ / "rates.tsv";
    const fs::path other = dir_ / "other.tsv";
    const fs::path bad = dir_ / "bad.tsv";
    testsupport::writeFile(other, "Reaction\tk_forward\tk_reverse\nA = B\t7\t8\nB = C\t9\t10\n");
    // Only the very last cell is wrong. An import that applied values as it read them would
    // already have set k+1 to 1 before reaching it, and the project saved afterwards would show
    // that.
    testsupport::writeFile(bad, "Reaction\tk_forward\tk_reverse\nA = B\t1\t1\nB = C\t1\tone\n");
    const fs::path restored = dir_ / "restored.mec";
    const fs::path afterBad = dir_ / "after_bad.mec";
    const fs::path badDump = dir_ / "bad.txt";
    runScript(project, "type=Mox_EditReaction\n@idle\ntype=Mox_ExportReactionsTSVSelected filespec='" +
                           exported.string() + "'\n@idle\ntype=Mox_ImportReactionsTSVSelected filespec='" +
                           other.string() + "'\n@idle\ntype=Mox_ImportReactionsTSVSelected filespec='" +
                           exported.string() + "'\n@idle\n" + save(restored) +
                           "type=Mox_ImportReactionsTSVSelected filespec='" + bad.string() + "'\n@idle\n" +
                           dump(badDump) + save(afterBad));

    const std::string text = testsupport::readFile(exported);
    // The values are written with enough digits to read back exactly, but no padding: 4 stays "4",
    // and 1/3 takes sixteen digits.
    EXPECT_EQ(text, "Reaction\tk_forward\tk_reverse\nA = B\t2.5e-07\t0.3333333333333333\nB = C\t4\t5\n");
    // Checks the expected text itself: these sixteen digits really do give back the double nearest
    // to 1/3, so the exact comparison below is fair.
    EXPECT_TRUE(sameBits(std::strtod("0.3333333333333333", nullptr), 1.0 / 3.0));

    const kinetics::System back = readModel(restored);
    const double expected[] = {2.5e-7, 1.0 / 3.0, 4.0, 5.0};
    for (int r = 0; r < 4; ++r) EXPECT_TRUE(sameBits(rate(back, r), expected[r])) << r << " " << rate(back, r);

    EXPECT_EQ(moxtest::readDump(badDump)["BatchReactionEditStatus"].text,
              "Reaction import failed. Line 3: k_reverse 'one' is not a number.");
    const kinetics::System unchanged = readModel(afterBad);
    for (int r = 0; r < 4; ++r) EXPECT_TRUE(sameBits(rate(unchanged, r), expected[r])) << r;
}

// One run holds three editor sessions: a refused text, a longer mechanism, then the size limit.
// Accepting closes the dialog, so each session starts with its own Mox_EditReaction.
TEST_F(ReactionEditorProgram, EditorShowsTheMechanismAndAcceptsOnlyUsableTexts)
{
    const fs::path project = writeProject();
    const fs::path opened = dir_ / "opened.txt";
    const fs::path syntax = dir_ / "syntax.txt";
    const fs::path tooMany = dir_ / "too_many.txt";
    const fs::path afterSyntax = dir_ / "after_syntax.mec";
    const fs::path grown = dir_ / "grown.mec";
    // Saving a mechanism of 500 pairs compiles its simulation: its rate file shows the pairs instead.
    const fs::path large = dir_ / "large.tsv";
    // The 501 pairs are only checked, never accepted; the 500 typed over them are. The order
    // matters: the first save must come before the mechanism grows, since the later accepts
    // replace the model it is to show unchanged.
    runScript(project, "type=Mox_EditReaction\n@idle\n" + dump(opened) + type("A + B + C = D") + dump(syntax) +
                           "type=Mox_ReactionsUpdate\n@idle\n" + save(afterSyntax) + "type=Mox_EditReaction\n@idle\n" +
                           type("A=B=C=D") + "type=Mox_ReactionsUpdate\n@idle\n" + save(grown) +
                           "type=Mox_EditReaction\n@idle\n" + type(chain(501)) + dump(tooMany) + type(chain(500)) +
                           "type=Mox_ReactionsUpdate\n@idle\ntype=Mox_ExportReactionsTSVSelected filespec='" +
                           large.string() + "'\n@idle\n");

    auto shown = moxtest::readDump(opened);
    EXPECT_EQ(shown["editReactionDlgTitle"].text, "Edit Reaction");
    EXPECT_EQ(shown["reactionUpdateButton"].text, "Create");
    // The status counts pairs, while the model's reactions count directions: two reactions here
    // are four entries in the saved model.
    EXPECT_EQ(shown["reactionParseErrorText"].text, "Reactants: 3 Reactions: 2");
    EXPECT_TRUE(shown["editReactionDlg"].visible);
    EXPECT_EQ(moxtest::readDump(syntax)["reactionParseErrorText"].text,
              "Syntax Error in line 1: Maximum 2 reagents per side at 'C'");
    EXPECT_EQ(moxtest::readDump(tooMany)["reactionParseErrorText"].text, "Error: Too many reactions (501)");

    // Accepting the text with the syntax error left both the stored text and the reactions as they
    // were.
    const kinetics::System same = readModel(afterSyntax);
    EXPECT_EQ(same.metadata.reactionText, "A = B\nB = C");
    EXPECT_EQ(same.reactions.size(), 4u);

    // A=B=C=D is stored as one pair to a line with spaces around the signs. Its first two pairs
    // match the old ones and keep their rates, so index 3 is still k-2 = 5.
    const kinetics::System bigger = readModel(grown);
    EXPECT_EQ(bigger.metadata.reactionText, "A = B\nB = C\nC = D");
    EXPECT_TRUE(sameBits(rate(bigger, 0), 2.5e-7));
    EXPECT_TRUE(sameBits(rate(bigger, 1), 1.0 / 3.0));
    EXPECT_EQ(rate(bigger, 3), 5.0);

    const std::string rates = testsupport::readFile(large);
    // One header line and 500 rows, each ended by a line break. The search below includes the
    // break before and the tab after, so it matches a whole first cell.
    EXPECT_EQ(std::count(rates.begin(), rates.end(), '\n'), 501);
    EXPECT_NE(rates.find("\nA499 = A500\t"), std::string::npos);
}

// Clearing a text that gave an error leaves no error behind, and nothing to accept.
TEST_F(ReactionEditorProgram, ClearedTextKeepsNoOldError)
{
    const fs::path cleared = dir_ / "cleared.txt";
    runScript(writeProject(), "type=Mox_EditReaction\n@idle\n" + type("A + B + C = D") + type("") + dump(cleared));
    auto shown = moxtest::readDump(cleared);
    EXPECT_TRUE(shown["editReactionDlg"].visible);
    // The blank status is a run of spaces, not an empty string, so the check looks for any other
    // character. It holds for an empty text too.
    EXPECT_EQ(shown["reactionParseErrorText"].text.find_first_not_of(' '), std::string::npos)
        << shown["reactionParseErrorText"].text;
    EXPECT_TRUE(shown["reactionUpdateButton"].disabled);
}

TEST_F(ReactionEditorProgram, LabelledMechanismAcceptedTwiceKeepsItsPairs)
{
    const fs::path project = writeProject();
    const fs::path once = dir_ / "once.mec";
    const fs::path twice = dir_ / "twice.mec";
    // Nothing is typed in the second session: what gets accepted is the text the editor itself put
    // up from the stored mechanism.
    runScript(project, "type=Mox_EditReaction\n@idle\n" + type("A^ + B = C") + "type=Mox_ReactionsUpdate\n@idle\n" +
                           save(once) + "type=Mox_EditReaction\n@idle\ntype=Mox_ReactionsUpdate\n@idle\n" +
                           save(twice));
    const kinetics::System first = readModel(once);
    const kinetics::System second = readModel(twice);
    // The single labelled line gives four reactions, two pairs. Accepting it again must give the
    // same list in the same order, not a longer one.
    EXPECT_EQ(first.reactions.size(), 4u);
    EXPECT_EQ(second.reactions, first.reactions);
    EXPECT_EQ(second.metadata.reactionText, "A^ + B = C");
}

// An arrow's hint (write A = B = C and hold k- at 0) is longer than the
// dialog is wide: it wraps inside the dialog, which keeps every control
// within its frame, and no text is drawn past the dialog's right edge, at a
// small and a large window.
TEST_F(ReactionEditorProgram, AnIrreversibleStepsHintFitsTheEditor)
{
    const fs::path project = writeProject();
    // Each window size and arrow text gets a run of its own, which overwrites the screenshot and
    // layout of the run before. The trace names the combination when a check fails.
    for (const auto& [w, h] : {std::pair{1024, 700}, {1600, 1000}}) {
        for (const char* arrow : {"A = B -> C", "A > B"}) {
            const std::string what = std::to_string(w) + "x" + std::to_string(h) + " '" + arrow + "'";
            SCOPED_TRACE(what);
            // Must be written before the program starts its script, whose first message loads the
            // window's place from it: x, y, width and height, one to a line.
            testsupport::writeFile(stateFolder() / "windowpos.txt",
                                   "0\n0\n" + std::to_string(w) + "\n" + std::to_string(h) + "\n");
            const fs::path shot = dir_ / "hint.png";
            const fs::path layout = dir_ / "hint.txt";
            // The screenshot and the dump follow each other with no message between them, so the
            // dump's coordinates apply to the picture.
            runScript(project, "type=WindowPos_Load\n@frames 3\n@idle\ntype=Mox_EditReaction\n@idle\n" +
                                   type(arrow) + "@frames 3\n@screenshot " + shot.string() + "\n" + dump(layout));
            const std::vector<moxtest::DumpRow> rows = moxtest::readDumpRows(layout);
            const moxtest::DumpRow* box = moxtest::dumpRowNamed(rows, "editReactionDlg");
            const moxtest::DumpRow* hint = moxtest::dumpRowNamed(rows, "reactionParseErrorText");
            ASSERT_TRUE(box && hint && box->visible);
            EXPECT_NE(hint->text.find("For an irreversible step write A = B = C and hold k- at 0"), std::string::npos)
                << hint->text;
            // Half a pixel of slack on each side absorbs rounding in the layout's fractional
            // coordinates.
            const auto inside = [&](const moxtest::DumpRow& r) {
                return r.x >= box->x - 0.5f && r.y >= box->y - 0.5f && r.x + r.w <= box->x + box->w + 0.5f &&
                       r.y + r.h <= box->y + box->h + 0.5f;
            };
            // Hidden and zero-sized widgets draw nothing, so their position does not matter.
            for (const moxtest::DumpRow& r : moxtest::dumpSubtree(rows, "editReactionDlg"))
                if (r.visible && r.w > 0.f && r.h > 0.f) EXPECT_TRUE(inside(r)) << r.name << " " << r.cls;
            EXPECT_GE(hint->h, 25.f) << "wrapped onto a second line";
            // Next to the dialog's right edge the hint's rows hold no text (further
            // out the network view draws its nodes).
            const testsupport::Screenshot picture(shot);
            ASSERT_TRUE(picture.ok());
            int light = 0;
            // Widget y runs up from the bottom and picture rows run down from the top. With a
            // height of 700, a hint at y = 300 and 30 high covers rows 370 to 399.
            const int top = picture.height() - static_cast<int>(hint->y + hint->h);
            // Starts three pixels out, past the dialog's own edge, and looks at a strip 20 pixels
            // wide. Both loops are clamped, so a dialog near the window's border does not read
            // outside the picture.
            const int right = static_cast<int>(box->x + box->w) + 3;
            for (int y = std::max(0, top); y < std::min(picture.height(), top + static_cast<int>(hint->h)); ++y)
                for (int x = right; x < std::min(picture.width(), right + 20); ++x) light += picture.brightness(x, y) > 450;
            EXPECT_EQ(light, 0) << "the hint runs past the dialog: " << hint->text;
        }
    }
}

}  // namespace
