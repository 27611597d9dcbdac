/*
 * Builds the plot panels of repository collections and plots of single items, and handles the
 * messages their buttons and clicks send. Construction reads the collection's metadata to choose a
 * 2D or 3D plot, its buttons and its ranges, and writes collection ids and widget names into the
 * message texts. The handlers read these back to find the view state and the plot. View switches
 * change the UI's own view state, while fit limits and animation go through session commands.
 * Clicks are ignored but consumed while a fit or varidome job is busy.
 */
#include "plug_pellan/_mox/ui/repository_plots/repo_plot_panels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "kinetics/data/repository_operations.h"
#include "plug_pellan/_mox/session/repository_view_state.h"
#include "kinetics/model/experiment_queries.h"
#include "kinetics/model/series.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/model/plot_ranges.h"
#include "plug_pellan/_mox/panels/repository/plain_decimal.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/frame/panel_hooks.h"
#include "plug_pellan/_mox/ui/frame/panels_frame.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/plots/experiment_plot_panel.h"
#include "plug_pellan/_mox/ui/plots/plot_dims.h"
#include "plug_pellan/_mox/ui/plots/plot_grid.h"
#include "plug_pellan/_mox/ui/repository_plots/repo_plot_legends.h"
#include "plug_pellan/_mox/ui/repository_plots/repo_plot_render.h"
#include "trace_log/trace_log.h"

