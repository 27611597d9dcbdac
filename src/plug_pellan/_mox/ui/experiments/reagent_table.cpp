/*
 * Builds the concentration table of one mixing step, with a row per reagent holding its name, an
 * optional hold-fixed toggle and a value editor. The editors work on the model's own parameters,
 * either through a pointer or, for pH, through a converted copy, and their messages carry the
 * experiment, step and reagent indices. Each editor is created and bound first, and its series
 * text is then queued to it by widget name. The finished editors are handed back through the
 * caller's vector. Because of the pointers, the table must not be used after the parameters it was
 * built from have moved or gone.
 */
#include "plug_pellan/_mox/ui/experiments/reagent_table.h"

#include <cmath>
#include <string>

#include <fmt/format.h>

#include "oxulib/messages/zmsg.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/model/value_ranges.h"
#include "plug_pellan/_mox/panels/experiments/experiment_texts.h"
#include "plug_pellan/_mox/panels/model/value_units.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "trace_log/trace_log.h"

namespace {

constexpr const char* kSeriesClass = "ZUIVarSeries";

// The fit column's cell of a reagent: 1 a hold-fixed toggle, 0 an empty cell,
// -1 no fit column.
int fitCell(ZUI* table, const kinetics::Experiment& experiment, const kinetics::ParameterInfo& p, int e, int ms,
            int r)
{
    // Nothing to hold for an absent reagent, nor for the one a titration varies.
    const bool titrated = experiment.metadata.isEquilibrium && r == experiment.seriesReagent &&
                          ms == experiment.seriesMixstep;
    // The empty text still fills a cell; without it the editor would slide into the toggle column
    // and shift the rows below.
    if (p.value == 0.0 || titrated) {
        addText(table, "");
        return 0;
    }
    ZUI* toggle = addFixedToggle(table);
    // The toggle shows the opposite of the fit flag: a fitted parameter appears unselected, a held
    // one selected.
    const int held = p.fit ? 0 : 1;
    toggle->putI("selected", held);
    toggle->putI("lastSelectedState", held);
    // One template serves both states; fmt::runtime is needed because it is a run-time string.
    // Selecting for experiment 0, step 1, reagent 2 sends "fixed=1 exp=0 ms=1 r=2".
    const std::string message = "type=Mox_HoldInitialConcFixedChanged fixed={} exp={} ms={} r={}";
    toggle->putS("sendMsgOnSelect", fmt::format(fmt::runtime(message), 1, e, ms, r).c_str());
    toggle->putS("sendMsgOnUnselect", fmt::format(fmt::runtime(message), 0, e, ms, r).c_str());
    return 1;
}

// A pH row edits the pH itself; its handlers convert it back.
void bindConcentration(ZUI* editor, kinetics::ParameterInfo& p, bool pH, int e, int ms, int r, int fit)
{
    // The suffix becomes part of the message type, so pH edits go to Mox_InitialConcEditpH and
    // Mox_InitialConcSeriesEditpH.
    const char* suffix = pH ? "pH" : "";
    // The pH editor holds a computed number: a stored 0.1 gives 0.1 / 1e6 = 1e-7 and so pH 7.
    // Other rows point straight at the model's value, which must outlive the editor.
    if (pH)
        editor->putD("val", -std::log10(p.value / 1e6));
    else
        editor->putP("valPtr", &p.value);
    editor->putS("sendMsg", fmt::format("type=Mox_InitialConcSeriesEdit{} exp={} which={}", suffix, e, r).c_str());
    // Two messages in one string, separated by a semicolon. "fitUI" passes on the result of
    // fitCell, or -1 when the table has no fit column.
    editor->putS("sendMsgOnEditComplete",
                 fmt::format("type=Mox_ExpValueEdited exp={}; type=Mox_InitialConcEdit{} ex={} ic={} ms={} fitUI={}",
                             e, suffix, e, r, ms, fit)
                     .c_str());
    // While the value is being dragged, "fitUI" is fixed at -1 and twiddle=1 sets the message
    // apart from a completed edit.
    editor->putS("sendMsgOnVarChanging",
                 fmt::format("type=Mox_ExpValueTwiddled exp={}; type=Mox_InitialConcEdit{} ex={} ic={} ms={} fitUI=-1 "
                             "twiddle=1",
                             e, suffix, e, r, ms)
                     .c_str());
}

}  // namespace

