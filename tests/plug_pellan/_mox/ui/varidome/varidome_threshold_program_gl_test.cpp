// The Varidome threshold through the program. It is minChi2/Chi2 of the fits a
// run admits, so one of 1 or more admits no fit but the best and every bound
// would be the fitted value: the settings cell refuses it where it is typed,
// saying why, and the saved project keeps the threshold it had; a project that
// stores such a threshold opens with it kept, and a start says why it does not
// run instead of showing bounds of no width, while a threshold just below 1
// still runs to bounds on both sides of the fit. Skipped without a display.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "oxulib/messages/zmsg.h"
#include "plug_pellan/_mox/io/support/fake_python.h"
#include "plug_pellan/_mox/session/jobs/varidome_fixture.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"
#include "plug_pellan/_mox/ui/support/widget_dump_reader.h"
#include "project/document/settings_codec.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Document;
using moxtest::DumpRow;

constexpr const char* kCell = "varidomeSSEThreshold";
const std::string kShowSection = "type=ZUIShow toZUI=moxVaridomeSection\n@idle\n";

double thresholdOf(Document& d)
{
    xcore::Settings s;
    xcore::decodeInto(s, d.options);
    return s.varidome.varidomeSSETolerance;
}

// The text editor inside the cell, as the dump lists it right below.
const DumpRow* editorOf(const std::vector<DumpRow>& rows)
{
    for (std::size_t i = 0; i + 1 < rows.size(); ++i)
        if (rows[i].name == kCell && rows[i + 1].depth > rows[i].depth) return &rows[i + 1];
    return nullptr;
}

class VaridomeThresholdProgram : public moxtest::ExperimentsProgramTest {
protected:
    fakepython::ScopedEnv noSearch_{"PELLAN_DISABLE_PYTHON_SEARCH", "1"};
    fakepython::ScopedEnv noHome_{"PELLAN_PYTHON_HOME", std::nullopt};

    // A = B fitted, its two rates free, saved with this threshold; the best
    // fit of each rate.
    fs::path saveFitted(const std::string& name, double threshold, std::map<std::string, double>* best = nullptr)
    {
        const fs::path path = dir_ / name;
        xcore::Settings settings;
        settings.varidome.varidomeGridSteps = 3;
        settings.varidome.varidomeSSETolerance = threshold;
        Document document;
        mox::session::test::loadFittedDocument(document, settings);
        if (best)
            for (const auto& p : document.results.lastFit.parameters)
                if (p.wasFit) (*best)[p.name] = p.value;
        document.model.metadata.stringValues["filename"] = path.string();
        EXPECT_TRUE(mox::saveProjectDocumentWithPackedVars(path.string(), document, xcore::ViewOptions{}, settings));
        return path;
    }
};

TEST_F(VaridomeThresholdProgram, TheCellRefusesAThresholdOfOneOrMoreWithTheReason)
{
    const double kept = static_cast<double>(0.67f);
    const fs::path project = saveFitted("fitted.mec", kept);
    moxtest::Dump opened;
    runDumpAndSave(project, kShowSection, opened);
    const std::vector<DumpRow> openedRows = moxtest::readDumpRows(dumpFile());
    const DumpRow* editor = editorOf(openedRows);
    ASSERT_NE(editor, nullptr);
    const std::string editorName = editor->name;

    struct Case {
        const char* typed;
        const char* says;  // empty: taken
    };
    for (const Case& c : {Case{"0.5", ""}, Case{"1", "below 1"}, Case{"0.999", ""}, Case{"1.0001", "below 1"},
                          Case{"2", "below 1"}, Case{"one", "not a number"}}) {
        SCOPED_TRACE(std::string("typed '") + c.typed + "'");
        moxtest::Dump dump;
        Document saved = runDumpAndSave(project,
                                              kShowSection + "type=ZUIVar_EditCallback text=" +
                                                  zMsgQuoteValue(c.typed) + " fromZUI=" + editorName +
                                                  " toZUI=" + kCell + "\n@idle\n",
                                              dump);
        const bool taken = std::string(c.says).empty();
        EXPECT_DOUBLE_EQ(thresholdOf(saved), taken ? std::stod(c.typed) : kept);
        const std::vector<DumpRow> rows = moxtest::readDumpRows(dumpFile());
        const DumpRow* shown = editorOf(rows);
        ASSERT_NE(shown, nullptr);
        if (!taken) {
            EXPECT_TRUE(shown->visible);
            EXPECT_EQ(shown->text, c.says);
        }
    }
}

TEST_F(VaridomeThresholdProgram, AStoredThresholdOfOneOrMoreIsKeptAndSaysWhyItDoesNotRun)
{
    // The file stores Chi2/minChi2: 0.999 there is the threshold 1 / 0.999.
    const double stored = 1.0 / 0.999;
    const std::string start = "type=Mox_computeVaridomeBegin restart=1 gridsample=0\n@idle\n";
    moxtest::Dump dump;
    Document refused = runDumpAndSave(saveFitted("stored.mec", stored), start, dump);
    EXPECT_NE(trace().find("MessageBox title='Varidome Aborted' text='The SSE threshold 1.001 admits no fit but the "
                           "best"),
              std::string::npos)
        << trace();
    EXPECT_TRUE(refused.varidomeResults.boundaries.empty());
    EXPECT_DOUBLE_EQ(thresholdOf(refused), stored);
    EXPECT_EQ(moxtest::text(dump, "computeVaridome"), "Compute Varidome 1D");

    // Just below 1 the region is narrow but has room on both sides of the fit.
    std::map<std::string, double> best;
    const Document ran = runDumpAndSave(saveFitted("narrow.mec", 0.999, &best), start, dump);
    EXPECT_EQ(trace().find("text='The SSE threshold"), std::string::npos);
    ASSERT_EQ(ran.varidomeResults.boundaries.size(), 2u) << trace();
    for (const auto& [name, b] : ran.varidomeResults.boundaries) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(best.count(name));
        EXPECT_LT(b.lowerBound, best[name]);
        EXPECT_GT(b.upperBound, best[name]);
    }
}

}  // namespace
