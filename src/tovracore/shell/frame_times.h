#pragma once
// Frame times for benchmarks: with the environment variable
// PELLAN_FRAME_TIMES naming a file, every frame's work (events to buffer
// swap, the wait for events excluded) is kept and written there at shutdown,
// one line per frame: milliseconds; 1 when the plug-in was busy (a
// computation running) during the frame, else 0; 1 when the frame was drawn,
// else 0; the frame's end on the monotonic clock in seconds. Unset, a frame
// costs one test.

// Whether the variable names a file.
bool frameTimesOn();
// Starts a frame's clock.
void frameTimesBegin();
// Ends the frame; `busy` says whether the plug-in was busy, `drawn` whether it was drawn.
void frameTimesEnd(bool busy, bool drawn);
// Writes the kept times; nothing when the variable is unset.
void frameTimesWrite();
