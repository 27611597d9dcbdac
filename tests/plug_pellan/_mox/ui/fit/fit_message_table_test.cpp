// The fit panel's message table: every name registered at most once in the
// sources, the groups that are built present in the running registry, and
// the groups still to come listed so they only need switching on.

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "oxulib/messages/zmsg.h"
#include "plug_pellan/_mox/ui/support/message_registrations.h"

namespace {

struct HandlerGroup {
    const char* what;
    // Required: must be registered now. Otherwise a group counts as landed
    // once any of its names is registered, and then needs all of them.
    bool required;
    std::vector<const char*> names;
};

const std::vector<HandlerGroup>& fitPanelTable()
{
    static const std::vector<HandlerGroup> table = {
        {"analytic fit panel", false,
         {"Mox_UpdateAnalyticFit", "Mox_PolynomialDegree", "Mox_PerformAnalyticFit",
          "Mox_UpdateAnalyticFitUIAndEvaluate", "Mox_ResetAnalyticFitParams", "Mox_HoldAnalyticParamFixedChanged",
          "Mox_EvaluateAnalyticGuesses"}},
        {"parameter tables (output factors)", false, {"Mox_HoldOutputFactorFixedChanged"}},
        {"fit options and constraints", false,
         {"Mox_FitNormalize", "Mox_FitSpectraComponentsPerExperiment", "Mox_FitSpectraAllowNegativeAbsorbance",
          "Mox_FitSpectraTotal3D", "Mox_FitUseLevmar", "Mox_FitLevmarOption", "Mox_UpdateThermodynamicEqProduct",
          "Mox_UpdateThermodynamicCyclesForSystem", "Mox_UpdatePathsEqProduct", "Mox_EqProductConstraintEdit",
          "Mox_UpdateEQPathsForSystem", "Mox_PathConstraintReactionsUpdate", "Mox_ClearPathConstraintReactions",
          "Mox_UpdateChi2Computation"}},
        {"model fit start", false, {"Mox_PerformModelFit"}},
        {"batch fitting", false,
         {"Mox_BatchFit", "Mox_BatchFitBegin", "Mox_BatchFitUnassisted", "Mox_BatchProcess", "Mox_BatchFitDialog"}},
        {"model fit run and overlays", false,
         {"Mox_StopFitting", "Mox_FitAbortedByProgram", "Mox_DataFitComplete", "Mox_UpdateStdErrBoundaries",
          "Mox_PlotStdErrBoundsFits", "Mox_PlotBestModelFit"}},
        {"parameter tables", false,
         {"Mox_AdjustMinimalUIForPanelToggle", "Mox_ConstantSubpanelToggle", "Mox_fitConcentrationBoundaryPercent",
          "Mox_ShowInitConcFitStatus", "Mox_constantBoundariesDisplay", "Mox_ConstantBoundaryEdit",
          "Mox_ScaleOffsetBoundaryEdit"}},
        {"fit results and export", true,
         {"Mox_UpdateFitResults", "Mox_ExportFitResults", "Mox_ExportRepoFitResultsAs", "Mox_ExportRepoFitResults",
          "Mox_ExportFitResultsAs"}},
        {"fit result actions", false, {"Mox_CopyFitToModel", "Mox_RefineFit", "Mox_RevertParams", "Mox_DiscardFit"}},
    };
    return table;
}

TEST(FitMessageTable, TheTableNamesEachMessageOnce)
{
    std::set<std::string> seen;
    std::size_t total = 0;
    for (const HandlerGroup& group : fitPanelTable())
        for (const char* name : group.names) {
            ++total;
            EXPECT_TRUE(seen.insert(name).second) << name;
        }
    EXPECT_EQ(total, 50u);
}

TEST(FitMessageTable, EachNameIsRegisteredAtMostOnceAndBuiltGroupsAreComplete)
{
    const std::map<std::string, int> sources = moxtest::registrationsInSources();
    std::vector<std::string> later;
    for (const HandlerGroup& group : fitPanelTable()) {
        SCOPED_TRACE(group.what);
        bool landed = group.required;
        for (const char* name : group.names) landed = landed || zMsgHasHandler(name);
        for (const char* name : group.names) {
            const auto found = sources.find(name);
            const int count = found == sources.end() ? 0 : found->second;
            EXPECT_LE(count, 1) << name << " is registered in more than one place";
            if (landed) {
                EXPECT_TRUE(zMsgHasHandler(name)) << name;
                EXPECT_EQ(count, 1) << name;
            } else {
                later.push_back(name);
            }
        }
    }
    if (!later.empty()) {
        std::string names;
        for (const std::string& name : later) names += " " + name;
        std::cout << "[ expected later ]" << names << "\n";
    }
}

}  // namespace
