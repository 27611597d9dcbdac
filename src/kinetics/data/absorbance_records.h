#pragma once
// Value types of spectroscopic data kept in the trace repository: time-by-wavelength
// matrices, named groups of them and their decompositions, plus the known-spectra
// coefficients an experiment carries. Plain values: copies are deep, moves leave the
// source's arrays and maps empty.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace kinetics {
class Trace;
}

namespace spectra {


struct SpectralMatrix {
    std::int32_t id = -1;
    // Time-major: value (t, w) at t * wavelengthCount + w.
    std::vector<double> values;
    std::vector<double> times;
    std::vector<double> wavelengths;
    std::int32_t timeCount = 0;
    std::int32_t wavelengthCount = 0;
    std::unordered_map<std::string, double> doubleMetadata;
    std::unordered_map<std::string, std::string> stringMetadata;
    std::unordered_map<std::string, std::int64_t> intMetadata;

    bool operator==(const SpectralMatrix&) const = default;
};

struct SpectralCollection {
    std::int32_t id = -1;
    std::string name;
    std::vector<std::int32_t> matrixIds;
    bool archived = false;
    std::unordered_map<std::string, double> doubleMetadata;
    std::unordered_map<std::string, std::string> stringMetadata;
    std::unordered_map<std::string, std::int64_t> intMetadata;

    bool operator==(const SpectralCollection&) const = default;
};

// Settings and raw result of the singular value decomposition of a measured matrix.
struct SvdDecompConfig {
    // Most components kept.
    std::int32_t maxComponents = 10;
    // A singular value below it ends the kept components.
    double cutoff = 0.01;
};

// The kept factors, as the solver gives them and the repository keeps them.
struct SvdFactors {
    // componentCount columns of `rows` values, column after column.
    std::vector<double> u;
    // Kept singular values, decreasing.
    std::vector<double> singularValues;
    // componentCount x cols, column-major: component k at column j is at j * componentCount + k.
    std::vector<double> vt;
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    // 0 on failure.
    std::int32_t componentCount = 0;

    bool operator==(const SvdFactors&) const = default;
};

struct SvdDecompResult : SvdFactors {
    // Empty on success.
    std::string error;
};

struct SvdDecomposition : SvdFactors {
    std::int32_t id = -1;
    std::int32_t sourceId = -1;
    std::vector<double> times;
    std::vector<double> wavelengths;
    std::vector<bool> selected;
    // The settings it was computed with.
    std::int32_t maxComponents = 10;
    double cutoff = 0.01;

    // The stored record of a solver result: id -1, every component selected.
    static SvdDecomposition fromSolverResult(const SvdDecompResult& result, int sourceId,
                                             const std::vector<double>& times,
                                             const std::vector<double>& wavelengths,
                                             const SvdDecompConfig& config);

    bool operator==(const SvdDecomposition&) const = default;
};

// Settings of one self-modelling run. Stored field by field in declaration order.
struct SelfModelConfig {
    double negativeSpectraWeight = 50.0;
    double negativeConcentrationWeight = 1.0;
    double conditionWeight = 1.0;
    double lengthWeight = 1.0;
    double negativeSpectraDataLimit = -0.05;
    double negativeConcentrationDataLimit = -0.5;
    double gradientTolerance = 1e-4;
    double gradientStep = 0.1;
    std::int32_t maxIterations = 200;

    bool operator==(const SelfModelConfig&) const = default;
};

struct SelfModelDecomposition {
    std::int32_t id = -1;
    // The SVD decomposition it was computed from.
    std::int32_t decompositionId = -1;
    std::int32_t sourceId = -1;
    SpectralMatrix concentrations;
    SpectralMatrix spectra;
    std::vector<double> transform;
    double objective = 0.0;
    std::int32_t iterations = 0;
    bool converged = false;
    SelfModelConfig config;
    // Seconds since the epoch (UTC).
    std::int64_t createdUtc = 0;

    bool operator==(const SelfModelDecomposition&) const = default;
};

// One spectrum kept along the time axis (its axis in `times`, the single wavelength the
// placeholder 0), as the repository stores one-dimensional spectra such as self-modelled
// components: a flat plot lies it over its times, not over that one wavelength.
bool isSpectrumAlongTimes(const SpectralMatrix& matrix);

// How many points one spectrum of the matrix has: its times for a spectrum along the time
// axis, else its wavelengths.
std::int32_t spectrumPointCount(const SpectralMatrix& matrix);

// A trace read as a spectral matrix: columns become times, rows wavelengths (the row
// coordinates, or 0, 1, ... without them). The column-major data is already time-major.
SpectralMatrix importInvertedTrace(const kinetics::Trace& trace);

// A matrix as the observed spectra a spectral fit reads: one column per wavelength (its
// time axis holds the wavelengths), one row per time, the times as row coordinates.
kinetics::Trace observedSpectraOfMatrix(const SpectralMatrix& matrix);

} // namespace spectra

namespace kinetics {

// Projection of an experiment's known component spectra onto its SVD basis.
struct KnownSpectraCoefficients {
    // One row per known spectrum.
    std::vector<std::vector<double>> coefficients;
    // Key of each row, same order.
    std::vector<std::int32_t> indices;

    // Row of the first equal key; null when the key is absent or has no row.
    const std::vector<double>* rowFor(std::int32_t key) const;

    bool operator==(const KnownSpectraCoefficients&) const = default;
};

} // namespace kinetics
