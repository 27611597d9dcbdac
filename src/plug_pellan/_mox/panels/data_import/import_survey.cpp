#include "plug_pellan/_mox/panels/data_import/import_survey.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace mox {

using kinetics::ImportDataKind;
using kinetics::ImportTable;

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
    if (table.firstDataLine < 0) return table;
    const auto first = table.lines.begin() + table.firstDataLine;
    if (!std::all_of(table.lines.begin(), first, [](const std::string& line) { return line.empty(); }))
        return table;
    first->insert(0, kSpectraCornerLabel);
    return kinetics::surveyImportLines(std::move(table.lines), ImportDataKind::Spectra3D);
}

ImportSurvey surveyImportText(std::string_view text, ImportDataKind kind)
{
    ImportSurvey survey;
    survey.table = kinetics::readImportTable(text, kind);
    if (survey.table.status == ImportTable::Status::TooManyFields ||
        survey.table.status == ImportTable::Status::NumberOutOfRange) {
        survey.error = survey.table.error;
        return survey;
    }
    if (kind == ImportDataKind::Spectra3D) survey.table = labelSpectraTitleLine(std::move(survey.table));
    survey.titles = importColumnTitles(survey.table, kind);
    survey.concentrationSeries = looksLikeConcentrationSeries(survey.titles);
    if (kind == ImportDataKind::Spectra2D && !hasWaveColumnTitle(survey.titles))
        survey.error = kNoWaveColumnText;
    else
        survey.error = survey.table.error;
    return survey;
}

}  // namespace mox
