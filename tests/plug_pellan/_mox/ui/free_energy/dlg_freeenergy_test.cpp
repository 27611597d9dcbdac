// The free-energy dialog through its messages, without a window: energies
// against the Eyring relation at the stored options (37 as body temperature,
// transmission, ligand concentration), the unit and temperature switches, an
// option arriving before the dialog was opened, stored path texts kept or
// dropped, the error and limit boxes, the text taken over from the reaction
// editor, and the exported table: one block per path with its curve on the
// Hermite segments and mass-balanced labels.

#include "plug_pellan/_mox/ui/free_energy/dlg_freeenergy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"
#include "kinetics/model/metadata.h"
#include "plug_pellan/_mox/io/python_bridge.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"
#include "plug_pellan/_mox/ui/free_energy/free_energy_table.h"
#include "plug_pellan/_mox/ui/free_energy/free_energy_paths.h"
#include "plug_pellan/_mox/ui/free_energy/free_energy_render.h"
#include "plug_pellan/_mox/ui/project/project_files.h"

namespace {

namespace fs = std::filesystem;
namespace session = mox::session;

// Four reversible steps give eight rates, forward at even indices and reverse right after: 0 is A
// to B, 1 is B to A, and 6 is the binding of E to C. The tests below rely on this numbering.
constexpr const char* kMechanism = "A = B\nB = C\nC = A\nC + E = D";
const std::vector<double> kRates = {2.0, 3.0, 5.0, 7.0, 11.0, 13.0, 4e6, 17.0};
// Molar concentration of E. With it the binding step runs at 4e6 * 2e-6 = 8, in the range of the
// other rates.
constexpr double kLigand = 2e-6;

double eyring(double k, double c, double kelvin, double kappa) { return fetest::eyringKcal(k, c, kelvin, kappa); }

// One barrier per rate, in the order of kRates. Only rate 6 consumes the ligand, so it alone gets
// kLigand as its concentration; the others take 1. The scale converts the unit: 4.184 turns kcal
// into kJ.
std::vector<double> expectedEnergies(double kelvin, double kappa, double scale = 1.0)
{
    std::vector<double> out;
    for (std::size_t r = 0; r < kRates.size(); ++r)
        out.push_back(scale * eyring(kRates[r], r == 6 ? kLigand : 1.0, kelvin, kappa));
    return out;
}

void expectEnergies(const std::vector<double>& expected)
{
    // The size check comes first because the loop indexes both vectors. A failed ASSERT leaves
    // only this helper, so the calling test goes on.
    ASSERT_EQ(freeEnergies().size(), expected.size());
    for (std::size_t r = 0; r < expected.size(); ++r)
        EXPECT_NEAR(freeEnergies()[r], expected[r], 1e-9 * std::abs(expected[r])) << "reaction " << r;
}

using fetest::Block;

std::vector<Block> readBlocks(const fs::path& file)
{
    // A file that cannot be opened leaves the text empty, so a failed export shows up in the
    // caller's block count, not here.
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return fetest::readBlocks(text.str());
}

class FreeEnergyDialog : public frametest::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        mox::pythonForgetSearch();
        // The process id keeps test programs running side by side apart. Tests within one process
        // share the name, which is why TearDown removes the folder.
        folder = fs::temp_directory_path() / ("pellan_fe_" + std::to_string(::getpid()));
        fs::create_directories(folder);
        dialog = make("moxFreeEnergyDialog");
    }
    void TearDown() override
    {
        dropView();
        // The path set, the ligand maps and the profile are reached through free functions and
        // outlive the fixture. Left alone, one test's concentrations would be found by the next.
        releaseFreeEnergyPaths();
        freeEnergyLigandNames().clear();
        freeEnergyLigandConcentrations().clear();
        invalidateFreeEnergyProfile();
        fs::remove_all(folder);
        FrameTest::TearDown();
    }

    static kinetics::System& model() { return documentForInPlaceEdits().model; }

    // Puts a whole new document behind the dialog and may be called several times in a test. It
    // ends with the dialog hidden and the queue taken, so whatever a test then sees comes from its
    // own messages.
    void load(const std::string& reactions = kMechanism, const std::vector<double>& rates = kRates)
    {
        xcore::document::ProjectDocument& document = documentForInPlaceEdits();
        document.model = kinetics::simtest::makeModel(reactions, {{1.0}}, {"A"});
        for (std::size_t r = 0; r < rates.size(); ++r)
            kinetics::simtest::setRate(document.model, static_cast<int>(r), rates[r]);
        // Stored as 37 but used as 310.15 K (37 + 273.15), the temperature the expected energies
        // are computed at.
        document.model.metadata.feTemp = 37.0;
        document.model.metadata.feTrans = 0.5;
        document.model.metadata.freeEnergyLigands["E"] = kLigand;
        // The model was replaced as a whole above, so its repository pointer has to be set again
        // to the one in this document.
        document.model.repository = &document.repository;
        theSession().documentReplaced();
        theSession().apply(session::SelectExperiment{0});
        // The view of an earlier load goes first, so that there is one widget of this name when
        // the next is made.
        dropView();
        ZUI::factory("Mox_ModelViewFS", "ZUIModelView");
        // Starting from hidden lets a test tell whether the message really opened the dialog.
        dialog->putI("hidden", 1);
        takeQueue();
    }

    static void dropView()
    {
        if (ZUI* view = ZUI::zuiFindByName("Mox_ModelViewFS")) view->die();
        ZUI::zuiGarbageCollect();
    }

    // Sends the message and runs the follow-up "Mox_freeEnergy" it queues.
    void sendAndShow(const char* text)
    {
        send(text);
        takeQueue();
        // Messages taken from the queue are not dispatched, so the follow-up is sent by hand. An
        // option that queues none leaves the energies as they were.
        if (find("Mox_freeEnergy") >= 0) send("type=Mox_freeEnergy");
        takeQueue();
    }

    std::vector<Block> exportBlocks()
    {
        const fs::path file = folder / "profile.txt";
        // The path is quoted so that it stays one value of the message whatever characters the
        // temporary folder has in it.
        send(("type=Mox_ExportFreeEnergy filespec=" + zMsgQuoteValue(file.string())).c_str());
        takeQueue();
        return readBlocks(file);
    }

    fs::path folder;
    ZUI* dialog = nullptr;
};

