/*
 * Builds and refreshes the widgets around an experiment's plot. createExperimentPlotUI nests an
 * information block and a ZUIPlot in two panels, hangs the buttons on the plot, then has
 * updateExperimentLegend fill the texts and, where the metadata asks for it,
 * createExperimentResidualPlot add a second plot. The update functions keep no widget pointers:
 * they look their targets up by names made from experiment indices, and skip a widget that is not
 * there. The curves come from the drawing callbacks of experiment_plot_render, stored on the plots
 * as unrangedCallback. Layout and stacking requests go out as queued messages.
 */
#include "plug_pellan/_mox/ui/plots/experiment_plot_panel.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kinetics/model/experiment_queries.h"
#include "kinetics/model/labels.h"
#include "kinetics/model/series.h"
#include "kinetics/simulation/endpoint_settling.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/strings/tbutil.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/model/series_member_names.h"
#include "plug_pellan/_mox/model/simulation_failure.h"
#include "plug_pellan/_mox/panels/model/value_units.h"
#include "plug_pellan/_mox/panels/experiments/plot_label_texts.h"
#include "plug_pellan/_mox/panels/plots/fit_window_text.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "plug_pellan/_mox/ui/plots/plot_labels.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/plots/experiment_plot_render.h"
#include "plug_pellan/_mox/ui/plots/legend_drop_target.h"
#include "plug_pellan/_mox/ui/plots/plot_drawing.h"
#include "plug_pellan/_mox/ui/plots/plot_grid.h"
#include "trace_log/trace_log.h"