namespace {

namespace session = mox::session;
using IntMap = std::unordered_map<std::string, std::int64_t>;

const kinetics::TraceRepository& repository() { return theDocument().repository; }

std::string plotName(int id) { return fmt::format("Mox_DataPlot{}", id); }

// Finds the metadata of a plain or a spectral collection, plain first. Null means the id names
// neither, which callers also use as their existence test. The pointer leads into the repository
// and should not be kept across a change of it.
const IntMap* collectionInts(int id)
{
    if (const auto* plain = repository().getCollection(id)) return &plain->intMetadata;
    if (const auto* spectral = repository().getSpectralCollection(id)) return &spectral->intMetadata;
    return nullptr;
}

// Treats a missing map like a missing key, so callers may pass the result of collectionInts()
// unchecked.
std::int64_t intOr(const IntMap* ints, const char* key, std::int64_t fallback)
{
    if (!ints) return fallback;
    const auto it = ints->find(key);
    return it == ints->end() ? fallback : it->second;
}

// Fixes the callback's signature before it is stored as an untyped pointer, where a wrong one
// would no longer be noticed.
void putCallback(ZUI* plot, const char* key, void (*callback)(int))
{
    plot->putP(key, reinterpret_cast<void*>(callback));
}

void putGridColours(ZUI* plot)
{
    plot->putS("gridLegendColor", "plotLegendColor");
    plot->putS("gridAxisColor", "plotAxisColor");
    plot->putS("gridMajorColor", "plotMajorColor");
    plot->putS("gridMinorColor", "plotMinorColor");
    plot->putS("panelColor", "plotBackground");
    plot->putS("layout_cellFill", "wh");
}

// Changes a button's text by a queued message, addressed by the name the button put into its own
// message. A null or empty name does nothing.
void relabel(const char* buttonName, const char* text)
{
    if (buttonName && *buttonName) zMsgQueue("type=ZUISet key=text val='%s' toZUI=%s", text, buttonName);
}


// Selecting and unselecting send two different messages, each naming the wanted state, so a
// handler sets a value instead of flipping one.
ZUI* addToggle(ZUI* plot, const char* text, bool selected, const std::string& onSelect, const std::string& onUnselect)
{
    ZUI* toggle = addPlotButton(plot, text);
    toggle->putI("toggle", 1);
    toggle->putI("selected", selected ? 1 : 0);
    toggle->putS("sendMsgOnSelect", onSelect.c_str());
    toggle->putS("sendMsgOnUnselect", onUnselect.c_str());
    return toggle;
}

// Returns a reference into the view state, so the residual handler can flip the value in place.
// The collection's own "displayResidual", or 0, is handed over as the initial value.
std::int64_t& displayResidual(int collectionId)
{
    return moxUi().repositoryView.touchCollectionInteger(collectionId, "displayResidual",
                                                       intOr(collectionInts(collectionId), "displayResidual", 0));
}

bool lists(const std::vector<int>& members, int id)
{
    return std::find(members.begin(), members.end(), id) != members.end();
}

// The collection holding a reconstruction's observed spectra, of the reconstruction's own
// kind (a trace for a trace collection, a matrix for a spectral one): the first in display
// order when several do; -1 when none does.
int observedBoundsSource(int collectionId, int observedId)
{
    // An id that is not a plain collection is treated as spectral, and the search then covers
    // matrices instead of traces.
    if (repository().getCollection(collectionId)) {
        for (const int id : repository().collectionIdsInOrder(false))
            if (lists(repository().getCollection(id)->traceIds, observedId)) return id;
    } else {
        for (const int id : repository().spectralCollectionIdsInOrder(false))
            if (lists(repository().getSpectralCollection(id)->matrixIds, observedId)) return id;
    }
    trace("WARNING: reference observed spectra not found for residual display\n");
    return -1;
}

// The Anim, residual and view-mode buttons of a 3-D spectra plot; returns the bounds source.
int addSpectraButtons(ZUI* plot, int id, const IntMap* ints)
{
    addToggle(plot, "Anim", intOr(ints, "animate", 0) != 0, fmt::format("type=Mox_SpectraAnimate tcId={} val=1", id),
              fmt::format("type=Mox_SpectraAnimate tcId={} val=0", id));
    int boundsSource = -1;
    const std::int64_t observed = intOr(ints, "observedSpectraId", -1);
    // The button needs both a collection marked as a reconstruction and the id of the observed
    // spectra to subtract; -1 stands for absent in either.
    if (intOr(ints, "reconstructed", -1) != -1 && observed != -1) {
        ZUI* button = addPlotButton(plot, displayResidual(id) != 0 ? "Residual" : "Recons");
        // The message carries the button's own name so that the handler can change its text after
        // switching.
        button->putS("sendMsg", fmt::format("type=Mox_PlotSpectraResidual tcId={} buttonName={}", id, button->name).c_str());
        boundsSource = observedBoundsSource(id, static_cast<int>(observed));
    }
    const std::int64_t mode = intOr(ints, "viewmode", 0);
    // A stored mode outside 0 to 2 falls back to 0, the same rule viewModeName() uses, so plot and
    // button text agree: 5 gives mode 0 and its name.
    plot->putI("viewmode", mode >= 0 && mode <= 2 ? static_cast<int>(mode) : 0);
    ZUI* button = addPlotButton(plot, viewModeName(mode));
    // Sends the plot's address as a decimal number. The handler compares it with the plot it finds
    // by name and never turns it back into a pointer.
    button->putS("sendMsg", fmt::format("type=Mox_Plot3DViewMode tcId={} zuiplot={} buttonName={}", id,
                                        reinterpret_cast<std::uintptr_t>(plot), button->name)
                                .c_str());
    return boundsSource;
}

// True while either the fit or the varidome calculation is under way; the click handlers then
// leave selection and fit limits alone.
bool busy()
{
    const session::ProjectSession& s = theSession();
    return session::jobBusy(s.fitState()) || session::jobBusy(s.varidomeState());
}

void markUsed(ZHashTable* msg) { msg->putS("__used__", "1"); }

// Experiment messages carry the id, while commands and widget names use the position in the
// model's list. Returns -1 when no experiment has the id.
int experimentIndexOfId(int id)
{
    const std::vector<kinetics::Experiment>& list = theDocument().model.experiments;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].id == id) return static_cast<int>(i);
    }
    return -1;
}

// The selection a plain click makes: true when the message named something to select.
bool selectFromClick(ZHashTable* msg)
{
    // An experiment id takes precedence when the message holds both.
    if (msg->has("expId")) {
        selectExpPlotAndAssociated(msg->getI("expId", -1));
        return true;
    }
    if (!msg->has("repoId")) return false;
    const int id = msg->getI("repoId", -1);
    // A collection that has gone since the plot was drawn is not selected, yet the click still
    // counts as used.
    if (collectionInts(id)) {
        panelHooks().setSelectedCollection(id, 1);
        zMsgQueue("type=Mox_ZuiControlPanelTop zui=rawDataContainerPanel");
    }
    return true;
}