TEST_F(FreeEnergyDialog, OpensWithStoredOptions)
{
    load();
    // The dialog's part of the layout script that lists the ligands.
    ZUI* ligands = ZUI::factory(nullptr, "ZUIPanel");
    ligands->putS("localName", "ligandConcentrations");
    ligands->attachTo(dialog);
    send("type=Mox_freeEnergy initLigands=1");
    takeQueue();
    // The energies carry the loaded options: 37 read as 310.15 K, transmission 0.5 and 2e-6 for E.
    expectEnergies(expectedEnergies(310.15, 0.5));
    EXPECT_EQ(dialog->getI("hidden", 1), 0);
    EXPECT_EQ(freeEnergyLigandNames(), std::vector<std::string>{"E"});
    EXPECT_FLOAT_EQ(dialog->getF("layoutManual_h"), 502.f);
    EXPECT_EQ(model().metadata.freeEnergyLigands.at("E"), kLigand);
    // The ligand's concentration editor names its unit.
    ZUI* ligandEditor = nullptr;
    // The editor is recognised by the address it edits: its valPtr points straight at the entry
    // for E in the concentration map.
    for (ZUI* c = ligands->headChild; c; c = c->next)
            if (c->getp("valPtr") == &freeEnergyLigandConcentrations()["E"]) ligandEditor = c;
    ASSERT_NE(ligandEditor, nullptr);
    // The micro sign is the single Latin-1 byte B5, not UTF-8. The escape ends before M, which is
    // not a hex digit.
    EXPECT_STREQ(ligandEditor->getS("suffix", ""), " \xB5M");
    // The default text: the loop and the branch out of C.
    EXPECT_EQ(freeEnergyPathSet().graphs.size(), 2u);
    // The position matters here: the overlap switch must be the first message queued, while the
    // ZUIShow below may come anywhere.
    EXPECT_EQ(find("ZUISet", {{"toZUI", "freeEnergyPathOverlap"}, {"val", "1"}}), 0);
    EXPECT_GE(find("ZUIShow", {{"toZUI", "freeEnergyPathOverlap"}}), 0);
}

TEST_F(FreeEnergyDialog, UnitsAndTemperatureSwitches)
{
    load();
    send("type=Mox_freeEnergy initLigands=1");
    takeQueue();
    sendAndShow("type=Mox_freeEnergyUnitsJoules val=1");
    EXPECT_TRUE(model().metadata.feJoules.value_or(false));
    expectEnergies(expectedEnergies(310.15, 0.5, 4.184));
    // Unlike 37, a value of 300 is taken as kelvin as it stands.
    sendAndShow("type=Mox_freeEnergyTemp val=300");
    EXPECT_EQ(model().metadata.feTemp, 300.0);
    expectEnergies(expectedEnergies(300.0, 0.5, 4.184));
    // Zero reads as the defaults, while the option keeps what was typed.
    sendAndShow("type=Mox_freeEnergyTrans val=0");
    sendAndShow("type=Mox_freeEnergyTemp val=0");
    EXPECT_EQ(model().metadata.feTrans, 0.0);
    // The defaults standing in for zero are 300 K and a transmission of 1; the unit stays at
    // joules.
    expectEnergies(expectedEnergies(300.0, 1.0, 4.184));
    // A check box repeating the state in force changes nothing.
    send("type=Mox_freeEnergyUnitsJoules val=1");
    takeQueue();
    EXPECT_EQ(find("Mox_freeEnergy"), -1);
}

