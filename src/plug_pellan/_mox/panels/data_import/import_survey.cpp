/*
 * Turns the raw text of a measured-data file into an ImportSurvey: the table, its column titles, a
 * guess at the type of data, and an error or a notice for the user. surveyOwnedImportText drives
 * the work in a fixed order: encoding, table, infinities, the 3D label, titles, then the remaining
 * refusals, so that an early error keeps later steps from working on a table that makes no sense.
 * The functions that look for a problem return its text, and an empty string means there is none,
 * so each result serves as both test and message. Tables index lines from 0, while messages count
 * lines and fields from 1.
 */
#include "plug_pellan/_mox/panels/data_import/import_survey.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <fmt/format.h>

namespace mox {

using kinetics::ImportDataKind;
using kinetics::ImportTable;

// The loop starts at 1 because the first title is added before it: three Standard columns give
// "Time", "S1", "S2", and zero columns still give "Time".
std::vector<std::string> defaultColumnTitles(ImportDataKind kind, std::size_t columnCount)
{
    std::vector<std::string> titles;
    titles.reserve(std::max<std::size_t>(columnCount, 1));
    titles.emplace_back(kind == ImportDataKind::Standard ? "Time" : "Wave");
    for (std::size_t k = 1; k < columnCount; ++k) titles.push_back(fmt::format("S{}", k));
    return titles;
}

std::vector<std::string> importColumnTitles(const ImportTable& table, ImportDataKind kind)
{
    if (table.titleLine >= 0) return table.titles;
    return defaultColumnTitles(kind, table.columnCount);
}

// Any other word rejects the whole list at once: "time", "0.5", "1", "sigma" counts two numbers
// and passes, while "time", "5" has only one and fails.
bool looksLikeConcentrationSeries(const std::vector<std::string>& titles)
{
    int numbers = 0;
    for (const std::string& title : titles) {
        if (kinetics::isNumericField(title)) ++numbers;
        else if (!kinetics::equalsIgnoringCase(title, "time") && !kinetics::equalsIgnoringCase(title, "sigma"))
            return false;
    }
    return numbers >= 2;
}

bool hasWaveColumnTitle(const std::vector<std::string>& titles)
{
    return !titles.empty() && kinetics::startsWithIgnoringCase(titles.front(), "wave");
}

ImportTable labelSpectraTitleLine(ImportTable table)
{
    // Without a data line the index is negative and must not be added to begin() below.
    if (table.firstDataLine < 0) return table;
    const auto first = table.lines.begin() + table.firstDataLine;
    // Any text above the block may already serve as its title line, so only a block with nothing
    // but empty lines before it is relabelled.
    if (!std::all_of(table.lines.begin(), first, [](std::string_view line) { return line.empty(); }))
        return table;
    // The table's lines are views into its text, so they are copied into strings before one of
    // them is edited. For example, "0,1,2" becomes "wave/t0,1,2" and ",1,2" becomes "wave/t,1,2".
    std::vector<std::string> lines(table.lines.begin(), table.lines.end());
    lines[static_cast<std::size_t>(table.firstDataLine)].insert(0, kSpectraCornerLabel);
    return kinetics::surveyImportLines(lines, ImportDataKind::Spectra3D);
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The line (counted from 1) that byte `at` stands on, line ends counted as the table reads them.
int lineOfByte(std::string_view text, std::size_t at)
{
    int line = 1;
    for (std::size_t i = 0; i < at && i < text.size(); ++i) {
        if (text[i] == '\n') ++line;
        else if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) ++line;
    }
    return line;
}

std::string unicodeText(std::string_view encoding)
{
    return fmt::format("The file is {} text, which the import cannot read.  Please save it as plain text "
                       "(UTF-8) and import it again.",
                       encoding);
}

bool allZero(const std::vector<std::string>& fields)
{
    // An empty list would pass as all zero, so callers first make sure that the line has fields.
    return std::all_of(fields.begin(), fields.end(),
                       [](const std::string& f) { return kinetics::readLeadingNumber(f) == 0.0; });
}

std::string linesOfNumbers(int count)
{
    return count == 1 ? "1 line of numbers" : fmt::format("{} lines of numbers", count);
}

// Lines of numbers as wide as the block above the text line that starts the last run.
std::string headerNumbersText(const ImportTable& table)
{
    const std::vector<std::string_view>& lines = table.lines;
    // Steps up from the block over empty lines to the line that broke the data. The index reaches
    // -1 when nothing but empty lines stands above.
    int breakLine = table.firstDataLine - 1;
    while (breakLine >= 0 && lines[static_cast<std::size_t>(breakLine)].empty()) --breakLine;
    int numeric = 0;
    // The breaking line itself is not counted. The caller has ruled out a `columnCount` of 0,
    // which would match lines that hold no data.
    for (int i = 0; i < breakLine; ++i) {
        const std::string_view line = lines[static_cast<std::size_t>(i)];
        if (!line.empty() && kinetics::importDataLineFieldCount(line) == table.columnCount) ++numeric;
    }
    // This return also covers a `breakLine` of -1, which would be no valid index below.
    if (numeric == 0) return {};

    const std::vector<std::string> fields = kinetics::splitImportFields(lines[static_cast<std::size_t>(breakLine)]);
    const auto text = std::find_if(fields.begin(), fields.end(), [](const std::string& f) {
        return !kinetics::isNumericField(f) && !kinetics::isMissingField(f);
    });
    const std::string why = text == fields.end()
                                ? std::string("it holds no number")
                                : fmt::format("its field {} (\"{}\") is not a number", text - fields.begin() + 1,
                                              text->size() > 40 ? text->substr(0, 40) + "..." : *text);
    return fmt::format("The data end at line {}: {}.  Only the lines below it are read as data, and the {} above "
                       "it {} left in the header.",
                       breakLine + 1, why, linesOfNumbers(numeric), numeric == 1 ? "is" : "are");
}

// Lines of numbers after the all-zero line that ended the block.
std::string zeroLineText(const ImportTable& table)
{
    const std::vector<std::string_view>& lines = table.lines;
    // Only the first line with text below the block can have ended it; unless that line is all
    // zeros, there is nothing to report here.
    std::size_t i = static_cast<std::size_t>(table.lastDataLine) + 1;
    while (i < lines.size() && lines[i].empty()) ++i;
    std::vector<std::string> fields;
    if (i >= lines.size() || kinetics::importDataLineFieldCount(lines[i], &fields) == 0 || !allZero(fields))
        return {};
    const std::size_t zeroLine = i;
    int dropped = 0;
    for (++i; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        // The call also fills `fields`, which the next test reads.
        if (kinetics::importDataLineFieldCount(lines[i], &fields) == 0) break;
        if (!allZero(fields)) ++dropped;
    }
    if (dropped == 0) return {};
    return fmt::format("The data end at line {}: it holds only zeros.  The {} below it {} left out.", zeroLine + 1,
                       linesOfNumbers(dropped), dropped == 1 ? "is" : "are");
}

}  // namespace