// The start of the experiment's mixing-step domain; 0 without one.
double domainStart(int experiment)
{
    const int domain = mox::mixstepDomain(theDocument().model, experiment);
    if (domain < 0) return 0.0;
    // Filled by mixstepInfo; of these values just the start is wanted here.
    double start = 0.0, end = 0.0, dilution = 1.0;
    kinetics::mixstepInfo(experimentAt(experiment), domain, start, end, dilution);
    return start;
}

// The plot a click came from: the sender when it says, else the target's own plot.
ZUI* clickedPlot(ZHashTable* msg, int experiment)
{
    // If the named sender no longer exists the result is null; the other lookups are not tried.
    if (msg->has("fromZUI")) return findWidget(msg->getS("fromZUI", ""));
    if (experiment >= 0) return findWidget(fmt::format("Mox_ExperimentPlot{}", experiment));
    return findWidget(plotName(msg->getI("repoId", -1)));
}

// Sets or resets one limit of the fit window for an experiment or a plain collection. Ctrl resets,
// a left click sets the beginning, and any other click sets the end. A spectral collection is not
// accepted as a target.
void setFitWindowFromClick(ZHashTable* msg)
{
    int experiment = -1;
    int collection = -1;
    double offset = 0.0;
    if (msg->has("expId")) {
        experiment = experimentIndexOfId(msg->getI("expId", -1));
        // Plot positions of an experiment count from its mixing-step domain, whereas the fit range
        // is stored in absolute time. For a collection the offset stays 0.
        if (experiment >= 0) offset = domainStart(experiment);
    } else if (repository().getCollection(msg->getI("repoId", -1))) {
        collection = msg->getI("repoId", -1);
    }
    if (experiment < 0 && collection < 0) {
        trace("Mox_DataPlotClicked: the clicked experiment or collection is gone\n");
        return;
    }
    // Handled before the position is read: with ctrl the command goes out with its flag set and
    // without either limit.
    if (msg->getI("ctrl", 0) != 0) {
        if (experiment >= 0) {
            theSession().apply(session::SetExperimentFitTimeRange{experiment, true, std::nullopt, std::nullopt});
            // The experiment's own range is applied first, then the series is synchronised from
            // this experiment, and the drawn window line is updated last.
            syncFitTimeToSeries(experiment);
            updateExperimentFitWindowLine(experiment);
        } else {
            theSession().apply(session::SetCollectionFitTimeLimits{collection, true, std::nullopt, std::nullopt});
        }
        return;
    }
    ZUI* plot = clickedPlot(msg, experiment);
    double x = msg->getD("x", 0.0);
    // On a logarithmic axis the click reports the exponent. With x = -1 the time is 0.1, and with
    // a domain start of 2 the limit becomes 2.1.
    if (plot && plot->getI("plotLogX", 0) != 0) x = std::pow(10.0, x);
    const double t = offset + x;
    const bool left = msg->getI("left", 0) != 0;
    // Exactly one limit is filled: a left click at 2.5 gives a begin of 2.5 and an empty end, any
    // other click the reverse.
    const std::optional<double> begin = left ? std::optional<double>(t) : std::nullopt;
    const std::optional<double> end = left ? std::nullopt : std::optional<double>(t);
    if (experiment >= 0) {
        theSession().apply(session::SetExperimentFitTimeRange{experiment, false, begin, end});
        syncFitTimeToSeries(experiment);
        updateExperimentFitWindowLine(experiment);
    } else {
        theSession().apply(session::SetCollectionFitTimeLimits{collection, false, begin, end});
    }
    // The plot may be missing, in which case the limit is stored all the same and just the redraw
    // is left out.
    if (plot) zMsgQueue("type=ZUIDirty toZUI=%s", plot->name);
}

