/*
 * Checks how the input of the self-modelling solver is assembled, either from a stored
 * decomposition or from a pair of U and Vt trace collections. Both routes give the same layout:
 * data holds one row of spectral points per time, and basis holds one row of spectral points per
 * component. A source that cannot supply the requested components yields an empty optional instead
 * of a partial input. The helpers build each source inside its own repository, and the ids they
 * return are meaningful only there.
 */
#include "spectra/self_modelling/self_model_input.h"

#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "kinetics/data/trace_repository.h"
#include "spectra/decomposition/svd_decomposition.h"
#include "spectra/self_modelling/self_model.h"

namespace {

// 3 spectral points x 4 times, rank 2, decomposed with both components kept.
struct Stored {
    // Keeps the solver result and the matrix beside the stored record, so that tests can compare
    // the built input with what it came from.
    kinetics::TraceRepository repo;
    spectra::SvdDecompResult result;
    std::vector<double> matrix;
    int id = -1;
};

Stored stored()
{
    Stored s;
    // Column-major 3 x 4: columns are times.
    s.matrix = {1, 2, 3, 2, 4, 6, 1, 0, 1, 0, 1, 1};
    const spectra::SvdDecompConfig config{10, 1e-9};
    // The third spectral row is the sum of the first two (3 = 1 + 2, 6 = 2 + 4), so the rank is 2
    // and the cutoff removes the third value, which is only rounding noise.
    s.result = spectra::decomposeSvd(s.matrix, 3, 4, config);
    // ASSERT macros return without a value, so a helper that returns an object has to use EXPECT.
    EXPECT_EQ(s.result.componentCount, 2);
    s.id = s.repo.addDecomposition(
        spectra::SvdDecomposition::fromSolverResult(s.result, 9, {400, 500, 600}, {0, 1, 2, 3}, config));
    return s;
}

TEST(SelfModelInput, FromDecomposition)
{
    const Stored s = stored();
    const std::optional<spectra::SelfModelInput> in = spectra::buildSelfModelInput(s.id, 2, s.repo);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->componentCount, 2);
    EXPECT_EQ(in->spectralPointCount, 3);
    EXPECT_EQ(in->timeCount, 4);
    EXPECT_EQ(in->spectralAxis, (std::vector<double>{400, 500, 600}));
    EXPECT_EQ(in->timeAxis, (std::vector<double>{0, 1, 2, 3}));
    ASSERT_EQ(in->data.size(), 12u);
    // All kept components: the data is the decomposed matrix, row t = time t.
    double lowest = std::numeric_limits<double>::max();
    for (int t = 0; t < 4; ++t)
        for (int j = 0; j < 3; ++j) {
            // Both sides use the same index: columns of spectral points per time in column-major
            // order are the rows per time of the input.
            EXPECT_NEAR(in->data[std::size_t(t * 3 + j)], s.matrix[std::size_t(j + t * 3)], 1e-12);
            lowest = std::min(lowest, in->data[std::size_t(t * 3 + j)]);
        }
    // Exact equality holds because the minimum has to be taken from the stored data itself.
    EXPECT_EQ(in->dataMinimum, lowest);
    // Row p of the basis is column p of u, copied without scaling by the singular value.
    for (int p = 0; p < 2; ++p)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(in->basis[std::size_t(p * 3 + j)], s.result.u[std::size_t(j + p * 3)]);

    // One component: the rank-1 reconstruction.
    const std::optional<spectra::SelfModelInput> one = spectra::buildSelfModelInput(s.id, 1, s.repo);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->basis.size(), 3u);
    const std::vector<double> rank1 = spectra::reconstructFromSvd(s.result, 1);
    for (int t = 0; t < 4; ++t)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(one->data[std::size_t(t * 3 + j)], rank1[std::size_t(j + t * 3)], 1e-12);

    // The record holds two components, so 3 is too many; zero and negative counts are refused as
    // well.
    for (int bad : {3, 0, -1})
        EXPECT_FALSE(spectra::buildSelfModelInput(s.id, bad, s.repo)) << bad;
    EXPECT_FALSE(spectra::buildSelfModelInput(s.id + 100, 1, s.repo));
}

TEST(SelfModelInput, StoredRecordShortOfFactorsIsRefused)
{
    Stored s = stored();
    // The pointer leads to the stored record itself, so this edit reaches the repository. Two
    // components over four times need 8 values; with 3 left, the component count alone would still
    // look valid.
    s.repo.getDecomposition(s.id)->vt.resize(3);
    EXPECT_FALSE(spectra::buildSelfModelInput(s.id, 2, s.repo));
}

// Builds a one-row trace whose column c sits at step * c: three values with step 10 give the axis
// 0, 10, 20. A negative plot leaves the property unset, which differs from storing 0.
kinetics::Trace row(const std::vector<double>& values, double step, long long plot = -1)
{
    kinetics::Trace t(1);
    for (std::size_t c = 0; c < values.size(); ++c)
        t.addColumn(step * double(c), {values[c]});
    if (plot >= 0)
        t.properties().intProperties["plot"] = plot;
    return t;
}

struct Legacy {
    kinetics::TraceRepository repo;
    int u = -1;
    int vt = -1;
};

