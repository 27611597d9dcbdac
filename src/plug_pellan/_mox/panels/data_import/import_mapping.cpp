/*
 * Gives each column name a role, groups data columns under the x column to their left, and checks
 * whether a mapping can be imported. importColumnRole is the common base: the grouping, the
 * refusal text and the check all ask it about the names, so they follow the same rules.
 * checkMappingOn also counts the rows that each data column would keep and validates the offset,
 * wavelength and sigma texts. No state is held between calls, and the two checkImportMapping
 * overloads differ only in the kind of rows they pass to the shared template.
 */
#include "plug_pellan/_mox/panels/data_import/import_mapping.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kinetics/data/trace_import.h"

namespace mox {

namespace {

// The cast is needed because std::isspace is undefined for negative values, which bytes above 127
// become where char is signed.
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The result is a view into the caller's text and must not outlive it.
std::string_view trimmedBothEnds(std::string_view text)
{
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// A number the import can store: "1e400" would become an infinity.
bool isStorableNumber(std::string_view text)
{
    return kinetics::isNumericField(text) && !kinetics::isOutOfRangeNumber(text, kinetics::readLeadingNumber(text));
}

// Blank text is Unchanged rather than Invalid, so clearing a field adds no error to the check.
ImportFieldState numberFieldState(std::string_view text)
{
    const std::string_view trimmed = trimmedBothEnds(text);
    if (trimmed.empty()) return ImportFieldState::Unchanged;
    return isStorableNumber(trimmed) ? ImportFieldState::Valid : ImportFieldState::Invalid;
}

}  // namespace

// Leading white space is kept, so " time" does not match the time role and is treated as a data
// column.
std::string trimmedImportName(std::string_view name)
{
    while (!name.empty() && isSpace(name.back())) name.remove_suffix(1);
    return std::string(name);
}

// "time" and "sigma" must match the whole name, while "wave" and "conc" match as prefixes:
// "Wavelength (nm)" is an x column, but "time (s)" is a data column.
ImportColumnRole importColumnRole(std::string_view name)
{
    const std::string trimmed = trimmedImportName(name);
    if (trimmed.empty()) return ImportColumnRole::Skipped;
    if (kinetics::equalsIgnoringCase(trimmed, "time")) return ImportColumnRole::Time;
    if (kinetics::startsWithIgnoringCase(trimmed, "wave")) return ImportColumnRole::Wavelength;
    if (kinetics::startsWithIgnoringCase(trimmed, "conc")) return ImportColumnRole::Concentration;
    if (kinetics::equalsIgnoringCase(trimmed, "sigma")) return ImportColumnRole::Sigma;
    return ImportColumnRole::Data;
}

bool isImportXRole(ImportColumnRole role)
{
    return role == ImportColumnRole::Time || role == ImportColumnRole::Wavelength ||
           role == ImportColumnRole::Concentration;
}

std::string importNameText(std::string_view title)
{
    // The {:g} format keeps six significant digits, so a title of "0.1234567" is shown as
    // "0.123457".
    std::string text = !title.empty() && std::isdigit(static_cast<unsigned char>(title.front()))
                           ? fmt::format("{:g}", kinetics::readLeadingNumber(title))
                           : std::string(title);
    // Cut before trimming, so that white space which the cut leaves at the end is removed as well.
    if (text.size() > 255) text.resize(255);
    return trimmedImportName(text);
}

// The names "time", "A", "sigma", "B", "wave", "C" give two groups: x column 0 with A (column 1,
// sigma column 2) and B (column 3), then x column 4 with C (column 5).
ImportColumnGroups importColumnGroups(const std::vector<std::string>& names)
{
    ImportColumnGroups result;
    for (std::size_t k = 0; k < names.size(); ++k) {
        const int column = static_cast<int>(k);
        const ImportColumnRole role = importColumnRole(names[k]);
        if (isImportXRole(role)) {
            result.groups.push_back({column, {}});
            result.wavelengthFile |= role == ImportColumnRole::Wavelength;
            result.concentrationFile |= role == ImportColumnRole::Concentration;
        } else if (result.groups.empty()) {
            continue;
        } else if (role == ImportColumnRole::Sigma) {
            std::vector<ImportDataColumn>& data = result.groups.back().dataColumns;
            // The sigma goes to the latest data column of the group, even across skipped columns,
            // and a second sigma column replaces the first.
            if (!data.empty()) data.back().sigmaColumn = column;
        } else if (role == ImportColumnRole::Data) {
            result.groups.back().dataColumns.push_back({column, trimmedImportName(names[k]), -1});
        }
    }
    return result;
}

int effectiveAverageCount(int averageCount) { return std::max(averageCount, 1); }

std::string importMappingProblem(const std::vector<std::string>& names)
{
    constexpr std::string_view roles = "(time, or a name beginning with wave or conc)";
    std::vector<std::string> named;
    int lastX = -1;
    bool dataAfterLastX = false;
    for (std::size_t k = 0; k < names.size(); ++k) {
        const ImportColumnRole role = importColumnRole(names[k]);
        if (role == ImportColumnRole::Skipped) continue;
        named.push_back(fmt::format("\"{}\"", trimmedImportName(names[k])));
        if (isImportXRole(role)) {
            lastX = static_cast<int>(k);
            // Reset at each x column, so only the last one needs data after it: "time", "wave",
            // "A" passes, while "time", "A", "wave" is refused.
            dataAfterLastX = false;
        } else if (role == ImportColumnRole::Data) {
            if (lastX < 0)
                return fmt::format("Column {} (\"{}\") comes before any x column {}, so it has no x values.", k + 1,
                                   trimmedImportName(names[k]), roles);
            dataAfterLastX = true;
        }
    }
    if (named.empty()) return "No column is named, so there is nothing to import.";
    if (dataAfterLastX) return {};
    const bool anyData = std::any_of(names.begin(), names.end(), [](const std::string& name) {
        return importColumnRole(name) == ImportColumnRole::Data;
    });
    if (!anyData)
        return fmt::format("No column holds data: {} only name x columns {} or sigma columns, so there is no "
                           "trace to import.",
                           fmt::join(named, ", "), roles);
    // lastX is a valid index here: some column holds data, and a data column before any x column
    // has already returned above.
    return fmt::format("Column {} (\"{}\") is an x column {} with no data column after it.", lastX + 1,
                       trimmedImportName(names[static_cast<std::size_t>(lastX)]), roles);
}

namespace {

// Rounds up because a last, partly filled group of rows still gives a point: 10 rows by 4 give 3.
// n must not be 0, which effectiveAverageCount ensures.
int roundedUpDivision(int count, int n) { return count / n + (count % n != 0 ? 1 : 0); }

std::string countText(int fewest, int most)
{
    return fewest == most ? fmt::format("{}", most) : fmt::format("{} to {}", fewest, most);
}

}  // namespace

namespace {

template <class Rows>
ImportMappingCheck checkMappingOn(const ImportMapping& mapping, const Rows& rows)
{
    ImportMappingCheck check;
    const int n = effectiveAverageCount(mapping.averageCount);
    const int lines = static_cast<int>(rows.size());
    int fewest = lines;
    int most = lines;
    bool counted = false;
    kinetics::ImportConfig config;
    config.timeOffset = kinetics::readLeadingNumber(mapping.timeOffset);
    for (const ImportColumnGroup& group : importColumnGroups(mapping.names).groups) {
        config.timeColumn = group.xColumn;
        for (const ImportDataColumn& column : group.dataColumns) {
            config.dataColumn = column.column;
            const int kept = kinetics::importKeptRowCount(rows, config);
            // The first column replaces the starting line count instead of being compared with it;
            // otherwise most would stay at the line count even if each column lost rows. With 100
            // lines and columns keeping 90 and 95, the text reads "90 to 95".
            fewest = counted ? std::min(fewest, kept) : kept;
            most = counted ? std::max(most, kept) : kept;
            counted = true;
        }
    }
    check.totalText = "Datapoints: " + countText(fewest, most);
    // Continuing with 90 and 95 kept rows and n = 10, the result is "9 to 10" and resultDatapoints
    // is 10.
    check.resultDatapoints = roundedUpDivision(most, n);
    check.resultText = "Result Datapoints: " + countText(roundedUpDivision(fewest, n), check.resultDatapoints);
    if (check.resultDatapoints > 2000) check.warningText = kTooManyDatapointsText;

    check.timeOffset = numberFieldState(mapping.timeOffset);
    check.wavelength = numberFieldState(mapping.wavelength);
    check.errors += (check.timeOffset == ImportFieldState::Invalid) + (check.wavelength == ImportFieldState::Invalid);

    // Role columns show a plain text in the sigma row instead of an editor.
    const std::size_t columns = std::max(mapping.names.size(), mapping.averageSigma.size());
    check.averageSigma = mapping.averageSigma;
    // Sized to the longer of the two lists, so the loop below can index the sigma vectors
    // whichever list is short.
    check.averageSigma.resize(columns);
    check.averageSigmaChecked.assign(columns, false);
    check.averageSigmaInvalid.assign(columns, false);
    for (std::size_t i = 1; i < columns; ++i) {
        const ImportColumnRole role = importColumnRole(i < mapping.names.size() ? mapping.names[i] : "");
        // Unnamed columns are not passed over here, so a bad sigma text under one still counts as
        // an error.
        if (isImportXRole(role) || role == ImportColumnRole::Sigma) continue;
        std::string text(trimmedBothEnds(check.averageSigma[i]));
        // A text that reads as zero, such as "0.0", means no sigma; rewriting it to "*" also makes
        // it pass the validity test that follows.
        if (text.empty() || kinetics::readLeadingNumber(text) == 0.0) text = "*";
        const bool valid = text == "*" || isStorableNumber(text);
        check.averageSigma[i] = std::move(text);
        check.averageSigmaChecked[i] = true;
        check.averageSigmaInvalid[i] = !valid;
        check.errors += valid ? 0 : 1;
    }

    bool seenX = false;
    bool dataAfterX = false;
    for (const std::string& name : mapping.names) {
        const ImportColumnRole role = importColumnRole(name);
        if (isImportXRole(role)) {
            seenX = true;
            dataAfterX = false;
        } else if (role == ImportColumnRole::Data) {
            // Each data column ahead of the first x column adds its own error.
            if (!seenX) ++check.errors;
            dataAfterX = true;
        }
    }
    // The extra 1 catches a mapping whose entries are all valid but whose names do not end in an x
    // column with data, such as "time" alone.
    check.disabled = check.errors + (seenX && dataAfterX ? 0 : 1);
    if (check.disabled != 0) {
        // A problem with the names is reported ahead of invalid entries; the general text is used
        // only when the names are in order.
        check.problemText = importMappingProblem(mapping.names);
        if (check.problemText.empty()) check.problemText = kInvalidEntriesText;
    }
    return check;
}

}  // namespace

ImportMappingCheck checkImportMapping(const ImportMapping& mapping, const std::vector<std::vector<std::string>>& rows)
{
    return checkMappingOn(mapping, rows);
}

ImportMappingCheck checkImportMapping(const ImportMapping& mapping, const kinetics::ImportBlockRows& rows)
{
    return checkMappingOn(mapping, rows);
}

}  // namespace mox