// Gives a single-item plot its colours, resets scale and shift, and sets the visible ranges.
void fillPlotItemBounds(ZUI* plot, double xmin, double xmax, double ymin, double ymax, bool logX, bool vsWavelength)
{
    putGridColours(plot);
    plot->putD("scaleX", 1.0);
    // A linear time axis includes zero: data from 5 start at 0, data from -2 at -2. A logarithmic
    // axis cannot show zero, and wavelengths would be squeezed to one side by it, so both start at
    // the data.
    plot->putD("x0", logX || vsWavelength ? xmin : std::min(0.0, xmin));
    plot->putD("x1", xmax);
    plot->putD("transX", 0.0);
    plot->putD("scaleY", 1.0);
    // Five per cent of the value range is left free above and below. Values from 0 to 10 give a
    // border of 0.5 and a visible range of -0.5 to 10.5.
    const float border = 0.05f * static_cast<float>(ymax - ymin);
    plot->putD("y0", ymin - border);
    plot->putD("y1", ymax + border);
    plot->putD("y_border", border);
    plot->putD("transY", 0.0);
}

}  // namespace

// The index is checked before the table is read, so any mode is accepted; one outside 0 to 2 gives
// the name of mode 0.
const char* viewModeName(long long mode) { return kViewModeNames[mode >= 0 && mode <= 2 ? mode : 0]; }

// Builds the plot of a collection without attaching it; the caller places it. Returns null when
// the id names no collection. An empty name creates an unnamed widget. The buttons come before the
// ranges, since creating the spectra buttons also finds out where the ranges are taken from.
ZUI* createZUIPlotForCollection(int collectionId, const std::string& name, int interactive, int vsWavelength,
                                int withButtons)
{
    const IntMap* ints = collectionInts(collectionId);
    if (!ints) return nullptr;
    const bool traceCollection = repository().getCollection(collectionId) != nullptr;
    // The fallback differs by kind, but neither 2 nor 0 is 3, so a collection without "dimensions"
    // gets a 2D plot.
    const bool is3d = intOr(ints, "dimensions", traceCollection ? 2 : 0) == 3;
    ZUI* plot = ZUI::factory(name.empty() ? nullptr : name.c_str(), is3d ? "ZUIPlot3d" : "ZUIPlot");
    if (is3d) {
        plot->putS("quadColor", "spectraBackColor");
        plot->putS("quadGridColor", "spectraGridColor");
        plot->putS("axesColor", "spectraAxesColor");
        plot->putS("x-label", "Time");
        plot->putS("y-label", "Value");
        plot->putS("z-label", "Wavelength");
    } else {
        plot->putI("boxZoom", 1);
        // Numbers beside the data: a curve rising at the left edge ran over them.
        plot->putI("labelsOutside", 1);
    }
    putGridColours(plot);
    plot->putI("pack_wrapFlow", 1);
    // Scaling and shifting through these keys is for interactive 2D plots; a 3D plot has them off
    // even when interactive.
    const int permit = interactive && !is3d ? 1 : 0;
    for (const char* key : {"permitScaleX", "permitScaleY", "permitTransX", "permitTransY"}) plot->putI(key, permit);
    plot->putI("plotLogX", static_cast<int>(intOr(ints, "logX", 0)));
    plot->putD("minLogscaleExponentX", -3.0);
    plot->container = 1;

    if (withButtons) {
        const xcore::ViewOptions& view = theViewOptions();
        // The button shows the direction of the next step: "<" on the plot that is maximised now,
        // ">" on the others.
        const bool maximised = view.maximizePlotType == kPlotData && view.maximizePlotId == collectionId;
        ZUI* button = addPlotButton(plot, maximised ? "<" : ">");
        // One click sends two messages: the first maximises or restores the plot, the second
        // selects the collection, as a plain click on the plot would.
        button->putS("sendMsg", fmt::format("type=Mox_MaximizePlot plotType=1 id={} buttonName={}; "
                                            "type=Mox_DataPlotClicked repoId={}",
                                            collectionId, button->name, collectionId)
                                    .c_str());
    }
    // Stays -1 unless the spectra buttons find observed data whose ranges this plot should share.
    int boundsSource = -1;
    // Spectra buttons need a 3D plot over wavelengths. Any other plot can at most get the singular
    // value scale button, and that just for interactive SVD amplitudes.
    if (vsWavelength == 0 || !is3d) {
        if (interactive && intOr(ints, "spectralAmplitudesSVD", 0) != 0) {
            ZUI* button = addPlotButton(plot, intOr(ints, "plotSingularValueScale", 0) != 0 ? "SV Scale" : "Unscaled");
            button->putS("sendMsg",
                         fmt::format("type=Mox_PlotSVScaleMode tcId={} buttonName={}", collectionId, button->name).c_str());
        }
    } else {
        boundsSource = addSpectraButtons(plot, collectionId, ints);
    }
    if (withButtons) {
        // The logarithmic axis is time in both cases: z in a 3D plot, x in a 2D one, hence two
        // metadata keys.
        const bool logOn = intOr(ints, is3d ? "logZ" : "logX", 0) != 0;
        // Formatted in two passes. The doubled braces survive the first one as a single
        // placeholder, which the calls below fill with 1 for selecting and 0 for unselecting. That
        // text is built at run time, so fmt needs it wrapped in fmt::runtime.
        const std::string message = fmt::format("type=Mox_PlotDataLog plotLog={{}} plotName={} tcId={} dim3={}",
                                                plot->name, collectionId, is3d ? 1 : 0);
        addToggle(plot, "Log", logOn, fmt::format(fmt::runtime(message), 1), fmt::format(fmt::runtime(message), 0));
    }
    // Comes last because it needs the bounds source that the spectra buttons returned.
    setPlotDimsFromData(plot, collectionId, boundsSource);
    return plot;
}

