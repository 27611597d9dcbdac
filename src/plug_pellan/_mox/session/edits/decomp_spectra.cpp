/*
 * Turns a spectral matrix into a StoreSvdDecomposition command and stores it, either through the
 * session or straight into a repository. Both ways of building share decompositionCommand, which
 * checks the matrix, calls the solver it is given and then cuts the solver's flat arrays into one
 * time course and one basis spectrum per component. Building does not touch the session, so it can
 * run apart from storing; storeBuiltSvdDecomposition puts in the final ids, applies the command
 * and then records the new collection ids for the project.
 */
#include "plug_pellan/_mox/session/edits/decomp_spectra.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "plug_pellan/_mox/session/edits/svd_commands.h"
#include "plug_pellan/_mox/session/project_session.h"
#include "plug_pellan/_mox/spectra/svd_unless_cancelled.h"
#include "spectra/decomposition/svd_decomposition.h"

namespace mox {
namespace {

// Text for the "source" entry of a product: its singular value and how smoothly its values run on.
// A component with real shape has an autocorrelation near 1, one of pure noise a value near 0.
std::string describe(double singularValue, const double* values, int count)
{
    return fmt::format("SV={:g}, ACC={:g}", singularValue, lag1Autocorrelation(values, count));
}

}  // namespace

// With 4 species the limit is 10, with 14 species it is 14.
int svdComponentLimit(int speciesCount) { return std::max(10, speciesCount); }

std::string localTimeText()
{
    const std::time_t now = std::time(nullptr);
    // ctime_r needs room for at least 26 characters. Its text ends in a line break, and the
    // fallback below keeps that ending for callers that append the text to a label.
    char buffer[64] = {};
    // ctime_r writes the C locale's form whatever the process locale is.
    if (!ctime_r(&now, buffer)) return "\n";
    return buffer;
}

// For 1, 2, 3, 4 the mean is 2.5 and the deviations are -1.5, -0.5, 0.5, 1.5. The numerator is
// 0.75 - 0.25 + 0.75 = 1.25, the denominator 0.25 + 0.25 + 2.25 = 2.75, and the result about 0.45.
// When each deviation is exactly zero the division is 0/0 and gives NaN, with a denominator of 0
// to tell that case from too few values.
double lag1Autocorrelation(const double* values, int count, double* denominator)
{
    if (!values || count < 2) {
        if (denominator) *denominator = std::numeric_limits<double>::quiet_NaN();
        return std::numeric_limits<double>::quiet_NaN();
    }
    double mean = 0.0;
    for (int i = 0; i < count; ++i) mean += values[i];
    mean /= count;
    double num = 0.0;
    double den = 0.0;
    for (int i = 1; i < count; ++i) {
        const double d = values[i] - mean;
        num += d * (values[i - 1] - mean);
        den += d * d;
    }
    if (denominator) *denominator = den;
    return num / den;
}

std::optional<session::StoreSvdDecomposition> buildSvdDecomposition(const kinetics::TraceRepository& repository,
                                                                     int matrixId, int maxComponents, double cutoff,
                                                                     int sourceCollectionId)
{
    const spectra::SpectralMatrix* matrix = repository.getSpectralMatrix(matrixId);
    // An unknown id ends here with no command, the same answer as for a matrix that cannot be
    // decomposed.
    if (!matrix) return std::nullopt;
    return buildSvdDecomposition(*matrix, matrixId, maxComponents, cutoff, sourceCollectionId);
}

namespace {

// Decomposes the matrix's values, W rows by T columns, column-major; nothing when it gave up.
using SvdSolver = std::function<std::optional<spectra::SvdDecompResult>(int W, int T, const spectra::SvdDecompConfig&)>;

// Common body of the plain and the cancellable build. The solver comes in as a function, so
// checks, layout and labels are the same for both; it is called once, and only after the matrix
// has passed the size checks.
std::optional<session::StoreSvdDecomposition> decompositionCommand(const spectra::SpectralMatrix& stored,
                                                                   int matrixId, int maxComponents, double cutoff,
                                                                   int sourceCollectionId, const SvdSolver& solve)
{
    const spectra::SpectralMatrix* matrix = &stored;
    // Tested while the counts are still signed: a negative one would turn into a huge size in the
    // casts below.
    if (matrix->timeCount <= 0 || matrix->wavelengthCount <= 0) return std::nullopt;
    const std::size_t T = static_cast<std::size_t>(matrix->timeCount);
    const std::size_t W = static_cast<std::size_t>(matrix->wavelengthCount);
    // The solver is told only W and T, so the values must fill that shape exactly: 3 times and 200
    // wavelengths need 600 values.
    if (matrix->values.size() != T * W) return std::nullopt;

    spectra::SvdDecompConfig config;
    config.maxComponents = maxComponents;
    config.cutoff = cutoff;
    // Time-major storage is the column-major wavelengths-by-times matrix: U holds
    // the spectra, Vt the time courses.
    const std::optional<spectra::SvdDecompResult> solved = solve(static_cast<int>(W), static_cast<int>(T), config);
    if (!solved) return std::nullopt;
    const spectra::SvdDecompResult& svd = *solved;
    if (!svd.error.empty() || svd.componentCount < 1) return std::nullopt;
    // The number of components actually kept, which may be below maxComponents. It is also the row
    // count of Vt and so the stride used to read it below.
    const std::size_t K = static_cast<std::size_t>(svd.componentCount);

    // From here on only the matrix's metadata and axes are read, not its values, because the
    // cancellable solver may have taken those along.
    const auto source = matrix->stringMetadata.find("source");
    const std::string sourceText = source == matrix->stringMetadata.end() ? "Unknown" : source->second;
    const std::vector<double> times = matrix->times;
    const std::vector<double> wavelengths = matrix->wavelengths;
    // Read once, so the amplitudes and the spectra of one decomposition carry the same time.
    const std::string now = localTimeText();

    session::StoreSvdDecomposition command;
    command.matrixId = matrixId;
    command.sourceCollectionId = sourceCollectionId;
    command.amplitudesOptime = "SVD amplitudes: " + now;
    command.amplitudesSource = "SVD.U / " + sourceText;
    command.spectraOptime = "SVD spectra: " + now;
    command.spectraSource = "SVD.Vt / " + sourceText;

    std::vector<double> course(T);
    for (std::size_t k = 0; k < K; ++k) {
        const double s = svd.singularValues[k];
        // Vt is K rows by T columns, column-major, so one component's course is spread out in
        // steps of K: with K = 3, component 1 at time 2 is element 1 + 2 * 3 = 7.
        for (std::size_t t = 0; t < T; ++t) course[t] = svd.vt[k + t * K];
        kinetics::Trace trace(1, T);
        // A column beyond the end of the times list takes its index as its time: with 5 columns
        // and 3 listed times, the last two stand at 3 and 4.
        for (std::size_t t = 0; t < T; ++t)
            trace.addColumn(t < times.size() ? times[t] : static_cast<double>(t), {course[t]});
        auto& props = trace.properties();
        props.stringProperties["source"] = describe(s, course.data(), static_cast<int>(T));
        props.stringProperties["name"] = fmt::format("U{}", k + 1);
        props.doubleProperties["singularValue"] = s;
        command.amplitudes.push_back(std::move(trace));
    }
    for (std::size_t k = 0; k < K; ++k) {
        const double s = svd.singularValues[k];
        spectra::SpectralMatrix spectrum;
        // U is column-major with W rows, so a component's spectrum is one unbroken run: with W =
        // 200, component 1 is elements 200 to 399.
        spectrum.values.assign(svd.u.begin() + static_cast<std::ptrdiff_t>(k * W),
                               svd.u.begin() + static_cast<std::ptrdiff_t>((k + 1) * W));
        // A basis spectrum is stored as a matrix with a single time point at 0, so its W values
        // agree with timeCount times wavelengthCount.
        spectrum.times = {0.0};
        spectrum.wavelengths = wavelengths;
        spectrum.timeCount = 1;
        spectrum.wavelengthCount = static_cast<std::int32_t>(W);
        spectrum.stringMetadata["source"] = describe(s, spectrum.values.data(), static_cast<int>(W));
        spectrum.stringMetadata["name"] = fmt::format("Vt{}", k + 1);
        spectrum.doubleMetadata["singularValue"] = s;
        // Weak components get a large sigma: a singular value of 4 gives 0.25, one of 0.5 gives 2.
        spectrum.doubleMetadata["sigmaAvgExternal"] = 1.0 / s;
        command.spectra.push_back(std::move(spectrum));
    }
    // The record's first axis runs along U's rows, here the wavelengths; the self-modelling
    // input and the known-spectra projection read it as the spectral axis.
    command.decomposition = spectra::SvdDecomposition::fromSolverResult(svd, matrixId, wavelengths, times, config);
    return command;
}

}  // namespace

std::optional<session::StoreSvdDecomposition> buildSvdDecomposition(const spectra::SpectralMatrix& matrix,
                                                                     int matrixId, int maxComponents, double cutoff,
                                                                     int sourceCollectionId)
{
    return decompositionCommand(matrix, matrixId, maxComponents, cutoff, sourceCollectionId,
                                [&matrix](int W, int T, const spectra::SvdDecompConfig& config) {
                                    // Solves on the calling thread and only reads the values, so
                                    // the matrix is unchanged afterwards.
                                    return std::optional(spectra::decomposeSvd(matrix.values, W, T, config));
                                });
}

// The matrix is not const because the solver takes its values; a caller that still needs them must
// keep its own copy. The axes and metadata are still read after the solver returns, so the matrix
// must outlive this call.
std::optional<session::StoreSvdDecomposition> buildSvdDecompositionUnlessCancelled(
    spectra::SpectralMatrix& matrix, int matrixId, int maxComponents, double cutoff, int sourceCollectionId,
    const std::atomic<bool>& cancelled)
{
    return decompositionCommand(matrix, matrixId, maxComponents, cutoff, sourceCollectionId,
                                [&matrix, &cancelled](int W, int T, const spectra::SvdDecompConfig& config) {
                                    return decomposeSvdUnlessCancelled(matrix.values, W, T, config, cancelled);
                                });
}

void decompSpectraToRepoFromMatrix(session::ProjectSession& session, int matrixId, int& amplitudesCollectionId,
                                   int& spectraCollectionId, double cutoff, int sourceCollectionId)
{
    // Set first, so a matrix that yields no command leaves both ids at -1 rather than at the
    // caller's old values.
    amplitudesCollectionId = -1;
    spectraCollectionId = -1;
    std::optional<session::StoreSvdDecomposition> command =
        buildSvdDecomposition(*editRepository(session), matrixId, svdComponentLimit(static_cast<int>(editModel(session)->species.size())),
                              cutoff, sourceCollectionId);
    if (command) storeBuiltSvdDecomposition(session, std::move(*command), matrixId, sourceCollectionId, amplitudesCollectionId,
                                       spectraCollectionId);
}

void storeBuiltSvdDecomposition(session::ProjectSession& session, session::StoreSvdDecomposition command, int matrixId,
                           int sourceCollectionId, int& amplitudesCollectionId, int& spectraCollectionId)
{
    // The command may have been built before the matrix had its final id, so the id is replaced
    // both here and in the decomposition record; the two must agree.
    command.matrixId = matrixId;
    command.sourceCollectionId = sourceCollectionId;
    command.decomposition.sourceId = matrixId;
    const auto stored = std::get<session::StoreSvdDecompositionResult>(session.apply(std::move(command)));
    amplitudesCollectionId = stored.amplitudesCollectionId;
    spectraCollectionId = stored.spectraCollectionId;
    // Has to follow the store, whose result supplies the two collection ids.
    session.apply(session::RecordSvdProjectIds{amplitudesCollectionId, spectraCollectionId, matrixId});
}

SpectraDecomposer repositoryDecomposer(kinetics::TraceRepository& repository, int speciesCount)
{
    // Holds the repository by reference, so the repository must outlive the returned function. The
    // species count is copied: species added to the model later do not raise the component limit.
    return [&repository, speciesCount](int matrixId, double cutoff, int sourceCollectionId) -> std::pair<int, int> {
        const std::optional<session::StoreSvdDecomposition> command =
            buildSvdDecomposition(repository, matrixId, svdComponentLimit(speciesCount), cutoff, sourceCollectionId);
        if (!command) return {-1, -1};
        const session::StoreSvdDecompositionResult stored = session::storeSvdDecomposition(repository, *command);
        return {stored.amplitudesCollectionId, stored.spectraCollectionId};
    };
}

}  // namespace mox
