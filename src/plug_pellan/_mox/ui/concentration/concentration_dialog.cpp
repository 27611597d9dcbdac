/*
 * Collects the points of the last series fit, plots them against concentration and copies the
 * shown ones into the repository. open() fills data_ and the widgets. After that setBox() and
 * click() change which values in data_ are visible and rescale the plot, setLogX() changes how x
 * is read and drawn, and draw() paints whatever data_ holds at that moment. logX_ is shared by
 * draw() and click(), which must agree on whether x on the plot is a value or its exponent. The
 * two dialogs differ in the names and the quantity they pass in, not in this code.
 */
#include "plug_pellan/_mox/ui/concentration/concentration_dialog.h"

#include <GL/gl.h>

#include <cmath>
#include <utility>

#include "kinetics/model/labels.h"
#include "kinetics/model/series.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/session/edits/decomp_spectra.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/plots/error_bar.h"
#include "plug_pellan/_mox/ui/plots/plot_drawing.h"
#include "plug_pellan/_mox/ui/repository/repository_selection.h"
#include "trace_log/trace_log.h"

namespace concplot = mox::concplot;

namespace {

constexpr const char* kNoResultsTitle = "No Series Fit Results";
constexpr const char* kNoSpreadTitle = "Missing Concentration/Series-Values";
constexpr const char* kNoSpreadText =
    "The data you fit has no concentrations or other series-values (e.g. voltage) associated with the data.  You "
    "can remedy this by choosing Edit in the Data Repository to indicate this is series data and supply the "
    "concentration values.  Concentration values should be supplied as the column headers for each data column.  "
    "These values will be visible in the repository when 'List Individual Traces' is selected.";

// The series type of the fit's first experiment; repository data has none.
std::string seriesName(const fitting::FitResults& results)
{
    const kinetics::System& model = theDocument().model;
    if (!results.experimentIds.empty()) {
        // An id the model does not know, or a series type with an empty name, falls through to the
        // default name.
        if (const auto index = kinetics::findExperimentIndex(model, results.experimentIds.front())) {
            const std::string name = kinetics::seriesTypeName(model, *index, false);
            if (!name.empty()) return name;
        }
    }
    return "Concentration";
}

void setText(ZUI* w, const std::string& text)
{
    if (!w) return;
    w->putS("text", text.c_str());
    w->dirty();
}

// A point's x on the plot; points at or below 0 have none on a log axis.
bool plotX(double x, bool logX, float& out)
{
    if (logX) {
        // Written as a negated comparison so that a NaN is turned away too; x <= 0.0 would let it
        // pass.
        if (!(x > 0.0)) return false;
        // The vertex takes the exponent: a concentration of 100 is drawn at x = 2. click() does
        // the reverse.
        x = std::log10(x);
    }
    out = static_cast<float>(x);
    return true;
}

}  // namespace

// boxStates_ is sized from names_, since the parameter has been moved from by then. This relies on
// names_ being declared before boxStates_ in the class.
ConcentrationDialog::ConcentrationDialog(ConcentrationDialogNames names, void (*plotCallback)(int))
    : names_(std::move(names)), plotCallback_(plotCallback), boxStates_(names_.boxes.size(), true)
{
}

