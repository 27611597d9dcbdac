// The free-energy profile through the program, as a new user tries it: the
// mechanism A = B, B = C, C = A, C + E = D with stored options (temperature
// 37, transmission 0.5, ligand E). The model section's button opens the
// titled dialog with one ligand row; the export writes the loop and the
// branch with Eyring energies
// at 310.15 K; the kJ and temperature switches change the export and are
// saved; a stored text naming the reverse reaction B = A survives a save; a
// fan of eleven steps exports ten paths with one "Path Too Complex" box.
// Skipped without a display.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "plug_pellan/_mox/io/support/fake_python.h"
#include "plug_pellan/_mox/ui/free_energy/free_energy_table.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;

const std::vector<double> kRates = {2.0, 3.0, 5.0, 7.0, 11.0, 13.0, 4e6, 17.0};
constexpr double kLigand = 2e-6;

using fetest::eyringKcal;

using fetest::Block;

std::vector<Block> readBlocks(const fs::path& file) { return fetest::readBlocks(readFile(file)); }

// The energy at reaction coordinate x (a state or barrier top) of a block.
double at(const Block& b, double x)
{
    const auto it = std::find_if(b.points.begin(), b.points.end(),
                                 [&](const auto& p) { return std::abs(p.first - x) < 1e-9; });
    return it == b.points.end() ? NAN : it->second;
}

// States and tops of a path of forward reactions: 0, top, state, top, state ...
std::vector<double> knots(const std::vector<int>& forward, double kelvin, double kappa, double scale)
{
    std::vector<double> out = {0.0};
    for (int r : forward) {
        const double c = r == 6 ? kLigand : 1.0;
        const double top = out.back() + scale * eyringKcal(kRates[static_cast<std::size_t>(r)], c, kelvin, kappa);
        out.push_back(top);
        out.push_back(top - scale * eyringKcal(kRates[static_cast<std::size_t>(r + 1)], 1.0, kelvin, kappa));
    }
    return out;
}

void expectKnots(const Block& b, const std::vector<double>& expected)
{
    for (std::size_t k = 0; k < expected.size(); ++k) {
        const double x = 1.0 + 0.5 * static_cast<double>(k);
        EXPECT_NEAR(at(b, x), expected[k], 1e-6 * std::max(1.0, std::abs(expected[k]))) << "x " << x;
    }
}

class FreeEnergyProgram : public moxtest::ExperimentsProgramTest {
protected:
    fs::path project(const std::string& reactions, const std::vector<double>& rates,
                     const std::optional<std::string>& storedText = std::nullopt)
    {
        return save("fe.mec", {1.0}, [&](moxtest::Document& d) {
            d.model = kinetics::simtest::makeModel(reactions, {{1.0}}, {"A"});
            d.model.repository = &d.repository;
            for (std::size_t r = 0; r < rates.size(); ++r)
                kinetics::simtest::setRate(d.model, static_cast<int>(r), rates[r]);
            d.model.metadata.feTemp = 37.0;
            d.model.metadata.feTrans = 0.5;
            d.model.metadata.freeEnergyLigands["E"] = kLigand;
            d.model.metadata.freeEnergyReactionText = storedText;
        });
    }

    std::string exportLine(const fs::path& file) const
    {
        return "type=Mox_ExportFreeEnergy filespec='" + file.string() + "'\n@idle\n";
    }

    std::string trace() const { return readFile(stateFolder() / "trace.log"); }

    // No interpreter unless a test makes a Python home.
    fakepython::ScopedEnv pythonSearch_{"PELLAN_DISABLE_PYTHON_SEARCH", "1"};
    fakepython::ScopedEnv pythonHome_{"PELLAN_PYTHON_HOME", std::nullopt};
};

