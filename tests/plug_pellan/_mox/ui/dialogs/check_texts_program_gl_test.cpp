// The texts of the check boxes in the dark dialogs through the program: each
// shown check's text is drawn light on the dialog's dark panel, as in the
// panel column, not in the dark colour its box was drawn with last. Skipped
// without a display.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "oxulib/image/zbits.h"
#include "oxulib/image/zgraphfile.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"

namespace {

namespace fs = std::filesystem;

class DialogCheckTextsProgram : public moxtest::ExperimentsProgramTest {};

TEST_F(DialogCheckTextsProgram, CheckTextsAreLightOnTheDarkDialogs)
{
    const fs::path project = save("checks.mec", {1.0});
    struct Dialog {
        const char* name;
        const char* open;
    };
    for (const Dialog& d : {Dialog{"moxFreeEnergyDialog", "type=Mox_freeEnergy initLigands=1\n"},
                            Dialog{"exportDialog", "type=Mox_ExportSimulation\n"}}) {
        SCOPED_TRACE(d.name);
        const fs::path shot = dir_ / (std::string(d.name) + ".png");
        const fs::path dumpPath = dir_ / (std::string(d.name) + ".txt");
        moxtest::Dump last;
        runDumpAndSave(project,
                       std::string(d.open) + "@idle\n@frames 3\n@screenshot " + shot.string() + "\n@dump " +
                           dumpPath.string() + "\n",
                       last);
        ZBits image;
        ASSERT_TRUE(zGraphFileLoad(shot.string().c_str(), &image, 0, 0));
        int checks = 0;
        for (const moxtest::DumpRow& row : moxtest::dumpSubtree(moxtest::readDumpRows(dumpPath), d.name)) {
            if (row.cls != "ZUICheck" || !row.visible || row.text.empty() || row.w <= row.h) continue;
            ++checks;
            // The brightest pixel right of the box, where the text stands.
            int brightest = 0;
            const int top = image.h() - static_cast<int>(row.y + row.h);
            for (int y = std::max(top, 0); y < std::min(top + static_cast<int>(row.h), image.h()); ++y)
                for (int x = static_cast<int>(row.x + row.h) + 2; x < std::min(static_cast<int>(row.x + row.w), image.w());
                     ++x) {
                    const unsigned char* p = image.pixel(x, y);
                    brightest = std::max(brightest, std::min({int(p[0]), int(p[1]), int(p[2])}));
                }
            EXPECT_GT(brightest, 170) << row.name << " '" << row.text << "'";
        }
        EXPECT_GT(checks, 0);
    }
}

}  // namespace