// Falls back to a plain ZUIVar when the series class is not registered. Callers must be ready for
// null.
ZUI* addSeriesEditor(ZUI* parent)
{
    ZUI* editor = addChild(parent, ZUI::classRegistered(kSeriesClass) ? kSeriesClass : "ZUIVar");
    if (!editor) return nullptr;
    editor->putS("style", "styleMoxTwiddler");
    zMsgQueue("type=ZUIStyleChanged which='styleMoxTwiddler' toZUI=%s", zMsgQuoteValue(editor->name).c_str());
    editor->putS("type", "double");
    editor->putI("stdNotationPowLimit", 3);
    editor->putI("significantDigits", 4);
    editor->putI("formatShortest", 1);
    return editor;
}

// An empty text sends nothing. Text and name are both quoted so that spaces or separators in them
// do not break up the message.
void sendSeriesText(ZUI* editor, const std::string& text)
{
    if (!editor || text.empty()) return;
    zMsgQueue("type=ZUIVarSeries_SetSeries text=%s toZUI=%s", zMsgQuoteValue(text).c_str(),
              zMsgQuoteValue(editor->name).c_str());
}

// Appends to the editors vector without clearing it, so one vector can collect several steps.
// Returns 1 when at least one listed reagent has a toggle and is being fitted, otherwise 0;
// without the hold-fixed column the result is 0.
int mixstepConcentrationsPanelPopulate(ZUI* parent, int experiment, int mixstep, std::vector<ZUI*>& editors,
                                       int holdFixedColumn)
{
    kinetics::System& model = documentForInPlaceEdits().model;
    if (!parent || experiment < 0 || experiment >= static_cast<int>(model.experiments.size())) return 0;
    const kinetics::Experiment& x = model.experiments[static_cast<std::size_t>(experiment)];
    const int reagents = static_cast<int>(model.species.size());
    const std::vector<kinetics::ParameterInfo*> ics = mox::getInitialConditions(model, experiment, mixstep);
    // A damaged project: show the reagents that have a concentration.
    if (static_cast<int>(ics.size()) != reagents)
        trace("mixstepConcentrationsPanelPopulate: experiment %d step %d has %d initial conditions for %d reagents\n",
              experiment, mixstep, static_cast<int>(ics.size()), reagents);

    ZUI* table = addChild(parent, "ZUIPanel");
    table->putS("layout", "table");
    table->putF("table_colWeight1", 6.f);
    if (holdFixedColumn) {
        table->putI("table_cols", 3);
        table->putF("table_colWeight2", 0.8f);
        table->putF("table_colWeight3", 16.f);
    } else {
        table->putI("table_cols", 2);
        table->putF("table_colWeight2", 16.f);
    }
    table->putI("layout_padX", 8);
    table->putI("panelColor", 0);

    // With this flag off, reagents that no reaction outside a chain uses get no row.
    const bool showChains = model.metadata.modelRepeatReactionUI.value_or(false);
    const bool parentColor = parent->has("panelColor");
    const std::string color = parentColor ? parent->getS("panelColor", "") : "";
    int fittedHeld = 0;
    for (int r = 0; r < reagents; ++r) {
        // Matched by reagent index, not by list position, since the list may have gaps: with
        // entries for reagents 0 and 2 only, reagent 1 is skipped. If an index occurs twice, the
        // later entry wins.
        kinetics::ParameterInfo* p = nullptr;
        for (kinetics::ParameterInfo* candidate : ics)
            if (candidate->reagent == r) p = candidate;
        if (!p) continue;
        if (!showChains && !mox::reagentIsUsedByNonChainReaction(model, r)) continue;

        addText(table, p->name)->putI("wordWrap", 1);
        int fit = -1;
        if (holdFixedColumn) {
            fit = fitCell(table, x, *p, experiment, mixstep, r);
            if (fit == 1 && p->fit) fittedHeld = 1;
        }

        ZUI* editor = addSeriesEditor(table);
        if (!editor) continue;
        editors.push_back(editor);
        if (parentColor) editor->putS("panelColor", color.c_str());
        putValueRange(editor, mox::kConcentrationRange);
        const bool pH = model.species[static_cast<std::size_t>(r)] == "pH";
        bindConcentration(editor, *p, pH, experiment, mixstep, r, fit);
        // A pH has no concentration unit, so its editor gets no suffix.
        if (!pH) editor->putS("suffix", mox::panels::unitSuffix(mox::panels::kConcentrationUnit).c_str());
        editor->putS("layout_cellFill", "w");
        // Purging needs an earlier step to take the reagent from.
        if (mixstep > 0) editor->putI("allowReagentPurge", 1);
        // Sent last, once the editor is bound and has its range.
        sendSeriesText(editor, mox::reagentSeriesText(model, experiment, mixstep, r));
    }
    return fittedHeld;
}

// Applies the test the table uses when chain reagents are hidden, with the answer as 1 or 0.
int reagentIsUsedByNonChainReaction(int reagent)
{
    return mox::reagentIsUsedByNonChainReaction(theDocument().model, reagent) ? 1 : 0;
}
