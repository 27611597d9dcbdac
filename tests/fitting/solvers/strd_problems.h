/*
 * Turns a certified data file into a problem a solver can run and measures the answer. The loader
 * parses the file into a dataset, the model lookup picks the formula by name, and the two are
 * bound into callbacks that evaluate the formula at each data point. The parameter count comes
 * from the certified values found in the file, while the formulas index their parameters
 * unchecked, so file and formula must belong together. The sum of squares and digit count at the
 * end work from the dataset and formula alone, independent of what a solver reports.
 */
#pragma once
// NIST StRD nonlinear regression problems: the certified data files, their models
// with analytic Jacobians, and least-squares problems in the solver convention
// (residual = y - model, Jacobian = +d model / d b). Shared by the solver tests
// and the solver benchmark.

#include <cmath>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fitting/solvers/solver.h"

namespace strd {

// x[i] pairs with y[i]; the two starts and the certified values run in parallel, one entry per
// parameter in file order.
struct Dataset {
    std::string name;
    std::vector<double> x, y;
    std::vector<double> start1, start2, certified;
    double certifiedSse = 0.0;
};

// model value at (b, x); when grad is not null also d model / d b into grad.
using ModelFn = std::function<double(const double* b, double x, double* grad)>;

// Reads the file in one pass, matching header lines until the data heading and number pairs after
// it. An unreadable file gives nullopt, but a matched field that is not a number makes std::stod
// throw.
inline std::optional<Dataset> load(const std::string& path, const std::string& name) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    Dataset d;
    d.name = name;
    // Four columns must follow the equals sign, though only three are kept: "b1 = 500 250 240 2.7"
    // gives starts 500 and 250 and certified value 240.
    const std::regex param(R"(^\s*b\d+\s*=\s*(\S+)\s+(\S+)\s+(\S+)\s+(\S+))");
    const std::regex sse(R"(^Residual Sum of Squares:\s*(\S+))");
    // Requires the column names y and x after "Data:", so a descriptive line that merely begins
    // with "Data:" does not start the data section.
    const std::regex dataHead(R"(^Data:\s+y\s+x)");
    std::string line;
    bool inData = false;
    std::smatch mt;
    while (std::getline(in, line)) {
        if (inData) {
            // The file lists y before x. Lines that do not begin with two numbers, such as blank
            // ones, are skipped.
            std::istringstream row(line);
            double yy, xx;
            if (row >> yy >> xx) {
                d.y.push_back(yy);
                d.x.push_back(xx);
            }
        } else if (std::regex_search(line, mt, param)) {
            d.start1.push_back(std::stod(mt[1]));
            d.start2.push_back(std::stod(mt[2]));
            d.certified.push_back(std::stod(mt[3]));
        } else if (std::regex_search(line, mt, sse)) {
            d.certifiedSse = std::stod(mt[1]);
        } else if (std::regex_search(line, dataHead)) {
            inData = true;
        }
    }
    if (d.x.empty() || d.certified.empty()) return std::nullopt;
    return d;
}

