#include "plug_pellan/_mox/ui/frame/export_files.h"

#include <cstdio>
#include <string>

#include "oxulib/strings/tbutil.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/panels/project/save_steps.h"

namespace {

int exportFailureBoxes = 0;

}  // namespace

FILE* openExportFile(const std::string& path, const char* extension, std::string& outPath)
{
    outPath = replaceExtension(path.c_str(), extension, true);
    std::remove(outPath.c_str());
    if (FILE* file = std::fopen(outPath.c_str(), "w")) return file;
    showExportFailure();
    return nullptr;
}

void showExportFailure()
{
    ++exportFailureBoxes;
    zuiMessageBox(std::string(mox::panels::kExportFailureTitle).c_str(), std::string(mox::panels::kSaveFailureText).c_str(), 1);
}

int exportFailuresShown() { return exportFailureBoxes; }
