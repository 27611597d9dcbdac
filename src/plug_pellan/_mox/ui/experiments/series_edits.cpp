/*
 * Sends series edits to the session as commands and carries member data and values across a
 * resize. The caller takes snapshots with seriesData and seriesValues before the edit and hands
 * them to restoreSeriesData and restoreSeriesValues after it. Snapshots and members are matched by
 * position in the series, so the order of the members must not change in between. The restore
 * functions compare the snapshot with the current model and send commands just for the
 * differences. The log number is kept in the UI's state.
 */
#include "plug_pellan/_mox/ui/experiments/series_edits.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <optional>

#include <fmt/format.h>

#include "kinetics/model/series.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "trace_log/trace_log.h"

namespace {

namespace session = mox::session;

struct SeriesLog {
    int counter = 0;
};

int& logCounter() { return moxUi().state<SeriesLog>().counter; }

// A negative traceId marks an observable without data, so trace 0 counts as data.
bool holdsData(const SeriesMemberData& member)
{
    for (const auto& step : member.steps)
        for (const kinetics::MixstepDataRef& ref : step)
            if (ref.traceId >= 0) return true;
    return false;
}

}  // namespace

std::vector<SeriesMemberData> seriesData(int experiment)
{
    std::vector<SeriesMemberData> data;
    for (const kinetics::Experiment* e : kinetics::getSeriesExperiments(theDocument().model, experiment, true)) {
        SeriesMemberData member{e->metadata.name.value_or(""), {}};
        for (const kinetics::Mixstep& step : e->mixsteps) member.steps.push_back(step.dataRefs);
        data.push_back(std::move(member));
    }
    return data;
}

// Must run after the resize, with a snapshot taken before it. With five members before and three
// now, positions 0 to 2 get their references back, and positions 3 and 4 are named in the box if
// they held data.
void restoreSeriesData(int master, const std::vector<SeriesMemberData>& before)
{
    const std::vector<int> members = kinetics::getSeriesExperimentIndices(theDocument().model, master, true);
    const std::size_t kept = std::min(members.size(), before.size());
    // Members are made as copies of the master: each is given the references its position held
    // before, and a member new to the series none.
    for (std::size_t i = 0; i < members.size(); ++i) {
        const int experiment = members[i];
        // Copied, because the commands applied in the loop change the model whose steps are being
        // walked.
        const std::vector<kinetics::Mixstep> now =
            theDocument().model.experiments[static_cast<std::size_t>(experiment)].mixsteps;
        for (std::size_t s = 0; s < now.size(); ++s) {
            // Null for a member or a step the snapshot does not have; the default reference is
            // then wanted for each observable, which clears what was copied from the master.
            const std::vector<kinetics::MixstepDataRef>* refs =
                i < kept && s < before[i].steps.size() ? &before[i].steps[s] : nullptr;
            // The larger count covers both directions: references held now but absent before are
            // cleared, and those held before but absent now are set.
            const std::size_t observables = std::max(now[s].dataRefs.size(), refs ? refs->size() : 0);
            for (std::size_t o = 0; o < observables; ++o) {
                const kinetics::MixstepDataRef held =
                    o < now[s].dataRefs.size() ? now[s].dataRefs[o] : kinetics::MixstepDataRef{};
                const kinetics::MixstepDataRef wanted =
                    refs && o < refs->size() ? (*refs)[o] : kinetics::MixstepDataRef{};
                // A reference that already matches sends no command, and one without a trace on
                // either side is left alone even if its time shift differs.
                if (wanted.traceId >= 0 && held != wanted)
                    theSession().apply(session::SetMixstepDataRef{experiment, static_cast<int>(s),
                                                                  static_cast<int>(o), wanted.traceId,
                                                                  wanted.timeShift, false});
                else if (wanted.traceId < 0 && held.traceId >= 0)
                    theSession().apply(
                        session::ClearMixstepDataRef{experiment, static_cast<int>(s), static_cast<int>(o)});
            }
        }
    }
    std::string names;
    for (std::size_t i = kept; i < before.size(); ++i) {
        if (!holdsData(before[i])) continue;
        names += (names.empty() ? "" : ", ") + before[i].name;
    }
    // No box appears when the series kept its size or grew, or when the dropped members had no
    // data.
    if (names.empty()) return;
    trace("restoreSeriesData: the series now has %zu experiments; data unassigned from %s\n", members.size(),
          names.c_str());
    const std::string text = fmt::format(
        "The series now has {} experiments.  The data assigned to the experiments that were removed ({}) is no "
        "longer assigned; it stays in the Data Repository.",
        members.size(), names);
    zuiMessageBox("Data Unassigned", text.c_str(), 1, nullptr, nullptr, nullptr, "");
}

