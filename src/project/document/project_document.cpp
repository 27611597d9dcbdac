#include "project/document/project_document.h"

#include <utility>

namespace xcore::document {

ProjectDocument::ProjectDocument() = default;

ProjectDocument::ProjectDocument(ProjectDocument&& other) { moveFrom(other); }

ProjectDocument& ProjectDocument::operator=(ProjectDocument&& other) {
    if (this != &other) moveFrom(other);
    return *this;
}

void ProjectDocument::moveFrom(ProjectDocument& other) {
    // A model that pointed at its own document's data must point at ours after
    // the move; one that pointed elsewhere keeps its pointer.
    const bool ownData = other.model.repository == &other.repository;
    repository = std::move(other.repository);
    model = std::move(other.model);
    hasModel = other.hasModel;
    options = std::move(other.options);
    project = std::move(other.project);
    fitSetup = std::move(other.fitSetup);
    results = std::move(other.results);
    varidomeResults = std::move(other.varidomeResults);
    scatterPlots = std::move(other.scatterPlots);
    other.scatterPlots.plots.clear();
    if (ownData) model.repository = &repository;
}

}  // namespace xcore::document
