#pragma once
// The 3D collection plots of the data list, whose animation keys (first and
// last frame, a step, freeze) reach all of them while the session links
// their animation. Listed by collection id and found by name when a key
// comes, so a plot gone since the last list build is simply skipped. Main
// thread only.

class ZHashTable;
class ZUIPlot3d;

// Forgets the plots of the last list build.
void clearLinked3dPlots();
// Lists the 3D plot "Mox_DataPlot{id}" and gives it the shared animation
// callback; nothing when the collection has no 3D plot.
void linkPlot3dAnimation(int collectionId);
// The animation key one listed plot took, handed to every other listed plot
// while the session's settings link them.
void plot3dAnimCallback(ZUIPlot3d* plot, ZHashTable* msg);
