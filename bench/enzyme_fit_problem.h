#pragma once
// The model-fit problem of the fit benchmarks: E + S = ES = E + P with its
// four rate constants fitted to three experiments (S0 = 2, 5, 10, E0 = 1, P
// measured over 10 s), read from CSV files through the project's text import,
// and the fit configuration at the shipped solver settings.

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench_models.h"
#include "fitting/config/fit_config.h"
#include "fitting/config/solver_settings.h"
#include "fitting/evaluation/fit_simulator.h"
#include "kinetics/data/trace_import.h"
#include "kinetics/data/trace_repository.h"

namespace enzymefit {

inline constexpr int kExperiments = 3;
inline constexpr double kDuration = 10.0;
inline constexpr double kTolerance = 1e-8;
inline constexpr double kS0[kExperiments] = {2.0, 5.0, 10.0};
// k+1, k-1, k+2, k-2 and the start values a factor of two off.
inline const std::vector<double> kTruth = {2.0, 1.0, 1.5, 0.3};
inline const std::vector<double> kStart = {4.0, 0.5, 0.75, 0.6};
inline const char* const kRateNames[] = {"k+1", "k-1", "k+2", "k-2"};

struct Problem {
    kinetics::TraceRepository repository;
    kinetics::System system;
    std::string error;
    int points;

    explicit Problem(int pointsPerTrace) : points(pointsPerTrace)
    {
        benchmodels::buildExperimentsModel(system, "E + S = ES\nES = E + P", "P", kDuration, kExperiments);
        for (kinetics::Experiment& x : system.experiments) {
            x.metadata.fitObservables[0] = true;
            x.metadata.integratorErrorTolerance = kTolerance;
        }
        setRates(kStart);
        for (int e = 0; e < kExperiments; ++e) {
            for (kinetics::ParameterInfo& p : system.experiments[static_cast<std::size_t>(e)].parameters) {
                if (p.kind != kinetics::ParameterKind::InitialConcentration || p.mixstep != 0) continue;
                const std::string& s = system.species[static_cast<std::size_t>(p.reagent)];
                p.value = s == "E" ? 1.0 : s == "S" ? kS0[e] : 0.0;
                p.fit = false;
            }
        }
    }

    void setRates(const std::vector<double>& k)
    {
        for (kinetics::ParameterInfo& p : system.parameters)
            if (p.kind == kinetics::ParameterKind::RateConstant) p.value = k[static_cast<std::size_t>(p.reaction)];
    }

    static std::string fileName(const std::string& folder, int experiment)
    {
        return folder + "/exp" + std::to_string(experiment) + ".csv";
    }

    // Own data when no peer writes it: the model at the truth, evenly spaced
    // over the duration, plus 1 % Gaussian noise of the largest value.
    void writeData(const std::string& folder)
    {
        setRates(kTruth);
        for (kinetics::Experiment& x : system.experiments) x.metadata.integratorErrorTolerance = 1e-12;
        fitting::FitSimulator sim(system, nullptr, fitting::FitDomain::wholeSystem(system));
        sim.simulateAllFromSystem();
        std::mt19937 rng(20261216);
        for (int e = 0; e < kExperiments; ++e) {
            std::vector<double> t(static_cast<std::size_t>(points)), p(static_cast<std::size_t>(points));
            double top = 0.0;
            for (std::size_t j = 0; j < t.size(); ++j) {
                t[j] = kDuration * static_cast<double>(j) / (points - 1);
                p[j] = sim.getSimulatedObservable(e, 0, t[j], false);
                top = std::max(top, p[j]);
            }
            std::normal_distribution<double> noise(0.0, 0.01 * top);
            std::ofstream out(fileName(folder, e));
            out << "time,P\n";
            out.precision(17);
            for (std::size_t j = 0; j < t.size(); ++j) out << t[j] << "," << p[j] + noise(rng) << "\n";
        }
        for (kinetics::Experiment& x : system.experiments) x.metadata.integratorErrorTolerance = kTolerance;
        setRates(kStart);
    }

    // SSE of the measured P at rate constants k, integrated at 1e-12.
    double accurateSse(const std::vector<double>& k)
    {
        setRates(k);
        for (kinetics::Experiment& x : system.experiments) x.metadata.integratorErrorTolerance = 1e-12;
        fitting::FitSimulator sim(system, &repository, fitting::FitDomain::wholeSystem(system));
        sim.simulateAllFromSystem();
        double sse = 0.0;
        for (int e = 0; e < kExperiments; ++e)
            for (int j = 0; j < sim.measuredColumnCount(e, 0); ++j) {
                const double d = sim.getSimulatedObservable(e, 0, sim.getMeasuredTime(e, 0, j), false) -
                                 sim.getMeasuredData(e, 0, j, 0);
                sse += d * d;
            }
        for (kinetics::Experiment& x : system.experiments) x.metadata.integratorErrorTolerance = kTolerance;
        setRates(kStart);
        return sse;
    }

    bool readData(const std::string& folder)
    {
        for (int e = 0; e < kExperiments; ++e) {
            const kinetics::ImportTable table = kinetics::readImportTableFile(fileName(folder, e));
            if (!table.ok()) {
                error = "import: " + table.error;
                return false;
            }
            std::optional<kinetics::Trace> trace =
                kinetics::importDataToTrace(kinetics::ImportBlockRows(table), kinetics::ImportConfig{});
            if (!trace || trace->columnCount() != static_cast<std::size_t>(points)) {
                error = "import: wrong point count";
                return false;
            }
            kinetics::Experiment& x = system.experiments[static_cast<std::size_t>(e)];
            x.mixsteps[0].dataRefs.resize(1);
            x.mixsteps[0].dataRefs[0].traceId = repository.add(std::move(*trace));
        }
        system.repository = &repository;
        return true;
    }
};

// The shipped settings of `solver` (0 Classic, 1 Modern, 2 Fast), completed as
// the session completes a model fit.
inline fitting::FitConfig configFor(int solver)
{
    fitting::SolverSettings settings;
    settings.fitSolver = solver;
    fitting::FitConfig c = fitting::withSolverSettings(fitting::FitConfig{}, settings, fitting::FitConfig::Global, 0);
    c.function = 18;
    c.data = 2;
    // The session lifts the time limit of Classic fits.
    if (solver == 0) c.maxFitTime = 0.0;
    return c;
}

}  // namespace enzymefit
