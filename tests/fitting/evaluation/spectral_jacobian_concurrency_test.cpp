#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "fitting/evaluation/jacobian.h"
#include "fitting/evaluation/spectral_fixture.h"
#include "xcore/worker_pool.h"

namespace {

using namespace fitting;
using namespace fitting::spectest;

// Columns of a spectral fit on pool threads, each with its own simulator and
// spectral work buffer, equal the serial ones; with a fitted initial
// concentration there are more columns than threads.
TEST(SpectralJacobianConcurrency, PoolColumnsEqualSerialColumns)
{
    for (const bool perExperiment : {false, true}) {
        SCOPED_TRACE(perExperiment ? "per experiment" : "shared spectra");
        SpectralSetup setup;
        setup.modelK = 1.1;
        setup.knownB = true;
        SpectralModel m(setup, 2);
        for (kinetics::ParameterInfo& p : m.model.experiments[1].parameters)
            if (p.kind == kinetics::ParameterKind::InitialConcentration && p.reagent == 0) p.fit = true;
        FitConfig config = m.config();
        config.spectraComponentsPerExperiment = perExperiment;
        SpectralFit f = prepareSpectral(m, config);
        ASSERT_EQ(f.status, 0);
        ASSERT_EQ(f.x.size(), 2u);
        const std::size_t size = static_cast<std::size_t>(f.count) * f.x.size();
        std::vector<double> serial(size, std::nan(""));
        ASSERT_EQ(jacModelSequential(*f.state, f.x.data(), serial.data()), 0);
        for (const unsigned threads : {2u, 3u}) {
            xcore::WorkerPool pool(threads);
            std::vector<double> parallel(size, std::nan(""));
            ASSERT_EQ(jacModelParallel(*f.state, f.x.data(), parallel.data(), pool), 0);
            for (std::size_t r = 0; r < size; ++r) ASSERT_DOUBLE_EQ(parallel[r], serial[r]) << r;
        }
    }
}

}  // namespace
