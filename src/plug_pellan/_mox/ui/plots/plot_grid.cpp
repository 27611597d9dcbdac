#include "plug_pellan/_mox/ui/plots/plot_grid.h"

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kinetics/data/repository_operations.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/model/plot_ranges.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/numbered_widget.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/frame/widget_writes.h"

namespace {

int (*repoSelectionReader)() = nullptr;

bool isSelected(const char* toggle)
{
    ZUI* w = findWidget(toggle);
    return w && w->getI("selected", 0) != 0;
}

void setSelected(const char* toggle, int value)
{
    if (ZUI* w = findWidget(toggle)) w->putI("selected", value);
}

ZUI* numbered(std::string_view prefix, int number) { return findNumberedWidget(prefix, number); }

bool isHidden(ZUI* panel) { return panel->getI("hidden", 0) != 0; }

const std::vector<kinetics::Experiment>& experiments() { return theDocument().model.experiments; }

int experimentCount() { return static_cast<int>(experiments().size()); }

// Index of the experiment with that id; -1 when no experiment has it.
int experimentIndexOfId(int id)
{
    for (int i = 0; i < experimentCount(); ++i)
        if (experiments()[static_cast<std::size_t>(i)].id == id) return i;
    return -1;
}


// The repository list's selected collection, -1 unless it names a collection.
int selectedCollection()
{
    if (!repoSelectionReader) return -1;
    const int id = repoSelectionReader();
    return id >= 0 && theDocument().repository.getCollection(id) ? id : -1;
}

bool plotExists(int type, int id)
{
    const xcore::document::ProjectDocument& doc = theDocument();
    switch (type) {
    case kPlotExperiment: return experimentIndexOfId(id) >= 0;
    case kPlotData: return doc.repository.getCollection(id) || doc.repository.getSpectralCollection(id);
    case kPlotVaridome: return doc.scatterPlots.byId(id) != nullptr;
    case kPlotModelGraph: return true;  // the one network view; its id is not compared
    default: return false;
    }
}

// Repository filter category: 0 2D data, 1 3D spectra, 2 SVD components, 3 fit results.
// Of a trace collection or a spectral one.
template <class Collection>
int dataCategory(const Collection& c)
{
    const auto source = c.stringMetadata.find("source");
    if (source != c.stringMetadata.end()) {
        for (std::string_view prefix : {"Postulated", "Reconstructed", "SpectraFit", "SVDModel"})
            if (std::string_view(source->second).substr(0, prefix.size()) == prefix) return 3;
    }
    const auto flag = [&c](const char* key) -> std::int64_t {
        const auto it = c.intMetadata.find(key);
        return it == c.intMetadata.end() ? 0 : it->second;
    };
    if (flag("spectralAmplitudesSVD") != 0 || flag("spectralBasisSVD") != 0) return 2;
    return flag("dimensions") == 3 ? 1 : 0;
}

bool categoryShown(int category)
{
    const xcore::ViewOptions& v = theViewOptions();
    const int shown[] = {v.repoShowData2d, v.repoShowSpectra3d, v.repoShowSpectraSVD, v.repoShowSpectraFits};
    return shown[category] != 0;
}

// Written only when it changes: each write queues the panel's hidden-changed
// messages, and the grid is reconsidered for every panel on every layout.
void setHidden(ZUI* panel, bool hidden)
{
    if ((panel->hidden != 0) != hidden) panel->putI("hidden", hidden ? 1 : 0);
}

void setArrow(ZUI* plot, bool maximised)
{
    if (!plot || !plot->headChild) return;
    const char* arrow = maximised ? "<" : ">";
    if (plot->headChild->isS("text", arrow)) return;
    plot->headChild->putS("text", arrow);
    plot->headChild->dirty();
}

int countVisible()
{
    return dataPlotsUpdateVisibility() + experimentPlotsUpdateVisibility() + varidomePlotsUpdateVisibility();
}

// The panel of the maximised experiment or data plot; null for none.
ZUI* maximisedPanel()
{
    const xcore::ViewOptions& v = theViewOptions();
    if (v.maximizePlotId == -1) return nullptr;
    if (v.maximizePlotType == kPlotExperiment) {
        // Panels are named by index, the maximised plot by id.
        const int index = experimentIndexOfId(v.maximizePlotId);
        return index >= 0 ? numbered("Mox_ExperimentPlotPanel", index) : nullptr;
    }
    if (v.maximizePlotType == kPlotData) return numbered("Mox_DataPlotPanel", v.maximizePlotId);
    return nullptr;
}

// The visible panels in grid order: Varidome, data, then experiments. Hidden
// panels are kept behind the maximised one, and visible Varidome and data panels
// before the normalised-rates view.
std::vector<ZUI*> panelsInGridOrder()
{
    ZUI* maximised = maximisedPanel();
    ZUI* norm = findWidget("Mox_ZUIVaridomeNorm");
    std::vector<ZUI*> placed;
    for (const auto& plot : theDocument().scatterPlots.plots) {
        ZUI* panel = findWidget(fmt::format("Mox_VaridomePlotPanel_{}", plot->id));
        if (!panel || isHidden(panel)) continue;
        placed.push_back(panel);
        ZUI::orderBelow(panel, norm);
    }
    const kinetics::TraceRepository& repo = theDocument().repository;
    for (const int id : kinetics::repo::collectionIdsInRepositoryOrder(repo, false)) {
        ZUI* panel = numbered("Mox_DataPlotPanel", id);
        if (!panel) continue;
        if (maximised && panel != maximised) ZUI::orderBelow(panel, maximised);
        if (isHidden(panel)) continue;
        placed.push_back(panel);
        ZUI::orderBelow(panel, norm);
    }
    for (int i = 0; i < experimentCount(); ++i) {
        ZUI* panel = numbered("Mox_ExperimentPlotPanel", i);
        if (!panel) continue;
        if (maximised && panel != maximised) ZUI::orderBelow(panel, maximised);
        if (!isHidden(panel)) placed.push_back(panel);
    }
    return placed;
}

// The network view, shown or hidden as the user asks; hidden with the plots
// while the Varidome views take the area, which it would show through, and
// beside a maximised plot, which takes the whole area. Null when it is not shown.
ZUI* networkView()
{
    ZUI* view = findWidget("Mox_ModelViewFS");
    if (!view) return nullptr;
    const bool shown = mox::networkShown(theDocument().model.metadata) && !moxUi().displayVaridome &&
                       theViewOptions().maximizePlotId < 0;
    setHidden(view, !shown);
    return shown ? view : nullptr;
}

}  // namespace

