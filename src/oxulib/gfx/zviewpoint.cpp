/*
 * Turns mouse and key messages into a pan, zoom and rotation, and multiplies these onto the GL
 * modelview matrix. The state exists once as globals and once in each ZViewpoint; both are wrapped
 * in a Camera of references, so one set of helpers serves the two forms. Setting up the view
 * records the matrices and viewport in force before the camera is applied. The message handlers
 * later unproject mouse positions through that record, so a view must be set up before drags and
 * zooms can be interpreted.
 */
#include "oxulib/gfx/zviewpoint.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "oxulib/gfx/zmousemsg_glfw3.h"
#include "oxulib/table/zhashtable.h"

FVec3 zviewpointTrans;
FQuat zviewpointRotQuat;
float zviewpointScale = 1.0f;
// Modelview, projection and viewport as they stood just before the camera was applied; the
// viewport stays all zero until the first setup.
DMat4 zviewpointReferenceModel;
DMat4 zviewpointReferenceProj;
int zviewpointReferenceViewport[4] = {0, 0, 0, 0};
// Nonzero permits an axis. Rotation permits refer to the screen axes, translation permits to the
// components of the translation.
int zviewpointPermitRotX = 1, zviewpointPermitRotY = 1, zviewpointPermitRotZ = 1;
int zviewpointPermitTransX = 1, zviewpointPermitTransY = 1, zviewpointPermitTransZ = 1;
int zviewpointPermitScale = 1;
// Compared with the first letter of a press message's "which" value.
int zviewpointRotateButton = 'M', zviewpointTranslateButton = 'R';
int zviewpointRotating = 0, zviewpointTranslating = 0;
int zviewpointMode = 0;

