#pragma once
// The export file opener and its failure box, shared by every panel that
// writes an export file.

#include <cstdio>
#include <string>

// Opens `path` with its extension replaced for writing (an existing file of
// that name deleted); shows "Failed Export" and returns null when it cannot.
FILE* openExportFile(const std::string& path, const char* extension, std::string& outPath);
// The "Failed Export" box; the plug-in's reporter of export files that could not be written.
void showExportFailure();
// How often the box was shown, so that a caller can tell whether a failure was shown already.
int exportFailuresShown();
