#pragma once
// The data list in process for the operations on its selection: fresh collections of small
// traces, the list built from them, entries found by kind and id and selected as a click
// would.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "plug_pellan/_mox/session/repository_view_state.h"
#include "plug_pellan/_mox/ui/frame/mox_ui.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/ui/frame/panels_frame_fixture.h"
#include "plug_pellan/_mox/ui/repository/data_list.h"
#include "plug_pellan/_mox/ui/repository/repository_selection.h"

namespace repotest {

inline std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeText(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

using Ints = std::unordered_map<std::string, std::int64_t>;

class RepoOperationsTest : public frametest::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        moxUi().repositoryView.clear();
        clearRepoSelection();
        list = static_cast<ZUIList*>(widget("dataList", "ZUIList"));
    }
    void TearDown() override
    {
        clearRepoSelection();
        moxUi().repositoryView.clear();
        FrameTest::TearDown();
    }

    static kinetics::TraceRepository& repo() { return documentForInPlaceEdits().repository; }

    // A trace of `points` values 10, 11, ... at times 0, 1, ...
    static kinetics::Trace named(const char* name, int points = 3)
    {
        kinetics::Trace t(1, static_cast<std::size_t>(points));
        for (int i = 0; i < points; ++i) t.addColumn(double(i), {10.0 + i});
        t.properties().stringProperties["name"] = name;
        return t;
    }

    // A collection of fresh traces with these integers.
    static int collection(std::vector<kinetics::Trace> traces, Ints ints = {})
    {
        std::vector<int> ids;
        for (kinetics::Trace& t : traces) ids.push_back(repo().add(std::move(t)));
        return collectionOf(std::move(ids), std::move(ints));
    }

    static int collectionOf(std::vector<int> traceIds, Ints ints = {})
    {
        kinetics::TraceCollectionInfo c;
        c.traceIds = std::move(traceIds);
        c.intMetadata = std::move(ints);
        c.stringMetadata["source"] = "/data/runs/run.txt";
        return repo().addCollection(std::move(c));
    }

    // A spectral collection of one 2 x 1 matrix.
    static int spectralCollection(Ints ints)
    {
        spectra::SpectralMatrix matrix;
        matrix.values = {1, 2};
        matrix.times = {0, 1};
        matrix.wavelengths = {500};
        matrix.timeCount = 2;
        matrix.wavelengthCount = 1;
        matrix.stringMetadata["name"] = "M";
        spectra::SpectralCollection spectral;
        spectral.matrixIds = {repo().addSpectralMatrix(std::move(matrix))};
        spectral.intMetadata = std::move(ints);
        spectral.stringMetadata["source"] = "/data/runs/spectra.txt";
        return repo().addSpectralCollection(std::move(spectral));
    }

    static std::vector<int> tracesOf(int collectionId) { return repo().getCollection(collectionId)->traceIds; }

    // Builds the list afresh and forgets what the build queued.
    void rebuild()
    {
        viewDataRemove();
        viewDataCreate(0);
        takeQueue();
    }

    ListItem* entryOf(int tag, int id) const
    {
        for (ListItem* e : list->items) {
            if (e->tag == tag && dataEntryRepositoryId(e) == id) return e;
        }
        return nullptr;
    }

    // Selects the entry as a click does (the collection's selection follows).
    void select(int tag, int id)
    {
        ListItem* e = entryOf(tag, id);
        ASSERT_TRUE(e) << "no entry " << tag << ":" << id;
        list->setSelectedListItem(e, 0);
        const int collectionId = tag == kDataCollection ? id : dataEntryRepositoryId(e->getParent());
        setSelectedCollection(collectionId, 0);
        takeQueue();
    }

    ZUIList* list = nullptr;
};

}  // namespace repotest