namespace {

// The camera state the global and object forms share their algorithms over.
struct Camera {
    // The members are references and a pointer, so writes through a Camera land directly in the
    // globals or the object, which must outlive it.
    FVec3& trans;
    FQuat& rot;
    float& scale;
    DMat4& refModel;
    DMat4& refProj;
    int* viewport;
    int& permitRotX;
    int& permitRotY;
    int& permitRotZ;
    int& permitTransX;
    int& permitTransY;
    int& permitTransZ;
    int& permitScale;
    int& rotateButton;
    int& translateButton;
    int& rotating;
    int& translating;
};

Camera globalCamera() {
    // The initializers are matched to the members by position. Many neighbours are plain ints, so
    // a swapped pair would still compile and bind the wrong state.
    return Camera{zviewpointTrans,         zviewpointRotQuat,         zviewpointScale,         zviewpointReferenceModel,
                  zviewpointReferenceProj, zviewpointReferenceViewport, zviewpointPermitRotX,  zviewpointPermitRotY,
                  zviewpointPermitRotZ,    zviewpointPermitTransX,    zviewpointPermitTransY,  zviewpointPermitTransZ,
                  zviewpointPermitScale,   zviewpointRotateButton,    zviewpointTranslateButton, zviewpointRotating,
                  zviewpointTranslating};
}

Camera objectCamera(ZViewpoint& v) {
    return Camera{v.trans,        v.rotQuat,      v.scale,        v.referenceModel, v.referenceProj,
                  v.referenceViewport, v.permitRotX, v.permitRotY, v.permitRotZ,   v.permitTransX,
                  v.permitTransY, v.permitTransZ, v.permitScale,  v.rotateButton,   v.translateButton,
                  v.rotating,     v.translating};
}

struct MouseLast {
    float x = 0, y = 0;
};
MouseLast globalMouseLast;
// One anchor shared by the drags of every ZViewpoint object, while the global camera has its own.
MouseLast objectMouseLast;

// Lifts the permits as well, so a caller that restricts axes has to set them again afterwards.
// Buttons, drag flags and the recorded matrices stay as they are.
void resetCamera(Camera& c) {
    c.trans = FVec3{};
    c.rot = FQuat{};
    c.scale = 1.0f;
    c.permitRotX = c.permitRotY = c.permitRotZ = 1;
    c.permitTransX = c.permitTransY = c.permitTransZ = 1;
    c.permitScale = 1;
}

void setPermitRot(Camera& c, int x, int y, int z) {
    // A changed permit drops the whole rotation, since the stored one may contain turns about an
    // axis now locked. Repeating the same flags keeps it, so the call can be made every frame.
    if (x != c.permitRotX || y != c.permitRotY || z != c.permitRotZ) c.rot = FQuat{};
    c.permitRotX = x;
    c.permitRotY = y;
    c.permitRotZ = z;
}

// Overwrites the stored values instead of masking them, so a pan or zoom locked here does not come
// back when the permit is given again.
void applyPermits(Camera& c) {
    if (!c.permitScale) c.scale = 1.0f;
    if (!c.permitTransX) c.trans.x = 0;
    if (!c.permitTransY) c.trans.y = 0;
    if (!c.permitTransZ) c.trans.z = 0;
}

// Must run before the camera is multiplied on, or the handlers, which compose scale and
// translation onto this record themselves, would count them twice.
void record(Camera& c) {
    glGetDoublev(GL_MODELVIEW_MATRIX, &c.refModel.m[0][0]);
    glGetDoublev(GL_PROJECTION_MATRIX, &c.refProj.m[0][0]);
    glGetIntegerv(GL_VIEWPORT, c.viewport);
}

// The result goes to glMultMatrixf, which reads its 16 floats column by column.
FMat4 transposedRotation(const FQuat& q) {
    FMat4 r = q.mat();
    r.transpose();
    return r;
}

DMat4 toD(const FMat4& f) { return DMat4(f); }

// Works on a copy, so the recorded matrix passed as the first operand survives. Chained operands
// stand in the order of the corresponding GL calls.
DMat4 composed(const DMat4& a, const DMat4& b) {
    DMat4 m = a;
    m.cat(b);
    return m;
}

// The ray through a window point (depths 0 and 1) met with the plane z = 0.
FVec3 unprojectOnZ0(double wx, double wy, const DMat4& model, const DMat4& proj, const int* viewport) {
    double x0, y0, z0, x1, y1, z1;
    // Window depths 0 and 1 are the near and far ends of the view volume, which give two points on
    // the line of sight. The result is in the coordinates that the given model matrix transforms
    // from.
    gluUnProject(wx, wy, 0.0, &model.m[0][0], &proj.m[0][0], viewport, &x0, &y0, &z0);
    gluUnProject(wx, wy, 1.0, &model.m[0][0], &proj.m[0][0], viewport, &x1, &y1, &z1);
    FVec3 a{static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(z0)};
    FVec3 b{static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(z1)};
    return zviewpointLinePlaneIntersect(FVec3{0, 0, 0}, FVec3{0, 0, 1}, a, b);
}

FQuat axisRotation(FVec3 axis, float angle) {
    FQuat q;
    q.fromAxisAngle(axis, angle);
    return q;
}

// One trackball step: rotations about the screen axes seen in camera space.
void rotateTrackball(Camera& c, float yAngle, float xAngle, float roll) {
    // The recorded matrix followed by the current rotation leads from the rotated space to the
    // eye. Its inverse therefore expresses the screen's axes in the rotated space, so a drag turns
    // the scene the same way on screen however it is already turned.
    FMat4 fm;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) fm.m[i][j] = static_cast<float>(c.refModel.m[i][j]);
    fm.cat(transposedRotation(c.rot));
    // Only directions are wanted: the translation is cleared and any scale removed, so the inverse
    // yields unit axes.
    fm.m[3][0] = fm.m[3][1] = fm.m[3][2] = 0.0f;
    fm.orthoNormalize();
    fm.inverse();
    FVec3 ax = fm.mul(FVec3{1, 0, 0}), ay = fm.mul(FVec3{0, 1, 0}), az = fm.mul(FVec3{0, 0, 1});
    FQuat q1 = axisRotation(ax, xAngle), q2 = axisRotation(ay, yAngle), q3;
    // A roll replaces the two tilts and takes its size from xAngle alone: roll 1 with xAngle 0.1
    // turns by -0.1 about the viewing axis.
    if (roll != 0.0f) {
        q1 = FQuat{};
        q2 = FQuat{};
        q3 = axisRotation(az, roll * -xAngle);
    }
    if (!c.permitRotX) q1 = FQuat{};
    if (!c.permitRotY) q2 = FQuat{};
    if (!c.permitRotZ) q3 = FQuat{};
    // Each step is multiplied in front of the stored rotation, about x first, then y, then z;
    // quaternion products do not commute, so the order matters.
    FQuat r = q1;
    r.mul(c.rot);
    FQuat r2 = q2;
    r2.mul(r);
    FQuat r3 = q3;
    r3.mul(r2);
    c.rot = r3;
}

bool isClick(const char* type) {
    return type && (std::strcmp(type, "MouseClick") == 0 || std::strcmp(type, "ZUIMouseClickOn") == 0);
}

