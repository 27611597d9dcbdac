#include "plug_pellan/_mox/ui/experiments/series_edits.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include <fmt/format.h>

#include "kinetics/model/series.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "trace_log/trace_log.h"

namespace {

namespace session = mox::session;

int logCounter = 0;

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

void restoreSeriesData(int master, const std::vector<SeriesMemberData>& before)
{
    const std::vector<int> members = kinetics::getSeriesExperimentIndices(theDocument().model, master, true);
    const std::size_t kept = std::min(members.size(), before.size());
    for (std::size_t i = 0; i < kept; ++i) {
        const int experiment = members[i];
        const std::size_t steps = theDocument().model.experiments[static_cast<std::size_t>(experiment)].mixsteps.size();
        for (std::size_t s = 0; s < std::min(steps, before[i].steps.size()); ++s) {
            const std::vector<kinetics::MixstepDataRef>& refs = before[i].steps[s];
            for (std::size_t o = 0; o < refs.size(); ++o) {
                if (refs[o].traceId < 0) continue;
                theSession().apply(session::SetMixstepDataRef{experiment, static_cast<int>(s), static_cast<int>(o),
                                                              refs[o].traceId, refs[o].timeShift, false});
            }
        }
    }
    std::string names;
    for (std::size_t i = kept; i < before.size(); ++i) {
        if (!holdsData(before[i])) continue;
        names += (names.empty() ? "" : ", ") + before[i].name;
    }
    if (names.empty()) return;
    trace("restoreSeriesData: the series now has %zu experiments; data unassigned from %s\n", members.size(),
          names.c_str());
    const std::string text = fmt::format(
        "The series now has {} experiments.  The data assigned to the experiments that were removed ({}) is no "
        "longer assigned; it stays in the Data Repository.",
        members.size(), names);
    zuiMessageBox("Data Unassigned", text.c_str(), 1, nullptr, nullptr, nullptr, "");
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
    zMsgQueue("type=ZUISet key=selected val=0 toZUI=Mox_MixstepShowAll%d", experiment);
    zMsgQueue("type=ZUISet key=disabled val=1 toZUI=Mox_MixstepShowAll%d", experiment);
    return true;
}

void seriesLogNext() { ++logCounter; }

void seriesLog(const std::string& text)
{
    std::printf("ICSE %03d: %s\n", logCounter, text.c_str());
    std::fflush(stdout);
}
