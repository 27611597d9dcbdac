/*
 * Starts self-modelling for the selected SVD basis and takes over the finished result. The request
 * path resolves the basis to its source data and decomposition, counts the components to use and
 * hands a complete input to the session. The completion path receives a token, has the session
 * store the result it holds for it, and then removes outdated plot panels and rebuilds the list.
 * Both paths share the button colour, which shows that a request is pending.
 */
#include "plug_pellan/_mox/ui/repository/spectra_self_model.h"

#include <climits>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "kinetics/data/repository_operations.h"
#include "oxulib/messages/zmsg.h"
#include "plug_pellan/_mox/session/results.h"
#include "plug_pellan/_mox/ui/frame/session_singletons.h"
#include "plug_pellan/_mox/ui/repository/data_list.h"
#include "plug_pellan/_mox/ui/repository/repository_selection.h"
#include "plug_pellan/_mox/ui/fit/spectra_fit_results.h"
#include "spectra/self_modelling/self_model_input.h"
#include "trace_log/trace_log.h"

namespace {

namespace repo = kinetics::repo;
namespace session = mox::session;
using IntMap = std::unordered_map<std::string, std::int64_t>;

constexpr const char* kButtonAtRest = "0xa8a8a8FF";
constexpr const char* kButtonRequested = "0xE47A7AFF";

// Queues the colour change; the button is addressed by name in the message.
void colourButton(const char* colour)
{
    zMsgQueue("type=ZUISet key=buttonColor val='%s' toZUI=repoSVDSelfModel", colour);
}

// Looks a key up in either kind of integer map and widens the value to 64 bits. An absent key
// gives an empty result, which lets each caller choose its own default.
template <class Map>
std::optional<std::int64_t> integer(const Map& ints, const char* key)
{
    const auto it = ints.find(key);
    if (it == ints.end()) return std::nullopt;
    return static_cast<std::int64_t>(it->second);
}

// A basis vector counts while its "plot" is missing or non-zero; a missing vector stops the count.
template <class Map>
bool ticked(const Map* ints)
{
    return ints && integer(*ints, "plot").value_or(1) != 0;
}

// Counts members from the front and stops at the first that is unticked or gone; later ticks do
// not matter. With "plot" values 1, missing, 0, 1 the result is 2.
int leadingTickedMembers(const kinetics::TraceRepository& repository, const std::vector<int>& members, bool spectral)
{
    int count = 0;
    for (const int id : members) {
        // Member ids of a spectral collection name matrices, those of a plain one name traces, so
        // the lookup has to follow the collection's kind.
        if (spectral) {
            const spectra::SpectralMatrix* m = repository.getSpectralMatrix(id);
            if (!ticked(m ? &m->intMetadata : nullptr)) break;
        } else {
            const kinetics::Trace* t = repository.get(id);
            if (!ticked(t ? &t->properties().intProperties : nullptr)) break;
        }
        ++count;
    }
    return count;
}

// The collection the data list has selected (a member's parent); without a list, the last one selected.
int selectedCollectionId()
{
    int collectionId = -1;
    // A non-negative answer from the list is final, even where it leaves collectionId at -1. The
    // recorded selection is asked just when the list reports a negative value.
    if (getRepoSelection(nullptr, &collectionId, nullptr) >= 0) return collectionId;
    const RepoSelection selection = repoSelection();
    return selection.kind == RepoSelectionKind::Collection ? selection.id : -1;
}

// Lets the session match the token and the two ids against the result it holds, then brings the UI
// in line with what was stored or removed.
void completeSelfModel(std::uint64_t token, std::int32_t sourceId, std::int32_t decompId)
{
    // After the session ended nothing it held can be taken; none is made for this.
    session::ProjectSession* current = existingSession();
    if (!current) {
        trace("Mox_SelfModelComplete: no session for token %llu\n", static_cast<unsigned long long>(token));
        return;
    }
    session::CompleteSelfModel command;
    command.token = token;
    command.sourceId = sourceId;
    command.decompId = decompId;
    // The session decides whether token, source and decomposition fit together; this function
    // judges by the returned record alone.
    const session::Result result = current->apply(std::move(command));
    const auto* done = std::get_if<session::CompleteSelfModelResult>(&result);
    if (!done) {
        trace("Mox_SelfModelComplete: the session gave no completion result\n");
        return;
    }
    // Panels of collections that no longer exist are taken down before the list is rebuilt from
    // the repository.
    for (const int id : done->removedCollectionIds) destroyDataPlotPanel(id);
    // With nothing stored and nothing removed the repository lists are unchanged, so the rebuild
    // is skipped. A removal on its own still needs it.
    if (!done->stored && done->removedCollectionIds.empty()) {
        trace("Mox_SelfModelComplete: token %llu stored nothing\n", static_cast<unsigned long long>(token));
        return;
    }
    trace("Mox_SelfModelComplete: token %llu stored, %zu earlier result collections removed\n",
          static_cast<unsigned long long>(token), done->removedCollectionIds.size());
    rebuildDataListAfterRemoval();
}

}  // namespace

