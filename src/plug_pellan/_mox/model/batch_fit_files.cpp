#include "plug_pellan/_mox/model/batch_fit_files.h"

#include <cmath>
#include <cstdio>

#include "fitting/results/fit_statistics.h"

namespace mox {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int digitsValue(std::string_view digits)
{
    int value = 0;
    for (const char c : digits) value = value * 10 + (c - '0');
    return value;
}

// NaN (an error the data do not determine) as the exported tables write it.
void appendG(std::string& out, double value)
{
    if (std::isnan(value)) {
        out += "NaN\t";
        return;
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g\t", value);
    out += buffer;
}

}  // namespace

std::optional<std::pair<int, int>> parseBatchFileName(std::string_view fileName)
{
    // "dddd.dd." and at least one more character.
    if (fileName.size() < 9) return std::nullopt;
    for (const std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u})
        if (!isDigit(fileName[i])) return std::nullopt;
    if (fileName[4] != '.' || fileName[7] != '.') return std::nullopt;
    // "." in the pattern's rest matches any character but a line end.
    if (fileName.substr(8).find_first_of("\n\r") != std::string_view::npos) return std::nullopt;
    return std::pair{digitsValue(fileName.substr(0, 4)), digitsValue(fileName.substr(5, 2))};
}

std::vector<std::string> batchFittedParameters(const fitting::FitResults& results)
{
    std::vector<std::string> names;
    for (const auto& p : results.parameters)
        if (p.wasFit) names.push_back(p.name);
    return names;
}

std::string batchResultsHeader(const fitting::FitResults& results)
{
    std::string out = "trial\tchi2\tchi2fit\t";
    for (const std::string& name : batchFittedParameters(results)) out += name + "\terr\t";
    out += '\n';
    return out;
}

std::string batchResultsLine(int trial, double totalSse, const fitting::FitResults& results, bool accepted)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d\t", trial);
    std::string out = buffer;
    appendG(out, totalSse);
    appendG(out, results.chi2);
    // Errors the fit already scaled by its sigma are not scaled again.
    const double scale = results.errorsScaledBySigma ? fitting::errorScaleFactor(results.chi2, results.dof, true)
                                                     : fitting::batchErrorScaleFactor(results.chi2, results.dof);
    for (const auto& p : results.parameters) {
        if (!p.wasFit) continue;
        if (!accepted) {
            out += "N/A\tN/A\t";
            continue;
        }
        appendG(out, p.value);
        appendG(out, p.error * scale);
    }
    out += '\n';
    return out;
}

}  // namespace mox
