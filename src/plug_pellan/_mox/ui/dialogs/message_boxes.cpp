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
