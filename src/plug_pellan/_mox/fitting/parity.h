#pragma once
// The Varidome parity trace: one tab-separated line per record, meant for
// comparing two runs line by line. Off unless "MOX_VARIDOME_PARITY" switches
// it on; the switch and the file are the Varidome library's, decided once per
// process.

#include <string>
#include <utility>
#include <vector>

namespace mox::parity {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The side written into every record.
inline constexpr const char* kSide = "modern";

// One record line, ending in a line feed; keys and values unquoted.
std::string formatRecord(const char* phase, const char* event, int sequence, const Fields& fields);

// Writes one record to standard error and to the parity file (when it could
// be opened); nothing when the trace is off. Safe from any thread.
void emit(const char* phase, const char* event, const Fields& fields);

}  // namespace mox::parity
