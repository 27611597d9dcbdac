// The help messages open the project's pages: the addresses from the program
// options, as the shipped options file gives them, or the built-in ones.

#include "plug_pellan/_mox/ui/dialogs/help_links.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oxulib/config/zconfig.h"
#include "oxulib/table/zhashtable.h"
#include "plug_pellan/_mox/ui/dialogs/dialog_widgets_fixture.h"
#include "tovracore/config/app_config.h"

namespace {

// Help messages go through the real dispatch while the program's page opener is swapped for one
// that appends each address to this vector, so no browser starts and the addresses can be
// compared. The result depends on two pieces of global state, the opener and the AppConfig
// instance. Both are set before each test and put back after it. Options must be in place before
// the messages are sent.
std::vector<std::string> opened;

class HelpLinks : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppConfig::instance() = AppConfig{};
        opened.clear();
        previous_ = setWebPageOpener([](const char* address) { opened.push_back(address); });
    }
    void TearDown() override
    {
        setWebPageOpener(previous_);
        AppConfig::instance() = AppConfig{};
    }
    // Each message in turn; the addresses opened.
    static std::vector<std::string> visit(const std::vector<const char*>& messages)
    {
        // Emptied on each call, so the result holds just this call's addresses, in the order of
        // the messages.
        opened.clear();
        for (const char* m : messages) dialogtest::send(m);
        return opened;
    }

    WebPageOpener previous_ = nullptr;
};

const std::vector<const char*> kVisits = {"type=Mox_VisitWebsite", "type=Mox_VisitWebsite page=tutorial.html",
                                          "type=Mox_VisitSupportWebPage"};

TEST_F(HelpLinks, BuiltInAddressesWhenTheOptionsNameNone)
{
    // Without a page key the first message falls back to index.html; the second puts its own page
    // after the same base address.
    EXPECT_EQ(visit(kVisits), (std::vector<std::string>{"https://pellan.org/index.html",
                                                       "https://pellan.org/tutorial.html",
                                                       "https://pellan.org/support.html"}));
}

TEST_F(HelpLinks, AddressesFromTheOptions)
{
    // The site address is a base without a closing slash, joined to the page by one. The support
    // address is used whole, with no page added.
    AppConfig::instance().extensions.insert_or_assign("webSiteAddress", ConfigValue{std::string("file:///opt/doc")});
    AppConfig::instance().extensions.insert_or_assign("supportPageAddress",
                                                      ConfigValue{std::string("https://help.invalid/ask")});
    EXPECT_EQ(visit(kVisits), (std::vector<std::string>{"file:///opt/doc/index.html", "file:///opt/doc/tutorial.html",
                                                       "https://help.invalid/ask"}));
}

TEST_F(HelpLinks, ShippedOptionsFileNamesBothAddresses)
{
    ZHashTable table;
    ASSERT_EQ(zConfigLoadFile(PELLAN_SOURCE_DIR "/src/tovracore/data/options.cfg", &table), 1);
    AppConfig::instance().importFromLegacy(table);
    EXPECT_EQ(AppConfig::instance().getS("webSiteAddress"), "https://pellan.org");
    EXPECT_EQ(AppConfig::instance().getS("supportPageAddress"), "https://pellan.org/support.html");
}

}  // namespace
