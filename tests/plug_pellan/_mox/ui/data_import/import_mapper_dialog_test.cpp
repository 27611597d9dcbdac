// The column-mapping dialog in process: the table built from a pending import (sigma editors
// only for data columns, the preview lines with their gap), the import button after the checks,
// the data-point counts, the average-sigma repairs, a name edit rebuilding the table, the type
// buttons as one radio group, opening, cancelling and clearing, and every message doing nothing
// without a pending import.

#include "plug_pellan/_mox/ui/data_import/import_mapper_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plug_pellan/_mox/panels/data_import/import_mapping.h"
#include "plug_pellan/_mox/panels/data_import/import_survey.h"
#include "plug_pellan/_mox/ui/data_import/pending_import.h"
#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"

namespace {

// The fixture makes bare widgets under the names the dialog code looks up, so a test can set a
// text, send a handler its message and then read the widgets and the queued messages. No real
// panel is laid out.
class ImportMapperDialog : public frametest::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        // The pending import is not a member of the fixture, so one left over from an earlier test
        // would still be there. Dropping it first makes every test start without one.
        releasePendingImport();
        dialog = widget("importMapperDlg2", "ZUIPanel");
        // Starts hidden, so that the opening test sees the dialog go from 1 to 0.
        dialog->putI("hidden", 1);
        table = widget("importDynamicTablePanel2", "ZUIPanel");
        parameters = widget("importParametersForStandardData", "ZUIPanel");
        average = make("importAvgN2");
        // An average of 1 joins no points: the result count then equals the total count.
        average->putI("val", 1);
        // "0" is a valid number for both fields, so neither blocks the import unless a test
        // overwrites it.
        for (const char* field : {"importTimeOffset2", "importWavelen2"}) {
            widget(field, "ZUITextEditor")->putS("text", "0");
        }
        for (const char* text :
             {"importTotalDatapoints2", "importResultDatapoints2", "datapointCountWarning2", "importMappingNotice2"})
            widget(text);
        for (const char* button : {"importTypeSeries", "importTypeSMH", "importTypeITC", "mapperImportButton2"})
            widget(button, "ZUIButton");
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the dialog and the import go while the widgets still exist, and
        // the frame goes last. A test that stops halfway then leaves neither an open dialog nor an
        // import to the next one.
        closeImportMapperDialog();
        releasePendingImport();
        FrameTest::TearDown();
    }

    // Makes the surveyed text the pending import and builds its table; the queue is emptied.
    PendingImport& begin(const std::string& text,
                         kinetics::ImportDataKind kind = kinetics::ImportDataKind::Standard)
    {
        mox::ImportSurvey survey = mox::surveyImportText(text, kind);
        // A survey that fails is reported but does not stop the test, so look at this message
        // first when later checks fail in a crowd.
        EXPECT_EQ(survey.error, "");
        // The titles and sigmas are copied out before the survey is moved into the import. Moving
        // it first would leave both lists to be read from a moved-from object.
        PendingImport import;
        import.kind = kind;
        import.titles = survey.titles;
        import.averageSigma = survey.table.averageSigma;
        import.survey = std::move(survey);
        import.path = "/data/import.txt";
        // The reference is to the import the handlers work on, so a test sees their edits through
        // it. It must not be used after a cancel or clear message, which releases the import.
        PendingImport& pending = beginPendingImport(std::move(import));
        createImportMapperTable();
        takeQueue();
        return pending;
    }

    // Validates and returns the import button's "disabled" value (-1 when it was not sent).
    int validate()
    {
        send("type=Mox_ValidateImportColumnData2");
        takeQueue();
        for (const auto& m : queued) {
            // The button is switched by a queued ZUISet, so the answer is read from that message:
            // 0 enables the import, a positive value disables it.
            if (matches(*m, "ZUISet", {{"key", "disabled"}, {"toZUI", "mapperImportButton2"}}))
                return m->getI("val", -1);
        }
        return -1;
    }

    static std::string text(const std::string& name)
    {
        // The "<absent>" result keeps a missing widget apart from one with an empty text, so a
        // check for "" fails when the widget was never made.
        ZUI* w = ZUI::zuiFindByName(name.c_str());
        return w ? w->getS("text", "") : "<absent>";
    }
    static bool exists(const std::string& name) { return ZUI::zuiFindByName(name.c_str()) != nullptr; }

    // The table's cells in order: a named cell by its name, a plain one by its text in quotes.
    std::vector<std::string> cells() const
    {
        std::vector<std::string> out;
        for (ZUI* c = table->headChild; c; c = c->next) {
            // Preview cells are recognised by the prefix val_row. Name and sigma editors have
            // names too but are listed by their text, and a cell may have no name at all, hence
            // the null check.
            const bool preview = c->name && std::string(c->name).rfind("val_row", 0) == 0;
            out.push_back(preview ? std::string(c->name) : "'" + std::string(c->getS("text", "")) + "'");
        }
        return out;
    }

    ZUI* dialog = nullptr;
    ZUI* table = nullptr;
    ZUI* parameters = nullptr;
    ZUI* average = nullptr;
};

