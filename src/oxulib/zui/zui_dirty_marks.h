#pragma once
// The widgets' own redraw requests (`ZUI::dirty`, `ZUI::dirtyAll`), counted
// since the start: the frame loop draws a frame only when the count moved or
// something else changed. Rectangles added directly with `dirtyRectAdd` (a
// plug-in's standing mark, drag images) do not count. Main thread.

unsigned zuiDirtyMarks();
