#pragma once
// Closed-form and one-dimensional profiles of the decay fixture's sum of
// squares, y = a0 exp(-k t) + offsets, computed without the fit code.

#include <cmath>
#include <functional>
#include <vector>

#include "fitting/evaluation/decay_fixture.h"

namespace fitting::vdtest {

struct DecayData {
    std::vector<double> t, y;

    explicit DecayData(const evaltest::DecayExperiment& d, double k)
    {
        for (std::size_t j = 0; j < d.times.size(); ++j) {
            t.push_back(d.times[j]);
            y.push_back(evaltest::decayA(d.a0, k, d.times[j]) + (d.offsets.empty() ? 0.0 : d.offsets[j % d.offsets.size()]));
        }
    }

    double sse(double a0, double k) const
    {
        double s = 0;
        for (std::size_t j = 0; j < t.size(); ++j) {
            const double r = y[j] - a0 * std::exp(-k * t[j]);
            s += r * r;
        }
        return s;
    }

    // a0 enters linearly: its best value for a given k is closed-form.
    double profileOverA0(double k) const
    {
        double ye = 0, ee = 0, yy = 0;
        for (std::size_t j = 0; j < t.size(); ++j) {
            const double e = std::exp(-k * t[j]);
            ye += y[j] * e;
            ee += e * e;
            yy += y[j] * y[j];
        }
        return yy - ye * ye / ee;
    }

    // k refitted numerically by golden-section search.
    double profileOverK(double a0) const
    {
        return minimize([&](double k) { return sse(a0, k); }, 1e-3, 20.0);
    }

    static double minimize(const std::function<double(double)>& f, double lo, double hi)
    {
        const double g = (std::sqrt(5.0) - 1) / 2;
        double a = lo, b = hi;
        for (int i = 0; i < 200; ++i) {
            const double c = b - g * (b - a), d = a + g * (b - a);
            if (f(c) < f(d)) b = d; else a = c;
        }
        return f((a + b) / 2);
    }

    static double argmin(const std::function<double(double)>& f, double lo, double hi)
    {
        const double g = (std::sqrt(5.0) - 1) / 2;
        double a = lo, b = hi;
        for (int i = 0; i < 200; ++i) {
            const double c = b - g * (b - a), d = a + g * (b - a);
            if (f(c) < f(d)) b = d; else a = c;
        }
        return (a + b) / 2;
    }

    // Where f crosses level between x0 (below) and x1 (above), by bisection.
    static double crossing(const std::function<double(double)>& f, double level, double x0, double x1)
    {
        for (int i = 0; i < 200; ++i) {
            const double m = (x0 + x1) / 2;
            if (f(m) < level) x0 = m; else x1 = m;
        }
        return (x0 + x1) / 2;
    }
};

}  // namespace fitting::vdtest
