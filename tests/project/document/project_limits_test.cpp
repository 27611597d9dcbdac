// What a project may hold, in every format the program reads: a file at the
// limits opens, one beyond them is refused as "too-many" with the limit named,
// before its parameters are built.

#include "project/document/project_limits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kinetics/model/reaction_parser.h"
#include "kinetics/parameters/parameter_building.h"
#include "project/document/legacy/legacy_fixtures.h"
#include "project/document/mec_codec.h"
#include "project/document/text_format/text_fixtures.h"

namespace xcore::document {
namespace {

// A current-format file of a chain of `species` species and `experiments`
// experiments of `steps` mixing steps, every parameter stored.
std::vector<char> currentFile(int species, int steps, int experiments) {
    ProjectDocument doc;
    // Three species give "S0=S1=S2". S0 is in the chain whatever the count, so it can serve as the
    // observable of each experiment below.
    std::string text = "S0";
    for (int i = 1; i < species; ++i) text += "=S" + std::to_string(i);
    // An empty result means the text parsed. The species must be in the model before parameters
    // can be built for them.
    EXPECT_TRUE(kinetics::parseReactionsInto(text, doc.model).empty());
    doc.model.metadata.reactionText = text;
    for (int i = 0; i < experiments; ++i) {
        kinetics::Experiment e;
        e.id = doc.model.nextExperimentId++;
        for (int s = 0; s < steps; ++s) {
            kinetics::Mixstep m;
            m.index = e.nextMixstepIndex++;
            m.duration = 1.0;
            e.mixsteps.push_back(m);
        }
        e.observables = {"S0"};
        doc.model.experiments.push_back(std::move(e));
    }
    // Runs after the experiments and their steps are in place, because the parameters are built
    // from the model as it stands and then spread back over that same model.
    kinetics::distributeParameters(doc.model, kinetics::buildParameters(doc.model));
    std::vector<char> bytes;
    // The writer has to accept models beyond the limits as well, since the refusal under test
    // comes from the reader.
    EXPECT_TRUE(MecCodec::writeBytes(doc, {}, bytes).ok);
    return bytes;
}

std::vector<char> textFile(const std::string& text) { return {text.begin(), text.end()}; }

TEST(ProjectLimits, AFileAtTheLimitsOpensAndOneBeyondIsRefusedWithTheLimitNamed) {
    // The sizes in the table are worked out from this value: 8 species x 16 steps x 256
    // experiments is exactly 32768, and so is 2048 x 16 x 1. If the limit changes, the table and
    // its messages must change too.
    static_assert(kMaxInitialConcentrations == 32768);
    struct Case {
        const char* what;
        std::vector<char> file;
        std::size_t experiments;  // 0: refused
        // How the expected message starts; not looked at when the file should open.
        const char* message;
    };
    // The older binary reader counts as it goes: 9 species in 16 steps add 144 values per
    // experiment, so 227 experiments make 32688 and the 228th makes 32832. The current format
    // names the total of the whole file instead, 9 x 16 x 256 = 36864.
    const std::vector<Case> cases = {
        {"older binary: 8 species in 16 steps of 256 experiments", testing::wideOlderFile(8, 16, 256), 256, ""},
        // Refused at the experiment that goes over, before its steps are read.
        {"older binary: 9 species in 16 steps of 256 experiments", testing::wideOlderFile(9, 16, 256), 0,
         "too many initial concentrations: 32832, at most 32768"},
        {"older binary: 2048 species in 16 steps", testing::wideOlderFile(2048, 16, 1), 1, ""},
        {"older binary: 2049 species in 16 steps", testing::wideOlderFile(2049, 16, 1), 0,
         "too many initial concentrations: 32784, at most 32768"},
        {"older binary: 257 experiments", testing::wideOlderFile(2, 1, 257), 0,
         "too many experiments: 257, at most 256"},
        {"older binary: 17 mixing steps", testing::wideOlderFile(2, 17, 1), 0,
         "too many mixing steps: 17 in an experiment, at most 16"},
        {"current: 8 species in 16 steps of 256 experiments", currentFile(8, 16, 256), 256, ""},
        {"current: 9 species in 16 steps of 256 experiments", currentFile(9, 16, 256), 0,
         "too many initial concentrations: 36864, at most 32768"},
        {"current: 257 experiments", currentFile(2, 1, 257), 0, "too many experiments: 257, at most 256"},
        {"current: 17 mixing steps", currentFile(2, 17, 1), 0,
         "too many mixing steps: 17 in an experiment, at most 16"},
        {"text: 8 species in 16 steps of 256 experiments", textFile(testing::wideTextProject(8, 16, 0, 256, false)),
         256, ""},
        {"text: 10 species in 16 steps of 256 experiments",
         textFile(testing::wideTextProject(10, 16, 0, 256, false)), 0, "too many initial concentrations at line "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MecReadResult r = MecCodec::readBytes(c.file);
        if (c.experiments > 0) {
            ASSERT_TRUE(r.document) << (r.diagnostics.empty() ? "" : r.diagnostics.back().message);
            EXPECT_EQ(r.document->model.experiments.size(), c.experiments);
            continue;
        }
        EXPECT_FALSE(r.document);
        // The checks below index the first diagnostic, so stop if there is none.
        ASSERT_FALSE(r.diagnostics.empty());
        EXPECT_EQ(r.diagnostics[0].code, kTooManyCode);
        // A search from position 0 backwards can match only at the start, so this is a prefix
        // test. It leaves open the line number that follows in the text format's message.
        EXPECT_EQ(r.diagnostics[0].message.rfind(c.message, 0), 0u) << r.diagnostics[0].message;
    }
}

}  // namespace
}  // namespace xcore::document
