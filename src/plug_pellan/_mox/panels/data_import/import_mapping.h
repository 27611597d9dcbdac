#pragma once
// The column mapping of a measured-data import: what each column's name makes of it, the column
// groups the traces are built from, and the checks the mapping dialog runs after every edit.

#include <string>
#include <string_view>
#include <vector>

#include "kinetics/data/trace_import.h"

namespace mox {

enum class ImportColumnRole {
    Skipped,        // empty name: not imported
    Time,           // x column of times
    Wavelength,     // x column of wavelengths
    Concentration,  // x column of concentrations
    Sigma,          // sigma column of the nearest data column to its left
    Data,           // a data column, named after its trace
};

// The name without its trailing white space.
std::string trimmedImportName(std::string_view name);

// Role of a column name; trailing white space and letter case do not matter.
ImportColumnRole importColumnRole(std::string_view name);

bool isImportXRole(ImportColumnRole role);

// A column title as its name editor first shows it: a title that starts with a digit becomes the
// number read from its start ("2abc" gives "2"), then at most 255 characters, trailing white
// space removed.
std::string importNameText(std::string_view title);

struct ImportDataColumn {
    int column = 0;
    std::string name;      // trailing white space removed
    int sigmaColumn = -1;  // -1: none
};

// An x column and the data columns that follow it.
struct ImportColumnGroup {
    int xColumn = 0;
    std::vector<ImportDataColumn> dataColumns;
};

struct ImportColumnGroups {
    std::vector<ImportColumnGroup> groups;
    bool wavelengthFile = false;     // some x column is a wavelength column
    bool concentrationFile = false;  // some x column is a concentration column
};

// Groups the named columns in order. A data column before any x column and a sigma column with
// no data column before it in its group have nowhere to go and are left out.
ImportColumnGroups importColumnGroups(const std::vector<std::string>& names);

// What the user has entered in the mapping dialog, one entry per column of the data block.
struct ImportMapping {
    std::vector<std::string> names;
    std::vector<std::string> averageSigma;  // "*": none
    int averageCount = 1;                   // rows averaged into one point; below 1 counts as 1
    std::string timeOffset = "0";
    std::string wavelength = "0";
};

// The averaging count in effect.
int effectiveAverageCount(int averageCount);

enum class ImportFieldState {
    Unchanged,  // empty: accepted, its colour left as it is
    Valid,
    Invalid,
};

// Why names give no import, as the user reads it: nothing named, no data column, a data column
// before any x column, or a last x column with no data column after it; empty when every data
// column has its x column.
std::string importMappingProblem(const std::vector<std::string>& names);

struct ImportMappingCheck {
    // Points the import will store per data column, missing values and times out of range left
    // out (the block's line count while no data column is named): "Datapoints: {}", or "{} to
    // {}" when the columns differ.
    std::string totalText;
    int resultDatapoints = 0; // the most points of a column after averaging
    std::string resultText;   // "Result Datapoints: {}", or "{} to {}" as above
    std::string warningText;  // empty unless too many points remain
    ImportFieldState timeOffset = ImportFieldState::Unchanged;
    ImportFieldState wavelength = ImportFieldState::Unchanged;
    // Per column: the average-sigma text after the check (empty and zero become "*"), and whether
    // its editor is checked and turns red. Column 0 and role columns have no checked editor.
    std::vector<std::string> averageSigma;
    std::vector<bool> averageSigmaChecked;
    std::vector<bool> averageSigmaInvalid;
    int errors = 0;
    // The import button's "disabled" value: the errors, plus 1 when no x column is followed by a
    // data column at the end; 0 enables the import.
    int disabled = 0;
    // Why the import is disabled (importMappingProblem, else the entries in red); empty when enabled.
    std::string problemText;
};

inline constexpr std::string_view kTooManyDatapointsText =
    "For best performance, it is recommended that you average to 2000 or fewer data points.";

inline constexpr std::string_view kInvalidEntriesText = "The entries in red are not numbers.";

// `rows`: the split lines of the data block.
ImportMappingCheck checkImportMapping(const ImportMapping& mapping,
                                      const std::vector<std::vector<std::string>>& rows);
ImportMappingCheck checkImportMapping(const ImportMapping& mapping, const kinetics::ImportBlockRows& rows);

}  // namespace mox
