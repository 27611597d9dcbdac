// The import's account of its lines through the program: the mapping dialog says which lines were
// read as header, how many data lines are taken and which are left out and why, before Import is
// pressed, on every road to it (the chooser, the message with a file, 2D spectra, a name edit); an
// import without the dialog writes it to the log. The stored points are the lines it takes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "plug_pellan/_mox/ui/support/import_program.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Dump;
using moxtest::ImportProgramTest;
using moxtest::linesStartingWith;

// A header line, titles, and 38 lines of numbers: empty values on lines 14 and 27, NaN on line 33.
std::string gaps()
{
    std::string text = "Stopped flow, 25 C\ntime\tA\n";
    for (int i = 0; i < 38; ++i) {
        const int line = i + 3;
        const std::string value = line == 14 || line == 27 ? "" : line == 33 ? "NaN" : std::to_string(i % 5 + 1);
        text += std::to_string(i) + "\t" + value + "\n";
    }
    return text;
}
const std::string kGapsAccount = "Header: line 1.  Column titles: line 2.\nData: 38 lines (3-40), 35 taken.  Left "
                                 "out: lines 14, 27: an empty cell; line 33: a NaN cell.";

// 40 lines of numbers, a stray "-" on line 13.
std::string strayDash()
{
    std::string text;
    for (int i = 0; i < 40; ++i) text += i == 12 ? "-\n" : std::to_string(i) + " " + std::to_string(i % 3 + 1) + "\n";
    return text;
}

TEST_F(ImportProgramTest, TheDialogSaysWhichLinesAreHeaderTakenAndLeftOutBeforeImport)
{
    const fs::path gapsFile = dir_ / "gaps.txt", dashFile = dir_ / "dash.txt", twoFile = dir_ / "two.txt",
                   spectraFile = dir_ / "spectra.txt";
    testsupport::writeFile(gapsFile, gaps());
    testsupport::writeFile(dashFile, strayDash());
    testsupport::writeFile(twoFile, "time A B\n0 1 2\n1 2 NaN\n2 3 4\n\n\n");
    testsupport::writeFile(spectraFile, "wave\tA\n400\t1\n410\t\n420\t3\n");

    struct Road {
        const char* name;
        std::string lines;  // opens the dialog
        std::string account;
    };
    const std::string byMessage = "type=Mox_BeginImportData2 importDataType=0 filespec='" + dashFile.string() + "'\n@idle\n";
    const std::string renamed = "type=ZUISet key=text val='' toZUI=ImportName2\ntype=Mox_ImportNamedEdited which=2\n@idle\n";
    const std::vector<Road> roads = {
        {"by the chooser", importLines(gapsFile, 0, false), kGapsAccount},
        {"by a message with the file", byMessage,
         "Header: lines 1-13, 12 of them numbers only.  No title line.\nData: 27 lines (14-40), all taken."},
        {"two columns", importLines(twoFile, 0, false),
         "No header.  Column titles: line 1.\nData: 3 lines (2-4), 2 taken.  Left out: line 3: a NaN cell in B."},
        {"a column renamed out of the import", importLines(twoFile, 0, false) + renamed,
         "No header.  Column titles: line 1.\nData: 3 lines (2-4), all taken."},
        {"2D spectra", importLines(spectraFile, 2, false),
         "No header.  Column titles: line 1.\nData: 3 lines (2-4), 2 taken.  Left out: line 3: an empty cell."},
    };
    std::string script;
    for (std::size_t k = 0; k < roads.size(); ++k)
        script += roads[k].lines + "@frames 3\n@dump " + (dir_ / ("road" + std::to_string(k) + ".txt")).string() +
                  "\ntype=Mox_CancelImportData2\n@idle\n";
    // Imported through the dialog, and without it: the stored points are the lines taken.
    script += importLines(gapsFile, 0);
    script += "type=Mox_BeginImportData2 noImportUI=1 importDataType=0 filespec='" + gapsFile.string() +
              "'\n@idle\ntype=Mox_FinishImportData2\n@idle\n";

    Dump dump;
    runDumpAndSave(project(), script, dump);
    for (std::size_t k = 0; k < roads.size(); ++k) {
        SCOPED_TRACE(roads[k].name);
        const Dump shown = moxtest::readDump(dir_ / ("road" + std::to_string(k) + ".txt"));
        EXPECT_TRUE(moxtest::visible(shown, "importLineAccount2"));
        EXPECT_EQ(moxtest::text(shown, "importLineAccount2"), roads[k].account);
    }
    const std::string log = trace();
    std::string flat = kGapsAccount;
    flat[flat.find('\n')] = ' ';
    EXPECT_NE(log.find("Import of " + gapsFile.string() + ": " + flat), std::string::npos) << log;

    const auto traces = linesStartingWith(savedListing(), "trace ");
    ASSERT_EQ(traces.size(), 2u);
    for (const std::string& t : traces) EXPECT_NE(t.find("rows 1 points 35 "), std::string::npos) << t;
}

