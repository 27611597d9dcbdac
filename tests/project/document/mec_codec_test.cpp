/*
 * Checks that MecCodec writes a ProjectDocument and reads it back unchanged, and that damaged, cut
 * or foreign input ends in a diagnostic and no document. Most tests save a document with write,
 * change some bytes or the format version in place, and compare what readBytes returns. That
 * depends on the fixed layout: a 56-byte header, then the sections in order, each table preceded
 * by its length. Saves use sorted keys and a fixed version text, so whole files can be compared
 * byte for byte.
 */
#include "project/document/mec_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kinetics/records/model_record.h"
#include "kinetics/records/repository_record.h"
#include "project/document/fixtures/project_fixture.h"

// A damaged count must fail its section, never size a container: cap what one
// allocation may take so that such an attempt shows up as a crash here.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=512"; }

namespace {

using xcore::document::MecCodec;
using xcore::document::MecReadResult;
using xcore::document::MecWriteOptions;
using xcore::document::ProjectDocument;
using Bytes = std::vector<char>;

// Sorted keys make the bytes depend on the content alone, and the fixed version text keeps the
// header the same between saves.
MecWriteOptions sorted() {
    MecWriteOptions o;
    o.versionString = "2026.11.22-rc3";
    o.sortKeys = true;
    return o;
}

// Uses EXPECT because an ASSERT cannot return from a function with a result; after a failed save
// the caller goes on with whatever was written.
Bytes write(const ProjectDocument& doc, const MecWriteOptions& options = sorted()) {
    Bytes out;
    const auto result = MecCodec::writeBytes(doc, options, out);
    EXPECT_TRUE(result.ok);
    return out;
}

ProjectDocument fullProject(bool reversed = false) {
    ProjectDocument doc;
    project_fixture::fill(doc, reversed);
    return doc;
}

// Copies the host's own byte order, which fits the little-endian files built here, whose byte
// order flag is 0.
void putI32(Bytes& b, std::int32_t v) {
    const char* p = reinterpret_cast<const char*>(&v);
    b.insert(b.end(), p, p + 4);
}

// Goes through memcpy because positions in a file need not be aligned for an integer. There is no
// range check, so the caller must know that pos + 4 lies within the data.
std::int32_t i32At(const Bytes& b, std::size_t pos) {
    std::int32_t v;
    std::memcpy(&v, b.data() + pos, 4);
    return v;
}

// Damaged records make their readers log; the tests below look at diagnostics.
struct QuietLog {
    // Saves the current level so that the destructor can put it back at the end of the scope, also
    // when an ASSERT leaves the test early. It has to be a named local; a temporary would restore
    // the level at once.
    QuietLog() : level(spdlog::get_level()) { spdlog::set_level(spdlog::level::off); }
    ~QuietLog() { spdlog::set_level(level); }
    spdlog::level::level_enum level;
};

void setI32(Bytes& b, std::size_t pos, std::int32_t v) { std::memcpy(b.data() + pos, &v, 4); }

// Signature, 32-byte version text, compatibility header and a format version.
Bytes header(std::int32_t formatVersion) {
    Bytes b;
    putI32(b, 0x69696969);
    // Zero bytes fill the 32 of the version text. The integers then start at 36, which puts the
    // compatibility version at 40 and the format version at 52; the tests patch these positions
    // directly.
    b.resize(36, '\0');
    for (std::int32_t v : {0, 20080627, 8, 4, formatVersion}) putI32(b, v);
    return b;
}

// Gives a record's saved form, used to compare records as a whole and to measure how long one is
// in a file.
template <class T>
Bytes recordBytes(const T& record) {
    Bytes b;
    xcore::MemSink sink(b);
    record.saveBinary(sink);
    return b;
}

// Position of the first match, or npos when there is none, which callers test before using it as
// an index.
std::size_t find(const Bytes& hay, const Bytes& needle) {
    auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end());
    return it == hay.end() ? std::string::npos : static_cast<std::size_t>(it - hay.begin());
}