// Builds an unattached 2D plot for one trace or one spectral matrix; a trace is looked up first.
// Returns null when the id names neither.
ZUI* createZUIPlotForTrace(int itemId, const std::string& name, int pannable)
{
    // Used for a trace whose bounds are not valid and for a matrix without times or values, so the
    // plot still has a range from 0 to 1.
    double xmin = 0.0, xmax = 1.0, ymin = 0.0, ymax = 1.0;
    bool logX = false;
    bool vsWavelength = false;
    if (const kinetics::Trace* t = repository().get(itemId)) {
        const kinetics::repo::RepositoryBounds b = kinetics::repo::computeBoundsForTraces(repository(), {itemId}, false);
        if (b.valid) xmin = b.timeMin, xmax = b.timeMax, ymin = b.valueMin, ymax = b.valueMax;
        const auto& ints = t->properties().intProperties;
        logX = ints.count("logX") && ints.at("logX") != 0;
        vsWavelength = ints.count("vsWavelength") && ints.at("vsWavelength") != 0;
    } else if (const spectra::SpectralMatrix* m = repository().getSpectralMatrix(itemId)) {
        // On an empty vector minmax_element returns the end iterator, which must not be
        // dereferenced.
        if (!m->times.empty()) {
            const auto [lo, hi] = std::minmax_element(m->times.begin(), m->times.end());
            xmin = *lo, xmax = *hi;
        }
        if (!m->values.empty()) {
            const auto [lo, hi] = std::minmax_element(m->values.begin(), m->values.end());
            ymin = *lo, ymax = *hi;
        }
        logX = intOr(&m->intMetadata, "logX", 0) != 0;
        vsWavelength = intOr(&m->intMetadata, "vsWavelength", 0) != 0;
    } else {
        return nullptr;
    }
    ZUI* plot = ZUI::factory(name.empty() ? nullptr : name.c_str(), "ZUIPlot");
    fillPlotItemBounds(plot, xmin, xmax, ymin, ymax, logX, vsWavelength);
    plot->putI("permitScaleX", 0);
    plot->putI("permitScaleY", 0);
    // One argument governs shifting in both directions; direct scaling stays off whatever it says.
    plot->putI("permitTransX", pannable);
    plot->putI("permitTransY", pannable);
    plot->putI("boxZoom", 1);
    plot->putI("dragOnRClick", 1);
    plot->putI("plotLogX", logX ? 1 : 0);
    plot->putD("minLogscaleExponentX", -3.0);
    return plot;
}

