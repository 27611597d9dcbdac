// Font atlases, text drawing, image files and texture uploads. Goals: atlas of
// DejaVu Sans at 10 points (codes 32-255) under 10 ms and at 60 points under
// 20 ms; a 1024x700 frame of 2 000 glyphs of 10-point text under 8 ms and of
// 10 000 glyphs under 25 ms on llvmpipe. Image files and uploads are reported.
// The GL parts need a display: without DISPLAY it runs itself again under
// xvfb-run, and skips them with a message when that is missing.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_display.h"
#include "support/bench_table.h"
#include "oxulib/gfx/zglfont.h"
#include "oxulib/gfx/zglfw3tools.h"
#include "oxulib/gfx/zgltexture.h"
#include "oxulib/gfx/zgltools.h"
#include "oxulib/image/zbitmapdesc.h"
#include "oxulib/image/zgraphfile.h"
#include "support/bench_runner.h"

namespace fs = std::filesystem;

namespace {

// Set once at the start of benchProgram, before any benchmark runs. While it is false there is no
// window and so no GL context, and each benchmark must keep clear of GL calls.
bool haveDisplay = false;
const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Both ends are included: 32 to 255 gives 224 codes. Each code becomes one byte, so 128 and up are
// single bytes, not UTF-8 sequences. from must be above 0, as the callers pass c_str() and a zero
// byte would end the list.
std::string fontCodes(int from, int to) {
    std::string s;
    for (int c = from; c <= to; c++) s.push_back(static_cast<char>(c));
    return s;
}

// With a display the time covers building the atlas and uploading it, without one the build alone;
// the labels in benchProgram change on the same condition.
void atlas(benchmark::State& state, float points) {
    std::string codes = fontCodes(32, 255);
    for (auto _ : state) {
        ZGLFont font;
        ZBitmapDesc bm;
        int ok = haveDisplay ? zglFontLoadBitmap(codes.c_str(), kFont, points, bm, &font)
                             : zglFontBuildAtlas(codes.c_str(), kFont, points, bm, &font);
        if (!ok) state.SkipWithError("font not available");
        state.counters["atlas_w"] = bm.memW;
        state.counters["atlas_h"] = bm.memH;
        if (haveDisplay) {
            // GL may return before its work is done, so the wait brings the upload into the
            // measured time. Deleting the texture keeps the iterations from piling up textures.
            glFinish();
            glDeleteTextures(1, &font.tex);
        }
    }
}
void BM_FontAtlas10(benchmark::State& state) { atlas(state, 10); }
void BM_FontAtlas60(benchmark::State& state) { atlas(state, 60); }
BENCHMARK(BM_FontAtlas10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FontAtlas60)->Unit(benchmark::kMillisecond);

// The atlas without GL, in the same process.
void BM_FontAtlasBuild60(benchmark::State& state) {
    std::string codes = fontCodes(32, 255);
    for (auto _ : state) {
        ZGLFont font;
        ZBitmapDesc bm;
        // Builds without GL even when a display is there, so this time can be set against
        // BM_FontAtlas60, which then includes the upload.
        if (!zglFontBuildAtlas(codes.c_str(), kFont, 60, bm, &font)) state.SkipWithError("font not available");
    }
}
BENCHMARK(BM_FontAtlasBuild60)->Unit(benchmark::kMillisecond);

// The upload alone of the 60-point atlas into a fresh texture.
void BM_FontAtlasUpload60(benchmark::State& state) {
    if (!haveDisplay) {
        state.SkipWithError("no display");
        // After SkipWithError the loop body is not entered.
        for (auto _ : state) {
        }
        return;
    }
    std::string codes = fontCodes(32, 255);
    ZGLFont font;
    ZBitmapDesc bm;
    // The error also keeps the loop below from running, so a bitmap that was not built never
    // reaches glTexImage2D.
    if (!zglFontBuildAtlas(codes.c_str(), kFont, 60, bm, &font)) state.SkipWithError("font not available");
    for (auto _ : state) {
        GLuint tex = 0;
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        // A complete texture (no mipmaps wanted): Mesa then converts at once.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        // Rows are packed at two bytes a pixel. With GL's default alignment of 4, a row of odd
        // width would be read with padding: 101 pixels are 202 bytes, but GL would step 204 and
        // shear the image.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, bm.memW, bm.memH, 0, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE,
                     bm.bits);
        glFinish();
        glDeleteTextures(1, &tex);
    }
}
BENCHMARK(BM_FontAtlasUpload60)->Unit(benchmark::kMillisecond);

