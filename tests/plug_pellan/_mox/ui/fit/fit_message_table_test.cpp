// The fit panel's message table: it names exactly the handlers the fit family
// binds in its sources, and each is bound once program-wide and present in the
// running registry.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "oxulib/messages/zmsg.h"
#include "plug_pellan/_mox/ui/support/message_registrations.h"

namespace {

// Keeps a typed list of message names, grouped by area, and compares it with two other accounts:
// the bindings found by scanning the sources, and the handlers registered in the running program.
// The first test asks for the same set of names in the fit directory, in both directions; the
// second counts the bindings over the whole program. Adding, renaming or removing a handler in
// that directory therefore needs the same change in the table.
struct HandlerGroup {
    const char* what;
    std::vector<const char*> names;
};

const std::vector<HandlerGroup>& fitPanelTable()
{
    // Built at the first call and shared by both tests, which only read it.
    static const std::vector<HandlerGroup> table = {
        {"analytic fit panel",
         {"Mox_UpdateAnalyticFit", "Mox_PolynomialDegree", "Mox_PerformAnalyticFit",
          "Mox_UpdateAnalyticFitUIAndEvaluate", "Mox_ResetAnalyticFitParams", "Mox_HoldAnalyticParamFixedChanged",
          "Mox_EvaluateAnalyticGuesses"}},
        {"parameter tables (output factors)", {"Mox_HoldOutputFactorFixedChanged"}},
        {"fit options and constraints",
         {"Mox_FitNormalize", "Mox_FitSpectraComponentsPerExperiment", "Mox_FitSpectraAllowNegativeAbsorbance",
          "Mox_FitSpectraTotal3D", "Mox_FitUseLevmar", "Mox_FitLevmarOption", "Mox_UpdateThermodynamicEqProduct",
          "Mox_UpdateThermodynamicCyclesForSystem", "Mox_UpdatePathsEqProduct", "Mox_EqProductConstraintEdit",
          "Mox_UpdateEQPathsForSystem", "Mox_PathConstraintReactionsUpdate", "Mox_ClearPathConstraintReactions",
          "Mox_UpdateChi2Computation"}},
        {"model fit start", {"Mox_PerformModelFit"}},
        {"batch fitting",
         {"Mox_BatchFit", "Mox_BatchFitBegin", "Mox_BatchFitUnassisted", "Mox_BatchProcess", "Mox_BatchFitDialog"}},
        {"model fit run and overlays",
         {"Mox_StopFitting", "Mox_FitAbortedByProgram", "Mox_DataFitComplete", "Mox_UpdateStdErrBoundaries",
          "Mox_PlotStdErrBoundsFits", "Mox_PlotBestModelFit"}},
        {"parameter tables",
         {"Mox_AdjustMinimalUIForPanelToggle", "Mox_ConstantSubpanelToggle", "Mox_fitConcentrationBoundaryPercent",
          "Mox_ShowInitConcFitStatus", "Mox_constantBoundariesDisplay", "Mox_ConstantBoundaryEdit",
          "Mox_ScaleOffsetBoundaryEdit"}},
        {"fit results and export",
         {"Mox_UpdateFitResults", "Mox_ExportFitResults", "Mox_ExportRepoFitResultsAs", "Mox_ExportRepoFitResults",
          "Mox_ExportFitResultsAs"}},
        {"fit result actions", {"Mox_CopyFitToModel", "Mox_RefineFit", "Mox_RevertParams", "Mox_DiscardFit"}},
    };
    return table;
}

TEST(FitMessageTable, TheTableIsWhatTheFitFamilyBinds)
{
    std::set<std::string> listed;
    // insert reports false for a name already in the set, so a repeat is caught even when its two
    // entries are in different groups.
    for (const HandlerGroup& group : fitPanelTable())
        for (const char* name : group.names) EXPECT_TRUE(listed.insert(name).second) << name << " is listed twice";
    std::set<std::string> bound;
    // Only the names are used here; how often each is bound is left to the second test.
    for (const auto& [name, count] : moxtest::registrationsInSources("plug_pellan/_mox/ui/fit")) bound.insert(name);
    for (const std::string& name : bound) EXPECT_TRUE(listed.count(name)) << name << " is bound but not in the table";
    // The other direction: the loop above finds handlers the table lacks, this one finds entries
    // whose handler is gone from the directory.
    for (const std::string& name : listed)
        EXPECT_TRUE(bound.count(name)) << name << " is in the table but not bound by the fit family";
}

TEST(FitMessageTable, EachGroupIsBoundOnceAndRegistered)
{
    // Called without a directory, so a second binding outside the fit family raises the count too.
    const std::map<std::string, int> sources = moxtest::registrationsInSources();
    for (const HandlerGroup& group : fitPanelTable()) {
        // Adds the group's title to a failure message, which otherwise shows only the handler's
        // name.
        SCOPED_TRACE(group.what);
        for (const char* name : group.names) {
            const auto found = sources.find(name);
            // A name that was not found counts as 0 and fails against 1, without reading through
            // the end iterator.
            EXPECT_EQ(found == sources.end() ? 0 : found->second, 1) << name << " registrations in the sources";
            // A binding in the source text does not prove that it was carried out in this program,
            // so the registry is asked as well.
            EXPECT_TRUE(zMsgHasHandler(name)) << name << " has no handler in the running program";
        }
    }
}

}  // namespace
