/*
 * Turns columns of traces into a text table. Each line is built cell by cell in a string, and
 * every cell ends in one shared routine that adds the tab or padding, then the line is written in
 * one piece. Printing first settles whether sigma columns exist, then makes a header pass and a
 * data pass. Both passes fetch the traces and derive the time columns by the same rule, so the
 * getter must give the same traces each time or labels and numbers no longer line up.
 */
#include "plug_pellan/_mox/io/export_table.h"

#include <cmath>
#include <cstddef>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "primitives/format_float.h"

namespace mox::export_internal {
namespace {

// Neighbouring columns whose times agree this closely share one time column.
constexpr double kSharedTimeTolerance = 1e-10;

constexpr std::string_view kMissing = "NaN";

// The tolerance is absolute, not relative: times 5e-11 apart agree, times 2e-10 apart do not. Two
// traces without time points count as the same.
bool sameTimes(const kinetics::Trace& left, const kinetics::Trace& right)
{
    const std::vector<double>& a = left.time();
    const std::vector<double>& b = right.time();
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (std::fabs(a[k] - b[k]) > kSharedTimeTolerance) return false;
    return true;
}

// For these types one number describes the whole column, so the sigma header line can show it; for
// the others it shows "*".
bool hasSingleSigmaValue(int sigmaType)
{
    const auto type = static_cast<kinetics::normalizeType>(sigmaType);
    return type == kinetics::normalizeType::SigmaAvgExternal || type == kinetics::normalizeType::SigmaAvgAFit ||
           type == kinetics::normalizeType::SigmaAvgAFitFamily;
}

// Row 0 at point k; a trace without rows has no value there.
double firstRowValue(const kinetics::Trace& trace, std::size_t k)
{
    // Values are stored point by point, with all rows of a point together: with 3 rows, row 0 of
    // point 2 is at index 6.
    const std::size_t index = k * trace.rowCount();
    return trace.rowCount() > 0 && index < trace.data().size() ? trace.data()[index] : NAN;
}

// Null traces are skipped; with no trace at all the result is 0 and the table gets no data lines.
std::size_t longestTrace(const std::vector<const kinetics::Trace*>& traces)
{
    std::size_t most = 0;
    for (const kinetics::Trace* trace : traces)
        if (trace && trace->columnCount() > most) most = trace->columnCount();
    return most;
}

// Leaves `line` empty, so callers fill the same string again for the next line.
void writeLine(std::FILE* file, std::string& line)
{
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), file);
    line.clear();
}

}  // namespace

ExportTableBuilder::ExportTableBuilder(const ExportConfig& config) : config_(config) {}

// Call order is column order from left to right. It matters because time sharing and the header
// names compare each column with its left neighbour.
void ExportTableBuilder::addColumn(ExportColumnMeta column) { columns_.push_back(std::move(column)); }

void ExportTableBuilder::setDomainLabel(std::string label) { domainLabel_ = std::move(label); }

// Tab mode ends every cell with a tab; fixed mode pads to the width, and a cell
// that fills it is still followed by one blank so that the line splits at blanks.
void ExportTableBuilder::endCell(std::string& line, std::size_t cellStart) const
{
    if (config_.useTabs) {
        line += '\t';
        return;
    }
    // Readers count characters: a UTF-8 continuation byte takes no place of its own.
    std::size_t length = 0;
    // For example "L = 1 µM" is 9 bytes but 8 characters, so at width 13 it gets 5 blanks.
    for (std::size_t k = cellStart; k < line.size(); ++k)
        if ((static_cast<unsigned char>(line[k]) & 0xC0) != 0x80) ++length;
    // A negative width would become a huge number in the cast; as 0 it simply puts one blank after
    // each cell.
    const std::size_t width = config_.cellWidth > 0 ? static_cast<std::size_t>(config_.cellWidth) : 0;
    if (length < width)
        line.append(width - length, ' ');
    else
        line += ' ';
}

void ExportTableBuilder::appendValue(std::string& line, double value) const
{
    // The line already holds the earlier cells, so the padding must be measured from where this
    // one starts.
    const std::size_t start = line.size();
    if (std::isnan(value))
        line += kMissing;
    else if (config_.significantDigits > 0)
        line += xcore::formatFloat(value, config_.significantDigits, 'g', 0, false);
    else
        line += xcore::formatRoundTrip(value);
    endCell(line, start);
}

