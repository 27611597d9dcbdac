/*
 * Takes a file from the "Mox_BeginImportData2" message to stored spectra or to a table waiting in
 * the mapper dialog. The handler checks the file, drops an earlier import and reads the new one at
 * once or, when it is large, on the pool; both ways meet in continueImport(). From there 3D
 * spectra go to importSpectra(), directly or after the axes box and storeConfirmedSpectra(), while
 * the other kinds become the pending import that the dialog shows. An ImportRequest travels along
 * and carries what the message asked for, so the later steps need neither the message nor the
 * handler. The outcome is noted on the way for those who ask about it afterwards.
 */
#include "plug_pellan/_mox/ui/data_import/import_begin.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "oxulib/messages/zmsg.h"
#include "oxulib/strings/tbutil.h"
#include "oxulib/widgets/zui_widgets.h"
#include "oxulib/zui/zui.h"
#include "plug_pellan/_mox/panels/data_import/import_finish.h"
#include "plug_pellan/_mox/panels/data_import/import_reading.h"
#include "plug_pellan/_mox/panels/data_import/import_survey.h"
#include "plug_pellan/_mox/panels/frame/chosen_file.h"
#include "plug_pellan/_mox/session/edits/decomp_spectra.h"
#include "plug_pellan/_mox/spectra/spectra_import.h"
#include "plug_pellan/_mox/ui/data_import/import_job.h"
#include "plug_pellan/_mox/ui/data_import/import_mapper_dialog.h"
#include "plug_pellan/_mox/ui/data_import/pending_import.h"
#include "plug_pellan/_mox/ui/data_import/spectra_axes_box.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "tovracore/config/app_config.h"
#include "tovracore/config/user_program_options.h"
#include "trace_log/trace_log.h"