void textFrame(benchmark::State& state) {
    const int glyphs = static_cast<int>(state.range(0));
    if (!haveDisplay) {
        state.SkipWithError("no display");
        for (auto _ : state) {
        }
        return;
    }
    // Static, because the function is entered for both glyph counts and may be entered again while
    // the library settles the iteration count: the font is loaded once, outside the timed loop,
    // and a failure is remembered too.
    static bool loaded = zglFontLoad("bench10", kFont, 10, 32, 126);
    if (!loaded) state.SkipWithError("font not available");
    const char* line = "The quick brown fox jumps over the lazy dog 0123";  // 48 glyphs
    const int perLine = 48;
    glViewport(0, 0, 1024, 700);
    zglProjectionIdentity();
    zglPixelMatrixFirstQuadrant();
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        int left = glyphs;
        // For 2 000 glyphs this prints 41 full lines (1 968 glyphs) and a last one cut to 32; for
        // 10 000 it prints 208 full lines and one of 16.
        for (int i = 0; left > 0; i++, left -= perLine) {
            // Fifty lines fill the height, from y = 690 down to 4; each further fifty start again
            // at the top, 5 pixels to the right. With 10 000 glyphs the last line has i = 208, so
            // x = 20.
            float x = static_cast<float>((i / 50) * 5 % 700), y = static_cast<float>(690 - (i % 50) * 14);
            zglFontPrint(line, x, y, "bench10", 0, nullptr, left < perLine ? left : -1);
        }
        glFinish();
    }
}
// benchProgram looks results up as "BM_TextFrame/2000" and "BM_TextFrame/10000": the name and
// arguments here must match those strings.
BENCHMARK(textFrame)->Name("BM_TextFrame")->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The process id keeps runs at the same time apart. Every call makes sure the folder exists, so
// save and load work in either order.
fs::path benchDir() {
    static fs::path dir = fs::temp_directory_path() / ("pellan-bench-image-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

// Filled on the first call, with null bits as the sign that this is still to do. All image file
// benchmarks share this one bitmap, so none may change it.
ZBitmapDesc& picture() {
    static ZBitmapDesc bm;
    if (!bm.bits) {
        bm.alloc(2048, 2048, 4);
        for (int y = 0; y < 2048; y++)
            for (int x = 0; x < 2048; x++) {
                unsigned char* p = bm.pixel(x, y);
                // The casts keep the low 8 bits, so red and green repeat every 256 pixels: x = 300
                // gives 44. Blue stays between 28 and 228 and never wraps.
                p[0] = static_cast<unsigned char>(x);
                p[1] = static_cast<unsigned char>(y);
                p[2] = static_cast<unsigned char>(128 + 100 * std::sin(x * 0.01) * std::cos(y * 0.013));
                p[3] = 255;
            }
    }
    return bm;
}

void save(benchmark::State& state, const char* name) {
    std::string path = (benchDir() / name).string();
    for (auto _ : state)
        if (!zGraphFileSave(path.c_str(), &picture(), 90, 0)) state.SkipWithError("save failed");
}
void load(benchmark::State& state, const char* name) {
    std::string path = (benchDir() / name).string();
    // A file left by the save benchmark is reused; when a filter runs the load alone, it is
    // written here, outside the timed loop.
    if (!fs::exists(path)) zGraphFileSave(path.c_str(), &picture(), 90, 0);
    for (auto _ : state) {
        ZBitmapDesc bm;
        if (!zGraphFileLoad(path.c_str(), &bm, 0, 0)) state.SkipWithError("load failed");
    }
}
void BM_SavePng(benchmark::State& s) { save(s, "big.png"); }
void BM_LoadPng(benchmark::State& s) { load(s, "big.png"); }
void BM_SaveJpeg(benchmark::State& s) { save(s, "big.jpg"); }
void BM_LoadJpeg(benchmark::State& s) { load(s, "big.jpg"); }
BENCHMARK(BM_SavePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadJpeg)->Unit(benchmark::kMillisecond);

void BM_UploadRgb1000(benchmark::State& state) {
    if (!haveDisplay) {
        state.SkipWithError("no display");
        for (auto _ : state) {
        }
        return;
    }
    ZBitmapDesc bm;
    bm.alloc(1000, 1000, 3);
    bm.fill(90);
    // One texture is loaded again in each iteration, whereas BM_FontAtlasUpload60 creates a new
    // one each time.
    int tex = zglGenTexture();
    for (auto _ : state) {
        zglLoadTextureFromBitmapDesc(&bm, tex, 1);
        glFinish();
    }
    GLuint t = static_cast<GLuint>(tex);
    glDeleteTextures(1, &t);
}
BENCHMARK(BM_UploadRgb1000)->Unit(benchmark::kMillisecond);

const benchtable::Table kTable({-46, 12, 10, -7});

// name must be the full registered name. A goal of 0 means the time is only reported.
void row(const RecordingReporter& r, const char* label, const char* name, double goalMs) {
    double ms = r.micros(name) / 1000.0;
    // Tested first, because a comparison with NaN is false and a skipped benchmark would otherwise
    // show as "NOT met".
    if (std::isnan(ms)) {
        kTable.row({label, "skipped", goalMs > 0 ? "" : "report"});
        return;
    }
    const std::string goal = goalMs > 0 ? benchtable::format("< %g ms", goalMs) : "report";
    kTable.row({label, {ms, "%.3f ms"}, goal, goalMs > 0 ? (ms < goalMs ? "met" : "NOT met") : ""});
}

}  // namespace

int benchProgram(benchrun::Runner& runner) {
    haveDisplay = benchdisplay::ensureDisplay(runner.argc(), runner.argv(), "PELLAN_BENCH_IMAGE_XVFB", "bench_image",
                                              "GL parts skipped");
    // The final 0 leaves a value already set in the environment as it is.
    setenv("PELLAN_TRACE_SILENT", "1", 0);
    if (haveDisplay) {
        // The window brings the GL context the benchmarks draw with, so it must exist before
        // runner.run().
        zglfwInitialize();
        zglfwCreateWindow(1024, 700, "bench", false);
    }
    runner.reporter().setCountersInColumns(true);
    const RecordingReporter& reporter = runner.run();

    // glGetString needs the context, so the window is destroyed only at the end.
    std::printf("\nFonts, text, image files and textures%s%s\n", haveDisplay ? " on " : "",
                haveDisplay ? reinterpret_cast<const char*>(glGetString(GL_RENDERER)) : "");
    kTable.row({"measure", "time", "goal"});
    row(reporter, haveDisplay ? "atlas DejaVu Sans 10 pt, 32-255 (with upload)" : "atlas DejaVu Sans 10 pt, 32-255",
        "BM_FontAtlas10", 10);
    row(reporter, haveDisplay ? "atlas DejaVu Sans 60 pt, 32-255 (with upload)" : "atlas DejaVu Sans 60 pt, 32-255",
        "BM_FontAtlas60", 20);
    row(reporter, "60 pt atlas without GL", "BM_FontAtlasBuild60", 0);
    row(reporter, "upload of the 60 pt atlas alone", "BM_FontAtlasUpload60", 0);
    row(reporter, "text frame 1024x700, 2 000 glyphs", "BM_TextFrame/2000", 8);
    row(reporter, "text frame 1024x700, 10 000 glyphs", "BM_TextFrame/10000", 25);
    row(reporter, "save 2048x2048 RGBA PNG", "BM_SavePng", 0);
    row(reporter, "load 2048x2048 RGBA PNG", "BM_LoadPng", 0);
    row(reporter, "save 2048x2048 RGBA JPEG (quality 90)", "BM_SaveJpeg", 0);
    row(reporter, "load 2048x2048 JPEG", "BM_LoadJpeg", 0);
    row(reporter, "upload 1000x1000 RGB as 1024x1024 texture", "BM_UploadRgb1000", 0);
    std::error_code ec;
    // With an error code a failed removal does not throw, and the window is still closed.
    fs::remove_all(benchDir(), ec);
    if (haveDisplay) zglfwDestroyWindow();
    return 0;
}