// Each case surveys a small table whose title line alone differs, then checks which columns got a
// sigma editor and whether validation enables the button.
TEST_F(ImportMapperDialog, NamesDecideTheSigmaEditorsAndTheImportButton)
{
    struct Case {
        const char* titles;
        std::vector<bool> sigmaEditor;  // per column
        bool enabled;
    };
    // "A time B" is blocked because A stands before the x column, and "time A time" ends in an x
    // column with no data after it. In the last case 0.5, 1 and 2 are names, since conc makes the
    // line a title line, and they count as data columns.
    for (const Case& c : {Case{"time A sigma B", {false, true, false, true}, true},
                          Case{"A time B", {true, false, true}, false},
                          Case{"time A time", {false, true, false}, false},
                          Case{"conc 0.5 1 2", {false, true, true, true}, true}}) {
        SCOPED_TRACE(c.titles);
        std::string data = std::string(c.titles) + "\n";
        // Values rise by one from line to line, as in 1 2 3 4, then 2 3 4 5, so any column can
        // serve as the x column without repeated values.
        for (int line = 0; line < 3; ++line) {
            for (std::size_t i = 0; i < c.sigmaEditor.size(); ++i) data += std::to_string(line + i + 1) + " ";
            data += "\n";
        }
        begin(data);
        // The table has one column more than the data; its cells are the empty ones that end each
        // row.
        EXPECT_EQ(table->getI("table_cols", 0), static_cast<int>(c.sigmaEditor.size()) + 1);
        for (std::size_t i = 0; i < c.sigmaEditor.size(); ++i) {
            EXPECT_EQ(exists("AvgSigma" + std::to_string(i)), c.sigmaEditor[i]) << i;
            EXPECT_TRUE(exists("ImportName" + std::to_string(i))) << i;
        }
        const int disabled = validate();
        EXPECT_EQ(disabled == 0, c.enabled) << disabled;
        // A disabled import says why on the dialog's notice line.
        EXPECT_EQ(text("importMappingNotice2").empty(), c.enabled) << text("importMappingNotice2");
    }
    // Lines of numbers the block leaves in the header are named there too, before the cause they lead to.
    begin("time A\n0 1\n1 x\n2 3\n3 4\n");
    EXPECT_NE(validate(), 0);
    EXPECT_EQ(text("importMappingNotice2"),
              "The data end at line 3: its field 2 (\"x\") is not a number.  Only the lines below it are read as "
              "data, and the 1 line of numbers above it is left in the header.  " +
                  mox::importMappingProblem({"1", "x"}));
    // The role cell of column 0 carries the row's label, sending the sigma message like an editor.
    begin("time A\n1 2\n");
    ZUI* label = table->headChild;
    EXPECT_STREQ(label->getS("text", ""), "Avg Sigma:");
    EXPECT_STREQ(label->getS("sendMsg", ""), "type=Mox_AvgSigmaEdited which=0");
    EXPECT_STREQ(ZUI::zuiFindByName("ImportName1")->getS("sendMsg", ""), "type=Mox_ImportNamedEdited which=1");
    // This is the colour of a named data column; a column skipped by an empty name gets 0xC0A0A0FF
    // instead.
    EXPECT_STREQ(ZUI::zuiFindByName("ImportName1")->getS("panelColor", ""), "0xA0C0A0FF");
}

