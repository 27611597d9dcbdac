#include "plug_pellan/_mox/panels/fit/fit_export_refusal.h"

namespace mox::panels {

bool holdsFitToReport(const xcore::document::ProjectDocument::Results& results)
{
    // A reset leaves the cleared record behind; a refused fit fitted nothing.
    return results.hasLastFit && !results.lastFit.parameters.empty();
}

}  // namespace mox::panels
