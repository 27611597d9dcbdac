#pragma once
// The boxes of edits a running fit or Varidome refused, among the messages a
// handler queued. The end of their gesture is dispatched as the frame would
// dispatch it, so that the next edit shows a box of its own.

#include <memory>
#include <vector>

#include "oxulib/messages/zmsg.h"
#include "oxulib/table/zhashtable.h"

namespace moxtest {

inline int jobRefusalBoxes(const std::vector<std::unique_ptr<ZHashTable>>& queued)
{
    int boxes = 0;
    for (const auto& m : queued) {
        if (m->isS("type", "zuiDialogOpen") && m->isS("title", "Not Permitted")) ++boxes;
        if (m->isS("type", "Mox_JobRefusalShown")) {
            auto* end = new ZHashTable(8);
            end->putS("type", "Mox_JobRefusalShown");
            zMsgDispatchNow(end);
        }
    }
    return boxes;
}

}  // namespace moxtest
