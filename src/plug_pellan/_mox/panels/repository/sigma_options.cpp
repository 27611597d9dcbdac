/*
 * Derives sigma button states, the traces a new choice would change, and the sigmas to store after
 * a fit. The two detail functions probe each normalisation type through firstSigmaValue, where
 * kUnsupported marks one the trace cannot give, and compare it with the displayed type.
 * analyticFitSigmas works from the fit results alone and fills a session command. The repository
 * is only read; changes are left to whoever uses the returned values.
 */
#include "plug_pellan/_mox/panels/repository/sigma_options.h"

#include <cstddef>

#include <fmt/format.h>

namespace mox::panels {

namespace {

constexpr const char* kSigmaTypeKey = "sigmaNormalizeTypeForFit";
// getSigmaValue's answer for a type the trace cannot give.
constexpr double kUnsupported = -1.0;

// The sigma of the trace's first value under the type; None always has one (1).
double firstSigmaValue(const kinetics::Trace& trace, int type)
{
    // With 1.0 as its fallback, None is not taken for unsupported when the trace has no sigma to
    // offer.
    const double fallback = type == static_cast<int>(kinetics::normalizeType::None) ? 1.0 : kUnsupported;
    return kinetics::getSigmaValue(trace, 0, 0, static_cast<kinetics::normalizeType>(type), fallback);
}

int displayedType(const kinetics::Trace& trace)
{
    return static_cast<int>(kinetics::displayedSigmaNormalizeType(trace));
}

}  // namespace

bool isSigmaNormalizeType(long long type)
{
    // Taking a long long lets a number too large for int be refused here instead of wrapping into
    // the valid range.
    return type >= 0 && type < kinetics::kNormalizeTypeCount;
}

SigmaDetailState sigmaDetailForTrace(const kinetics::TraceRepository& repository, int traceId)
{
    SigmaDetailState state;
    const kinetics::Trace* trace = repository.get(traceId);
    if (!trace) return state;
    state.visible = true;
    state.title = "Sigma Options per Trace:";
    const int shown = displayedType(*trace);
    for (int i = 0; i < kinetics::kNormalizeTypeCount; ++i) {
        SigmaTypeButton& button = state.types[static_cast<std::size_t>(i)];
        const double value = firstSigmaValue(*trace, i);
        // The button keeps its defaults: disabled, unselected and without text, even if this is
        // the displayed type.
        if (value == kUnsupported) continue;
        button.enabled = true;
        button.selected = i == shown;
        button.valueText = fmt::format("{:g}", value);
    }
    return state;
}

SigmaDetailState sigmaDetailForCollection(const kinetics::TraceRepository& repository, int collectionId)
{
    SigmaDetailState state;
    if (!repository.getCollection(collectionId)) return state;
    state.visible = true;
    state.title = "Sigma Options per Experiment:";
    state.perTraceShown = true;
    const std::vector<const kinetics::Trace*> traces = repository.getTracesInCollection(collectionId);
    // Stays empty for a collection without existing traces. No type is then selected, though all
    // buttons are enabled, since no trace rules one out.
    std::optional<int> reference;
    if (!traces.empty()) {
        reference = displayedType(*traces.front());
        // Displayed types 2, 2, 4 make 2 the reference; the third trace differs, so the per-trace
        // choice is selected and no single type is.
        for (const kinetics::Trace* trace : traces) {
            if (displayedType(*trace) != *reference) state.perTraceSelected = true;
        }
    }
    for (int i = 0; i < kinetics::kNormalizeTypeCount; ++i) {
        SigmaTypeButton& button = state.types[static_cast<std::size_t>(i)];
        button.enabled = true;
        for (const kinetics::Trace* trace : traces) {
            // One trace that lacks the type disables it for the whole collection.
            if (firstSigmaValue(*trace, i) == kUnsupported) button.enabled = false;
        }
        button.selected = reference == i && !state.perTraceSelected;
    }
    return state;
}

std::vector<std::int32_t> tracesChangedBySigmaChoice(const kinetics::TraceRepository& repository,
                                                     const std::vector<int>& traceIds, long long type)
{
    std::vector<std::int32_t> changed;
    if (!isSigmaNormalizeType(type)) return changed;
    for (const int id : traceIds) {
        const kinetics::Trace* trace = repository.get(id);
        // Unknown ids are skipped, while an id listed twice is reported twice.
        if (!trace) continue;
        const auto& ints = trace->properties().intProperties;
        // Without a stored type the trace uses the best type it supports: any choice changes it.
        const auto it = ints.find(kSigmaTypeKey);
        if (it == ints.end() || it->second != type) changed.push_back(id);
    }
    return changed;
}

std::optional<FitSigmaAssignment> analyticFitSigmas(const fitting::FitResults& results)
{
    const std::vector<std::int32_t>& ids = results.batchIds;
    if (ids.empty()) return std::nullopt;
    const std::vector<fitting::FitResults>& perTrace = results.batchResults;
    // A lone per-trace result does not count as a fit by trace; the overall result is used then.
    const bool byTrace = perTrace.size() > 1;
    FitSigmaAssignment assignment;
    double weightedSum = 0.0;
    double totalWeight = 0.0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // A negative id is skipped but still occupies its position, because ids and per-trace
        // results are matched by index. Removing such ids beforehand would pair traces with the
        // wrong results.
        if (ids[i] < 0) continue;
        const fitting::FitResults& source = byTrace && i < perTrace.size() ? perTrace[i] : results;
        const double weight = static_cast<double>(source.dataPointCount());
        assignment.command.entries.push_back(
            {ids[i], source.sigma, static_cast<std::int32_t>(kinetics::normalizeType::SigmaAvgAFit)});
        weightedSum += source.sigma * weight;
        totalWeight += weight;
    }
    // The family mean can only be stored once the loop above has seen every trace, hence the
    // second pass.
    if (ids.size() > 1 && byTrace) {
        // Sigmas of 0.1 over 100 points and 0.4 over 50 give (10 + 20) / 150 = 0.2. Without any
        // points the mean is set to 0 rather than dividing by zero.
        const double family = totalWeight > 0.0 ? weightedSum / totalWeight : 0.0;
        assignment.familySigma = family;
        for (const std::int32_t id : ids) {
            if (id < 0) continue;
            assignment.command.familyEntries.push_back(
                {id, family, static_cast<std::int32_t>(kinetics::normalizeType::SigmaAvgAFitFamily)});
        }
    }
    return assignment;
}

}  // namespace mox::panels
