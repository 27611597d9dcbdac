/*
 * Holds back a request that would lose unsaved changes until the user has answered. The waiting
 * request exists only as message text: askToSave writes it into the buttons, a save carries it as
 * then and thenFile, and continueAfterSave turns it back into a confirmed request. Nothing is
 * stored here, so Cancel or a failed save simply drops it.
 */
#include "plug_pellan/_mox/ui/project/unsaved_changes.h"

#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/mox_test/autotest.h"
#include "tovracore/config/app_args.h"
#include "tovracore/config/shell_requests.h"

namespace panels = mox::panels;
using panels::AfterSave;

namespace {

std::string afterSaveKeys(AfterSave after, const std::string& openPath)
{
    std::string keys = " then=" + std::string(panels::afterSaveWord(after));
    // Only an open has a file to remember. The path is quoted to stay one value.
    if (after == AfterSave::Open) keys += " thenFile=" + zMsgQuoteValue(openPath);
    return keys;
}

}  // namespace

bool unsavedWorkAtRisk()
{
    return theSession().hasUnsavedChanges() && !autotestActive() && !AppArgs::instance().testMode;
}

void askToSave(AfterSave after, const std::string& openPath)
{
    const std::string filename = mox::filename(theSession().document().model);
    zuiMessageBox3(std::string(panels::kUnsavedChangesTitle).c_str(), panels::unsavedChangesText(filename).c_str(),
                   {std::string(panels::kSaveLabel), "type=Mox_Save" + afterSaveKeys(after, openPath)},
                   {std::string(panels::kDontSaveLabel), confirmedRequest(after, openPath)},
                   {std::string(panels::kCancelLabel), ""});
}

bool askToSaveFirst(AfterSave after, const std::string& openPath)
{
    if (!unsavedWorkAtRisk()) return false;
    askToSave(after, openPath);
    return true;
}

// Each result has confirmed=1, which keeps the receiving handler from asking again.
std::string confirmedRequest(AfterSave after, const std::string& openPath)
{
    switch (after) {
    case AfterSave::NewProject:
        return "type=Mox_NewProject confirmed=1";
    case AfterSave::Open:
        return "type=Mox_Open confirmed=1 filespec=" + zMsgQuoteValue(openPath);
    case AfterSave::Quit:
        break;
    }
    return "type=QuitApp confirmed=1";
}

std::string afterSaveKeys(ZHashTable* msg)
{
    // A missing or unknown word gives empty text, so an ordinary save passes nothing on.
    const std::optional<AfterSave> after = panels::afterSaveFromWord(msg->getS("then", ""));
    return after ? afterSaveKeys(*after, msg->getS("thenFile", "")) : std::string();
}

void continueAfterSave(ZHashTable* msg)
{
    // Queued through "%s" so that a percent sign in the path is not taken as a format.
    if (const std::optional<AfterSave> after = panels::afterSaveFromWord(msg->getS("then", "")))
        zMsgQueue("%s", confirmedRequest(*after, msg->getS("thenFile", "")).c_str());
}

void updateProjectWindowTitle()
{
    const mox::session::ProjectSession& session = theSession();
    shellSetWindowTitle(panels::projectWindowTitle(programBanner(), mox::filename(session.document().model),
                                                   session.hasUnsavedChanges()));
}