// The cast to unsigned char keeps UTF-8 text whole: where char is signed, bytes from 0x80 up would
// be negative and turn into blanks.
void ExportTableBuilder::appendText(std::string& line, std::string_view text) const
{
    const std::size_t start = line.size();
    // A tab or line break inside a label would shift every later cell or split the line.
    for (const char c : text) line += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    endCell(line, start);
}

std::string ExportTableBuilder::formatValue(double value) const
{
    std::string cell;
    appendValue(cell, value);
    return cell;
}

std::string ExportTableBuilder::formatString(std::string_view text) const
{
    std::string cell;
    appendText(cell, text);
    return cell;
}

bool ExportTableBuilder::needsTimeColumn(int column, const TraceGetter& getTrace) const
{
    // An index outside the table also answers true, without asking the getter.
    if (column <= 0 || column >= static_cast<int>(columns_.size())) return true;
    const ExportColumnMeta& previous = columns_[static_cast<std::size_t>(column - 1)];
    const ExportColumnMeta& current = columns_[static_cast<std::size_t>(column)];
    const kinetics::Trace* left = getTrace(previous.experimentIndex, previous.observableIndex);
    const kinetics::Trace* right = getTrace(current.experimentIndex, current.observableIndex);
    return !left || !right || !sameTimes(*left, *right);
}

int ExportTableBuilder::getMaxColumnCount(const TraceGetter& getTrace) const
{
    return static_cast<int>(longestTrace(columnTraces(getTrace)));
}

// Counts changes, not distinct numbers: 1,1,2,1 gives 2. Fewer than two columns give 0.
int ExportTableBuilder::countIndexChanges(int selector) const
{
    int changes = 0;
    for (std::size_t i = 1; i < columns_.size(); ++i) {
        const ExportColumnMeta& a = columns_[i - 1];
        const ExportColumnMeta& b = columns_[i];
        if (selector == 0 ? a.experimentNumber != b.experimentNumber : a.seriesNumber != b.seriesNumber) ++changes;
    }
    return changes;
}

// The getter owns the traces and keeps them until print returns, so one pass
// asks it once per column.
std::vector<const kinetics::Trace*> ExportTableBuilder::columnTraces(const TraceGetter& getTrace) const
{
    // Null traces keep their place, so entry i belongs to column i.
    std::vector<const kinetics::Trace*> traces;
    traces.reserve(columns_.size());
    for (const ExportColumnMeta& column : columns_)
        traces.push_back(getTrace(column.experimentIndex, column.observableIndex));
    return traces;
}

// The same rule as needsTimeColumn, applied to traces already fetched. A null trace on either side
// forces a separate time column.
std::vector<bool> ExportTableBuilder::timeColumns(const std::vector<const kinetics::Trace*>& traces) const
{
    std::vector<bool> own(traces.size(), true);
    for (std::size_t i = 1; i < traces.size(); ++i)
        own[i] = !traces[i - 1] || !traces[i] || !sameTimes(*traces[i - 1], *traces[i]);
    return own;
}

