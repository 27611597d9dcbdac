#pragma once
// A project written as the program saves one, so a run can open it with -f.

#include <filesystem>

#include "plug_pellan/_mox/io/mox_loadsave.h"
#include "plug_pellan/_mox/session/session_fixture.h"
#include "project/document/mec_codec.h"
#include "project/document/project_document.h"

namespace moxtest {

// Names the project after its file, as a save does; false when not written.
inline bool writeProjectFile(const std::filesystem::path& path, xcore::document::ProjectDocument& document)
{
    document.model.metadata.stringValues["filename"] = path.string();
    xcore::ViewOptions view;
    xcore::Settings settings;
    return mox::saveProjectDocumentWithPackedVars(path.string(), document, view, settings);
}

// The equilibrium project of the session tests with that many experiments.
inline bool writeEquilibriumProjectFile(const std::filesystem::path& path, int experiments)
{
    xcore::document::ProjectDocument document;
    mox::session::test::loadEquilibriumProject(document, experiments);
    return writeProjectFile(path, document);
}

// The number of experiments of a project file the codec reads, -1 when it reads none.
inline int experimentsInProjectFile(const std::filesystem::path& path)
{
    const auto read = xcore::document::MecCodec::readFile(path.string());
    return read.document ? static_cast<int>(read.document->model.experiments.size()) : -1;
}

}  // namespace moxtest
