#pragma once
// The Python status button: coloured by the state of the background check
// for an interpreter with the plotting modules, and the status box it opens.
// Messages handled: "Python_UpdateStatusButton", "Mox_ShowPythonStatus".
// Main thread only.

// Colours "pythonStatusButton": green when ready, yellow while the check
// runs, red otherwise; nothing without the widget.
void colourPythonStatusButton();
