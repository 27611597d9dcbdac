#include "plug_pellan/_mox/panels/model/reference_rescale_text.h"

#include <fmt/format.h>

#include "plug_pellan/_mox/panels/model/value_units.h"

namespace mox::panels {

std::string referenceRescaleText(ReferenceCondition condition, double value)
{
    // The value as typed, in full; a typed -0 is the reference 0.
    std::string text = fmt::format("rate constants rescaled to the reference of {}", value == 0.0 ? 0.0 : value);
    switch (condition) {
    case ReferenceCondition::Voltage: return text + unitSuffix(kVoltageUnit);
    case ReferenceCondition::Temperature: return text + unitSuffix(kTemperatureUnit);
    case ReferenceCondition::Concentration: return text;
    }
    return text;
}

}  // namespace mox::panels
