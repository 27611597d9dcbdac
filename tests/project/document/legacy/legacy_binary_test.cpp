/*
 * Builds legacy project files in memory, in both byte orders and several format versions, and
 * checks what MecCodec::readBytes makes of them. A file is a 56-byte header, an options table and
 * then sections that each begin with a presence flag. settingsOnlyFile leaves the later sections
 * absent, while fullFile takes their bodies from the writer functions held in Sections. Sections
 * are recognised by position alone, so the builders must write flags and bodies in exactly the
 * order in which they are read. Results are judged by whether a document came back and by the
 * code, message and severity of the diagnostics.
 */
#include "project/document/legacy/legacy_binary.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "project/document/legacy/legacy_fixtures.h"
#include "project/document/mec_codec.h"
#include "project/document/fixtures/project_fixture.h"

namespace xcore::document {
namespace {

using namespace testing;

// Writes 56 bytes: 4 for the tag, 32 for the text, 16 for the next four integers and 4 for the
// format version. The cut and byte-change tests start at offset 56 for this reason; a field added
// here would shift that number.
void writeHeader(LegacyWriter& w, bool big, std::int32_t formatVersion) {
    // The four bytes of the tag are equal, so it reads the same in either byte order, before the
    // order flag behind it is known.
    w.i32(static_cast<std::int32_t>(0x69696969)).text("older build", 32);
    w.i32(big ? 1 : 0).i32(20080627).i32(8).i32(4);
    w.i32(formatVersion);
}


// A file whose sections after the options table are all empty (one with
// program variables), in the given version and byte order.
std::vector<char> settingsOnlyFile(std::int32_t formatVersion, bool big, bool withVariables) {
    LegacyWriter w(big);
    writeHeader(w, big, formatVersion);
    v2::HashTable options(16);
    // The values differ from one another, so that SettingsOnlyFilesInEveryVersionAndByteOrder
    // notices two options being mixed up.
    options.putI("experimentSelected", 3);
    options.putI("fitNormalizeType", 2);
    options.putI("forceHomogenousNormalization", 1);
    writeTable(w, options);
    w.i32(withVariables ? 1 : 0);
    if (withVariables) {
        // The reader has to step over this table completely. Stopping short would make the flags
        // after it come from the middle of the table.
        v2::HashTable vars(16);
        vars.putS("x", "dropped");
        writeTable(w, vars);
    }
    w.i32(0).i32(0);               // repository, model
    if (formatVersion == 20141021) w.i32(0);  // fit configuration
    w.i32(0).i32(0);               // Varidome, last fit
    return w.bytes;
}

MecReadResult read(const std::vector<char>& bytes) { return MecCodec::readBytes(bytes); }

// Twelve files: three versions, two byte orders, with and without program variables. Each must
// read without any diagnostic, so the dropped variables are not reported either.
TEST(LegacyBinary, SettingsOnlyFilesInEveryVersionAndByteOrder) {
    for (std::int32_t version : {20090629, 20110224, 20141021})
        for (bool big : {false, true})
            for (bool vars : {false, true}) {
                const MecReadResult r = read(settingsOnlyFile(version, big, vars));
                ASSERT_TRUE(r.document) << version << big
                                        << (r.diagnostics.empty() ? "" : r.diagnostics[0].message);
                EXPECT_EQ(r.kind, 2);
                EXPECT_EQ(r.formatVersion, version);
                EXPECT_TRUE(r.diagnostics.empty());
                const ProjectDocument& doc = *r.document;
                EXPECT_FALSE(doc.hasModel);
                EXPECT_TRUE(doc.model.experiments.empty());
                EXPECT_EQ(doc.project.experimentSelected, 3);
                EXPECT_EQ(static_cast<int>(doc.fitSetup.config.normalization), 2);
                EXPECT_TRUE(doc.fitSetup.config.forceHomogeneous);
            }
}

// A version-20110224 file has no fit-configuration flag: reading one would
// shift the following sections.
TEST(LegacyBinary, FitConfigurationFlagOnlyInTheLastVersion) {
    std::vector<char> file = settingsOnlyFile(20110224, false, false);
    // Five flags follow the options table in this version: variables, repository, model, Varidome
    // and last fit. Cutting 4 bytes leaves four, so the reader runs out just where the last-fit
    // flag would begin, and the reported offset is the shortened file's size.
    file.resize(file.size() - 4);  // drop the last-fit flag
    const MecReadResult r = read(file);
    EXPECT_FALSE(r.document);
    ASSERT_EQ(r.diagnostics.size(), 1u);
    EXPECT_EQ(r.diagnostics[0].code, "legacy-section");
    EXPECT_EQ(r.diagnostics[0].message, "truncated section");
    EXPECT_EQ(r.diagnostics[0].offset, static_cast<std::int64_t>(file.size()));
}

// Sections 4 to 7 of a file, each written when its writer is given.
struct Sections {
    // An empty function stands for an absent section: fullFile then writes the flag 0 and no body.
    std::function<void(LegacyWriter&)> model, fitConfig, varidome, lastFit;
};

// Writes the program variables and the repository as absent, and sets only the normalisation
// option, to 2. A test can therefore tell that value from one brought by a fit-configuration
// record.
std::vector<char> fullFile(std::int32_t formatVersion, bool big, const Sections& s) {
    LegacyWriter w(big);
    writeHeader(w, big, formatVersion);
    v2::HashTable options(16);
    options.putI("fitNormalizeType", 2);
    writeTable(w, options);
    w.i32(0).i32(0);  // program variables, repository
    // There are two ways to leave a section out. An empty body still writes the flag 0, whereas
    // present = false writes nothing, for a version whose layout lacks the section.
    auto section = [&](const std::function<void(LegacyWriter&)>& body, bool present = true) {
        if (!present) return;
        w.i32(body ? 1 : 0);
        if (body) body(w);
    };
    section(s.model);
    // In other versions a given fitConfig is ignored, so a test may set it once and loop over the
    // versions.
    section(s.fitConfig, formatVersion == 20141021);
    section(s.varidome);
    section(s.lastFit);
    return w.bytes;
}

// Experiments 1 and 2 head nothing; 3 is a member of 1's series.
std::function<void(LegacyWriter&)> modelOf(bool big) {
    // Captures the byte order by value, since the returned writer runs after modelOf has ended.
    // The fixtures are built anew on each call.
    return [big](LegacyWriter& w) {
        SystemFixture fixture;
        ExperimentFixture a, b, c;
        a.id = 1;
        b.id = 2;
        c.id = 3;
        c.masterId = 1;
        fixture.experiments = {a, b, c};
        writeSystem(w, big, fixture);
    };
}

// Makes a last-fit body: the stale mark, the fit record, the number of entries and then the
// entries. Callers that do not care about the degrees of freedom get the fixture's own.
std::function<void(LegacyWriter&)> lastFitOf(bool big, std::int32_t formatVersion, std::int32_t stale,
                                             std::vector<std::int32_t> ids, std::int32_t dof = FitFixture{}.dof) {
    // Copies the arguments, ids included, so the writer stays valid after this function returns.
    return [=](LegacyWriter& w) {
        w.i32(stale);
        FitFixture fit;
        fit.dof = dof;
        writeFit(w, big, fit);
        w.i32(static_cast<std::int32_t>(ids.size()));
        for (std::int32_t id : ids) {
            // Version 20090629 stores no experiment id in an entry. There only the number of ids
            // matters, and their values never reach the file.
            if (formatVersion != 20090629) w.i32(id);
            w.i32(2).i32(0).i32(0);
        }
    };
}

TEST(LegacyBinary, ModelFitConfigurationAndLastFit) {
    for (std::int32_t version : {20110224, 20141021})
        for (bool big : {false, true}) {
            Sections s;
            s.model = modelOf(big);
            s.fitConfig = [big](LegacyWriter& w) { writeFit(w, big, FitFixture{}); };
            // Marked stale (1), and still expected to be installed in these two versions, with the
            // mark kept in lastFitDirty.
            s.lastFit = lastFitOf(big, version, 1, {1, 2});
            const MecReadResult r = read(fullFile(version, big, s));
            ASSERT_TRUE(r.document) << (r.diagnostics.empty() ? "" : r.diagnostics[0].message);
            EXPECT_TRUE(r.diagnostics.empty());
            const ProjectDocument& doc = *r.document;
            EXPECT_TRUE(doc.hasModel);
            ASSERT_EQ(doc.model.experiments.size(), 3u);
            EXPECT_EQ(doc.model.experiments[2].masterId, 1);
            // The fit-configuration record replaces the options' normalisation.
            EXPECT_EQ(doc.fitSetup.hasConfig, version == 20141021);
            // The options table says 2 and the fit record says 3. The record wins where the
            // version has one; in 20110224 the 2 from the options stays.
            EXPECT_EQ(static_cast<int>(doc.fitSetup.config.normalization), version == 20141021 ? 3 : 2);
            ASSERT_TRUE(doc.results.hasLastFit);
            EXPECT_EQ(doc.results.lastFitDirty, 1);
            // Experiments 1 and 2 belong to different series, which gives 2. One series gives 1,
            // as the ids {1, 3} and {2} in the next test show.
            EXPECT_EQ(doc.results.lastFitDomain, 2);
            EXPECT_EQ(doc.results.lastFit.experimentIds, (std::vector<std::int32_t>{1, 2}));
            EXPECT_EQ(doc.results.lastFit.chi2, 1.5);
            EXPECT_EQ(doc.results.lastFit.covarianceSize, 1);
            EXPECT_EQ(doc.results.lastFit.parameters.size(), 1u);
        }
}

// A last fit that does not match the model is left out without a diagnostic, and the rest of the
// document is still read.
TEST(LegacyBinary, WhenTheLastFitIsInstalled) {
    struct Case {
        std::int32_t version;
        std::int32_t stale;
        std::vector<std::int32_t> ids;
        bool installed;
        // Compared only when the fit is installed.
        int domain;
    };
    // The model has the experiments 1, 2 and 3. With ids in the file, each must name one of them,
    // so {1, 9} fails on 9. Without ids (20090629) the entry count must equal the three
    // experiments, so the zeros are mere fillers: three pass, two do not.
    const Case cases[] = {
        {20141021, 0, {1, 9}, false, 0},   // an unknown experiment
        {20141021, 0, {1, 3}, true, 1},    // one master and its member
        {20110224, 0, {2}, true, 1},
        {20090629, 0, {0, 0, 0}, true, 0},  // as many entries as experiments
        {20090629, 0, {0, 0}, false, 0},
        {20090629, 1, {0, 0, 0}, false, 0},  // stale
    };
    for (const Case& c : cases) {
        Sections s;
        s.model = modelOf(false);
        s.lastFit = lastFitOf(false, c.version, c.stale, c.ids);
        const MecReadResult r = read(fullFile(c.version, false, s));
        ASSERT_TRUE(r.document) << c.version;
        EXPECT_TRUE(r.diagnostics.empty());
        EXPECT_EQ(r.document->results.hasLastFit, c.installed) << c.version << " " << c.ids.size();
        if (c.installed) {
            EXPECT_EQ(r.document->results.lastFitDomain, c.domain);
        }
    }
}

// The last fit's degrees of freedom and its one fitted constant must make a count of
// points a fit can have; one past it refuses the file.
TEST(LegacyBinary, ImpossibleLastFitDataPointCountRefusesTheFile) {
    // The count of points is the degrees of freedom plus the one fitted constant. 2147483646 + 1
    // is 2147483647, the largest 32-bit signed value; starting from 2147483647 the sum would no
    // longer fit.
    for (const auto& [dof, readable] : {std::pair{2147483646, true}, std::pair{2147483647, false}}) {
        Sections s;
        s.model = modelOf(false);
        s.lastFit = lastFitOf(false, 20141021, 0, {1, 3}, dof);
        const MecReadResult r = read(fullFile(20141021, false, s));
        EXPECT_EQ(r.document.has_value(), readable) << dof;
        if (readable) EXPECT_EQ(r.document->results.lastFit.dataPointCount(), 2147483647);
    }
}

// Makes a Varidome body in the given version. The table is captured as a pointer, so it must
// outlive the writer and may be null only for version 20080609, which writes no bounds.
std::function<void(LegacyWriter&)> varidomeOf(bool big, std::int32_t version, v2::HashTable* bounds) {
    return [=](LegacyWriter& w) {
        // The body is put together in a writer of its own, in the same byte order, and then
        // appended unchanged.
        LegacyWriter block(big);
        writeCompat(block, big);
        block.i32(version);
        writeFit(block, big, FitFixture{});
        if (version != 20080609) writeTable(block, *bounds);
        block.i32(1);  // one stored fit set
        block.i32(20080407);
        writeEmptyTable(block);
        block.i32(0).text("", 32);
        block.i32(1).i32(20080617).text("", 24);  // one nested entry of three empty sets
        for (int k = 0; k < 3; ++k) {
            block.i32(20080407);
            writeEmptyTable(block);
            block.i32(0).text("", 32);
        }
        block.text("", 28);
        w.raw(block.bytes);
    };
}

// A bound's key is a parameter name, a hyphen and MIN or MAX. "k+1-MIN" gives k+1 a minimum of
// 0.5, and its maximum, absent from the table, becomes 1e12. "-MAX" has no name and "k+2-XYZ" no
// known ending, so a single bound remains of the three.
TEST(LegacyBinary, VaridomeBlocks) {
    v2::HashTable bounds(16);
    bounds.putI("enabled", 1);
    bounds.putD("k+1-MIN", 0.5);
    bounds.putD("-MAX", 2.0);  // names no parameter
    bounds.putD("k+2-XYZ", 3.0);
    for (bool big : {false, true}) {
        for (std::int32_t version : {20080609, 20110831}) {
            Sections s;
            s.varidome = varidomeOf(big, version, &bounds);
            const MecReadResult r = read(fullFile(20141021, big, s));
            ASSERT_TRUE(r.document) << version << (r.diagnostics.empty() ? "" : r.diagnostics.back().message);
            // The stored fit sets are not carried over. That is told once, as a notice of severity
            // 0, and does not stop the document from being made.
            ASSERT_EQ(r.diagnostics.size(), 1u);
            EXPECT_EQ(r.diagnostics[0].severity, 0);
            EXPECT_EQ(r.diagnostics[0].code, "varidome-dropped");
            const auto& doc = *r.document;
            if (version == 20080609) {
                EXPECT_FALSE(doc.fitSetup.userBoundsEnabled);
                EXPECT_TRUE(doc.fitSetup.userBounds.empty());
            } else {
                EXPECT_TRUE(doc.fitSetup.userBoundsEnabled);
                ASSERT_EQ(doc.fitSetup.userBounds.size(), 1u);
                EXPECT_EQ(doc.fitSetup.userBounds.at("k+1").min, 0.5);
                EXPECT_EQ(doc.fitSetup.userBounds.at("k+1").max, 1e12);
            }
        }
        // A failure in the last-fit block keeps the notice before the error.
        Sections s;
        s.varidome = varidomeOf(big, 20110831, &bounds);
        // A stale mark followed by a fit version the reader does not know. The Varidome section
        // has been read by then, so its notice comes first and the error last.
        s.lastFit = [](LegacyWriter& w) { w.i32(0).i32(20100109); };
        const MecReadResult r = read(fullFile(20141021, big, s));
        EXPECT_FALSE(r.document);
        ASSERT_EQ(r.diagnostics.size(), 2u);
        EXPECT_EQ(r.diagnostics[0].code, "varidome-dropped");
        EXPECT_EQ(r.diagnostics[1].code, "legacy-section");
        EXPECT_EQ(r.diagnostics[1].message, "unsupported fit version");
    }
}

TEST(LegacyBinary, RefusedVaridomeBlocks) {
    v2::HashTable bounds(16);
    Sections s;
    // The body ends right after the version number, so the version has to be refused before
    // anything behind it is read.
    s.varidome = [](LegacyWriter& w) {
        writeCompat(w, false);
        w.i32(20110830);
    };
    MecReadResult r = read(fullFile(20110224, false, s));
    EXPECT_FALSE(r.document);
    ASSERT_EQ(r.diagnostics.size(), 1u);
    EXPECT_EQ(r.diagnostics[0].message, "unsupported Varidome version");

    // The newest block must be followed by a readable scatter-plot block.
    s.varidome = varidomeOf(false, 20120827, &bounds);
    r = read(fullFile(20110224, false, s));
    EXPECT_FALSE(r.document);
    ASSERT_EQ(r.diagnostics.size(), 1u);
    EXPECT_EQ(r.diagnostics[0].code, "legacy-section");
    EXPECT_EQ(r.diagnostics[0].message, "invalid Varidome scatter plot block");
}

TEST(LegacyBinary, NewestVaridomeBlockBringsItsScatterPlots) {
    xcore::document::ProjectDocument source;
    project_fixture::fill(source, false);
    std::vector<char> block;
    xcore::MemSink sink(block);
    // The block is produced by saveScatterPlotBlock and not by a LegacyWriter, so its bytes are
    // the same for both values of big. The reader must therefore not apply the file's byte order
    // to it.
    xcore::document::saveScatterPlotBlock(sink, source.scatterPlots);
    v2::HashTable bounds(16);
    for (bool big : {false, true}) {
        Sections s;
        // Capturing by reference is enough, because fullFile runs the writer within the same pass
        // of the loop.
        s.varidome = [&](LegacyWriter& w) {
            varidomeOf(big, 20120827, &bounds)(w);
            w.raw(block);
        };
        const MecReadResult r = read(fullFile(20141021, big, s));
        ASSERT_TRUE(r.document) << (r.diagnostics.empty() ? "" : r.diagnostics.back().message);
        const auto& plots = r.document->scatterPlots;
        ASSERT_EQ(plots.plots.size(), source.scatterPlots.plots.size());
        EXPECT_EQ(plots.nextId, source.scatterPlots.nextId);
        EXPECT_EQ(plots.plots[0]->name, source.scatterPlots.plots[0]->name);
        EXPECT_EQ(plots.plots[0]->points, source.scatterPlots.plots[0]->points);
    }
}

TEST(LegacyBinary, EveryPrefixAndFlipGivesOneErrorOrADocument) {
    for (bool big : {false, true}) {
        const std::vector<char> file = settingsOnlyFile(20141021, big, true);
        // Cuts start behind the 56 header bytes, so the reader already knows version and byte
        // order and fails inside a section. The longest cut lacks just the last byte.
        for (std::size_t n = 56; n < file.size(); ++n) {
            const MecReadResult r = read(std::vector<char>(file.begin(), file.begin() + static_cast<long>(n)));
            EXPECT_FALSE(r.document) << n;
            ASSERT_EQ(r.diagnostics.size(), 1u) << n;
            EXPECT_EQ(r.diagnostics[0].code, "legacy-section") << n;
        }
        // A fixed seed makes the changes the same in each run, so a failure can be repeated. The
        // position stays at 56 or above, which leaves the header intact.
        std::mt19937 rng(28);
        for (int i = 0; i < 300; ++i) {
            std::vector<char> t = file;
            const std::size_t at = 56 + rng() % (t.size() - 56);
            t[at] = static_cast<char>(rng() % 256);
            const MecReadResult r = read(t);
            // A changed byte may still give a readable file, for example inside an option's value,
            // so a document is accepted too. A refusal must come with exactly one diagnostic, and
            // that an error.
            if (!r.document) {
                ASSERT_EQ(r.diagnostics.size(), 1u);
                EXPECT_EQ(r.diagnostics[0].severity, 1);
            }
        }
    }
}

}  // namespace
}  // namespace xcore::document