namespace {

// Legend entries are drawn slightly see-through over the plot.
constexpr unsigned int kLegendAlpha = 0xE0;

const kinetics::System& model() { return theDocument().model; }



// These names are the link between the builders and the later updates, and they are also written
// out literally in message strings and in drawFittedWindow, so a changed prefix has to change
// there too. They carry the index in the experiment list, not the experiment id: a panel built for
// index 3 belongs to whatever stands at index 3.
std::string plotName(int e) { return fmt::format("Mox_ExperimentPlot{}", e); }
std::string fitWindowLineName(int e) { return fmt::format("Mox_ExperimentPlotFitWindow{}", e); }
std::string residualName(int e) { return fmt::format("Mox_ExperimentResidualPlot{}", e); }
// The member argument is the position in the series (0 for the master), not an index into the
// model. addObservableEntries and updateExperimentLegend must number members in the same order, or
// a chi-square lands in another member's entry.
std::string obsSseName(int master, int observable, int member)
{
    return fmt::format("Mox_ObsSSE{}{}{}", master, observable, member);
}

// A widget of that name left from an earlier build (a rebuild without the
// removal) gives way to the new one.
ZUI* freshChild(ZUI* parent, const char* className, const std::string& name)
{
    if (ZUI* old = findWidget(name)) old->die();
    return addChild(parent, className, name.c_str());
}

void putCallback(ZUI* plot, const char* key, void (*callback)(int))
{
    // The table stores a bare pointer without its signature, so the void(int) parameter type here
    // is the one check that a fitting function is registered.
    plot->putP(key, reinterpret_cast<void*>(callback));
}

void setText(ZUI* w, const std::string& text)
{
    w->putS("text", text.c_str());
    w->dirty();
}

ZUI* verdanaText(ZUI* parent, const std::string& name = {})
{
    // Without a name the text cannot be looked up later, which suits fixed texts such as the
    // header. A named one goes through freshChild, so that a later findWidget meets the new widget
    // and not one from an earlier build.
    ZUI* text = name.empty() ? addChild(parent, "ZUIText") : freshChild(parent, "ZUIText", name);
    text->putS("font", "verdana8");
    return text;
}

// The range and axis settings an experiment keeps for its plot.
struct AxisKeys {
    const char* scaleX;
    const char* scaleY;
    const char* x0;
    const char* x1;
    const char* y0;
    const char* y1;
    // The lower y limit used while the experiment has none stored. It is the one fallback that
    // differs between the two plots: with y1 falling back to 1, a new plot spans 0 to 1 and a new
    // residual plot -1 to 1, centred on zero.
    double unsetY0;
};
constexpr AxisKeys kPlotAxes{"plotScaleX", "plotScaleY", "plotX0", "plotX1", "plotY0", "plotY1", 0.0};
constexpr AxisKeys kResidualAxes{"plotResidualScaleX", "plotResidualScaleY", "plotResidualX0",
                                 "plotResidualX1", "plotResidualY0", "plotResidualY1", -1.0};

// Copies the stored ranges into the widget, with a fallback for each value that is absent. The log
// settings are read from the same two metadata fields for both plots, so a residual plot gets the
// same kind of x axis as the plot it belongs to.
void setAxes(ZUI* plot, const kinetics::ExperimentMetadata& md, const AxisKeys& keys)
{
    plot->putD("scaleX", kinetics::getD(md, keys.scaleX, 1.0));
    plot->putD("scaleY", kinetics::getD(md, keys.scaleY, 1.0));
    plot->putD("y0", kinetics::getD(md, keys.y0, keys.unsetY0));
    plot->putD("x0", kinetics::getD(md, keys.x0, 0.0));
    plot->putD("y1", kinetics::getD(md, keys.y1, 1.0));
    plot->putD("x1", kinetics::getD(md, keys.x1, 1.0));
    plot->putI("plotLogX", md.plotLogX.value_or(false) ? 1 : 0);
    plot->putD("minLogscaleExponentX", md.minLogscaleExponentX.value_or(0.0));
}

// The chi-square entries: a header, then one text per observable and series
// member (hidden members of equilibrium and pulse-chase series included).
void addObservableEntries(ZUI* info, int i)
{
    const kinetics::Experiment& e = experimentAt(i);
    ZUI* group = addChild(info, "ZUIPanel");
    group->putS("style", "styleGroupL");
    // Entries are made for the hidden members as well, but updateExperimentLegend walks the series
    // without them, so the entries past the visible members get no text there.
    const int members = kinetics::countSeriesExperiments(model(), i, true);
    // The hidden members of a titration or pulse-chase take no data of their own.
    const int shown = members > 1 ? kinetics::countSeriesExperiments(model(), i, false) : 1;
    ZUI* header = verdanaText(group);
    header->putI("textColor", 255);
    header->putS("text", kinetics::obsChi2HeaderLabel(members, kinetics::seriesTypeName(model(), i, true)).c_str());
    for (int j = 0; j < static_cast<int>(e.observables.size()); ++j) {
        // Observables that are not plotted still get their widgets, only hidden, so the entry of a
        // given observable and member can be found by name either way.
        const bool hidden = !mox::observableMarkedPlotted(e, j);
        for (int k = 0; k < members; ++k) {
            ZUI* entry = verdanaText(group, obsSseName(i, j, k));
            if (hidden) entry->putI("hidden", 1);
            // Dropping data on an entry makes sense when there are several visible members to
            // choose from. A titration with 8 members of which 1 is visible gives shown = 1, and
            // none of its entries accepts a drop. The test k < shown relies on the visible members
            // coming first in the series.
            if (shown > 1 && k < shown) acceptDataDropsOnLegendEntry(entry, i, j, k);
        }
    }
}

// Creates the block with its texts still empty; updateExperimentLegend fills them. The order of
// creation is the order from top to bottom: label, simulation and SSE line, equilibrium note, fit
// window line, then the chi-square entries.
ZUI* addInformation(ZUI* inner, int i)
{
    ZUI* info = freshChild(inner, "ZUIPanel", fmt::format("Mox_ExperimentPlotInfo{}", i));
    info->putI("panelColor", 0);
    info->putS("layout", "pack");
    info->putS("pack_side", "t");
    info->putI("layout_indentT", 5);
    info->putS("layout_cellFill", "wh");
    ZUI* label = freshChild(info, "ZUIText", fmt::format("Mox_ExperimentPlotLabel{}", i));
    label->putS("font", "subheader");
    label->putS("layout_cellAlign", "w");
    verdanaText(info, fmt::format("Mox_ExperimentPlotSSE{}", i))->putI("textColor", 255);
    if (experimentAt(i).metadata.isEquilibrium) {
        ZUI* note = verdanaText(info, fmt::format("Mox_ExperimentPlotEquilibrium{}", i));
        // A dark red that reads on the light panel under the plot.
        note->putU("textColor", 0x9a1414ffu);
        note->putI("wordWrap", 1);
        note->putS("layout_cellFill", "w");
        // Stays hidden until updateExperimentLegend finds a titration whose end states have not
        // settled. The widget exists only for experiments that were equilibrium ones when the
        // panel was built.
        note->putI("hidden", 1);
    }
    // Which times a fit uses, and the clicks that choose them.
    ZUI* window = verdanaText(info, fitWindowLineName(i));
    window->putU("textColor", 0x505050ffu);
    window->putI("wordWrap", 1);
    window->putS("layout_cellFill", "w");
    // An unset flag counts as on. When it is off the entries are not created at all, and
    // updateExperimentLegend tests the same flag before it looks for them.
    if (experimentAt(i).metadata.displayObservableSSE.value_or(true)) addObservableEntries(info, i);
    return info;
}

ZUI* addPlot(ZUI* inner, int i)
{
    const kinetics::Experiment& e = experimentAt(i);
    ZUI* plot = freshChild(inner, "ZUIPlot", plotName(i));
    plot->putS("panelColor",
               e.metadata.excludeFromGlobalFits.value_or(false) ? "expGraphBackgroundExcluded" : "plotBackground");
    plot->putS("layout_cellFill", "wh");
    plot->putS("group", "Mox_ExperimentPlots");
    // The drawing callback takes an experiment index, and the index is kept here. The click
    // messages below carry the experiment's id instead, which still names the same experiment if
    // the list is reordered before the message is handled.
    plot->putI("userid", i);
    putCallback(plot, "unrangedCallback", viewExperimentPlotCallback);
    plot->putS("sendMsgOnLClick", fmt::format("type=Mox_DataPlotClicked left=1 expId={}", e.id).c_str());
    plot->putS("sendMsgOnRClick", fmt::format("type=Mox_DataPlotClicked right=1 expId={}", e.id).c_str());
    plot->putI("dragOnRClick", 1);
    plot->putI("permitScaleX", 0);
    plot->putI("permitScaleY", 0);
    plot->putI("boxZoom", 1);
    plot->putI("dragOnLClick", 0);
    // Numbers beside the data, never under the first points or the axes.
    plot->putI("labelsOutside", 1);
    // Names a widget that may not exist yet, or at all: the residual plot is created later and
    // only on request. The residual plot names this plot in return.
    plot->putS("labelsAlignWith", residualName(i).c_str());
    plot->putS("gridLegendColor", "plotLegendColor");
    plot->putS("gridAxisColor", "plotAxisColor");
    plot->putS("gridMajorColor", "plotMajorColor");
    plot->putS("gridMinorColor", "plotMinorColor");
    setAxes(plot, e.metadata, kPlotAxes);
    return plot;
}

// The plot grid takes the first child of a plot for its maximise button.
void addMaximizeButton(ZUI* plot, int i)
{
    const int id = experimentAt(i).id;
    const xcore::ViewOptions& view = theViewOptions();
    plot->container = 1;
    ZUI* button = addChild(plot, "ZUIButton");
    button->putS("font", "verdana8");
    // The arrow shows what the click will do: "<" when this very plot is the maximised one, ">"
    // otherwise. Both id and plot type have to match, as the id alone does not say which kind of
    // plot is maximised.
    button->putS("text", view.maximizePlotId == id && view.maximizePlotType == kPlotExperiment ? "<" : ">");
    // Two messages in one string, separated by a semicolon: the first maximises the plot, the
    // second marks the experiment's tab button as selected. The button was added without a name of
    // our own, so the message reads the one the widget has.
    button->putS("sendMsg", fmt::format("type=Mox_MaximizePlot plotType=0 id={} buttonName={}; type=ZUISet "
                                        "key=selected val=1 toZUI=Mox_ExperimentTabButton{}",
                                        id, button->name, i)
                                .c_str());
}

void addTransformedButton(ZUI* plot, int i)
{
    const kinetics::ExperimentMetadata& md = experimentAt(i).metadata;
    const bool transformed = md.hasTransformedObservables.value_or(false);
    // Without transformed observables or spectra there is nothing to cycle through, so no button
    // appears and the stored state is left alone.
    if (!transformed && !md.hasObservableSpectra.value_or(false)) return;
    int state = md.plotTransformedObservablesState.value_or(-1);
    if (mox::transformedPlotStateName(state).empty())
        state = transformed ? mox::kPlotSpeciesAndSvd : mox::kPlotSpeciesSpectra;
    // A missing state, or one without a display name, has been replaced by a default that fits the
    // data. It is stored before the button is labelled, because the drawing code reads the state
    // from the metadata: otherwise the button could announce one view while the plot shows
    // another.
    theSession().apply(mox::session::SetExperimentTransformedPlotState{i, state});
    ZUI* button = addChild(plot, "ZUIButton");
    button->putS("text", mox::transformedPlotStateName(state).c_str());
    button->putS("font", "verdana8");
    button->putS("sendMsg",
                 fmt::format("type=Mox_PlotTransformedObservables eIndex={} buttonName={}", i, button->name).c_str());
}

std::uint32_t legendColor(const kinetics::Experiment& member, int observable, int paletteIndex)
{
    // A stored colour of 0 counts as none and falls through to the palette. Otherwise the low
    // byte, which holds the alpha, is exchanged for the legend's: 0x336699FF becomes 0x336699E0.
    const auto stored = member.metadata.observableColors.find(observable);
    if (stored != member.metadata.observableColors.end() && stored->second != 0)
        return (static_cast<std::uint32_t>(stored->second) & 0xFFFFFF00u) | kLegendAlpha;
    const mox::panels::Rgb rgb = plotdraw::plotPaletteColour(paletteIndex, false, kLegendAlpha / 255.0);
    return static_cast<std::uint32_t>(rgb.r) << 24 | static_cast<std::uint32_t>(rgb.g) << 16 |
           static_cast<std::uint32_t>(rgb.b) << 8 | kLegendAlpha;
}

// The entry of one member's observable: in a series the member named by its
// value of the varying parameter ("L = 2 µM", "?" without one) and the
// chi-square; alone, the expression when it fits.
std::string memberEntryText(const kinetics::Experiment& member, int observable, bool inSeries,
                            const std::string& memberName, bool withExpression)
{
    // The list of chi-squares can be shorter than the list of observables; an observable without a
    // value shows as 0 instead of being read past the end.
    const double sse = observable < static_cast<int>(member.observableSSE.size())
                           ? member.observableSSE[static_cast<std::size_t>(observable)]
                           : 0.0;
    const std::string value = formatFloat(sse, 3, 'g');
    if (inSeries) return "[" + (memberName.empty() ? std::string("?") : memberName) + "," + value + "]";
    if (withExpression && observable < static_cast<int>(member.observables.size()))
        return kinetics::obsSseLabelWithInstruction(member.observables[static_cast<std::size_t>(observable)], value);
    return kinetics::obsSseLabelValueOnly(value);
}

// What the entries call each member of a series, master first: its value with the
// parameter's name and unit ("L = 2 \xB5M") when every plotted entry of the series fits
// the legend's width so, else the value alone; "" for a member without one.
std::vector<std::string> memberNames(const kinetics::System& m, int master, const std::vector<int>& series,
                                     int observables)
{
    std::vector<std::string> names(series.size());
    // A lone experiment needs no member name. The returned vector still has one empty string per
    // member, so callers can index it by position in the series.
    if (series.size() < 2) return names;
    std::vector<std::optional<mox::SeriesMemberValue>> values;
    // Slow to find, and the same for every observable of a member: once.
    for (const int member : series) values.push_back(mox::seriesMemberValue(m, member, mox::panels::kConcentrationUnit));
    for (std::size_t k = 0; k < series.size(); ++k)
        if (values[k]) names[k] = legendDrawableText(mox::seriesMemberName(*values[k]));
    // Strings together the header and the plotted entries with their long names, just as the
    // legend would show them, and asks whether that fits. Unplotted observables are left out
    // because their entries are hidden and take no width.
    const kinetics::Experiment& x = experimentAt(master);
    std::string line = kinetics::obsChi2HeaderLabel(static_cast<int>(series.size()),
                                                    kinetics::seriesTypeName(m, master, true));
    for (int j = 0; j < observables; ++j) {
        if (!mox::observableMarkedPlotted(x, j)) continue;
        for (std::size_t k = 0; k < series.size(); ++k)
            line += memberEntryText(experimentAt(series[k]), j, true, names[k], false);
    }
    if (experimentLegendFits(master, line)) return names;
    // The choice holds for the whole series, so long and short names are not mixed: if one line is
    // too wide, "L = 2 \xB5M" turns into "2" and the other members are shortened as well. A member
    // without a value keeps an empty name, which memberEntryText shows as "?".
    for (std::size_t k = 0; k < series.size(); ++k) names[k] = values[k] ? fmt::format("{:g}", values[k]->value) : "";
    return names;
}

}  // namespace

