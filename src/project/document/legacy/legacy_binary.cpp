/*
 * Reads the sections of a legacy binary project, in their stored order, into a new
 * ProjectDocument. readLegacyBinary sets the starting position and calls readSections, where flags
 * announce the optional parts. Sections are not searched for, so data that is dropped must still
 * be read to its exact end. Decompositions and known spectra are handled after the stored
 * sections, once the model and repository have been filled. A decoding failure leaves no document
 * in the result and adds a diagnostic with a byte position.
 */
#include "project/document/legacy/legacy_binary.h"

#include <exception>
#include <string>
#include <vector>

#include "project/document/legacy/legacy_decompositions.h"
#include "project/document/legacy/legacy_fit.h"
#include "project/document/legacy/legacy_reader.h"
#include "project/document/legacy/legacy_repository.h"
#include "project/document/legacy/legacy_system.h"
#include "project/document/legacy/metadata_decoding.h"
#include "project/document/project_limits.h"
#include "project/document/settings_codec.h"

namespace xcore::document {

namespace {

// Offset of the first section within the input; the bytes before it are not interpreted here.
constexpr std::size_t kSectionsStart = 56;

[[noreturn]] void fail(const char* message) { throw DecodeError(message); }

void readUserBounds(LegacyReader& r, ProjectDocument& doc) {
    v2::HashTable table = r.readTable();
    doc.fitSetup.userBoundsEnabled = table.getI("enabled", 0) != 0;
    v2::HashWalk walk(table);
    while (walk.next()) {
        const std::string key = walkKey(walk);
        // Leaves room for the four-character suffix and at least one character of name.
        if (key.size() < 5) continue;
        const std::string suffix = key.substr(key.size() - 4);
        if (suffix != "-MIN" && suffix != "-MAX") continue;
        const double value = systemNumber(table, key, 0.0);
        // The two ends of a bound come as separate keys in either order. The first creates the
        // entry with both defaults, and the second replaces only its own end: "x-MIN" of 0.5 alone
        // gives 0.5 to 1e12.
        auto [it, created] = doc.fitSetup.userBounds.try_emplace(key.substr(0, key.size() - 4));
        if (created) it->second = {1e-12, 1e12};
        (suffix == "-MIN" ? it->second.min : it->second.max) = value;
    }
}

// Keeps only the user bounds and the scatter plots from this block. The other parts are read just
// to get past them, and a diagnostic records that the boundary results were dropped.
void readVaridomeBlock(LegacyReader& outer, ProjectDocument& doc, MecReadResult& result) {
    int swap = 0;
    int sizeField = 0;
    // The block has a compatibility header of its own, so its contents are decoded with the swap
    // setting found here, not the outer reader's.
    if (!xcore::loadBinaryCompatData(outer.cursor, swap, sizeField)) fail("invalid compatibility header");
    LegacyReader r(outer.cursor, swap);
    const std::int32_t version = r.readInt();
    if (version != 20080609 && version != 20110831 && version != 20120827) fail("unsupported Varidome version");
    readFit(r);
    // Version 20080609 goes straight on to the fit sets; reading a table there would misplace
    // every later field.
    if (version != 20080609) readUserBounds(r, doc);
    const std::size_t sets = r.readCount();
    for (std::size_t i = 0; i < sets; ++i) discardFitSet(r);
    const std::size_t entries = r.readCount();
    for (std::size_t i = 0; i < entries; ++i) {
        if (r.readInt() != 20080617) fail("unsupported nested version");
        r.skip(24);
        for (int k = 0; k < 3; ++k) discardFitSet(r);
    }
    r.skip(28);
    if (version == 20120827) {
        auto plots = loadScatterPlotBlock(r.cursor);
        if (!plots) fail("invalid Varidome scatter plot block");
        doc.scatterPlots = std::move(*plots);
    }
    result.diagnostics.push_back({0, "varidome-dropped", "stored legacy Varidome boundary results were discarded",
                                  static_cast<std::int64_t>(r.cursor.pos)});
}

// Reads the stored fit and installs it only if it matches the model. Version 20090629 lists no
// experiment ids, so there the number of entries has to serve as the match.
void readLastFit(LegacyReader& r, std::int32_t formatVersion, ProjectDocument& doc) {
    const std::int32_t stale = r.readInt();
    DecodedFit fit = readFit(r);
    const std::size_t n = r.readCount();
    std::vector<std::int32_t> ids;
    // The count comes from the data, so it is capped by reserveLimit before memory is set aside.
    ids.reserve(std::min(n, r.reserveLimit(4)));
    bool missing = false;
    int masters = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (formatVersion != 20090629) {
            const std::int32_t id = r.readInt();
            ids.push_back(id);
            // An unknown id does not end the loop, because the remaining entries must still be
            // read past.
            const kinetics::Experiment* e = doc.model.getExperimentById(id);
            if (!e)
                missing = true;
            else if (e->masterId == -1)
                ++masters;
        }
        const std::size_t m = r.readCount();
        // Dividing the remaining bytes avoids multiplying a count that has not been checked yet.
        if (m > r.cursor.remaining() / 4) fail("truncated section");
        r.skip(m * 4);
    }
    // Experiments with masterId -1 count as masters: none or one gives domain 1, more give 2.
    // Version 20090629 replaces this with 0 below.
    int domain = masters < 2 ? 1 : 2;
    bool install = !missing;
    if (formatVersion == 20090629) {
        install = n == doc.model.experiments.size() && stale == 0;
        domain = 0;
    }
    // A fit that does not match is left out without a diagnostic, and the rest of the document is
    // still built.
    if (!install) return;
    fitting::FitResults results = toFitResults(fit, ids, doc.model);
    if (!results.hasPossibleDataPointCount()) fail("impossible data point count in the last fit");
    doc.results.hasLastFit = true;
    doc.results.lastFitDirty = stale;
    doc.results.lastFitDomain = domain;
    doc.results.lastFit = std::move(results);
}

void readSections(LegacyReader& r, std::int32_t formatVersion, ProjectDocument& doc, MecReadResult& result) {
    doc.options = r.readTable();
    // Both settings depend on this one key: without it, forceHomogenousNormalization is ignored
    // even if present.
    if (doc.options.has("fitNormalizeType", -1)) {
        doc.fitSetup.config.normalization =
            static_cast<kinetics::normalizeType>(doc.options.getI("fitNormalizeType", 0));
        // The key's spelling has to match the stored table, so it must stay as it is.
        doc.fitSetup.config.forceHomogeneous = doc.options.getI("forceHomogenousNormalization", 0) != 0;
    }
    if (r.readFlag()) r.readTable();  // program variables: dropped
    if (r.readFlag()) readRepository(r, doc.repository);
    std::vector<v2::HashTable> experimentTables;
    doc.model.repository = &doc.repository;
    if (r.readFlag()) {
        readSystem(r, doc.model, doc.repository, experimentTables);
        doc.hasModel = true;
    }
    if (formatVersion == 20141021 && r.readFlag()) {
        // Replaces the whole config, including the normalization taken from the options above.
        doc.fitSetup.config = readFit(r).config;
        doc.fitSetup.hasConfig = true;
    }
    if (r.readFlag()) readVaridomeBlock(r, doc, result);
    if (r.readFlag()) readLastFit(r, formatVersion, doc);
    // Needs the tables that readSystem collected as well as the filled repository, so it cannot
    // move ahead of those sections.
    rebuildDecompositions(doc.model, doc.repository, experimentTables);
    projectKnownSpectra(doc.model, doc.repository);
    xcore::decodeInto(doc, doc.options);
}

}  // namespace

void readLegacyBinary(std::span<const std::uint8_t> bytes, int swap, std::int32_t formatVersion,
                      MecReadResult& result) {
    MemCursor cursor(bytes.data(), bytes.size());
    cursor.pos = kSectionsStart;
    try {
        LegacyReader r(cursor, swap);
        // Filled locally and moved into the result only after readSections returns, so a half-read
        // document is never handed out.
        ProjectDocument doc;
        readSections(r, formatVersion, doc, result);
        result.document.emplace(std::move(doc));
    } catch (const ProjectLimitError& e) {
        // Handled apart from other exceptions so that an exceeded limit keeps its own diagnostic
        // code.
        result.document.reset();
        result.diagnostics.push_back({1, kTooManyCode, e.what(), static_cast<std::int64_t>(cursor.pos)});
    } catch (const std::exception& e) {
        // Decode errors and anything else (a refused id, a failed allocation)
        // end the read the same way.
        result.document.reset();
        result.diagnostics.push_back({1, "legacy-section", e.what(), static_cast<std::int64_t>(cursor.pos)});
    }
}

}  // namespace xcore::document