void ConcentrationDialog::open()
{
    const fitting::FitResults& results = theDocument().results.lastFit;
    // Checked before data_ is replaced, so a dialog that is already open keeps its points.
    if (results.batchResults.empty()) {
        zuiMessageBox(kNoResultsTitle, names_.emptyResultsText);
        return;
    }
    data_ = concplot::collectPoints(names_.quantity, results);
    polynomial_ = results.analyticType == static_cast<std::int32_t>(fitting::AnalyticType::Polynomial);
    // Each opening starts with every box on; the widgets get the same state through "selected"
    // below.
    boxStates_.assign(names_.boxes.size(), true);
    if (data_.beyondBoxes > 0)
        trace("%s: %d more parameter(s) than check boxes, not shown\n", names_.traceLabel, data_.beyondBoxes);
    if (data_.elements.empty()) trace("%s: the fit has no parameter to plot\n", names_.traceLabel);

    const auto ranges = autoscale();
    // With all shown points at the same x there is nothing to plot against. Having no ranges at
    // all is a different case, in which the dialog still opens. data_ already holds the new points
    // when this returns.
    if (ranges && ranges->xSpread == 0.0) {
        zuiMessageBox(kNoSpreadTitle, kNoSpreadText);
        return;
    }

    const std::string name = seriesName(results);
    const std::string title = names_.quantity == concplot::Quantity::Amplitude ? kinetics::amplitudeVsConcLabel(name)
                                                                               : kinetics::rateVsConcLabel(name);
    setText(findWidget(names_.title), title);
    if (ZUI* plot = findWidget(names_.plot)) {
        const concplot::AxisTitles titles = concplot::axisTitles(names_.quantity, name);
        plot->putS("xTitle", titles.x.c_str());
        plot->putS("yTitle", titles.y.c_str());
        plot->putI("userid", 0);
        // A plain function pointer carries no instance, so the callback has to find its dialog by
        // itself, as ConcentrationDialogMessages::draw does through dialog().
        plot->putP("unrangedCallback", reinterpret_cast<void*>(plotCallback_));
        plot->putS("gridLegendColor", "plotLegendColor");
        plot->putS("gridAxisColor", "plotAxisColor");
        plot->putS("gridMajorColor", "plotMajorColor");
        plot->putS("gridMinorColor", "plotMinorColor");
    }
    for (std::size_t which = 0; which < names_.boxes.size(); ++which) {
        ZUI* box = findWidget(names_.boxes[which]);
        if (!box) continue;
        // Box numbers and element indices are not the same thing, so each box asks which element
        // it stands for. A box without one is hidden, or it would still show the text of an
        // earlier fit.
        const auto element = concplot::elementForBox(names_.quantity, data_, static_cast<int>(which));
        box->putI("hidden", element ? 0 : 1);
        box->putI("selected", 1);
        if (element)
            box->putS("text", concplot::boxLabel(names_.quantity, data_.elements[static_cast<std::size_t>(*element)],
                                                 polynomial_)
                                  .c_str());
        box->dirty();
    }
    zMsgQueue("type=ZUIShow toZUI=%s; type=ZUILayout", names_.dialog);
}

void ConcentrationDialog::setBox(int which, bool shown)
{
    // The message handler passes -1 when "which" is missing, and the cast below would turn that
    // into a huge index.
    if (which < 0 || which >= static_cast<int>(boxStates_.size())) return;
    boxStates_[static_cast<std::size_t>(which)] = shown;
    const auto element = concplot::elementForBox(names_.quantity, data_, which);
    if (!element) return;
    concplot::setElementVisible(data_, *element, shown);
    autoscale();
}

void ConcentrationDialog::click(double x, double y, bool shift, bool alt)
{
    // A click without shift changes nothing here.
    if (!shift) return;
    // On a log axis the click arrives as an exponent, while the points in data_ hold plain values:
    // a click at x = 2 has to look for 100.
    if (logX_) x = std::pow(10.0, x);
    if (concplot::hideAtClick(data_, x, y, alt)) autoscale();
}

void ConcentrationDialog::setLogX(bool logX)
{
    // Stored before the widget is looked up, so draw() and click() follow the switch even when the
    // layout has no such plot.
    logX_ = logX;
    if (ZUI* plot = findWidget(names_.plot)) plot->putI("plotLogX", logX ? 1 : 0);
    autoscale();
}

