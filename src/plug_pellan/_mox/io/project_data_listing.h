#pragma once
// The repository and data references of a project as plain text records, one per line,
// for comparing what an import stored with what the file held.

#include <string>

#include "project/document/project_document.h"

namespace mox {

// Records in this order, ids ascending within each kind:
//   collection ID traces N source "T"
//   spectral-collection ID matrices N source "T"
//   trace ID rows R points C sigma 0|1 normalize K name "N" source "T"
//     point ID TIME V...   one line per column, one value per row
//     sigma ID TIME S...   likewise, only for a trace with sigma
//   matrix ID times NT wavelengths NW name "N"
//   ref E S O ID         experiment, mixing-step and observable positions of each data
//                        reference that names a trace, in that order
// Numbers are "%.17g"; K is -1 when the trace has no fit normalisation set. Texts stand
// last, in double quotes, with backslash and double quote escaped by a backslash; an
// absent text is empty.
std::string projectDataListing(const xcore::document::ProjectDocument& document);

}  // namespace mox
