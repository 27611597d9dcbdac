/*
 * Checks the text reports of model fits and analytic fits. Each test builds a small model, fills
 * the fit results by hand instead of running a fitter, and passes both to mox::exportFitResults
 * through an input that points into the fixture; the report is then read back from a temporary
 * folder. Whole reports are compared with golden files after the lines that change from run to run
 * are taken out, and single rules are checked on lines or titled blocks. Results must be complete
 * before the export is called, and a test that exports several times has to reset them itself.
 */
#include "plug_pellan/_mox/io/fit_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "kinetics/fixtures/simulator_fixture.h"
#include "kinetics/parameters/parameter_queries.h"
#include "plug_pellan/_mox/io/export_file.h"
#include "plug_pellan/_mox/io/export_text_cells.h"
#include "plug_pellan/_mox/io/exports.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/io/support/fake_python.h"

namespace {

namespace fs = std::filesystem;
using kinetics::ParameterKind;
using ParameterResult = fitting::FitResults::ParameterResult;

std::string readReport(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    // A missing or empty file puts nothing into the text, so the result is "" and the checks that
    // look for lines fail.
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> reportLines(const std::string& text)
{
    std::vector<std::string> out;
    std::stringstream in(text);
    // getline drops the line ends, and a newline at the very end does not add an empty last line.
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

bool hasLine(const std::string& text, const std::string& line)
{
    // The whole line has to match, including blanks at its end, which is why some expected rows
    // end in spaces.
    for (const std::string& l : reportLines(text))
        if (l == line) return true;
    return false;
}

// The reportLines after `title` up to the next empty line.
std::vector<std::string> block(const std::string& text, const std::string& title)
{
    std::vector<std::string> out;
    bool inside = false;
    // The title is tested last, so it is not part of the block itself. An empty line ends the
    // block only once the title has been seen; without the title the result is empty.
    for (const std::string& line : reportLines(text)) {
        if (inside && line.empty()) break;
        if (inside) out.push_back(line);
        if (line == title) inside = true;
    }
    return out;
}

// The report without the reportLines that change from run to run; the version becomes @VERSION@.
std::string stable(const std::string& text)
{
    std::string out;
    for (const std::string& line : reportLines(text)) {
        // The comparison works line by line and ends every line with a newline, so a golden file
        // does not notice whether the report's last line has one.
        if (line.starts_with("UTC Time: ") || line.starts_with("Fit Time")) continue;
        out += line == "Version : " + mox::getVersionString() ? std::string("Version : @VERSION@") : line;
        out += '\n';
    }
    return out;
}

// PELLAN_UPDATE_GOLDEN=1 rewrites the golden instead: read every line before keeping it.
void expectGolden(const std::string& name, const std::string& report)
{
    const fs::path golden = fs::path(PELLAN_TEST_DATA) / "export" / "reports" / name;
    // Being set is enough, whatever the value, "0" included. The golden is then written in its
    // stable form and the function returns without comparing, so such a run proves nothing about
    // the report.
    if (std::getenv("PELLAN_UPDATE_GOLDEN")) {
        fs::create_directories(golden.parent_path());
        std::ofstream(golden, std::ios::binary) << stable(report);
        return;
    }
    ASSERT_TRUE(fs::exists(golden)) << golden;
    // The golden is read as it is, because it was stored in the stable form with @VERSION@ already
    // in it.
    EXPECT_EQ(stable(report), readReport(golden)) << name;
}

ParameterResult result(std::string name, double value, double error, bool fitted,
                       ParameterKind kind = ParameterKind::RateConstant, int experiment = -1, int mixstep = 0)
{
    ParameterResult p;
    p.name = std::move(name);
    p.value = value;
    p.error = error;
    // A fitted parameter normally has an error. Tests about one that was fitted but has none clear
    // errorAvailable afterwards and leave wasFit set. The default experiment of -1 means that the
    // parameter belongs to no experiment.
    p.errorAvailable = fitted;
    p.wasFit = fitted;
    p.kind = kind;
    p.experiment = experiment;
    p.mixstep = mixstep;
    return p;
}

// The experiment comes before the value here, but after the error in result(). Numbers in the
// wrong order would still compile, since int and double convert to each other.
ParameterResult concentration(std::string name, int experiment, double value, double error, bool fitted)
{
    return result(std::move(name), value, error, fitted, ParameterKind::InitialConcentration, experiment, 0);
}

void setGroup(kinetics::System& model, int reaction, int group)
{
    // Reactions are counted by direction: k+1 is 0, k-1 is 1, k+2 is 2, and so on, so 5 is k-3.
    // The tests use group 1 for a fixed constant and 2 for the first link group, which the report
    // shows as "1".
    for (kinetics::ParameterInfo& p : model.parameters)
        if (p.kind == ParameterKind::RateConstant && p.reaction == reaction) p.group = group;
}

// Experiments 1.. become members of a series whose master is experiment 0.
kinetics::System seriesModel(std::string_view reactions, int size, const std::vector<std::string>& observables)
{
    kinetics::System model =
        kinetics::simtest::makeModel(reactions, std::vector<std::vector<double>>(size, {1.0}), observables);
    // Experiment 0 stays the master; the others refer to it by id. The first observable of each is
    // marked as fitted.
    for (kinetics::Experiment& e : model.experiments) {
        if (e.id != 0) e.masterId = 0;
        e.metadata.fitObservables[0] = true;
    }
    return model;
}

// A test folder, PATH without python3 (so reports go where asked) and a reporter that
// remembers the failed paths.
class FitReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() /
                  ("fit_report_test_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        // An empty folder for PATH, in which no interpreter can be found. It also shows up as
        // "bin" when a test lists folder_.
        fs::create_directories(folder_ / "bin");
        const char* path = std::getenv("PATH");
        // Copied before PATH is changed, because the pointer from getenv may not survive that.
        savedPath_ = path ? path : "";
        ::setenv("PATH", (folder_ / "bin").c_str(), 1);
        mox::pythonForgetSearch();
        mox::setExportFailureReporter([this](const mox::ExportFailure& f) { failures_.push_back(f.path); });
    }

    void TearDown() override
    {
        // The reporter captures this fixture and must not outlive it. PATH is put back before the
        // search is forgotten, so the next search uses the restored value.
        mox::setExportFailureReporter({});
        ::setenv("PATH", savedPath_.c_str(), 1);
        mox::pythonForgetSearch();
        fs::remove_all(folder_);
    }

    // The input keeps pointers to the model and to the fixture's members and owns nothing, so the
    // model must live until the export has returned.
    mox::FitExportInput input(const kinetics::System& model)
    {
        mox::FitExportInput in;
        in.model = &model;
        in.fitConfig = &config_;
        in.fitResults = &results_;
        in.constraints = &constraints_;
        in.settings = &settings_;
        return in;
    }

    std::string modelReport(const kinetics::System& model)
    {
        // The 1 asks for the report of a model fit; analyticReport passes 0 there. Without an
        // interpreter the report goes exactly where asked, so any other path returned is an error.
        const std::string written = mox::exportFitResults(input(model), 1, 0, (folder_ / "fit.txt").string(), "");
        EXPECT_EQ(written, (folder_ / "fit.txt").string());
        return readReport(written);
    }

    kinetics::System seriesFitOfFour(int function);

    std::string analyticReport(const kinetics::System& model, int repo)
    {
        // `repo` is 0 for a fit of experiment data and 1 for a fit of repository data, which has
        // no experiment.
        const std::string written = mox::exportFitResults(input(model), 0, repo, (folder_ / "fit.txt").string(), "");
        EXPECT_EQ(written, (folder_ / "fit.txt").string());
        return readReport(written);
    }

    fs::path folder_;
    std::string savedPath_;
    std::vector<std::string> failures_;
    fitting::FitConfig config_;
    // Each test starts with fresh results, as every test gets its own fixture; loops within a test
    // do not.
    fitting::FitResults results_;
    fitting::ConstraintUIData constraints_;
    xcore::Settings settings_;
};

// One reversible reaction A + B = C; two stand-alone experiments sharing the observable
// constant c1, the second with its own unfitted d1. k-1 is fixed. chi2 16 over 4 degrees
// of freedom gives the error scale sqrt(16) / sqrt(4) = 2, so every StdErr is twice the
// stored error. C of the first experiment is 0 and not listed. Covariance of the four
// fitted parameters k+1, c1, A of each experiment.
TEST_F(FitReportTest, ModelFitReportMatchesGolden)
{
    kinetics::System model = kinetics::simtest::makeModel("A + B = C", {{1.0}, {1.0}}, {"c1*C"});
    kinetics::putS(model.metadata, "filename", "fixture.mec");
    model.experiments[0].metadata.name = "Titration";
    model.experiments[1].metadata.name = "Second";
    model.experiments[1].observables = {"c1*C + d1"};
    for (kinetics::Experiment& e : model.experiments) e.metadata.fitObservables[0] = true;
    // Direction index 1 is k-1, and group 1 takes it out of the fit, in keeping with the unfitted
    // k-1 in the results below.
    setGroup(model, 1, 1);

    results_.stopReason = fitting::FitResults::StopReason::SmallGradient;
    results_.iterations = 7;
    results_.funcEvals = 20;
    results_.jacEvals = 7;
    results_.chi2 = 16.0;
    results_.dof = 4;
    results_.sigma = 2.0;
    results_.gammaQ = 0.00303;
    results_.elapsedSeconds = 1.5;
    results_.experimentIds = {0, 1};
    results_.parameters = {
        result("k+1", 2.5, 0.25, true),
        result("k-1", 0.125, 0.0, false),
        result("c1", 1.0 / 3.0, 0.01, true, ParameterKind::ObservableConstant),
        result("d1", 0.05, 0.0, false, ParameterKind::ObservableConstant),
        concentration("A", 0, 1.0, 0.05, true),
        concentration("B", 0, 0.5, 0.0, false),
        concentration("C", 0, 0.0, 0.0, false),
        concentration("A", 1, 2.0, 0.1, true),
        concentration("B", 1, 0.5, 0.0, false),
    };
    // Only fitted parameters have a row, so four of the nine results count, in the order they are
    // listed. The diagonal holds the squares of the stored errors, before scaling: 0.25 squared is
    // 0.0625, 0.01 squared is 1e-4, 0.05 squared is 0.0025 and 0.1 squared is 0.01.
    results_.covarianceSize = 4;
    results_.covarianceStatus = fitting::FitResults::CovarianceStatus::Available;
    results_.covariance = std::vector<double>{0.0625, -0.001, 0.002, 0.0,    -0.001, 1e-4, 0.0, 0.0,
                                              0.002,  0.0,    0.0025, 0.0,   0.0,    0.0,  0.0, 0.01};

    const std::string report = modelReport(model);
    expectGolden("model_fit.txt", report);
    EXPECT_TRUE(failures_.empty());
}

// A = B fitted with its rates depending on temperature or voltage: the rate
// table and the coefficient table each name the references the constants and
// coefficients are taken at, with their units (298 K and -100 mV when the
// model sets none), and every value beside its error is written to the
// error's first digit (no more than one digit past it beyond the three of
// the tables): within half its error of the fitted value.
TEST_F(FitReportTest, RateDependenceNamesItsReferencesAndValuesCarryTheirErrorsDigits)
{
    struct Case {
        const char* what;
        int type;  // 0 voltage, 1 temperature
        std::optional<double> voltage, temperature;
        // What the report must name after its defaults are applied. expectedVoltage is not looked
        // at in the temperature cases, whose sentence names no voltage.
        double expectedVoltage, expectedTemperature;
    };
    const Case cases[] = {
        {"temperature, reference unset", 1, std::nullopt, std::nullopt, 0.0, 298.0},
        {"temperature, reference 310.15 K", 1, std::nullopt, 310.15, 0.0, 310.15},
        {"voltage, references unset", 0, std::nullopt, std::nullopt, -100.0, 298.0},
        {"voltage at -50 mV and 305 K", 0, -50.0, 305.0, -50.0, 305.0},
    };
    // Value and error of each fitted parameter; the exponents follow the rates.
    const std::vector<std::pair<double, double>> fitted = {
        {1.23456789, 0.0045}, {12.3456789, 0.009}, {50.1234567, 0.2}, {0.87654321, 0.2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kinetics::System model = kinetics::simtest::makeModel("A = B", {{1.0}}, {"B"}, c.type);
        model.metadata.referenceVoltage = c.voltage;
        model.metadata.referenceTemperature = c.temperature;
        const auto type = c.type == 1 ? kinetics::CoefficientType::Temperature : kinetics::CoefficientType::Voltage;
        std::vector<std::string> names = {"k+1", "k-1"};
        // Forward first, then backward, so that the names line up with the entries of `fitted`:
        // two rate constants, then their two exponents.
        for (int reaction = 0; reaction < 2; ++reaction) {
            const kinetics::ParameterInfo* exponent = kinetics::getRateCoefficients(model, reaction, type).second;
            // The name is taken from the model, so the test does not need to know how coefficients
            // are called; a null pointer would mean that the model has no such coefficient.
            ASSERT_NE(exponent, nullptr);
            names.push_back(exponent->name);
        }
        // Without this reset, the parameters pushed below would pile up from case to case.
        results_ = {};
        results_.dof = 4;
        // With Chi2 / DoF at 1 the errors are printed as stored, so the error column can be
        // compared with `fitted` directly.
        results_.chi2 = 4.0;  // error scale 1
        results_.experimentIds = {0};
        for (std::size_t i = 0; i < names.size(); ++i) {
            const ParameterKind kind = i < 2                ? ParameterKind::RateConstant
                                       : c.type == 1        ? ParameterKind::ActivationEnergy
                                                            : ParameterKind::VoltageCoefficient;
            results_.parameters.push_back(result(names[i], fitted[i].first, fitted[i].second, true, kind));
        }

        const std::string report = modelReport(model);

        // Both tables say where they stand, and nothing else claims a reference.
        const std::regex referenceLine(c.type == 1 ? "reference temperature (\\S+) K\\."
                                                   : "reference voltage (\\S+) mV and temperature (\\S+) K\\.");
        int references = 0;
        for (const std::string& line : reportLines(report)) {
            // Any line that mentions a reference has to have the expected form, so a sentence of
            // the wrong kind, such as a voltage in a temperature model, fails here.
            if (line.find("reference") == std::string::npos) continue;
            std::smatch m;
            ASSERT_TRUE(std::regex_search(line, m, referenceLine)) << line;
            ++references;
            if (c.type == 1) {
                EXPECT_EQ(std::stod(m[1]), c.expectedTemperature) << line;
            } else {
                EXPECT_EQ(std::stod(m[1]), c.expectedVoltage) << line;
                EXPECT_EQ(std::stod(m[2]), c.expectedTemperature) << line;
            }
        }
        EXPECT_EQ(references, 2) << report;
        // Each sentence has to stand before the block it explains. If a sentence is missing, find
        // gives npos, the largest value, and the comparison fails.
        EXPECT_LT(report.find("Rate constants at the reference"), report.find("RATE-CONSTANTS\n")) << report;
        EXPECT_LT(report.find("RATE-CONSTANTS\n"), report.find("Rate dependence about the reference")) << report;
        EXPECT_LT(report.find("Rate dependence about the reference"), report.find("RATE-COEFFICIENTS\n")) << report;

        // Each table row: the name, then the value and its error.
        for (std::size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i]);
            const double value = fitted[i].first, error = fitted[i].second;
            int rows = 0;
            // The covariance matrix repeats the parameter names, so the search stops before it. If
            // the title is missing, npos makes substr take the whole report.
            for (const std::string& line : reportLines(report.substr(0, report.find("Covariance Matrix")))) {
                std::istringstream in(line);
                std::vector<std::string> words;
                for (std::string w; in >> w;) words.push_back(w);
                // The name need not come first: the row of a forward constant starts with its
                // reaction. The filter that follows also makes sure that two more words come after
                // the name, so reading at + 1 and at + 2 is valid.
                const auto at = std::find(words.begin(), words.end(), names[i]);
                // The blocks' rows, three words each, carry every digit.
                if (at == words.end() || words.size() <= 3 || words.end() - at < 3 || words.front() == "Units:")
                    continue;
                ++rows;
                SCOPED_TRACE(line);
                EXPECT_DOUBLE_EQ(std::stod(*(at + 2)), error);
                // For 1.23456789 with error 0.0045, "1.235" passes: it is 0.00043 off, below half
                // the error, and its last place, 0.001, is not above the error but is above a
                // twentieth of it.
                exporttest::expectValueForItsError(*(at + 1), value, error);
            }
            // Exactly one row, so a parameter that is missing or listed twice in the tables is
            // noticed.
            EXPECT_EQ(rows, 1) << report;
        }
    }
}

// A = B with both constants in link group 2 (shown as "1", Keq in parentheses); the
// forward value 0 has no percentage error.
TEST_F(FitReportTest, LinkedConstantsShowTheirGroupAndKeqInParentheses)
{
    kinetics::System model = kinetics::simtest::makeModel("A = B", {{1.0}}, {"B"});
    setGroup(model, 0, 2);
    setGroup(model, 1, 2);
    // Chi2 / DoF is 1/3 here. Only a ratio above 1 enlarges the errors, so 0.05 and 0.5 are
    // printed unchanged; 0.5 of 4 is the 12.5 percent in the second row.
    results_.dof = 3;
    results_.chi2 = 1.0;
    results_.experimentIds = {0};
    results_.parameters = {result("k+1", 0.0, 0.05, true), result("k-1", 4.0, 0.5, true)};

    const std::string report = modelReport(model);
    EXPECT_TRUE(hasLine(report, fmt::format("{:<24}  {:<4}       {}     {:>10}  {:>10}  {:>7}  {}", "A=B", "k+1", '1',
                                            "0", "0.05", "n/a", "(0)")))
        << report;
    EXPECT_TRUE(hasLine(report, fmt::format("{:<24}  {:<4}       {}     {:>10}  {:>10}  {:>7}  ", "", "k-1", '1', "4",
                                            "0.5", "12.5")))
        << report;
}

// Keq is k+ / k-: an irreversible step (k- = 0) has none that is finite, and a
// small k- gives the plain quotient.
TEST_F(FitReportTest, KeqOfAnIrreversibleStepIsInfinite)
{
    kinetics::System model = kinetics::simtest::makeModel("A = B\nB = C\nC = D", {{1.0}}, {"D"});
    // Directions 1 and 5 are k-1 and k-3, the two backward constants that are 0 and not fitted.
    setGroup(model, 1, 1);
    setGroup(model, 5, 1);
    results_.dof = 3;
    results_.chi2 = 1.0;
    results_.experimentIds = {0};
    results_.parameters = {result("k+1", 4.99, 0.1, true),  result("k-1", 0.0, 0.0, false),
                           result("k+2", 6.0, 0.1, true),   result("k-2", 3e-9, 1e-10, true),
                           result("k+3", 0.0, 0.0, true),   result("k-3", 0.0, 0.0, false)};

    const std::string report = modelReport(model);
    const auto keqOf = [&](const std::string& rate) {
        for (const std::string& line : reportLines(report)) {
            // The rate's name starts at column 26, after a label of 24 characters and two blanks.
            // The size test keeps compare from throwing on short lines, and the blank after the
            // name makes it match in full. Keq is the last word of such a row.
            if (line.size() > 26 && line.compare(26, rate.size() + 1, rate + " ") == 0)
                return line.substr(line.rfind(' ') + 1);
        }
        return std::string("<no line>");
    };
    // The three quotients are 4.99 / 0, 6 / 3e-9 = 2e9 and 0 / 0. Only the last has no value at
    // all and is therefore "n/a" rather than "inf".
    EXPECT_EQ(keqOf("k+1"), "inf") << report;
    EXPECT_EQ(keqOf("k+2"), "2e+09") << report;
    EXPECT_EQ(keqOf("k+3"), "n/a") << report;
}

// Three experiments of a concentration series: A is the same in all, B varies. The
// master lists both with "a", the members only B with "b" and "c".
TEST_F(FitReportTest, SeriesMembersListOnlyTheirVaryingConcentrations)
{
    kinetics::System model = seriesModel("A + B = C", 3, {"C"});
    for (int e = 0; e < 3; ++e) kinetics::simtest::setInitial(model, e, 0, {{"A", 1.0}, {"B", 1.0 + e}});
    results_.dof = 10;
    results_.chi2 = 10.0;
    results_.experimentIds = {0, 1, 2};
    // The results hold A for every experiment, so leaving it out for the members is the report's
    // work, not the input's.
    for (int e = 0; e < 3; ++e) {
        results_.parameters.push_back(concentration("A", e, 1.0, 0.1, true));
        results_.parameters.push_back(concentration("B", e, 1.0 + e, 0.1, true));
    }

    const std::string report = modelReport(model);
    // Experiment rows use a label of 23 characters, one less than the reaction rows. The error is
    // 0.1 throughout, since Chi2 / DoF is 1, so the percentages are 10, 5 and 3.33 for the values
    // 1, 2 and 3.
    const auto row = [](const std::string& label, const std::string& reagent, const std::string& value,
                        const std::string& percent) {
        return fmt::format("{:<23}  {:<4}       {}     {:>10}  {:>10}  {:>7}", label, reagent, ' ', value, "0.1",
                           percent);
    };
    const std::vector<std::string> expected = {
        row("Experiment 1a", "A", "1", "10"), row("Experiment 1a", "B", "1", "10"),
        row("Experiment 1b", "B", "2", "5"),  row("Experiment 1c", "B", "3", "3.33"),
    };
    const std::vector<std::string> all = reportLines(report);
    std::vector<std::string> listed;
    for (const std::string& line : all)
        if (line.starts_with("Experiment 1")) listed.push_back(line);
    EXPECT_EQ(listed, expected);
    // The names count from 1: "B-e1.3" is B in the third experiment of series 1. The block leaves
    // out the same rows as the table does.
    EXPECT_EQ(block(report, "INITIAL-CONCENTRATIONS"),
              (std::vector<std::string>{"A-e1.1 1 0.1", "B-e1.1 1 0.1", "B-e1.2 2 0.1", "B-e1.3 3 0.1"}));
    // The series is the one experiment the panel shows; each experiment names its B (UTF-8 micro sign).
    EXPECT_NE(report.find(" over 1 experiment(s) with their series, 3 in all.\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Series Values   : Exp1 Experiment 1a: B = 1 \xC2\xB5M, Exp2 Experiment 1b: B = 2 \xC2\xB5M, "
                          "Exp3 Experiment 1c: B = 3 \xC2\xB5M\n"),
              std::string::npos)
        << report;
}

// Error scale and Chi2 / DoF over the degrees of freedom: exactly 1, above 1, no degree
// of freedom, and errors already scaled by the fit.
TEST_F(FitReportTest, ErrorScaleFollowsTheDegreesOfFreedom)
{
    struct Case {
        double chi2;
        int dof;
        bool alreadyScaled;
        // Null where no such sentence may appear.
        const char* scaleLine;
        const char* chi2PerDof;
        const char* rateLine;
    };
    // In the second case 16 / 4 = 4, whose root 2 turns the error 0.5 into 1. With 0 degrees of
    // freedom the ratio is written as 0 instead of being divided. Errors already scaled by the fit
    // are not scaled again, though the ratio is still 4.
    const Case cases[] = {
        {4.0, 4, false, nullptr, "Chi2 / DoF      : 1", "k+1 1.5 0.5"},
        {16.0, 4, false, "Errors are multiplied by 2 to compensate for poor fit based on Chi2 / DOF >> 1",
         "Chi2 / DoF      : 4", "k+1 1.5 1"},
        {5.0, 0, false, nullptr, "Chi2 / DoF      : 0", "k+1 1.5 0.5"},
        {16.0, 4, true, nullptr, "Chi2 / DoF      : 4", "k+1 1.5 0.5"},
    };
    kinetics::System model = kinetics::simtest::makeModel("A = B", {{1.0}}, {"B"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chi2PerDof);
        results_.chi2 = c.chi2;
        results_.dof = c.dof;
        results_.errorsScaledBySigma = c.alreadyScaled;
        results_.experimentIds = {0};
        // k-1 is 1 so that Keq is a finite 1.5; otherwise its "inf" would trip the last check of
        // the loop, which looks for that text anywhere in the report.
        results_.parameters = {result("k+1", 1.5, 0.5, true), result("k-1", 1.0, 0.0, false)};
        const std::string report = modelReport(model);
        EXPECT_EQ(report.find("Errors are multiplied") != std::string::npos, c.scaleLine != nullptr);
        if (c.scaleLine) {
            EXPECT_TRUE(hasLine(report, c.scaleLine)) << report;
        }
        EXPECT_TRUE(hasLine(report, c.chi2PerDof)) << report;
        // at() throws if the block is missing or empty, so the test fails instead of reading past
        // the end.
        EXPECT_EQ(block(report, "RATE-CONSTANTS").at(0), c.rateLine);
        EXPECT_EQ(report.find("inf"), std::string::npos) << report;
    }
}

// A = B and C = D observed through B: C and D start at 0, so k+2 has no influence on
// the data. Its StdErr, %Error and covariance are NaN, never the 0 that reads as
// exactly determined; k+1 and k-2 keep theirs.
TEST_F(FitReportTest, AnUndeterminedConstantIsNaNWhereverItsErrorIsWritten)
{
    kinetics::System model = kinetics::simtest::makeModel("A = B\nC = D", {{1.0}}, {"B"});
    setGroup(model, 1, 1);
    const double nan = std::nan("");
    results_.dof = 10;
    results_.chi2 = 5.0;
    results_.experimentIds = {0};
    results_.parameters = {result("k+1", 2.5, 0.25, true), result("k-1", 1.0, 0.0, false),
                           result("k+2", 1.0, nan, true), result("k-2", 0.5, 0.05, true)};
    // Index 2 is k+2: wasFit stays true while it has no error. This combination is what the report
    // must write as NaN, in contrast to "n/a" for the fixed k-1.
    results_.parameters[2].errorAvailable = false;
    // Three rows for k+1, k+2 and k-2; the fixed k-1 has none. The middle row and column are NaN,
    // while the term between k+1 and k-2 stays a number.
    results_.covarianceSize = 3;
    results_.covarianceStatus = fitting::FitResults::CovarianceStatus::Available;
    results_.covariance = std::vector<double>{0.0625, nan, -0.001, nan, nan, nan, -0.001, nan, 0.0025};

    const std::string report = modelReport(model);
    // The row up to the percentage. The caller adds what follows: three blanks and Keq for a
    // forward constant, such as 1 / 0.5 = 2, and two blanks for a backward one.
    const auto line = [](const char* reaction, const char* rate, const char* value, const char* error,
                         const char* percent) {
        return fmt::format("{:<24}  {:<4}       {}     {:>10}  {:>10}  {:>7}", reaction, rate, ' ', value, error,
                           percent);
    };
    EXPECT_TRUE(hasLine(report, line("C=D", "k+2", "1", "NaN", "NaN") + "   2")) << report;
    EXPECT_TRUE(hasLine(report, line("A=B", "k+1", "2.5", "0.25", "10") + "   2.5")) << report;
    EXPECT_TRUE(hasLine(report, line("", "k-2", "0.5", "0.05", "10") + "  ")) << report;
    EXPECT_EQ(block(report, "RATE-CONSTANTS"),
              (std::vector<std::string>{"k+1 2.5 0.25", "k-1 1 n/a", "k+2 1 NaN", "k-2 0.5 0.05"}));
    // Only the lower half of the matrix is printed and the cells above the diagonal are blank.
    // They are still padded to ten characters, so the expected line has to carry those blanks too.
    const auto cells = [](std::vector<std::string> row) {
        std::string text;
        for (std::size_t i = 0; i < row.size(); ++i) text += fmt::format("{:<10}", row[i]) + (i == 0 ? "" : " ");
        return text;
    };
    EXPECT_TRUE(hasLine(report, cells({"k+1", "+0.0625", "", ""}))) << report;
    EXPECT_TRUE(hasLine(report, cells({"k+2", "NaN", "NaN", ""}))) << report;
    EXPECT_TRUE(hasLine(report, cells({"k-2", "-0.001", "NaN", "+0.0025"}))) << report;
}

// An unweighted fit in uM: chi2 far below 1e-5 over hundreds of degrees of freedom.
// The statistics keep their significant digits instead of rounding to 0.00000, and a
// project never saved is named as the title bar names it.
TEST_F(FitReportTest, SmallStatisticsKeepTheirDigitsAndAnUnsavedProjectIsUntitled)
{
    kinetics::System model = kinetics::simtest::makeModel("A = B", {{1.0}}, {"B"});
    results_.chi2 = 3.2e-6;
    results_.dof = 498;
    results_.sigma = 8.0e-5;
    results_.gammaQ = 1.0;
    results_.experimentIds = {0};
    results_.parameters = {result("k+1", 1.5, 0.5, true), result("k-1", 1.0, 0.1, true)};

    const std::string report = modelReport(model);
    EXPECT_TRUE(hasLine(report, "Fit results exported from file 'Untitled'.")) << report;
    // Reads the number after the label, which must include the exact spacing. A missing label is
    // recorded as a failure of its own, so the 0 returned then is not mistaken for a printed
    // value.
    const auto printed = [&](const std::string& label) {
        for (const std::string& l : reportLines(report))
            if (l.starts_with(label)) return std::strtod(l.c_str() + label.size(), nullptr);
        ADD_FAILURE() << "no line " << label;
        return 0.0;
    };
    // Chi is the root of chi2, about 0.0018, and Chi2 / DoF is about 6.4e-9; with a fixed five
    // decimals the second would be lost entirely.
    const std::pair<const char*, double> statistics[] = {
        {"Chi             : ", std::sqrt(3.2e-6)},
        {"Chi2 / DoF      : ", 3.2e-6 / 498},
        {"GammaQ          : ", 1.0},
        {"Computed Sigma  : ", 8.0e-5},
    };
    // The tolerance is relative, so it asks for about five correct digits whatever the size of the
    // number.
    for (const auto& [label, value] : statistics) EXPECT_NEAR(printed(label), value, 1e-5 * value) << label;

    kinetics::putS(model.metadata, "filename", "/data/run 3.mec");
    // Once a file name is set it is printed as stored, with its folder.
    EXPECT_TRUE(hasLine(modelReport(model), "Fit results exported from file '/data/run 3.mec'."));
}

// The blocks programs read back hold every digit of the stored doubles.
TEST_F(FitReportTest, BlocksReadBackExactly)
{
    kinetics::System model = kinetics::simtest::makeModel("A = B", {{1.0}}, {"c1*B"});
    // Values that lose something when written with few digits: 0.1 + 0.2 needs 17 of them to
    // differ from 0.3, and two have extreme exponents.
    const double values[] = {1.0 / 3.0, 0.1 + 0.2, 6.02214076e23, 1e-300, 123456789.123456789, 2.0 / 7.0};
    results_.dof = 1;
    // A ratio of 1 keeps the errors unscaled; otherwise they could not come back as the stored
    // doubles.
    results_.chi2 = 1.0;
    results_.experimentIds = {0};
    results_.parameters = {
        result("k+1", values[0], values[5], true),
        result("k-1", values[1], values[4], true),
        result("c1", values[2], values[3], true, ParameterKind::ObservableConstant),
        concentration("A", 0, values[4], values[1], true),
    };
    const std::string report = modelReport(model);

    std::vector<std::pair<double, double>> read;
    for (const char* title : {"RATE-CONSTANTS", "OUTPUT-FACTORS", "INITIAL-CONCENTRATIONS"}) {
        for (const std::string& line : block(report, title)) {
            std::istringstream fields(line);
            std::string name, value, error;
            fields >> name >> value >> error;
            read.emplace_back(std::strtod(value.c_str(), nullptr), std::strtod(error.c_str(), nullptr));
        }
    }
    // In the order of the blocks read above: both rate constants, the output factor, then the
    // concentration.
    const std::vector<std::pair<double, double>> expected = {
        {values[0], values[5]}, {values[1], values[4]}, {values[2], values[3]}, {values[4], values[1]}};
    // Compared with exact equality on purpose, without a tolerance.
    EXPECT_EQ(read, expected);
}

// One-exponential fit of one experiment. b1 has no error ("N/A"); the stored covariance
// covers only a0 and a1 (an older file), so the b1 row and column are 0.
TEST_F(FitReportTest, AnalyticSingleReportMatchesGolden)
{
    kinetics::System model = kinetics::simtest::makeModel("A = B", {{1.0}}, {"B"});
    config_.function = 2;
    config_.data = 2;
    results_.stopReason = fitting::FitResults::StopReason::SmallStep;
    results_.iterations = 12;
    results_.funcEvals = 40;
    results_.jacEvals = 12;
    results_.chi2 = 2.5;
    results_.dof = 10;
    results_.sigma = 0.5;
    results_.elapsedSeconds = 0.25;
    results_.experimentIds = {0};
    results_.parameters = {result("a0", 0.1, 0.001, true), result("a1", 1.0 / 3.0, 0.02, true),
                           result("b1", 12.5, 0.0, true)};
    // b1 counts as fitted but has no error, so it still takes a row in the matrix although the
    // stored covariance has size 2.
    results_.parameters[2].errorAvailable = false;
    results_.covarianceSize = 2;
    results_.covarianceStatus = fitting::FitResults::CovarianceStatus::Available;
    // A 2 by 2 matrix whose diagonal again holds the squared errors: 0.001 squared is 1e-6 and
    // 0.02 squared is 4e-4.
    results_.covariance = std::vector<double>{1e-6, 2e-6, 2e-6, 4e-4};

    expectGolden("analytic_single.txt", analyticReport(model, 0));
}

// A linear fit over a four-point concentration series (B = 1, 2, 4, 8); each point keeps
// its own result. Point 2 has chi2 32 over 8 degrees of freedom (errors times 2), point 4
// a covariance whose status marks it unusable (all 0).
TEST_F(FitReportTest, AnalyticSeriesReportMatchesGolden)
{
    kinetics::System model = seriesFitOfFour(1);
    const std::string report = analyticReport(model, 0);
    expectGolden("analytic_series.txt", report);
    std::vector<std::string> summary;
    bool inside = false;
    // Unlike block(), this passes over empty lines and reads to the end of the report. The five
    // lines asked for below, a header and four points, therefore also mean that nothing follows
    // the summary.
    for (const std::string& line : reportLines(report)) {
        if (inside && !line.empty()) summary.push_back(line);
        if (line == "Series Summary:") inside = true;
    }
    ASSERT_EQ(summary.size(), 5u);
    EXPECT_EQ(summary[0], "Conc\ta0\tsigma\tb\tsigma\t");
    // The point at B = 8 has a0 = 0.5 * 8 and b = 0.1 * 8. Its chi2 is 5 over 8 degrees of
    // freedom, so its errors are not scaled.
    EXPECT_EQ(summary[4], "8\t4\t0.01\t0.8\t0.002");
}

// With Python the series summary is drawn: the rate, and the amplitude unless the
// function is a single exponential, against the series' concentration.
TEST_F(FitReportTest, SeriesFitsDrawRateAndAmplitudeAgainstTheSeries)
{
    fakepython::FakePython python(folder_ / "python");
    ASSERT_TRUE(python.start());
    const std::string script = python.scriptPath("plotRateVsConc.py");
    const std::string rate = fakepython::drawnAs((folder_ / "fit.rate.eps").string());
    const std::string amplitude = fakepython::drawnAs((folder_ / "fit.amp.eps").string());
    for (const int function : {1, 2}) {
        // The record of the pass before is deleted, so that runs() returns only the calls made for
        // this function.
        fs::remove(python.home() / "args_plotRateVsConc.py");
        const kinetics::System model = seriesFitOfFour(function);
        const std::string report = mox::exportFitResults(input(model), 0, 0, (folder_ / "fit.txt").string(), "");
        // With an interpreter the report moves into the text folder, and the script reads it
        // there, while the figures stay beside the file that was asked for.
        ASSERT_EQ(report, (folder_ / mox::kTextAndCfgFolder / "fit.txt").string());
        std::vector<std::vector<std::string>> expected{{script, rate, report, "Concentration", "Rate", "b", "1"}};
        // Function 1 gives the rate figure alone; function 2 gives the amplitude figure as well,
        // drawn after the rate.
        if (function != 1) expected.push_back({script, amplitude, report, "Concentration", "Amplitude", "a", "1"});
        EXPECT_EQ(python.runs("plotRateVsConc.py"), expected) << function;
    }
}

// Four experiments of A + B = C with B at 1, 2, 4 and 8, fitted one by one with the function.
kinetics::System FitReportTest::seriesFitOfFour(int function)
{
    // Called repeatedly within one test, so the old batch results have to go before four new ones
    // are added.
    results_ = fitting::FitResults{};
    kinetics::System model = seriesModel("A + B = C", 4, {"C"});
    const double points[] = {1.0, 2.0, 4.0, 8.0};
    for (int e = 0; e < 4; ++e) kinetics::simtest::setInitial(model, e, 0, {{"A", 1.0}, {"B", points[e]}});
    config_.function = function;
    config_.data = 2;
    results_.stopReason = fitting::FitResults::StopReason::SmallStep;
    results_.chi2 = 40.5;
    results_.dof = 32;
    results_.experimentIds = {0, 1, 2, 3};
    for (int e = 0; e < 4; ++e) {
        fitting::FitResults point;
        // The second point gets 32 / 8 = 4 and so errors times 2. The others have 2, 4 and 5 over
        // 8, below 1, and keep theirs.
        point.chi2 = e == 1 ? 32.0 : 2.0 + e;
        point.dof = 8;
        point.sigma = 0.25 * (e + 1);
        point.parameters = {result("a0", 0.5 * points[e], 0.01, true), result("b", 0.1 * points[e], 0.002, true)};
        point.covarianceSize = 2;
        // The last point has the same numbers in its matrix as the others, so only the status can
        // make the report treat them as unusable.
        point.covarianceStatus = e == 3 ? fitting::FitResults::CovarianceStatus::NonfiniteResult
                                        : fitting::FitResults::CovarianceStatus::Available;
        point.covariance = std::vector<double>{1e-4, -2e-6, -2e-6, 4e-6};
        // The entries follow the order of experimentIds: entry 0 belongs to experiment 0, and so
        // on.
        results_.batchResults.push_back(point);
    }
    return model;
}

// An analytic fit of repository data has no experiment.
TEST_F(FitReportTest, RepositoryAnalyticReportMatchesGolden)
{
    kinetics::System model = kinetics::simtest::makeModel("A = B", {{1.0}}, {"B"});
    config_.function = 2;
    config_.data = 2;
    results_.chi2 = 0.75;
    results_.dof = 47;
    results_.sigma = 0.125;
    // No experiment ids are set, and analyticReport is called with 1, so the report has to manage
    // without an experiment.
    results_.parameters = {result("a0", -0.02, 0.0005, true), result("a1", 0.75, 0.004, true),
                           result("b1", 3.5, 0.05, true)};
    results_.covarianceSize = 3;
    results_.covarianceStatus = fitting::FitResults::CovarianceStatus::Available;
    // Row by row for a0, a1 and b1. The diagonal holds the squared errors, such as 0.004 squared =
    // 1.6e-5, and a1 and b1 share the term -1e-5.
    results_.covariance = std::vector<double>{2.5e-7, 0.0, 0.0, 0.0, 1.6e-5, -1e-5, 0.0, -1e-5, 0.0025};

    expectGolden("analytic_repository.txt", analyticReport(model, 1));
}

TEST_F(FitReportTest, ReportGoesBesideTheTextFilesWhenPythonPlots)
{
    kinetics::System model = kinetics::simtest::makeModel("A = B", {{1.0}}, {"B"});
    results_.experimentIds = {0};
    fakepython::FakePython python(folder_ / "python");
    ASSERT_TRUE(python.start());

    const std::string asked = (folder_ / "fit.txt").string();
    const std::string written = mox::exportFitResults(input(model), 1, 0, asked, "");
    EXPECT_EQ(written, (folder_ / mox::kTextAndCfgFolder / "fit.txt").string());
    EXPECT_TRUE(fs::exists(written));
    // Has to come before the automatic-test export below, which does write to this path.
    EXPECT_FALSE(fs::exists(asked));

    // The automatic tests keep the path and name their configuration.
    mox::FitExportInput autotest = input(model);
    autotest.autotest = true;
    // The interpreter is still there, so it is the autotest flag alone that keeps the report where
    // it was asked for.
    EXPECT_EQ(mox::exportFitResults(autotest, 1, 0, asked, ""), asked);
    EXPECT_TRUE(hasLine(readReport(asked), "Config      : gsl"));
}

TEST_F(FitReportTest, FailedWriteLeavesNothingAndTellsTheReporter)
{
    kinetics::System model = kinetics::simtest::makeModel("A = B", {{1.0}}, {"B"});
    results_.experimentIds = {0};
    // The temporary stream closes the file at the end of the line. A regular file in place of a
    // folder makes the write below it fail for every user.
    std::ofstream(folder_ / "plain") << "not a folder";
    const std::string path = (folder_ / "plain" / "fit.txt").string();

    EXPECT_EQ(mox::exportFitResults(input(model), 1, 0, path, ""), "");
    EXPECT_EQ(failures_, std::vector<std::string>{path});
    // An empty path also returns "", but it counts as nothing asked for and not as a failure: the
    // reporter is not called, and the count stays at 1.
    EXPECT_EQ(mox::exportFitResults(input(model), 0, 0, "", ""), "");
    EXPECT_EQ(failures_.size(), 1u);
    EXPECT_EQ(readReport(folder_ / "plain"), "not a folder");
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    // Just what the test and SetUp made: no partial report is left behind.
    EXPECT_EQ(left, (std::vector<std::string>{"bin", "plain"}));
}

TEST(FitReportDescription, NamesTheFitterAndItsConstraints)
{
    fitting::ConstraintUIData constraints;
    // The constraints are filled in from the start, yet the first two descriptions do not list
    // them; they appear only under the Levmar fitter.
    constraints.cycles.resize(2);
    constraints.cycles[0].description = "A=B=C=A";
    constraints.cycles[1].description = "B=C=D=B";
    constraints.paths.resize(1);
    constraints.paths[0].description = "A=B=C";
    fitting::SolverSettings solver;
    const kinetics::SimulationSettings simulation;

    // The first argument asks for the Config line, and an empty name there is written as "gsl".
    // With false the line is left out, and the name "x" passed next has no effect.
    solver.fitWhichFitter = 0;
    EXPECT_EQ(mox::testConfigurationDescription(true, constraints, solver, simulation, ""),
              "Config      : gsl\nFitter      : GSL.\n");
    solver.fitWhichFitter = 2;
    EXPECT_EQ(mox::testConfigurationDescription(false, constraints, solver, simulation, "x"), "Fitter      : Other.\n");

    // Cycles are listed below the cycle switch and paths below the linear one, each numbered from
    // 1. The numbers are written in their short form, so 1e-3 appears as 0.001 and 2.5e-9 as
    // 2.5e-09.
    solver.fitWhichFitter = 1;
    solver.fitLevmarBox = 1;
    solver.fitLevmarLn = 1;
    solver.fitLevmarCycle = 1;
    solver.fitLevmarLinear = 1;
    solver.fitLevmarInitialMu = 1e-3;
    solver.fitLevmarTol1 = 1e-8;
    solver.fitLevmarTol2 = 2.5e-9;
    solver.fitLevmarTol3 = 1e-12;
    EXPECT_EQ(mox::testConfigurationDescription(true, constraints, solver, simulation, "levmar-box"),
              "Config      : levmar-box\n"
              "Fitter      : Levmar.\n"
              "Levmar Box  : 1.\n"
              "Levmar Ln   : 1.\n"
              "Levmar Cycle: 1.\n"
              "  1: A=B=C=A\n"
              "  2: B=C=D=B\n"
              "Levmar Linear: 1.\n"
              "  1: A=B=C\n"
              "fitLevmarInitialMu: 0.001.\n"
              "fitLevmarTol1: 1e-08.\n"
              "fitLevmarTol2: 2.5e-09.\n"
              "fitLevmarTol3: 1e-12.\n");
}

}  // namespace
