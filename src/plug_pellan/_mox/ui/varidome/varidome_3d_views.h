#pragma once
// The 3D Varidome view: layouts of its drawing areas (one per pair in a lower
// triangle, or one area for all pairs) and their render callbacks, including
// the grid progress picture while a run computes.

class ZUI3d;
class ZUIMultiPlots;

// "userLayout" of the 3D view.
void varidome3DPlotsLayout(ZUIMultiPlots* multiPlots);
void varidome3DPlotsLayoutCompact(ZUIMultiPlots* multiPlots);
// "userRender" of a per-pair area (pair userid - 1) and of the compact area.
void varidome3dRender(ZUI3d* zui3d, int userid, void* data);
void varidome3dRenderCompact(ZUI3d* zui3d, int userid, void* data);
// Grid lines, computed cells, best fit and lower-bound details of pair p.
void renderSpatialHash(ZUI3d* zui3d, int pairIndex);
