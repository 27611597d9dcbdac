/*
 * Turns the loosely typed key and value tables of the older format into system and experiment
 * metadata. Each decodeMetadata overload first reads the fixed keys into their fields. It then
 * walks the whole table, sorts indexed and prefixed keys into maps and files entries it does not
 * recognise by type, so they are carried along. The lists of known keys keep fixed entries from
 * being stored a second time. Absent entries take a default or leave an optional field unset,
 * while a number whose size does not fit its type raises DecodeError when numberOf reads it.
 */
#include "project/document/legacy/metadata_decoding.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <limits>
#include <string_view>
#include <vector>

namespace xcore::document {

namespace {

constexpr const char* kSizeError = "invalid table value size";

// Tries the key as a C text with length -1 first, then as exactly its own bytes. walkKey strips a
// closing NUL, so a key taken from a walk no longer shows which form was stored.
v2::HashRecord* findRecord(v2::HashTable& table, const std::string& key) {
    if (v2::HashRecord* rec = table.lookup(key.c_str(), -1)) return rec;
    return table.lookup(key.data(), static_cast<int>(key.size()));
}

template <typename T>
T loadValue(const std::vector<std::uint8_t>& bytes) {
    T v{};
    // Copies sizeof(T) bytes without a check, so the caller must have compared the size first, as
    // numberOf does. The copy also avoids any demand on alignment.
    std::memcpy(&v, bytes.data(), sizeof(T));
    return v;
}

// Reads a number of a numeric type; false for other types. Throws on a size
// that does not fit the type.
bool numberOf(const v2::HashRecord& rec, double& out) {
    const std::size_t size = rec.valueBytes.size();
    switch (rec.type) {
        case v2::zhS32:
            if (size != 4) throw DecodeError(kSizeError);
            out = loadValue<std::int32_t>(rec.valueBytes);
            return true;
        case v2::zhU32:
            if (size != 4) throw DecodeError(kSizeError);
            out = loadValue<std::uint32_t>(rec.valueBytes);
            return true;
        case v2::zhS64:
            if (size != 8) throw DecodeError(kSizeError);
            // A double holds whole numbers exactly up to 2^53; larger 64-bit values are rounded
            // here.
            out = static_cast<double>(loadValue<std::int64_t>(rec.valueBytes));
            return true;
        case v2::zhFLT:
            if (size != 4) throw DecodeError(kSizeError);
            out = loadValue<float>(rec.valueBytes);
            return true;
        case v2::zhDBL:
            if (size != 8) throw DecodeError(kSizeError);
            out = loadValue<double>(rec.valueBytes);
            return true;
        default:
            return false;
    }
}

}  // namespace

// Removes at most one closing NUL, so the four bytes "abc" plus NUL give "abc". A key of length
// zero gives an empty text, and the test on n keeps p[n - 1] in range.
std::string walkKey(const v2::HashWalk& walk) {
    const char* p = static_cast<const char*>(walk.key);
    std::size_t n = static_cast<std::size_t>(walk.keyLength);
    if (n > 0 && p[n - 1] == '\0') --n;
    return std::string(p, n);
}

namespace {

// Every entry of the table with its key, in the walk's order.
template <class Visit>
void forEachRecord(v2::HashTable& table, Visit&& visit) {
    v2::HashWalk walk(table);
    while (walk.next()) {
        const std::string key = walkKey(walk);
        if (v2::HashRecord* rec = findRecord(table, key)) visit(key, rec);
    }
}

}  // namespace

// Gives an empty text for an entry that is not a string. The bytes a, b, NUL, c give "ab"; without
// a NUL the whole value is taken, as the stored bytes need no terminator.
std::string textValue(const v2::HashRecord& rec) {
    if (rec.type == v2::zhSTR) {
        const auto& b = rec.valueBytes;
        std::size_t n = b.size();
        const auto* p = reinterpret_cast<const char*>(b.data());
        // Up to the first NUL, like a C text.
        const void* nul = n ? std::memchr(p, 0, n) : nullptr;
        if (nul) n = static_cast<std::size_t>(static_cast<const char*>(nul) - p);
        return std::string(p, n);
    }
    return {};
}

namespace {

// Full text of a key, converting non-text values; nullopt when absent.
std::optional<std::string> readText(v2::HashTable& table, const char* key) {
    v2::HashRecord* rec = findRecord(table, key);
    if (!rec) return std::nullopt;
    if (rec->type == v2::zhSTR) return textValue(*rec);
    const char* converted = table.getS(key, nullptr);
    if (!converted) return std::nullopt;
    return std::string(converted);
}

// substr shortens itself to the text's length, so a text shorter than the prefix simply compares
// unequal.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Standard decimal conversion: leading blanks and a sign, trailing text ignored.
bool decimalInt(const std::string& text, int& out) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number. The int limits are tested as well, because long may be wider than int.
    // "12ab" gives 12, while "ab" and an empty text fail.
    errno = 0;
    const long v = std::strtol(begin, &end, 10);
    if (end == begin || errno == ERANGE || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    out = static_cast<int>(v);
    return true;
}

// These lists must name the fixed keys that decodeMetadata reads for a system. A key read there
// but left out here would also end up in the general maps.
constexpr const char* kSystemTextKeys[] = {"reactionText", "preprocessReactionsInputText", "freeEnergyReactionText",
                                           "thermoCyclesReactionText", "pathConstraintsReactionText"};
constexpr const char* kSystemIntKeys[] = {"rateDependType", "preprocessedLinkedReactionCount",
                                          "preprocessedLinkedReactionStride", "freeEnergyPathOverlap"};
constexpr const char* kSystemFlagKeys[] = {"ea_kcal",       "visualizeModel", "modelFitIcons",
                                           "modelReactionNumbers", "modelRepeatReactionUI",
                                           "overlayAllExperiments", "plotCombined", "feJoules"};
constexpr const char* kSystemNumberKeys[] = {"referenceTemperature", "referenceVoltage", "referenceConcentration",
                                             "stateTransX", "stateTransY", "feTemp", "feTrans"};

}  // namespace

// The default covers both an absent entry and one of a type that is not numeric. A numeric entry
// of the wrong size throws instead.
double systemNumber(v2::HashTable& table, const std::string& key, double dflt) {
    v2::HashRecord* rec = findRecord(table, key);
    if (!rec) return dflt;
    double v = 0.0;
    return numberOf(*rec, v) ? v : dflt;
}

// Accepts "react-", an index, a dash and one axis letter. In "react-12-x" the second dash is at 8
// and the length is 10, which gives reaction 12 and axis x. The length test refuses anything after
// the axis, and also a negative index, whose minus sign would be found as the second dash. The
// outputs change only on success.
bool parseReactionLayoutKey(const std::string& key, int& reaction, char& axis) {
    if (key.size() < 6 || !startsWith(key, "react-")) return false;
    const std::size_t dash = key.find('-', 6);
    if (dash == std::string::npos) return false;
    if (key.size() != dash + 2) return false;
    const char a = key[dash + 1];
    if (a != 'x' && a != 'y') return false;
    int index = 0;
    if (!decimalInt(key.substr(6, dash - 6), index)) return false;
    reaction = index;
    axis = a;
    return true;
}

// In "stateES-x" the marker is at 7, so the name is the two characters from 5 and the axis is x.
// Searching from the right keeps dashes inside a name: "stateA-B-y" gives "A-B". The marker must
// be at 6 or later, so the name is never empty. Text after the marker is ignored.
bool parseStatePositionKey(const std::string& key, std::string& state, char& axis) {
    if (key.size() < 8 || !startsWith(key, "state")) return false;
    std::size_t at = key.rfind("-x");
    if (at == std::string::npos) at = key.rfind("-y");
    if (at == std::string::npos || at < 6) return false;
    state = key.substr(5, at - 5);
    axis = key[at + 1];
    return true;
}

bool parseEqPathKey(const std::string& key, std::string& path) {
    if (!startsWith(key, "EQPATH:")) return false;
    path = key.substr(7);
    return true;
}

// The prefixed families match on the prefix alone, so a malformed key such as "react-q" still
// counts as known and is dropped, not filed as an unknown entry. Keys starting with "state" also
// need "-x" or "-y"; "statement" is therefore not known and is kept.
bool systemKnownKey(const char* key) {
    const std::string_view k(key);
    if (startsWith(k, "react-") || startsWith(k, "freeEnergyLigand_") || startsWith(k, "feLigand-") ||
        startsWith(k, "EQPATH:"))
        return true;
    if (startsWith(k, "state")) {
        const std::string_view rest = k.substr(5);
        if (rest.find("-x") != std::string_view::npos || rest.find("-y") != std::string_view::npos) return true;
    }
    for (const char* f : kSystemTextKeys)
        if (k == f) return true;
    for (const char* f : kSystemIntKeys)
        if (k == f) return true;
    for (const char* f : kSystemFlagKeys)
        if (k == f) return true;
    for (const char* f : kSystemNumberKeys)
        if (k == f) return true;
    return false;
}

void decodeMetadata(v2::HashTable& table, kinetics::SystemMetadata& md) {
    if (auto t = readText(table, "reactionText")) md.reactionText = *t;
    if (auto t = readText(table, "preprocessReactionsInputText")) md.preprocessReactionsInputText = *t;
    if (auto t = readText(table, "freeEnergyReactionText")) md.freeEnergyReactionText = *t;
    if (auto t = readText(table, "thermoCyclesReactionText")) md.thermoCyclesReactionText = *t;
    if (auto t = readText(table, "pathConstraintsReactionText")) md.pathConstraintsReactionText = *t;

    md.rateDependType = table.getI("rateDependType", -1);
    auto optInt = [&](const char* key, std::optional<std::int32_t>& field) {
        // The field is assigned only when the key exists, so absent stays distinct from a stored
        // zero. Readers of these fields can then supply their own default, as
        // convertRateDependence does with 298 for the temperature.
        if (findRecord(table, key)) field = table.getI(key, 0);
    };
    auto optFlag = [&](const char* key, std::optional<bool>& field) {
        if (findRecord(table, key)) field = table.getI(key, 0) != 0;
    };
    auto optNumber = [&](const char* key, std::optional<double>& field) {
        if (findRecord(table, key)) field = systemNumber(table, key, 0.0);
    };
    optInt("preprocessedLinkedReactionCount", md.preprocessedLinkedReactionCount);
    optInt("preprocessedLinkedReactionStride", md.preprocessedLinkedReactionStride);
    optInt("freeEnergyPathOverlap", md.freeEnergyPathOverlap);
    optFlag("ea_kcal", md.ea_kcal);
    optFlag("visualizeModel", md.visualizeModel);
    optFlag("modelFitIcons", md.modelFitIcons);
    optFlag("modelReactionNumbers", md.modelReactionNumbers);
    optFlag("modelRepeatReactionUI", md.modelRepeatReactionUI);
    optFlag("overlayAllExperiments", md.overlayAllExperiments);
    optFlag("plotCombined", md.plotCombined);
    optFlag("feJoules", md.feJoules);
    optNumber("referenceTemperature", md.referenceTemperature);
    optNumber("referenceVoltage", md.referenceVoltage);
    optNumber("referenceConcentration", md.referenceConcentration);
    optNumber("stateTransX", md.stateTransX);
    optNumber("stateTransY", md.stateTransY);
    optNumber("feTemp", md.feTemp);
    optNumber("feTrans", md.feTrans);

    // The branches run from specific to general. The exact parsers come before systemKnownKey,
    // which would otherwise claim well-formed layout and position keys by their prefix and drop
    // them.
    forEachRecord(table, [&](const std::string& key, v2::HashRecord* rec) {
        int reaction = 0;
        char axis = 0;
        std::string name;
        if (parseReactionLayoutKey(key, reaction, axis)) {
            // The x and y entries arrive separately and in walk order; the first one creates the
            // layout and the other completes it.
            auto& layout = md.reactionLayouts[reaction];
            (axis == 'x' ? layout.x : layout.y) = systemNumber(table, key, 0.0);
        } else if (startsWith(key, "freeEnergyLigand_")) {
            // Two key spellings fill the same map, each cut at its own prefix length, 17 here and
            // 9 below. If both name one ligand, the later entry in the walk wins.
            md.freeEnergyLigands[key.substr(17)] = systemNumber(table, key, 0.0);
        } else if (startsWith(key, "feLigand-")) {
            md.freeEnergyLigands[key.substr(9)] = systemNumber(table, key, 0.0);
        } else if (parseStatePositionKey(key, name, axis)) {
            auto& pos = md.statePositions[name];
            (axis == 'x' ? pos.x : pos.y) = systemNumber(table, key, 0.0);
        } else if (parseEqPathKey(key, name)) {
            md.eqPaths[name] = systemNumber(table, key, 0.0);
        } else if (systemKnownKey(key.c_str())) {
            // Fixed keys were read above; malformed family keys are dropped.
        } else {
            storeEntryByType(*rec, key, md.intValues, md.doubleValues, md.stringValues);
        }
    });
}

// Takes the number between prefix and suffix and the entry's integer value. For "obs12-plot" the
// suffix is found at 5, so the index is the two characters from 3, which is 12. With an empty
// suffix the rest of the key is the index: "observableSpectraId4" gives 4. On failure index and
// value are left alone.
bool extractIndexedInt(const std::string& key, const std::string& prefix, const std::string& suffix, int& index,
                       int& value, v2::HashTable& table) {
    if (!startsWith(key, prefix)) return false;
    std::string indexText;
    if (suffix.empty()) {
        indexText = key.substr(prefix.size());
    } else {
        if (key.size() < suffix.size()) return false;
        const std::size_t at = key.find(suffix);
        if (at == std::string::npos || at < prefix.size()) return false;
        indexText = key.substr(prefix.size(), at - prefix.size());
    }
    int n = 0;
    if (!decimalInt(indexText, n)) return false;
    index = n;
    value = table.getI(key.c_str(), 0);
    return true;
}

namespace {

// Compared as whole names, with no prefix matching. A listed key is kept out of the general maps,
// so a new fixed key must be added here too.
constexpr const char* kExperimentKnownKeys[] = {
    "name", "desc", "expPlot", "isEquilibrium", "isPulseChase", "singleMolecule", "seriesType", "eqStart", "eqEnd",
    "eqStep", "eqSteps", "eqStepsExp", "fitSeriesWithScaling", "fitSeriesWithOffset", "concSeries",
    "integratorErrorTolerance", "Mox_fitUseSLERP", "reagentPartialsIntegratorAdjusted", "plotLogX",
    "minLogscaleExponentX", "plotScaleX", "plotScaleY", "plotX0", "plotX1", "plotY0", "plotY1", "plotResiduals",
    "plotCombined", "autoScalePlot", "plotSimSteps", "thickLines", "plotSmoothing", "plotTransformedObservables",
    "fitWeight", "fitTimeBegin", "fitTimeEnd", "nDataPointsToFit", "excludeFromGlobalFits",
    "customWeightingProfile", "hasObservableSpectra", "hasObservableData", "hasTransformedObservables", "spectraSVD",
    "amplitudesSVD", "eigenCountSVD", "svdCoefsUpdated", "spectralData", "useTitrationProfile",
    "incrementalTitration", "mixstepSelected", "choosingCollectionId", "choosingTraceId", "chi2Normalized",
    "displayObservableSSE", "preprocessReactionsInputText", "preprocessedLinkedReactionCount",
    "preprocessedLinkedReactionStride"};

bool experimentKnownKey(const std::string& key) {
    for (const char* k : kExperimentKnownKeys)
        if (key == k) return true;
    return false;
}

}  // namespace

void decodeMetadata(v2::HashTable& table, kinetics::ExperimentMetadata& md) {
    auto present = [&](const char* key) { return findRecord(table, key) != nullptr; };
    if (auto t = readText(table, "name")) md.name = *t;
    if (auto t = readText(table, "desc")) md.description = *t;
    // This flag and Mox_fitUseSLERP are on when the entry is absent; the other plain flags around
    // them are off.
    md.expPlot = table.getI("expPlot", 1) != 0;
    md.isEquilibrium = table.getI("isEquilibrium", 0) != 0;
    md.isPulseChase = table.getI("isPulseChase", 0) != 0;
    md.singleMolecule = table.getI("singleMolecule", 0) != 0;
    md.fitSeriesWithScaling = table.getI("fitSeriesWithScaling", 0) != 0;
    md.fitSeriesWithOffset = table.getI("fitSeriesWithOffset", 0) != 0;
    md.moxFitUseSLERP = table.getI("Mox_fitUseSLERP", 1) != 0;
    auto optInt = [&](const char* key, std::optional<std::int32_t>& field) {
        if (present(key)) field = table.getI(key, 0);
    };
    auto optFlag = [&](const char* key, std::optional<bool>& field) {
        if (present(key)) field = table.getI(key, 0) != 0;
    };
    auto optReal = [&](const char* key, std::optional<double>& field) {
        if (present(key)) field = systemNumber(table, key, 0.0);
    };
    optInt("seriesType", md.seriesType);
    optInt("eqSteps", md.eqSteps);
    optFlag("eqStepsExp", md.eqStepsExp);
    optInt("nDataPointsToFit", md.nDataPointsToFit);
    optFlag("excludeFromGlobalFits", md.excludeFromGlobalFits);
    optInt("customWeightingProfile", md.customWeightingProfile);
    optInt("plotSmoothing", md.plotSmoothing);
    optInt("plotTransformedObservables", md.plotTransformedObservablesState);
    optInt("eigenCountSVD", md.eigenCountSVD);
    optInt("spectralData", md.spectralData);
    optInt("mixstepSelected", md.mixstepSelected);
    optInt("choosingCollectionId", md.choosingCollectionId);
    optInt("choosingTraceId", md.choosingTraceId);
    optInt("preprocessedLinkedReactionCount", md.preprocessedLinkedReactionCount);
    optInt("preprocessedLinkedReactionStride", md.preprocessedLinkedReactionStride);
    optReal("eqStart", md.eqStart);
    optReal("eqEnd", md.eqEnd);
    optReal("eqStep", md.eqStep);
    optReal("integratorErrorTolerance", md.integratorErrorTolerance);
    optReal("minLogscaleExponentX", md.minLogscaleExponentX);
    optReal("plotScaleX", md.plotScaleX);
    optReal("plotScaleY", md.plotScaleY);
    optReal("plotX0", md.plotX0);
    optReal("plotX1", md.plotX1);
    optReal("plotY0", md.plotY0);
    optReal("plotY1", md.plotY1);
    optReal("fitWeight", md.fitWeight);
    optReal("fitTimeBegin", md.fitTimeBegin);
    optReal("fitTimeEnd", md.fitTimeEnd);
    if (v2::HashRecord* rec = findRecord(table, "chi2Normalized")) {
        double v = 0.0;
        // The field is text, so a stored floating-point value is written with six decimals: 1.5
        // becomes "1.500000". Other types go through readText, which keeps a string as it is up to
        // its first NUL.
        if ((rec->type == v2::zhDBL || rec->type == v2::zhFLT) && numberOf(*rec, v))
            {
            // The largest double takes 309 digits before the point, so sign, point, six decimals
            // and NUL still fit.
            char buf[512];
            std::snprintf(buf, sizeof buf, "%f", v);
            md.chi2Normalized = std::string(buf);
        }
        else if (auto t = readText(table, "chi2Normalized"))
            md.chi2Normalized = *t;
    }
    optFlag("concSeries", md.concSeries);
    optFlag("reagentPartialsIntegratorAdjusted", md.reagentPartialsIntegratorAdjusted);
    optFlag("plotLogX", md.plotLogX);
    optFlag("plotResiduals", md.plotResiduals);
    optFlag("plotCombined", md.plotCombined);
    optFlag("autoScalePlot", md.autoScalePlot);
    optFlag("plotSimSteps", md.plotSimSteps);
    optFlag("thickLines", md.thickLines);
    optFlag("hasObservableSpectra", md.hasObservableSpectra);
    optFlag("hasObservableData", md.hasObservableData);
    optFlag("hasTransformedObservables", md.hasTransformedObservables);
    optFlag("spectraSVD", md.spectraSVD);
    optFlag("amplitudesSVD", md.amplitudesSVD);
    optFlag("svdCoefsUpdated", md.svdCoefsUpdated);
    optFlag("useTitrationProfile", md.useTitrationProfile);
    optFlag("incrementalTitration", md.incrementalTitration);
    optFlag("displayObservableSSE", md.displayObservableSSE);
    if (auto t = readText(table, "preprocessReactionsInputText")) md.preprocessReactionsInputText = *t;

    // The order of the tests matters. The indexed forms and "observableSpectraId" all begin with
    // "obs", so they must be tried before the branch that discards the remaining "obs" keys.
    // "obs2-color" fails the first test for lack of "-plot" and is taken by the second.
    forEachRecord(table, [&](const std::string& key, v2::HashRecord* rec) {
        int index = 0;
        int value = 0;
        if (extractIndexedInt(key, "obs", "-plot", index, value, table)) {
            md.plottedObservables[index] = value != 0;
        } else if (extractIndexedInt(key, "obs", "-color", index, value, table)) {
            md.observableColors[index] = value;
        } else if (extractIndexedInt(key, "observableSpectraId", "", index, value, table)) {
            md.observableSpectraIds[index] = value;
        } else if (startsWith(key, "customWeightingOverride_")) {
            // The map key is what follows the 24-character prefix; an entry that is not numeric
            // counts as 0.
            md.customWeightingOverrides[key.substr(24)] = systemNumber(table, key, 0.0);
        } else if (startsWith(key, "obs")) {
            // Malformed indexed keys are ignored.
        } else if (experimentKnownKey(key)) {
        } else {
            // Reached only by keys that no branch above claimed, so entries this decoder does not
            // know are kept with their stored type.
            storeEntryByType(*rec, key, md.intValues, md.doubleValues, md.stringValues);
        }
    });
}

}  // namespace xcore::document
