/*
 * Sets up the shared ConcentrationDialog for rates and connects it to its messages. Handlers and
 * drawing callback go through rateVsConcDialog(), so they work on the same points and the same
 * visibility.
 */
#include "plug_pellan/_mox/ui/concentration/dlg_ratevconc.h"

#include "oxulib/messages/zmsg.h"
#include "plug_pellan/_mox/ui/concentration/concentration_dialog.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"

namespace {

struct RateDialog {
    // Three boxes give "which" 0 to 2, in the order of this list; setBox() ignores a number
    // outside it. The widget names must differ from those of the amplitude dialog, as findWidget()
    // looks them up by name alone.
    ConcentrationDialog dialog{
        ConcentrationDialogNames{mox::concplot::Quantity::Rate,
                                 "moxPlotDialog",
                                 "plotDialogTitle",
                                 "dialogPlotControl",
                                 {"rvc1", "rvc2", "rvc3"},
                                 "Run a series analytic fit first to view rate vs concentration.",
                                 "Rate vs concentration"},
        ConcentrationDialogMessages<rateVsConcDialog>::draw};
};

}  // namespace

ConcentrationDialog& rateVsConcDialog() { return moxUi().state<RateDialog>().dialog; }

namespace {
using Messages = ConcentrationDialogMessages<rateVsConcDialog>;
const ZMsgRegister registerRateVsConc{
    {"Mox_RateVsConcDialog", Messages::open},
    // "which": rates 0..2.
    {"Mox_RateVsConcRatePlot", Messages::setBox},
    {"Mox_RateVsConcClick", Messages::click},
    {"Mox_PlotRateVsConcLog", Messages::setLogX},
    {"Mox_CopyRateVsConcToRepo", Messages::copyToRepository},
};
}  // namespace
