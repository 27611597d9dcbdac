#pragma once
// The model-fit problems of the fit benchmarks: E + S = ES = E + P with its
// four rate constants fitted to three experiments of measured P, read from
// CSV files through the project's text import, and the fit configuration at
// the shipped solver settings. The first (S0 = 2, 5, 10, E0 = 1, over 10 s) is
// the one every fit benchmark runs; the second (S0 = 0.5, 1, 2, E0 = 0.5, over
// 20 s, k-2 small) is the one the compiled-peer benchmark runs beside it.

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
inline constexpr double kTolerance = 1e-8;
inline const char* const kRateNames[] = {"k+1", "k-1", "k+2", "k-2"};

// One problem: the starting mixture of each experiment, its duration, the
// rate constants k+1, k-1, k+2, k-2 the data are made at, the usual start and
// one ten times off, and the seed of the data's noise.
struct Setup {
    const char* label;
    double e0;
    double s0[kExperiments];
    double duration;
    std::vector<double> truth;
    std::vector<double> start;
    std::vector<double> farStart;
    unsigned seed;
};

// Starts a factor of two and of ten off.
inline const Setup kFirst = {"first", 1.0, {2.0, 5.0, 10.0}, 10.0, {2.0, 1.0, 1.5, 0.3},
                             {4.0, 0.5, 0.75, 0.6}, {20.0, 0.1, 15.0, 0.03}, 20261216};
// Starts a factor of two and of ten off, each constant its own way.
inline const Setup kSecond = {"second", 0.5, {0.5, 1.0, 2.0}, 20.0, {10.0, 2.0, 1.0, 0.1},
                              {5.0, 4.0, 2.0, 0.05}, {100.0, 0.2, 10.0, 0.01}, 6};

// The first problem's, which every fit benchmark fits.
inline const std::vector<double>& kTruth = kFirst.truth;

struct Problem {
    const Setup& setup;
    kinetics::TraceRepository repository;
    kinetics::System system;
    std::string error;
    int points;

    explicit Problem(int pointsPerTrace, const Setup& which = kFirst) : setup(which), points(pointsPerTrace)
    {
        benchmodels::buildExperimentsModel(system, "E + S = ES\nES = E + P", "P", setup.duration, kExperiments);
        for (kinetics::Experiment& x : system.experiments) {
            x.metadata.fitObservables[0] = true;
            x.metadata.integratorErrorTolerance = kTolerance;
        }
        setRates(setup.start);
        for (int e = 0; e < kExperiments; ++e) {
            for (kinetics::ParameterInfo& p : system.experiments[static_cast<std::size_t>(e)].parameters) {
                if (p.kind != kinetics::ParameterKind::InitialConcentration || p.mixstep != 0) continue;
                const std::string& s = system.species[static_cast<std::size_t>(p.reagent)];
                p.value = s == "E" ? setup.e0 : s == "S" ? setup.s0[e] : 0.0;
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
        setRates(setup.truth);
        for (kinetics::Experiment& x : system.experiments) x.metadata.integratorErrorTolerance = 1e-12;
        fitting::FitSimulator sim(system, nullptr, fitting::FitDomain::wholeSystem(system));
        sim.simulateAllFromSystem();
        std::mt19937 rng(setup.seed);
        for (int e = 0; e < kExperiments; ++e) {
            std::vector<double> t(static_cast<std::size_t>(points)), p(static_cast<std::size_t>(points));
            double top = 0.0;
            for (std::size_t j = 0; j < t.size(); ++j) {
                t[j] = setup.duration * static_cast<double>(j) / (points - 1);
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
        setRates(setup.start);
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
        setRates(setup.start);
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
