/*
 * Builds the display texts for series, repository traces and fit results as new strings and
 * changes nothing in the model. Series type names come from a table indexed by the stored type
 * number, and a member label joins that name to the value of the primary series parameter.
 * Repository traces take their own path: their text values are parsed and compared across the
 * series before a label is chosen. Some texts end in a newline and others do not, which matters
 * when joining them.
 */
#include "kinetics/model/labels.h"

#include <array>
#include <cstddef>

#include <fmt/format.h>

#include "kinetics/parameters/parameter_queries.h"
#include "kinetics/model/series.h"
#include "kinetics/data/trace_import.h"

namespace kinetics {

namespace {

struct SeriesTypeNames {
    std::string_view full;
    std::string_view abbreviation;
};

// The position in the table is the stored seriesType number, so reordering entries would rename
// existing series. Type 2, for example, gives "Temperature" or "Temp".
constexpr std::array<SeriesTypeNames, 4> kSeriesTypeNames{{
    {"Concentration", "Conc"},
    {"Voltage", "Volt"},
    {"Temperature", "Temp"},
    {"Solvent Concentration", "SConc"},
}};

std::string concentrationLine(double value) { return fmt::format("{} {:g}\n", "concentration", value); }

}  // namespace

std::string seriesTypeName(const System& model, int experiment, bool abbreviated)
{
    if (!isValidExperimentIndex(model, experiment)) return {};
    // An unset type counts as 0 and is therefore named "Concentration".
    const int type = model.experiments[static_cast<std::size_t>(experiment)].metadata.seriesType.value_or(0);
    if (type < 0 || type >= static_cast<int>(kSeriesTypeNames.size())) return {};
    const SeriesTypeNames& names = kSeriesTypeNames[static_cast<std::size_t>(type)];
    return std::string(abbreviated ? names.abbreviation : names.full);
}

std::string seriesAttributeName(ParameterKind kind)
{
    switch (kind) {
    case ParameterKind::InitialConcentration: return "concentration";
    case ParameterKind::Voltage: return "voltage";
    case ParameterKind::Temperature: return "temperature";
    case ParameterKind::SolventConcentration: return "solventconc";
    default: return "unknown";
    }
}

std::string seriesMemberLabel(const System& model, int experiment)
{
    // An empty name also covers an invalid index, so the parameter lookup below runs only for an
    // existing experiment.
    const std::string name = seriesTypeName(model, experiment, false);
    if (name.empty()) return {};
    const std::optional<SeriesParameter> parameter = primarySeriesParameter(model, experiment);
    if (!parameter) return {};
    return fmt::format("{} {:g}", name, parameter->value);
}

// With concentrationLabels, an unreadable or negative value makes the label invalid, while a
// series of equal values gives an empty but valid label. Without it, the label falls back to the
// trace number and is marked invalid unless the values vary. For "5" and "10", index 1 gives
// "concentration 10" in both modes; for "5" and "5" it gives an empty text or "Data Trace 2".
RepoSeriesLabel repoSeriesMemberLabel(bool concentrationLabels, unsigned index,
                                      const std::vector<std::optional<std::string>>& values)
{
    std::vector<double> parsed;
    parsed.reserve(values.size());
    // Absent values become -1, so a series with some values missing usually counts as varying,
    // while one with all of them missing does not.
    for (const std::optional<std::string>& value : values) parsed.push_back(value ? readLeadingNumber(*value) : -1.0);
    bool varies = false;
    for (double v : parsed) {
        // != also holds for NaN on either side.
        if (v != parsed.front()) varies = true;
    }
    const bool inRange = index < values.size();

    RepoSeriesLabel result;
    if (concentrationLabels) {
        // An absent value or an index past the end gets a placeholder text, which goes through the
        // same numeric check as real input.
        const std::string text = inRange && values[index] ? *values[index] : std::string("bogusValue");
        if (!isNumericField(text)) {
            result.label = fmt::format("Invalid Concentration '{}'\n", text);
            result.valid = false;
            return result;
        }
        const double v = readLeadingNumber(text);
        if (v < 0.0) {
            result.valid = false;
        } else if (varies) {
            result.label = concentrationLine(v);
        }
        return result;
    }

    // Widening before the addition keeps the largest unsigned index from wrapping to 0.
    result.label = fmt::format("Data Trace {}\n", static_cast<unsigned long long>(index) + 1);
    if (varies && inRange) {
        result.label = concentrationLine(parsed[index]);
    } else {
        result.valid = false;
    }
    return result;
}

std::string rateVsConcLabel(std::string_view name) { return fmt::format("Rate vs {}", name); }

std::string ampVsConcLabel(std::string_view name) { return fmt::format("Amp vs {}", name); }

std::string amplitudeVsConcLabel(std::string_view name) { return fmt::format("Amplitude vs {}", name); }

std::string experimentSseLabel(double chi2, double weight, std::string_view normalisation)
{
    // Only a weight of exactly 1 is left out; 2 gives "Chi2=1.5 (w=2)" before the normalisation.
    if (weight == 1.0) return fmt::format("Chi2={:g} {}", chi2, normalisation);
    return fmt::format("Chi2={:g} (w={:g}) {}", chi2, weight, normalisation);
}

std::string experimentSimLabel(int minSim, int maxSim, int minData, int maxData, int seriesCount)
{
    // A single experiment has one simulation count, so one number is enough. A series with counts
    // 100 to 200 and 50 data points each gives "sim=100,200 data=50".
    if (seriesCount == 1 && minData == maxData) return fmt::format("sim={} data={}", maxSim, minData);
    if (minData == maxData) return fmt::format("sim={},{} data={}", minSim, maxSim, minData);
    return fmt::format("sim={},{} data={},{}", minSim, maxSim, minData, maxData);
}

std::string obsSseLabelWithInstruction(std::string_view expression, std::string_view value)
{
    return fmt::format("[{},{}]", expression, value);
}

std::string obsSseLabelValueOnly(std::string_view value) { return fmt::format("[{}]", value); }

std::string obsSseLabelSeriesValue(double seriesValue, std::string_view value)
{
    // fmt's "g" prints what "%g" prints, without the locale's decimal point.
    return fmt::format("[{:g},{}]", seriesValue, value);
}

std::string obsChi2HeaderLabel(int seriesCount, std::string_view seriesAbbreviation)
{
    // A single experiment has no series value to list, so the header leaves out that column,
    // matching "[value]" rather than "[series value,value]" entries.
    if (seriesCount == 1) return "Obs Chi2: ";
    return fmt::format("Obs {},Chi2: ", seriesAbbreviation);
}

std::string totalSseLabel(double total, std::string_view sigmaKind, bool singleKind)
{
    return fmt::format("{:g} {}", total, singleKind ? sigmaKind : std::string_view("Mixed Sigma"));
}

}  // namespace kinetics