bool is(const char* a, const char* b) { return a && std::strcmp(a, b) == 0; }

void markUsed(ZHashTable* msg) { msg->putS("__used__", "1"); }

// The reset chord; true when the message is a press.
void resetChord(Camera& c, ZHashTable* msg, const char* type) {
    if (!isClick(type) || !is(msg->getS("dir", ""), "D")) return;
    const char* which = msg->getS("which", "");
    // The letters are fixed and do not follow the configured buttons. Permits are kept, unlike in
    // a full reset, and the message is not marked, so the same press may go on to start a drag.
    if ((is(which, "R") || is(which, "M")) && msg->getI("shift", 0) && msg->getI("ctrl", 0) && msg->getI("alt", 0)) {
        c.trans = FVec3{};
        c.rot = FQuat{};
        c.scale = 1.0f;
    }
}

// Handles presses, arrow keys (object form only), zoom keys and drag messages in turn. A press
// asks for the exclusive drag, whose messages then arrive with the type named in that request.
void handleTrackball(Camera& c, ZHashTable* msg, MouseLast& last, float keyStep, bool object) {
    const char* type = msg->getS("type", "");
    resetChord(c, msg, type);

    if (isClick(type) && is(msg->getS("dir", ""), "D")) {
        const char* which = msg->getS("which", nullptr);
        int letter = which && which[0] ? which[0] : 'X';
        // With all three rotation permits off, the rotate button is left unclaimed, unless it is
        // also the translate button.
        bool canRotate = letter == c.rotateButton && (c.permitRotX || c.permitRotY || c.permitRotZ);
        if (canRotate || letter == c.translateButton) {
            // The anchor is set at the press so that the first drag message measures its motion
            // from there.
            last.x = msg->getF("x", 0);
            last.y = msg->getF("y", 0);
            // The flags change only when the drag is granted; they decide later whether drag
            // messages concern this camera.
            if (zMouseMsgRequestExclusiveDrag("type=Viewpoint_MouseDrag")) {
                c.rotating = letter == c.rotateButton;
                c.translating = letter == c.translateButton;
            }
            markUsed(msg);
        }
    }

    if (object && is(type, "KeyDown")) {
        const char* which = msg->getS("which", "");
        if (is(which, "down")) { rotateTrackball(c, 0, -keyStep, 0); markUsed(msg); }
        else if (is(which, "up")) { rotateTrackball(c, 0, keyStep, 0); markUsed(msg); }
        else if (is(which, "left")) { rotateTrackball(c, keyStep, 0, 0); markUsed(msg); }
        else if (is(which, "right")) { rotateTrackball(c, -keyStep, 0, 0); markUsed(msg); }
    }

    if (is(type, "Key")) {
        const char* which = msg->getS("which", "");
        float factor = 0;
        // The factors are not inverses: from scale 1, one step each way gives 1 * 0.8 * 1.2 =
        // 0.96.
        if (is(which, "wheelforward") || is(which, ",")) factor = 0.8f;
        else if (is(which, "wheelbackward") || is(which, ".")) factor = 1.2f;
        if (factor != 0) {
            markUsed(msg);
            if (c.permitScale) {
                float newScale = factor * c.scale;
                double oldS = c.scale;
                // Finds the z = 0 point under the mouse at both scales and adds the difference to
                // the translation. In the global composition this keeps the point under the mouse
                // in place: a hit at x = 12 for scale 1 lies at 10 for scale 1.2, so trans.x
                // changes by -2.
                DMat4 before = composed(c.refModel, scale3D(DVec3{oldS, oldS, oldS}));
                DMat4 after = composed(c.refModel, scale3D(DVec3{newScale, newScale, newScale}));
                FVec3 a = unprojectOnZ0(zMouseMsgX, zMouseMsgY, before, c.refProj, c.viewport);
                FVec3 b = unprojectOnZ0(zMouseMsgX, zMouseMsgY, after, c.refProj, c.viewport);
                c.trans.x += b.x - a.x;
                c.trans.y += b.y - a.y;
                c.trans.z += b.z - a.z;
                c.scale = newScale;
            }
        }
    }

    if (is(type, "Viewpoint_MouseDrag")) {
        // The release gives back the exclusive drag and clears both flags, so later drag messages
        // fall through to the return below.
        if (msg->getI("releaseDrag", 0)) {
            zMouseMsgCancelExclusiveDrag();
            c.rotating = c.translating = 0;
            return;
        }
        float x = msg->getF("x", 0), y = msg->getF("y", 0);
        if (c.rotating) {
            // 0.01 of angle per unit of mouse travel: moving x from 100 to 150 gives a yAngle of
            // -0.5.
            float yAngle = (last.x - x) * 0.01f, xAngle = (last.y - y) * -0.01f, roll = 0;
            // With shift held the drag rolls, and the sign depends on the half of the width w the
            // mouse is in: -1 in the left half, 1 in the right.
            if (msg->getI("shift", 0)) roll = msg->getF("w", 0) / 2.0f > msg->getF("localX", 0) ? -1.0f : 1.0f;
            rotateTrackball(c, yAngle, xAngle, roll);
        } else if (c.translating) {
            // Both positions are unprojected through the same matrix, so their difference is the
            // mouse travel in the units of the translation, whatever the zoom.
            double s = c.scale;
            DMat4 m = composed(composed(c.refModel, scale3D(DVec3{s, s, s})),
                               trans3D(DVec3{c.trans.x, c.trans.y, c.trans.z}));
            FVec3 now = unprojectOnZ0(x, y, m, c.refProj, c.viewport);
            FVec3 before = unprojectOnZ0(last.x, last.y, m, c.refProj, c.viewport);
            float dx = now.x - before.x, dy = now.y - before.y;
            // Shift turns vertical travel into depth, at four times the rate, and ignores
            // horizontal travel.
            if (msg->getI("shift", 0)) c.trans.z += 4.0f * dy;
            else {
                c.trans.x += dx;
                c.trans.y += dy;
            }
        } else {
            // Neither flag is set, so the drag belongs to someone else; the message stays
            // unmarked.
            return;
        }
        // The anchor follows the mouse, so each message adds only its own share of the motion.
        last.x = x;
        last.y = y;
        markUsed(msg);
    }
}

