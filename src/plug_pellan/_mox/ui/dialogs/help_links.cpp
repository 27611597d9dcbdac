/*
 * Opens web pages by message: each handler takes its address from the program options and passes
 * it to one replaceable opener function kept in the interface state.
 */
#include "plug_pellan/_mox/ui/dialogs/help_links.h"

#include <string>

#include "oxulib/messages/zmsg.h"
#include "oxulib/platform/zplatform.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "tovracore/config/app_config.h"

namespace {

struct PageOpener {
    WebPageOpener open = zPlatformShowWebPage;
};

WebPageOpener& webPageOpener() { return moxUi().state<PageOpener>().open; }

void openWebPage(const std::string& address) { webPageOpener()(address.c_str()); }

const ZMsgRegister registerHelpLinks{
    {"Mox_VisitWebsite", handleMox_VisitWebsite},
    {"Mox_VisitSupportWebPage", handleMox_VisitSupportWebPage},
};

}  // namespace

WebPageOpener setWebPageOpener(WebPageOpener opener)
{
    // Copied before the assignment, because webPageOpener() returns a reference to the very slot
    // overwritten next.
    const WebPageOpener previous = webPageOpener();
    // Null brings back the system browser, so openWebPage has a function to call.
    webPageOpener() = opener ? opener : zPlatformShowWebPage;
    return previous;
}

void handleMox_VisitWebsite(ZHashTable* msg)
{
    const std::string page = msg->getS("page", "index.html");
    // The slash is added here, so the configured address is expected without one at its end.
    openWebPage(AppConfig::instance().getS(kWebSiteAddressKey, kDefaultWebSiteAddress) + "/" + page);
}

void handleMox_VisitSupportWebPage(ZHashTable*)
{
    openWebPage(AppConfig::instance().getS(kSupportPageAddressKey, kDefaultSupportPageAddress));
}
