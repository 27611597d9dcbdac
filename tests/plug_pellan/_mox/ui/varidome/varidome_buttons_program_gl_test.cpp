// The Varidome start buttons through the program at several window sizes:
// at rest their light grey body is shaded grey, not drawn white, so they
// read as buttons under their dark captions. Skipped without a display.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "plug_pellan/_mox/session/jobs/varidome_fixture.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"
#include "support/screenshot_image.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Dump;

// The longest horizontal run of white pixels in the panel column (captions
// are a few pixels wide; a white button body is a long run).
int longestWhiteRun(const testsupport::Screenshot& s, int columnW)
{
    int longest = 0;
    for (int y = 0; y < s.height(); ++y) {
        int run = 0;
        for (int x = 0; x < columnW; ++x) {
            const unsigned char* p = s.at(x, y);
            run = p[0] >= 250 && p[1] >= 250 && p[2] >= 250 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

class VaridomeButtonsProgram : public moxtest::ExperimentsProgramTest {};

TEST_F(VaridomeButtonsProgram, IdleStartButtonsAreGreyNotWhiteAtEverySize)
{
    const fs::path project = save("fitted.mec", {2.0}, [](moxtest::Document& d) {
        mox::session::test::loadFittedDocument(d, xcore::Settings{});
    });
    for (const auto [w, h] : {std::pair{1024, 700}, std::pair{1300, 900}}) {
        const std::string name = std::to_string(w) + "x" + std::to_string(h);
        SCOPED_TRACE(name);
        rememberWindowSize(w, h);
        const fs::path shot = dir_ / (name + ".png");
        Dump dump;
        runDumpAndSave(project,
                       "type=WindowPos_Load\n@frames 3\n"
                       "type=ZUISet key=selected val=0 toZUI=toggleModelEditor\n"
                       "type=ZUISet key=selected val=1 toZUI=toggleVaridomeEditor\n@idle\n@frames 3\n@screenshot " +
                           shot.string() + "\n",
                       dump);
        EXPECT_TRUE(moxtest::visible(dump, "computeVaridome"));
        EXPECT_EQ(moxtest::text(dump, "computeVaridome"), "Compute Varidome 1D");
        const testsupport::Screenshot s(shot);
        ASSERT_TRUE(s.ok());
        // Grey bodies somewhere in the column: the buttons are drawn.
        int grey = 0;
        for (int y = 0; y < s.height(); ++y)
            for (int x = 0; x < 440; ++x) {
                const unsigned char* p = s.at(x, y);
                grey += p[0] == p[1] && p[1] == p[2] && p[0] >= 180 && p[0] <= 245;
            }
        EXPECT_GT(grey, 1000) << "grey button bodies";
        EXPECT_LT(longestWhiteRun(s, 440), 40) << "no white button body";
    }
}

}  // namespace