TEST(MecCodec, RefusesBrokenHeadersWithOneReason) {
    struct Case {
        const char* name;
        Bytes bytes;
        const char* code;
        std::int64_t offset;
        int severity;
        int kind;
    };
    // The signature is complete but the version text lacks its last byte, so the header counts as
    // cut although the file is recognised.
    Bytes sig35 = header(20261114);
    sig35.resize(35);
    Bytes sig36 = header(20261114);
    sig36.resize(36);
    Bytes noVersion = header(20261114);
    noVersion.resize(52);
    Bytes badCompat = header(20261114);
    // Only the compatibility version is off by one. The expected offset is 44, just past the
    // integer that was refused, as the reader had already taken it.
    setI32(badCompat, 40, 20080628);
    const Case cases[] = {
        {"3 bytes", {'a', 'b', 'c'}, "truncated-header", -1, 1, 0},
        {"35 bytes with signature", sig35, "truncated-header", 4, 1, 0},
        {"no compatibility header", sig36, "binary-compat", 36, 1, 0},
        {"wrong compatibility version", badCompat, "binary-compat", 44, 1, 0},
        {"no format version", noVersion, "truncated-section", 52, 1, 0},
        {"refused old version", header(20090128), "legacy-format", 56, 0, 2},
        {"unknown version", header(20261113), "unsupported-version", 56, 1, 0},
    };
    // An offset of -1 stands for no position in the data. The old version is refused with severity
    // 0 and kind 2, unlike the unknown one, which is an error of severity 1 with kind 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MecReadResult r = MecCodec::readBytes(c.bytes);
        EXPECT_FALSE(r.document);
        ASSERT_EQ(r.diagnostics.size(), 1u);
        EXPECT_EQ(r.diagnostics[0].code, c.code);
        EXPECT_EQ(r.diagnostics[0].offset, c.offset);
        EXPECT_EQ(r.diagnostics[0].severity, c.severity);
        EXPECT_EQ(r.kind, c.kind);
    }
}

TEST(MecCodec, DataWithoutSignatureGoesToTheTextReader) {
    const std::string text = "some text project\n";
    const MecReadResult r = MecCodec::readBytes(Bytes(text.begin(), text.end()));
    EXPECT_EQ(r.kind, 1);
    EXPECT_FALSE(r.document);
    EXPECT_FALSE(r.diagnostics.empty());
}

TEST(MecCodec, VersionTextIsCutTo31BytesAndReadUpTo32) {
    ProjectDocument doc;
    MecWriteOptions options;
    options.versionString = std::string(40, 'v');
    Bytes bytes = write(doc, options);
    // The last byte of the field stays a NUL, so 40 characters are cut to 31.
    EXPECT_EQ(std::string(bytes.data() + 4, 32), std::string(31, 'v') + '\0');
    EXPECT_EQ(MecCodec::readBytes(bytes).versionString, std::string(31, 'v'));

    // Fills the field with no NUL left in it: the reader must stop at 32 characters and not run on
    // into the compatibility header.
    std::fill(bytes.begin() + 4, bytes.begin() + 36, 'w');
    const MecReadResult r = MecCodec::readBytes(bytes);
    ASSERT_TRUE(r.document);
    EXPECT_EQ(r.versionString, std::string(32, 'w'));
    EXPECT_EQ(r.kind, 6);
    EXPECT_EQ(r.formatVersion, 20261114);
}

TEST(MecCodec, EmptyDocumentWritesOnlyTheFitConfiguration) {
    ProjectDocument doc;
    const Bytes bytes = write(doc);
    ASSERT_EQ(Bytes(bytes.begin(), bytes.begin() + 56), [] {
        Bytes h = header(20261114);
        const std::string v = "2026.11.22-rc3";
        std::copy(v.begin(), v.end(), h.begin() + 4);
        return h;
    }());
    // Walks the sections in file order. An absent section is a single 0, a table is its length
    // followed by that many bytes, and the fit configuration is a 1 followed by its record. Adding
    // a section to the format means adding a step here.
    std::size_t pos = 56;
    pos += 4 + static_cast<std::size_t>(i32At(bytes, pos));  // options
    EXPECT_EQ(i32At(bytes, pos), 0);                          // program variables
    EXPECT_EQ(i32At(bytes, pos + 4), 0);                      // repository
    EXPECT_EQ(i32At(bytes, pos + 8), 0);                      // model
    EXPECT_EQ(i32At(bytes, pos + 12), 1);                     // fit configuration
    // The four integers just checked take 16 bytes, and the record follows the last of them.
    pos += 16 + recordBytes(doc.fitSetup.config).size();
    EXPECT_EQ(i32At(bytes, pos), 0);      // Varidome
    EXPECT_EQ(i32At(bytes, pos + 4), 0);  // last fit
    pos += 8;
    // Ending exactly at the size of the file shows that nothing was written after the bounds
    // table.
    EXPECT_EQ(pos + 4 + static_cast<std::size_t>(i32At(bytes, pos)), bytes.size());  // user bounds, no trailer
}

