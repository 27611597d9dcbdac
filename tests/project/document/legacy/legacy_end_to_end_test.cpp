// A whole older binary file (repository with traces and a spectral collection,
// a model with experiments, data references and a series) read through the
// codec, saved in the current format and read back.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kinetics/model/series.h"
#include "project/document/legacy/legacy_fixtures.h"
#include "project/document/mec_codec.h"

namespace xcore::document {
namespace {

using namespace testing;

// The second word is the number of values per time point, found by division: three times with
// three values store 1 and then 3. So time must not be empty, and data should hold a whole
// multiple of its length. The caller's fill puts the properties, such as the id, into a table that
// follows the doubles.
void writeTrace(LegacyWriter& w, const std::vector<double>& time, const std::vector<double>& data,
                const std::function<void(v2::HashTable&)>& fill) {
    w.i32(20090324).i32(static_cast<std::int32_t>(data.size() / time.size())).i32(static_cast<std::int32_t>(time.size()));
    for (double v : time) w.f64(v);
    for (double v : data) w.f64(v);
    v2::HashTable t(16);
    fill(t);
    writeTable(w, t);
}

// Trace 1 is plain; traces 2 and 3 are spectra gathered by collection 10.
void writeRepository(LegacyWriter& w, bool big) {
    writeCompat(w, big);
    w.i32(20090628);
    writeEmptyTable(w);
    // The 3 is the trace count and must match the number of writeTrace calls below, or whatever
    // follows would be read from the wrong place.
    w.i32(20).i32(3);
    writeTrace(w, {0.0, 0.5, 1.0}, {1.0, 0.6, 0.3}, [](v2::HashTable& t) { t.putI("id", 1); t.putS("name", "decay"); });
    // Id 2 and the id 3 below carry vsWavelength, which trace 1 lacks; expectDocument later looks
    // both up as spectral matrices instead of traces.
    writeTrace(w, {400.0, 500.0}, {0.1, 0.2}, [](v2::HashTable& t) { t.putI("id", 2); t.putI("vsWavelength", 1); });
    writeTrace(w, {400.0, 500.0}, {0.3, 0.4}, [](v2::HashTable& t) { t.putI("id", 3); t.putI("vsWavelength", 1); });
    w.i32(1).i32(20090628);
    v2::HashTable c(16);
    c.putI("id", 10);
    c.putI("vsWavelength", 1);
    c.putS("name", "spectra");
    writeTable(w, c);
    // A member count of 2, then the ids 2 and 3, which must be ids of traces written above.
    w.i32(2).i32(2).i32(3);
}

// Puts a complete file together in the order the codec reads it. The big flag goes to the writer
// and into the compatibility blocks alike, so the numbers and the announced byte order agree.
std::vector<char> legacyFile(bool big, std::int32_t formatVersion) {
    LegacyWriter w(big);
    w.i32(static_cast<std::int32_t>(0x69696969)).text("older build", 32);
    writeCompat(w, big);
    w.i32(formatVersion);
    v2::HashTable options(16);
    options.putI("experimentSelected", 1);
    writeTable(w, options);
    w.i32(0).i32(1);  // no program variables; a repository
    writeRepository(w, big);
    w.i32(1);
    SystemFixture fixture;
    // Written without spaces on purpose: expectDocument wants "A + B = C", so the reader has to
    // rebuild the text.
    fixture.reactionText = "A+B=C";
    ExperimentFixture master, plain, member;
    master.id = 1;
    master.seriesReagent = 0;
    master.seriesMixstep = 0;
    master.observables = {"C"};
    // Step 1 lasts 2.0 at dilution 1.0 and has one present reference: trace 1 with the doubles
    // 0.25, 2.0 and 0.5.
    master.mixsteps = {{1, 2.0, 1.0, {{true, 1, 0.25, 2.0, 0.5}}}};
    // Points at the spectral collection with id 10 from writeRepository.
    master.intKeys = {{"spectralData", 10}};
    plain.id = 2;
    plain.name = "second";
    plain.version = 20091208;  // references without the third double
    plain.observables = {"A", "C"};
    // The {false} entry stores just a zero flag. It has to come back as a default reference, so
    // that the second one keeps its place.
    plain.mixsteps = {{1, 3.0, 0.5, {{false}, {true, 1, 0.0, 4.0}}}};
    member.id = 3;
    member.masterId = 1;
    fixture.experiments = {master, plain, member};
    writeSystem(w, big, fixture);
    // The later format has one more word here, a zero for an absent section. Writing it for
    // 20110224 too would shift the words after it.
    if (formatVersion == 20141021) w.i32(0);
    w.i32(0).i32(0);  // no Varidome block, no last fit
    return w.bytes;
}

// Sorted keys make the output independent of table order, which the byte comparisons in the tests
// rely on. A failed write is reported, but the bytes are still returned.
std::vector<char> save(const ProjectDocument& doc) {
    MecWriteOptions options;
    options.sortKeys = true;
    std::vector<char> bytes;
    EXPECT_TRUE(MecCodec::writeBytes(doc, options, bytes).ok);
    return bytes;
}

std::string firstMessage(const MecReadResult& r) { return r.diagnostics.empty() ? "" : r.diagnostics[0].message; }

// Runs on the document decoded from the older file and again on the one read back from the saved
// file, so both must meet the same expectations. A failing ASSERT leaves just this helper; the
// calling test goes on.
void expectDocument(const ProjectDocument& doc) {
    const kinetics::TraceRepository& repo = doc.repository;
    ASSERT_TRUE(repo.get(1));
    EXPECT_EQ(repo.get(1)->time(), (std::vector<double>{0.0, 0.5, 1.0}));
    EXPECT_EQ(repo.get(1)->data(), (std::vector<double>{1.0, 0.6, 0.3}));
    EXPECT_EQ(repo.get(1)->properties().stringProperties.at("name"), "decay");
    for (std::int32_t id : {2, 3}) {
        const spectra::SpectralMatrix* m = repo.getSpectralMatrix(id);
        ASSERT_TRUE(m) << id;
        // One row without row coordinates: the columns are the matrix's times.
        EXPECT_EQ(m->times, (std::vector<double>{400.0, 500.0}));
    }
    EXPECT_EQ(repo.getSpectralMatrix(3)->values, (std::vector<double>{0.3, 0.4}));
    const spectra::SpectralCollection* sc = repo.getSpectralCollection(10);
    ASSERT_TRUE(sc);
    EXPECT_EQ(sc->name, "spectra");
    EXPECT_EQ(sc->matrixIds, (std::vector<std::int32_t>{2, 3}));

    ASSERT_TRUE(doc.hasModel);
    const kinetics::System& m = doc.model;
    EXPECT_EQ(m.species, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(m.metadata.reactionText, "A + B = C");
    ASSERT_EQ(m.experiments.size(), 3u);
    const kinetics::Experiment& master = m.experiments[0];
    EXPECT_EQ(master.metadata.name, "Experiment 1" + kinetics::getSeriesSuffix(0));
    EXPECT_EQ(master.seriesReagent, 0);
    EXPECT_EQ(master.seriesMixstep, 0);
    EXPECT_EQ(master.metadata.spectralData, 10);
    ASSERT_EQ(master.mixsteps.size(), 1u);
    EXPECT_EQ(master.mixsteps[0].duration, 2.0);
    EXPECT_EQ(master.mixsteps[0].dataRefs, (std::vector<kinetics::MixstepDataRef>{{1, 0.25, 2.0, 0.5}}));
    const kinetics::Experiment& plain = m.experiments[1];
    // Experiments outside a series are renamed by position, whatever their stored name.
    EXPECT_EQ(plain.metadata.name, "Experiment 2");
    EXPECT_EQ(plain.observables, (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(plain.mixsteps[0].dilution, 0.5);
    // The absent reference equals a default one. The present one was stored without its third
    // double, which reads as 0.0.
    EXPECT_EQ(plain.mixsteps[0].dataRefs,
              (std::vector<kinetics::MixstepDataRef>{{}, {1, 0.0, 4.0, 0.0}}));
    EXPECT_EQ(m.experiments[2].masterId, 1);
    // A series member is named after its master with the next suffix, so the third experiment
    // becomes "Experiment 1" plus suffix 1, not "Experiment 3".
    EXPECT_EQ(m.experiments[2].metadata.name, "Experiment 1" + kinetics::getSeriesSuffix(1));
    EXPECT_EQ(doc.project.experimentSelected, 1);
}

TEST(LegacyEndToEnd, RepositoryAndModelInBothByteOrdersSurviveTheCurrentFormat) {
    // Two format versions times two byte orders give four files, and the trace message tells which
    // one failed.
    for (std::int32_t version : {20110224, 20141021})
        for (bool big : {false, true}) {
            SCOPED_TRACE(std::to_string(version) + (big ? " big-endian" : " little-endian"));
            const MecReadResult old = MecCodec::readBytes(legacyFile(big, version));
            ASSERT_TRUE(old.document) << firstMessage(old);
            EXPECT_EQ(old.kind, 2);
            EXPECT_TRUE(old.diagnostics.empty()) << firstMessage(old);
            expectDocument(*old.document);

            const std::vector<char> bytes = save(*old.document);
            const MecReadResult again = MecCodec::readBytes(bytes);
            ASSERT_TRUE(again.document) << firstMessage(again);
            // The older file was reported as kind 2; the same content saved in the current format
            // is reported as kind 6.
            EXPECT_EQ(again.kind, 6);
            expectDocument(*again.document);
            EXPECT_EQ(again.document->model.experiments[0].mixsteps, old.document->model.experiments[0].mixsteps);
            // Saving what was read back gives the same bytes: nothing was lost on the way.
            EXPECT_EQ(save(*again.document), bytes);
        }
}

// Both byte orders describe one document.
TEST(LegacyEndToEnd, ByteOrdersGiveTheSameSavedFile) {
    const MecReadResult little = MecCodec::readBytes(legacyFile(false, 20141021));
    const MecReadResult big = MecCodec::readBytes(legacyFile(true, 20141021));
    ASSERT_TRUE(little.document && big.document);
    // Comparing saved bytes covers the whole written document, including fields that
    // expectDocument does not look at.
    EXPECT_EQ(save(*little.document), save(*big.document));
}

}  // namespace
}  // namespace xcore::document
