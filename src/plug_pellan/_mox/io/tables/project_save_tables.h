#pragma once
// Project save with the base library's tables: the shell's program-variables
// table goes into the file as a table, packed here, and the user bounds are
// packed from a base-library table as the program has always written them.

#include <string>
#include <vector>

#include "oxulib/table/zhashtable.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"

namespace mox {

// The document to write and its write options; `zvars` (none: nullptr) is
// the program-variables table. As captureDocumentForSaveWithPackedVars, the
// capture is written before `document` changes.
xcore::document::ProjectDocument captureDocumentForSave(const xcore::document::ProjectDocument& document,
                                                        const xcore::ViewOptions& viewOptions,
                                                        const xcore::Settings& settings, const ZHashTable* zvars,
                                                        xcore::document::MecWriteOptions& options);

// Captures, stores the captured options table in the live document and writes
// the file safely. `diagnostics`, when given, receives the codec's reports.
bool saveProjectDocument(const std::string& path, xcore::document::ProjectDocument& live,
                         const xcore::ViewOptions& viewOptions, const xcore::Settings& settings,
                         const ZHashTable* zvars = nullptr,
                         std::vector<xcore::document::MecDiagnostic>* diagnostics = nullptr);

// The user-bounds section: "enabled" and, in ascending name order, name-MIN
// and name-MAX, in a table of 64 slots packed in slot order.
std::vector<std::uint8_t> packUserBoundsTable(const xcore::document::ProjectDocument::FitSetup& setup);

// The packed form of a base-library table.
std::vector<std::uint8_t> packedTable(const ZHashTable& table);

}  // namespace mox
