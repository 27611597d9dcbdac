// Registration of the drawn widget classes and the dialog handlers, and the
// graphics hooks lent to the toolkit core.

#include "oxulib/widgets/zui_widgets.h"

#include <GL/gl.h>

#include <typeinfo>

#include "oxulib/gfx/zglfont.h"
#include "oxulib/gfx/zglfont_loads.h"
#include "oxulib/gfx/zgltexture.h"
#include "oxulib/gfx/zgltools.h"
#include "oxulib/gfx/zmousemsg_glfw3.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/runtime/ztime.h"
#include "oxulib/zui/zui_layout_pass.h"

// Sets up the widget library and drives its frames. zuiWidgetsRegister hands the factory a creator
// for each drawn class and installs the dialog and default message handlers, while
// zuiWidgetsInstallGraphicsHooks fills the shared zuiHooks table with small adapters over the
// mouse, font and GL functions. Once both have run, zuiRunFrame takes one frame through mouse,
// dispatch, resize, update and drawing. The GL calls made by the hooks and by zuiRunFrame need a
// current context.
void zuiRecurseRenderHook(ZUI* widget, int index);

namespace {

// Each instantiation is a plain function with the same signature, so its address can serve as the
// factory's creator for that class.
template <class T>
ZUI* create() {
    return new T();
}

template <class T>
void registerClass(const char* className, const char* superName) {
    ZUI::factoryRegisterClass(&create<T>, static_cast<int>(sizeof(T)), className, superName);
}

// The classes whose size and layout follow from their table, bound members,
// children and fonts alone; the others (lists of entries, values read through
// pointers, plug-in classes) are laid out again in every pass.
bool layoutReusable(const ZUI* widget) {
    // This compares the exact dynamic type, so a subclass does not inherit its base's answer: a
    // ZUITabPanel is a ZUIPanel, yet falls through to false. A new class is therefore laid out in
    // every pass until it is listed here. The widget must not be null, as typeid would throw.
    const std::type_info& type = typeid(*widget);
    if (type == typeid(ZUI) || type == typeid(ZUIPanel) || type == typeid(ZUILine) || type == typeid(ZUIColor) ||
        type == typeid(ZUIPlot) || type == typeid(ZUIPlot3d)) {
        return true;
    }
    if (type == typeid(ZUIText) || type == typeid(ZUIButton) || type == typeid(ZUICheck) ||
        type == typeid(ZUIRadioButton) || type == typeid(ZUITabButton)) {
        // A text read through a pointer changes without a write.
        return const_cast<ZUI*>(widget)->getp("textPtr") == nullptr;
    }
    return false;
}

}  // namespace

void zuiWidgetsRegister() {
    static bool done = false;
    if (done) return;
    // Set before the work starts, so a nested call also returns at once.
    done = true;
    // Keep a class below the one it names as its parent, as ZUICheckMulti follows ZUICheck and
    // ZUICheck follows ZUIButton.
    registerClass<ZUIPanel>("ZUIPanel", "ZUI");
    registerClass<ZUIButton>("ZUIButton", "ZUI");
    registerClass<ZUICheck>("ZUICheck", "ZUIButton");
    registerClass<ZUICheckMulti>("ZUICheckMulti", "ZUICheck");
    registerClass<ZUIRadioButton>("ZUIRadioButton", "ZUICheck");
    registerClass<ZUITabButton>("ZUITabButton", "ZUIButton");
    registerClass<ZUITabPanel>("ZUITabPanel", "ZUIPanel");
    registerClass<ZUIText>("ZUIText", "ZUI");
    registerClass<ZUILine>("ZUILine", "ZUI");
    registerClass<ZUIPicture>("ZUIPicture", "ZUI");
    registerClass<ZUIColor>("ZUIColor", "ZUI");
    registerClass<ZUISlider>("ZUISlider", "ZUIPanel");
    registerClass<ZUIFPSGraph>("ZUIFPSGraph", "ZUIPanel");
    registerClass<ZUIPluginView>("ZUIPluginView", "ZUI");
    registerClass<ZUIVar>("ZUIVar", "ZUIPanel");
    registerClass<ZUIList>("ZUIList", "ZUIPanel");
    registerClass<ZUIVarEdit>("ZUIVarEdit", "ZUIPanel");
    registerClass<ZUITextEditor>("ZUITextEditor", "ZUIPanel");
    registerClass<ZUIFileList>("ZUIFileList", "ZUIPanel");
    registerClass<ZUIFilePicker>("ZUIFilePicker", "ZUIPanel");
    registerClass<ZUIPlot>("ZUIPlot", "ZUIPanel");
    registerClass<ZUIPlot3d>("ZUIPlot3d", "ZUIPanel");
    zMsgSetHandler("zuiDialogOpen", handlezuiDialogOpen);
    zMsgSetHandler("zuiDialogInit", handlezuiDialogInit);
    zMsgSetHandler("zuiMsgBoxInit", handlezuiMsgBoxInit);
    zMsgSetHandler("zuiPredefinedDialogOpen", handlezuiPredefinedDialogOpen);
    zMsgSetHandler("zuiDialogClose", handlezuiDialogClose);
    // Every dispatched message passes the widget tree first.
    zMsgSetHandler("default", ZUI::zuiDispatchTree);
    zuiLayoutSetReusableTest(&layoutReusable, &zglFontLoadCount);
}

