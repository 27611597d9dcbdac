// The area whose update, drawing and messages belong to a plug-in.

#include <GL/gl.h>

#include "oxulib/platform/zplugin.h"
#include "oxulib/widgets/zui_widgets.h"

// Hands a widget's update, drawing and messages to functions that a plug-in exports by name. Each
// call looks its function up afresh through pluginExport and does without it if there is none.
// Drawing is wrapped so that the plug-in's OpenGL changes do not reach other widgets.
void ZUIPluginView::factoryInit() { setUpdate(1); }

// Gives null when no plug-in is named, the table is absent, or the plug-in or export is not found.
void* ZUIPluginView::pluginExport(const char* exportName) {
    const char* plugin = getS("plugin", "");
    if (!plugin || !*plugin || !zPlugins) return nullptr;
    auto* exports = static_cast<ZHashTable*>(zPlugins->getp(plugin));
    return exports ? exports->getp(exportName) : nullptr;
}

void ZUIPluginView::update() {
    if (auto fn = reinterpret_cast<void (*)()>(pluginExport("update"))) fn();
}

void ZUIPluginView::render() {
    if (w == 0.f || h == 0.f) return;
    auto fn = reinterpret_cast<void (*)()>(pluginExport("render"));
    if (!fn) return;
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // Maps -1..1 onto the widget: x = -1 lands at 0 and x = 1 at w.
    glScalef(w / 2.f, h / 2.f, 1.f);
    glTranslatef(1.f, 1.f, 0.f);
    glPushAttrib(0xFFFFF);
    // The widget's window position, wherever its parents sit.
    float wx = 0.f, wy = 0.f;
    getWindowXY(wx, wy);
    glViewport(static_cast<int>(wx), static_cast<int>(wy), static_cast<int>(w), static_cast<int>(h));
    fn();
    glPopAttrib();
    // Vertex array switches are client state, which glPushAttrib does not save.
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void ZUIPluginView::handleMsg(ZHashTable* msg) {
    if (auto fn = reinterpret_cast<void (*)(ZHashTable*)>(pluginExport("handleMsg"))) fn(msg);
    ZUI::handleMsg(msg);
}
