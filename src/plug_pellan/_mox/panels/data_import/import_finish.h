#pragma once
// Finishing a measured-data import: the mapped columns of the surveyed table become one trace per
// data column and the collection that gathers them. Everything is built before the repository is
// touched, so a column that gives no trace refuses the whole import and nothing is added.

#include <string>
#include <string_view>
#include <vector>

#include "kinetics/data/trace.h"
#include "kinetics/data/trace_import.h"
#include "kinetics/data/trace_repository.h"
#include "plug_pellan/_mox/panels/data_import/import_mapping.h"

namespace mox {

// A pending import as the mapping dialog leaves it.
struct MeasuredDataImport {
    kinetics::ImportTable table;     // from kinetics::readImportTable
    std::string path;                // the file's path
    std::string reimportSource;      // source text of re-imported repository data; empty otherwise
    ImportMapping mapping;           // names and average sigmas per column, averaging, offset, wavelength
    bool concentrationSeries = false;
    bool singleMoleculeHistogram = false;
    bool isothermalTitration = false;
    int showDataPlot = 0;
    std::string localTime;           // the import's time for "optime"
};

inline constexpr std::string_view kInvalidFormatTitle = "Invalid Format";
inline constexpr std::string_view kInvalidFormatText =
    "The data file does not follow the required format. Please check for extra tabs between columns and ensure "
    "that round off errors have not resulted in time columns with repeating values. See the instruction manual for "
    "guidelines.";
inline constexpr std::string_view kSigmaModifiedTitle = "Sigma Values Modified";
inline constexpr std::string_view kSigmaModifiedText =
    "Some of the sigma values for your data have been modified during import.  See the message below, and edit "
    "your data file and reimport if these modifications are not suitable.\n\n"
    "The sigma values for this data contained some NaN entries.  These were replaced with the average sigma, or if "
    "the whole column was NaN, the sigma values have been removed.\n\n";

struct FinishedImport {
    enum class Outcome {
        Imported,  // add the traces, then the collection with their ids
        Refused,   // the names give no trace, or a data column gave none: add nothing, show the refusal
    };
    Outcome outcome = Outcome::Refused;
    std::vector<kinetics::Trace> traces;      // in group order, then column order
    kinetics::TraceCollectionInfo collection;  // id -1; the caller fills in the added trace ids
    std::string error;                         // the refusal text
    int processKind = -1;                      // ProcessImportedTraces kind: 1 histogram, 0 titration, -1 none
};

// The offset and wavelength as the finish reads them from their texts.
double importTimeOffset(const ImportMapping& mapping);
double importWavelength(const ImportMapping& mapping);

// The source text stored on every trace and the collection of an import.
std::string importSourceText(const std::string& path, const std::string& reimportSource, double timeOffset,
                             double wavelength);

// The refusal of a data column that gives no point.
std::string emptyImportColumnText(const ImportDataColumn& column);

// Never half: the names must give every data column its x column (importMappingProblem), and
// every data column must give a trace, or nothing is imported.
FinishedImport finishMeasuredDataImport(const MeasuredDataImport& pending);

}  // namespace mox
