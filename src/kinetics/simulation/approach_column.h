#pragma once
// The approach column of a mixing step: one extra column 5 % of the step's last interval
// before its end, so that the end of every mixing step reads as accurately as it was
// integrated also where a trace's last interval is taken linearly (traces whose rates of
// change are gone). Readers with the rates take the step's last interval, column or not, by
// the cubic Hermite of its two integrated columns.
//
// The column is the cubic Hermite interpolant of the last two columns (values and rates of
// change); this close to the end its error is under 4 % of the cubic's worst error on the
// interval, well below the error the step control allows.

#include <cstddef>

namespace kinetics {

// Placement and cubic Hermite weights of the approach column between columns at ta < tb.
struct ApproachPoint {
    double time = 0.0;  // tb - 0.05 (tb - ta)
    double h = 0.0;     // tb - ta
    // Value = ya h00 + h fa h10 + yb h01 + h fb h11.
    double h00 = 0.0, h10 = 0.0, h01 = 0.0, h11 = 0.0;
    // Rate of change = ya d00 + fa d10 + yb d01 + fb d11.
    double d00 = 0.0, d10 = 0.0, d01 = 0.0, d11 = 0.0;
};

// Fraction of the last interval that the approach column lies before the end.
inline constexpr double kApproachFraction = 0.05;

ApproachPoint approachPoint(double ta, double tb);

// `count` values (and, when `rates` is not null, their rates of change) at the approach
// point, from the values y and rates f at both ends.
void approachValues(const ApproachPoint& point, std::size_t count, const double* ya,
                    const double* fa, const double* yb, const double* fb, double* values,
                    double* rates);

}  // namespace kinetics
