/*
 * Moves settings, project fields and fit normalization between their structs and a flat table of
 * named, typed values. The decodeInto overloads fill absent keys with defaults, except that a fit
 * config without a stored normalize type is left alone; the encode overloads write the same keys
 * back. captureForSave ties them together: it builds a separate document for the writer and fills
 * its options table in layers, project fields first, then the view, then the values carried over
 * from the project's own options, and the settings last.
 */
#include "project/document/settings_codec.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace xcore {

// For lookups only: the cast lets a const table reach getters that need a non-const one, and
// writing through the result would change a table its owner holds as const.
v2::HashTable& readable(const v2::HashTable& table) { return const_cast<v2::HashTable&>(table); }

namespace {

// Drops the fraction toward zero, so 2.9 gives 2 and -2.9 gives -2. The range is checked first
// because casting a double that does not fit is undefined; such values stop at the nearest limit,
// while NaN and both infinities give 0.
std::int32_t truncated(double v) {
    if (!std::isfinite(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// Reads the decimal number at the start of the text and ignores what follows: " -42abc" gives -42.
// No digits, or a number outside 32 bits, gives 0 and not the nearest limit. The length bounds
// every read, so the text needs no terminator.
std::int32_t parseLeadingInt(const char* text, std::size_t length) {
    std::size_t i = 0;
    while (i < length && std::strchr(" \t\n\v\f\r", text[i]) && text[i] != '\0') ++i;
    if (i < length && text[i] == '+') ++i;
    bool negative = false;
    if (i < length && text[i] == '-') {
        negative = true;
        ++i;
    }
    std::int64_t value = 0;
    bool digits = false;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        digits = true;
        value = value * 10 + (text[i] - '0');
        // One more than the largest positive value is let through here so that "-2147483648" can
        // be read; without a minus it is refused below. Checking after each digit also keeps the
        // 64-bit sum from overflowing on long input.
        if (value > 2147483648LL) return 0;
    }
    if (!digits) return 0;
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max()) return 0;
    return static_cast<std::int32_t>(value);
}

// The result is always above zero, so the caller can take its reciprocal without dividing by zero.
double sseToleranceOf(double stored) {
    return (std::isfinite(stored) && stored > 0.0) ? stored : kAbsentSSETolerance;
}

constexpr std::array<std::string_view, 23> kSettingsKeys = {
    "varidomeGridsteps",      "varidomeMaxParamMult",   "includeNonRateParamsInVaridome",
    "fitLevmarBox",           "fitLevmarLn",            "fitLevmarLinear",
    "fitUserRange",           "varidomeMinParamMult",   "varidomeSSETolerance",
    "varidomeColorBoundary",  "fitConcentrationBoundaryPercent",
    "integratorErrorTolerance", "fitLevmarCycle",       "fitSolver",
    "plotObservableBounds",   "plotStdErrBounds",       "plotBestModelFit",
    "fitLevmarInitialMu",     "fitLevmarTol1",          "fitLevmarTol2",
    "fitLevmarTol3",          "fitWhichFitter",         "varidomeMaxThreads",
};

using ProjectState = document::ProjectDocument::ProjectState;

// The project's own values, read and written under these keys in this order.
constexpr std::pair<const char*, std::string ProjectState::*> kProjectTexts[] = {
    {"version", &ProjectState::version},
    {"spectraFolder", &ProjectState::spectraFolder},
    {"titrationProfileFolder", &ProjectState::titrationProfileFolder},
};
// Decoding and encoding both loop over this table, so a new integer field needs only a row here to
// be read and saved.
constexpr std::pair<const char*, std::int32_t ProjectState::*> kProjectInts[] = {
    {"experimentSelected", &ProjectState::experimentSelected},
    {"generateSpectralData", &ProjectState::generateSpectralData},
    {"generateSpectralDifference", &ProjectState::generateSpectralDifference},
    {"spectralAmplitudesSVD", &ProjectState::spectralAmplitudesSVD},
    {"spectralBasisSVD", &ProjectState::spectralBasisSVD},
    {"spectralMatrixId", &ProjectState::spectralMatrixId},
};

}  // namespace

// Converts by the type the value was stored with. An empty result means the key is absent, its
// bytes are too short or its type is not handled, which callers can tell apart from a stored 0.
// The bytes are copied out with memcpy, so they need not be aligned.
std::optional<std::int32_t> storedInt(v2::HashTable& table, const char* key, bool acceptText) {
    int length = 0;
    int type = 0;
    const void* value = table.bgetb(key, -1, &length, &type);
    if (!value) return std::nullopt;
    const auto* bytes = static_cast<const char*>(value);
    switch (type) {
        case v2::zhSTR:
            if (!acceptText) return std::nullopt;
            // Text without a number still counts as stored and gives 0, not an empty result, so
            // the caller's default is not used. A negative length is raised to 0 before it could
            // turn into a huge unsigned one.
            return parseLeadingInt(bytes, static_cast<std::size_t>(std::max(length, 0)));
        case v2::zhS32:
        // Unsigned values share the signed path and keep their bits: 4294967295 reads as -1.
        case v2::zhU32:
            if (length < 4) return std::nullopt;
            {
                std::int32_t v;
                std::memcpy(&v, bytes, 4);
                return v;
            }
        case v2::zhS64:
            if (length < 8) return std::nullopt;
            {
                std::int64_t v;
                std::memcpy(&v, bytes, 8);
                // Keeps the low 32 bits and does not clamp as the floating types do: 4294967297
                // gives 1, and -1 stays -1.
                return static_cast<std::int32_t>(static_cast<std::uint32_t>(v & 0xffffffffu));
            }
        case v2::zhFLT:
            if (length < 4) return std::nullopt;
            {
                float v;
                std::memcpy(&v, bytes, 4);
                return truncated(v);
            }
        case v2::zhDBL:
            if (length < 8) return std::nullopt;
            {
                double v;
                std::memcpy(&v, bytes, 8);
                return truncated(v);
            }
        default:
            return std::nullopt;
    }
}

bool isSettingsKey(std::string_view key) {
    // 9 and 31 are the lengths of the shortest and longest names in the list, "fitSolver" and
    // "fitConcentrationBoundaryPercent". A key outside that range added to the list would never
    // match until these bounds are widened.
    if (key.size() < 9 || key.size() > 31) return false;
    return std::find(kSettingsKeys.begin(), kSettingsKeys.end(), key) != kSettingsKeys.end();
}

// Sets each field it handles whether or not its key is stored, so nothing of the earlier values of
// those fields survives a table that lacks them.
void decodeInto(Settings& settings, v2::HashTable& t, SettingsDecodeReport* report) {
    auto& v = settings.varidome;
    auto& s = settings.solver;
    auto& sim = settings.simulation;
    v.varidomeGridSteps = t.getI("varidomeGridsteps", 0);
    v.varidomeSearchMultMax = t.getI("varidomeMaxParamMult", 0);
    v.includeNonRateParameters = t.getI("includeNonRateParamsInVaridome", 0);
    s.fitLevmarBox = t.getI("fitLevmarBox", 0);
    s.fitLevmarLn = t.getI("fitLevmarLn", 0);
    s.fitLevmarLinear = t.getI("fitLevmarLinear", 0);
    s.userTimeRange = t.getI("fitUserRange", 0);
    v.varidomeSearchMultMin = t.getD("varidomeMinParamMult", 0.0);
    // A stored value that is not positive and finite is taken as absent.
    v.varidomeSSETolerance = 1.0 / sseToleranceOf(t.getD("varidomeSSETolerance", kAbsentSSETolerance));
    v.exportMultiple = t.getD("varidomeColorBoundary", 1.2);
    s.concentrationBoundaryPercent = t.getD("fitConcentrationBoundaryPercent", 5.0);
    sim.integratorErrorTolerance = t.getD("integratorErrorTolerance", 1e-9);
    s.fitLevmarCycle = t.getI("fitLevmarCycle", 0);
    // Kept within 0 to 2, so a stored 7 becomes 2 and a stored -3 becomes 0.
    s.fitSolver = std::clamp(t.getI("fitSolver", 0), 0, 2);
    sim.plotVaridomeBoundsTraces = t.getI("plotObservableBounds", 0);
    sim.plotStdErrBoundsTraces = t.getI("plotStdErrBounds", 0);
    sim.plotBestModelFit = t.getI("plotBestModelFit", 0);
    s.fitLevmarInitialMu = t.getD("fitLevmarInitialMu", 1e-4);
    s.fitLevmarTol1 = t.getD("fitLevmarTol1", 1e-8);
    s.fitLevmarTol2 = t.getD("fitLevmarTol2", 1e-8);
    s.fitLevmarTol3 = t.getD("fitLevmarTol3", 1e-12);
    // Fixed at 1 whatever the table holds; the stored number is carried over separately by
    // captureForSave.
    s.fitWhichFitter = 1;
    // The defaults above hide whether anything was stored, so one key that encode writes
    // unconditionally serves as the sign that settings were present.
    if (report) report->hasSettings = t.has("fitLevmarCycle");
}

// Leaves out the initial mu, the three tolerances, fitWhichFitter and varidomeMaxThreads, which
// captureForSave writes from the project's own options.
void encode(const Settings& settings, v2::HashTable& t) {
    const auto& v = settings.varidome;
    const auto& s = settings.solver;
    const auto& sim = settings.simulation;
    t.putI("varidomeGridsteps", v.varidomeGridSteps);
    t.putI("varidomeMaxParamMult", v.varidomeSearchMultMax);
    t.putI("includeNonRateParamsInVaridome", v.includeNonRateParameters);
    t.putI("fitLevmarBox", s.fitLevmarBox);
    t.putI("fitLevmarLn", s.fitLevmarLn);
    t.putI("fitLevmarLinear", s.fitLevmarLinear);
    t.putI("fitUserRange", s.userTimeRange);
    t.putD("varidomeMinParamMult", v.varidomeSearchMultMin);
    // The table holds the reciprocal and decodeInto inverts it again: 0.5 here is stored as 2.0
    // and read back as 0.5.
    const double tolerance = v.varidomeSSETolerance;
    t.putD("varidomeSSETolerance",
           (std::isfinite(tolerance) && tolerance > 0.0) ? 1.0 / tolerance : kAbsentSSETolerance);
    t.putD("varidomeColorBoundary", v.exportMultiple);
    t.putD("fitConcentrationBoundaryPercent", s.concentrationBoundaryPercent);
    t.putD("integratorErrorTolerance", sim.integratorErrorTolerance);
    t.putI("fitLevmarCycle", s.fitLevmarCycle);
    // A solver of 0 is what an absent key means, so it adds no key. If the key is already there it
    // must still be written, or an earlier 2 would be read back in place of the 0.
    if (s.fitSolver != 0 || t.has("fitSolver")) t.putI("fitSolver", s.fitSolver);
    t.putI("plotObservableBounds", sim.plotVaridomeBoundsTraces);
    t.putI("plotStdErrBounds", sim.plotStdErrBoundsTraces);
    t.putI("plotBestModelFit", sim.plotBestModelFit);
}

void decodeInto(document::ProjectDocument& document, v2::HashTable& t) {
    auto text = [&](const char* key) -> std::string {
        if (t.getType(key) != v2::zhSTR) return {};
        const char* s = t.getS(key, "");
        return s ? std::string(s) : std::string();
    };
    auto& p = document.project;
    for (const auto& [key, member] : kProjectTexts) p.*member = text(key);
    // An absent or unreadable value is a new project's.
    const ProjectState fresh;
    for (const auto& [key, member] : kProjectInts) p.*member = storedInt(t, key, true).value_or(fresh.*member);
    // These two stay optional, so that encode can leave out a key that was not stored instead of
    // writing a made-up 0.
    document.fitSetup.fitNormalizeType = storedInt(t, "fitNormalizeType", false);
    document.fitSetup.forceHomogenousNormalization = storedInt(t, "forceHomogenousNormalization", false);
}

void encode(const document::ProjectDocument& document, v2::HashTable& t) {
    const auto& p = document.project;
    for (const auto& [key, member] : kProjectTexts)
        if (!(p.*member).empty()) t.putS(key, (p.*member).c_str());
    for (const auto& [key, member] : kProjectInts) t.putI(key, p.*member);
    if (document.fitSetup.fitNormalizeType) t.putI("fitNormalizeType", *document.fitSetup.fitNormalizeType);
    if (document.fitSetup.forceHomogenousNormalization)
        t.putI("forceHomogenousNormalization", *document.fitSetup.forceHomogenousNormalization);
}

void decodeInto(fitting::FitConfig& config, v2::HashTable& t) {
    const std::optional<std::int32_t> type = storedInt(t, "fitNormalizeType", false);
    // Without a stored type the config keeps both its fields, even if the homogeneous flag is
    // stored; with a type but no flag, the flag becomes false.
    if (!type) return;
    config.normalization = static_cast<kinetics::normalizeType>(*type);
    config.forceHomogeneous = storedInt(t, "forceHomogenousNormalization", false).value_or(0) != 0;
}

// Changes these five fields and no others. The mu and tolerances equal decodeInto's defaults for
// absent keys, but the grid steps do not: 10 here, 0 there.
void applyPreset(Settings& settings) {
    settings.varidome.varidomeGridSteps = 10;
    settings.solver.fitLevmarInitialMu = 1e-4;
    settings.solver.fitLevmarTol1 = 1e-8;
    settings.solver.fitLevmarTol2 = 1e-8;
    settings.solver.fitLevmarTol3 = 1e-12;
}

namespace document {

ProjectDocument captureForSave(const ProjectDocument& source, const Settings& settings, v2::HashTable table,
                               const ViewWriter& writeView, RepositoryCapture repository) {
    ProjectDocument copy;
    copy.project = source.project;
    copy.fitSetup.fitNormalizeType = source.fitSetup.fitNormalizeType;
    copy.fitSetup.forceHomogenousNormalization = source.fitSetup.forceHomogenousNormalization;
    encode(source, table);
    if (writeView) writeView(table);

    // The clone's repository pointer is set explicitly in both branches below. With a copy it
    // points into the new document, and the document's move re-points it if the return moves the
    // object. When shared it points at the source's data, so the source must stay alive and in
    // place while the capture is used.
    copy.model = source.model.clone();
    if (repository == RepositoryCapture::Copy) {
        copy.repository = source.repository.clone();
        copy.model.repository = &copy.repository;
    } else {
        copy.model.repository = &source.repository;
    }
    // Taken from the cloned model's species, not from the source's own flag.
    copy.hasModel = !copy.model.species.empty();

    copy.fitSetup.config = source.fitSetup.config;
    copy.fitSetup.userBounds = source.fitSetup.userBounds;
    copy.fitSetup.userBoundsEnabled = source.fitSetup.userBoundsEnabled;
    copy.fitSetup.hasConfig = true;

    copy.varidomeResults = source.varidomeResults;
    copy.scatterPlots = source.scatterPlots;

    // A fit not worth saving leaves the copy's results at their defaults. One known only by its
    // positive chi2 gains the flag here.
    if (source.results.lastFitToSave()) {
        copy.results.hasLastFit = true;
        copy.results.lastFit = source.results.lastFit;
        copy.results.lastFitDirty = source.results.lastFitDirty;
        copy.results.lastFitDomain = source.results.lastFitDomain;
    }

    // Runs after the project and the view have written to the table, and after the config was
    // copied, so the normalization in the table overrides the one in the source's config.
    if (table.has("fitNormalizeType")) {
        copy.fitSetup.config.normalization = static_cast<kinetics::normalizeType>(table.getI("fitNormalizeType", 0));
        copy.fitSetup.config.forceHomogeneous = table.getI("forceHomogenousNormalization", 0) != 0;
    }

    // The solver's initial mu and tolerances travel from file to file as
    // stored in the project, not from the settings.
    v2::HashTable& own = readable(source.options);
    table.putI("varidomeMaxThreads", own.getI("varidomeMaxThreads", 0));
    table.putI("fitWhichFitter", own.getI("fitWhichFitter", 1));
    table.putD("fitLevmarInitialMu", own.getD("fitLevmarInitialMu", 1e-4));
    table.putD("fitLevmarTol1", own.getD("fitLevmarTol1", 1e-8));
    table.putD("fitLevmarTol2", own.getD("fitLevmarTol2", 1e-8));
    table.putD("fitLevmarTol3", own.getD("fitLevmarTol3", 1e-12));

    // None of the six values above is written by this call, so they stand.
    encode(settings, table);
    copy.options = std::move(table);
    return copy;
}

}  // namespace document
}  // namespace xcore
