#pragma once
// Component spectra made of Gaussian bands on the fixed grid 350, 351, ..., 700,
// and the band tables of Gaussian definition files.

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace mox {

// One component spectrum: values at the wavelengths, equal lengths.
struct SpectrumData {
    std::vector<double> wavelengths;
    std::vector<double> values;
};

// One Gaussian band: mean and width in wavelength units, peak height.
struct GaussianBand {
    double mean = 0.0;
    double width = 0.0;
    double amplitude = 1.0;
};

inline constexpr int kGaussianGridFirst = 350;
inline constexpr int kGaussianGridCount = 351;

// The built-in bands, one per model observable, in order.
inline constexpr std::array<GaussianBand, 7> kDefaultBands{{
    {400, 10, 1}, {500, 10, 1}, {600, 10, 1}, {650, 10, 1}, {700, 10, 1}, {450, 30, 1}, {550, 10, 1}}};

// Each band is scaled to peak at its amplitude on the grid and the bands are
// summed; when the running sum ever rose above 1, the spectrum is divided by the
// largest value it reached. Nothing for a band whose width is 0 or less (logged).
// A band too far off the grid to reach it adds nothing.
std::optional<SpectrumData> genGaussianPDF(const std::vector<GaussianBand>& bands);

// Band table of a definition file: line 1 "label,rows", line 2 "label,columns",
// line 3 column titles, then one comma-separated row per band (mean, width,
// amplitude, further columns unused). Only lines present in the file are read.
// Nothing when the file cannot be opened, a count is missing, not a number or
// below 1, fewer than 3 columns are declared or present, or a field read is not
// a finite number.
std::optional<std::vector<GaussianBand>> readGaussianDefinitionFile(const std::string& path);

}  // namespace mox
