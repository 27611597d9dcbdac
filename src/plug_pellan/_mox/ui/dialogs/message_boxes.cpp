#include "plug_pellan/_mox/ui/dialogs/message_boxes.h"

#include <string>

#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "tovracore/config/app_config.h"
#include "tovracore/config/user_program_options.h"

namespace {
const ZMsgRegister registerMessageBoxes{
    {"Mox_MessageBox", handleMox_MessageBox},
    {"Mox_TutorialOK", handleMox_TutorialOK},
    {"Mox_Escape", handleMox_Escape},
};
}  // namespace

void handleMox_MessageBox(ZHashTable* msg)
{
    // Copies: a second read may reuse the table's conversion buffer.
    const std::string title = msg->getS("msgTitle", "");
    const std::string text = msg->getS("msgText", "");
    zuiMessageBox(title.c_str(), text.c_str(), msg->getI("errColor", 0) != 0 ? 1 : 0);
}

void handleMox_TutorialOK(ZHashTable*)
{
    ZUI* skip = ZUI::zuiFindByName("skipTotorial");
    AppConfig::instance().mox.skipTutorial = skip && skip->getI("selected", 0) != 0;
    saveUserProgramOptions();
}

void handleMox_Escape(ZHashTable*)
{
    // The tutorial is no modal box, so Escape reaches it only here; it is
    // closed as its OK button closes it, keeping the "skip" switch.
    ZUI* tutorial = ZUI::zuiFindByName("moxTutorial");
    ZUI* ok = ZUI::zuiFindByName("moxTutorialOK");
    if (!tutorial || !ok || tutorial->hidden) return;
    const std::string press = ok->getS("sendMsg", "");
    if (!press.empty()) zMsgQueue("%s", press.c_str());
}
