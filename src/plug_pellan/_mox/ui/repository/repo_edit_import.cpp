/*
 * Writes the selected collection to a text file in the per-user folder and, for most trace
 * collections, queues the message that begins an import from that file. Spectral collections, and
 * trace collections with 3 dimensions over wavelength, stop after the export with a box that names
 * the file. A failed write ends in an error box and queues no import.
 */
#include "plug_pellan/_mox/ui/repository/repo_edit_import.h"

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "kinetics/data/repository_export.h"
#include "oxulib/files/user_folder.h"
#include "oxulib/files/zfilespec.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/repository/repo_selection_data.h"
#include "trace_log/trace_log.h"

namespace {

constexpr const char* kBoxTitle = "Edit Import Data";

void showSpectraWritten(const std::string& path)
{
    const std::string text = fmt::format(
        "The data you chose for editing is 3-dimensional spectral data.\n\nIt has been exported to the file "
        "{}.\n\nYou can rename and edit this file as you wish, and reimport if necessary.",
        path);
    zuiMessageBox(kBoxTitle, text.c_str(), 0);
}

// A file that could not be written must not be imported: it may hold an earlier edit.
void showNotWritten(const std::string& path)
{
    trace("Mox_EditImportData: could not write %s\n", path.c_str());
    const std::string text = fmt::format("The data could not be written to the file {}.", path);
    zuiMessageBox(kBoxTitle, text.c_str(), 1);
}

// A text as the inside of a quoted message value.
std::string quotedInside(const std::string& text) { return escapeQuotes(text.c_str(), 1); }

// An empty text counts as missing, so the fallback replaces it too.
template <class Map>
std::string textOr(const Map& texts, const char* key, const char* fallback)
{
    const auto it = texts.find(key);
    return it == texts.end() || it->second.empty() ? fallback : it->second;
}

// The fallback is converted to the map's value type. Only a missing key yields it, so a stored 0
// stays 0.
template <class Map>
auto valueOr(const Map& values, const char* key, typename Map::mapped_type fallback)
{
    const auto it = values.find(key);
    return it == values.end() ? fallback : it->second;
}

// The per-user file that takes data written for editing: "tmp_repoedit.txt", or
// "<project>_spectra.txt" for spectra of a saved project.
std::string repoEditFilePath(bool spectra)
{
    const std::string project = mox::filename(theDocument().model);
    // The name is fixed, so successive exports go to the same file; spectra share it while the
    // project has no file name.
    if (!spectra || project.empty()) return getUserLocalFilespec("tmp_repoedit.txt");
    ZFileSpec projectFile(std::string_view(project), 1);
    const std::string name = std::string(projectFile.getFile(0)) + "_spectra.txt";
    return getUserLocalFilespec(name.c_str());
}

}  // namespace

void handleMox_EditImportData(ZHashTable*)
{
    const int id = getSelectedCollectionId();
    if (id < 0) return;
    const kinetics::TraceRepository& repository = theDocument().repository;
    const kinetics::TraceCollectionInfo* collection = repository.getCollection(id);
    if (!collection) {
        // An id that is neither a trace collection nor a spectral one ends here without a message.
        if (!repository.getSpectralCollection(id)) return;
        const std::string path = repoEditFilePath(true);
        if (kinetics::repo::exportSpectralCollectionAsText(repository, id, path, true) != 0)
            showNotWritten(path);
        else
            showSpectraWritten(path);
        return;
    }
    // Both conditions must hold: a 3-dimensional collection that is not over wavelength goes on to
    // the import like plain traces. Missing keys count as 0.
    const bool spectraOverWavelength = valueOr(collection->intMetadata, "dimensions", 0) == 3 &&
                                       valueOr(collection->intMetadata, "vsWavelength", 0) != 0;
    const std::string path = repoEditFilePath(spectraOverWavelength);
    if (kinetics::repo::exportCollectionAsText(repository, id, path, true) != 0) {
        showNotWritten(path);
        return;
    }
    if (spectraOverWavelength) {
        showSpectraWritten(path);
        return;
    }
    const std::string source = textOr(collection->stringMetadata, "source", "Unknown");
    // Path and source stand inside single quotes, so both are escaped first; a bare quote in a
    // source name could end the value early. The wavelength keeps six significant digits, so
    // 436.1234 is sent as 436.123, and it is 0 when the metadata has none.
    const std::string message = fmt::format(
        "type=Mox_BeginImportData2 filespec='{}' tmpPath=1 reimportSource='{}' importDataType=0 wavelength={:g}",
        quotedInside(path), quotedInside(source),
        valueOr(collection->doubleMetadata, "wavelength", 0.0));
    // Passed through %s because a path or source may contain a percent sign, which would be read
    // as a conversion in a format string.
    zMsgQueue("%s", message.c_str());
}

ZMsgRegister registerMox_EditImportData("Mox_EditImportData", handleMox_EditImportData);