void setRepoSelectionReader(int (*selectedCollection)()) { repoSelectionReader = selectedCollection; }

int experimentPlotsUpdateVisibility()
{
    const xcore::ViewOptions& v = theViewOptions();
    const bool editorOpen = isSelected("toggleExperimentEditor");
    const bool single = isSelected("plotSingleExp");
    const int selected = theDocument().project.experimentSelected;
    int visible = 0;
    for (int i = 0; i < experimentCount(); ++i) {
        ZUI* panel = numbered("Mox_ExperimentPlotPanel", i);
        if (!panel) continue;
        const kinetics::Experiment& e = experiments()[static_cast<std::size_t>(i)];
        const bool plotted = single ? i == selected : e.metadata.expPlot;
        const bool notMaximisedAway =
            v.maximizePlotId < 0 || (v.maximizePlotId == e.id && v.maximizePlotType == kPlotExperiment);
        const bool shown = editorOpen && plotted && notMaximisedAway && !moxUi().displayVaridome;
        setHidden(panel, !shown);
        visible += shown ? 1 : 0;
    }
    return visible;
}

int dataPlotsUpdateVisibility()
{
    const xcore::ViewOptions& v = theViewOptions();
    const int selected = selectedCollection();
    const bool singleData = isSelected("plotSingleData") && selected >= 0;
    const bool repoVisible = isSelected("toggleDataRepository") &&
                             !(isSelected("plotSingleExp") && isSelected("toggleExperimentEditor"));
    const kinetics::TraceRepository& repo = theDocument().repository;
    int visible = 0;
    const auto update = [&](int id, const auto& c) {
        ZUI* panel = numbered("Mox_DataPlotPanel", id);
        if (!panel) return;
        const auto plotFlag = c.intMetadata.find("plot");
        const bool plotted = plotFlag == c.intMetadata.end() || plotFlag->second != 0;
        const bool shown = (categoryShown(dataCategory(c)) && plotted) || (singleData && id == selected);
        const bool maximisedOther =
            v.maximizePlotId >= 0 && (v.maximizePlotId != id || v.maximizePlotType != kPlotData);
        const bool hidden =
            (singleData && id != selected) || maximisedOther || !(shown && repoVisible) || moxUi().displayVaridome;
        setHidden(panel, hidden);
        visible += hidden ? 0 : 1;
    };
    for (const int id : repo.collectionIdsInOrder(false))
        if (const kinetics::TraceCollectionInfo* c = repo.getCollection(id)) update(id, *c);
    // Spectra, their decompositions and fitted spectra have panels of their own.
    for (const int id : repo.spectralCollectionIdsInOrder(false))
        if (const spectra::SpectralCollection* c = repo.getSpectralCollection(id)) update(id, *c);
    return visible;
}

