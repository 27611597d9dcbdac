/*
 * Turns base-library tables into packed byte blocks and feeds them to the project save. The
 * program variables go to the packed-vars capture as bytes, while the user bounds are packed from
 * a table made on the spot and put into the write options. A save captures first and writes
 * second, and one options object carries the packed bounds from the first step to the second.
 */
#include "plug_pellan/_mox/io/tables/project_save_tables.h"

#include <cstdlib>
#include <memory>
#include <utility>

namespace mox {

std::vector<std::uint8_t> packedTable(const ZHashTable& table) {
    unsigned int size = 0;
    // Packing only reads; it takes the table's lock, hence the cast.
    const std::unique_ptr<char, decltype(&std::free)> block(zHashTablePack(const_cast<ZHashTable&>(table), &size),
                                                            &std::free);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(block.get());
    // The bytes are copied out before the block is freed on return; a size left at 0 gives an
    // empty vector.
    return {bytes, bytes + size};
}

std::vector<std::uint8_t> packUserBoundsTable(const xcore::document::ProjectDocument::FitSetup& setup) {
    ZHashTable table(64);
    table.putI("enabled", setup.userBoundsEnabled ? 1 : 0);
    for (const auto& [name, bounds] : setup.userBounds) {
        // A bound named "k1" from 0.1 to 10 becomes the entries "k1-MIN" = 0.1 and "k1-MAX" = 10.
        table.putD((name + "-MIN").c_str(), bounds.min);
        table.putD((name + "-MAX").c_str(), bounds.max);
    }
    return packedTable(table);
}

xcore::document::ProjectDocument captureDocumentForSave(const xcore::document::ProjectDocument& document,
                                                        const xcore::ViewOptions& viewOptions,
                                                        const xcore::Settings& settings, const ZHashTable* zvars,
                                                        xcore::document::MecWriteOptions& options) {
    // Without a table the capture gets an empty block.
    const std::vector<std::uint8_t> zvarsPacked = zvars ? packedTable(*zvars) : std::vector<std::uint8_t>{};
    xcore::document::ProjectDocument captured =
        captureDocumentForSaveWithPackedVars(document, viewOptions, settings, zvarsPacked, options);
    options.userBoundsTable = packUserBoundsTable(document.fitSetup);
    return captured;
}

bool saveProjectDocument(const std::string& path, xcore::document::ProjectDocument& live,
                         const xcore::ViewOptions& viewOptions, const xcore::Settings& settings,
                         const ZHashTable* zvars, std::vector<xcore::document::MecDiagnostic>* diagnostics) {
    xcore::document::MecWriteOptions options;
    const xcore::document::ProjectDocument captured =
        captureDocumentForSave(live, viewOptions, settings, zvars, options);
    // The options are moved, so nothing here may read them after this call.
    return writeCapturedDocument(path, live, captured, std::move(options), diagnostics);
}

}  // namespace mox