// Builds the complete panel of a collection: frame, header texts and plot. Returns the outer panel
// for the caller to place, or null for an unknown collection. Panel, plot and texts have names
// made from the id, by which the handlers and the selection find them again.
ZUI* createDataPlotUI(int collectionId)
{
    const IntMap* ints = collectionInts(collectionId);
    if (!ints) return nullptr;
    // The fallback here differs from the one in createZUIPlotForCollection(), but both mean "not
    // 3D", so the callback chosen below fits the widget type.
    const bool is3d = intOr(ints, "dimensions", 0) == 3;
    // Every matrix of a spectral collection lies over wavelengths: its 3D plot has the
    // buttons of spectra.
    const bool spectral = repository().getCollection(collectionId) == nullptr;
    const int vsWavelength = spectral && is3d ? 1 : static_cast<int>(intOr(ints, "vsWavelength", 0));
    const std::string name = fmt::format("Mox_DataPlotPanel{}", collectionId);
    // Widgets are found by name, so an earlier panel and plot with these names are ended before
    // new ones are created.
    if (ZUI* old = findWidget(name)) old->die();
    if (ZUI* old = findWidget(plotName(collectionId))) old->die();

    // The selection recolours the frame, the outer panel's first child.
    const PlotPanelFrame panel = createPlotPanelFrame(name, intOr(ints, "highlight", 0) != 0);
    ZUI* outer = panel.outer;
    ZUI* frame = panel.frame;
    outer->putS("sendMsg", fmt::format("type=Mox_DataPlotPanelClicked left=1 repoId={}", collectionId).c_str());
    // An explicit "plot" of 0 hides the panel, while a missing key does not. Otherwise the panel
    // is hidden as long as the varidome is displayed.
    const bool hiddenByFlag = ints->count("plot") != 0 && ints->at("plot") == 0;
    outer->putI("hidden", hiddenByFlag ? 1 : moxUi().displayVaridome);
    frame->putI("clipToBounds", 1);

    ZUI* header = addChild(frame, "ZUIPanel");
    header->putI("panelColor", 0);
    header->putS("layout", "pack");
    header->putS("pack_side", "t");
    header->putI("layout_indentT", 5);
    ZUI* label = addChild(header, "ZUIText", fmt::format("Mox_DataPlotLabel{}", collectionId).c_str());
    label->putS("font", "subheader");
    label->putS("layout_cellAlign", "w");
    // These names, like that of the label above, must match the ones updateDataLegend() writes to.
    for (const char* prefix : {"Mox_DataPlotExpDesc", "Mox_DataPlotStats"}) {
        ZUI* text = addChild(header, "ZUIText", fmt::format("{}{}", prefix, collectionId).c_str());
        text->putS("font", "verdana8");
        text->putI("textColor", 255);
    }

    // Cannot be null here: the same metadata lookup succeeded at the top of this function.
    ZUI* plot = createZUIPlotForCollection(collectionId, plotName(collectionId), 1, vsWavelength, 1);
    plot->attachTo(frame);
    plot->putS("group", "Mox_DataPlots");
    plot->putI("userid", collectionId);
    // The two render callbacks take the same int argument but draw into different plot types, so
    // the choice follows the dimension.
    putCallback(plot, "unrangedCallback", is3d ? dataPlot3dCallback : dataPlotCallback);
    plot->putS("sendMsgOnLClick", fmt::format("type=Mox_DataPlotClicked left=1 repoId={}", collectionId).c_str());
    // Left and right clicks differ in the key they send; with shift held that key decides between
    // the beginning and the end of the fit window.
    plot->putS("sendMsgOnRClick", fmt::format("type=Mox_DataPlotClicked right=1 repoId={}", collectionId).c_str());

    // The full-size network view stays above every plot panel.
    zMsgQueue("type=ZUIOrderAbove toMove=Mox_ModelViewFS reference=Mox_DataPlotPanel%d", collectionId);
    // Has to wait until the text widgets exist, because it finds them by name.
    updateDataLegend(collectionId);
    return outer;
}

