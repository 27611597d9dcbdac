// Whether a model fit has measured data on a plotted observable to fit.

#include <gtest/gtest.h>

#include "plug_pellan/_mox/panels/frame/fit_eligibility.h"
#include "plug_pellan/_mox/session/session_fixture.h"

namespace {

using mox::panels::canFitExperimentToModel;
using mox::panels::canFitToModel;

TEST(FitEligibility, NeedsMeasuredColumnsOnAPlottedObservable)
{
    xcore::document::ProjectDocument document;
    mox::session::test::loadEquilibriumProject(document, 2);
    kinetics::System& model = document.model;
    EXPECT_TRUE(canFitExperimentToModel(model, 0));
    EXPECT_TRUE(canFitToModel(model));

    // Not plotted: no longer fit, while the other experiment still is.
    model.experiments[0].metadata.plottedObservables[0] = false;
    EXPECT_FALSE(canFitExperimentToModel(model, 0));
    EXPECT_TRUE(canFitToModel(model));

    // No data reference: nothing to fit.
    for (kinetics::Mixstep& step : model.experiments[1].mixsteps) step.dataRefs[0].traceId = -1;
    EXPECT_FALSE(canFitExperimentToModel(model, 1));
    EXPECT_FALSE(canFitToModel(model));

    EXPECT_FALSE(canFitExperimentToModel(model, -1));
    EXPECT_FALSE(canFitExperimentToModel(model, 2));
}

TEST(FitEligibility, AnEmptyTraceDoesNotCount)
{
    xcore::document::ProjectDocument document;
    mox::session::test::loadEquilibriumProject(document, 1);
    const int empty = document.repository.add(kinetics::Trace(1, 0));
    for (kinetics::Mixstep& step : document.model.experiments[0].mixsteps) step.dataRefs[0].traceId = empty;
    EXPECT_FALSE(canFitToModel(document.model));
}

}  // namespace
