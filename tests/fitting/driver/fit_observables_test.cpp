#include "fitting/driver/fit_observables.h"

#include <gtest/gtest.h>

#include "fitting/solve/first_order_fixture.h"

namespace {

using fitting::solvetest::FirstOrder;
using fitting::solvetest::FirstOrderOptions;

TEST(FitObservables, MarksCountsAndSigma)
{
    FirstOrderOptions withSigma;
    withSigma.sigma = 0.01;
    FirstOrder f(withSigma);
    kinetics::Experiment& e = f.model.experiments[0];
    e.metadata.plottedObservables = {{0, true}, {1, true}};
    // A stale flag on an observable without data goes; B (with data) is marked.
    e.metadata.fitObservables = {{0, true}, {1, false}};
    fitting::computeFitObservablesForSystem(f.model);
    EXPECT_EQ(e.metadata.fitObservables.count(0) ? e.metadata.fitObservables.at(0) : false, false);
    EXPECT_TRUE(e.metadata.fitObservables.at(1));
    EXPECT_EQ(fitting::countFitObservables(f.model), 1);
    EXPECT_FALSE(fitting::anyFitObservableMissingSigma(f.model));

    FirstOrder plain;
    EXPECT_TRUE(fitting::anyFitObservableMissingSigma(plain.model));
    // A marked observable without any measured trace also lacks sigma.
    f.model.experiments[0].metadata.fitObservables[0] = true;
    EXPECT_EQ(fitting::countFitObservables(f.model), 2);
    EXPECT_TRUE(fitting::anyFitObservableMissingSigma(f.model));
}

}  // namespace
