/*
 * Gives access by text key to metadata held partly in typed members and partly in open maps. One
 * table links a key to its experiment member, and the member's type decides which get/put family
 * (text, double or integer) reaches it. A key the table does not offer to the family in use goes
 * to that family's map, so a put and a get with the same family and key meet in the same place.
 * Deletion follows a rule stored with each table entry. System metadata has a smaller table for
 * its texts.
 */
#include "kinetics/model/metadata.h"

#include <array>
#include <type_traits>
#include <variant>

namespace kinetics {

namespace {

using EM = ExperimentMetadata;

// What del does to a member.
enum class DelRule { Keep, Clear, SetFalse, SetTrue };

using MemberRef = std::variant<std::optional<std::string> EM::*,  // S family
                               std::optional<double> EM::*,       // D family
                               bool EM::*,                        // I family, plain flag
                               std::optional<std::int32_t> EM::*, // I family, integer
                               std::optional<bool> EM::*>;        // I family, optional flag

// One row of the key table. The member pointer is a variant so that members of different types can
// share one array, and the alternative it holds is what the accessors test.
struct Field {
    std::string_view key;
    MemberRef member;
    // When false, get and put treat the key as unknown and use the maps, while del still applies
    // the rule of the row.
    bool keyed;  // reached by the get/put family of its type
    // SetFalse and SetTrue need a plain bool member; Clear needs an optional one to have an
    // effect.
    DelRule del;
};

// Every member that a key reaches, by get/put or by del. Members absent here
// (maps, known-spectra coefficients, transformed traces) are reached by no key.
constexpr std::array kFields{
    Field{"name", &EM::name, true, DelRule::Clear},
    Field{"description", &EM::description, true, DelRule::Clear},
    Field{"expPlot", &EM::expPlot, true, DelRule::SetTrue},
    Field{"isEquilibrium", &EM::isEquilibrium, true, DelRule::SetFalse},
    Field{"isPulseChase", &EM::isPulseChase, true, DelRule::SetFalse},
    Field{"singleMolecule", &EM::singleMolecule, true, DelRule::SetFalse},
    Field{"seriesType", &EM::seriesType, true, DelRule::Clear},
    Field{"eqStart", &EM::eqStart, true, DelRule::Clear},
    Field{"eqEnd", &EM::eqEnd, true, DelRule::Clear},
    Field{"eqStep", &EM::eqStep, true, DelRule::Clear},
    Field{"eqSteps", &EM::eqSteps, true, DelRule::Clear},
    Field{"eqStepsExp", &EM::eqStepsExp, true, DelRule::Clear},
    Field{"fitSeriesWithScaling", &EM::fitSeriesWithScaling, true, DelRule::SetFalse},
    Field{"fitSeriesWithOffset", &EM::fitSeriesWithOffset, true, DelRule::SetFalse},
    Field{"concSeries", &EM::concSeries, true, DelRule::Keep},
    Field{"integratorErrorTolerance", &EM::integratorErrorTolerance, true, DelRule::Clear},
    Field{"moxFitUseSLERP", &EM::moxFitUseSLERP, true, DelRule::Keep},
    Field{"reagentPartialsIntegratorAdjusted", &EM::reagentPartialsIntegratorAdjusted, true,
          DelRule::Keep},
    Field{"plotLogX", &EM::plotLogX, true, DelRule::Clear},
    Field{"minLogscaleExponentX", &EM::minLogscaleExponentX, true, DelRule::Keep},
    Field{"plotScaleX", &EM::plotScaleX, true, DelRule::Keep},
    Field{"plotScaleY", &EM::plotScaleY, true, DelRule::Keep},
    Field{"plotX0", &EM::plotX0, true, DelRule::Keep},
    Field{"plotX1", &EM::plotX1, true, DelRule::Keep},
    Field{"plotY0", &EM::plotY0, true, DelRule::Keep},
    Field{"plotY1", &EM::plotY1, true, DelRule::Keep},
    Field{"plotResiduals", &EM::plotResiduals, true, DelRule::Clear},
    Field{"plotCombined", &EM::plotCombined, true, DelRule::Clear},
    Field{"autoScalePlot", &EM::autoScalePlot, true, DelRule::Clear},
    Field{"plotSimSteps", &EM::plotSimSteps, true, DelRule::Clear},
    Field{"thickLines", &EM::thickLines, true, DelRule::Clear},
    Field{"plotSmoothing", &EM::plotSmoothing, true, DelRule::Keep},
    Field{"plotTransformedObservablesState", &EM::plotTransformedObservablesState, true,
          DelRule::Keep},
    Field{"fitWeight", &EM::fitWeight, true, DelRule::Clear},
    Field{"fitTimeBegin", &EM::fitTimeBegin, true, DelRule::Keep},
    Field{"fitTimeEnd", &EM::fitTimeEnd, true, DelRule::Keep},
    Field{"nDataPointsToFit", &EM::nDataPointsToFit, true, DelRule::Keep},
    Field{"excludeFromGlobalFits", &EM::excludeFromGlobalFits, true, DelRule::Clear},
    Field{"customWeightingProfile", &EM::customWeightingProfile, true, DelRule::Clear},
    Field{"hasObservableSpectra", &EM::hasObservableSpectra, true, DelRule::Keep},
    Field{"hasObservableData", &EM::hasObservableData, true, DelRule::Keep},
    Field{"hasTransformedObservables", &EM::hasTransformedObservables, true, DelRule::Keep},
    Field{"spectraSVD", &EM::spectraSVD, true, DelRule::Keep},
    Field{"amplitudesSVD", &EM::amplitudesSVD, true, DelRule::Keep},
    Field{"eigenCountSVD", &EM::eigenCountSVD, true, DelRule::Keep},
    Field{"svdCoefsUpdated", &EM::svdCoefsUpdated, true, DelRule::Keep},
    Field{"spectralData", &EM::spectralData, false, DelRule::Clear},
    Field{"titrationProfile", &EM::titrationProfile, true, DelRule::Clear},
    Field{"useTitrationProfile", &EM::useTitrationProfile, true, DelRule::Keep},
    Field{"incrementalTitration", &EM::incrementalTitration, true, DelRule::Keep},
    Field{"mixstepSelected", &EM::mixstepSelected, true, DelRule::Clear},
    Field{"choosingCollectionId", &EM::choosingCollectionId, true, DelRule::Keep},
    Field{"choosingTraceId", &EM::choosingTraceId, true, DelRule::Keep},
    Field{"chi2Normalized", &EM::chi2Normalized, true, DelRule::Clear},
    Field{"displayObservableSSE", &EM::displayObservableSSE, true, DelRule::Keep},
    Field{"preprocessReactionsInputText", &EM::preprocessReactionsInputText, true,
          DelRule::Keep},
    Field{"preprocessedLinkedReactionCount", &EM::preprocessedLinkedReactionCount, false,
          DelRule::Keep},
    Field{"preprocessedLinkedReactionStride", &EM::preprocessedLinkedReactionStride, false,
          DelRule::Keep},
};

// Exact, case-sensitive match. The result points into the constant table, so it stays valid for
// the whole run.
const Field* findField(std::string_view key) {
    for (const Field& f : kFields) {
        if (f.key == key) return &f;
    }
    return nullptr;
}

// The member of type M that the get/put family reaches under key, or null.
template <class M>
M keyedMember(std::string_view key) {
    // A key asked for through the wrong family gives null just like an unknown one, and the caller
    // then turns to its map. getD with "name", for example, reads doubleValues and does not touch
    // the name member.
    const Field* f = findField(key);
    if (f == nullptr || !f->keyed) return nullptr;
    // get_if yields null when the row holds another member type. M must be exactly one of the
    // variant's alternatives, or this does not compile.
    const M* m = std::get_if<M>(&f->member);
    return m != nullptr ? *m : nullptr;
}

template <class Map, class Value>
Value mapValueOr(const Map& map, std::string_view key, Value fallback) {
    // Uses find rather than the index operator, so reading a missing key does not insert an entry.
    auto it = map.find(std::string(key));
    return it != map.end() ? Value(it->second) : fallback;
}

using SM = SystemMetadata;
constexpr std::array<std::pair<std::string_view, std::optional<std::string> SM::*>, 4>
    kSystemTexts{{
        {"preprocessReactionsInputText", &SM::preprocessReactionsInputText},
        {"freeEnergyReactionText", &SM::freeEnergyReactionText},
        {"thermoCyclesReactionText", &SM::thermoCyclesReactionText},
        {"pathConstraintsReactionText", &SM::pathConstraintsReactionText},
    }};

std::optional<std::string> SM::*systemText(std::string_view key) {
    for (const auto& [k, m] : kSystemTexts) {
        if (k == key) return m;
    }
    // A null member pointer differs from a pointer to any real member, including the first, so
    // callers can test it directly.
    return nullptr;
}

}  // namespace

// reactionText is a plain string with no unset state, so an empty one yields the fallback. The
// other named texts are optional: one stored as empty comes back empty, and only an unset one
// yields the fallback.
std::string getS(const SystemMetadata& md, std::string_view key, std::string_view fallback) {
    if (key == "reactionText") {
        return md.reactionText.empty() ? std::string(fallback) : md.reactionText;
    }
    if (auto m = systemText(key)) {
        return (md.*m) ? *(md.*m) : std::string(fallback);
    }
    return mapValueOr(md.stringValues, key, std::string(fallback));
}

// Storing an empty reactionText therefore makes the next getS return its fallback, whereas an
// empty value under another key counts as set.
void putS(SystemMetadata& md, std::string_view key, std::string_view value) {
    if (key == "reactionText") {
        md.reactionText = value;
    } else if (auto m = systemText(key)) {
        md.*m = std::string(value);
    } else {
        md.stringValues[std::string(key)] = value;
    }
}

std::string getS(const ExperimentMetadata& md, std::string_view key, std::string_view fallback) {
    // Once the key belongs to a text member, the map is not consulted, even when the member is
    // unset.
    if (auto m = keyedMember<std::optional<std::string> EM::*>(key)) {
        return (md.*m) ? *(md.*m) : std::string(fallback);
    }
    return mapValueOr(md.stringValues, key, std::string(fallback));
}

double getD(const ExperimentMetadata& md, std::string_view key, double fallback) {
    // An unset member gives the caller's fallback, not an entry of the same name in doubleValues.
    if (auto m = keyedMember<std::optional<double> EM::*>(key)) return (md.*m).value_or(fallback);
    return mapValueOr(md.doubleValues, key, fallback);
}

std::int64_t getI(const ExperimentMetadata& md, std::string_view key, std::int64_t fallback) {
    // Plain flags always have a value, so the fallback plays no part for them. The three lookups
    // can run in any order, because a row holds just one member type.
    if (auto m = keyedMember<bool EM::*>(key)) return (md.*m) ? 1 : 0;
    if (auto m = keyedMember<std::optional<std::int32_t> EM::*>(key)) {
        return (md.*m) ? std::int64_t{*(md.*m)} : fallback;
    }
    if (auto m = keyedMember<std::optional<bool> EM::*>(key)) {
        // Keeps three outcomes apart: set and true gives 1, set and false gives 0, unset gives the
        // fallback.
        return (md.*m) ? std::int64_t{*(md.*m) ? 1 : 0} : fallback;
    }
    return mapValueOr(md.intValues, key, fallback);
}

// The view is copied into an owned string, so the caller's text need not outlive the call.
void putS(ExperimentMetadata& md, std::string_view key, std::string_view value) {
    if (auto m = keyedMember<std::optional<std::string> EM::*>(key)) {
        md.*m = std::string(value);
    } else {
        md.stringValues[std::string(key)] = value;
    }
}

void putD(ExperimentMetadata& md, std::string_view key, double value) {
    // Picks the destination by the same lookup as getD, which is what makes a stored value
    // readable again. Changing one without the other would separate them.
    if (auto m = keyedMember<std::optional<double> EM::*>(key)) {
        md.*m = value;
    } else {
        md.doubleValues[std::string(key)] = value;
    }
}

// Flags turn any non-zero value into true, so putting 5 reads back as 1. Integer members keep the
// low 32 bits: 4294967301 is stored as 5, and 4294967295 as -1.
void putI(ExperimentMetadata& md, std::string_view key, std::int64_t value) {
    if (auto m = keyedMember<bool EM::*>(key)) {
        md.*m = value != 0;
    } else if (auto m = keyedMember<std::optional<std::int32_t> EM::*>(key)) {
        // Low 32 bits, as stored values are 32-bit.
        md.*m = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    } else if (auto m = keyedMember<std::optional<bool> EM::*>(key)) {
        md.*m = value != 0;
    } else {
        md.intValues[std::string(key)] = value;
    }
}

// Keep rows and unknown keys lose only their map entries, in all three maps because the key alone
// does not tell the type; the member of a Keep row holds its value. The other rules change only
// the member: "expPlot" becomes true, "isEquilibrium" false and "name" unset.
void del(ExperimentMetadata& md, std::string_view key) {
    const Field* f = findField(key);
    if (f == nullptr || f->del == DelRule::Keep) {
        const std::string k(key);
        md.intValues.erase(k);
        md.doubleValues.erase(k);
        md.stringValues.erase(k);
        return;
    }
    if (f->del == DelRule::Clear) {
        std::visit(
            [&md](auto m) {
                // The lambda is compiled for each member type in the variant, and a plain bool has
                // no reset(), so that case must be removed at compile time.
                if constexpr (!std::is_same_v<decltype(m), bool EM::*>) (md.*m).reset();
            },
            f->member);
    } else {
        // std::get throws std::bad_variant_access if the row holds anything but a plain bool, so a
        // new row with SetTrue or SetFalse must name such a member.
        md.*std::get<bool EM::*>(f->member) = f->del == DelRule::SetTrue;
    }
}

}  // namespace kinetics
