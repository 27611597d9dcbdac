// Drag and drop of widgets: the state machine (begin, update, end, reset)
// and the base drawing walk's entry. The image and the overlay belong to the
// graphics side, reached through `zuiHooks`.

#include <string>

#include "oxulib/runtime/ztime.h"
#include "oxulib/zui/zui.h"
#include "oxulib/zui/zui_internal.h"

float ZUI::dragOffsetX = 0.f;
float ZUI::dragOffsetY = 0.f;
int ZUI::dragTextureId = -1;
double ZUI::cancelTime = -1.0;
int ZUI::cancelX = 0;
int ZUI::cancelY = 0;

namespace {

double dragClock() { return zuiHooks.timeNow ? zuiHooks.timeNow() : zTimeNow(); }

void dropImage() {
    if (ZUI::dragTextureId != -1 && zuiHooks.deleteTexture) zuiHooks.deleteTexture(ZUI::dragTextureId);
    ZUI::dragTextureId = -1;
}

// The accepting widget under the mouse for the current source, or null.
ZUI* acceptorUnderMouse() {
    ZUI* root = ZUI::zuiFindByName("root");
    if (!root || !ZUI::dragZuiSource) return nullptr;
    float mx = 0.f;
    float my = 0.f;
    zuiMousePosition(mx, my);
    const std::string kind = ZUI::dragZuiSource->getS("dragEmitObjectType", "");
    return root->findByCoordWithAttribute(mx, my, "dragAcceptObjectType", kind.c_str(), 0);
}

}  // namespace

void ZUI::recurseRender(int index) {
    if (zuiHooks.recurseRender) zuiHooks.recurseRender(this, index);
}

void ZUI::resetDragAndDrop() {
    dropImage();
    dragZuiSource = nullptr;
    dragZuiTarget = nullptr;
    cancelTime = -1.0;
}

void ZUI::beginDragAndDrop(float, float) {
    // A new drag first ends a running return animation and frees its image.
    resetDragAndDrop();
    putI("dragAndDropping", 1);
    dragOffsetX = w / 2.f;
    dragOffsetY = h / 2.f;
    dragZuiSource = this;
    dragZuiTarget = nullptr;
    dragTextureId = zuiHooks.snapshotTexture ? zuiHooks.snapshotTexture(this) : -1;
    if (has("sendMsgOnDragInit")) zMsgQueue("%s", getS("sendMsgOnDragInit", ""));
}

void ZUI::updateDragAndDrop() { dragZuiTarget = acceptorUnderMouse(); }

void ZUI::endDragAndDrop() {
    ZUI* acceptor = acceptorUnderMouse();
    int cancelled = 1;
    if (acceptor && acceptor != this && dragZuiSource == this) {
        const std::string accept = acceptor->getS("sendMsgOnDragAccept", "");
        const std::string acceptorName = acceptor->name ? acceptor->name : "";
        const std::string kind = getS("dragEmitObjectType", "");
        const std::string object = getS("dragEmitObject", "0");
        zMsgQueue("%s zuiAccept=%s dragAcceptObjectType=%s dragAcceptObject=%s", accept.c_str(), acceptorName.c_str(),
                  kind.c_str(), object.c_str());
        dropImage();
        dragZuiSource = nullptr;
        dragZuiTarget = nullptr;
        cancelTime = -1.0;
        cancelled = 0;
    } else {
        float mx = 0.f;
        float my = 0.f;
        zuiMousePosition(mx, my);
        cancelTime = dragClock();
        cancelX = static_cast<int>(mx);
        cancelY = static_cast<int>(my);
    }
    if (has("sendMsgOnDragEnd")) zMsgQueue("%s cancel=%d", getS("sendMsgOnDragEnd", ""), cancelled);
    putI("dragAndDropping", 0);
}