TEST_F(FreeEnergyDialog, OptionBeforeOpeningLooksTheLigandUp)
{
    load();
    // No initLigands message has come yet, so the concentration of E has to be looked up in the
    // stored options while this one is handled.
    sendAndShow("type=Mox_freeEnergyTemp val=310.15");
    expectEnergies(expectedEnergies(310.15, 0.5));
    EXPECT_EQ(freeEnergyLigandConcentrations().at("E"), kLigand);

    // Without a stored value: the initial concentration of the selected experiment, else 1e-9.
    model().metadata.freeEnergyLigands.clear();
    freeEnergyLigandConcentrations().clear();
    const int e = kinetics::simtest::speciesIndex(model(), "E");
    ASSERT_TRUE(mox::setInitialCondition(model(), 0, 0, e, 3e-5));
    send("type=Mox_freeEnergy initLigands=1");
    EXPECT_EQ(freeEnergyLigandConcentrations().at("E"), 3e-5);
    ASSERT_TRUE(mox::setInitialCondition(model(), 0, 0, e, 0.0));
    // Only the stored value is cleared this time; the live map is not touched here. Getting 1e-9
    // below shows that initLigands=1 looks the value up again, and that an initial concentration
    // of zero counts as none.
    model().metadata.freeEnergyLigands.clear();
    send("type=Mox_freeEnergy initLigands=1");
    EXPECT_EQ(freeEnergyLigandConcentrations().at("E"), 1e-9);
}

TEST_F(FreeEnergyDialog, StoredPathText)
{
    load();
    const std::string twoSections = "\nPATH:\nA = B\nB = C\nPATH:\nB = A";
    model().metadata.freeEnergyReactionText = twoSections;
    send("type=Mox_freeEnergy initLigands=1");
    EXPECT_EQ(freeEnergyPathSet().graphs.size(), 2u);
    // A usable text is kept exactly as stored, its leading line break included.
    EXPECT_EQ(model().metadata.freeEnergyReactionText, twoSections);
    const std::vector<Block> blocks = exportBlocks();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].labels, (std::vector<std::string>{"A", "B", "C"}));
    // B = A is the mechanism's first step written backwards. It is accepted, and the labels follow
    // the direction of the text.
    EXPECT_EQ(blocks[1].labels, (std::vector<std::string>{"B", "A"}));

    // A text naming a reaction the model lacks is dropped for the default.
    model().metadata.freeEnergyReactionText = "PATH:\nA = D";
    send("type=Mox_freeEnergy initLigands=1");
    EXPECT_FALSE(model().metadata.freeEnergyReactionText.has_value());
    EXPECT_EQ(freeEnergyPathSet().graphs.size(), 2u);
}