// The build order matters. The information block goes in before the plot, both packed from the
// bottom, so the plot takes the room that is left. The legend is filled once its widgets exist,
// and the residual plot comes last because it is placed relative to the finished plot. Returns
// null, with a trace line, for an index outside the list.
ZUI* createExperimentPlotUI(int i, int, int maximizeButton)
{
    if (!validExperiment(i)) {
        trace("createExperimentPlotUI: no experiment %d\n", i);
        return nullptr;
    }
    const int id = experimentAt(i).id;
    const std::string name = fmt::format("Mox_ExperimentPlotPanel{}", i);
    if (ZUI* old = findWidget(name)) old->die();
    ZUI* outer = ZUI::factory(name.c_str(), "ZUIPanel");
    outer->putU("panelColor", 0xc0c0c0ffu);
    outer->putI("panelFrame", 0);
    for (const char* indent : {"layout_indentL", "layout_indentT", "layout_indentR", "layout_indentB"})
        outer->putI(indent, 5);
    outer->putI("layoutManual", 1);
    outer->putI("pack_fillOpposite", 1);
    outer->putI("pack_fillLast", 1);
    outer->putS("layout", "pack");
    outer->putI("clipToBounds", 1);
    outer->putS("style", "moxStylePlotPanel");
    outer->putS("sendMsg", fmt::format("type=Mox_DataPlotPanelClicked left=1 expId={}", id).c_str());
    // Without a plug-in view the panel is still built and returned, but it has no parent.
    if (moxUi().pluginPanel) outer->attachTo(moxUi().pluginPanel);

    // The grid colours the first child as the selection frame.
    ZUI* inner = addChild(outer, "ZUIPanel");
    inner->putU("panelColor", 0xf0f0f0ffu);
    inner->putI("panelFrame", 3);
    for (const char* indent : {"layout_indentL", "layout_indentT", "layout_indentR", "layout_indentB"})
        inner->putI(indent, 10);
    inner->putS("layout_cellFill", "wh");
    inner->putI("pack_fillOpposite", 1);
    inner->putI("pack_fillLast", 1);
    inner->putS("layout", "pack");
    inner->putS("pack_side", "b");
    inner->putI("clipToBounds", 1);

    addInformation(inner, i);
    ZUI* plot = addPlot(inner, i);
    // The full-size network view stays above every plot panel.
    zMsgQueue("type=ZUIOrderAbove toMove=Mox_ModelViewFS reference=Mox_ExperimentPlotPanel%d", i);
    // This has to come before addTransformedButton: the grid looks for the maximise button as the
    // plot's first child, and the other button would take that place.
    if (maximizeButton) addMaximizeButton(plot, i);
    addTransformedButton(plot, i);

    updateExperimentLegend(i, 1);
    // The residual plot takes its range from stored metadata first and is then realigned by the
    // message it queues.
    if (experimentAt(i).metadata.plotResiduals.value_or(false)) createExperimentResidualPlot(i, true);
    return outer;
}

