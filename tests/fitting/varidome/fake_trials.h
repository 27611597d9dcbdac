#pragma once
// A trial runner with a closed-form chi2 surface in place of real fits, so the
// search, grid and detail logic can be checked against exact answers.

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "fitting/varidome/trial_fit.h"
#include "kinetics/fixtures/simulator_fixture.h"

namespace fitting::vdtest {

// A -> B with k+1 = kf and k-1 = kr; no data (the fake needs names only).
inline kinetics::System twoRateModel(double kf, double kr)
{
    kinetics::System model = kinetics::simtest::makeModel("A = B", {{1.0}}, {"A", "B"});
    kinetics::simtest::setRate(model, 0, kf);
    kinetics::simtest::setRate(model, 1, kr);
    return model;
}

struct FakeTrials {
    // chi2 and status of a trial from the held values (by fit name).
    std::function<double(const HeldParameters&)> chi2;
    std::function<int(const HeldParameters&, int call)> status = [](const HeldParameters&, int) { return 1; };
    // Extra snapshot entries (key, value) per trial, for the range check.
    std::function<std::vector<std::pair<std::string, double>>(const HeldParameters&)> extra;

    std::vector<HeldParameters> calls;
    std::vector<bool> warm;

    TrialRunner runner()
    {
        return [this](const HeldParameters& held, const kinetics::ParameterSnapshot* warmStart) {
            const int call = static_cast<int>(calls.size());
            calls.push_back(held);
            warm.push_back(warmStart != nullptr);
            TrialRun run;
            run.result.chi2 = chi2(held);
            run.result.status = status(held, call);
            run.result.valid = true;
            for (const auto& [name, value] : held) {
                run.result.params[name] = value;
                run.snapshot.entries.push_back({name, value, 0, true, -1, 0});
            }
            if (extra) {
                for (const auto& [name, value] : extra(held)) {
                    run.result.params[name] = value;
                    run.snapshot.entries.push_back({name, value, 0, true, -1, 0});
                }
            }
            run.fitReturnValue = run.result.status == 7 ? 16 : 3;
            return run;
        };
    }
};

inline double held(const HeldParameters& h, const std::string& name)
{
    for (const auto& [n, v] : h)
        if (n == name) return v;
    return std::nan("");
}

}  // namespace fitting::vdtest
