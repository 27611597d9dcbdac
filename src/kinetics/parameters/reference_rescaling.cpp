#include "kinetics/parameters/reference_rescaling.h"

#include <cmath>

#include "kinetics/parameters/parameter_queries.h"

namespace kinetics {

namespace {

// Gas constant in kJ/(mol K) and kcal/(mol K); Faraday constant in kJ/(mol mV).
constexpr double kGasConstant = 0.008314462;
constexpr double kGasConstantKcal = 0.00198720413;
constexpr double kFaradayPerMillivolt = 0.0964853365;
// RT at 298 K, used when no reference temperature is set.
constexpr double kDefaultRT = 2.477709676;

// Multiplies each rate constant by factor(x, s), where x is the exponent of its
// reaction's coefficient pair of the given type and s is +1 for a forward
// (even) and -1 for a reverse (odd) reaction.
template <typename Factor>
void rescaleRates(System& model, CoefficientType type, Factor factor) {
    for (ParameterInfo* rate : getParametersByKind(model, ParameterKind::RateConstant)) {
        const ParameterInfo* exponent = getRateCoefficients(model, rate->reaction, type).second;
        if (!exponent || exponent->value == 0.0) continue;
        const double s = rate->reaction % 2 == 0 ? 1.0 : -1.0;
        rate->value *= factor(exponent->value, s);
    }
}

double rtAtReference(const System& model) {
    const auto& ref = model.metadata.referenceTemperature;
    return ref ? *ref * kGasConstant : kDefaultRT;
}

}  // namespace

void updateRatesAtRefTemp(System& model, double t1, double t2) {
    const double rg = model.metadata.ea_kcal.value_or(false) ? kGasConstantKcal : kGasConstant;
    rescaleRates(model, CoefficientType::Temperature,
                 [&](double x, double) { return std::exp(-x / rg * (1.0 / t2 - 1.0 / t1)); });
}

void updateVoltageRatesAtRefTemp(System& model, double t1, double t2) {
    const double vref = model.metadata.referenceVoltage.value_or(-100.0);
    rescaleRates(model, CoefficientType::Voltage, [&](double x, double s) {
        return std::exp(s * x * kFaradayPerMillivolt * vref * (1.0 / t2 - 1.0 / t1) / kGasConstant);
    });
}

void updateConcRatesAtRefTemp(System& model, double t1, double t2) {
    const double sref = model.metadata.referenceConcentration.value_or(0.0);
    rescaleRates(model, CoefficientType::Solvent,
                 [&](double x, double) { return std::exp(x * sref / kGasConstant * (1.0 / t2 - 1.0 / t1)); });
}

void updateRatesAtRefVolt(System& model, double v1, double v2) {
    const double d = rtAtReference(model);
    rescaleRates(model, CoefficientType::Voltage,
                 [&](double x, double s) { return std::exp(s * x * kFaradayPerMillivolt * (v2 - v1) / d); });
}

void updateRatesAtRefConc(System& model, double s1, double s2) {
    const double d = rtAtReference(model);
    rescaleRates(model, CoefficientType::Solvent, [&](double x, double) { return std::exp(x * (s2 - s1) / d); });
}

}  // namespace kinetics