// Tells whether some collection, plain or spectral, still has "animate" set; it stops at the first
// one found.
bool updateAnimationState()
{
    for (const int id : repository().collectionIdsInOrder(false)) {
        if (intOr(&repository().getCollection(id)->intMetadata, "animate", 0) != 0) return true;
    }
    for (const int id : repository().spectralCollectionIdsInOrder(false)) {
        if (intOr(&repository().getSpectralCollection(id)->intMetadata, "animate", 0) != 0) return true;
    }
    return false;
}

// Does nothing for an invalid index or for a series of one, where there is no other experiment to
// bring in line.
void syncFitTimeToSeries(int experiment)
{
    if (!validExperiment(experiment)) return;
    if (kinetics::getSeriesExperiments(theDocument().model, experiment, true).size() > 1)
        theSession().apply(session::SyncSeriesFitTime{experiment});
}

// Selects the experiment by way of its tab button instead of touching the plot itself. Without a
// matching experiment or tab nothing happens, not even the panel switch.
void selectExpPlotAndAssociated(int experimentId)
{
    const int index = experimentIndexOfId(experimentId);
    auto* tab = index >= 0 ? dynamic_cast<ZUIButton*>(findWidget(fmt::format("Mox_ExperimentTabButton{}", index)))
                           : nullptr;
    if (!tab) return;
    tab->putI("selected", 1);
    // Setting the flag alone announces nothing; this call lets the button send its selection
    // message, as a click would.
    tab->checkSendSelectedMsg();
    int distance = 0;
    zuiControlPanelTop("rawDataContainerPanel", &distance);
    // The experiment editor is brought forward when the reported distance of the raw data panel is
    // below 10 either way; otherwise the control panel is left where it is.
    if (std::abs(distance) < 10) zMsgQueue("type=Mox_ZuiControlPanelTop zui=experimentEditContainerPanel");
}

// Advances a 3D plot to its next view mode and keeps state, widget and button text together. A
// negative id, a missing plot or a number that does not parse is traced and ignored.
void handleMox_Plot3DViewMode(ZHashTable* msg)
{
    const int id = msg->getI("tcId", -1);
    const char* given = msg->getS("zuiplot", "0");
    ZUI* plot = id >= 0 ? findWidget(plotName(id)) : nullptr;
    const std::optional<std::uint64_t> address = parsePlainDecimal(given);
    // The number only confirms which plot the button belonged to; the plot itself is found by name.
    if (!plot || !address || *address != reinterpret_cast<std::uintptr_t>(plot)) {
        trace("Mox_Plot3DViewMode: zuiplot=%s is not the plot of collection %d; ignored\n", given, id);
        return;
    }
    mox::session::CollectionViewState& view = moxUi().repositoryView.collectionState(id);
    // Stepped before the two uses below, so the widget and the button both receive the new mode.
    view.stepViewMode();
    plot->putI("viewmode", view.viewMode);
    relabel(msg->getS("buttonName", ""), viewModeName(view.viewMode));
    zMsgQueue("type=ZUIPlot_Reset toZUI=%s", plot->name);
}

// Flips the flag in the view state, not in the project's metadata.
void handleMox_PlotSVScaleMode(ZHashTable* msg)
{
    const int id = msg->getI("tcId", -1);
    if (id < 0) return;
    mox::session::CollectionViewState& view = moxUi().repositoryView.collectionState(id);
    view.singularValueScale = !view.singularValueScale;
    relabel(msg->getS("buttonName", ""), view.singularValueScale ? "SV Scale" : "Unscaled");
    // Scaling by singular values changes the size of the plotted values, so the old range no
    // longer fits.
    zMsgQueue("type=Mox_RepoAutoscale tcId=%d", id);
}

