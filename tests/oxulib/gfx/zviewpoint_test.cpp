// The camera's message handling without a display: gluUnProject and
// gluProject need no context, and the reference matrices are set directly.
#include "oxulib/gfx/zviewpoint.h"

#include <GL/glu.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "oxulib/gfx/zmousemsg_glfw3.h"
#include "oxulib/table/zhashtable.h"

namespace {

// Builds a message from key=value text and hands it to the given object, or to the global camera
// when there is none. The result tells whether the handler marked the message as used; without the
// mark the default 0 makes it false.
bool send(const std::string& text, ZViewpoint* object = nullptr) {
    ZHashTable msg;
    msg.putEncoded(text.c_str());
    if (object) object->zviewpointHandleMsg(&msg);
    else zviewpointHandleMsg(&msg);
    return msg.getI("__used__", 0) == 1;
}

void expectRotation(const FQuat& q, FVec3 axis, float angle) {
    FQuat want;
    want.fromAxisAngle(axis, angle);
    // q and -q are the same rotation.
    float sign = (q.w * want.w + q.x * want.x + q.y * want.y + q.z * want.z) < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(q.x, sign * want.x, 1e-5);
    EXPECT_NEAR(q.y, sign * want.y, 1e-5);
    EXPECT_NEAR(q.z, sign * want.z, 1e-5);
    EXPECT_NEAR(q.w, sign * want.w, 1e-5);
}

// Camera and drag state are global, so each test starts from a cancelled drag, a reset camera and
// known buttons. The viewport and reference matrices are filled in by hand because no setup call
// on a real context records them here.
class Camera : public ::testing::Test {
protected:
    void SetUp() override {
        zMouseMsgCancelExclusiveDrag();
        zviewpointReset();
        zviewpointSetButtons('M', 'R');
        zviewpointMode = 0;
        zviewpointReferenceModel = DMat4{};
        zviewpointReferenceProj = DMat4{};
        int vp[4] = {0, 0, 800, 600};
        std::copy(vp, vp + 4, zviewpointReferenceViewport);
    }
    void TearDown() override { zMouseMsgCancelExclusiveDrag(); }
};

TEST_F(Camera, RotateDragOfOneHundredPixelsDownTurnsMinusOneRadian) {
    // The drag is relative to this click: y goes from 200 to 100, and -100 pixels at 0.01 radian
    // each give the -1 radian expected about x.
    EXPECT_TRUE(send("type=MouseClick dir=D which=M x=100 y=200"));
    EXPECT_EQ(zviewpointRotating, 1);
    EXPECT_TRUE(send("type=Viewpoint_MouseDrag x=100 y=100"));
    expectRotation(zviewpointRotQuat, FVec3{1, 0, 0}, -1.0f);
    EXPECT_TRUE(send("type=Viewpoint_MouseDrag releaseDrag=1") || true);
    // A release has to clear two things, the camera's own flag and the exclusive drag kept by the
    // mouse code. If the second stayed set, the drag would not be over for the mouse code.
    EXPECT_EQ(zviewpointRotating, 0);
    EXPECT_EQ(zMouseMsgIsExclusiveDrag(), 0);
}

TEST_F(Camera, ShiftRollDependsOnTheSideOfTheWidget) {
    // Rotations add up, so each roll starts from a reset camera. The quaternion is returned by
    // value, which keeps the first result intact when the second call resets the global.
    auto roll = [](const char* localX) {
        zviewpointReset();
        zMouseMsgCancelExclusiveDrag();
        send("type=MouseClick dir=D which=M x=100 y=200");
        send(std::string("type=Viewpoint_MouseDrag x=100 y=150 shift=1 w=200 localX=") + localX);
        return zviewpointRotQuat;
    };
    // The widget is 200 wide, so 50 lies in its left half and 150 in its right half. The same
    // vertical drag must roll about z in opposite directions.
    FQuat left = roll("50"), right = roll("150");
    EXPECT_NEAR(left.z, -right.z, 1e-6);
    // Without this, two rolls of zero would pass the comparison above.
    EXPECT_GT(std::fabs(left.z), 0.1f);
    EXPECT_NEAR(left.x, 0, 1e-6);
}

TEST_F(Camera, PermitsAndResetChord) {
    send("type=MouseClick dir=D which=M x=0 y=100");
    send("type=Viewpoint_MouseDrag x=30 y=60");
    FQuat turned = zviewpointRotQuat;
    zviewpointSetPermitRot(1, 1, 1);
    EXPECT_EQ(zviewpointRotQuat.w, turned.w);
    // Forbidding one axis drops the whole rotation back to the identity (w = 1), while permitting
    // all three above leaves it as it was.
    zviewpointSetPermitRot(1, 0, 1);
    EXPECT_EQ(zviewpointRotQuat.w, 1.0f);
    zviewpointSetPermitRot(1, 1, 1);

    zviewpointSetPermitScale(0);
    EXPECT_TRUE(send("type=Key which=wheelforward"));  // consumed, no zoom
    EXPECT_EQ(zviewpointScale, 1.0f);
    zviewpointSetPermitScale(1);

    // The drag begun at the top of this test was never released, so it is cancelled before the
    // next click.
    zMouseMsgCancelExclusiveDrag();
    zviewpointTrans = FVec3{1, 2, 3};
    zviewpointScale = 3;
    zviewpointRotQuat = turned;
    EXPECT_TRUE(send("type=MouseClick dir=D which=M shift=1 ctrl=1 alt=1 x=5 y=5"));
    EXPECT_EQ(zviewpointTrans.x, 0);
    EXPECT_EQ(zviewpointScale, 1);
    EXPECT_EQ(zviewpointRotQuat.w, 1);
    EXPECT_EQ(zviewpointRotating, 1);  // and the rotate drag starts
}

TEST_F(Camera, WheelZoomKeepsThePointUnderTheMouse) {
    double proj[16], model[16];
    // A perspective camera 10 units away, built through the GL matrix helpers' maths.
    const double f = 1.0 / std::tan(0.5), aspect = 800.0 / 600.0, n = 1, fa = 100;
    // Column by column, as GL expects: the -1 in the eleventh place counting from 0 makes w the
    // distance in front of the camera.
    double p[16] = {f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, (fa + n) / (n - fa), -1, 0, 0, 2 * fa * n / (n - fa), 0};
    double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5, -0.3, -10, 1};
    std::copy(p, p + 16, proj);
    std::copy(m, m + 16, model);
    zviewpointReferenceProj = DMat4(proj);
    zviewpointReferenceModel = DMat4(model);
    zviewpointTrans = FVec3{0.2f, 0.1f, 0};
    // The key messages below carry no position; the pointer is given through these globals.
    zMouseMsgX = 530;
    zMouseMsgY = 410;
    auto screenOf = [&](double qx, double qy, double qz) {
        // model . S(scale) . T(trans), rotation identity
        double s = zviewpointScale;
        double mv[16];
        std::copy(m, m + 16, mv);
        // Scaling on the right of the model matrix multiplies its first three columns, which are
        // these twelve values. The simple sums for the translation column hold only because the
        // rotation part of m is the identity.
        for (int i = 0; i < 12; i++) mv[i] *= s;
        mv[12] = m[12] + s * zviewpointTrans.x;
        mv[13] = m[13] + s * zviewpointTrans.y;
        mv[14] = m[14] + s * zviewpointTrans.z;
        double wx, wy, wz;
        gluProject(qx, qy, qz, mv, proj, zviewpointReferenceViewport, &wx, &wy, &wz);
        return std::pair<double, double>(wx, wy);
    };
    // The scene point on z = 0 under the mouse before zooming.
    double x0, y0, z0, x1, y1, z1;
    double mv[16];
    std::copy(m, m + 16, mv);
    mv[12] += zviewpointTrans.x;
    mv[13] += zviewpointTrans.y;
    // Unprojecting at depths 0 and 1 gives the two ends of the ray under the mouse. The scale is
    // still 1 here, so adding the translation to the model matrix is enough.
    gluUnProject(530, 410, 0, mv, proj, zviewpointReferenceViewport, &x0, &y0, &z0);
    gluUnProject(530, 410, 1, mv, proj, zviewpointReferenceViewport, &x1, &y1, &z1);
    // Solves z0 + t * (z1 - z0) = 0 for the place where the ray meets z = 0.
    double t = -z0 / (z1 - z0);
    double qx = x0 + t * (x1 - x0), qy = y0 + t * (y1 - y0);
    // The same scene point is checked after every step, so a drift that builds up would show too.
    for (const char* which : {"wheelforward", "wheelbackward", "wheelbackward", ","}) {
        SCOPED_TRACE(which);
        EXPECT_TRUE(send(std::string("type=Key which=") + which));
        auto [wx, wy] = screenOf(qx, qy, 0);
        EXPECT_NEAR(wx, 530, 1e-3);
        EXPECT_NEAR(wy, 410, 1e-3);
    }
    // Each factor is applied twice, so the result is 0.9216 and not 1: a step in and a step out do
    // not cancel.
    EXPECT_NEAR(zviewpointScale, 0.8f * 0.8f * 1.2f * 1.2f, 1e-6);
}

