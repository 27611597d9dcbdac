/*
 * Sorts a project option, given as a key and an optional text, into the place that handles it,
 * without applying anything itself. A key that ViewOptions knows goes to the view, a few named
 * keys become typed session commands, and whatever is left is written as a document option. The
 * checks run from top to bottom and the first match returns, so a view option takes precedence
 * over a command key of the same name. The document is only read, for its two stored normalisation
 * settings.
 */
#include "plug_pellan/_mox/panels/project/project_option_route.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>

#include "project/document/view_options.h"

namespace mox::panels {

namespace {

// The value's leading integer as atoi reads it, 0 without one; saturated
// rather than undefined when it does not fit.
std::int32_t leadingInt(const std::optional<std::string>& value)
{
    if (!value) return 0;
    // strtol skips leading blanks and stops at the first character that is no digit, so "12abc"
    // gives 12 and "abc" gives 0. Where long is wider than 32 bits the clamp is what saturates:
    // "3000000000" becomes 2147483647.
    const long parsed = std::strtol(value->c_str(), nullptr, 10);
    return static_cast<std::int32_t>(std::clamp<long>(parsed, std::numeric_limits<std::int32_t>::min(),
                                                      std::numeric_limits<std::int32_t>::max()));
}

ProjectOptionRoute toCommand(session::Command command)
{
    ProjectOptionRoute route;
    route.target = ProjectOptionRoute::Target::Command;
    route.command.emplace(std::move(command));
    return route;
}

}  // namespace

ProjectOptionRoute routeProjectOption(std::string_view key, const std::optional<std::string>& value,
                                      const xcore::document::ProjectDocument& document)
{
    // A default-constructed ViewOptions is enough, as only the name is looked up, not the current
    // setting.
    if (xcore::ViewOptions{}.has(key)) return ProjectOptionRoute{ProjectOptionRoute::Target::ViewOption, {}};

    // Absent and empty text become the same here; the fallback at the end looks at `value` again
    // to keep them apart.
    const std::string text = value.value_or(std::string());
    if (key == "version") return toCommand(session::SetProjectVersion{text});
    if (key == "spectraFolder") return toCommand(session::SetProjectFolder{0, text});
    if (key == "titrationProfileFolder") return toCommand(session::SetProjectFolder{1, text});
    if (key == "experimentSelected") return toCommand(session::SelectExperiment{leadingInt(value)});
    if (key == "generateSpectralData") return toCommand(session::SetGenerateSpectralData{false, leadingInt(value)});
    if (key == "generateSpectralDifference")
        return toCommand(session::SetGenerateSpectralData{true, leadingInt(value)});
    if (key == "spectralAmplitudesSVD") {
        // Only the id the key names is assigned; the other fields keep their defaults.
        session::RecordSvdProjectIds ids;
        ids.amplitudesSvd = leadingInt(value);
        return toCommand(ids);
    }
    if (key == "spectralBasisSVD") {
        session::RecordSvdProjectIds ids;
        ids.basisSvd = leadingInt(value);
        return toCommand(ids);
    }
    if (key == "spectralMatrixId") {
        session::RecordSvdProjectIds ids;
        ids.spectralMatrixId = leadingInt(value);
        return toCommand(ids);
    }
    // A normalisation the project itself set wins over the widgets'.
    const auto& fit = document.fitSetup;
    // An empty route carries the default target, Ignored. When the document has no setting of its
    // own, the key falls through and is written like any other option.
    if ((key == "fitNormalizeType" && fit.fitNormalizeType) ||
        (key == "forceHomogenousNormalization" && fit.forceHomogenousNormalization))
        return ProjectOptionRoute{};

    session::DocumentOption option;
    option.key = std::string(key);
    if (value) option.value = *value;
    return toCommand(session::WriteDocumentOptions{{std::move(option)}});
}

}  // namespace mox::panels