// An unknown name gives nullopt. The returned functions capture nothing, and they write one
// gradient entry per parameter only when given a gradient pointer.
inline std::optional<ModelFn> model(const std::string& name) {
    if (name == "Misra1a" || name == "BoxBOD")
        return [](const double* b, double x, double* g) {
            const double e = std::exp(-b[1] * x);
            if (g) { g[0] = 1.0 - e; g[1] = b[0] * x * e; }
            return b[0] * (1.0 - e);
        };
    if (name == "Chwirut2")
        return [](const double* b, double x, double* g) {
            const double e = std::exp(-b[0] * x);
            const double den = b[1] + b[2] * x;
            // b[1] and b[2] enter only through the denominator, whose derivatives are 1 and x, so
            // the last entry is the middle one times x.
            if (g) { g[0] = -x * e / den; g[1] = -e / (den * den); g[2] = -x * e / (den * den); }
            return e / den;
        };
    if (name == "DanWood")
        return [](const double* b, double x, double* g) {
            const double p = std::pow(x, b[1]);
            // The derivative of x^b is x^b ln x, which needs x > 0.
            if (g) { g[0] = p; g[1] = b[0] * p * std::log(x); }
            return b[0] * p;
        };
    if (name == "Lanczos3")
        return [](const double* b, double x, double* g) {
            double v = 0.0;
            // Parameters come in amplitude and rate pairs: k = 1 uses b[2] and b[3].
            for (int k = 0; k < 3; ++k) {
                const double e = std::exp(-b[2 * k + 1] * x);
                v += b[2 * k] * e;
                if (g) { g[2 * k] = e; g[2 * k + 1] = -b[2 * k] * x * e; }
            }
            return v;
        };
    if (name == "Rat42")
        return [](const double* b, double x, double* g) {
            const double e = std::exp(b[1] - b[2] * x);
            const double d = 1.0 + e;
            // The exponent b[1] - b[2] x grows with b[1] and, for positive x, falls with b[2],
            // hence the opposite signs of the last two entries.
            if (g) { g[0] = 1.0 / d; g[1] = -b[0] * e / (d * d); g[2] = b[0] * x * e / (d * d); }
            return b[0] / d;
        };
    if (name == "Eckerle4")
        return [](const double* b, double x, double* g) {
            const double u = (x - b[2]) / b[1];
            const double e = std::exp(-0.5 * u * u);
            const double v = b[0] / b[1] * e;
            // For b[1], the exponential contributes u * u and the 1 / b[1] prefactor contributes
            // -1, so this entry vanishes at u = 1 and u = -1.
            if (g) { g[0] = e / b[1]; g[1] = v * (u * u - 1.0) / b[1]; g[2] = v * u / b[1]; }
            return v;
        };
    if (name == "MGH09")
        return [](const double* b, double x, double* g) {
            const double num = x * x + x * b[1];
            const double den = x * x + x * b[2] + b[3];
            if (g) {
                g[0] = num / den;
                g[1] = b[0] * x / den;
                g[2] = -b[0] * num * x / (den * den);
                g[3] = -b[0] * num / (den * den);
            }
            return b[0] * num / den;
        };
    if (name == "Rat43")
        return [](const double* b, double x, double* g) {
            const double e = std::exp(b[1] - b[2] * x);
            const double d = 1.0 + e;
            const double p = std::pow(d, -1.0 / b[3]);
            if (g) {
                g[0] = p;
                // The derivative of d^(-1/b[3]) with respect to d is -p / (b[3] d), which lets p
                // be reused instead of calling pow again.
                g[1] = -b[0] * p / b[3] * e / d;
                g[2] = b[0] * p / b[3] * x * e / d;
                g[3] = b[0] * p * std::log(d) / (b[3] * b[3]);
            }
            return b[0] * p;
        };
    if (name == "Thurber")
        return [](const double* b, double x, double* g) {
            const double x2 = x * x, x3 = x2 * x;
            const double num = b[0] + b[1] * x + b[2] * x2 + b[3] * x3;
            const double den = 1.0 + b[4] * x + b[5] * x2 + b[6] * x3;
            if (g) {
                g[0] = 1.0 / den; g[1] = x / den; g[2] = x2 / den; g[3] = x3 / den;
                // q is the derivative of the quotient with respect to its denominator; each
                // denominator coefficient then multiplies it by its own power of x.
                const double q = -num / (den * den);
                g[4] = q * x; g[5] = q * x2; g[6] = q * x3;
            }
            return num / den;
        };
    return std::nullopt;
}

// Residual and Jacobian evaluation counts of one problem.
struct Counters {
    // Counted once per callback call, not per data point.
    int residuals = 0;
    int jacobians = 0;
};

// The problem keeps references to `d`, `f` and `counters`.
inline fitting::LeastSquaresProblem problem(const Dataset& d, const ModelFn& f, Counters* counters = nullptr) {
    fitting::LeastSquaresProblem p;
    const int m = static_cast<int>(d.certified.size());
    p.nParams = m;
    p.nData = static_cast<int>(d.x.size());
    p.residuals = [&d, &f, counters](const double* b, double* out) {
        if (counters) ++counters->residuals;
        for (std::size_t i = 0; i < d.x.size(); ++i) out[i] = d.y[i] - f(b, d.x[i], nullptr);
        return 0;
    };
    p.jacobianFn = [&d, &f, counters, m](const double* b, double* out) {
        if (counters) ++counters->jacobians;
        // The Jacobian is row-major with one row per data point: with m = 3, point 2 fills out[6]
        // to out[8]. The model value returned here is not needed.
        for (std::size_t i = 0; i < d.x.size(); ++i) f(b, d.x[i], out + i * static_cast<std::size_t>(m));
        return 0;
    };
    return p;
}

// Calls the model directly, so checking a result does not raise the evaluation counters.
inline double sse(const Dataset& d, const ModelFn& f, const double* b) {
    double s = 0.0;
    for (std::size_t i = 0; i < d.x.size(); ++i) {
        const double r = d.y[i] - f(b, d.x[i], nullptr);
        s += r * r;
    }
    return s;
}

// Agreeing significant digits of a value with a reference (the StRD "LRE").
inline double lre(double value, double reference) {
    // Equal values would otherwise give an infinite result; 15 is about the precision of a double.
    if (value == reference) return 15.0;
    // 101 against 100 has relative error 0.01 and so scores 2 digits. The reference must not be
    // zero.
    return -std::log10(std::abs(value - reference) / std::abs(reference));
}

}  // namespace strd
