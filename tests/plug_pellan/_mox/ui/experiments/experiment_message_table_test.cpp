// The experiments panel's message table: 70 names, none twice, and each one
// bound to its handler exactly once in the whole program (in the sources and
// in the running registry).

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "oxulib/messages/zmsg.h"
#include "plug_pellan/_mox/ui/support/experiment_messages.h"
#include "plug_pellan/_mox/ui/support/message_registrations.h"

namespace {

TEST(ExperimentMessageTable, SeventyNamesNoneTwice)
{
    const std::vector<std::string> names = moxtest::experimentPanelMessageNames();
    EXPECT_EQ(names.size(), 70u);
    std::set<std::string> seen;
    for (const std::string& name : names) EXPECT_TRUE(seen.insert(name).second) << name << " is listed twice";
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