// Works in stages, each of which traces its reason and returns nothing on failure: find the
// collection, its source data, the decomposition of that source, then the model input. The
// repository is read, not changed.
std::optional<session::RequestSelfModel> selfModelRequest(const kinetics::TraceRepository& repository,
                                                          int basisCollectionId)
{
    const IntMap* ints = nullptr;
    const std::vector<int>* members = nullptr;
    bool spectral = false;
    // A spectral collection is tried first, then a plain one. The integer map and the member list
    // are set together, so a non-null map below also means valid members.
    if (const spectra::SpectralCollection* sc = repository.getSpectralCollection(basisCollectionId)) {
        ints = &sc->intMetadata;
        members = &sc->matrixIds;
        spectral = true;
    } else if (const kinetics::TraceCollectionInfo* c = repository.getCollection(basisCollectionId)) {
        ints = &c->intMetadata;
        members = &c->traceIds;
    }
    // Tests the pointer first: an id that names neither kind of collection ends here too. A
    // missing flag counts as 0.
    if (!ints || integer(*ints, "spectralBasisSVD").value_or(0) == 0) {
        trace("Mox_RepoSVDSelfModel: collection %d is no SVD basis\n", basisCollectionId);
        return std::nullopt;
    }
    // A missing or negative "spectralMatrixId" falls back to "vsWavelenId": with -1 and 12, the
    // source is 12.
    std::optional<std::int64_t> source = integer(*ints, "spectralMatrixId");
    if (!source || *source < 0) source = integer(*ints, "vsWavelenId");
    // Metadata integers have 64 bits and the lookup takes an int, so a value outside the int range
    // is refused before the cast.
    if (!source || *source < INT_MIN || *source > INT_MAX) {
        trace("Mox_RepoSVDSelfModel: basis %d names no decomposed data\n", basisCollectionId);
        return std::nullopt;
    }
    const spectra::SvdDecomposition* decomposition = repository.findDecompositionBySource(static_cast<int>(*source));
    // A decomposition without components or singular values has nothing to model.
    if (!decomposition || decomposition->componentCount <= 0 || decomposition->singularValues.empty()) {
        trace("Mox_RepoSVDSelfModel: no usable decomposition of %lld\n", static_cast<long long>(*source));
        return std::nullopt;
    }
    // The user chooses the component count by ticking leading basis vectors. It may be 0 here;
    // whether an input can be built from it is left to the next call.
    const int components = leadingTickedMembers(repository, *members, spectral);
    std::optional<spectra::SelfModelInput> input =
        spectra::buildSelfModelInput(decomposition->id, components, repository);
    if (!input) {
        trace("Mox_RepoSVDSelfModel: no input from decomposition %d with %d components\n", decomposition->id,
              components);
        return std::nullopt;
    }
    session::RequestSelfModel request;
    request.input = std::move(*input);
    // The defaults are the settings self-modelling is offered with: 50, 1, 1, 1, -0.05, -0.5, 1e-4, 0.1 and 200.
    request.config = spectra::SelfModelConfig{};
    // The request carries the collection the source belongs to if one is found, else the id of the
    // source data itself.
    const int sourceCollection = repo::svdSourceCollectionId(repository, basisCollectionId);
    request.sourceId = sourceCollection >= 0 ? sourceCollection : static_cast<std::int32_t>(*source);
    request.decompId = decomposition->id;
    return request;
}

void handleMox_RepoSVDSelfModel(ZHashTable*)
{
    // Red from here on whatever happens; only a completion turns it grey again.
    colourButton(kButtonRequested);
    std::optional<session::RequestSelfModel> request =
        selfModelRequest(theDocument().repository, selectedCollectionId());
    // An unusable selection has already been traced, and no command is sent for it.
    if (request) theSession().apply(std::move(*request));
}

// Accepts a token as plain decimal text. Text that does not parse is traced, and token 0, also the
// default for a missing "result", takes over nothing.
void handleMox_SelfModelComplete(ZHashTable* msg)
{
    const char* text = msg->getS("result", "0");
    const std::optional<std::uint64_t> token = parsePlainDecimal(text);
    if (!token) {
        trace("Mox_SelfModelComplete: result '%s' is no token\n", text);
    } else if (*token != 0) {
        completeSelfModel(*token, msg->getI("sourceId", -1), msg->getI("decompId", -1));
    }
    // Reached by every outcome above, including a bad token or a result that stored nothing, so
    // the button does not stay red after a completion message.
    colourButton(kButtonAtRest);
}

namespace {

const ZMsgRegister registerSpectraSelfModel{
    {"Mox_RepoSVDSelfModel", handleMox_RepoSVDSelfModel},
    {"Mox_SelfModelComplete", handleMox_SelfModelComplete},
};

}  // namespace