namespace xcore::document {
namespace {

using namespace testing;

// Every cut of a file with all sections gives one error (after at most the
// Varidome notice) and no document; random byte changes never escape.
TEST(LegacyBinary, EveryPrefixOfAFullFile) {
    v2::HashTable bounds(16);
    bounds.putD("k+1-MIN", 0.5);
    for (bool big : {false, true}) {
        Sections s;
        s.model = modelOf(big);
        s.fitConfig = [big](LegacyWriter& w) { writeFit(w, big, FitFixture{}); };
        s.varidome = varidomeOf(big, 20110831, &bounds);
        s.lastFit = lastFitOf(big, 20141021, 0, {1, 3});
        const std::vector<char> file = fullFile(20141021, big, s);
        // The whole file has to read first; otherwise the refusals of its cut versions would prove
        // nothing.
        ASSERT_TRUE(read(file).document);
        // Cuts once, in the byte order that swaps every value.
        for (std::size_t n = 56; big && n < file.size(); ++n) {
            const MecReadResult r = read(std::vector<char>(file.begin(), file.begin() + static_cast<long>(n)));
            EXPECT_FALSE(r.document) << n;
            ASSERT_FALSE(r.diagnostics.empty()) << n;
            EXPECT_LE(r.diagnostics.size(), 2u) << n;
            // Only the last entry is checked for the error, since a cut behind the Varidome
            // section leaves that section's notice in front of it.
            EXPECT_EQ(r.diagnostics.back().code, "legacy-section") << n;
        }
        std::mt19937 rng(281);
        for (int i = 0; i < 100; ++i) {
            std::vector<char> t = file;
            t[56 + rng() % (t.size() - 56)] = static_cast<char>(rng() % 256);
            const MecReadResult r = read(t);
            if (!r.document) {
                EXPECT_EQ(r.diagnostics.back().severity, 1);
            }
        }
    }
}

}  // namespace
}  // namespace xcore::document
