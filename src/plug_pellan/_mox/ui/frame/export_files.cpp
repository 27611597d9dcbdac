/*
 * Export files are opened here, and their failures and outcomes are turned into trace lines and
 * message boxes. installExportReporters() hooks two reporters into the export code: one for a
 * single failure, one for a finished export. A finished export may report from another thread; its
 * box then travels as a Mox_ExportOutcome message, whose handler shows it through the same
 * showExportBox() as the direct path.
 */
#include "plug_pellan/_mox/ui/frame/export_files.h"

#include <string>
#include <thread>

#include "oxulib/messages/zmsg.h"
#include "oxulib/strings/tbutil.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/panels/project/save_steps.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "trace_log/trace_log.h"

FILE* openExportFile(const std::string& path, const char* extension, std::string& outPath)
{
    // outPath is set before the open, so the caller has the final name even when null comes back.
    outPath = replaceExtension(path.c_str(), extension, true);
    return mox::openExportFileAt(outPath, path, true);
}

void showExportFailure(const std::string& path, const std::string& reason)
{
    using Kind = mox::ExportFailure::Kind;
    // A given reason marks the file's own name as refused; an empty one makes it a plain failure.
    mox::reportExportFailure({path, reason.empty() ? Kind::Failed : Kind::OwnNameRefused, reason});
}

void showExportFailureBox(const mox::ExportFailure& failure)
{
    zuiMessageBox(std::string(mox::panels::kExportFailureTitle).c_str(),
                  mox::panels::exportFailureBoxText(failure).c_str(), 1);
}

int exportFailuresShown() { return mox::exportFailuresReported(); }

namespace {

void showExportBox(const mox::panels::ExportBox& box)
{
    // An automatic test run has no one to tell that an export went well.
    if (!box.highlight && moxUi().autotest != 0) return;
    zuiMessageBox(box.title.c_str(), box.text.c_str(), box.highlight ? 1 : 0);
}

// Rebuilds the box from the three values the finished reporter queued; missing texts become empty
// and a missing highlight means no failure.
void handleMox_ExportOutcome(ZHashTable* msg)
{
    showExportBox({msg->getS("title", ""), msg->getS("text", ""), msg->getI("highlight", 0) != 0});
}
ZMsgRegister registerMox_ExportOutcome("Mox_ExportOutcome", handleMox_ExportOutcome);

}  // namespace

void installExportReporters()
{
    mox::setExportFailureReporter([](const mox::ExportFailure& failure) {
        trace("export: could not write %s %s\n", failure.path.c_str(), failure.why.c_str());
        showExportFailureBox(failure);
    });
    // An export ends on the main thread, or on the figure scripts' thread once its
    // last figure is in place: that one only queues the box.
    mox::setExportFinishedReporter([main = std::this_thread::get_id()](const mox::ExportOutcome& outcome) {
        for (const mox::ExportFailure& failure : outcome.failures)
            trace("export: could not write %s %s\n", failure.path.c_str(), failure.why.c_str());
        for (const std::string& removed : outcome.removed)
            trace("export: removed %s, written by the export that failed\n", removed.c_str());
        const std::optional<mox::panels::ExportBox> box = mox::panels::exportOutcomeBox(outcome);
        // Some outcomes have no box; their failures and removals are traced all the same.
        if (!box) return;
        if (std::this_thread::get_id() == main)
            showExportBox(*box);
        else
            zMsgQueue("type=Mox_ExportOutcome title=%s text=%s highlight=%d", zMsgQuoteValue(box->title).c_str(),
                      zMsgQuoteValue(box->text).c_str(), box->highlight ? 1 : 0);
    });
}