TEST(MecCodec, RepositoryWithoutTracesAndModelWithoutSpeciesAreStillWritten) {
    ProjectDocument doc;
    // The repository holds a matrix but no trace and the model an experiment but no species, so
    // neither may be judged empty by its main list alone.
    doc.repository.addSpectralMatrixWithId(4, spectra::SpectralMatrix{});
    doc.model.experiments.push_back(project_fixture::makeExperiment(0, -1, 1.0));
    const MecReadResult r = MecCodec::readBytes(write(doc));
    ASSERT_TRUE(r.document);
    EXPECT_TRUE(r.document->repository.containsSpectralMatrix(4));
    EXPECT_EQ(r.document->model.experiments.size(), 1u);
}

TEST(MecCodec, FullProjectComesBackFieldForField) {
    const ProjectDocument original = fullProject();
    const Bytes bytes = write(original);
    MecReadResult r = MecCodec::readBytes(bytes);
    ASSERT_TRUE(r.document) << (r.diagnostics.empty() ? "" : r.diagnostics[0].message);
    EXPECT_TRUE(r.diagnostics.empty());
    ProjectDocument& doc = *r.document;

    EXPECT_TRUE(doc.hasModel);
    // The model must point at the repository inside the document that was read, or the pointer
    // would refer to an object that is not part of the result.
    EXPECT_EQ(doc.model.repository, &doc.repository);
    EXPECT_EQ(doc.model.species, original.model.species);
    EXPECT_EQ(doc.model.reactions, original.model.reactions);
    EXPECT_EQ(doc.model.parameters, original.model.parameters);
    ASSERT_EQ(doc.model.experiments.size(), 2u);
    EXPECT_EQ(doc.model.experiments[1].mixsteps, original.model.experiments[1].mixsteps);
    EXPECT_EQ(doc.model.experiments[1].observables, original.model.experiments[1].observables);
    EXPECT_EQ(doc.model.experiments[1].parameters, original.model.experiments[1].parameters);
    // Comparing the saved bytes of both models also covers the fields that are not compared one by
    // one above.
    Bytes a, b;
    xcore::MemSink sa(a), sb(b);
    kinetics::saveBinary(sa, original.model);
    kinetics::saveBinary(sb, doc.model);
    EXPECT_EQ(a, b);

    ASSERT_NE(doc.repository.get(2), nullptr);
    EXPECT_EQ(doc.repository.get(2)->data(), original.repository.get(2)->data());
    EXPECT_EQ(doc.repository.get(2)->sigma(), original.repository.get(2)->sigma());
    EXPECT_EQ(*doc.repository.getCollection(3), *original.repository.getCollection(3));
    EXPECT_EQ(*doc.repository.getSpectralMatrix(4), *original.repository.getSpectralMatrix(4));
    EXPECT_EQ(doc.repository.nextId, original.repository.nextId);

    auto& o = doc.options;
    EXPECT_STREQ(o.getS("someUnknownText"), "kept as it is");
    EXPECT_EQ(o.geti("someUnknownInt"), -7);
    EXPECT_EQ(o.getu("someUnknownUnsigned"), 4000000000u);
    EXPECT_EQ(o.getl("someUnknownLong"), -(1LL << 40));
    EXPECT_EQ(o.getf("someUnknownFloat"), 0.25f);
    EXPECT_EQ(o.getd("someUnknownDouble"), 3.5e-7);
    int blobLength = 0;
    const void* blob = o.bgetb("someUnknownBlob", -1, &blobLength);
    ASSERT_EQ(blobLength, 5);
    // The third byte is 0, so the blob survives only if it is handled by length and not as a C
    // string.
    EXPECT_EQ(std::memcmp(blob, "\x01\x02\x00\x04\x05", 5), 0);
    EXPECT_FALSE(o.has("transientPointer"));
    // The total also catches an entry that was lost or added beyond the ones named above.
    EXPECT_EQ(o.activeCount(), 12);

    EXPECT_EQ(doc.project, original.project);
    EXPECT_EQ(doc.fitSetup.fitNormalizeType, std::optional<std::int32_t>(1));
    EXPECT_TRUE(doc.fitSetup.hasConfig);
    EXPECT_EQ(recordBytes(doc.fitSetup.config), recordBytes(original.fitSetup.config));
    EXPECT_EQ(doc.fitSetup.config.experiments, original.fitSetup.config.experiments);
    EXPECT_EQ(doc.fitSetup.config.fixedParameters, original.fitSetup.config.fixedParameters);
    EXPECT_TRUE(doc.fitSetup.userBoundsEnabled);
    ASSERT_EQ(doc.fitSetup.userBounds.size(), 2u);
    EXPECT_EQ(doc.fitSetup.userBounds.at("k-1").min, 0.5);
    EXPECT_EQ(doc.fitSetup.userBounds.at("k+1").max, 1e8);

    EXPECT_TRUE(doc.results.hasLastFit);
    EXPECT_EQ(doc.results.lastFitDirty, 1);
    EXPECT_EQ(doc.results.lastFitDomain, 2);
    EXPECT_EQ(recordBytes(doc.results.lastFit), recordBytes(original.results.lastFit));

    EXPECT_EQ(doc.varidomeResults, original.varidomeResults);
    ASSERT_EQ(doc.scatterPlots.plots.size(), 1u);
    const auto& plot = *doc.scatterPlots.plots[0];
    const auto& want = *original.scatterPlots.plots[0];
    EXPECT_EQ(doc.scatterPlots.nextId, original.scatterPlots.nextId);
    EXPECT_EQ(plot.points, want.points);
    EXPECT_EQ(plot.points.size(), 6u);
    EXPECT_EQ(plot.properties, want.properties);
    EXPECT_EQ(plot.name, want.name);
    EXPECT_EQ(plot.id, want.id);

    // The read document saves to the very same bytes.
    EXPECT_EQ(write(doc), bytes);
}

