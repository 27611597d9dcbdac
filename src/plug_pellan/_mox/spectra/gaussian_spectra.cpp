/*
 * Computes a spectrum as a sum of Gaussian bands on a fixed one-unit grid, and reads such bands
 * from comma-separated text. The reader's output has the form the builder takes, but band widths
 * are checked only by the builder. The parsing helpers pass views into the current line, so a row
 * must be converted before the next line is read. Both entry points report failure by returning
 * nothing, and neither keeps state between calls.
 */
#include "plug_pellan/_mox/spectra/gaussian_spectra.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <string_view>

#include <spdlog/spdlog.h>

#include "primitives/c_number.h"

namespace mox {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view text)
{
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// The integer after the first comma; 0 when there is no comma or no whole number.
long long countAfterComma(const std::string& line)
{
    const std::size_t comma = line.find(',');
    if (comma == std::string::npos) return 0;
    const std::string_view text = trim(std::string_view(line).substr(comma + 1));
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the rest of the line: "rows, 12 " gives 12, while "rows,12,x" and
    // "rows,12.0" give 0, which the reader refuses.
    if (error != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

// Copies the field because the conversion needs a terminated string and the view may end in the
// middle of a line. The end check refuses text such as "12nm"; empty, infinite and NaN fields are
// refused too.
std::optional<double> finiteNumber(std::string_view field)
{
    const std::string text(trim(field));
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double value = xcore::strtodC(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The first `columns` comma-separated fields of a line, fewer when the line has fewer.
std::vector<std::string_view> fields(const std::string& line, long long columns)
{
    std::vector<std::string_view> out;
    std::string_view rest(line);
    while (static_cast<long long>(out.size()) < columns) {
        const std::size_t comma = rest.find(',');
        // Without a further comma this takes the whole rest. A trailing comma yields an empty last
        // field: "1,2," with three columns gives "1", "2" and "", and finiteNumber() then refuses
        // the empty one.
        out.push_back(rest.substr(0, comma));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return out;
}

}  // namespace

std::optional<SpectrumData> genGaussianPDF(const std::vector<GaussianBand>& bands)
{
    SpectrumData spectrum;
    spectrum.wavelengths.resize(kGaussianGridCount);
    for (int i = 0; i < kGaussianGridCount; ++i) spectrum.wavelengths[static_cast<std::size_t>(i)] = kGaussianGridFirst + i;
    spectrum.values.assign(kGaussianGridCount, 0.0);

    const double norm = 1.0 / std::sqrt(2.0 * M_PI);
    std::vector<double> density(kGaussianGridCount);
    double largest = 0.0;
    for (const GaussianBand& band : bands) {
        // Written as a negated comparison so that a NaN width is refused as well.
        if (!(band.width > 0.0)) {
            spdlog::error("ERROR: {}\n     in file {} at line {}\n", "bad sig in Normaldist", __FILE__, __LINE__);
            return std::nullopt;
        }
        // The largest density on the grid, not the one at the mean: a band with mean 340 and width
        // 10 is highest at 350 and is scaled to its amplitude there.
        double peak = 0.0;
        for (int i = 0; i < kGaussianGridCount; ++i) {
            const double z = (spectrum.wavelengths[static_cast<std::size_t>(i)] - band.mean) / band.width;
            density[static_cast<std::size_t>(i)] = std::exp(-0.5 * z * z) * norm / band.width;
            peak = std::max(peak, density[static_cast<std::size_t>(i)]);
        }
        // A band that does not reach the grid would divide 0 by 0.
        if (!(peak > 0.0)) continue;
        for (int i = 0; i < kGaussianGridCount; ++i) {
            double& v = spectrum.values[static_cast<std::size_t>(i)];
            // Dividing by the peak cancels norm and width. A band with mean 400, width 10 and
            // amplitude 1 adds 1 at 400 and about 0.607 at 410.
            v += band.amplitude * density[static_cast<std::size_t>(i)] / peak;
            largest = std::max(largest, v);
        }
    }
    // Scales down only: two equal bands of amplitude 1 at 500 sum to 2 there and come out as 1,
    // while a spectrum peaking at 0.4 stays as it is.
    if (largest > 1.0)
        for (double& v : spectrum.values) v /= largest;
    return spectrum;
}

std::optional<std::vector<GaussianBand>> readGaussianDefinitionFile(const std::string& path)
{
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    const long long rows = countAfterComma(line);
    if (!std::getline(in, line)) return std::nullopt;
    const long long columns = countAfterComma(line);
    if (rows < 1 || columns < 3) return std::nullopt;
    if (!std::getline(in, line)) return std::nullopt;

    std::vector<GaussianBand> bands;
    // Ends at the declared row count or at the end of the file, so fewer rows than declared are
    // accepted. A blank line among them counts as a row with one field and refuses the file.
    while (static_cast<long long>(bands.size()) < rows && std::getline(in, line)) {
        const std::vector<std::string_view> row = fields(line, columns);
        if (row.size() < 3) return std::nullopt;
        double values[3] = {};
        // Fields past the third are not kept but must still be numbers, up to the declared column
        // count.
        for (std::size_t c = 0; c < row.size(); ++c) {
            const std::optional<double> v = finiteNumber(row[c]);
            if (!v) return std::nullopt;
            if (c < 3) values[c] = *v;
        }
        bands.push_back({values[0], values[1], values[2]});
    }
    if (bands.empty()) return std::nullopt;
    return bands;
}

}  // namespace mox
