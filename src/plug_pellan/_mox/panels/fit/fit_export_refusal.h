#pragma once
// The box of a fit-results export asked for while the project holds no fit
// to report: nothing is written then.

#include <string_view>

#include "project/document/project_document.h"

namespace mox::panels {

inline constexpr std::string_view kNoFitToExportTitle = "Nothing to Export";
inline constexpr std::string_view kNoFitToExportText =
    "There is no fit to export.\n\nFit the model or an analytic function first; a saved project keeps its last fit.";

// Whether the project holds a fit whose results a report can give.
bool holdsFitToReport(const xcore::document::ProjectDocument::Results& results);

}  // namespace mox::panels
