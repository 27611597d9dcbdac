/*
 * Looks the series value up in a trace's property maps.
 */
#include "kinetics/data/trace_series_value.h"

#include "kinetics/data/trace_import.h"

namespace kinetics {

std::optional<double> traceSeriesValue(const TraceProperties& properties)
{
    constexpr const char* kKey = "concentration";
    // A stored number wins over a text under the same key, which is then not read at all.
    if (const auto number = properties.doubleProperties.find(kKey); number != properties.doubleProperties.end())
        return number->second;
    if (const auto text = properties.stringProperties.find(kKey); text != properties.stringProperties.end())
        return readLeadingNumber(text->second);
    return std::nullopt;
}

}  // namespace kinetics
