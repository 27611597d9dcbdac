/*
 * Works out the rows, bounds and line counts of the fit panel's constant tables, without drawing
 * anything or changing the model or configuration. A constant's name decides its class, and the
 * grouping of scale and offset constants rests on that class. A separate path walks the model's
 * master experiments and their series to list factors already set on data references, naming them
 * in the same "scale_1a" pattern. The last two functions handle sub-panel switches: one finds the
 * stored choice, the other turns a new choice into queued messages.
 */
#include "plug_pellan/_mox/core/mox_util.h"
#include "plug_pellan/_mox/panels/fit/fit_parameter_rows.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "kinetics/data/trace_import.h"
#include "kinetics/model/series.h"
#include "plug_pellan/_mox/model/parameter_bounds.h"
#include "project/document/settings_codec.h"

namespace mox::panels {

namespace {

// The gap between 1.0 and the next double above it. That neighbour therefore differs from a
// neutral scale, while the next double below 1.0, half as far away, still counts as neutral.
constexpr double kNeutralEpsilon = 2.220446049250313e-16;
constexpr double kBoundLimit = 1e15;

// Digits right after `prefix` as a number, when there are any; `end` is set
// past them.
std::optional<int> numberAfter(std::string_view name, std::string_view prefix, std::size_t& end)
{
    // For "scale_12b" and prefix "scale_" the scan starts at index 6, reads 12 and sets `end` to
    // 8, the index of the letter. On failure `end` is left as it was, so callers test the result
    // first.
    if (!name.starts_with(prefix)) return std::nullopt;
    std::size_t i = prefix.size();
    long long number = 0;
    while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i]))) {
        // Saturate: a name of many digits still names no experiment we have.
        number = std::min<long long>(number * 10 + (name[i] - '0'), std::numeric_limits<int>::max());
        ++i;
    }
    // The prefix alone is not enough: "scale_a" has no digit and gives nothing.
    if (i == prefix.size()) return std::nullopt;
    end = i;
    return static_cast<int>(number);
}

// "<prefix><digits><lower-case letter>..."
std::optional<int> seriesConstantNumber(std::string_view name, std::string_view prefix)
{
    std::size_t end = 0;
    const std::optional<int> number = numberAfter(name, prefix, end);
    // The length is tested before name[end] is read. "scale_2a" gives 2; "scale_2" and "scale_2A"
    // give nothing and end up as standard constants.
    if (!number || end >= name.size() || name[end] < 'a' || name[end] > 'z') return std::nullopt;
    return number;
}

}  // namespace

ConstantClass classifyObservableConstant(std::string_view name)
{
    if (kinetics::isNumericField(name)) return {ConstantKind::PlainNumber, 0};
    if (const auto n = seriesConstantNumber(name, "scale_")) return {ConstantKind::Scale, *n};
    if (const auto n = seriesConstantNumber(name, "offset_")) return {ConstantKind::Offset, *n};
    // An SVD name needs no letter after its digits, so "svd_3" is enough. Its number is dropped,
    // since experimentNumber is kept for scales and offsets only.
    std::size_t end = 0;
    if (numberAfter(name, "svd_", end)) return {ConstantKind::Svd, 0};
    return {ConstantKind::Standard, 0};
}

bool differsFromNeutral(double value, bool offset)
{
    const double neutral = offset ? 0.001 : 1.0;
    // NaN fails this comparison and so counts as neutral here, whereas dataFactorRows lists a NaN
    // factor.
    return std::fabs(value - neutral) >= kNeutralEpsilon;
}

std::vector<FactorConstantsGroup> factorConstantGroups(const std::vector<const kinetics::ParameterInfo*>& constants,
                                                       bool offset)
{
    const ConstantKind wanted = offset ? ConstantKind::Offset : ConstantKind::Scale;
    std::vector<FactorConstantsGroup> groups;
    for (std::size_t i = 0; i < constants.size(); ++i) {
        const ConstantClass c = classifyObservableConstant(constants[i]->name);
        if (c.kind != wanted) continue;
        // "scale_1a" and "scale_1b" both go to experiment 0. The number comes from the name alone
        // and is not checked against a model.
        const int experiment = c.experimentNumber - 1;
        // A linear search over the groups made so far keeps them in order of first appearance,
        // even when the constants of one experiment are not adjacent in the list.
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const FactorConstantsGroup& g) { return g.experiment == experiment; });
        if (it == groups.end()) it = groups.insert(groups.end(), FactorConstantsGroup{experiment, {}, false});
        // The index refers to the full list, including constants of other kinds that were skipped,
        // so it can be used on `constants` directly.
        it->indices.push_back(static_cast<int>(i));
        // One constant away from neutral is enough for the whole group; later neutral ones do not
        // clear the flag.
        if (differsFromNeutral(constants[i]->value, offset)) it->applyToData = true;
    }
    return groups;
}

int DataFactorRows::lines() const
{
    int lines = 0;
    // Groups of 3 and 1 rows take (1 + 3 + 2) + (1 + 1 + 2) = 10 lines.
    for (const DataFactorGroup& g : groups) lines += 1 + static_cast<int>(g.rows.size()) + 2;
    return lines;
}

