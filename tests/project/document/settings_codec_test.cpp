/*
 * Checks how settings and project fields travel between their structs and the option table kept
 * with a project. Decoding Settings replaces the fields it covers even when their keys are
 * missing, using fixed absent values, while encoding leaves out some keys that would say nothing.
 * The later tests follow captureForSave, which copies a project, completes a table handed in by
 * the caller and returns a document that MecCodec can write. A capture may leave the measured data
 * with its source, and then the source has to stay alive until the write is done.
 */
#include "project/document/settings_codec.h"

#include "project/document/mec_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "project/document/fixtures/project_fixture.h"

namespace {

using xcore::Settings;
using xcore::document::ProjectDocument;

// The fields set here start away from their absent values and the report starts at true, so a
// decoder that merely skipped missing keys would be caught. The absent value is not always zero:
// fitWhichFitter becomes 1, fitSolver becomes 0.
TEST(SettingsCodec, EmptyTableDecodesToTheAbsentValues) {
    Settings s;
    s.varidome.varidomeGridSteps = 33;
    s.solver.fitWhichFitter = 0;
    s.solver.fitSolver = 2;
    s.simulation.plotBestModelFit = 1;
    v2::HashTable empty(64);
    xcore::SettingsDecodeReport report{true};
    xcore::decodeInto(s, empty, &report);
    EXPECT_FALSE(report.hasSettings);
    EXPECT_EQ(s.varidome.varidomeGridSteps, 0);
    EXPECT_EQ(s.varidome.varidomeSearchMultMax, 0);
    EXPECT_EQ(s.simulation.plotBestModelFit, 0);
    EXPECT_EQ(s.solver.fitWhichFitter, 1);
    EXPECT_EQ(s.solver.fitSolver, 0);
    // The same result as a stored 1.5, because the table holds the reciprocal of this setting.
    EXPECT_DOUBLE_EQ(s.varidome.varidomeSSETolerance, 1.0 / 1.5);
    EXPECT_EQ(s.varidome.exportMultiple, 1.2);
    EXPECT_EQ(s.solver.concentrationBoundaryPercent, 5.0);
    EXPECT_EQ(s.simulation.integratorErrorTolerance, 1e-9);
    EXPECT_EQ(s.solver.fitLevmarInitialMu, 1e-4);
    EXPECT_EQ(s.solver.fitLevmarTol1, 1e-8);
    EXPECT_EQ(s.solver.fitLevmarTol2, 1e-8);
    EXPECT_EQ(s.solver.fitLevmarTol3, 1e-12);
    EXPECT_EQ(s.varidome.varidomeMaxThreads, 8);  // not decoded
}

// The accepted range is 0 to 2, and a value outside it moves to the nearer end: 7 becomes 2 and -3
// becomes 0.
TEST(SettingsCodec, SolverChoiceIsClampedAndWrittenOnlyWhenNeeded) {
    for (auto [stored, decoded] : {std::pair{7, 2}, {-3, 0}, {1, 1}}) {
        v2::HashTable t(64);
        t.putI("fitSolver", stored);
        Settings s;
        xcore::decodeInto(s, t);
        EXPECT_EQ(s.solver.fitSolver, decoded) << stored;
    }
    // A fresh Settings has solver 0, which is left out of a table that lacks the key. Where the
    // key already exists it must be overwritten with 0, or the old 2 would come back at the next
    // decode.
    Settings s;
    v2::HashTable without(64);
    xcore::encode(s, without);
    EXPECT_FALSE(without.has("fitSolver"));
    v2::HashTable with(64);
    with.putI("fitSolver", 2);
    xcore::encode(s, with);
    EXPECT_EQ(with.geti("fitSolver"), 0);
}

// Both directions fall back on the same pair, 1.5 in the table and 1/1.5 in the setting. Zero,
// negative and NaN values give no usable tolerance, and a stored infinity would turn into a
// tolerance of 0, so it falls back too.
TEST(SettingsCodec, SseToleranceIsStoredAsItsReciprocal) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // stored value -> setting
    for (auto [stored, setting] : {std::pair{2.0, 0.5}, {0.0, 1 / 1.5}, {-4.0, 1 / 1.5}, {nan, 1 / 1.5}, {inf, 1 / 1.5}}) {
        v2::HashTable t(64);
        t.putD("varidomeSSETolerance", stored);
        Settings s;
        xcore::decodeInto(s, t);
        EXPECT_DOUBLE_EQ(s.varidome.varidomeSSETolerance, setting) << stored;
    }
    // setting -> stored value
    for (auto [setting, stored] : {std::pair{0.5, 2.0}, {0.0, 1.5}, {-1.0, 1.5}, {nan, 1.5}}) {
        Settings s;
        s.varidome.varidomeSSETolerance = setting;
        v2::HashTable t(64);
        xcore::encode(s, t);
        EXPECT_EQ(t.getd("varidomeSSETolerance"), stored) << setting;
    }
}

