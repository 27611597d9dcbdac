// Data repository commands: what each writes, which ids it skips, and which
// revision counter it moves.

#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "kinetics/data/repository_operations.h"
#include "plug_pellan/_mox/session/session_state.h"
#include "plug_pellan/_mox/session/project_session.h"
#include "plug_pellan/_mox/session/session_fixture.h"

namespace mox::session {
namespace {

// Pairs the two revision counters so that one EXPECT_EQ shows both that the expected counter moved
// and that the other stayed put.
struct RepositoryCounters {
    std::uint64_t model, repository;
    bool operator==(const RepositoryCounters&) const = default;
};

class RepositoryCommands : public ::testing::Test {
protected:
    // Each test gets a fresh host with two experiments. The tests compare against a snapshot taken
    // just before their commands, so whatever loading does to the counters does not matter.
    void SetUp() override { test::loadEquilibriumProject(host.document, 2); }

    ProjectSession& session() { return *host.session; }
    kinetics::TraceRepository& repo() { return host.document.repository; }
    RepositoryCounters counters() { return {stateOf(session()).modelRevision, stateOf(session()).repositoryRevision}; }
    // R has to be spelled out, while C is deduced from the argument. If the command answers with
    // another result type, std::get throws std::bad_variant_access and the test fails there
    // instead of reading a wrong value.
    template <class R, class C>
    R run(C command)
    {
        return std::get<R>(session().apply(std::move(command)));
    }

