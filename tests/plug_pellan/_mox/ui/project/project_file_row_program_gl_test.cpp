// The project's File row through the program at two window sizes: a path
// longer than the row loses its start to "...", so the file name at its end
// stays on screen. Skipped without a display.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "plug_pellan/_mox/ui/support/experiments_program.h"
#include "support/screenshot_image.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Dump;

// The File row lies in this band of the panel column, right of its caption.
constexpr int kRowTop = 124, kRowBottom = 148, kTextLeft = 70, kColumnW = 440;

bool light(const testsupport::Screenshot& s, int x, int y) { return s.brightness(x, y) > 450; }

// Rows holding text in the first eight columns of the row's text: dots are
// one or two rows high, the "/" of a path's start most of the line.
int firstGlyphRows(const testsupport::Screenshot& s)
{
    int first = -1;
    for (int x = kTextLeft; x < kColumnW && first < 0; ++x)
        for (int y = kRowTop; y < kRowBottom; ++y)
            if (light(s, x, y)) {
                first = x;
                break;
            }
    if (first < 0) return -1;
    int rows = 0;
    for (int y = kRowTop; y < kRowBottom; ++y) {
        bool any = false;
        for (int x = first; x < first + 8; ++x) any = any || light(s, x, y);
        rows += any;
    }
    return rows;
}

class ProjectFileRowProgram : public moxtest::ExperimentsProgramTest {};

TEST_F(ProjectFileRowProgram, ALongPathShowsDotsAndItsFileName)
{
    fs::create_directories(dir_ / "a_rather_long_folder_name/with/several/levels/of/nesting");
    const fs::path longer = save("a_rather_long_folder_name/with/several/levels/of/nesting/kinetics_run.mec", {1.0});
    for (const auto [w, h] : {std::pair{1024, 700}, std::pair{1300, 900}}) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        SCOPED_TRACE(size);
        rememberWindowSize(w, h);
        const fs::path shot = dir_ / (size + ".png");
        Dump dump;
        runDumpAndSave(longer, "type=WindowPos_Load\n@frames 3\n@idle\n@screenshot " + shot.string() + "\n", dump);
        EXPECT_EQ(moxtest::text(dump, "modelFilename"), longer.string()) << "the whole path stays the text";
        const testsupport::Screenshot s(shot);
        ASSERT_TRUE(s.ok());
        const int rows = firstGlyphRows(s);
        EXPECT_GE(rows, 1) << "a path is shown";
        EXPECT_LE(rows, 2) << "the row starts with dots, not the path's \"/\"";
    }
}

}  // namespace