namespace {

namespace session = mox::session;
using kinetics::ImportDataKind;

constexpr const char* kDialog = "importMapperDlg2";
// The session has no setting of its own for it.
constexpr double kSvdCutoff = 0.01;
// Fewer columns than this fit the dialog without its horizontal drag bar.
constexpr std::size_t kDragBarColumns = 7;

void refuse(const std::string& text)
{
    // Noted as well as shown, so the reason can still be asked for after the box is closed.
    noteImportRefused(text);
    zuiMessageBox(std::string(mox::kInvalidFormatTitle).c_str(), text.c_str(), 1);
}

void setInt(const char* name, const char* key, int value)
{
    if (ZUI* widget = findWidget(name)) {
        widget->putI(key, value);
        widget->dirty();
    }
}

// The fields and dialog properties that belong to a freshly read file.
void showNewFile(const PendingImport& pending, double wavelength)
{
    const kinetics::ImportTable& table = pending.survey.table;
    setWidgetText("importFilename2", pending.path);
    // Averaging, wavelength and time offset start anew with each file read. Showing the same
    // pending import once more skips this function and so keeps what the user has entered.
    setInt("importAvgN2", "val", 1);
    setWidgetText("importWavelen2", formatFloat(wavelength, 3));
    setWidgetText("importTimeOffset2", "0");
    if (ZUI* dialog = findWidget(kDialog)) {
        dialog->putS("filename", pending.path.c_str());
        // Set to null first, so that a file without a reimport source does not inherit the one of
        // the import before it.
        dialog->putS("reimportSource", nullptr);
        if (!pending.reimportSource.empty()) dialog->putS("reimportSource", pending.reimportSource.c_str());
        dialog->putS("headerText", nullptr);
        dialog->putI("importing2dSpectra", pending.kind == ImportDataKind::Spectra2D ? 1 : 0);
        dialog->putI("firstDataLineIndex", table.firstDataLine);
        dialog->putI("lastDataLineIndex", table.lastDataLine);
        dialog->putI("dataLineCount", table.dataLineCount);
        dialog->putI("maxDataLineCols", static_cast<int>(table.columnCount));
        dialog->putI("sigmaLine", table.sigmaLine);
        dialog->putI("labelsLine", table.titleLine);
    }
    setInt("importTypeSeries", "selected", pending.survey.concentrationSeries ? 1 : 0);
    setInt("importTypeSMH", "selected", 0);
    setInt("importTypeITC", "selected", 0);
}

// The dialog rebuilt from the pending import, shown unless no dialog is wanted, and checked.
void showPendingImport(const PendingImport& pending, bool noImportUI)
{
    const kinetics::ImportTable& table = pending.survey.table;
    setWidgetText("headerText", table.header);
    if (ZUI* dialog = findWidget(kDialog)) {
        if (table.header.empty()) dialog->putS("headerText", nullptr);
        else dialog->putS("headerText", table.header.c_str());
    }
    // Six columns hide the drag bar, seven show it.
    setInt("dragHorizontal", "hidden", table.columnCount < kDragBarColumns ? 1 : 0);
    createImportMapperTable();
    if (!noImportUI) openImportMapperDialog();
    // Queued without the dialog too, and after the table has been rebuilt, which the check is
    // about.
    zMsgQueue("type=Mox_ValidateImportColumnData2");
}

// A surveyed file of kind 0 or 2 becomes the pending import; false when it is refused. Without
// the dialog nobody sees which lines the block leaves out, so such a file is refused.
bool beginStandardImport(mox::ImportSurvey survey, const ImportRequest& request)
{
    if (survey.error.empty() && request.noImportUI) survey.error = survey.notice;
    if (!survey.error.empty()) {
        refuse(survey.error);
        return false;
    }
    PendingImport pending;
    pending.kind = request.kind;
    pending.path = request.path;
    pending.reimportSource = request.reimportSource;
    // Titles and average/sigma marks are copied out before the survey is moved into the pending
    // import further down.
    pending.titles = survey.titles;
    pending.averageSigma = survey.table.averageSigma;
    // A file without such marks gets one "*" per column, so the list is as long as the table is
    // wide: three columns give three entries.
    if (pending.averageSigma.empty()) pending.averageSigma.assign(survey.table.columnCount, "*");
    pending.survey = std::move(survey);
    beginPendingImport(std::move(pending));
    return true;
}

std::string importedSpectraTime() { return "Spectra: " + mox::localTimeText(); }

// The pool job of an import behind the progress box: `task` works on `reading`, and the import
// goes on from its outcome once it ended.
void startReadingJob(const ImportRequest& request, std::shared_ptr<mox::ImportReading> reading,
                     void (*task)(mox::ImportReading&))
{
    // The decomposition of 3D spectra is the long part: it is made on the pool too.
    if (request.kind == ImportDataKind::Spectra3D) {
        // The species count is read here, before the job starts, so the pool task finds its limit
        // in reading and does not have to touch the session.
        reading->svdComponents = mox::svdComponentLimit(static_cast<int>(theSession().model()->species.size()));
        reading->svdCutoff = kSvdCutoff;
    }
    ImportJob job;
    // Each closure holds its own share of reading, as does the task, so it stays alive until the
    // last of them is gone, even when the import is cancelled while the task still runs.
    job.progressText = [reading] { return mox::importReadingText(*reading); };
    // The acquire load makes the outcome readable once done is seen true, provided the task sets
    // done last and with release order.
    job.ended = [reading] { return reading->done.load(std::memory_order_acquire); };
    // This merely raises a flag and returns at once; the task has to look at it and end by itself.
    job.stop = [reading] { reading->cancelled.store(true); };
    // The request is captured by copy, as the caller's is gone by the time the job ends. The
    // outcome is moved out, so this must run no more than once.
    job.complete = [reading, request] { continueImport(request, std::move(reading->outcome)); };
    startImportJob(std::move(job), [reading, task] { task(*reading); });
}

// A large file is read and surveyed on the pool; the import goes on from its survey after.
void startImportReading(const ImportRequest& request, std::uint64_t byteCount)
{
    auto reading = std::make_shared<mox::ImportReading>();
    reading->path = request.path;
    reading->kind = request.kind;
    reading->spectraTimeExponent = kSpectraTimeExponent;
    reading->byteCount = byteCount;
    startReadingJob(request, reading, mox::runImportReading);
}

}  // namespace

