// The model-fit report of a global fit over a temperature series, through the
// program: A = B with rates that depend on temperature (reference 298 K), one
// experiment with its series at 288, 298, 308 and 318 K, each observing B of
// the closed form with k(T) = k(298 K) exp(-Ea / R (1/T - 1/298 K)). Fit All
// Experiments, the report exported and read back: every fitted constant and
// activation energy with its error and unit, the series as the panel shows it,
// and each experiment's temperature. No python3 is searched for, so the report
// lands at the chosen path. Skipped without a display.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"
#include "plug_pellan/_mox/io/support/fake_python.h"
#include "plug_pellan/_mox/model/experiment_edit.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"
#include "plug_pellan/_mox/ui/support/export_program.h"

namespace {

namespace fs = std::filesystem;
using kinetics::ParameterKind;

constexpr double kForward = 2.0, kReverse = 1.0;        // 1/s at the reference temperature
constexpr double kEaForward = 50.0, kEaReverse = 30.0;  // kJ/mol
constexpr double kReferenceKelvin = 298.0;
constexpr double kGas = 0.0083144621;  // kJ/(mol K)
const std::vector<double> kTemperatures = {288.0, 298.0, 308.0, 318.0};

double atTemperature(double k, double ea, double kelvin)
{
    return k * std::exp(-ea / kGas * (1.0 / kelvin - 1.0 / kReferenceKelvin));
}

// B(t) of A = B from A = 1, B = 0.
double closedFormB(double t, double kelvin)
{
    const double kf = atTemperature(kForward, kEaForward, kelvin), kr = atTemperature(kReverse, kEaReverse, kelvin);
    return kf / (kf + kr) * (1.0 - std::exp(-(kf + kr) * t));
}

std::vector<std::string> wordsOf(const std::string& line)
{
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

class TemperatureSeriesReportProgram : public moxtest::ExperimentsProgramTest {
protected:
    fs::path project()
    {
        return save("temperature series.mec", {3.0}, [](moxtest::Document& d) {
            constexpr int kTemperatureDependence = 1, kTemperatureSeries = 2;
            d.model = kinetics::simtest::makeModel("A = B", {{3.0}}, {"B"}, kTemperatureDependence);
            d.model.repository = &d.repository;
            d.model.metadata.referenceTemperature = kReferenceKelvin;
            mox::createSeries(d.model, 0, static_cast<int>(kTemperatures.size()), 0, 0, kTemperatureSeries);
            ASSERT_EQ(d.model.experiments.size(), kTemperatures.size());
            // Started away from the truth.
            kinetics::simtest::setRate(d.model, 0, 1.4);
            kinetics::simtest::setRate(d.model, 1, 0.7);
            kinetics::simtest::setCoefficient(d.model, 0, ParameterKind::ActivationEnergy, 40.0);
            kinetics::simtest::setCoefficient(d.model, 1, ParameterKind::ActivationEnergy, 40.0);
            for (std::size_t e = 0; e < kTemperatures.size(); ++e) {
                const int index = static_cast<int>(e);
                kinetics::simtest::setEnvironment(d.model, index, 0, ParameterKind::Temperature, kTemperatures[e]);
                kinetics::simtest::setInitial(d.model, index, 0, {{"A", 1.0}});
                kinetics::Experiment& x = d.model.experiments[e];
                for (kinetics::ParameterInfo& p : x.parameters)
                    if (p.kind == ParameterKind::InitialConcentration) p.fit = false;
                x.metadata.integratorErrorTolerance = 1e-12;
                kinetics::Trace measured(1, 61);
                for (int i = 0; i <= 60; ++i) measured.addColumn(0.05 * i, {closedFormB(0.05 * i, kTemperatures[e])});
                x.mixsteps[0].dataRefs.resize(1);
                x.mixsteps[0].dataRefs[0].traceId = d.repository.add(std::move(measured));
            }
            d.project.experimentSelected = 0;
        });
    }

    fakepython::ScopedEnv pythonSearch_{"PELLAN_DISABLE_PYTHON_SEARCH", "1"};
    fakepython::ScopedEnv pythonHome_{"PELLAN_PYTHON_HOME", std::nullopt};
};

TEST_F(TemperatureSeriesReportProgram, EveryFittedParameterAndEveryTemperatureIsInTheReport)
{
    const fs::path report = dir_ / "fit.txt";
    moxtest::Dump dump;
    const moxtest::Document saved = runDumpAndSave(
        project(), "type=Mox_PerformModelFit domain=2\n@frames 60\n@idle\ntype=Mox_ExportFitResults fitToModel=1 "
                   "filespec='" + report.string() + "'\n@idle\n",
        dump);
    ASSERT_TRUE(saved.results.hasLastFit);
    const fitting::FitResults& fit = saved.results.lastFit;
    const std::string text = testsupport::readFile(report);
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(fit.experimentIds.size(), kTemperatures.size()) << text;

    // The panel shows one experiment with its series; each experiment names its temperature.
    EXPECT_NE(text.find("Fit Domain   : 4 observable(s) over 1 experiment(s) with their series, 4 in all.\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Series Values   : Exp1 Experiment 1a: T = 288 K, Exp2 Experiment 1b: T = 298 K, "
                        "Exp3 Experiment 1c: T = 308 K, Exp4 Experiment 1d: T = 318 K\n"),
              std::string::npos)
        << text;

    // Noise-free data: the fit finds the generating values; the blocks carry its every digit.
    const double scale = fit.errorsScaledBySigma ? 1.0 : std::max(1.0, std::sqrt(fit.chi2) / std::sqrt(fit.dof));
    struct Expected {
        const char* block;
        const char* name;
        double truth;
    };
    const Expected expected[] = {
        {"RATE-CONSTANTS", "k+1", kForward},
        {"RATE-CONSTANTS", "k-1", kReverse},
        {"RATE-COEFFICIENTS", "k+1_Ea", kEaForward},
        {"RATE-COEFFICIENTS", "k-1_Ea", kEaReverse},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        const fitting::FitResults::ParameterResult* result = fit.parameterByName(e.name);
        ASSERT_TRUE(result && result->wasFit);
        EXPECT_NEAR(result->value, e.truth, 1e-4 * e.truth);
        bool found = false;
        for (const std::string& line : moxtest::reportBlock(text, e.block)) {
            const std::vector<std::string> w = wordsOf(line);
            if (w.size() != 3 || w[0] != e.name) continue;
            found = true;
            EXPECT_EQ(moxtest::numberCell(w[1]), result->value);
            EXPECT_DOUBLE_EQ(moxtest::numberCell(w[2]), result->error * scale);
        }
        EXPECT_TRUE(found) << text;
    }

    // The people's tables: the activation energies with their unit, the rate constants' units below their table.
    std::istringstream lines(text);
    int energyLines = 0;
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> w = wordsOf(line);
        if (std::find(w.begin(), w.end(), "k+1_Ea") != w.end() || std::find(w.begin(), w.end(), "k-1_Ea") != w.end()) {
            if (w.back() == "kJ/mol") ++energyLines;
        }
    }
    EXPECT_EQ(energyLines, 2) << text;
    EXPECT_NE(text.find("Units: k+1, k-1 in 1/s\n"), std::string::npos) << text;
    EXPECT_LT(text.find("RATE-CONSTANTS\n"), text.find("RATE-COEFFICIENTS\n"));
    EXPECT_LT(text.find("RATE-COEFFICIENTS\n"), text.find("OUTPUT-FACTORS\n"));

    // Whatever was fitted has a line in a block.
    std::set<std::string> listed;
    for (const char* block : {"RATE-CONSTANTS", "RATE-COEFFICIENTS", "OUTPUT-FACTORS", "INITIAL-CONCENTRATIONS"})
        for (const std::string& line : moxtest::reportBlock(text, block)) listed.insert(wordsOf(line).at(0));
    for (const auto& p : fit.parameters)
        if (p.wasFit) EXPECT_TRUE(listed.count(p.name)) << p.name << "\n" << text;
}

}  // namespace
