#pragma once
// The driver loop both Rosenbrock drivers run (xcore::OdeSolver and the base
// library's ZIntegrator): landing on the end, snapping a rounding sliver onto
// it, the step-size floor, the loops of evolve(), step() and integrate(), and
// the record of accepted points. A driver hands in its own interval, stepper,
// recorder and stop test; what differs between the two (interrupt polls, the
// step cap, the failure code integrate() reports, its end test) stays with it.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace xcore::step_loop {

inline constexpr double kEpsilon = 2.220446049250313e-16;   // 2^-52
inline constexpr double kTinyStep = 8.881784197001252e-16;  // 2^-50

inline constexpr int kStepTaken = 0;
inline constexpr int kEndReached = 2;
inline constexpr int kStepUnderflow = 3;
inline constexpr int kMaxStepsReached = 4;

// The interval, bound to the driver's own members.
struct Span {
    double& t;   // current point
    double& t0;  // start of the interval
    double& t1;  // end of the interval
    double& h;   // trial step of the next stepper call
};

// Land on the end instead of overshooting it or leaving a sliver behind.
inline void shortenLastStep(const Span& s)
{
    if (s.t + 1.0001 * s.h > s.t1 && s.t1 > s.t0) s.h = s.t1 - s.t;
}

// The stepper's proposal becomes the next trial step; false, with the status
// set to underflow, when it is below the floor.
inline bool takeNextStep(const Span& s, double hNext, int& status)
{
    if (std::fabs(hNext) <= kTinyStep) {
        status = kStepUnderflow;
        return false;
    }
    s.h = hNext;
    return true;
}

// One step of evolve(), the derivatives at t being current. A failing
// stepper's code is returned and kept in the status.
template <class Stepper, class Record>
int evolveStep(const Span& s, int& status, Stepper&& stepper, Record&& record)
{
    shortenLastStep(s);
    double hNext = 0.0;
    status = stepper(hNext);
    if (status != 0) return status;
    const double rest = s.t1 - s.t;
    if (rest != 0 && std::fabs(rest) < 100 * kEpsilon * std::fabs(s.t1)) s.t = s.t1;
    record();
    if (s.t >= s.t1 && s.t1 >= s.t0) return kStepTaken;
    return takeNextStep(s, hNext, status) ? kStepTaken : kStepUnderflow;
}

// One attempt after landing on the end: 0 with the proposal in hNext, or the
// stepper's code, kept in the status.
template <class Stepper>
int attemptStep(const Span& s, int& status, Stepper& stepper, double& hNext)
{
    shortenLastStep(s);
    hNext = 0.0;
    const int r = stepper(hNext);
    if (r != 0) status = r;
    return r;
}

// The loop of step(): accepted steps until t reaches t1. `stop()` is asked
// before each step; a non-zero answer is returned as it is.
template <class Stepper, class Stop>
int stepToEnd(const Span& s, int& status, Stepper&& stepper, Stop&& stop)
{
    while (s.t < s.t1) {
        if (const int code = stop()) return code;
        double hNext = 0.0;
        if (const int r = attemptStep(s, status, stepper, hNext)) return r;
        if (!takeNextStep(s, hNext, status)) return kStepUnderflow;
    }
    return kStepTaken;
}

// The loop of integrate() after the first point is recorded: at most
// maxSteps accepted steps, each recorded, until `atEnd()` holds after one.
// Running out of steps sets the status; reaching the end does not.
template <class Stepper, class Record, class AtEnd>
int integrateSteps(const Span& s, int maxSteps, int& status, Stepper&& stepper, Record&& record,
                   AtEnd&& atEnd)
{
    for (int taken = 0; taken < maxSteps; ++taken) {
        double hNext = 0.0;
        if (const int r = attemptStep(s, status, stepper, hNext)) return r;
        record();
        if (atEnd()) return kEndReached;
        if (!takeNextStep(s, hNext, status)) return kStepUnderflow;
    }
    status = kMaxStepsReached;
    return kMaxStepsReached;
}

// The record of accepted points: one time and n states and n derivatives per
// point, point-major, grown fourfold (to 128 points at first).
struct PointRecord {
    int& count;
    int& capacity;
    std::vector<double>& times;
    std::vector<double>& states;
    std::vector<double>& derivatives;
};

inline void appendPoint(const PointRecord& r, std::size_t dim, double t, const std::vector<double>& y,
                        const std::vector<double>& dydt)
{
    if (r.count == r.capacity) {
        r.capacity = 4 * std::max(32, r.capacity);
        const std::size_t points = static_cast<std::size_t>(r.capacity);
        r.times.resize(points);
        r.states.resize(points * dim);
        r.derivatives.resize(points * dim);
    }
    const std::size_t at = static_cast<std::size_t>(r.count);
    r.times[at] = t;
    std::copy(y.begin(), y.end(), r.states.begin() + static_cast<std::ptrdiff_t>(at * dim));
    std::copy(dydt.begin(), dydt.end(), r.derivatives.begin() + static_cast<std::ptrdiff_t>(at * dim));
    ++r.count;
}

}  // namespace xcore::step_loop
