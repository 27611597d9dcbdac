/*
 * Builds and drives the dialog in which the user names the columns of a pending import, sets
 * average sigmas and sees a preview of the data. The table is built from the pending import with
 * placeholder preview cells; a queued validation message then reads the widgets, checks the
 * mapping and writes numbers, texts and colours back. Widgets find their way back by name: a stem
 * plus the column, or the file line and column. Edits go into the titles and average sigmas of the
 * pending import, which outlive a rebuild of the table. Nothing is stored in the repository here.
 */
#include "plug_pellan/_mox/ui/data_import/import_mapper_dialog.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "kinetics/data/trace_import.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/strings/tbutil.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/panels/data_import/import_line_account.h"
#include "plug_pellan/_mox/panels/data_import/import_mapping.h"
#include "plug_pellan/_mox/panels/data_import/import_survey.h"
#include "plug_pellan/_mox/ui/data_import/import_job.h"
#include "plug_pellan/_mox/ui/data_import/pending_import.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "trace_log/trace_log.h"

namespace {

constexpr const char* kDialog = "importMapperDlg2";
constexpr const char* kTablePanel = "importDynamicTablePanel2";
constexpr const char* kStandardParameters = "importParametersForStandardData";
// Queued instead of calling the handler, so the check runs as a message of its own after the edit
// that asked for it.
constexpr const char* kValidateMsg = "type=Mox_ValidateImportColumnData2";
constexpr const char* kNoticeText = "importMappingNotice2";
constexpr const char* kLineAccountText = "importLineAccount2";
constexpr std::array<const char*, 3> kTypeButtons = {"importTypeSeries", "importTypeSMH", "importTypeITC"};

// At most this many data lines are previewed: the first half and the last half.
constexpr int kPreviewLineLimit = 8;
constexpr int kPreviewDigits = 6;

constexpr const char* kNamedColor = "0xA0C0A0FF";
constexpr const char* kUnnamedColor = "0xC0A0A0FF";
// Dark text on the light name cells.
constexpr const char* kNameTextColor = "0x000000FF";
constexpr const char* kValidColor = "0xFFFFFFFF";
constexpr const char* kInvalidColor = "0xFF0000FF";
constexpr const char* kBlackText = "0x000000FF";
constexpr unsigned int kWarningYellow = 0xFFFF00FFu;

// The cast matters: std::isspace is undefined for a negative char, which a byte above 0x7F becomes
// where char is signed.
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string trimmedBothEnds(std::string_view text)
{
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// An empty line counts as blank too, since all_of is true for an empty range.
bool isBlankLine(std::string_view line) { return std::all_of(line.begin(), line.end(), isSpace); }

int columnCount(const PendingImport& pending) { return static_cast<int>(pending.survey.table.columnCount); }

// The column's title, or its default title when the import has none for it.
std::string columnTitle(const PendingImport& pending, int column)
{
    const auto i = static_cast<std::size_t>(column);
    if (i < pending.titles.size()) return pending.titles[i];
    // Asking for i + 1 titles makes entry i the last one: for column 3 four titles are requested
    // and the fourth is taken. An empty title within the list is returned as it is above and does
    // not fall back to this default.
    return mox::defaultColumnTitles(pending.kind, i + 1)[i];
}

// The file lines of the preview: the first half of at most kPreviewLineLimit data lines of the
// block, then the last half.
struct PreviewLines {
    std::vector<int> head;
    std::vector<int> tail;
};

// Works from the table alone, so building the cells and filling them later arrive at the same
// lines and hence the same cell names. A negative firstDataLine gives an empty preview.
PreviewLines previewLines(const kinetics::ImportTable& table)
{
    std::vector<int> block;
    if (table.firstDataLine >= 0) {
        // lastDataLine is inclusive, and is capped at the last line the table really holds.
        const int last = std::min(table.lastDataLine, static_cast<int>(table.lines.size()) - 1);
        for (int line = table.firstDataLine; line <= last; ++line) {
            if (!isBlankLine(table.lines[static_cast<std::size_t>(line)])) block.push_back(line);
        }
    }
    // The block's own size is among the limits because blank lines were left out of it; without
    // that limit the iterators below could run past its ends.
    const int shown = std::min({std::max(table.dataLineCount, 0), kPreviewLineLimit, static_cast<int>(block.size())});
    // An odd count gives the extra line to the head: 5 lines split into 3 and 2, while 20 lines
    // are cut to 8 and split into 4 and 4. Head and tail together never exceed the block, so no
    // line appears in both and no cell name occurs twice.
    const int headCount = (shown + 1) / 2;
    const int tailCount = shown / 2;
    PreviewLines preview;
    preview.head.assign(block.begin(), block.begin() + headCount);
    preview.tail.assign(block.end() - tailCount, block.end());
    return preview;
}

// The row is the index of the line in the file, not its position in the preview.
std::string previewCellName(int line, int column) { return fmt::format("val_row{}_col{}", line, column); }

// The look every editable cell of the sigma and name rows shares.
void styleEditCell(ZUI* cell, const char* message, int column)
{
    cell->putS("layout_cellFill", "w");
    cell->putS("style", "styleTextEdit");
    cell->putI("acceptEditOnClickOutside", 1);
    cell->putI("noScissor", 1);
    // The column travels in "which", for example "type=Mox_AvgSigmaEdited which=2", and editedCell
    // reads it from there to find the widget again.
    cell->putS("sendMsg", fmt::format("type={} which={}", message, column).c_str());
}

void setNameColor(ZUI* editor, std::string_view text)
{
    editor->putS("panelColor", text.empty() ? kUnnamedColor : kNamedColor);
}

// X and sigma columns take no average sigma, so they get a plain text in place of an editor. That
// text has no "AvgSigma" name, and later lookups by name pass such columns over. The row label
// uses the first column's cell, so it shows only when that column is of one of these kinds.
void addSigmaRow(ZUI* panel, const PendingImport& pending)
{
    const int n = columnCount(pending);
    for (int i = 0; i < n; ++i) {
        const mox::ImportColumnRole role = mox::importColumnRole(columnTitle(pending, i));
        ZUI* cell = nullptr;
        if (mox::isImportXRole(role) || role == mox::ImportColumnRole::Sigma) {
            cell = addText(panel, i == 0 ? "Avg Sigma:" : "");
        } else {
            cell = addChild(panel, "ZUITextEditor", fmt::format("AvgSigma{}", i).c_str());
            const auto k = static_cast<std::size_t>(i);
            if (k < pending.averageSigma.size()) cell->putS("text", pending.averageSigma[k].c_str());
        }
        styleEditCell(cell, "Mox_AvgSigmaEdited", i);
    }
    // Closes the row: the table is one cell wider than the data, and without this filler each
    // following row would start one cell too early.
    addText(panel, "");
}

void addNameRow(ZUI* panel, const PendingImport& pending)
{
    const int n = columnCount(pending);
    for (int i = 0; i < n; ++i) {
        ZUI* editor = addChild(panel, "ZUITextEditor", fmt::format("ImportName{}", i).c_str());
        // The editor shows the title as importNameText gives it, which may differ from the stored
        // title; the mapping is later read from the editor.
        const std::string text = mox::importNameText(columnTitle(pending, i));
        editor->putS("text", text.c_str());
        editor->putS("textEditTextColor", kNameTextColor);
        setNameColor(editor, text);
        styleEditCell(editor, "Mox_ImportNamedEdited", i);
    }
    addText(panel, "");
}

void addPreviewRows(ZUI* panel, const std::vector<int>& lines, int columns)
{
    for (int line : lines) {
        for (int i = 0; i < columns; ++i) {
            ZUI* cell = addChild(panel, "ZUIText", previewCellName(line, i).c_str());
            // A placeholder until the validation handler fills in the numbers.
            cell->putS("text", "-");
            cell->putI("layout_forceW", 100);
        }
        addText(panel, "");
    }
}

void addPreview(ZUI* panel, const PendingImport& pending)
{
    const int n = columnCount(pending);
    const PreviewLines preview = previewLines(pending.survey.table);
    addPreviewRows(panel, preview.head, n);
    // The row of dots is added even when no line is left out: 3 data lines show as two, the dots,
    // and one.
    for (int i = 0; i < n; ++i) addText(panel, "...");
    addText(panel, "");
    addPreviewRows(panel, preview.tail, n);
}

// 2D spectra have no averaging, time offset or data type: the dialog is shorter by their height.
// On a window lower than the dialog it shrinks to the window, its title and buttons on screen.
void fitDialogToKind(bool spectra2D)
{
    if (ZUI* parameters = findWidget(kStandardParameters)) parameters->putI("hidden", spectra2D ? 1 : 0);
    if (ZUI* dialog = findWidget(kDialog)) dialog->putS("layoutManual_h", spectra2D ? "H 20 - 640 v" : "H 20 - 700 v");
    ZUI::layoutRequest();
}

// An empty line of text would still take its height from the dialog's fixed one.
void hideWhenEmpty(const char* name, const std::string& text)
{
    if (ZUI* widget = findWidget(name)) widget->putI("hidden", text.empty() ? 1 : 0);
}

void queueTextEditColor(const std::string& name, bool valid)
{
    zMsgQueue("type=ZUISet key=textEditTextColor val=%s toZUI=%s", valid ? kValidColor : kInvalidColor,
              name.c_str());
}

void queueFieldColor(const char* name, mox::ImportFieldState state)
{
    // An unchanged field keeps the colour it has; only a verdict of valid or not sends a message.
    if (state == mox::ImportFieldState::Unchanged) return;
    queueTextEditColor(name, state == mox::ImportFieldState::Valid);
}

std::string widgetText(const char* name, const std::string& absent)
{
    ZUI* widget = findWidget(name);
    return widget ? widget->getS("text", "") : absent;
}

// Gathers what the widgets hold now. A missing widget falls back to the column's title or to the
// mapping's own default, so a layout without some of the fields still gives a complete mapping.
mox::ImportMapping mappingOnScreen(const PendingImport& pending)
{
    mox::ImportMapping mapping;
    const int n = columnCount(pending);
    for (int i = 0; i < n; ++i) {
        const std::string name = fmt::format("ImportName{}", i);
        mapping.names.push_back(widgetText(name.c_str(), columnTitle(pending, i)));
    }
    mapping.averageSigma = pending.averageSigma;
    // Brings the list to exactly one entry per column, "*" standing in for those not given.
    mapping.averageSigma.resize(static_cast<std::size_t>(n), "*");
    if (ZUI* average = findWidget("importAvgN2")) mapping.averageCount = average->getI("val", 1);
    mapping.timeOffset = widgetText("importTimeOffset2", mapping.timeOffset);
    mapping.wavelength = widgetText("importWavelen2", mapping.wavelength);
    return mapping;
}

// Shows the number the import's reader makes of each field instead of the file's text, so a
// misread column can be noticed here. The cells must already have been built for this same table;
// one that is not found is skipped.
void fillPreviewCells(const PendingImport& pending)
{
    const kinetics::ImportTable& table = pending.survey.table;
    const PreviewLines preview = previewLines(table);
    const int n = columnCount(pending);
    for (const std::vector<int>* lines : {&preview.head, &preview.tail}) {
        for (int line : *lines) {
            const std::vector<std::string> fields =
                kinetics::splitImportFields(table.lines[static_cast<std::size_t>(line)]);
            for (int i = 0; i < n; ++i) {
                ZUI* cell = findWidget(previewCellName(line, i));
                if (!cell) continue;
                const double value = kinetics::readLeadingNumber(kinetics::safeGet(fields, i));
                cell->putS("text", formatFloat(value, kPreviewDigits));
                cell->dirty();
            }
        }
    }
}

// Takes the checked average sigmas back into the pending import and its cells. Columns the check
// did not look at keep their text. The three lists of the check are indexed alike, by column.
void applyAverageSigmaCheck(PendingImport& pending, const mox::ImportMappingCheck& check)
{
    // Grown first, because the loop below writes by column index.
    if (pending.averageSigma.size() < check.averageSigma.size())
        pending.averageSigma.resize(check.averageSigma.size(), "*");
    for (std::size_t i = 0; i < check.averageSigmaChecked.size(); ++i) {
        if (!check.averageSigmaChecked[i]) continue;
        pending.averageSigma[i] = check.averageSigma[i];
        const std::string name = fmt::format("AvgSigma{}", i);
        ZUI* cell = findWidget(name);
        if (!cell) continue;
        cell->putS("text", check.averageSigma[i].c_str());
        queueTextEditColor(name, !check.averageSigmaInvalid[i]);
    }
}

// The cell of the column a dialog message names ("which"), with the pending import; a null
// cell, traced, when nothing is pending or the column or its cell does not exist.
struct EditedCell {
    PendingImport* pending = nullptr;
    ZUI* cell = nullptr;
    // Meaningful only when the cell is not null.
    std::size_t column = 0;
};

EditedCell editedCell(ZHashTable* msg, const char* stem)
{
    const char* type = msg->getS("type", "");
    PendingImport* pending = pendingImport();
    if (!pending) {
        trace("%s: no import is pending\n", type);
        return {};
    }
    // A message without "which" gives -1, which fails the range test and ends in the traced null
    // result.
    const int column = msg->getI("which", -1);
    const bool inTable = column >= 0 && column < columnCount(*pending);
    ZUI* cell = inTable ? findWidget(fmt::format("{}{}", stem, column)) : nullptr;
    if (!cell) {
        trace("%s: no cell %s%d\n", type, stem, column);
        return {};
    }
    // The lists may be shorter than the block is wide.
    for (int i = static_cast<int>(pending->titles.size()); i <= column; ++i)
        pending->titles.push_back(columnTitle(*pending, i));
    // Together with the titles filled up above, this lets the edit handlers index both lists by
    // the column without a check of their own.
    if (pending->averageSigma.size() <= static_cast<std::size_t>(column))
        pending->averageSigma.resize(static_cast<std::size_t>(column) + 1, "*");
    return {pending, cell, static_cast<std::size_t>(column)};
}

}  // namespace

// Rebuilds the whole table from the pending import, so whatever must survive has to be in its
// titles or average sigmas beforehand. The preview cells come back as placeholders, which is why a
// validation has to follow. With nothing pending, the table is left with two empty cells.
void createImportMapperTable()
{
    ZUI* panel = emptiedPanel(kTablePanel);
    PendingImport* pending = pendingImport();
    // Done before the panel is checked, so the dialog gets its height even when the layout lacks
    // the table. No pending import counts as not 2D.
    fitDialogToKind(pending && pending->kind == kinetics::ImportDataKind::Spectra2D);
    if (!panel) {
        trace("The layout has no import table '%s'\n", kTablePanel);
        return;
    }
    const int n = pending ? columnCount(*pending) : 0;
    // One column more than the data has, for the empty text that ends each row.
    panel->putI("table_cols", std::max(n, 0) + 1);
    if (n <= 0) {
        addText(panel, "");
        addText(panel, "");
    } else {
        addSigmaRow(panel, *pending);
        addNameRow(panel, *pending);
        addPreview(panel, *pending);
    }
    ZUI::layoutRequest();
}

// Only shows the dialog; its table has to be built separately with createImportMapperTable.
void openImportMapperDialog()
{
    ZUI* dialog = findWidget(kDialog);
    if (!dialog) {
        trace("The layout has no import dialog '%s'\n", kDialog);
        return;
    }
    dialog->putI("hidden", 0);
    ZUI::layoutRequest();
    // Opened again while open, it stays on the modal stack once.
    if (ZUI::modalStackTop == 0 || ZUI::modalStack[ZUI::modalStackTop - 1] != dialog) dialog->modal(1);
}

// Hides the dialog but keeps its widgets and the pending import. The finish of the import relies
// on this: it closes the dialog first and reads the names and fields from the widgets afterwards.
void closeImportMapperDialog()
{
    ZUI* dialog = findWidget(kDialog);
    if (!dialog) return;
    // Only the dialog on top of the modal stack can leave it.
    if (ZUI::modalStackTop > 0 && ZUI::modalStack[ZUI::modalStackTop - 1] == dialog) dialog->modal(0);
    dialog->putI("hidden", 1);
    ZUI::layoutRequest();
}

void handleMox_ValidateImportColumnData2(ZHashTable*)
{
    PendingImport* pending = pendingImport();
    if (!pending) {
        trace("Mox_ValidateImportColumnData2: no import is pending\n");
        return;
    }
    // Read before anything is written back, so the check and the line account both judge the same
    // state of the dialog.
    const mox::ImportMapping mapping = mappingOnScreen(*pending);
    const mox::ImportMappingCheck check =
        mox::checkImportMapping(mapping, kinetics::ImportBlockRows(pending->survey.table));
    setWidgetText(kLineAccountText,
                  mox::importLineAccountText(mox::importLineAccount(pending->survey.table, mapping)));

    setWidgetText("importTotalDatapoints2", check.totalText);
    setWidgetText("importResultDatapoints2", check.resultText);
    zMsgQueue("type=ZUISet key=textColor val=%s toZUI=importResultDatapoints2", kBlackText);
    setWidgetText("datapointCountWarning2", check.warningText);
    hideWhenEmpty("datapointCountWarning2", check.warningText);
    // What the import would leave out, and why it is disabled.
    const std::string& notice = pending->survey.notice;
    // The two spaces separate the parts only when both exist; if either is empty, the other stands
    // alone.
    const std::string noticeText =
        notice.empty() || check.problemText.empty() ? notice + check.problemText : notice + "  " + check.problemText;
    setWidgetText(kNoticeText, noticeText);
    hideWhenEmpty(kNoticeText, noticeText);
    // The colour goes out as a signed decimal, here -65281, which has the same 32 bits as
    // 0xFFFF00FF; the other colours are sent as hexadecimal text.
    zMsgQueue("type=ZUISet key=textColor val=%d toZUI=datapointCountWarning2", static_cast<int>(kWarningYellow));

    fillPreviewCells(*pending);
    queueFieldColor("importTimeOffset2", check.timeOffset);
    queueFieldColor("importWavelen2", check.wavelength);
    applyAverageSigmaCheck(*pending, check);
    // The import button follows the check's verdict, so each edit that can change the verdict must
    // queue another validation.
    zMsgQueue("type=ZUISet key=disabled val=%d toZUI=mapperImportButton2", check.disabled);
}

// The trimmed name is stored as the title before the table is rebuilt, since the new editors take
// their text from the titles. The cell belongs to the old table and must not be used after the
// rebuild. A name cleared by the user stays empty and does not return to the default title.
void handleMox_ImportNamedEdited(ZHashTable* msg)
{
    const EditedCell edited = editedCell(msg, "ImportName");
    if (!edited.cell) return;
    const std::string name = mox::trimmedImportName(edited.cell->getS("text", ""));
    edited.cell->putS("text", name.c_str());
    setNameColor(edited.cell, name);
    edited.pending->titles[edited.column] = name;
    // A role change turns the column's sigma cell into an editor or a plain text.
    createImportMapperTable();
    zMsgQueue("%s", kValidateMsg);
}

// Needs no rebuild, because an average sigma does not change any column's role. The validation
// queued here judges the text and may write its own form of it back into the cell.
void handleMox_AvgSigmaEdited(ZHashTable* msg)
{
    const EditedCell edited = editedCell(msg, "AvgSigma");
    if (!edited.cell) return;
    edited.pending->averageSigma[edited.column] = trimmedBothEnds(edited.cell->getS("text", ""));
    zMsgQueue("%s", kValidateMsg);
}

// Keeps the data type buttons exclusive: the finish reads each one's selected state independently,
// so the others must be cleared here. The pressed button is left as it is, and a name outside the
// list changes nothing.
void handleMox_ImportDataType(ZHashTable* msg)
{
    const std::string pressed = msg->getS("it", "");
    if (std::find(kTypeButtons.begin(), kTypeButtons.end(), pressed) == kTypeButtons.end()) return;
    for (const char* name : kTypeButtons) {
        if (pressed == name) continue;
        ZUI* button = findWidget(name);
        if (!button) continue;
        button->putI("selected", 0);
        // Deselected here, not by the user: no message of its own.
        button->putI("sentUnselectedMsg", 1);
        button->dirty();
    }
}

// Drops only the pending import; a running job and the dialog are left alone.
void handleMox_ClearImportData2(ZHashTable*) { releasePendingImport(); }

// Serves the progress box's Cancel as well, so there may be a job, an open dialog or both. The job
// is stopped and dropped first, so its completion can no longer run once the pending import is
// released.
void handleMox_CancelImportData2(ZHashTable*)
{
    cancelImportJob();
    closeImportMapperDialog();
    releasePendingImport();
}

namespace {

// Each name must match the "type=" of the messages sent from the cells, the queue and the layout.
const ZMsgRegister registerImportMapperDialog{
    {"Mox_ValidateImportColumnData2", handleMox_ValidateImportColumnData2},
    {"Mox_ImportNamedEdited", handleMox_ImportNamedEdited},
    {"Mox_AvgSigmaEdited", handleMox_AvgSigmaEdited},
    {"Mox_ImportDataType", handleMox_ImportDataType},
    {"Mox_ClearImportData2", handleMox_ClearImportData2},
    {"Mox_CancelImportData2", handleMox_CancelImportData2},
};

}  // namespace
