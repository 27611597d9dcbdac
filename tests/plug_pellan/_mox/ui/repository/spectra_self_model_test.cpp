// Spectra self-modelling in process: a 3-component spectra matrix imported and decomposed,
// its basis selected in the data list, the request and the completion by token (also across
// a list rebuild), forged, repeated and malformed tokens, requests without a usable basis, and
// results dropped with the session.

#include "plug_pellan/_mox/ui/repository/spectra_self_model.h"
#include "plug_pellan/_mox/session/session_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "kinetics/data/repository_operations.h"
#include "plug_pellan/_mox/session/repository_view_state.h"
#include "oxulib/messages/zmsg.h"
#include "oxulib/widgets/zui_widgets.h"
#include "plug_pellan/_mox/session/jobs/self_model_jobs.h"
#include "plug_pellan/_mox/ui/data_import/import_begin.h"
#include "plug_pellan/_mox/ui/frame/widget_building.h"
#include "plug_pellan/_mox/ui/repository/data_list.h"
#include "plug_pellan/_mox/ui/repository/repository_selection.h"
#include "plug_pellan/_mox/ui/support/repo_operations_fixture.h"

namespace {

// Times run from 0 to 3.75 and wavelengths from 400 to 630, so all three band centres (450, 520
// and 580) lie inside the grid. Both sizes are well above 3, so the grid does not limit the rank.
constexpr int kTimes = 16;
constexpr int kWaves = 24;

double timeAt(int t) { return 0.25 * t; }
double waveAt(int w) { return 400.0 + 10.0 * w; }

// A -> B -> C (k1 = 1.5, k2 = 0.4) seen through three overlapping bands: rank 3, no negative value.
double absorbance(int t, int w)
{
    // The two rates must differ, because the formula for b divides by k2 - k1.
    const double k1 = 1.5, k2 = 0.4, x = timeAt(t);
    const double a = std::exp(-k1 * x);
    // With k2 below k1 both factors are negative or zero, so b never drops below 0. At x = 0 it is
    // exactly 0, while a is 1.
    const double b = k1 / (k2 - k1) * (std::exp(-k1 * x) - std::exp(-k2 * x));
    // The total stays 1 at each time, so c is what a and b leave over.
    const double c = 1.0 - a - b;
    const auto band = [&](double centre, double height) {
        // A band falls to 1/e of its height 40 away from its centre, wide enough for neighbours 60
        // and 70 apart to overlap.
        return height * std::exp(-std::pow((waveAt(w) - centre) / 40.0, 2));
    };
    return a * band(450, 1.0) + b * band(520, 0.8) + c * band(580, 0.6);
}

// Values are stored time by time, so the absorbance at (t, w) sits at index t * kWaves + w.
// Swapping the loops would transpose the matrix without changing its size.
spectra::SpectralMatrix threeComponentSpectra()
{
    spectra::SpectralMatrix m;
    for (int t = 0; t < kTimes; ++t) {
        m.times.push_back(timeAt(t));
        for (int w = 0; w < kWaves; ++w) m.values.push_back(absorbance(t, w));
    }
    for (int w = 0; w < kWaves; ++w) m.wavelengths.push_back(waveAt(w));
    m.timeCount = kTimes;
    m.wavelengthCount = kWaves;
    return m;
}

using cycletest::Message;

// Carries the steps shared by the tests: importAndSelectBasis() fills source and basis, request()
// waits for the worker, and completionText() turns the queued completion into a message a test can
// send when it likes. The inspecting helpers read either the messages in queued or the session's
// repository, so a test has to call takeQueue() after a send before it looks at button colours.
class SelfModel : public repotest::RepoOperationsTest {
protected:
    // The first spectral collection carrying that flag; -1 when none.
    static int spectralCollectionWith(const char* flag)
    {
        // A flag that is present but 0 counts as absent.
        for (const int id : repo().spectralCollectionIdsInOrder(false)) {
            const auto& ints = repo().getSpectralCollection(id)->intMetadata;
            if (ints.count(flag) && ints.at(flag) != 0) return id;
        }
        return -1;
    }

