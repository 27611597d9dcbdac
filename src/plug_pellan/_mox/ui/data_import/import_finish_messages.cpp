#include "plug_pellan/_mox/ui/data_import/import_finish_messages.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/panels/data_import/import_finish.h"
#include "plug_pellan/_mox/panels/data_import/import_line_account.h"
#include "plug_pellan/_mox/panels/data_import/import_mapping.h"
#include "plug_pellan/_mox/panels/data_import/import_reading.h"
#include "plug_pellan/_mox/session/edits/decomp_spectra.h"
#include "plug_pellan/_mox/ui/data_import/import_job.h"
#include "plug_pellan/_mox/ui/data_import/import_mapper_dialog.h"
#include "plug_pellan/_mox/ui/data_import/pending_import.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/repository/repository_selection.h"
#include "trace_log/trace_log.h"

namespace {

namespace session = mox::session;

std::string widgetText(const char* name, const std::string& fallback)
{
    ZUI* widget = findWidget(name);
    return widget && widget->has("text") ? widget->getS("text", "") : fallback;
}

// A type button's state; `fallback` when the layout lacks the button.
bool buttonSelected(const char* name, bool fallback)
{
    ZUI* widget = findWidget(name);
    return widget ? widget->getI("selected", 0) != 0 : fallback;
}

// The import as the dialog leaves it; a column without its name editor keeps the name the
// editor would have shown.
mox::MeasuredDataImport importFromDialog(PendingImport& pending, int showDataPlot)
{
    mox::MeasuredDataImport in;
    const std::size_t columns = pending.survey.table.columnCount;
    for (std::size_t k = 0; k < columns; ++k) {
        const std::string title = k < pending.titles.size() ? mox::importNameText(pending.titles[k]) : "";
        in.mapping.names.push_back(widgetText(fmt::format("ImportName{}", k).c_str(), title));
    }
    in.mapping.averageSigma = pending.averageSigma;
    ZUI* averaging = findWidget("importAvgN2");
    in.mapping.averageCount = averaging ? averaging->getI("val", 1) : 1;
    in.mapping.timeOffset = widgetText("importTimeOffset2", "0");
    in.mapping.wavelength = widgetText("importWavelen2", "0");
    in.concentrationSeries = buttonSelected("importTypeSeries", pending.survey.concentrationSeries);
    in.singleMoleculeHistogram = buttonSelected("importTypeSMH", false);
    in.isothermalTitration = buttonSelected("importTypeITC", false);
    in.showDataPlot = showDataPlot;
    in.localTime = mox::localTimeText();
    in.path = pending.path;
    in.reimportSource = pending.reimportSource;
    in.table = std::move(pending.survey.table);
    return in;
}

void refuse(const std::string& text)
{
    noteImportRefused(text);
    zuiMessageBox(std::string(mox::kInvalidFormatTitle).c_str(), text.c_str(), 1);
}

void takeBack(const std::vector<std::int32_t>& ids)
{
    std::vector<std::int32_t> added;
    for (std::int32_t id : ids)
        if (id >= 0) added.push_back(id);
    if (!added.empty()) theSession().apply(session::RemoveTraces{std::move(added)});
}

// Adds the traces and their collection, all or nothing, and selects the collection.
void storeImport(mox::FinishedImport& finished)
{
    const std::size_t wanted = finished.traces.size();
    const std::vector<std::int32_t> ids =
        std::get<session::AddTracesResult>(theSession().apply(session::AddTraces{std::move(finished.traces)})).ids;
    const bool allAdded = ids.size() == wanted && std::all_of(ids.begin(), ids.end(), [](int id) { return id >= 0; });
    if (!allAdded) {
        takeBack(ids);
        refuse(std::string(mox::kInvalidFormatText));
        return;
    }
    finished.collection.traceIds.assign(ids.begin(), ids.end());
    const int collectionId = std::get<session::AddTraceCollectionResult>(
                                 theSession().apply(session::AddTraceCollection{std::move(finished.collection)}))
                                 .id;
    if (collectionId < 0) {
        takeBack(ids);
        refuse(std::string(mox::kInvalidFormatText));
        return;
    }
    selectAddedCollection(collectionId);
    noteImportStored();
    if (ids.empty()) return;

    const auto sigmas = std::get<session::ValidateImportedSigmasResult>(
        theSession().apply(session::ValidateImportedSigmas{ids, false}));
    if (sigmas.nanCount != 0)
        zuiMessageBox(std::string(mox::kSigmaModifiedTitle).c_str(), std::string(mox::kSigmaModifiedText).c_str(), 0);
    if (finished.processKind >= 0) theSession().apply(session::ProcessImportedTraces{ids, finished.processKind});
}

// The traces made from the mapped table, stored or refused, and the import ended.
void completeFinish(mox::FinishedImport finished)
{
    // The list takes the import's rows after those it holds instead of being built anew.
    const std::uint64_t revisionBefore = theSession().repositoryRevision();
    switch (finished.outcome) {
    case mox::FinishedImport::Outcome::Imported: storeImport(finished); break;
    case mox::FinishedImport::Outcome::Refused: refuse(finished.error); break;
    }
    releasePendingImport();
    zMsgQueue("type=Mox_UpdateProjectDataList addedSince=%llu addedUntil=%llu",
              static_cast<unsigned long long>(revisionBefore),
              static_cast<unsigned long long>(theSession().repositoryRevision()));
}

// A finish made on the pool: the mapped import and, once `done`, its traces.
struct FinishWork {
    mox::MeasuredDataImport in;
    mox::FinishedImport finished;
    std::atomic<bool> done{false};
};

}  // namespace

void handleMox_FinishImportData2(ZHashTable* msg)
{
    PendingImport* pending = pendingImport();
    // The file is still being read, or the reading's box is still closing (a box of the
    // same name cannot open before it is gone): the finish follows.
    if ((!pending && importJobActive()) || (!importJobActive() && ZUI::zuiFindByName(kImportProgressBox))) {
        zMsgQueue("type=Mox_FinishImportData2 showDataPlot=%d __countdown__=1", msg->getI("showDataPlot", 0));
        return;
    }
    if (!pending) {
        trace("Mox_FinishImportData2: no import pending\n");
        return;
    }
    closeImportMapperDialog();
    auto work = std::make_shared<FinishWork>();
    work->in = importFromDialog(*pending, msg->getI("showDataPlot", 0));
    // An import without the dialog (a batch trial) has its account in the log alone.
    const std::string account =
        mox::importLineAccountLogText(mox::importLineAccount(work->in.table, work->in.mapping));
    trace("Import of %s: %s\n", work->in.path.c_str(), account.c_str());
    const std::shared_ptr<const std::string> text = work->in.table.text;
    if (text && text->size() >= mox::kBackgroundImportBytes) {
        // The pending import ends when the traces are stored, or when the job is cancelled.
        ImportJob job;
        const std::string name = std::filesystem::path(work->in.path).filename().string();
        job.progressText = [name] { return fmt::format("Importing {} ...", name); };
        job.ended = [work] { return work->done.load(std::memory_order_acquire); };
        job.stop = [] {};
        job.complete = [work] { completeFinish(std::move(work->finished)); };
        startImportJob(std::move(job), [work] {
            work->finished = mox::finishMeasuredDataImport(work->in);
            work->done.store(true, std::memory_order_release);
        });
        return;
    }
    completeFinish(mox::finishMeasuredDataImport(work->in));
}

ZMsgRegister registerMox_FinishImportData2("Mox_FinishImportData2", handleMox_FinishImportData2);
