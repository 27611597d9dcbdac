#pragma once
// The Python status button: coloured by the state of the background check
// for an interpreter with the plotting modules, and the status box it opens.
// Messages handled: "Python_UpdateStatusButton", "Mox_ShowPythonStatus".
// The figure scripts' state is shown on it too.
// Main thread only.

// Colours "pythonStatusButton": green when ready, yellow while the check
// runs, red otherwise; nothing without the widget.
void colourPythonStatusButton();
// While figure scripts draw, the button reads "Drawing figures... Cancel"
// and cancels them; after, "Python" again. Traces "Drawing figures: <n>".
void showFigureScriptsState();