    testsupport::SessionHost host;
};

// Column i is added under double(i) and holds the single value values[i]. So oneRow({1, 2}) is one
// time row with two columns, and oneRow({3}) reads back 3 at getData(0, 0).
kinetics::Trace oneRow(std::vector<double> values)
{
    kinetics::Trace t(1, values.size());
    for (std::size_t i = 0; i < values.size(); ++i) t.addColumn(double(i), {values[i]});
    return t;
}

TEST_F(RepositoryCommands, StoreFitSigmaMarksExperimentsOnlyForItsEntries)
{
    // Trace 1 is experiment 0's data, trace 2 experiment 1's.
    const RepositoryCounters before = counters();
    // The first list is empty and the second holds trace id, sigma and normalize type. Entries of
    // the second list go to sigmaAvgAFitFamily and also store their type, yet they move no counter
    // and mark no experiment.
    session().apply(StoreFitSigma{{}, {{1, 0.3, 2}, {2, 0.4, 1}}});
    EXPECT_EQ(counters(), before);
    EXPECT_EQ(repo().get(1)->properties().doubleProperties.at("sigmaAvgAFitFamily"), 0.3);
    EXPECT_EQ(repo().get(2)->properties().intProperties.at("sigmaNormalizeTypeForFit"), 1);
    EXPECT_FALSE(host.document.model.experiments[0].dataChanged);

    // A removed trace still marks the experiments that refer to it.
    repo().remove(2);
    // Id 99 is known neither to the repository nor to an experiment and is passed over. The three
    // entries together move the model counter by one, not by one per trace.
    session().apply(StoreFitSigma{{{1, 0.5, 2}, {2, 0.6, 3}, {99, 1.0, 1}}, {}});
    // The repository counter still equals the first snapshot although trace 2 is gone, because
    // repo().remove() goes past the session. Only changes made through apply() are counted in
    // these tests.
    EXPECT_EQ(counters(), (RepositoryCounters{before.model + 1, before.repository}));
    EXPECT_EQ(repo().get(1)->properties().doubleProperties.at("sigmaAvgAFit"), 0.5);
    EXPECT_EQ(repo().get(1)->properties().intProperties.at("sigmaNormalizeTypeForFit"), 2);
    EXPECT_TRUE(host.document.model.experiments[0].dataChanged);
    EXPECT_TRUE(host.document.model.experiments[1].dataChanged);
}

TEST_F(RepositoryCommands, SigmaNormalizeTypeChangesOnlyTracesOfAnotherType)
{
    const RepositoryCounters before = counters();
    // Without a stored type a trace is weighted by the best type it has: None is stored too.
    session().apply(SetTraceSigmaNormalizeType{{1, 77}, 0});
    // The value 0 must really be stored: at() throws when the key is absent, so a command that
    // treated a missing type as equal to 0 would fail here. Id 77 names no trace and is skipped
    // without an error.
    EXPECT_EQ(repo().get(1)->properties().intProperties.at("sigmaNormalizeTypeForFit"), 0);
    EXPECT_EQ(counters(), (RepositoryCounters{before.model + 1, before.repository}));
    session().apply(SetTraceSigmaNormalizeType{{1}, 0});
    EXPECT_EQ(counters(), (RepositoryCounters{before.model + 1, before.repository}));
    // Cleared by hand so that the flag seen after the next command can only have been set by that
    // command.
    host.document.model.experiments[0].dataChanged = false;

    session().apply(SetTraceSigmaNormalizeType{{1}, 2});
    EXPECT_EQ(repo().get(1)->properties().intProperties.at("sigmaNormalizeTypeForFit"), 2);
    EXPECT_TRUE(host.document.model.experiments[0].dataChanged);
    EXPECT_FALSE(host.document.model.experiments[1].dataChanged);
    // Two steps since the snapshot: the first storing of 0 and the change from 0 to 2. Repeating a
    // type that is already stored adds none, which the last check confirms.
    EXPECT_EQ(counters(), (RepositoryCounters{before.model + 2, before.repository}));
    session().apply(SetTraceSigmaNormalizeType{{1}, 2});
    EXPECT_EQ(counters(), (RepositoryCounters{before.model + 2, before.repository}));
}

TEST_F(RepositoryCommands, AddingAndRemovingTracesMovesTheRepositoryCounter)
{
    const RepositoryCounters before = counters();
    // An empty list is no change, in contrast to a list with an unknown id further down, which
    // does count.
    EXPECT_TRUE(run<AddTracesResult>(AddTraces{}).ids.empty());
    session().apply(RemoveTraces{});
    EXPECT_EQ(counters(), before);

    const auto added = run<AddTracesResult>(AddTraces{{oneRow({1, 2}), oneRow({3})}});
    ASSERT_EQ(added.ids.size(), 2u);
    // Ids come back in the order of the traces given and are consecutive, so ids[1] belongs to
    // oneRow({3}).
    EXPECT_EQ(added.ids[1], added.ids[0] + 1);
    EXPECT_EQ(repo().get(added.ids[1])->getData(0, 0), 3.0);
    const int c = kinetics::repo::createCollection(repo(), "c", {added.ids[0], added.ids[1]}, {}, {}, {});

    // Removing a trace also takes its id out of the collections that hold it, so the collection
    // goes from two members to one.
    session().apply(RemoveTraces{{added.ids[0]}});
    EXPECT_EQ(repo().get(added.ids[0]), nullptr);
    EXPECT_EQ(repo().getCollection(c)->traceIds, std::vector<int>{added.ids[1]});
    // Ids that name nothing still count as a change.
    session().apply(RemoveTraces{{12345}});
    // The three steps are the AddTraces with two traces, the removal of the first trace, and the
    // removal of 12345. The two empty commands and the direct createCollection call contribute
    // nothing.
    EXPECT_EQ(counters(), (RepositoryCounters{before.model, before.repository + 3}));
}

TEST_F(RepositoryCommands, DeletingDataDropsOnlyTheCollectionsItEmptied)
{
    const auto added = run<AddTracesResult>(AddTraces{{oneRow({1}), oneRow({2}), oneRow({3})}});
    ASSERT_EQ(added.ids.size(), 3u);
    const auto [a, b, c] = std::array{added.ids[0], added.ids[1], added.ids[2]};
    // The three collections cover the cases: one loses its whole content, one keeps a member, and
    // one had no members to begin with.
    const int both = kinetics::repo::createCollection(repo(), "both", {a, b}, {}, {}, {});
    const int partly = kinetics::repo::createCollection(repo(), "partly", {b, c}, {}, {}, {});
    const int untouched = kinetics::repo::createCollection(repo(), "empty before", {}, {}, {}, {});

    // With the flag set, "both" loses a and b and is dropped, while "partly" loses b and keeps c.
    // The collection that was already empty must survive, so testing for emptiness after the
    // removal is not enough; the command has to know which collections it changed.
    session().apply(RemoveTraces{{a, b}, true});
    EXPECT_EQ(repo().getCollection(both), nullptr);
    ASSERT_NE(repo().getCollection(partly), nullptr);
    EXPECT_EQ(repo().getCollection(partly)->traceIds, std::vector<int>{c});
    EXPECT_NE(repo().getCollection(untouched), nullptr);
    // The id must leave the creation order as well as the lookup, or code walking that order would
    // meet an id with no collection behind it.
    const auto order = repo().collectionIdsInCreationOrder(false);
    EXPECT_EQ(std::count(order.begin(), order.end(), both), 0);

    // Without the flag an emptied collection stays, as the import's clean-up expects.
    session().apply(RemoveTraces{{c}});
    // c was the last member, so the collection is empty at this point and still has to be found.
    EXPECT_NE(repo().getCollection(partly), nullptr);
}

TEST_F(RepositoryCommands, AddTraceCollectionRefusesAnIdInUse)
{
    // A default collection info leaves the choice of id to the repository, and the result carries
    // the id it picked.
    const auto first = run<AddTraceCollectionResult>(AddTraceCollection{});
    ASSERT_GE(first.id, 0);
    kinetics::TraceCollectionInfo wanted;
    wanted.id = 40;
    wanted.name = "given";
    EXPECT_EQ(run<AddTraceCollectionResult>(AddTraceCollection{wanted}).id, 40);
    EXPECT_EQ(repo().getCollection(40)->name, "given");

    const RepositoryCounters before = counters();
    // Kept to show that a refused command does not use up an id.
    const std::int32_t nextId = repo().nextId;
    wanted.name = "again";
    EXPECT_EQ(run<AddTraceCollectionResult>(AddTraceCollection{wanted}).id, -1);
    // The first refusal was for an id chosen by a caller, this one is for an id handed out by the
    // repository. Both answer -1.
    wanted.id = first.id;
    EXPECT_EQ(run<AddTraceCollectionResult>(AddTraceCollection{wanted}).id, -1);
    EXPECT_EQ(counters(), before);
    EXPECT_EQ(repo().nextId, nextId);
    EXPECT_EQ(repo().getCollection(40)->name, "given");
    // The two are the first collection and number 40. The loaded project brings none of its own,
    // so a refused one would show up as a third.
    EXPECT_EQ(repo().collections.size(), 2u);
}

TEST_F(RepositoryCommands, CollectionMetadataCommands)
{
    const int plain = kinetics::repo::createCollection(repo(), "p", {1}, {}, {}, {});
    spectra::SpectralCollection sc;
    const int spectral = repo().addSpectralCollection(sc);
    // Taken after both collections exist, since they were put in directly and only the commands
    // below are to be measured.
    const RepositoryCounters before = counters();

    // Ids are appended as given: the repeated 2 stays twice and 999 is stored although no such
    // trace exists. Code that reads traceIds must therefore cope with both.
    session().apply(AppendCollectionTraces{plain, {2, 2, 999}});
    EXPECT_EQ(repo().getCollection(plain)->traceIds, (std::vector<int>{1, 2, 2, 999}));
    session().apply(AppendCollectionTraces{plain, {}});
    session().apply(AppendCollectionTraces{spectral, {5}});
    // One step for three commands. The empty list changes nothing, and the spectral id is not a
    // trace collection, so its append is ignored.
    EXPECT_EQ(counters(), (RepositoryCounters{before.model, before.repository + 1}));

    // One call takes ids of both kinds of collection, and 777, which names neither, is skipped.
    session().apply(SetSpectraAnimation{{plain, spectral, 777}, 3});
    EXPECT_EQ(repo().getCollection(plain)->intMetadata.at("animate"), 3);
    // Spectra animate by wavelength as traces do.
    EXPECT_EQ(repo().getSpectralCollection(spectral)->intMetadata.at("animate"), 3);

    // Only three of the limits are filled in. The comparison covers the whole map, so it also
    // proves that the unset limits leave no key behind.
    SetCollectionPlot plot;
    plot.collectionId = plain;
    plot.x0 = 1;
    plot.y1 = 2;
    plot.minLogscaleExponentZ = -3;
    session().apply(plot);
    EXPECT_EQ(repo().getCollection(plain)->doubleMetadata,
              (std::unordered_map<std::string, double>{{"x0", 1}, {"y1", 2}, {"minLogscaleExponentZ", -3}}));
    // All limits are given in member order after the id, so x0 is 4 and x1 is 5. A spectral
    // collection keeps just these two and drops the other six.
    plot = {spectral, 4, 5, 6, 7, 8, 9, 10, 11};
    session().apply(plot);
    EXPECT_EQ(repo().getSpectralCollection(spectral)->doubleMetadata,
              (std::unordered_map<std::string, double>{{"x0", 4}, {"x1", 5}}));

    session().apply(LinkSvdCollections{plain, 3, 4});
    // Still the single step from the append. Setting the animation, writing both plots and linking
    // a trace collection leave the counter alone; linking a spectral collection below moves it.
    EXPECT_EQ(counters(), (RepositoryCounters{before.model, before.repository + 1}));
    session().apply(LinkSvdCollections{spectral, 3, 4});
    EXPECT_EQ(repo().getSpectralCollection(spectral)->intMetadata.at("idU"), 3);
    EXPECT_EQ(repo().getSpectralCollection(spectral)->intMetadata.at("idVt"), 4);
    EXPECT_EQ(counters(), (RepositoryCounters{before.model, before.repository + 2}));
}

// Sets a comma-decimal LC_NUMERIC, building one when none is installed.
bool setCommaLocale(std::string& builtFolder)
{
    // setlocale returns null for a locale that is not installed, so the first name that works ends
    // the search. Only number formatting is switched, not the other categories.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
        if (std::setlocale(LC_NUMERIC, name)) return true;
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/pellan-locale-XXXXXX";
    if (!mkdtemp(folder)) return false;
    // Handed out before the steps that can still fail, so that the caller can delete the folder
    // even when this function returns false.
    builtFolder = folder;
    const std::string command = std::string("localedef -i de_DE -f UTF-8 ") + folder + "/de_DE.UTF-8 >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return false;
    // glibc looks in LOCPATH for compiled locales, so it has to name the folder before setlocale
    // can find the new one.
    setenv("LOCPATH", folder, 1);
    return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

TEST_F(RepositoryCommands, FitTimeLimitsAreWrittenAsNumberAndLocaleFreeText)
{
    const int c = kinetics::repo::createCollection(repo(), "c", {1}, {}, {}, {});
    // Copied into a string because the buffer setlocale returns may be overwritten by the next
    // setlocale call.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    std::string builtFolder;
    const bool comma = setCommaLocale(builtFolder);
    // Each call gives one bound and passes nullopt for the other. The checks expect both
    // afterwards, so nullopt means leave as it is, not erase.
    session().apply(SetCollectionFitTimeLimits{c, false, 0.5, std::nullopt});
    session().apply(SetCollectionFitTimeLimits{c, false, std::nullopt, -1234.25});
    // The old locale is restored before the first check, so a failing expectation cannot leave
    // comma decimals to later tests.
    std::setlocale(LC_NUMERIC, before.c_str());
    if (!builtFolder.empty()) std::filesystem::remove_all(builtFolder);
    if (!comma) std::cerr << "no comma-decimal locale: checked in the C locale only\n";

    const kinetics::TraceCollectionInfo& info = *repo().getCollection(c);
    EXPECT_EQ(info.doubleMetadata.at("fitTimeBegin"), 0.5);
    // Six decimals and a point. Formatting that followed LC_NUMERIC would have given "0,500000"
    // under the comma locale.
    EXPECT_EQ(info.stringMetadata.at("fitTimeBegin"), "0.500000");
    EXPECT_EQ(info.doubleMetadata.at("fitTimeEnd"), -1234.25);
    EXPECT_EQ(info.stringMetadata.at("fitTimeEnd"), "-1234.250000");

    // Clearing ignores the bounds it is given.
    session().apply(SetCollectionFitTimeLimits{c, true, 2.0, 3.0});
    EXPECT_TRUE(repo().getCollection(c)->doubleMetadata.empty());
    EXPECT_TRUE(repo().getCollection(c)->stringMetadata.empty());
}

TEST_F(RepositoryCommands, ValidateImportedSigmasCountsAndRepairsNaNs)
{
    kinetics::Trace t = oneRow({1, 2, 3, 4});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaNs sit at positions 1 and 3, the second one at the end of the row with a single neighbour.
    t.sigma() = {0.1, nan, 0.3, nan};
    const int id = repo().add(t);
    const int twin = repo().add(t);

    // With true the command only counts: two NaNs in each of the two traces make 4, the unknown
    // 555 adds nothing, and the NaNs stay where they are.
    auto r = run<ValidateImportedSigmasResult>(ValidateImportedSigmas{{id, twin, 555}, true});
    EXPECT_EQ(r.nanCount, 4);
    EXPECT_EQ(r.outlierCount, 0);
    EXPECT_TRUE(std::isnan(repo().get(id)->sigma()[1]));

    r = run<ValidateImportedSigmasResult>(ValidateImportedSigmas{{id}, false});
    EXPECT_EQ(r.nanCount, 2);
    // The repaired value is the mean of the finite sigmas, (0.1 + 0.3) / 2 = 0.2. Position 3 gets
    // the same value although only 0.3 lies beside it, so the fill is not interpolated from
    // neighbours. The twin was not named and keeps its NaN.
    EXPECT_DOUBLE_EQ(repo().get(id)->sigma()[1], 0.2);
    EXPECT_DOUBLE_EQ(repo().get(id)->sigma()[3], 0.2);
    EXPECT_TRUE(std::isnan(repo().get(twin)->sigma()[1]));
}

// A spectral fit result collection of source 0 with an optional stamp and one member.
int fitResult(kinetics::TraceRepository& repo, bool spectral, std::int64_t stamp)
{
    kinetics::repo::IntMetadata ints;
    // A stamp of 0 means the key is left out altogether, which is how the tests make a result
    // without a stamp.
    if (stamp) ints["spectraFitUTC"] = stamp;
    if (!spectral) {
        const int member = repo.add(oneRow({1}));
        return kinetics::repo::createCollection(repo, "r", {member}, ints, {{"source", "SpectraFit"}}, {});
    }
    spectra::SpectralCollection c;
    // An empty matrix is enough here, since the tests only follow its id to see whether it is
    // deleted with the collection.
    c.matrixIds = {repo.addSpectralMatrix({})};
    c.intMetadata = ints;
    c.stringMetadata = {{"source", "SpectraFit result"}};
    return repo.addSpectralCollection(c);
}

TEST_F(RepositoryCommands, ArchivingSpectraFitResultsSpreadsTheFirstStamp)
{
    const int a = fitResult(repo(), false, 0);
    const int b = fitResult(repo(), true, 700);
    const int c = fitResult(repo(), false, 0);
    const int d = fitResult(repo(), true, 800);
    // Has the right source text but selfModel 1, so a request for 0 must pass it by.
    const int other = kinetics::repo::createCollection(repo(), "x", {}, {{"selfModel", 1}}, {{"source", "SpectraFit"}}, {});
    const RepositoryCounters before = counters();

    // Results are visited in creation order across both kinds. a comes before a stamp has been
    // seen and stays without one, b supplies 700, c has none and receives 700, and d keeps its own
    // 800. The reported stamp is the first one found, 700.
    const auto r = run<RemoveSpectraFitResultsResult>(RemoveSpectraFitResults{0, true});
    EXPECT_EQ(r.collectionIds, (std::vector<std::int32_t>{a, b, c, d}));
    EXPECT_EQ(r.fitUtc, 700);
    EXPECT_EQ(kinetics::repo::collectionInteger(repo(), a, "spectraFitUTC", -1), -1);
    EXPECT_EQ(kinetics::repo::collectionInteger(repo(), c, "spectraFitUTC", -1), 700);
    EXPECT_EQ(kinetics::repo::collectionInteger(repo(), d, "spectraFitUTC", -1), 800);
    for (int id : {a, b, c, d}) EXPECT_TRUE(kinetics::repo::collectionArchived(repo(), id));
    EXPECT_FALSE(kinetics::repo::collectionArchived(repo(), other));
    EXPECT_EQ(counters(), (RepositoryCounters{before.model, before.repository + 1}));

    // Archived results are not collected a second time, so the list is empty and the counter
    // stands still.
    EXPECT_TRUE(run<RemoveSpectraFitResultsResult>(RemoveSpectraFitResults{0, true}).collectionIds.empty());
    EXPECT_EQ(counters(), (RepositoryCounters{before.model, before.repository + 1}));
}

TEST_F(RepositoryCommands, RestoringSpectraFitResultsSwapsTheCurrentResult)
{
    const int old1 = fitResult(repo(), false, 100);
    const int old2 = fitResult(repo(), true, 100);
    // Archives the two old results before the current ones exist; run later, it would archive
    // those too.
    session().apply(RemoveSpectraFitResults{0, true});
    const int current = fitResult(repo(), false, 200);
    // The member ids are read now because the collections that list them will be gone after the
    // restore.
    const int currentMember = repo().getCollection(current)->traceIds[0];
    const int currentSpectral = fitResult(repo(), true, 200);
    const int currentMatrix = repo().getSpectralCollection(currentSpectral)->matrixIds[0];

    // The current stamp: nothing happens.
    RepositoryCounters before = counters();
    session().apply(RestoreSpectraFitResults{200});
    EXPECT_EQ(counters(), before);
    EXPECT_NE(repo().getCollection(current), nullptr);

    // The live results stamped 200 are deleted together with their trace and matrix, not archived,
    // and the two results stamped 100 lose their archived state.
    session().apply(RestoreSpectraFitResults{100});
    EXPECT_EQ(repo().getCollection(current), nullptr);
    EXPECT_EQ(repo().get(currentMember), nullptr);
    EXPECT_EQ(repo().getSpectralCollection(currentSpectral), nullptr);
    EXPECT_EQ(repo().getSpectralMatrix(currentMatrix), nullptr);
    EXPECT_FALSE(kinetics::repo::collectionArchived(repo(), old1));
    EXPECT_FALSE(kinetics::repo::collectionArchived(repo(), old2));
    // One command, one move: the removal it does first is part of it.
    EXPECT_EQ(counters(), (RepositoryCounters{before.model, before.repository + 1}));
}

TEST_F(RepositoryCommands, ComputeObservedSSEResetsAStaleSimulationFirst)
{
    session().simulateNow();
    // A planted value that no computation here would produce. As long as it reads 5.0 the session
    // state has been kept, and a reset shows as 0.
    stateOf(session()).totalSSE = 5.0;
    // Experiment 1's trace asks for no normalisation.
    repo().get(2)->properties().intProperties["sigmaNormalizeTypeForFit"] = 0;
    const RepositoryCounters before = counters();
    // Experiment 1 has one observable, hence one factor, and type 0 makes that factor exactly 1.
    auto r = run<ComputeObservedSSEResult>(ComputeObservedSSE{1});
    ASSERT_EQ(r.normalization.size(), 1u);
    EXPECT_EQ(r.normalization[0], 1.0);
    EXPECT_EQ(counters(), (RepositoryCounters{before.model + 1, before.repository}));
    // Simulated against data offset by 0.01 at 41 points.
    ASSERT_EQ(host.document.model.experiments[1].observableSSE.size(), 1u);
    // 41 * 0.01 * 0.01 = 0.0041. The tolerance of 3e-4 leaves room for the error of the numerical
    // simulation.
    EXPECT_NEAR(host.document.model.experiments[1].observableSSE[0], 41 * 0.01 * 0.01, 3e-4);
    EXPECT_EQ(stateOf(session()).totalSSE, 5.0);

    // One more observable: the state no longer fits the model.
    host.document.model.experiments[0].observables.push_back("B");
    // The observable was added straight to the model, so the command itself has to notice that the
    // state no longer matches. It returns a factor for each of the two observables.
    r = run<ComputeObservedSSEResult>(ComputeObservedSSE{0});
    EXPECT_EQ(r.normalization.size(), 2u);
    EXPECT_EQ(stateOf(session()).totalSSE, 0.0);
    EXPECT_EQ(stateOf(session()).simulationState.experiments.size(), 2u);
    // The state is reset but not simulated again: there is an entry per experiment, and experiment
    // 0 has no observable columns yet.
    EXPECT_EQ(stateOf(session()).simulationState.experiments[0].observables.columnCount(), 0u);
}

}  // namespace
}  // namespace mox::session
