#include "plug_pellan/_mox/ui/concentration/dlg_ratevconc.h"

#include "oxulib/messages/zmsg.h"
#include "oxulib/table/zhashtable.h"
#include "plug_pellan/_mox/ui/concentration/concentration_dialog.h"

ConcentrationDialog& rateVsConcDialog()
{
    static ConcentrationDialog dialog(
        ConcentrationDialogNames{mox::concplot::Quantity::Rate,
                                 "moxPlotDialog",
                                 "plotDialogTitle",
                                 "dialogPlotControl",
                                 "xAxisLabel",
                                 {"rvc1", "rvc2", "rvc3"},
                                 "Run a series analytic fit first to view rate vs concentration.",
                                 "Rate vs concentration"},
        ratevconcPlotCallback);
    return dialog;
}

void ratevconcPlotCallback(int) { rateVsConcDialog().draw(); }

void handleMox_RateVsConcDialog(ZHashTable*) { rateVsConcDialog().open(); }

void handleMox_RateVsConcRatePlot(ZHashTable* msg)
{
    rateVsConcDialog().setBox(msg->getI("which", -1), msg->getI("plot", 0) != 0);
}

void handleMox_RateVsConcClick(ZHashTable* msg)
{
    rateVsConcDialog().click(msg->getD("x", 0.0), msg->getD("y", 0.0), msg->getI("shift", 0) != 0,
                             msg->getI("alt", 0) != 0);
}

void handleMox_PlotRateVsConcLog(ZHashTable* msg) { rateVsConcDialog().setLogX(msg->getI("plotLog", 0) != 0); }

void handleMox_CopyRateVsConcToRepo(ZHashTable*) { rateVsConcDialog().copyToRepository(); }

static ZMsgRegister registerMox_RateVsConcDialog("Mox_RateVsConcDialog", handleMox_RateVsConcDialog);
static ZMsgRegister registerMox_RateVsConcRatePlot("Mox_RateVsConcRatePlot", handleMox_RateVsConcRatePlot);
static ZMsgRegister registerMox_RateVsConcClick("Mox_RateVsConcClick", handleMox_RateVsConcClick);
static ZMsgRegister registerMox_PlotRateVsConcLog("Mox_PlotRateVsConcLog", handleMox_PlotRateVsConcLog);
static ZMsgRegister registerMox_CopyRateVsConcToRepo("Mox_CopyRateVsConcToRepo", handleMox_CopyRateVsConcToRepo);