TEST_F(FreeEnergyProgram, OpenExportAndSwitchUnits)
{
    const fs::path p = project("A = B\nB = C\nC = A\nC + E = D", kRates);
    const fs::path kcal = dir_ / "kcal.txt", kJ = dir_ / "kj.txt", at300 = dir_ / "t300.txt";
    const fs::path shot = dir_ / "profile.png";
    // Opened by its button in the model section.
    const std::string lines = moxtest::press("freeEnergyOpen") + "@frames 3\n@screenshot " + shot.string() +
                              "\n" + exportLine(kcal) + "type=Mox_freeEnergyUnitsJoules val=1\n@idle\n@frames 2\n" +
                              exportLine(kJ) + "type=Mox_freeEnergyTemp val=300\n@idle\n@frames 2\n" +
                              exportLine(at300);
    moxtest::Dump dump;
    const moxtest::Document saved = runDumpAndSave(p, lines, dump);

    const std::vector<moxtest::DumpRow> rows = moxtest::readDumpRows(dumpFile());
    EXPECT_TRUE(moxtest::visible(dump, "moxFreeEnergyDialog"));
    EXPECT_TRUE(moxtest::visible(dump, "freeEnergyOpen"));
    EXPECT_EQ(moxtest::text(dump, "freeEnergyOpen"), "Free Energy Profile...");
    const auto inDialog = moxtest::dumpSubtree(rows, "moxFreeEnergyDialog");
    ASSERT_FALSE(inDialog.empty());
    EXPECT_EQ(inDialog.front().text, "Free Energy Profile  (kJoules/mol)");
    // The temperature and transmission editors and one ligand row.
    EXPECT_EQ(std::count_if(inDialog.begin(), inDialog.end(), [](const auto& r) { return r.cls == "ZUIVar"; }), 3);
    EXPECT_TRUE(std::any_of(inDialog.begin(), inDialog.end(), [](const auto& r) { return r.text == "E"; }));
    EXPECT_GT(testsupport::pngSize(shot).first, 0);

    const std::vector<int> loop = {0, 2, 4}, branch = {0, 2, 6};
    const std::vector<Block> a = readBlocks(kcal), b = readBlocks(kJ), c = readBlocks(at300);
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 2u);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(a[0].unit, "kcal/mol");
    EXPECT_EQ(b[0].unit, "kJoules/mol");
    EXPECT_EQ(a[0].labels, (std::vector<std::string>{"A", "B", "C", "A"}));
    EXPECT_EQ(a[1].labels, (std::vector<std::string>{"A+E", "B+E", "C+E", "D"}));
    expectKnots(a[0], knots(loop, 310.15, 0.5, 1.0));
    expectKnots(a[1], knots(branch, 310.15, 0.5, 1.0));
    expectKnots(b[1], knots(branch, 310.15, 0.5, 4.184));
    expectKnots(c[1], knots(branch, 300.0, 0.5, 4.184));

    EXPECT_EQ(saved.model.metadata.feJoules, true);
    EXPECT_EQ(saved.model.metadata.feTemp, 300.0);
    EXPECT_EQ(saved.model.metadata.feTrans, 0.5);
    EXPECT_EQ(saved.model.metadata.freeEnergyLigands.at("E"), kLigand);
}

