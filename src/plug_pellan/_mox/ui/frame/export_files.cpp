#include "plug_pellan/_mox/ui/frame/export_files.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "oxulib/strings/tbutil.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/io/export_file.h"
#include "plug_pellan/_mox/panels/frame/export_failure_text.h"
#include "plug_pellan/_mox/panels/project/save_steps.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "project/io/own_file.h"

namespace {

struct ExportFailureBoxes {
    int shown = 0;
};

int& exportFailureBoxes() { return moxUi().state<ExportFailureBoxes>().shown; }

}  // namespace

FILE* openExportFile(const std::string& path, const char* extension, std::string& outPath)
{
    outPath = replaceExtension(path.c_str(), extension, true);
    std::string why;
    const int fd = pellan::io::openOwnFile(outPath, mox::exportOwnNames(outPath, path), true, why);
    if (FILE* file = fd >= 0 ? ::fdopen(fd, "w") : nullptr) return file;
    if (fd >= 0) ::close(fd);
    showExportFailure(outPath, why);
    return nullptr;
}

void showExportFailure(const std::string& path, const std::string& reason)
{
    ++exportFailureBoxes();
    std::string text = reason.empty() ? mox::panels::exportFailureText(path)
                                      : mox::panels::exportRefusalText(path, reason);
    if (text.empty()) text = mox::panels::kSaveFailureText;
    zuiMessageBox(std::string(mox::panels::kExportFailureTitle).c_str(), text.c_str(), 1);
}

int exportFailuresShown() { return exportFailureBoxes(); }

ExportFinishedNotice::ExportFinishedNotice(const std::string& filespec)
    : folder_(std::filesystem::path(filespec).parent_path()),
      before_(mox::panels::listFolderFiles(folder_)),
      failuresBefore_(exportFailureBoxes())
{
}

ExportFinishedNotice::~ExportFinishedNotice()
{
    // An automatic test run has no one to tell.
    if (exportFailureBoxes() != failuresBefore_ || moxUi().autotest != 0) return;
    const std::vector<std::string> files = mox::panels::filesWritten(before_, mox::panels::listFolderFiles(folder_));
    if (files.empty()) return;
    zuiMessageBox(std::string(mox::panels::kExportFinishedTitle).c_str(),
                  mox::panels::exportFinishedText(folder_, files).c_str());
}