int importSpectra(spectra::SpectralMatrix matrix, const std::string& header, const std::string& path,
                  std::optional<session::StoreSvdDecomposition>* decomposition)
{
    const std::string source = path.empty() ? "Unknown" : path;
    // Taken once and given to both the matrix and its collection, which then agree even if the
    // clock moves on in between.
    const std::string optime = importedSpectraTime();
    matrix.id = -1;
    matrix.stringMetadata["optime"] = optime;
    matrix.stringMetadata["source"] = source;
    matrix.stringMetadata["name"] = "A";
    matrix.intMetadata["repo_import"] = 1;
    matrix.intMetadata["plot"] = 1;
    // The matrix has to be in the session first, because the collection below lists it by the id
    // returned here.
    const int matrixId =
        std::get<session::AddSpectralMatrixResult>(theSession().apply(session::AddSpectralMatrix{std::move(matrix)}))
            .id;

    spectra::SpectralCollection collection;
    collection.matrixIds = {matrixId};
    collection.stringMetadata["optime"] = optime;
    collection.stringMetadata["source"] = source;
    collection.intMetadata["repo_import"] = 1;
    collection.intMetadata["dimensions"] = 3;
    collection.intMetadata["plot"] = 1;
    if (!header.empty()) collection.stringMetadata["headerText"] = header;
    // The collection comes before the decomposition, which is stored under its id.
    const int collectionId = std::get<session::AddSpectralCollectionResult>(
                                 theSession().apply(session::AddSpectralCollection{std::move(collection)}))
                                 .id;

    // Both stay at -1 when no decomposition is stored, and are linked as such at the end.
    int amplitudesId = -1;
    int spectraId = -1;
    // Three cases. A null pointer means nobody has tried yet, so the decomposition is made here. A
    // pointer to a value brings one made on the pool, which is stored. A pointer to an empty
    // optional means it was tried without a result, and the spectra are stored without one.
    if (!decomposition)
        mox::decompSpectraToRepoFromMatrix(theSession(), matrixId, amplitudesId, spectraId, kSvdCutoff, collectionId);
    else if (*decomposition)
        mox::storeBuiltSvdDecomposition(theSession(), std::move(**decomposition), matrixId, collectionId, amplitudesId,
                                        spectraId);
    theSession().apply(session::LinkSvdCollections{collectionId, amplitudesId, spectraId});
    zMsgQueue("type=Mox_UpdateProjectDataList");
    return collectionId;
}

void storeConfirmedSpectra(PendingSpectra spectra)
{
    ImportRequest request;
    request.kind = ImportDataKind::Spectra3D;
    request.path = spectra.path;
    // Without this continueImport() would put up the axes box again instead of storing.
    request.axesConfirmed = true;
    // The spectra of a large file go back to the pool for their decomposition, which would hold up
    // the user interface here. Otherwise continueImport() runs at once, and importSpectra() makes
    // a missing decomposition itself.
    if (!spectra.decomposed && spectra.readInBackground) {
        auto reading = std::make_shared<mox::ImportReading>();
        reading->path = spectra.path;
        reading->kind = ImportDataKind::Spectra3D;
        reading->spectraTimeExponent = kSpectraTimeExponent;
        reading->decomposing.store(true);
        // The file is not read a second time: the job starts with the spectra the user has just
        // confirmed.
        reading->outcome.spectra = std::move(spectra.read);
        startReadingJob(request, reading, mox::runSpectraDecomposition);
        return;
    }
    mox::ImportReadOutcome outcome;
    outcome.spectra = std::move(spectra.read);
    outcome.decomposed = spectra.decomposed;
    outcome.decomposition = std::move(spectra.decomposition);
    continueImport(request, std::move(outcome));
}

