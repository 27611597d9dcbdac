#pragma once
// Builders and refreshers of the panels that the frame calls at fixed points
// (start-up, New, Open, the simulation cycle). Each panel family moves its
// own out of here when it is built; until then they do nothing.

#include <string>
#include <vector>

#include "plug_pellan/_mox/ui/frame/python_messages.h"
// Reaction-network view: viewModelFSCreate, viewModelRemove.
#include "plug_pellan/_mox/ui/model_view/zui_modelview.h"

class ZUI;

// Data repository list (ui/repository/data_list.cpp).
void viewDataCreate(int flag);
void viewDataRemove();
// Whether the list and its plot panels were built from the repository as it is now: no
// repository revision of the session since their last build.
bool dataListShowsRepository();
// Refreshes the list's description texts, which name the experiments using a collection.
void updateDataRepositoryItemText();
// Varidome scatter-plot list and panels (ui/varidome/varidome_list.cpp).
void varidomeListCreate(int scrollY);
void varidomeListRemove();
// Automatic test harness (-t): runAutotest().
#include "plug_pellan/_mox/ui/mox_test/autotest.h"
