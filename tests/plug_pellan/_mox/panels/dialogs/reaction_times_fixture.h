#pragma once
// Experiments for the reaction-times table: a name, a series master id and
// the mixing steps' durations.

#include <vector>

#include "kinetics/model/system.h"

namespace dialogtest {

// A null name leaves the experiment unnamed.
inline kinetics::Experiment experimentWithSteps(const char* name, int masterId, const std::vector<double>& durations)
{
    kinetics::Experiment e;
    if (name) e.metadata.name = name;
    e.masterId = masterId;
    for (double d : durations) {
        kinetics::Mixstep step;
        step.duration = d;
        e.mixsteps.push_back(step);
    }
    return e;
}

}  // namespace dialogtest
