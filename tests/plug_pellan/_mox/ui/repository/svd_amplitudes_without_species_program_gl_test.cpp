// SVD amplitudes dropped, with the messages a mouse's drag sends, on an
// experiment that has no species observables to hold them: the drop and the
// fit that follows both name that cause, and the repository's two entries of
// the decomposition are told apart by name. Skipped without a display.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "plug_pellan/_mox/ui/support/abc_spectra.h"
#include "plug_pellan/_mox/ui/support/data_drag_ends.h"
#include "plug_pellan/_mox/ui/support/import_program.h"

namespace {

namespace fs = std::filesystem;
using moxtest::Document;
using moxtest::Dump;

constexpr int kAmplitudeFileTimes = 30;
constexpr int kAmplitudeFileWaves = 40;

class SvdAmplitudesWithoutSpecies : public moxtest::ImportProgramTest {
protected:
    // A = B = C over 6 s from A = 1, with no observable at all.
    fs::path project()
    {
        return save("no_species.mec", {6.0}, [](Document& d) {
            d.model = kinetics::simtest::makeModel("A = B = C", {{6.0}}, {});
            d.model.repository = &d.repository;
            kinetics::simtest::setInitial(d.model, 0, 0, {{"A", 1.0}});
        });
    }
};

int amplitudesCollection(const Document& d)
{
    for (const auto& [id, c] : d.repository.collections)
        if (c.intMetadata.count("spectralAmplitudesSVD")) return id;
    return -1;
}

TEST_F(SvdAmplitudesWithoutSpecies, TheDropAndTheFitNameTheMissingObservables)
{
    const fs::path file = dir_ / "abc-spectra.txt";
    testsupport::writeFile(file, moxtest::abcSpectraText(kAmplitudeFileTimes, kAmplitudeFileWaves, 0.2, 5.0));
    // Imported, and the repository's list shown with the SVD products, the spectra's row expanded.
    const std::string listed = importLines(file, 1, false) +
                               "type=ZUISet key=selected val=1 toZUI=toggleDataRepository\n"
                               "type=ZUIShow toZUI=moxRepositorySection\ntype=Mox_PlotsLayout\n@idle\n" +
                               moxtest::press("repoShowSpectraSVD") +
                               "type=ZUIList_ExpanderClicked toZUI=dataList itemId=0\n@idle\n";
    Dump listing;
    const Document imported = runDumpAndSave(project(), listed, listing);
    const int amplitudes = amplitudesCollection(imported);
    ASSERT_GE(amplitudes, 0);

    // The two entries of the decomposition (their rows and their plots' labels) name
    // which output each is.
    std::set<std::string> svdTexts;
    for (const auto& [name, row] : listing)
        if (row.visible && row.cls == "ZUIText" && row.text.find("abc-spectra") != std::string::npos)
            svdTexts.insert(row.text);
    EXPECT_EQ(svdTexts, (std::set<std::string>{"SVD.U / abc-spectra", "SVD.Vt / abc-spectra", "abc-spectra"}));

    const auto [emitter, acceptor] = moxtest::dataDragEnds(moxtest::readDumpRows(dumpFile()),
                                                           fmt::format("DataRepoItemExpDesc{}", amplitudes));
    ASSERT_FALSE(emitter.empty());
    ASSERT_FALSE(acceptor.empty());
    const std::string drop = "type=Mox_RepoDataDragInitHandler fromZUI=" + emitter + "\n@idle\n@answer OK\n" +
                             "type=Mox_RepoDataDragAcceptHandler zuiAccept=" + acceptor + " fromZUI=" + emitter +
                             " dragAcceptObjectType=repoData dragAcceptObject=0\n" +
                             "type=Mox_RepoDataDragEndHandler cancel=0\n@idle\n";
    const std::string fit = "@answer OK\ntype=Mox_PerformModelFit domain=1\n@idle\n";

    Dump dump;
    const Document d = runDumpAndSave(project(), listed + drop + fit, dump);
    const std::string log = trace();
    const std::string cause = "text='Experiment 1 has no species observables to hold the SVD amplitudes";
    const std::size_t dropped = log.find("MessageBox title='SVD Amplitudes Not Assigned' " + cause);
    ASSERT_NE(dropped, std::string::npos) << log;
    EXPECT_NE(log.find("MessageBox title='Nothing to Fit' " + cause, dropped), std::string::npos) << log;
    EXPECT_EQ(log.find("Excluded from Global"), std::string::npos);
    EXPECT_FALSE(d.results.hasLastFit);
}

}  // namespace
