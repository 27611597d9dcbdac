#include "plug_pellan/_mox/panels/varidome/surface_axis_labels.h"

namespace mox::panels {

SurfaceAxisLabelPlaces surfaceAxisLabelPlaces(float length, float lowW, float nameW, float highW, float inset,
                                              float gap)
{
    SurfaceAxisLabelPlaces p;
    p.lowX = inset;
    p.nameX = (length - nameW) * 0.5f;
    p.highX = length - inset - highW;
    p.ends = p.lowX + lowW + gap <= p.nameX && p.nameX + nameW + gap <= p.highX;
    return p;
}

}  // namespace mox::panels
