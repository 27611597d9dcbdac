#pragma once
// Small least-squares problems with known solutions for the solver tests.

#include <cmath>
#include <functional>
#include <vector>

#include "fitting/solvers/solver.h"

namespace solvertest {

// y_i = a * x_i + noise; the model's single parameter is a. Every evaluation
// point is recorded.
struct LineFit {
    std::vector<double> x{1.0, 2.0, 3.0, 4.0};
    std::vector<double> y{2.1, 3.9, 6.2, 7.8};
    std::vector<double> visited;

    double leastSquaresSlope() const {
        double sxy = 0.0, sxx = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            sxy += x[i] * y[i];
            sxx += x[i] * x[i];
        }
        return sxy / sxx;
    }

    fitting::LeastSquaresProblem problem() {
        fitting::LeastSquaresProblem p;
        p.nParams = 1;
        p.nData = static_cast<int>(x.size());
        p.residuals = [this](const double* a, double* out) {
            visited.push_back(a[0]);
            for (std::size_t i = 0; i < x.size(); ++i) out[i] = y[i] - a[0] * x[i];
            return 0;
        };
        p.jacobianFn = [this](const double*, double* out) {
            for (std::size_t i = 0; i < x.size(); ++i) out[i] = x[i];  // + d model / d a
            return 0;
        };
        return p;
    }
};

// Linear model y = X b with X m x n (row-major); optional equality constraints are
// given separately. Records every evaluation point.
struct LinearFit {
    int m = 0, n = 0;
    std::vector<double> X, y;
    std::vector<std::vector<double>> visited;

    fitting::LeastSquaresProblem problem() {
        fitting::LeastSquaresProblem p;
        p.nParams = n;
        p.nData = m;
        p.residuals = [this](const double* b, double* out) {
            visited.emplace_back(b, b + n);
            for (int i = 0; i < m; ++i) {
                double v = 0.0;
                for (int j = 0; j < n; ++j) v += X[i * n + j] * b[j];
                out[i] = y[i] - v;
            }
            return 0;
        };
        p.jacobianFn = [this](const double*, double* out) {
            for (int k = 0; k < m * n; ++k) out[k] = X[k];
            return 0;
        };
        return p;
    }
};

// A three-parameter linear fit with some noise.
inline LinearFit threeParameterLine() {
    LinearFit f;
    f.m = 8;
    f.n = 3;
    for (int i = 0; i < f.m; ++i) {
        const double t = 0.5 * i;
        f.X.insert(f.X.end(), {1.0, t, t * t});
        f.y.push_back(1.0 + 2.0 * t - 0.3 * t * t + 0.05 * std::sin(3.0 * i));
    }
    return f;
}

}  // namespace solvertest