TEST_F(FreeEnergyDialog, ExportWritesOneBlockPerPath)
{
    load();
    send("type=Mox_freeEnergy initLigands=1");
    takeQueue();
    const std::vector<Block> blocks = exportBlocks();
    ASSERT_EQ(blocks.size(), 2u);
    const std::vector<double> dG = expectedEnergies(310.15, 0.5);
    struct Path {
        // Indices of the forward rates along the path; the reverse rate of each step is the next
        // index. The second path ends by binding E, so its earlier states carry E along in their
        // labels.
        std::vector<int> forward;
        std::vector<std::string> labels;
    } paths[] = {{{0, 2, 4}, {"A", "B", "C", "A"}}, {{0, 2, 6}, {"A+E", "B+E", "C+E", "D"}}};
    for (std::size_t p = 0; p < 2; ++p) {
        SCOPED_TRACE(p);
        const Block& b = blocks[p];
        EXPECT_EQ(b.unit, "kcal/mol");
        EXPECT_EQ(b.labels, paths[p].labels);
        // Knots: states at integers from 1, barrier tops half a unit later.
        std::vector<double> knots = {0.0};
        // Each step climbs by its forward barrier and descends by its reverse one, so the knots
        // run 0, dG[0], dG[0] - dG[1] and so on: seven for three steps.
        for (int r : paths[p].forward) {
            const double top = knots.back() + dG[static_cast<std::size_t>(r)];
            knots.push_back(top);
            knots.push_back(top - dG[static_cast<std::size_t>(r + 1)]);
        }
        // Three steps of two segments and two tails, 11 points each, sorted by x.
        ASSERT_EQ(b.points.size(), 8u * 11u);
        // Equal neighbours are allowed, since adjoining segments both hold the point they share.
        for (std::size_t i = 1; i < b.points.size(); ++i) EXPECT_LE(b.points[i - 1].first, b.points[i].first);
        for (const auto& [x, y] : b.points) {
            // u counts half units from the first state, so x = 1 gives 0 and x = 4 gives 6. For x
            // = 1.75, u is 1.5: segment 1 at t = 0.5, halfway between its knots.
            const double u = (x - 1.0) * 2.0;
            if (u < 0.0 || u > 6.0) continue;  // the tails
            // The last state has u = 6, which would index past the last segment; the cap makes it
            // segment 5 at t = 1.
            const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(u), 5);
            const double t = u - static_cast<double>(k);
            // The cubic has zero slope at both ends, so states and barrier tops are flat points of
            // the curve.
            const double expected = knots[k] + (knots[k + 1] - knots[k]) * t * t * (3.0 - 2.0 * t);
            EXPECT_NEAR(y, expected, 1e-6 * std::max(1.0, std::abs(expected))) << "x " << x;
        }
        for (std::size_t k = 0; k < knots.size(); ++k) {
            const double x = 1.0 + 0.5 * static_cast<double>(k);
            // The loop above only checks the points that exist; this one requires a point on each
            // knot. The first knot is 0 and so has a tolerance of 0, which passes only because the
            // comparison is <=.
            const bool found = std::any_of(b.points.begin(), b.points.end(), [&](const auto& pt) {
                return std::abs(pt.first - x) < 1e-9 && std::abs(pt.second - knots[k]) <= 1e-6 * std::abs(knots[k]);
            });
            EXPECT_TRUE(found) << "knot " << k;
        }
    }
}

TEST_F(FreeEnergyDialog, FailuresAndLimits)
{
    // A zero rate: the error box and no profile.
    load(kMechanism, {2.0, 0.0, 5.0, 7.0, 11.0, 13.0, 4e6, 17.0});
    // The Eyring relation takes the logarithm of the rate, so a rate of 0 has no finite barrier.
    send("type=Mox_freeEnergy initLigands=1");
    takeQueue();
    EXPECT_GE(find("zuiDialogOpen", {{"title", "Free Energy Error"}}), 0);
    EXPECT_EQ(dialog->getI("hidden", 0), 1);

    // An export that cannot be opened writes nothing and says so.
    load();
    send("type=Mox_freeEnergy initLigands=1");
    // The count runs on across exports, so it is compared with its value just before this one.
    const int shown = exportFailuresShown();
    send("type=Mox_ExportFreeEnergy filespec=/nonexistent-folder/profile.txt");
    EXPECT_EQ(exportFailuresShown(), shown + 1);
    EXPECT_FALSE(fs::exists("/nonexistent-folder/profile.txt"));

    // Eleven steps out of one species: ten paths and one box.
    std::string fan;
    for (int i = 1; i <= 11; ++i) fan += "X = Y" + std::to_string(i) + "\n";
    // Eleven reversible steps need 22 rates.
    load(fan, std::vector<double>(22, 1.0));
    send("type=Mox_freeEnergy initLigands=1");
    takeQueue();
    EXPECT_EQ(count("zuiDialogOpen", {{"title", "Path Too Complex"}}), 1);
    EXPECT_EQ(exportBlocks().size(), 10u);
}

TEST_F(FreeEnergyDialog, TakesTheReactionEditorsText)
{
    load();
    send("type=Mox_freeEnergy initLigands=1");
    ZUI* editor = make("reactionText");
    // The whole mechanism as a single path is the same as the default, so the stored text is
    // removed instead of being replaced by a copy.
    editor->putS("text", ("PATH:\n" + model().metadata.reactionText).c_str());
    model().metadata.freeEnergyReactionText = "PATH:\nA = B";
    send("type=Mox_FreeEnergyReactionsUpdate");
    EXPECT_FALSE(model().metadata.freeEnergyReactionText.has_value());
    editor->putS("text", "PATH:\nB = C\nPATH:\nC = A");
    send("type=Mox_FreeEnergyReactionsUpdate");
    // The first PATH: heading is dropped on storing and later ones stay as separators; the text
    // still reads as two paths.
    EXPECT_EQ(model().metadata.freeEnergyReactionText, "B = C\nPATH:\nC = A");
    EXPECT_EQ(freeEnergyPathSet().graphs.size(), 2u);
}

}  // namespace
