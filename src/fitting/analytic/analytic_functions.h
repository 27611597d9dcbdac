#pragma once
// The closed-form functions of analytic fits and their exact partial
// derivatives. Under force positive the rate and binding constants enter the
// formula squared; derivatives are taken with respect to the stored value, so
// they carry the factor 2p for those parameters.

#include <span>

#include "fitting/config/analytic_types.h"

namespace fitting {

// Throws std::invalid_argument for None and for types outside 1..17. Reads
// analyticParamCount(type, degree) values of `params`.
double evaluateAnalytic(AnalyticType type, double x, const double* params, bool forcePositive, int degree);
// d y / d params[index]; 0 for an index the type does not have.
double evaluateAnalyticDerivative(AnalyticType type, double x, const double* params, int index, bool forcePositive,
                                  int degree);

// out[i] = y(x[i]) for every x. Throws std::invalid_argument when `out` is
// shorter than `x` or `params` shorter than the type's parameter count.
void evaluateAnalyticBatch(AnalyticType type, std::span<const double> x, std::span<const double> params,
                           std::span<double> out, bool forcePositive, int degree);
// row[j] = d y / d params[j] for every entry of `row`; entries past the type's
// parameter count are 0. Same size checks on `params`.
void evaluateAnalyticJacobianRow(AnalyticType type, double x, std::span<const double> params,
                                 std::span<double> row, bool forcePositive, int degree);

// One family at a time, parameters in table order; same formulas as above.
namespace analytic {

double linear(double x, double b, double a0);
double linear_deriv(double x, int index, double b, double a0);

double exp1(double x, double a1, double b1, double a0, bool forcePositive);
double exp1_deriv(double x, int index, double a1, double b1, double a0, bool forcePositive);
double exp2(double x, double a1, double b1, double a2, double b2, double a0, bool forcePositive);
double exp2_deriv(double x, int index, double a1, double b1, double a2, double b2, double a0, bool forcePositive);
double exp3(double x, double a1, double b1, double a2, double b2, double a3, double b3, double a0,
            bool forcePositive);
double exp3_deriv(double x, int index, double a1, double b1, double a2, double b2, double a3, double b3, double a0,
                  bool forcePositive);
double exp4(double x, double a1, double b1, double a2, double b2, double a3, double b3, double a4, double b4,
            double a0, bool forcePositive);
double exp4_deriv(double x, int index, double a1, double b1, double a2, double b2, double a3, double b3, double a4,
                  double b4, double a0, bool forcePositive);

double burst1(double x, double a1, double b1, double b2, double a0, bool forcePositive);
double burst1_deriv(double x, int index, double a1, double b1, double b2, double a0, bool forcePositive);
double burst2(double x, double a1, double b1, double a2, double b2, double b3, double a0, bool forcePositive);
double burst2_deriv(double x, int index, double a1, double b1, double a2, double b2, double b3, double a0,
                    bool forcePositive);
double burst3(double x, double a1, double b1, double a2, double b2, double a3, double b3, double b4, double a0,
              bool forcePositive);
double burst3_deriv(double x, int index, double a1, double b1, double a2, double b2, double a3, double b3, double b4,
                    double a0, bool forcePositive);

double hyperbola(double x, double a, double Kd, double a0, bool forcePositive);
double hyperbola_deriv(double x, int index, double a, double Kd, double a0, bool forcePositive);
double michaelis_menten(double x, double kcat, double Km, bool forcePositive);
double michaelis_menten_deriv(double x, int index, double kcat, double Km, bool forcePositive);
double hill(double x, double a, double K, double n, double a0, bool forcePositive);
double hill_deriv(double x, int index, double a, double K, double n, double a0, bool forcePositive);

}  // namespace analytic

}  // namespace fitting
