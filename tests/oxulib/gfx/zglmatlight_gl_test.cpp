// Light and material state on a real context.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include "oxulib/gfx/support/gl_window.h"
#include "oxulib/gfx/zglmatlight.h"
#include "oxulib/table/zhashtable.h"

namespace {

// Sets up declared lights and materials by name on a live context and reads the result back from
// GL. Declaring registers a pointer to the test's own object in a global hash, and setting up
// looks the name up and sends the values to GL. The hashes and the GL lighting state outlive a
// test while the objects do not, so the fixture clears them on both sides.
class Lights : public ::testing::Test {
protected:
    void SetUp() override {
        PELLAN_REQUIRE_GL_WINDOW();
        gltest::resetState();
        zglLightHash.clear();
        zglMaterialHash.clear();
        // Each glGetError call clears one recorded error, so it takes a loop to make sure that
        // later checks see only the test's own errors.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    void TearDown() override {
        zglLightReset();
        glDisable(GL_LIGHTING);
        zglLightHash.clear();
        zglMaterialHash.clear();
    }
};

TEST_F(Lights, DirectionalLightUsesDirAndSpotUsesPos) {
    ZGLLight light;
    light.active = 1;
    light.pos[0] = 1;
    light.pos[1] = 2;
    light.pos[2] = 3;
    light.pos[3] = 0;
    // pos[0] is 1 and dir[0] is 7, so the x value read back tells which of the two was sent.
    light.dir[0] = 7;
    zglLightDeclare("sun", &light);
    zglLightReset();
    ASSERT_EQ(zglLightSetup("sun"), &light);
    float p[4];
    glGetLightfv(GL_LIGHT0, GL_POSITION, p);
    EXPECT_EQ(p[0], 7);
    // Only the cutoff changes between the two reads, from its default of 180, and that alone
    // switches the light from dir to pos.
    light.spotCutoff = 45;
    light.setGL();
    glGetLightfv(GL_LIGHT0, GL_POSITION, p);
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(p[2], 3);
}

TEST_F(Lights, SetUpsTakeConsecutiveLightsAndStopAtTheLimit) {
    ZGLLight lights[10];
    const char* names[10] = {"l0", "l1", "l2", "l3", "l4", "l5", "l6", "l7", "l8", "l9"};
    for (int i = 0; i < 10; i++) {
        lights[i].active = 1;
        zglLightDeclare(names[i], &lights[i]);
    }
    // Inactive by default: setup still returns it, but it uses up no GL light and the count stays
    // 0.
    ZGLLight off;
    zglLightDeclare("off", &off);
    zglLightReset();
    EXPECT_EQ(zglLightSetup("off"), &off);
    EXPECT_EQ(zglLightCount, 0);
    EXPECT_EQ(zglLightSetup("nobody"), nullptr);
    for (int i = 0; i < 3; i++) zglLightSetup(names[i]);
    EXPECT_EQ(lights[2].lightNumber, GL_LIGHT2);
    EXPECT_TRUE(glIsEnabled(GL_LIGHT2));
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    GLint maxLights = 0;
    glGetIntegerv(GL_MAX_LIGHTS, &maxLights);
    // With GL's guaranteed minimum of eight lights, l0 to l7 each get one, and l8 and l9 are left
    // out without a GL error.
    for (int i = 3; i < 10; i++) zglLightSetup(names[i]);
    EXPECT_EQ(zglLightCount, maxLights);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));  // the ninth light raised none
    zglLightReset();
    EXPECT_FALSE(glIsEnabled(GL_LIGHT0));
}

TEST_F(Lights, UnregisteredMaterialAppliesTheDefaultToBothFaces) {
    ZGLMaterial red;
    red.diffuse[0] = 1;
    red.diffuse[1] = 0;
    red.side = GL_FRONT;
    red.active = 1;
    zglMaterialDeclare("red", &red);
    zglMaterialSetup("red");
    float v[4];
    glGetMaterialfv(GL_FRONT, GL_DIFFUSE, v);
    // Red's green value is 0 where the default has 0.8, so the 0.8 read below can only come from
    // the default material.
    EXPECT_FLOAT_EQ(v[1], 0);
    zglMaterialSetup("nothing");
    for (GLenum face : {GL_FRONT, GL_BACK}) {
        glGetMaterialfv(face, GL_AMBIENT, v);
        EXPECT_FLOAT_EQ(v[0], 0.2f);
        glGetMaterialfv(face, GL_DIFFUSE, v);
        EXPECT_FLOAT_EQ(v[1], 0.8f);
        glGetMaterialfv(face, GL_SPECULAR, v);
        EXPECT_FLOAT_EQ(v[0], 0);
        glGetMaterialfv(face, GL_SHININESS, v);
        EXPECT_FLOAT_EQ(v[0], 0);
    }
    EXPECT_EQ(defaultMaterial.active, 1);
}

}  // namespace