std::string importTextEncodingProblem(std::string_view text)
{
    using namespace std::string_view_literals;
    // The marks are string_view literals because some hold NUL bytes, at which a plain C string
    // would end. A text shorter than the mark compares unequal.
    const auto startsWith = [text](std::string_view mark) { return text.substr(0, mark.size()) == mark; };
    // UTF-32 has to be tested first: its little-endian mark FF FE 00 00 begins with the UTF-16
    // mark FF FE.
    if (startsWith("\x00\x00\xFE\xFF"sv) || startsWith("\xFF\xFE\x00\x00"sv)) return unicodeText("UTF-32");
    if (startsWith("\xFE\xFF"sv) || startsWith("\xFF\xFE"sv)) return unicodeText("UTF-16");
    const std::size_t nul = text.find('\0');
    if (nul == std::string_view::npos) return {};
    // Without a mark: Latin text in UTF-32 has three NUL bytes in four, in UTF-16 one in two.
    const std::string_view start = text.substr(0, 4096);
    // The text holds a NUL here, so `start` is not empty and the division below is defined.
    // "A\0B\0" gives a share of 0.5, and a NUL found only after the first 4096 bytes gives 0 and
    // ends in the message with the line.
    const auto nuls = static_cast<double>(std::count(start.begin(), start.end(), '\0'));
    const double share = nuls / static_cast<double>(start.size());
    if (share > 0.7) return unicodeText("UTF-32");
    if (share > 0.4) return unicodeText("UTF-16");
    return fmt::format("The file holds a NUL byte on line {}, so it is not a plain text table.  Please correct "
                       "the file before importing.",
                       lineOfByte(text, nul));
}

