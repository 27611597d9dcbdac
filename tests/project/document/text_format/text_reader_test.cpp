/*
 * Tests the reading of text project files, from small helpers for numbers, strings and postfix up
 * to whole documents. Most tests pass a string through readText, which calls readV1Text, and then
 * look at the document or the diagnostics; a few go through MecCodec instead. The long fixture is
 * the shared input, and tests that read it in two ways compare the results as one string built by
 * summary. Smaller projects are put together by helpers whose line layout matters, because
 * expected error messages name lines. Tests share no objects, but the process locale is global, so
 * the test that changes it must put it back.
 */
#include "project/document/text_format/text_reader.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kinetics/parameters/parameter.h"
#include "project/document/mec_codec.h"
#include "project/document/text_format/text_builder.h"
#include "project/document/text_format/text_cursor.h"
#include "project/document/text_format/text_fixtures.h"
#include "project/document/text_format/text_parser.h"

namespace xcore::document {
namespace {

// The expected values in the fixture test are worked out from this text, so a change here needs a
// matching change there. The tail is deliberately unparseable: the line after dataOffset and the
// open braces after count must not stop the file from being read.
const char* const kFixture = R"(// an early text project
model {
  reactions {
    A + B = P = Q
  }
  kplus {
1.5
2
  }
  kminus {
3
  }
  kgroups {
0
2
  }
  fit {
    varidomeSSETolerance = 0.05
    varidomeGridsteps = 12
  }
}
experiment {
  name = "Exp one"
  desc = (null)
  duration = 5
  initial_concentrations {
    A = 1, 2, 3
    B = 0.5
  }
  observables {
    O1 = A B + k *
    O2 = P
  }
  observables_constants {
    k = 2.5 fit
    zz = 3
  }
}
experiment {
  name = two
  initial_concentrations {
    mixstep {
      A = 4
      __duration = 7
    }
    mixstep {
      Q = 6
      __duration = 8 // trailing // comment
      __dilution = 0.5
    }
  }
}
empirical_data {
  exp = "Exp one"
  obs = "xS1"
  cnt = 2
  data {
0, 1, 2, 3
1, 1, 2, 3
  }
}
ui_state {
  experimentSelected = 2
  viewSinglePlot = 1
  reactionPos 0 10 20
  experimentUI {
    exp = "Exp one"
    plotObservables = 1 0
    plotScaleX = 2
  }
}
varidome_data {
  dataOffset = 12
this line is skipped with the offset
  count
not read at all {{{
)";

// The span covers text.size() characters and does not stop at a NUL, so the random bytes written
// by QuickFuzz reach the reader in full.
MecReadResult readText(const std::string& text) {
    MecReadResult result;
    readV1Text(std::span<const char>(text.data(), text.size()), result);
    return result;
}

// Returns pointers into the given model, which must outlive the result and keep its vectors
// unchanged. Model parameters come first, then those of each experiment in order, and summary
// depends on that order being stable.
std::vector<const kinetics::ParameterInfo*> allParameters(const kinetics::System& model) {
    std::vector<const kinetics::ParameterInfo*> out;
    for (const auto& p : model.parameters) out.push_back(&p);
    for (const auto& e : model.experiments)
        for (const auto& p : e.parameters) out.push_back(&p);
    return out;
}

// The experiment argument is an index, not an id, and is not range checked, so callers assert the
// experiment count first.
double initialConcentration(const kinetics::System& model, int experiment, int reagent, int mixstep) {
    for (const auto& p : model.experiments[static_cast<std::size_t>(experiment)].parameters)
        if (p.kind == kinetics::ParameterKind::InitialConcentration && p.reagent == reagent && p.mixstep == mixstep)
            return p.value;
    // NaN equals nothing, itself included, so a missing parameter fails each EXPECT_EQ, even one
    // that expects 0.
    return std::numeric_limits<double>::quiet_NaN();
}

// What a read must carry over; compared between readings of the same project.
std::string summary(const ProjectDocument& doc) {
    // Values go through std::to_string, which keeps six decimals, so smaller differences do not
    // show. Reactions count only by their number, and layouts, options and mixstepGap are left
    // out, so a test that cares about those must check them itself.
    std::string s;
    const auto& m = doc.model;
    for (const auto& sp : m.species) s += sp + ",";
    s += "|" + std::to_string(m.reactions.size()) + "|";
    for (const auto& e : m.experiments) {
        // The ids and master ids are part of the text, so renumbering counts as a difference. The
        // second experiment of the fixture, a series member, starts with "1:0:".
        s += std::to_string(e.id) + ":" + std::to_string(e.masterId) + ":" + std::to_string(e.mixsteps.size()) + ":";
        for (const auto& st : e.mixsteps) s += std::to_string(st.duration) + "/" + std::to_string(st.dilution) + ";";
        for (const auto& o : e.observables) s += o + ";";
        s += e.metadata.name.value_or("-") + ";";
    }
    for (const auto* p : allParameters(m))
        s += p->name + "=" + std::to_string(p->value) + (p->fit ? "f" : "") + ",";
    s += "|sel" + std::to_string(doc.project.experimentSelected);
    return s;
}

TEST(TextReader, FixtureReadsToTheDescribedDocument) {
    const MecReadResult r = readText(kFixture);
    // Must be an ASSERT: the lines below dereference the document, which is empty after a failed
    // read.
    ASSERT_TRUE(r.document.has_value()) << (r.diagnostics.empty() ? "" : r.diagnostics[0].message);
    EXPECT_EQ(r.kind, 1);
    EXPECT_TRUE(r.diagnostics.empty());
    const ProjectDocument& doc = *r.document;
    const auto& m = doc.model;
    EXPECT_EQ(m.species, (std::vector<std::string>{"A", "B", "P", "Q"}));
    // Each "=" gives a forward and a backward reaction, so the two in "A + B = P = Q" make four.
    // The first two slots are the reactants and the next two the products, as species indices with
    // -1 for an unused slot: {0, 1, 2, -1, -1} is A + B to P, and {2, -1, 0, 1, -1} is the way
    // back.
    ASSERT_EQ(m.reactions.size(), 4u);
    EXPECT_EQ(m.reactions[0], (kinetics::Reaction{0, 1, 2, -1, -1}));
    EXPECT_EQ(m.reactions[1], (kinetics::Reaction{2, -1, 0, 1, -1}));
    EXPECT_EQ(m.reactions[2], (kinetics::Reaction{2, -1, 3, -1, -1}));
    EXPECT_EQ(m.metadata.reactionText, "A + B = P = Q");
    EXPECT_EQ(m.metadata.overlayAllExperiments, true);
    EXPECT_EQ(m.metadata.reactionLayouts.at(0).x, 10.0);
    EXPECT_EQ(m.metadata.reactionLayouts.at(0).y, 20.0);

    // Rate constants: kplus for even reactions, kminus for odd, 0 when missing.
    std::vector<double> rates(4, -1.0);
    // The rates start at -1 so that a reaction with no parameter at all differs from one read as
    // 0. The kplus values 1.5 and 2 go to reactions 0 and 2, the single kminus value 3 goes to
    // reaction 1, and reaction 3 is left with 0.
    for (const auto* p : allParameters(m))
        if (p->kind == kinetics::ParameterKind::RateConstant && p->reaction >= 0 && p->reaction < 4)
            rates[static_cast<std::size_t>(p->reaction)] = p->value;
    EXPECT_EQ(rates, (std::vector<double>{1.5, 3.0, 2.0, 0.0}));

    // One master with two series members, then the second experiment.
    ASSERT_EQ(m.experiments.size(), 4u);
    // Ids run from 0 without gaps, series members included, so the next free id equals the number
    // of experiments.
    EXPECT_EQ(m.nextExperimentId, 4);
    const auto& master = m.experiments[0];
    EXPECT_EQ(master.masterId, -1);
    // The series is the line "A = 1, 2, 3": reagent 0 in step 0. Its first value stays with the
    // master and each further value makes one member.
    EXPECT_EQ(master.seriesReagent, 0);
    EXPECT_EQ(master.seriesMixstep, 0);
    for (int i : {1, 2}) {
        EXPECT_EQ(m.experiments[static_cast<std::size_t>(i)].id, i);
        EXPECT_EQ(m.experiments[static_cast<std::size_t>(i)].masterId, 0);
        // Members carry the master's observables once.
        EXPECT_EQ(m.experiments[static_cast<std::size_t>(i)].observables, master.observables);
        EXPECT_EQ(m.experiments[static_cast<std::size_t>(i)].metadata.seriesType, 0);
    }
    EXPECT_EQ(master.metadata.seriesType, 0);
    // An experiment outside a series has no seriesType at all, which is different from the value 0
    // held by a master and its members.
    EXPECT_FALSE(m.experiments[3].metadata.seriesType.has_value());
    EXPECT_EQ(m.experiments[3].seriesReagent, -1);
    // Observables become infix expressions the model can compile.
    EXPECT_EQ(master.observables, (std::vector<std::string>{"(A + B) * k", "P"}));
    // The postfix text as written is kept beside the infix form, under a key that carries the
    // observable's index.
    EXPECT_EQ(master.metadata.stringValues.at("obs0-expr"), "A B + k *");
    ASSERT_EQ(master.mixsteps.size(), 1u);
    // Without mixstep blocks the experiment's own duration becomes its single step, with a
    // dilution of 1.
    EXPECT_EQ(master.mixsteps[0].duration, 5.0);
    EXPECT_EQ(master.mixsteps[0].dilution, 1.0);
    EXPECT_EQ(master.mixstepGap, 1e-10);
    EXPECT_EQ(master.metadata.name, "Exp one");
    // These come from the experimentUI block much later in the file, which names its experiment by
    // the text "Exp one".
    EXPECT_EQ(master.metadata.plottedObservables.at(0), true);
    EXPECT_EQ(master.metadata.plottedObservables.at(1), false);
    EXPECT_EQ(master.metadata.plotScaleX, 2.0);

    // Members keep the base table with only the series cell replaced.
    EXPECT_EQ(initialConcentration(m, 0, 0, 0), 1.0);
    EXPECT_EQ(initialConcentration(m, 1, 0, 0), 2.0);
    EXPECT_EQ(initialConcentration(m, 2, 0, 0), 3.0);
    for (int e : {0, 1, 2}) EXPECT_EQ(initialConcentration(m, e, 1, 0), 0.5) << e;

    const auto& second = m.experiments[3];
    ASSERT_EQ(second.mixsteps.size(), 2u);
    EXPECT_EQ(second.mixsteps[0].duration, 7.0);
    EXPECT_EQ(second.mixsteps[1].duration, 8.0);
    EXPECT_EQ(second.mixsteps[1].dilution, 0.5);
    EXPECT_EQ(initialConcentration(m, 3, 0, 0), 4.0);
    EXPECT_EQ(initialConcentration(m, 3, 3, 1), 6.0);
    // Q is given only in the second step, yet the first step has a parameter for it with the value
    // 0; a missing one would return NaN and fail here.
    EXPECT_EQ(initialConcentration(m, 3, 3, 0), 0.0);

    // The checks sit inside a search, so without this flag the test would pass when no constant
    // named k was read.
    bool sawK = false;
    for (const auto* p : allParameters(m))
        if (p->kind == kinetics::ParameterKind::ObservableConstant && p->name == "k") {
            sawK = true;
            EXPECT_EQ(p->value, 2.5);
            EXPECT_TRUE(p->fit);
        }
    EXPECT_TRUE(sawK);

    EXPECT_EQ(doc.project.experimentSelected, 2);
    EXPECT_EQ(doc.repository.nextId, 0);
    // The flag is false although doc.model holds species and experiments, so it cannot be used to
    // tell whether the model is empty.
    EXPECT_FALSE(doc.hasModel);
    v2::HashTable& options = const_cast<v2::HashTable&>(doc.options);
    // The file says 0.05 and the option holds 1.05, computed in single precision. The expected
    // value is widened from 1.05f because the double 1.05 differs from it by about 5e-8, far more
    // than EXPECT_DOUBLE_EQ allows.
    EXPECT_DOUBLE_EQ(options.getD("varidomeSSETolerance", 0), static_cast<double>(1.05f));
    EXPECT_EQ(options.getI("varidomeGridsteps", 0), 12);
}

TEST(TextReader, CrlfLineEndsReadTheSame) {
    const MecReadResult lf = readText(kFixture);
    ASSERT_TRUE(lf.document);
    std::string crlf;
    // Puts a carriage return before each newline; the loop ends at the terminating NUL of the
    // fixture.
    for (const char* p = kFixture; *p; ++p) {
        if (*p == '\n') crlf += '\r';
        crlf += *p;
    }
    const MecReadResult rn = readText(crlf);
    ASSERT_TRUE(rn.document);
    EXPECT_EQ(summary(*rn.document), summary(*lf.document));

}

// Sets a comma-decimal LC_NUMERIC, building one into a temporary folder when
// none is installed. Returns false when neither works.
bool setCommaLocale(std::string& builtFolder) {
    // A successful setlocale call has already switched the process, so on true the caller must
    // restore the old locale. Only LC_NUMERIC changes.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        if (std::setlocale(LC_NUMERIC, name)) return true;
    // A writable array, because mkdtemp replaces the six X characters in place.
    char folder[] = "/tmp/pellan-locale-XXXXXX";
    if (!mkdtemp(folder)) return false;
    // Set before localedef runs, so the caller can remove the folder even when building the locale
    // fails.
    builtFolder = folder;
    const std::string command =
        std::string("localedef -i de_DE -f UTF-8 ") + folder + "/de_DE.UTF-8 >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return false;
    // The C library looks for locales in LOCPATH, so this has to come before the setlocale call
    // that should find the new one.
    setenv("LOCPATH", folder, 1);
    return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

TEST(TextReader, CommaDecimalLocaleDoesNotChangeNumbers) {
    const MecReadResult plain = readText(kFixture);
    ASSERT_TRUE(plain.document);
    // A null locale only queries the current name. It is copied because later setlocale calls may
    // overwrite the returned buffer.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    std::string builtFolder;
    const bool set = setCommaLocale(builtFolder);
    // Taken while the new locale is active; after the restore below it would show the old decimal
    // point.
    const char decimalPoint = std::localeconv()->decimal_point[0];
    const MecReadResult localised = readText(kFixture);
    // Restore and clean up before the first check that can leave the test: GTEST_SKIP and a failed
    // ASSERT return at once, and later tests would then run with a decimal comma.
    std::setlocale(LC_NUMERIC, before.c_str());
    if (!builtFolder.empty()) std::filesystem::remove_all(builtFolder);
    if (!set) GTEST_SKIP() << "no comma-decimal locale available";
    ASSERT_EQ(decimalPoint, ',');
    ASSERT_TRUE(localised.document);
    EXPECT_EQ(summary(*localised.document), summary(*plain.document));
    // A parser that followed the locale would stop at the point in "0.5" and give 0.
    EXPECT_EQ(localised.document->model.experiments[3].mixsteps[1].dilution, 0.5);
}

// Goes from text to a document, to written bytes and back through the codec. Only what summary
// contains is compared.
TEST(TextReader, SavedAndReadAgainGivesTheSameDocument) {
    const MecReadResult first = readText(kFixture);
    ASSERT_TRUE(first.document);
    std::vector<char> bytes;
    const MecWriteResult w = MecCodec::writeBytes(*first.document, MecWriteOptions{}, bytes);
    ASSERT_TRUE(w.ok);
    const MecReadResult again = MecCodec::readBytes(bytes);
    ASSERT_TRUE(again.document) << (again.diagnostics.empty() ? "" : again.diagnostics[0].message);
    EXPECT_EQ(summary(*again.document), summary(*first.document));
}

// The codec must recognise text by itself and pass on both outcomes: the same document for a good
// file, and the reader's own diagnostic for a bad one.
TEST(TextReader, CodecHandsTextFilesToTheReader) {
    const std::string text = kFixture;
    const MecReadResult viaCodec = MecCodec::readBytes(std::vector<char>(text.begin(), text.end()));
    EXPECT_EQ(viaCodec.kind, 1);
    ASSERT_TRUE(viaCodec.document);
    EXPECT_EQ(summary(*viaCodec.document), summary(*readText(text).document));
    const std::string bad = "model {\n reactions {\n A = A\n }\n}\n";
    const MecReadResult refused = MecCodec::readBytes(std::vector<char>(bad.begin(), bad.end()));
    EXPECT_FALSE(refused.document);
    ASSERT_EQ(refused.diagnostics.size(), 1u);
    EXPECT_EQ(refused.diagnostics[0].code, "v1-syntax");
}

TEST(TextReader, VersionLineAndEmptyFiles) {
    // The version line is refused at offset 0, and the unfinished model after it adds no second
    // diagnostic.
    const MecReadResult v2file = readText("// MecVersion2\r\nmodel {\n");
    EXPECT_FALSE(v2file.document);
    ASSERT_EQ(v2file.diagnostics.size(), 1u);
    EXPECT_EQ(v2file.diagnostics[0].code, "unsupported-version");
    EXPECT_EQ(v2file.diagnostics[0].offset, 0);
    // Here a blank follows the version and nothing comes after the line, and it reads as a
    // comment. Input without any sections is a valid, empty document.
    for (const char* text : {"// MecVersion2 \n", "    "}) {
        const MecReadResult r = readText(text);
        ASSERT_TRUE(r.document) << text;
        EXPECT_TRUE(r.document->model.species.empty());
        EXPECT_TRUE(r.document->model.experiments.empty());
    }
}

std::string withModel(const std::string& experimentBody) {
    return "model {\n reactions {\n A + B = P\n }\n}\nexperiment {\n name = e\n" + experimentBody + "}\n";
}

TEST(TextReader, ErrorsAreOneDiagnosticWithTheLine) {
    std::string manyObservables = " observables {\n";
    for (int i = 0; i < 33; ++i) manyObservables += " O = A\n";
    manyObservables += " }\n";
    std::string longSeries = " initial_concentrations {\n A = 1";
    for (int i = 0; i < 1001; ++i) longSeries += ",2";
    longSeries += "\n }\n";
    struct Case {
        std::string text;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"model{\n", "syntax error at line 1"},
        {"model {", "syntax error at line 1"},
        {"model {\n reactions {\n }\n}\n", "syntax error at line 2"},
        {"model {\n reactions {\n A = A\n }\n}\n", "syntax error at line 4"},
        {"model {\n reactions {\n A B = P\n }\n}\n", "syntax error at line 3"},
        {"model {\n reactions {\n A = B\n }\n reactions {\n C = D\n }\n}\n", "syntax error at line 5"},
        {"model {\n reactions {\n A = B\n }\n kplus {\n 1\n", "no progress at line "},
        {withModel(" initial_concentrations {\n A = 1\n  \n X = 1\n }\n"), "syntax error at line 10"},
        {withModel(" initial_concentrations {\n A = 1\n X = 1\n }\n"), "unknown reactant 'X' at line 10"},
        {withModel(" observables {\n O = A + B\n }\n"), "syntax error at line "},
        {withModel(" observables {\n O = A 2 *\n }\n"), "syntax error at line "},
        {withModel(manyObservables), "syntax error at line "},
        {withModel(longSeries), "syntax error at line 9"},
        {withModel(" observables {\n O = A\n }\n") + "ui_state {\n experimentUI {\n exp = e\n plotObservables = 2\n}\n}\n",
         "syntax error at line "},
        {withModel("") + "empirical_data {\n exp = e\n obs = S0\n cnt = 1\n data {\n 0, 1\n }\n}\n",
         "syntax error at line "},
        {withModel("") + "empirical_data {\n exp = e\n obs = abc\n cnt = 1\n data {\n 0, 1\n }\n}\n",
         "syntax error at line "},
        {withModel("") + "empirical_data {\n exp = e\n obs = xS12\n cnt = 2\n data {\n 0, 1\n }\n}\n",
         "syntax error at line 15"},
        {withModel("") + "empirical_data {\n exp = e\n obs = xS12\n cnt = 1\n data {\n 0, 1, 2\n }\n}\n",
         "syntax error at line 14"},
    };
    for (const Case& c : cases) {
        const MecReadResult r = readText(c.text);
        EXPECT_FALSE(r.document) << c.text;
        ASSERT_EQ(r.diagnostics.size(), 1u) << c.text;
        EXPECT_EQ(r.diagnostics[0].code, "v1-syntax");
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(r.diagnostics[0].message.rfind(c.message, 0), 0u) << c.text << " -> " << r.diagnostics[0].message;
    }
    // Accepted neighbours of the cases above.
    for (const std::string& ok :
         {withModel("") + "empirical_data {\n exp = e\n obs = xS12\n cnt = 1\n data {\n 0, 1\n }\n}\n",
          std::string("model {\n reactions {\n A + A = P\n }\n}\n"),
          std::string("model {\n reactions {\n A\n + B = P\n }\n}\n")}) {
        // Each input sits close to a refused one: A may appear twice on one side though not on
        // both, a reaction may continue on the next line, and one row of two values fits cnt = 1.
        const MecReadResult r = readText(ok);
        EXPECT_TRUE(r.document) << ok << (r.diagnostics.empty() ? "" : r.diagnostics[0].message);
    }
}

std::string mixsteps(int count, const std::string& before = "") {
    std::string body = before + " initial_concentrations {\n";
    for (int i = 0; i < count; ++i) body += "  mixstep {\n   __duration = 1\n   A = 1\n  }\n";
    return withModel(body + " }\n");
}

std::string experiments(int count, int seriesValues) {
    std::string text = "model {\n reactions {\n A + B = P\n }\n}\n";
    for (int i = 0; i < count; ++i) {
        text += "experiment {\n name = e" + std::to_string(i) + "\n initial_concentrations {\n  A = 1";
        for (int k = 0; k < seriesValues; ++k) text += "," + std::to_string(k + 2);
        text += "\n }\n}\n";
    }
    return text;
}

// A project holds what the experiments panel lets it hold: 16 mixing steps
// in an experiment and 256 experiments, series members counted. A few bytes
// a step or a member would otherwise take gigabytes.
TEST(TextReader, CountsBeyondWhatAProjectHoldsAreRefused) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t experimentsBuilt;  // 0: refused
        const char* message;
    };
    const std::vector<Case> cases = {
        {"16 mixing steps", mixsteps(16), 1, ""},
        {"17 mixing steps", mixsteps(17), 0, "too many mixing steps at line "},
        {"a duration and 16 more steps", mixsteps(16, " duration = 5\n"), 0, "too many mixing steps at line "},
        {"20000 mixing steps", mixsteps(20000), 0, "too many mixing steps at line 73"},
        {"256 experiments", experiments(256, 0), 256, ""},
        {"257 experiments", experiments(257, 0), 0, "too many experiments at line "},
        {"a master and 255 members", experiments(1, 255), 256, ""},
        {"a master and 256 members", experiments(1, 256), 0, "too many experiments at line 9"},
        {"128 masters of one member each", experiments(128, 1), 256, ""},
        {"86 masters of two members each", experiments(86, 2), 0, "too many experiments at line "},
        // 4000 species in 16 steps of 256 experiments took 5 GB from a 50 KB file;
        // 256 species in 16 steps of 256 experiments took 15 GB in the program.
        {"128 species in 16 steps of 17 experiments", testing::wideTextProject(128, 16, 16, 1, false), 0,
         "too many initial concentrations at line 119"},
        {"the same with the model last", testing::wideTextProject(128, 16, 0, 17, true), 0,
         "too many initial concentrations at line "},
        {"128 species in 16 steps of 16 experiments, members", testing::wideTextProject(128, 16, 15, 1, false), 16, ""},
        {"128 species in 16 steps of 16 experiments", testing::wideTextProject(128, 16, 0, 16, true), 16, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MecReadResult r = readText(c.text);
        // Zero stands for refusal, so an accepted case must expect at least one experiment.
        if (c.experimentsBuilt > 0) {
            ASSERT_TRUE(r.document) << (r.diagnostics.empty() ? "" : r.diagnostics[0].message);
            EXPECT_EQ(r.document->model.experiments.size(), c.experimentsBuilt);
            continue;
        }
        EXPECT_FALSE(r.document);
        ASSERT_EQ(r.diagnostics.size(), 1u);
        EXPECT_EQ(r.diagnostics[0].code, "too-many");
        EXPECT_EQ(r.diagnostics[0].message.rfind(c.message, 0), 0u) << r.diagnostics[0].message;
    }
}

TEST(TextCursor, NumbersAndStrings) {
    using detail::toFloat;
    using detail::toInt;
    // Leading blanks and a sign are accepted, reading stops at the first character that does not
    // fit, and a lone sign gives 0.
    EXPECT_EQ(toInt(" +12"), 12);
    EXPECT_EQ(toInt("+"), 0);
    EXPECT_EQ(toInt("12abc"), 12);
    // Out of range values stop at the 64-bit limits. Narrowing to 32 bits then keeps the low bits,
    // which are all ones for the maximum, hence -1 below.
    EXPECT_EQ(toInt("99999999999999999999"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(toInt("-99999999999999999999"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(static_cast<std::int32_t>(toInt("99999999999999999999")), -1);
    EXPECT_EQ(toFloat("1e999"), std::numeric_limits<float>::infinity());
    EXPECT_EQ(toFloat("-1e999"), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(toFloat("1e-999"), 0.0f);
    EXPECT_EQ(toFloat("abc"), 0.0f);
    EXPECT_EQ(toFloat(" 2.5xyz"), 2.5f);
    // There is one more field than there are commas, so empty text still gives one empty field.
    EXPECT_EQ(splitComma(""), (std::vector<std::string>{""}));
    EXPECT_EQ(splitComma("a,,b"), (std::vector<std::string>{"a", "", "b"}));
    // Only the last "//" of the line is cut, and a final newline is added. The fixture's
    // "__duration = 8 // trailing // comment" therefore keeps its first comment and must still
    // read as 8.
    EXPECT_EQ(prepareText("a // b // c"), "a // b \n");

    Cursor quoted("  \"a b\" c\n");
    EXPECT_EQ(quoted.getString()->text, "a b");
    // Position 7 is just past the closing quote: two blanks, then five characters from quote to
    // quote.
    EXPECT_EQ(quoted.pos(), 7u);
    Cursor open(" 'x\n");
    // A quote left open at the end of the line is treated as an ordinary character and stays in
    // the text.
    EXPECT_EQ(open.getString()->text, "'x");
}

TEST(TextBuilder, ReactionRereadAndInfix) {
    const LegacyReactions r = buildReactionsLegacy("A + B = P = Q");
    EXPECT_EQ(r.species, (std::vector<std::string>{"A", "B", "P", "Q"}));
    EXPECT_EQ(r.reactions.size(), 4u);
    // A third reactant stops the parse: A and B are already recorded, P and Q are not, and no
    // reaction is made.
    const LegacyReactions stopped = buildReactionsLegacy("A + B + P = Q");
    EXPECT_EQ(stopped.species, (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(stopped.reactions.empty());
    EXPECT_EQ(buildReactionsLegacy("A = B\nC = D").reactions.size(), 4u);
    EXPECT_EQ(buildReactionsLegacy("A = exp").reactions.size(), 0u);

    // Parentheses appear only where the meaning needs them: around a sum inside a product, and
    // around a difference on the right of a minus, since A - B - C would be another value.
    EXPECT_EQ(postfixToInfix("A B + k *"), "(A + B) * k");
    EXPECT_EQ(postfixToInfix("A B C - -"), "A - (B - C)");
    EXPECT_EQ(postfixToInfix("P"), "P");
}

// Truncations and byte flips: never a crash or an exception, and every
// failure is exactly one error with no document.
TEST(TextReader, QuickFuzz) {
    const std::string base = kFixture;
    // An ASSERT needs a function that returns void, which this lambda does; on failure it leaves
    // only the lambda, so the remaining inputs still run. A read that succeeds may carry
    // diagnostics, but none of severity 1.
    auto check = [](const std::string& text) {
        const MecReadResult r = readText(text);
        if (r.document) {
            for (const auto& d : r.diagnostics) EXPECT_NE(d.severity, 1);
        } else {
            ASSERT_EQ(r.diagnostics.size(), 1u) << text;
            EXPECT_EQ(r.diagnostics[0].severity, 1);
        }
    };
    // Starts with the empty text and cuts at every third character, so sections, names and numbers
    // are broken off at many points.
    for (std::size_t n = 0; n < base.size(); n += 3) check(base.substr(0, n));
    // The fixed seed gives the same 400 inputs on each run, so a failure can be repeated.
    std::mt19937 rng(28);
    const std::string alphabet = "{}=+-*/,\n \"'0123456789ABkS.e";
    for (int i = 0; i < 400; ++i) {
        std::string t = base;
        for (int f = 0; f < 3; ++f) {
            const std::size_t at = rng() % t.size();
            // Half of the changes use any byte value, NUL included; the others use characters that
            // occur in the format, which get further into the parser. The three positions may
            // coincide.
            t[at] = (rng() % 2) ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
        }
        check(t);
    }
}

}  // namespace
}  // namespace xcore::document
