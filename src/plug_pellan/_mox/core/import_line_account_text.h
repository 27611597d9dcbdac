#pragma once
// An import's account of the lines of its file, as the import's box or note says it before
// anything is stored: the lines read as header, the title and sigma lines, the data lines taken,
// and the lines left out with their reason ("lines 14, 27: an empty cell"). Each reader fills
// it by its own reading rules.

#include <cstddef>
#include <string>
#include <vector>

namespace mox {

// Line numbers (counted from 1) gathered in runs: a run goes on over blank lines and ends at a
// line of another kind. Only the first few runs are kept, and the count of every line.
class ImportLineRuns {
public:
    struct Run {
        int first = 0;
        int last = 0;
    };
    static constexpr std::size_t kRunsKept = 5;

    // `line` counted from 1; `ordinal` counts the non-blank lines walked, so that two lines of
    // consecutive ordinals belong to one run.
    void add(int line, int ordinal);
    int count() const { return count_; }
    const std::vector<Run>& runs() const { return runs_; }
    // "line 14", "lines 14, 27", "lines 1-12", "lines 3, 5, 7, 9, 11 and 20 more".
    std::string text() const;

private:
    std::vector<Run> runs_;
    int count_ = 0;
    int keptCount_ = 0;  // lines of the kept runs
    int lastOrdinal_ = -2;
    bool runsFull_ = false;
};

// Lines left out for one reason.
struct ImportLeftOut {
    std::string reason;
    ImportLineRuns lines;
};

struct ImportLineAccount {
    ImportLineRuns header;    // above the block, but for the title and sigma lines
    int headerNumberLines = 0;  // of them, lines that hold numbers only
    int titleLine = 0;        // counted from 1; 0 when none
    int sigmaLine = 0;
    int dataLines = 0;        // non-blank lines of the block
    int firstDataLine = 0;    // counted from 1
    int lastDataLine = 0;
    // Data lines that give a point in every data column; -1 while no data column is named.
    int takenLines = -1;
    // Block lines left out of some data column, then lines after the block, in the order their
    // reasons first appear.
    std::vector<ImportLeftOut> leftOut;
};

// The account as the import shows it, e.g. "Header: lines 1-13, 12 of them numbers only.  No
// title line.\nData: 27 lines (14-40), 25 taken.  Left out: lines 20, 33: an empty cell."
std::string importLineAccountText(const ImportLineAccount& account);
// The same on one line, as the trace log holds it.
std::string importLineAccountLogText(const ImportLineAccount& account);

}  // namespace mox
