#pragma once
// Where the name and the range ends of a Varidome surface's axis stand.

namespace mox::panels {

// Pixels along the axis from its start: the low end at `inset`, the name
// centred, the high end ending `inset` before the end. `ends` is false when
// an end would come closer than `gap` to the name: the small surfaces of a
// crowded view then show the name alone, which says what the axis is.
struct SurfaceAxisLabelPlaces {
    bool ends = true;
    float lowX = 0.f;
    float nameX = 0.f;
    float highX = 0.f;
};

SurfaceAxisLabelPlaces surfaceAxisLabelPlaces(float length, float lowW, float nameW, float highW, float inset,
                                              float gap);

}  // namespace mox::panels