    // Imports the matrix, lists it and selects its basis in the list.
    void importAndSelectBasis()
    {
        // The import also decomposes the matrix, so the basis is not returned here but found by
        // its flag. The ids reach the tests through members, because gtest's ASSERT_ macros need a
        // function returning void.
        source = importSpectra(threeComponentSpectra(), "", "/data/abc.txt");
        basis = spectralCollectionWith("spectralBasisSVD");
        ASSERT_GE(basis, 0);
        // The list is built before the selection is made, since the checks below expect a selected
        // list item that stands for the basis.
        viewDataCreate(0);
        setSelectedCollection(basis, 1);
        ASSERT_TRUE(list->getSelectedListItem());
        ASSERT_EQ(dataEntryRepositoryId(list->getSelectedListItem()), basis);
        // Takes away the messages of the import and the selection, so that later checks on queued
        // see only what the test itself caused.
        takeQueue();
    }

    // Sends the request and takes what it queued, the completion of a worker included.
    void request()
    {
        // The first takeQueue() picks up the immediate answer, such as the red button. The
        // completion comes later from another thread, so the loop polls every 5 ms for up to 60 s
        // and appends to queued, which keeps the earlier messages. A timeout is not reported here:
        // callers notice it by the completion missing from queued.
        send("type=Mox_RepoSVDSelfModel");
        takeQueue();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (find("Mox_SelfModelComplete") < 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            for (Message& m : drain()) queued.push_back(std::move(m));
        }
    }

    // The text of the queued completion, to send (again) later.
    std::string completionText()
    {
        // An empty text means that no completion is queued, which callers check before sending it.
        const int at = find("Mox_SelfModelComplete");
        if (at < 0) return {};
        ZHashTable& msg = *queued[static_cast<std::size_t>(at)];
        return fmt::format("type=Mox_SelfModelComplete result={} sourceId={} decompId={}", msg.getS("result", ""),
                           msg.getS("sourceId", ""), msg.getS("decompId", ""));
    }

    // The colours set on the button by what was taken last.
    std::vector<std::string> buttonColours() const
    {
        // Colours are kept in queue order with repeats, so comparing the whole vector with a
        // single colour also proves that the button was set exactly once.
        std::vector<std::string> out;
        for (const Message& m : queued) {
            if (matches(*m, "ZUISet", {{"toZUI", "repoSVDSelfModel"}, {"key", "buttonColor"}}))
                out.push_back(m->getS("val", ""));
        }
        return out;
    }

    static std::size_t pending()
    {
        // A session without an inbox counts as having no pending result.
        const auto& inbox = mox::session::stateOf(theSession()).selfModelInbox;
        return inbox ? inbox->registry->pendingCount() : 0;
    }

    // Every record of the repository by kind and id.
    static std::string records()
    {
        // Two equal strings mean the same collection ids and the same number of traces, matrices
        // and models. A value changed inside a record does not show. An empty repository gives
        // "traces=0 matrices=0 models=0".
        std::string out;
        for (const int id : repo().collectionIdsInCreationOrder(true)) out += fmt::format("c{} ", id);
        out += fmt::format("traces={} matrices={} models={}", repo().traces.size(), repo().spectralMatrices.size(),
                           repo().selfModelDecompositions.size());
        return out;
    }

    static int collectionWithSource(const std::string& source)
    {
        // Trace collections and spectral collections are both searched, and the first match in
        // repository order wins.
        for (const int id : kinetics::repo::collectionIdsInRepositoryOrder(repo(), false)) {
            const kinetics::repo::StringMetadata* texts = nullptr;
            if (const auto* c = repo().getCollection(id)) texts = &c->stringMetadata;
            else if (const auto* s = repo().getSpectralCollection(id)) texts = &s->stringMetadata;
            if (texts && texts->count("source") && texts->at("source") == source) return id;
        }
        return -1;
    }

    bool listed(int collectionId) const { return entryOf(kDataCollection, collectionId) != nullptr; }

