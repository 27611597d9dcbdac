/*
 * Computes the weights of a cubic Hermite interpolant near the end of an interval once, then
 * applies them to a whole column of values.
 */
#include "kinetics/simulation/approach_column.h"

namespace kinetics {

ApproachPoint approachPoint(double ta, double tb)
{
    ApproachPoint p;
    p.h = tb - ta;
    p.time = tb - kApproachFraction * p.h;
    // Comes to 0.95, so h00 is 0.00725 and h01 0.99275. Equal times would divide by zero here.
    const double th = (p.time - ta) / p.h;
    const double th2 = th * th;
    const double th3 = th2 * th;
    p.h00 = 2 * th3 - 3 * th2 + 1;
    p.h10 = th3 - 2 * th2 + th;
    p.h01 = 3 * th2 - 2 * th3;
    p.h11 = th3 - th2;
    // The division by h turns a slope in th into one in time.
    p.d00 = (6 * th2 - 6 * th) / p.h;
    p.d10 = 3 * th2 - 4 * th + 1;
    p.d01 = (6 * th - 6 * th2) / p.h;
    p.d11 = 3 * th2 - 2 * th;
    return p;
}

void approachValues(const ApproachPoint& p, std::size_t count, const double* ya, const double* fa,
                    const double* yb, const double* fb, double* values, double* rates)
{
    for (std::size_t i = 0; i < count; ++i) {
        values[i] = ya[i] * p.h00 + p.h * fa[i] * p.h10 + yb[i] * p.h01 + p.h * fb[i] * p.h11;
        if (rates)
            rates[i] = ya[i] * p.d00 + fa[i] * p.d10 + yb[i] * p.d01 + fb[i] * p.d11;
    }
}

}  // namespace kinetics
