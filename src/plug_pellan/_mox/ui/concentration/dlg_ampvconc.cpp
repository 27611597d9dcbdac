#include "plug_pellan/_mox/ui/concentration/dlg_ampvconc.h"

#include "oxulib/messages/zmsg.h"
#include "oxulib/table/zhashtable.h"
#include "plug_pellan/_mox/ui/concentration/concentration_dialog.h"

ConcentrationDialog& amplitudeVsConcDialog()
{
    static ConcentrationDialog dialog(
        ConcentrationDialogNames{mox::concplot::Quantity::Amplitude,
                                 "ampmoxPlotDialog",
                                 "ampplotDialogTitle",
                                 "ampdialogPlotControl",
                                 "ampxAxisLabel",
                                 {"amprvc1", "amprvc2", "amprvc3", "amprvc4", "amprvc5", "amprvc6"},
                                 "Run a series analytic fit first to view amplitude vs concentration.",
                                 "Amplitude vs concentration"},
        ampvconcPlotCallback);
    return dialog;
}

void ampvconcPlotCallback(int) { amplitudeVsConcDialog().draw(); }

void handleMox_AmpVsConcDialog(ZHashTable*) { amplitudeVsConcDialog().open(); }

void handleMox_AmpVsConcRatePlot(ZHashTable* msg)
{
    amplitudeVsConcDialog().setBox(msg->getI("which", -1), msg->getI("plot", 0) != 0);
}

void handleMox_AmpVsConcClick(ZHashTable* msg)
{
    amplitudeVsConcDialog().click(msg->getD("x", 0.0), msg->getD("y", 0.0), msg->getI("shift", 0) != 0,
                                  msg->getI("alt", 0) != 0);
}

void handleMox_PlotAmpVsConcLog(ZHashTable* msg) { amplitudeVsConcDialog().setLogX(msg->getI("plotLog", 0) != 0); }

void handleMox_CopyAmpVsConcToRepo(ZHashTable*) { amplitudeVsConcDialog().copyToRepository(); }

static ZMsgRegister registerMox_AmpVsConcDialog("Mox_AmpVsConcDialog", handleMox_AmpVsConcDialog);
static ZMsgRegister registerMox_AmpVsConcRatePlot("Mox_AmpVsConcRatePlot", handleMox_AmpVsConcRatePlot);
static ZMsgRegister registerMox_AmpVsConcClick("Mox_AmpVsConcClick", handleMox_AmpVsConcClick);
static ZMsgRegister registerMox_PlotAmpVsConcLog("Mox_PlotAmpVsConcLog", handleMox_PlotAmpVsConcLog);
static ZMsgRegister registerMox_CopyAmpVsConcToRepo("Mox_CopyAmpVsConcToRepo", handleMox_CopyAmpVsConcToRepo);