DataFactorRows dataFactorRows(const kinetics::System& model, const kinetics::TraceRepository& repository,
                              bool offset)
{
    DataFactorRows out;
    int ordinal = 0;
    for (std::size_t m = 0; m < model.experiments.size(); ++m) {
        // Series members are skipped here because they are reached through their master below;
        // listing them again would duplicate rows and shift the ordinals.
        if (model.experiments[m].masterId != -1) continue;
        // Counted before it is known whether the master has rows, so the second master keeps
        // number 2 in its names even if the first one yields no group.
        ++ordinal;
        DataFactorGroup group{static_cast<int>(m), ordinal, {}};
        const std::vector<const kinetics::Experiment*> series =
            kinetics::getSeriesExperiments(model, static_cast<int>(m), true);
        for (std::size_t position = 0; position < series.size(); ++position) {
            // The name depends on the position in the series only, so several references within
            // one member give several rows of the same name.
            const std::string name = fmt::format("{}_{}{}", offset ? "offset" : "scale", ordinal,
                                                 kinetics::getSeriesSuffix(static_cast<int>(position)));
            for (const kinetics::Mixstep& step : series[position]->mixsteps) {
                for (const kinetics::MixstepDataRef& ref : step.dataRefs) {
                    // Written as negations so that NaN counts as a factor.
                    const double factor = offset ? ref.offset : ref.scale;
                    if (offset ? !(factor != 0.0) : !(factor != 1.0)) continue;
                    // Offsets need no trace, so missing traces are reported for scales only, once
                    // per reference: an id used by two scaled references appears twice.
                    if (!offset) {
                        const kinetics::Trace* trace = repository.get(ref.traceId);
                        if (!trace) {
                            out.missingTraces.push_back(ref.traceId);
                            continue;
                        }
                        if (trace->properties().doubleProperties.contains("singularValue")) continue;
                    }
                    group.rows.push_back({name, fmt::format("{:g}", factor)});
                }
            }
        }
        if (!group.rows.empty()) out.groups.push_back(std::move(group));
    }
    return out;
}

std::optional<std::pair<double, double>> missingConstantBounds(const fitting::FitConfig& config,
                                                               const std::string& name, double value)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Only the lower bound is looked up, under the name with "L" appended ("scale_1a" becomes
    // "scale_1aL"); when it is present no defaults are offered for either side.
    if (!std::isnan(config.getParamBound(name + "L", nan))) return std::nullopt;
    return defaultParamBounds(value, allowNegativeObservableConstant(name));
}

EditorRange boundEditorRange(double value, bool upper, bool allowNegative)
{
    // For a value of 2.5 the upper editor spans 2.5 to 1e15, and the lower one 0 to 2.5, or -1e15
    // to 2.5 when negatives are allowed.
    if (upper) return {value, kBoundLimit};
    return {allowNegative ? -kBoundLimit : 0.0, value};
}

int fitStatusLines(const FitStatusShape& shape)
{
    if (shape.allPlain) return 0;
    if (shape.standardCount == 0) return 1;
    // Three standard constants with bounds in the full panel take 3 * 4 + 1 + 3 = 16 lines;
    // without bounds and outside the full panel, 3 + 1 = 4.
    const int perConstant = shape.withBounds ? 4 : 1;
    int lines = shape.standardCount * perConstant + 1;
    if (shape.fullPanel) lines += 3;
    return lines;
}

int observableConstantsLines(int statusLines, int scaleLines, bool scaleSelected)
{
    if (scaleLines <= 0) return statusLines;
    // With 4 status lines and 6 scale lines the table takes 4 + 6 + 8 = 18 lines open and 4 + 3 =
    // 7 closed.
    return statusLines + (scaleSelected ? scaleLines + 8 : 3);
}

int subpanelOption(const xcore::ViewOptions& view, const xcore::document::ProjectDocument& document,
                   const std::string& key, int fallback)
{
    if (view.has(key)) return view.getI(key, fallback);
    // The document's fields are encoded into a temporary table so that they can be looked up by
    // key. This happens on each call that no view option answers.
    v2::HashTable fields(64);
    xcore::encode(document, fields);
    if (const auto value = xcore::storedInt(fields, key.c_str(), true)) return *value;
    if (const auto value = xcore::storedInt(xcore::readable(document.options), key.c_str(), true)) return *value;
    return fallback;
}

SubpanelToggle subpanelToggle(int stored, int show, const std::string& optionName, const std::string& panelName,
                              bool minimalShowing)
{
    SubpanelToggle out;
    // The raw numbers are compared, so going from 1 to 2 is recorded as a change although both
    // values show the panel.
    out.changed = stored != show;
    if (out.changed) {
        out.messages.push_back(fmt::format("type=Mox_SetProjectOption key={} val={}", optionName, show));
        if (minimalShowing)
            out.messages.push_back(
                fmt::format("type=Mox_AdjustMinimalUIForPanelToggle panel={} show={}", panelName, show));
    }
    // Queued even when nothing changed, so the panel is brought to the requested state in any
    // case; after a change it comes last, behind the recorded option and the size adjustment.
    out.messages.push_back(fmt::format("type={} toZUI={}", show != 0 ? "ZUIShow" : "ZUIHide", panelName));
    return out;
}

}  // namespace mox::panels
