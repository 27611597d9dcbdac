// The overlay traces of an experiment with transformed observables through
// the program: opening a project whose experiment observes the amplitudes of
// an SVD hands its plot the amplitude overlay, drawn while the best-fit
// overlay is on. Skipped without a display.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "oxulib/image/zbitmapdesc.h"
#include "oxulib/image/zgraphfile.h"
#include "plug_pellan/_mox/spectra/fixtures/svd_project.h"
#include "plug_pellan/_mox/ui/support/experiments_program.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Document;

// Pixels whose colour differs between two screenshots of one size; -1 when they cannot be compared.
int differingPixels(const fs::path& a, const fs::path& b)
{
    ZBitmapDesc x, y;
    if (!zGraphFileLoad(a.string().c_str(), &x, 0, 0) || !zGraphFileLoad(b.string().c_str(), &y, 0, 0)) return -1;
    if (x.w != y.w || x.h != y.h || x.d != y.d || x.d < 3) return -1;
    int n = 0;
    for (int r = 0; r < x.h; ++r) {
        for (int c = 0; c < x.w; ++c) {
            const unsigned char* p = x.bits + static_cast<std::ptrdiff_t>(r) * x.memW * x.d + c * x.d;
            const unsigned char* q = y.bits + static_cast<std::ptrdiff_t>(r) * y.memW * y.d + c * y.d;
            n += p[0] != q[0] || p[1] != q[1] || p[2] != q[2] ? 1 : 0;
        }
    }
    return n;
}

class PlotOverlaysProgram : public moxtest::ExperimentsProgramTest {};

TEST_F(PlotOverlaysProgram, AnOpenedProjectShowsTheAmplitudeOverlayOfItsTransformedObservables)
{
    // Three seconds: the plot reaches the overlay's last time, 2.
    const fs::path project = save("svd.mec", {3.0}, [](Document& d) {
        svdtest::makeSvdProject(d.model, d.repository, 3.0);
        kinetics::simtest::setInitial(d.model, 0, 0, {{"A", 1.0}});
    });
    const fs::path on = dir_ / "overlay_on.png";
    const fs::path off = dir_ / "overlay_off.png";
    const fs::path onAgain = dir_ / "overlay_on_again.png";
    const auto shot = [](const fs::path& p) { return "@idle\n@frames 3\n@screenshot " + p.string() + "\n"; };
    // The experiment editor brings the experiment plots up.
    const std::string lines = "type=ZUISet key=selected val=1 toZUI=toggleExperimentEditor\n" + shot(on) +
                              "type=Mox_PlotBestModelFit val=0\n" + shot(off) + "type=Mox_PlotBestModelFit val=1\n" +
                              shot(onAgain);
    moxtest::Dump last;
    runDumpAndSave(project, lines, last);

    EXPECT_NE(trace().find("plot overlays of experiment"), std::string::npos);
    // The same frame twice draws the same pixels; the overlay's points make the difference.
    EXPECT_EQ(differingPixels(on, onAgain), 0);
    EXPECT_GT(differingPixels(on, off), 20) << on;
    if (const char* keep = std::getenv("PELLAN_KEEP_SCREENSHOTS"))
        fs::copy_file(on, fs::path(keep) / "transformed_overlay.png", fs::copy_options::overwrite_existing);
}

}  // namespace