int varidomePlotsUpdateVisibility()
{
    const xcore::ViewOptions& v = theViewOptions();
    const bool singleExperiment = isSelected("plotSingleExp") && isSelected("toggleExperimentEditor");
    const bool editorOpen = isSelected("toggleVaridomeEditor");
    int visible = 0;
    for (const auto& plot : theDocument().scatterPlots.plots) {
        ZUI* panel = findWidget(fmt::format("Mox_VaridomePlotPanel_{}", plot->id));
        if (!panel) continue;
        const bool maximisedHere =
            v.maximizePlotId < 0 || (v.maximizePlotType == kPlotVaridome && v.maximizePlotId == plot->id);
        const bool shown =
            plot->visible != 0 && editorOpen && !moxUi().displayVaridome && !singleExperiment && maximisedHere;
        setHidden(panel, !shown);
        visible += shown ? 1 : 0;
    }
    return visible;
}

void updateMinMaxButtons(int type, int id)
{
    for (int i = 0; i < experimentCount(); ++i)
        setArrow(numbered("Mox_ExperimentPlot", i),
                 type == kPlotExperiment && experiments()[static_cast<std::size_t>(i)].id == id);
    for (const int collection : kinetics::repo::collectionIdsInRepositoryOrder(theDocument().repository, true))
        setArrow(numbered("Mox_DataPlot", collection), type == kPlotData && collection == id);
    setArrow(findWidget("modelGraphView"), type == kPlotModelGraph);
}

void plotsLayout()
{
    int n = countVisible();
    if (n == 0) {
        // Nothing to show, for instance because the maximised plot is gone.
        const xcore::ViewOptions& v = theViewOptions();
        // With nothing maximised before, every button already shows its ">" (panels are made
        // with the arrow of the view state) and the count read the switches it would read now.
        if (v.maximizePlotId != -1 || v.maximizePlotType != -1) {
            changeViewOptions([](xcore::ViewOptions& next) {
                next.maximizePlotId = -1;
                next.maximizePlotType = -1;
            });
            updateMinMaxButtons(-1, -1);
            n = countVisible();
        }
    }
    ZUI* network = networkView();
    if (n > 0) {
        // The grid holds the panels actually placed, so a visible panel the counts
        // do not know of cannot push a slot outside the area.
        std::vector<ZUI*> placed = panelsInGridOrder();
        // The network takes the last cell of its own: drawn over a plot it
        // would cover the plot's curves, numbers and titles.
        if (network) placed.push_back(network);
        const int count = static_cast<int>(placed.size());
        for (int k = 0; k < count; ++k) {
            const mox::PlotGridSlot slot = mox::plotGridSlot(count, k);
            // A panel whose slot stays is not written: the next layout leaves it as it is.
            ZUI* panel = placed[static_cast<std::size_t>(k)];
            putTextIfNew(panel, "layoutManual_x", slot.x);
            putTextIfNew(panel, "layoutManual_y", slot.y);
            putTextIfNew(panel, "layoutManual_w", slot.w);
            putTextIfNew(panel, "layoutManual_h", slot.h);
        }
    } else if (network) {
        // Nothing else to show: the network spans the area.
        putTextIfNew(network, "layoutManual_x", "0");
        putTextIfNew(network, "layoutManual_y", "0");
        putTextIfNew(network, "layoutManual_w", "W");
        putTextIfNew(network, "layoutManual_h", "H");
    }
    ZUI::layoutRequest();
    // The experiments panel resizes its plots once the toolkit has laid them out.
    zMsgQueue("type=Mox_ExperimentPlotsChangedSize __countdown__=1");
}

void experimentPlotsUpdateFrameColor()
{
    const int selected = selectedExperiment();
    for (int i = 0; i < experimentCount(); ++i) {
        ZUI* panel = numbered("Mox_ExperimentPlotPanel", i);
        if (!panel || !panel->headChild) continue;
        panel->headChild->putS("panelColor", i == selected ? "expFrameSelected" : "expFrameNormal");
        panel->headChild->dirty();
    }
}

