// Measured-data import through the program: the chooser answered by the test script, the
// mapping dialog dumped, the import finished, and the saved project listed by
// `pellan-project data`. Refused files leave the listing as it was.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "plug_pellan/_mox/ui/support/import_program.h"
#include "support/screenshot_image.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Dump;

using moxtest::ImportProgramTest;
using moxtest::linesStartingWith;

// The listing escapes a backslash and a double quote with a backslash.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        // Without the escapes the folder name run "7" data would not match its entry in the
        // listing.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

TEST_F(ImportProgramTest, ATableWithHeaderTitlesSigmaAndAMissingValueBecomesOneCollection)
{
    // A folder name with blanks and quotes travels unchanged into the source text.
    const fs::path file = dir_ / "run \"7\" data" / "kinetics 1.txt";
    // The prose line is header and the second line holds the titles. The sigma column belongs to
    // A, the data column before it; B has no sigma and loses its row at 0.5, where the value is
    // null.
    testsupport::writeFile(file,
                           "Stopped flow, 25 C\r\n"
                           "time\tA\tsigma\tB\r\n"
                           "0\t1.5\t0.1\t2\r\n"
                           "0.5\t1.25\t0.2\tnull\r\n"
                           "1\t1\t0.3\t4\r\n");
    Dump dump;
    const fs::path listDump = dir_ / "list.txt";
    // The trace rows of the data list show only with showRepoTraces set, so the script sets it and
    // rebuilds the list before dumping it.
    runDumpAndSave(project(),
                   importLines(file, 0) +
                       "type=Mox_SetProjectOption key=showRepoTraces val=1\ntype=Mox_UpdateProjectDataList\n@idle\n"
                       "@dump " + listDump.string() + "\n",
                   dump);
    const std::string listing = savedListing();

    // The data list: the collection's row with its source and description, then a row per trace
    // with its name and point count.
    std::vector<std::string> rowTexts;
    // Empty texts and the "+" and "-" signs are dropped, so that the texts with content remain to
    // be compared.
    for (const moxtest::DumpRow& row : moxtest::dumpSubtree(moxtest::readDumpRows(listDump), "dataList"))
        if (row.cls == "ZUIText" && !row.text.empty() && row.text != "+" && row.text != "-")
            rowTexts.push_back(row.text);
    EXPECT_EQ(rowTexts, (std::vector<std::string>{"kinetics 1", "(no experiments)", "A", "data=3", "B", "data=2"}));

    const auto collections = linesStartingWith(listing, "collection ");
    ASSERT_EQ(collections.size(), 1u) << listing;
    // The stored source is the path followed by a blank, both inside the quotes.
    EXPECT_NE(collections[0].find(" traces 2 source " + quoted(file.string() + " ")), std::string::npos)
        << collections[0];

    const auto traces = linesStartingWith(listing, "trace ");
    ASSERT_EQ(traces.size(), 2u) << listing;
    EXPECT_NE(traces[0].find("rows 1 points 3 sigma 1"), std::string::npos) << traces[0];
    EXPECT_NE(traces[0].find("name \"A\""), std::string::npos) << traces[0];
    EXPECT_NE(traces[1].find("rows 1 points 2 sigma 0"), std::string::npos) << traces[1];
    EXPECT_NE(traces[1].find("name \"B\""), std::string::npos) << traces[1];

    // The file's numbers: A with its sigma column, B without the row of the missing value.
    const auto points = linesStartingWith(listing, "point ");
    const auto sigmas = linesStartingWith(listing, "sigma ");
    // The id starts after the six characters of "trace " and runs to the next blank: "trace 12
    // rows 1" gives "12". The point and sigma lines begin with the same id.
    const std::string a = traces[0].substr(6, traces[0].find(' ', 6) - 6);
    const std::string b = traces[1].substr(6, traces[1].find(' ', 6) - 6);
    EXPECT_EQ(points, (std::vector<std::string>{"point " + a + " 0 1.5", "point " + a + " 0.5 1.25",
                                                "point " + a + " 1 1", "point " + b + " 0 2",
                                                "point " + b + " 1 4"}))
        << listing;
    // The listing prints enough digits to restore the exact double, so 0.1 appears as
    // 0.10000000000000001, while 1.5 and 1.25 above are exact and stay short.
    EXPECT_EQ(sigmas, (std::vector<std::string>{"sigma " + a + " 0 0.10000000000000001",
                                                "sigma " + a + " 0.5 0.20000000000000001",
                                                "sigma " + a + " 1 0.29999999999999999"}))
        << listing;
    // The dialog is gone once the import is finished.
    EXPECT_FALSE(moxtest::visible(dump, "importMapperDlg2"));
}

// The MessageBox lines of a trace log, in order.
std::vector<std::string> boxLines(const std::string& log)
{
    std::vector<std::string> out;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        // Whatever the log puts before the words is cut off, so the lines compare equal to those
        // made by box().
        const std::size_t at = line.find("MessageBox title=");
        if (at != std::string::npos) out.push_back(line.substr(at));
    }
    return out;
}

std::string box(const std::string& title, const std::string& text)
{
    return "MessageBox title='" + title + "' text='" + text + "'";
}

