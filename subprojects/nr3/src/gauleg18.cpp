#include "nr3/gauleg18.h"

#include <cmath>
#include <numbers>

namespace {

struct Rule {
    std::array<double, 18> y{};
    std::array<double, 18> w{};
};

// Newton on the Legendre polynomial P_36 from the usual cosine start values,
// largest root first; the negative abscissa of root z is -z.
Rule makeRule()
{
    constexpr int n = 36;
    Rule rule;
    for (int i = 0; i < n / 2; ++i) {
        double z = std::cos(std::numbers::pi * (i + 0.75) / (n + 0.5));
        double pp = 0.0;
        for (int iter = 0; iter < 100; ++iter) {
            double p1 = 1.0;
            double p2 = 0.0;
            for (int j = 1; j <= n; ++j) {
                const double p3 = p2;
                p2 = p1;
                p1 = ((2.0 * j - 1.0) * z * p2 - (j - 1.0) * p3) / j;
            }
            pp = n * (z * p1 - p2) / (z * z - 1.0);
            const double z1 = z;
            z = z1 - p1 / pp;
            if (std::fabs(z - z1) <= 1e-16)
                break;
        }
        rule.y[size_t(i)] = 1.0 - z;
        rule.w[size_t(i)] = 2.0 / ((1.0 - z * z) * pp * pp);
    }
    return rule;
}

const Rule& rule()
{
    static const Rule r = makeRule();
    return r;
}

} // namespace

const std::array<double, 18>& Gauleg18::y()
{
    return rule().y;
}

const std::array<double, 18>& Gauleg18::w()
{
    return rule().w;
}