TEST_F(ImportMapperDialog, CountsDataPointsAfterAveraging)
{
    std::string data = "time A\n";
    for (int line = 1; line <= 2500; ++line) data += std::to_string(line) + " 1\n";
    begin(data);
    struct Case {
        int n;
        const char* result;
        bool warned;
    };
    // A last group that is not full still counts as a point: 2500 by 3 gives 833 groups and one
    // line over, so 834. The warning appears for 2500 results but not for 1250.
    for (const Case& c : {Case{3, "Result Datapoints: 834", false}, Case{2, "Result Datapoints: 1250", false},
                          Case{1, "Result Datapoints: 2500", true}}) {
        average->putI("val", c.n);
        validate();
        EXPECT_EQ(text("importTotalDatapoints2"), "Datapoints: 2500");
        EXPECT_EQ(text("importResultDatapoints2"), c.result);
        EXPECT_EQ(text("datapointCountWarning2"), c.warned ? std::string(mox::kTooManyDatapointsText) : "");
        // Both colours are expected in all three cases, so the text alone shows whether there is a
        // warning.
        EXPECT_GE(find("ZUISet", {{"key", "textColor"}, {"val", "-65281"}, {"toZUI", "datapointCountWarning2"}}), 0);
        EXPECT_GE(find("ZUISet", {{"key", "textColor"}, {"val", "0x000000FF"}, {"toZUI", "importResultDatapoints2"}}),
                  0);
    }
}

TEST_F(ImportMapperDialog, PreviewShowsTheFirstAndLastLinesAroundTheGap)
{
    // Five data lines; the blank line inside the block is skipped.
    begin("time A B\n0 1 2\n1 null 3\n\n2 1234567 4\n3 0.5 5\n4 6 6\n");
    // The number in val_row is the line's index in the text, counted from 0 with the title line:
    // the blank line is index 3, so row 2 is followed by row 4. With five data lines nothing is
    // left out, yet the gap row still stands between the first three and the last two.
    const std::vector<std::string> expected = {
        "'Avg Sigma:'", "''",         "''",         "''",                                   // sigma row
        "'time'",       "'A'",        "'B'",        "''",                                   // name row
        "val_row1_col0", "val_row1_col1", "val_row1_col2", "''",
        "val_row2_col0", "val_row2_col1", "val_row2_col2", "''",
        "val_row4_col0", "val_row4_col1", "val_row4_col2", "''",
        "'...'",        "'...'",      "'...'",      "''",
        "val_row5_col0", "val_row5_col1", "val_row5_col2", "''",
        "val_row6_col0", "val_row6_col1", "val_row6_col2", "''"};
    std::vector<std::string> shown = cells();
    // The editors show their texts: compare the sigma row by position only.
    shown[1] = shown[2] = "''";
    EXPECT_EQ(shown, expected);
    // The table is built with a dash in this cell; the value comes with the validation below.
    EXPECT_EQ(text("val_row2_col1"), "-");
    EXPECT_EQ(ZUI::zuiFindByName("val_row2_col1")->getI("layout_forceW", 0), 100);
    validate();
    // The missing value "null" is previewed as 0, and 1234567 on the next line is cut to six
    // significant digits.
    EXPECT_EQ(text("val_row2_col1"), "0");
    EXPECT_EQ(text("val_row4_col1"), "1.23457e+06");
    EXPECT_EQ(text("val_row5_col1"), "0.5");
    EXPECT_EQ(text("val_row6_col2"), "6");
}