// The dialog's fixed height holds a long account beside both notices of a broken block: at both
// window sizes, for time courses and for 2D spectra (whose dialog is shorter), the account is
// inside the dialog above a whole Import button.
TEST_F(ImportProgramTest, ALongLineAccountFitsTheDialogAtBothWindowSizes)
{
    std::string text = strayDash() + "1e3 3\n1001\n";
    for (int i = 0; i < 60; ++i) text += std::to_string(1002 + i) + (i % 3 ? " NaN\n" : " 4\n");
    text += "0 0\n5000 1\n5001 2\nend of run\n";
    const fs::path file = dir_ / "long.txt", spectra = dir_ / "long_spectra.txt";
    testsupport::writeFile(file, text);
    testsupport::writeFile(spectra, "wave A\n" + text);
    const std::string account =
        "Header: lines 1-13, 12 of them numbers only.  No title line.\nData: 89 lines (14-102), 48 taken.  Left "
        "out: line 42: an empty cell; lines 44-45, 47-48, 50-51, 53-54, 56-57 and 30 more: a NaN cell; lines "
        "103-105: a line of zeros (line 103) ends the data; line 106: text after the data.";
    for (const auto& [w, h] : {std::pair{1024, 700}, std::pair{1600, 1000}}) {
        rememberWindowSize(w, h);
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        std::string script;
        for (int kind : {0, 2}) {
            const std::string name = size + "_kind" + std::to_string(kind);
            script += importLines(kind == 0 ? file : spectra, kind, false) + "@frames 3\n@dump " +
                      (dir_ / (name + ".txt")).string() + "\n@screenshot " + (dir_ / (name + ".png")).string() +
                      "\ntype=Mox_CancelImportData2\n@idle\n";
        }
        Dump dump;
        runDumpAndSave(project(), script, dump);
        for (int kind : {0, 2}) {
            const std::string name = size + "_kind" + std::to_string(kind);
            SCOPED_TRACE(name);
            const Dump d = moxtest::readDump(dir_ / (name + ".txt"));
            ASSERT_TRUE(moxtest::has(d, "importLineAccount2"));
            const moxtest::DumpRow& shown = d.at("importLineAccount2");
            const moxtest::DumpRow& dialog = d.at("importMapperDlg2");
            const moxtest::DumpRow& button = d.at("mapperImportButton2");
            const moxtest::DumpRow& notice = d.at("importMappingNotice2");
            // The spectra file's first line moves every line one down.
            EXPECT_EQ(shown.text.substr(0, 7), "Header:");
            if (kind == 0) EXPECT_EQ(shown.text, account);
            // Rectangles y up: the account's lines, the notice below them, a whole button below that.
            EXPECT_GT(shown.h, 40.f);
            EXPECT_GE(shown.x, dialog.x);
            EXPECT_LE(shown.x + shown.w, dialog.x + dialog.w);
            EXPECT_GE(shown.y, notice.y + notice.h);
            EXPECT_GE(notice.y, button.y + button.h);
            EXPECT_GT(button.h, 15.f) << "the Import button is squeezed out";
            EXPECT_GE(button.y, dialog.y);
            EXPECT_LE(dialog.y + dialog.h, static_cast<float>(h));
            if (const char* keep = std::getenv("PELLAN_KEEP_SCREENSHOT"))
                fs::copy_file(dir_ / (name + ".png"), fs::path(keep) / (name + ".png"),
                              fs::copy_options::overwrite_existing);
        }
    }
}

}  // namespace
