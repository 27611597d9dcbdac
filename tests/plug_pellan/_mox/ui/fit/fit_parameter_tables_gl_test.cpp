// The observable-constant bounds through the program: switching the boundary
// display on stores the bounds it shows into the project. Skipped without a
// display.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "plug_pellan/_mox/session/session_fixture.h"
#include "plug_pellan/_mox/ui/support/project_file.h"
#include "support/program_run.h"
#include "support/special_values.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Result;

// Runs the whole program on a project file and judges it by the project it saves. The document
// built here serves only to write the input file; the bounds are read from a second document,
// loaded from the saved file. So the test covers the display switch, the storing of the bounds and
// their way through the file.
class FitParameterTablesProgram : public testsupport::ProgramTest {};

TEST_F(FitParameterTablesProgram, BoundaryDisplayStoresTheBoundsItShows)
{
    // "offset_b" may go negative; "k2" has a stored lower bound of -1.
    const fs::path project = dir_ / "constants.mec";
    xcore::document::ProjectDocument document;
    mox::session::test::loadEquilibriumProject(document);
    document.model.metadata.reactionText = "A = B";
    document.model.experiments[0].observables = {"A + offset_b + k2*B"};
    // The constants named in the observable become parameters only when it is compiled, so this
    // comes before findParameter looks them up.
    mox::reparameterizeAndCompile(document.model);
    mox::findParameter(document.model, "offset_b")->value = -0.5;
    mox::findParameter(document.model, "k2")->value = 4.0;
    // Only the lower half is given; the upper one is checked after the run.
    document.fitSetup.config.setParamBound("k2L", -1.0);
    EXPECT_TRUE(moxtest::writeProjectFile(project, document));

    const fs::path saved = dir_ / "saved.mec";
    // The display goes on before the save, so the bounds it stores have to be in the file.
    const Result r = run("@idle\ntype=Mox_constantBoundariesDisplay val=1\n@idle\ntype=Mox_Save filespec='" +
                             saved.string() + "'\n@idle\n@quit\n",
                         {"-f=" + project.string()});
    EXPECT_EQ(r.status, 0) << r.err;

    auto read = mox::readProject(saved.string());
    ASSERT_TRUE(read.document.has_value());
    const fitting::FitConfig& config = read.document->fitSetup.config;
    // A missing bound would come back as NaN, which equals nothing, so it fails here. For the
    // value -0.5 the bounds are 1000 * -0.5 = -500 and 0.
    EXPECT_EQ(config.getParamBound("offset_bL", kNaN), -500.0);
    EXPECT_EQ(config.getParamBound("offset_bU", kNaN), 0.0);
    EXPECT_EQ(config.getParamBound("k2L", kNaN), -1.0);
    // Not 1000 * 4 = 4000: k2 already had a stored pair, so no default is worked out for it.
    EXPECT_EQ(config.getParamBound("k2U", kNaN), 1e15);
    // Storing the bounds leaves the constant's own value alone.
    EXPECT_EQ(mox::findParameter(read.document->model, "offset_b")->value, -0.5);
}

}  // namespace