// ASCII text as UTF-16 or UTF-32 code units, little-endian, after a byte-order mark when asked.
std::string wideText(const std::string& text, int unit, bool mark)
{
    std::string out;
    auto put = [&](unsigned code) {
        // The low byte goes first: "t" (0x74) becomes 74 00 in UTF-16 and 74 00 00 00 in UTF-32,
        // and the mark 0xFEFF becomes FF FE.
        for (int b = 0; b < unit; ++b) out += static_cast<char>((code >> (8 * b)) & 0xFF);
    };
    if (mark) put(0xFEFF);
    // The cast keeps a char that is negative on this platform from being widened to a code with
    // its high bits set.
    for (char c : text) put(static_cast<unsigned char>(c));
    return out;
}

// 121 lines under a title line; line 100 of the file is the word abc.
std::string textLineAt100()
{
    std::string text = "time A\n";
    for (int i = 0; i < 98; ++i) text += std::to_string(i) + "\t" + std::to_string(i % 5 + 1) + "\n";
    text += "abc\n";
    for (int i = 98; i < 119; ++i) text += std::to_string(i) + "\t" + std::to_string(i % 5 + 1) + "\n";
    return text;
}

// 121 data lines: line 31 has no value, line 61 a missing time ("null") and line 91 an empty
// time (a leading tab); 118 points remain.
std::string missingCells()
{
    std::string text = "time\tA\n";
    for (int i = 0; i < 121; ++i) {
        const std::string value = std::to_string(i % 9 + 1);
        if (i == 30) text += std::to_string(i) + "\tnull\n";
        else if (i == 60) text += "null\t" + value + "\n";
        else if (i == 90) text += "\t" + value + "\n";
        else text += std::to_string(i) + "\t" + value + "\n";
    }
    return text;
}

const std::string kXRoles = "(time, or a name beginning with wave or conc)";
// This text belongs to textLineAt100(): its line number, field and the count of 98 all follow from
// that function.
const std::string kBrokenAt100 = "The data end at line 100: its field 1 (\"abc\") is not a number.  Only the lines "
                                 "below it are read as data, and the 98 lines of numbers above it are left in the "
                                 "header.";

// All files go through one run of the program, and the boxes are compared as one whole list. A
// second box for a file, a missing one or a changed order therefore fails the test.
TEST_F(ImportProgramTest, WithoutTheDialogEveryImportThatAddsNothingSaysWhyInOneBox)
{
    struct Hostile {
        const char* name;
        std::string bytes;
        std::string box;  // the one box it shows
    };
    const std::string unicode = "text, which the import cannot read.  Please save it as plain text (UTF-8) and "
                                "import it again.";
    // The NUL is appended as a character, because a string made from a literal would end at it.
    // The UTF-32 text has no byte-order mark, so it must be recognised from its bytes. In
    // badrow.txt the line "0 x" becomes the title line, which is why the message names column 1
    // "0".
    const Hostile files[] = {
        {"empty.txt", "", box("Invalid Format", "The file is empty: there is no data to import.")},
        {"header.txt", "Run 7\ntime\tA\n",
         box("Invalid Format",
             "The file holds no data: no line of it consists of numbers separated by tabs, commas or blanks.")},
        {"nul.txt", std::string("time A\n0 1\n1") + '\0' + " 2\n2 3\n",
         box("Invalid Format", "The file holds a NUL byte on line 3, so it is not a plain text table.  Please "
                               "correct the file before importing.")},
        {"utf16.txt", wideText("time A\r\n0 1\r\n1 2\r\n", 2, true), box("Invalid Format", "The file is UTF-16 " + unicode)},
        {"utf32.txt", wideText("time A\n0 1\n1 2\n", 4, false), box("Invalid Format", "The file is UTF-32 " + unicode)},
        // A bad cell in the second line makes that line the title line.
        {"badrow.txt", "time A\n0 x\n1 2\n2 3\n",
         box("Invalid Format", "Column 1 (\"0\") comes before any x column " + kXRoles + ", so it has no x values.")},
        {"times.txt", "time time time time\n0 1 2 3\n1 2 3 4\n",
         box("Invalid Format", "No column holds data: \"time\", \"time\", \"time\", \"time\" only name x columns " +
                                   kXRoles + " or sigma columns, so there is no trace to import.")},
        {"sigmas.txt", "time,sigma,sigma\n0,1,2\n1,2,3\n",
         box("Invalid Format", "No column holds data: \"time\", \"sigma\", \"sigma\" only name x columns " +
                                   kXRoles + " or sigma columns, so there is no trace to import.")},
        {"conc.txt", "time concentration\n0 1\n1 2\n",
         box("Invalid Format", "No column holds data: \"time\", \"concentration\" only name x columns " + kXRoles +
                                   " or sigma columns, so there is no trace to import.")},
        {"emptycolumn.txt", "time A B\n0 1 null\n1 2 NaN\n",
         box("Invalid Format", "Column 3 (\"B\") gives no point: each of its values is missing, or its time lies "
                               "outside 0 to 1e10 after the time offset.  The data file does not follow the required "
                               "format. Please check for extra tabs between columns and ensure that round off errors "
                               "have not resulted in time columns with repeating values. See the instruction manual "
                               "for guidelines.")},
        {"line100.txt", textLineAt100(), box("Invalid Format", kBrokenAt100)},
    };
    // The finish message is sent after a refused beginning as well, and must not add a box of its
    // own.
    const auto importWithoutDialog = [](const fs::path& path) {
        return "type=Mox_BeginImportData2 noImportUI=1 importDataType=0 filespec='" + path.string() +
               "'\n@idle\ntype=Mox_FinishImportData2\n@idle\n";
    };
    std::string script;
    std::vector<std::string> expected;
    for (const Hostile& f : files) {
        testsupport::writeFile(dir_ / f.name, f.bytes);
        script += importWithoutDialog(dir_ / f.name);
        expected.push_back(f.box);
    }
    const fs::path gone = dir_ / "gone.txt";
    // This path is never written, so the box ends with the system's own words for a file that does
    // not exist.
    script += importWithoutDialog(gone);
    expected.push_back(
        box("Import Failed", "The file " + gone.string() + " could not be read: No such file or directory"));
    // A valid file after them: missing values and missing times are left out.
    const fs::path valid = dir_ / "valid.txt";
    testsupport::writeFile(valid, missingCells());
    // Coming last, the valid file also shows that twelve refusals in a row leave nothing behind
    // that stops the next import.
    script += importWithoutDialog(valid);

    Dump dump;
    runDumpAndSave(project(), script, dump);
    EXPECT_EQ(boxLines(trace()), expected);

    // Only the valid file reached the project: one collection of one trace.
    const std::string listing = savedListing();
    const auto collections = linesStartingWith(listing, "collection ");
    ASSERT_EQ(collections.size(), 1u) << listing;
    EXPECT_NE(collections[0].find(" traces 1 "), std::string::npos) << collections[0];
    const auto traces = linesStartingWith(listing, "trace ");
    ASSERT_EQ(traces.size(), 1u) << listing;
    EXPECT_NE(traces[0].find("rows 1 points 118 "), std::string::npos) << traces[0];
    const std::string id = traces[0].substr(6, traces[0].find(' ', 6) - 6);
    // No point was put at time 0 for a missing time: the first two points are the file's first two lines.
    const auto points = linesStartingWith(listing, "point " + id + " ");
    ASSERT_EQ(points.size(), 118u);
    EXPECT_EQ(points[0], "point " + id + " 0 1");
    EXPECT_EQ(points[1], "point " + id + " 1 2");
}

