/*
 * Sets up the shared ConcentrationDialog for amplitudes and connects it to its messages. The
 * message handlers and the plot's drawing callback both reach the one instance through
 * amplitudeVsConcDialog(), which keeps it in the state of moxUi().
 */
#include "plug_pellan/_mox/ui/concentration/dlg_ampvconc.h"

#include "oxulib/messages/zmsg.h"
#include "plug_pellan/_mox/ui/concentration/concentration_dialog.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"

namespace {

struct AmplitudeDialog {
    // The position of a name in the box list is the "which" of its message, so the order here must
    // match the layout script. The callback can name amplitudeVsConcDialog before its definition
    // because the header declares it.
    ConcentrationDialog dialog{
        ConcentrationDialogNames{mox::concplot::Quantity::Amplitude,
                                 "ampmoxPlotDialog",
                                 "ampplotDialogTitle",
                                 "ampdialogPlotControl",
                                 {"amprvc1", "amprvc2", "amprvc3", "amprvc4", "amprvc5", "amprvc6"},
                                 "Run a series analytic fit first to view amplitude vs concentration.",
                                 "Amplitude vs concentration"},
        ConcentrationDialogMessages<amplitudeVsConcDialog>::draw};
};

}  // namespace

ConcentrationDialog& amplitudeVsConcDialog() { return moxUi().state<AmplitudeDialog>().dialog; }

namespace {
using Messages = ConcentrationDialogMessages<amplitudeVsConcDialog>;
const ZMsgRegister registerAmpVsConc{
    {"Mox_AmpVsConcDialog", Messages::open},
    // "which": amplitudes 0..3, offset 4, sum 5.
    {"Mox_AmpVsConcRatePlot", Messages::setBox},
    {"Mox_AmpVsConcClick", Messages::click},
    {"Mox_PlotAmpVsConcLog", Messages::setLogX},
    {"Mox_CopyAmpVsConcToRepo", Messages::copyToRepository},
};
}  // namespace