void handleMox_PlotsLayout(ZHashTable*)
{
    const int type = theViewOptions().maximizePlotType;
    const bool holderClosed = (type == kPlotExperiment && !isSelected("toggleExperimentEditor")) ||
                              (type == kPlotData && !isSelected("toggleDataRepository")) ||
                              (type == kPlotVaridome && !isSelected("toggleVaridomeEditor"));
    if (holderClosed)
        zMsgQueue("type=Mox_MaximizePlot plotType=-1 id=-1");
    else
        plotsLayout();
}

void handleMox_PlotSingle(ZHashTable* msg)
{
    xcore::ViewOptions v = theViewOptions();
    int type = -1;
    int id = -1;
    if (msg->has("plotSingleExp")) {
        const int on = msg->getI("plotSingleExp", 0);
        if (on == v.ExperimentEditorPlotSingle) return;
        if (on) {
            v.DataRepoPlotSingle = 0;
            setSelected("plotSingleData", 0);
            if (const int selected = selectedExperiment(); selected >= 0) {
                type = kPlotExperiment;
                id = experiments()[static_cast<std::size_t>(selected)].id;
            }
        }
        v.ExperimentEditorPlotSingle = on;
    } else if (msg->has("plotSingleData")) {
        const int on = msg->getI("plotSingleData", 0);
        if (on == v.DataRepoPlotSingle) return;
        if (on) {
            v.ExperimentEditorPlotSingle = 0;
            setSelected("plotSingleExp", 0);
            if (const int selected = selectedCollection(); selected >= 0) {
                type = kPlotData;
                id = selected;
            }
        }
        v.DataRepoPlotSingle = on;
    }
    theSession().apply(mox::session::SetViewOptions{std::move(v)});
    zMsgQueue("type=Mox_MaximizePlot plotType=%d id=%d", type, id);
}

void handleMox_MaximizePlot(ZHashTable* msg)
{
    xcore::ViewOptions v = theViewOptions();
    int id = msg->getI("id", -1);
    int type = msg->getI("plotType", kPlotExperiment);
    const std::string button = msg->getS("buttonName", "");
    // A button toggles: pressed again, or on another plot of the maximised type, it restores.
    const bool restore = button.empty() ? id < 0 : v.maximizePlotId == id || v.maximizePlotType == type;
    // An id naming no plot is ignored rather than stored.
    if (!restore && !plotExists(type, id)) return;
    if (!button.empty() && findWidget(button))
        zMsgQueue("type=ZUISet key=text val='%s' toZUI=%s", restore ? ">" : "<", button.c_str());
    if (restore) id = type = -1;
    v.maximizePlotId = id;
    v.maximizePlotType = type;
    if (id == -1) {
        v.ExperimentEditorPlotSingle = 0;
        setSelected("plotSingleExp", 0);
        v.DataRepoPlotSingle = 0;
        setSelected("plotSingleData", 0);
    }
    theSession().apply(mox::session::SetViewOptions{std::move(v)});
    updateMinMaxButtons(type, id);
    plotsLayout();
}

namespace {
const ZMsgRegister registerPlotGrid{
    {"Mox_PlotsLayout", handleMox_PlotsLayout},
    {"Mox_PlotSingle", handleMox_PlotSingle},
    {"Mox_MaximizePlot", handleMox_MaximizePlot},
};
}  // namespace

PlotPanelFrame createPlotPanelFrame(const std::string& name, bool highlighted)
{
    const auto indents = [](ZUI* w, int indent) {
        for (const char* key : {"layout_indentL", "layout_indentT", "layout_indentR", "layout_indentB"})
            w->putI(key, indent);
    };
    ZUI* outer = ZUI::factory(name.c_str(), "ZUIPanel");
    outer->putU("panelColor", 0xc0c0c0ffu);
    outer->putI("panelFrame", 0);
    indents(outer, 5);
    outer->putI("layoutManual", 1);
    outer->putI("pack_fillOpposite", 1);
    outer->putI("pack_fillLast", 1);
    outer->putS("layout", "pack");
    ZUI* frame = addChild(outer, "ZUIPanel");
    frame->putS("panelColor", highlighted ? "dataFrameSelected" : "dataFrameNormal");
    frame->putI("panelFrame", 3);
    indents(frame, 10);
    frame->putS("layout_cellFill", "wh");
    frame->putI("pack_fillOpposite", 1);
    frame->putI("pack_fillLast", 1);
    frame->putS("layout", "pack");
    frame->putS("pack_side", "b");
    return {outer, frame};
}