TEST_F(ImportProgramTest, TheDialogNamesWhatItLeavesOutAndWhyImportIsDisabled)
{
    struct Shown {
        const char* name;
        std::string bytes;
        std::string notice;
        bool enabled;
        std::string total;
    };
    // A notice does not always block: line100.txt names the 98 lines left out but can be imported
    // with the 21 below. The next two have no usable columns and are disabled, though their two
    // data lines are still counted.
    const Shown files[] = {
        {"line100.txt", textLineAt100(), kBrokenAt100, true, "Datapoints: 21"},
        {"badrow.txt", "time A\n0 x\n1 2\n2 3\n",
         "Column 1 (\"0\") comes before any x column " + kXRoles + ", so it has no x values.", false, "Datapoints: 2"},
        {"conc.txt", "time concentration\n0 1\n1 2\n",
         "No column holds data: \"time\", \"concentration\" only name x columns " + kXRoles +
             " or sigma columns, so there is no trace to import.",
         false, "Datapoints: 2"},
        {"missing.txt", missingCells(), "", true, "Datapoints: 118"},
    };
    std::string script;
    for (const Shown& f : files) {
        testsupport::writeFile(dir_ / f.name, f.bytes);
        // With false as last argument importLines leaves the dialog open, so the dump catches it
        // with its notice. The cancel then clears the way for the next file.
        script += importLines(dir_ / f.name, 0, false) + "@frames 3\n@dump " + (dir_ / f.name).string() +
                  ".dump\ntype=Mox_CancelImportData2\n@idle\n";
    }
    // A file refused before the dialog opens says why in its box, as without the dialog.
    const fs::path empty = dir_ / "empty.txt";
    testsupport::writeFile(empty, "\n\n");
    script += importLines(empty, 0, false);
    // The file with missing cells imported through the dialog stores what the dialog counted.
    script += importLines(dir_ / "missing.txt", 0);

    Dump dump;
    runDumpAndSave(project(), script, dump);
    for (const Shown& f : files) {
        SCOPED_TRACE(f.name);
        const Dump shown = moxtest::readDump(dir_ / (std::string(f.name) + ".dump"));
        EXPECT_TRUE(moxtest::visible(shown, "importMapperDlg2"));
        EXPECT_EQ(moxtest::text(shown, "importMappingNotice2"), f.notice);
        // Checked first because at() below throws when the widget is not in the dump.
        ASSERT_TRUE(moxtest::has(shown, "mapperImportButton2"));
        EXPECT_EQ(!shown.at("mapperImportButton2").disabled, f.enabled);
        EXPECT_EQ(moxtest::text(shown, "importTotalDatapoints2"), f.total);
    }
    // One box in the whole run: the four files that reached the dialog give their reasons on the
    // notice line and must not raise a box too.
    EXPECT_EQ(boxLines(trace()),
              (std::vector<std::string>{box("Invalid Format", "The file is empty: there is no data to import.")}));
    const auto traces = linesStartingWith(savedListing(), "trace ");
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_NE(traces[0].find("rows 1 points 118 "), std::string::npos) << traces[0];
}

