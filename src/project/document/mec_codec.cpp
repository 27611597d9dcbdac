/*
 * Turns project files into a ProjectDocument and back, with the whole file held in memory on both
 * ways. readBytes judges the data by their first bytes and passes them to the text reader or to
 * readCurrent, which picks the older binary reader or readSections by format version. readSections
 * moves one cursor through the sections in a fixed order and writeSections writes that same order,
 * so the two must change together. The start of a section is known only once the one before it is
 * read, so the first failure ends the read. Failures become diagnostics in the result, and the
 * current formats give a document only when every section was read.
 */
#include "project/document/mec_codec.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include <spdlog/spdlog.h>

#include "kinetics/records/model_record.h"
#include "kinetics/records/repository_record.h"
#include "kinetics/table/packed_table.h"
#include "project/document/legacy_readers.h"
#include "project/document/project_limits.h"
#include "project/document/settings_codec.h"
#include "project/io/regular_file.h"
#include "project/io/safe_write.h"
#include "primitives/binary_io.h"

namespace xcore::document {

namespace {

// The eighth byte is the closing NUL. The loader compares the first seven bytes and steps over all
// eight.
constexpr char kZmatTag[8] = {'Z', 'M', 'A', 'T', '5', '.', '0', '\0'};
// A point is x, y, z and chi2 as doubles, 32 bytes in all.
constexpr std::size_t kPointBytes = 4 * sizeof(double);

// Neither the binary signature nor text: the first byte that is not blank is
// a NUL, which no token of the text format can begin with (a file of zeros,
// such as a sparse one). Needs at least 4 bytes.
bool cannotBeProject(std::span<const std::uint8_t> bytes) {
    std::uint32_t signature = 0;
    std::memcpy(&signature, bytes.data(), 4);
    if (signature == kMecSignature) return false;
    for (const std::uint8_t b : bytes) {
        // Blanks are the space and the bytes 9 to 13. Two line feeds and a NUL are refused, while
        // a line feed and a letter are not: the first other byte settles it.
        if (b == ' ' || (b >= 9 && b <= 13)) continue;
        return b == 0;
    }
    // Blanks alone prove nothing, so such data are left to the text reader.
    return false;
}

// Shared by readFile and readBytes, so both refuse with the same diagnostic. The leading 1 marks
// an error; notices such as "complete-file" carry 0.
void refuseAsNoProject(MecReadResult& result) {
    result.diagnostics.push_back({1, "not-project", "the file holds neither a project signature nor text", 0});
}

// Both types hold an address, which means nothing outside the process that stored it. Such entries
// are dropped on loading and left out on saving.
bool isPointerType(int type) { return type == v2::zhPTR || type == v2::zhPFR; }

std::int32_t rawInt(const char* bytes, int swap) { return xcore::int32At(bytes, swap != 0); }

// The data ends before what is being read: the cursor fails at the end, so
// the error stands where the file was cut.
bool runOut(xcore::MemCursor& cursor) {
    cursor.failed = true;
    cursor.pos = std::max(cursor.pos, cursor.size);
    return false;
}

bool readI32(xcore::MemCursor& cursor, std::int32_t& value, int swap) {
    // Zeroed first, so a failed read never leaves an old value with the caller.
    value = 0;
    if (cursor.failed || cursor.remaining() < 4) return runOut(cursor);
    value = rawInt(cursor.data + cursor.pos, swap);
    cursor.pos += 4;
    return true;
}

// One length-prefixed packed table: the length follows the table's own
// byte-order flag. Returns the block without its length, or nothing. A table
// that would run past the end of the data fails the cursor there, as any
// count the rest cannot hold does.
std::optional<std::span<const std::uint8_t>> readTableBlock(xcore::MemCursor& cursor) {
    if (cursor.failed) return std::nullopt;
    // The length takes 4 bytes and the flag lies at offset 8, so both are within the 16 bytes
    // asked for here.
    if (cursor.remaining() < 4 + 12) {
        runOut(cursor);
        return std::nullopt;
    }
    const char* at = cursor.data + cursor.pos;
    // Read without swapping, since zero is zero in either byte order. Only then can the length
    // before it be read correctly; the byte order of the surrounding file plays no part.
    const std::int32_t flag = rawInt(at + 4 + 4, 0);
    const std::int32_t length = rawInt(at, flag != 0 ? 1 : 0);
    // This also turns away negative lengths, which the casts below could not take. The cursor
    // stays where it is, so the error names the start of the table.
    if (length < static_cast<std::int32_t>(xcore::packed::kHeaderSize)) return std::nullopt;
    if (static_cast<std::size_t>(length) > cursor.remaining() - 4) {
        runOut(cursor);
        return std::nullopt;
    }
    cursor.pos += 4 + static_cast<std::size_t>(length);
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(at + 4),
                                         static_cast<std::size_t>(length));
}

// Loads a table block; pointer entries never come from a file.
bool loadTable(xcore::MemCursor& cursor, v2::HashTable& table) {
    auto block = readTableBlock(cursor);
    if (!block) return false;
    // unpack must report exactly the length of the block; any other result counts as an unreadable
    // table.
    if (v2::unpack(block->data(), block->size(), table) != static_cast<int>(block->size())) return false;
    // Keys are copied during the walk and deleted after it, so no entry disappears under the walk.
    // Their full stored length is kept, with any closing NUL, so that del gets the same bytes the
    // table holds.
    std::vector<std::string> pointerKeys;
    v2::HashWalk walk(table);
    while (walk.next())
        if (isPointerType(walk.type))
            pointerKeys.emplace_back(static_cast<const char*>(walk.key), static_cast<std::size_t>(walk.keyLength));
    for (const std::string& key : pointerKeys) table.del(key.data(), static_cast<int>(key.size()));
    return true;
}

// The bytes of a readable table block, checked by loading it.
std::optional<std::vector<std::uint8_t>> readPackedTable(xcore::MemCursor& cursor) {
    // A block with a fitting length but bad content puts the cursor back here, so the error names
    // the start of the table and not its end.
    const std::size_t start = cursor.pos;
    auto block = readTableBlock(cursor);
    if (!block) return std::nullopt;
    // The scratch table only proves that the block loads. The stored bytes themselves are
    // returned, so they can be written again unchanged.
    v2::HashTable scratch(64);
    if (v2::unpack(block->data(), block->size(), scratch) != static_cast<int>(block->size())) {
        cursor.pos = start;
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(block->begin(), block->end());
}

// One table entry copied out as raw bytes, so that entries can be sorted and packed after the walk
// is over.
struct TableEntry {
    std::vector<std::uint8_t> key;
    std::vector<std::uint8_t> value;
    std::int32_t type = 0;
};

// Getters and walks of the table lock it, so they are not const; reading a
// document being written changes nothing in it.
std::vector<TableEntry> tableEntries(const v2::HashTable& table, bool sorted) {
    std::vector<TableEntry> entries;
    v2::HashWalk walk(const_cast<v2::HashTable&>(table));
    while (walk.next()) {
        if (isPointerType(walk.type)) continue;
        const auto* key = static_cast<const std::uint8_t*>(walk.key);
        const auto* value = static_cast<const std::uint8_t*>(walk.value);
        TableEntry e;
        e.key.assign(key, key + walk.keyLength);
        // An entry without a value is kept with empty bytes, not dropped.
        if (value) e.value.assign(value, value + walk.valueLength);
        e.type = static_cast<std::int16_t>(walk.type);
        entries.push_back(std::move(e));
    }
    // Unsorted entries come in the order of the walk. Sorted, their order follows from the keys,
    // however the table was filled.
    if (sorted)
        std::stable_sort(entries.begin(), entries.end(),
                         [](const TableEntry& a, const TableEntry& b) {
                             // Byte by byte; a key that is a prefix of another comes first.
                             const std::size_t n = std::min(a.key.size(), b.key.size());
                             // memcmp must not get a null pointer even for zero bytes, and an
                             // empty key may have one. For "ab" and "abc" two bytes are compared,
                             // c is 0, and the shorter key goes first.
                             const int c = n ? std::memcmp(a.key.data(), b.key.data(), n) : 0;
                             return c != 0 ? c < 0 : a.key.size() < b.key.size();
                         });
    return entries;
}

std::vector<std::uint8_t> packEntries(const std::vector<TableEntry>& entries) {
    xcore::packed::Writer writer;
    for (const TableEntry& e : entries) writer.add(e.type, e.key.data(), e.key.size(), e.value.data(), e.value.size());
    return writer.finish();
}

std::vector<std::uint8_t> emptyTableBytes() {
    v2::HashTable empty(64);
    return v2::pack(empty);
}

// Empty `bytes` stand for a table without entries, which is packed here: a bare length of 0 would
// be refused by readTableBlock.
void savePackedTable(xcore::MemSink& sink, const std::vector<std::uint8_t>& bytes) {
    const std::vector<std::uint8_t> block = bytes.empty() ? emptyTableBytes() : std::vector<std::uint8_t>{};
    const std::vector<std::uint8_t>& out = bytes.empty() ? block : bytes;
    sink.writeValue(static_cast<std::int32_t>(out.size()));
    sink.write(out.data(), out.size());
}

// One container with content is enough for the section to be written; otherwise the file carries
// just a 0 flag for it.
bool repositoryHoldsRecords(const kinetics::TraceRepository& r) {
    return !r.traces.empty() || !r.collections.empty() || !r.decompositions.empty() ||
           !r.selfModelDecompositions.empty() || !r.spectralMatrices.empty() || !r.spectralCollections.empty();
}



// Joins the cursor and the result, so that each error carries the place where reading stood. It
// owns neither the bytes nor the result, and both must outlive it.
class Reader {
public:
    Reader(std::span<const std::uint8_t> bytes, MecReadResult& result)
        : cursor(bytes.data(), bytes.size()), result(result) {}

    bool readInt(std::int32_t& value, int swap, const char* what) {
        if (readI32(cursor, value, swap)) return true;
        error("truncated-section", std::string("cannot read ") + what);
        return false;
    }
    // Any non-zero value counts as set. On failure `flag` keeps its former value, so callers must
    // leave without testing it.
    bool readFlag(bool& flag, int swap, const char* what) {
        std::int32_t v = 0;
        if (!readInt(v, swap, what)) return false;
        flag = v != 0;
        return true;
    }
    void error(const std::string& code, const std::string& message) {
        // A failed cursor may stand past the end, so the position is cut to the size of the data.
        result.diagnostics.push_back({1, code, message, static_cast<std::int64_t>(std::min(cursor.pos, cursor.size))});
    }

    xcore::MemCursor cursor;
    MecReadResult& result;
};

// Runs one section reader; an exception from a nested record reader is that
// section's failure.
template <class F>
bool section(Reader& reader, const char* code, const char* message, F&& body) {
    // A body that returns false and one that throws look the same to the caller: false and one
    // diagnostic. The text of the exception goes to the log only.
    bool ok = false;
    try {
        ok = body();
    } catch (const std::exception& e) {
        spdlog::warn("project reader: {} failed: {}", code, e.what());
        ok = false;
    }
    if (!ok) reader.error(code, message);
    return ok;
}

// Where a section has a flag, 0 means that nothing follows for it and the next section comes at
// once. Sections that only some formats have are guarded by the version; without that guard, files
// of the other formats would be read out of step.
bool readSections(Reader& r, ProjectDocument& doc, int swap, std::int32_t version) {
    if (!section(r, "project-options", "cannot read the project options table",
                 [&] { return loadTable(r.cursor, doc.options); }))
        return false;

    bool flag = false;
    if (!r.readFlag(flag, swap, "the zvar flag")) return false;
    // The zvar table is loaded to check it and to move the cursor past it; its entries go away
    // with the scratch table.
    if (flag && !section(r, "zvars", "cannot read the zvar table", [&] {
            v2::HashTable scratch(64);
            return loadTable(r.cursor, scratch);
        }))
        return false;

    if (!r.readFlag(flag, swap, "the trace repository flag")) return false;
    if (flag && !section(r, "trace-repository", "cannot read the trace repository",
                         [&] { return kinetics::loadBinary(r.cursor, swap != 0, doc.repository); }))
        return false;

    if (!r.readFlag(flag, swap, "the system flag")) return false;
    if (flag && !section(r, "system", "cannot read the kinetic system", [&] {
            std::optional<kinetics::System> model = kinetics::loadBinary(r.cursor, swap != 0);
            if (!model) return false;
            // Moved in only after a complete read, so hasModel is never set for a system that
            // failed halfway.
            doc.model = std::move(*model);
            doc.hasModel = true;
            return true;
        }))
        return false;
    // The record holds every parameter, so reading it cost no more than its
    // bytes; the window and the simulations would cost far more.
    if (const std::string over = modelOverLimits(doc.model); !over.empty()) {
        // Reported directly and not through section(), so the diagnostic carries its own code and
        // the text that names the limit.
        r.error(kTooManyCode, over);
        return false;
    }

    if (!r.readFlag(flag, swap, "the fit config flag")) return false;
    if (flag && !section(r, "fit-config", "cannot read the fit configuration", [&] {
            if (!doc.fitSetup.config.loadBinary(r.cursor, swap)) return false;
            doc.fitSetup.hasConfig = true;
            return true;
        }))
        return false;

    if (!r.readFlag(flag, swap, "the Varidome results flag")) return false;
    if (flag) {
        // The cursor is asked as well, because a record reader that ran out of data but still
        // returned true would otherwise pass.
        if (!section(r, "varidome-results", "cannot read the Varidome results",
                     [&] { return doc.varidomeResults.loadBinary(r.cursor, swap) && !r.cursor.failed; }))
            return false;
        // The plots have no flag of their own but sit under the Varidome flag. In files of format
        // 20261111 and older the fit results flag comes next.
        if (version >= 20261114 && !section(r, "varidome-scatter-plots", "cannot read the Varidome scatter plots", [&] {
                auto plots = loadScatterPlotBlock(r.cursor);
                if (!plots) return false;
                doc.scatterPlots = std::move(*plots);
                return true;
            }))
            return false;
    }

    if (!r.readFlag(flag, swap, "the fit results flag")) return false;
    if (flag) {
        // These two integers belong to the fit results flag and stand before the record, in the
        // order writeSections puts them.
        if (!r.readInt(doc.results.lastFitDirty, swap, "the last fit dirty flag")) return false;
        if (!r.readInt(doc.results.lastFitDomain, swap, "the last fit domain")) return false;
        if (!section(r, "fit-results", "cannot read the last fit results", [&] {
                if (!doc.results.lastFit.loadBinary(r.cursor, swap)) return false;
                doc.results.hasLastFit = true;
                return true;
            }))
            return false;
    }

    // No flag announces this table: from format 20261107 on it must be there, even when it holds
    // no bounds.
    if (version >= 20261107 && !section(r, "user-bounds", "cannot read the Varidome user bounds table", [&] {
            v2::HashTable scratch(64);
            if (!loadTable(r.cursor, scratch)) return false;
            loadUserBounds(scratch, doc.fitSetup);
            return true;
        }))
        return false;

    // A last net for section readers that ran out of data without saying so.
    if (r.cursor.failed) {
        r.error("truncated-section", "the file ends inside a section");
        return false;
    }
    // The options are read first but decoded last, onto a document whose other sections are
    // already in place.
    decodeInto(doc, doc.options);
    return true;
}

// What only the closing user-bounds table holds: "enabled" and bounds.
bool isUserBoundsTable(v2::HashTable& table) {
    bool enabled = false;
    v2::HashWalk walk(table);
    while (walk.next()) {
        std::string key(static_cast<const char*>(walk.key), static_cast<std::size_t>(walk.keyLength));
        // Text keys are stored with their closing NUL, which would defeat the comparisons below.
        if (!key.empty() && key.back() == '\0') key.pop_back();
        if (key == "enabled") {
            enabled = true;
            continue;
        }
        // A bound has at least one character of name before the four of its suffix, so "-MIN"
        // alone is refused. One foreign key is enough to reject the table.
        if (key.size() < 5 || (!key.ends_with("-MIN") && !key.ends_with("-MAX"))) return false;
    }
    return enabled;
}

// Whether the data end with the whole user-bounds table that closes every
// project file of a format that has one: a file cut short ends in the middle
// of something else. Looks back a bounded way only.
bool endsWithCompleteTable(std::span<const std::uint8_t> bytes) {
    // The search covers the last 1048576 bytes. A closing table larger than that is not found, and
    // the file is then not reported as whole.
    constexpr std::size_t kLookBack = std::size_t{1} << 20;
    const std::size_t size = bytes.size();
    if (size < 4 + xcore::packed::kHeaderSize) return false;
    const std::size_t lowest = size > kLookBack ? size - kLookBack : 0;
    // Starts where the smallest table would just fit and moves towards the front. Since the
    // condition decrements, the body sees every `at` down to `lowest` itself, even when that is 0.
    for (std::size_t at = size - 4 - xcore::packed::kHeaderSize + 1; at-- > lowest;) {
        const char* p = reinterpret_cast<const char*>(bytes.data() + at);
        if (rawInt(p + 4, 0) != xcore::packed::kMagic) continue;
        // The length a table must have to end exactly with the data. With 1000 bytes and `at` at
        // 896 it is 100, so the stored prefix must say 100 too. Unpacking is tried only where both
        // the magic and the length agree.
        const std::size_t length = size - at - 4;
        if (static_cast<std::size_t>(rawInt(p, 0)) != length) continue;
        v2::HashTable scratch(64);
        if (v2::unpack(bytes.data() + at + 4, length, scratch) == static_cast<int>(length))
            return isUserBoundsTable(scratch);
    }
    return false;
}

// Takes the header from fixed places: the signature in bytes 0 to 3, the version string in 4 to
// 35, then the byte-order data and the format version. The caller must have made sure of the first
// 36 bytes.
void readCurrent(std::span<const std::uint8_t> bytes, MecReadResult& result) {
    Reader r(bytes, result);
    r.cursor.pos = 4;
    const char* version = r.cursor.data + 4;
    // The field may be full without a NUL, so the scan stops after 32 bytes.
    result.versionString.assign(version, strnlen(version, 32));
    r.cursor.pos = 36;
    int swap = 0;
    int sizeField = 0;
    if (!xcore::loadBinaryCompatData(r.cursor, swap, sizeField)) {
        r.error("binary-compat", "the binary compatibility header is not readable");
        return;
    }
    std::int32_t formatVersion = 0;
    if (!readI32(r.cursor, formatVersion, swap)) {
        r.error("truncated-section", "cannot read the file format version");
        return;
    }
    result.formatVersion = formatVersion;
    switch (formatVersion) {
        case 20090629:
        case 20110224:
        case 20141021:
            result.kind = 2;
            // The older reader gets the whole data, not the cursor, together with the byte order
            // found here.
            readOlderBinaryProject(bytes, swap, formatVersion, result);
            return;
        case 20081016:
        case 20090128:
        case 20090130:
            // Recognised but not read. The diagnostic is only a notice, so callers must check for
            // a document and not just for errors.
            result.kind = 2;
            result.diagnostics.push_back({0, "legacy-format",
                                          "legacy format " + std::to_string(formatVersion) +
                                              "; the codec returns no document for legacy files",
                                          56});
            return;
        // Each format has its own kind, 3 to 6. A further format needs a case here and, if its
        // sections differ, version checks in readSections.
        case 20260125: result.kind = 3; break;
        case 20261107: result.kind = 4; break;
        case 20261111: result.kind = 5; break;
        case 20261114: result.kind = 6; break;
        default:
            result.diagnostics.push_back(
                {1, "unsupported-version", "unsupported file format version " + std::to_string(formatVersion), 56});
            return;
    }
    // Filled as a local, so a failure leaves the result without a document and not with a partly
    // read one.
    ProjectDocument doc;
    if (!readSections(r, doc, swap, formatVersion)) {
        // A count that reaches past the end reads alike in a cut file and a damaged one.
        if (formatVersion >= 20261107 && endsWithCompleteTable(bytes))
            result.diagnostics.push_back({0, "complete-file",
                                          "the file ends with its closing table, so it is whole: its data are damaged",
                                          static_cast<std::int64_t>(bytes.size())});
        return;
    }
    result.document.emplace(std::move(doc));
    // Set only after the move: a pointer to the repository of the local `doc` would dangle once
    // this function returns.
    result.document->model.repository = &result.document->repository;
}

// The counterpart of Reader: an error carries the number of bytes written so far. The sink fills
// the caller's buffer, which must outlive it.
class Writer {
public:
    Writer(std::vector<char>& out, MecWriteResult& result) : sink(out), result(result) {}
    void error(const std::string& code, const std::string& message) {
        result.diagnostics.push_back({1, code, message, static_cast<std::int64_t>(sink.size())});
    }
    xcore::MemSink sink;
    MecWriteResult& result;
};

void writePackedTable(xcore::MemSink& sink, const std::vector<std::uint8_t>& block) {
    sink.writeValue(static_cast<std::int32_t>(block.size()));
    sink.write(block.data(), block.size());
}

// Bulk data of the repository, so a large project is built without
// repeated growth of the buffer.
std::size_t estimatedSize(const kinetics::TraceRepository& repository) {
    std::size_t doubles = 0;
    for (const auto& [id, t] : repository.traces)
        doubles += t.time().size() + t.data().size() + t.sigma().size() + t.derivatives().size() +
                   t.rowCoordinates().size();
    for (const auto& [id, m] : repository.spectralMatrices)
        doubles += m.values.size() + m.times.size() + m.wavelengths.size();
    for (const auto& [id, d] : repository.decompositions) doubles += d.u.size() + d.vt.size() + d.times.size();
    // The 64th part and the 64 KiB allow for what is not counted above. A million doubles give
    // 8000000 + 125000 + 65536 = 8190536 bytes. The figure only reserves memory, so a low one
    // costs regrowth and nothing else.
    return doubles * sizeof(double) + (doubles * sizeof(double)) / 64 + 65536;
}

bool writeSections(const ProjectDocument& doc, const MecWriteOptions& options, Writer& w) {
    xcore::MemSink& sink = w.sink;
    // A repository given in the options replaces the document's own for the size estimate, the
    // flag and the data alike.
    const kinetics::TraceRepository& repository = options.repository ? *options.repository : doc.repository;
    sink.buffer().reserve(estimatedSize(repository));
    sink.writeValue(kMecSignature);
    char version[32] = {};
    // At most 31 bytes go into the zeroed field, so it ends with a NUL; a longer string is cut.
    std::memcpy(version, options.versionString.data(), std::min<std::size_t>(options.versionString.size(), 31));
    sink.write(version, sizeof version);
    xcore::saveBinaryCompatData(sink);
    sink.writeValue(kMecFormatVersion);

    writePackedTable(sink, packEntries(tableEntries(doc.options, options.sortKeys)));

    sink.writeValue(std::int32_t{options.zvarsTable.empty() ? 0 : 1});
    if (!options.zvarsTable.empty()) writePackedTable(sink, options.zvarsTable);

    const bool hasRepository = repositoryHoldsRecords(repository);
    sink.writeValue(std::int32_t{hasRepository ? 1 : 0});
    if (hasRepository && !kinetics::saveBinary(sink, repository)) {
        w.error("trace-repository", "cannot write the trace repository");
        return false;
    }

    // A model with neither species nor experiments is written as absent, whatever else it holds.
    const bool hasModel = !doc.model.species.empty() || !doc.model.experiments.empty();
    sink.writeValue(std::int32_t{hasModel ? 1 : 0});
    if (hasModel && !kinetics::saveBinary(sink, doc.model)) {
        w.error("system", "cannot write the kinetic system");
        return false;
    }

    // The fit configuration is written every time, so its flag is a constant; the reader accepts 0
    // as well.
    sink.writeValue(std::int32_t{1});
    doc.fitSetup.config.saveBinary(sink);

    // One flag covers both parts. Plots alone bring results without boundaries into the file, and
    // boundaries alone bring an empty plot block.
    const bool hasVaridome = !doc.varidomeResults.boundaries.empty() || !doc.scatterPlots.plots.empty();
    sink.writeValue(std::int32_t{hasVaridome ? 1 : 0});
    if (hasVaridome) {
        if (!doc.varidomeResults.saveBinary(sink)) {
            w.error("varidome-results", "cannot write the Varidome results");
            return false;
        }
        saveScatterPlotBlock(sink, doc.scatterPlots);
    }

    const bool hasLastFit = doc.results.lastFitToSave();
    sink.writeValue(std::int32_t{hasLastFit ? 1 : 0});
    if (hasLastFit) {
        sink.writeValue(doc.results.lastFitDirty);
        sink.writeValue(doc.results.lastFitDomain);
        doc.results.lastFit.saveBinary(sink);
    }

    // A ready table from the options goes out unchanged and takes the place of the document's
    // bounds. It is written without a flag, as the reader expects.
    writePackedTable(sink, options.userBoundsTable.empty() ? packUserBounds(doc.fitSetup) : options.userBoundsTable);

    // Plain text after the last table does no harm, since readSections stops before it and does
    // not require the data to end there.
    if (!options.savedBy.empty()) {
        const std::string trailer = "\n// File saved by " + options.savedBy + "\n\n";
        sink.write(trailer.data(), trailer.size());
    }
    return true;
}

}  // namespace

void saveScatterPlotBlock(xcore::MemSink& sink, const fitting::ScatterPlotContainer& container) {
    // The block states its own byte order, so the loader needs no swap setting from the file
    // around it.
    xcore::saveBinaryCompatData(sink);
    sink.writeValue(kMecScatterPlotTag);
    savePackedTable(sink, {});
    sink.writeValue(container.nextId);
    sink.writeValue(static_cast<std::int32_t>(container.plots.size()));
    for (const auto& plot : container.plots) {
        sink.writeValue(kMecScatterPlotTag);
        savePackedTable(sink, plot->properties);
        sink.write(kZmatTag, sizeof kZmatTag);
        // The first value tells the byte order of the matrix. The loader insists on 4, 104, 8 and
        // 32 in their places, takes the third as the point count and ignores the last.
        const std::int32_t header[7] = {xcore::isBigEndian() ? 1 : 0, 4, static_cast<std::int32_t>(plot->points.size()),
                                        104, 8, 32, 0};
        sink.write(header, sizeof header);
        // Copied member by member, so the file does not depend on how ScatterPoint is laid out in
        // memory.
        for (const fitting::ScatterPoint& p : plot->points) {
            const double v[4] = {p.x, p.y, p.z, p.chi2};
            sink.write(v, sizeof v);
        }
    }
}

std::optional<fitting::ScatterPlotContainer> loadScatterPlotBlock(xcore::MemCursor& cursor) {
    int swap = 0;
    int sizeField = 0;
    if (!xcore::loadBinaryCompatData(cursor, swap, sizeField)) return std::nullopt;
    std::int32_t tag = 0;
    if (!readI32(cursor, tag, swap) || tag != kMecScatterPlotTag) return std::nullopt;
    // This table must be readable, but nothing of it is kept.
    if (!readPackedTable(cursor)) return std::nullopt;
    std::int32_t nextId = 0;
    std::int32_t count = 0;
    if (!readI32(cursor, nextId, swap) || !readI32(cursor, count, swap) || count < 0) return std::nullopt;
    // Each plot takes at least its tag, a table, the matrix tag and header.
    constexpr std::size_t kMinPlotBytes = 4 + 4 + xcore::packed::kHeaderSize + 8 + 7 * 4;
    // The fixed parts of a plot take 44 bytes beside its table header, so a damaged count is
    // refused before the loop starts.
    if (!xcore::canHold(cursor, count, kMinPlotBytes)) return std::nullopt;

    fitting::ScatterPlotContainer container;
    const int hostFlag = xcore::isBigEndian() ? 1 : 0;
    for (std::int32_t i = 0; i < count; ++i) {
        if (!readI32(cursor, tag, swap) || tag != kMecScatterPlotTag) return std::nullopt;
        auto properties = readPackedTable(cursor);
        if (!properties) return std::nullopt;
        fitting::ScatterPlot plot;
        plot.properties = std::move(*properties);
        fitting::readScatterPlotProperties(plot);
        if (cursor.remaining() < 8) {
            runOut(cursor);
            return std::nullopt;
        }
        if (std::memcmp(cursor.data + cursor.pos, kZmatTag, 7) != 0) return std::nullopt;
        cursor.pos += 8;
        std::int32_t matrixFlag = 0;
        if (!readI32(cursor, matrixFlag, 0)) return std::nullopt;
        // The flag was read unswapped. A 1 stored in the other byte order appears as 16777216 and
        // a 0 stays 0; either one differs from the flag of a host with the opposite order, so the
        // rest is swapped.
        const int matrixSwap = matrixFlag != hostFlag ? 1 : 0;
        std::int32_t dims[6] = {};
        for (std::int32_t& d : dims)
            if (!readI32(cursor, d, matrixSwap)) return std::nullopt;
        if (dims[0] != 4 || dims[1] < 0 || dims[2] != 104 || dims[3] != 8 || dims[4] != 32) return std::nullopt;
        // Checked before the resize, so a damaged count cannot claim memory that the file could
        // not fill: 1000000 points need 32000000 bytes behind them.
        if (!xcore::canHold(cursor, dims[1], kPointBytes)) return std::nullopt;
        plot.points.resize(static_cast<std::size_t>(dims[1]));
        for (fitting::ScatterPoint& p : plot.points) {
            double v[4];
            if (xcore::readEndian(cursor, v, sizeof(double), 4, matrixSwap) != 4) return std::nullopt;
            p = {v[0], v[1], v[2], v[3]};
        }
        container.add(std::move(plot));
    }
    // Set after the plots are added, so the stored counter stands whatever add() did to it.
    container.nextId = nextId;
    return container;
}

// Three bounds give seven entries, two for each and "enabled". That key is written even when its
// value is 0, because isUserBoundsTable looks for the key and not for its value.
std::vector<std::uint8_t> packUserBounds(const ProjectDocument::FitSetup& setup) {
    v2::HashTable table(64);
    table.putI("enabled", setup.userBoundsEnabled ? 1 : 0);
    for (const auto& [name, bounds] : setup.userBounds) {
        table.putD((name + "-MIN").c_str(), bounds.min);
        table.putD((name + "-MAX").c_str(), bounds.max);
    }
    return v2::pack(table);
}

// Replaces the bounds in `setup` and does not merge with them. Without an "enabled" entry they are
// off.
void loadUserBounds(v2::HashTable& table, ProjectDocument::FitSetup& setup) {
    setup.userBounds.clear();
    setup.userBoundsEnabled = table.getI("enabled", 0) != 0;
    std::vector<std::string> keys;
    v2::HashWalk walk(table);
    while (walk.next()) {
        std::string key(static_cast<const char*>(walk.key), static_cast<std::size_t>(walk.keyLength));
        if (!key.empty() && key.back() == '\0') key.pop_back();
        keys.push_back(std::move(key));
    }
    for (const std::string& key : keys) {
        // Shorter keys could only give a bound without a name. "enabled" passes here but is
        // dropped by the suffix test.
        if (key.size() < 5) continue;
        const std::string suffix = key.substr(key.size() - 4);
        if (suffix != "-MIN" && suffix != "-MAX") continue;
        const std::string name = key.substr(0, key.size() - 4);
        auto [it, inserted] = setup.userBounds.try_emplace(name);
        // The two sides arrive as separate entries in any order, so the first one creates the
        // bound with the widest range. If "k1-MIN" is 0.5 and "k1-MAX" is missing, the bound is
        // 0.5 to 1e12.
        if (inserted) it->second = {1e-12, 1e12};
        const double value = table.getD(key.c_str(), 0.0);
        (suffix == "-MIN" ? it->second.min : it->second.max) = value;
    }
}

MecReadResult MecCodec::readBytes(std::span<const std::uint8_t> bytes) {
    MecReadResult result;
    if (bytes.size() < 4) {
        result.diagnostics.push_back({1, "truncated-header", "cannot read the file signature", -1});
        return result;
    }
    std::uint32_t signature = 0;
    std::memcpy(&signature, bytes.data(), 4);
    try {
        // Comes before the signature test, because zero-filled data would otherwise go to the text
        // reader.
        if (cannotBeProject(bytes)) {
            refuseAsNoProject(result);
            return result;
        }
        if (signature != kMecSignature) {
            readTextProject(bytes, result);
            return result;
        }
        // 4 bytes of signature and 32 of version string, which readCurrent takes without checking
        // the size again.
        if (bytes.size() < 36) {
            result.diagnostics.push_back({1, "truncated-header", "cannot read the version string", 4});
            return result;
        }
        readCurrent(bytes, result);
    } catch (const std::exception& e) {
        // A reader's failure is a refused file, never a crash.
        result.document.reset();
        result.diagnostics.push_back({1, "io-error", std::string("cannot read the file: ") + e.what(), -1});
    }
    return result;
}

MecReadResult MecCodec::readBytes(const std::vector<char>& bytes) {
    return readBytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Reads from the present position of the stream to its end. The stream stays open and belongs to
// the caller.
MecReadResult MecCodec::read(std::FILE* file) {
    if (!file) {
        MecReadResult result;
        result.diagnostics.push_back({1, "no-file", "file is null", -1});
        return result;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[8192];
    for (;;) {
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, file);
        bytes.insert(bytes.end(), chunk, chunk + n);
        // A short count means either the end or a failure; ferror tells them apart after the loop.
        if (n < sizeof chunk) break;
    }
    if (std::ferror(file)) {
        MecReadResult result;
        result.diagnostics.push_back({1, "io-error", "cannot read the file", -1});
        return result;
    }
    return readBytes(std::span<const std::uint8_t>(bytes));
}

MecReadResult MecCodec::readFile(const std::string& path) {
    MecReadResult result;
    // Only a regular file is read: a folder would give a size of its own, and
    // a pipe would keep the caller waiting for a writer.
    const pellan::io::RegularFile file = pellan::io::openRegularFile(path);
    if (!file.isOpen()) {
        std::string why = std::strerror(file.error());
        if (file.refusal() == pellan::io::FileRefusal::Folder) why = "the path is a folder";
        if (file.refusal() == pellan::io::FileRefusal::NotRegular) why = "not a regular file";
        result.diagnostics.push_back({1, "open-failed", "cannot open file: " + why, -1});
        return result;
    }
    const std::uint64_t size = file.size();
    // The first bytes can rule a file out before a large one is read whole.
    std::uint8_t head[4096];
    const long long headRead = pellan::io::readFully(file.fd(), head, std::min<std::uint64_t>(size, sizeof head));
    if (headRead < 0) {
        result.diagnostics.push_back({1, "io-error", "cannot read the file", -1});
        return result;
    }
    const auto headBytes = std::span<const std::uint8_t>(head, static_cast<std::size_t>(headRead));
    // Fewer than 4 bytes go on to readBytes, which reports the truncated header. A refusal here
    // agrees with the one readBytes would give, since the first byte that is not blank is the same
    // for both.
    if (headBytes.size() >= 4 && cannotBeProject(headBytes)) {
        refuseAsNoProject(result);
        return result;
    }
    // As much as the file holds, never more; left uninitialised, since every byte is read into it.
    std::unique_ptr<std::uint8_t[]> bytes;
    // A size beyond half the range of size_t and a failed allocation both leave the pointer null
    // and end in the same diagnostic.
    if (size <= std::numeric_limits<std::size_t>::max() / 2)
        bytes.reset(new (std::nothrow) std::uint8_t[size > 0 ? static_cast<std::size_t>(size) : 1]);
    if (!bytes) {
        result.diagnostics.push_back({1, "too-large", "the file is too large to be read into memory", -1});
        return result;
    }
    std::memcpy(bytes.get(), head, headBytes.size());
    const long long restRead = pellan::io::readFully(file.fd(), bytes.get() + headBytes.size(), size - headBytes.size());
    if (restRead < 0) {
        result.diagnostics.push_back({1, "io-error", "cannot read the file", -1});
        return result;
    }
    // Counts the bytes that were read, not the size asked for, so if the file has shrunk meanwhile
    // the uninitialised rest stays out of the span.
    return readBytes(std::span<const std::uint8_t>(bytes.get(), headBytes.size() + static_cast<std::size_t>(restRead)));
}

// Leaves either the complete file or nothing in `out`; what it held before is lost in both cases.
MecWriteResult MecCodec::writeBytes(const ProjectDocument& document, const MecWriteOptions& options,
                                    std::vector<char>& out) {
    MecWriteResult result;
    out.clear();
    Writer w(out, result);
    try {
        result.ok = writeSections(document, options, w);
    } catch (const std::exception& e) {
        // Must come before `out` is cleared, because the position in the diagnostic is the size
        // written so far.
        w.error("io-error", std::string("cannot write the file: ") + e.what());
        result.ok = false;
    }
    if (!result.ok) out.clear();
    return result;
}

MecWriteResult MecCodec::write(const ProjectDocument& document, const MecWriteOptions& options, std::FILE* file) {
    if (!file) {
        MecWriteResult result;
        result.diagnostics.push_back({1, "no-file", "file is null", -1});
        return result;
    }
    std::vector<char> bytes;
    MecWriteResult result = writeBytes(document, options, bytes);
    // A short write may already have put part of the file into the stream. The stream is neither
    // flushed nor closed here; that is left to the caller.
    if (result.ok && !bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        result.ok = false;
        result.diagnostics.push_back({1, "io-error", "cannot write the file", -1});
    }
    return result;
}

MecWriteResult MecCodec::writeFile(const ProjectDocument& document, const MecWriteOptions& options,
                                   const std::string& path) {
    // The bytes exist in full before the target is touched.
    std::vector<char> bytes;
    MecWriteResult result = writeBytes(document, options, bytes);
    if (!result.ok) return result;
    const pellan::io::SafeWriteResult written = pellan::io::writeFileSafely(path, bytes.data(), bytes.size(), options.mayReplace);
    if (!written.ok) {
        result.ok = false;
        // The code and message of the file writer pass through unchanged, so the caller sees its
        // reason and not a general one.
        result.diagnostics.push_back({1, written.code, written.message, -1});
    }
    // A notice for each thing of the replaced file (owner, group, other hard
    // links) that the new one could not keep.
    for (const std::string& lost : written.notKept) result.diagnostics.push_back({0, "not-kept", lost, -1});
    return result;
}

}  // namespace xcore::document
