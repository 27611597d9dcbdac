#pragma once
// The headless display harness: one 1024x700 window for the whole GL test
// program (a GoogleTest environment), screenshots compared with reviewed
// golden images, and GL feedback mode to see the vertices a helper drew.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace gltest {

// True while the shared window exists (DISPLAY set and the window made).
bool windowAvailable();

// Restores a plain 2-D state on the default framebuffer: full-window viewport,
// identity matrices, no blending, black clear colour, white current colour.
void resetState();

// The back buffer after glFinish, rows top first, RGB.
struct Image {
    int w = 0;
    int h = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * w + x) * 3]; }
};
Image readBackBuffer();
// The bottom-left w x h of the back buffer.
Image readBottomLeft(int w, int h);
bool writePng(const std::string& path, const Image& image);
bool readPng(const std::string& path, Image& image);

// Compares against tests/data/golden/<name>.png: per channel within
// `tolerance` levels, at most `maxDiffering` pixels outside it. On failure the
// actual image and a difference image are written to the working folder.
// PELLAN_UPDATE_GOLDEN=1 rewrites the golden instead (look at it before commit).
::testing::AssertionResult matchesGolden(const std::string& name, const Image& actual, int tolerance = 2,
                                         int maxDiffering = 0);

// One primitive returned by GL feedback mode, in window coordinates.
struct FeedbackPrim {
    enum Kind { Point, Line, Polygon } kind;
    std::vector<float> xy;  // x0, y0, x1, y1, ...
};
std::vector<FeedbackPrim> feedback(const std::function<void()>& draw);
// The primitives of one kind among `prims`.
std::vector<FeedbackPrim> primitivesOf(const std::vector<FeedbackPrim>& prims, FeedbackPrim::Kind kind);
// Projection and model-view mapping the viewport's pixels one to one (depth -10 .. 10).
void useWindowPixels();

}  // namespace gltest

#define PELLAN_REQUIRE_GL_WINDOW() \
    do { \
        if (!::gltest::windowAvailable()) GTEST_SKIP() << "no display (DISPLAY unset): GL test skipped"; \
    } while (0)
