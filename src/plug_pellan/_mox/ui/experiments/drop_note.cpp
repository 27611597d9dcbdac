/*
 * Holds a single note, stamped with the session, the document generation, the series' master id
 * and its experiment count. Reading compares the stamps with the present state and gives an empty
 * string on any mismatch; a stale note stays stored until the next one overwrites it.
 */
#include "plug_pellan/_mox/ui/experiments/drop_note.h"

#include <utility>

#include <fmt/format.h>

#include "kinetics/model/series.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"

namespace {

// A negative masterId means the experiment heads its own series, so its own id stands in. The
// index must be valid, which both callers check first.
int masterIdOf(int experiment)
{
    const kinetics::Experiment& e = experimentAt(experiment);
    return e.masterId >= 0 ? e.masterId : e.id;
}

}  // namespace

DropNote& dropNote()
{
    return moxUi().state<DropNote>();
}

void setDropNote(int experiment, std::string text)
{
    if (!validExperiment(experiment)) return;
    DropNote& note = dropNote();
    note.session = sessionSerial();
    note.document = theSession().documentGeneration();
    note.masterId = masterIdOf(experiment);
    note.members = kinetics::countSeriesExperiments(theDocument().model, experiment, true);
    note.text = std::move(text);
}

std::string dropNoteFor(int experiment)
{
    const DropNote& note = dropNote();
    if (note.text.empty() || !validExperiment(experiment)) return {};
    // A note of another project, series or series size would name what is no longer there.
    if (note.session != sessionSerial() || note.document != theSession().documentGeneration()) return {};
    if (note.masterId != masterIdOf(experiment)) return {};
    if (note.members != kinetics::countSeriesExperiments(theDocument().model, experiment, true)) return {};
    return note.text;
}

std::string dropNoteWidgetName(int experiment) { return fmt::format("Mox_ExperimentDropNote{}", experiment); }
