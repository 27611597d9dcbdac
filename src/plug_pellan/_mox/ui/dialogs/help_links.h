#pragma once
// The help messages that open the project's web pages in the system browser.
// Both addresses are program options (AppConfig extensions), with these
// defaults when the option files name none.

class ZHashTable;

inline constexpr const char* kWebSiteAddressKey = "webSiteAddress";
inline constexpr const char* kDefaultWebSiteAddress = "https://pellan.org";
inline constexpr const char* kSupportPageAddressKey = "supportPageAddress";
inline constexpr const char* kDefaultSupportPageAddress = "https://pellan.org/support.html";

// "Mox_VisitWebsite": opens "<web site>/<page>", "page" by default "index.html".
void handleMox_VisitWebsite(ZHashTable* msg);
// "Mox_VisitSupportWebPage": opens the support page.
void handleMox_VisitSupportWebPage(ZHashTable* msg);

// What opens an address: the system browser (zPlatformShowWebPage) unless
// replaced, for instance by a test; returns the previous opener.
using WebPageOpener = void (*)(const char* address);
WebPageOpener setWebPageOpener(WebPageOpener opener);
