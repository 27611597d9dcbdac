#pragma once
// The account of the last drop of measured data on an experiment's series, which
// the line under its observables shows. Kept by the experiments panel for the run;
// shown only while the project, the series and its size are those of the drop.

#include <cstdint>
#include <string>

struct DropNote {
    std::uint64_t session = 0;
    std::uint64_t document = 0;
    int masterId = -1;
    int members = 0;
    std::string text;
};

DropNote& dropNote();

// Notes `text` for the series of experiment `experiment` as it stands now.
void setDropNote(int experiment, std::string text);

// The note to show under the observables of experiment `experiment`; empty when none.
std::string dropNoteFor(int experiment);

// The name of that line in experiment `experiment`'s panel.
std::string dropNoteWidgetName(int experiment);
