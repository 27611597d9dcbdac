#pragma once
// The series cell of the experiments panel: a value widget that also takes a
// list of values ("1, 2, 4"), a titration range ("@1-100,10"), a purge ("%50")
// and fixed concentrations ("[5]", "[1,2]", "[@0.1-10,5]"). It stores what it
// parsed as its own properties ("uniqueCount", "val0".., the kind flags) and
// sends one message describing the entry; a plain number is an ordinary
// value edit. Created by class name "ZUIVarSeries" through the widget factory.

#include "oxulib/widgets/zui_widgets.h"

class ZUIVarSeries : public ZUIVar {
public:
    ~ZUIVarSeries() override;
    void factoryInit() override;
    void handleMsg(ZHashTable* msg) override;

private:
    // The hidden text editor the value widget made as first child.
    ZUI* innerEditor();
    void setSeries(ZHashTable* msg);
    void editCallback(ZHashTable* msg);
    void showEditMode(ZUI* editor);
    bool holdsSeries();
};
