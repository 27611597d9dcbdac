#include "plug_pellan/_mox/ui/data_import/import_job.h"

#include <memory>
#include <optional>
#include <utility>

#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/core/named_task_pool.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "trace_log/trace_log.h"

namespace {

struct RunningImport {
    std::optional<ImportJob> job;
    std::string phase;  // the first word of the box's text last logged
};

std::optional<ImportJob>& runningJob() { return moxUi().state<RunningImport>().job; }

// Each step of the job ("Reading", "Surveying", "Decomposing") is logged once, as it is shown.
void logPhase(const std::string& text)
{
    std::string& logged = moxUi().state<RunningImport>().phase;
    const std::string phase = text.substr(0, text.find(' '));
    if (phase == logged) return;
    logged = phase;
    trace("import job: %s\n", text.c_str());
}

struct JobTask {
    std::function<void()> run;
};

std::string boxText(const std::string& text) { return zMsgQuoteValue(text); }

bool progressBoxOpen()
{
    ZUI* box = ZUI::zuiFindByName(kImportProgressBox);
    for (int i = 0; box && i < ZUI::modalStackTop; ++i)
        if (ZUI::modalStack[i] == box) return true;
    return false;
}

// Its own Cancel closes the box before the cancel arrives.
void closeProgressBox()
{
    if (progressBoxOpen()) zMsgQueue("type=zuiDialogClose die=1 dialogName=%s", kImportProgressBox);
}

}  // namespace

void startImportJob(ImportJob job, std::function<void()> task)
{
    cancelImportJob();
    moxUi().state<RunningImport>().phase.clear();
    logPhase(job.progressText());
    // The box's text is a message-box text of its own, which the trace log does not list.
    const std::string init =
        "type=zuiMsgBoxInit zuiTextName='progressBoxInsert' text=" + boxText(job.progressText());
    zuiNamedDialog(kImportProgressBox, "progressBoxInsert", "Importing", 1, nullptr, "type=Mox_CancelImportData2",
                   nullptr, nullptr, init.c_str(), "", "Cancel", 1);
    runningJob() = std::move(job);
    // The first look comes two frames later, so that a message of the next frame (a Cancel)
    // is always seen before the outcome is taken.
    zMsgQueue("type=Mox_ImportJobProgress __countdown__=2");
    mox::ThreadPool::instance().setTask<JobTask>(
        kImportJobTask, [](JobTask& t) { t.run(); }, std::make_unique<JobTask>(JobTask{std::move(task)}));
}

bool cancelImportJob()
{
    std::optional<ImportJob>& job = runningJob();
    if (!job) return false;
    trace("import job dropped: %s\n", job->progressText().c_str());
    job->stop();
    job.reset();
    closeProgressBox();
    return true;
}

bool importJobActive() { return runningJob().has_value(); }

void handleMox_ImportJobProgress(ZHashTable*)
{
    std::optional<ImportJob>& job = runningJob();
    if (!job) return;
    if (!job->ended()) {
        const std::string text = job->progressText();
        logPhase(text);
        zMsgQueue("type=zuiMsgBoxInit dlgName=%s zuiTextName=progressBoxInsert text=%s", kImportProgressBox,
                  boxText(text).c_str());
        zMsgQueue("type=Mox_ImportJobProgress __timer__=0.05");
        return;
    }
    ImportJob ended = std::move(*job);
    job.reset();
    trace("import job ended\n");
    closeProgressBox();
    ended.complete();
}

namespace {

const ZMsgRegister registerImportJobProgress("Mox_ImportJobProgress", handleMox_ImportJobProgress);

}  // namespace
