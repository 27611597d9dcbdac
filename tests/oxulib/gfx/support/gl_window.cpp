/*
 * Gives the GL tests one shared window and two ways to check what was drawn in it. A global
 * GoogleTest environment opens the window before the first test and closes it after the last, and
 * a flag records whether that worked. Pixel checks read the back buffer into an Image and compare
 * it with a stored PNG; vertex checks run the drawing code in feedback mode and parse the returned
 * values. The GL calls act on the current context, so they need windowAvailable() to be true
 * first.
 */
#include "oxulib/gfx/support/gl_window.h"

#include <GL/gl.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "oxulib/gfx/zgldriverpin.h"
#include "oxulib/gfx/zglfw3tools.h"

// Our own copies of the image codecs, file-local so they never clash with a
// library that links stb too.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace gltest {
namespace {

bool available = false;

class GlWindowEnvironment : public ::testing::Environment {
public:
    // Without a display, or with an empty DISPLAY, the flag stays false and nothing is opened, so
    // tests can skip instead of failing.
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) return;
        zglfwInitialize();
        zglfwCreateWindow(1024, 700, "pellan gl tests", false);
        available = zglfwWindowInitialized();
        if (available) zglPinDriverLibraries();
    }
    void TearDown() override
    {
        if (available) zglfwDestroyWindow();
        available = false;
    }
};

// Registration happens during static initialisation, ahead of RUN_ALL_TESTS. GoogleTest takes
// ownership of the object, so it must not be deleted here; the variable exists only to run the
// initialiser.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new GlWindowEnvironment);

}  // namespace

// Asks for the live window as well as the flag, so a window closed in the middle of a run no
// longer counts as available.
bool windowAvailable() { return available && zglfwWindowInitialized(); }

void resetState()
{
    // The viewport takes framebuffer pixels, which can differ from the window size on a scaled
    // display.
    const ZGLFWWindowMetrics m = zglfwGetWindowMetrics();
    glViewport(0, 0, m.framebufferW, m.framebufferH);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glClearColor(0, 0, 0, 1);
    glColor4f(1, 1, 1, 1);
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
}

Image readBackBuffer()
{
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    const ZGLFWWindowMetrics m = zglfwGetWindowMetrics();
    Image image;
    image.w = m.framebufferW;
    image.h = m.framebufferH;
    std::vector<unsigned char> bottomUp(static_cast<std::size_t>(image.w) * image.h * 3);
    glFinish();
    // The default alignment of 4 pads each row: at a width of 1023, 3069 bytes would become 3072
    // and glReadPixels would write past the tightly sized vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, image.w, image.h, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
    image.rgb.resize(bottomUp.size());
    const std::size_t row = static_cast<std::size_t>(image.w) * 3;
    // GL returns the bottom row first, so the rows are copied in reverse: at a height of 700, row
    // 0 comes from row 699.
    for (int y = 0; y < image.h; ++y)
        std::memcpy(&image.rgb[static_cast<std::size_t>(y) * row],
                    &bottomUp[static_cast<std::size_t>(image.h - 1 - y) * row], row);
    return image;
}

bool writePng(const std::string& path, const Image& image)
{
    return stbi_write_png(path.c_str(), image.w, image.h, 3, image.rgb.data(), image.w * 3) != 0;
}

bool readPng(const std::string& path, Image& image)
{
    int w = 0, h = 0, n = 0;
    // The final 3 makes stb deliver RGB whatever the file holds; n receives the file's own channel
    // count. On failure the caller's image is left unchanged.
    unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 3);
    if (!data) return false;
    image.w = w;
    image.h = h;
    image.rgb.assign(data, data + static_cast<std::size_t>(w) * h * 3);
    stbi_image_free(data);
    return true;
}

