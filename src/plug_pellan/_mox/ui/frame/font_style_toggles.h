#pragma once
// The value editors' shared style "styleMoxTwiddler": the messages that switch
// its font between bold and regular and its text between yellow and dark green.

class ZHashTable;

// "Mox_ToggleBoldFonts": restyles and lays out again.
void handleMox_ToggleBoldFonts(ZHashTable* msg);
// "Mox_ToggleFontColor": restyles and rebuilds the panels, whose editors take
// their colours when built.
void handleMox_ToggleFontColor(ZHashTable* msg);