// Switches a reconstruction between its own values and the residual, then refits the value axis.
void handleMox_PlotSpectraResidual(ZHashTable* msg)
{
    const int id = msg->getI("tcId", -1);
    if (id < 0 || !collectionInts(id)) return;
    // A reference, so the flip on the next line changes the stored view state directly.
    std::int64_t& residual = displayResidual(id);
    residual = residual == 0 ? 1 : 0;
    relabel(msg->getS("buttonName", ""), residual ? "Residual" : "Recons");
    // The value scale follows what is shown; time and wavelength stay those of the observed
    // data, and the project is left as it was (a view switch stores nothing).
    ZUI* plot = findWidget(plotName(id));
    // Without a plot the switch is still recorded in the view state; there is just no range to
    // adjust.
    if (!plot) return;
    const std::int64_t observed = intOr(collectionInts(id), "observedSpectraId", -1);
    // Looked up again at each switch, since the observed data may have been removed or moved to
    // another collection.
    const int source = observed == -1 ? -1 : observedBoundsSource(id, static_cast<int>(observed));
    // There may be no view state record yet; a null pointer then counts as unscaled.
    const mox::session::CollectionViewState* view = moxUi().repositoryView.collectionStateOrNull(id);
    const mox::PlotDims d = mox::computePlotDimsFromData(repository(), id, source,
                                                         view && view->singularValueScale, residual != 0);
    // Without usable bounds the plot keeps its old range, and no redraw is requested here.
    if (!d.valid) return;
    // Just the value range is written, so a zoom along the other axes survives the switch.
    plot->putF("y0", d.y0);
    plot->putF("y1", d.y1);
    plot->putF("y_border", d.yBorder);
    plot->dirty();
}

// Sets the logarithmic time axis to the state named in the message, so a repeated message does no
// harm.
void handleMox_PlotDataLog(ZHashTable* msg)
{
    const int id = msg->getI("tcId", -1);
    if (id < 0) return;
    const bool on = msg->getI("plotLog", 0) != 0;
    const bool z = msg->getI("dim3", 0) != 0;
    // Stored by collection whether or not the plot still exists; "dim3" chooses between the z axis
    // of a 3D plot and the x axis of a 2D one.
    mox::session::CollectionViewState& view = moxUi().repositoryView.collectionState(id);
    (z ? view.logZ : view.logX) = on;
    if (ZUI* plot = findWidget(msg->getS("plotName", ""))) {
        plot->putI(z ? "plotLogZ" : "plotLogX", on ? 1 : 0);
        plot->dirty();
    }
}

// A click on the panel around the plot can select, but not set fit limits.
void handleMox_DataPlotPanelClicked(ZHashTable* msg)
{
    if (busy()) {
        // Marks the message as used although nothing was done, so a click during a running job is
        // swallowed.
        markUsed(msg);
        return;
    }
    // A message that names neither an experiment nor a collection stays unmarked.
    if (!selectFromClick(msg)) return;
    markUsed(msg);
}

// Without shift the click selects, as on the panel around the plot; with shift it sets or resets a
// fit limit.
void handleMox_DataPlotClicked(ZHashTable* msg)
{
    if (busy()) {
        markUsed(msg);
        return;
    }
    if (msg->getI("shift", 0) == 0) {
        if (selectFromClick(msg)) markUsed(msg);
        return;
    }
    setFitWindowFromClick(msg);
    // Marked even when the clicked target turned out to be gone.
    markUsed(msg);
}

// Turns the animation of one collection on or off; an unknown id is ignored.
void handleMox_SpectraAnimate(ZHashTable* msg)
{
    const int id = msg->getI("tcId", -1);
    if (!collectionInts(id)) return;
    const int val = msg->getI("val", 0);
    theSession().apply(session::SetSpectraAnimation{{id}, val});
    // Turning one animation off must not stop the others, so the collections are scanned again.
    // This runs after the command, so that the scan reads the repository as the command left it.
    moxUi().animating = val != 0 ? 1 : (updateAnimationState() ? 1 : 0);
}

// The names have to match the message types written into the buttons and click texts above.
const ZMsgRegister registerRepoPlotPanels{
    {"Mox_Plot3DViewMode", handleMox_Plot3DViewMode},
    {"Mox_PlotSVScaleMode", handleMox_PlotSVScaleMode},
    {"Mox_PlotSpectraResidual", handleMox_PlotSpectraResidual},
    {"Mox_PlotDataLog", handleMox_PlotDataLog},
    {"Mox_DataPlotPanelClicked", handleMox_DataPlotPanelClicked},
    {"Mox_DataPlotClicked", handleMox_DataPlotClicked},
    {"Mox_SpectraAnimate", handleMox_SpectraAnimate},
};
