/*
 * Writes a model's rate constants as table rows and reads such a table back into named values.
 * Both directions treat reactions 2k and 2k + 1 as the forward and reverse of pair k and build the
 * reaction text with the same call, so a written table matches its model on reading. The reader
 * filters the rows, compares them with the pairs in order and collects the rates under their
 * parameter names. The model is only read here; applying the values is left to the caller.
 */
#include "plug_pellan/_mox/model/reaction_rates_file.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>

#include <fmt/format.h>

#include "kinetics/model/reaction_names.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/model/value_ranges.h"
#include "primitives/typed_number.h"

namespace mox {

namespace impl {

// The six characters are compared directly, so the result does not depend on the process locale
// and the bytes of non-ASCII names pass through unchanged.
std::string removeSpace(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') continue;
        out.push_back(c);
    }
    return out;
}

bool isSameReaction(const std::string& a, const std::string& b) { return removeSpace(a) == removeSpace(b); }

}  // namespace impl

namespace {

constexpr const char* kImportFailed = "Reaction import failed.";

// NaN marks a reaction without a rate parameter and ends up as "nan" in the cell; a 0 would look
// like a real rate.
double rateOf(const kinetics::System& model, int reaction)
{
    const kinetics::ParameterInfo* p = getRateParameter(model, reaction);
    return p ? p->value : std::numeric_limits<double>::quiet_NaN();
}

// A rate cell read as strictly as a typed rate: one decimal number, not
// negative, not beyond the rate ceiling; false with `why` naming the line.
bool readRate(const std::string& cell, std::size_t line, const char* column, double& value, std::string& why)
{
    const xcore::TypedNumber typed = xcore::readTypedNumber(cell, kRateRange);
    // Written on refusal too, so the caller may use it only when true is returned.
    value = typed.value;
    if (typed.ok) return true;
    const bool noNumber = typed.refusal == "not a number" || typed.refusal == "number needed";
    why = fmt::format("Line {}: {} '{}' {}{}", line, column, cell, noNumber ? "is " : "must be ",
                      noNumber ? "not a number" : typed.refusal);
    return false;
}

}  // namespace

std::string rateCellText(double value)
{
    // The library may spell a NaN in other ways, with a sign for instance; this keeps one
    // spelling.
    if (std::isnan(value)) return "nan";
    // The shortest form of a double needs at most 24 characters, so the conversion cannot run out
    // of room. It writes no terminating zero, hence the string built from two pointers.
    char buffer[64];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

pellan::io::CsvTable reactionRatesTsvRows(const kinetics::System& model)
{
    pellan::io::CsvTable rows;
    rows.push_back({"Reaction", "k_forward", "k_reverse"});
    // Comparing i + 1 avoids the wrap-around that size() - 1 would have for a model without
    // reactions.
    for (std::size_t i = 0; i + 1 < model.reactions.size(); i += 2) {
        const int forward = static_cast<int>(i);
        rows.push_back({kinetics::reactionToString(model, forward, true), rateCellText(rateOf(model, forward)),
                        rateCellText(rateOf(model, forward + 1))});
    }
    return rows;
}

ReactionRatesImport readReactionRatesTsv(const kinetics::System& model, const pellan::io::CsvTable& table)
{
    ReactionRatesImport out;
    // The rows kept, by their index in the table: one row per line of the file.
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const pellan::io::CsvRow& row = table[i];
        // The length test comes first, so row[0] exists. A row with an empty first cell is kept
        // and counts as a record.
        if (row.size() < 3 || (!row[0].empty() && row[0][0] == '#')) continue;
        kept.push_back(i);
    }
    out.keptRows = kept.size();
    if (kept.empty()) {
        out.status = "Empty file or file read failed";
        return out;
    }
    const std::size_t pairs = model.reactions.size() / 2;
    // The header is not a record. The list is not empty here, so the unsigned subtraction cannot
    // wrap.
    const std::size_t records = kept.size() - 1;
    if (records < pairs) {
        out.status = fmt::format("File record number: {} < reactions in system: {}\n", records, pairs);
        return out;
    }
    std::vector<mox::session::NamedValue> values;
    values.reserve(2 * pairs);
    for (std::size_t k = 0; k < pairs; ++k) {
        const std::size_t line = kept[k + 1] + 1;
        const pellan::io::CsvRow& row = table[kept[k + 1]];
        const int forward = static_cast<int>(2 * k);
        const std::string system = kinetics::reactionToString(model, forward, true);
        // Checked before the rates, so a table in another order stops here instead of giving a
        // rate to the wrong reaction.
        if (!impl::isSameReaction(row[0], system)) {
            out.status = fmt::format("Reaction names mismatch, file: {}, system: {}", row[0], system);
            return out;
        }
        double kForward = 0.0;
        double kReverse = 0.0;
        if (!readRate(row[1], line, "k_forward", kForward, out.detail) ||
            !readRate(row[2], line, "k_reverse", kReverse, out.detail)) {
            // Nothing of the file is applied: the status says which line stopped it.
            out.status = fmt::format("{} {}.", kImportFailed, out.detail);
            return out;
        }
        const kinetics::ParameterInfo* pf = getRateParameter(model, forward);
        const kinetics::ParameterInfo* pr = getRateParameter(model, forward + 1);
        if (!pf || !pr) {
            out.status =
                fmt::format("Reaction {} rate parameters cannot be found in the system, invalid import!", system);
            out.detail = out.status;
            return out;
        }
        values.push_back({pf->name, kForward});
        values.push_back({pr->name, kReverse});
    }
    out.ok = true;
    out.status = "Reaction import success.";
    // The rates stay in a local list until this point, so each earlier return leaves out.values
    // empty.
    out.values = std::move(values);
    return out;
}

}  // namespace mox
