#pragma once
// Texts of generated measured data: the name of each generated trace and the
// "source" text of a generation.

#include <optional>
#include <string>

#include "kinetics/model/system.h"

namespace mox {

// The value that tells a series member's generated traces apart: the primary
// series parameter's attribute name ("concentration", "voltage", ...) and value.
// Absent for a lone experiment and when that parameter is missing or negative.
struct GeneratedSeriesAttribute {
    std::string key;
    double value = 0.0;
};
std::optional<GeneratedSeriesAttribute> generatedSeriesAttribute(const kinetics::System& model, int experiment);

// "S2" for observable 1; in a series, the member's series value with 3
// significant digits, padded with blanks at the end to 4 characters ("0.5 ").
std::string generatedTraceName(const kinetics::System& model, int experiment, int observable);

// "N 100, Sigma 0.001, Deadtime 0", "N 50-100, ..." when the point counts
// differ, with ", W450" appended for a wavelength other than 0.
std::string generatedDataSource(int minPoints, int maxPoints, double sigma, double deadTime, double wavelength);

}  // namespace mox
