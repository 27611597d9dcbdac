// Time-resolved spectra of A -> B -> C for the spectra program tests: the closed-form
// concentrations and, for a matrix of data, the component spectra that explain it best at
// given rates. The references the program's fits are held against.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"
#include "project/document/project_document.h"

namespace moxtest {

// A = B = C observing A, B and C over `duration`, A = 1 at the start; a fit
// starts away from the data's rates (k+1 1.2, k+2 0.6), the reverse rates
// stay 0 and no concentration is fitted.
inline void makeAbcFitModel(xcore::document::ProjectDocument& d, double duration)
{
    d.model = kinetics::simtest::makeModel("A = B = C", {{duration}}, {"A", "B", "C"});
    d.model.repository = &d.repository;
    kinetics::simtest::setInitial(d.model, 0, 0, {{"A", 1.0}});
    for (kinetics::ParameterInfo& p : d.model.experiments[0].parameters) p.fit = false;
    for (kinetics::ParameterInfo& p : d.model.parameters) {
        if (p.kind != kinetics::ParameterKind::RateConstant) continue;
        p.value = p.reaction % 2 == 0 ? (p.reaction == 0 ? 1.2 : 0.6) : 0.0;
        if (p.reaction % 2 == 1) p.fit = false;
    }
}

// A, B and C of A -> B -> C from A = 1 at t = 0 (k1 != k2).
inline std::array<double, 3> abcConcentrations(double k1, double k2, double t)
{
    const double a = std::exp(-k1 * t);
    const double b = k1 / (k2 - k1) * (std::exp(-k1 * t) - std::exp(-k2 * t));
    return {a, b, 1.0 - a - b};
}

// x of M x = b for a small dense M (row-major n x n), by elimination with partial pivoting.
inline std::vector<double> solveSmall(std::vector<double> m, std::vector<double> b)
{
    const std::size_t n = b.size();
    for (std::size_t col = 0; col < n; ++col) {
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < n; ++r)
            if (std::fabs(m[r * n + col]) > std::fabs(m[pivot * n + col])) pivot = r;
        for (std::size_t c = 0; c < n; ++c) std::swap(m[col * n + c], m[pivot * n + c]);
        std::swap(b[col], b[pivot]);
        for (std::size_t r = col + 1; r < n; ++r) {
            const double f = m[r * n + col] / m[col * n + col];
            for (std::size_t c = col; c < n; ++c) m[r * n + c] -= f * m[col * n + c];
            b[r] -= f * b[col];
        }
    }
    std::vector<double> x(n);
    for (std::size_t i = n; i-- > 0;) {
        double s = b[i];
        for (std::size_t c = i + 1; c < n; ++c) s -= m[i * n + c] * x[c];
        x[i] = s / m[i * n + i];
    }
    return x;
}

// The least-squares spectra (C^T C)^-1 C^T D of data[t][w] taken at these times, with C the
// concentrations at (k1, k2): species by wavelength.
inline std::vector<std::vector<double>> abcLeastSquaresSpectra(const std::vector<std::vector<double>>& data,
                                                               const std::vector<double>& times, double k1,
                                                               double k2)
{
    const std::size_t waves = data.empty() ? 0 : data.front().size();
    std::vector<std::array<double, 3>> c(times.size());
    for (std::size_t t = 0; t < times.size(); ++t) c[t] = abcConcentrations(k1, k2, times[t]);
    std::vector<double> normal(9, 0.0);
    for (const auto& row : c)
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t j = 0; j < 3; ++j) normal[i * 3 + j] += row[i] * row[j];
    std::vector<std::vector<double>> spectra(3, std::vector<double>(waves));
    for (std::size_t w = 0; w < waves; ++w) {
        std::vector<double> rhs(3, 0.0);
        for (std::size_t t = 0; t < times.size(); ++t)
            for (std::size_t i = 0; i < 3; ++i) rhs[i] += c[t][i] * data[t][w];
        const std::vector<double> s = solveSmall(normal, rhs);
        for (std::size_t i = 0; i < 3; ++i) spectra[i][w] = s[i];
    }
    return spectra;
}

// The text of a 3D spectra file of A -> B -> C at k1 = 2, k2 = 0.4 s^-1 seen through
// three Gaussian bands (at 450, 520 and 590 nm): a time on each line, t = dt * i, and
// the wavelengths 400 + dw * j on the title line.
inline std::string abcSpectraText(int times, int waves, double dt, double dw)
{
    std::ostringstream text;
    text.precision(17);
    text << "time/w";
    for (int w = 0; w < waves; ++w) text << "\t" << 400.0 + dw * w;
    for (int t = 0; t < times; ++t) {
        text << "\n" << dt * t;
        const auto c = abcConcentrations(2.0, 0.4, dt * t);
        for (int w = 0; w < waves; ++w) {
            const double wave = 400.0 + dw * w;
            double value = 0.0;
            for (int s = 0; s < 3; ++s)
                value += c[static_cast<std::size_t>(s)] * std::exp(-std::pow((wave - 450.0 - 70.0 * s) / 30.0, 2));
            text << "\t" << value;
        }
    }
    return text.str() + "\n";
}

}  // namespace moxtest
