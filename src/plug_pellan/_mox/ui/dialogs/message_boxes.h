#pragma once
// Message boxes any widget can open by message, and the tutorial's dismissal
// (by its OK button or by Escape).

class ZHashTable;

// "Mox_MessageBox": "msgTitle" and "msgText" in a box without button
// messages, highlighted when "errColor" is non-zero.
void handleMox_MessageBox(ZHashTable* msg);
// "Mox_TutorialOK": keeps the state of the check box "skipTotorial" in the
// program options (off when the box is absent) and saves them.
void handleMox_TutorialOK(ZHashTable* msg);
// "Mox_Escape" (the Escape key when no modal box or focused field took it):
// closes the tutorial when it is shown, as its OK button does.
void handleMox_Escape(ZHashTable* msg);