SeriesValues seriesValues(int master)
{
    const kinetics::System& model = theDocument().model;
    const std::optional<kinetics::SeriesParameter> varied = kinetics::primarySeriesParameter(model, master);
    // The empty value list makes a later restoreSeriesValues do nothing, so callers need not test
    // for this case.
    if (!varied) return {};
    SeriesValues before{*varied, {}};
    for (int e : kinetics::getSeriesExperimentIndices(model, master, true))
        before.values.push_back(kinetics::seriesParameterValue(model, varied->kind, e, varied->mixstep, varied->reagent));
    return before;
}

void restoreSeriesValues(int master, const SeriesValues& before)
{
    const kinetics::System& model = theDocument().model;
    // The parameter comes from the snapshot, not from the model, so the values go back to the
    // quantity they were read from.
    const kinetics::SeriesParameter& p = before.parameter;
    const std::vector<int> members = kinetics::getSeriesExperimentIndices(model, master, true);
    std::vector<session::ExperimentValue> entries;
    // Stops at the shorter of the two lists: members new to the series keep the values the resize
    // gave them.
    for (std::size_t i = 0; i < std::min(members.size(), before.values.size()); ++i) {
        const double now = kinetics::seriesParameterValue(model, p.kind, members[i], p.mixstep, p.reagent);
        if (before.values[i] != now) entries.push_back({members[i], before.values[i]});
    }
    if (entries.empty()) return;
    // An initial concentration is addressed by step and reagent, the other kinds by step alone,
    // hence two commands. Each carries the changed members together, so a restore is one command.
    if (p.kind == kinetics::ParameterKind::InitialConcentration)
        theSession().apply(session::SetSeriesInitialConditionValues{std::move(entries), p.mixstep, p.reagent});
    else
        theSession().apply(session::SetSeriesExperimentParameterValues{std::move(entries), p.kind, p.mixstep});
}

void destroySeries(int experiment) { theSession().apply(session::DestroySeries{experiment}); }

void createSeries(int experiment, int count, int reagent, int mixstep, int seriesType)
{
    theSession().apply(session::CreateSeries{experiment, count, reagent, mixstep, seriesType});
}

void destroyEquilibrium(int experiment)
{
    theSession().apply(session::ClearEquilibrium{experiment});
    zMsgQueue("type=ZUISet key=disabled val=0 toZUI=Mox_MixstepShowAll%d", experiment);
}

bool createEquilibrium(int experiment, double start, double end, int steps, int reagent, int mixstep)
{
    // Members of an older series would be left beside the two the titration makes.
    if (kinetics::countSeriesExperiments(theDocument().model, experiment, true) != 1) {
        trace("createEquilibrium: experiment %d is not alone in its series\n", experiment);
        return false;
    }
    theSession().apply(session::CreateEquilibrium{experiment, start, end, steps, reagent, mixstep});
    // The toggle is switched off as well as disabled; destroyEquilibrium enables it again but does
    // not select it.
    zMsgQueue("type=ZUISet key=selected val=0 toZUI=Mox_MixstepShowAll%d", experiment);
    zMsgQueue("type=ZUISet key=disabled val=1 toZUI=Mox_MixstepShowAll%d", experiment);
    return true;
}

// Call it before logging an edit: counting starts at 0, so the first edit's lines carry 001.
void seriesLogNext() { ++logCounter(); }

void seriesLog(const std::string& text)
{
    std::printf("ICSE %03d: %s\n", logCounter(), text.c_str());
    // Flushed so that the line shows at once even when standard output is buffered, as it is into
    // a pipe or file.
    std::fflush(stdout);
}
