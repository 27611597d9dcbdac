// The projects of the automatic-test run under CI (tests/data/autotest/), made
// from the project's own code. With PELLAN_REGENERATE_AUTOTEST_FIXTURES=1 this
// program writes them again; otherwise it checks that the committed files
// still load with the shape the run relies on:
//   one_master.mec         one experiment of A = B, k+1 and k-1 fitted;
//   two_masters.mec        two master experiments of A = B, k+1 and k-1 fitted;
//   two_masters_vd.mec     the same with stored Varidome results, so the
//                          Varidome phase runs (grids of 3 steps);
//   three_masters.mec      three masters, the second without measured data.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kinetics/model/series.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/panels/frame/fit_eligibility.h"
#include "plug_pellan/_mox/session/jobs/varidome_fixture.h"
#include "plug_pellan/_mox/ui/support/varidome_fixture.h"

namespace {

namespace fs = std::filesystem;
using xcore::document::ProjectDocument;

const fs::path kFolder = fs::path(PELLAN_TEST_DATA) / "autotest";

xcore::Settings quickSettings()
{
    xcore::Settings settings;
    settings.varidome.varidomeGridSteps = 3;
    settings.varidome.varidomeSearchMultMin = 0.2;
    settings.varidome.varidomeSearchMultMax = 5;
    return settings;
}

bool save(const fs::path& path, ProjectDocument& document)
{
    document.model.metadata.stringValues["filename"] = path.string();
    xcore::ViewOptions view;
    return mox::saveProjectDocumentWithPackedVars(path.string(), document, view, quickSettings());
}

void writeFixtures(const fs::path& folder)
{
    fs::create_directories(folder);
    for (const int masters : {1, 2}) {
        ProjectDocument d;
        mox::session::test::loadFittedDocument(d, quickSettings(), masters);
        ASSERT_TRUE(save(folder / (masters == 1 ? "one_master.mec" : "two_masters.mec"), d));
    }
    {
        ProjectDocument d;
        mox::session::test::loadFittedDocument(d, quickSettings(), 2);
        d.varidomeResults = moxtest::twoRateVaridomeResults(3);
        ASSERT_TRUE(save(folder / "two_masters_vd.mec", d));
    }
    {
        ProjectDocument d;
        mox::session::test::loadFittedDocument(d, quickSettings(), 3);
        for (kinetics::Mixstep& step : d.model.experiments[1].mixsteps) step.dataRefs.clear();
        ASSERT_TRUE(save(folder / "three_masters.mec", d));
    }
}

struct Expected {
    const char* file;
    int masters;
    std::vector<int> fittable;
    bool varidome;
};

TEST(AutotestFixtures, CommittedProjectsHaveTheShapeTheRunNeeds)
{
    if (const char* again = std::getenv("PELLAN_REGENERATE_AUTOTEST_FIXTURES"); again && std::string(again) == "1")
        writeFixtures(kFolder);
    const Expected cases[] = {
        {"one_master.mec", 1, {0}, false},
        {"two_masters.mec", 2, {0, 1}, false},
        {"two_masters_vd.mec", 2, {0, 1}, true},
        {"three_masters.mec", 3, {0, 2}, false},
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.file);
        ProjectDocument d;
        xcore::ViewOptions view;
        xcore::Settings settings;
        ASSERT_TRUE(mox::loadProject((kFolder / c.file).string(), d, view, settings).ok);
        EXPECT_EQ(kinetics::getMasterExperimentIndices(d.model, false).size(), static_cast<std::size_t>(c.masters));
        std::vector<int> fittable;
        for (int e = 0; e < c.masters; ++e)
            if (mox::panels::canFitExperimentToModel(d.model, e)) fittable.push_back(e);
        EXPECT_EQ(fittable, c.fittable);
        EXPECT_EQ(d.varidomeResults.boundaries.size(), c.varidome ? 2u : 0u);
        EXPECT_EQ(settings.varidome.varidomeGridSteps, 3);
    }
}

}  // namespace