    // Compared as text with the message's value, so even the case of the hex digits matters.
    static const std::string grey;
    static const std::string red;
    int source = -1;
    int basis = -1;
};

const std::string SelfModel::grey = "0xa8a8a8FF";
const std::string SelfModel::red = "0xE47A7AFF";

// Calls selfModelRequest() directly, without a worker, to check how the ticks decide the number of
// components.
TEST_F(SelfModel, RequestOfTheSelectedBasisUsesItsTickedVectorsAndTheDefaultSettings)
{
    importAndSelectBasis();
    // The basis names its source through spectralMatrixId, and the decomposition is found by that
    // source.
    const spectra::SvdDecomposition* decomposition = repo().findDecompositionBySource(
        static_cast<int>(repo().getSpectralCollection(basis)->intMetadata.at("spectralMatrixId")));
    ASSERT_TRUE(decomposition);
    ASSERT_EQ(decomposition->componentCount, 3);

    // A copy, so the ids stay usable after one of the matrices is removed at the end.
    const std::vector<int> members = repo().getSpectralCollection(basis)->matrixIds;
    const struct {
        std::vector<int> plot;  // -1: no "plot" at all
        int components;         // 0: no request
    } cases[] = {{{1, 1, 1}, 3}, {{-1, -1, -1}, 3}, {{1, 0, 1}, 1}, {{1, 1, 0}, 2}, {{0, 1, 1}, 0}};
    // Only the unbroken run of ticked vectors from the front counts, and a missing "plot" counts
    // as ticked. So 1, 0, 1 gives 1 component, 1, 1, 0 gives 2, and 0, 1, 1 gives no request.
    for (const auto& c : cases) {
        for (std::size_t i = 0; i < members.size(); ++i) {
            auto& ints = repo().getSpectralMatrix(members[i])->intMetadata;
            if (c.plot[i] < 0) ints.erase("plot");
            else ints["plot"] = c.plot[i];
        }
        const auto made = selfModelRequest(repo(), basis);
        ASSERT_EQ(made.has_value(), c.components > 0) << c.components;
        if (!made) continue;
        EXPECT_EQ(made->input.componentCount, c.components);
        EXPECT_EQ(made->sourceId, source);
        EXPECT_EQ(made->decompId, decomposition->id);
        // Compares the whole configuration, so changing a single default setting fails here.
        EXPECT_EQ(made->config, (spectra::SelfModelConfig{50, 1, 1, 1, -0.05, -0.5, 0.0001, 0.1, 200}));
        // Spectra over the wavelengths, concentrations over the times, in the sizes the solver takes.
        EXPECT_EQ(made->input.spectralAxis, threeComponentSpectra().wavelengths);
        EXPECT_EQ(made->input.timeAxis, threeComponentSpectra().times);
        EXPECT_TRUE(spectra::selfModelInputConsistent(made->input));
    }
    // A vector that is gone ends the count like an unticked one.
    for (const int m : members) repo().getSpectralMatrix(m)->intMetadata["plot"] = 1;
    // The third vector is still ticked but comes after the gap, so the expected count is 1 and not
    // 2.
    repo().removeSpectralMatrix(members[1]);
    ASSERT_TRUE(selfModelRequest(repo(), basis));
    EXPECT_EQ(selfModelRequest(repo(), basis)->input.componentCount, 1);
}

// Follows one result from request to storage, then sends its message again, then runs a second
// self-modelling over the first.
TEST_F(SelfModel, CompletionByTokenStoresTheResultOnceAcrossAListRebuild)
{
    importAndSelectBasis();
    request();
    EXPECT_EQ(buttonColours(), std::vector<std::string>{red});
    const std::string completion = completionText();
    ASSERT_FALSE(completion.empty());
    // The finished result waits in the registry, and the message carries only its token and ids.
    EXPECT_EQ(pending(), 1u);
    const int at = find("Mox_SelfModelComplete");
    EXPECT_EQ(std::string(queued[static_cast<std::size_t>(at)]->getS("sourceId", "")), std::to_string(source));

    // The list is rebuilt while the completion waits: the token still names the result.
    send("type=Mox_UpdateProjectDataList");
    takeQueue();
    const std::string before = records();
    send(completion.c_str());
    takeQueue();
    EXPECT_EQ(buttonColours(), std::vector<std::string>{grey});
    EXPECT_GE(find("Mox_RepoAutoscale"), 0);
    // Storing takes the result out of the registry, which is why a repeat of the message finds
    // nothing.
    EXPECT_EQ(pending(), 0u);
    ASSERT_EQ(repo().selfModelDecompositions.size(), 1u);
    EXPECT_EQ(repo().selfModelDecompositions.begin()->second.sourceId, source);

    const int components = collectionWithSource("SVDModel: Components");
    const int amplitudes = collectionWithSource("SVDModel: Amplitudes");
    ASSERT_GE(components, 0);
    ASSERT_GE(amplitudes, 0);
    // Rebuilt in the same dispatch: the new collections have their rows already.
    EXPECT_TRUE(listed(components));
    EXPECT_TRUE(listed(amplitudes));

    // Concentrations times component spectra give back the imported matrix (rank 3, so exactly).
    const auto spectraOf = repo().getMatricesInCollection(components);
    // Trace p holds the concentration of component p over the times, and matrix p holds its single
    // spectrum, so w alone indexes the values.
    const auto concs = repo().getTracesInCollection(amplitudes);
    ASSERT_EQ(spectraOf.size(), 3u);
    ASSERT_EQ(concs.size(), 3u);
    double worst = 0.0;
    for (int t = 0; t < kTimes; ++t) {
        for (int w = 0; w < kWaves; ++w) {
            double sum = 0.0;
            for (std::size_t p = 0; p < 3; ++p)
                sum += concs[p]->getData(static_cast<std::size_t>(t), 0) *
                       spectraOf[p]->values[static_cast<std::size_t>(w)];
            worst = std::max(worst, std::abs(sum - absorbance(t, w)));
        }
    }
    // Checks the product only. Many pairs of concentrations and spectra give the same matrix, so
    // the separate curves need not equal a, b, c and the bands.
    EXPECT_LT(worst, 1e-6);

    // The same message again finds nothing: the repository stays, the button goes grey.
    const std::string stored = records();
    // Shows that storing did change the records, without which the equality after the repeat would
    // prove little.
    EXPECT_NE(stored, before);
    send(completion.c_str());
    takeQueue();
    EXPECT_EQ(records(), stored);
    EXPECT_EQ(buttonColours(), std::vector<std::string>{grey});
    EXPECT_EQ(find("Mox_RepoAutoscale"), -1);

    // A second run replaces the first results and closes their plot panels.
    ASSERT_TRUE(findWidget(fmt::format("Mox_DataPlotPanel{}", components)));
    request();
    const std::string second = completionText();
    ASSERT_FALSE(second.empty());
    // Each run gets its own token, so the first message cannot fetch the second result.
    EXPECT_NE(second, completion);
    send(second.c_str());
    takeQueue();
    EXPECT_FALSE(findWidget(fmt::format("Mox_DataPlotPanel{}", components)));
    EXPECT_FALSE(repo().getSpectralCollection(components));
    EXPECT_FALSE(listed(components));
    EXPECT_EQ(repo().selfModelDecompositions.size(), 1u);
    // The old components collection is already gone at this point, so a match here has to be the
    // new one.
    EXPECT_GE(collectionWithSource("SVDModel: Components"), 0);
}

// Each bad token is sent while a real result waits, to show that it neither stores nor uses up
// that result.
TEST_F(SelfModel, ForgedRepeatedAndMalformedTokensStoreNothingAndOnlyTurnTheButtonGrey)
{
    importAndSelectBasis();
    request();
    const int at = find("Mox_SelfModelComplete");
    ASSERT_GE(at, 0);
    const std::string token = queued[static_cast<std::size_t>(at)]->getS("result", "");
    const std::string before = records();

    // The cases cover missing and empty values, signs, trailing text and hex. 18446744073709551616
    // is 2^64, one more than 64 unsigned bits hold, while 18446744073709551615 fits but names no
    // result, as does the real token plus 1.
    for (const std::string& keys :
         {std::string(""), std::string("result=0"), std::string("result="), std::string("result=abc"),
          std::string("result=-1"), "result=-" + token, "result=+" + token, "result=" + token + "x",
          std::string("result=0x1"), std::string("result=18446744073709551616"),
          std::string("result=99999999999999999999999"), std::string("result=18446744073709551615"),
          "result=" + std::to_string(std::stoull(token) + 1), std::string("result=4096 sourceId=1 decompId=1")}) {
        send(("type=Mox_SelfModelComplete " + keys).c_str());
        takeQueue();
        EXPECT_EQ(records(), before) << keys;
        EXPECT_EQ(queued.size(), 1u) << keys;
        EXPECT_EQ(buttonColours(), std::vector<std::string>{grey}) << keys;
        // The real result must outlast each forgery, because the last step of the test stores it.
        EXPECT_EQ(pending(), 1u) << keys;
    }

    // The ids in the message are not believed: the result keeps those of its request.
    send(("type=Mox_SelfModelComplete result=" + token + " sourceId=999 decompId=-7").c_str());
    // No takeQueue() is needed before this check, as the result is stored during the send itself.
    ASSERT_EQ(repo().selfModelDecompositions.size(), 1u);
    EXPECT_EQ(repo().selfModelDecompositions.begin()->second.sourceId, source);
    EXPECT_NE(repo().selfModelDecompositions.begin()->second.decompositionId, -7);
}

TEST_F(SelfModel, RequestsWithoutAUsableBasisQueueNothingButTheRedButton)
{
    const struct {
        const char* what;
        // A plain function pointer, so the lambdas capture nothing and receive the ids as
        // arguments.
        void (*spoil)(int source, int basis);
    } cases[] = {
        {"the imported data", [](int source, int) { setSelectedCollection(source, 1); }},
        {"the amplitudes",
         [](int, int basis) {
             setSelectedCollection(
                 static_cast<int>(repo().getSpectralCollection(basis)->intMetadata.at("idU")), 1);
         }},
        {"no source",
         [](int, int basis) {
             // Both keys are erased, so neither is left to lead from the basis to its source.
             repo().getSpectralCollection(basis)->intMetadata.erase("spectralMatrixId");
             repo().getSpectralCollection(basis)->intMetadata.erase("vsWavelenId");
         }},
        {"no decomposition",
         [](int, int) {
             while (!repo().decompositions.empty()) repo().removeDecomposition(repo().decompositions.begin()->first);
         }},
        {"first vector unticked",
         [](int, int basis) {
             // Leaves a count of 0 leading vectors, although the others keep their ticks.
             const int first = repo().getSpectralCollection(basis)->matrixIds.front();
             repo().getSpectralMatrix(first)->intMetadata["plot"] = 0;
         }},
        {"nothing selected", [](int, int) { viewDataRemove(); clearRepoSelection(); }},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh import, so what one case spoils does not reach the next.
        repo().clear();
        importAndSelectBasis();
        c.spoil(source, basis);
        // Spoiling may queue messages of its own, and these must be gone before the count of
        // exactly one message below.
        takeQueue();
        const std::string before = records();
        send("type=Mox_RepoSVDSelfModel");
        takeQueue();
        EXPECT_EQ(buttonColours(), std::vector<std::string>{red}) << c.what;
        EXPECT_EQ(queued.size(), 1u) << c.what;
        EXPECT_EQ(pending(), 0u) << c.what;
        EXPECT_EQ(records(), before) << c.what;
    }
}

TEST_F(SelfModel, AResultNeverTakenIsDroppedWithTheSession)
{
    importAndSelectBasis();
    request();
    const std::string completion = completionText();
    ASSERT_FALSE(completion.empty());
    // This shared pointer keeps the registry alive beyond the session, so its count can still be
    // read after the shutdown.
    const std::shared_ptr<spectra::SelfModelResultRegistry> registry = mox::session::stateOf(theSession()).selfModelInbox->registry;
    ASSERT_EQ(registry->pendingCount(), 1u);

    shutdownSession();
    EXPECT_EQ(registry->pendingCount(), 0u);
    // The message still queued at the end finds no session and makes none.
    send(completion.c_str());
    takeQueue();
    // Has to come before records(), which reads the document of the next session.
    EXPECT_EQ(existingSession(), nullptr);
    // The document went with the session: the next one starts empty.
    EXPECT_EQ(records(), "traces=0 matrices=0 models=0");
    // Even without a session the completion is answered with the grey button.
    EXPECT_EQ(buttonColours(), std::vector<std::string>{grey});
}

}  // namespace
