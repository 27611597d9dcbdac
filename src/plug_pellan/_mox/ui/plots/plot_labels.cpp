#include "plug_pellan/_mox/ui/plots/plot_labels.h"

#include <cstddef>
#include <string>

#include <fmt/format.h>

#include "kinetics/model/experiment_queries.h"
#include "oxulib/gfx/zglfont.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/strings/tbutil.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/panels/experiments/plot_label_texts.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/plots/experiment_plot_panel.h"

void setExperimentPlotLabel(int experiment)
{
    ZUI* label = findWidget(fmt::format("Mox_ExperimentPlotLabel{}", experiment));
    if (!label || !validExperiment(experiment)) return;
    const xcore::document::ProjectDocument& document = theDocument();
    label->putS("text", mox::experimentPlotLabelText(document.model, document.repository, experiment).c_str());
    label->dirty();
    if (ZUI* plot = findWidget(fmt::format("Mox_ExperimentPlot{}", experiment))) {
        const mox::PlotAxisTitles titles = mox::experimentPlotAxisTitles(document.model, experiment);
        plot->putS("xTitle", titles.x.c_str());
        plot->putS("yTitle", titles.y.c_str());
    }
}

std::string legendDrawableText(std::string text)
{
    // The legend's font holds the ASCII codes only: a micro sign would draw nothing and
    // "1 µM" would read "1 M", so it is spelt "u" as in plain text.
    const ZGLFont* font = zglFontGet("verdana8");
    if (font && font->advance[0xB5] > 0) return text;
    for (char& c : text)
        if (static_cast<unsigned char>(c) == 0xB5) c = 'u';
    return text;
}

bool experimentLegendFits(int experiment, const std::string& text)
{
    ZUI* info = findWidget(fmt::format("Mox_ExperimentPlotInfo{}", experiment));
    if (!info || !validExperiment(experiment) || !zglFontGet("verdana8")) return false;
    float w = 0.f;
    float h = 0.f;
    float d = 0.f;
    zglFontGetDim(text.c_str(), w, h, d, "verdana8");
    return info->w > w;
}

bool experimentLegendIncludeObservableInstructions(int experiment)
{
    if (!validExperiment(experiment)) return false;
    const kinetics::Experiment* e = &experimentAt(experiment);
    const int ordinary =
        static_cast<int>(e->observables.size()) - kinetics::observablesTransformedCount(*e, nullptr, nullptr);
    std::string text = "Obs Chi2:";
    for (int i = 0; i < ordinary; ++i) {
        if (!mox::observableMarkedPlotted(*e, i)) continue;
        const auto at = static_cast<std::size_t>(i);
        const double sse = at < e->observableSSE.size() ? e->observableSSE[at] : 0.0;
        text += fmt::format("[{},{}] ", e->observables[at], formatFloat(sse, 3, 'g'));
    }
    return experimentLegendFits(experiment, text);
}

void handleMox_ExperimentPlotsChangedSize(ZHashTable*)
{
    const auto& experiments = theDocument().model.experiments;
    for (std::size_t i = 0; i < experiments.size(); ++i)
        // Every member: whether the members' names fit depends on the width.
        if (experiments[i].masterId == -1) updateExperimentLegend(static_cast<int>(i), 1);
}

void handleZUIReshape(ZHashTable*) { zMsgQueue("type=Mox_ExperimentPlotsChangedSize __countdown__=1"); }

namespace {
const ZMsgRegister registerPlotLabels{
    {"Mox_ExperimentPlotsChangedSize", handleMox_ExperimentPlotsChangedSize},
    // Runs after the toolkit's own handling of the message (the default dispatch
    // comes first), so the panels have taken their new size.
    {"ZUIReshape", handleZUIReshape},
};
}  // namespace
