#pragma once
// A project written as the program saves one, so a run can open it with -f.

#include <filesystem>

#include "plug_pellan/_mox/io/mox_loadsave.h"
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

}  // namespace moxtest
