#pragma once
// The export file opener and its failure box, shared by every panel that
// writes an export file.

#include <cstdio>
#include <filesystem>
#include <string>

#include "plug_pellan/_mox/panels/frame/export_notice.h"

// Opens `path` with its extension replaced for writing, a name of the export's
// own (an old file of ours there deleted, never followed through a link);
// shows "Failed Export" and returns null when it cannot.
FILE* openExportFile(const std::string& path, const char* extension, std::string& outPath);
// The "Failed Export" box; the plug-in's reporter of export files that could not be written.
// With a reason, the box names the file and why the export refused it; without
// one, the file that stands where `path` needs a folder, when one does.
void showExportFailure(const std::string& path = {}, const std::string& reason = {});
// How often the box was shown, so that a caller can tell whether a failure was shown already.
int exportFailuresShown();

// Notes the folder of an export's chosen file; when the export's scope ends,
// the "Export Finished" box names the folder and the files written there
// (tables in a subfolder included), unless nothing was written or a failure
// box was shown meanwhile.
class ExportFinishedNotice {
public:
    explicit ExportFinishedNotice(const std::string& filespec);
    ~ExportFinishedNotice();
    ExportFinishedNotice(const ExportFinishedNotice&) = delete;
    ExportFinishedNotice& operator=(const ExportFinishedNotice&) = delete;

private:
    std::filesystem::path folder_;
    mox::panels::FolderFiles before_;
    int failuresBefore_ = 0;
};