void handleFly(Camera& c, ZHashTable* msg) {
    const char* type = msg->getS("type", "");
    resetChord(c, msg, type);
    if (isClick(type) && is(msg->getS("dir", ""), "D")) {
        const char* which = msg->getS("which", nullptr);
        int letter = which && which[0] ? which[0] : 'X';
        if (letter == c.rotateButton) zMouseMsgRequestExclusiveDrag("type=Viewpoint_MouseDrag");
    }
    if (is(type, "Viewpoint_MouseDrag")) {
        if (msg->getI("releaseDrag", 0)) {
            zMouseMsgCancelExclusiveDrag();
            return;
        }
        // Keeps no anchor of its own: the step is the difference between the mouse module's
        // current and previous positions, turned about fixed axes instead of the screen axes the
        // trackball derives.
        FQuat qx = axisRotation(FVec3{1, 0, 0}, static_cast<float>(zMouseMsgX - zMouseMsgLastX) * -0.01f);
        FQuat qy = axisRotation(FVec3{0, 1, 0}, static_cast<float>(zMouseMsgY - zMouseMsgLastY) * 0.01f);
        qx.mul(c.rot);
        qy.mul(qx);
        c.rot = qy;
    }
}

// Centres a rectangle, with top above bottom, in the recorded viewport, so the view must have been
// set up once before. Rotation and trans.z are left alone.
void setup2D(Camera& c, float left, float top, float right, float bottom) {
    float width = right - left, height = top - bottom;
    float W = static_cast<float>(c.viewport[2]), H = static_cast<float>(c.viewport[3]);
    float marginX = 0, marginY = 0;
    // The rectangle's longer side fills the viewport and the other is centred. A 200 by 100
    // rectangle in an 800 by 600 viewport gets scale 4 and marginY (600 - 400) / 2 / 4 = 25, which
    // is 100 pixels.
    if (width > height) {
        c.scale = W / width;
        // Divided by the scale because the translation is applied inside it, in unscaled units.
        marginY = (H - height * c.scale) / 2.0f / c.scale;
    } else {
        c.scale = H / height;
        marginX = (W - width * c.scale) / 2.0f / c.scale;
    }
    c.trans.x = marginX - left;
    c.trans.y = marginY - bottom;
}

void applyGlobalComposition(Camera& c) {
    // GL applies the last call to points first: they are rotated about the origin, then moved,
    // then scaled.
    glScalef(c.scale, c.scale, c.scale);
    glTranslatef(c.trans.x, c.trans.y, c.trans.z);
    FMat4 r = transposedRotation(c.rot);
    glMultMatrixf(&r.m[0][0]);
}

