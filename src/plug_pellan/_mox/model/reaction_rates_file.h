#pragma once
// The reaction-rate table file: one tab-separated row per reaction pair with
// the reaction and its forward and reverse rate constants, written so that
// every value reads back as the same double, and read back all or nothing.

#include <cstddef>
#include <string>
#include <vector>

#include "kinetics/model/system.h"
#include "plug_pellan/_mox/core/named_value.h"
#include "project/io/csv_table.h"

namespace mox {

namespace impl {

// The text without the characters that are white space in the C locale.
std::string removeSpace(const std::string& text);
// Equal once white space is removed ("A+B=C" is "A + B = C", "B + A = C" is not).
bool isSameReaction(const std::string& a, const std::string& b);

}  // namespace impl

// The shortest text that reads back (strtod) as exactly the value; "nan" for
// a missing value.
std::string rateCellText(double value);

// The header "Reaction", "k_forward", "k_reverse", then one row per pair.
pellan::io::CsvTable reactionRatesTsvRows(const kinetics::System& model);

struct ReactionRatesImport {
    bool ok = false;
    // What the status line shows.
    std::string status;
    // Forward then reverse rate of each pair, by name; only when every row passed.
    std::vector<mox::session::NamedValue> values;
    // Why a row failed, for the trace; empty otherwise.
    std::string detail;
    // The rows that were not skipped, header included.
    std::size_t keptRows = 0;
};

// Checks every row against the model (its order, white space aside) before
// anything is returned to apply. Rows of fewer than three cells and rows
// whose first cell begins with "#" are skipped; the first remaining row is
// the header; rows past the model's last pair are ignored.
ReactionRatesImport readReactionRatesTsv(const kinetics::System& model, const pellan::io::CsvTable& table);

}  // namespace mox
