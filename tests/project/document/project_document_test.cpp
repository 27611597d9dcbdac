/*
 * Checks that a ProjectDocument can be moved without its model losing track of the measured data.
 * The model reaches that data through a raw pointer, which may point into the same document, so a
 * plain memberwise move would leave it aimed at the source. The tests move filled, externally
 * linked and self-assigned documents, and compare addresses as well as contents.
 */
#include "project/document/project_document.h"

#include <gtest/gtest.h>

#include <utility>

#include "project/document/fixtures/project_fixture.h"

namespace {

using xcore::document::ProjectDocument;

TEST(ProjectDocument, DefaultHoldsNothing) {
    ProjectDocument doc;
    EXPECT_EQ(doc.project.experimentSelected, -1);
    EXPECT_EQ(doc.project.spectralMatrixId, -1);
    EXPECT_EQ(doc.options.activeCount(), 0);
    EXPECT_FALSE(doc.hasModel);
    EXPECT_FALSE(doc.fitSetup.hasConfig);
    EXPECT_FALSE(doc.fitSetup.userBoundsEnabled);
    EXPECT_FALSE(doc.results.hasLastFit);
    EXPECT_EQ(doc.varidomeResults.status, 0);
    EXPECT_TRUE(doc.scatterPlots.plots.empty());
}

TEST(ProjectDocument, MoveRepointsAModelThatUsedItsOwnData) {
    ProjectDocument source;
    project_fixture::fill(source);
    // The move has something to repoint only if the fixture's model starts on its own document's
    // repository.
    ASSERT_EQ(source.model.repository, &source.repository);

    ProjectDocument constructed(std::move(source));
    EXPECT_EQ(constructed.model.repository, &constructed.repository);
    EXPECT_TRUE(constructed.repository.contains(2));
    EXPECT_EQ(constructed.model.experiments.size(), 2u);
    EXPECT_EQ(constructed.scatterPlots.plots.size(), 1u);
    EXPECT_TRUE(source.scatterPlots.plots.empty());

    ProjectDocument assigned;
    assigned = std::move(constructed);
    EXPECT_EQ(assigned.model.repository, &assigned.repository);
    EXPECT_EQ(assigned.project.experimentSelected, 1);
    EXPECT_EQ(assigned.scatterPlots.nextId, 1);
    EXPECT_TRUE(constructed.scatterPlots.plots.empty());
}

TEST(ProjectDocument, MoveKeepsAPointerToOtherData) {
    // Declared first, so it outlives the documents that borrow its address.
    kinetics::TraceRepository elsewhere;
    ProjectDocument source;
    source.model.repository = &elsewhere;
    ProjectDocument moved(std::move(source));
    EXPECT_EQ(moved.model.repository, &elsewhere);
    ProjectDocument assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.model.repository, &elsewhere);
}

TEST(ProjectDocument, SelfMoveChangesNothing) {
    ProjectDocument doc;
    project_fixture::fill(doc);
    // The reference names the same object, so source and target coincide; an assignment that
    // emptied its source would wipe the document here.
    ProjectDocument& alias = doc;
    doc = std::move(alias);
    EXPECT_EQ(doc.model.repository, &doc.repository);
    EXPECT_EQ(doc.model.species.size(), 3u);
    EXPECT_EQ(doc.scatterPlots.plots.size(), 1u);
    EXPECT_TRUE(doc.options.has("someUnknownText"));
}

}  // namespace