void dump(Camera& c, const char* path) {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // Starting from identity leaves the camera's transform alone in the matrix, in GL's column
    // order. The caller's modelview matrix is restored before any early return, but the matrix
    // mode stays GL_MODELVIEW.
    glLoadIdentity();
    applyPermits(c);
    applyGlobalComposition(c);
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    glPopMatrix();
    if (!path) return;
    std::FILE* f = std::fopen(path, "w");
    if (!f) return;
    std::fprintf(f, "float _m[] = { %ff, %ff, %ff, %ff, %ff, %ff, %ff, %ff, %ff, %ff, %ff, %ff, %ff, %ff, %ff, %ff };\n",
                 m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11], m[12], m[13], m[14],
                 m[15]);
    std::fclose(f);
}

}  // namespace

// Treats start and end as an endless line, so the hit may lie outside the segment. From z = 10 to
// z = -10 against the plane z = 0, t is -10 / -20 = 0.5. The normal need not have unit length.
FVec3 zviewpointLinePlaneIntersect(FVec3 planePoint, FVec3 n, FVec3 start, FVec3 end) {
    FVec3 d{end.x - start.x, end.y - start.y, end.z - start.z};
    float nd = n.x * d.x + n.y * d.y + n.z * d.z;
    // A line parallel to the plane yields the zero vector, which a caller cannot tell from a real
    // hit at the origin.
    if (std::fabs(nd) <= 1.1920929e-7f) return FVec3{};
    float t = (n.x * (planePoint.x - start.x) + n.y * (planePoint.y - start.y) + n.z * (planePoint.z - start.z)) / nd;
    return FVec3{start.x + t * d.x, start.y + t * d.y, start.z + t * d.z};
}

void zviewpointReset() {
    Camera c = globalCamera();
    resetCamera(c);
}
void zviewpointSetMode(int mode) { zviewpointMode = mode; }
void zviewpointSetPermitRot(int x, int y, int z) {
    Camera c = globalCamera();
    setPermitRot(c, x, y, z);
}
// Takes effect at the next view setup, which zeroes the locked components; changing rotation
// permits acts at once.
void zviewpointSetPermitTrans(int x, int y, int z) {
    zviewpointPermitTransX = x;
    zviewpointPermitTransY = y;
    zviewpointPermitTransZ = z;
}
void zviewpointSetPermitScale(int permit) { zviewpointPermitScale = permit; }
void zviewpointSetButtons(char rotate, char translate) {
    zviewpointRotateButton = rotate;
    zviewpointTranslateButton = translate;
}
// Expects the modelview matrix mode to be current, since the camera is multiplied onto whichever
// matrix is selected.
void zviewpointSetupView() {
    Camera c = globalCamera();
    applyPermits(c);
    record(c);
    applyGlobalComposition(c);
}
void zviewpointSetup2DView(float left, float top, float right, float bottom) {
    Camera c = globalCamera();
    setup2D(c, left, top, right, bottom);
}
// Mode 0 is the trackball and 1 the fly camera; with any other mode messages are ignored.
void zviewpointHandleMsg(ZHashTable* msg) {
    if (zviewpointMode == 0) zviewpointHandleMsgTrackball(msg);
    else if (zviewpointMode == 1) zviewpointHandleMsgFly(msg);
}
void zviewpointHandleMsgTrackball(ZHashTable* msg) {
    Camera c = globalCamera();
    // The global form has no arrow-key rotation, so its key step is a dummy 0.
    handleTrackball(c, msg, globalMouseLast, 0, false);
}
void zviewpointHandleMsgFly(ZHashTable* msg) {
    Camera c = globalCamera();
    handleFly(c, msg);
}
// Uses the GL matrices current at the call, not the recorded ones, so the point comes back in the
// coordinates being drawn in at that moment, and planePoint and planeNormal must be given in them
// too.
FVec3 zviewpointProjOnPlane(int windowX, int windowY, FVec3 planePoint, FVec3 planeNormal) {
    DMat4 model, proj;
    int viewport[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, &model.m[0][0]);
    glGetDoublev(GL_PROJECTION_MATRIX, &proj.m[0][0]);
    glGetIntegerv(GL_VIEWPORT, viewport);
    double x0, y0, z0, x1, y1, z1;
    gluUnProject(windowX, windowY, 0.0, &model.m[0][0], &proj.m[0][0], viewport, &x0, &y0, &z0);
    gluUnProject(windowX, windowY, 1.0, &model.m[0][0], &proj.m[0][0], viewport, &x1, &y1, &z1);
    return zviewpointLinePlaneIntersect(planePoint, planeNormal, FVec3{float(x0), float(y0), float(z0)},
                                        FVec3{float(x1), float(y1), float(z1)});
}
FVec3 zviewpointProjMouseOnZ0Plane() {
    return zviewpointProjOnPlane(zMouseMsgX, zMouseMsgY, FVec3{0, 0, 0}, FVec3{0, 0, 1});
}
void zviewpointDumpInCFormat(const char* path) {
    Camera c = globalCamera();
    dump(c, path);
}