std::string brokenDataBlockText(const ImportTable& table)
{
    // Both helpers index lines from these fields, so a table without a block stops here.
    if (table.firstDataLine < 0 || table.lastDataLine < 0 || table.columnCount == 0) return {};
    const std::string header = headerNumbersText(table);
    const std::string zeros = zeroLineText(table);
    // The two blanks go in only when there are two sentences to part.
    if (header.empty() || zeros.empty()) return header + zeros;
    return header + "  " + zeros;
}

namespace {

bool isInfinityWord(std::string_view field)
{
    // Takes off one sign at most, so "-inf" matches and "--inf" does not.
    if (!field.empty() && (field.front() == '-' || field.front() == '+')) field.remove_prefix(1);
    return kinetics::equalsIgnoringCase(field, "inf") || kinetics::equalsIgnoringCase(field, "infinity");
}

}  // namespace

std::string nonFiniteValueText(const ImportTable& table)
{
    for (std::size_t i = 0; i < table.lines.size(); ++i) {
        const std::string_view line = table.lines[i];
        // Data lines are passed over because an infinity keeps a line from being one.
        if (line.empty() || kinetics::importDataLineFieldCount(line) > 0) continue;
        const std::vector<std::string> fields = kinetics::splitImportFields(line);
        // The field count stands for "no infinity found yet", as no field has that index.
        std::size_t infinity = fields.size();
        bool numbersOtherwise = true;
        for (std::size_t k = 0; k < fields.size() && numbersOtherwise; ++k) {
            if (isInfinityWord(fields[k])) {
                if (infinity == fields.size()) infinity = k;
            } else {
                numbersOtherwise = kinetics::isNumericField(fields[k]) || kinetics::isMissingField(fields[k]);
            }
        }
        if (numbersOtherwise && infinity < fields.size())
            return fmt::format("The value {} at line {}, field {} is not a finite number.  Measured data must be "
                               "finite numbers: please correct or remove it before importing.",
                               fields[infinity], i + 1, infinity + 1);
    }
    return {};
}

ImportSurvey surveyImportText(std::string_view text, ImportDataKind kind)
{
    // Makes the copy that the table then owns, so the caller's view need not outlive the survey.
    return surveyOwnedImportText(std::string(text), kind);
}

ImportSurvey surveyOwnedImportText(std::string owned, ImportDataKind kind)
{
    ImportSurvey survey;
    // Must come before `owned` is moved into the table.
    survey.error = importTextEncodingProblem(owned);
    if (!survey.error.empty()) return survey;
    survey.table = kinetics::readOwnedImportTable(std::move(owned), kind);
    // Held here too: labelling the 3D title line gives the table a text of its own.
    const std::shared_ptr<const std::string> text = survey.table.text;
    // These two failures end the survey before any titles are made, so `titles` stays empty.
    if (survey.table.status == ImportTable::Status::TooManyFields ||
        survey.table.status == ImportTable::Status::NumberOutOfRange) {
        survey.error = survey.table.error;
        return survey;
    }
    // Checked before the presence of data lines, so that a text whose only line of numbers holds
    // an infinity is refused for that value and not as a file without data.
    if (survey.error = nonFiniteValueText(survey.table); !survey.error.empty()) return survey;
    // The label changes which line holds the titles, so it has to be in place before they are
    // taken.
    if (kind == ImportDataKind::Spectra3D) survey.table = labelSpectraTitleLine(std::move(survey.table));
    survey.titles = importColumnTitles(survey.table, kind);
    survey.concentrationSeries = looksLikeConcentrationSeries(survey.titles);
    if (survey.table.firstDataLine < 0)
        survey.error = std::all_of(text->begin(), text->end(), isBlank) ? kEmptyImportText : kNoDataLinesText;
    else if (kind == ImportDataKind::Spectra2D && !hasWaveColumnTitle(survey.titles))
        survey.error = kNoWaveColumnText;
    else
        survey.error = survey.table.error;
    // A refused text gets no notice, so the user sees one message at a time.
    if (survey.error.empty() && kind != ImportDataKind::Spectra3D) survey.notice = brokenDataBlockText(survey.table);
    return survey;
}

}  // namespace mox