void zuiWidgetsInstallGraphicsHooks() {
    zuiHooks.mousePosition = [](int& x, int& y) {
        x = zMouseMsgX;
        y = zMouseMsgY;
    };
    zuiHooks.requestExclusiveDrag = [](const char* motion) { return zMouseMsgRequestExclusiveDrag(motion); };
    zuiHooks.cancelExclusiveDrag = []() { zMouseMsgCancelExclusiveDrag(); };
    zuiHooks.fontLoad = [](const char* name, const char* file, float size, int first, int last) {
        zglFontLoad(name, file, size, first, last);
    };
    zuiHooks.viewportSize = [](int& w, int& h) {
        // GL fills in x, y, width and height; the zeros give a size of 0 by 0 if the query fails.
        GLint vp[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, vp);
        w = vp[2];
        h = vp[3];
    };
    zuiHooks.setColor = [](unsigned int rgba, int) { zglColorI(static_cast<int>(rgba)); };
    zuiHooks.recurseRender = zuiRecurseRenderHook;
    zuiHooks.snapshotTexture = [](ZUI* widget) {
        // The texture outlives this call and holds GL memory until its number goes through
        // deleteTexture.
        const int tex = zglGenTexture();
        widget->pixelsToTexture(tex);
        return tex;
    };
    zuiHooks.deleteTexture = [](int tex) {
        const GLuint id = static_cast<GLuint>(tex);
        glDeleteTextures(1, &id);
    };
}

std::string zuiKeyBindingLabel(ZUI* widget) {
    if (widget->getI("keyBindingHidden", 0)) return {};
    const char* binding = widget->getS("keyBinding", "");
    std::string keys;
    // A null binding counts as empty. For example, "a.b" gives " (ab)", while "." leaves no keys
    // and so gives an empty string without brackets.
    for (const char* p = binding ? binding : ""; *p; ++p) {
        if (*p != '.') keys += *p;
    }
    return keys.empty() ? std::string() : " (" + keys + ")";
}

void zuiRunFrame(double now) {
    zMouseMsgUpdate();
    zMsgDispatch(now);
    GLint vp[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, vp);
    // Compared after dispatch and before the update, so update and drawing both work with a root
    // size that matches the current viewport; an unchanged size skips the reshape.
    if (static_cast<float>(vp[2]) != ZUI::rootW || static_cast<float>(vp[3]) != ZUI::rootH) {
        ZUI::zuiReshape(static_cast<float>(vp[2]), static_cast<float>(vp[3]));
    }
    ZUI::zuiUpdate(now);
    // With dirty rectangles the earlier pixels must survive, since a clear would also wipe the
    // areas that are not redrawn.
    if (!useDirtyRects) {
        glClearColor(0.f, 0.f, 0.f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    ZUI::zuiRenderTree(nullptr);
}
