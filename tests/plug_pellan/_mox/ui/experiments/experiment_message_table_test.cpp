// The experiments panel's message table: every handler the family binds is in
// it, and each name is bound to its handler exactly once in the whole program
// (in the sources and in the running registry).

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "oxulib/messages/zmsg.h"
#include "plug_pellan/_mox/ui/support/experiment_messages.h"
#include "plug_pellan/_mox/ui/support/message_registrations.h"

namespace {

// Series scaling and offsets bind their own handlers beside the panel's table.
TEST(ExperimentMessageTable, TheTableHoldsEveryHandlerTheFamilyBinds)
{
    std::set<std::string> listed;
    for (const std::string& name : moxtest::experimentPanelMessageNames())
        EXPECT_TRUE(listed.insert(name).second) << name << " is listed twice";
    const std::map<std::string, int> bound =
        moxtest::registrationsInSources("plug_pellan/_mox/ui/experiments", {"series_scaling.cpp"});
    ASSERT_FALSE(bound.empty());
    for (const auto& [name, count] : bound) EXPECT_TRUE(listed.count(name)) << name << " is bound but not in the table";
}

TEST(ExperimentMessageTable, EachNameIsRegisteredExactlyOnceProgramWide)
{
    const std::map<std::string, int> sources = moxtest::registrationsInSources();
    for (const moxtest::MessageGroup& group : moxtest::experimentPanelMessages()) {
        SCOPED_TRACE(group.what);
        for (const char* name : group.names) {
            const auto found = sources.find(name);
            EXPECT_EQ(found == sources.end() ? 0 : found->second, 1) << name << " registrations in the sources";
            EXPECT_TRUE(zMsgHasHandler(name)) << name << " has no handler in the running program";
        }
    }
}

}  // namespace
