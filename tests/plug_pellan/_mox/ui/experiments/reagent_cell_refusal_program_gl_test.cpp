// A reagent's concentration cell refuses what it will not store: an emptied
// cell or a negative concentration leaves the stored value as it was and the
// cell says why, instead of the model silently receiving 0. Typed through the
// message the cell's text editor sends on Enter; the project saved and read
// back. Skipped without a display.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "oxulib/messages/zmsg.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"
#include "plug_pellan/_mox/ui/support/widget_dump_reader.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Document;
using moxtest::Dump;
using moxtest::DumpRow;

class ReagentCellProgram : public moxtest::ExperimentsProgramTest {
protected:
    // The concentration cell of A, first in its step, and its text editor.
    // The cells carry no name of their own: a run that builds the same
    // widgets in the same order gives them.
    std::pair<std::string, std::string> cellOfA(const fs::path& project)
    {
        Dump dump;
        runDumpAndSave(project, "", dump);
        const std::vector<DumpRow> step = moxtest::dumpSubtree(moxtest::readDumpRows(dumpFile()), "Mox_MixstepPanel00");
        for (std::size_t i = 0; i < step.size(); ++i) {
            if (step[i].cls != "ZUIVarSeries") continue;
            const std::string editor =
                i + 1 < step.size() && step[i + 1].depth > step[i].depth ? step[i + 1].name : std::string();
            return {step[i].name, editor};
        }
        return {};
    }
};

TEST_F(ReagentCellProgram, AnEmptiedCellOrANegativeConcentrationIsRefusedWhereTyped)
{
    // A = 1 in the one step.
    const fs::path project = save("one.mec", {4.0});
    const auto [cell, editor] = cellOfA(project);
    ASSERT_FALSE(cell.empty());
    ASSERT_FALSE(editor.empty());

    struct Case {
        const char* typed;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"", "number needed"},
        {"   ", "number needed"},
        {"-5", "at least 0"},
        {"-1e-9", "at least 0"},
        // A list with a negative member would make a series holding it.
        {"1,-2", "at least 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("typed '") + c.typed + "'");
        Dump dump;
        const Document saved = runDumpAndSave(project,
                                              "type=ZUIVar_EditCallback text=" + zMsgQuoteValue(c.typed) +
                                                  " fromZUI=" + editor + " toZUI=" + cell + "\n@idle\n",
                                              dump);
        ASSERT_EQ(saved.model.experiments.size(), 1u);
        const kinetics::ParameterInfo* a = mox::getInitialCondition(saved.model, 0, 0, 0);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->value, 1.0);
        EXPECT_EQ(moxtest::text(dump, editor), c.says);
        // Readable in the column: the editor over the cell is as wide as the
        // reason (at no less than 4.5 pixels a character), not cut short.
        EXPECT_TRUE(dump[editor].visible);
        EXPECT_GE(dump[editor].w, 4.5f * static_cast<float>(std::string(c.says).size()) + 6.f) << dump[editor].w;
    }

    // A value the cell accepts is still stored as typed, 0 among them.
    for (const auto& [typed, stored] : std::vector<std::pair<std::string, double>>{{"0", 0.0}, {"2.5", 2.5}}) {
        SCOPED_TRACE("typed '" + typed + "'");
        Dump dump;
        const Document saved = runDumpAndSave(
            project, "type=ZUIVar_EditCallback text=" + typed + " fromZUI=" + editor + " toZUI=" + cell + "\n@idle\n",
            dump);
        const kinetics::ParameterInfo* a = mox::getInitialCondition(saved.model, 0, 0, 0);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->value, stored);
    }
}

}  // namespace
