/*
 * Writes the text that lets the user check which axis of a 3D spectra file was read as time.
 * spectraOrientationText joins one line per axis from spectraAxisLine with the reason for the
 * reading and the account of lines read.
 */
#include "plug_pellan/_mox/panels/data_import/spectra_orientation.h"

#include <fmt/format.h>

namespace mox {

std::string spectraAxisLine(const char* axis, const std::vector<double>& values, bool onFirstLine)
{
    const char* where = onFirstLine ? "the first line" : "the first column";
    // front() and back() need at least one value.
    if (values.empty()) return fmt::format("{}: no values ({})", axis, where);
    // The range is the first and last value as stored, not a computed minimum and maximum; one
    // value of 300 reads "1 value, 300 to 300".
    return fmt::format("{}: {} value{}, {:g} to {:g} ({})", axis, values.size(), values.size() == 1 ? "" : "s",
                       values.front(), values.back(), where);
}

std::string spectraOrientationText(const SpectraTextImport& read, bool swapped)
{
    if (!read.matrix) return {};
    const SpectraFileAxes& axes = read.axes;
    const bool linesAreTimes = axes.linesAreTimes;
    std::string why;
    // A swap outranks what the corner cell says. `linesAreTimes` is used as it stands, so `read`
    // must already be turned round.
    if (swapped)
        why = fmt::format("Swapped: each line is read as one {}.", linesAreTimes ? "time" : "wavelength");
    else if (spectraCornerIsLabel(axes.corner))
        why = fmt::format("The top-left label \"{}\" {} with \"time\", so each line is read as one {}.", axes.corner,
                          linesAreTimes ? "begins" : "does not begin", linesAreTimes ? "time" : "wavelength");
    else if (!axes.corner.empty())
        why = fmt::format("The top-left cell ({}) is a number, not a label, so each line is read as one wavelength.",
                          axes.corner);
    else
        why = "The top-left cell is empty, so each line is read as one wavelength.";
    // When lines are times, the times run down the first column and the wavelengths along the
    // first line, hence the opposite flags.
    return fmt::format("{}\n{}\n\n{}\n\n{}\n\nChoose {} if the lines hold the other axis; a top-left label beginning "
                       "with \"time\" (as \"time/w\") marks lines of times.",
                       spectraAxisLine("Time", read.matrix->times, !linesAreTimes),
                       spectraAxisLine("Wavelength", read.matrix->wavelengths, linesAreTimes), why,
                       importLineAccountText(read.lineAccount), kSpectraAxesSwap);
}

}  // namespace mox