TEST_F(ImportProgramTest, RefusedFilesShowTheirBoxAndLeaveTheProjectAsItWas)
{
    const fs::path original = project();
    // Taken from the project before the run, so it can be compared whole with the listing of the
    // saved one.
    const std::string before = dataListing(original);

    std::string wide = "0";
    // The fields 0 to 2000 are 2001 columns, one more than the message allows.
    for (int i = 1; i < 2001; ++i) wide += "\t" + std::to_string(i);
    // The line has 8894 bytes: 6894 digits and 2000 tabs. Index 4447 falls on the third digit of
    // 1111, so a digit is replaced and not a tab. Hitting a tab would join two fields and bring
    // the line back to 2000 columns.
    wide[wide.size() / 2] = '\xe9';  // raw bytes do not change the count
    const fs::path tooWide = dir_ / "wide.txt";
    testsupport::writeFile(tooWide, wide + "\n1\t2\n");
    const fs::path emptyColumn = dir_ / "empty.txt";
    testsupport::writeFile(emptyColumn, "time A B\n0 1 null\n1 2 NaN\n2 3 null\n");
    const fs::path noData = dir_ / "nodata.txt";
    testsupport::writeFile(noData, "just a note\nno numbers here\n");

    Dump dump;
    runDumpAndSave(original, importLines(tooWide, 0) + importLines(emptyColumn, 0) + importLines(noData, 0), dump);
    EXPECT_EQ(savedListing(), before);
    // These are beginnings of the messages: the listed pieces must turn up in this order, and the
    // rest of each box is left unchecked.
    expectInOrder(trace(), {"MessageBox title='Invalid Format' text='Your data appears to contain more than 2000 "
                            "columns.  Please average the data appropriately before importing.'",
                            "MessageBox title='Invalid Format' text='Column 3 (\"B\") gives no point",
                            "MessageBox title='Invalid Format' text='The file holds no data"});
}

// Import Data... of every kind, the rate-file import of Batch Edit and a titration profile, on
// what project Open refuses: a pipe with no writer (whose opening would wait for good), a device without end, a
// folder, and a regular file beyond the reader's bound (sparse, so it costs no disk).
TEST_F(ImportProgramTest, PipesDevicesFoldersAndHugeFilesAreRefusedUnreadWithABox)
{
    const fs::path original = project();
    const std::string before = dataListing(original);
    const fs::path fifo = dir_ / "pipe.txt";
    // A fatal check, since without the pipe the imports below would test only a file that does not
    // exist.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The folder is given a .txt name, so the refusal has to come from what it is and not from its
    // extension.
    const fs::path folder = dir_ / "folder.txt";
    fs::create_directories(folder);
    const fs::path huge = dir_ / "huge.txt";
    testsupport::writeFile(huge, "time\tA\n0\t1\n");
    // The file starts with a valid small table and is then extended to 2^30 + 1 bytes, so its size
    // is the reason to refuse it and not its first lines.
    fs::resize_file(huge, (std::uintmax_t(1) << 30) + 1);

    struct Case {
        fs::path file;
        std::string because;
    };
    const std::vector<Case> refused{
        {fifo, "is not a regular file (it is a pipe, a device or a socket), so it is not read."},
        {"/dev/zero", "is not a regular file (it is a pipe, a device or a socket), so it is not read."},
        {folder, "is a folder, not a file that can be read."},
        {huge, "is too large to be read"},
    };
    std::string lines;
    std::vector<std::string> boxes;
    for (const Case& c : refused) {
        // Each path is tried with the three import kinds and the two choosers, five boxes a path
        // and twenty in all, noted in the order the script causes them.
        for (int kind : {0, 1, 2}) {
            lines += importLines(c.file, kind, false);
            boxes.push_back(c.because);
        }
        for (const char* open : {"Mox_ImportReactionsTSVOpen", "Mox_ChooseTitrationProfile"}) {
            // The answer line stands before the message that opens the chooser, so the path is
            // ready when the chooser asks for it.
            lines += "@answer " + c.file.string() + "\ntype=" + open + "\n@idle\n";
            boxes.push_back(c.because);
        }
    }
    Dump dump;
    testsupport::Result result;
    // The result is asked for as well, because a program that crashed after its last box would
    // still have all the boxes in its log.
    runDumpAndSave(original, lines, dump, &result);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(savedListing(), before);
    const std::string log = trace();
    std::size_t at = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        // The search goes on from the end of the previous box, so the boxes must come in script
        // order. The reason is then looked for on this one line, so a later box cannot supply it.
        at = log.find("MessageBox title='File Not Read' text='", at);
        ASSERT_NE(at, std::string::npos) << "box " << i << " missing";
        const std::size_t end = log.find('\n', at);
        EXPECT_NE(log.substr(at, end - at).find(boxes[i]), std::string::npos) << log.substr(at, end - at);
        at = end;
    }
}

