// Modal dialogs through the program: drawn above every other widget, and
// message boxes answered from the keyboard.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "plug_pellan/_mox/session/session_fixture.h"
#include "plug_pellan/_mox/ui/support/project_file.h"
#include "plug_pellan/_mox/ui/support/widget_dump_reader.h"
#include "support/program_run.h"
#include "support/screenshot_image.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Screenshot;

class ModalDialogs : public testsupport::ProgramTest {};

TEST_F(ModalDialogs, TheImportDialogIsDrawnOverTheFloatingDataList) {
    const fs::path data = dir_ / "data.txt";
    testsupport::writeFile(data, "time A\n0 1\n1 2\n2 3\n");
    const fs::path shot = dir_ / "import.png";
    // The floating list lies over the right half of the dialog, which came
    // earlier in the layout.
    const testsupport::Result r = run("@idle\ntype=Mox_DetachRepo\n@idle\n@answer " + data.string() +
                                      "\ntype=Mox_BeginImportData2 importDataType=0\n@idle\n@screenshot " +
                                      shot.string() + "\n@quit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const Screenshot s(shot);
    ASSERT_TRUE(s.ok());
    // The dialog's light status bar, found left of the list, runs on under
    // where the list floats.
    auto lightRow = [&](int y) {
        for (int x = 200; x < 480; ++x) {  // between its two texts
            if (s.brightness(x, y) <= 600) return false;
        }
        return true;
    };
    int bar = -1;
    for (int y = 0; y + 3 < s.height() && bar < 0; ++y) {
        if (lightRow(y) && lightRow(y + 3)) bar = y + 1;
    }
    ASSERT_GE(bar, 0);
    for (const int x : {700, 800, 900, 980}) EXPECT_GT(s.brightness(x, bar), 600) << "at " << x << "," << bar;
}

TEST_F(ModalDialogs, EnterAnswersAMessageBoxWithItsDefaultButtonAndEscapeWithCancel) {
    const fs::path a = dir_ / "a.mec";
    const fs::path b = dir_ / "b.mec";
    for (const fs::path& p : {a, b}) {
        xcore::document::ProjectDocument document;
        mox::session::test::loadEquilibriumProject(document);
        ASSERT_TRUE(moxtest::writeProjectFile(p, document));
    }
    const fs::path kept = dir_ / "kept.txt";
    const fs::path replaced = dir_ / "replaced.txt";
    const std::string ask = "type=Mox_Open confirmReplace=1 filespec='" + b.string() + "'\n@idle\n";
    // Escape keeps the open project; Enter presses "Open".
    const testsupport::Result r = run(ask + "@key escape\n@idle\n@dump " + kept.string() + "\n" + ask +
                                          "@key enter\n@idle\n@dump " + replaced.string() + "\n@quit\n",
                                      {a.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string log = trace();
    const std::string box = "MessageBox title='Replace Open Project?' text='Open b.mec and close the current project?";
    const std::size_t first = log.find(box);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find(box, first + 1), std::string::npos);
    const auto before = moxtest::readDump(kept);
    const auto after = moxtest::readDump(replaced);
    ASSERT_TRUE(before.count("modelFilename") && after.count("modelFilename"));
    EXPECT_EQ(before.at("modelFilename").text, a.string());
    EXPECT_EQ(after.at("modelFilename").text, b.string());
    // Neither box is left open.
    for (const auto* dump : {&before, &after}) {
        for (const auto& [name, row] : *dump) {
            EXPECT_FALSE(row.visible && row.cls == "ZUIText" && row.text.rfind("Open b.mec", 0) == 0) << name;
        }
    }
}

}  // namespace