void createExperimentResidualPlot(int i, bool show)
{
    // An existing residual plot is removed whether it is to be shown or hidden, so showing twice
    // rebuilds it and does not leave two.
    if (ZUI* old = findWidget(residualName(i))) {
        old->detachFrom();
        old->die();
    }
    ZUI* plot = findWidget(plotName(i));
    if (!show) {
        // With the residual plot gone, range changes of the main plot no longer need to be
        // reported. The calls name the base class explicitly, so they use the hash table's own
        // putP.
        if (plot) {
            // A null value removes the key.
            plot->ZHashTable::putP("notify-x0", nullptr);
            plot->ZHashTable::putP("notify-y0", nullptr);
        }
        return;
    }
    if (!plot || !plot->parent || !validExperiment(i)) return;
    // Attached before the plot again, so the residuals sit under it.
    ZUI* parent = plot->parent;
    // Siblings are laid out in the order they were attached. Taking the plot out, adding the
    // residual plot and putting the plot back gives the order information, residuals, plot, which
    // from the bottom up places the residuals between the other two.
    plot->detachFrom();
    ZUI* residual = freshChild(parent, "ZUIPlot", residualName(i));
    residual->putI("boxZoom", 1);
    plot->attachTo(parent);
    const std::string update = fmt::format("type=Mox_ResidualPlotUpdate expIndex={}", i);
    // When the plot's x0 or y0 changes, by zooming or dragging for instance, the message goes out
    // and the residual plot can follow its plot's range.
    plot->setNotifyMsg("x0", update.c_str());
    plot->setNotifyMsg("y0", update.c_str());

    residual->putU("panelColor", 0xa2a2a2ffu);
    residual->putS("layout_cellFill", "wh");
    residual->putS("group", "Mox_ExperimentPlots");
    residual->putI("userid", i);
    putCallback(residual, "unrangedCallback", viewExperimentPlotResidualCallback);
    residual->putI("dragOnRClick", 1);
    // The same left margin as the plot above keeps the time axes aligned.
    residual->putI("labelsOutside", 1);
    residual->putS("labelsAlignWith", plotName(i).c_str());
    residual->putI("gridLegendColor", 255);
    setAxes(residual, experimentAt(i).metadata, kResidualAxes);
    residual->putI("skipXLabels", 1);
    residual->putI("skipGridMinor", 1);
    residual->putS("layout_forceH", "H .2 *");
    // Queues one alignment right away, since the notifications above wait for a change that may
    // not come soon.
    zMsgQueue("type=Mox_ResidualPlotUpdate expIndex=%d", i);
}

