#pragma once
// Short texts the plots, legends and fit reports show for series and fits.
// Numbers are printed with fmt, independent of the locale.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kinetics/parameters/parameter.h"
#include "kinetics/model/system.h"

namespace kinetics {

// Name of the experiment's series type ("Concentration", "Voltage", ...), or its
// abbreviation ("Conc", "Volt", ...). Empty for an invalid index or an unknown type.
std::string seriesTypeName(const System& model, int experiment, bool abbreviated);
// "concentration", "voltage", "temperature", "solventconc"; "unknown" for other kinds.
std::string seriesAttributeName(ParameterKind kind);
// "<series type> <value>" of the experiment's primary series parameter; empty when
// there is none.
std::string seriesMemberLabel(const System& model, int experiment);

struct RepoSeriesLabel {
    std::string label;
    bool valid = true;

    bool operator==(const RepoSeriesLabel&) const = default;
};

// Label of member `index` of a series of repository traces whose per-member values
// arrive as optional texts (absent: no value).
RepoSeriesLabel repoSeriesMemberLabel(bool concentrationLabels, unsigned index,
                                      const std::vector<std::optional<std::string>>& values);

std::string rateVsConcLabel(std::string_view name);
std::string ampVsConcLabel(std::string_view name);
std::string amplitudeVsConcLabel(std::string_view name);

// "Chi2=<chi2> <normalisation>", with "(w=<weight>)" before the normalisation
// unless the weight is exactly 1.
std::string experimentSseLabel(double chi2, double weight, std::string_view normalisation);
// Point counts of simulation and data over a series of seriesCount experiments.
std::string experimentSimLabel(int minSim, int maxSim, int minData, int maxData, int seriesCount);

std::string obsSseLabelWithInstruction(std::string_view expression, std::string_view value);
std::string obsSseLabelValueOnly(std::string_view value);
std::string obsSseLabelSeriesValue(double seriesValue, std::string_view value);
std::string obsChi2HeaderLabel(int seriesCount, std::string_view seriesAbbreviation);
// "<total> <sigmaKind>", or "<total> Mixed Sigma" when the experiments differ in kind.
std::string totalSseLabel(double total, std::string_view sigmaKind, bool singleKind);

}  // namespace kinetics
