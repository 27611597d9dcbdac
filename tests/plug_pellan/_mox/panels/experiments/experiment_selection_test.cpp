// The experiment selected after a deletion: the nearest master at or below the
// old selection, on the list as it stands after the deletion.

#include "plug_pellan/_mox/panels/experiments/experiment_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kinetics/model/experiment_editing.h"

namespace {

// One letter per experiment: 'M' a master or single experiment, a digit a
// member of the master at that index.
kinetics::System modelOf(const std::string& layout)
{
    kinetics::System model;
    for (char c : layout) {
        kinetics::Experiment& e = kinetics::addExperiment(model);
        if (c != 'M') e.masterId = model.experiments[static_cast<std::size_t>(c - '0')].id;
    }
    return model;
}

TEST(ExperimentToSelectAfterDelete, WalksDownToTheNearestMaster)
{
    struct Case {
        const char* what;
        std::string after;
        int oldSelected;
        int expected;
    } cases[] = {
        {"last of three singles deleted: the new last", "MM", 2, 1},
        {"middle single deleted: its successor moved up", "MM", 1, 1},
        {"first deleted: the next one", "MM", 0, 0},
        {"predecessors all members of another master: that master", "M00", 3, 0},
        {"selection lands on a member: down to its master", "M00M", 2, 0},
        {"a master just below the clamp", "MM1", 5, 1},
        {"the only experiment deleted: none", "", 0, -1},
        {"nothing selected before: still none", "MM", -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mox::experimentToSelectAfterDelete(modelOf(c.after), c.oldSelected), c.expected) << c.what;
    }
}

TEST(ExperimentToSelectAfterDelete, OnlyMembersLeftSelectsNone)
{
    // A damaged list whose members' master is gone has no master to walk to.
    kinetics::System model = modelOf("MM");
    for (kinetics::Experiment& e : model.experiments) e.masterId = 999;
    EXPECT_EQ(mox::experimentToSelectAfterDelete(model, 1), -1);
}

}  // namespace
