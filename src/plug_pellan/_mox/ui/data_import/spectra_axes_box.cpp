/*
 * Asks the user to confirm the axes of a spectra file and acts on the answer. Each button sends a
 * message whose handler looks the pending spectra up again, so an answer arriving after they were
 * dropped does nothing. Import hands them on for storing, Swap exchanges the axes and shows the
 * box again, and Cancel drops them.
 */
#include "plug_pellan/_mox/ui/data_import/spectra_axes_box.h"

#include <string>
#include <utility>

#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/panels/data_import/import_finish.h"
#include "plug_pellan/_mox/panels/data_import/spectra_orientation.h"
#include "plug_pellan/_mox/ui/data_import/import_begin.h"
#include "plug_pellan/_mox/ui/data_import/pending_import.h"

void showSpectraAxesBox(const PendingSpectra& pending)
{
    const std::string text = pending.path + "\n\n" + mox::spectraOrientationText(pending.read, pending.swapped);
    zuiMessageBox3(mox::kSpectraAxesTitle, text.c_str(), {mox::kSpectraAxesImport, "type=Mox_SpectraImportStore"},
                   {mox::kSpectraAxesSwap, "type=Mox_SpectraImportSwap"}, {"Cancel", "type=Mox_SpectraImportCancel"});
}

void handleMox_SpectraImportStore(ZHashTable*)
{
    PendingSpectra* pending = pendingSpectra();
    if (!pending || !pending->read.matrix) return;
    // Moved out and released before storing, so the slot is already empty while
    // storeConfirmedSpectra runs.
    PendingSpectra taken = std::move(*pending);
    releasePendingSpectra();
    storeConfirmedSpectra(std::move(taken));
}

void handleMox_SpectraImportSwap(ZHashTable*)
{
    PendingSpectra* pending = pendingSpectra();
    if (!pending) return;
    if (!mox::swapSpectraAxes(pending->read, kSpectraTimeExponent)) {
        const std::string text = "The file's axes cannot be swapped: read the other way round its times are not "
                                 "strictly increasing or decreasing.";
        noteImportRefused(text);
        // Ends the object `pending` points to; only the separate text is used from here on.
        releasePendingSpectra();
        zuiMessageBox(std::string(mox::kInvalidFormatTitle).c_str(), text.c_str(), 1);
        return;
    }
    // A second swap turns this back to false, but the dropped decomposition does not come back.
    pending->swapped = !pending->swapped;
    // Made for the matrix as first read; the swapped one is decomposed when it is stored, the
    // same way.
    pending->decomposed = false;
    pending->decomposition.reset();
    showSpectraAxesBox(*pending);
}

void handleMox_SpectraImportCancel(ZHashTable*)
{
    // Noted only if something was really dropped, so a late Cancel cannot mark another import as
    // refused.
    if (releasePendingSpectra()) noteImportRefused("The import was cancelled.");
}

ZMsgRegister registerMox_SpectraImportStore("Mox_SpectraImportStore", handleMox_SpectraImportStore);
ZMsgRegister registerMox_SpectraImportSwap("Mox_SpectraImportSwap", handleMox_SpectraImportSwap);
ZMsgRegister registerMox_SpectraImportCancel("Mox_SpectraImportCancel", handleMox_SpectraImportCancel);
