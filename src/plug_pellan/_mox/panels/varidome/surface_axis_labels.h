#pragma once
// Where the name, the range ends and the numbers between them stand along a
// Varidome surface's axis.

#include <functional>
#include <string>
#include <vector>

namespace mox::panels {

// Pixels along the axis from its start: the low end at `inset`, the name
// centred, the high end ending `inset` before the end. When an end would
// come closer than `gap` to the name, the name stands on a line of its own
// further from the axis (`nameApart`), so that the small surfaces of a
// crowded view still show their values; `ends` is false only when the two
// ends would come closer than `gap` to each other: the name alone then.
struct SurfaceAxisLabelPlaces {
    bool ends = true;
    bool nameApart = false;
    float lowX = 0.f;
    float nameX = 0.f;
    float highX = 0.f;
};

SurfaceAxisLabelPlaces surfaceAxisLabelPlaces(float length, float lowW, float nameW, float highW, float inset,
                                              float gap);

// A number between the range ends, centred on its place along the axis.
struct SurfaceAxisTick {
    double value = 0.0;
    float x = 0.f;
};

// The numbers a Varidome surface shows between its range ends, as the 2D
// plots do: the multiples of the smallest step of 1, 2 or 5 times a power of
// ten that cuts the range into at most six, half a step or more inside it, each at its place on
// the linear axis from `minValue` at 0 to `maxValue` at `length`. A number
// that would come closer than `gap` to the ends, the name (on their line) or
// the number kept before it is left out; none where the ends are not shown. `width` gives
// the drawn width of a number.
std::vector<SurfaceAxisTick> surfaceAxisTicks(double minValue, double maxValue, const SurfaceAxisLabelPlaces& at,
                                              float lowW, float nameW, float highW, float length, float gap,
                                              const std::function<float(double)>& width);

// The step between the numbers surfaceAxisTicks shows; 0 for an empty range.
double surfaceAxisStep(double minValue, double maxValue);

// A range end or a number between, as the axis prints it: 3 significant
// digits, more (up to 6) where the number a step away would read the same, so
// that a narrow range around 1 shows 0.998, 1 and 1.002, not 1, 1 and 1.
std::string surfaceAxisNumberText(double value, double step);

}  // namespace mox::panels
