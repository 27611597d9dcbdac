/*
 * Maps option names to integer fields by position: a name's index in keys() selects the pointer at
 * the same index in findIntField. The accessors by name and both table conversions go through that
 * lookup, so an unknown name reads as the caller's default and is ignored on writing. Loading
 * resets the fields before taking stored values, which putStored converts to 32 bits by type code.
 */
#include "project/document/view_options.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace xcore {

namespace {

// Leading white space, an optional sign, decimal digits up to the first
// other character; no digits give 0.
std::int32_t leadingInt(const char* text, std::size_t length) {
    // Each step checks length first, because stored text is passed with its byte count and need
    // not end in a null.
    std::size_t i = 0;
    while (i < length && text[i] != '\0' && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    // Only one sign is consumed, so "+-5" stops at the minus and gives 0.
    if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Clamping at every digit keeps the 64-bit product from overflowing on long input. The cap
        // is one above the int32 maximum so that the minimum stays reachable: "-99999999999" gives
        // -2147483648, while "99999999999" is cut to 2147483647 below.
        if (value > 2147483648LL) value = 2147483648LL;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max()) value = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

// Casting an out-of-range double to an integer is undefined, so the limits are tested before the
// cast. NaN and both infinities give 0, 3e9 gives 2147483647, and -2.9 gives -2.
std::int32_t truncatedInt(double v) {
    if (!std::isfinite(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

}  // namespace

const std::array<std::string_view, ViewOptions::kCount>& ViewOptions::keys() {
    // These strings are also the keys written to the table, so renaming one means values saved
    // under the old name are no longer found on loading.
    static const std::array<std::string_view, kCount> names = {
        "uiSection_Project",      "uiSection_Model",       "uiSection_DataFit",     "uiSection_Varidome",
        "uiSection_Experiment",   "uiSection_DataRepository", "ExperimentEditorPlotSingle", "DataRepoPlotSingle",
        "maximizePlotId",         "maximizePlotType",      "continuousSim",         "rateBoundariesDisplay",
        "rateDependencyDisplay",  "ocScaleSelect",         "initConcFitDisplay",    "constantBoundariesDisplay",
        "normalizeData",          "Mox_ExportSimPanel",    "Mox_GenerateDataPanel", "Mox_EndpointPanel",
        "repoShowData2d",         "repoShowSpectra3d",     "repoShowSpectraFits",   "repoShowSpectraSVD",
        "showRepoTraces",
    };
    return names;
}

std::int32_t* ViewOptions::findIntField(std::string_view name) {
    // Must keep the order of keys(); swapping two entries here alone still compiles but makes each
    // name read and write the other's field.
    std::int32_t* fields[kCount] = {
        &uiSection_Project,     &uiSection_Model,       &uiSection_DataFit,        &uiSection_Varidome,
        &uiSection_Experiment,  &uiSection_DataRepository, &ExperimentEditorPlotSingle, &DataRepoPlotSingle,
        &maximizePlotId,        &maximizePlotType,      &continuousSim,            &rateBoundariesDisplay,
        &rateDependencyDisplay, &ocScaleSelect,         &initConcFitDisplay,       &constantBoundariesDisplay,
        &normalizeData,         &Mox_ExportSimPanel,    &Mox_GenerateDataPanel,    &Mox_EndpointPanel,
        &repoShowData2d,        &repoShowSpectra3d,     &repoShowSpectraFits,      &repoShowSpectraSVD,
        &showRepoTraces,
    };
    const auto& names = keys();
    for (int i = 0; i < kCount; ++i)
        if (names[static_cast<std::size_t>(i)] == name) return fields[i];
    return nullptr;
}

const std::int32_t* ViewOptions::findIntField(std::string_view name) const {
    // The cast is harmless because the lookup only takes addresses, and the result is const again.
    return const_cast<ViewOptions*>(this)->findIntField(name);
}

// Brings back the member initializers, not zeros; maximizePlotId, for one, returns to -1.
void ViewOptions::clear() { *this = ViewOptions{}; }

bool ViewOptions::has(std::string_view name) const { return findIntField(name) != nullptr; }

std::int32_t ViewOptions::getI(std::string_view name, std::int32_t dflt) const {
    const std::int32_t* field = findIntField(name);
    // The default stands in for an unknown name only, not for a field that was never set.
    return field ? *field : dflt;
}

void ViewOptions::putI(std::string_view name, std::int32_t value) {
    if (std::int32_t* field = findIntField(name)) *field = value;
}

void ViewOptions::putS(std::string_view name, const char* text) {
    putI(name, text ? leadingInt(text, std::strlen(text)) : 0);
}

void ViewOptions::putStored(std::string_view name, int type, const void* value, int length) {
    std::int32_t* field = findIntField(name);
    // The negative check has to precede the cast to size_t, which would turn -1 into a huge size.
    if (!field || !value || length < 0) return;
    const auto* bytes = static_cast<const char*>(value);
    const auto size = static_cast<std::size_t>(length);
    switch (type) {
        case v2::zhSTR: *field = leadingInt(bytes, size); break;
        case v2::zhS32:
        case v2::zhU32:
            // Copied by memcpy since the bytes may not be aligned for an integer. An unsigned
            // 4294967295 arrives as -1.
            if (size >= 4) std::memcpy(field, bytes, 4);
            break;
        // Wraps instead of clamping: 4294967301, which is 2^32 + 5, is stored as 5.
        case v2::zhS64:
            if (size >= 8) {
                std::int64_t v;
                std::memcpy(&v, bytes, 8);
                *field = static_cast<std::int32_t>(static_cast<std::uint32_t>(v & 0xffffffffu));
            }
            break;
        case v2::zhFLT:
            if (size >= 4) {
                float v;
                std::memcpy(&v, bytes, 4);
                *field = truncatedInt(v);
            }
            break;
        case v2::zhDBL:
            if (size >= 8) {
                double v;
                std::memcpy(&v, bytes, 8);
                *field = truncatedInt(v);
            }
            break;
        default: break;
    }
}

void ViewOptions::fromHashTable(v2::HashTable& table) {
    clear();
    for (std::string_view name : keys()) {
        const std::string key(name);
        int length = 0;
        int type = 0;
        // When the lookup gives null, the field keeps the default that clear() has just set.
        if (const void* value = table.bgetb(key.c_str(), -1, &length, &type)) putStored(name, type, value, length);
    }
}

void ViewOptions::toHashTable(v2::HashTable& table) const {
    // The dereference relies on findIntField knowing every name in keys(), which holds because it
    // searches that same array.
    for (std::string_view name : keys()) table.putI(std::string(name).c_str(), *findIntField(name));
}

}  // namespace xcore
