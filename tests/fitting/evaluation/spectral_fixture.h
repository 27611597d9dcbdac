/*
 * Builds a kinetics model whose measured data is a computed matrix and evaluates its residuals
 * once, so that tests start from a fit with known answers. SpectralSetup picks the sizes, rates
 * and stored spectra; SpectralModel turns it into a two-species system and fills the repository
 * that system points to. prepareSpectral then derives the domain, point count, parameter vector
 * and thread state, in that order, and runs funcModel. The data follow trueK while the system
 * starts at modelK, so the two can be set apart.
 */
#pragma once
// A -> B measured as a time-by-wavelength matrix made from the closed form:
// D(t, l) = A(t) eA(l) + B(t) eB(l), A = a0 exp(-k t), B = a0 - A, with two
// well-separated positive band shapes. Optionally B's spectrum is stored as a
// known spectrum of observable "B".

#include <cmath>
#include <memory>
#include <vector>

#include "fitting/config/fit_config.h"
#include "fitting/config/fit_domain.h"
#include "fitting/evaluation/fit_thread_state.h"
#include "fitting/evaluation/objective.h"
#include "fitting/evaluation/residual_layout.h"
#include "fitting/parameters/fit_parameter_vector.h"
#include "kinetics/data/trace.h"
#include "kinetics/data/trace_repository.h"
#include "kinetics/fixtures/simulator_fixture.h"
#include "kinetics/model/system.h"

namespace fitting::spectest {

// The bands barely overlap: at B's peak of 480 this one has fallen to 1.2 exp(-4), about 0.022.
inline double bandA(double l) { return 1.2 * std::exp(-std::pow((l - 430.0) / 25.0, 2)); }
inline double bandB(double l) { return 0.8 * std::exp(-std::pow((l - 480.0) / 20.0, 2)); }

struct SpectralSetup {
    double trueK = 0.7;
    // The model's starting rate constant.
    double modelK = 0.7;
    double a0 = 1.0;
    int times = 25;
    double dt = 0.2;
    int wavelengths = 12;
    bool knownB = false;
    // Known spectra for both species: nothing is left to solve.
    bool knownAll = false;
};

// Not movable: the model refers to the repository.
class SpectralModel {
public:
    explicit SpectralModel(const SpectralSetup& s, int experiments = 1) : setup(s)
    {
        // The simulation runs one time unit past the last data point: with 25 times at 0.2 the
        // data end at 4.8 and the duration is 5.8.
        std::vector<std::vector<double>> durations(static_cast<std::size_t>(experiments),
                                                   std::vector<double>{s.dt * (s.times - 1) + 1.0});
        model = kinetics::simtest::makeModel("A = B", durations, {"A", "B"});
        kinetics::simtest::setRate(model, 0, s.modelK);
        // The closed form has no back reaction, so the reverse rate is zero, and group 1 below
        // keeps the fit from moving it.
        kinetics::simtest::setRate(model, 1, 0.0);
        for (kinetics::ParameterInfo& p : model.parameters)
            if (p.kind == kinetics::ParameterKind::RateConstant && p.reaction == 1) p.group = 1;
        // An id of -1 means that no spectrum is stored, and the loop below then leaves that
        // species out of observableSpectraIds.
        const int knownA = s.knownAll ? repository.add(spectrumTrace(bandA)) : -1;
        const int knownB = s.knownB || s.knownAll ? repository.add(spectrumTrace(bandB)) : -1;
        for (int e = 0; e < experiments; ++e) {
            kinetics::simtest::setInitial(model, e, 0, {{"A", s.a0}});
            kinetics::Experiment& x = model.experiments[static_cast<std::size_t>(e)];
            // With free spectra, scaling a0 up and the spectra down gives the same matrix, so a
            // fitted initial concentration would not be determined.
            for (kinetics::ParameterInfo& p : x.parameters)
                if (p.kind == kinetics::ParameterKind::InitialConcentration) p.fit = false;
            x.metadata.integratorErrorTolerance = 1e-12;
            x.metadata.fitObservables[0] = true;
            x.metadata.spectralData = repository.add(observed());
            if (knownA >= 0) x.metadata.observableSpectraIds[0] = knownA;
            if (knownB >= 0) x.metadata.observableSpectraIds[1] = knownB;
        }
        model.repository = &repository;
    }
    // Deleting the copies also suppresses the implicit moves, so the repository address held by
    // the model stays valid.
    SpectralModel(const SpectralModel&) = delete;
    SpectralModel& operator=(const SpectralModel&) = delete;

    double time(int t) const { return setup.dt * t; }
    double wavelength(int j) const { return 400.0 + 10.0 * j; }
    double concA(double k, double t) const { return setup.a0 * std::exp(-k * t); }
    double concB(double k, double t) const { return setup.a0 - concA(k, t); }
    double value(int t, int j) const
    {
        const double l = wavelength(j);
        return concA(setup.trueK, time(t)) * bandA(l) + concB(setup.trueK, time(t)) * bandB(l);
    }

    // Rows are times (row coordinates), columns wavelengths.
    kinetics::Trace observed() const
    {
        kinetics::Trace trace(static_cast<std::size_t>(setup.times));
        for (int j = 0; j < setup.wavelengths; ++j) {
            std::vector<double> column(static_cast<std::size_t>(setup.times));
            for (int t = 0; t < setup.times; ++t) column[static_cast<std::size_t>(t)] = value(t, j);
            trace.addColumn(wavelength(j), column);
        }
        for (int t = 0; t < setup.times; ++t) trace.rowCoordinates().push_back(time(t));
        return trace;
    }

    // One row over a wider, coarser grid than the observed one.
    kinetics::Trace spectrumTrace(double (*band)(double)) const
    {
        kinetics::Trace trace(1);
        // The step of 2.5 is exact in binary, so the loop ends on 540 after 65 points, and the
        // default wavelengths 400 to 510 all fall on grid points.
        for (double l = 380.0; l <= 540.0; l += 2.5) trace.addColumn(l, {band(l)});
        return trace;
    }

    FitConfig config() const
    {
        FitConfig c;
        c.spectraTotal3D = true;
        return c;
    }

    // Declared in this order so that setup is ready before the constructor body computes data from
    // it, and the model is destroyed before the repository it points to.
    SpectralSetup setup;
    kinetics::TraceRepository repository;
    kinetics::System model;
};

// A thread state over the whole model, evaluated once at the model's values.
struct SpectralFit {
    FitConfig config;
    int count = 0;
    std::unique_ptr<FitParameterVector> params;
    std::unique_ptr<FitThreadState> state;
    std::vector<double> x;
    std::vector<double> residuals;
    int status = 0;
};

inline SpectralFit prepareSpectral(const SpectralModel& m, const FitConfig& config)
{
    SpectralFit f;
    f.config = config;
    const FitDomain domain = FitDomain::of(m.model, config);
    f.count = computeDataPointCountFromSystem(m.model, domain, config);
    f.params = std::make_unique<FitParameterVector>(m.model, domain, config);
    f.params->initializePVectors(m.model);
    f.state = std::make_unique<FitThreadState>(m.model, config, f.count, domain);
    // The state holds a raw pointer to the parameter vector. Both live on the heap, so the pointer
    // survives moving the SpectralFit.
    f.state->params = f.params.get();
    f.x = f.params->fittingArray;
    // NaN shows up in later comparisons if funcModel leaves an entry unwritten.
    f.residuals.assign(static_cast<std::size_t>(f.count), std::nan(""));
    f.status = funcModel(*f.state, f.x.data(), f.residuals.data());
    f.params->syncPVectors(m.model);
    return f;
}

}  // namespace fitting::spectest