// A constant the data did not determine has a NaN error and NaN covariance row: saved
// and read back it stays undetermined, and the fitted constant beside it keeps its error.
TEST(MecCodec, AnUndeterminedErrorComesBackNotANumber) {
    ProjectDocument original = fullProject();
    fitting::FitResults& fit = original.results.lastFit;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Copied from the fitted constant so that only the name and the error differ between the two.
    fitting::FitResults::ParameterResult blind = fit.parameters.at(0);
    blind.name = "k+2";
    blind.error = nan;
    blind.errorAvailable = false;
    fit.parameters.push_back(blind);
    fit.covarianceSize = 2;
    // Two by two, row by row. The fitted constant has variance 4e8, whose root is the error of 2e4
    // expected below; each place touching the second constant is NaN, and index 3 is that
    // constant's own variance.
    fit.covariance = std::vector<double>{4e8, nan, nan, nan};
    fit.covarianceStatus = fitting::FitResults::CovarianceStatus::Available;

    MecReadResult r = MecCodec::readBytes(write(original));
    ASSERT_TRUE(r.document) << (r.diagnostics.empty() ? "" : r.diagnostics[0].message);
    const fitting::FitResults& read = r.document->results.lastFit;
    ASSERT_EQ(read.parameters.size(), 2u);
    EXPECT_EQ(read.parameters[0].error, 2e4);
    EXPECT_TRUE(read.parameters[0].errorAvailable);
    EXPECT_TRUE(std::isnan(read.parameters[1].error));
    EXPECT_FALSE(read.parameters[1].errorAvailable);
    ASSERT_TRUE(read.covariance.has_value());
    EXPECT_EQ((*read.covariance)[0], 4e8);
    EXPECT_TRUE(std::isnan((*read.covariance)[3]));
}

