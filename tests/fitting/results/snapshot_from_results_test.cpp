/*
 * Checks that a parameter snapshot taken from fit results keeps each parameter's name, value, fit
 * flag, experiment and mixstep, in the order of the results.
 */
#include <gtest/gtest.h>

#include "fitting/results/fit_results.h"
#include "kinetics/parameters/parameter_snapshot.h"

namespace kinetics {
namespace {

TEST(ParameterSnapshot, FromFitResults) {
    fitting::FitResults results;
    fitting::FitResults::ParameterResult k;
    k.name = "k+1";
    k.value = 12.5;
    k.wasFit = true;
    fitting::FitResults::ParameterResult d;
    d.name = "D";
    d.value = 0.3;
    d.experiment = 2;
    d.mixstep = 1;
    results.parameters = {k, d};

    const ParameterSnapshot snapshot = ParameterSnapshot::from(results);

    ASSERT_EQ(snapshot.entries.size(), 2u);
    // k sets neither experiment nor mixstep, so its entry must end in -1 and 0.
    EXPECT_EQ(snapshot.entries[0], (ParameterSnapshot::Entry{"k+1", 12.5, 0, true, -1, 0}));
    EXPECT_EQ(snapshot.entries[1], (ParameterSnapshot::Entry{"D", 0.3, 0, false, 2, 1}));
}

}  // namespace
}  // namespace kinetics