void updateExperimentLegend(int e, int allMembers)
{
    if (!validExperiment(e)) {
        trace("updateExperimentLegend: no experiment %d\n", e);
        return;
    }
    const kinetics::System& m = model();
    const kinetics::Experiment& experiment = experimentAt(e);
    // The visible members only, master first. The experiment passed in may be any member of a
    // series, but the widgets carry the master's index, so the lookups by name below use master
    // and not e.
    const std::vector<int> series = kinetics::getSeriesExperimentIndices(m, e, false);
    if (series.empty()) return;
    const int master = series.front();
    const int n = static_cast<int>(series.size());
    bool withExpressions = false;
    // The label belongs to the master, so a refresh asked for by a member leaves it as it is.
    // Expressions are shown only for an experiment that stands alone: in a series the entry's room
    // goes to the member's name.
    if (experiment.masterId == -1) {
        setExperimentPlotLabel(e);
        withExpressions = n == 1 && experimentLegendIncludeObservableInstructions(e);
    }

    if (ZUI* sse = findWidget(fmt::format("Mox_ExperimentPlotSSE{}", master))) {
        int minSim = 0, maxSim = 0, minData = 0, maxData = 0;
        mox::getStatsForSeries(m, theSession().simulation(), e, minSim, maxSim, minData, maxData, false);
        const kinetics::ExperimentMetadata& md = experimentAt(master).metadata;
        std::string failure;
        // Keeps the first failure in series order; later members do not overwrite it. One failed
        // member is enough to replace the counts and the SSE of the whole series by the message.
        for (const int member : series)
            if (failure.empty()) failure = mox::simulationFailure(m, theSession().simulation(), member);
        // A failed simulation has no curve and no SSE to show.
        if (!failure.empty())
            setText(sse, "Simulation failed: " + failure);
        else
            setText(sse, kinetics::experimentSimLabel(minSim, maxSim, minData, maxData, n) + " " +
                             kinetics::experimentSseLabel(kinetics::getSeriesSSE(m, master),
                                                          md.fitWeight.value_or(1.0), md.chi2Normalized.value_or("")));
    }
    // An isotherm of end states still on their way is no equilibrium: say so under the counts.
    if (ZUI* note = findWidget(fmt::format("Mox_ExperimentPlotEquilibrium{}", master))) {
        const std::string unsettled =
            kinetics::unsettledTitrationText(m, theSession().simulation().experiments, master);
        // The text is set even when it is empty, so an old warning does not stay behind once the
        // titration has settled.
        setText(note, unsettled);
        note->putI("hidden", unsettled.empty() ? 1 : 0);
    }

    if (experiment.metadata.displayObservableSSE.value_or(true) && !experiment.observableSSE.empty()) {
        const int observables = static_cast<int>(experiment.observables.size());
        int plotted = 0;
        for (int j = 0; j < observables; ++j) plotted += mox::observableMarkedPlotted(experiment, j) ? 1 : 0;
        // Counts the observables that are not transformed. The test j < ordinary below takes them
        // to stand before the transformed ones: with 6 observables of which 2 are transformed,
        // entries 0 to 3 may show their expression.
        const int ordinary = observables - kinetics::observablesTransformedCount(experiment, nullptr, nullptr);
        std::vector<int> palette(static_cast<std::size_t>(observables));
        for (int j = 0; j < observables; ++j)
            palette[static_cast<std::size_t>(j)] = mox::observablePlotColorIndex(m, e, j);
        const std::vector<std::string> names = memberNames(m, master, series, observables);
        // A legend filled before its first layout has no width to measure the names against:
        // once, it is filled again a few frames on.
        ZUI* info = findWidget(fmt::format("Mox_ExperimentPlotInfo{}", master));
        // The flag on the widget ends the cycle: without it, a legend that stays at zero width
        // would queue a new refresh each time it is filled. It lives as long as the widget, so a
        // rebuilt panel gets its own second chance.
        if (n > 1 && info && info->w <= 0.f && info->getI("legendRefilled", 0) == 0) {
            info->putI("legendRefilled", 1);
            zMsgQueue("type=Mox_ExperimentPlotsChangedSize __countdown__=3");
        }
        for (int k = 0; k < n; ++k) {
            const int member = series[static_cast<std::size_t>(k)];
            // Without allMembers only the entry of e itself is rewritten, though the names were
            // worked out for the whole series, because their form depends on whether all of them
            // fit.
            if (member != e && !allMembers) continue;
            const kinetics::Experiment& memberExperiment = experimentAt(member);
            const std::string& memberName = names[static_cast<std::size_t>(k)];
            for (int j = 0; j < observables; ++j) {
                ZUI* entry = findWidget(obsSseName(master, j, k));
                if (!entry) continue;
                // With a single plotted observable the members are told apart by colour: palette
                // index 3 and three members give 3, 4 and 5. With several, the colour stands for
                // the observable and is the same for its members. drawMemberObservable offsets its
                // curves by the same rule.
                const int colorIndex = palette[static_cast<std::size_t>(j)] + (plotted == 1 ? k : 0);
                entry->putU("textColor", legendColor(memberExperiment, j, colorIndex));
                const bool withExpression = withExpressions && j < ordinary;
                setText(entry, memberEntryText(memberExperiment, j, n > 1, memberName, withExpression));
            }
        }
    }
    updateExperimentFitWindowLine(master);
    // Nothing to lay out without the panel.
    if (findWidget(fmt::format("Mox_ExperimentPlotInfo{}", master)))
        zMsgQueue("type=ZUILayout toZUI=Mox_ExperimentPlotInfo%d", master);
}

void updateExperimentFitWindowLine(int e)
{
    ZUI* line = findWidget(fitWindowLineName(e));
    if (!line || !validExperiment(e)) return;
    const std::string text =
        mox::panels::fitWindowLine(experimentAt(e), theSession().settings().plotStyle.fitInvertSelection != 0);
    // Ends here when nothing has changed, so that repeated calls do not queue a new layout each
    // time.
    if (text == line->getS("text", "")) return;
    setText(line, text);
    if (line->parent) zMsgQueue("type=ZUILayout toZUI=%s", line->parent->name);
}