// A fit that met its data exactly (chi2 0) is saved as any other; a cleared
// record, a fit that fitted nothing and one that failed are not.
TEST(MecCodec, APerfectFitIsSavedAndAFailedOneIsNot) {
    struct Case {
        const char* what;
        double chi2;
        bool held;
        bool parameters;
        bool saved;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Taken together, a fit needs a chi2 that is a number and at least one parameter. The flag
    // decides only when chi2 is 0, where a perfect fit and a cleared record look alike; with 0.25
    // the fit is saved even without it.
    const Case cases[] = {{"perfect", 0.0, true, true, true},   {"ordinary", 0.25, true, true, true},
                          {"cleared", 0.0, false, true, false}, {"nothing fitted", 0.0, true, false, false},
                          {"failed", nan, true, true, false},   {"without the flag", 0.25, false, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProjectDocument original = fullProject();
        original.results.lastFit.chi2 = c.chi2;
        original.results.hasLastFit = c.held;
        if (!c.parameters) original.results.lastFit.parameters.clear();
        MecReadResult r = MecCodec::readBytes(write(original));
        ASSERT_TRUE(r.document);
        EXPECT_EQ(r.document->results.hasLastFit, c.saved);
        // Without a saved fit there is no chi2 to compare, and the NaN case would not equal itself
        // anyway.
        if (c.saved) EXPECT_EQ(r.document->results.lastFit.chi2, c.chi2);
    }
}

TEST(MecCodec, SortedSavesDoNotDependOnTheOrderThingsWereMade) {
    // The argument makes the fixture build the same content in the opposite order.
    EXPECT_EQ(write(fullProject(false)), write(fullProject(true)));
    const ProjectDocument doc = fullProject();
    EXPECT_EQ(write(doc), write(doc));
}

TEST(MecCodec, PointerEntriesAreNeverWritten) {
    ProjectDocument doc;
    static int target = 0;
    // "zeta" is put in before "alpha" so that the sorted save has to change the order of
    // insertion.
    doc.options.putI("zeta", 1);
    doc.options.putP("pointer", &target);
    doc.options.putI("alpha", 2);
    MecWriteOptions options;
    const Bytes bytes = write(doc, options);
    EXPECT_NE(find(bytes, Bytes{'z', 'e', 't', 'a'}), std::string::npos);
    EXPECT_EQ(find(bytes, Bytes{'p', 'o', 'i', 'n', 't', 'e', 'r'}), std::string::npos);
    options.sortKeys = true;
    const Bytes sortedBytes = write(doc, options);
    EXPECT_GT(find(sortedBytes, Bytes{'z', 'e', 't', 'a'}), find(sortedBytes, Bytes{'a', 'l', 'p', 'h', 'a'}));
}

TEST(MecCodec, PointerEntriesInAFileAreNotRead) {
    ProjectDocument doc;
    doc.options.putI("kept", 5);
    Bytes bytes = write(doc);
    // Turn the int entry into a pointer-typed one of 8 bytes by hand: rebuild the table.
    v2::HashTable forged(64);
    forged.putI("kept", 5);
    // The value is no real address; the test must only see that the entry is dropped, and nothing
    // may follow it.
    std::uint64_t raw = 0x1234;
    forged.bputB("evil", -1, &raw, 8, v2::zhPTR);
    const std::vector<std::uint8_t> block = v2::pack(forged);
    // The options table is the first thing after the header: its length is at 56 and its bytes
    // start at 60. The patched file takes the header, the new length and block, and then
    // everything from 60 + oldLength on.
    const std::int32_t oldLength = i32At(bytes, 56);
    Bytes patched(bytes.begin(), bytes.begin() + 56);
    putI32(patched, static_cast<std::int32_t>(block.size()));
    patched.insert(patched.end(), block.begin(), block.end());
    patched.insert(patched.end(), bytes.begin() + 60 + oldLength, bytes.end());
    MecReadResult r = MecCodec::readBytes(patched);
    ASSERT_TRUE(r.document);
    EXPECT_FALSE(r.document->options.has("evil"));
    EXPECT_EQ(r.document->options.geti("kept"), 5);
}

TEST(MecCodec, OlderFormatVersionsReadTheSectionsTheyHave) {
    // No Varidome section and no last fit: the file ends with the user-bounds table.
    ProjectDocument doc;
    doc.fitSetup.userBounds["k1"] = {1.0, 2.0};
    doc.fitSetup.userBoundsEnabled = true;
    Bytes bytes = write(doc);

    // With no Varidome results the two versions have the same bytes, so changing the version
    // number alone gives a proper older file.
    Bytes v20261111 = bytes;
    setI32(v20261111, 52, 20261111);
    MecReadResult r = MecCodec::readBytes(v20261111);
    ASSERT_TRUE(r.document);
    EXPECT_EQ(r.kind, 5);
    EXPECT_EQ(r.document->fitSetup.userBounds.size(), 1u);

    // The bounds table with its four length bytes is the end of the file. The older version has no
    // such section, so it is cut off before the version is changed, and the bounds come back
    // empty.
    const std::size_t boundsLength = 4 + xcore::document::packUserBounds(doc.fitSetup).size();
    Bytes v20260125(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(boundsLength));
    setI32(v20260125, 52, 20260125);
    r = MecCodec::readBytes(v20260125);
    ASSERT_TRUE(r.document);
    EXPECT_EQ(r.kind, 3);
    EXPECT_TRUE(r.document->fitSetup.userBounds.empty());

    // Before 20261114 the Varidome record has no scatter-plot block after it.
    ProjectDocument withVaridome = fullProject();
    withVaridome.scatterPlots.clear();
    Bytes full = write(withVaridome);
    Bytes blockStart;
    // The plot block opens with the same four compatibility integers as the file itself. The
    // fifth, its own version, keeps the search from stopping at the file header.
    for (std::int32_t v : {0, 20080627, 8, 4, 20120827}) putI32(blockStart, v);
    const std::size_t at = find(full, blockStart);
    ASSERT_NE(at, std::string::npos);
    // The length of a block without plots, 48 bytes in all. It holds only because the plots were
    // cleared above, and it must change along with the block's layout.
    constexpr std::size_t kEmptyBlock = 16 + 4 + 4 + 16 + 4 + 4;
    full.erase(full.begin() + static_cast<std::ptrdiff_t>(at),
               full.begin() + static_cast<std::ptrdiff_t>(at + kEmptyBlock));
    setI32(full, 52, 20261111);
    r = MecCodec::readBytes(full);
    ASSERT_TRUE(r.document);
    EXPECT_EQ(r.kind, 5);
    EXPECT_EQ(r.document->varidomeResults, withVaridome.varidomeResults);
    EXPECT_TRUE(r.document->results.hasLastFit);
}

TEST(MecCodec, ProgramVariablesAndTrailerAreSkippedOnReading) {
    v2::HashTable vars(64);
    vars.putS("someVar", "value");
    MecWriteOptions options = sorted();
    // The variables go in as an already packed table, separate from the document, so they have
    // nowhere to come back to on reading.
    options.zvarsTable = v2::pack(vars);
    options.savedBy = "tester";
    ProjectDocument doc;
    doc.options.putI("kept", 1);
    Bytes bytes = write(doc, options);
    const std::string trailer = "\n// File saved by tester\n\n";
    ASSERT_GT(bytes.size(), trailer.size());
    EXPECT_EQ(std::string(bytes.end() - static_cast<std::ptrdiff_t>(trailer.size()), bytes.end()), trailer);
    MecReadResult r = MecCodec::readBytes(bytes);
    ASSERT_TRUE(r.document);
    EXPECT_FALSE(r.document->options.has("someVar"));
    // Saving the document that was read gives the same bytes as saving the one it came from
    // without variables or trailer, so neither leaked into it.
    EXPECT_EQ(write(*r.document), write(doc));

    const std::size_t at = find(bytes, Bytes{'s', 'o', 'm', 'e', 'V', 'a', 'r'});
    ASSERT_NE(at, std::string::npos);
    // A type code that does not exist makes the table invalid. Skipped on reading therefore does
    // not mean unchecked: the section still fails the file.
    bytes[at - 12] = 99;  // the entry's type code
    r = MecCodec::readBytes(bytes);
    EXPECT_FALSE(r.document);
    ASSERT_EQ(r.diagnostics.size(), 1u);
    EXPECT_EQ(r.diagnostics[0].code, "zvars");
}

TEST(MecCodec, UserBoundsKeysAreReadByTheirSuffix) {
    v2::HashTable table(64);
    table.putI("enabled", 1);
    table.putD("k+1-MIN", 3.0);
    table.putD("k+1-MAX", 30.0);
    // Nothing is left before the suffix, so this entry names no parameter and is ignored, as is
    // "other", which has no suffix.
    table.putD("-MIN", 9.0);
    table.putD("kd-MAX", 7.0);
    table.putD("other", 1.0);
    ProjectDocument::FitSetup setup;
    // Must be gone afterwards: loading replaces the bounds and does not add to them.
    setup.userBounds["stale"] = {1.0, 2.0};
    xcore::document::loadUserBounds(table, setup);
    EXPECT_TRUE(setup.userBoundsEnabled);
    ASSERT_EQ(setup.userBounds.size(), 2u);
    EXPECT_EQ(setup.userBounds.at("k+1").min, 3.0);
    EXPECT_EQ(setup.userBounds.at("k+1").max, 30.0);
    // Only a maximum was stored for "kd", so the minimum takes its default of 1e-12.
    EXPECT_EQ(setup.userBounds.at("kd").min, 1e-12);
    EXPECT_EQ(setup.userBounds.at("kd").max, 7.0);
}

TEST(MecCodec, ScatterPointCountBeyondTheDataFailsThePlots) {
    ProjectDocument doc = fullProject();
    Bytes bytes = write(doc);
    // An eight-byte tag, so the flag is at 8, the 4 at 12, the point count at 16 and the item size
    // of 104 at 20, counted from the tag.
    Bytes matrixTag{'Z', 'M', 'A', 'T', '5', '.', '0', '\0'};
    const std::size_t at = find(bytes, matrixTag);
    ASSERT_NE(at, std::string::npos);
    // flag, then 4, count, 104, 8, 32, 0
    ASSERT_EQ(i32At(bytes, at + 16), 6);
    setI32(bytes, at + 16, 1000);
    MecReadResult r = MecCodec::readBytes(bytes);
    EXPECT_FALSE(r.document);
    // The file is whole, so it is also said to be damaged rather than cut.
    ASSERT_EQ(r.diagnostics.size(), 2u);
    EXPECT_EQ(r.diagnostics[0].code, "varidome-scatter-plots");
    EXPECT_EQ(r.diagnostics[1].code, "complete-file");

    // Puts the count right again so that the second failure can only come from the item size.
    setI32(bytes, at + 16, 6);
    setI32(bytes, at + 20, 105);
    r = MecCodec::readBytes(bytes);
    // The file is whole, so it is also said to be damaged rather than cut.
    ASSERT_EQ(r.diagnostics.size(), 2u);
    EXPECT_EQ(r.diagnostics[0].code, "varidome-scatter-plots");
    EXPECT_EQ(r.diagnostics[1].code, "complete-file");
}

// A fit result counting more data points than any fit can is refused with the file,
// as every damaged count of a section is; the largest possible count still reads.
TEST(MecCodec, ImpossibleFitDataPointCountRefusesTheFile) {
    ProjectDocument doc = fullProject();
    const std::int32_t fitted = doc.results.lastFit.fittedParameterCount();
    // With no fitted parameter the largest dof would still be a possible count and nothing would
    // be refused.
    ASSERT_GE(fitted, 1);
    // The number of data points is dof plus the fitted parameters, so with at least one of them
    // this goes past the largest 32-bit integer.
    doc.results.lastFit.dof = 2147483647;
    MecReadResult r = MecCodec::readBytes(write(doc));
    EXPECT_FALSE(r.document);
    ASSERT_EQ(r.diagnostics.size(), 2u);
    EXPECT_EQ(r.diagnostics[0].code, "fit-results");

    // The file is whole: its closing table is there, so it was damaged, not cut.
    EXPECT_EQ(r.diagnostics.back().code, "complete-file");

    // The highest dof for which the sum still fits: adding the fitted parameters back gives
    // exactly 2147483647.
    doc.results.lastFit.dof = 2147483647 - fitted;
    r = MecCodec::readBytes(write(doc));
    ASSERT_TRUE(r.document);
    EXPECT_EQ(r.document->results.lastFit.dataPointCount(), 2147483647);
}

// A file cut anywhere never ends as a whole one does, so it is never called damaged in
// place of cut short.
TEST(MecCodec, ACutFileIsNeverTakenForAWholeDamagedOne) {
    const Bytes bytes = write(fullProject());
    // Tries every seventh length, starting just after the signature and version text.
    for (std::size_t n = 40; n < bytes.size(); n += 7) {
        const MecReadResult r = MecCodec::readBytes(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(n)));
        for (const auto& d : r.diagnostics) EXPECT_NE(d.code, "complete-file") << n;
    }
}

TEST(MecCodec, EveryProperPrefixGivesExactlyOneError) {
    const Bytes bytes = write(fullProject());
    // Nearly every prefix makes some reader log, which would bury the result of the test.
    const QuietLog quiet;
    // Starts at 0, so cuts inside the signature and the header must also give a single error of
    // severity 1.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        const MecReadResult r = MecCodec::readBytes(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)));
        ASSERT_FALSE(r.document) << "prefix " << n;
        ASSERT_EQ(r.diagnostics.size(), 1u) << "prefix " << n;
        ASSERT_EQ(r.diagnostics[0].severity, 1) << "prefix " << n;
    }
}

