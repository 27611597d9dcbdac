/*
 * Moves rate constants between the model and a tab-separated file in two steps. An Open handler
 * shows a file chooser and names the message that will carry the chosen path; the matching
 * Selected handler then does the work. Export turns the model into rows, the rows into text and
 * the text into a file. Import reads and checks the whole file first, and only then changes the
 * model with a single session command. The handlers share no state of their own: they work on the
 * current document and report through one status widget.
 */
#include "plug_pellan/_mox/ui/model/reaction_rate_files.h"

#include <cstdint>
#include <string>

#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "kinetics/model/reaction_names.h"
#include "plug_pellan/_mox/io/export_file.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/model/reaction_rates_file.h"
#include "plug_pellan/_mox/panels/fit/export_filename.h"
#include "plug_pellan/_mox/panels/frame/chosen_file.h"
#include "plug_pellan/_mox/ui/frame/export_files.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "tovracore/config/app_config.h"
#include "trace_log/trace_log.h"
#include "project/io/csv_table.h"

namespace {

// A rate file holds a line per reaction, far less than this.
constexpr std::uint64_t kMaxRateFileBytes = std::uint64_t(16) << 20;

// The project's folder and name with the extension "tsv".
std::string proposedPath()
{
    // Both choosers start from this path, so an import proposes the name an export of the same
    // project would use.
    return mox::panels::composeExportFilename(AppConfig::instance().mox.modelPath,
                                              mox::filename(theDocument().model), "", "tsv");
}

}  // namespace

namespace mox::impl {

// Without the status widget this does nothing, so the handlers may report without first looking
// for the dialog.
void updateReactionStatus(const std::string& text, bool success)
{
    ZUI* status = ZUI::zuiFindByName("BatchReactionEditStatus");
    if (!status) return;
    status->putS("text", text.c_str());
    status->putS("textColor", success ? "darkGreenText" : "darkRedText");
}

}  // namespace mox::impl

void handleMox_ExportReactionsTSVOpen(ZHashTable*)
{
    zuiChooseFile("Save Reactions Rates to TSV", proposedPath().c_str(), 0, "type=Mox_ExportReactionsTSVSelected",
                  nullptr);
}

void handleMox_ImportReactionsTSVOpen(ZHashTable*)
{
    zuiChooseFile("Open Reactions Rates TSV File", proposedPath().c_str(), 1, "type=Mox_ImportReactionsTSVSelected",
                  nullptr);
}

void handleMox_ExportReactionsTSVSelected(ZHashTable* msg)
{
    // A message without a path ends the export silently, while the import handler reports the
    // cancellation.
    if (!msg->has("filespec")) return;
    const std::string path = msg->getS("filespec", "");
    trace("Exporting reaction and rates to TSV file: %s\n", path.c_str());
    const pellan::io::CsvTable rows = mox::reactionRatesTsvRows(theDocument().model);
    // With one row or none the handler stops before the notice exists and before a file is
    // touched; the status line keeps its earlier text.
    if (rows.size() < 2) return;
    const ExportFinishedNotice notice(path);
    std::string text;
    // The file is written only if the rows could be turned into text; a failure of either step
    // gives the same status.
    const bool written = pellan::io::csvText(rows, '\t', text) && mox::writeExportText(path, path, text);
    mox::impl::updateReactionStatus(written ? "Reaction export completed." : "Reaction export failed.", written);
}

void handleMox_ImportReactionsTSVSelected(ZHashTable* msg)
{
    if (!msg->has("filespec")) {
        mox::impl::updateReactionStatus("Reaction import cancelled", false);
        return;
    }
    const std::string path = msg->getS("filespec", "");
    // The size limit is 16 << 20 = 16777216 bytes, and a refusal ends the import before anything
    // is parsed.
    const mox::panels::ChosenFile chosen = mox::panels::openChosenFile(path, kMaxRateFileBytes);
    if (!chosen.refusal.empty()) {
        zuiMessageBox(std::string(mox::panels::kChosenFileRefusedTitle).c_str(), chosen.refusal.c_str(), 0);
        mox::impl::updateReactionStatus("Reaction import failed.", false);
        return;
    }
    mox::ReactionRatesImport read =
        mox::readReactionRatesTsv(theDocument().model, pellan::io::read_from_csv(path, '\t'));
    if (read.keptRows > 0)
        trace("DEBUG: Import TSV file is %s, contains data of %d rows \n", path.c_str(),
              static_cast<int>(read.keptRows));
    if (!read.ok) {
        // The branch hangs on the exact opening words of the reader's status: with them the detail
        // is traced even when empty, otherwise only when there is one.
        if (read.status.rfind("Reaction import failed.", 0) == 0)
            trace("Error when importing reactions from tsv: %s\n", read.detail.c_str());
        else if (!read.detail.empty())
            trace("Error when importing reactions: %s\n", read.detail.c_str());
        mox::impl::updateReactionStatus(read.status, false);
        return;
    }
    // Values come in pairs, forward rate then backward: four values give i = 0 and 2. Testing i +
    // 1 rather than size() - 1 stays correct for an empty list.
    for (std::size_t i = 0; i + 1 < read.values.size(); i += 2)
        trace("Updating reaction %s, new k_+ : %f, k_-: %f\n",
              kinetics::reactionToString(theDocument().model, static_cast<int>(i), true).c_str(), read.values[i].value,
              read.values[i + 1].value);
    // Every row has passed: the rates change together or not at all.
    const auto revision = theSession().modelRevision();
    // The values are moved away here, so the trace loop has to run before this.
    theSession().apply(mox::session::SetParameterValues{std::move(read.values)});
    // The model is marked dirty only if the command changed its revision; the success status is
    // shown either way.
    if (theSession().modelRevision() != revision) zMsgQueue("type=Mox_ModelDirty exp=-1");
    mox::impl::updateReactionStatus(read.status, true);
}

namespace {
// These names must match the "type=" texts given to the choosers, or a chosen path finds no
// handler.
const ZMsgRegister registerReactionRateFiles{
    {"Mox_ExportReactionsTSVOpen", handleMox_ExportReactionsTSVOpen},
    {"Mox_ImportReactionsTSVOpen", handleMox_ImportReactionsTSVOpen},
    {"Mox_ExportReactionsTSVSelected", handleMox_ExportReactionsTSVSelected},
    {"Mox_ImportReactionsTSVSelected", handleMox_ImportReactionsTSVSelected},
};
}  // namespace
