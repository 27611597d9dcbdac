/*
 * Turns an experiment's place in a series into the text that tells it apart there.
 * seriesMemberValue takes the primary series parameter and maps its kind to a symbol, value and
 * unit, seriesMemberName formats that triple, and seriesMemberNames runs both over a whole series.
 * Missing or unsuitable input becomes nullopt in the first step and an empty string in the last.
 */
#include "plug_pellan/_mox/model/series_member_names.h"

#include <cstddef>

#include <fmt/format.h>

#include "kinetics/model/series.h"

namespace mox {

std::optional<SeriesMemberValue> seriesMemberValue(const kinetics::System& model, int experiment,
                                                   std::string_view concentrationUnit)
{
    if (experiment < 0 || static_cast<std::size_t>(experiment) >= model.experiments.size()) return std::nullopt;
    if (kinetics::countSeriesExperiments(model, experiment, false) < 2) return std::nullopt;
    const std::optional<kinetics::SeriesParameter> p = kinetics::primarySeriesParameter(model, experiment);
    using kinetics::ParameterKind;
    // -1 stands for a member without the parameter; only a voltage takes that value.
    if (!p || (p->value == -1.0 && p->kind != ParameterKind::Voltage)) return std::nullopt;
    switch (p->kind) {
    case ParameterKind::InitialConcentration:
        // The reagent is an index into the species list, so it is checked before it supplies the
        // symbol.
        if (p->reagent < 0 || static_cast<std::size_t>(p->reagent) >= model.species.size()) return std::nullopt;
        return SeriesMemberValue{model.species[static_cast<std::size_t>(p->reagent)], p->value,
                                 std::string(concentrationUnit)};
    case ParameterKind::Voltage: return SeriesMemberValue{"V", p->value, "mV"};
    case ParameterKind::Temperature: return SeriesMemberValue{"T", p->value, "K"};
    case ParameterKind::SolventConcentration: return SeriesMemberValue{"Solvent", p->value, ""};
    // A series over another kind of parameter has no name form here, so its members stay unnamed.
    default: return std::nullopt;
    }
}

std::string seriesMemberName(const SeriesMemberValue& member)
{
    // fmt's "g" prints what "%g" prints, without the locale's decimal point.
    if (member.unit.empty()) return fmt::format("{} = {:g}", member.symbol, member.value);
    return fmt::format("{} = {:g} {}", member.symbol, member.value, member.unit);
}

std::vector<std::string> seriesMemberNames(const kinetics::System& model, int experiment,
                                           std::string_view concentrationUnit)
{
    const std::vector<int> series = kinetics::getSeriesExperimentIndices(model, experiment, false);
    // Sized before the loop so that names[k] belongs to series[k] even when a member yields no
    // value; a series of one returns a single empty name.
    std::vector<std::string> names(series.size());
    if (series.size() < 2) return names;
    for (std::size_t k = 0; k < series.size(); ++k)
        if (const auto member = seriesMemberValue(model, series[k], concentrationUnit))
            names[k] = seriesMemberName(*member);
    return names;
}

}  // namespace mox