void handleMox_BeginImportData2(ZHashTable* msg)
{
    const int kindValue = msg->getI("importDataType", 0);
    // The range is checked on the plain number, before the cast to the enumeration; a missing key
    // counts as 0.
    if (kindValue < 0 || kindValue > 2) {
        trace("Mox_BeginImportData2: unknown importDataType %d ignored\n", kindValue);
        return;
    }
    const auto kind = static_cast<ImportDataKind>(kindValue);
    const bool noImportUI = msg->getI("noImportUI", 0) == 1;

    if (!msg->has("filespec")) {
        const std::string& folder = AppConfig::instance().mox.rawdataPath;
        // The chooser answers with this same message, so the kind has to be written into it or it
        // would fall back to 0.
        const std::string answer = fmt::format("type=Mox_BeginImportData2 importDataType={}", kindValue);
        zuiChooseFile("Import File", folder.empty() ? nullptr : folder.c_str(), 1, answer.c_str(), nullptr);
        // An import that is already waiting is shown again, as opening the chooser does not
        // replace it.
        if (const PendingImport* pending = pendingImport()) showPendingImport(*pending, noImportUI);
        return;
    }

    const std::string path = msg->getS("filespec", "");
    // A pipe, a device or a file too large is refused before anything else changes.
    const mox::panels::ChosenFile chosen = mox::panels::openChosenFile(path, mox::kMaxImportFileBytes);
    if (!chosen.refusal.empty()) {
        zuiMessageBox(std::string(mox::panels::kChosenFileRefusedTitle).c_str(), chosen.refusal.c_str(), 0);
        return;
    }
    // A new file replaces one still being read or imported (whose table is no longer pending).
    if (cancelImportJob()) {
        releasePendingImport();
        closeImportMapperDialog();
    }
    releasePendingSpectra();
    // Another file (or the same file as another kind) replaces the pending import; the same
    // request again only shows it anew.
    if (const PendingImport* pending = pendingImport()) {
        if (pending->path == path && pending->kind == kind) {
            showPendingImport(*pending, noImportUI);
            return;
        }
        releasePendingImport();
        closeImportMapperDialog();
    }

    // A file from a temporary place must not turn its folder into the default for the next choice.
    if (msg->getI("tmpPath", 0) == 0) updateDefaultPaths(path, "Mox_rawdataPath", "txt", 1);
    // Comes before any reading, so that a refusal or a success further on is noted for this path.
    // The early returns above leave the note of the earlier import alone.
    noteImportBegun(path);
    ImportRequest request;
    request.kind = kind;
    request.path = path;
    request.reimportSource = msg->getS("reimportSource", "");
    request.noImportUI = noImportUI;
    request.wavelength = msg->getD("wavelength", 0.0);

    const std::uint64_t size = chosen.file.size();
    if (size >= mox::kBackgroundImportBytes) {
        // Remembered for later: if the axes box comes in between, storeConfirmedSpectra() decides
        // by it whether to use the pool again.
        request.readInBackground = true;
        startImportReading(request, size);
        return;
    }
    mox::ImportFileBytes file = mox::readImportFileBytes(path);
    mox::ImportReadOutcome outcome;
    if (file.bytes) outcome = mox::surveyImportBytes(std::move(*file.bytes), kind, kSpectraTimeExponent);
    else outcome.readError = file.reason;
    continueImport(request, std::move(outcome));
}

// Carries on from a finished reading, whichever way it was done. The outcome must fit the kind of
// the request: 3D spectra need spectra or spectraProblem, the other kinds a survey, since these
// are used below without another check.
void continueImport(const ImportRequest& request, mox::ImportReadOutcome outcome)
{
    // None of the three is there, so the file could not be read at all. A file that was read but
    // not understood has its own text and is refused further down.
    if (!outcome.survey && !outcome.spectra && outcome.spectraProblem.empty()) {
        const std::string text = fmt::format("The file {} could not be read: {}", request.path, outcome.readError);
        noteImportRefused(text);
        zuiMessageBox("Import Failed", text.c_str(), 0);
        return;
    }

    if (request.kind == ImportDataKind::Spectra3D) {
        if (!outcome.spectraProblem.empty()) {
            refuse(outcome.spectraProblem);
            return;
        }
        // Spectra may be present and still hold no matrix; the reason is then in their own error
        // text.
        if (!outcome.spectra->matrix) {
            refuse(outcome.spectra->error);
            return;
        }
        // The account is logged once, when the file is first read.
        if (!request.axesConfirmed)
            trace("Import of %s: %s\n", request.path.c_str(),
                  mox::importLineAccountLogText(outcome.spectra->lineAccount).c_str());
        // Without a box nobody could turn it round: stored as read; so are axes the box confirmed.
        if (request.noImportUI || request.axesConfirmed) {
            // The null pointer tells importSpectra() that no decomposition was attempted. Passing
            // the empty optional instead would store the spectra without one.
            importSpectra(std::move(*outcome.spectra->matrix), outcome.spectra->header, request.path,
                          outcome.decomposed ? &outcome.decomposition : nullptr);
            noteImportStored();
            return;
        }
        PendingSpectra pending;
        pending.path = request.path;
        pending.read = std::move(*outcome.spectra);
        pending.decomposed = outcome.decomposed;
        pending.readInBackground = request.readInBackground;
        // Kept with the spectra while the box is open, so that work already done on the pool is
        // not repeated after the answer.
        pending.decomposition = std::move(outcome.decomposition);
        showSpectraAxesBox(beginPendingSpectra(std::move(pending)));
        return;
    }

    if (!beginStandardImport(std::move(*outcome.survey), request)) return;
    // Cannot be null here: beginStandardImport() has returned true, so it has just begun this
    // import.
    const PendingImport& pending = *pendingImport();
    // The new file's fields are filled before the table is built and its check is queued, so the
    // check does not meet values of the file before.
    showNewFile(pending, request.wavelength);
    showPendingImport(pending, request.noImportUI);
}

ZMsgRegister registerMox_BeginImportData2("Mox_BeginImportData2", handleMox_BeginImportData2);