// A file cut anywhere after its header says so by where its error stands: at
// the end of the data, whichever section was cut.
TEST(MecCodec, EveryCutAfterTheHeaderIsReportedAtTheEndOfTheData) {
    const Bytes bytes = write(fullProject());
    const QuietLog quiet;
    // Shorter prefixes are cut inside the header, where errors have offsets of their own, such as
    // 4 for a cut version text.
    for (std::size_t n = 56; n < bytes.size(); ++n) {
        const MecReadResult r = MecCodec::readBytes(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)));
        ASSERT_EQ(r.diagnostics.size(), 1u) << "prefix " << n;
        ASSERT_EQ(r.diagnostics[0].offset, static_cast<std::int64_t>(n))
            << "prefix " << n << ": " << r.diagnostics[0].code << " " << r.diagnostics[0].message;
    }
}

TEST(MecCodec, FlippedBytesNeverCrashAndEveryFailureSaysWhy) {
    const Bytes original = write(fullProject());
    // A fixed seed gives the same flips on each run, so the round number in a failure message is
    // enough to repeat it.
    std::mt19937 rng(20261114);
    std::uniform_int_distribution<std::size_t> position(0, original.size() - 1);
    std::uniform_int_distribution<int> value(0, 255);
    const unsigned char extremes[] = {0x00, 0x7f, 0x80, 0xff};
    const QuietLog quiet;
    for (int round = 0; round < 2000; ++round) {
        Bytes bytes = original;
        // Between one and four bytes, by the round: round 0 changes one, round 3 four.
        const int flips = 1 + round % 4;
        for (int i = 0; i < flips; ++i) {
            const std::size_t at = position(rng);
            // Odd rounds write random bytes. Even rounds write values at the edges of the range,
            // which turn counts and lengths into 0, huge or negative numbers more often than
            // chance would.
            bytes[at] = static_cast<char>(round % 2 ? value(rng) : extremes[value(rng) % 4]);
        }
        MecReadResult r;
        ASSERT_NO_THROW(r = MecCodec::readBytes(bytes)) << "round " << round;
        // A flip may land in a plain number or a text and leave the file readable, so a returned
        // document is no failure here. Without one, some diagnostic must be an error.
        if (!r.document) {
            ASSERT_TRUE(std::any_of(r.diagnostics.begin(), r.diagnostics.end(),
                                    [](const auto& d) { return d.severity == 1; }))
                << "round " << round;
        }
    }
}