TEST_F(ImportProgramTest, TheMappingDialogChecksNamesAndCountsTheAveragedPoints)
{
    const fs::path badOrder = dir_ / "order.txt";
    // A stands before the time column and so has no x values, which must leave the import button
    // disabled.
    testsupport::writeFile(badOrder, "A time B\n1 0 2\n3 1 4\n");
    std::string many = "time A\n";
    for (int i = 0; i < 2500; ++i) many += std::to_string(i) + " " + std::to_string(i % 7) + "\n";
    const fs::path manyLines = dir_ / "many.txt";
    testsupport::writeFile(manyLines, many);

    const fs::path orderDump = dir_ / "order_dump.txt";
    const fs::path shot = dir_ / "mapper.png";
    Dump dump;
    // The first dialog is dumped and then cancelled, while the second stays open to the end of the
    // script, so the final dump shows its counts. The average is set to 3 from the script and a
    // validation is sent after it to bring the counts up to date: 2500 lines give 834 points.
    runDumpAndSave(project(),
                   importLines(badOrder, 0, false) + "@frames 3\n@dump " + orderDump.string() +
                       "\n@screenshot " + shot.string() + "\ntype=Mox_CancelImportData2\n@idle\n" +
                       importLines(manyLines, 0, false) +
                       "type=ZUISet key=val val=3 toZUI=importAvgN2\ntype=Mox_ValidateImportColumnData2\n@idle\n",
                   dump);
    const Dump order = moxtest::readDump(orderDump);
    ASSERT_TRUE(moxtest::has(order, "mapperImportButton2"));
    EXPECT_TRUE(moxtest::visible(order, "importMapperDlg2"));
    EXPECT_TRUE(order.at("mapperImportButton2").disabled);
    EXPECT_EQ(moxtest::text(dump, "importResultDatapoints2"), "Result Datapoints: 834");
    EXPECT_EQ(moxtest::text(dump, "importTotalDatapoints2"), "Datapoints: 2500");
    EXPECT_FALSE(dump.at("mapperImportButton2").disabled);
    // Set this variable to a path to keep the picture for viewing; a file already there is
    // overwritten.
    if (const char* keep = std::getenv("PELLAN_KEEP_SCREENSHOT"))
        fs::copy_file(shot, keep, fs::copy_options::overwrite_existing);
}

TEST_F(ImportProgramTest, TheHeaderShowsEachLineOfTheFileOnALineOfItsOwn)
{
    // Line ends of both kinds: the dialog shows the header as the file has it.
    const fs::path oneLine = dir_ / "one.txt", threeLines = dir_ / "three.txt";
    testsupport::writeFile(oneLine, "Stopped-flow run 7\ntime A\n0 1\n1 2\n");
    testsupport::writeFile(threeLines, "Stopped-flow run 7\r\nsample: enzyme 2 uM\r\nbuffer: HEPES pH 7\r\n"
                                       "time A\r\n0 1\r\n1 2\r\n");
    const fs::path oneDump = dir_ / "one_dump.txt", threeDump = dir_ / "three_dump.txt";
    const fs::path shot = dir_ / "three.png";
    Dump dump;
    // Both files go through the same dialog in one run, so the two heights come from the same
    // window and font and can be compared.
    runDumpAndSave(project(),
                   importLines(oneLine, 0, false) + "@frames 3\n@dump " + oneDump.string() +
                       "\ntype=Mox_CancelImportData2\n@idle\n" + importLines(threeLines, 0, false) +
                       "@frames 3\n@dump " + threeDump.string() + "\n@screenshot " + shot.string() +
                       "\ntype=Mox_CancelImportData2\n@idle\n",
                   dump);
    const auto header = [](const fs::path& file) {
        for (const moxtest::DumpRow& row : moxtest::readDumpRows(file))
            if (row.name == "headerText") return row;
        // A missing label is reported here and an empty row returned. The height check below then
        // stops the test.
        ADD_FAILURE() << "no headerText in " << file;
        return moxtest::DumpRow{};
    };
    const moxtest::DumpRow one = header(oneDump), three = header(threeDump);
    // The carriage returns are gone and the title line "time A" is not part of the header, which
    // still ends with a line end.
    EXPECT_EQ(three.text, "Stopped-flow run 7\nsample: enzyme 2 uM\nbuffer: HEPES pH 7\n");
    // Each header ends with a line end, which opens an empty last line: two
    // lines for one, four for three.
    ASSERT_GT(one.h, 0.f);
    // Four lines against two should double the height; the factor 1.9 leaves room for rounding and
    // margins.
    EXPECT_GE(three.h, 1.9f * one.h) << "three header lines take the height of one";

    // The third line's text is drawn in the third quarter of the label.
    const testsupport::Screenshot s(shot);
    ASSERT_TRUE(s.ok());
    const float line = three.h / 4.f;
    // A widget's y counts up from the bottom and the picture's rows count down from the top. With
    // a picture 800 high and a label at y 500, height 80, the label starts at row 800 - 580 = 220.
    // Its lines are 20 high, so the third covers rows 260 to 279.
    const int top = s.height() - static_cast<int>(three.y + three.h) + static_cast<int>(2.f * line);
    const int bottom = top + static_cast<int>(line);
    int text = 0;
    // The range is clamped to the picture, so a label that reaches past an edge does not lead to
    // pixels outside it.
    for (int y = std::max(top, 0); y < std::min(bottom, s.height()); ++y)
        for (int x = static_cast<int>(three.x); x < std::min(static_cast<int>(three.x + three.w), s.width()); ++x)
            text += s.brightness(x, y) >= 500;
    EXPECT_GT(text, 30) << "no text on the header's third line";
}

