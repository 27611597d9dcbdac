#pragma once
// Drawing of the data repository's plots every frame, straight from the
// repository in the plot's data coordinates: the 2D plot of a trace
// collection, the 3D plot of spectra and the list's thumbnails. They change
// nothing but a 3D plot's animation frame. Main thread, GL current.

#include <cstddef>

// Render callbacks ("unrangedCallback") of "Mox_DataPlot{id}" with userid = collection id.
void dataPlotCallback(int collectionId);
void dataPlot3dCallback(int collectionId);
// Thumbnails: userid = collection id << 16 | item, item 0xFFFF for the whole collection.
void dataPlotTinyCallback(int userid);

namespace repoplot {

// Point size before display scaling for a count of drawn values.
inline float pointSizeBase(std::size_t count)
{
    return count < 20 ? 10.f : count < 100 ? 8.f : count < 1000 ? 5.f : 1.5f;
}

// Where time t sits on the colour ramp of x0..x1: 1 at x0, 0 at x1; the middle
// for an empty range; always within [0, 1].
float timeRampValue(double t, double x0, double x1);

// The thumbnail userid of a collection and one item (0xFFFF: all of it).
inline constexpr int kWholeCollection = 0xFFFF;
inline int thumbnailUserid(int collectionId, int item) { return collectionId * 65536 + (item & 0xFFFF); }

}  // namespace repoplot