int ExportTableBuilder::printHeaders(std::FILE* file, const TraceGetter& getTrace, bool sigmaLine) const
{
    if (columns_.empty()) return 0;
    const std::vector<const kinetics::Trace*> traces = columnTraces(getTrace);
    const std::vector<bool> ownTime = timeColumns(traces);

    // The four lines grow together, one cell each per step, so they match the data lines in cell
    // count whichever of them are written.
    std::string experimentLine, seriesLine, sigmaValues, labelLine;
    // Column numbers start at 0 or 1, so -1 makes the first column show its names.
    int previousExperiment = -1;
    int previousSeries = -1;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        const ExportColumnMeta& column = columns_[i];
        const kinetics::Trace* trace = traces[i];
        if (ownTime[i]) {
            appendText(experimentLine, " ");
            appendText(seriesLine, " ");
            // The "*" fills the place, so that a line split at blanks keeps its cell count.
            appendText(sigmaValues, i == 0 ? "Sigma" : "*");
            appendText(labelLine, domainLabel_);
        }
        // A name stands only where the number changes: experiments 1,1,2 give "Experiment1", a
        // blank cell, "Experiment2".
        appendText(experimentLine, column.experimentNumber != previousExperiment
                                       ? fmt::format("Experiment{}", column.experimentNumber)
                                       : std::string(" "));
        std::string member = " ";
        if (column.seriesNumber != previousSeries)
            member = column.seriesName.empty() ? fmt::format("Series{}", column.seriesNumber) : column.seriesName;
        appendText(seriesLine, member);
        const auto sigmaType = static_cast<kinetics::normalizeType>(column.sigmaType);
        if (trace && hasSingleSigmaValue(column.sigmaType))
            appendValue(sigmaValues, kinetics::getSigmaValue(*trace, 0, 0, sigmaType, 0.0));
        else
            appendText(sigmaValues, "*");
        appendText(labelLine, column.label.empty() ? fmt::format("S{}", column.observableNumber) : column.label);
        if (sigmaColumns_) {
            appendText(experimentLine, " ");
            appendText(seriesLine, " ");
            appendText(sigmaValues, "*");
            appendText(labelLine, "sigma");
        }
        previousExperiment = column.experimentNumber;
        previousSeries = column.seriesNumber;
    }

    // A table of a single experiment or series leaves out that line, so the number of header lines
    // varies; the label line is always there.
    if (countIndexChanges(0) > 0) writeLine(file, experimentLine);
    if (countIndexChanges(1) > 0) writeLine(file, seriesLine);
    if (sigmaLine) writeLine(file, sigmaValues);
    writeLine(file, labelLine);
    return static_cast<int>(columns_.size());
}

int ExportTableBuilder::printData(std::FILE* file, const TraceGetter& getTrace) const
{
    if (columns_.empty()) return 0;
    const std::vector<const kinetics::Trace*> traces = columnTraces(getTrace);
    const std::vector<bool> ownTime = timeColumns(traces);
    // Shorter traces are filled up with NaN: with 3 and 5 points there are 5 lines, and the first
    // column is NaN in the last two.
    const std::size_t lines = longestTrace(traces);

    std::string line;
    for (std::size_t k = 0; k < lines; ++k) {
        for (std::size_t i = 0; i < traces.size(); ++i) {
            const kinetics::Trace* trace = traces[i];
            const bool present = trace && k < trace->columnCount();
            // A column that shares its times has as many of them as its left neighbour, so the
            // time column further left covers its points too.
            if (ownTime[i]) appendValue(line, present ? trace->time()[k] - config_.timeOffset : NAN);
            appendValue(line, present ? firstRowValue(*trace, k) : NAN);
            // The cell is written even when this column's trace is missing, since the header pass
            // added a "sigma" label for every column.
            if (sigmaColumns_)
                appendValue(line, present ? kinetics::getSigmaValue(*trace, static_cast<int>(k), 0,
                                                                    kinetics::normalizeType::Sigma, 1.0)
                                          : NAN);
        }
        writeLine(file, line);
    }
    return static_cast<int>(columns_.size());
}

int ExportTableBuilder::print(std::FILE* file, const TraceGetter& getTrace, bool sigmaLine)
{
    // Reset first, so that an earlier print does not decide this one. Both passes read the flag,
    // so it must be settled before either runs.
    sigmaColumns_ = false;
    if (columns_.empty()) return 0;
    if (config_.exportSigma)
        for (const kinetics::Trace* trace : columnTraces(getTrace))
            if (trace && trace->hasSigma()) {
                // One trace with sigma is enough to give every column a sigma cell.
                sigmaColumns_ = true;
                break;
            }
    printHeaders(file, getTrace, sigmaLine);
    printData(file, getTrace);
    return static_cast<int>(columns_.size());
}

std::string ExportTableBuilder::getColumnIndices() const
{
    // A group is time and value, or time, value and sigma. The first value is at 2, and with sigma
    // the third is at 2 + 2 * 3 = 8.
    const std::size_t step = sigmaColumns_ ? 3 : 2;
    std::string text;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (i > 0) text += ',';
        fmt::format_to(std::back_inserter(text), "{}", 2 + i * step);
    }
    return text;
}

}  // namespace mox::export_internal