Legacy legacy(std::vector<kinetics::Trace> uTraces, std::vector<kinetics::Trace> vtTraces,
              std::unordered_map<std::string, double> sigma)
{
    Legacy l;
    kinetics::TraceCollectionInfo u;
    u.doubleMetadata = std::move(sigma);
    // Traces go in first, because a collection lists the ids that adding them returns.
    for (kinetics::Trace& t : uTraces)
        u.traceIds.push_back(l.repo.add(std::move(t)));
    kinetics::TraceCollectionInfo vt;
    for (kinetics::Trace& t : vtTraces)
        vt.traceIds.push_back(l.repo.add(std::move(t)));
    l.u = l.repo.addCollection(std::move(u));
    l.vt = l.repo.addCollection(std::move(vt));
    return l;
}

TEST(SelfModelInput, FromLegacyCollections)
{
    // The second U trace is switched off: k = 1; S0 = 2.
    const Legacy l = legacy({row({1, 2, 3}, 10), row({5, 5, 5}, 10, 0), row({9, 9, 9}, 10)},
                            {row({1, -1}, 0.5), row({7, 7}, 0.5)}, {{"S0", 2.0}});
    const std::optional<spectra::SelfModelInput> in = spectra::buildSelfModelInputFromLegacy(l.u, l.vt, l.repo);
    ASSERT_TRUE(in);
    // Counting stops at the first trace switched off, so the third U trace is left out although it
    // is on.
    EXPECT_EQ(in->componentCount, 1);
    EXPECT_EQ(in->spectralPointCount, 3);
    EXPECT_EQ(in->timeCount, 2);
    EXPECT_EQ(in->spectralAxis, (std::vector<double>{0, 10, 20}));
    EXPECT_EQ(in->timeAxis, (std::vector<double>{0, 0.5}));
    EXPECT_EQ(in->basis, (std::vector<double>{1, 2, 3}));
    // S0 * U * Vt: 2 * {1, 2, 3} times 1 at the first time and times -1 at the second.
    EXPECT_EQ(in->data, (std::vector<double>{2, 4, 6, -2, -4, -6}));
    EXPECT_EQ(in->dataMinimum, -6.0);

    // A missing singular value counts as 1.
    const Legacy two = legacy({row({1, 0}, 1), row({0, 1}, 1)}, {row({1}, 1), row({3}, 1)}, {{"S0", 2.0}});
    const auto in2 = spectra::buildSelfModelInputFromLegacy(two.u, two.vt, two.repo);
    ASSERT_TRUE(in2);
    // Point 0 gives 2 * 1 * 1 = 2; point 1 has no S1, so it gives 1 * 1 * 3 = 3.
    EXPECT_EQ(in2->data, (std::vector<double>{2, 3}));
}

TEST(SelfModelInput, UnusableLegacySourcesGiveNothing)
{
    struct Case {
        const char* name;
        // Each case carries its own repository, so ids from different cases cannot mix.
        Legacy source;
    };
    Case cases[] = {
        {"first trace switched off", legacy({row({1, 2}, 1, 0)}, {row({1}, 1)}, {})},
        {"empty Vt collection", legacy({row({1, 2}, 1)}, {}, {})},
        {"fewer Vt traces than components", legacy({row({1, 2}, 1), row({3, 4}, 1)}, {row({1}, 1)}, {})},
        {"short U trace", legacy({row({1, 2}, 1), row({3}, 1)}, {row({1}, 1), row({1}, 1)}, {})},
        {"short Vt trace", legacy({row({1, 2}, 1), row({3, 4}, 1)}, {row({1, 2}, 1), row({1}, 1)}, {})},
    };
    for (Case& c : cases)
        EXPECT_FALSE(spectra::buildSelfModelInputFromLegacy(c.source.u, c.source.vt, c.source.repo)) << c.name;
    // An intact source of the same kind is accepted, which ties the refusals above to their single
    // flaws.
    const Legacy ok = legacy({row({1, 2}, 1)}, {row({1}, 1)}, {});
    EXPECT_FALSE(spectra::buildSelfModelInputFromLegacy(ok.u, ok.vt + 100, ok.repo));
    EXPECT_TRUE(spectra::buildSelfModelInputFromLegacy(ok.u, ok.vt, ok.repo));
}

TEST(SelfModelInput, TaskArgumentsOwnTheirResult)
{
    spectra::SelfModelTaskArgs args;
    EXPECT_EQ(args.sourceId, -1);
    EXPECT_EQ(args.decompId, -1);
    EXPECT_EQ(args.config, spectra::SelfModelConfig{});
    EXPECT_FALSE(args.result);
    const Stored s = stored();
    args.input = *spectra::buildSelfModelInput(s.id, 2, s.repo);
    // Without iterations the solve is quick, and iterations == 0 is a known value to look for
    // after the move.
    args.config.maxIterations = 0;
    args.result = std::make_unique<spectra::SelfModelResult>(spectra::solveSelfModel(args.input, args.config));
    spectra::SelfModelTaskArgs moved = std::move(args);
    ASSERT_TRUE(moved.result);
    EXPECT_EQ(moved.result->iterations, 0);
    EXPECT_EQ(moved.input.componentCount, 2);
    // The completion message takes the result over.
    std::unique_ptr<spectra::SelfModelResult> taken(moved.result.release());
    // release() has emptied moved.result, so taken is the only owner and deletes the result once.
    EXPECT_TRUE(taken->error.empty());
}

} // namespace