// Absorbances of a small matrix: 3 times by 4 wavelengths, no two spectra alike.
double absorbance(int t, int w) { return 0.1 * (t + 1) + 0.01 * (w + 1) * (w + 1) * (t + 2); }

TEST_F(ImportProgramTest, SpectraOfBothLayoutsStoreTheSameMatrixAndRefusalsStoreNothing)
{
    const std::vector<double> times{0, 0.5, 2};
    const std::vector<double> waves{400, 450, 500, 550};
    std::ostringstream timeRows, waveRows;
    // The corner label says that lines are times and columns are wavelengths. The stream's six
    // significant digits lose nothing, as the absorbances have two decimals: absorbance(2, 3) is
    // 0.3 + 0.64 = 0.94.
    timeRows << "time/w";
    for (double w : waves) timeRows << "\t" << w;
    for (int t = 0; t < 3; ++t) {
        timeRows << "\n" << times[t];
        for (int w = 0; w < 4; ++w) timeRows << "\t" << absorbance(t, w);
    }
    waveRows << "\t0\t0.5\t2";  // a first line of times without a corner label
    // Both axes are swapped and the wavelengths reversed compared with the first file, so equal
    // matrices prove that the import turns and sorts the table.
    for (int w = 3; w >= 0; --w) {  // wavelengths descending
        waveRows << "\n" << waves[w];
        for (int t = 0; t < 3; ++t) waveRows << "\t" << absorbance(t, w);
    }
    const fs::path timeFile = dir_ / "time_w.txt", waveFile = dir_ / "wave_t.txt";
    testsupport::writeFile(timeFile, timeRows.str() + "\n");
    testsupport::writeFile(waveFile, waveRows.str() + "\n");
    const fs::path repeated = dir_ / "repeated.txt", missing = dir_ / "missing.txt";
    // Time 0.1 appears twice, so the axis does not rise strictly, and the import is refused. The
    // other file lacks the value in the third field of its third line.
    testsupport::writeFile(repeated, "wave/t\t0\t0.1\t0.1\n400\t1\t2\t3\n450\t4\t5\t6\n");
    testsupport::writeFile(missing, "time/w\t400\t450\n0\t1\t2\n1\t3\tNaN\n");

    Dump dump;
    const auto doc = runDumpAndSave(project(), importLines(timeFile, 1, false) + importLines(waveFile, 1, false) +
                                                   importLines(repeated, 1, false) + importLines(missing, 1, false),
                                    dump);
    std::vector<const spectra::SpectralMatrix*> imported;
    int amplitudeTraces = 0, basisSpectra = 0;
    // Imported matrices, basis spectra and amplitudes are told apart by name: "A", "Vt" and a
    // number, "U" and a number. The pointers refer into doc, which outlives them.
    for (const auto& [id, m] : doc.repository.spectralMatrices) {
        const auto name = m.stringMetadata.find("name");
        if (name == m.stringMetadata.end()) continue;
        if (name->second == "A") imported.push_back(&m);
        if (name->second.rfind("Vt", 0) == 0) ++basisSpectra;
    }
    for (const auto& [id, t] : doc.repository.traces) {
        const auto name = t.properties().stringProperties.find("name");
        if (name != t.properties().stringProperties.end() && name->second.rfind("U", 0) == 0) ++amplitudeTraces;
    }
    ASSERT_EQ(imported.size(), 2u);
    for (const spectra::SpectralMatrix* m : imported) {
        EXPECT_EQ(m->times, times);
        EXPECT_EQ(m->wavelengths, waves);
        // The size must be right before the loop indexes the values. They are stored time by time:
        // t = 1, w = 2 is values[6], which is 0.2 + 0.27 = 0.47.
        ASSERT_EQ(m->values.size(), 12u);
        for (int t = 0; t < 3; ++t)
            for (int w = 0; w < 4; ++w) EXPECT_NEAR(m->values[t * 4 + w], absorbance(t, w), 1e-12);
    }
    // Each import is decomposed: at least the first component of each.
    EXPECT_GE(amplitudeTraces, 2);
    // Each component adds one basis spectrum and one amplitude trace, so the two counts must agree
    // whatever number of components is kept.
    EXPECT_EQ(basisSpectra, amplitudeTraces);
    expectInOrder(trace(), {"MessageBox title='Invalid Format' text='The data you are importing does not appear",
                            "MessageBox title='Invalid Format' text='The 3D spectra data has a missing absorbance "
                            "value at line 3, column 3."});
}