TEST_F(ImportMapperDialog, AverageSigmaRepairsAndChecks)
{
    // The line above the titles gives the average sigmas: 0 for A, none for B, 2x for C and abc
    // for D. Those of A, B and D are replaced by "*", while 2x, which begins with a number, is
    // kept, turns red and blocks the import.
    PendingImport& pending = begin("sigma,0,,2x,abc\ntime,A,B,C,D\n0,1,2,3,4\n1,2,3,4,5\n");
    EXPECT_EQ(text("AvgSigma3"), "2x");
    EXPECT_GT(validate(), 0);
    for (const char* cell : {"AvgSigma1", "AvgSigma2", "AvgSigma4"}) {
        EXPECT_EQ(text(cell), "*") << cell;
        EXPECT_GE(find("ZUISet", {{"key", "textEditTextColor"}, {"val", "0xFFFFFFFF"}, {"toZUI", cell}}), 0) << cell;
    }
    EXPECT_EQ(text("AvgSigma3"), "2x");
    EXPECT_GE(find("ZUISet", {{"key", "textEditTextColor"}, {"val", "0xFF0000FF"}, {"toZUI", "AvgSigma3"}}), 0);
    // The repairs must reach the pending import as well as the editors; column 0 keeps its word
    // "sigma".
    EXPECT_EQ(pending.averageSigma, (std::vector<std::string>{"sigma", "*", "*", "2x", "*"}));

    // A corrected sigma is stored trimmed and checked again.
    ZUI::zuiFindByName("AvgSigma3")->putS("text", " 0.25 ");
    send("type=Mox_AvgSigmaEdited which=3");
    EXPECT_EQ(pending.averageSigma[3], "0.25");
    EXPECT_EQ(validate(), 0);

    // A bad time offset or wavelength turns red and blocks the import; an empty one is left alone.
    ZUI::zuiFindByName("importTimeOffset2")->putS("text", "1.5s");
    // A blank is used here rather than an empty string: it must count as empty, so no message at
    // all goes to this field.
    ZUI::zuiFindByName("importWavelen2")->putS("text", " ");
    EXPECT_EQ(validate(), 1);
    EXPECT_GE(find("ZUISet", {{"key", "textEditTextColor"}, {"val", "0xFF0000FF"}, {"toZUI", "importTimeOffset2"}}),
              0);
    EXPECT_EQ(find("ZUISet", {{"toZUI", "importWavelen2"}}), -1);
}

TEST_F(ImportMapperDialog, NameEditRebuildsTheTable)
{
    PendingImport& pending = begin("time A B\n0 1 2\n1 2 3\n");
    ASSERT_TRUE(exists("AvgSigma2"));
    // The trailing blanks must be trimmed for the name to be taken as a sigma column, which then
    // loses its own sigma editor.
    ZUI::zuiFindByName("ImportName2")->putS("text", "sigma  ");
    send("type=Mox_ImportNamedEdited which=2");
    takeQueue();
    EXPECT_EQ(pending.titles[2], "sigma");
    EXPECT_FALSE(exists("AvgSigma2"));
    EXPECT_EQ(text("ImportName2"), "sigma");
    // The rebuild asks for one validation by message, so the button and counts follow the new
    // names without the test sending it.
    EXPECT_EQ(count("Mox_ValidateImportColumnData2"), 1);

    // An emptied name skips the column and colours its cell.
    ZUI::zuiFindByName("ImportName1")->putS("text", "");
    // Editors are looked up by name again after a message, because a pointer from before the
    // rebuild could refer to a cell that no longer exists.
    send("type=Mox_ImportNamedEdited which=1");
    EXPECT_EQ(pending.titles[1], "");
    EXPECT_STREQ(ZUI::zuiFindByName("ImportName1")->getS("panelColor", ""), "0xC0A0A0FF");
    EXPECT_GT(validate(), 0);  // time, (skipped), sigma: no data column
}

