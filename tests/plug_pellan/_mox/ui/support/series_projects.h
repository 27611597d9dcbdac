#pragma once
// The concentration series the drop tests assign data to, the traces its members read and
// the collection a file was imported as.

#include <cstddef>
#include <string>
#include <vector>

#include "kinetics/fixtures/simulator_fixture.h"
#include "kinetics/model/series.h"
#include "plug_pellan/_mox/model/experiment_edit.h"
#include "plug_pellan/_mox/model/model_helpers.h"
#include "project/document/project_document.h"

namespace moxtest {

// L = B observing B and L; experiment 0 a series on L, one member per value, master first.
inline void makeConcentrationSeries(xcore::document::ProjectDocument& document, const std::vector<double>& values)
{
    kinetics::System& m = document.model;
    m = kinetics::simtest::makeModel("L = B", {{1.0}}, {"B", "L"});
    m.repository = &document.repository;
    const int reagent = kinetics::simtest::speciesIndex(m, "L");
    mox::createSeries(m, 0, static_cast<int>(values.size()), reagent, 0, 0);
    const std::vector<int> members = kinetics::getSeriesExperimentIndices(m, 0, false);
    for (std::size_t k = 0; k < members.size(); ++k) mox::setInitialCondition(m, members[k], 0, reagent, values[k]);
}

// The trace of observable 0 of each member of experiment 0's series, master first; -1 where none.
inline std::vector<int> seriesMemberTraces(const kinetics::System& m)
{
    std::vector<int> out;
    for (int member : kinetics::getSeriesExperimentIndices(m, 0, false)) {
        const auto& refs = m.experiments[static_cast<std::size_t>(member)].mixsteps.at(0).dataRefs;
        out.push_back(refs.empty() ? -1 : refs[0].traceId);
    }
    return out;
}

// The collection imported from the file of that stem ("<folder>/<stem>.txt"); null when none.
inline const kinetics::TraceCollectionInfo* importedCollection(const xcore::document::ProjectDocument& d,
                                                               const std::string& stem)
{
    for (const int id : d.repository.collectionIdsInOrder(true)) {
        const kinetics::TraceCollectionInfo* c = d.repository.getCollection(id);
        if (!c) continue;
        const auto source = c->stringMetadata.find("source");
        if (source != c->stringMetadata.end() && source->second.find("/" + stem + ".txt") != std::string::npos)
            return c;
    }
    return nullptr;
}

}  // namespace moxtest
