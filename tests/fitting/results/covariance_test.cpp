/*
 * Checks the covariance that FitSession::computeCovarianceFromJacobian derives from a row-major
 * Jacobian of m rows and n columns. The Jacobian is taken with respect to the fitting-array
 * values, so the result must be rescaled to the real parameters; LAPACK or a closed-form inverse
 * supplies the expected numbers. A session needs its parameter vector installed before the call if
 * rescaling and parameter names are wanted. Status, matrix, condition number and insensitive names
 * all land in session.results, from which FitResults::fromSession later takes the parameter
 * errors. Parameters the data cannot determine must come out as NaN, not as zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "fitting/results/fit_session.h"

extern "C" {
// Fortran routines take every argument by pointer and store matrices by column. dgetrf_ replaces a
// with its LU factors and fills ipiv; dgetri_ then needs both to form the inverse in place.
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetri_(const int* n, double* a, const int* lda, const int* ipiv, double* work, const int* lwork, int* info);
}

namespace fitting {
namespace {

using Status = FitResults::CovarianceStatus;
using kinetics::ParameterKind;

// What x stands for depends on the constraint and on the vector's flags: the parameter itself, its
// logarithm, or a root whose square, with a sign, is the parameter.
struct Entry {
    const char* name;
    ConstraintType constraint;
    ParameterKind kind;
    double x;  // fitting-array value
};

// A session whose parameter vector holds exactly the given fitted entries.
void installVector(FitSession& session, const std::vector<Entry>& entries, bool bounded, bool lnRates)
{
    auto v = std::make_unique<FitParameterVector>();
    v->bounded = bounded;
    v->lnRates = lnRates;
    for (const Entry& e : entries) {
        FitParameter p;
        p.name = e.name;
        p.constraint = e.constraint;
        p.kind = e.kind;
        // The index is the array's length before the value is appended, so it equals the position
        // the value will take. The same holds for fitToParam, which must be filled before the
        // parameter is pushed.
        p.fitIndex = static_cast<std::int32_t>(v->fittingArray.size());
        v->fitToParam.push_back(v->parameters.size());
        v->fittingArray.push_back(e.x);
        // Limits this wide keep the bounds from touching any x used in these tests.
        v->lowerBounds.push_back(-1e300);
        v->upperBounds.push_back(1e300);
        v->parameters.push_back(p);
    }
    session.paramVector = std::move(v);
}

// Inverse of B^T B by LAPACK's LU, B = J with column j divided by d[j].
std::vector<double> lapackInverse(const std::vector<double>& j, int m, int n, const std::vector<double>& d)
{
    // Starts at zero because the products of all rows are summed into it.
    std::vector<double> a(static_cast<std::size_t>(n * n), 0.0);
    for (int r = 0; r < m; ++r)
        for (int c = 0; c < n; ++c)
            for (int k = 0; k < n; ++k) a[c * n + k] += (j[r * n + c] / d[c]) * (j[r * n + k] / d[k]);
    std::vector<int> pivots(static_cast<std::size_t>(n));
    int info = 0;
    dgetrf_(&n, &n, a.data(), &n, pivots.data(), &info);
    // A positive info would mean an exactly zero pivot, hence a singular matrix. EXPECT is used
    // because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(info, 0);
    // dgetri_ needs a workspace of at least n values; the larger one leaves room for its blocked
    // algorithm.
    const int lwork = 64 * n;
    std::vector<double> work(static_cast<std::size_t>(lwork));
    dgetri_(&n, a.data(), &n, pivots.data(), work.data(), &lwork, &info);
    EXPECT_EQ(info, 0);
    return a;  // symmetric: column-major equals row-major
}

// A polynomial-and-exponential design of m rows and 4 columns; its inverse
// normal matrix has negative off-diagonal entries.
std::vector<double> design(int m)
{
    std::vector<double> j;
    for (int r = 0; r < m; ++r) {
        // Twelve rows give t from 0 to 2.75. The values are appended row by row, which makes the
        // Jacobian row-major.
        const double t = 0.25 * r;
        for (double v : {1.0, t, t * t, std::exp(-t)}) j.push_back(v);
    }
    return j;
}

void expectMatches(const std::vector<double>& got, const std::vector<double>& want)
{
    ASSERT_EQ(got.size(), want.size());
    double scale = 0.0;
    for (double w : want) scale = std::max(scale, std::fabs(w));
    bool negative = false;
    for (std::size_t i = 0; i < want.size(); ++i) {
        // The tolerance is 1e-10 of the entry itself, but entries smaller than a millionth of the
        // largest one are judged as if they were that size, since cancellation leaves them with
        // fewer correct digits.
        EXPECT_NEAR(got[i], want[i], 1e-10 * std::max(std::fabs(want[i]), 1e-6 * scale)) << i;
        negative = negative || want[i] < 0.0;
    }
    // Makes sure the expected matrix has a negative entry, so that a result that lost its signs
    // could not pass unnoticed.
    EXPECT_TRUE(negative);
}

// By the chain rule, dividing column j by the derivative of the real parameter with respect to x
// turns the Jacobian into one for the real parameters. Inverting the normal matrix of that scaled
// Jacobian therefore gives the rescaled covariance directly.
TEST(Covariance, LinearDesignsMatchLapackInEveryRescaleBranch)
{
    const int m = 12;
    const int n = 4;
    const auto j = design(m);
    const auto rate = ParameterKind::RateConstant;
    const auto constant = ParameterKind::ObservableConstant;
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        bool bounded;
        bool lnRates;
        bool fitLnRates;
        // May be shorter than the parameter list; entries past its end count as not squared, as
        // for d in the last case.
        std::vector<bool> squared;
        // One derivative per column, taken at the entry's x; 1 means no rescaling.
        std::vector<double> divisors;
    };
    // A Positive entry stands for x squared, so 0.8 gives 2 * 0.8 = 1.6; a Negative one stands for
    // minus x squared, so 1.5 gives -3.0 and -0.25 gives 0.5. A logarithmic rate stands for
    // exp(x), whose derivative is exp(x) again. Where x is 0 or as tiny as 1e-31 the divisor stays
    // 1, which avoids dividing by almost nothing. In the bounded vector the Positive constant is
    // not squared and keeps 1, and in the logarithmic cases so do a Free rate and the observable
    // constants.
    const Case cases[] = {
        {"free, unbounded",
         {{"a", ConstraintType::Free, rate, 0.5}, {"b", ConstraintType::Free, constant, 2.0},
          {"c", ConstraintType::Fixed, rate, 1.0}, {"d", ConstraintType::Ratio, rate, 3.0}},
         false, false, false, {}, {1, 1, 1, 1}},
        {"logarithmic rates, unbounded",
         {{"k1", ConstraintType::Bounded, rate, 0.7}, {"k2", ConstraintType::Bounded, rate, -1.2},
          {"c", ConstraintType::Bounded, constant, 0.3}, {"d", ConstraintType::Free, rate, 4.0}},
         false, true, true, {}, {std::exp(0.7), std::exp(-1.2), 1, 1}},
        {"squared parameters of an unbounded vector",
         {{"p", ConstraintType::Positive, rate, 0.8}, {"q", ConstraintType::Negative, constant, 1.5},
          {"r", ConstraintType::Positive, constant, 1e-31}, {"s", ConstraintType::Negative, rate, -0.25}},
         false, false, false, {}, {1.6, -3.0, 1, 0.5}},
        {"logarithmic rates, bounded",
         {{"k1", ConstraintType::Bounded, rate, 0.4}, {"k2", ConstraintType::Positive, rate, -0.9},
          {"c", ConstraintType::Bounded, constant, 2.0}, {"p", ConstraintType::Positive, constant, 3.0}},
         true, true, false, {}, {std::exp(0.4), std::exp(-0.9), 1, 1}},
        {"squared analytic parameters",
         {{"a", ConstraintType::Bounded, rate, 1.25}, {"b", ConstraintType::Bounded, rate, 0.0},
          {"c", ConstraintType::Bounded, rate, -0.5}, {"d", ConstraintType::Bounded, rate, 3.0}},
         false, false, false, {true, true, true}, {2.5, 1, -1.0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FitSession session;
        installVector(session, c.entries, c.bounded, c.lnRates);
        session.config.fitLnRates = c.fitLnRates;
        session.squaredParameters = c.squared;
        session.computeCovarianceFromJacobian(j.data(), m, n);
        // Must stop the test on failure, because the covariance is an optional that is
        // dereferenced below.
        ASSERT_EQ(session.results.covarianceStatus, Status::Available);
        EXPECT_EQ(session.results.covarianceSize, n);
        expectMatches(*session.results.covariance, lapackInverse(j, m, n, c.divisors));
        EXPECT_TRUE(session.results.insensitiveParameters.empty());
        EXPECT_GT(session.results.conditionNumber, 1.0);
    }
}

TEST(Covariance, OneByOneAndTheConditionNumber)
{
    const double two = 2.0;
    // The normal matrix is 2 * 2 = 4 and its inverse 0.25. The three entries leave that unchanged:
    // Free has factor 1, Positive at 0.5 has 2 * 0.5 = 1, and Positive at 0.0 falls back to 1.
    for (const auto& [constraint, x] : {std::pair{ConstraintType::Free, 0.3}, std::pair{ConstraintType::Positive, 0.5},
                                        std::pair{ConstraintType::Positive, 0.0}}) {
        FitSession session;
        installVector(session, {{"k", constraint, ParameterKind::RateConstant, x}}, false, false);
        session.computeCovarianceFromJacobian(&two, 1, 1);
        ASSERT_EQ(session.results.covarianceStatus, Status::Available);
        EXPECT_EQ(*session.results.covariance, std::vector<double>{0.25});
        EXPECT_EQ(session.results.conditionNumber, 1.0);
    }
    // Without a parameter vector nothing is rescaled or named.
    const double j[] = {1.0, 0.0, 0.0, 4.0};
    FitSession bare;
    bare.computeCovarianceFromJacobian(j, 2, 2);
    // The normal matrix is diagonal with 1 and 16, so the variances are 1 and 1/16. The condition
    // number belongs to this matrix, not to the Jacobian, whose own ratio would be 4.
    EXPECT_EQ(*bare.results.covariance, (std::vector<double>{1.0, 0.0, 0.0, 1.0 / 16}));
    EXPECT_EQ(bare.results.conditionNumber, 16.0);
}

TEST(Covariance, BadInputIsReportedByStatus)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double one[] = {1.0, 2.0, 3.0, 4.0};
    const double inf = std::numeric_limits<double>::infinity();
    const double withNan[] = {1.0, nan, 3.0, 4.0};
    const double withInfinity[] = {1.0, 2.0, 3.0, -inf};
    // Each entry is finite, but 1e200 squared exceeds the range of a double, so the trouble first
    // shows in the normal matrix and gets a status of its own.
    const double huge[] = {1e200, 0.0, 0.0, 1.0};
    struct Case {
        const char* what;
        const double* j;
        int m;
        int n;
        Status status;
    };
    // The vector installed below has two fitted entries, so n = 4 is refused even though the array
    // holds enough numbers for one row of four.
    const Case cases[] = {
        {"no Jacobian", nullptr, 2, 2, Status::InvalidDimensions},
        {"no rows", one, 0, 2, Status::InvalidDimensions},
        {"no columns", one, 2, 0, Status::InvalidDimensions},
        {"negative rows", one, -1, 2, Status::InvalidDimensions},
        {"more columns than fitted entries", one, 1, 4, Status::InvalidDimensions},
        {"NaN entry", withNan, 2, 2, Status::NonfiniteJacobian},
        {"infinite entry", withInfinity, 2, 2, Status::NonfiniteJacobian},
        {"overflowing normal matrix", huge, 2, 2, Status::NonfiniteResult},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FitSession session;
        installVector(session, {{"a", ConstraintType::Free, ParameterKind::RateConstant, 1.0},
                                {"b", ConstraintType::Free, ParameterKind::RateConstant, 1.0}},
                      false, false);
        // A previous covariance is replaced entirely.
        session.results.covariance = std::vector<double>{1.0};
        session.results.covarianceSize = 1;
        session.results.insensitiveParameters = {"old"};
        session.results.conditionNumber = 3.0;
        session.computeCovarianceFromJacobian(c.j, c.m, c.n);
        EXPECT_EQ(session.results.covarianceStatus, c.status);
        // After a failure the optional is empty, so a caller cannot mistake the stale matrix for
        // the outcome of this call.
        EXPECT_FALSE(session.results.covariance.has_value());
        EXPECT_EQ(session.results.covarianceSize, 0);
        EXPECT_EQ(session.results.conditionNumber, 0.0);
        EXPECT_TRUE(session.results.insensitiveParameters.empty());
    }
}

TEST(Covariance, InsensitiveParametersAndSingularMatrices)
{
    // Column b is all zeros, column c tiny but not zero.
    const double j[] = {1.0, 0.0, 1e-300, 2.0, 0.0, 0.0, 3.0, 0.0, 1e-300};
    FitSession session;
    installVector(session, {{"a", ConstraintType::Free, ParameterKind::RateConstant, 1.0},
                            {"b", ConstraintType::Free, ParameterKind::RateConstant, 1.0},
                            {"c", ConstraintType::Free, ParameterKind::RateConstant, 1.0}},
                  false, false);
    session.computeCovarianceFromJacobian(j, 3, 3);
    // Only an exactly zero column is named. Column c has nonzero entries, so it is not listed,
    // although its squares near 1e-600 underflow to 0 and leave it undetermined too.
    EXPECT_EQ(session.results.insensitiveParameters, std::vector<std::string>{"b"});
    ASSERT_EQ(session.results.covarianceStatus, Status::Available);
    // A singular normal matrix is not an error: the status stays Available and the infinite
    // condition number signals it.
    EXPECT_EQ(session.results.conditionNumber, std::numeric_limits<double>::infinity());
    // a keeps its variance; b, and c whose influence vanishes in J^T J, are undetermined.
    const auto& k = *session.results.covariance;
    // Column a is 1, 2, 3, so its diagonal entry is 1 + 4 + 9 = 14 and its variance 1/14. The
    // other eight entries belong to the row or column of b or c.
    EXPECT_NEAR(k[0], 1.0 / 14, 1e-15);
    for (const std::size_t i : {1, 2, 3, 4, 5, 6, 7, 8}) EXPECT_TRUE(std::isnan(k[i])) << i;

    // The names are left out when the vector's length differs from n.
    FitSession fewer;
    installVector(fewer, {{"a", ConstraintType::Free, ParameterKind::RateConstant, 1.0},
                          {"b", ConstraintType::Free, ParameterKind::RateConstant, 1.0},
                          {"c", ConstraintType::Free, ParameterKind::RateConstant, 1.0},
                          {"d", ConstraintType::Free, ParameterKind::RateConstant, 1.0}},
                  false, false);
    // Four fitted entries meet three columns. A vector longer than n is accepted, unlike a shorter
    // one, but column b then goes unnamed.
    fewer.computeCovarianceFromJacobian(j, 3, 3);
    EXPECT_TRUE(fewer.results.insensitiveParameters.empty());
    EXPECT_EQ(fewer.results.covarianceStatus, Status::Available);
}

// A constant the data do not see (its Jacobian column all zero) between two that
// they do: its row and column are NaN, and the other two keep exactly the inverse of
// their own 2 x 2 normal matrix, published as errors scaled by sigma.
TEST(Covariance, AConstantWithoutInfluenceIsUndeterminedAndTheOthersKeepTheirErrors)
{
    const int m = 6;
    std::vector<double> j;
    double saa = 0.0, sac = 0.0, scc = 0.0;
    for (int r = 0; r < m; ++r) {
        const double t = 0.5 * r;
        const double a = std::exp(-t), c = t;
        // The middle column is zero in each row, so k+2 has no effect on the fit, while a and c
        // keep a regular 2 x 2 problem between them.
        j.insert(j.end(), {a, 0.0, c});
        saa += a * a;
        sac += a * c;
        scc += c * c;
    }
    const double det = saa * scc - sac * sac;
    // The textbook inverse of a symmetric 2 x 2 matrix, by rows: index 0 is the variance of k+1
    // and index 3 that of c.
    const std::vector<double> inverse = {scc / det, -sac / det, -sac / det, saa / det};

    FitSession session;
    installVector(session, {{"k+1", ConstraintType::Free, ParameterKind::RateConstant, 1.0},
                            {"k+2", ConstraintType::Free, ParameterKind::RateConstant, 1.0},
                            {"c", ConstraintType::Free, ParameterKind::ObservableConstant, 1.0}},
                  false, false);
    session.computeCovarianceFromJacobian(j.data(), m, 3);
    FitResults& s = session.results;
    ASSERT_EQ(s.covarianceStatus, Status::Available);
    EXPECT_EQ(s.insensitiveParameters, std::vector<std::string>{"k+2"});
    EXPECT_EQ(s.conditionNumber, std::numeric_limits<double>::infinity());
    const std::vector<double>& k = *s.covariance;
    // Maps the 2 x 2 positions onto the 3 x 3 matrix: inverse entry 1 is compared with k[0 * 3 +
    // 2] and entry 3 with k[2 * 3 + 2] = k[8].
    const std::size_t determined[] = {0, 2};
    for (std::size_t r = 0; r < 2; ++r)
        for (std::size_t c = 0; c < 2; ++c)
            EXPECT_NEAR(k[determined[r] * 3 + determined[c]], inverse[r * 2 + c], 1e-12 * std::fabs(inverse[r * 2 + c]));
    // Covers row 1 (indices 3, 4, 5) and column 1 (indices 1, 4, 7).
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::isnan(k[1 * 3 + i])) << i;
        EXPECT_TRUE(std::isnan(k[i * 3 + 1])) << i;
    }

    // s refers to the session's own results, so both settings must be made before fromSession
    // reads them. Each published error is then sigma times the square root of the variance.
    s.sigma = 0.5;
    s.errorsScaledBySigma = true;
    const FitResults r = FitResults::fromSession(session);
    ASSERT_EQ(r.parameters.size(), 3u);
    EXPECT_TRUE(r.parameters[0].errorAvailable);
    EXPECT_NEAR(r.parameters[0].error, 0.5 * std::sqrt(inverse[0]), 1e-12);
    // An undetermined variance must be marked as unavailable, since an error of 0 would read as
    // perfect certainty.
    EXPECT_FALSE(r.parameters[1].errorAvailable);
    EXPECT_TRUE(std::isnan(r.parameters[1].error));
    EXPECT_TRUE(r.parameters[2].errorAvailable);
    EXPECT_NEAR(r.parameters[2].error, 0.5 * std::sqrt(inverse[3]), 1e-12);

    // Nothing the data see: every entry undetermined, none 0.
    const std::vector<double> zeros(6, 0.0);
    FitSession blind;
    installVector(blind, {{"a", ConstraintType::Free, ParameterKind::RateConstant, 1.0},
                          {"b", ConstraintType::Free, ParameterKind::RateConstant, 1.0}},
                  false, false);
    blind.computeCovarianceFromJacobian(zeros.data(), 3, 2);
    // Even with nothing determined the call counts as successful; the NaN entries carry the
    // message.
    ASSERT_EQ(blind.results.covarianceStatus, Status::Available);
    for (double v : *blind.results.covariance) EXPECT_TRUE(std::isnan(v));
}

TEST(FitSession, ParamsWithoutAVectorThrows)
{
    FitSession session;
    // The inner catch checks the message and throws again, because EXPECT_THROW has to see the
    // exception leave the block to confirm its type.
    EXPECT_THROW(
        {
            try {
                session.params();
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "FitSession::params() called but params not initialized");
                throw;
            }
        },
        std::runtime_error);
}

}  // namespace
}  // namespace fitting
