/*
 * Converts spectral data between the forms its users need: solver output into a stored record, a
 * trace into a time-by-wavelength matrix, and a matrix into a trace with times down the rows
 * instead of along the columns. The two trace conversions copy their input and fill short arrays
 * with zeros or index numbers, so a partial record still yields a full-sized result. The remaining
 * functions classify a matrix and look up a coefficient row.
 */
#include "kinetics/data/absorbance_records.h"

#include <algorithm>

#include "kinetics/data/trace.h"

namespace spectra {

SvdDecomposition SvdDecomposition::fromSolverResult(const SvdDecompResult& result, int sourceId,
                                                    const std::vector<double>& times,
                                                    const std::vector<double>& wavelengths,
                                                    const SvdDecompConfig& config)
{
    SvdDecomposition d;
    // Copies only the shared factor base, so the solver's error text is left behind.
    static_cast<SvdFactors&>(d) = result;
    d.id = -1;
    d.sourceId = sourceId;
    d.times = times;
    d.wavelengths = wavelengths;
    // A failed result may carry a negative count; it keeps no components.
    d.selected.assign(static_cast<std::size_t>(std::max(result.componentCount, 0)), true);
    d.maxComponents = config.maxComponents;
    d.cutoff = config.cutoff;
    return d;
}

// The times may outnumber timeCount, but the values must match it exactly. Five values at the
// single wavelength 0 qualify; at wavelength 450 they do not, and spectrumPointCount then gives 1
// instead of 5.
bool isSpectrumAlongTimes(const SpectralMatrix& m)
{
    // The placeholder is the 0 that one-dimensional spectra are made with; a matrix of
    // several times at one real wavelength is spectra of one point each.
    return m.wavelengthCount == 1 && m.wavelengths.size() == 1 && m.wavelengths[0] == 0.0 && m.timeCount > 1 &&
           m.times.size() >= std::size_t(m.timeCount) && m.values.size() == std::size_t(m.timeCount);
}

std::int32_t spectrumPointCount(const SpectralMatrix& m)
{
    return isSpectrumAlongTimes(m) ? m.timeCount : m.wavelengthCount;
}

SpectralMatrix importInvertedTrace(const kinetics::Trace& trace)
{
    SpectralMatrix m;
    const std::size_t times = trace.columnCount();
    const std::size_t rows = trace.rowCount();
    m.timeCount = static_cast<std::int32_t>(times);
    m.wavelengthCount = static_cast<std::int32_t>(rows);
    m.times = trace.time();

    // Rows beyond a short coordinate list keep this 0.
    m.wavelengths.assign(rows, 0.0);
    if (trace.hasRowCoordinates()) {
        const auto& coords = trace.rowCoordinates();
        std::copy_n(coords.begin(), std::min(rows, coords.size()), m.wavelengths.begin());
    } else {
        for (std::size_t r = 0; r < rows; ++r)
            m.wavelengths[r] = static_cast<double>(r);
    }

    m.values = trace.data();
    // Forces exactly times * rows values: missing ones become 0 and surplus ones are dropped.
    m.values.resize(times * rows, 0.0);

    const auto& props = trace.properties();
    m.doubleMetadata = props.doubleProperties;
    m.stringMetadata = props.stringProperties;
    m.intMetadata.insert(props.intProperties.begin(), props.intProperties.end());
    return m;
}

kinetics::Trace observedSpectraOfMatrix(const SpectralMatrix& m)
{
    // A negative count becomes 0; cast directly, it would wrap to a huge size.
    const std::size_t times = m.timeCount > 0 ? static_cast<std::size_t>(m.timeCount) : 0;
    const std::size_t waves = m.wavelengthCount > 0 ? static_cast<std::size_t>(m.wavelengthCount) : 0;
    kinetics::Trace trace(times, waves);
    // A short record reads as zeros rather than past its end.
    std::vector<double> column(times);
    for (std::size_t w = 0; w < waves; ++w) {
        for (std::size_t t = 0; t < times; ++t) {
            // With 3 wavelengths, time 1 and wavelength 2 read index 1 * 3 + 2 = 5.
            const std::size_t at = t * waves + w;
            column[t] = at < m.values.size() ? m.values[at] : 0.0;
        }
        trace.addColumn(w < m.wavelengths.size() ? m.wavelengths[w] : static_cast<double>(w), column);
    }
    trace.rowCoordinates().assign(times, 0.0);
    for (std::size_t t = 0; t < times; ++t)
        trace.rowCoordinates()[t] = t < m.times.size() ? m.times[t] : static_cast<double>(t);
    return trace;
}

} // namespace spectra

namespace kinetics {

// The pointer refers into coefficients, so it is valid only until that vector changes. With keys
// 4, 7, 4, looking up 4 gives row 0.
const std::vector<double>* KnownSpectraCoefficients::rowFor(std::int32_t key) const
{
    const auto it = std::find(indices.begin(), indices.end(), key);
    if (it == indices.end())
        return nullptr;
    const auto pos = static_cast<std::size_t>(it - indices.begin());
    return pos < coefficients.size() ? &coefficients[pos] : nullptr;
}

} // namespace kinetics
