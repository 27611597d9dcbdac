#include "plug_pellan/_mox/ui/experiments/series_edits.h"

#include <cstdio>

#include "kinetics/model/series.h"
#include "oxulib/messages/zmsg.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "tovracore/logging/trace_log.h"

namespace {

namespace session = mox::session;

int logCounter = 0;

}  // namespace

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
