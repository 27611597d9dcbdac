// Saving a large mechanism through the program: the save checks the
// observables without compiling the mechanism on the main thread, so a chain
// of 250 reversible steps saves in the frame that asks for it and the run
// ends as after any save. Decided by the frames the script runs and the
// saved file read back. Skipped without a display.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kinetics/model/reaction_parser.h"
#include "kinetics/parameters/parameter_building.h"
#include "plug_pellan/_mox/ui/support/project_file.h"
#include "project/document/mec_codec.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Result;

class LargeMechanismSaveProgram : public testsupport::ProgramTest {};

TEST_F(LargeMechanismSaveProgram, AChainOf250StepsSavesWithinTheFrameThatAsks)
{
    std::string text;
    for (int i = 0; i < 250; ++i) text += "A" + std::to_string(i) + " = A" + std::to_string(i + 1) + "\n";
    xcore::document::ProjectDocument document;
    ASSERT_TRUE(kinetics::parseReactionsInto(text, document.model).empty());
    document.model.metadata.reactionText = text;
    kinetics::distributeParameters(document.model, kinetics::buildParameters(document.model));
    const fs::path project = dir_ / "chain.mec";
    ASSERT_TRUE(moxtest::writeProjectFile(project, document));
    const fs::path saved = dir_ / "saved.mec";

    // The save is asked for, then two frames run before the file is looked for
    // (@wait would run frames until it appears); the program quits at once after.
    // Compiling the chain's programs for the save took minutes and gigabytes.
    const Result r = wait(start("@idle\ntype=Mox_Save filespec='" + saved.string() + "'\n@frames 2\n@wait " +
                                    saved.string() + "\n@quit\n",
                                PELLAN_PROGRAM, {}, {"-f=" + project.string()}),
                          120);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto read = xcore::document::MecCodec::readFile(saved.string());
    ASSERT_TRUE(read.document);
    EXPECT_EQ(read.document->model.species.size(), 251u);
    EXPECT_EQ(read.document->model.reactions.size(), 500u);
    EXPECT_EQ(read.document->model.metadata.reactionText, text);
}

}  // namespace