TEST_F(FreeEnergyProgram, StoredTextWithAReverseStepIsKept)
{
    const std::string stored = "\nPATH:\nA = B\nB = C\nPATH:\nB = A";
    const fs::path p = project("A = B\nB = C\nC = A\nC + E = D", kRates, stored);
    const fs::path out = dir_ / "two.txt";
    moxtest::Dump dump;
    const moxtest::Document saved =
        runDumpAndSave(p, "type=Mox_freeEnergy initLigands=1\n@idle\n@frames 2\n" + exportLine(out), dump);
    const std::vector<Block> blocks = readBlocks(out);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].labels, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(blocks[1].labels, (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(saved.model.metadata.freeEnergyReactionText, stored);
}

TEST_F(FreeEnergyProgram, TenPathsOfElevenAndZeroRates)
{
    std::string fan;
    for (int i = 1; i <= 11; ++i) fan += "X = Y" + std::to_string(i) + "\n";
    const fs::path p = project(fan, std::vector<double>(22, 1.0));
    const fs::path out = dir_ / "fan.txt";
    moxtest::Dump dump;
    runDumpAndSave(p, "type=Mox_freeEnergy initLigands=1\n@idle\n@frames 2\n" + exportLine(out), dump);
    EXPECT_EQ(readBlocks(out).size(), 10u);
    const std::string log = trace();
    std::size_t boxes = 0;
    for (std::size_t at = log.find("title='Path Too Complex'"); at != std::string::npos;
         at = log.find("title='Path Too Complex'", at + 1))
        ++boxes;
    EXPECT_EQ(boxes, 1u) << log;

    const fs::path zero = project("A = B\nB = C\nC = A\nC + E = D", {2.0, 0.0, 5.0, 7.0, 11.0, 13.0, 4e6, 17.0});
    runDumpAndSave(zero, "type=Mox_freeEnergy initLigands=1\n@idle\n", dump);
    EXPECT_NE(trace().find("title='Free Energy Error'"), std::string::npos);
    EXPECT_FALSE(moxtest::visible(dump, "moxFreeEnergyDialog"));
}

// With rates that depend on temperature the model's constants hold at the
// reference 298 K; the profile at 318 K takes each at 318 K, by the Arrhenius
// factor exp(-Ea / R (1/T - 1/Tref)) written out here.
TEST_F(FreeEnergyProgram, TemperatureDependentRatesAreTakenAtTheProfilesTemperature)
{
    constexpr double kForward = 2.0, kReverse = 1.0, kEaForward = 50.0, kEaReverse = 30.0, kReference = 298.0;
    const fs::path p = save("fe-temperature.mec", {1.0}, [&](moxtest::Document& d) {
        d.model = kinetics::simtest::makeModel("A = B", {{1.0}}, {"A"}, 1);
        d.model.repository = &d.repository;
        kinetics::simtest::setRate(d.model, 0, kForward);
        kinetics::simtest::setRate(d.model, 1, kReverse);
        int set = 0;
        for (kinetics::ParameterInfo& q : d.model.parameters) {
            if (q.name != "k+1_Ea" && q.name != "k-1_Ea") continue;
            q.value = q.name == "k+1_Ea" ? kEaForward : kEaReverse;
            ++set;
        }
        EXPECT_EQ(set, 2);
        d.model.metadata.referenceTemperature = kReference;
        d.model.metadata.feTemp = 318.0;
        d.model.metadata.feJoules = true;
    });
    const fs::path hot = dir_ / "at318.txt", reference = dir_ / "at298.txt";
    moxtest::Dump dump;
    runDumpAndSave(p,
                   "type=Mox_freeEnergy initLigands=1\n@idle\n@frames 2\n" + exportLine(hot) +
                       "type=Mox_freeEnergyTemp val=298\n@idle\n@frames 2\n" + exportLine(reference),
                   dump);
    const auto atT = [&](double k, double ea, double kelvin) {
        return k * std::exp(-ea / 0.0083144621 * (1.0 / kelvin - 1.0 / kReference));
    };
    // kJ/mol: R T ln(kB T / (h k)).
    const auto barrier = [](double k, double kelvin) { return 4.184 * eyringKcal(k, 1.0, kelvin, 1.0); };
    struct Case {
        fs::path file;
        double kelvin;
    };
    for (const Case& c : {Case{hot, 318.0}, Case{reference, kReference}}) {
        SCOPED_TRACE(c.file.string());
        const std::vector<Block> blocks = readBlocks(c.file);
        ASSERT_EQ(blocks.size(), 1u);
        const double top = barrier(atT(kForward, kEaForward, c.kelvin), c.kelvin);
        expectKnots(blocks[0], {0.0, top, top - barrier(atT(kReverse, kEaReverse, c.kelvin), c.kelvin)});
    }
    // The reference constants would put the top at 318 K near 76.22 kJ/mol, the constants at 318 K near 72.87;
    // at the reference temperature the top is the reference constant's (six digits exported).
    EXPECT_NEAR(at(readBlocks(hot).at(0), 1.5), 72.87, 0.01);
    EXPECT_NEAR(at(readBlocks(reference).at(0), 1.5), barrier(kForward, kReference), 1e-4);
}

TEST_F(FreeEnergyProgram, WithPythonTheTableGoesBesideItsFigure)
{
    // A python3 that succeeds at everything.
    const fs::path home = dir_ / "python-home";
    fs::create_directories(home / "lib" / "python3.11");
    testsupport::writeFile(home / "bin" / "python3", "#!/bin/sh\nexit 0\n");
    fs::permissions(home / "bin" / "python3", fs::perms::owner_all);
    const fakepython::ScopedEnv python("PELLAN_PYTHON_HOME", home.string());

    const fs::path p = project("A = B\nB = C\nC = A\nC + E = D", kRates);
    const fs::path out = dir_ / "exports" / "profile.txt";
    fs::create_directories(out.parent_path());
    moxtest::Dump dump;
    runDumpAndSave(p, "type=Mox_freeEnergy initLigands=1\n@idle\n@frames 2\n" + exportLine(out), dump);
    const fs::path table = out.parent_path() / "Text & cfg files" / "profile.txt";
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(readBlocks(table).size(), 2u);
    const std::string cfg = readFile(out.parent_path() / "Text & cfg files" / "profile.cfg");
    EXPECT_EQ(cfg.rfind("annotate_fontsize ", 0), 0u) << cfg;
}

// The dialog says what its barriers refer to: k as the model holds it, and
// for a second-order step k times the ligand's concentration in its row (not
// 1 M), and the concentration a ligand without one starts from. The note and
// every control stay inside the dialog and the plot keeps its room, at a small
// and a large window.
TEST_F(FreeEnergyProgram, TheDialogStatesItsStandardStateAndDefaultConcentration)
{
    const fs::path p = project("A = B\nB = C\nC = A\nC + E = D", kRates);
    for (const auto& [w, h] : {std::pair{1024, 700}, {1600, 1000}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        rememberWindowSize(w, h);
        moxtest::Dump dump;
        runDumpAndSave(p, "type=WindowPos_Load\n@frames 3\n@idle\n" + moxtest::press("freeEnergyOpen") + "@frames 3\n",
                       dump);
        ASSERT_TRUE(moxtest::visible(dump, "freeEnergyStandardState"));
        EXPECT_EQ(moxtest::text(dump, "freeEnergyStandardState"),
                  "Standard state: k in 1/s; a second-order step uses k x [ligand] at the \xB5M below, not 1 M "
                  "(unset: 1e-9 \xB5M).");
        const std::vector<moxtest::DumpRow> rows = moxtest::readDumpRows(dumpFile());
        const moxtest::DumpRow& box = dump.at("moxFreeEnergyDialog");
        for (const moxtest::DumpRow& r : moxtest::dumpSubtree(rows, "moxFreeEnergyDialog")) {
            if (!r.visible || r.w <= 0.f || r.h <= 0.f) continue;
            EXPECT_TRUE(r.x >= box.x - 0.5f && r.y >= box.y - 0.5f && r.x + r.w <= box.x + box.w + 0.5f &&
                        r.y + r.h <= box.y + box.h + 0.5f)
                << r.name << " " << r.cls << " at " << r.x << "," << r.y << " " << r.w << "x" << r.h;
            if (r.cls == "ZUIPlot") EXPECT_GE(r.h, 300.f);
        }
    }
}

}  // namespace
