#pragma once
// The free-energy profile: each path walked from its first species, states at
// integer x and barrier tops half a unit later, joined by cubic curves flat at
// both ends, short tails at either end, and every state labelled with what is
// present in it (a ligand bound later shows in every earlier state). The
// geometry is computed without GL; the plot's callback draws it and keeps the
// last frame for the export.

#include <functional>
#include <string>
#include <vector>

#include "kinetics/model/system.h"
#include "oxulib/math/fvec.h"
#include "plug_pellan/_mox/model/graph/mox_propertygraph.h"

// One state or barrier top of a path.
struct FeName {
    int reaction = -1;
    std::string label;
    int first = 0;
    // Barrier tops get no label.
    int hidden = 0;
    float x = 0.f;
    float y = 0.f;
    float labelWorldX = 0.f;
    float labelWorldY = 0.f;
    float labelWindowX = 0.f;
    float labelWindowY = 0.f;
};

inline constexpr int kLabelFontSizeCount = 4;
inline constexpr int kLabelOpenGLFontSize[kLabelFontSizeCount] = {14, 12, 10, 8};
inline constexpr int kLabelExportFontSize[kLabelFontSizeCount] = {9, 7, 6, 5};
// Points per curve segment, denser towards its ends.
inline constexpr int kSegmentPoints = 11;

struct FreeEnergyProfile {
    // Per path, in drawing order.
    std::vector<std::vector<FeName>> labels;
    // Per path: kSegmentPoints points per segment, tails last.
    std::vector<std::vector<FVec2>> vertices;
    // One unit past the last state, and the highest barrier top.
    double xmax = -1e10;
    double ymax = -1e10;
    int labelFontSizeIndex = 0;
    float lowestLabelY = 0.f;

    bool drewStep() const { return xmax > -1e10; }
};

// Walks every path over the view graph (whose edges give both directions of
// each step) and appends the curve points and tails. `overlap` false starts
// each path one unit after the previous one's last state. Leaves the walk
// marks on the view graph.
void walkFreeEnergyProfile(FreeEnergyProfile& profile, const std::vector<mox::MoxPropertyGraph*>& paths,
                           mox::MoxPropertyGraph& view, const std::vector<double>& energies, bool overlap);

// The mass-balanced label text of every shown entry.
void composeFreeEnergyLabels(FreeEnergyProfile& profile, const kinetics::System& model);

// World to window pixels of the plot, linear in each axis.
struct LabelFrame {
    float originX = 0.f;
    float originY = 0.f;
    float pixelsPerUnitX = 1.f;
    float pixelsPerUnitY = 1.f;
};
// Width and line height in pixels of a text in font index `font`.
using LabelMeasure = std::function<void(const std::string& text, int font, float& w, float& h)>;

// Places the labels below the lowest state, one text line per path, with the
// largest font at which neighbours keep 5 pixels apart (the smallest is never
// refused); sets labelFontSizeIndex and lowestLabelY.
void layoutFreeEnergyLabels(FreeEnergyProfile& profile, const LabelFrame& frame, const LabelMeasure& measure);

// Without a font: 0.6 em per character, 1.2 em lines.
void estimateLabelSize(const std::string& text, int font, float& w, float& h);

// The activation free energy of every directed model reaction, current unit.
std::vector<double>& freeEnergies();
// The last frame's profile; null after the energies or paths changed and
// before the next frame.
const FreeEnergyProfile* lastFreeEnergyProfile();
FreeEnergyProfile* mutableLastFreeEnergyProfile();
void invalidateFreeEnergyProfile();
// The profile as a frame would compute it, laid out for the plot's present
// range and size with estimated label sizes; empty without the view graph.
FreeEnergyProfile computeFreeEnergyProfile(const LabelFrame& frame, const LabelMeasure& measure);

// The plot's render callback.
void freeEnergyPlotCallback(int userId);