TEST_F(ImportMapperDialog, MessagesWithoutAPendingImportOrColumnDoNothing)
{
    createImportMapperTable();
    // Without an import the table shrinks to one column with two empty cells, one for the sigma
    // row and one for the name row.
    EXPECT_EQ(cells(), (std::vector<std::string>{"''", "''"}));
    EXPECT_EQ(table->getI("table_cols", 0), 1);
    takeQueue();  // what making the widgets queued
    for (const char* msg : {"type=Mox_ValidateImportColumnData2", "type=Mox_ImportNamedEdited which=0",
                            "type=Mox_AvgSigmaEdited which=0"}) {
        send(msg);
        EXPECT_TRUE(takeQueue().empty()) << msg;
    }
    EXPECT_EQ(text("importResultDatapoints2"), "");

    PendingImport& pending = begin("time A\n0 1\n");
    // The import has columns 0 and 1, so 2 is just past the end, -1 lies before the start, and the
    // last message gives no column.
    for (const char* msg : {"type=Mox_ImportNamedEdited which=2", "type=Mox_AvgSigmaEdited which=-1",
                            "type=Mox_ImportNamedEdited"}) {
        send(msg);
        EXPECT_TRUE(takeQueue().empty()) << msg;
    }
    EXPECT_EQ(pending.titles, (std::vector<std::string>{"time", "A"}));
}

TEST_F(ImportMapperDialog, TypeButtonsActAsOneRadioGroup)
{
    const std::vector<std::string> buttons = {"importTypeSeries", "importTypeSMH", "importTypeITC"};
    auto selected = [&]() {
        std::vector<int> out;
        for (const std::string& b : buttons) out.push_back(ZUI::zuiFindByName(b.c_str())->getI("selected", 0));
        return out;
    };
    auto selectAll = [&]() {
        for (const std::string& b : buttons) ZUI::zuiFindByName(b.c_str())->putI("selected", 1);
    };
    // All three start selected, a state the group itself would not allow, so the handler has to
    // clear the other two and not merely set its own.
    selectAll();
    send("type=Mox_ImportDataType it=importTypeSMH");
    EXPECT_EQ(selected(), (std::vector<int>{0, 1, 0}));
    // The cleared button is marked as having sent its unselected message; the chosen one is not.
    EXPECT_EQ(ZUI::zuiFindByName("importTypeITC")->getI("sentUnselectedMsg", 0), 1);
    EXPECT_EQ(ZUI::zuiFindByName("importTypeSMH")->getI("sentUnselectedMsg", 0), 0);
    for (const char* msg : {"type=Mox_ImportDataType it=importTypeXYZ", "type=Mox_ImportDataType"}) {
        selectAll();
        send(msg);
        EXPECT_EQ(selected(), (std::vector<int>{1, 1, 1})) << msg;
    }
}

TEST_F(ImportMapperDialog, OpensModalOnceAndCancelReleasesTheImport)
{
    begin("time A\n0 1\n");
    // The depth of the modal stack is static, so the test compares with the depth found here
    // instead of assuming 0. The second open must not push the dialog again, or one cancel would
    // leave it on the stack.
    const int before = ZUI::modalStackTop;
    openImportMapperDialog();
    openImportMapperDialog();
    EXPECT_EQ(dialog->hidden, 0);
    EXPECT_EQ(ZUI::modalStackTop, before + 1);
    send("type=Mox_CancelImportData2");
    EXPECT_EQ(dialog->hidden, 1);
    EXPECT_EQ(ZUI::modalStackTop, before);
    EXPECT_EQ(pendingImport(), nullptr);

    begin("time A\n0 1\n");
    send("type=Mox_ClearImportData2");
    EXPECT_EQ(pendingImport(), nullptr);
}

TEST_F(ImportMapperDialog, SpectraHideTheStandardParameters)
{
    begin("wave A\n400 1\n410 2\n", kinetics::ImportDataKind::Spectra2D);
    EXPECT_EQ(parameters->hidden, 1);
    EXPECT_STREQ(dialog->getS("layoutManual_h", ""), "H 20 - 640 v");
    // The same dialog serves both kinds, so a standard import after spectra must bring the
    // parameters back and restore the greater height. It also replaces the pending import without
    // a cancel in between.
    begin("time A\n0 1\n");
    EXPECT_EQ(parameters->hidden, 0);
    EXPECT_STREQ(dialog->getS("layoutManual_h", ""), "H 20 - 700 v");
}

}  // namespace
