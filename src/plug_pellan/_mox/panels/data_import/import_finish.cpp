/*
 * Turns a pending measured-data import into finished traces and the collection record that
 * describes them. finishMeasuredDataImport first rejects names that give no usable grouping, then
 * sets up one builder per data column, feeds the rows to all builders in a single pass, and labels
 * each finished trace. The vectors of columns and builders run in parallel, and their shared index
 * is how a finished trace finds its column again. Offset, wavelength and source text are worked
 * out once and used for both the trace labels and the collection, so the two agree.
 */
#include "plug_pellan/_mox/panels/data_import/import_finish.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "primitives/format_float.h"

namespace mox {

namespace {

std::string formatThreeDigits(double value) { return xcore::formatFloat(value, 3, 'g', 0, false); }

// Cuts an earlier import's suffix off a re-imported source.
std::string sourceStem(std::string text)
{
    // The markers are tried in this order and the first one found ends the search; everything from
    // its first occurrence on is dropped. "run.txt *Edit* W5" becomes "run.txt", ready for a fresh
    // suffix from importSourceText.
    for (const char* marker : {" Deadtime", " (reimport", " *Edit*"}) {
        const std::size_t at = text.find(marker);
        if (at != std::string::npos) {
            text.erase(at);
            break;
        }
    }
    return text;
}

std::string averageSigmaText(const ImportMapping& mapping, int column)
{
    const auto index = static_cast<std::size_t>(column);
    // The sigma list may be shorter than the table is wide; a column past its end counts as having
    // no sigma.
    return index < mapping.averageSigma.size() ? mapping.averageSigma[index] : "*";
}

// The names of the block's columns; absent names are empty.
std::vector<std::string> columnNames(const MeasuredDataImport& pending)
{
    std::vector<std::string> names = pending.mapping.names;
    // Besides padding a short list, this drops names beyond the table's last column, so no group
    // can refer to a column the table lacks.
    names.resize(pending.table.columnCount);
    return names;
}

// Writes the import's properties onto a finished trace. In a wavelength file it may also divide
// the trace's data in place, so it must run just once per trace.
void labelTrace(kinetics::Trace& trace, const ImportDataColumn& column, const MeasuredDataImport& pending,
                const ImportColumnGroups& groups, const std::string& source, double wavelength)
{
    kinetics::TraceProperties& p = trace.properties();
    // In a wavelength file each trace is named "1", matching the refConcentration set below; the
    // column's own name goes into impConcentration when it is a number.
    p.stringProperties["name"] = groups.wavelengthFile ? "1" : column.name;
    p.intProperties["importCol"] = column.column;
    p.stringProperties["optime"] = fmt::format("Imported: {}", pending.localTime);
    p.stringProperties["source"] = source;
    p.doubleProperties["wavelength"] = wavelength;
    p.intProperties["repo_import"] = 1;

    const std::string sigma = averageSigmaText(pending.mapping, column.column);
    if (sigma != "*") {
        const int n = effectiveAverageCount(pending.mapping.averageCount);
        // Averaging n rows shrinks the error of the mean by the square root of n: a sigma of 0.6
        // with 4 rows averaged is stored as 0.3.
        p.doubleProperties["sigmaAvgExternal"] = kinetics::readLeadingNumber(sigma) / std::sqrt(double(n));
    }
    if (pending.concentrationSeries) p.stringProperties["concentration"] = column.name;
    if (groups.concentrationFile) p.intProperties["vsConcentration"] = 1;
    if (!groups.wavelengthFile) return;

    // A spectrum named by its concentration is scaled to the reference concentration 1.
    p.intProperties["vsWavelength"] = 1;
    p.doubleProperties["refConcentration"] = 1.0;
    const bool numeric = kinetics::isNumericField(column.name);
    const double concentration = numeric ? kinetics::readLeadingNumber(column.name) : 0.0;
    p.stringProperties["impConcentration"] = numeric ? fmt::format("{:g}", concentration) : "unknown";
    // Zero is excluded because it would divide by zero, and a concentration within epsilon of 1
    // needs no scaling. For a column named "2", a value of 5 becomes 2.5 and scaleData becomes
    // 0.5.
    if (numeric && concentration != 0.0 &&
        std::fabs(concentration - 1.0) >= std::numeric_limits<double>::epsilon()) {
        for (double& v : trace.data()) v /= concentration;
        p.scaleData = 1.0 / concentration;
    }
}

kinetics::TraceCollectionInfo importCollection(const MeasuredDataImport& pending, const ImportColumnGroups& groups,
                                               const std::string& source, double wavelength)
{
    kinetics::TraceCollectionInfo c;
    c.stringMetadata["optime"] = fmt::format("Repo Import: {}", pending.localTime);
    c.stringMetadata["source"] = source;
    c.intMetadata["repo_import"] = 1;
    // The || binds tighter than the ?:, so either flag alone gives 1.
    c.intMetadata["concSeries"] = pending.concentrationSeries || groups.concentrationFile ? 1 : 0;
    c.doubleMetadata["wavelength"] = wavelength;
    c.intMetadata["plot"] = pending.showDataPlot;
    if (!pending.table.header.empty()) c.stringMetadata["headerText"] = pending.table.header;
    return c;
}

}  // namespace

double importTimeOffset(const ImportMapping& mapping) { return kinetics::readLeadingNumber(mapping.timeOffset); }

double importWavelength(const ImportMapping& mapping) { return kinetics::readLeadingNumber(mapping.wavelength); }

// Re-import text takes precedence over the path. With offset and wavelength both 0, the path
// "run.txt" gives "run.txt " and the re-import source "run.txt *Edit* W5" gives "run.txt *Edit* ";
// the trailing space stays.
std::string importSourceText(const std::string& path, const std::string& reimportSource, double timeOffset,
                             double wavelength)
{
    const bool reimport = !reimportSource.empty();
    std::string text = sourceStem(reimport ? reimportSource : !path.empty() ? path : "Unknown Origin");
    text += ' ';
    if (reimport) text += "*Edit* ";
    if (timeOffset != 0.0) text += "DT" + formatThreeDigits(timeOffset) + ' ';
    if (wavelength != 0.0) text += "W" + formatThreeDigits(wavelength);
    return text;
}

std::string emptyImportColumnText(const ImportDataColumn& column)
{
    // Columns count from 0 in the code and from 1 in the message, hence the added 1.
    return fmt::format("Column {} (\"{}\") gives no point: each of its values is missing, or its time lies outside "
                       "0 to 1e10 after the time offset.  {}",
                       column.column + 1, column.name, kInvalidFormatText);
}

FinishedImport finishMeasuredDataImport(const MeasuredDataImport& pending)
{
    // The outcome starts as Refused and changes only after the last column has given its trace, so
    // each early return is a refusal that carries its error text.
    FinishedImport result;
    const std::vector<std::string> names = columnNames(pending);
    result.error = importMappingProblem(names);
    if (!result.error.empty()) return result;
    const ImportColumnGroups groups = importColumnGroups(names);

    const double offset = importTimeOffset(pending.mapping);
    const double wavelength = importWavelength(pending.mapping);
    const std::string source = importSourceText(pending.path, pending.reimportSource, offset, wavelength);

    kinetics::ImportConfig config;
    config.averageCount = effectiveAverageCount(pending.mapping.averageCount);
    config.timeOffset = offset;
    // Every column's points gathered in one walk of the block, which is split line by line.
    std::vector<const ImportDataColumn*> columns;
    std::vector<kinetics::ImportTraceBuilder> builders;
    for (const ImportColumnGroup& group : groups.groups) {
        config.timeColumn = group.xColumn;
        for (const ImportDataColumn& column : group.dataColumns) {
            config.dataColumn = column.column;
            // Set even when it is -1; otherwise a column without a sigma column would inherit the
            // one of the column before it.
            config.sigmaColumn = column.sigmaColumn;
            // The pointer refers into groups, which is const and lives until the function returns,
            // so it stays valid for the labels and the refusal text.
            columns.push_back(&column);
            builders.emplace_back(config);
        }
    }
    for (const kinetics::ImportBlockRows::Row& row : kinetics::ImportBlockRows(pending.table))
        for (kinetics::ImportTraceBuilder& builder : builders) builder.add(row);
    result.traces.reserve(builders.size());
    for (std::size_t k = 0; k < builders.size(); ++k) {
        std::optional<kinetics::Trace> trace = builders[k].finish();
        if (!trace) {
            // Traces already finished are dropped too: if the second of three columns has no
            // point, the first one's trace goes and the third is not finished at all.
            result.traces.clear();
            result.error = emptyImportColumnText(*columns[k]);
            return result;
        }
        labelTrace(*trace, *columns[k], pending, groups, source, wavelength);
        result.traces.push_back(std::move(*trace));
    }
    result.outcome = FinishedImport::Outcome::Imported;
    result.collection = importCollection(pending, groups, source, wavelength);
    // With both flags set, the histogram wins.
    if (pending.singleMoleculeHistogram) result.processKind = 1;
    else if (pending.isothermalTitration) result.processKind = 0;
    return result;
}

}  // namespace mox