// Many of the values differ from what a missing key decodes to, such as 12 grid steps against 0,
// solver 2 against 0 and an error tolerance of 1e-7 against 1e-9. A key spelled differently by
// encode and decodeInto would therefore show up as the absent value.
TEST(SettingsCodec, SettingsSurviveEncodeThenDecode) {
    Settings s;
    s.varidome.varidomeGridSteps = 12;
    s.varidome.varidomeSearchMultMax = 20;
    s.varidome.includeNonRateParameters = 1;
    s.varidome.varidomeSearchMultMin = 0.01;
    s.varidome.exportMultiple = 1.5;
    s.solver.fitLevmarBox = 1;
    s.solver.fitLevmarLn = 1;
    s.solver.fitLevmarLinear = 1;
    s.solver.userTimeRange = 1;
    s.solver.concentrationBoundaryPercent = 7.5;
    s.solver.fitLevmarCycle = 1;
    s.solver.fitSolver = 2;
    s.simulation.integratorErrorTolerance = 1e-7;
    s.simulation.plotVaridomeBoundsTraces = 1;
    s.simulation.plotStdErrBoundsTraces = 1;
    s.simulation.plotBestModelFit = 0;
    v2::HashTable t(64);
    xcore::encode(s, t);
    Settings back;
    xcore::SettingsDecodeReport report;
    xcore::decodeInto(back, t, &report);
    EXPECT_TRUE(report.hasSettings);
    EXPECT_EQ(back.varidome.varidomeGridSteps, 12);
    EXPECT_EQ(back.varidome.varidomeSearchMultMax, 20);
    EXPECT_EQ(back.varidome.includeNonRateParameters, 1);
    EXPECT_EQ(back.varidome.varidomeSearchMultMin, 0.01);
    EXPECT_EQ(back.varidome.exportMultiple, 1.5);
    EXPECT_EQ(back.solver.fitLevmarBox, 1);
    EXPECT_EQ(back.solver.fitLevmarLn, 1);
    EXPECT_EQ(back.solver.fitLevmarLinear, 1);
    EXPECT_EQ(back.solver.userTimeRange, 1);
    EXPECT_EQ(back.solver.concentrationBoundaryPercent, 7.5);
    EXPECT_EQ(back.solver.fitLevmarCycle, 1);
    EXPECT_EQ(back.solver.fitSolver, 2);
    EXPECT_EQ(back.simulation.integratorErrorTolerance, 1e-7);
    EXPECT_EQ(back.simulation.plotVaridomeBoundsTraces, 1);
    EXPECT_EQ(back.simulation.plotStdErrBoundsTraces, 1);
    EXPECT_EQ(back.simulation.plotBestModelFit, 0);
}