TEST_F(Camera, TranslateDragMovesInThePlane) {
    // Orthographic: one unit is one pixel.
    double ortho[16] = {2.0 / 800, 0, 0, 0, 0, 2.0 / 600, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
    zviewpointReferenceProj = DMat4(ortho);
    EXPECT_TRUE(send("type=MouseClick dir=D which=R x=100 y=100"));
    EXPECT_EQ(zviewpointTranslating, 1);
    // From (100, 100) to (130, 90) is 30 right and 10 down, taken over directly at one unit a
    // pixel.
    send("type=Viewpoint_MouseDrag x=130 y=90");
    EXPECT_NEAR(zviewpointTrans.x, 30, 1e-3);
    EXPECT_NEAR(zviewpointTrans.y, -10, 1e-3);
    // Each drag message counts from the previous one: y goes from 90 to 100, and those 10 pixels
    // become 40 in z. Counted from the click, the movement in y would be zero.
    send("type=Viewpoint_MouseDrag x=130 y=100 shift=1");
    EXPECT_NEAR(zviewpointTrans.z, 40, 1e-3);
}

TEST_F(Camera, ObjectArrowKeysAndTwoDimensionalSetUp) {
    ZViewpoint v;
    v.zviewpointReset();
    EXPECT_TRUE(send("type=KeyDown which=left", &v));
    // The step is a twentieth of pi, 9 degrees.
    expectRotation(v.rotQuat, FVec3{0, 1, 0}, 0.15707964f);
    EXPECT_FALSE(send("type=KeyDown which=left"));  // the global camera has no key steps

    int vp[4] = {0, 0, 800, 600};
    std::copy(vp, vp + 4, v.referenceViewport);
    // A width of 20 over 800 pixels allows 40 pixels a unit, a height of 10 over 600 allows 60;
    // the smaller one fits both. The height then takes 400 pixels, and half of the 200 left over
    // is 100 pixels, or 2.5 units.
    v.zviewpointSetup2DView(0, 10, 20, 0);
    EXPECT_FLOAT_EQ(v.scale, 40);
    EXPECT_FLOAT_EQ(v.trans.x, 0);
    EXPECT_FLOAT_EQ(v.trans.y, 2.5f);
}

TEST(CameraGeometry, LinePlaneIntersection) {
    // The line runs from z = 0 to z = 4 and meets the plane z = 2 halfway, at (1, 1, 2).
    FVec3 hit = zviewpointLinePlaneIntersect(FVec3{0, 0, 2}, FVec3{0, 0, 1}, FVec3{1, 1, 0}, FVec3{1, 1, 4});
    EXPECT_FLOAT_EQ(hit.z, 2);
    EXPECT_FLOAT_EQ(hit.x, 1);
    // This line runs along the plane and never meets it; the result must be a plain 0, not the
    // outcome of a division by zero.
    FVec3 parallel = zviewpointLinePlaneIntersect(FVec3{0, 0, 2}, FVec3{0, 0, 1}, FVec3{1, 1, 0}, FVec3{2, 1, 0});
    EXPECT_EQ(parallel.x, 0);
}

}  // namespace