// Fits the plot's range to the visible points. The ranges are returned even without a plot widget,
// because open() judges the spread by them.
std::optional<concplot::PlotRanges> ConcentrationDialog::autoscale()
{
    ZUI* plot = findWidget(names_.plot);
    const auto ranges = concplot::autoscale(data_);
    // With nothing shown the plot keeps its range.
    if (!plot || !ranges) return ranges;
    plot->putD("x0", ranges->x0);
    plot->putD("x1", ranges->x1);
    plot->putD("y0", ranges->y0);
    plot->putD("y1", ranges->y1);
    // The scales go back to 1 with every new range, so a check box or a click that hides a point
    // also drops a scale set before.
    plot->putD("scaleX", 1.0);
    plot->putD("scaleY", 1.0);
    plot->putD("minLogscaleExponentX", ranges->minLogscaleExponentX);
    plot->dirty();
    return ranges;
}

void ConcentrationDialog::copyToRepository()
{
    const xcore::document::ProjectDocument& document = theDocument();
    concplot::RepositoryCopy copy = concplot::repositoryCopy(names_.quantity, data_,
                                                             document.project.experimentSelected, mox::localTimeText());
    // With no trace to copy it stops before the session is touched, so no empty collection is left
    // behind.
    if (copy.traces.empty()) return;
    if (data_.beyondBoxes > 0)
        trace("%s: %d parameter(s) beyond the check boxes not copied\n", names_.traceLabel, data_.beyondBoxes);
    namespace session = mox::session;
    // The traces go in first because the collection refers to them by the ids the session hands
    // out here. Moving copy.traces away leaves copy.collection intact for the next step.
    copy.collection.traceIds =
        std::get<session::AddTracesResult>(theSession().apply(session::AddTraces{std::move(copy.traces)})).ids;
    const int id =
        std::get<session::AddTraceCollectionResult>(theSession().apply(session::AddTraceCollection{copy.collection}))
            .id;
    setSelectedCollection(id, 0);
    zMsgQueue("type=Mox_UpdateProjectDataList");
}

void ConcentrationDialog::draw()
{
    ZUI* plot = findWidget(names_.plot);
    // The error bar caps are a thirtieth of the x range, so they keep their share of the plot when
    // the range changes: a range from 0 to 60 gives a width of 2.
    const float capWidth = plot ? (plot->getF("x1", 1.f) - plot->getF("x0", 0.f)) / 30.f : 0.f;
    // Blending, smoothing, widths and the hint are ours only: what draws after
    // the dialog finds the state it left.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_LINE_BIT | GL_POINT_BIT | GL_HINT_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_POINT_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    for (std::size_t e = 0; e < data_.elements.size(); ++e) {
        plotdraw::paletteColor(concplot::elementColor(data_.elements[e]), false, 220);
        plotdraw::lineWidth(2.5f);
        for (const concplot::Point& p : data_.points) {
            // values runs parallel to data_.elements: every point must hold a value at index e,
            // hidden or not.
            const concplot::PointValue& v = p.values[e];
            if (v.visible)
                drawErrorBar(static_cast<float>(p.x), static_cast<float>(v.value), static_cast<float>(v.bar), capWidth,
                             logX_ ? 1 : 0);
        }
        // Two passes over the same points: the connecting line first, then the markers on top of
        // it. Width and size are set before glBegin, as OpenGL does not accept those changes
        // between glBegin and glEnd.
        for (const GLenum mode : {GLenum(GL_LINE_STRIP), GLenum(GL_POINTS)}) {
            if (mode == GL_LINE_STRIP)
                plotdraw::lineWidth(4.f);
            else
                plotdraw::pointSize(6.f);
            glBegin(mode);
            for (const concplot::Point& p : data_.points) {
                const concplot::PointValue& v = p.values[e];
                float x = 0.f;
                // A point left out does not break the strip: with the middle one of three hidden,
                // the line runs straight from the first to the third.
                if (v.visible && plotX(p.x, logX_, x)) glVertex2f(x, static_cast<float>(v.value));
            }
            glEnd();
        }
    }
    glPopAttrib();
}
