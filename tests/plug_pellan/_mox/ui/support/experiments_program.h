#pragma once
// The experiments panel through the program: a project of A = B written as the
// program saves one, opened with the experiments section shown, edited with
// the messages the panel's widgets send, dumped and saved again.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"
#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/ui/support/project_file.h"
#include "plug_pellan/_mox/ui/support/widget_dump_reader.h"
#include "support/program_run.h"

namespace moxtest {

using Dump = std::map<std::string, DumpRow>;
using Document = xcore::document::ProjectDocument;

class ExperimentsProgramTest : public testsupport::ProgramTest {
protected:
    // A = B observing B, one experiment with steps of these durations and
    // A = 1 in every step; `make` changes the document before it is written.
    std::filesystem::path save(const std::string& name, const std::vector<double>& durations,
                               const std::function<void(Document&)>& make = nullptr)
    {
        const std::filesystem::path path = dir_ / name;
        Document document;
        document.model = kinetics::simtest::makeModel("A = B", {durations}, {"B"});
        document.model.repository = &document.repository;
        for (int s = 0; s < static_cast<int>(durations.size()); ++s)
            kinetics::simtest::setInitial(document.model, 0, s, {{"A", 1.0}});
        if (make) make(document);
        EXPECT_TRUE(writeProjectFile(path, document));
        return path;
    }

    std::filesystem::path dumpFile() const { return dir_ / "dump.txt"; }

    // The window of the next run is w x h: its remembered place, read at start
    // and by "type=WindowPos_Load".
    void rememberWindowSize(int w, int h) const
    {
        testsupport::writeFile(stateFolder() / "windowpos.txt",
                               "0\n0\n" + std::to_string(w) + "\n" + std::to_string(h) + "\n");
    }

    // Runs the lines on the opened project, dumps the widgets and saves the
    // project; the saved document. The run must end cleanly.
    Document runDumpAndSave(const std::filesystem::path& project, const std::string& lines, Dump& dump,
                            testsupport::Result* result = nullptr)
    {
        const std::filesystem::path saved = dir_ / "saved.mec";
        std::filesystem::remove(saved);
        const testsupport::Result r =
            run("@idle\ntype=ZUIShow toZUI=moxExperimentSection\n@idle\n" + lines + "@idle\n@dump " +
                    dumpFile().string() + "\ntype=Mox_Save filespec='" + saved.string() + "'\n@idle\n@quit\n",
                {"-f=" + project.string()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("ssert"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("ssert"), std::string::npos) << r.out;
        if (result) *result = r;
        dump = readDump(dumpFile());
        auto read = mox::readProject(saved.string());
        EXPECT_TRUE(read.document.has_value());
        return read.document ? std::move(*read.document) : Document{};
    }
};

// Script lines of a click of the left button on the named widget, then idle.
inline std::string press(const std::string& widget)
{
    return "type=ZUIMouseClickOn dir=D which=L toZUI=" + widget + "\ntype=ZUIMouseReleaseDrag toZUI=" + widget +
           "\n@idle\n";
}

inline bool has(const Dump& dump, const std::string& name) { return dump.count(name) != 0; }

// Where the trace log shows its first message box other than the one every 3D spectra import
// shows for its axes; npos when there is none.
inline std::size_t otherBoxThanSpectraAxes(const std::string& log)
{
    const std::string box = "MessageBox title=", axes = "MessageBox title='Import 3D Spectra'";
    for (std::size_t at = log.find(box); at != std::string::npos; at = log.find(box, at + 1))
        if (log.compare(at, axes.size(), axes) != 0) return at;
    return std::string::npos;
}

// The text of the shown box that names a 3D spectra file's axes ("" when none is shown).
inline std::string spectraAxesBoxText(const std::vector<DumpRow>& rows)
{
    for (const DumpRow& row : rows)
        if (row.visible && row.text.find("Wavelength: ") != std::string::npos) return row.text;
    return {};
}

inline std::string text(const Dump& dump, const std::string& name)
{
    const auto it = dump.find(name);
    return it == dump.end() ? "<missing " + name + ">" : it->second.text;
}

inline bool visible(const Dump& dump, const std::string& name)
{
    const auto it = dump.find(name);
    return it != dump.end() && it->second.visible;
}

}  // namespace moxtest