TEST(MecCodec, FileEntryPointsReportMissingFiles) {
    EXPECT_EQ(MecCodec::readFile("/nonexistent/folder/p.mec").diagnostics.at(0).code, "open-failed");
    EXPECT_EQ(MecCodec::read(nullptr).diagnostics.at(0).code, "no-file");
    EXPECT_EQ(MecCodec::write(ProjectDocument{}, {}, nullptr).diagnostics.at(0).code, "no-file");
}

// Files that are no project: a folder (whose size reads as the largest
// offset) and a 2 GB sparse file of zeros are refused without allocating what
// their size claims; a pipe without a writer is refused without waiting.
TEST(MecCodec, ReadsOnlyRegularFilesAndRefusesAFileOfZerosAtOnce) {
    namespace fs = std::filesystem;
    // The process id keeps test runs at the same time out of each other's folder; what an earlier
    // run with the same id left behind is removed first.
    const fs::path dir = fs::temp_directory_path() / ("pellan_codec_files_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "folder.mec");
    ASSERT_EQ(::mkfifo((dir / "pipe.mec").c_str(), 0600), 0);
    { std::ofstream(dir / "sparse.mec", std::ios::binary); }
    // Growing the file leaves a hole and writes no data, so it claims 2 GB while taking up hardly
    // any space where the file system supports this.
    fs::resize_file(dir / "sparse.mec", std::uintmax_t{2} << 30);

    for (const char* name : {"folder.mec", "pipe.mec"}) {
        SCOPED_TRACE(name);
        const std::string path = (dir / name).string();
        // In a child, so that a read that waits for ever fails the test instead of hanging it.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The alarm ends a child that is still waiting after 30 seconds, so WIFEXITED is false and
        // the parent reports it. The child leaves through _exit with the verdict as its status,
        // which keeps it from running the rest of the tests or the parent's cleanup a second time.
        if (child == 0) {
            ::alarm(30);
            const MecReadResult r = MecCodec::readFile(path);
            ::_exit(!r.document && r.diagnostics.size() == 1 && r.diagnostics[0].code == "open-failed" ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }

    const MecReadResult sparse = MecCodec::readFile((dir / "sparse.mec").string());
    EXPECT_FALSE(sparse.document);
    ASSERT_EQ(sparse.diagnostics.size(), 1u);
    // The file begins with a zero byte, which already settles that it is no project.
    EXPECT_EQ(sparse.diagnostics[0].code, "not-project");
    EXPECT_EQ(sparse.kind, 0);
    fs::remove_all(dir);
}

// The first byte that is not blank decides: a NUL can begin no text project.
TEST(MecCodec, DataBeginningWithANulIsNoProject) {
    // The inputs are built from counted strings because a literal converted to std::string would
    // end at its first NUL. The second case has blanks before the NUL and text after it, and
    // neither helps; in the last one the NULs come after letters, so the text reader takes it and
    // reports a syntax error.
    const struct {
        std::string bytes;
        const char* code;
        int kind;
    } cases[] = {
        {std::string(8, '\0'), "not-project", 0},
        {std::string(" \t\r\n") + std::string(4, '\0') + "model {", "not-project", 0},
        {" \n model { x", "v1-syntax", 1},
        {std::string("\n\nzz") + std::string(4, '\0'), "v1-syntax", 1},
    };
    const QuietLog quiet;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const MecReadResult r = MecCodec::readBytes(Bytes(c.bytes.begin(), c.bytes.end()));
        EXPECT_FALSE(r.document);
        ASSERT_EQ(r.diagnostics.size(), 1u);
        EXPECT_EQ(r.diagnostics[0].code, c.code);
        EXPECT_EQ(r.kind, c.kind);
    }
}

TEST(MecCodec, ReadsAnOpenFileToItsEnd) {
    const Bytes bytes = write(fullProject());
    // A temporary file without a name, removed when it is closed.
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(MecCodec::write(fullProject(), sorted(), f).ok);
    // Reading begins at the current position, which the save left at the end. C also requires a
    // reposition between writing and reading on the same stream.
    std::rewind(f);
    const MecReadResult r = MecCodec::read(f);
    // Closed before the document is used, so the result must not depend on the file any more.
    std::fclose(f);
    ASSERT_TRUE(r.document);
    EXPECT_EQ(write(*r.document), bytes);
}

}  // namespace