void ZViewpoint::zviewpointReset() {
    Camera c = objectCamera(*this);
    resetCamera(c);
    position = FVec3{};
    center = FVec3{};
    axisScale = FVec3{1, 1, 1};
}
void ZViewpoint::zviewpointSetPermitRot(int x, int y, int z) {
    Camera c = objectCamera(*this);
    setPermitRot(c, x, y, z);
}
void ZViewpoint::zviewpointSetPermitTrans(int x, int y, int z) {
    permitTransX = x;
    permitTransY = y;
    permitTransZ = z;
}
void ZViewpoint::zviewpointSetPermitScale(int permit) { permitScale = permit; }
void ZViewpoint::zviewpointSetButtons(char rotate, char translate) {
    rotateButton = rotate;
    translateButton = translate;
}
void ZViewpoint::zviewpointSetupView() {
    Camera c = objectCamera(*this);
    applyPermits(c);
    record(c);
    // The pivot of the rotation: the centre after axis scaling, plus the translation. A center.x
    // of 3 with axisScale.x 2 and trans.x 1 puts it at 7.
    FVec3 p{center.x * axisScale.x + trans.x, center.y * axisScale.y + trans.y, center.z * axisScale.z + trans.z};
    glTranslatef(p.x, p.y, p.z);
    FMat4 r = transposedRotation(rotQuat);
    glMultMatrixf(&r.m[0][0]);
    // Points are scaled first, then shifted by -p, rotated and shifted back, which leaves p itself
    // fixed under the rotation.
    glTranslatef(-p.x, -p.y, -p.z);
    glScalef(axisScale.x * scale, axisScale.y * scale, axisScale.z * scale);
}
void ZViewpoint::zviewpointSetup2DView(float left, float top, float right, float bottom) {
    Camera c = objectCamera(*this);
    setup2D(c, left, top, right, bottom);
}
void ZViewpoint::zviewpointHandleMsg(ZHashTable* msg) {
    if (mode == 0) zviewpointHandleMsgTrackball(msg);
    else if (mode == 1) zviewpointHandleMsgFly(msg);
}
void ZViewpoint::zviewpointHandleMsgTrackball(ZHashTable* msg) {
    Camera c = objectCamera(*this);
    handleTrackball(c, msg, objectMouseLast, keyStep, true);
}
void ZViewpoint::zviewpointHandleMsgFly(ZHashTable* msg) {
    Camera c = objectCamera(*this);
    handleFly(c, msg);
}
void ZViewpoint::zviewpointRotateTrackball(float yAngle, float xAngle, float roll) {
    Camera c = objectCamera(*this);
    rotateTrackball(c, yAngle, xAngle, roll);
}
// The plane arguments are ignored; the line of sight is met with z = 0 of the composed model
// space.
FVec3 ZViewpoint::zviewpointProjOnPlane(int windowX, int windowY, FVec3, FVec3) {
    // An empty recorded viewport means there is nothing to unproject through, and the zero vector
    // is returned.
    if (referenceViewport[2] == 0 || referenceViewport[3] == 0) return FVec3{};
    int viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    double s = scale;
    // Locked components are zeroed in a copy, so a query does not change the stored translation as
    // a view setup would.
    FVec3 t{permitTransX ? trans.x : 0, permitTransY ? trans.y : 0, permitTransZ ? trans.z : 0};
    DMat4 m = composed(composed(composed(referenceModel, scale3D(DVec3{s, s, s})), trans3D(DVec3{t.x, t.y, t.z})),
                       toD(transposedRotation(rotQuat)));
    return unprojectOnZ0(windowX, windowY, m, referenceProj, viewport);
}
FVec3 ZViewpoint::zviewpointProjMouseOnZ0Plane() {
    return zviewpointProjOnPlane(zMouseMsgX, zMouseMsgY, FVec3{}, FVec3{0, 0, 1});
}
void ZViewpoint::zviewpointDumpInCFormat(const char* path) {
    Camera c = objectCamera(*this);
    dump(c, path);
}
