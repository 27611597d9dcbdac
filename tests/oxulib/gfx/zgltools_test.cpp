// The drawing helpers that need no GL context.
#include <gtest/gtest.h>

#include "oxulib/gfx/zgltools.h"

namespace {

TEST(ShadowMatrix, FlattensPointsOntoThePlaneAlongTheLightRay)
{
    float normal[3] = {0.0f, 1.0f, 0.0f};
    float planePoint[3] = {0.0f, 2.0f, 0.0f};
    float light[3] = {1.0f, 10.0f, 2.0f};
    float m[16];
    zglCalcShadowMatrix(m, normal, planePoint, light);
    const float points[][3] = {{3, 5, 1}, {-2, 7, 4}, {0.5f, 2.5f, -3}};
    for (const auto& p : points) {
        float out[4];
        for (int row = 0; row < 4; ++row)
            out[row] = m[row] * p[0] + m[4 + row] * p[1] + m[8 + row] * p[2] + m[12 + row];
        const float sx = out[0] / out[3], sy = out[1] / out[3], sz = out[2] / out[3];
        EXPECT_NEAR(sy, 2.0f, 1e-4f);  // on the plane
        // On the ray from the light through the point: light + t (p - light).
        const float t = (2.0f - light[1]) / (p[1] - light[1]);
        EXPECT_NEAR(sx, light[0] + t * (p[0] - light[0]), 1e-4f);
        EXPECT_NEAR(sz, light[2] + t * (p[2] - light[2]), 1e-4f);
    }
}

}  // namespace