TEST_F(ImportProgramTest, AByteOrderMarkIsSkippedAndNumbersBeyondTheDoubleRangeAreRefused)
{
    // These are the three bytes of the UTF-8 mark. Left in place they would stick to the first
    // title, which would then no longer read "time".
    const std::string bom = "\xEF\xBB\xBF";
    const fs::path marked = dir_ / "marked.txt", markedSpectra = dir_ / "marked_spectra.txt";
    testsupport::writeFile(marked, bom + "time\tA\r\n0\t1.5\r\n1\t2.5\r\n");
    testsupport::writeFile(markedSpectra, bom + "time/w\t400\t450\n0\t1\t2\n0.5\t3\t5\n1\t4\t9\n");
    const fs::path huge = dir_ / "huge.txt", hugeSpectra = dir_ / "huge_spectra.txt";
    // A double ends near 1.8e308, so 1e400 would become infinity. The spectra file below has the
    // same case with a minus sign.
    testsupport::writeFile(huge, "time A\n0 1\n1 1e400\n");
    testsupport::writeFile(hugeSpectra, "time/w 400 450\n0 1 2\n1 3 -1e400\n");

    // The refused files first, the second without the dialog: nothing of them may reach the project.
    Dump dump;
    const auto doc = runDumpAndSave(project(),
                                    importLines(huge, 0) + "type=Mox_BeginImportData2 noImportUI=1 filespec='" +
                                        hugeSpectra.string() + "' importDataType=1\n@idle\n" +
                                        importLines(marked, 0) + importLines(markedSpectra, 1, false),
                                    dump);
    expectInOrder(trace(), {"MessageBox title='Invalid Format' text='The number 1e400 at line 3, field 2 is too "
                            "large to be stored.",
                            "MessageBox title='Invalid Format' text='The number -1e400 at line 3, field 3 is too "
                            "large to be stored."});

    // The marked table: its title "time" is found, so A is imported with the file's points.
    const std::string listing = savedListing();
    EXPECT_EQ(listing.find("huge"), std::string::npos) << listing;
    std::vector<std::string> traces;
    // Traces are picked by the file in their source text, so anything else in the project does not
    // disturb the count.
    for (const std::string& line : linesStartingWith(listing, "trace "))
        if (line.find(quoted(marked.string() + " ")) != std::string::npos) traces.push_back(line);
    ASSERT_EQ(traces.size(), 1u) << listing;
    EXPECT_NE(traces[0].find("name \"A\""), std::string::npos) << traces[0];
    const std::string a = traces[0].substr(6, traces[0].find(' ', 6) - 6);
    EXPECT_EQ(linesStartingWith(listing, "point " + a + " "),
              (std::vector<std::string>{"point " + a + " 0 1.5", "point " + a + " 1 2.5"}));

    // The marked spectra: one matrix of 3 times by 2 wavelengths, each line one time as the label says.
    std::vector<const spectra::SpectralMatrix*> imported;
    for (const auto& [id, m] : doc.repository.spectralMatrices) {
        const auto name = m.stringMetadata.find("name");
        if (name != m.stringMetadata.end() && name->second == "A") imported.push_back(&m);
    }
    ASSERT_EQ(imported.size(), 1u);
    EXPECT_EQ(imported[0]->times, (std::vector<double>{0, 0.5, 1}));
    EXPECT_EQ(imported[0]->wavelengths, (std::vector<double>{400, 450}));
    // The values lie time by time, two wavelengths each: 1 2, then 3 5, then 4 9, just as the
    // lines of the file.
    EXPECT_EQ(imported[0]->values, (std::vector<double>{1, 2, 3, 5, 4, 9}));
}

// The sigma area of the selected collection: one letter per button st0 .. st6, "*" selected,
// "+" enabled, "-" disabled; then "P" when the per-trace marker is selected.
std::string sigmaButtons(const Dump& dump)
{
    std::string out;
    for (int i = 0; i <= 6; ++i) {
        const auto it = dump.find("st" + std::to_string(i));
        // A button missing from the dump gives "?", and disabled is tested before selected, so a
        // selected but disabled button shows as "-". For example "+-----*" means st0 enabled, st1
        // to st5 disabled and st6 selected.
        out += it == dump.end() ? "?" : it->second.disabled ? "-" : it->second.selected ? "*" : "+";
    }
    const auto marker = dump.find("stPerTrace");
    if (marker != dump.end() && marker->second.selected) out += "P";
    return out;
}

