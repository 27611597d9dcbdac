/*
 * Gathers line numbers into runs and words an import's account of its file as two lines of text,
 * the header part and the data part. A reader calls add() for the lines of one kind in file order;
 * text() then lists the kept runs and counts the rest. importLineAccountText() puts these lists
 * into sentences, and the log form is that same text with the line break replaced by a space.
 */
#include "plug_pellan/_mox/core/import_line_account_text.h"

#include <algorithm>

#include <fmt/format.h>

namespace mox {

void ImportLineRuns::add(int line, int ordinal)
{
    ++count_;
    const bool continues = ordinal == lastOrdinal_ + 1 && !runs_.empty();
    lastOrdinal_ = ordinal;
    if (continues) {
        // Once a sixth run has begun, runs_.back() is still the fifth; extending it would swallow
        // the lines between, so later lines go into count_ alone.
        if (!runsFull_) {
            runs_.back().last = line;
            ++keptCount_;
        }
        return;
    }
    if (runs_.size() < kRunsKept) {
        runs_.push_back({line, line});
        ++keptCount_;
    } else {
        runsFull_ = true;
    }
}

std::string ImportLineRuns::text() const
{
    std::string text = count_ == 1 ? "line " : "lines ";
    for (std::size_t k = 0; k < runs_.size(); ++k) {
        if (k > 0) text += ", ";
        const Run& run = runs_[k];
        text += run.first == run.last ? fmt::format("{}", run.first) : fmt::format("{}-{}", run.first, run.last);
    }
    if (count_ > keptCount_) text += fmt::format(" and {} more", count_ - keptCount_);
    return text;
}

std::string importLineAccountText(const ImportLineAccount& account)
{
    std::string text;
    if (account.header.count() == 0) {
        text = "No header.";
    } else {
        text = "Header: " + account.header.text();
        if (account.headerNumberLines == account.header.count()) text += ", numbers only";
        else if (account.headerNumberLines > 0) text += fmt::format(", {} of them numbers only", account.headerNumberLines);
        text += '.';
    }
    text += account.titleLine > 0 ? fmt::format("  Column titles: line {}.", account.titleLine) : "  No title line.";
    if (account.sigmaLine > 0) text += fmt::format("  Average sigma: line {}.", account.sigmaLine);
    text += '\n';

    if (account.dataLines == 0) {
        text += "No data lines.";
    } else {
        text += fmt::format("Data: {} line{} ({})", account.dataLines, account.dataLines == 1 ? "" : "s",
                            account.firstDataLine == account.lastDataLine
                                ? fmt::format("line {}", account.firstDataLine)
                                : fmt::format("{}-{}", account.firstDataLine, account.lastDataLine));
        // A takenLines of -1 meets neither test, so nothing is said about taken lines.
        if (account.takenLines == account.dataLines) text += ", all taken";
        else if (account.takenLines >= 0) text += fmt::format(", {} taken", account.takenLines);
        text += '.';
    }
    if (!account.leftOut.empty()) {
        text += "  Left out: ";
        for (std::size_t k = 0; k < account.leftOut.size(); ++k) {
            if (k > 0) text += "; ";
            text += account.leftOut[k].lines.text() + ": " + account.leftOut[k].reason;
        }
        text += '.';
    }
    return text;
}

std::string importLineAccountLogText(const ImportLineAccount& account)
{
    std::string text = importLineAccountText(account);
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

}  // namespace mox
