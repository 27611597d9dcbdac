#pragma once
// State of the Varidome views shared by the panel, the renderings and the
// plot grid, held by the plug-in's context (ui/frame/mox_ui.h) like whether
// the Varidome display shows. Main thread only.

struct VaridomeViewState {
    // Layout of the views: -1 single parameter, 0 profiles, 1 3D beside the
    // 2D view, 2 3D alone (3 is laid out like 1).
    int viewMode = 0;
    // Which face side of the 3D surfaces is drawn as wire frame (0 or 1).
    int drawMode = 0;
    // Camera distance of the 3D views.
    float eyeZ = 33.0f;
};

VaridomeViewState& varidomeView();

// `varidomeViewIndex` (the pair the 2D views show, kept below
// `varidomePairCount`) lives with the program options, which reset it on load.
#include "tovracore/config/user_program_options.h"

// Start values again, pair index and count included (tests, a fresh plug-in).
void resetVaridomeViewState();
