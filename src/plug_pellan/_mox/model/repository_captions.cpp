/*
 * Builds the short captions shown for a data collection: the experiments that use it, the data it
 * came from, and its size. The description is chosen by testing the collection's metadata keys in
 * a fixed order; each branch then searches the experiments, follows an id to another collection or
 * counts members. Trace and spectral collections share this path through one metadata view and one
 * member list. Nothing is cached or changed: each call looks its ids up anew, and an id that names
 * nothing leads to a fallback text or an empty one.
 */
#include "plug_pellan/_mox/model/repository_captions.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "kinetics/data/absorbance_records.h"
#include "kinetics/data/repository_operations.h"
#include "kinetics/model/experiment_queries.h"
#include "kinetics/model/series.h"

namespace mox {

namespace {

using Repository = kinetics::TraceRepository;

// The metadata of a collection id: a plain collection shadows a spectral one.
struct CollectionMetadata {
    // Both pointers are set together or both null. They point into the repository's own
    // collection, so the view is for use within one call and must not outlive that collection.
    const std::unordered_map<std::string, std::int64_t>* ints = nullptr;
    const std::unordered_map<std::string, std::string>* texts = nullptr;

    bool exists() const { return ints != nullptr; }
    bool has(const char* key) const { return ints && ints->count(key) != 0; }
    // The fallback covers both an unknown collection and a missing key, so callers need not tell
    // them apart.
    std::int64_t integer(const std::string& key, std::int64_t fallback) const
    {
        if (!ints) return fallback;
        const auto it = ints->find(key);
        return it == ints->end() ? fallback : it->second;
    }
    std::string text(const char* key) const
    {
        if (!texts) return {};
        const auto it = texts->find(key);
        return it == texts->end() ? std::string() : it->second;
    }
};

// Looks in the same order as memberIds, so that both describe the same collection when an id
// exists in both kinds.
CollectionMetadata metadataOf(const Repository& repository, int id)
{
    if (const kinetics::TraceCollectionInfo* c = repository.getCollection(id)) return {&c->intMetadata, &c->stringMetadata};
    if (const spectra::SpectralCollection* s = repository.getSpectralCollection(id))
        return {&s->intMetadata, &s->stringMetadata};
    return {};
}

// An unknown id gives an empty list, which callers can go through without a check.
std::vector<int> memberIds(const Repository& repository, int id)
{
    if (const kinetics::TraceCollectionInfo* c = repository.getCollection(id)) return c->traceIds;
    if (const spectra::SpectralCollection* s = repository.getSpectralCollection(id))
        return {s->matrixIds.begin(), s->matrixIds.end()};
    return {};
}

// Turns a stored experiment id into a position in the model's list, or -1 when no experiment has
// it. The two are different numbers: ids are kept in metadata, positions index the vector.
int experimentIndexOfId(const kinetics::System& model, std::int64_t id)
{
    for (std::size_t i = 0; i < model.experiments.size(); ++i) {
        if (model.experiments[i].id == id) return static_cast<int>(i);
    }
    return -1;
}

// The number the user reads for an experiment: its series master's place among the masters.
int experimentNumber(const kinetics::System& model, int index)
{
    const auto ordinal = kinetics::getMasterExperimentOrdinal(model, index);
    // 0 stands for an experiment without an ordinal.
    return ordinal ? ordinal->first : 0;
}

std::string descriptionOf(const kinetics::Experiment& e)
{
    // A missing description and an empty one read the same.
    const std::optional<std::string>& d = e.metadata.description;
    return d && !d->empty() ? *d : "(no description)";
}

// A member counts as shown unless its "plot" says 0.
bool memberShown(const Repository& repository, int memberId)
{
    if (const kinetics::Trace* t = repository.get(memberId)) {
        const auto& ints = t->properties().intProperties;
        const auto it = ints.find("plot");
        return it == ints.end() || it->second != 0;
    }
    if (const spectra::SpectralMatrix* m = repository.getSpectralMatrix(memberId)) {
        const auto it = m->intMetadata.find("plot");
        return it == m->intMetadata.end() || it->second != 0;
    }
    // An id that names neither a trace nor a matrix does not count as shown.
    return false;
}

// The fitted experiments are stored as "expCount" and the keys "exp0_id", "exp1_id" and so on,
// where a negative id marks an entry that gets a star. If ids 7 and 9 belong to the experiments
// numbered 1 and 2, the stored values 7 and -9 give "Exp 1,2*". An entry without a key or a
// matching experiment becomes "~" and keeps its place in the list.
std::string fittedExperimentsText(const kinetics::System& model, const CollectionMetadata& md)
{
    std::string text = "Exp ";
    const std::int64_t count = md.integer("expCount", 0);
    for (std::int64_t i = 0; i < count; ++i) {
        if (i > 0) text += ",";
        const std::string key = fmt::format("exp{}_id", i);
        // The sign is only a mark, so it is removed for the search and read again below. Testing
        // the key first keeps a missing entry from being looked up as id 0.
        const int index = md.has(key.c_str()) ? experimentIndexOfId(model, std::llabs(md.integer(key, 0))) : -1;
        if (index < 0) {
            text += "~";
            continue;
        }
        text += std::to_string(experimentNumber(model, index));
        if (md.integer(key, 0) < 0) text += "*";
    }
    if (md.integer("fitSpectraTotal3D", 0) != 0) text += " (fit spectra directly)";
    return text;
}

// A search from the back that starts at position 0 can match only there, so the rest of the text
// is not scanned.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::string getSourceForData(const kinetics::System& model, const Repository& repository, int collectionId)
{
    return collectionSourceText(model, repository, collectionId);
}

bool experimentRefsData(const kinetics::System& model, const Repository& repository, int experiment,
                        int collectionId)
{
    if (experiment < 0 || experiment >= static_cast<int>(model.experiments.size())) return false;
    const kinetics::Experiment& e = model.experiments[static_cast<std::size_t>(experiment)];
    // A collection without members, or an unknown one, is used by no experiment, since any_of is
    // false for an empty list.
    const std::vector<int> members = memberIds(repository, collectionId);
    // A matrix the experiment holds as its measured spectra is measured data too.
    return std::any_of(members.begin(), members.end(), [&](int id) {
        return kinetics::measuredRefsId(e, id) > 0 || kinetics::observableSpectraRefsId(e, id) > 0 ||
               e.metadata.spectralData == id;
    });
}

namespace {

// The experiments text of the masters that use any of the collections.
std::string experimentsUsing(const kinetics::System& model, const Repository& repository,
                             std::initializer_list<int> collectionIds)
{
    std::vector<int> users;
    for (std::size_t i = 0; i < model.experiments.size(); ++i) {
        // Only masters are listed. A series member carries its master's number, so listing it too
        // would repeat that number.
        if (model.experiments[i].masterId != -1) continue;
        if (std::any_of(collectionIds.begin(), collectionIds.end(), [&](int id) {
                return experimentRefsData(model, repository, static_cast<int>(i), id);
            }))
            users.push_back(static_cast<int>(i));
    }
    if (users.empty()) return "(no experiments)";
    std::string numbers;
    for (const int index : users) {
        if (!numbers.empty()) numbers += ",";
        numbers += std::to_string(experimentNumber(model, index));
    }
    // All users are numbered, but only the first is described: users numbered 1 and 3 give "Exp
    // 1,3. " and the description of experiment 1.
    return fmt::format("Exp {}. {}", numbers, descriptionOf(model.experiments[static_cast<std::size_t>(users.front())]));
}

}  // namespace

std::string getExpDescForData(const kinetics::System& model, const Repository& repository, int collectionId)
{
    return experimentsUsing(model, repository, {collectionId});
}

// The order of the tests matters, because a collection can carry several of these keys and the
// first match decides. Spectra with amplitudes come first, then component collections, fit
// results, data that belongs to no fit, and last the collections made by a fit, which are
// described through their experiment.
std::string getDescForData(const kinetics::System& model, const Repository& repository, int collectionId)
{
    const CollectionMetadata md = metadataOf(repository, collectionId);
    if (!md.exists()) return "(unknown collection)";
    // An id kept in the metadata may name no collection, so links are followed only after this
    // test.
    const auto names = [&](std::int64_t id) { return metadataOf(repository, static_cast<int>(id)).exists(); };

    if (md.integer("dimensions", 0) == 3 && md.has("idU")) {
        const std::int64_t idU = md.integer("idU", -1);
        // Spectra are used through their amplitudes or, dropped on an experiment, as they are.
        if (!names(idU)) return getExpDescForData(model, repository, collectionId);
        // Both ids go into one search, so an experiment that uses the amplitudes and the spectra
        // is listed once.
        return experimentsUsing(model, repository, {static_cast<int>(idU), collectionId});
    }
    if (md.has("vsWavelenId")) {
        // Counts the members whose "plot" is not 0: with five members and two of them switched off
        // the caption is "3 of 5 components selected".
        const std::vector<int> members = memberIds(repository, collectionId);
        const auto shown = std::count_if(members.begin(), members.end(),
                                         [&](int id) { return memberShown(repository, id); });
        return fmt::format("{} of {} components selected", shown, members.size());
    }
    if (md.has("spectraFitResults")) {
        const std::int64_t original = md.integer("spectraOriginalId", -1);
        // A self-model result names the data it was made from; without that collection it falls
        // through to the list of fitted experiments.
        if (md.has("selfModel") && names(original))
            return "From: " + getSourceForData(model, repository, static_cast<int>(original));
        return fittedExperimentsText(model, md);
    }
    if (!md.has("spectraFitId")) {
        const std::string source = md.text("source");
        // Spectra whose source text says they were reconstructed or postulated are described by
        // the observed data behind them, or by nothing when that is not found. Other data without
        // a fit id is described by the experiments that use it.
        if (md.integer("vsWavelength", 0) != 0 && (startsWith(source, "Reconstructed") || startsWith(source, "Postulated"))) {
            const int observed = kinetics::repo::observedSourceCollectionId(repository, collectionId);
            return names(observed) ? "From: " + getSourceForData(model, repository, observed) : std::string();
        }
        return getExpDescForData(model, repository, collectionId);
    }
    if (md.has("selfModel")) return {};
    // -1 serves both for a missing key and for a stored -1; either way the collection is not tied
    // to one experiment.
    const std::int64_t experimentId = md.integer("expId", -1);
    if (experimentId == -1) return "Multiple Experiments";
    const int index = experimentIndexOfId(model, experimentId);
    if (index < 0) return "(Experiment not found)";
    const int number = experimentNumber(model, index);
    if (md.integer("reconstructed", 0) != 0) {
        const int observed = kinetics::repo::observedSourceCollectionId(repository, collectionId);
        // A reconstruction shows the source of its observed data in place of the experiment's
        // description, as in "Exp 2 / " and that source.
        if (names(observed)) return fmt::format("Exp {} / {}", number, getSourceForData(model, repository, observed));
        return fmt::format("Exp {} ", number);
    }
    return fmt::format("Exp {}. {}", number, descriptionOf(model.experiments[static_cast<std::size_t>(index)]));
}

namespace {

// A spectral collection's size: times by wavelengths of a 3D collection's one matrix, else
// the points of each spectrum, as for traces.
std::string spectraStatsText(const Repository& repository, int collectionId)
{
    const spectra::SpectralCollection* c = repository.getSpectralCollection(collectionId);
    if (!c) return {};
    const std::vector<const spectra::SpectralMatrix*> matrices = repository.getMatricesInCollection(collectionId);
    // The code below takes the first matrix, so an empty list has to leave here.
    if (matrices.empty()) return {};
    const auto dims = c->intMetadata.find("dimensions");
    // Both conditions are needed: one matrix of 200 times and 50 wavelengths gives "data=200x50"
    // in a 3D collection, while in any other its point count is shown.
    if (matrices.size() == 1 && dims != c->intMetadata.end() && dims->second == 3)
        return fmt::format("data={}x{}", matrices.front()->timeCount, matrices.front()->wavelengthCount);
    // Both ends start from the first spectrum, so equal counts collapse to one number: 100 and 100
    // give "data=100", 100 and 120 give "data=100,120".
    std::int32_t fewest = spectra::spectrumPointCount(*matrices.front());
    std::int32_t most = fewest;
    for (const spectra::SpectralMatrix* m : matrices) {
        fewest = std::min(fewest, spectra::spectrumPointCount(*m));
        most = std::max(most, spectra::spectrumPointCount(*m));
    }
    return fewest == most ? fmt::format("data={}", fewest) : fmt::format("data={},{}", fewest, most);
}

}  // namespace

std::string dataStatsText(const Repository& repository, int collectionId)
{
    const kinetics::TraceCollectionInfo* c = repository.getCollection(collectionId);
    // Spectra are tried only when the id names no trace collection, the same precedence as for the
    // metadata.
    if (!c) return spectraStatsText(repository, collectionId);
    const std::vector<const kinetics::Trace*> traces = repository.getTracesInCollection(collectionId);
    if (traces.empty()) return {};
    if (traces.size() == 1) {
        const auto dims = c->intMetadata.find("dimensions");
        // A single 3D trace shows columns by rows; any other single trace shows its columns alone.
        if (dims != c->intMetadata.end() && dims->second == 3)
            return fmt::format("data={}x{}", traces.front()->columnCount(), traces.front()->rowCount());
        return fmt::format("data={}", traces.front()->columnCount());
    }
    // The same smallest and largest count as for spectra, taken over columns: traces of 500, 480
    // and 500 give "data=480,500".
    std::size_t fewest = traces.front()->columnCount();
    std::size_t most = fewest;
    for (const kinetics::Trace* t : traces) {
        fewest = std::min(fewest, t->columnCount());
        most = std::max(most, t->columnCount());
    }
    return fewest == most ? fmt::format("data={}", fewest) : fmt::format("data={},{}", fewest, most);
}

}  // namespace mox
