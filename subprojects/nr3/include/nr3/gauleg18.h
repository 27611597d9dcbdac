#pragma once
// The 18-point quadrature of the large-argument incomplete gamma and beta
// approximations: the negative half of the 36-point Gauss-Legendre rule on
// [-1, 1], shifted to y = 1 + t so that y runs over (0, 1).

#include <array>

struct Gauleg18 {
    static constexpr int ngau = 18;
    // y[j] = 1 + t_j for the negative abscissas t_j in ascending order.
    static const std::array<double, 18>& y();
    // The weights of those abscissas.
    static const std::array<double, 18>& w();
};
