#pragma once
// What the amplitude and rate versus concentration dialogs share: the points
// of the last series analytic fit, the dialog's widgets filled from them, the
// check boxes, shift-clicks and the log x switch, the plot drawn with error
// bars, and the copy of the shown points into the repository. Each dialog owns
// one instance and its messages. Main thread only.

#include <optional>
#include <string>
#include <vector>

#include "oxulib/table/zhashtable.h"
#include "plug_pellan/_mox/model/concentration_plot.h"

struct ConcentrationDialogNames {
    mox::concplot::Quantity quantity = mox::concplot::Quantity::Amplitude;
    const char* dialog = "";
    const char* title = "";
    const char* plot = "";
    // Check box widget names by "which".
    std::vector<std::string> boxes;
    const char* emptyResultsText = "";
    const char* traceLabel = "";  // how trace lines name the dialog
};

class ConcentrationDialog {
public:
    explicit ConcentrationDialog(ConcentrationDialogNames names, void (*plotCallback)(int));

    // Collects the points of the last fit and shows the dialog, or says why not.
    void open();
    void setBox(int which, bool shown);
    void click(double x, double y, bool shift, bool alt);
    void setLogX(bool logX);
    void copyToRepository();
    // Inside the plot's data transform, GL current.
    void draw();

    const mox::concplot::ConcentrationPlot& plot() const { return data_; }

private:
    std::optional<mox::concplot::PlotRanges> autoscale();

    ConcentrationDialogNames names_;
    void (*plotCallback_)(int);
    mox::concplot::ConcentrationPlot data_;
    std::vector<bool> boxStates_;
    bool polynomial_ = false;
    bool logX_ = false;
};

// The handlers of a concentration dialog's messages, on the dialog `dialog()`
// returns: open (collects the points and opens the dialog), a check box
// ("which", "plot" 0 or 1), a click ("x" "y" "shift" "alt": a shift-click hides
// one point), the log x switch ("plotLog") and the copy of the shown points as
// a new collection.
template <ConcentrationDialog& (*dialog)()>
struct ConcentrationDialogMessages {
    static void open(ZHashTable*) { dialog().open(); }
    static void setBox(ZHashTable* msg) { dialog().setBox(msg->getI("which", -1), msg->getI("plot", 0) != 0); }
    static void click(ZHashTable* msg)
    {
        dialog().click(msg->getD("x", 0.0), msg->getD("y", 0.0), msg->getI("shift", 0) != 0,
                       msg->getI("alt", 0) != 0);
    }
    static void setLogX(ZHashTable* msg) { dialog().setLogX(msg->getI("plotLog", 0) != 0); }
    static void copyToRepository(ZHashTable*) { dialog().copyToRepository(); }
    // The plot's drawing callback.
    static void draw(int) { dialog().draw(); }
};
