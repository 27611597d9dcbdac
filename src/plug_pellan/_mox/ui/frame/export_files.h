#pragma once
// The export file opener and its failure box, shared by every panel that
// writes an export file.

#include <cstdio>
#include <string>

#include "plug_pellan/_mox/io/export_file.h"
#include "plug_pellan/_mox/panels/frame/export_notice.h"

// Opens `path` with its extension replaced for writing, a name of the export's
// own (an old file of ours there deleted, never followed through a link);
// reports the failure and returns null when it cannot.
FILE* openExportFile(const std::string& path, const char* extension, std::string& outPath);
// Reports an export file that could not be written: with an export open, its
// "Failed Export" box says so when it is done; else the box opens now. With a
// reason, the box names the file and why the export refused it; without one,
// the file that stands where `path` needs a folder, when one does.
void showExportFailure(const std::string& path = {}, const std::string& reason = {});
// The "Failed Export" box of a failure; the plug-in's reporter of export
// files that could not be written while no export is open.
void showExportFailureBox(const mox::ExportFailure& failure);
// How many export failures were reported, so that a caller can tell whether a failure was said already.
int exportFailuresShown();
// Installs the reporters of export failures and ends (main thread).
void installExportReporters();

// Opens an export of the chosen file for the scope's life; when the export is
// done (its figures drawn too) its box says what it wrote or what failed.
class ExportFinishedNotice {
public:
    explicit ExportFinishedNotice(const std::string& filespec) : scope_(filespec) {}

private:
    mox::ExportScope scope_;
};