TEST_F(ImportProgramTest, SigmaOptionsFollowTheImportedCollectionAndAChoiceChangesOnlyTracesThatDiffer)
{
    const fs::path mixed = dir_ / "mixed.txt";
    testsupport::writeFile(mixed, "time A sigma B\n0 1 0.1 5\n1 2 0.2 6\n2 3 0.3 7\n");
    const fs::path plain = dir_ / "plain.txt";
    testsupport::writeFile(plain, "time C\n0 1\n1 2\n");
    const fs::path first = dir_ / "first.txt", second = dir_ / "second.txt";

    // A choice acts on the collection imported last: 6 goes to the traces of mixed.txt, 0 to that
    // of plain.txt. The closing messages, a type with no button and an assignment without
    // arguments, must change nothing.
    Dump dump;
    runDumpAndSave(project(),
                   importLines(mixed, 0) + "@dump " + first.string() + "\n" +
                       "type=Mox_FitNormalizeTypeForTrace ntype=6\n@idle\n@dump " + second.string() + "\n" +
                       importLines(plain, 0) + "type=Mox_FitNormalizeTypeForTrace ntype=0\n@idle\n" +
                       "type=Mox_FitNormalizeTypeForTrace ntype=9\ntype=Mox_AssignSigma\n@idle\n",
                   dump);
    // A has its own sigma, B has none: only None and MaxData serve both, and they differ.
    const Dump afterImport = moxtest::readDump(first);
    EXPECT_TRUE(moxtest::visible(afterImport, "st0"));
    EXPECT_EQ(moxtest::text(afterImport, "repoSigmaTitle"), "Sigma Options per Experiment:");
    // The two traces were given different types on import, so no button is selected and the marker
    // is shown instead. After the choice of 6 both agree, so st6 is selected and the marker is
    // off.
    EXPECT_EQ(sigmaButtons(afterImport), "+-----+P");
    // The marker's check is its own, below "Max data", not a mark on that button.
    const moxtest::DumpRow& marker = afterImport.at("stPerTrace");
    const moxtest::DumpRow& maxData = afterImport.at("st6");
    EXPECT_TRUE(marker.visible);
    EXPECT_GE(marker.h, 12.f);
    EXPECT_GE(marker.w, 12.f);
    // y counts upwards, so the marker's top edge y + h must not lie above the lower edge of the
    // "Max data" button; half a pixel is allowed for rounding.
    EXPECT_LE(marker.y + marker.h, maxData.y + 0.5f) << "the marker reaches into the Max data row";
    EXPECT_EQ(sigmaButtons(moxtest::readDump(second)), "+-----*");

    const auto traces = linesStartingWith(savedListing(), "trace ");
    ASSERT_EQ(traces.size(), 3u);
    // A and B still have 6 although 0 was chosen later, which shows that the later choice reached
    // C alone.
    EXPECT_NE(traces[0].find("normalize 6 name \"A\""), std::string::npos) << traces[0];
    EXPECT_NE(traces[1].find("normalize 6 name \"B\""), std::string::npos) << traces[1];
    EXPECT_NE(traces[2].find("normalize 0 name \"C\""), std::string::npos) << traces[2];
    // The first letter is left off so that both "Assert" and "assert" are found in the log.
    EXPECT_EQ(trace().find("ssert"), std::string::npos);
}

// Two overlapping bands exchanging over time: a matrix of rank 2.
double bandMix(double t, double w)
{
    // Each line is a factor of time times a band in w, so the matrix is the sum of two such
    // products and its rank is 2. At t = 0 the second factor is 0 and only the band at 550 is
    // there.
    return std::exp(-t) * std::exp(-std::pow((w - 550) / 30, 2)) +
           (1 - std::exp(-t)) * std::exp(-std::pow((w - 650) / 40, 2));
}

TEST_F(ImportProgramTest, WideSpectraDescendingInTheFileAreStoredAscendingAndDecomposed)
{
    const std::vector<double> times{0, 0.5, 1, 2, 4};
    std::string text = "time/w";
    char cell[40];
    for (int w = 749; w >= 500; --w) text += "\t" + std::to_string(w);  // 250 wavelengths, descending
    for (double t : times) {
        std::snprintf(cell, sizeof cell, "\n%g", t);
        text += cell;
        for (int w = 749; w >= 500; --w) {
            // Twelve significant digits of values no larger than about 1 give an error far below
            // the 1e-11 allowed when the stored values are compared.
            std::snprintf(cell, sizeof cell, "\t%.12g", bandMix(t, w));
            text += cell;
        }
    }
    const fs::path file = dir_ / "wide.txt";
    testsupport::writeFile(file, text + "\n");

    Dump dump;
    const auto doc = runDumpAndSave(project(), importLines(file, 1, false), dump);
    const spectra::SpectralMatrix* imported = nullptr;
    std::vector<std::string> basis, amplitudes;
    // Matrices not named "A" are all taken as basis spectra, and every trace must have a name, or
    // at() throws. The exact lists at the end therefore need a starting project with no traces or
    // matrices of its own.
    for (const auto& [id, m] : doc.repository.spectralMatrices) {
        const std::string name = m.stringMetadata.count("name") ? m.stringMetadata.at("name") : "";
        if (name == "A") imported = &m;
        else basis.push_back(name);
    }
    for (const auto& [id, t] : doc.repository.traces) amplitudes.push_back(t.properties().stringProperties.at("name"));
    // The repository hands the entries out in its own order, so the names are sorted before they
    // are compared with fixed lists.
    std::sort(basis.begin(), basis.end());
    std::sort(amplitudes.begin(), amplitudes.end());
    // Fatal, like the size check after it, because the pointer is followed and the vectors are
    // indexed below.
    ASSERT_NE(imported, nullptr);
    ASSERT_EQ(imported->wavelengths.size(), 250u);
    EXPECT_EQ(imported->times, times);
    for (int j = 0; j < 250; ++j) {
        // Wavelength 500 is the last column of the file but must come first here. The values have
        // to move with their wavelengths: for time t, index t * 250 + j belongs to 500 + j, so
        // values[250] is the one at time 0.5 and wavelength 500.
        EXPECT_EQ(imported->wavelengths[j], 500.0 + j);
        for (int t = 0; t < 5; ++t) EXPECT_NEAR(imported->values[t * 250 + j], bandMix(times[t], 500 + j), 1e-11);
    }
    // Two bands: two components above the cutoff, the rest is rounding.
    EXPECT_EQ(amplitudes, (std::vector<std::string>{"U1", "U2"}));
    EXPECT_EQ(basis, (std::vector<std::string>{"Vt1", "Vt2"}));
}

}  // namespace
