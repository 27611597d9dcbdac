#pragma once
// The sigma options of repository data: what the sigma detail area shows for
// a selected trace or collection, which traces a chosen normalisation
// changes, and the analytic-fit sigmas to store into the fitted traces.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fitting/results/fit_results.h"
#include "kinetics/data/trace.h"
#include "kinetics/data/trace_repository.h"
#include "plug_pellan/_mox/session/commands.h"

namespace mox::panels {

// Whether a requested normalisation names one of the types None ... MaxData.
bool isSigmaNormalizeType(long long type);

// One type button "st<i>" and the value text after it.
struct SigmaTypeButton {
    bool enabled = false;
    bool selected = false;
    // The trace's sigma under this type; empty for a collection and a disabled button.
    std::string valueText;
};

struct SigmaDetailState {
    // False hides the whole area.
    bool visible = false;
    std::string title;
    std::array<SigmaTypeButton, kinetics::kNormalizeTypeCount> types{};
    bool perTraceShown = false;
    // The collection's traces differ in their displayed types.
    bool perTraceSelected = false;
};

// The area for the trace of that id; hidden when the repository has no such trace.
SigmaDetailState sigmaDetailForTrace(const kinetics::TraceRepository& repository, int traceId);
// The area for the collection of that id, its existing members taken as the data of one
// experiment; hidden when the repository has no such collection.
SigmaDetailState sigmaDetailForCollection(const kinetics::TraceRepository& repository, int collectionId);

// The existing traces among `traceIds` without a stored normalisation (they are weighted by
// the best type they have) or with one that differs from `type`, in the given order; none for a type outside None ... MaxData.
std::vector<std::int32_t> tracesChangedBySigmaChoice(const kinetics::TraceRepository& repository,
                                                     const std::vector<int>& traceIds, long long type);

// The analytic-fit sigmas of a repository fit, ready for the session, with the
// numbers its log lines report.
struct FitSigmaAssignment {
    // entries: each fitted trace's own sigma (type 4); familyEntries: the family mean (type 5).
    session::StoreFitSigma command;
    // The family mean, present when the fit went trace by trace over more than one id.
    std::optional<double> familySigma;
};

// Absent when the results name no fitted trace. Each trace takes its own per-trace result
// when the fit has several, else the overall one; the family mean weighs each sigma by its
// fitted points (degrees of freedom plus fitted parameters).
std::optional<FitSigmaAssignment> analyticFitSigmas(const fitting::FitResults& results);

}  // namespace mox::panels
