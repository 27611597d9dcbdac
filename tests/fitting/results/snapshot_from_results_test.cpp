#include <gtest/gtest.h>

#include "fitting/results/fit_results.h"
#include "kinetics/parameters/parameter_snapshot.h"

namespace kinetics {
namespace {

TEST(ParameterSnapshot, FromFitResults) {
    fitting::FitResults results;
    results.parameters.push_back({"k+1", 12.5, true, -1, 0});
    results.parameters.push_back({"D", 0.3, false, 2, 1});

    const ParameterSnapshot snapshot = ParameterSnapshot::from(results);

    ASSERT_EQ(snapshot.entries.size(), 2u);
    EXPECT_EQ(snapshot.entries[0], (ParameterSnapshot::Entry{"k+1", 12.5, 0, true, -1, 0}));
    EXPECT_EQ(snapshot.entries[1], (ParameterSnapshot::Entry{"D", 0.3, 0, false, 2, 1}));
}

}  // namespace
}  // namespace kinetics