// An empty result means there is no entry of a usable type, while 0 can also mean an entry that
// was present but held no readable number. Text is read from the front, past blanks and a sign, up
// to the first character that is not a digit, so "\t-5x" gives -5.
TEST(SettingsCodec, StoredIntReadsEachTypeItAccepts) {
    v2::HashTable t(64);
    t.putS("text", " +12");
    t.putS("negative", "\t-5x");
    t.putS("letters", "abc");
    t.putS("blank", "  ");
    // Text beyond the 32-bit range gives 0, unlike the double 1e30 below, which is held at the
    // largest int32.
    t.putS("huge", "99999999999");
    t.putI("s32", -9);
    // Integers keep their low 32 bits: 0xFFFFFFFE reads as -2, and 7 * 2^32 + 3 in the next line
    // reads as 3.
    t.putU("u32", 0xFFFFFFFEu);
    t.putL("s64", (7LL << 32) + 3);
    // Fractions are cut towards zero, so -2.7 gives -2 and 3.9 gives 3.
    t.putF("float", -2.7f);
    t.putD("double", 3.9);
    t.putD("nan", std::numeric_limits<double>::quiet_NaN());
    t.putD("big", 1e30);
    // Four bytes, as many as an int32 has, yet a blob is still not taken as a number.
    const std::uint8_t blob[4] = {1, 0, 0, 0};
    t.putB("blob", blob, 4);
    struct Case {
        const char* key;
        bool acceptText;
        std::optional<std::int32_t> want;
    };
    const Case cases[] = {
        {"text", true, 12},  {"text", false, std::nullopt}, {"negative", true, -5}, {"letters", true, 0},
        {"blank", true, 0},  {"huge", true, 0},             {"s32", false, -9},     {"u32", false, -2},
        {"s64", false, 3},   {"float", false, -2},          {"double", false, 3},   {"nan", false, 0},
        {"big", false, std::numeric_limits<std::int32_t>::max()},
        {"blob", true, std::nullopt},                       {"absent", true, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(xcore::storedInt(t, c.key, c.acceptText), c.want) << c.key << " " << c.acceptText;
}

// Which types count as present depends on the key: experimentSelected accepts text, so " +12"
// gives 12, while the text "2" under fitNormalizeType leaves that field empty.
TEST(SettingsCodec, ProjectFieldsDecodeWithTheirDefaults) {
    v2::HashTable t(64);
    t.putS("experimentSelected", " +12");
    t.putD("spectralMatrixId", 3.9);
    t.putI("spectraFolder", 5);  // not text: absent
    t.putS("titrationProfileFolder", "/tp");
    t.putS("fitNormalizeType", "2");  // text is not accepted here
    t.putI("forceHomogenousNormalization", 1);
    ProjectDocument doc;
    // An old value shows that an unusable entry clears the folder instead of leaving it alone.
    doc.project.spectraFolder = "old";
    xcore::decodeInto(doc, t);
    EXPECT_EQ(doc.project.experimentSelected, 12);
    EXPECT_EQ(doc.project.spectralMatrixId, 3);
    EXPECT_EQ(doc.project.spectraFolder, "");
    EXPECT_EQ(doc.project.titrationProfileFolder, "/tp");
    EXPECT_EQ(doc.project.generateSpectralData, 0);
    EXPECT_FALSE(doc.fitSetup.fitNormalizeType);
    EXPECT_EQ(doc.fitSetup.forceHomogenousNormalization, std::optional<std::int32_t>(1));

    // The document still holds 12 and 3 from the first decode, so a return to -1 proves that
    // missing keys reset these fields.
    v2::HashTable empty(64);
    xcore::decodeInto(doc, empty);
    EXPECT_EQ(doc.project.experimentSelected, -1);
    EXPECT_EQ(doc.project.spectralMatrixId, -1);

    // The FitConfig overload works differently from the document one: an unusable normalisation
    // leaves the current choice in place. Once the key holds the integer 2, the same call switches
    // it to SigmaAvg.
    fitting::FitConfig config;
    config.normalization = kinetics::normalizeType::Sigma;
    xcore::decodeInto(config, t);  // text normalisation: unchanged
    EXPECT_EQ(config.normalization, kinetics::normalizeType::Sigma);
    t.putI("fitNormalizeType", 2);
    xcore::decodeInto(config, t);
    EXPECT_EQ(config.normalization, kinetics::normalizeType::SigmaAvg);
    EXPECT_TRUE(config.forceHomogeneous);
}

// An empty text or unset optional field leaves the table as it was, so an entry already there
// survives. The two ids are written even at their default of -1.
TEST(SettingsCodec, ProjectFieldsEncodeOnlyWhatIsSet) {
    ProjectDocument doc;
    v2::HashTable t(64);
    t.putS("spectraFolder", "kept");
    xcore::encode(doc, t);
    EXPECT_STREQ(t.getS("spectraFolder"), "kept");
    EXPECT_FALSE(t.has("version"));
    EXPECT_FALSE(t.has("fitNormalizeType"));
    EXPECT_EQ(t.geti("experimentSelected"), -1);
    EXPECT_EQ(t.geti("spectralMatrixId"), -1);
    doc.project.version = "v";
    doc.fitSetup.fitNormalizeType = 3;
    // The second encode goes into the same table and adds the keys that have since been given
    // values.
    xcore::encode(doc, t);
    EXPECT_STREQ(t.getS("version"), "v");
    EXPECT_EQ(t.geti("fitNormalizeType"), 3);
}

TEST(SettingsCodec, SettingsKeysAreExactlyTheTwentyThree) {
    for (const char* key : {"fitLevmarTol2", "plotBestModelFit", "varidomeGridsteps", "varidomeMaxThreads",
                            "includeNonRateParamsInVaridome", "fitSolver"})
        EXPECT_TRUE(xcore::isSettingsKey(key)) << key;
    // Names must match in full: a missing last digit, a trailing space or an empty name is
    // refused, and so are keys that belong to the project fields.
    for (const char* key : {"fitNormalizeType", "version", "fitLevmarTol", "", "fitLevmarTol2 "})
        EXPECT_FALSE(xcore::isSettingsKey(key)) << key;
}

// Three settings start at values the preset must replace, and two at values it must leave alone,
// so both sides of its reach are tested.
TEST(SettingsCodec, PresetTouchesOnlyItsFiveSettings) {
    Settings s;
    s.varidome.varidomeGridSteps = 3;
    s.solver.fitLevmarInitialMu = 1;
    s.solver.fitLevmarTol3 = 1;
    s.solver.fitSolver = 2;
    s.varidome.exportMultiple = 9;
    xcore::applyPreset(s);
    EXPECT_EQ(s.varidome.varidomeGridSteps, 10);
    EXPECT_EQ(s.solver.fitLevmarInitialMu, 1e-4);
    EXPECT_EQ(s.solver.fitLevmarTol3, 1e-12);
    EXPECT_EQ(s.solver.fitSolver, 2);
    EXPECT_EQ(s.varidome.exportMultiple, 9);
}

TEST(SettingsCodec, CaptureCopiesTheProjectAndCompletesTheTable) {
    ProjectDocument source;
    project_fixture::fill(source);
    // Two different values for one key show which source wins: the capture must take 5e-7 from the
    // project's options and not 1e-3 from the settings.
    source.options.putD("fitLevmarTol1", 5e-7);
    Settings settings;
    settings.solver.fitLevmarTol1 = 1e-3;  // not written from the settings
    settings.varidome.varidomeGridSteps = 14;
    v2::HashTable table(64);
    table.putS("carried", "yes");
    bool viewCalled = false;
    // The table is moved in and becomes the options of the copy. The callback receives it during
    // the capture, so what it puts there ends up among the options of the returned document.
    ProjectDocument copy = xcore::document::captureForSave(source, settings, std::move(table),
                                                           [&](v2::HashTable& t) {
                                                               viewCalled = true;
                                                               t.putI("continuousSim", 0);
                                                           });
    EXPECT_TRUE(viewCalled);
    // The copied model must point at the copy's own data; a pointer carried over unchanged would
    // tie the capture to the source project.
    EXPECT_EQ(copy.model.repository, &copy.repository);
    EXPECT_NE(copy.model.repository, source.model.repository);
    EXPECT_TRUE(copy.hasModel);
    EXPECT_TRUE(copy.fitSetup.hasConfig);
    EXPECT_TRUE(copy.results.hasLastFit);
    EXPECT_EQ(copy.project, source.project);
    EXPECT_EQ(copy.varidomeResults, source.varidomeResults);
    EXPECT_EQ(copy.scatterPlots.plots.size(), 1u);
    EXPECT_EQ(copy.fitSetup.userBounds.size(), 2u);
    EXPECT_EQ(copy.fitSetup.config.normalization, kinetics::normalizeType::Sigma);

    auto& o = copy.options;
    EXPECT_STREQ(o.getS("carried"), "yes");
    EXPECT_EQ(o.geti("continuousSim"), 0);
    EXPECT_EQ(o.geti("experimentSelected"), 1);
    EXPECT_EQ(o.getd("fitLevmarTol1"), 5e-7);
    EXPECT_EQ(o.getd("fitLevmarTol2"), 1e-8);
    EXPECT_EQ(o.geti("fitWhichFitter"), 1);
    // Also not taken from the settings, where a fresh object holds 8.
    EXPECT_EQ(o.geti("varidomeMaxThreads"), 0);
    EXPECT_EQ(o.geti("varidomeGridsteps"), 14);
    EXPECT_FALSE(o.has("someUnknownText"));  // only the table handed in is kept

    // A perfect fit (chi2 0) is the project's fit too; a failed one (chi2 not a
    // number) and a cleared record are not written.
    source.results.lastFit.chi2 = 0.0;
    // An empty callback is accepted when the caller has nothing to add to the table.
    EXPECT_TRUE(xcore::document::captureForSave(source, settings, v2::HashTable(64), {}).results.hasLastFit);
    source.results.lastFit.chi2 = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(xcore::document::captureForSave(source, settings, v2::HashTable(64), {}).results.hasLastFit);
    // Back to a valid chi2, so that the cleared flag alone can be the reason the fit is left out.
    source.results.lastFit.chi2 = 0.0;
    source.results.hasLastFit = false;
    ProjectDocument noFit = xcore::document::captureForSave(source, settings, v2::HashTable(64), {});
    EXPECT_FALSE(noFit.results.hasLastFit);
}

// A capture that leaves the measured data with its source writes the same
// bytes as a deep copy, once the writer is told where the data is.
TEST(SettingsCodec, ACaptureSharingTheRepositoryWritesTheSameFile) {
    ProjectDocument source;
    project_fixture::fill(source);
    // Without any traces the two captures would not differ, and the comparison would prove
    // nothing.
    ASSERT_FALSE(source.repository.traces.empty());
    Settings settings;
    const ProjectDocument deep = xcore::document::captureForSave(source, settings, v2::HashTable(64), {});
    const ProjectDocument shared = xcore::document::captureForSave(source, settings, v2::HashTable(64), {},
                                                                   xcore::document::RepositoryCapture::Shared);
    // The shared capture holds no traces itself and its model points into the source, so it can be
    // used only while the source exists and stays in place.
    EXPECT_TRUE(shared.repository.traces.empty());
    EXPECT_EQ(shared.model.repository, &source.repository);

    xcore::document::MecWriteOptions options;
    // Sorted keys keep the byte comparison independent of the order in which each table holds its
    // entries.
    options.sortKeys = true;
    std::vector<char> fromDeep;
    ASSERT_TRUE(xcore::document::MecCodec::writeBytes(deep, options, fromDeep).ok);
    // Set only after the deep copy is written, since that one carries its own data. The shared
    // capture's own repository is empty, so the writer has to be pointed at the source.
    options.repository = &source.repository;
    std::vector<char> fromShared;
    ASSERT_TRUE(xcore::document::MecCodec::writeBytes(shared, options, fromShared).ok);
    EXPECT_EQ(fromShared, fromDeep);

    // Equal bytes would also result if both files lacked the traces, so reading one back confirms
    // that they were written.
    const auto read = xcore::document::MecCodec::readBytes(fromShared);
    ASSERT_TRUE(read.document);
    EXPECT_EQ(read.document->repository.traces.size(), source.repository.traces.size());
}

}  // namespace