::testing::AssertionResult matchesGolden(const std::string& name, const Image& actual, int tolerance,
                                         int maxDiffering)
{
    const std::string golden = std::string(PELLAN_TEST_DATA) + "/golden/" + name + ".png";
    const char* update = std::getenv("PELLAN_UPDATE_GOLDEN");
    // Only the exact value "1" rewrites the golden image, and the call then succeeds without
    // comparing anything.
    if (update && std::strcmp(update, "1") == 0) {
        if (!writePng(golden, actual)) return ::testing::AssertionFailure() << "cannot write " << golden;
        return ::testing::AssertionSuccess() << "golden rewritten: " << golden;
    }
    Image expected;
    if (!readPng(golden, expected))
        return ::testing::AssertionFailure()
               << "no golden image " << golden << " (PELLAN_UPDATE_GOLDEN=1 makes it; look at it before commit)";
    if (expected.w != actual.w || expected.h != actual.h)
        return ::testing::AssertionFailure() << "size " << actual.w << "x" << actual.h << " against golden "
                                             << expected.w << "x" << expected.h;
    Image diff = actual;
    int differing = 0;
    for (std::size_t i = 0; i < actual.rgb.size(); i += 3) {
        bool off = false;
        for (int c = 0; c < 3; ++c) {
            const int d = std::abs(static_cast<int>(actual.rgb[i + c]) - static_cast<int>(expected.rgb[i + c]));
            // Differences are shown four times as strong so that small ones can be seen: 3 becomes
            // 12, and 64 or more is capped at 255.
            diff.rgb[i + c] = static_cast<unsigned char>(d * 4 > 255 ? 255 : d * 4);
            off = off || d > tolerance;
        }
        // A pixel counts once, however many of its channels are off.
        if (off) ++differing;
    }
    if (differing <= maxDiffering) return ::testing::AssertionSuccess();
    writePng(name + ".actual.png", actual);
    writePng(name + ".diff.png", diff);
    return ::testing::AssertionFailure() << differing << " pixels differ from " << golden << " by more than "
                                         << tolerance << " levels (allowed " << maxDiffering << "); wrote "
                                         << name << ".actual.png and " << name << ".diff.png";
}

std::vector<FeedbackPrim> feedback(const std::function<void()>& draw)
{
    std::vector<GLfloat> buffer(1 << 16);
    // The buffer must be set before feedback mode is entered. In that mode GL rasterises nothing,
    // so the drawing under test leaves the back buffer as it was.
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_2D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    // Switching back returns the number of values written, or a negative number if the 65536
    // floats were not enough.
    const GLint n = glRenderMode(GL_RENDER);
    std::vector<FeedbackPrim> prims;
    if (n < 0) {
        ADD_FAILURE() << "feedback buffer overflow";
        return prims;
    }
    // Moves the caller's index past the vertices it reads. GL_2D gives two floats per vertex, x
    // and y, with no depth or colour.
    auto take = [&](GLint& i, FeedbackPrim::Kind kind, int vertices) {
        FeedbackPrim p{kind, {}};
        for (int v = 0; v < vertices; ++v) {
            p.xy.push_back(buffer[i++]);
            p.xy.push_back(buffer[i++]);
        }
        prims.push_back(std::move(p));
    };
    for (GLint i = 0; i < n;) {
        const int token = static_cast<int>(buffer[i++]);
        switch (token) {
        case GL_POINT_TOKEN: take(i, FeedbackPrim::Point, 1); break;
        case GL_LINE_TOKEN:
        case GL_LINE_RESET_TOKEN: take(i, FeedbackPrim::Line, 2); break;
        // A polygon carries its vertex count after the token: a triangle is the token, 3 and six
        // coordinates, eight values in all.
        case GL_POLYGON_TOKEN: {
            const int count = static_cast<int>(buffer[i++]);
            take(i, FeedbackPrim::Polygon, count);
            break;
        }
        case GL_BITMAP_TOKEN:
        case GL_DRAW_PIXEL_TOKEN:
        case GL_COPY_PIXEL_TOKEN: i += 2; break;
        case GL_PASS_THROUGH_TOKEN: i += 1; break;
        // The length of an unknown record is not known, so the next token cannot be found and
        // parsing has to stop.
        default: ADD_FAILURE() << "unknown feedback token " << token; return prims;
        }
    }
    return prims;
}

}  // namespace gltest

namespace gltest {

Image readBottomLeft(int w, int h)
{
    const Image full = readBackBuffer();
    Image crop;
    crop.w = w;
    crop.h = h;
    // Rows run top first, so the lowest h rows start at full.h - h: for 100 of 700 rows, y runs
    // from 600 to 699. w and h must not exceed the framebuffer.
    for (int y = full.h - h; y < full.h; ++y) crop.rgb.insert(crop.rgb.end(), full.at(0, y), full.at(0, y) + 3 * w);
    return crop;
}

std::vector<FeedbackPrim> primitivesOf(const std::vector<FeedbackPrim>& prims, FeedbackPrim::Kind kind)
{
    std::vector<FeedbackPrim> out;
    for (const auto& p : prims)
        if (p.kind == kind) out.push_back(p);
    return out;
}

void useWindowPixels()
{
    GLint vp[4] = {0, 0, 0, 0};
    // The viewport is read at each call, so the mapping follows a viewport changed since
    // resetState(). One unit is one pixel, counted from the viewport's lower left corner.
    glGetIntegerv(GL_VIEWPORT, vp);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, vp[2], 0.0, vp[3], -10.0, 10.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

}  // namespace gltest
