/*
 * Builds a small project of format version 20110224 byte by byte and checks what
 * MecCodec::readBytes makes of its trace repository. The writers nest: file lays down the header
 * and options, writeRepositoryWithDuplicate the counts and ids, writeTrace and writeCollection the
 * single records. All of them append to one LegacyWriter, so the order of calls is the file
 * layout. The tests cover a good file in both byte orders, a repeated trace id, and the file cut
 * at each length past its header.
 */
#include "project/document/legacy/legacy_repository.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "project/document/legacy/legacy_fixtures.h"
#include "project/document/legacy/legacy_writer.h"
#include "project/document/mec_codec.h"

namespace xcore::document {
namespace {

using testing::LegacyWriter;
using testing::writeTable;

// Two rows by two columns: the six doubles are the times 0 and 1 followed by the values 1 to 4.
// The property table comes after the numbers, and the caller's fill decides the id and whether the
// trace is marked as a spectrum.
void writeTrace(LegacyWriter& w, const std::function<void(v2::HashTable&)>& fill) {
    w.i32(20090324).i32(2).i32(2);
    for (double v : {0.0, 1.0, 1.0, 2.0, 3.0, 4.0}) w.f64(v);
    v2::HashTable t(16);
    fill(t);
    writeTable(w, t);
}

void writeCollection(LegacyWriter& w, const std::function<void(v2::HashTable&)>& fill,
                     const std::vector<std::int32_t>& members) {
    w.i32(20090628);
    v2::HashTable t(16);
    fill(t);
    writeTable(w, t);
    w.i32(static_cast<std::int32_t>(members.size()));
    for (std::int32_t m : members) w.i32(m);
}

// Traces 1 (plain), 2 and 3 (spectra), one with id -1 and one with a double
// id; collections that do and do not become spectral.
void writeRepositoryWithDuplicate(LegacyWriter& w, bool big, std::int32_t duplicateId = -1) {
    w.i32(big ? 1 : 0).i32(20080627).i32(8).i32(4);
    w.i32(20090628);
    v2::HashTable props(16);
    writeTable(w, props);
    // Comes back as the repository's nextId, which the first test checks.
    w.i32(40);
    // The count is written before the traces, so this flag has to steer both the count and the
    // extra record; if they disagreed, the reader would take the following bytes for the wrong
    // thing. The default of -1 means no sixth trace.
    const bool dup = duplicateId >= 0;
    w.i32(dup ? 6 : 5);
    writeTrace(w, [](v2::HashTable& t) { t.putI("id", 1); t.putD("scaleData", 2.0); });
    writeTrace(w, [](v2::HashTable& t) { t.putI("id", 2); t.putI("vsWavelength", 1); t.putD("scaleData", 3.0); });
    writeTrace(w, [](v2::HashTable& t) { t.putI("id", 3); t.putI("vsWavelength", 1); });
    writeTrace(w, [](v2::HashTable& t) { t.putI("id", -1); });
    writeTrace(w, [](v2::HashTable& t) { t.putD("id", 7.0); });
    if (dup) writeTrace(w, [&](v2::HashTable& t) { t.putI("id", duplicateId); });
    w.i32(4);
    writeCollection(w, [](v2::HashTable& t) { t.putI("id", 10); t.putI("vsWavelength", 1); t.putS("name", "spectra"); },
                    {2, 3});
    writeCollection(w, [](v2::HashTable& t) { t.putI("id", 11); t.putI("vsWavelength", 1); t.putS("name", "mixed"); },
                    {2, 3, 1});
    writeCollection(w, [](v2::HashTable& t) { t.putI("id", 12); t.putI("vsWavelength", 1); }, {});
    writeCollection(w, [](v2::HashTable& t) { t.putI("id", -4); }, {1});
}

std::vector<char> file(bool big, std::int32_t duplicateId = -1) {
    LegacyWriter w(big);
    w.i32(static_cast<std::int32_t>(0x69696969)).text("older build", 32);
    w.i32(big ? 1 : 0).i32(20080627).i32(8).i32(4).i32(20110224);
    v2::HashTable options(16);
    writeTable(w, options);
    w.i32(0).i32(1);
    writeRepositoryWithDuplicate(w, big, duplicateId);
    w.i32(0).i32(0).i32(0);
    return w.bytes;
}

TEST(LegacyRepository, TracesSpectraAndCollections) {
    for (bool big : {false, true}) {
        const MecReadResult r = MecCodec::readBytes(file(big));
        ASSERT_TRUE(r.document) << (r.diagnostics.empty() ? "" : r.diagnostics[0].message);
        const kinetics::TraceRepository& repo = r.document->repository;
        ASSERT_TRUE(repo.get(1));
        EXPECT_EQ(repo.get(1)->properties().scaleData, 2.0);
        EXPECT_EQ(repo.get(1)->data(), (std::vector<double>{1.0, 2.0, 3.0, 4.0}));
        EXPECT_FALSE(repo.contains(2));
        const spectra::SpectralMatrix* spectrum = repo.getSpectralMatrix(3);
        ASSERT_TRUE(spectrum);
        // The wavelengths are the trace's two column times, 0 and 1.
        EXPECT_EQ(spectrum->wavelengths, (std::vector<double>{0.0, 1.0}));
        // The numeric scale the trace's maps lost is back in the matrix's.
        EXPECT_EQ(repo.getSpectralMatrix(2)->doubleMetadata.at("scaleData"), 3.0);
        // This trace stored its id as a double, which is not taken as an id.
        EXPECT_FALSE(repo.contains(7));
        EXPECT_EQ(repo.nextId, 40);

        const spectra::SpectralCollection* spectral = repo.getSpectralCollection(10);
        ASSERT_TRUE(spectral);
        EXPECT_EQ(spectral->name, "spectra");
        EXPECT_EQ(spectral->matrixIds, (std::vector<std::int32_t>{2, 3}));
        EXPECT_FALSE(spectral->stringMetadata.contains("name"));
        // Collection 11 also lists trace 1, which is no spectrum, and 12 has no members: the
        // wavelength entry alone does not make a collection spectral.
        EXPECT_FALSE(repo.getSpectralCollection(11));
        EXPECT_FALSE(repo.getSpectralCollection(12));
        EXPECT_FALSE(repo.getCollection(-4));
    }
}

TEST(LegacyRepository, RefusedIdIsOneErrorAndNoDocument) {
    // Id 1 already belongs to the first trace, so the sixth one collides with it.
    const MecReadResult r = MecCodec::readBytes(file(false, 1));
    EXPECT_FALSE(r.document);
    ASSERT_EQ(r.diagnostics.size(), 1u);
    EXPECT_EQ(r.diagnostics[0].code, "legacy-section");
}

TEST(LegacyRepository, EveryPrefixIsOneError) {
    const std::vector<char> whole = file(true);
    // 4 signature bytes, 32 of version text and five integers make 56, so from here on a cut falls
    // inside a section.
    for (std::size_t n = 56; n < whole.size(); ++n) {
        const MecReadResult r = MecCodec::readBytes(std::vector<char>(whole.begin(), whole.begin() + static_cast<long>(n)));
        EXPECT_FALSE(r.document) << n;
        ASSERT_EQ(r.diagnostics.size(), 1u) << n;
        EXPECT_EQ(r.diagnostics[0].code, "legacy-section") << n;
    }
}

}  // namespace
}  // namespace xcore::document
