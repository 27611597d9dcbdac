#include "plug_pellan/_mox/ui/frame/document_editors.h"

#include "plug_pellan/_mox/ui/dialogs/minimal_ui.h"
#include "plug_pellan/_mox/ui/model/rate_table.h"
#include "plug_pellan/_mox/ui/varidome/varidome_ranges_dialog.h"

void releaseDocumentEditors()
{
    // Opened again by the user on the new project's parameters.
    closeVaridomeRangesDialog();
    clearMinimalUITables();
}

void rebindDocumentEditors()
{
    rebuildRateTablesOnMovedParameters();
    rebuildMinimalUITables();
}
