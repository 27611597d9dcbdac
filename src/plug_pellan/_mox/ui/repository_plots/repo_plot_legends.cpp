/*
 * Supplies the caption texts of repository plots by passing the open document's model and
 * repository to the caption functions, and writes them into the plot panel's labels.
 */
#include "plug_pellan/_mox/ui/repository_plots/repo_plot_legends.h"

#include <fmt/format.h>

#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/model/repository_captions.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"

std::string getSourceForData(int collectionId)
{
    return mox::getSourceForData(theDocument().model, theDocument().repository, collectionId);
}

std::string getDescForData(int collectionId)
{
    return mox::getDescForData(theDocument().model, theDocument().repository, collectionId);
}

std::string getExpDescForData(int collectionId)
{
    return mox::getExpDescForData(theDocument().model, theDocument().repository, collectionId);
}

// Finds the labels by names built from the collection id, so it has to run after the panel's text
// widgets exist, as createDataPlotUI does.
void updateDataLegend(int collectionId)
{
    setWidgetText(fmt::format("Mox_DataPlotLabel{}", collectionId).c_str(), getSourceForData(collectionId));
    setWidgetText(fmt::format("Mox_DataPlotExpDesc{}", collectionId).c_str(), getDescForData(collectionId));
    const std::string stats = mox::dataStatsText(theDocument().repository, collectionId);
    // An empty text means there are no statistics to show; the old text is kept rather than
    // blanked.
    if (!stats.empty()) setWidgetText(fmt::format("Mox_DataPlotStats{}", collectionId).c_str(), stats);
}
