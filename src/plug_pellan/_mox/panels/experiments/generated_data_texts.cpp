/*
 * Builds the display texts of generated traces from the model's series state and the generation
 * settings. A trace takes its name from the series value when one can be found, and from the
 * observable's number otherwise.
 */
#include "plug_pellan/_mox/panels/experiments/generated_data_texts.h"

#include <fmt/format.h>

#include "kinetics/model/labels.h"
#include "kinetics/model/series.h"
#include "primitives/format_float.h"

namespace mox {

namespace {

std::string threeDigits(double value) { return xcore::formatFloat(value, 3, 'g', -1, false); }

}  // namespace

std::optional<GeneratedSeriesAttribute> generatedSeriesAttribute(const kinetics::System& model, int experiment)
{
    if (experiment < 0 || experiment >= static_cast<int>(model.experiments.size())) return std::nullopt;
    if (kinetics::countSeriesExperiments(model, experiment, false) <= 1) return std::nullopt;
    const std::optional<kinetics::SeriesParameter> parameter = kinetics::primarySeriesParameter(model, experiment);
    // Written as a negated >= so that a NaN value is rejected along with negative ones; zero
    // passes.
    if (!parameter || !(parameter->value >= 0.0)) return std::nullopt;
    return GeneratedSeriesAttribute{kinetics::seriesAttributeName(parameter->kind), parameter->value};
}

std::string generatedTraceName(const kinetics::System& model, int experiment, int observable)
{
    // Within a series the observable plays no part, so all observables of one member get the same
    // name.
    if (const auto attribute = generatedSeriesAttribute(model, experiment))
        return xcore::formatFloat(attribute->value, 3, 'g', 4, true);
    return fmt::format("S{}", observable + 1);
}

std::string generatedDataSource(int minPoints, int maxPoints, double sigma, double deadTime, double wavelength)
{
    const std::string points =
        minPoints == maxPoints ? std::to_string(minPoints) : fmt::format("{}-{}", minPoints, maxPoints);
    std::string text = fmt::format("N {}, Sigma {}, Deadtime {}", points, threeDigits(sigma), threeDigits(deadTime));
    // Zero stands for no wavelength; 450 adds ", W450".
    if (wavelength != 0.0) text += ", W" + threeDigits(wavelength);
    return text;
}

}  // namespace mox
